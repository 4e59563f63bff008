/*
 * Carries out the PC-side file operations, with 0 for success and an errno value for failure.
 * Copying a file goes through a temporary file beside the target: the contents are written there
 * first, and a rename, replacing or not, then puts it in place.
 */
#include "fileops/pcfs.h"

#include "platform/folders.h"
#include "platform/tempfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fileops {

// Trailing slashes go first, because with one the system would follow a link to a folder instead
// of looking at the link.
comm::PcEntry PcFs::lstat(const std::string& path) {
    return comm::lookupPcEntry(folders::withoutTrailingSlashes(path));
}

int PcFs::rename(const std::string& from, const std::string& to) {
    return tempfiles::renameInto(from, to, true);
}

int PcFs::renameNoReplace(const std::string& from, const std::string& to) {
    // A folder on a file system without the no-replace rename: the check just before is all
    // there is.
    return tempfiles::renameInto(from, to, false, tempfiles::NoLink::CheckFirst);
}

int PcFs::unlink(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int PcFs::mkdir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

// Writes to the caller's fd and leaves it open; only the source is closed here.
int PcFs::copyContents(const std::string& from, int fd) {
    // Opened without waiting: a pipe or a device is refused, never waited on.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat st {};
    // Checks the opened descriptor, not the path, so the file tested is the file copied. A folder
    // gives EISDIR, a pipe or device EINVAL.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : (S_ISREG(st.st_mode) ? errno : EINVAL);
        ::close(in);
        return err;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    int err = tempfiles::copyAll(in, fd);
    // The copy keeps the source's permission bits (as far as the user's mask allows).
    if (err == 0) {
        // fchmod ignores the process mask, so it is applied by hand: 0666 under a mask of 022
        // becomes 0644. Bits above 0777, such as set-user-ID, are not carried over.
        if (::fchmod(fd, st.st_mode & 0777 & ~tempfiles::fileMask()) != 0) err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(in);
    return err;
}

// Two names of one file, through links for instance, count as the same. If the system cannot
// compare them, the texts decide.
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
    const std::string prefix = "." + leafOf(to) + ".";
    tempfiles::Beside how;
    how.prefix = prefix;
    how.sync = false;  // copyContents flushes
    // Placing goes through fs, so without replace the no-overwrite rule of renameNoReplace applies
    // to copies too.
    how.place = [&](const std::string& temp, const std::string& target) {
        return replace ? fs.rename(temp, target) : fs.renameNoReplace(temp, target);
    };
    return tempfiles::writeBeside(to, how, [&](int fd) { return fs.copyContents(from, fd); });
}

}  // namespace qel::fileops
