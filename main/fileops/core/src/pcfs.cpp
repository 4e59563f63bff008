#include "fileops/pcfs.h"

#include "platform/folders.h"
#include "platform/tempfiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fileops {

comm::PcEntry PcFs::lstat(const std::string& path) {
    return comm::lookupPcEntry(folders::withoutTrailingSlashes(path));
}

int PcFs::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PcFs::renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // A file system without the flag: the check just before is all there is.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PcFs::unlink(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int PcFs::mkdir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int PcFs::copyContents(const std::string& from, int fd) {
    // Opened without waiting: a pipe or a device is refused, never waited on.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : (S_ISREG(st.st_mode) ? errno : EINVAL);
        ::close(in);
        return err;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    char buf[64 * 1024];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno != EINTR) err = errno;
            } else {
                done += w;
            }
        }
        if (err) break;
    }
    // The copy keeps the source's permission bits (as far as the user's mask allows).
    if (err == 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, st.st_mode & 0777 & ~mask) != 0) err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(in);
    return err;
}

bool PcFs::sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    if (!ec) return same;
    return folders::withoutTrailingSlashes(a) == folders::withoutTrailingSlashes(b);
}

std::string leafOf(const std::string& path) {
    const std::string p = folders::withoutTrailingSlashes(path);
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

int copyFileInto(PcFs& fs, const std::string& from, const std::string& to, bool replace) {
    const std::size_t slash = to.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : to.substr(0, slash));
    std::string temp;
    const int fd = tempfiles::createUnique(folder, "." + leafOf(to) + ".", temp);
    if (fd < 0) return errno;
    int err = fs.copyContents(from, fd);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) err = replace ? fs.rename(temp, to) : fs.renameNoReplace(temp, to);
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

}  // namespace qel::fileops
