#pragma once
// One running instance per user and program on this machine, whatever the environment and
// whichever network namespace it runs in.
//
// The claim is an exclusive flock on "<program>[-<scope>].lock" in each of the user's private
// folders where his starts meet (userfolders::meetingFolders: "qelport-<uid>" in his runtime
// folder "/run/user/<uid>", and "/tmp/qelport-<uid>"; found by his id on the machine, never
// through the environment, which differs between his sessions): the kernel drops it with the
// process, and it holds across network namespaces, which the socket below does not. A start
// that finds any of them held does not run, so an instance that started while the runtime
// folder was missing, or before it was made anew, is still met in /tmp. The holder removes
// the files when it ends. Where one of them cannot be had, lockProblem() says why, and the
// start rules look at the process list as well (inside a user namespace, where that list
// shows none of the user's processes outside, they refuse a start without any lock).
//
// An instance also holds the abstract-namespace Unix socket "Varda-<uid>-<program>" (a name with
// no file behind it, so no folder, variable or stale file can move or block it; the kernel
// drops it with the process). Binding that name is the claim; the holder listens on it at
// once, so a later start of the same user reaches it and sends the line "activate", which
// the holder answers by bringing its window forward (the Qt listener of the ui library
// watches listenFd). Both sides check the other's user with SO_PEERCRED: a name held by a
// process of another user does not count as a running instance, and requests from other
// users are dropped.
//
// QelMain claims "QelMain" and looks for "QelConf"; the configuration program does the
// reverse with the same class.
#include "platform/userfolders.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::foundation {

enum class InstanceClaim {
    Taken,    // this object holds the name now
    Running,  // a process of this user holds it (the lock or the socket): the program runs
              // already
    Failed,   // the socket name cannot be had (another user's process holds it, a holder
              // stays unreachable, or the socket layer failed: error() tells); the caller
              // falls back on the process list. The lock, when it was had, stays held.
};

class InstanceGuard {
public:
    // scope: empty in the programs. A test build may set one, so that its instances never
    // meet the user's real ones, and folders of its own for the machine's (roots).
    explicit InstanceGuard(std::string scope = {}, userfolders::Roots roots = {});
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // The socket name of program for this user (without the leading NUL byte).
    std::string address(const std::string& program) const;

    // Claims program's lock and name and listens on the name. Taken again when already held.
    // Taken without the lock (lockHeld false) reaches no instance in another network
    // namespace: the caller asks the process list too.
    InstanceClaim claim(const std::string& program);
    bool held() const { return listenFd_ >= 0; }
    // At least one of the locks is held.
    bool lockHeld() const { return !lockFds_.empty(); }
    // A lock is held in every folder where starts meet: none was refused, none failed. A start
    // with fewer may miss an instance that met only where it could not (one that had no folder
    // at all before the runtime folder came): the caller asks the process list too.
    bool lockInEveryFolder() const { return lockEverywhere_; }
    // For the log, once: what the last claim met on its way to the locks (a folder refused,
    // no private folder at all, a lock file that cannot be opened); empty when nothing.
    const std::string& lockProblem() const { return lockProblem_; }
    // The lock another process holds, which made the last claim Running; empty when none
    // did (the socket told, or the claim was not refused).
    const std::string& runningLock() const { return runningLock_; }
    // Gives up the lock and the name (a start that does not run).
    void release();
    // The errno value behind the last Failed claim (EACCES: another user holds the name).
    int error() const { return error_; }

    // The listening descriptor (-1 when not held), for an event loop to watch.
    int listenFd() const { return listenFd_; }
    // Accepts the waiting peers and runs onActivate once per "activate" line of a peer of
    // this user. Never blocks for long: a peer that sends nothing is dropped after a short
    // wait. Returns the number of activations.
    int serviceConnections(const std::function<void()>& onActivate);

    // Sends "activate" to this user's holder of program. 0 or an errno value (ECONNREFUSED:
    // nobody holds it; EACCES: the holder is another user's; EAGAIN: it takes no more
    // requests now). Never waits.
    int notifyRunning(const std::string& program) const;

    // True when a process of this user holds program's lock, or its name (and takes
    // connections).
    bool isRunning(const std::string& program) const;

private:
    // A connected socket to the holder of program, checked to be this user's; -1 with
    // *err set otherwise.
    int connectHolder(const std::string& program, int* err) const;
    // The lock files of program, one per private folder (none when none can be had).
    std::vector<std::string> lockPaths(const std::string& program) const;
    // Takes program's locks: Taken (at least one), Running (one held by another process:
    // none is kept), or Failed (no folder or file: lockProblem_ says why, and the socket
    // decides with the caller's process list).
    InstanceClaim takeLock(const std::string& program);
    InstanceClaim takeLockAt(const std::string& path);
    void releaseLock();
    // The folders of the locks, looked for once.
    const userfolders::Meeting& lockFolders() const;
    std::string scope_;
    userfolders::Roots roots_;
    mutable std::optional<userfolders::Meeting> lockFolders_;
    std::string lockProblem_;
    std::string runningLock_;
    std::vector<int> lockFds_;  // the locks held, each with its file's path
    std::vector<std::string> lockPaths_;
    bool lockEverywhere_ = false;
    int listenFd_ = -1;
    int error_ = 0;
};

}  // namespace qel::foundation
