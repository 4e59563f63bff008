#pragma once
// Watches the stop-signal pipe from the Qt event loop: SIGTERM, SIGINT and SIGHUP arrive as
// stopRequested on the window thread, where the program ends as when its window closes.
#include <QObject>

class QSocketNotifier;

namespace qel::foundation::ui {

class StopSignalNotifier : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (StopSignals::install) and watches their pipe.
    explicit StopSignalNotifier(QObject* parent = nullptr);
    // False when the pipe could not be made: the signals then keep their default action.
    bool active() const { return notifier_ != nullptr; }

signals:
    void stopRequested(int sig);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qel::foundation::ui
