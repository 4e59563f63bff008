// The FTP client's single-file transfers and server commands.
#include "comm/eventpump.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/struty.h"
#include "platform/folders.h"
#include "platform/syserr.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"
#include "trees/filereleaser.h"
#include "ftp/ftppath.h"
#include "ftpclient_putnames.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::trees {
namespace {

constexpr int32_t kTextUploadFailed = 527;
constexpr int32_t kTextFolderExists = 667;
constexpr int32_t kTextCannotOverwrite = 668;
constexpr int32_t kTextHoldsAsBefore = 771;
constexpr int32_t kTextHoldsAtNextStart = 772;
constexpr int32_t kTextOlderOnPc = 773;
constexpr int32_t kTextCutLeft = 774;
constexpr int32_t kTextKeptAside = 779;
constexpr int32_t kTextNewKept = 789;

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A download's file beside its target: hidden, and unrelated to the target's name, so a long
// name cannot make it too long, and no program's name however the transfer ends.
constexpr tempfiles::TempName kTempName = putnames::kTemp;

// "(description[number, step,path])" as the local failures of a transfer read.
std::string localError(int err, const char* step, const std::string& path) {
    return systemErrorText(err) + "[" + std::to_string(err) + ", " + step + "," + path + "]";
}

}  // namespace

void clsFtpClient::pump() {
    if (env_.pump) env_.pump->pump();
}

void clsFtpClient::removeStaleTemporaries(const std::string& folder) {
    if (!cleanedFolders_.insert(folder).second) return;
    tempfiles::removeRecorded(folder, [&](const std::string& leaf) {
        writeLog(">Get File: stale temporary file removed: " + folder + "/" + leaf);
    });
}

void clsFtpClient::box(const std::string& text, const std::string& title, int32_t flags) {
    env_.ctx.prompt.show(text, title, flags);
}

void clsFtpClient::serverBox(const std::string& text, const std::string& title, int32_t flags) {
    if (!serverLost()) box(text, title, flags);
}

void clsFtpClient::endTransferValues() {
    env_.values.gFtpTransBytes = 0;
    env_.values.gFtpFileBytes = 0;
    lastProgressTime_.reset();
    currentProgressTime_ = 0;
}

bool clsFtpClient::serverCommand(foundation::ServerWait what, const std::string& label,
                                 const std::function<bool(ftp::FtpSession&)>& send) {
    const foundation::BusyScope busy(env_.ctx.busy, what);
    const bool ok = session_ && send(*session_);
    storeResponse();
    logOperation(label);
    return ok;
}

bool clsFtpClient::CreateDirectory(const std::string& strNewDirName) {
    const std::string path = ToFtpPath(strNewDirName);
    return serverCommand(foundation::ServerWait::CreatingFolder, ">Create Dir: " + path,
                         [&](ftp::FtpSession& s) { return s.createDirectory(path); });
}

bool clsFtpClient::RemoveDirectory(const std::string& strDestDirName) {
    const std::string path = ToFtpPath(strDestDirName);
    return serverCommand(foundation::ServerWait::Deleting, ">Remove Dir: " + path,
                         [&](ftp::FtpSession& s) { return s.removeDirectory(path); });
}

bool clsFtpClient::DeleteFile(const std::string& strDestFileName) {
    const std::string path = ToFtpPath(strDestFileName);
    return serverCommand(foundation::ServerWait::Deleting, ">Delete File: " + path,
                         [&](ftp::FtpSession& s) { return s.deleteFile(path); });
}

bool clsFtpClient::RenameFile(const std::string& strDestFileName, const std::string& strNewFileName) {
    const std::string from = ToFtpPath(strDestFileName);
    const std::string to = ToFtpPath(strNewFileName);
    return serverCommand(foundation::ServerWait::Renaming, ">Rename File: " + from + " -> " + to,
                         [&](ftp::FtpSession& s) { return s.renameFile(from, to); });
}

bool clsFtpClient::cancelTakesEffect() {
    if (restoring_) return false;
    if (!finishingPut_) return true;
    const int64_t now = nowMs();
    if (!graceEnd_) graceEnd_ = now + kCancelGraceMs;
    return now >= *graceEnd_;
}

