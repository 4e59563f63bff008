// Names in the main window's large-icon lists as a real X display (an X server and a window
// manager of the test's own) draws them: the pixels are the screen's, read from the server.
#include "listfixture.h"
#include "xonscreen.h"

#include "qttestsupport/textfit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QListView>

#include <vector>

namespace qel::window::ui::test {
namespace {

// The window in the fonts of the project's font files (the application's own again after it).
class FixedFontWindow : public ListWindowTest {
protected:
    void SetUp() override {
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ListWindowTest::SetUp();
    }
    void TearDown() override {
        ListWindowTest::TearDown();
        QApplication::setFont(before_);
    }

private:
    QFont before_ = QApplication::font();
};

class XListLabelsTest : public OnX<FixedFontWindow> {};

// What the screen shows of one large-icon label: how many rows of pixels below its first line
// carry ink, and how wide the ink of its first line is.
struct DrawnLabel {
    int inkBelowFirstLine = 0;
    int firstLineInk = 0;
};

// Ink: the dark pixels of the text (the panel of a hovered item is light).
bool ink(QRgb pixel) { return qGray(pixel) < 128; }

DrawnLabel drawnLabel(const QImage& viewport, const QRect& item, int lineSpacing) {
    // Below the icon and its margins, as the list lays its items out.
    const int firstLine = item.top() + 4 + 32 + 4;
    DrawnLabel d;
    int left = item.right() + 1, right = item.left() - 1;
    for (int y = firstLine; y <= item.bottom() && y < viewport.height(); ++y)
        for (int x = item.left(); x <= item.right() && x < viewport.width(); ++x) {
            if (!ink(viewport.pixel(x, y))) continue;
            if (y >= firstLine + lineSpacing) {
                ++d.inkBelowFirstLine;
                continue;
            }
            left = std::min(left, x);
            right = std::max(right, x);
        }
    d.firstLineInk = right >= left ? right - left + 1 : 0;
    return d;
}

// At 1024x768, each name of the CNC's data folder and of a PC folder holding CUSTOMIZ.TXT and
// O0040.NC is whole on one line under its icon, the widest of each list too: the screen shows
// no ink below the first line, and the first line's ink is as wide as the name.
TEST_F(XListLabelsTest, LargeIconNamesThatFitAreDrawnWholeOnOneLine) {
    FrmQelMain& w = window();
    w.resize(1024, 768);
    const std::vector<std::pair<FileListView*, std::vector<std::string>>> lists = {
        {w.lvwNcFile,
         {"TOOLOFST.TXT", "MACRO.TXT", "TOOL_MNG.TXT", "MAGAZINE.TXT", "CUSTOMIZ.TXT", "TOOLGEOM.TXT"}},
        {w.lvwFile, {"CUSTOMIZ.TXT", "O0040.NC"}},
    };
    for (const auto& [list, names] : lists) {
        list->clearItems();
        list->setView(0);
        for (const std::string& n : names) addRow(list, n);
        list->setFocusedRow(-1);
    }
    QApplication::processEvents();
    QDir().mkpath(QEL_TEST_OUTPUT_DIR);
    settledOnScreen(&w).save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/x_large_icon_names.png"));
    for (const auto& [list, names] : lists) {
        QListView* view = list->iconView();
        const QImage shown = settledOnScreen(view->viewport());
        const QFontMetrics fm(view->font());
        for (int r = 0; r < list->itemCount(); ++r) {
            const QString name = QString::fromStdString(list->text(r));
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(list->labelLines(r).join(" / ").toStdString(), name.toStdString());
            const QRect item = view->visualRect(list->model()->index(r, 0));
            ASSERT_TRUE(view->viewport()->rect().contains(item)) << "not all in view";
            const DrawnLabel d = drawnLabel(shown, item, fm.lineSpacing());
            EXPECT_EQ(d.inkBelowFirstLine, 0);
            EXPECT_GE(d.firstLineInk, fm.horizontalAdvance(name) - 4);
            EXPECT_LE(d.firstLineInk, fm.horizontalAdvance(name) + 2);
        }
    }
}

}  // namespace
}  // namespace qel::window::ui::test
