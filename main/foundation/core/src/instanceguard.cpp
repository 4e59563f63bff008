#include "foundation/instanceguard.h"

#include "platform/syserr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qel::foundation {
namespace {

constexpr const char kActivate[] = "activate";
constexpr const char kNamePrefix[] = "Varda-";
// A peer has this long to send its line; the window waits no longer for it.
constexpr int kPeerWaitMs = 200;

// The abstract address of name: a NUL byte, then the name, with no terminator (the length
// given to the call is the name's end).
bool fillAddress(const std::string& name, sockaddr_un& addr, socklen_t& len) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (name.empty() || name.size() + 1 > sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

bool sameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool sameFile(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The lines a peer sent within the wait; "activate" lines counted.
int readActivations(int fd) {
    std::string data;
    char buf[64];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    while (data.size() < 256) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    int count = 0;
    std::size_t start = 0;
    for (std::size_t nl; (nl = data.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = data.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kActivate) ++count;
    }
    return count;
}

}  // namespace

InstanceGuard::InstanceGuard(std::string scope, userfolders::Roots roots)
    : scope_(std::move(scope)), roots_(std::move(roots)) {}

InstanceGuard::~InstanceGuard() { release(); }

void InstanceGuard::release() {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    releaseLock();
}

const userfolders::Meeting& InstanceGuard::lockFolders() const {
    if (!lockFolders_) lockFolders_ = userfolders::meetingFolders(roots_);
    return *lockFolders_;
}

std::vector<std::string> InstanceGuard::lockPaths(const std::string& program) const {
    std::vector<std::string> paths;
    for (const std::string& folder : lockFolders().paths)
        paths.push_back(folder + "/" + program + (scope_.empty() ? "" : "-" + scope_) + ".lock");
    return paths;
}

InstanceClaim InstanceGuard::takeLock(const std::string& program) {
    const userfolders::Meeting& folders = lockFolders();
    if (folders.paths.empty()) {
        lockProblem_ = "no private folder (" + folders.why + ")";
        return InstanceClaim::Failed;
    }
    if (!folders.why.empty()) {
        std::string where;
        for (const std::string& folder : folders.paths) where += (where.empty() ? "" : ", ") + folder;
        lockProblem_ = "in " + where + " (" + folders.why + ")";
    }
    // A lock in each folder: an instance that found only one of them (the runtime folder was
    // missing then, or has been made anew since) is met in the other.
    for (const std::string& path : lockPaths(program)) {
        if (takeLockAt(path) != InstanceClaim::Running) continue;
        runningLock_ = path;
        releaseLock();
        return InstanceClaim::Running;
    }
    lockEverywhere_ = folders.why.empty() && lockFds_.size() == folders.paths.size();
    return lockFds_.empty() ? InstanceClaim::Failed : InstanceClaim::Taken;
}

InstanceClaim InstanceGuard::takeLockAt(const std::string& path) {
    const auto fail = [&](int err) {
        if (!lockProblem_.empty()) lockProblem_ += "; ";
        lockProblem_ += path + ": " + systemErrorText(err);
        return InstanceClaim::Failed;
    };
    // A look by isRunning holds the lock shared for a moment, and a holder that is ending
    // removes the file under a waiting opener: a few short tries settle which it is.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return fail(errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (sameFile(fd, path)) {
                lockFds_.push_back(fd);
                lockPaths_.push_back(path);
                return InstanceClaim::Taken;
            }
            ::close(fd);  // removed by its last holder meanwhile: take the new one
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) return fail(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return InstanceClaim::Running;
}

void InstanceGuard::releaseLock() {
    for (std::size_t i = 0; i < lockFds_.size(); ++i) {
        // Removed while still held and only while the name still leads to it, so that a
        // later claim never locks a file nobody can find any more.
        if (sameFile(lockFds_[i], lockPaths_[i])) ::unlink(lockPaths_[i].c_str());
        ::close(lockFds_[i]);
    }
    lockFds_.clear();
    lockPaths_.clear();
    lockEverywhere_ = false;
}

std::string InstanceGuard::address(const std::string& program) const {
    std::string name = kNamePrefix + std::to_string(::getuid()) + "-" + program;
    if (!scope_.empty()) name += "-" + scope_;
    return name;
}

int InstanceGuard::connectHolder(const std::string& program, int* err) const {
    sockaddr_un addr;
    socklen_t len = 0;
    if (!fillAddress(address(program), addr, len)) {
        *err = ENAMETOOLONG;
        return -1;
    }
    // Non-blocking: a holder whose queue is full refuses at once instead of holding us.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        *err = errno;
        ::close(fd);
        return -1;
    }
    if (!sameUser(fd)) {
        *err = EACCES;
        ::close(fd);
        return -1;
    }
    *err = 0;
    return fd;
}

InstanceClaim InstanceGuard::claim(const std::string& program) {
    if (held()) return InstanceClaim::Taken;
    error_ = 0;
    runningLock_.clear();
    if (!lockHeld()) lockProblem_.clear();
    if (!lockHeld() && takeLock(program) == InstanceClaim::Running) return InstanceClaim::Running;
    sockaddr_un addr;
    socklen_t len = 0;
    if (!fillAddress(address(program), addr, len)) {
        error_ = ENAMETOOLONG;
        return InstanceClaim::Failed;
    }
    // A holder that has bound its name but not yet listens refuses connections for that
    // moment, so does one that has just ended, and a busy one turns them away until it has
    // served its queue. A few short tries settle which it is.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            error_ = errno;
            return InstanceClaim::Failed;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            if (::listen(fd, 16) != 0) {
                error_ = errno;
                ::close(fd);
                return InstanceClaim::Failed;
            }
            listenFd_ = fd;
            return InstanceClaim::Taken;
        }
        error_ = errno;
        ::close(fd);
        if (error_ != EADDRINUSE) return InstanceClaim::Failed;
        int err = 0;
        int peer = connectHolder(program, &err);
        if (peer >= 0) {
            ::close(peer);
            releaseLock();  // a holder without the lock (of an older build) runs here
            return InstanceClaim::Running;
        }
        if (err != ECONNREFUSED && err != EAGAIN) {
            error_ = err;
            return InstanceClaim::Failed;
        }
        error_ = err;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return InstanceClaim::Failed;
}

int InstanceGuard::serviceConnections(const std::function<void()>& onActivate) {
    if (listenFd_ < 0) return 0;
    int activations = 0;
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: nobody else waiting
        }
        const int count = sameUser(fd) ? readActivations(fd) : 0;
        ::close(fd);
        for (int i = 0; i < count; ++i) {
            ++activations;
            if (onActivate) onActivate();
        }
    }
    return activations;
}

int InstanceGuard::notifyRunning(const std::string& program) const {
    int err = 0;
    int fd = connectHolder(program, &err);
    if (fd < 0) return err;
    const std::string line = std::string(kActivate) + "\n";
    int rc = 0;
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(line.size()))
        rc = errno ? errno : EIO;
    ::close(fd);
    return rc;
}

bool InstanceGuard::isRunning(const std::string& program) const {
    int err = 0;
    int fd = connectHolder(program, &err);
    if (fd >= 0) {
        ::close(fd);  // the holder reads the end at once and drops us
        return true;
    }
    // A holder in another network namespace is seen by its lock only. A shared lock for a
    // moment tells without creating the file.
    for (const std::string& path : lockPaths(program)) {
        if (std::find(lockPaths_.begin(), lockPaths_.end(), path) != lockPaths_.end())
            continue;  // this object's own
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held) return true;
    }
    return false;
}

}  // namespace qel::foundation
