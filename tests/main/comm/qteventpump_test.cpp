// The window thread's pump for a wait on the data server: the user's input given meanwhile
// (keys, clicks, the wheel) is refused, to every window, while a close, paints, timers and
// queued calls run; a box that something it ran opens takes input in its own loop; the plain
// pump still delivers input.
#include "comm/ui/qteventpump.h"

#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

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

}  // namespace
}  // namespace qel::comm::ui
