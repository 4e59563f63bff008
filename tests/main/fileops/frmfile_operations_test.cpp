// The PC file dialog's operations on temporary folders: delete, rename, create folder and
// paste by copy or move, with their questions, overwrite answers, refusals and failures.
#include "filefixture.h"

#include "foundation/errtext.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace qel::fileops::test {
namespace {

namespace stdfs = std::filesystem;
using C = FileControl;
using foundation::DropTargetNode;

// ErrText takes run-time error numbers, so errno is converted first. The tests look for this text
// inside a box instead of spelling it out.
std::string errorText(int err) { return foundation::ErrText(foundation::rtErrorFromErrno(err), 1033); }

// Answer codes for the scripted dialogs. kYesToAll is given only to the overwrite dialog in these
// tests.
constexpr int32_t kYes = 6, kNo = 7, kCancel = 2, kYesToAll = 1;

class OperationsTest : public FileTest {
protected:
    // A menu paste of the named files of clip/ with the clipboard mode (10 move, 11 copy).
    void clipboardOf(const std::vector<std::string>& names, int32_t mode) {
        pcSide.clipboard.items.clear();
        for (const std::string& n : names) {
            // The contents name the file, so a later read shows which source arrived at the
            // destination.
            file(clip + n, "data of " + n);
            pcSide.clipboard.items.push_back(clip + n);
        }
        // The folder is stored without its closing slash, as ".../clip", while the entries are
        // full paths.
        session.gClipboardFolder = clip.substr(0, clip.size() - 1);
        session.gClipboardMode = mode;
        // A kind of 6 or 7 left by an earlier row would make the paste a drop and pass over the
        // clipboard.
        session.gCommSourceKind = 0;
    }
    std::string clip;

    void SetUp() override {
        FileTest::SetUp();
        clip = work() + "/clip/";
        qel::test::makeDirs(clip);
    }
};

// ---- Delete ----

TEST_F(OperationsTest, OneFileIsDeletedWithoutAQuestion) {
    file(pc + "a b*.nc");
    file(pc + "a b.nc");
    listFolder(pc, {"a b*.nc"});
    load(3);
    core->cmdOK_Click();
    EXPECT_FALSE(exists(pc + "a b*.nc"));
    EXPECT_TRUE(exists(pc + "a b.nc"));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"The 1 files have been deleted."}));
    EXPECT_TRUE(session.gPcListChanged);
    EXPECT_EQ(view->closed, 1);
}

// The folder holds a symbolic link to a folder outside it. Removing the link itself is right;
// following it would delete keep.nc. The tree node of the deleted folder goes too, and the node of
// other/ stays.
TEST_F(OperationsTest, AFolderIsAskedForAndItsLinksGoAsLinks) {
    const std::string outside = work() + "/outside/";
    file(outside + "keep.nc");
    file(pc + "sub/inner/x.nc");
    stdfs::create_directory_symlink(outside, pc + "sub/link");
    pcSide.treeNodes = {pc + "sub/", pc + "other/"};
    listFolder(pc, {"sub/"});
    prompt.answer(kYes);
    load(3);
    core->cmdOK_Click();
    EXPECT_FALSE(exists(pc + "sub"));
    EXPECT_EQ(read(outside + "keep.nc"), "O1\nM30\n");
    EXPECT_EQ(pcSide.removedNodes, (std::vector<std::string>{pc + "sub/"}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "Are you sure you want to delete the Folder and delete all its contents?",
                              "The files and the folders have been deleted."}));
}

