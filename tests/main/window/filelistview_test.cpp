// The file lists: one row model in four view modes, stable sorting by a column (figures by
// their number), the selection the collectors read, hit tests and the drop target.
#include "window/ui/filelistview.h"
#include "window/ui/panelbar.h"

#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QMouseEvent>
#include <QListView>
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
