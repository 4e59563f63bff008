#pragma once
// SIGTERM, SIGINT and SIGHUP end the viewer as closing its window does. The handlers only
// note the signal; the event loop learns of it through a pipe.
#include <QObject>

class QSocketNotifier;

namespace qel::noxlog::ui {

// Installs the handlers; call it first thing in main, so a signal at any later moment ends
// the program in order.
void installEndSignals();
// True once one of the signals arrived.
bool endRequested();

// Reports the signals on the event loop (also one that came before it was made).
class EndSignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit EndSignalNotifier(QObject* parent = nullptr);

signals:
    void ended();

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qel::noxlog::ui
