/*
 * Splits command lines, starts programs and waits for them to end while the caller's window stays
 * responsive. A start goes through posix_spawnp and yields a process id, or 0 with an errno value.
 * Waiting then polls that id and, between two looks, lets the window handle its events. Ended
 * children are reaped by the look that finds them, so an id must not be used again once it is
 * reported as ended.
 */
#include "foundation/process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qel::foundation {
namespace {

// 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep writes the
// remaining time back into ts and the loop sleeps just that.
void sleepMs(int32_t ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

enum class ChildState { Running, Ended };

// One look at the process without blocking. Reaps it when it is our child.
ChildState look(pid_t pid, bool& ownChild) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        ownChild = true;
        return ChildState::Ended;
    }
    if (r == 0) {
        ownChild = true;
        return ChildState::Running;
    }
    ownChild = false;
    // Not our child, so signal 0 only tests whether the process exists. EPERM also means that it
    // does, but belongs to another user.
    if (::kill(pid, 0) == 0 || errno == EPERM) return ChildState::Running;
    return ChildState::Ended;
}

}  // namespace

void WindowOps::sleep(int32_t ms) { sleepMs(ms); }

// Quotes of either kind group characters and are dropped; there is no escape character. The text
// a"b c"d gives the one word ab cd, and an unclosed quote runs to the end.
std::vector<std::string> Process_SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : command) {
        if (quote) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            // Set at the quote itself, so that an empty pair of quotes still yields an empty word.
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

pid_t Process_StartProcess(const std::vector<std::string>& argv, const std::string& workFolder,
                           int* error, int stdinFd) {
    if (error) *error = 0;
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = ENOENT;
        return 0;
    }
    std::vector<char*> args;
    // These pointers refer to argv's own strings, and the list must end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: stdinFd has to be copied to 0 before the next
    // one closes everything from 3 up.
    if (stdinFd >= 0 && stdinFd != 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    // Nothing of ours but the standard descriptors reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!workFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = rc;
        return 0;
    }
    return pid;
}

// Returns 0 once the program has ended, whatever its exit code, or the errno value if it could not
// be started.
int32_t Process_RunAndWait(const std::vector<std::string>& argv, const std::string& workFolder,
                           bool bMinimize, WindowOps& window, int32_t intervalMs) {
    int err = 0;
    pid_t pid = Process_StartProcess(argv, workFolder, &err);
    if (pid == 0) return err ? err : ENOENT;
    // Give the program's window time to appear before ours steps aside.
    window.sleep(2000);
    if (bMinimize) Process_MinimizeWindow(window);
    Process_WaitProcessEnd(pid, intervalMs, &window);
    if (bMinimize) Process_RestoreWindow(window);
    Process_BringToFront(window);
    return 0;
}

// With an interval of 0 or less it blocks without serving the window; otherwise it looks once per
// interval.
int32_t Process_WaitProcessEnd(pid_t pid, int32_t intervalMs, WindowOps* window) {
    if (pid <= 0) return 0;
    bool ownChild = false;
    if (intervalMs <= 0) {
        if (look(pid, ownChild) == ChildState::Ended) return 0;
        // waitpid can block only on our own child; any other process is polled every 100 ms.
        if (ownChild) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return 0;
        }
        while (look(pid, ownChild) == ChildState::Running) sleepMs(100);
        return 0;
    }
    while (look(pid, ownChild) == ChildState::Running) {
        if (window) {
            window->processEvents();
            window->sleep(intervalMs);
        } else {
            sleepMs(intervalMs);
        }
    }
    return 0;
}

int32_t Process_MinimizeWindow(WindowOps& window) {
    window.minimize();
    return 0;
}

int32_t Process_RestoreWindow(WindowOps& window) {
    window.restore();
    return 0;
}

int32_t Process_SetTopMost(WindowOps& window) { return window.setTopMost(); }

int32_t Process_BringToFront(WindowOps& window) { return window.bringToFront(); }

}  // namespace qel::foundation
