/*
 * Turns the first stop signal into a byte in a pipe, so that ordinary code can wait on a
 * descriptor and do the ending outside the handler. install creates the pipe and must run before
 * the others are of use; take then empties it, while gRequested stays set for good.
 */
#include "foundation/stopsignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace qel::foundation {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int gPipe[2] = {-1, -1};
// Set by the first signal; the program is ending from then on.
std::atomic<bool> gRequested{false};

extern "C" void onStopSignal(int sig) {
    // The handler can interrupt code that is about to look at errno, so the value is put back at
    // the end.
    const int saved = errno;
    // The exchange lets just one signal take the pipe branch, even if a different one interrupts
    // this handler.
    if (gRequested.exchange(true)) {
        // Asked twice: the orderly end is not coming, so end as the signal would.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    } else {
        const unsigned char byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

int StopSignals::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            // Without a pipe no handler is set, and the signals keep the effect they had.
            gPipe[0] = gPipe[1] = -1;
            return;
        }
        for (int sig : kSignals) {
            struct sigaction old {};
            ::sigaction(sig, nullptr, &old);
            // An ignored SIGINT or SIGHUP was inherited, as under nohup, and stays ignored;
            // SIGTERM is handled regardless.
            if (sig != SIGTERM && old.sa_handler == SIG_IGN) continue;
            struct sigaction act {};
            act.sa_handler = onStopSignal;
            sigemptyset(&act.sa_mask);
            act.sa_flags = SA_RESTART;
            ::sigaction(sig, &act, nullptr);
        }
    });
    return gPipe[0];
}

int StopSignals::readFd() { return gPipe[0]; }

bool StopSignals::requested() { return gRequested.load(); }

int StopSignals::take() {
    if (gPipe[0] < 0) return 0;
    int last = 0;
    unsigned char buf[16];
    for (;;) {
        ssize_t n = ::read(gPipe[0], buf, sizeof buf);
        if (n > 0) {
            last = buf[n - 1];
            continue;
        }
        // An interrupted read is repeated; an empty pipe ends the loop, since the descriptor is
        // non-blocking.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return last;
}

std::string StopSignals::name(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(sig);
    }
}

}  // namespace qel::foundation
