#include "comm/ui/qteventpump.h"

#include "foundation/ui/inputblock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <utility>
#include <vector>

namespace qel::comm::ui {

namespace {

// The topmost modal window: the one a modal loop lets the user's input reach.
QWidget* modalWindow() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget()
                                                                     : nullptr;
}

// Refuses the user's input while it lives, at the level of the pump that made it, to every
// window but the topmost modal one: the dialog that runs the wait takes its input (its
// Cancel), as in its own loop. A box or dialog that something the pump ran opens takes input
// in its own loop.
class InputRefusal : public QObject {
public:
    InputRefusal() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputRefusal() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputRefusal(const InputRefusal&) = delete;
    InputRefusal& operator=(const InputRefusal&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!foundation::ui::isUserInput(event->type()) ||
            QThread::currentThread()->loopLevel() != level_ ||
            foundation::ui::belongsToWindow(modalWindow(), receiver))
            return false;
        foundation::ui::refuseInput(event);
        return true;
    }

private:
    const int level_ = QThread::currentThread()->loopLevel();
};

// Work a window deferred through later(), on its way through the event loop.
class WorkEvent : public QEvent {
public:
    WorkEvent(QObject* context, std::function<void()> work)
        : QEvent(type()), context(context), work(std::move(work)) {}
    static QEvent::Type type() {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    QPointer<QObject> context;
    std::function<void()> work;
};

// The mark of a timer that lays out what a command changed.
constexpr const char* kLayoutTimer = "qelLayoutOfCommands";

// What runs while a command of a window is under way: the window's timers that come due and
// the work it deferred wait for the command's end. It watches every event of the thread while
// a command is under way, whichever loop delivers it.
class CommandHold : public QObject {
public:
    static CommandHold& instance() {
        static QPointer<CommandHold> hold;
        if (!hold) hold = new CommandHold(QCoreApplication::instance());
        return *hold;
    }

    void starts(QWidget* window) {
        if (depth_++ > 0) return;
        window_ = window;
        QCoreApplication::instance()->installEventFilter(this);
    }

    void ends() {
        if (depth_ == 0 || --depth_ > 0) return;
        QCoreApplication::instance()->removeEventFilter(this);
        window_ = nullptr;
        // Through the loop, after whatever ends the command: work held meanwhile meets a
        // command started by then the same way. The window's timers fire at their next tick.
        for (auto& [context, work] : std::exchange(works_, {}))
            if (context) QCoreApplication::postEvent(this, new WorkEvent(context, std::move(work)));
    }

    bool underWay() const { return depth_ > 0; }

    void post(QObject* context, std::function<void()> work) {
        QCoreApplication::postEvent(this, new WorkEvent(context, std::move(work)));
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != WorkEvent::type()) return QObject::event(e);
        auto* w = static_cast<WorkEvent*>(e);
        if (!w->context) return true;
        if (underWay()) {
            works_.emplace_back(w->context, std::move(w->work));
            return true;
        }
        if (w->work) w->work();
        return true;
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // A timer of the window that comes due does not fire: it stays due (a single shot
        // too, until it fires) and fires at its first tick after the command, unless it was
        // stopped meanwhile.
        if (e->type() != QEvent::Timer) return false;
        auto* timer = qobject_cast<QTimer*>(watched);
        return timer && !timer->property(kLayoutTimer).toBool() &&
               foundation::ui::belongsToWindow(window_, timer);
    }

private:
    explicit CommandHold(QObject* parent) : QObject(parent) {}

    int depth_ = 0;
    QPointer<QWidget> window_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> works_;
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

void QtEventPump::commandStarts(QWidget* window) {
    if (QCoreApplication::instance()) CommandHold::instance().starts(window);
}

void QtEventPump::commandEnds() {
    if (QCoreApplication::instance()) CommandHold::instance().ends();
}

void QtEventPump::layoutOfCommands(QTimer* timer) {
    if (timer) timer->setProperty(kLayoutTimer, true);
}

void QtEventPump::later(QObject* context, std::function<void()> work) {
    CommandHold::instance().post(context, std::move(work));
}

}  // namespace qel::comm::ui
