// Drops on both lists and both trees as synthetic drag events: what each drop prepares for
// its command, the reset after it, the action reported to the sender, and the drops the
// window must not act on.
#include "listfixture.h"

#include "window/ftpconnection.h"

#include "foundation/maincontext.h"
#include "foundation/ui/dialogparts.h"
#include "trees/ui/cdtree.h"

#include <QDragMoveEvent>
#include <QMouseEvent>
#include <QTest>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace qel::window::ui::test {
namespace {

class DragDropTest : public ListWindowTest {
protected:
    void SetUp() override {
        ListWindowTest::SetUp();
        FrmQelMain& w = window();
        // Machine 1, path 2, on a program-number CNC memory; the PC side shows a folder.
        connectProgramMemory(2);
        foundation::SessionState& s = state();
        s.gDataFolderName = "DATA";
        // The CNC tree first: opening its nodes sorts the CNC list as the window does.
        QTreeWidgetItem* machines = w.tvwFtp->topLevelItem(0);
        machineNode = addNode(w.tvwFtp, machines, "1/", "M1");
        pathNode = addNode(w.tvwFtp, machineNode, "1/2/", "2");
        w.selectNcNode(machineNode);  // the window's own choice: no click lists the CNC afresh
        w.lvwNcFile->setTag("1/2/");
        ncFile = addRow(w.lvwNcFile, "O0001");
        ncFolder = addRow(w.lvwNcFile, "PRG", "1/2/PRG/");
        w.lvwFile->setTag("/home/u/");
        pcFile = addRow(w.lvwFile, "A.NC");
        pcFolder = addRow(w.lvwFile, "SUB", "/home/u/SUB");
        QTreeWidgetItem* top = w.tvwSource->topLevelItem(0);
        pcNode = addNode(w.tvwSource, top, "/home/u/", "u");
        w.tvwSource->setCurrentItem(pcNode);
        QApplication::processEvents();
    }

    // Our own drag from a list, as the drag start leaves it while it runs.
    QMimeData* ownDrag(bool fromPcList) {
        own_.reset(new QMimeData);
        const QByteArray text = fromPcList ? "Pc->Nc" : "Nc->Pc";
        own_->setData(FrmQelMain::kMimeDragText, text);
        own_->setText(text);
        FrmQelMain& w = window();
        w.mDragMime = own_.get();
        w.mPcDragging = fromPcList;
        w.mNcDragging = !fromPcList;
        w.mPcDragSelKind = fromPcList ? 1 : 0;
        return own_.get();
    }

    // A drag over the point, then a drop there; the posted command runs. The drop's
    // acceptance and action are returned.
    struct DropResult {
        bool accepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    DropResult drop(QWidget* target, const QPoint& at, const QMimeData* data,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::DropActions actions = Qt::CopyAction) {
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent dropEvent(at, actions, data, Qt::LeftButton, modifiers);
        dropEvent.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(target, &dropEvent);
        const DropResult r{dropEvent.isAccepted(), dropEvent.dropAction()};
        QApplication::processEvents();
        return r;
    }

    QWidget* ncViewport() { return window().lvwNcFile->currentView()->viewport(); }
    std::string text(int32_t n) { return foundation::Resource2_GetResString(window().context(), n); }
    QWidget* pcViewport() { return window().lvwFile->currentView()->viewport(); }

    QPoint nodePoint(QTreeWidget* tree, QTreeWidgetItem* node) { return tree->visualItemRect(node).center(); }

    void expectReset() {
        const foundation::SessionState& s = state();
        EXPECT_EQ(s.gCommOpCode, 0);
        EXPECT_EQ(s.gPcOpCode, 0);
        EXPECT_EQ(s.gCommSourceKind, 0);
        EXPECT_FALSE(s.gFolderTransfer);
        EXPECT_EQ(window().lvwNcFile->DropHighlight(), -1);
        EXPECT_EQ(window().lvwFile->DropHighlight(), -1);
        EXPECT_EQ(window().clsFtpTree->DropHighlight(), window().tvwFtp->currentItem());
        EXPECT_EQ(window().clsDTree->DropHighlight(), window().tvwSource->currentItem());
    }