// Items run in list order: a.nc, b.nc, sub/. The result counts the items deleted. In the third row
// the answers mean: confirm each, keep a.nc, delete b.nc, delete sub/, and yes to the folder's own
// question, which makes 2.
TEST_F(OperationsTest, SeveralItemsAskFirstWhetherToConfirmEach) {
    struct Row {
        std::vector<int32_t> answers;
        std::vector<bool> left;  // a.nc, b.nc, sub
        int result;
    } rows[] = {
        // Cancel in the first question deletes nothing.
        {{kCancel}, {true, true, true}, 0},
        // No: only the folder is asked about.
        {{kNo, kNo}, {false, false, true}, 2},
        // Yes: each item, then the folder's own question.
        {{kYes, kNo, kYes, kYes, kYes}, {true, false, false}, 2},
        // Cancel on an item ends the run.
        {{kYes, kYes, kCancel}, {false, true, true}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answers.size());
        // Earlier rows have deleted some of these, so each row puts all three back before it
        // starts.
        file(pc + "a.nc");
        file(pc + "b.nc");
        file(pc + "sub/c.nc");
        listFolder(pc, {"a.nc", "b.nc", "sub/"});
        prompt.clear();
        for (int32_t a : r.answers) prompt.answer(a);
        load(3);
        EXPECT_EQ(core->Run_FileDelete(), r.result);
        EXPECT_EQ(prompt.requests().at(0).text, "Do you need the confirmative message for deleting?");
        EXPECT_EQ(exists(pc + "a.nc"), r.left[0]);
        EXPECT_EQ(exists(pc + "b.nc"), r.left[1]);
        EXPECT_EQ(exists(pc + "sub"), r.left[2]);
        // The lock must be off again on all four ways out, the two cancelled runs included.
        EXPECT_FALSE(core->mBusy);
    }
}

TEST_F(OperationsTest, AFailedDeleteOffersToGoOnExceptOnTheLastItem) {
    for (const char* n : {"a.nc", "b.nc", "c.nc"}) file(pc + n);
    fs.failUnlink[pc + "a.nc"] = EACCES;
    fs.failUnlink[pc + "c.nc"] = EBUSY;
    listFolder(pc, {"a.nc", "b.nc", "c.nc"});
    prompt.answer(kNo);   // no confirmation per item
    prompt.answer(kYes);  // go on after a.nc
    load(3);
    core->cmdOK_Click();
    const auto& req = prompt.requests();
    ASSERT_EQ(req.size(), 4u);
    EXPECT_EQ(req[1].title, "Fail to delete File");
    // The mask keeps the part of the flags that holds the buttons and drops the icon bits, such as
    // 48.
    EXPECT_EQ(req[1].flags & 0xF, 4);  // Yes, No
    EXPECT_NE(req[1].text.find(errorText(EACCES)), std::string::npos);
    EXPECT_NE(req[1].text.find("a.nc"), std::string::npos);
    EXPECT_EQ(req[2].flags & 0xF, 0);  // the last: OK only
    EXPECT_NE(req[2].text.find("c.nc"), std::string::npos);
    EXPECT_EQ(req[3].text, "The 1 files have been deleted.");
    EXPECT_FALSE(exists(pc + "b.nc"));

    // No after a failure ends the run.
    file(pc + "b.nc");
    prompt.clear();
    prompt.answer(kNo);
    prompt.answer(kNo);
    load(3);
    EXPECT_EQ(core->Run_FileDelete(), 0);
    EXPECT_TRUE(exists(pc + "b.nc"));
}

// The status bar says what the dialog is busy with, but nothing while a box asks the user.
TEST_F(OperationsTest, TheStatusBarSaysNothingWhileABoxIsUp) {
    for (const char* n : {"a.nc", "b.nc"}) file(pc + n);
    fs.failUnlink[pc + "a.nc"] = EACCES;
    listFolder(pc, {"a.nc", "b.nc"});
    prompt.answer(kNo);   // no confirmation per item
    prompt.answer(kYes);  // go on after a.nc
    std::vector<std::string> underBoxes;
    // The hook runs as a box comes up and notes the status text of that moment. The three entries
    // belong to the opening question, the failure of a.nc and the result.
    prompt.onShow = [&](const std::string&) {
        underBoxes.push_back(view->statusTexts.empty() ? "" : view->statusTexts.back());
    };
    load(3);
    core->cmdOK_Click();
    // The hook refers to the local underBoxes, so it is taken out before that vector goes away.
    prompt.onShow = nullptr;
    ASSERT_EQ(prompt.requests().size(), 3u);
    EXPECT_EQ(underBoxes, (std::vector<std::string>{"", "", ""}));
    EXPECT_FALSE(exists(pc + "b.nc"));
}

