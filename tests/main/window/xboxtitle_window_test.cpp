// Box titles on a real X display (an X server and a window manager of the test's own): the
// manager's title bar shows the whole title of each box, at the display's own font. The
// pixels are the screen's, read from the server.
#include "xsession.h"

#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <memory>
#include <utility>

namespace qel::window::ui::test {
namespace {

// The title bar of a window as the screen shows it, once two looks find it alike.
QImage titleBar(const QWidget& w) {
    const QRect frame = w.frameGeometry();
    const int height = w.geometry().top() - frame.top();
    auto grab = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), height)
            .toImage();
    };
    QImage last = grab();
    QImage now = last;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            now = grab();
            return std::exchange(last, now) == now;
        },
        kXWaitMs));
    return now;
}

// Where a bar wide enough for any title draws it: the pixels that differ from the bar's own
// colour of their row, between the window's icon and its buttons.
QRect titleInk(const QImage& bar) {
    const int from = 40, to = bar.width() - 120;
    QRect ink;
    for (int y = 0; y < bar.height(); ++y) {
        const QRgb base = bar.pixel(from, y);
        for (int x = from; x < to; ++x)
            if (bar.pixel(x, y) != base) ink |= QRect(x, y, 1, 1);
    }
    return ink;
}

// Whether the bar shows the drawn title, pixel for pixel, at the same height.
bool showsWhole(const QImage& bar, const QImage& title, int top) {
    for (int left = 0; left + title.width() <= bar.width(); ++left)
        if (bar.copy(left, top, title.width(), title.height()) == title) return true;
    return false;
}

// Each box title the issue met cut, in English and Japanese, over a short text: the box is as
// wide as the title needs, so the bar shows what it shows in a window of any width.
TEST(XBoxTitleTest, TheWindowManagerShowsEachBoxTitleWhole) {
    if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
    foundation::ui::QtPromptService service;
    service.setProgramTitle("Qelport");
    int n = 0;
    for (const char* title : {"Download Program", "Upload Program", "Confirm", "プログラムダウンロード",
                              "プログラムアップロード"}) {
        SCOPED_TRACE(title);
        QWidget reference;
        reference.setWindowTitle(QString::fromUtf8(title));
        reference.setFixedSize(800, 40);
        ASSERT_TRUE(showActive(reference));
        const QImage wide = titleBar(reference);
        const QRect ink = titleInk(wide);
        ASSERT_FALSE(ink.isEmpty());
        reference.hide();

        std::unique_ptr<QMessageBox> box = service.buildBox("OK.", title, foundation::kPromptOk, nullptr);
        ASSERT_TRUE(showActive(*box));
        const QImage bar = titleBar(*box);
        EXPECT_TRUE(showsWhole(bar, wide.copy(ink), ink.top()));
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, box->frameGeometry().x(), box->frameGeometry().y(), box->frameGeometry().width(),
                         box->frameGeometry().height())
            .save(QStringLiteral(QEL_TEST_OUTPUT_DIR) + "/x_box_title_" + QString::number(n++) + ".png");
    }
}

}  // namespace
}  // namespace qel::window::ui::test
