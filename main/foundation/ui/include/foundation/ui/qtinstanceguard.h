#pragma once
// Drives the single-instance socket from the Qt event loop: each "activate" from a later
// start of the same program emits activateRequested.
#include "foundation/instanceguard.h"

#include <QObject>

class QSocketNotifier;

namespace qel::foundation::ui {

class InstanceListener : public QObject {
    Q_OBJECT
public:
    // guard must hold its name and outlive this object.
    explicit InstanceListener(InstanceGuard& guard, QObject* parent = nullptr);
    // 0 when listening, else an errno value.
    int start();

signals:
    void activateRequested();

private:
    InstanceGuard& guard_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qel::foundation::ui
