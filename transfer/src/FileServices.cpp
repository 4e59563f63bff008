// The engine's PC file services: thin wrappers of the system calls that record their
// failures (kind 2, errno) in the caller's record, the listing of a folder, and the two
// operations built on them.
#include "LibCore.h"

#include "platform/tempfiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelcomm {
namespace {

// Names the call about to be made, before it is made, so a later failure lands under the right
// name and code. A null err is allowed: the wrappers then work without a record.
void begin(CErr* err, const char* name, int32_t code) {
    if (err) err->SetSlot(Layer::WinAPI, name, code);
}

// Returns 0 so that an int wrapper can fail in one statement. Functions that return a handle must
// not pass this 0 on, since 0 is a valid descriptor; they return kInvalidHandle.
int failWith(CErr* err, int errnoValue) {
    if (err) err->SetSystemError(errnoValue);
    return 0;
}

// The time is kept in whole seconds; the nanoseconds of st_mtim are dropped. Sockets, pipes and
// devices come out as neither folder nor regular file.
void fillFrom(const struct stat& st, FindData& data) {
    data.IsDirectory = S_ISDIR(st.st_mode);
    data.IsRegular = S_ISREG(st.st_mode);
    data.Size = static_cast<int64_t>(st.st_size);
    data.MTime = static_cast<int64_t>(st.st_mtim.tv_sec);
}

// A search: a folder being listed, or the one entry of an exact lookup (already handed
// out by FindFirstFile).
struct Search {
    // Null for an exact lookup, which is how WinFindNextFile knows there is nothing more to read.
    // Otherwise this object owns the stream.
    DIR* dir = nullptr;
    ~Search() {
        if (dir) ::closedir(dir);
    }
};

// The open searches by handle. Handles count up and are not reused. The registry is never
// destroyed, so a worker still listing while the library unloads finds it intact.
struct SearchRegistry {
    // Guards the map and the counter, not a Search after findSearch has returned it.
    std::mutex mutex;
    std::map<int, std::unique_ptr<Search>> searches;
    // The handle given out last; 0 before the first search, so the first handle is 1.
    int next = 0;
};

SearchRegistry& registry() {
    static SearchRegistry* r = new SearchRegistry;
    return *r;
}

int addSearch(std::unique_ptr<Search> search) {
    SearchRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // After INT32_MAX the count goes on at 1, so 0 and negative values are not handed out. The
    // loop steps over numbers whose search is still open: with 1 and 2 open after the wrap, the
    // next handle is 3.
    do {
        r.next = r.next == INT32_MAX ? 1 : r.next + 1;
    } while (r.searches.count(r.next) != 0);
    r.searches.emplace(r.next, std::move(search));
    return r.next;
}

// The lock ends with this function, so the pointer is good only until the handle is closed. One
// handle must not be closed on one thread while another is still reading from it.
Search* findSearch(int handle) {
    SearchRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.searches.find(handle);
    return it == r.searches.end() ? nullptr : it->second.get();
}

// Moves the search out under the lock; the folder is closed when the caller drops the result, so
// closedir does not hold up other searches.
std::unique_ptr<Search> takeSearch(int handle) {
    SearchRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.searches.find(handle);
    if (it == r.searches.end()) return nullptr;
    std::unique_ptr<Search> s = std::move(it->second);
    r.searches.erase(it);
    return s;
}

// The next entry of a folder: 1, 0 at the end, -1 with errno on failure.
int readEntry(DIR* dir, FindData& data) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be cleared first.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (!e) return errno == 0 ? 0 : -1;
    data = FindData{};
    data.Name = e->d_name;
    struct stat st {};
    // The first call follows links; if that fails, the second looks at the link itself. If both
    // fail, for instance because the entry was deleted meanwhile, it is still reported, with its
    // name and default values.
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 ||
        ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        fillFrom(st, data);
        // A dangling link is neither folder nor file.
        if (S_ISLNK(st.st_mode)) data.IsDirectory = data.IsRegular = false;
    }
    return 1;
}

