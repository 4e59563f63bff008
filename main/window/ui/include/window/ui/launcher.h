#pragma once
// A program started for the user (an editor, a viewer) that the window watches without
// waiting for it: a timer asks whether the child has ended, and the owner hears of the end
// once. Destroying the watcher neither waits for the program nor ends it.
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::window::ui {

class Launcher : public QObject {
public:
    explicit Launcher(QObject* parent = nullptr, int intervalMs = 100);
    ~Launcher() override;

    // Starts argv[0] (an absolute path) in workFolder; 0, or the errno value of a start
    // that failed (nothing is watched then).
    int start(const std::vector<std::string>& argv, const std::string& workFolder, std::function<void()> ended);

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

private:
    void poll();

    QTimer timer_;
    pid_t pid_ = 0;
    std::function<void()> ended_;
};

}  // namespace qel::window::ui
