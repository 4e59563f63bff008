// The lists' mouse and keys in the window: the deselect rule, the pop-ups, the key commands
// under their guards, double clicks, column clicks and the in-place rename over FTP.
#include "listfixture.h"
#include "renamefixture.h"

#include "window/ftpconnection.h"
#include "window/menutable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTreeView>

namespace qel::window::ui::test {
namespace {

class ListInputTest : public ListWindowTest {
protected:
    void SetUp() override {
        ListWindowTest::SetUp();
        FrmQelMain& w = window();
        connectProgramMemory(1);
        QTreeWidgetItem* top = w.tvwSource->topLevelItem(0);
        pcNode = addNode(w.tvwSource, top, "/home/u/", "u");
        w.tvwSource->setCurrentItem(pcNode);
        w.lvwFile->setTag("/home/u/");
        for (const char* name : {"A.NC", "B.NC", "C.NC"}) addRow(w.lvwFile, name);
        pcFolder = addRow(w.lvwFile, "SUB", "/home/u/SUB");
        w.lvwNcFile->setTag("1/1/");
        addRow(w.lvwNcFile, "O0001");
        addRow(w.lvwNcFile, "O0002");
        w.activateWindow();
        QApplication::processEvents();
    }

    void key(FileListView* list, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(list->currentView(), static_cast<Qt::Key>(k), mods);
        QApplication::processEvents();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const RecordedCommand& c : commands) out.push_back(c.what);
        return out;
    }
    static void closeMenus(FrmQelMain& w) {
        for (const char* m : {kPcContextMenu, kNcContextMenu}) w.menuOf(m)->hide();
    }

    QTreeWidgetItem* pcNode = nullptr;
    int pcFolder = -1;
};

TEST_F(ListInputTest, ALeftClickOnEmptySpaceKeepsTheSelectionOnlyRightAfterTheFocusCame) {
    FrmQelMain& w = window();
    for (FileListView* list : {w.lvwFile, w.lvwNcFile}) {
        list->setSelected(0, true);
        w.lvwFile_GotFocus();  // as the focus event does
        QWidget* vp = list->currentView()->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, emptyPoint(list));
        EXPECT_TRUE(list->isSelected(0));
        EXPECT_FALSE(w.mListJustFocused);
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, emptyPoint(list));
        EXPECT_FALSE(list->isSelected(0));
        // A right click on empty space clears even right after the focus came.
        list->setSelected(1, true);
        w.lvwNcFile_GotFocus();
        QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, emptyPoint(list));
        EXPECT_FALSE(list->isSelected(1));
        closeMenus(w);
    }
    // The focus event of a list sets the flag.
    w.mListJustFocused = false;
    w.lvwFile->currentView()->setFocus();
    QApplication::processEvents();
    w.lvwNcFile->currentView()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(w.mListJustFocused);
}

