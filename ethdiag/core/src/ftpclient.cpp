/*
 * Wraps one FTP session at a time for file queries, listings, transfers and folder changes, and
 * passes results to an optional event listener. Connect builds a new session and the other server
 * calls run only while it is connected, reaching it through use(), which also marks the login
 * reply as no longer the one to show. Response therefore depends on call order: after a successful
 * login it gives the login's reply, then that of the latest call. Errors come back as false, zero
 * or empty values.
 */
#include "ethdiag/ftpclient.h"

#include "ftp/ftpsession.h"
#include "platform/tempfiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::ethdiag {

namespace {

// Sizes above the 32-bit limit are capped, not wrapped: 3000000000 bytes gives 2147483647, where a
// plain cast would turn negative.
int32_t size32(int64_t size) { return static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size); }

}  // namespace

clsFtpClient::clsFtpClient(FtpClientEvents* events) : events_(events) {}

clsFtpClient::~clsFtpClient() { DisConnect(); }

// Passes on the byte counts of sent requests and received replies, each with the current reply
// text; other statuses are ignored.
void clsFtpClient::InternetStatusCallBack(ftp::FtpSession*, uintptr_t, uint32_t dwInternetStatus,
                                          const void* lpvStatusInformation, uint32_t dwStatusInformationLength) {
    if (!events_ || !lpvStatusInformation || dwStatusInformationLength < sizeof(uint32_t)) return;
    uint32_t bytes = 0;
    // Copied rather than read through a cast, since the untyped pointer promises no alignment; the
    // length check above ensures four bytes are there.
    std::memcpy(&bytes, lpvStatusInformation, sizeof bytes);
    if (dwInternetStatus == ftp::kStatusRequestSent) events_->Send(static_cast<int32_t>(bytes), Response());
    else if (dwInternetStatus == ftp::kStatusResponseReceived) events_->Receive(static_cast<int32_t>(bytes), Response());
}

// Both checks are needed: there is no session before the first Connect, and the object stays after
// a disconnect.
bool clsFtpClient::connected() const { return session_ && session_->isConnected(); }

// The check is kept as a member so that sessions made by a later Connect get it too, and a present
// session takes it at once.
void clsFtpClient::setAbortCheck(std::function<bool()> check) {
    abortCheck_ = std::move(check);
    if (session_) session_->setAbortCheck(abortCheck_);
}

// Call only after connected() has returned true, because the session pointer is used here without
// a check.
ftp::FtpSession& clsFtpClient::use() {
    // From the next call on, the reply is that call's.
    loginReplyShown_ = false;
    return *session_;
}

std::string clsFtpClient::Response() const {
    // A closed connection has no reply to show.
    if (!session_ || !session_->isConnected()) return failedLogin_;
    // Connecting asks for the folder after the login; until the next call the login's
    // reply is the one to show.
    const std::string& reply = loginReplyShown_ ? session_->loginReply() : session_->lastReply();
    if (reply.empty()) return "";
    // The transport joins the lines; every line ends in CR LF here, the last one too.
    return reply + "\r\n";
}

