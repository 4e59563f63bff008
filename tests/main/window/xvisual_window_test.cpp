// What the window shows on a real X display (an X server and a window manager of the test's
// own), its input given through the server: the in-place rename editor of the CNC list, and
// the PC tree while a menu and a modal dialog of the window are open. The pixels are the
// screen's, read from the server.
#include "renamefixture.h"
#include "xonscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qel::window::ui::test {
namespace {

// ---- The rename editor ----

class XRenameTest : public OnX<FtpRenameFixture<ListWindowTest>>, public ::testing::WithParamInterface<int> {};

// A click on the selected row's name opens an editor that the screen shows as one, a frame
// round it and its whole text selected; the letter typed next replaces the name rather than
// going in where the click was, and Esc leaves the name as it was.
TEST_P(XRenameTest, TheEditorShowsOnScreenWithItsFrameAndItsTextSelected) {
    const int mode = GetParam();
    FrmQelMain& w = window();
    FileListView* list = w.lvwNcFile;
    list->setView(mode);
    QAbstractItemView* view = list->currentView();
    view->setFocus();
    QApplication::processEvents();
    QWidget* vp = view->viewport();
    auto editor = [vp] { return shownEditor(vp); };
    const QPoint at = vp->mapToGlobal(inFirstName(list));
    input->click(at.x(), at.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() != nullptr; }, kXWaitMs));
    QLineEdit* line = editor();
    // Once the screen shows it (the look is judged below, whatever the wait ended with).
    EditorLook look;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            look = lookOf(onScreen(vp), line);
            return look.framed && look.selectedPixels > 0;
        },
        kXWaitMs));
    EXPECT_TRUE(look.framed);
    EXPECT_GT(look.selectedPixels, 0);
    onScreen(list).save(QStringLiteral(QEL_TEST_OUTPUT_DIR) + "/x_rename_editor_mode_" + QString::number(mode) +
                        ".png");

    input->key("z");
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->text() == "z"; }, kXWaitMs)) << line->text().toStdString();
    input->key("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() == nullptr; }, kXWaitMs));
    EXPECT_EQ(list->text(0), "OLD.NC");
    EXPECT_TRUE(exists("OLD.NC"));
    EXPECT_TRUE(prompt().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, XRenameTest, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("LargeIcons") : std::string("Details");
                         });

// ---- The PC tree under a menu and a modal dialog ----

class XTreeUnderPopupsTest : public OnX<ListWindowTest> {
protected:
    // Pixels of the tree's viewport that the screen shows differently from before, outside
    // the rectangle (in screen coordinates) that covers it; and how many pixels of the tree's
    // items (anything but its background) there are in what was compared.
    struct Compared {
        int changed = 0;
        int itemPixels = 0;
    };
    Compared compareTree(const QImage& before, const QRect& cover) {
        QWidget* vp = window().tvwSource->viewport();
        const QImage now = onScreen(vp);
        const QRgb base = vp->palette().color(QPalette::Base).rgb();
        const QPoint origin = vp->mapToGlobal(QPoint(0, 0));
        Compared c;
        for (int y = 0; y < before.height() && y < now.height(); ++y)
            for (int x = 0; x < before.width() && x < now.width(); ++x) {
                if (cover.contains(origin + QPoint(x, y))) continue;
                c.changed += before.pixel(x, y) != now.pixel(x, y);
                c.itemPixels += before.pixel(x, y) != base;
            }
        return c;
    }
};

// The tree paints its items while the Communication menu is open, as before it opened,
// wherever the menu does not cover it.
TEST_F(XTreeUnderPopupsTest, TheTreeStaysPaintedUnderTheCommunicationMenu) {
    FrmQelMain& w = window();
    connectProgramMemory(1);
    // As a machine chosen as the source shows it.
    QAction* comm = w.menuItem("mnuComm");
    ASSERT_NE(comm, nullptr);
    comm->setVisible(true);
    comm->setEnabled(true);
    QApplication::processEvents();
    QWidget* vp = w.tvwSource->viewport();
    const QImage before = settledOnScreen(vp);

    const QPoint title = centreOnScreen(w.menuBar(), w.menuBar()->actionGeometry(comm));
    input->click(title.x(), title.y());
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, kXWaitMs));
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, kXWaitMs));
    Compared c;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            c = compareTree(before, menu->geometry());
            return c.changed == 0;
        },
        kXWaitMs));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(QEL_TEST_OUTPUT_DIR) +
                                                          "/x_pc_tree_under_menu.png");
    EXPECT_EQ(c.changed, 0);
    EXPECT_GT(c.itemPixels, 0);
    input->key("Escape");
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kXWaitMs));
}

// The tree paints its items while the PC Delete dialog is open, as before it opened: moved off
// the tree, the dialog shows all of it.
TEST_F(XTreeUnderPopupsTest, TheTreeStaysPaintedWhileTheDeleteDialogIsOpen) {
    FrmQelMain& w = window();
    connectProgramMemory(1);
    const std::string folder = work() + "/pc/";
    std::filesystem::create_directories(folder);
    qel::test::writeFile(folder + "A.NC", "%\n");
    QTreeWidgetItem* node = addNode(w.tvwSource, w.tvwSource->topLevelItem(0), folder, "pc");
    w.tvwSource->setCurrentItem(node);
    state().gPcFolder = folder;
    w.lvwFile->setTag(QString::fromStdString(folder));
    const int file = addRow(w.lvwFile, "A.NC");
    w.lvwFile->setSelected(file, true);
    w.lvwFile->setFocusedRow(file);
    // The window's own Delete, not the recorded one.
    w.commandDoubles.pcContext = nullptr;
    w.commandDoubles.fileDialog = nullptr;
    w.lvwFile->currentView()->setFocus();
    QApplication::processEvents();
    QWidget* vp = w.tvwSource->viewport();
    const QImage before = settledOnScreen(vp);

    // The dialog runs its own loop: it is looked at from there, then cancelled.
    std::optional<Compared> seen;
    int ticks = 0;
    QTimer watch;
    QDialog* dialog = nullptr;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal) return;
        if (modal != dialog) {
            dialog = modal;
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            dialog->move(screen.right() - dialog->frameGeometry().width(),
                         screen.bottom() - dialog->frameGeometry().height());
            return;
        }
        if (!seen) {
            const Compared c = compareTree(before, dialog->frameGeometry());
            // Not yet shown where it was moved: looked at again on the next tick, within the bound.
            if (c.changed != 0 && ++ticks * watch.interval() < kXWaitMs) return;
            seen = c;
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(QEL_TEST_OUTPUT_DIR) +
                                                                  "/x_pc_tree_with_delete_dialog.png");
        }
        dialog->reject();
    });
    watch.start(10);
    input->key("Delete");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value() && !QApplication::activeModalWidget(); }, kXWaitMs * 2));
    watch.stop();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(seen->changed, 0);
    EXPECT_GT(seen->itemPixels, 0);
    EXPECT_TRUE(qel::test::fileExists(folder + "A.NC"));
}

}  // namespace
}  // namespace qel::window::ui::test
