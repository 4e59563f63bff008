// The window thread's pump for a wait between the calls of a command: the user's input given
// meanwhile (keys, clicks, the wheel) is refused to every window but the topmost modal one (the
// dialog that runs the command takes its Cancel), while a close, paints, timers and queued calls
// run; a box that something it ran opens takes input in its own loop; the plain pump still
// delivers input. And while a command of a window is under way, whichever loop runs the events,
// the window's timers and the work it deferred wait for the command's end.
#include "comm/ui/qteventpump.h"

#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

namespace qel::comm::ui {
namespace {

// Counts what reaches it.
class Target : public QWidget {
public:
    int keys = 0, clicks = 0, wheels = 0, closes = 0, paints = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
    void wheelEvent(QWheelEvent*) override { ++wheels; }
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->ignore();
    }
    void paintEvent(QPaintEvent*) override { ++paints; }
};

void postInput(QWidget& w, Qt::Key key = Qt::Key_A) {
    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    const QPointF at(5, 5);
    QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseButtonPress, at, w.mapToGlobal(at),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&w, new QWheelEvent(at, w.mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                                                    Qt::NoModifier, Qt::NoScrollPhase, false));
}

TEST(QtEventPumpTest, AWaitsPumpRefusesTheUsersInputAndRunsEverythingElse) {
    test::uiApp();
    Target window, dialog;
    window.resize(100, 80);
    dialog.resize(60, 40);
    window.show();
    dialog.show();
    QCoreApplication::processEvents();
    window.paints = 0;
    QtEventPump pump;

    postInput(window);
    postInput(dialog);
    QCoreApplication::postEvent(&window, new QCloseEvent);
    bool queued = false, timed = false;
    QMetaObject::invokeMethod(
        &window, [&] { queued = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, &window, [&] { timed = true; });
    window.update();
    pump.pumpWithoutInput();
    for (const Target* t : {&window, &dialog}) {
        EXPECT_EQ(t->keys, 0);
        EXPECT_EQ(t->clicks, 0);
        EXPECT_EQ(t->wheels, 0);
    }
    EXPECT_EQ(window.closes, 1);
    EXPECT_TRUE(queued);
    EXPECT_TRUE(timed);
    EXPECT_GE(window.paints, 1);

    // A box opened by what the pump ran: its own loop takes input.
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
            QEventLoop box;
            postInput(dialog, Qt::Key_B);
            QMetaObject::invokeMethod(&box, &QEventLoop::quit, Qt::QueuedConnection);
            box.exec();
        },
        Qt::QueuedConnection);
    pump.pumpWithoutInput();
    EXPECT_EQ(dialog.keys, 1);
    EXPECT_EQ(dialog.clicks, 1);

    // The input refused then is gone; the plain pump delivers the next.
    pump.pump();
    EXPECT_EQ(window.keys, 0);
    postInput(window);
    pump.pump();
    EXPECT_EQ(window.keys, 1);
    EXPECT_EQ(window.clicks, 1);
    EXPECT_EQ(window.wheels, 1);
}

// The dialog that runs the command is modal: a Cancel clicked while a call blocked is taken as
// the call returns, while the window under it refuses what it was given.
TEST(QtEventPumpTest, TheModalDialogTakesItsInputBetweenCallsTheOtherWindowsRefuseIt) {
    test::uiApp();
    Target window, dialog;
    auto* control = new Target;
    control->setParent(&dialog);
    window.resize(100, 80);
    dialog.resize(60, 40);
    control->resize(20, 20);
    dialog.setWindowModality(Qt::ApplicationModal);
    window.show();
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    QtEventPump pump;

    postInput(window);
    postInput(dialog);
    postInput(*control);
    pump.pumpWithoutInput();
    EXPECT_EQ(window.keys + window.clicks + window.wheels, 0);
    for (const Target* t : {&dialog, control}) {
        EXPECT_EQ(t->keys, 1);
        EXPECT_EQ(t->clicks, 1);
        EXPECT_EQ(t->wheels, 1);
    }

    // Once the dialog has gone, nothing takes input between the calls.
    dialog.hide();
    postInput(window);
    pump.pumpWithoutInput();
    EXPECT_EQ(window.keys + window.clicks + window.wheels, 0);
}

// While a command of the window is under way its deferred work (its timers, what it deferred
// through later) waits, whichever loop runs the events, and runs once the command has ended:
// once, unless it was stopped meanwhile. A dialog's timers and timers of no window run, and so
// does the window's timer that lays out what the command changes.
TEST(QtEventPumpTest, TheWindowsDeferredWorkWaitsForTheCommandOnEveryRoad) {
    test::uiApp();
    const struct {
        const char* road;
        std::function<void()> run;
    } roads[] = {
        {"the pump", [] { QtEventPump().pump(); }},
        {"the pump without input", [] { QtEventPump().pumpWithoutInput(); }},
        {"a wait", [] { QtEventPump().wait(5); }},
        {"a box's own loop",
         [] {
             QEventLoop box;
             QTimer::singleShot(5, &box, &QEventLoop::quit);
             box.exec();
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        QWidget window;
        auto* control = new QWidget(&window);
        QWidget dialog;
        int clicks = 0, polls = 0, stoppedRuns = 0, laterRuns = 0, goneRuns = 0, dialogRuns = 0,
            looseRuns = 0, layoutRuns = 0;
        const auto timer = [](QObject* parent, bool single, int& count) {
            auto* t = new QTimer(parent);
            t->setSingleShot(single);
            t->setInterval(0);
            QObject::connect(t, &QTimer::timeout, [&count] { ++count; });
            t->start();
            return t;
        };
        QObject loose;

        QtEventPump::commandStarts(&window);
        timer(&window, true, clicks);
        QTimer* poll = timer(control, false, polls);
        QTimer* stopped = timer(&window, true, stoppedRuns);
        timer(&dialog, true, dialogRuns);
        timer(&loose, true, looseRuns);
        QtEventPump::layoutOfCommands(timer(control, true, layoutRuns));
        QtEventPump::later(&window, [&] { ++laterRuns; });
        auto* gone = new QObject;
        QtEventPump::later(gone, [&] { ++goneRuns; });
        delete gone;
        for (int i = 0; i < 3; ++i) road.run();
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(polls, 0);
        EXPECT_EQ(laterRuns, 0);
        EXPECT_EQ(dialogRuns, 1);
        EXPECT_EQ(looseRuns, 1);
        EXPECT_EQ(layoutRuns, 1);

        stopped->stop();
        QtEventPump::commandEnds();
        EXPECT_EQ(clicks + polls + laterRuns, 0) << "ran inside the command's end";
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(clicks, 1);
        EXPECT_GE(polls, 1);
        EXPECT_EQ(laterRuns, 1);
        EXPECT_EQ(stoppedRuns, 0);
        EXPECT_EQ(goneRuns, 0);
        poll->stop();
    }
}

}  // namespace
}  // namespace qel::comm::ui
