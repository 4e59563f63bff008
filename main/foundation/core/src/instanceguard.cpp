#include "foundation/instanceguard.h"

#include "platform/folders.h"
#include "platform/tempfiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qel::foundation {
namespace {

constexpr const char kActivate[] = "activate";

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A folder of ours alone: a real directory, owned by this user.
int checkOwnFolder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != ::getuid()) return EPERM;
    return 0;
}

}  // namespace

InstanceGuard::~InstanceGuard() {
    if (listenFd_ >= 0) ::close(listenFd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::string InstanceGuard::folder(int* err) {
    if (err) *err = 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        std::string path = folders::join(runtime, "Varda");
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            if (err) *err = errno;
            return {};
        }
        if (int rc = checkOwnFolder(path)) {
            if (err) *err = rc;
            return {};
        }
        return path;
    }
    std::string path = tempfiles::privateFolder();
    if (path.empty() && err) *err = errno ? errno : ENOENT;
    return path;
}

bool InstanceGuard::tryAcquire(const std::string& name) {
    if (held()) return true;
    error_ = 0;
    std::string dir = folder(&error_);
    if (dir.empty()) return false;
    std::string lockPath = folders::join(dir, name + ".lock");
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    name_ = name;
    socketPath_ = folders::join(dir, name + ".sock");
    return true;
}

int InstanceGuard::startListening(std::function<void()> onActivate) {
    if (!held()) return EPERM;
    if (listenFd_ >= 0) {
        onActivate_ = std::move(onActivate);
        return 0;
    }
    sockaddr_un addr;
    if (!fillAddress(socketPath_, addr)) return ENAMETOOLONG;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    // We hold the lock, so a socket file left here belongs to a holder that is gone.
    ::unlink(socketPath_.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        int rc = errno;
        ::close(fd);
        return rc;
    }
    listenFd_ = fd;
    onActivate_ = std::move(onActivate);
    return 0;
}

void InstanceGuard::serviceConnections() {
    if (listenFd_ < 0) return;
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN: nobody else waiting
        }
        handlePeer(fd);
        ::close(fd);
    }
}

void InstanceGuard::handlePeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
        return;
    // A peer sends its line at once; a slow or silent one is dropped after a short wait,
    // so the window never hangs on it.
    std::string data;
    char buf[64];
    while (data.size() < 256) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 500);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    for (std::size_t nl; (nl = data.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = data.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kActivate && onActivate_) onActivate_();
    }
}

bool InstanceGuard::heldByOther(const std::string& name) {
    std::string dir = folder();
    if (dir.empty()) return false;
    // No lock file: nobody has ever held it here.
    int fd = ::open(folders::join(dir, name + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int rc;
    while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also drops the shared lock taken for the look
    return held;
}

int InstanceGuard::notifyRunning(const std::string& name) {
    int err = 0;
    std::string dir = folder(&err);
    if (dir.empty()) return err;
    sockaddr_un addr;
    if (!fillAddress(folders::join(dir, name + ".sock"), addr)) return ENAMETOOLONG;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int rc = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        rc = errno;
    } else {
        std::string line = std::string(kActivate) + "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            rc = errno ? errno : EIO;
    }
    ::close(fd);
    return rc;
}

}  // namespace qel::foundation
