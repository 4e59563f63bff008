#include "foundation/ui/qtinstanceguard.h"

#include <QSocketNotifier>

namespace qel::foundation::ui {

InstanceListener::InstanceListener(InstanceGuard& guard, QObject* parent)
    : QObject(parent), guard_(guard) {}

int InstanceListener::start() {
    if (notifier_) return 0;
    int rc = guard_.startListening([this] { emit activateRequested(); });
    if (rc) return rc;
    notifier_ = new QSocketNotifier(guard_.listenFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { guard_.serviceConnections(); });
    return 0;
}

}  // namespace qel::foundation::ui