// A plain click on a row of a selection leaves that row alone selected, in both lists and
// every mode; a press moved beyond the drag distance drags the whole selection.
TEST_F(ListInputTest, APlainClickInASelectionChoosesOneRowAndADragTakesThemAll) {
    FrmQelMain& w = window();
    addRow(w.lvwNcFile, "O0003");
    int selectedAtDrag = -1;
    int drags = 0;
    FileListView* dragged = nullptr;
    w.commandDoubles.listDrag = [&](const QMimeData& data) {
        ++drags;
        EXPECT_TRUE(data.hasFormat(FrmQelMain::kMimeDragText));
        selectedAtDrag = 0;
        for (int i = 0; i < dragged->itemCount(); ++i) selectedAtDrag += dragged->isSelected(i) ? 1 : 0;
    };
    auto selectThree = [](FileListView* list) {
        for (int i = 0; i < list->itemCount(); ++i) list->setSelected(i, i < 3);
        list->setFocusedRow(0);
    };
    auto selectedRows = [](FileListView* list) {
        std::vector<int> out;
        for (int i = 0; i < list->itemCount(); ++i)
            if (list->isSelected(i)) out.push_back(i);
        return out;
    };
    auto moveWithButton = [](QWidget* viewport, const QPoint& to) {
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    for (FileListView* list : {w.lvwFile, w.lvwNcFile}) {
        for (int mode : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(list == w.lvwFile ? "PC list, mode " : "CNC list, mode ") +
                         std::to_string(mode));
            list->setView(mode);
            QApplication::processEvents();
            QWidget* vp = list->currentView()->viewport();
            dragged = list;

            // Press and release without a move.
            selectThree(list);
            const QPoint at = rowPoint(list, 1);
            QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
            QApplication::processEvents();
            EXPECT_EQ(selectedRows(list), std::vector<int>{1});
            EXPECT_EQ(drags, 0);

            // Press and move beyond the drag distance: the three go.
            selectThree(list);
            QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
            const QPoint far = at + QPoint(QApplication::startDragDistance() + 2, 0);
            moveWithButton(vp, far);
            QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, far);
            QApplication::processEvents();
            EXPECT_EQ(drags, 1);
            EXPECT_EQ(selectedAtDrag, 3);
            EXPECT_EQ(selectedRows(list), (std::vector<int>{0, 1, 2}));
            drags = 0;
        }
    }
}

