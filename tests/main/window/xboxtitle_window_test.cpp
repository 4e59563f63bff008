// Box titles on a real X display (an X server and a window manager of the test's own): the
// manager's title bar shows the whole title of each box, at the display's own font. The
// pixels are the screen's, read from the server.
#include "xsession.h"

#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace qel::window::ui::test {
namespace {

// The title bar the window manager draws round a shown window with the keyboard, as the screen
// shows it once the manager has framed the window, taken the news that it has the keyboard
// (which may reach the manager after the window's program), and carried out, and drawn,
// everything given it before; null when that does not come.
QImage drawnTitleBar(qel::test::XInput& x, const QWidget& w) {
    qel::test::ScreenRect client, frame;
    const auto framed = [&] { return x.placeOf(w.winId(), client, frame) && client.y > frame.y; };
    const auto active = [&] { return x.activeWindow() == w.winId(); };
    if (!QTest::qWaitFor([&] { return framed() && active(); }, kXWaitMs) ||
        !x.managerCaughtUp(kXWaitMs) || !framed() || !active())
        return {};
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x, frame.y, frame.width, client.y - frame.y)
        .toImage();
}

// The pixels of a bar that are not the bar's own colour (the colour most pixels of their row
// have): its drawn title, icon and buttons, whatever colours the manager gives an active or an
// inactive window.
std::vector<std::vector<bool>> inkOf(const QImage& bar) {
    std::vector<std::vector<bool>> ink(bar.height(), std::vector<bool>(bar.width()));
    for (int y = 0; y < bar.height(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = 0; x < bar.width(); ++x) ++counts[bar.pixel(x, y)];
        const QRgb base =
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        for (int x = 0; x < bar.width(); ++x) ink[y][x] = bar.pixel(x, y) != base;
    }
    return ink;
}

// Whether a bar shows the title a bar wide enough for any title shows (found there between the
// window's icon and its buttons): the same shape at the same height, but for a few pixels
// of the edges of its letters.
bool showsWhole(const QImage& bar, const QImage& wide) {
    if (bar.isNull() || wide.isNull() || bar.height() != wide.height()) return false;
    const auto title = inkOf(wide);
    const auto shown = inkOf(bar);
    const int from = 40, to = wide.width() - 120;
    int left = to, right = from, count = 0;
    for (const auto& row : title)
        for (int x = from; x < to; ++x)
            if (row[x]) left = std::min(left, x), right = std::max(right, x + 1), ++count;
    if (count == 0) return false;
    for (int at = 0; at + (right - left) <= bar.width(); ++at) {
        int differ = 0;
        for (std::size_t y = 0; y < title.size(); ++y)
            for (int x = left; x < right; ++x) differ += title[y][x] != shown[y][at + x - left];
        if (differ * 20 <= count) return true;
    }
    return false;
}

// Each box title met cut, in English and Japanese, over a short text: the box is as wide as the
// title needs, so its bar shows the title as the bar of a wide window does, both with the
// keyboard (the manager draws an active window's title with a shadow).
TEST(XBoxTitleTest, TheWindowManagerShowsEachBoxTitleWhole) {
    if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
    qel::test::XInput x(xSession->display->name());
    ASSERT_TRUE(x.ok());
    foundation::ui::QtPromptService service;
    service.setProgramTitle("Qelport");
    int n = 0;
    for (const char* title : {"Download Program", "Upload Program", "Confirm", "プログラムダウンロード",
                              "プログラムアップロード"}) {
        SCOPED_TRACE(title);
        QWidget reference;
        reference.setWindowTitle(QString::fromUtf8(title));
        reference.setFixedSize(800, 40);
        reference.move(0, 0);
        ASSERT_TRUE(showActive(reference));
        const QImage wide = drawnTitleBar(x, reference);
        ASSERT_FALSE(wide.isNull());

        std::unique_ptr<QMessageBox> box = service.buildBox("OK.", title, foundation::kPromptOk, nullptr);
        ASSERT_TRUE(showActive(*box));
        const QImage bar = drawnTitleBar(x, *box);
        ASSERT_FALSE(bar.isNull());
        const bool whole = showsWhole(bar, wide);
        EXPECT_TRUE(whole);
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        // Both bars, to be looked at when they differ.
        if (!whole) {
            const QString at =
                QStringLiteral(QEL_TEST_OUTPUT_DIR) + "/x_box_title_" + QString::number(n);
            wide.save(at + "_wide_bar.png");
            bar.save(at + "_bar.png");
        }
        qel::test::ScreenRect client, frame;
        if (x.placeOf(box->winId(), client, frame))
            QGuiApplication::primaryScreen()
                ->grabWindow(0, frame.x, frame.y, frame.width, frame.height)
                .save(QStringLiteral(QEL_TEST_OUTPUT_DIR) + "/x_box_title_" + QString::number(n++) +
                      ".png");
    }
}

}  // namespace
}  // namespace qel::window::ui::test
