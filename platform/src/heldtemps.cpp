/*
 * Creates temporary files that stay locked while in use, and deletes the ones left behind with no
 * lock. createHeld returns an open descriptor carrying an exclusive flock; removeUnheld scans a
 * folder for names of the same TempName pattern and deletes a file only after getting that lock
 * itself. The kernel drops the lock when the last copy of the descriptor closes, also when the
 * process dies, so leftovers become removable. A file can be opened by one side and unlinked by
 * the other before it is locked, so both compare descriptor and name after locking.
 */
#include "platform/tempfiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles {
namespace {

std::string randomLetters(std::size_t n, std::string_view letters) {
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            // No random source: the clock and the counter below still make names apart.
            static std::atomic<unsigned> counter{0};
            const auto seed =
                static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) +
                counter.fetch_add(7919);
            for (std::size_t i = got; i < n; ++i) bytes[i] = static_cast<char>(seed >> (i * 5));
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    std::string out;
    // Each byte picks a letter by remainder: with 36 letters, byte 200 gives index 20. The letters
    // must not be empty, since their count is the divisor.
    for (char b : bytes) out += letters[static_cast<unsigned char>(b) % letters.size()];
    return out;
}

// The same file under a name as behind a descriptor.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool isTempName(std::string_view leaf, const TempName& name) {
    // The exact length keeps prefix and suffix from overlapping and the substr below in range:
    // prefix "ab", 6 random characters and suffix ".t" need 10.
    if (leaf.size() != name.prefix.size() + name.random + name.suffix.size()) return false;
    if (!leaf.starts_with(name.prefix) || !leaf.ends_with(name.suffix)) return false;
    for (char c : leaf.substr(name.prefix.size(), name.random))
        if (name.letters.find(c) == std::string_view::npos) return false;
    return true;
}

// The caller owns the returned descriptor and must keep it open while the file matters, as closing
// it gives up the lock. On failure the result is -1 with errno, and path is unchanged.
int createHeld(const std::string& folder, const TempName& name, std::string& path) {
    const std::string dir = folder.empty() ? "." : folder;
    const std::string lead = dir == "/" ? "/" : dir + "/";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = lead;
        candidate.append(name.prefix);
        candidate.append(randomLetters(name.random, name.letters));
        candidate.append(name.suffix);
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Locked before anything is written. A clean-up that came to the new name first has
        // taken it away (or holds it): then another name.
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(candidate.c_str(), &named) == 0 && sameFile(held, named)) {
            path = std::move(candidate);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

int removeUnheld(const std::string& folder, const TempName& name,
                 const std::function<void(const std::string& leaf)>& removed) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const int dfd = ::dirfd(dir);
    int count = 0;
    while (struct dirent* e = ::readdir(dir)) {
        if (!isTempName(e->d_name, name)) continue;
        // O_NONBLOCK keeps a FIFO with a matching name from stalling the scan; O_NOFOLLOW makes a
        // symbolic link fail to open, so it is skipped.
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Only a file nobody holds, and only while the name still leads to it.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named) &&
            ::unlinkat(dfd, e->d_name, 0) == 0) {
            ++count;
            if (removed) removed(e->d_name);
        }
        ::close(fd);
    }
    ::closedir(dir);
    return count;
}

}  // namespace qel::tempfiles