TEST_F(ListInputTest, RightReleasesOpenTheMenusBySourceAndConnection) {
    FrmQelMain& w = window();
    QMenu* pcMenu = w.menuOf(kPcContextMenu);
    QMenu* ncMenu = w.menuOf(kNcContextMenu);
    struct PcCase {
        int32_t kind;
        bool onItem;
        bool topNode;
        bool opens;
    } pcCases[] = {{1, false, false, true}, {6, false, false, true}, {3, false, false, false},
                   {3, true, false, true},  {1, true, true, false}};
    for (const PcCase& c : pcCases) {
        state().gSourceKind = c.kind;
        w.tvwSource->setCurrentItem(c.topNode ? w.tvwSource->topLevelItem(0) : pcNode);
        const QPoint at = c.onItem ? rowPoint(w.lvwFile, 0) : emptyPoint(w.lvwFile);
        QTest::mouseClick(w.lvwFile->currentView()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        EXPECT_EQ(pcMenu->isVisible(), c.opens) << c.kind << c.onItem << c.topNode;
        if (c.opens && c.onItem) {
            const QPoint global = w.lvwFile->currentView()->viewport()->mapToGlobal(at);
            EXPECT_LE((pcMenu->pos() - global).manhattanLength(), 2);
        }
        closeMenus(w);
    }
    struct NcCase {
        int32_t conn;
        const char* family;
        bool dataMode;
        bool onItem;
        bool opens;
    } ncCases[] = {{1, "OTHER", false, true, true},  {1, "OTHER", false, false, false},
                   {1, "KR64e", false, false, true}, {1, "KR64e", true, false, false},
                   {2, "OTHER", true, false, true},  {0, "KR64e", false, false, false}};
    for (const NcCase& c : ncCases) {
        state().gConnKind = c.conn;
        state().gCncFamily = c.family;
        state().gNcDataMode = c.dataMode;
        const QPoint at = c.onItem ? rowPoint(w.lvwNcFile, 0) : emptyPoint(w.lvwNcFile);
        QTest::mouseClick(w.lvwNcFile->currentView()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        EXPECT_EQ(ncMenu->isVisible(), c.opens) << c.conn << c.family << c.dataMode << c.onItem;
        closeMenus(w);
    }
    // A release places the next dialog at the pointer; a key puts it back to its own place.
    EXPECT_GT(state().gDialogOffsetX, 0);
    key(w.lvwNcFile, Qt::Key_Left);
    EXPECT_EQ(state().gDialogOffsetX, 0);
    EXPECT_EQ(state().gDialogOffsetY, 0);
}

TEST_F(ListInputTest, PcListKeysUnderTheSourceTreeGuard) {
    FrmQelMain& w = window();
    key(w.lvwFile, Qt::Key_Delete);  // nothing selected
    key(w.lvwFile, Qt::Key_C, Qt::ControlModifier);
    w.lvwFile->setSelected(1, true);
    key(w.lvwFile, Qt::Key_Delete);
    key(w.lvwFile, Qt::Key_C, Qt::ControlModifier);
    key(w.lvwFile, Qt::Key_X, Qt::ControlModifier);
    key(w.lvwFile, Qt::Key_V, Qt::ControlModifier);
    key(w.lvwFile, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    key(w.lvwFile, Qt::Key_F5);
    EXPECT_EQ(names(), (std::vector<std::string>{"pc8", "pc25", "pc24", "pc6", "refresh"}));

    // Below no node, or on a top node, only Esc, Shift+Esc and F5 act.
    commands.clear();
    w.tvwSource->setCurrentItem(w.tvwSource->topLevelItem(0));
    w.clipboard.pcNames.addItem("/home/u/A.NC");
    w.clipboard.pcFlags.push_back(false);
    for (int k : {Qt::Key_Delete, Qt::Key_F10}) key(w.lvwFile, k, k == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
    key(w.lvwFile, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(w.menuOf(kPcContextMenu)->isVisible());
    key(w.lvwFile, Qt::Key_Escape);
    EXPECT_EQ(w.clipboard.pcNames.count(), 0);
    key(w.lvwFile, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_FALSE(w.lvwFile->isSelected(1));
    key(w.lvwFile, Qt::Key_F5);
    EXPECT_EQ(names(), (std::vector<std::string>{"refresh"}));
}

TEST_F(ListInputTest, CncListKeysAndTheFolderMemoryGuard) {
    FrmQelMain& w = window();
    w.lvwNcFile->setSelected(0, true);
    key(w.lvwNcFile, Qt::Key_Delete);
    key(w.lvwNcFile, Qt::Key_C, Qt::ControlModifier);
    key(w.lvwNcFile, Qt::Key_X, Qt::ControlModifier);
    key(w.lvwNcFile, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(names(), (std::vector<std::string>{"nc8", "nc25", "nc24", "nc6"}));

    // A folder memory: its root folder is neither deleted, cut nor copied, but takes a
    // paste; the data server area takes nothing.
    commands.clear();
    state().gCncFamily = "KR64e";
    w.lvwNcFile->clearItems();
    w.lvwNcFile->setTag("1/");
    const int root = addRow(w.lvwNcFile, "CNC_MEM", "1/CNC_MEM/");
    w.lvwNcFile->setSelected(root, true);
    w.lvwNcFile->setFocusedRow(root);
    for (int k : {Qt::Key_C, Qt::Key_X, Qt::Key_V}) key(w.lvwNcFile, k, Qt::ControlModifier);
    key(w.lvwNcFile, Qt::Key_Delete);
    EXPECT_EQ(names(), (std::vector<std::string>{"nc6"}));
    commands.clear();
    w.lvwNcFile->clearItems();
    w.lvwNcFile->setTag("1/DATA_SV/");
    addRow(w.lvwNcFile, "F.NC");
    w.lvwNcFile->setSelected(0, true);
    for (int k : {Qt::Key_C, Qt::Key_X, Qt::Key_V}) key(w.lvwNcFile, k, Qt::ControlModifier);
    key(w.lvwNcFile, Qt::Key_Delete);
    EXPECT_TRUE(commands.empty());
}

TEST_F(ListInputTest, DeleteOnCncDataAsksTheDataCheckFirst) {
    FrmQelMain& w = window();
    state().gNcDataMode = true;
    w.lvwNcFile->setSelected(0, true);
    int16_t answer = 0;
    w.commandDoubles.deletableCheck = [&answer](int16_t& type) {
        type = 7;
        return answer;
    };
    struct Case {
        int16_t answer;
        std::string box;  // the text shown, empty for none
        bool deletes;
    } cases[] = {{2, "Select only one CNC data item to delete.", false},
                 {-1, "The selected CNC data cannot be deleted.", false},
                 {0, "", false},
                 {-2, "", false},
                 {1, "", true}};
    for (const Case& c : cases) {
        answer = c.answer;
        commands.clear();
        prompt().clear();
        key(w.lvwNcFile, Qt::Key_Delete);
        if (c.box.empty()) {
            EXPECT_TRUE(prompt().requests().empty()) << c.answer;
        } else {
            ASSERT_EQ(prompt().requests().size(), 1u) << c.answer;
            EXPECT_EQ(prompt().requests()[0].text, c.box);
            EXPECT_EQ(prompt().requests()[0].title, "CNC Data Delete");
        }
        EXPECT_EQ(commands.size(), c.deletes ? 1u : 0u) << c.answer;
    }
    EXPECT_EQ(state().gDeletableDataKind, 7);
}

TEST_F(ListInputTest, ADeleteFromTheKeyboardOpensItsDialogAtItsOwnPlace) {
    FrmQelMain& w = window();
    QTest::mouseClick(w.lvwFile->currentView()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(w.lvwFile, 1));
    ASSERT_GT(state().gDialogOffsetX, 0);
    ASSERT_TRUE(w.lvwFile->isSelected(1));
    key(w.lvwFile, Qt::Key_Delete);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].dialogX, 0);
    EXPECT_EQ(commands[0].dialogY, 0);
}

TEST_F(ListInputTest, ShiftF10OpensTheMenuAtTheFirstSelectedItemOrTheListCorner) {
    FrmQelMain& w = window();
    QMenu* menu = w.menuOf(kPcContextMenu);
    QAbstractItemView* view = w.lvwFile->currentView();
    // Two selected, the focus on the second: the first in list order counts.
    w.lvwFile->setSelected(1, true);
    w.lvwFile->setSelected(2, true);
    w.lvwFile->setFocusedRow(2);
    key(w.lvwFile, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu->isVisible());
    const QPoint centre = view->viewport()->mapToGlobal(view->visualRect(w.lvwFile->model()->index(1, 0)).center());
    EXPECT_LE((menu->pos() - centre).manhattanLength(), 2);
    screenshot(menu, "pc_context_menu_shift_f10");
    closeMenus(w);

    w.Deselect_AllItems(w.lvwFile);
    key(w.lvwFile, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_LE((menu->pos() - w.lvwFile->mapToGlobal(QPoint(0, 0))).manhattanLength(), 2);
    closeMenus(w);

    // The CNC list without a selection opens at its corner only on a folder memory or FTP.
    key(w.lvwNcFile, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_FALSE(w.menuOf(kNcContextMenu)->isVisible());
    state().gProtocol = "FTP";
    key(w.lvwNcFile, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(w.menuOf(kNcContextMenu)->isVisible());
    closeMenus(w);
}

TEST_F(ListInputTest, TheViewsOwnCopyNeverReachesTheSystemClipboard) {
    FrmQelMain& w = window();
    QGuiApplication::clipboard()->setText("before");
    w.lvwFile->setSelected(0, true);
    w.lvwNcFile->setSelected(0, true);
    w.tvwSource->setCurrentItem(w.tvwSource->topLevelItem(0));  // the PC command is guarded off
    key(w.lvwFile, Qt::Key_C, Qt::ControlModifier);
    key(w.lvwNcFile, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    // Other keys still reach the list: the arrows move its current item.
    w.lvwFile->setFocusedRow(0);
    key(w.lvwFile, Qt::Key_Right);
    EXPECT_EQ(w.lvwFile->focusedRow(), 1);
}

TEST_F(ListInputTest, DoubleClicksByItemAndOption) {
    FrmQelMain& w = window();
    QWidget* pc = w.lvwFile->currentView()->viewport();
    QWidget* nc = w.lvwNcFile->currentView()->viewport();
    QTest::mouseDClick(pc, Qt::LeftButton, Qt::NoModifier, emptyPoint(w.lvwFile));
    QTest::mouseDClick(nc, Qt::LeftButton, Qt::NoModifier, emptyPoint(w.lvwNcFile));
    for (int option : {0, 1, 2}) {
        state().gUpperFileListDblClick = option;
        QTest::mouseDClick(pc, Qt::LeftButton, Qt::NoModifier, rowPoint(w.lvwFile, 0));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"pc11", "pc12"}));
    EXPECT_FALSE(w.gInListDblClick);
    EXPECT_TRUE(prompt().requests().empty());

    state().gLowerFileListDblClick = 1;
    QTest::mouseDClick(nc, Qt::LeftButton, Qt::NoModifier, rowPoint(w.lvwNcFile, 0));
    ASSERT_EQ(prompt().requests().size(), 1u);
    EXPECT_EQ(prompt().requests()[0].text, "No Support");

    // A CNC folder on a data-server connection whose login is gone: the tree stays.
    state().gConnKind = 2;
    w.ftp().leave();
    const int folder = addRow(w.lvwNcFile, "PRG", "1/PRG/");
    QTreeWidgetItem* before = w.tvwFtp->currentItem();
    const std::string pathBefore = w.clsFtpTree->Path();
    QTest::mouseDClick(nc, Qt::LeftButton, Qt::NoModifier, rowPoint(w.lvwNcFile, folder));
    EXPECT_EQ(w.tvwFtp->currentItem(), before);
    EXPECT_EQ(w.clsFtpTree->Path(), pathBefore);
}

TEST_F(ListInputTest, APcFolderDoubleClickMovesThePcTree) {
    FrmQelMain& w = window();
    const std::string folder = work() + "/pc";
    std::filesystem::create_directories(folder + "/SUB");
    std::string login;
    ASSERT_TRUE(w.clsDTree->Create(nullptr, login, 0));
    w.lvwFile->clearItems();
    const int row = addRow(w.lvwFile, "SUB", folder + "/SUB");
    QTest::mouseDClick(w.lvwFile->currentView()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(w.lvwFile, row));
    ASSERT_NE(w.tvwSource->currentItem(), nullptr);
    EXPECT_EQ(w.tvwSource->currentItem()->text(0), "SUB");
}

TEST_F(ListInputTest, ColumnClicksSortThroughTheArrangeMenus) {
    FrmQelMain& w = window();
    w.Set_UpperListMode(4);
    w.Set_LowerListMode(4);
    QHeaderView* header = w.lvwFile->detailView()->header();
    emit header->sectionClicked(1);  // base column 1: type
    EXPECT_EQ(state().gUpperSortItem, 3);
    EXPECT_TRUE(w.menuItem("mnuViewUpperArrange", 2)->isChecked());
    emit header->sectionClicked(0);
    EXPECT_EQ(state().gUpperSortItem, 1);
    // A column past the sort items sorts nothing.
    emit header->sectionClicked(7);
    EXPECT_EQ(state().gUpperSortItem, 1);
    emit w.lvwNcFile->detailView()->header()->sectionClicked(2);  // size
    EXPECT_EQ(state().gLowerSortItem, 6);
}

using RenameTest = FtpRenameFixture<ListInputTest>;

TEST_F(RenameTest, TheServerRenamesAndRefusedNamesKeepTheOldOne) {
    FrmQelMain& w = window();
    // The same name and the refused ones never reach the server.
    EXPECT_FALSE(w.lvwNcFile_AfterLabelEdit("OLD.NC"));
    EXPECT_TRUE(prompt().requests().empty());
    for (const char* bad : {"", "../OUT.NC", "SUB/NEW.NC"}) {
        prompt().clear();
        EXPECT_TRUE(w.lvwNcFile_AfterLabelEdit(bad)) << bad;
        ASSERT_EQ(prompt().requests().size(), 1u) << bad;
        EXPECT_EQ(prompt().requests()[0].title, "Warning");
        EXPECT_EQ(prompt().requests()[0].text, "The file name is invalid.");
        EXPECT_EQ(prompt().requests()[0].flags, 48);
    }
    EXPECT_TRUE(exists("OLD.NC"));
    EXPECT_EQ(w.lvwNcFile->text(0), "OLD.NC");

    EXPECT_FALSE(w.lvwNcFile_AfterLabelEdit("NEW.NC"));
    EXPECT_TRUE(exists("NEW.NC"));
    EXPECT_FALSE(exists("OLD.NC"));
    EXPECT_EQ(w.lvwNcFile->text(0), "NEW.NC");

    // The server refuses a file it does not have.
    prompt().clear();
    w.lvwNcFile->setFocusedRow(1);
    EXPECT_TRUE(w.lvwNcFile_AfterLabelEdit("OTHER.NC"));
    EXPECT_EQ(prompt().requests().size(), 1u);
    EXPECT_EQ(w.lvwNcFile->text(1), "MISSING.NC");
}

TEST_F(RenameTest, AnEditStartsOnlyOnADataServerFolder) {
    FrmQelMain& w = window();
    QAbstractItemView* view = w.lvwNcFile->currentView();
    auto editors = [view] { return view->viewport()->findChildren<QLineEdit*>().size(); };
    view->edit(w.lvwNcFile->model()->index(0, 0));
    EXPECT_EQ(editors(), 1);
    // The editor's end goes through the rename.
    QLineEdit* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("EDITED.NC");
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename runs once the view has closed the editor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return exists("EDITED.NC"); }, 5000));
    EXPECT_EQ(w.lvwNcFile->text(0), "EDITED.NC");

    // On a CNC-memory connection no edit starts.
    state().gConnKind = 1;
    view->edit(w.lvwNcFile->model()->index(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(view->viewport()->findChildren<QLineEdit*>().size(), 0);
}

// A click that narrows a selection to its row only chooses; a click on the one selected row
// renames it once the double-click interval has passed, and a click elsewhere commits the
// new name.
TEST_F(RenameTest, AClickThatNarrowsTheSelectionStartsNoRename) {
    FrmQelMain& w = window();
    FileListView* list = w.lvwNcFile;
    QAbstractItemView* view = list->currentView();
    auto editors = [view] { return view->viewport()->findChildren<QLineEdit*>().size(); };
    list->setSelected(1, true);
    const QPoint at = rowPoint(list, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(list->isSelected(0));
    EXPECT_FALSE(list->isSelected(1));
    EXPECT_FALSE(list->labelEditPending());
    QApplication::processEvents();
    EXPECT_EQ(editors(), 0);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(list->labelEditPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editors() == 1; }, 10000));
    QLineEdit* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "NEW.NC");
    QTest::mouseClick(w.lvwFile->currentView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      emptyPoint(w.lvwFile));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editors() == 0; }, 10000));
    EXPECT_TRUE(exists("NEW.NC"));
    EXPECT_FALSE(exists("OLD.NC"));
    EXPECT_EQ(list->text(0), "NEW.NC");
}

// A click on the selected row, then, before the double-click interval has passed, a right
// click (the menu's Upload(U) in mind), another click, a key or a command: the rename the
// click asked for never starts, and the letter typed next renames nothing when a click
// elsewhere follows.
TEST_F(RenameTest, InputRightAfterAClickOnTheSelectedRowCancelsItsRename) {
    FrmQelMain& w = window();
    FileListView* list = w.lvwNcFile;
    QAbstractItemView* view = list->currentView();
    QWidget* vp = view->viewport();
    auto editors = [view] { return view->viewport()->findChildren<QLineEdit*>().size(); };
    struct Case {
        const char* what;
        std::function<void()> input;
    } cases[] = {
        {"a right click on the row",
         [&] { QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, rowPoint(list, 0)); }},
        {"a right click on another row",
         [&] { QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, rowPoint(list, 1)); }},
        {"the menu key", [&] { QTest::keyClick(view, Qt::Key_Menu); }},
        {"a key that types nothing", [&] { QTest::keyClick(view, Qt::Key_Shift); }},
        {"a typed letter", [&] { QTest::keyClick(view, Qt::Key_X); }},
        {"a click in the other list",
         [&] {
             QTest::mouseClick(w.lvwFile->currentView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                               rowPoint(w.lvwFile, 0));
         }},
        {"a command of a menu", [&] { w.clickMenu("mnuNcFileContextSub", 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt().clear();
        list->setSelected(1, false);
        list->setSelected(0, true);
        list->setFocusedRow(0);
        view->setFocus();
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, rowPoint(list, 0));
        ASSERT_TRUE(list->labelEditPending());
        c.input();
        EXPECT_FALSE(list->labelEditPending());
        closeMenus(w);
        // Whatever was pending has had its time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->labelEditPending(); }, 10000));
        QApplication::processEvents();
        EXPECT_EQ(editors(), 0);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : view, Qt::Key_U);
        QTest::mouseClick(w.lvwFile->currentView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          emptyPoint(w.lvwFile));
        QApplication::processEvents();
        EXPECT_TRUE(exists("OLD.NC"));
        EXPECT_FALSE(exists("u"));
        EXPECT_EQ(list->text(0), "OLD.NC");
        EXPECT_TRUE(prompt().requests().empty());
    }
    // A double click on the selected row runs its own command and asks for no rename.
    list->setSelected(1, false);
    list->setSelected(0, true);
    list->setFocusedRow(0);
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, rowPoint(list, 0));
    EXPECT_FALSE(list->labelEditPending());
    QApplication::processEvents();
    EXPECT_EQ(editors(), 0);
}

