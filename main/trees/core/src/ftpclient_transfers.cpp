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

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::trees {
namespace {

constexpr int32_t kTextUploadFailed = 527;
constexpr int32_t kTextFolderExists = 667;
constexpr int32_t kTextCannotOverwrite = 668;
constexpr int32_t kTextKeptAside = 779;

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A download's file beside its target: hidden, and unrelated to the target's name, so a long
// name cannot make it too long, and no program's name however the transfer ends. The same
// name serves a put's file on the server; a file a put replaces is set aside as kAsideName.
constexpr tempfiles::TempName kTempName{".qelftp-", 12, "0123456789abcdef", ".tmp"};
constexpr tempfiles::TempName kAsideName{".qelftp-", 12, "0123456789abcdef", ".old"};

// A new name after `name` in the folder of a server path.
std::string besideOnServer(const std::string& path, const tempfiles::TempName& name) {
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
           tempfiles::newTempLeaf(name);
}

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

bool clsFtpClient::PutFile(const std::string& strPutFileName, const std::string& strNewFileName) {
    TransferScope transfer(inTransfer_);
    const foundation::BusyScope busy(env_.ctx.busy, foundation::ServerWait::Downloading);
    resetTransferValues();
    env_.values.gFtpFileBytes = 0;
    putCancelled_ = false;
    keptAsideNote_.clear();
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
    const auto size = static_cast<int64_t>(st.st_size);
    env_.values.gFtpFileBytes = size;
    const std::string temp = besideOnServer(server, kTempName);
    std::string tempRecord = recordLeftover(kLeftTemporary, temp, server);
    bool ok = session_ && session_->putFile(fd, size, temp, ascii());
    endTransferValues();
    storeResponse();
    const std::string stored = commResponse_;
    putCancelled_ = !ok && wasCancelled();
    logOperation(">Put File: " + strPutFileName + " -> " + server);
    if (!session_) {
        ::close(fd);
        return false;
    }
    Placing placing = Placing::Failed;
    if (ok) {
        placing = placeOnServer(temp, server, tempRecord);
    } else if (!putMayHaveMade()) {
        // Nothing was made under the temporary's name: nothing is sent for it.
        dropLeftover(tempRecord);
        if (refusedForGood()) {
            writeLog(">Put File: the server refuses " + temp + "; the file goes under its own name");
            placing = Placing::UnderItsName;
        }
    } else {
        dropOnServer(temp, tempRecord);
        commResponse_ = stored;
    }
    if (placing == Placing::UnderItsName) {
        ok = putUnderItsName(fd, size, strPutFileName, server);
    } else {
        ok = placing == Placing::Placed;
    }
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

bool clsFtpClient::refusedForGood() const {
    return !lineFailed() && session_->lastError() == ftp::kFtpExtendedError &&
           session_->lastReplyCode() / 100 == 5;
}

bool clsFtpClient::putUnderItsName(int fd, int64_t size, const std::string& pc,
                                   const std::string& server) {
    // A Cancel asked while the temporary was dealt with starts no second transfer.
    if (cancel_) {
        putCancelled_ = true;
        return false;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        commResponse_ = localError(errno, "Seek", pc);
        logOperation(">Put File: " + pc + " -> " + server);
        return false;
    }
    resetTransferValues();
    env_.values.gFtpFileBytes = size;
    const bool ok = session_->putFile(fd, size, server, ascii());
    const bool taken = session_->transferTaken();
    endTransferValues();
    storeResponse();
    putCancelled_ = !ok && wasCancelled();
    logOperation(">Put File: " + pc + " -> " + server);
    // A Cancel or a failure while the line holds: the cut file goes, as the temporary would. A
    // transfer refused at once made nothing; a file of that name is as it was.
    if (!ok && taken && !lineFailed()) {
        const FinishingPut finishing(*this);
        const std::string stored = commResponse_;
        if (!session_->deleteFile(server)) {
            storeResponse();
            writeLog(">Put File: cannot delete " + server + "\r\n" + commResponse_);
        }
        commResponse_ = stored;
    }
    return ok;
}

clsFtpClient::Placing clsFtpClient::placeOnServer(const std::string& temp, const std::string& target,
                                                  std::string& tempRecord) {
    const FinishingPut finishing(*this);
    const std::string stored = commResponse_;
    if (session_->renameFile(temp, target)) {
        dropLeftover(tempRecord);
        return Placing::Placed;
    }
    storeResponse();
    const std::string refused = commResponse_;
    const bool forGood = refusedForGood();
    Placing placing = Placing::Failed;
    int64_t size = 0;
    // Only a file is set aside (SIZE answers for files alone), never a folder of that name.
    if (!lineFailed() && session_->fileSize(target, size)) {
        placing = replaceAside(temp, target, tempRecord);
    } else if (forGood && !lineFailed() && session_->lastReplyCode() == 550) {
        // No file has the name (a folder there refuses the STOR): the server does not rename
        // the temporary onto a free name.
        placing = Placing::UnderItsName;
    }
    if (placing == Placing::Placed) {
        commResponse_ = stored;
        return placing;
    }
    if (placing == Placing::UnderItsName) {
        writeLog(">Put File: the server does not rename " + temp + " -> " + target +
                 "; the file goes under its own name\r\n" + refused);
    } else if (keptAsideNote_.empty()) {
        writeLog(">Put File: " + temp + " -> " + target + "\r\n" + refused);
    }
    const std::string failed = keptAsideNote_.empty() ? refused : commResponse_;
    dropOnServer(temp, tempRecord);
    commResponse_ = failed;
    return placing;
}

clsFtpClient::Placing clsFtpClient::replaceAside(const std::string& temp, const std::string& target,
                                                 std::string& tempRecord) {
    // A server that will not show the temporary by name (it hides such names) could take the
    // file that is there under one and never give it back: nothing is set aside there.
    int64_t size = 0;
    if (!session_->fileSize(temp, size)) return lineFailed() ? Placing::Failed : Placing::UnderItsName;
    const std::string aside = besideOnServer(target, kAsideName);
    std::string asideRecord = recordLeftover(kLeftAside, aside, target);
    if (!session_->renameFile(target, aside)) {
        // It stays where it was, unless the line went in between the two commands.
        if (lineFailed()) return Placing::Failed;
        dropLeftover(asideRecord);
        return refusedForGood() ? Placing::UnderItsName : Placing::Failed;
    }
    if (session_->renameFile(temp, target)) {
        dropLeftover(tempRecord);
        if (session_->deleteFile(aside)) {
            dropLeftover(asideRecord);
        } else {
            writeLog(">Put File: the replaced file is left as " + aside);
        }
        return Placing::Placed;
    }
    storeResponse();
    const bool intoFreeRefused = refusedForGood();
    if (!lineFailed() && session_->renameFile(aside, target)) {
        dropLeftover(asideRecord);
        return intoFreeRefused ? Placing::UnderItsName : Placing::Failed;
    }
    // The file that was there stays aside: its record has it put back at the next start.
    storeResponse();
    keptAsideNote_ = text(kTextKeptAside);
    foundation::StrUty_ReplaceSharp(keptAsideNote_, aside);
    keptAsideNote_ += " (" + foundation::StrUty_ReplaceAll(commResponse_, "\r\n", " ") + ")";
    writeLog(">Put File: the file that was there is kept as " + aside + "\r\n" + commResponse_);
    return Placing::Failed;
}

void clsFtpClient::dropOnServer(const std::string& temp, std::string& record) {
    const FinishingPut finishing(*this);
    // A lost server gets nothing more: the file stays under its temporary name, and its record
    // for the next start of the connection.
    if (lineFailed()) return;
    if (session_->deleteFile(temp)) {
        dropLeftover(record);
        return;
    }
    storeResponse();
    writeLog(">Put File: cannot delete " + temp + "\r\n" + commResponse_);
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
