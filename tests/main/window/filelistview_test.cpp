// The file lists: one row model in four view modes, stable sorting by a column (figures by
// their number), the selection the collectors read, names whole where they fit and shortened
// where they cannot, hit tests and the drop target; and the panels of the window's bars.
#include "window/ui/filelistview.h"
#include "window/ui/panelbar.h"

#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QListView>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

namespace qel::window::ui {
namespace {

FileListRow row(const QString& name, const QString& size = {}, const QString& tag = {}) {
    FileListRow r;
    r.text = name;
    r.sub[1] = size;  // column 2: the size
    r.tag = tag;
    r.key = "/pc/" + name;
    return r;
}

std::vector<std::string> names(const FileListView& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.text(i));
    return out;
}

class FileListViewTest : public ::testing::Test, private test::WithApp {
protected:
    FileListView list;
};

TEST_F(FileListViewTest, SortsOnceStablyByTheKeyInTheOrder) {
    list.model()->setHeaders({"Name", "Type", "Size", "Date"});
    list.model()->setNumericColumn(2, true);
    for (const char* n : {"b.NC", "A.NC", "c.NC", "a.NC"}) list.addItem(row(n));
    struct Case {
        int key, order;
        std::vector<std::string> expect;
    } cases[] = {
        {0, 0, {"A.NC", "a.NC", "b.NC", "c.NC"}},  // equal names keep their order
        {0, 1, {"c.NC", "b.NC", "A.NC", "a.NC"}},
    };
    for (const Case& c : cases) {
        list.setSorted(false);
        list.setSortSpec(c.key, c.order);
        list.setSorted(true);
        EXPECT_EQ(names(list), c.expect);
    }
    // Sorted off: new rows stay where they were added, a key change sorts nothing.
    list.setSorted(false);
    list.addItem(row("0.NC"));
    list.setSortKey(0);
    EXPECT_EQ(names(list).back(), "0.NC");
    // Case is ignored beyond ASCII too, and equal names still keep their order.
    list.clearItems();
    for (const char* n : {"\u00D6L.NC", "b.NC", "\u00F6l.NC", "B.NC", "\u00C5.NC"}) list.addItem(row(n));
    list.setSortSpec(0, 0);
    list.setSorted(true);
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"b.NC", "B.NC", "\u00C5.NC", "\u00D6L.NC", "\u00F6l.NC"}));
}

TEST_F(FileListViewTest, SizesSortByTheirNumberAndAnEmptyFileComesFirst) {
    list.model()->setHeaders({"Name", "Type", "Size", "Date"});
    list.model()->setNumericColumn(2, true);
    // Padded figures beside an unpadded "0" and a folder without a size.
    list.addItem(row("big", "      20480"));
    list.addItem(row("empty", "0"));
    list.addItem(row("mid", "        512"));
    list.addItem(row("DIR", "", "DIR"));
    list.addItem(row("nine", "          9"));
    list.setSortSpec(2, 0);
    list.setSorted(true);
    EXPECT_EQ(names(list), (std::vector<std::string>{"DIR", "empty", "nine", "mid", "big"}));
    list.setSortOrder(1);
    EXPECT_EQ(names(list), (std::vector<std::string>{"big", "mid", "nine", "empty", "DIR"}));
    // The text stays as it was.
    EXPECT_EQ(list.model()->row(0).sub[1], "      20480");
}