bool clsFtpClient::lineFailed() const {
    return session_ && ftp::FtpGate::isLineFailure(session_->lastError(), session_->lastReplyCode());
}

// The steps after a STOR are short commands: a Cancel that comes meanwhile, or came during the
// STOR, lets them finish for a while, so no temporary is left behind by the Cancel.
struct clsFtpClient::FinishingPut {
    explicit FinishingPut(clsFtpClient& c) : c_(c), outer_(c.finishingPut_) { c_.finishingPut_ = true; }
    ~FinishingPut() {
        c_.finishingPut_ = outer_;
        if (!outer_) c_.graceEnd_.reset();
    }
    FinishingPut(const FinishingPut&) = delete;
    FinishingPut& operator=(const FinishingPut&) = delete;
    clsFtpClient& c_;
    const bool outer_;
};

struct clsFtpClient::RestoringPut {
    explicit RestoringPut(clsFtpClient& c) : c_(c) { c_.restoring_ = true; }
    ~RestoringPut() { c_.restoring_ = false; }
    RestoringPut(const RestoringPut&) = delete;
    RestoringPut& operator=(const RestoringPut&) = delete;
    clsFtpClient& c_;
};

// One put as its plan runs it: the names it made on the server and their records, the copies it
// keeps on the PC, and the reply it ends with.
struct clsFtpClient::PutRun {
    PutRun(clsFtpClient& client, std::string pcPath, std::string serverPath, int file, int64_t bytes)
        : c(client), pc(std::move(pcPath)), server(std::move(serverPath)), fd(file), size(bytes),
          plan(client.ways_), lostBefore(client.serverLost()) {}
    ~PutRun() {
        // Copies no record names are of no use.
        const bool recorded = records.count(Left::Aside) || records.count(Left::Plain);
        if (!recorded) removeCopy(sent);
        if (!records.count(Left::Plain)) removeCopy(older);
    }
    PutRun(const PutRun&) = delete;
    PutRun& operator=(const PutRun&) = delete;

    using Step = PutPlan::Step;
    using Left = PutPlan::Left;

    bool run();
    PutPlan::Result runStep(Step step);
    // The result of the session's last call (a transfer: a STOR or RETR), its reply kept.
    PutPlan::Result outcome(bool done, bool transfer);
    // The same for a RETR: 550 says the server will not send that very file.
    PutPlan::Result readOutcome(bool done);
    // Records a new name for left before it is made (a record left under it before stays); false,
    // the reason in the reply, when the record cannot be written: then the name is not made.
    bool make(Left left, const std::string& path, const char* kind);
    void dropGone();
    // A probe the server keeps records what it taught of the server.
    void recordWays();
    bool transfer(int from, int64_t bytes, const std::string& path, bool text);
    // The program's STOR under path, counted for the progress; its reply kept.
    PutPlan::Result sendProgram(const std::string& path, const std::string& logged);
    // A new copy in the journal under path; -1 (the reason in the reply) when it cannot be made.
    int newCopy(std::string& path);
    PutPlan::Result findTarget();
    PutPlan::Result readOlder();
    // The program's name read back and judged against what is expected of it.
    PutPlan::Result readName(const Expected& expected);
    bool keepSent();
    static void removeCopy(std::string& path) {
        if (!path.empty()) ::unlink(path.c_str());
        path.clear();
    }
    std::string note() const;

    clsFtpClient& c;
    const std::string pc, server;
    const int fd;
    const int64_t size;
    PutPlan plan;
    const bool lostBefore;                // the command had lost the server before this put
    std::map<Left, std::string> names;    // server paths of the names made
    std::map<Left, std::string> records;  // their records in the journal
    std::string sent;                     // a copy of what the put sends, where a record needs it
    std::string older;                    // the older program read back (the plain road)
    Proof sentProof, olderProof;
    int64_t olderSize = ftp::FtpSession::kSizeUnknown;  // as the listing gives it
    std::string stored;        // the reply to the program's STOR
    std::string why;           // the reply of the step the put fails by
    std::string putBackReply;  // why the file set aside is not back
    bool failed = false;
};

PutPlan::Result clsFtpClient::PutRun::outcome(bool done, bool isTransfer) {
    ftp::FtpSession& s = *c.session_;
    c.storeResponse();
    PutPlan::Result r;
    r.outcome =
        PutPlan::classify(done, s.lastReplyCode(), s.lastReply(), c.lineFailed(), c.wasCancelled());
    r.taken = isTransfer && !done && c.putMayHaveMade();
    return r;
}