// The click arrives through the event pump in the middle of the run. The item in hand, a.nc, is
// still finished, so the result is 1 and b.nc stays.
TEST_F(OperationsTest, CancelDuringARunStopsAfterTheNextItemDone) {
    for (const char* n : {"a.nc", "b.nc", "c.nc"}) file(pc + n);
    listFolder(pc, {"a.nc", "b.nc", "c.nc"});
    prompt.answer(kNo);
    load(3);
    pump.atPump(1, [this] { core->cmdCAN_Click(); });
    // Called directly because cmdOK_Click would close the dialog after the run, and the check of
    // closed could not tell who closed it.
    EXPECT_EQ(core->Run_FileDelete(), 1);
    EXPECT_EQ(view->closed, 0);  // busy: Cancel only asks the run to stop
    EXPECT_TRUE(exists(pc + "b.nc"));
}

// ---- Rename and create folder ----

TEST_F(OperationsTest, RenameChangesTheNameAndDropsAFoldersTreeNode) {
    file(pc + "old.nc");
    file(pc + "dir/x.nc");
    pcSide.treeNodes = {pc + "dir/"};
    listFolder(pc, {"old.nc", "dir/"});
    struct Row {
        int focused;
        std::string newName;
        std::vector<std::string> removed;
    } rows[] = {{0, "new name.nc", {}}, {1, "dir2", {pc + "dir/"}}};
    for (const Row& r : rows) {
        pcSide.focused = r.focused;
        load(4);
        view->setText(C::txtDestination, r.newName);
        core->cmdOK_Click();
        EXPECT_EQ(view->closed, 1);
        EXPECT_TRUE(exists(pc + r.newName));
        // The list in memory still holds the old name after the rename, which gives the path that
        // must no longer exist.
        EXPECT_FALSE(exists(pc + mainWindow.pcList.items[static_cast<std::size_t>(r.focused)].text));
        EXPECT_EQ(pcSide.removedNodes, r.removed);
        EXPECT_TRUE(session.gPcListChanged);
    }
    EXPECT_TRUE(exists(pc + "dir2/x.nc"));
}

// A result of -1 leaves the dialog open with OK off until the name is corrected, and 0 closes it.
// "PROG.NC" is refused because it differs from "Prog.nc" only in case. For a taken name, No goes
// back to typing and Cancel gives the rename up. Neither file may change in any row.
TEST_F(OperationsTest, RenameRefusesWhatNeedsCorrecting) {
    file(pc + "Prog.nc");
    file(pc + "taken.nc", "keep");
    listFolder(pc, {"Prog.nc"});
    pcSide.focused = 0;
    struct Row {
        std::string newName;
        std::vector<int32_t> overwriteAnswers;
        int result;
        std::string box;  // empty: the overwrite notice
    } rows[] = {
        {"", {}, -1, "Input a new name."},
        {"PROG.NC", {}, -1, "Input a different file name from the source file name."},
        {"taken.nc", {kNo}, -1, ""},
        {"taken.nc", {kCancel}, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.newName);
        prompt.clear();
        overwrite.shown.clear();
        overwrite.answers.assign(r.overwriteAnswers.begin(), r.overwriteAnswers.end());
        load(4);
        view->setText(C::txtDestination, r.newName);
        core->cmdOK_Click();
        if (r.box.empty()) {
            ASSERT_EQ(overwrite.shown.size(), 1u);
            EXPECT_EQ(overwrite.shown[0].gMsgMode, 1);
            // The kind is 2 for a rename; in the tests below a copy gives 3 and creating a folder
            // gives 5.
            EXPECT_EQ(overwrite.shown[0].gMsgOpKind, 2);
            EXPECT_EQ(overwrite.shown[0].gMsgDestFile, pc + "taken.nc");
        } else {
            EXPECT_EQ(boxTexts(), (std::vector<std::string>{r.box}));
        }
        EXPECT_EQ(view->closed, r.result == 0 ? 1 : 0);
        if (r.result < 0) {
            EXPECT_FALSE(view->isEnabled(C::cmdOK));
        }
        EXPECT_TRUE(exists(pc + "Prog.nc"));
        EXPECT_EQ(read(pc + "taken.nc"), "keep");
    }
}

