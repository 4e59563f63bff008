// The FTP client's single-file transfers and server commands.
#include "comm/eventpump.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/syserr.h"
#include "trees/clsftpclient.h"

#include "filereleaser.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::trees {
namespace {

constexpr int32_t kTextUploadFailed = 527;
constexpr int32_t kTextFolderExists = 667;
constexpr int32_t kTextCannotOverwrite = 668;

// The folder part of a PC path ("." for a bare name).
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTempPrefix[] = ".qelftp-";
constexpr char kTempSuffix[] = ".tmp";
constexpr std::size_t kTempDigits = 12;

bool isTempName(const char* name) {
    const std::size_t prefix = sizeof kTempPrefix - 1, suffix = sizeof kTempSuffix - 1;
    const std::size_t length = std::strlen(name);
    if (length != prefix + kTempDigits + suffix) return false;
    if (std::strncmp(name, kTempPrefix, prefix) != 0 ||
        std::strcmp(name + prefix + kTempDigits, kTempSuffix) != 0)
        return false;
    for (std::size_t i = prefix; i < prefix + kTempDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new file beside target, made exclusively with mode 0666 under the umask, as the
// uploads of the transfer library make theirs, and locked while it is written: a file of
// this name that nobody holds was left by a program that ended on the way. Its name is
// hidden and unrelated to the target's, so a long name cannot make it too long.
int createBeside(const std::string& target, std::string& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "/%s%012llx%s", kTempPrefix,
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull), kTempSuffix);
        path = folder + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // A clean-up that came to the new name first has taken it (or holds it).
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && sameFile(held, named))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Renames into place; without replace an existing target is refused.
int renameInto(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int first = errno;
    if (first != EINVAL && first != ENOSYS && first != ENOTSUP) return first;
    // A file system without the no-replace rename: a link refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EPERM ? first : errno;
    ::unlink(from.c_str());
    return 0;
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
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        if (!isTempName(e->d_name)) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Only a file nobody holds, and only while the name still leads to it.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named) &&
            ::unlinkat(dfd, e->d_name, 0) == 0)
            writeLog(">Get File: stale temporary file removed: " + folder + "/" + e->d_name);
        ::close(fd);
    }
    ::closedir(dir);
}

void clsFtpClient::box(const std::string& text, const std::string& title, int32_t flags) {
    env_.ctx.prompt.show(text, title, flags);
}

void clsFtpClient::endTransferValues() {
    env_.values.gFtpTransBytes = 0;
    env_.values.gFtpFileBytes = 0;
    lastProgressTime_.reset();
    currentProgressTime_ = 0;
}

bool clsFtpClient::serverCommand(const std::string& label, const std::function<bool(ftp::FtpSession&)>& send) {
    const foundation::BusyScope busy(env_.ctx.busy);
    const bool ok = session_ && send(*session_);
    storeResponse();
    logOperation(label);
    return ok;
}

bool clsFtpClient::CreateDirectory(const std::string& strNewDirName) {
    const std::string path = ToFtpPath(strNewDirName);
    return serverCommand(">Create Dir: " + path, [&](ftp::FtpSession& s) { return s.createDirectory(path); });
}

bool clsFtpClient::RemoveDirectory(const std::string& strDestDirName) {
    const std::string path = ToFtpPath(strDestDirName);
    return serverCommand(">Remove Dir: " + path, [&](ftp::FtpSession& s) { return s.removeDirectory(path); });
}

bool clsFtpClient::DeleteFile(const std::string& strDestFileName) {
    const std::string path = ToFtpPath(strDestFileName);
    return serverCommand(">Delete File: " + path, [&](ftp::FtpSession& s) { return s.deleteFile(path); });
}

bool clsFtpClient::RenameFile(const std::string& strDestFileName, const std::string& strNewFileName) {
    const std::string from = ToFtpPath(strDestFileName);
    const std::string to = ToFtpPath(strNewFileName);
    return serverCommand(">Rename File: " + from + " -> " + to,
                         [&](ftp::FtpSession& s) { return s.renameFile(from, to); });
}

bool clsFtpClient::PutFile(const std::string& strPutFileName, const std::string& strNewFileName) {
    TransferScope transfer(inTransfer_);
    resetTransferValues();
    env_.values.gFtpFileBytes = 0;
    const std::string server = ToFtpPath(strNewFileName);
    bool ok = false;
    // Non-blocking open: a named pipe in the folder must not hang the transfer.
    const int fd = ::open(strPutFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = fd < 0 ? errno : (S_ISREG(st.st_mode) ? errno : EINVAL);
        if (fd >= 0) ::close(fd);
        endTransferValues();
        commResponse_ =
            systemErrorText(err) + "[" + std::to_string(err) + ", Open," + strPutFileName + "]";
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        env_.values.gFtpFileBytes = static_cast<int64_t>(st.st_size);
        ok = session_ && session_->putFile(fd, static_cast<int64_t>(st.st_size), server, ascii());
        ::close(fd);
        endTransferValues();
        storeResponse();
    }
    logOperation(">Put File: " + strPutFileName + " -> " + server);
    return ok;
}

bool clsFtpClient::GetFile(const std::string& strGetFileName, const std::string& strNewFileName, int32_t enumAttr,
                           bool& bFileExist, bool bFileExistSearch, int32_t lOption, int32_t& lProcNo,
                           int32_t& lResultCode) {
    TransferScope transfer(inTransfer_);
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
    removeStaleTemporaries(folderOf(pc));
    std::string temp;
    const int fd = createBeside(pc, temp);
    if (fd < 0) {
        lResultCode = kResultPcStep;
        lastErrorMsg_ = text(kTextUploadFailed) + " (" + localError(errno, "Open", pc) + ")";
        writeLog(lastErrorMsg_);
        return false;
    }
    // Held (locked) until it has its name, so no clean-up takes it for a dead one.
    const int held = ::dup(fd);
    const int64_t size =
        env_.values.gFtpFileBytes > 0 ? env_.values.gFtpFileBytes : ftp::FtpSession::kSizeUnknown;
    bool ok = session_ && session_->getFile(server, fd, ascii(), size);
    const bool cancelled = !ok && wasCancelled();
    if (::close(fd) != 0 && ok) {
        // The data may not have reached the disk.
        ok = false;
        commResponse_ = localError(errno, "Close", pc);
    } else {
        storeResponse();
    }
    lastErrorMsg_ = commResponse_;
    writeLog(">Get File: " + pc + " <- " + server + "\r\n" + commResponse_);

    if (ok) {
        // A large file this replaces is let go beside the call, not inside it.
        const int replaced = exists_ ? FileReleaser::hold(pc) : -1;
        const int err = renameInto(temp, pc, exists_);
        if (held >= 0) ::close(held);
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
    const int removed = ::unlink(temp.c_str());
    const int removeError = errno;
    if (held >= 0) ::close(held);
    if (removed != 0 && removeError != ENOENT) {
        const int err = errno;
        box(systemErrorText(err) + "(" + std::to_string(err) + ", Kill)\r\n" + temp, "",
            foundation::kPromptOk);
    }
    return false;
}

}  // namespace qel::trees
