/*
 * Hands the number from each stopRequested signal to the stored callback, through a notifier
 * created with this object as parent; an empty callback is skipped.
 */
#include "conftool/ui/signalcloser.h"

#include "foundation/ui/qtstopsignals.h"

namespace qel::conftool::ui {

SignalCloser::SignalCloser(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    auto* notifier = new foundation::ui::StopSignalNotifier(this);
    connect(notifier, &foundation::ui::StopSignalNotifier::stopRequested, this, [this](int sig) {
        if (onSignal_) onSignal_(sig);
    });
}

}  // namespace qel::conftool::ui
