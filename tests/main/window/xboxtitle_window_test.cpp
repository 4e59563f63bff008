// Box titles on a real X display (an X server and a window manager of the test's own): the
// manager's title bar shows the whole title of each box, at the display's own font. The
// pixels are the screen's, read from the server.
#include "xsession.h"

#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"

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
#include <utility>
#include <vector>

namespace qel::window::ui::test {
namespace {

// The frame round a window's client area: the title bar's height and the left border.
struct Frame {
    int top = 0, left = 0, right = 0;
};

// The frame of a window the manager has framed (Qt may learn it late, or not at all, for a
// window that shows while it does).
Frame frameOf(const QWidget& w) {
    const QRect frame = w.frameGeometry(), client = w.geometry();
    return {client.top() - frame.top(), client.left() - frame.left(), frame.right() - client.right()};
}

// The title bar of a window in the given frame, as the screen shows it now.
QImage titleBar(const QWidget& w, const Frame& f) {
    const QRect client = w.geometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, client.left() - f.left, client.top() - f.top, client.width() + f.left + f.right, f.top)
        .toImage();
}

// The looks a window's bar has stood still in (a few alike looks in a row), as the manager draws
// them: it may draw a title late (the first time it loads a font for it, on a loaded machine
// long after the window has the keyboard), so no single look is taken as the final one.
class BarLooks {
public:
    BarLooks(const QWidget& w, const Frame& f) : w_(w), f_(f) {}
    void sample() {
        const QImage now = titleBar(w_, f_);
        alike_ = !now.isNull() && now == last_ ? alike_ + 1 : 0;
        last_ = now;
        if (alike_ >= 3 && std::find(looks_.begin(), looks_.end(), now) == looks_.end()) looks_.push_back(now);
    }
    const std::vector<QImage>& looks() const { return looks_; }

private:
    const QWidget& w_;
    Frame f_;
    QImage last_;
    int alike_ = 0;
    std::vector<QImage> looks_;
};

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
// title needs, so its bar shows the title as the bar of a window of any width does, in the
// colours of a window with the keyboard or without (the manager draws an active window's
// title with a shadow).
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
        reference.move(0, 0);
        ASSERT_TRUE(showActive(reference));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(reference).top > 0; }, kXWaitMs));
        const Frame frame = frameOf(reference);
        BarLooks referenceLooks(reference, frame);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                referenceLooks.sample();
                return !referenceLooks.looks().empty();
            },
            kXWaitMs));

        std::unique_ptr<QMessageBox> box = service.buildBox("OK.", title, foundation::kPromptOk, nullptr);
        ASSERT_TRUE(showActive(*box));
        const auto boxShowsWhole = [&] {
            referenceLooks.sample();
            const QImage bar = titleBar(*box, frame);
            return std::any_of(referenceLooks.looks().begin(), referenceLooks.looks().end(),
                               [&](const QImage& look) { return showsWhole(bar, look); });
        };
        bool whole = QTest::qWaitFor(boxShowsWhole, kXWaitMs / 2);
        // The reference may never have stood still in the look of a window with the keyboard:
        // with the keyboard back, it shows that look, and the box the other.
        if (!whole) whole = showActive(reference) && QTest::qWaitFor(boxShowsWhole, kXWaitMs / 2);
        EXPECT_TRUE(whole);
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        const QRect client = box->geometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, client.left() - frame.left, client.top() - frame.top,
                         client.width() + frame.left + frame.right, client.height() + frame.top + frame.left)
            .save(QStringLiteral(QEL_TEST_OUTPUT_DIR) + "/x_box_title_" + QString::number(n++) + ".png");
    }
}

}  // namespace
}  // namespace qel::window::ui::test
