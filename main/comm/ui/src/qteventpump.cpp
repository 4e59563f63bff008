#include "comm/ui/qteventpump.h"

#include "foundation/ui/inputblock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace qel::comm::ui {

namespace {

// Refuses the user's input to every window while it lives, at the level of the pump that made
// it: a box or dialog that something the pump ran opens takes input in its own loop.
class InputRefusal : public QObject {
public:
    InputRefusal() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputRefusal() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputRefusal(const InputRefusal&) = delete;
    InputRefusal& operator=(const InputRefusal&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!foundation::ui::isUserInput(event->type()) ||
            QThread::currentThread()->loopLevel() != level_)
            return false;
        foundation::ui::refuseInput(event);
        return true;
    }

private:
    const int level_ = QThread::currentThread()->loopLevel();
};

}  // namespace

void QtEventPump::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtEventPump::pumpWithoutInput() {
    if (!QCoreApplication::instance()) return;
    // Every event is processed, the input refused rather than left for later: on X the platform
    // holds the window manager's close among the user's input, and the close must come now.
    const InputRefusal refusal;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::wait(int32_t ms) {
    QEventLoop loop;
    QTimer::singleShot(ms < 0 ? 0 : ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace qel::comm::ui