// The names hold a separator, a control character or a dot name, and both rename (4) and create
// folder (5) must refuse them. The backslash is refused too, although the file system here would
// accept it as an ordinary character.
TEST_F(OperationsTest, TypedNamesThatAreNoPlainNameChangeNothing) {
    file(pc + "a.nc", "mine");
    file(pc + "sub/x.nc");
    listFolder(pc, {"a.nc"});
    pcSide.focused = 0;
    // With kind 0, no source, create folder does nothing at all, and the name check would not be
    // reached.
    session.gSourceKind = 6;
    // Everything under the work folder, to see that nothing moved or appeared anywhere.
    const auto tree = [this] {
        std::vector<std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(work())) out.push_back(e.path().string());
        // The iterator has no fixed order, so unsorted snapshots could differ without any change
        // on disk.
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = tree();
    const char* names[] = {"../escaped.nc", "sub/inner", "..", ".", "a\\b.nc", "new\nline", "tab\there"};
    for (const int32_t op : {4, 5}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::to_string(op) + " " + name);
            prompt.clear();
            overwrite.shown.clear();
            load(op);
            view->setText(C::txtDestination, name);
            core->cmdOK_Click();
            EXPECT_EQ(boxTexts(), std::vector<std::string>{text(750)});
            EXPECT_EQ(prompt.requests()[0].flags, foundation::kPromptWarning);
            EXPECT_TRUE(overwrite.shown.empty());
            EXPECT_EQ(view->closed, 0);
            EXPECT_FALSE(session.gPcListChanged);
            EXPECT_EQ(tree(), before);
            // Nothing started: no "starts renaming" or "starts creating", not even behind
            // the box.
            for (const std::string& shown : view->statusTexts) EXPECT_EQ(shown, "");
        }
    }
    // The snapshots compare paths only, so the contents are checked on their own.
    EXPECT_EQ(read(pc + "a.nc"), "mine");
}

// The hook creates b.nc after the core has found the name free and just before the real rename.
// The call that does not replace then fails, and the core shows the same notice as for a name that
// was taken from the start. A plain rename would have lost "theirs".
TEST_F(OperationsTest, RenameNeverReplacesANameThatTurnsUpAfterTheCheck) {
    file(pc + "a.nc", "mine");
    listFolder(pc, {"a.nc"});
    pcSide.focused = 0;
    fs.beforeNoReplaceRename = [this](const std::string& to) { file(to, "theirs"); };
    overwrite.answers = {kNo};
    load(4);
    view->setText(C::txtDestination, "b.nc");
    core->cmdOK_Click();
    EXPECT_EQ(read(pc + "a.nc"), "mine");
    EXPECT_EQ(read(pc + "b.nc"), "theirs");
    ASSERT_EQ(overwrite.shown.size(), 1u);
    EXPECT_EQ(overwrite.shown[0].gMsgMode, 1);
    EXPECT_EQ(view->closed, 0);
}

// The failure stays registered, so both clicks meet it on the same dialog. Yes keeps the dialog
// open for another name, and No closes it. Nothing was renamed, so the list is not marked as
// changed.
TEST_F(OperationsTest, AFailedRenameAsksWhetherToCorrect) {
    file(pc + "a.nc");
    listFolder(pc, {"a.nc"});
    pcSide.focused = 0;
    fs.failRenameTo[pc + "b.nc"] = EACCES;
    prompt.answer(kYes);
    load(4);
    view->setText(C::txtDestination, "b.nc");
    core->cmdOK_Click();
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].title, "Fail to rename File");
    EXPECT_EQ(view->closed, 0);
    prompt.answer(kNo);
    core->cmdOK_Click();
    EXPECT_EQ(view->closed, 1);
    EXPECT_FALSE(session.gPcListChanged);
}

