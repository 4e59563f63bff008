// The File menu of the window in this process: which commands it offers, where its Paste
// goes, the PC file dialog reached through it, and Exit.
#include "window/ui/frmqelmain.h"
#include "windowsession.h"

#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "platform/profile.h"

#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/uiapp.h"
#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using qel::test::readFile;
using qel::test::writeFile;

// Runs a real main window over a throwaway configuration and checks its File menu by clicking the
// menu items in process. SetUp lays down the folders and the config file before the window loads,
// then points the session at a PC folder. The tests bring the tree and list into a wanted state
// through selectFolderNode and listRows, click an item, and read the outcome from the menu, the
// recorded dialog calls, the prompts, the disk or the log. The tree node and the list's tag both
// carry the same folder, pc, so the two sides agree on where a command acts.
class FileMenuTest : private test::WithApp, public test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        const std::string data = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(data);
        fs::create_directories(data + "/Setting");
        app = work() + "/app";
        fs::create_directories(app + "/Log");
        configFile = data + "/Setting/QelConfig.txt";
        // AppFolder leads to the app folder made above, which is why the exit test looks for the
        // program's log under app + "/Log".
        writeFile(configFile, "[Install]\nConfVersion=1.5\nAppFolder=" + app +
                                  "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=1\n000=Other@OTHER@OTHER\n");
        profile::clearCache();
        pc = work() + "/pc/";
        fs::create_directories(pc);
        run = std::make_unique<WindowSession>();
        ASSERT_EQ(run->load(), -1);
        // Set after load(), so these values stand over whatever loading left in the session.
        w().session().gSourceKind = foundation::kSourceMyComputer;
        w().session().gPcFolder = pc;
    }

    void TearDown() override {
        // The window goes first, while the environment it was loaded in still stands.
        run.reset();
        QelEnvTest::TearDown();
    }

    FrmQelMain& w() { return run->window; }

    // A folder node below the PC tree's top, made current.
    void selectFolderNode() {
        QTreeWidgetItem* top = w().tvwSource->topLevelItem(0);
        // The parent item owns the new node, so nothing here deletes it. Each call adds another
        // node.
        auto* node = new QTreeWidgetItem(top, QStringList{"pc"});
        node->setData(0, foundation::ui::kNodeKeyRole, QString::fromStdString(pc));
        w().tvwSource->setCurrentItem(node);
    }
    // The PC list: names ending in "/" are folders; selected by index, focus on one.
    void listRows(const std::vector<std::string>& names, const std::vector<int>& selected, int focused) {
        FileListView* l = w().lvwFile;
        l->clearItems();
        l->setTag(QString::fromStdString(pc));
        for (const std::string& n : names) {
            // Names must not be empty, as back() needs a character. "d/" becomes a row with text
            // "d" and tag "DIR"; "a.nc" keeps its text and gets an empty tag.
            const bool folder = n.back() == '/';
            FileListRow row;
            row.text = QString::fromStdString(folder ? n.substr(0, n.size() - 1) : n);
            row.tag = folder ? "DIR" : "";
            l->addItem(row);
        }
        l->setFocusedRow(focused);
        // Clearing every row after the focus is set leaves exactly the rows in selected chosen,
        // whatever the focus change did to the selection.
        for (int i = 0; i < l->itemCount(); ++i) l->setSelected(i, false);
        for (int i : selected) l->setSelected(i, true);
    }
    std::vector<int> enabledItems() {
        // Opening the menu runs the enable pass; without this click the states read below would be
        // stale.
        w().clickMenu("mnuFile", -1);
        std::vector<int> on;
        // Reported in this ascending order, so expected lists must be ascending too.
        for (int i : {4, 5, 6, 8, 9, 11, 12, 14, 31})
            if (w().menuItem("mnuFileSub", static_cast<int16_t>(i))->isEnabled()) on.push_back(i);
        return on;
    }

    std::unique_ptr<WindowSession> run;
    std::string app;
    std::string configFile;
    std::string pc;
};

