// The FTP client's connection, state, status handling, progress throttle and log.
#include "comm/eventpump.h"
#include "comm/progresssink.h"
#include "foundation/maincontext.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"
#include "trees/filereleaser.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qel::trees {

// Runs one FTP session and passes its replies, byte counts and failures to the observers, the
// progress sink and the log. Connect logs in, loads what the journal keeps about that server and
// settles leftovers before it returns. storeResponse copies the session's answer into
// commResponse_, which the log entries and the folder transfers' result lines quote. While the
// session waits it calls back into shouldAbort, which keeps the window alive and decides whether
// to give up. During traffic the status callback hands byte counts to ReportProgress, which limits
// reports by time.
clsFtpClient::clsFtpClient(FtpClientEnv env)
    : env_(std::move(env)), releaser_(std::make_unique<FileReleaser>()) {
    logEnabled_ = log_.Initialize(env_.ctx.gLogFtp.get());
    if (logEnabled_) log_.WriteLog2("======= FtpClient Initialize ========");
    session_ = std::make_unique<ftp::FtpSession>(env_.timeouts, env_.limits);
    if (env_.serverNow) session_->setClock(env_.serverNow);
    session_->setAbortCheck([this] { return shouldAbort(); });
    session_->setGate(env_.gate);
}

// The count inTransfer_ picks the mode: inside a transfer the full pump runs, outside one only the
// pump that refuses input. The pump runs before cancel_ is read, so a cancel set while pumping
// counts in this same call. A stop request ends either kind of wait.
bool clsFtpClient::shouldAbort() {
    if (inTransfer_ > 0) {
        pump();
        if (cancel_ && cancelTakesEffect()) return true;
    } else if (env_.pump) {
        // Any other wait on the server: the window answers the window system and paints, a
        // close is taken, and the user's input is refused.
        env_.pump->pumpWithoutInput();
    }
    return env_.stopRequested && env_.stopRequested();
}

// Asks the session's last error and not cancel_, so it tells whether a call really ended by
// cancelling.
bool clsFtpClient::wasCancelled() const {
    return session_ && session_->lastError() == ftp::kFtpCancelled;
}

clsFtpClient::~clsFtpClient() { Terminate(); }

void clsFtpClient::addObserver(clsFtpClientEvents* observer) { observers_.add(observer); }

void clsFtpClient::removeObserver(clsFtpClientEvents* observer) { observers_.remove(observer); }

bool clsFtpClient::Connect(const std::string& strServer, const std::string& strUserName,
                           const std::string& strPassword, int32_t lSourceNo) {
    if (logEnabled_) log_.Set_MachineNo(lSourceNo);
    if (!session_) return false;
    // An open connection is dropped even when the new server name turns out to be empty and the
    // call fails.
    if (session_->isConnected()) DisConnect();
    if (strServer.empty()) return false;
    const foundation::BusyScope busy(env_.ctx.busy, foundation::ServerWait::Connecting);

    // A port outside 1-65535 goes on as 0, which the session refuses without traffic.
    const uint16_t port = port_ >= 1 && port_ <= 65535 ? static_cast<uint16_t>(port_) : 0;
    session_->setPassive((flags_ & kFlagPassive) != 0);
    const bool ok = session_->connect(strServer, port, strUserName, strPassword);
    commResponse_ = Response();
    logLibraryText();
    // The password is never logged.
    if (logEnabled_)
        writeLog(">Connect: " + strServer + ", " + std::to_string(port_) + ", " + strUserName + "\r\n" +
                 commResponse_);
    session_->setStatusCallback(&ftp::modFtpClient_StatusCallback, ftp::statusContext(this));
    // Cleared before the result is looked at: after a failed login site_ stays empty, and
    // keepLessons and settleLeftovers then return without doing anything.
    site_.clear();
    lessons_ = {};
    if (ok) {
        // The server as the journal's records name it: never the password.
        site_ = "ftp\n" + strServer + "\n" + std::to_string(port) + "\n" + strUserName;
        // What this server taught at earlier logins, which the journal keeps.
        std::string taught;
        if (!tempfiles::siteNote(site_, taught)) taught = SiteLessons{}.text();
        if (!SiteLessons::parse(taught, lessons_)) lessons_ = {};
        // The text as read, even if it did not parse, so that keepLessons can tell whether the
        // note to store differs from it.
        noteText_ = taught;
        // Settling may run commands of its own that replace commResponse_; the caller is to find
        // the reply to the login there.
        const std::string login = commResponse_;
        settleLeftovers();
        commResponse_ = login;
    }
    return ok;
}