    int ncFile = -1, ncFolder = -1, pcFile = -1, pcFolder = -1;
    QTreeWidgetItem* pcNode = nullptr;
    QTreeWidgetItem* machineNode = nullptr;
    QTreeWidgetItem* pathNode = nullptr;
    std::unique_ptr<QMimeData> own_;
};

TEST_F(DragDropTest, PcFilesOnTheCncListDownloadIntoTheFolderItemOrTheFolderShown) {
    FrmQelMain& w = window();
    const DropResult onFolder = drop(ncViewport(), rowPoint(w.lvwNcFile, ncFolder), ownDrag(true), Qt::NoModifier,
                                     Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(onFolder.accepted);
    EXPECT_EQ(onFolder.action, Qt::CopyAction);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].what, "download");
    EXPECT_EQ(commands[0].commOpCode, 17);
    EXPECT_EQ(commands[0].commSourceKind, 1);
    ASSERT_TRUE(commands[0].target);
    EXPECT_EQ(commands[0].target->key, "1/2/PRG/");
    EXPECT_EQ(commands[0].target->text, "PRG");
    // The dialog is placed at the drop point, inside the main window.
    EXPECT_GT(commands[0].dialogX, 0);
    EXPECT_GT(commands[0].dialogY, 0);
    EXPECT_LT(commands[0].dialogX, w.frameGeometry().width() * 15.0);
    expectReset();

    // From a machine's My Computer folder the source kind is 5.
    state().gSourceKind = 6;
    drop(ncViewport(), rowPoint(w.lvwNcFile, ncFile), ownDrag(true));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].commOpCode, 1);
    EXPECT_EQ(commands[1].commSourceKind, 5);
    // The target of the earlier drop stays; only the code tells where the files go.
    ASSERT_TRUE(state().gDropTargetItem);
    EXPECT_EQ(state().gDropTargetItem->key, "1/2/PRG/");
    expectReset();
}

TEST_F(DragDropTest, ShellFilesOnTheCncListCarryTheirLocalItemsOnly) {
    const std::string folder = work() + "/drop";
    std::filesystem::create_directories(folder + "/SUBDIR");
    qel::test::writeFile(folder + "/O1000.NC", "%\nO1000\n%\n");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/O1000.NC")),
                   QUrl("ftp://example.invalid/O2000.NC"),
                   QUrl::fromLocalFile(QString::fromStdString(folder + "/GONE.NC")),
                   QUrl::fromLocalFile(QString::fromStdString(folder + "/SUBDIR"))});
    files.setText("file:///whatever");
    const DropResult r = drop(ncViewport(), emptyPoint(window().lvwNcFile), &files, Qt::NoModifier,
                              Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(r.action, Qt::CopyAction);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].commOpCode, 1);
    EXPECT_EQ(commands[0].commSourceKind, 2);
    EXPECT_FALSE(commands[0].folderTransfer);
    // The three local paths; the one that is gone leaves the last element empty.
    ASSERT_EQ(commands[0].droppedFiles.size(), 3u);
    EXPECT_EQ(commands[0].droppedFiles[0].Path, folder + "/O1000.NC");
    EXPECT_FALSE(commands[0].droppedFiles[0].IsFolder);
    EXPECT_EQ(commands[0].droppedFiles[1].Path, folder + "/SUBDIR");
    EXPECT_TRUE(commands[0].droppedFiles[1].IsFolder);
    EXPECT_EQ(commands[0].droppedFiles[2].Path, "");
    expectReset();

    // Folders alone go nowhere on a program-number memory.
    QMimeData folders;
    folders.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/SUBDIR"))});
    drop(ncViewport(), emptyPoint(window().lvwNcFile), &folders);
    EXPECT_EQ(commands.size(), 1u);
    expectReset();

    // Desktop items on the PC side are refused.
    drop(pcViewport(), rowPoint(window().lvwFile, pcFolder), &files);
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(DragDropTest, ADesktopDropOfFilesThatAreAllGoneNamesThemAndDoesNothing) {
    const std::string folder = work() + "/desk";
    const std::string a = folder + "/GONE1.NC", b = folder + "/GONE2.NC";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)),
                   QUrl::fromLocalFile(QString::fromStdString(b))});
    for (QWidget* target : {ncViewport(), window().tvwFtp->viewport()}) {
        prompt().clear();
        const QPoint at = target == ncViewport() ? emptyPoint(window().lvwNcFile)
                                                 : nodePoint(window().tvwFtp, pathNode);
        drop(target, at, &files);
        EXPECT_TRUE(commands.empty());
        ASSERT_EQ(prompt().requests().size(), 1u);
        EXPECT_EQ(prompt().requests()[0].text, text(752) + "\r\n" + a + "\r\n" + b);
        EXPECT_EQ(prompt().requests()[0].title, text(7));
        expectReset();
    }
    prompt().clear();
}