// The transfer files of an upload: "QelComm", six letters or digits, ".tmp".
constexpr qel::tempfiles::TempName kTransferName{
    "QelComm", 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", ".tmp"};

// The last component of a path, trailing "/" ignored.
std::string lastComponent(const std::string& path) {
    // For "/a/b/" end drops from 5 to 4, the slash is found at 2, and the result is "b". The loop
    // stops at one character, so "/" survives.
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    // Starts at end - 1 so that the trailing slashes just skipped are not found again.
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return path.substr(0, end);
    if (slash + 1 >= end) return path.substr(0, end);  // the root
    return path.substr(slash + 1, end - slash - 1);
}

}  // namespace

FileHandle CLibCore::WinCreateFile(const char* name, int openFlags, int32_t code, CErr* err) {
    begin(err, "CreateFile", code);
    if (!name) {
        failWith(err, EINVAL);
        return kInvalidHandle;
    }
    int fd;
    // A signal during open is no failure, so the call is repeated. O_CLOEXEC keeps the descriptor
    // out of programs started by exec, and the mode 0666, reduced by the umask, matters only when
    // a file is created.
    do {
        fd = ::open(name, openFlags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failWith(err, errno);
        return kInvalidHandle;
    }
    return fd;
}

int CLibCore::WinCloseHandle(FileHandle h, int32_t code, CErr* err) {
    begin(err, "CloseHandle", code);
    // Closing an invalid handle succeeds, so cleanup code may call this without knowing whether
    // the open worked.
    if (h == kInvalidHandle) return 1;
    // No retry on EINTR: the descriptor is gone either way.
    if (::close(h) != 0 && errno != EINTR) return failWith(err, errno);
    return 1;
}

int CLibCore::WinReadFile(FileHandle h, void* buffer, uint32_t length, uint32_t* bytesRead,
                          int32_t code, CErr* err) {
    begin(err, "ReadFile", code);
    // Set before any check, so every failure below leaves the count at 0, even if part of the
    // buffer was already filled.
    if (bytesRead) *bytesRead = 0;
    if (h == kInvalidHandle) return 1;
    if (!buffer && length > 0) return failWith(err, EFAULT);
    uint32_t done = 0;
    // read may deliver less than asked: for 100 bytes it can return 60 and then 40. Only the end
    // of the file makes a successful result shorter than length.
    while (done < length) {
        const ssize_t n = ::read(h, static_cast<char*>(buffer) + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith(err, errno);
        }
        if (n == 0) break;  // the end of the file
        done += static_cast<uint32_t>(n);
    }
    if (bytesRead) *bytesRead = done;
    return 1;
}

int CLibCore::WinWriteFile(FileHandle h, const void* buffer, uint32_t length, int32_t code,
                           CErr* err) {
    begin(err, "WriteFile", code);
    if (h == kInvalidHandle) return 1;
    if (!buffer && length > 0) return failWith(err, EFAULT);
    uint32_t done = 0;
    // Continues after a partial write, so 1 means that all bytes were accepted. After a failure
    // some of them may already be in the file, and the caller is not told how many.
    while (done < length) {
        const ssize_t n = ::write(h, static_cast<const char*>(buffer) + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith(err, errno);
        }
        // A write that accepts nothing would otherwise loop for good. There is no errno for it, so
        // a library error is recorded: -30 for code 308, -31 for other codes.
        if (n == 0) {
            if (err) err->SetLibError(Layer::CLibCore, code == 308 ? -30 : -31);
            return 0;
        }
        done += static_cast<uint32_t>(n);
    }
    return 1;
}

int CLibCore::WinDeleteFile(const char* name, CErr* err) {
    begin(err, "DeleteFile", 305);
    if (!name) return failWith(err, EINVAL);
    if (::unlink(name) != 0) return failWith(err, errno);
    return 1;
}

int CLibCore::WinWaitForSingleObject(JobWorker* worker, int32_t milliseconds, CErr* err) {
    begin(err, "WaitForSingleObject", 309);
    if (!worker) return failWith(err, EINVAL);
    // A timeout is recorded as -52 and a failed wait as -53, both with result 0, so a caller that
    // wants to keep waiting has to look at the error.
    switch (worker->WaitDone(std::chrono::milliseconds(milliseconds))) {
    case JobWorker::Wait::Ended:
        return 1;
    case JobWorker::Wait::TimedOut:
        if (err) err->SetLibError(Layer::CLibCore, -52);
        return 0;
    case JobWorker::Wait::Failed:
        break;
    }
    if (err) err->SetLibError(Layer::CLibCore, -53);
    return 0;
}

FindHandle CLibCore::WinFindFirstFile(const char* pattern, FindData* data, CErr* err) {
    begin(err, "FindFirstFile", 310);
    if (!pattern || !data) {
        failWith(err, EINVAL);
        return kInvalidHandle;
    }
    const std::string path(pattern);
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    auto search = std::make_unique<Search>();
    if (last == "*") {
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        if (folder.empty()) folder = "/";
        search->dir = ::opendir(folder.c_str());
        if (!search->dir) {
            failWith(err, errno);
            return kInvalidHandle;
        }
        // Read into a local first, so the caller's data changes only when the search succeeds.
        FindData first;
        const int r = readEntry(search->dir, first);
        if (r <= 0) {
            // A folder always holds "." and "..": an empty listing is a failure.
            failWith(err, r < 0 ? errno : ENOENT);
            // Leaving here destroys search, which closes the folder again; nothing has been
            // registered yet.
            return kInvalidHandle;
        }
        const int handle = addSearch(std::move(search));
        *data = std::move(first);
        return handle;
    }
    // One exact name: never a pattern, so "a*" finds only a file called "a*".
    struct stat st {};
    // Follows links, so a dangling link fails here although a listing of its folder would show it.
    if (::stat(pattern, &st) != 0) {
        failWith(err, errno);
        return kInvalidHandle;
    }
    FindData found;
    found.Name = lastComponent(path);
    fillFrom(st, found);
    // Registered with no folder stream, so the next WinFindNextFile reports kNoMoreFiles. The
    // handle still has to go to WinFindClose, or its entry stays in the registry.
    const int handle = addSearch(std::move(search));
    *data = std::move(found);
    return handle;
}

int CLibCore::WinFindNextFile(FindHandle h, FindData* data, CErr* err) {
    begin(err, "FindNextFile", 311);
    Search* search = findSearch(h);
    if (!search) return failWith(err, EBADF);
    if (!search->dir) return failWith(err, kNoMoreFiles);
    FindData next;
    const int r = readEntry(search->dir, next);
    if (r < 0) return failWith(err, errno);
    // The end of a listing is also a 0 result; only the kNoMoreFiles in the record separates it
    // from a real failure.
    if (r == 0) return failWith(err, kNoMoreFiles);
    if (data) *data = std::move(next);
    return 1;
}

int CLibCore::WinFindClose(FindHandle h, CErr* err) {
    begin(err, "FindClose", 312);
    if (h == kInvalidHandle) return 1;
    // The search is taken out and destroyed within this statement. A second close of the same
    // handle finds nothing and fails with EBADF.
    if (!takeSearch(h)) return failWith(err, EBADF);
    return 1;
}

int CLibCore::WinMoveFile(const char* from, const char* to, CErr* err) {
    begin(err, "MoveFile", 313);
    if (!from || !to) return failWith(err, EINVAL);
    // The helper's result is used directly as an errno value, with 0 for success; errno itself is
    // not consulted.
    const int e = qel::tempfiles::renameInto(from, to, false);
    return e == 0 ? 1 : failWith(err, e);
}

int CLibCore::WinCreateDirectory(const char* name, CErr* err) {
    begin(err, "CreateDirectory", 314);
    if (!name) return failWith(err, EINVAL);
    // Creates one level only: a missing parent gives ENOENT and a name that exists already gives
    // EEXIST, both recorded as failures.
    if (::mkdir(name, 0777) != 0) return failWith(err, errno);
    return 1;
}

int CLibCore::WinGetFileSize(const char* path, int64_t* size, CErr* err) {
    // Recorded under the same name and code as WinFindFirstFile, though only stat is called, so
    // the record does not tell the two apart.
    begin(err, "FindFirstFile", 310);
    if (!path || !size) return failWith(err, EINVAL);
    struct stat st {};
    if (::stat(path, &st) != 0) return failWith(err, errno);
    *size = static_cast<int64_t>(st.st_size);
    return 1;
}

FileHandle CLibCore::WinOpenRegularFile(const char* name, int32_t code, CErr* err) {
    // Without O_NONBLOCK, opening a named pipe for reading would wait until a writer appears,
    // before the check below could reject it.
    const FileHandle fd = WinCreateFile(name, O_RDONLY | O_NONBLOCK, code, err);
    if (fd == kInvalidHandle) return kInvalidHandle;
    struct stat st {};
    // Checks the opened descriptor, not the name, so the answer holds for the file that will be
    // read. The error is stored in e because the close that follows may change errno.
    const int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (e != 0) {
        ::close(fd);
        failWith(err, e);
        return kInvalidHandle;
    }
    return fd;
}

int CLibCore::WinMoveFileOnto(const char* from, const char* to, CErr* err) {
    begin(err, "MoveFile", 313);
    if (!from || !to) return failWith(err, EINVAL);
    // rename replaces an existing target in one step and fails with EXDEV when the two paths lie
    // on different file systems.
    if (::rename(from, to) != 0) return failWith(err, errno);
    return 1;
}

bool CLibCore::IsTransferTempName(std::string_view name) {
    return qel::tempfiles::isTempName(name, kTransferName);
}

FileHandle CLibCore::CreateTransferTemp(const std::string& folder, qel::tempfiles::Pending& file,
                                        CErr* err) {
    begin(err, "CreateFile", 301);
    if (const int e = file.create(folder, kTransferName); e != 0) {
        failWith(err, e);
        return kInvalidHandle;
    }
    // The descriptor still belongs to file, which CommitTransferTemp later flushes and places.
    return file.fd();
}

void CLibCore::RemoveStaleTransferTemps(const std::string& folder) {
    qel::tempfiles::removeRecorded(folder);
}

int CLibCore::CommitTransferTemp(qel::tempfiles::Pending& file, const std::string& target, bool replace,
                                 CErr* err) {
    // On disk before it takes the target's name: a power cut leaves the old file or the
    // new one, never a name with nothing behind it.
    begin(err, "CloseHandle", 302);
    // A flush that fails discards the temporary file, and the target has not been touched at that
    // point.
    if (const int e = file.flush(); e != 0) {
        file.discard();
        return failWith(err, e);
    }
    // Switches the slot to the second step, so a failed placement is not reported as a failed
    // close.
    begin(err, "MoveFile", 313);
    if (const int e = file.place(target, replace); e != 0) return failWith(err, e);
    return 1;
}

int CLibCore::WinGetExitCodeThread(JobWorker* worker, int32_t* exitCode, CErr* err) {
    begin(err, "GetExitCodeThread", 315);
    if (!worker || !exitCode) return failWith(err, EINVAL);
    *exitCode = worker->ExitCode();
    return 1;
}

int CLibCore::GetPathKind(const char* path, int16_t* kind, CErr* err) {
    return RunGuarded(err, 563, 0, [&]() -> int {
        if (!path || !kind) {
            if (err) err->SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        // stat on "x.nc/" fails with ENOTDIR when x.nc is a file, which would read as absent
        // below. Dropping the slashes avoids that; a lone "/" is kept.
        std::string exact(path);
        while (exact.size() > 1 && exact.back() == '/') exact.pop_back();
        begin(err, "FindFirstFile", 310);
        struct stat st {};
        if (::stat(exact.c_str(), &st) == 0) {
            *kind = S_ISDIR(st.st_mode) ? 2 : 1;
            return 1;
        }
        const int e = errno;
        // A path that is missing, or that runs through something that is not a folder, is an
        // answer and not a failure: kind 0 with result 1. Other errors, such as EACCES, return 0
        // and leave kind unset.
        if (e == ENOENT || e == ENOTDIR) {
            *kind = 0;
            // begin has already written code 310, so the codes and the message are cleared to keep
            // this successful answer from looking like an error.
            if (err) {
                err->ErrKind = 0;
                err->FuncCode = err->MainCode = err->LibCode = err->SubCode = 0;
                err->Message.clear();
            }
            return 1;
        }
        return failWith(err, e);
    });
}

int CLibCore::MakeTempName(const char* folder, std::string& name, CErr* err) {
    return RunGuarded(err, 579, 0, [&]() -> int {
        // A null or empty folder means the current one.
        const std::string dir = folder && *folder ? folder : ".";
        std::string made;
        const int fd = qel::tempfiles::createUnique(dir, "QelComm", made);
        // Failure to create the file also returns 1; the empty name is the only sign, so callers
        // must test it.
        if (fd < 0) {
            name.clear();
            return 1;
        }
        ::close(fd);
        // The file is closed but not removed, so it goes on holding the name on disk until someone
        // deletes or replaces it.
        name = made;
        return 1;
    });
}

}  // namespace qelcomm
