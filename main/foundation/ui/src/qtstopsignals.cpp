/*
 * Turns a pending stop signal, announced by a readable descriptor, into stopRequested on the Qt
 * event loop.
 */
#include "foundation/ui/qtstopsignals.h"

#include "foundation/stopsignals.h"

#include <QSocketNotifier>

namespace qel::foundation::ui {

StopSignalNotifier::StopSignalNotifier(QObject* parent) : QObject(parent) {
    const int fd = StopSignals::install();
    // With no descriptor, notifier_ is not created and nothing is emitted.
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (int sig = StopSignals::take()) emit stopRequested(sig);
    });
}

}  // namespace qel::foundation::ui