TEST_F(DragDropTest, CncProgramsOnThePcListUploadUnlessATopNodeIsSelected) {
    FrmQelMain& w = window();
    drop(pcViewport(), emptyPoint(w.lvwFile), ownDrag(false));
    drop(pcViewport(), rowPoint(w.lvwFile, pcFolder), ownDrag(false));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].what, "upload");
    EXPECT_EQ(commands[0].commOpCode, 2);
    EXPECT_EQ(commands[0].commSourceKind, 3);
    EXPECT_EQ(commands[1].commOpCode, 18);
    ASSERT_TRUE(commands[1].target);
    EXPECT_EQ(commands[1].target->key, "/home/u/SUB");
    expectReset();

    w.tvwSource->setCurrentItem(w.tvwSource->topLevelItem(0));
    drop(pcViewport(), rowPoint(w.lvwFile, pcFolder), ownDrag(false));
    EXPECT_EQ(commands.size(), 2u);
    // Within the CNC list nothing moves.
    drop(ncViewport(), rowPoint(w.lvwNcFile, ncFolder), ownDrag(false));
    EXPECT_EQ(commands.size(), 2u);
    expectReset();
}

TEST_F(DragDropTest, PcFilesOnAPcFolderItemOpenTheFileDialogForAMoveOrWithCtrlACopy) {
    FrmQelMain& w = window();
    struct Case {
        Qt::KeyboardModifiers mods;
        int16_t kind;
    } cases[] = {{Qt::NoModifier, 6}, {Qt::ControlModifier, 7}, {Qt::ControlModifier | Qt::ShiftModifier, 6}};
    for (const Case& c : cases) {
        commands.clear();
        drop(pcViewport(), rowPoint(w.lvwFile, pcFolder), ownDrag(true), c.mods);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].what, "file");
        EXPECT_EQ(commands[0].pcOpCode, 28);
        EXPECT_EQ(commands[0].commSourceKind, c.kind);
        expectReset();
    }
    // Not on a file.
    commands.clear();
    drop(pcViewport(), rowPoint(w.lvwFile, pcFile), ownDrag(true));
    EXPECT_TRUE(commands.empty());
}

