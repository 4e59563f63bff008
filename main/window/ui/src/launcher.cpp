#include "window/ui/launcher.h"

#include "foundation/process.h"

#include <cerrno>
#include <sys/wait.h>

namespace qel::window::ui {

// The timer is the launcher's: its end is work of the window that holds the launcher (which
// waits while a command of the window is under way).
Launcher::Launcher(QObject* parent, int intervalMs) : QObject(parent), timer_(this) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
}

Launcher::~Launcher() = default;

int Launcher::start(const std::vector<std::string>& argv, const std::string& workFolder,
                    std::function<void()> ended) {
    int error = 0;
    const pid_t pid = foundation::Process_StartProcess(argv, workFolder, &error);
    if (pid <= 0) return error != 0 ? error : ENOEXEC;
    pid_ = pid;
    ended_ = std::move(ended);
    timer_.start();
    return 0;
}

void Launcher::poll() {
    if (pid_ <= 0) return;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return;
    // Ended (or no longer ours to wait for).
    timer_.stop();
    pid_ = 0;
    if (auto ended = std::move(ended_)) ended();
}

}  // namespace qel::window::ui
