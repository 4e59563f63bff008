#pragma once
// One running instance per user and program name.
//
// The lock decides: tryAcquire takes flock(LOCK_EX|LOCK_NB) on "<name>.lock" in the
// per-user folder ($XDG_RUNTIME_DIR/Varda, else the private temporary folder; mode 0700)
// and holds it for the life of the object (normally the process). The holder listens on
// the AF_UNIX socket "<name>.sock" there; a later start that finds the lock taken sends
// the line "activate" with notifyRunning, and the holder brings its window forward. Only
// peers of the same user are heard.
#include <cstdint>
#include <functional>
#include <string>

namespace qel::foundation {

class InstanceGuard {
public:
    InstanceGuard() = default;
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // The folder of locks and sockets, created (0700) when missing; empty with err set when
    // it cannot be had.
    static std::string folder(int* err = nullptr);

    // True when this object now holds the lock of name (or already did). False when
    // another holds it or the lock file cannot be opened (error() tells which: EWOULDBLOCK
    // for a held lock).
    bool tryAcquire(const std::string& name);
    bool held() const { return lockFd_ >= 0; }
    int error() const { return error_; }

    // Holder only: listens on "<name>.sock", replacing a stale file. onActivate runs once
    // per "activate" line received (from serviceConnections). 0 or an errno value.
    int startListening(std::function<void()> onActivate);
    // The listening descriptor (-1 when not listening), for an event loop to watch.
    int listenFd() const { return listenFd_; }
    // Accepts the waiting peers and handles their lines; call when listenFd is readable.
    void serviceConnections();

    // Sends "activate" to the holder of name. 0 or an errno value.
    static int notifyRunning(const std::string& name);

    // True when some process holds the lock of name (looked at without taking it for
    // longer than the look).
    static bool heldByOther(const std::string& name);

private:
    void handlePeer(int fd);

    std::string name_;
    std::string socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int error_ = 0;
    std::function<void()> onActivate_;
};

}  // namespace qel::foundation