// The taken name belongs to a regular file, so a folder cannot be made there, and the last check
// shows that the file was not replaced. No leaves the dialog open for another name, while Cancel
// closes it.
TEST_F(OperationsTest, CreateFolderMakesOneAndRefusesATakenName) {
    file(pc + "taken");
    struct Row {
        int32_t sourceKind;
        std::string name;
        int32_t answer;
        bool made;
        int closed;
    } rows[] = {
        {6, "new folder", 0, true, 1},
        {1, "second", 0, true, 1},
        {0, "never", 0, false, 1},  // no source: nothing is done
        {6, "taken", kNo, false, 0},
        {6, "taken", kCancel, false, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        session.gSourceKind = r.sourceKind;
        overwrite.shown.clear();
        overwrite.answers = {r.answer};
        load(5);
        view->setText(C::txtDestination, r.name);
        core->cmdOK_Click();
        EXPECT_EQ(stdfs::is_directory(pc + r.name), r.made);
        EXPECT_EQ(view->closed, r.closed);
        if (r.name == "taken") {
            ASSERT_EQ(overwrite.shown.size(), 1u);
            EXPECT_EQ(overwrite.shown[0].gMsgOpKind, 5);
        }
        // Made or refused, nothing says the creation is still under way.
        ASSERT_FALSE(view->statusTexts.empty());
        EXPECT_EQ(view->statusTexts.back(), "");
    }
    EXPECT_TRUE(stdfs::is_regular_file(pc + "taken"));
}

// ---- Paste ----

TEST_F(OperationsTest, AMenuCopyPastesIntoTheListsFolderAndKeepsTheClipboard) {
    clipboardOf({"a.nc", "b.nc"}, 11);
    listFolder(dst, {});
    pcSide.treeSelected = DropTargetNode{dst, work() + "/", "dst"};
    load(12);
    core->cmdOK_Click();
    EXPECT_EQ(read(dst + "a.nc"), "data of a.nc");
    EXPECT_EQ(read(dst + "b.nc"), "data of b.nc");
    EXPECT_TRUE(exists(clip + "a.nc"));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"The 2 files have been copied."}));
    EXPECT_EQ(pcSide.clipboard.count(), 2);
    EXPECT_TRUE(session.gPcListChanged);
}

// Code 28 pastes into the folder item dst/sub and code 44 into the tree node. Menu pastes read
// from clip/ and drops from the PC list. The changed flag does not simply follow a move: the last
// row, a menu copy into a tree node, sets it as well.
TEST_F(OperationsTest, PastesReachTheirDestinations) {
    struct Row {
        int16_t op;
        int16_t sourceKind;  // 0 menu, 6 drop move, 7 drop copy
        int32_t clipboardMode;
        std::string destination;
        bool moved;
        bool listChanged;
    } rows[] = {
        {28, 0, 11, "dst/sub/", false, false},
        {28, 7, 0, "dst/sub/", false, false},
        {28, 6, 0, "dst/sub/", true, true},
        {44, 0, 10, "node/", true, true},
        {44, 7, 0, "node/", false, false},
        {44, 0, 11, "node/", false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.op) + "/" + std::to_string(r.sourceKind));
        // The rows reuse the name p.nc, and a leftover at the destination would bring up the
        // overwrite dialog.
        stdfs::remove_all(dst);
        stdfs::remove_all(work() + "/node");
        qel::test::makeDirs(dst + "sub");
        qel::test::makeDirs(work() + "/node");
        session.gPcListChanged = false;
        prompt.clear();
        std::string from;
        if (r.sourceKind == 0) {
            clipboardOf({"p.nc"}, r.clipboardMode);
            from = clip;
            listFolder(dst, {"sub/"});
            // There is no drop target for a menu paste, so code 28 has to find its folder through
            // the list's only item, sub/ at index 0.
            pcSide.focused = 0;
            session.gDropTargetItem.reset();
            pcSide.treeSelected = DropTargetNode{work() + "/node/", work() + "/", "node"};
        } else {
            file(pc + "p.nc", "data of p.nc");
            // A drop takes files only, so skipped/ is passed over and the result box still speaks
            // of 1 file.
            listFolder(pc, {"p.nc", "skipped/"});
            from = pc;
            session.gCommSourceKind = r.sourceKind;
            session.gDropTargetItem = r.op == 28 ? DropTargetNode{dst + "sub", dst, "sub"}
                                                 : DropTargetNode{work() + "/node/", work() + "/", "node"};
            // The list shows the destination's parent for a drop on an item.
            if (r.op == 28) mainWindow.pcList.tagText = dst;
        }
        load(r.op);
        ASSERT_FALSE(core->unloaded());
        core->cmdOK_Click();
        EXPECT_EQ(read(work() + "/" + r.destination + "p.nc"), "data of p.nc");
        EXPECT_EQ(exists(from + "p.nc"), !r.moved);
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{r.moved ? "The 1 files have been moved."
                                                                 : "The 1 files have been copied."}));
        EXPECT_EQ(session.gPcListChanged, r.listChanged);
        // A move's clipboard is used up; a copy's stays for another paste.
        if (r.sourceKind == 0) {
            EXPECT_EQ(pcSide.clipboard.count(), r.moved ? 0 : 1);
        }
        if (r.op == 44) {
            EXPECT_EQ(view->caption(C::lblDestinationPath), "  node");
        }
    }
}