TEST_F(FileListViewTest, TheSelectionAndTheFocusedItemFollowTheRowsAcrossSortsAndModes) {
    for (const char* n : {"c", "a", "b"}) list.addItem(row(n));
    list.addItem(row("sub", "", "DIR"));
    list.setTag("/pc/");
    list.setSelected(0, true);  // "c"
    list.setSelected(3, true);  // the folder
    list.setFocusedRow(0);
    list.setSortSpec(0, 0);
    list.setSorted(true);
    for (int view : {0, 1, 2, 3}) {
        list.setView(view);
        EXPECT_EQ(list.View(), view);
        EXPECT_EQ(list.currentWidget(), list.currentView());
        EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c", "sub"}));
        EXPECT_FALSE(list.selected(0));
        EXPECT_TRUE(list.selected(2));
        EXPECT_TRUE(list.selected(3));
        EXPECT_EQ(list.tag(3), "DIR");
        EXPECT_EQ(list.focusedRow(), 2);
        EXPECT_EQ(list.viewTag(), "/pc/");
    }
    EXPECT_EQ(qobject_cast<QTreeView*>(list.currentView()), list.detailView());
    list.setView(7);  // not a mode: nothing changes
    EXPECT_EQ(list.View(), 3);
    list.clearItems();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.focusedRow(), -1);
}

// One mode's item size never reaches another: whatever order the modes come in, the details
// show their rows at the height of a list that was never anything else.
TEST(FileListModes, DetailRowsKeepTheirHeightAfterEveryOrderOfModes) {
    test::WithApp app;
    QPixmap large(32, 32), small(16, 16);
    large.fill(Qt::darkBlue);
    small.fill(Qt::darkBlue);
    auto shownList = [&](FileListView& list, int firstView) {
        list.model()->setIcons([&](const QString&) { return QIcon(large); },
                               [&](const QString&) { return QIcon(small); });
        list.model()->setHeaders({"Name", "Type", "Size"});
        list.resize(500, 300);
        list.setView(firstView);
        list.show();
        for (const char* n : {"O0001.NC", "O0002.NC", "A long program name.NC"}) {
            FileListRow r = row(n, "1234");
            r.iconKey = "NC";
            list.addItem(r);
        }
        QApplication::processEvents();
    };
    auto rowHeight = [](FileListView& list) {
        return list.detailView()->visualRect(list.model()->index(1, 0)).height();
    };
    FileListView fresh;
    shownList(fresh, 3);
    const int expected = rowHeight(fresh);
    ASSERT_GT(expected, 0);
    ASSERT_LT(expected, 40) << "a details row as tall as a large icon";

    std::array<int, 4> order{0, 1, 2, 3};
    int orders = 0;
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        FileListView list;
        shownList(list, 0);
        for (int view : order) {
            list.setView(view);
            QApplication::processEvents();
        }
        list.setView(3);
        QApplication::processEvents();
        EXPECT_EQ(rowHeight(list), expected);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 24);
}

