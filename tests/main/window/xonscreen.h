#pragma once
// The window on a real X display as the screen shows it: its pixels read from the server, and
// a fixture that shows it active there with input of the test's own through the server.
#include "xsession.h"

#include "window/ui/frmqelmain.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <memory>
#include <utility>

namespace qel::window::ui::test {

// A widget as the screen shows it now.
inline QImage onScreen(const QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
        .toImage();
}

// The same once two looks in a row find it alike: nothing of it is still being laid out or
// painted.
inline QImage settledOnScreen(const QWidget* w) {
    QImage last = onScreen(w);
    QImage now = last;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            now = onScreen(w);
            return std::exchange(last, now) == now;
        },
        kXWaitMs));
    return now;
}

inline QPoint centreOnScreen(const QWidget* w, const QRect& inside) {
    return w->mapToGlobal(inside.center());
}

// The window shown and active on the display.
template <class Fixture>
class OnX : public Fixture {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        Fixture::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        FrmQelMain& w = this->window();
        ASSERT_TRUE(showActive(w));
        input = std::make_unique<qel::test::XInput>(xSession->display->name());
        ASSERT_TRUE(input->ok());
    }
    void TearDown() override {
        if (!xSession->app) return;
        input.reset();
        Fixture::TearDown();
    }
    std::unique_ptr<qel::test::XInput> input;
};

}  // namespace qel::window::ui::test