// The alias row shows that the folders are compared by what they resolve to and not by their
// spelling. Otherwise the file would meet itself at the destination. The refusal comes before any
// overwrite question, and the folder keeps its one entry.
TEST_F(OperationsTest, APasteIntoItsOwnFolderIsRefusedAlsoThroughALink) {
    stdfs::create_directory_symlink(clip, work() + "/alias");
    struct Row {
        std::string listFolder;
        int32_t mode;
        std::string box;
    } rows[] = {
        {"clip", 11, "The source and destination are the same."},
        {"alias", 10, "The source and destination are the same."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.listFolder);
        prompt.clear();
        clipboardOf({"a.nc"}, r.mode);
        listFolder(work() + "/" + r.listFolder + "/", {});
        // The tree selection names x/, yet the paste is refused as the same folder: code 12 goes
        // into the folder the list shows.
        pcSide.treeSelected = DropTargetNode{work() + "/x/", work() + "/", "x"};
        load(12);
        core->cmdOK_Click();
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{r.box}));
        EXPECT_EQ(read(clip + "a.nc"), "data of a.nc");
        EXPECT_EQ(entries(clip), (std::vector<std::string>{"a.nc"}));
        EXPECT_TRUE(overwrite.shown.empty());
        EXPECT_EQ(view->closed, 1);
    }
}

TEST_F(OperationsTest, TheOverwriteAnswersDecideItemByItem) {
    clipboardOf({".hidden", "a.nc", "b.nc", "c.nc", "d.nc", "folder.nc"}, 11);
    file(dst + ".hidden", "old");
    file(dst + "a.nc", "old");
    file(dst + "b.nc", "old");
    file(dst + "c.nc", "old");
    qel::test::makeDirs(dst + "folder.nc");
    listFolder(dst, {});
    pcSide.treeSelected = DropTargetNode{dst, work() + "/", "dst"};
    // .hidden: the notice, OK skips; a.nc: No; b.nc: Yes; c.nc: Yes to All; then the
    // folder destination is passed over silently and d.nc (new) is copied.
    overwrite.answers = {kNo, kNo, kYes, kYesToAll};
    load(12);
    // The three are b.nc and c.nc, overwritten, and d.nc, which is new. The skipped .hidden and
    // a.nc do not count, nor does folder.nc, whose destination is a folder.
    EXPECT_EQ(core->Run_FileCopy(), 3);
    ASSERT_EQ(overwrite.shown.size(), 4u);
    // The hidden file gets mode 1, a notice that offers no overwriting, while a.nc gets the real
    // question in mode 0.
    EXPECT_EQ(overwrite.shown[0].gMsgMode, 1);
    EXPECT_EQ(overwrite.shown[1].gMsgMode, 0);
    EXPECT_EQ(overwrite.shown[1].gMsgOpKind, 3);
    EXPECT_EQ(overwrite.shown[1].gMsgDestFile, dst + "a.nc");
    // The size of the destination's contents "old", three bytes, handed over as text.
    EXPECT_EQ(overwrite.shown[1].gMsgDestSize, "3");
    EXPECT_EQ(overwrite.shown[1].gMsgSrcFile, clip + "a.nc");
    EXPECT_EQ(read(dst + ".hidden"), "old");
    EXPECT_EQ(read(dst + "a.nc"), "old");
    EXPECT_EQ(read(dst + "b.nc"), "data of b.nc");
    EXPECT_EQ(read(dst + "c.nc"), "data of c.nc");
    EXPECT_EQ(read(dst + "d.nc"), "data of d.nc");
    EXPECT_TRUE(stdfs::is_directory(dst + "folder.nc"));

    // Cancel ends the run with the count so far.
    stdfs::remove(dst + "d.nc");
    overwrite.shown.clear();
    // The second run meets the notice for .hidden first, and Cancel then comes at a.nc. Nothing
    // has been copied by then, so the count is 0 and d.nc is not made again.
    overwrite.answers = {kNo, kCancel};
    load(12);
    EXPECT_EQ(core->Run_FileCopy(), 0);
    EXPECT_FALSE(exists(dst + "d.nc"));
}