TEST_F(FileMenuTest, TheEnablePassFollowsTreeSelectionSourceAndClipboard) {
    // Rows differ in few inputs, so each shows a rule. With a focused, selected file, dblClick 1
    // enables 11 and 2 enables 12. In "file selected, not focused", row 1 is selected but row 0
    // has the focus, so both stay off while 4 and 5 are on.
    struct Row {
        std::string name;
        bool topNode;
        int32_t sourceKind;
        bool clipboard;
        int32_t dblClick;
        std::vector<std::string> rows;
        std::vector<int> selected;
        int focused;
        std::vector<int> on;
    } rows[] = {
        {"top node: every file command off", true, 6, true, 1, {"a.nc"}, {0}, 0, {31}},
        {"focused file, view", false, 6, true, 1, {"a.nc"}, {0}, 0, {4, 5, 6, 8, 9, 11, 14, 31}},
        {"focused file, edit", false, 6, false, 2, {"a.nc"}, {0}, 0, {4, 5, 8, 9, 12, 14, 31}},
        {"file selected, not focused", false, 1, false, 1, {"a.nc", "b.nc"}, {1}, 0, {4, 5, 8, 9, 14, 31}},
        {"folders only", false, 6, false, 1, {"d/", "a.nc"}, {0}, 0, {8, 9, 14, 31}},
        {"nothing selected", false, 5, true, 1, {"a.nc"}, {}, 0, {6, 14, 31}},
        {"no source", false, 0, true, 1, {"a.nc"}, {0}, 0, {4, 5, 8, 9, 11, 31}},
    };
    selectFolderNode();
    // Kept because the first row makes the top node current, and later rows must return to this
    // one.
    QTreeWidgetItem* child = w().tvwSource->currentItem();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        w().tvwSource->setCurrentItem(r.topNode ? w().tvwSource->topLevelItem(0) : child);
        w().session().gSourceKind = r.sourceKind;
        w().session().gUpperFileListDblClick = r.dblClick;
        w().clipboard.pcNames.items = r.clipboard ? std::vector<std::string>{work() + "/x.nc"} : std::vector<std::string>{};
        listRows(r.rows, r.selected, r.focused);
        // A non-zero start value proves that opening the menu resets the offset.
        w().session().gDialogOffsetX = 99;
        EXPECT_EQ(enabledItems(), r.on);
        EXPECT_EQ(w().session().gDialogOffsetX, 0);
    }
}

TEST_F(FileMenuTest, PasteGoesToTheListOrTheTreeByTheActiveControl) {
    w().clipboard.pcNames.items = {work() + "/clip/a.nc"};
    selectFolderNode();
    listRows({"a.nc"}, {}, -1);
    QApplication::setActiveWindow(&w());
    w().commandDialogs.frmFile = [] {};
    struct Row {
        QWidget* focus;
        int16_t code;
    } rows[] = {{w().lvwFile->currentView(), 12}, {w().tvwSource, 44}};
    for (const Row& r : rows) {
        r.focus->setFocus();
        // Focus may arrive only after events have run, and Paste picks its target by it, so the
        // click waits.
        QTRY_COMPARE(QApplication::focusWidget(), r.focus);
        w().frmFileCalls.clear();
        w().clickMenu("mnuFileSub", 6);
        // Comparing the whole list also proves that there was a single call: 12 from the list, 44
        // from the tree.
        EXPECT_EQ(w().frmFileCalls, (std::vector<int16_t>{r.code}));
    }
}

TEST_F(FileMenuTest, DeleteFromTheMenuRunsThroughTheDialog) {
    writeFile(pc + "a.nc", "x");
    selectFolderNode();
    listRows({"a.nc"}, {0}, 0);
    qel::test::ModalAnswerer answerer;
    // Queued before the click, which does not return until the modal dialog is closed.
    answerer.answer("cmdOK");
    w().clickMenu("mnuFileSub", 8);
    // Nothing pending means the dialog did open and took its OK.
    EXPECT_EQ(answerer.pending(), 0);
    EXPECT_FALSE(qel::test::fileExists(pc + "a.nc"));
    ASSERT_FALSE(run->prompt.requests().empty());
    EXPECT_EQ(run->prompt.requests().back().text, "The 1 files have been deleted.");
    EXPECT_EQ(run->prompt.requests().back().title, "Delete File");
    EXPECT_EQ(w().session().gPcOpCode, 0);
}

TEST_F(FileMenuTest, ExitSavesTheSettingsAndEnds) {
    w().Set_UpperListMode(3);
    w().clickMenu("mnuFileSub", 31);
    EXPECT_FALSE(w().isVisible());
    const auto log = foundation::test::logTexts(app + "/Log/QelMain.txt");
    EXPECT_NE(std::find(log.begin(), log.end(), "Window settings saved"), log.end());
    EXPECT_EQ(log.back(), "======= QelMain.exe is terminated ========");
    // SetUp's file has no such section, so finding it shows that Exit wrote to the file.
    EXPECT_NE(readFile(configFile).find("[ComDisplay]"), std::string::npos);
}

}  // namespace
}  // namespace qel::window::ui
