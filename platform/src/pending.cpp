#include "platform/tempfiles.h"

#include "platform/folders.h"

#include "tempjournal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles {
namespace {

std::atomic<bool> unnamedAllowed{true};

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
    for (char b : bytes) out += letters[static_cast<unsigned char>(b) % letters.size()];
    return out;
}

std::string leadOf(const std::string& folder) { return folder == "/" ? "/" : folder + "/"; }

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int openFolder(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// "<folder>/<prefix><random><suffix>", with new random characters each time.
std::string candidateIn(const std::string& folder, const TempName& name) {
    return leadOf(folder) + newTempLeaf(name);
}

// Makes "<folder>/<prefix><random><suffix>" exclusively, each name recorded before the file
// can exist and the file's identity right after; -1 with errno when none can be. record is
// set to the record that stays with the file.
int createNamed(const std::string& folder, const TempName& name, unsigned mode, std::string& path,
                std::string& record) {
    const int dir = openFolder(folder);
    if (dir < 0) return -1;
    journal::Identity here;
    const bool known = journal::identifyFolder(dir, here) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = candidateIn(folder, name);
        const std::string leaf = candidate.substr(leadOf(folder).size());
        // A writer killed right after the file is made leaves a record that vouches for the
        // untouched file by this name.
        const std::string named = known ? journal::recordName(here, leaf) : "";
        int fd;
        do {
            fd = ::openat(dir, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int err = errno;
            journal::drop(named);
            if (err == EEXIST) continue;
            ::close(dir);
            errno = err;
            return -1;
        }
        journal::Identity id;
        const std::string made = journal::identify(dir, fd, id) == 0 ? journal::record(id, leaf) : "";
        if (!made.empty()) journal::drop(named);
        record = made.empty() ? named : made;
        path = std::move(candidate);
        ::close(dir);
        return fd;
    }
    ::close(dir);
    errno = EEXIST;
    return -1;
}

void syncFolder(const std::string& folder) {
    // Only the name's lasting is at stake here: the data is on disk already, and a file system
    // that cannot flush a folder has nothing more to give.
    const int dir = openFolder(folder);
    if (dir < 0) return;
    while (::fsync(dir) != 0 && errno == EINTR) {
    }
    ::close(dir);
}

}  // namespace

void allowUnnamed(bool on) { unnamedAllowed = on; }

void setJournalLog(std::function<void(const std::string& line)> log) { journal::setLog(std::move(log)); }

Pending::Pending(Pending&& other) noexcept { *this = std::move(other); }

Pending& Pending::operator=(Pending&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        other.fd_ = -1;
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
        record_ = std::move(other.record_);
        prefix_ = std::move(other.prefix_);
        letters_ = std::move(other.letters_);
        suffix_ = std::move(other.suffix_);
        random_ = other.random_;
        other.path_.clear();
        other.record_.clear();
    }
    return *this;
}

Pending::~Pending() { discard(); }

int Pending::create(const std::string& folder, const TempName& name, unsigned mode) {
    discard();
    folder_ = folder.empty() ? "." : folder;
    prefix_ = name.prefix;
    letters_ = name.letters;
    suffix_ = name.suffix;
    random_ = name.random;
    // Unnamed where the file system has such files and /proc can give it a name later.
    if (unnamedAllowed && ::access("/proc/self/fd", X_OK) == 0) {
        do fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 07777);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0) return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    const TempName named{prefix_, random_, letters_, suffix_};
    fd_ = createNamed(folder_, named, mode & 07777, path_, record_);
    return fd_ < 0 ? errno : 0;
}

int Pending::flush() {
    if (fd_ < 0) return EBADF;
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int Pending::name(bool vouched) {
    const TempName named{prefix_, random_, letters_, suffix_};
    const int dir = openFolder(folder_);
    journal::Identity id;
    const bool known = dir >= 0 && journal::identify(dir, fd_, id) == 0;
    if (dir >= 0) ::close(dir);
    if (known && vouched && suffix_.empty()) {
        // Its name tells what it is and who made it: nothing to record, nothing to flush.
        const std::string leaf = journal::vouchedName(id, prefix_);
        if (!leaf.empty()) {
            std::string candidate = leadOf(folder_) + leaf;
            if (::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, candidate.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                path_ = std::move(candidate);
                record_.clear();
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = candidateIn(folder_, named);
        // Recorded before it has the name: a writer killed at any point leaves nothing unrecorded.
        const std::string made =
            known ? journal::record(id, candidate.substr(leadOf(folder_).size())) : "";
        if (::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            path_ = std::move(candidate);
            record_ = made;
            return 0;
        }
        const int err = errno;
        journal::drop(made);
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

int Pending::place(const std::string& target, const Placing& how) {
    if (fd_ < 0) return EBADF;
    int err = how.sync ? flush() : 0;
    if (err == 0 && path_.empty()) {
        if (!how.replace && !how.place) {
            // A link refuses an existing name by itself.
            if (::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) !=
                0)
                err = errno;
            if (err == 0) {
                close();
                if (how.sync) syncFolder(folders::parentFolder(target));
                return 0;
            }
            discard();
            return err;
        }
        err = name(how.vouched);
    }
    if (err == 0 && !how.sync) {
        // A failed close can mean the data did not all arrive (a network file system).
        if (::close(fd_) != 0) err = errno;
        fd_ = -1;
    }
    if (err == 0)
        err = how.place ? how.place(path_, target) : renameInto(path_, target, how.replace, how.noLink);
    if (err != 0) {
        discard();
        return err;
    }
    path_.clear();
    journal::drop(record_);
    record_.clear();
    close();
    if (how.sync) syncFolder(folders::parentFolder(target));
    return 0;
}

void Pending::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int Pending::discard() {
    int err = 0;
    if (!path_.empty() && ::unlink(path_.c_str()) != 0 && errno != ENOENT) err = errno;
    // A name that stays keeps its record, so a later clean-up takes it.
    if (err == 0) journal::drop(record_);
    path_.clear();
    record_.clear();
    close();
    return err;
}

int removeRecorded(const std::string& folder,
                   const std::function<void(const std::string& leaf)>& removed) {
    const int dir = openFolder(folder.empty() ? "." : folder);
    if (dir < 0) return 0;
    const int count = journal::removeRecorded(dir, removed);
    ::close(dir);
    return count;
}

std::string newTempLeaf(const TempName& name) {
    std::string leaf(name.prefix);
    leaf.append(randomLetters(name.random, name.letters));
    leaf.append(name.suffix);
    return leaf;
}

bool isTempName(std::string_view leaf, const TempName& name) {
    if (leaf.size() != name.prefix.size() + name.random + name.suffix.size()) return false;
    if (!leaf.starts_with(name.prefix) || !leaf.ends_with(name.suffix)) return false;
    for (char c : leaf.substr(name.prefix.size(), name.random))
        if (name.letters.find(c) == std::string_view::npos) return false;
    return true;
}

}  // namespace qel::tempfiles
