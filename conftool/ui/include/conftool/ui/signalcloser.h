#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call in the Qt event loop, through the
// foundation's stop-signal pipe (the one QelMain uses).
#include <QObject>

#include <functional>

namespace qel::conftool::ui {

class SignalCloser : public QObject {
public:
    // onSignal gets the signal number. One object per process.
    explicit SignalCloser(std::function<void(int)> onSignal, QObject* parent = nullptr);

private:
    std::function<void(int)> onSignal_;
};

}  // namespace qel::conftool::ui
