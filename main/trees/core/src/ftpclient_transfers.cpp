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
#include "ftpclient_ports.h"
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

int32_t clsFtpClient::box(const std::string& text, const std::string& title, int32_t flags) {
    return env_.ctx.prompt.show(text, title, flags);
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
        const bool lostBefore = serverLost();
        const SiteLessons before = lessons_;
        const std::string target = ftp::absolutePath(session_->keptDirectory(), server);
        // What the folder of the program's name taught: rights may differ by folder.
        const std::string folder = SiteLessons::folderOf(target);
        ServerWays ways = lessons_.of(folder);
        PutDriver::End end;
        {
            SessionPort port(*this);
            port.program(fd, static_cast<int64_t>(st.st_size), strPutFileName, server);
            SiteJournal journal(*this, fd);
            PutDriver put(port, journal, ways, target, ascii());
            end = put.run();
        }
        // The folder is the most recent at every put into it, its lessons changed or not.
        lessons_.keep(folder, ways);
        keepLessons(before);
        ok = end.placed;
        putCancelled_ = end.cancelled;
        commResponse_ = end.reply;
        holdsNote_ = putNote(end);
        // A folder under the name is what the put fails by: the server's replies to the put's own
        // steps on the way there (its read of the name, its rename) would only mislead.
        if (end.before == PutPlan::Before::Folder && !end.placed) {
            commResponse_ = holdsNote_;
            holdsNote_.clear();
        }
        // The put lost the server: the command's one box at its end says what the name holds.
        if (!lostBefore && serverLost() && !holdsNote_.empty() && env_.gate) env_.gate->noteForLoss(holdsNote_);
    }
    endTransferValues();
    ::close(fd);
    return ok;
}

std::string clsFtpClient::putNote(const PutDriver::End& end) const {
    using Holds = PutPlan::Holds;
    using Before = PutPlan::Before;
    const std::string target = end.target;
    switch (end.holds) {
    case Holds::New: return {};
    case Holds::AsBefore:
        return filled(end.before == Before::Nothing   ? kTextHoldsNothing
                      : end.before == Before::Program ? kTextHoldsOlder
                      : end.before == Before::Folder  ? kTextHoldsFolder
                                                      : kTextHoldsAsBefore,
                      {target});
    case Holds::NextStart: return filled(kTextHoldsAtNextStart, {target});
    case Holds::CutLeft: return filled(kTextCutLeft, {target});
    case Holds::Other: return filled(kTextHoldsOther, {target});
    case Holds::OlderOnPc: return filled(kTextOlderOnPc, {target, end.olderCopy});
    case Holds::Aside: {
        // The server's reply keeps its line breaks.
        std::string text = filled(kTextKeptAside, {end.aside}) + " (" + end.putBackReply + ")";
        // The new program was not deleted either: it is the user's too.
        if (!end.temp.empty()) text += "\r\n" + filled(kTextNewKept, {end.temp});
        return text;
    }
    }
    return {};
}

bool clsFtpClient::putMayHaveMade() const {
    return ftp::storeMayHaveMade(session_->lastError(), session_->lastReplyCode(), session_->transferTaken());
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