PutPlan::Result clsFtpClient::PutRun::readOutcome(bool done) {
    PutPlan::Result r = outcome(done, false);
    if (r.outcome == Outcome::Refused && c.session_->lastReplyCode() == 550)
        r.outcome = Outcome::NoSuchFile;
    return r;
}

bool clsFtpClient::PutRun::make(Left left, const std::string& path, const char* kind) {
    Leftover record;
    record.kind = kind;
    record.path = path;
    record.target = server;
    if (left == Left::Aside || left == Left::Plain) {
        record.sent = sent;
        record.sentProof = sentProof;
    }
    if (left == Left::Plain) {
        record.older = older;
        record.olderProof = olderProof;
    }
    const std::string written = c.recordPut(record);
    if (written.empty()) {
        c.commResponse_ = "The journal of temporary files cannot record " + path + " before it is made.";
        return false;
    }
    names[left] = path;
    records[left] = written;
    return true;
}

void clsFtpClient::PutRun::dropGone() {
    for (auto it = records.begin(); it != records.end();) {
        if (plan.left().count(it->first)) {
            ++it;
            continue;
        }
        dropLeftover(it->second);
        it = records.erase(it);
    }
}

void clsFtpClient::PutRun::recordWays() {
    const std::string ways = waysText(c.ways_);
    if (ways.empty()) return;
    for (const Left probe : {Left::Probe, Left::ProbeRenamed}) {
        if (!records.count(probe)) continue;
        Leftover record;
        record.kind = kLeftProbe;
        record.path = names[probe];
        record.target = server;
        record.ways = ways;
        // The new record first: the name is never without one.
        const std::string written = c.recordPut(record);
        if (written.empty()) continue;
        dropLeftover(records[probe]);
        records[probe] = written;
    }
}

bool clsFtpClient::PutRun::transfer(int from, int64_t bytes, const std::string& path, bool text) {
    if (::lseek(from, 0, SEEK_SET) != 0) return false;
    return c.session_->putFile(from, bytes, path, text);
}

PutPlan::Result clsFtpClient::PutRun::sendProgram(const std::string& path, const std::string& logged) {
    c.resetTransferValues();
    c.env_.values.gFtpFileBytes = size;
    const bool ok = transfer(fd, size, path, c.ascii());
    c.endTransferValues();
    const PutPlan::Result r = outcome(ok, true);
    c.logOperation(">Put File: " + pc + " -> " + logged);
    stored = c.commResponse_;
    return r;
}

int clsFtpClient::PutRun::newCopy(std::string& path) {
    const int out = tempfiles::createSiteCopy(c.site_, path);
    if (out < 0) {
        const int err = errno;
        c.commResponse_ = localError(err, "Open", path);
        path.clear();
    }
    return out;
}

bool clsFtpClient::PutRun::keepSent() {
    if (!sent.empty()) return true;
    const int out = newCopy(sent);
    if (out < 0) return false;
    int err = ::lseek(fd, 0, SEEK_SET) != 0 ? errno : tempfiles::copyAll(fd, out);
    // On disk, with its size and digest, before the server is changed (its name goes to disk
    // with the record that names it).
    if (err == 0) err = proofOfFile(out, sentProof);
    if (err == 0 && ::fsync(out) != 0) err = errno;
    ::close(out);
    if (err == 0) return true;
    c.commResponse_ = localError(err, "Copy", sent);
    c.writeLog(">Put File: cannot keep a copy of " + pc + "\r\n" + c.commResponse_);
    removeCopy(sent);
    return false;
}

PutPlan::Result clsFtpClient::PutRun::findTarget() {
    const std::optional<Listed> listed = c.lookUp(server, olderSize);
    if (!listed) return outcome(false, false);
    c.storeResponse();
    switch (*listed) {
    case Listed::File: return {Outcome::Ok};
    case Listed::Folder: return {Outcome::Folder};
    case Listed::Absent: return {Outcome::NoSuchFile};
    case Listed::Unproved: break;
    }
    return {Outcome::Unproved};
}

