#include "platform/tempfiles.h"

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

std::string dirName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string privateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = (base && *base) ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/qelport-" + std::to_string(::getuid());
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

int replaceFile(const std::string& path, std::string_view contents, unsigned mode) {
    std::string tmp;
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    int fd = createUnique(dirName(path), "." + base + ".", tmp);
    if (fd < 0) return errno;
    int err = writeAll(fd, contents);
    if (err == 0 && ::fchmod(fd, mode & 07777) != 0) err = errno;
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
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(tmp.c_str());
    return err;
}

int readFile(const std::string& path, std::string& contents) {
    contents.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buf[65536];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        contents.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return err;
}

}  // namespace qel::tempfiles
