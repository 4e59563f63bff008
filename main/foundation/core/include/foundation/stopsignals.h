#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to end in order.
//
// The handlers only write the signal's number to a pipe (the one thing a handler may safely
// do); the program's event loop watches the read end and ends the way it ends when its
// window is closed. A further signal after the first ends the process at once, as it would
// have without handlers (the orderly end is then not coming). A signal that was ignored when the program
// started (SIGHUP under nohup, SIGINT in a background job of a script) stays ignored.
// The ui library's StopSignalNotifier watches the pipe from the Qt event loop.
#include <string>

namespace qel::foundation {

class StopSignals {
public:
    // Installs the handlers once per process. The pipe's read end (non-blocking), or -1
    // when the pipe cannot be made (errno tells; the signals then keep their default).
    static int install();
    // The read end, -1 before install.
    static int readFd();
    // Reads what is pending; the last signal's number, or 0 when none is pending.
    static int take();
    // True once a signal has arrived, whether or not it has been taken.
    static bool requested();
    // "SIGTERM", "SIGINT", "SIGHUP", or "signal <n>".
    static std::string name(int sig);
};

}  // namespace qel::foundation