PutPlan::Result clsFtpClient::PutRun::readOlder() {
    ftp::FtpSession& s = *c.session_;
    // The size the server gives for that very file: its listing's, else its SIZE (a refusal leaves
    // it unknown, and the read back proves nothing then).
    int64_t expected = plan.sizeListed() ? olderSize : ftp::FtpSession::kSizeUnknown;
    if (expected < 0) {
        int64_t told = 0;
        if (s.fileSize(server, told)) {
            expected = told;
        } else if (c.lineFailed() || c.wasCancelled()) {
            return outcome(false, false);
        }
    }
    // In binary, so it goes back byte for byte; beside the records, where a reboot keeps it.
    const int out = newCopy(older);
    if (out < 0) return {Outcome::Local};
    PutPlan::Result r = readOutcome(s.getFile(server, out, false, expected));
    if (r.outcome == Outcome::Ok) {
        Proof proof;
        int err = proofOfFile(out, proof);
        if (err == 0 && ::fsync(out) != 0) err = errno;
        if (err != 0) {
            c.commResponse_ = localError(err, "Sync", older);
            r = {Outcome::Local};
        } else if (proof.size != expected) {
            // A read back cut short (or grown) is no older program.
            c.commResponse_ +=
                " (" + std::to_string(proof.size) + " bytes read back, the server gives " +
                (expected < 0 ? std::string("no size") : std::to_string(expected) + " bytes") + " for " +
                server + ")";
            r = {Outcome::Unproved};
        } else {
            olderProof = proof;
        }
    }
    ::close(out);
    if (r.outcome != Outcome::Ok) removeCopy(older);
    return r;
}

PutPlan::Result clsFtpClient::PutRun::readName(const Expected& expected) {
    Held held = Held::Unread;
    if (!c.readJudged(server, expected, held)) return readOutcome(false);
    c.storeResponse();
    return {Outcome::Ok, false, held};
}