bool clsFtpClient::DisConnect() {
    if (!session_) return true;
    const foundation::BusyScope busy(session_->isConnected() ? env_.ctx.busy : nullptr,
                                     foundation::ServerWait::Disconnecting);
    session_->disconnect();
    return true;
}

// Leaves session_ null. After that Connect returns false, DisConnect returns true and Response is
// empty, so a second call, such as the destructor's, finds nothing left to do.
void clsFtpClient::Terminate() {
    DisConnect();
    session_.reset();
    log_ = clsErrorLog{};
    logEnabled_ = false;
}

// Prefers the server's reply when the session says that it is the reason. Otherwise it gives the
// library's text, with the number added only for an error: text T with error 5 becomes "T [5]".
std::string clsFtpClient::Response() const {
    if (!session_) return {};
    if (session_->replyIsReason() && !session_->lastReply().empty()) return session_->lastReply();
    if (session_->lastError() == ftp::kFtpOk) return session_->lastErrorText();
    return session_->lastErrorText() + " [" + std::to_string(session_->lastError()) + "]";
}

void clsFtpClient::storeResponse() {
    commResponse_ = Response();
    logLibraryText();
    noteReconnect();
}

void clsFtpClient::logLibraryText() {
    if (session_ && !session_->lastErrorDetail().empty())
        writeLog(">FTP library: " + session_->lastErrorDetail());
}

void clsFtpClient::noteReconnect() {
    if (!session_ || !session_->takeReconnected()) return;
    writeLog(">Reconnect: CWD " + session_->keptDirectory() + "\r\n" + session_->reconnectReply());
}

void clsFtpClient::writeLog(const std::string& text) {
    // Calls the gate kept from the network, and what follows from them, are not logged: the
    // failure that shut it is.
    if (serverLost() && session_ && session_->lastError() == ftp::kFtpGateShut) return;
    if (logEnabled_) log_.WriteLog2(text);
}

void clsFtpClient::logOperation(const std::string& label) { writeLog(label + "\r\n" + commResponse_); }

void clsFtpClient::logSkippedLines() {
    if (!session_) return;
    for (const std::string& line : session_->skippedLines()) writeLog(">Listing line skipped: " + line);
}

std::string clsFtpClient::text(int32_t n) const { return foundation::Resource2_GetResString(env_.ctx, n); }

void clsFtpClient::InternetStatusCallBack(ftp::FtpSession* hInternet, uintptr_t dwContext,
                                          uint32_t dwInternetStatus, const void* lpvStatusInformation,
                                          uint32_t dwStatusInformationLength) {
    if (dwInternetStatus != ftp::kStatusRequestSent && dwInternetStatus != ftp::kStatusResponseReceived) return;
    // Starts at zero because a null pointer copies nothing, and at most the four bytes of count
    // are taken from a longer block.
    uint32_t count = 0;
    if (lpvStatusInformation)
        std::memcpy(&count, lpvStatusInformation, std::min<std::size_t>(dwStatusInformationLength, sizeof count));
    // The reply the session holds: asking the server would disturb the transfer.
    const std::string response = session_ ? session_->lastReply() : std::string();
    const auto bytes = static_cast<int32_t>(count);
    if (dwInternetStatus == ftp::kStatusRequestSent)
        raise([&](clsFtpClientEvents& o) { o.Send(bytes, response); });
    else
        raise([&](clsFtpClientEvents& o) { o.Receive(bytes, response); });
    ReportProgress(count);
}

void clsFtpClient::ReportProgress(int64_t count) {
    FtpClientValues& v = env_.values;
    // A file size of zero switches progress off: nothing is reported and the byte total does not
    // grow either.
    if (v.gFtpFileBytes == 0) return;
    // Added before the time check, so a report that is held back loses no bytes; the next one
    // carries the full total.
    v.gFtpTransBytes += count;
    currentProgressTime_ = nowMs();
    // The first call after resetTransferValues passes because lastProgressTime_ is empty. Later
    // ones wait for the interval: after a report at 1000 the next goes out from 1000 +
    // kProgressIntervalMs on.
    if (lastProgressTime_ && currentProgressTime_ < *lastProgressTime_ + kProgressIntervalMs) return;
    if (env_.progress) env_.progress->report(v.gFtpTransBytes, v.gFtpFileBytes);
    lastProgressTime_ = currentProgressTime_;
}

int64_t clsFtpClient::nowMs() const {
    if (env_.clockMs) return env_.clockMs();
    // The steady clock does not jump when the system time is changed, and only differences between
    // its values are used.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void clsFtpClient::resetTransferValues() {
    env_.values.gFtpTransBytes = 0;
    lastProgressTime_.reset();
    currentProgressTime_ = 0;
}

}  // namespace qel::trees
