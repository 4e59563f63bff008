/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal ended(): the handler sets a flag and writes
 * a byte to a non-blocking pipe, which the notifier drains in the event loop. installEndSignals()
 * must run first, since a notifier built without the pipe never fires.
 */
#include "noxlog/ui/endsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qel::noxlog::ui {
namespace {

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gEnded = 0;

// Makes only an async-signal-safe call and restores errno for the interrupted code.
void onSignal(int) {
    const int saved = errno;
    gEnded = 1;
    const char byte = 1;
    (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void installEndSignals() {
    if (gPipe[0] >= 0) return;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool endRequested() { return gEnded != 0; }

EndSignalNotifier::EndSignalNotifier(QObject* parent) : QObject(parent) {
    if (gPipe[0] < 0) return;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        // Reads until the pipe is empty, so several waiting signals can end in one ended().
        while (::read(gPipe[0], buf, sizeof buf) > 0) {
        }
        emit ended();
    });
}

}  // namespace qel::noxlog::ui