TEST_F(DragDropTest, TreeDropsUploadPasteAndDownloadOntoTheirNodes) {
    FrmQelMain& w = window();
    QWidget* source = w.tvwSource->viewport();
    drop(source, nodePoint(w.tvwSource, pcNode), ownDrag(false));
    drop(source, nodePoint(w.tvwSource, pcNode), ownDrag(true), Qt::ControlModifier);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].what, "upload");
    EXPECT_EQ(commands[0].commOpCode, 34);
    ASSERT_TRUE(commands[0].target);
    EXPECT_EQ(commands[0].target->key, "/home/u/");
    EXPECT_EQ(commands[1].what, "file");
    EXPECT_EQ(commands[1].pcOpCode, 44);
    EXPECT_EQ(commands[1].commSourceKind, 7);
    expectReset();

    // The CNC-side tree: the node of the current path takes PC files, another machine's
    // node nothing.
    QTreeWidgetItem* other = addNode(w.tvwFtp, w.tvwFtp->topLevelItem(0), "3/", "M3");
    QWidget* ftp = w.tvwFtp->viewport();
    drop(ftp, nodePoint(w.tvwFtp, pathNode), ownDrag(true));
    drop(ftp, nodePoint(w.tvwFtp, other), ownDrag(true));
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[2].what, "download");
    EXPECT_EQ(commands[2].commOpCode, 33);
    ASSERT_TRUE(commands[2].target);
    EXPECT_EQ(commands[2].target->key, "1/2/");
    EXPECT_EQ(commands[2].target->parentKey, "1/");
    expectReset();
}