PutPlan::Result clsFtpClient::PutRun::runStep(Step step) {
    ftp::FtpSession& s = *c.session_;
    const bool dot = plan.dotNames();
    // A Cancel asked before a transfer starts it not.
    const bool isTransfer = step == Step::StoreProbe || step == Step::StoreTemp ||
                            step == Step::ReadOlder || step == Step::StorePlain;
    if (isTransfer && c.cancel_) {
        c.commResponse_ = "Cancelled. [" + std::to_string(ftp::kFtpCancelled) + "]";
        return {Outcome::Cancelled, false};
    }
    // The steps after the program's STOR are short commands: a Cancel lets them finish for a
    // while, so no temporary is left behind by it. Storing the older program back, and reading
    // it back after, run whatever the Cancel.
    const bool restoring = step == Step::RestoreOlder || step == Step::CheckRestore;
    std::optional<FinishingPut> finishing;
    std::optional<RestoringPut> restoringPut;
    if (restoring) {
        restoringPut.emplace(c);
    } else if (!isTransfer) {
        finishing.emplace(c);
    }
    switch (step) {
    case Step::StoreProbe: {
        const std::string probe = putnames::beside(server, true, dot);
        if (!make(Left::Probe, probe, kLeftProbe)) return {Outcome::Local};
        const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const bool ok = empty >= 0 && s.putFile(empty, 0, probe, false);
        if (empty >= 0) ::close(empty);
        return outcome(ok, true);
    }
    case Step::RenameProbe: {
        const std::string to = putnames::beside(server, true, dot);
        if (!make(Left::ProbeRenamed, to, kLeftProbe)) return {Outcome::Local};
        return outcome(s.renameFile(names[Left::Probe], to), false);
    }
    case Step::SizeProbe: {
        int64_t bytes = 0;
        if (s.fileSize(names[Left::Probe], bytes)) return outcome(true, false);
        PutPlan::Result r = outcome(false, false);
        if (r.outcome == Outcome::Refused && s.lastReplyCode() == 550) r.outcome = Outcome::NoSuchFile;
        return r;
    }
    case Step::DeleteProbe:
        return outcome(s.deleteFile(names[plan.probeRenamed() ? Left::ProbeRenamed : Left::Probe]),
                       false);
    case Step::StoreTemp: {
        const std::string temp = putnames::beside(server, true, dot);
        if (!make(Left::Temp, temp, kLeftTemporary)) return {Outcome::Local};
        return sendProgram(temp, server);
    }
    case Step::RenameOnto: return outcome(s.renameFile(names[Left::Temp], server), false);
    case Step::FindTarget: return findTarget();
    case Step::SetAside: {
        const std::string aside = putnames::beside(server, false, dot);
        if (!keepSent() || !make(Left::Aside, aside, kLeftAside)) return {Outcome::Local};
        return outcome(s.renameFile(server, aside), false);
    }
    case Step::RenameIntoFree: return outcome(s.renameFile(names[Left::Temp], server), false);
    case Step::DeleteAside: return outcome(s.deleteFile(names[Left::Aside]), false);
    case Step::PutBack: return outcome(s.renameFile(names[Left::Aside], server), false);
    case Step::DeleteTemp: return outcome(s.deleteFile(names[Left::Temp]), false);
    case Step::ReadOlder: return readOlder();
    case Step::StorePlain: {
        if (!keepSent() || !make(Left::Plain, server, kLeftPlain)) return {Outcome::Local};
        return sendProgram(server, server + " (under its own name)");
    }
    case Step::RestoreOlder: {
        // The older program goes back whatever the Cancel: only the program's end stops it. Its
        // copy, which a record names now, only while it is a plain file of the user's own.
        tempfiles::SiteCopy state = tempfiles::SiteCopy::Foreign;
        const int from = tempfiles::openSiteCopy(c.site_, older, state);
        if (from < 0) {
            c.commResponse_ = localError(errno, "Open", older);
            return {Outcome::Local};
        }
        const bool ok = transfer(from, olderProof.size, server, false);
        ::close(from);
        return outcome(ok, true);
    }
    case Step::CheckRestore: {
        Expected expected;
        expected.olderProof = olderProof;
        return readName(expected);
    }
    case Step::ReadCut: {
        // Deleted only where it is read back as what this put sent, or a beginning of it; what
        // was sent is taken from its copy, which a record names now, only while it is a plain
        // file of the user's own.
        std::string bytes;
        const CopyState copy = c.checkCopy(sent, sentProof, bytes);
        if (copy != CopyState::Good) {
            const int err = copy == CopyState::Missing      ? ENOENT
                            : copy == CopyState::Unreadable ? EACCES
                                                            : EIO;
            c.commResponse_ = localError(err, "Read", sent);
            return {Outcome::Local};
        }
        Expected expected;
        expected.sent = storedForms(bytes, c.ascii());
        return readName(expected);
    }
    case Step::DeletePlain: return outcome(s.deleteFile(server), false);
    case Step::Done: break;
    }
    return {Outcome::Refused};
}

bool clsFtpClient::PutRun::run() {
    for (Step step; (step = plan.next()) != Step::Done;) {
        const PutPlan::Result r = runStep(step);
        const bool dotBefore = plan.dotNames();
        const ServerWays::Renames renamesBefore = c.ways_.renames;
        if (step == Step::PutBack && r.outcome != Outcome::Ok) putBackReply = c.commResponse_;
        if (plan.feed(r) && !failed) {
            failed = true;
            why = c.commResponse_;
        }
        if (r.outcome != Outcome::Ok && step != Step::FindTarget)
            c.writeLog(">Put File: " + std::string(toString(step)) + " for " + server + ": " +
                       toString(r.outcome) + "\r\n" + c.commResponse_);
        if ((step == Step::ReadCut || step == Step::CheckRestore) && r.outcome == Outcome::Ok)
            c.writeLog(">Put File: " + server + " read back: " + toString(r.held));
        if (dotBefore && !plan.dotNames())
            c.writeLog(
                ">Put File: the server refuses or hides names that start with a dot: temporary names "
                "go without it");
        if (renamesBefore != c.ways_.renames && c.ways_.renames == ServerWays::Renames::No)
            c.writeLog(
                ">Put File: the server does not rename: programs go under their own names, the "
                "older program read back first");
        dropGone();
    }
    recordWays();
    c.putCancelled_ = plan.cancelled();
    c.commResponse_ = plan.placed() ? stored : (failed ? why : c.commResponse_);
    c.holdsNote_ = note();
    // The put lost the server: the command's one box at its end says what the name holds.
    if (!lostBefore && c.serverLost() && !c.holdsNote_.empty() && c.env_.gate)
        c.env_.gate->noteForLoss(c.holdsNote_);
    return plan.placed();
}

