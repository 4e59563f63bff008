#pragma once
// Starting other programs and the window helpers around them.
//
// Programs start from a program path and an argument vector (posix_spawn, no shell, no
// descriptor of ours inherited). A configured command ("editor --flag") is split once by
// Process_SplitCommand and the caller appends the file name as an argument of its own, so
// no character of a file name can change what runs.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::foundation {

// One window of the program, as the process routines see it. The ui library supplies the
// Qt form; tests supply fakes.
class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    // Results as the platform call gives them: non-zero on success.
    virtual int32_t setTopMost() = 0;
    virtual int32_t bringToFront() = 0;
    // Lets pending window events run (nothing without a window system).
    virtual void processEvents() {}
    // Pauses the calling thread.
    virtual void sleep(int32_t ms);
};

// Splits a configured command into words once: blanks and tabs separate words, double and
// single quotes group (and are dropped), nothing else is special (no variables, no
// backslash escapes, no globbing).
std::vector<std::string> Process_SplitCommand(const std::string& command);

// Starts argv[0] (looked up in PATH when it holds no "/") with argv in workFolder (the
// current folder when empty). Returns the new process's id, or 0 when it did not start;
// error (when given) receives the errno value then. stdinFd, when not negative, becomes the
// program's standard input.
pid_t Process_StartProcess(const std::vector<std::string>& argv, const std::string& workFolder,
                           int* error = nullptr, int stdinFd = -1);

// Starts the program, pauses 2 s, optionally minimises the window, waits for the program
// to end (polling every intervalMs while letting window events run; intervalMs <= 0
// blocks), restores the window and brings it to the front. 0 after the program ended; a
// program that did not start returns its errno value at once, without the waits.
int32_t Process_RunAndWait(const std::vector<std::string>& argv, const std::string& workFolder,
                           bool bMinimize, WindowOps& window, int32_t intervalMs);

// Waits until process pid has ended. Own children are reaped with waitpid; other
// processes are polled with kill(pid, 0). intervalMs <= 0 blocks without letting window
// events run. Returns 0. window may be null.
int32_t Process_WaitProcessEnd(pid_t pid, int32_t intervalMs, WindowOps* window = nullptr);

int32_t Process_MinimizeWindow(WindowOps& window);
int32_t Process_RestoreWindow(WindowOps& window);
int32_t Process_SetTopMost(WindowOps& window);
int32_t Process_BringToFront(WindowOps& window);

}  // namespace qel::foundation
