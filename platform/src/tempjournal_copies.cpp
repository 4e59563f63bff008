// The copies beside a site's records: made exclusively, checked before they are used, kept out of
// the clean-up's reach once the user is told of them, and removed once nothing names them.
#include "tempjournal_internal.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

// A copy beside a site's records: "<pid>-<start>-<place>-<random>.copy" (as a record's name); one
// the user was told of ends in ".kept" instead, and no clean-up touches it.
constexpr std::string_view kCopySuffix = ".copy";
constexpr std::string_view kKeptSuffix = ".kept";

bool copyName(std::string_view name) {
    if (!name.ends_with(kCopySuffix)) return false;
    name.remove_suffix(kCopySuffix.size());
    const auto all = [](std::string_view part, std::string_view of) {
        return !part.empty() && part.find_first_not_of(of) == std::string_view::npos;
    };
    constexpr std::string_view digits = "0123456789", hexDigits = "0123456789abcdef";
    std::string_view parts[4];
    for (std::string_view& part : parts) {
        const std::size_t dash = name.find('-');
        part = name.substr(0, dash);
        name = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
    }
    return name.empty() && all(parts[0], digits) && all(parts[1], digits) && parts[2].size() == 8 &&
           all(parts[2], hexDigits) && parts[3].size() == 2 * kRandomBytes && all(parts[3], hexDigits);
}

}  // namespace

namespace detail {

// Removes the copies of a site's folder (see tempfiles::createSiteCopy) that no record there
// names (the data of none holds "/<its name>") and that nothing will name: its maker, told by its
// name, is gone, or, where that cannot be judged (another host, boot or pid namespace), it is
// older than the stale age. Only the user's own files of the copies' form go.
void removeUnnamedCopies(int siteFd, const std::vector<std::string>& named, const Maker& self,
                         time_t now) {
    const auto copies = namesIn(::dup(siteFd), [](const dirent& e) { return copyName(e.d_name); });
    for (const std::string& copy : copies) {
        const std::string needle = "/" + copy;
        if (std::any_of(named.begin(), named.end(),
                        [&](const std::string& data) { return data.find(needle) != std::string::npos; }))
            continue;
        struct stat st {};
        if (::fstatat(siteFd, copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const Fate fate = fateByName(copy, self);
        if (fate == Fate::Gone || (fate == Fate::Unknown && olderThan(st, kStaleAge, now)))
            ::unlinkat(siteFd, copy.c_str(), 0);
    }
}

}  // namespace detail

int createCopyAt(const std::string& site, std::string& path) {
    path.clear();
    if (site.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::string journal, relative;
    const int j = openJournal(true, journal);
    if (j < 0) {
        path = journal;
        return -1;
    }
    const int d = openSite(j, site, true, relative);
    int err = errno;
    ::close(j);
    path = journal + "/" + relative;
    if (d < 0) {
        errno = err;
        return -1;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        const std::string name = newName(kCopySuffix, attempt);
        fd = ::openat(d, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        err = errno;
        if (fd >= 0) path += "/" + name;
        if (fd < 0 && err != EEXIST) break;
    }
    ::close(d);
    errno = err;
    return fd;
}

int openCopyAt(const std::string& site, const std::string& path, SiteCopy& state) {
    state = SiteCopy::Foreign;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !copyName(path.substr(slash + 1))) return -1;
    std::string journal, relative;
    const int j = openJournal(false, journal);
    if (j < 0) return -1;
    const int d = openSite(j, site, false, relative);
    ::close(j);
    if (d < 0) return -1;
    // The folder the path names is the site's, however it is spelt.
    const int given = ::open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat own {};
    struct stat there {};
    const bool here = given >= 0 && ::fstat(given, &there) == 0 && ::fstat(d, &own) == 0 &&
                      there.st_dev == own.st_dev && there.st_ino == own.st_ino;
    if (given >= 0) ::close(given);
    if (!here) {
        ::close(d);
        return -1;
    }
    // Never through a link, never waiting on a FIFO, and only the user's own file, linked once.
    const auto plain = [](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    };
    const char* leaf = path.c_str() + slash + 1;
    int fd = ::openat(d, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int err = errno;
    struct stat st {};
    if (fd >= 0) {
        if (::fstat(fd, &st) == 0 && plain(st)) {
            state = SiteCopy::Plain;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        } else {
            state = SiteCopy::NotPlain;
            ::close(fd);
            fd = -1;
        }
    } else if (err == ENOENT) {
        state = SiteCopy::Missing;
    } else if (::fstatat(d, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && plain(st)) {
        state = SiteCopy::Unreadable;
    } else {
        state = SiteCopy::NotPlain;
    }
    ::close(d);
    errno = err;
    return fd;
}

std::string keepCopy(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !copyName(path.substr(slash + 1))) {
        errno = EINVAL;
        return {};
    }
    const std::string kept = path.substr(0, path.size() - kCopySuffix.size()) + std::string(kKeptSuffix);
    if (const int err = renameInto(path, kept, false); err != 0) {
        errno = err;
        return {};
    }
    return kept;
}

}  // namespace qel::tempfiles::journal

namespace qel::tempfiles {

int createSiteCopy(const std::string& site, std::string& path) {
    return journal::createCopyAt(site, path);
}

int openSiteCopy(const std::string& site, const std::string& path, SiteCopy& state) {
    return journal::openCopyAt(site, path, state);
}

SiteCopy siteCopyState(const std::string& site, const std::string& path) {
    SiteCopy state = SiteCopy::Foreign;
    const int fd = journal::openCopyAt(site, path, state);
    if (fd >= 0) ::close(fd);
    return state;
}

std::string keepSiteCopy(const std::string& path) { return journal::keepCopy(path); }

}  // namespace qel::tempfiles