std::string clsFtpClient::PutRun::note() const {
    using Holds = PutPlan::Holds;
    using Before = PutPlan::Before;
    std::string text;
    switch (plan.holds()) {
    case Holds::New: return {};
    case Holds::AsBefore:
        text = c.text(plan.before() == Before::Nothing   ? kTextHoldsNothing
                      : plan.before() == Before::Program ? kTextHoldsOlder
                                                         : kTextHoldsAsBefore);
        break;
    case Holds::NextStart: text = c.text(kTextHoldsAtNextStart); break;
    case Holds::CutLeft: text = c.text(kTextCutLeft); break;
    case Holds::Other: text = c.text(kTextHoldsOther); break;
    case Holds::Aside: {
        text = c.text(kTextKeptAside);
        const auto it = names.find(Left::Aside);
        foundation::StrUty_ReplaceSharp(text, it == names.end() ? std::string() : it->second);
        text += " (" + foundation::StrUty_ReplaceAll(putBackReply, "\r\n", " ") + ")";
        // The new program was not deleted either: it is the user's too.
        if (const auto temp = names.find(Left::Temp);
            temp != names.end() && plan.left().count(Left::Temp)) {
            std::string kept = c.text(kTextNewKept);
            foundation::StrUty_ReplaceSharp(kept, temp->second);
            text += "\r\n" + kept;
        }
        return text;
    }
    case Holds::OlderOnPc:
        text = c.text(kTextOlderOnPc);
        foundation::StrUty_ReplaceSharp(text, server);
        foundation::StrUty_ReplaceSharp(text, older);
        return text;
    }
    foundation::StrUty_ReplaceSharp(text, server);
    return text;
}

