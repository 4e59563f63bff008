#include "platform/tempfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles {

int renameInto(const std::string& from, const std::string& to, bool replace, NoLink noLink) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int first = errno;
    if (first != EINVAL && first != ENOSYS && first != ENOTSUP) return first;
    // A file system without the no-replace rename: a link refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return 0;
        // Both names would stand for one file: the move is undone.
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    const int err = errno;
    if (err != EPERM) return err;
    // A folder, or a file system without links.
    if (noLink == NoLink::Refuse) return first;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace qel::tempfiles