TEST_F(DragDropTest, DropsLeaveEveryPointerWithItsOwner) {
    FrmQelMain& w = window();
    // A routine's hourglass over the drops: on both lists, both trees and a passive band.
    foundation::ui::WaitCursor routine;
    routine.set(true);
    drop(ncViewport(), rowPoint(w.lvwNcFile, ncFolder), ownDrag(true));
    drop(pcViewport(), rowPoint(w.lvwFile, pcFile), ownDrag(false));
    drop(w.tvwSource->viewport(), nodePoint(w.tvwSource, pcNode), ownDrag(false));
    drop(w.tvwFtp->viewport(), nodePoint(w.tvwFtp, pathNode), ownDrag(true));
    drop(w.pctStatusBarBase, QPoint(2, 2), ownDrag(true));
    EXPECT_EQ(commands.size(), 4u);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    routine.set(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(DragDropTest, ForeignDragsDoNothing) {
    FrmQelMain& w = window();
    // Our text from a program that is not this window's drag.
    QMimeData plain;
    plain.setText("Nc->Pc");
    const DropResult r = drop(pcViewport(), rowPoint(w.lvwFile, pcFolder), &plain);
    EXPECT_FALSE(r.accepted);
    // Our type from another sender, while no drag of ours runs, and while one runs.
    QMimeData lookalike;
    lookalike.setData(FrmQelMain::kMimeDragText, "Pc->Nc");
    drop(ncViewport(), rowPoint(w.lvwNcFile, ncFolder), &lookalike);
    ownDrag(true);
    drop(ncViewport(), rowPoint(w.lvwNcFile, ncFolder), &lookalike);
    drop(w.tvwFtp->viewport(), nodePoint(w.tvwFtp, pathNode), &lookalike);
    // Our own drag text while its flag is no longer set.
    QMimeData* stale = ownDrag(true);
    w.mPcDragging = false;
    drop(ncViewport(), rowPoint(w.lvwNcFile, ncFolder), stale);
    EXPECT_TRUE(commands.empty());
    expectReset();
}

TEST_F(DragDropTest, NoConnectionRefusesEveryDropOnTheCncSide) {
    state().gNcConnected = false;
    FrmQelMain& w = window();
    const DropResult r = drop(ncViewport(), rowPoint(w.lvwNcFile, ncFolder), ownDrag(true));
    drop(w.tvwFtp->viewport(), nodePoint(w.tvwFtp, pathNode), ownDrag(true));
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(w.mDragPointer, 12);
    EXPECT_TRUE(commands.empty());
}

TEST_F(DragDropTest, ADragOverAFolderItemHighlightsIt) {
    FrmQelMain& w = window();
    state().gConnKind = 2;
    w.ftp().assumeConnected();
    state().gNcConnected = false;
    w.Set_LowerListMode(4);
    QApplication::processEvents();
    QMimeData* data = ownDrag(true);
    const QPoint at = rowPoint(w.lvwNcFile, ncFolder);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ncViewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ncViewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(w.lvwNcFile->DropHighlight(), ncFolder);
    EXPECT_EQ(w.mDragPointer, 0);
    screenshot(w.lvwNcFile, "cnc_list_drop_highlight");
    // Over the file the highlight goes.
    QDragMoveEvent overFile(rowPoint(w.lvwNcFile, ncFile), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ncViewport(), &overFile);
    EXPECT_EQ(w.lvwNcFile->DropHighlight(), -1);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(ncViewport(), &leave);
}

// Pixels of a list's view that differ between two grabs of it, outside its items: what the
// view draws of its own over empty space.
int changedOutsideItems(FileListView* list, const QImage& before, const QImage& after) {
    QAbstractItemView* view = list->currentView();
    QRegion items;
    for (int r = 0; r < list->itemCount(); ++r)
        items += view->visualRect(list->model()->index(r, 0)).adjusted(-2, -2, 2, 2);
    const qreal scale = before.devicePixelRatio();
    int changed = 0;
    for (int y = 0; y < before.height() && y < after.height(); ++y)
        for (int x = 0; x < before.width() && x < after.width(); ++x)
            if (!items.contains(QPoint(qRound(x / scale), qRound(y / scale))) && before.pixel(x, y) != after.pixel(x, y))
                ++changed;
    return changed;
}

// A drag from the PC list whose first move went off the items (which the view took for the
// start of a rubber band of its own) and that ends on a folder of the CNC tree downloads the
// file pressed on, and leaves nothing of a band on the PC list, however the pointer moves over
// it afterwards.
TEST_F(DragDropTest, ADragFromThePcListOntoACncTreeFolderLeavesNoBandBehind) {
    FrmQelMain& w = window();
    FileListView* list = w.lvwFile;
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE("PC list mode " + std::to_string(mode));
        commands.clear();
        list->setView(mode);
        list->setSelected(pcFolder, false);
        list->setSelected(pcFile, true);
        list->setFocusedRow(pcFile);
        list->currentView()->setFocus();
        QApplication::processEvents();
        QWidget* vp = list->currentView()->viewport();
        const QImage before = vp->grab().toImage();
        std::vector<int> dragged;
        w.commandDoubles.listDrag = [&](const QMimeData& data) {
            for (int r = 0; r < list->itemCount(); ++r)
                if (list->isSelected(r)) dragged.push_back(r);
            drop(w.tvwFtp->viewport(), nodePoint(w.tvwFtp, pathNode), &data);
        };
        auto move = [vp](const QPoint& to, Qt::MouseButtons buttons) {
            QMouseEvent e(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        };
        const QPoint onFile = rowPoint(list, pcFile);
        const QPoint offItems = emptyPoint(list);
        ASSERT_EQ(list->currentView()->indexAt(offItems), QModelIndex());
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, onFile);
        move(offItems, Qt::LeftButton);
        move(rowPoint(list, pcFolder), Qt::LeftButton);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, rowPoint(list, pcFolder));
        QApplication::processEvents();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(dragged, std::vector<int>{pcFile});
        EXPECT_EQ(commands[0].what, "download");
        EXPECT_EQ(commands[0].commOpCode, 33);
        for (const QPoint& p : {offItems, QPoint(vp->width() / 2, vp->height() - 3), QPoint(3, vp->height() - 3)})
            move(p, Qt::NoButton);
        QApplication::processEvents();
        const QImage after = vp->grab().toImage();
        screenshot(list, "pc_list_after_drag_to_cnc_tree_" + std::to_string(mode));
        EXPECT_EQ(changedOutsideItems(list, before, after), 0);
        EXPECT_TRUE(list->isSelected(pcFile));
    }
    w.commandDoubles.listDrag = nullptr;
}

}  // namespace
}  // namespace qel::window::ui::test