bool clsFtpClient::PutFile(const std::string& strPutFileName, const std::string& strNewFileName) {
    TransferScope transfer(inTransfer_);
    const foundation::BusyScope busy(env_.ctx.busy, foundation::ServerWait::Downloading);
    resetTransferValues();
    env_.values.gFtpFileBytes = 0;
    putCancelled_ = false;
    holdsNote_.clear();
    const std::string server = ToFtpPath(strNewFileName);
    // Non-blocking open: a named pipe in the folder must not hang the transfer.
    const int fd = ::open(strPutFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = fd < 0 ? errno : (S_ISREG(st.st_mode) ? errno : EINVAL);
        if (fd >= 0) ::close(fd);
        endTransferValues();
        commResponse_ =
            systemErrorText(err) + "[" + std::to_string(err) + ", Open," + strPutFileName + "]";
        logOperation(">Put File: " + strPutFileName + " -> " + server);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = false;
    if (session_) {
        PutRun put(*this, strPutFileName, server, fd, static_cast<int64_t>(st.st_size));
        ok = put.run();
    }
    endTransferValues();
    ::close(fd);
    return ok;
}

bool clsFtpClient::putMayHaveMade() const {
    switch (session_->lastError()) {
    // Never sent.
    case ftp::kFtpGateShut:
    case ftp::kFtpNotConnected:
    case ftp::kFtpInvalidParameter:
    case ftp::kFtpTransferInProgress: return false;
    // The server's refusal: at once, or once it had taken the transfer.
    case ftp::kFtpExtendedError: return session_->transferTaken() || lineFailed();
    default: return true;
    }
}

bool clsFtpClient::GetFile(const std::string& strGetFileName, const std::string& strNewFileName, int32_t enumAttr,
                           bool& bFileExist, bool bFileExistSearch, int32_t lOption, int32_t& lProcNo,
                           int32_t& lResultCode) {
    TransferScope transfer(inTransfer_);
    const foundation::BusyScope busy(env_.ctx.busy, foundation::ServerWait::Uploading);
    resetTransferValues();
    lProcNo = kProcNew;
    lResultCode = kResultDone;
    lastErrorMsg_.clear();
    bool ok = false;
    try {
        ok = getFileBody(ToFtpPath(strGetFileName), strNewFileName, bFileExist, bFileExistSearch, lOption, lProcNo,
                         lResultCode);
    } catch (const foundation::RtError& e) {
        box(">Get File: :" + e.description + "(" + std::to_string(e.number) + ", Kill)\r\n" + strNewFileName, "",
            foundation::kPromptOk);
    } catch (const std::exception& e) {
        box(std::string(">Get File: :") + e.what() + "(0, Kill)\r\n" + strNewFileName, "", foundation::kPromptOk);
    }
    endTransferValues();
    return ok;
}

bool clsFtpClient::getFileBody(const std::string& server, const std::string& pc, bool& bFileExist,
                               bool bFileExistSearch, int32_t lOption, int32_t& lProcNo, int32_t& lResultCode) {
    if (bFileExistSearch) {
        bFileExist = false;
        struct stat st {};
        if (::lstat(pc.c_str(), &st) != 0) {
            // Only a missing file is no file; one that cannot be looked at is not replaced.
            if (errno != ENOENT) {
                lResultCode = kResultPcStep;
                lastErrorMsg_ = text(kTextUploadFailed) + " (" + localError(errno, "Dir", pc) + ")";
            }
        } else if (S_ISDIR(st.st_mode)) {
            lResultCode = kResultCannotTake;
            lastErrorMsg_ = text(kTextFolderExists);
        } else {
            bFileExist = true;
            if ((lOption & kOptKeepExisting) == 0) {
                lProcNo = kProcReplace;
                // Hidden: a leading "."; the PC has no system files.
                if (leafOf(pc).starts_with(".")) {
                    lResultCode = kResultCannotTake;
                    lastErrorMsg_ = text(kTextCannotOverwrite);
                }
            } else {
                lProcNo = kProcExists;
            }
        }
    }
    if (lResultCode != kResultDone || lProcNo == kProcExists) return false;

    // The file is written beside the target and renamed into place, so the target is
    // never cut short and a file that was there survives a failure.
    removeStaleTemporaries(folders::parentFolder(pc));
    // Made as the uploads of the transfer library make theirs: unnamed until it is complete
    // where the file system allows, else under a name the journal of temporaries records.
    tempfiles::Pending temp;
    if (const int err = temp.create(folders::parentFolder(pc), kTempName); err != 0) {
        lResultCode = kResultPcStep;
        lastErrorMsg_ = text(kTextUploadFailed) + " (" + localError(err, "Open", pc) + ")";
        writeLog(lastErrorMsg_);
        return false;
    }
    const int64_t size =
        env_.values.gFtpFileBytes > 0 ? env_.values.gFtpFileBytes : ftp::FtpSession::kSizeUnknown;
    bool ok = session_ && session_->getFile(server, temp.fd(), ascii(), size);
    const bool cancelled = !ok && wasCancelled();
    // On disk before it takes its name: after a power cut the PC has the old file or the new
    // one, never a name with nothing behind it.
    if (const int err = ok ? temp.flush() : 0; err != 0) {
        // The data may not have reached the disk.
        ok = false;
        commResponse_ = localError(err, "Sync", pc);
    } else {
        storeResponse();
    }
    lastErrorMsg_ = commResponse_;
    writeLog(">Get File: " + pc + " <- " + server + "\r\n" + commResponse_);

    if (ok) {
        // A large file this replaces is let go beside the call, not inside it.
        const int replaced = exists_ ? FileReleaser::hold(pc) : -1;
        const int err = temp.place(pc, exists_);
        if (err == 0) {
            releaser_->release(replaced);
            return true;
        }
        if (replaced >= 0) ::close(replaced);
        lResultCode = err == EEXIST && !exists_ ? kResultServerStep : kResultPcStep;
        lastErrorMsg_ = text(kTextUploadFailed) + " (" + localError(err, "Name", pc) + ")";
    } else {
        lResultCode = cancelled ? kResultCancelled : kResultServerStep;
        lastErrorMsg_ = text(kTextUploadFailed) + " (" + commResponse_ + ")";
    }

    // Undo: only the new file goes; what was at the PC path stays as it was.
    writeLog(lastErrorMsg_);
    const std::string named = temp.path();
    if (const int removeError = temp.discard(); removeError != 0) {
        box(systemErrorText(removeError) + "(" + std::to_string(removeError) + ", Kill)\r\n" + named, "",
            foundation::kPromptOk);
    }
    return false;
}

}  // namespace qel::trees