// The editor a click on the selected row opens shows as one in every mode: a frame round it,
// over the label, and its whole text selected (an editor without a frame, its text selected,
// looks just like the selected row), so that a typed letter replaces the name
// rather than going in where the click was.
TEST_F(RenameTest, TheEditorShowsItsFrameAndSelectedTextInEveryMode) {
    FrmQelMain& w = window();
    FileListView* list = w.lvwNcFile;
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        list->setView(mode);
        list->setSelected(1, false);
        list->setSelected(0, true);
        list->setFocusedRow(0);
        QAbstractItemView* view = list->currentView();
        view->setFocus();
        QApplication::processEvents();
        QWidget* vp = view->viewport();
        auto editor = [vp] { return shownEditor(vp); };
        const QRect label = view->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, inFirstName(list));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor() != nullptr; }, 10000));
        QLineEdit* line = editor();
        QApplication::processEvents();
        screenshot(list, "rename_editor_mode_" + std::to_string(mode));
        EXPECT_TRUE(line->hasFocus());
        EXPECT_EQ(line->selectedText().toStdString(), "OLD.NC");
        // Over the label, whole, inside the list; in the large-icon mode below the icon.
        EXPECT_TRUE(label.intersects(line->geometry()));
        EXPECT_GE(line->height(), line->sizeHint().height());
        EXPECT_TRUE(vp->rect().contains(line->geometry()));
        if (mode == 0) {
            EXPECT_GT(line->geometry().top(), label.center().y());
        }
        const EditorLook look = lookOf(vp->grab().toImage(), line);
        EXPECT_TRUE(look.framed);
        EXPECT_GT(look.selectedPixels, 0);
        QTest::keyClicks(line, "Z");
        EXPECT_EQ(line->text().toStdString(), "Z");
        QTest::keyClick(line, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor() == nullptr; }, 10000));
        EXPECT_EQ(list->text(0), "OLD.NC");
    }
    EXPECT_TRUE(exists("OLD.NC"));
    EXPECT_TRUE(prompt().requests().empty());
}

}  // namespace
}  // namespace qel::window::ui::test