// Changes each backslash to a slash, so "dir\sub" goes out as "dir/sub".
std::string clsFtpClient::ToServerPath(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Lists the path and takes the first entry, so a pattern that matches several files answers for
// one. On failure entry is left as it was.
bool clsFtpClient::findFirst(const std::string& path, ftp::FindData& entry) {
    if (!connected()) return false;
    std::vector<ftp::FindData> entries;
    if (!use().find(ToServerPath(path), entries) || entries.empty()) return false;
    entry = entries.front();
    return true;
}

// The outputs are written only on success. Times are copied as listed, without the zero file time
// that the single-time methods put in.
bool clsFtpClient::GetFileInfo(const std::string& strFileName, int32_t& lngSize, int32_t& enmAttr,
                               ftp::FtpTime& datCreate, ftp::FtpTime& datWrite, ftp::FtpTime& datAccess) {
    ftp::FindData e;
    if (!findFirst(strFileName, e)) return false;
    lngSize = size32(e.size);
    enmAttr = static_cast<int32_t>(e.attributes);
    datCreate = e.creationTime;
    datWrite = e.lastWriteTime;
    datAccess = e.lastAccessTime;
    return true;
}

// A result of 0 stands for an empty file as well as for a failed look-up.
int32_t clsFtpClient::FileSize(const std::string& strPathName) {
    ftp::FindData e;
    return findFirst(strPathName, e) ? size32(e.size) : 0;
}

int32_t clsFtpClient::FileAttributes(const std::string& strPathName) {
    ftp::FindData e;
    return findFirst(strPathName, e) ? static_cast<int32_t>(e.attributes) : 0;
}

// A time the listing lacks is the zero file time.
static ftp::FtpTime orZero(const ftp::FtpTime& t) {
    return t.year == 0 ? ftp::FtpTime{1601, 1, 1, 0, 0, 0} : t;
}

// Two fallback dates keep the cases apart: 1601 means the entry was found without this time, 1899
// means no entry was found.
ftp::FtpTime clsFtpClient::FileCreationTime(const std::string& strPathName) {
    ftp::FindData e;
    return findFirst(strPathName, e) ? orZero(e.creationTime) : ftp::FtpTime{1899, 12, 30, 0, 0, 0};
}

ftp::FtpTime clsFtpClient::FileLastAccessTime(const std::string& strPathName) {
    ftp::FindData e;
    return findFirst(strPathName, e) ? orZero(e.lastAccessTime) : ftp::FtpTime{1899, 12, 30, 0, 0, 0};
}

ftp::FtpTime clsFtpClient::FileLastWriteTime(const std::string& strPathName) {
    ftp::FindData e;
    return findFirst(strPathName, e) ? orZero(e.lastWriteTime) : ftp::FtpTime{1899, 12, 30, 0, 0, 0};
}

// Keeps entries that share at least one attribute bit with enumAttr, so a mask of 0 matches
// nothing.
int32_t clsFtpClient::SearchFile(std::vector<std::string>& pstrGetFile, const std::string& strPathName,
                                 int32_t enumAttr) {
    if (!connected()) return 0;
    std::vector<ftp::FindData> entries;
    if (!use().find(ToServerPath(strPathName), entries)) return 0;
    int32_t count = 0;
    for (const ftp::FindData& e : entries) {
        if ((static_cast<int32_t>(e.attributes) & enumAttr) == 0) continue;
        // The first match cuts the caller's vector to one element: five old names and two matches
        // leave two. With no match the old names remain, so go by the returned count.
        pstrGetFile.resize(static_cast<std::size_t>(count) + 1);
        pstrGetFile[static_cast<std::size_t>(count)] = e.name;
        ++count;
    }
    return count;
}

// The listener gets a begin and an end call even when nothing was listed; an empty folder and a
// failure differ only in listingFailure_, which is set before those calls.
void clsFtpClient::EnumFile() {
    std::vector<ftp::FindData> entries;
    listingFailure_.clear();
    bool found = false;
    if (!connected()) {
        listingFailure_ = "Not connected.";
    } else if (use().find("*", entries)) {
        found = !entries.empty();
    } else if (session_->lastError() != ftp::kFtpNoMoreFiles) {
        // Not an empty folder: the server refused (its reply says why) or the listing
        // failed on this side (time-out, bound, stop, a refused data peer).
        if (session_->replyIsReason() && !session_->lastReply().empty())
            listingFailure_ = session_->lastReply();
        else
            listingFailure_ =
                session_->lastErrorText() + " [" + std::to_string(session_->lastError()) + "]";
    }
    if (!events_) return;
    if (!found) {
        events_->BeginEnumFiles(0);
        events_->EndEnumFile(false);
        return;
    }
    events_->BeginEnumFiles(static_cast<int32_t>(entries.size()));
    for (const ftp::FindData& e : entries)
        events_->EnumFile(e.name, size32(e.size), static_cast<int32_t>(e.attributes), orZero(e.creationTime),
                          orZero(e.lastWriteTime), orZero(e.lastAccessTime));
    events_->EndEnumFile(true);
}

bool clsFtpClient::CreateDirectory(const std::string& strNewDirName) {
    return connected() && use().createDirectory(ToServerPath(strNewDirName));
}

bool clsFtpClient::RenameFile(const std::string& strDestFileName, const std::string& strNewFileName) {
    return connected() && use().renameFile(ToServerPath(strDestFileName), ToServerPath(strNewFileName));
}

bool clsFtpClient::RemoveDirectory(const std::string& strDestDirName) {
    return connected() && use().removeDirectory(ToServerPath(strDestDirName));
}

bool clsFtpClient::DeleteFile(const std::string& strDestFileName) {
    return connected() && use().deleteFile(ToServerPath(strDestFileName));
}

// Looks at this machine's network interfaces, not at the FTP session: true once one that is up,
// has an address and is not loopback turns up.
bool clsFtpClient::IsConnect() const {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return false;
    bool up = false;
    for (ifaddrs* i = all; i && !up; i = i->ifa_next)
        up = i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK);
    ::freeifaddrs(all);
    return up;
}

