#include "platform/tempfiles.h"

#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::tempfiles {
namespace {


std::string baseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a replacement's temporary file without its six unique characters.
std::string temporaryPrefix(const std::string& path) { return "." + baseName(path) + "."; }

// The six characters at the end of a temporary's name are of these.
constexpr std::string_view kUniqueLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Gives the new file the owner of the old one. Without the right to give it away, the
// group alone is kept where the caller belongs to it; the owner then stays the caller.
void keepOwner(int fd, const Keep& keep) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || (st.st_uid == keep.uid && st.st_gid == keep.gid)) return;
    if (::fchown(fd, keep.uid, keep.gid) == 0) return;
    if (st.st_gid != keep.gid) (void)::fchown(fd, static_cast<uid_t>(-1), keep.gid);
}

}  // namespace

std::string privateFolder() {
    const char* base = std::getenv("TMPDIR");
    return privateFolderIn((base && *base) ? base : "/tmp", ::getuid());
}

std::string privateFolderIn(std::string base, uid_t nameUid) {
    std::string folder = std::move(base);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/qelport-" + std::to_string(nameUid);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) return {};
    // Someone else's folder, a symlink, or one open to others is not private.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        errno = EACCES;
        return {};
    }
    return folder;
}

int createUnique(const std::string& folder, std::string_view prefix, std::string& path) {
    std::string tmpl = folder;
    if (tmpl.empty() || tmpl.back() != '/') tmpl += '/';
    tmpl += prefix;
    tmpl += "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);  // mode 0600, exclusive
    if (fd < 0) return -1;
    path.assign(buf.data());
    return fd;
}

int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int copyAll(int in, int out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (const int err = writeAll(out, std::string_view(buf, static_cast<std::size_t>(n))))
            return err;
    }
}

int writeBeside(const std::string& target, const Beside& how, const std::function<int(int fd)>& write) {
    Pending file;
    const TempName name{.prefix = how.prefix, .random = 6, .letters = kUniqueLetters};
    if (const int err = file.create(folders::parentFolder(target), name, 0600); err != 0) return err;
    // An exception from write takes the file away with it (Pending's destructor).
    if (const int err = write(file.fd()); err != 0) return err;
    return file.place(target, {.replace = how.replace,
                               .sync = how.sync,
                               .noLink = how.noLink,
                               .place = how.place,
                               .vouched = how.vouched});
}

int replaceFile(const std::string& path, std::string_view contents, unsigned mode) {
    return replaceFile(path, contents, Keep{mode});
}

int replaceFile(const std::string& path, std::string_view contents, const Keep& keep) {
    const std::string prefix = temporaryPrefix(path);
    Beside how;
    how.prefix = prefix;
    how.vouched = true;
    return writeBeside(path, how, [&](int fd) {
        int err = writeAll(fd, contents);
        // The owner first: giving a file away clears its set-id bits, the mode then sets them.
        if (err == 0 && keep.owner) keepOwner(fd, keep);
        if (err == 0 && ::fchmod(fd, keep.mode & 07777) != 0) err = errno;
        if (err == 0) {
            // A precise modification time, later than the old file's, lets readers that cache
            // by (identity, mtime, size) tell every version apart.
            struct timespec now;
            ::clock_gettime(CLOCK_REALTIME, &now);
            struct stat old;
            if (::stat(path.c_str(), &old) == 0 &&
                (old.st_mtim.tv_sec > now.tv_sec ||
                 (old.st_mtim.tv_sec == now.tv_sec && old.st_mtim.tv_nsec >= now.tv_nsec))) {
                now = old.st_mtim;
                if (++now.tv_nsec >= 1000000000L) {
                    now.tv_nsec = 0;
                    ++now.tv_sec;
                }
            }
            struct timespec times[2] = {now, now};
            ::futimens(fd, times);
        }
        return err;
    });
}

int removeStaleTemporaries(const std::string& path) { return removeRecorded(folders::parentFolder(path)); }

int readAll(int fd, std::string& contents) {
    contents.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        contents.append(buf, static_cast<std::size_t>(n));
    }
}

int readFile(const std::string& path, std::string& contents) {
    contents.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = readAll(fd, contents);
    ::close(fd);
    return err;
}

}  // namespace qel::tempfiles