// Large-icon labels in the tests' own fonts, in a list of CNC data names and longer ones: a
// name that fits a line is whole on one; a longer one breaks at its blanks where it has any,
// inside a word only where it must, and never leaves one letter of a word alone on a line.
TEST_F(FileListViewTest, LargeIconLabelsBreakOnlyWhereTheyMust) {
    const QFont before = QApplication::font();
    if (const QString why = test::useFixedFonts(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{before};
    const std::vector<QString> whole = {"CUSTOMIZ.TXT", "TOOLGEOM.TXT", "MAGAZINE.TXT", "TOOL_MNG.TXT",
                                        "DISPCSTM.TXT", "POINTPOS.TXT", "TOOLSIZE.P-2", "WWWWWWWW.WWW"};
    const std::vector<QString> broken = {"WWWWWWWWWWWW", "WWWWWWWWWWWWWWWWWWWWWWW", "LONGPROGRAMNAME.NC",
                                         "TWENTY CHARS NAME.NC", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMM"};
    list.setView(0);
    for (const auto& names : {whole, broken}) {
        for (const QString& n : names) list.addItem(row(n));
        const int lineWidth = list.itemSize().width() - 8;
        const QFontMetrics fm(list.iconView()->font());
        for (int r = 0; r < list.itemCount(); ++r) {
            const QString name = list.model()->row(r).text;
            SCOPED_TRACE(name.toStdString());
            const QStringList lines = list.labelLines(r);
            if (std::find(whole.begin(), whole.end(), name) != whole.end()) {
                EXPECT_EQ(lines.join(" / ").toStdString(), name.toStdString());
                continue;
            }
            EXPECT_GE(lines.size(), 2);
            EXPECT_EQ(lines.join("").remove(' '), QString(name).remove(' '));
            for (const QString& line : lines) {
                EXPECT_LE(fm.horizontalAdvance(line), lineWidth) << line.toStdString();
                EXPECT_GE(line.size(), 2) << line.toStdString();
            }
            if (name.contains(' ')) EXPECT_EQ(lines.join(' '), name);
        }
    }
}

// The project's fonts for one test, the application's own again after it.
class FixedFontsTest : public FileListViewTest {
protected:
    void SetUp() override {
        if (const QString why = test::useFixedFonts(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override { QApplication::setFont(before_); }
    void usePointSize(int points) {
        QFont f = QApplication::font();
        f.setPointSize(points);
        QApplication::setFont(f);
        list.setFont(f);
    }

private:
    QFont before_ = QApplication::font();
};

// A name of the CNC's short form is whole on one line when it is the widest of its list, in
// every size of the fonts: its line is as wide as the text layout lays it out, the overhang of
// its last letter included (a "T" at the end takes a pixel more than its advance).
TEST_F(FixedFontsTest, AShortFormNameIsWholeAsTheWidestOfItsList) {
    std::vector<QString> names = {"TOOLGEOM.TXT", "CUSTOMIZ.TXT", "MAGAZINE.TXT", "TOOL_MNG.TXT",
                                  "DISPCSTM.TXT", "POINTPOS.TXT", "TOOLSIZE.P-2", "WWWWWWWW.WWW",
                                  "O0040.NC",     "ffffffff.fff", "AVAVAVAV.AVA", "TTTTTTTT.TTT"};
    for (char c = 'A'; c <= 'Z'; ++c) names.push_back(QStringLiteral("TOOLGEOM.TX") + QChar(c));
    for (char c = '0'; c <= '9'; ++c) names.push_back(QStringLiteral("O000") + QChar(c) + ".NC");
    for (int points : {8, 9, 10, 11, 12}) {
        usePointSize(points);
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString() + " at " + std::to_string(points) + " points");
            list.clearItems();
            list.setView(0);
            list.addItem(row(name));
            list.addItem(row("O1.NC"));
            EXPECT_EQ(list.labelLines(0).join(" / ").toStdString(), name.toStdString());
            EXPECT_EQ(list.labelLines(1).join(" / ").toStdString(), "O1.NC");
        }
    }
}

// The text's ink of a part of a view: its dark pixels, whatever the item's background (a
// hovered item's panel is light).
QImage inkOf(const QImage& image, const QRect& part) {
    QImage ink(part.size(), QImage::Format_Mono);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            ink.setPixel(x, y, qGray(image.pixel(part.topLeft() + QPoint(x, y))) < 128);
    return ink;
}

// The tool tip gone (it hides a little after it is told to), within a bound.
bool toolTipGone() {
    QToolTip::hideText();
    QElapsedTimer since;
    since.start();
    while (QToolTip::isVisible() && since.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return !QToolTip::isVisible();
}

// A list mode's view of the names, each with its icon, shown in a pane of the given width.
QImage shownList(FileListView& list, const std::vector<QString>& names, int view, int width) {
    static const QIcon icon = [] {
        QPixmap p(32, 32);
        p.fill(Qt::darkBlue);
        return QIcon(p);
    }();
    list.model()->setIcons([](const QString&) { return icon; }, [](const QString&) { return icon; });
    for (const QString& name : names) {
        FileListRow r = row(name);
        r.iconKey = "NC";
        list.addItem(r);
    }
    list.resize(width, 200);
    list.setView(view);
    list.show();
    list.setFocusedRow(-1);
    QApplication::processEvents();
    return list.iconView()->viewport()->grab().toImage();
}

// In the list modes a name that fits the pane is drawn whole, whatever room the style takes
// round the icon and the text: its row looks as it does in a list with wider items.
TEST_F(FixedFontsTest, AListModeNameThatFitsIsDrawnWhole) {
    const std::vector<QString> names = {"TOOLGEOM.TXT", "CUSTOMIZ.TXT", "O0040.NC",
                                        "A long program name.NC",
                                        QString::fromUtf8("\u30d7\u30ed\u30b0\u30e9\u30e0.NC")};
    for (int view : {1, 2}) {
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString() + " in mode " + std::to_string(view));
            FileListView own, wide;
            const QImage a = shownList(own, {name}, view, 900);
            const QImage b = shownList(wide, {name, QString(60, 'W')}, view, 900);
            const QRect item = own.iconView()->visualRect(own.model()->index(0, 0));
            ASSERT_GT(item.width(), 0);
            EXPECT_LT(item.width(), wide.iconView()->visualRect(wide.model()->index(0, 0)).width());
            // Inside the frame a hovered or current item has at its edges.
            const QRect inside = item.adjusted(2, 2, -2, -2);
            EXPECT_EQ(a.copy(inside), b.copy(inside));
        }
    }
}

// A name too long for the pane in a list mode is shortened in its middle, never cut at the
// pane's edge: names that differ only at their end still look different, nothing is drawn at
// the pane's edge, and the tool tip shows the name whole. A name that fits has no tool tip.
TEST_F(FixedFontsTest, AListModeNameTooLongForThePaneKeepsItsEndAndShowsWholeInATip) {
    QString stem;
    for (int i = 0; i < 57; ++i) stem += QChar(0x3042 + i % 80);
    // The first row may show as hovered: the names compared come after it.
    const std::vector<QString> names = {"O0001.NC", stem + "ABC", stem + "ABD", stem + "ABE",
                                        QString::fromUtf8("\U00020BB7").repeated(40)};
    for (int view : {1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(view));
        FileListView list;
        const QImage image = shownList(list, names, view, 300);
        QListView* v = list.iconView();
        std::vector<QImage> rows;
        for (int r = 0; r < list.itemCount(); ++r) {
            const QRect item = v->visualRect(list.model()->index(r, 0));
            EXPECT_LE(item.right(), v->viewport()->width() - 1) << r;
            rows.push_back(inkOf(image, item));
            // No ink of the text at the pane's edge (the frame a hovered or current item has
            // there is light).
            for (int x = v->viewport()->width() - 3; x < v->viewport()->width(); ++x)
                for (int y = item.top(); y <= item.bottom(); ++y)
                    EXPECT_GE(qGray(image.pixel(x, y)), 128) << "row " << r << " at " << x << "," << y;
        }
        EXPECT_NE(rows[1], rows[2]);
        EXPECT_NE(rows[2], rows[3]);
        EXPECT_NE(rows[1], rows[3]);
        EXPECT_FALSE(v->horizontalScrollBar()->isVisible());
        // The name that fits first, while no tip is up; each shortened one then shows its own.
        ASSERT_TRUE(toolTipGone());
        for (int r : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(r);
            const QPoint at = v->visualRect(list.model()->index(r, 0)).center();
            QHelpEvent help(QEvent::ToolTip, at, v->viewport()->mapToGlobal(at));
            QApplication::sendEvent(v->viewport(), &help);
            if (names[static_cast<size_t>(r)] == "O0001.NC") {
                EXPECT_FALSE(QToolTip::isVisible());
                continue;
            }
            EXPECT_TRUE(QToolTip::isVisible());
            QTextDocument tip;
            tip.setHtml(QToolTip::text());
            EXPECT_EQ(tip.toPlainText().toStdString(), names[static_cast<size_t>(r)].toStdString());
        }
    }
    EXPECT_TRUE(toolTipGone());
}

// In the details a name wider than its column keeps its end too, and shows whole in a tip.
TEST_F(FixedFontsTest, ADetailsNameTooLongForItsColumnKeepsItsEndAndShowsWholeInATip) {
    QString stem;
    for (int i = 0; i < 40; ++i) stem += QChar(0x3042 + i % 80);
    // The first row may show as hovered: the names compared come after it.
    const std::vector<QString> names = {"O0001.NC", stem + "ABC", stem + "ABD"};
    list.model()->setHeaders({"Name", "Type", "Size"});
    for (const QString& n : names) list.addItem(row(n, "12"));
    list.resize(500, 200);
    list.setView(3);
    list.detailView()->setColumnWidth(0, 200);
    list.show();
    list.setFocusedRow(-1);
    QApplication::processEvents();
    QTreeView* v = list.detailView();
    const QImage image = v->viewport()->grab().toImage();
    auto cell = [&](int r) { return v->visualRect(list.model()->index(r, 0)); };
    EXPECT_NE(inkOf(image, cell(1)), inkOf(image, cell(2)));
    ASSERT_TRUE(toolTipGone());
    for (int r : {0, 1, 2}) {
        SCOPED_TRACE(r);
        const QPoint at = cell(r).center();
        QHelpEvent help(QEvent::ToolTip, at, v->viewport()->mapToGlobal(at));
        QApplication::sendEvent(v->viewport(), &help);
        if (r == 0) {
            EXPECT_FALSE(QToolTip::isVisible());
            continue;
        }
        ASSERT_TRUE(QToolTip::isVisible());
        QTextDocument tip;
        tip.setHtml(QToolTip::text());
        EXPECT_EQ(tip.toPlainText().toStdString(), names[static_cast<size_t>(r)].toStdString());
    }
    EXPECT_TRUE(toolTipGone());
}

TEST_F(FileListViewTest, HitTestAndDropHighlight) {
    list.resize(400, 300);
    list.setView(3);
    list.show();
    for (const char* n : {"a", "b", "c"}) list.addItem(row(n));
    QTreeView* v = list.detailView();
    const QRect second = v->visualRect(list.model()->index(1, 0));
    const QPoint inView = v->viewport()->mapTo(v, second.center());
    const double tx = 1440.0 / v->logicalDpiX();
    const double ty = 1440.0 / v->logicalDpiY();
    EXPECT_EQ(list.HitTest(inView.x() * tx, inView.y() * ty), 1);
    EXPECT_EQ(list.HitTest(5 * tx, (v->height() - 3) * ty), -1);
    list.setDropHighlight(2);
    EXPECT_EQ(list.DropHighlight(), 2);
    EXPECT_FALSE(list.selected(2));
    list.setDropHighlight(9);
    EXPECT_EQ(list.DropHighlight(), -1);
}

TEST(PanelBar, PanelsShowPlainTextAndKeepTheirWidths) {
    test::uiApp();
    PanelBar bar(nullptr, 2);
    bar.resize(600, 24);
    bar.setPanelAutoSize(2, PanelBar::AutoSize::None);
    bar.setPanelWidth(2, 1500);
    bar.setPanelText(1, "<b>O0001</b>");
    bar.setPanelToolTip(1, "<i>x</i>");
    bar.show();
    EXPECT_EQ(bar.panel(1)->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar.panelText(1), "<b>O0001</b>");
    EXPECT_TRUE(bar.panel(1)->toolTip().contains("&lt;i&gt;x&lt;/i&gt;"));
    const int fixed = bar.panel(2)->width();
    bar.resize(900, 24);
    QApplication::processEvents();
    EXPECT_EQ(bar.panel(2)->width(), fixed);
    EXPECT_GT(bar.panel(1)->width(), 600 - fixed - 20);
    int clicked = 0;
    bar.panelClicked = [&](int p) { clicked = p; };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(bar.panel(2)->geometry().center()),
                      QPointF(bar.mapToGlobal(bar.panel(2)->geometry().center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&bar, &press);
    EXPECT_EQ(clicked, 2);
    EXPECT_EQ(bar.panel(0), nullptr);
    EXPECT_EQ(bar.panel(3), nullptr);
}

// A bar too narrow for its texts: the narrow panels keep their texts whole and the wide give
// way, each shortened panel no narrower than any other; a path keeps its end; the panels never
// overlap and stay inside the bar; with room to spare the spring takes it.
TEST(PanelBar, TheWidestPanelsGiveWayAndNoneOverlap) {
    test::uiApp();
    PanelBar bar(nullptr, 4);
    for (int n : {1, 2, 3}) bar.setPanelAutoSize(n, PanelBar::AutoSize::Contents);
    bar.setPanelAutoSize(4, PanelBar::AutoSize::Spring);
    bar.setPanelPath(4, true);
    const QStringList texts = {"Memory card:", "001. Simulated CNC of the demonstration ", "Series 64e ",
                               "//CNC_MEM/USER/PATH1/SECOND SHIFT/LEFT SPINDLE/"};
    for (int n = 1; n <= 4; ++n) bar.setPanelText(n, texts[n - 1]);
    bar.show();
    for (int width : {120, 250, 400, 600, 2000}) {
        SCOPED_TRACE(width);
        bar.resize(width, 24);
        QApplication::processEvents();
        int right = 0, widestShortened = 0, widestWhole = 0;
        for (int n = 1; n <= 4; ++n) {
            const QLabel* l = bar.panel(n);
            EXPECT_GE(l->x(), right) << n;
            right = l->geometry().right() + 1;
            EXPECT_LE(l->sizeHint().width(), l->width()) << n;
            EXPECT_EQ(bar.panelText(n), texts[n - 1]);
            if (l->text() == texts[n - 1]) {
                widestWhole = std::max(widestWhole, l->width());
                continue;
            }
            widestShortened = std::max(widestShortened, l->width());
            if (l->text().isEmpty()) continue;
            const bool keepsItsPart =
                n == 4
                    ? l->text().startsWith(QChar(0x2026)) && texts[3].endsWith(l->text().mid(1))
                    : l->text().endsWith(QChar(0x2026)) && texts[n - 1].startsWith(l->text().chopped(1));
            EXPECT_TRUE(keepsItsPart) << l->text().toStdString();
        }
        EXPECT_LE(right, width);
        if (widestShortened > 0) {
            EXPECT_LE(widestWhole, widestShortened + 1);
        }
        // Room enough for the area and the type whole while the others give way.
        if (width >= 400) {
            EXPECT_EQ(bar.panel(1)->text(), texts[0]);
            EXPECT_EQ(bar.panel(3)->text(), texts[2]);
        }
        if (width == 2000) {
            EXPECT_EQ(bar.panel(4)->geometry().right() + 1, width - 1);
        }
    }
}

// A text set during a long operation shows at once, at the panel's new width, and each panel
// is painted once for it.
TEST(PanelBar, RepaintNowPaintsEachPanelOnceAtItsNewWidth) {
    test::uiApp();
    PanelBar bar(nullptr, 3);
    bar.resize(600, 24);
    bar.setPanelAutoSize(2, PanelBar::AutoSize::Contents);
    bar.setPanelText(2, "1");
    bar.show();
    QApplication::processEvents();
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints[3];
    for (int i = 0; i < 3; ++i) bar.panel(i + 1)->installEventFilter(&paints[i]);
    const int before = bar.panel(2)->width();
    bar.setPanelText(1, "The system is reading the file list.");
    bar.setPanelText(2, "1000 items, 12345 KB used");
    bar.repaintNow();
    EXPECT_GT(bar.panel(2)->width(), before);
    EXPECT_EQ(bar.panel(2)->width(), bar.panel(2)->sizeHint().width());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(paints[i].count, 1) << "panel " << i + 1;
}

}  // namespace
}  // namespace qel::window::ui
