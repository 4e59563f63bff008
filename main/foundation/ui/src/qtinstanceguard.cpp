#include "foundation/ui/qtinstanceguard.h"

#include <QSocketNotifier>

#include <cerrno>

namespace qel::foundation::ui {

InstanceListener::InstanceListener(InstanceGuard& guard, QObject* parent)
    : QObject(parent), guard_(guard) {}

int InstanceListener::start() {
    if (notifier_) return 0;
    if (!guard_.held()) return EPERM;
    // Requests sent while the program was still starting wait in the queue: the notifier
    // sees them at once.
    notifier_ = new QSocketNotifier(guard_.listenFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this,
            [this] { guard_.serviceConnections([this] { emit activateRequested(); }); });
    return 0;
}

}  // namespace qel::foundation::ui