// Cancel at the overwrite question ends the run with nothing moved. There is no result box and the
// list is not marked as changed, but the dialog closes and the move's clipboard is used up all the
// same.
TEST_F(OperationsTest, AMoveEmptiesTheClipboardEvenWhenNothingMoved) {
    clipboardOf({"a.nc"}, 10);
    file(dst + "a.nc", "old");
    listFolder(dst, {});
    pcSide.treeSelected = DropTargetNode{dst, work() + "/", "dst"};
    overwrite.answers = {kCancel};
    load(12);
    core->cmdOK_Click();
    EXPECT_EQ(pcSide.clipboard.count(), 0);
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_FALSE(session.gPcListChanged);
    EXPECT_EQ(view->closed, 1);
}

// In the first row Yes allows the overwrite, but the rename fails and the old file must still be
// whole. The second row has no file in the way. EXDEV, a rename across file systems, is reported
// like the other error and is not turned into a copy followed by a delete.
TEST_F(OperationsTest, AFailedMoveLeavesBothFiles) {
    struct Row {
        bool existing;
        int err;
    } rows[] = {{true, EACCES}, {false, EXDEV}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.err);
        clipboardOf({"a.nc"}, 10);
        // Clears what the row before left; removing a file that does not exist is no error here.
        stdfs::remove(dst + "a.nc");
        if (r.existing) file(dst + "a.nc", "old");
        // Both kinds of rename in FaultyFs look in this map, so the failure is met whether or not
        // the core allows replacing.
        fs.failRenameTo[dst + "a.nc"] = r.err;
        listFolder(dst, {});
        pcSide.treeSelected = DropTargetNode{dst, work() + "/", "dst"};
        overwrite.answers = {kYes};
        prompt.clear();
        load(12);
        EXPECT_EQ(core->Run_FileMove(), 0);
        EXPECT_EQ(read(clip + "a.nc"), "data of a.nc");
        EXPECT_EQ(exists(dst + "a.nc"), r.existing);
        if (r.existing) {
            EXPECT_EQ(read(dst + "a.nc"), "old");
        }
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].title, "Fail to move File");
        EXPECT_NE(prompt.requests()[0].text.find(errorText(r.err)), std::string::npos);
    }
}

// Half of a.nc is written before the copy fails with EIO. The old file is still whole afterwards,
// so the new data cannot have been written straight over it. Yes in the failure box lets the run
// go on, and b.nc makes the count 1.
TEST_F(OperationsTest, ACopyFailingMidwayLeavesTheOldFileAndNoTemporary) {
    clipboardOf({"a.nc", "b.nc"}, 11);
    file(dst + "a.nc", "old");
    fs.failCopyMidway.insert(clip + "a.nc");
    listFolder(dst, {});
    pcSide.treeSelected = DropTargetNode{dst, work() + "/", "dst"};
    overwrite.answers = {kYes};
    prompt.answer(kYes);  // go on with b.nc
    load(12);
    EXPECT_EQ(core->Run_FileCopy(), 1);
    EXPECT_EQ(read(dst + "a.nc"), "old");
    // Exactly these two names: the half-written data has left no file of its own in the
    // destination.
    EXPECT_EQ(entries(dst), (std::vector<std::string>{"a.nc", "b.nc"}));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].title, "Fail to copy File");
    EXPECT_NE(prompt.requests()[0].text.find(clip + "a.nc"), std::string::npos);
}

}  // namespace
}  // namespace qel::fileops::test