bool clsFtpClient::GetFile(const std::string& strGetFileName, const std::string& strNewFileName, int32_t) {
    if (!connected()) return false;
    // lstat does not follow links, so even a link whose target is gone counts as an existing file
    // and stops the download when exists_ is false.
    struct stat st {};
    if (!exists_ && ::lstat(strNewFileName.c_str(), &st) == 0) return false;
    // Written beside the PC file and renamed into place: a failure leaves the old file whole.
    // The data is on disk before the name appears; the mode is set on the file itself.
    const tempfiles::Beside how{.prefix = ".ethprobe-", .replace = exists_};
    // The callback answers in errno style, where 0 means success; a failed transfer becomes EIO.
    // With a mask of 027 the mode 0644 comes out as 0640.
    const int err = tempfiles::writeBeside(strNewFileName, how, [&](int fd) {
        if (!use().getFile(ToServerPath(strGetFileName), fd, transferType_ == kAscii)) return EIO;
        return ::fchmod(fd, 0644 & ~tempfiles::fileMask()) == 0 ? 0 : errno;
    });
    return err == 0;
}

bool clsFtpClient::PutFile(const std::string& strPutFileName, const std::string& strNewFileName) {
    if (!connected()) return false;
    const int fd = ::open(strPutFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The order matters: the size is valid only after fstat succeeds, and anything but a regular
    // file is turned down before the server is asked.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              use().putFile(fd, st.st_size, ToServerPath(strNewFileName), transferType_ == kAscii);
    ::close(fd);
    return ok;
}

// Going through use() also makes this call's reply the one Response shows; the connect test calls
// it for that and ignores the folder.
std::string clsFtpClient::CurrentDir() {
    std::string folder;
    if (!connected() || !use().currentDirectory(folder)) return "";
    return folder;
}

void clsFtpClient::CurrentDir(const std::string& strNewDir) {
    if (connected() && !strNewDir.empty()) use().setCurrentDirectory(strNewDir);
}

// The listener and the abort check are attached before the login starts, so both already work
// while it runs.
bool clsFtpClient::Connect(const std::string& strServer, const std::string& strUserName,
                           const std::string& strPassword) {
    if (connected()) DisConnect();
    failedLogin_.clear();
    if (strServer.empty()) return false;
    // Checked before the cast to 16 bits, which would turn 65536 into 0.
    if (port_ < 1 || port_ > 65535) return false;
    session_ = std::make_unique<ftp::FtpSession>();
    // Active data connections, as the data servers expect.
    session_->setPassive(false);
    session_->setStatusCallback(&ftp::modFtpClient_StatusCallback, ftp::statusContext(this));
    session_->setAbortCheck(abortCheck_);
    // Either one missing drops both: a user name without a password logs in with two empty
    // strings.
    const bool anonymous = strUserName.empty() || strPassword.empty();
    loginReplyShown_ = session_->connect(strServer, static_cast<uint16_t>(port_), anonymous ? "" : strUserName,
                                         anonymous ? "" : strPassword);
    // A refused login leaves no connection, but its reply is the one to show.
    failedLogin_ = loginReplyShown_ || session_->lastReply().empty() ? "" : session_->lastReply() + "\r\n";
    return loginReplyShown_;
}

// Also forgets a refused login's reply, and returns true even when nothing was connected.
bool clsFtpClient::DisConnect() {
    if (connected()) use().disconnect();
    failedLogin_.clear();
    return true;
}

}  // namespace qel::ethdiag
