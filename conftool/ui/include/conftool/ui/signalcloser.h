#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call in the Qt event loop (a pipe written by the
// signal handler, watched by a socket notifier).
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qel::conftool::ui {

class SignalCloser : public QObject {
public:
    // onSignal gets the signal number. One object per process.
    explicit SignalCloser(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalCloser() override;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qel::conftool::ui
