// The PC file dialog's frame without widgets: captions and source lists by operation, the
// execution guard, the layout with a fixed text metric, the resize rules, the boxes, the
// status texts and the lock of the inputs.
#include "filefixture.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace qel::fileops::test {
namespace {

using C = FileControl;
using foundation::DropTargetNode;

class FrameTest : public FileTest {};

// For the paste codes 12, 28 and 44 the operation alone does not settle the wording. Clipboard
// mode 10 gives Move and 11 gives Copy, but a source kind of 6 or 7 decides first: the last row
// has mode 10 and still reads "Copy File" because its kind is 7.
TEST_F(FrameTest, CaptionsFollowTheOperationAndTheKindOfPaste) {
    struct Row {
        int16_t op;
        int16_t sourceKind;
        int32_t clipboardMode;
        std::string caption, source, destination, ok;
    };
    const Row rows[] = {
        {3, 0, 0, "Delete File", "Deleting File:", "", "Delete(&D)"},
        {4, 0, 0, "Rename File", "Original Name:", "New Name:", "Change(&O)"},
        {5, 0, 0, "Create Folder", "", "New Name:", "Create(&O)"},
        {12, 0, 10, "Move File", "From:", "To:", "Move(&M)"},
        {28, 0, 11, "Copy File", "From:", "To:", "Copy(&O)"},
        {44, 6, 0, "Move File", "From:", "To:", "Move(&M)"},
        {44, 7, 10, "Copy File", "From:", "To:", "Copy(&O)"},
    };
    // A paste without a destination unloads the dialog, so both the tree node and the drop target
    // are set for the paste rows.
    pcSide.treeSelected = DropTargetNode{pc, work() + "/", "pc"};
    session.gDropTargetItem = DropTargetNode{pc, work() + "/", "pc"};
    session.gClipboardFolder = pc;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        session.gCommSourceKind = r.sourceKind;
        session.gClipboardMode = r.clipboardMode;
        load(r.op);
        EXPECT_EQ(view->caption(C::form), r.caption);
        EXPECT_EQ(session.gDialogCaptions.fileCaption(), r.caption);
        // The folder follows the source caption (create folder: the destination's).
        const std::string folderTail = r.op == 5 ? "" : pc;
        EXPECT_EQ(view->caption(C::lblSource), r.source + folderTail);
        EXPECT_EQ(view->caption(C::lblDestination), r.destination + (r.op == 5 ? pc : ""));
        EXPECT_EQ(view->caption(C::cmdOK), r.ok);
        EXPECT_EQ(view->caption(C::cmdCAN), "Cancel(&C)");
        EXPECT_FALSE(session.gCommDialogActive);
    }
}

// The clipboard holds full paths and its folder has no closing slash. The list must show bare
// names, and the label and tool tip must add the slash. A star in a name is kept as an ordinary
// character.
TEST_F(FrameTest, AMenuPasteListsTheClipboardsNamesFromItsFolder) {
    pcSide.clipboard.items = {work() + "/clip/O0001.nc", work() + "/clip/a b*.nc"};
    session.gClipboardFolder = work() + "/clip";
    session.gClipboardMode = 11;
    pcSide.treeSelected = DropTargetNode{pc, work() + "/", "pc"};
    load(12);
    EXPECT_EQ(view->list.items, (std::vector<std::string>{"O0001.nc", "a b*.nc"}));
    EXPECT_EQ(view->caption(C::lblSource), "From:" + work() + "/clip/");
    EXPECT_EQ(view->at(C::lblSource).toolTip, work() + "/clip/");
    // One flag per list line, true for a folder; both lines are files here.
    EXPECT_EQ(session.gSourceListFlags, (std::vector<bool>{false, false}));
    EXPECT_TRUE(view->isEnabled(C::cmdOK));
    EXPECT_EQ(core->firstFocus(), C::cmdOK);
}

// A drop passes over selected folders, so this selection gives an empty list. The destination is
// valid, so the dialog still opens, but OK is off and the focus goes to Cancel.
TEST_F(FrameTest, ADropOfFoldersOnlyLeavesNothingToPaste) {
    listFolder(pc, {"sub/", "other/"});
    session.gCommSourceKind = foundation::kCommDropMove;
    session.gDropTargetItem = DropTargetNode{pc + "sub", pc, "sub"};
    load(28);
    ASSERT_FALSE(core->unloaded());
    EXPECT_EQ(view->list.count(), 0);
    EXPECT_FALSE(view->isEnabled(C::cmdOK));
    EXPECT_EQ(core->firstFocus(), C::cmdCAN);
}

// Delete takes the whole selection and marks the folder with a closing slash. Rename takes only
// the focused item, index 1, and offers its name without the slash, while the flag still records
// that it is a folder.
TEST_F(FrameTest, DeleteAndRenameTakeTheSelectionWithFolders) {
    listFolder(pc, {"a.nc", "sub/"});
    pcSide.focused = 1;
    load(3);
    EXPECT_EQ(view->list.items, (std::vector<std::string>{"a.nc", "sub/"}));
    EXPECT_EQ(session.gSourceListFlags, (std::vector<bool>{false, true}));
    EXPECT_TRUE(core->mSourceHasFolder);
    EXPECT_TRUE(view->isChecked(optOption(2)));
    EXPECT_EQ(core->firstFocus(), C::cmdCAN);

    load(4);
    EXPECT_EQ(view->text(C::txtSource), "sub");
    EXPECT_TRUE(session.gSourceListFlags.at(0));
    // No new name has been typed yet, so OK stays off until txtDestination_KeyUp accepts one.
    EXPECT_FALSE(view->isEnabled(C::cmdOK));
    EXPECT_EQ(core->firstFocus(), C::txtDestination);
    EXPECT_EQ(core->lblRenameFile, pc);
}

// The comparison ignores case and trailing blanks but not leading ones: "prog.nc  " still counts
// as the old name, while " prog.nc" is a new one. Blank input keeps OK off as well.
TEST_F(FrameTest, RenameEnablesOkOnlyForANameThatDiffersBeyondCase) {
    struct Row {
        std::string typed;
        bool enabled;
    } rows[] = {{"", false}, {"   ", false}, {"PROG.NC", false}, {"prog.nc  ", false}, {"prog2.nc", true},
                {" prog.nc", true}};
    listFolder(pc, {"prog.nc"});
    pcSide.focused = 0;
    load(4);
    for (const Row& r : rows) {
        view->setText(C::txtDestination, r.typed);
        // The fake's setText raises no event, so the key handler is called by hand to have OK
        // judged again.
        core->txtDestination_KeyUp();
        EXPECT_EQ(view->isEnabled(C::cmdOK), r.enabled) << "'" << r.typed << "'";
    }
    // Create folder has no old name: any name that is not blank.
    load(5);
    view->setText(C::txtDestination, "x");
    core->txtDestination_KeyUp();
    EXPECT_TRUE(view->isEnabled(C::cmdOK));
}

// The file exists and is selected in the list, so the empty gPcFolder alone must stop the delete.
// The run then returns 0 without a box.
TEST_F(FrameTest, AnEmptyPcFolderIsNoFolderAndNothingIsTouched) {
    session.gPcFolder.clear();
    listFolder(pc, {"a.nc"});
    file(pc + "a.nc");
    load(3);
    EXPECT_EQ(core->Run_FileDelete(), 0);
    EXPECT_TRUE(exists(pc + "a.nc"));
    EXPECT_TRUE(prompt.requests().empty());
}

// ---- Execution guard ----

TEST_F(FrameTest, TheBusyMarkOfTheMachineInUseStopsOkSilently) {
    // The key is the machine number padded to three digits and followed by M, so 12 reads 012M and
    // 0 reads 000M. Only the value 1 blocks the run: 0 and 11 let it go on, and a mark for machine
    // 7 does not concern machine 12.
    struct Row {
        std::string ini;
        int32_t connMcnNo;
        bool runs;
    } rows[] = {
        {"[Execution]\n012M=1\n", 12, false},
        {"[Execution]\n012M=0\n", 12, true},
        {"[Execution]\n007M=1\n", 12, true},
        {"[Execution]\n012M=1\n", 0, true},
        {"[Execution]\n000M=1\n", 0, false},
        {"[Execution]\n012M=11\n", 12, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini + " / " + std::to_string(r.connMcnNo));
        file(session.gRunguardIni, r.ini);
        file(pc + "a.nc");
        listFolder(pc, {"a.nc"});
        session.gConnMcnNo = r.connMcnNo;
        // The rows share the session, the prompt and the log. The flag and the boxes are cleared
        // so that an earlier row that ran cannot be mistaken for this one.
        session.gPcListChanged = false;
        prompt.clear();
        // The log is not cleared between rows, so its length is noted here to show that a blocked
        // row adds exactly one line.
        const std::size_t logLines = log().size();
        load(3);
        core->cmdOK_Click();
        // The dialog closes whether or not the run was blocked, so the file and the list flag are
        // what tell the two apart.
        EXPECT_EQ(view->closed, 1);
        EXPECT_EQ(exists(pc + "a.nc"), !r.runs);
        EXPECT_EQ(session.gPcListChanged, r.runs);
        if (!r.runs) {
            EXPECT_TRUE(prompt.requests().empty());
            ASSERT_EQ(log().size(), logLines + 1);
            EXPECT_NE(log().back().text.find("machine " + std::to_string(r.connMcnNo)), std::string::npos);
        }
    }
}

// ---- Layout ----

TEST_F(FrameTest, TheDeleteLayoutStacksTheListButtonsAndStatusBar) {
    listFolder(pc, {"a.nc"});
    load(3);
    // W is the width of the column, H one line of text and Hc the height of a caption label. The
    // expected positions below are sums of these and fixed gaps.
    const double W = 2000, H = 240, Hc = 280, S = mainWindow.statusBarHeight;
    FakeFileView& v = *view;
    EXPECT_EQ(v.fake(C::lblSource).l, 200);
    EXPECT_EQ(v.fake(C::lblSource).t, 200);
    EXPECT_EQ(v.fake(C::lstSource).l, 200);
    // This is 520, the same top that the destination box gets in CreateFolderHasNoSourceRow as 200
    // + 280 + 40.
    EXPECT_EQ(v.fake(C::lstSource).t, 240 + Hc);
    EXPECT_EQ(v.fake(C::lstSource).w, W);
    EXPECT_EQ(v.fake(C::lstSource).h, 8 * H);
    EXPECT_EQ(v.fake(C::lblSourcePath).l, v.fake(C::lblSource).l + v.fake(C::lblSource).w);
    // The list ends at 520 + 1920 = 2440, and 440 + 280 + 1920 = 2640 puts the buttons 200 below
    // it.
    EXPECT_EQ(v.fake(C::cmdOK).t, 440 + Hc + 8 * H);
    EXPECT_EQ(v.fake(C::cmdCAN).t, v.fake(C::cmdOK).t);
    EXPECT_EQ(v.fake(C::cmdOK).l, 200);
    // Cancel begins four ninths of W before the column's right edge: 2200 - 888.9 = 1311.1. The
    // fraction is not exact in binary, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(v.fake(C::cmdCAN).l, 200 + W - W / 9 * 4);
    EXPECT_DOUBLE_EQ(v.fake(C::cmdOK).h, 2.5 * H);
    EXPECT_EQ(v.fake(C::form).w, 400 + W);
    // The buttons end at 2640 + 600 = 3240, and the bar follows 100 lower: 540 + 280 + 2520 =
    // 3340.
    EXPECT_EQ(v.fake(C::sbarFile).t, 540 + Hc + 10.5 * H);
    EXPECT_EQ(v.fake(C::sbarFile).l, 0);
    EXPECT_EQ(v.fake(C::sbarFile).w, 400 + W);
    // The status bar is the bottom edge.
    EXPECT_EQ(v.fake(C::form).h, 540 + Hc + 10.5 * H + S);
    EXPECT_FALSE(v.isVisible(C::txtSource));
    EXPECT_FALSE(v.isVisible(C::fraOption));
    EXPECT_TRUE(v.isVisible(C::lblSourcePath));
    EXPECT_TRUE(core->mResizable);
    EXPECT_EQ(core->mMinWidth, v.fake(C::form).w);
    // The gap runs from the top of the status bar to the bottom of the form. Form_Resize places
    // the bar by it when the height changes.
    EXPECT_EQ(core->mStatusBottomGap, S);
}

// Without a source row the destination label moves up to the first place at 200, 200. The text box
// follows at 520, and the buttons come 400 below its 240 of height, at 1160. Unlike the delete
// dialog, this one is not resizable.
TEST_F(FrameTest, CreateFolderHasNoSourceRow) {
    load(5);
    FakeFileView& v = *view;
    EXPECT_FALSE(v.isVisible(C::lblSource));
    EXPECT_FALSE(v.isVisible(C::lstSource));
    EXPECT_FALSE(v.isVisible(C::txtSource));
    EXPECT_EQ(v.fake(C::lblDestination).l, 200);
    EXPECT_EQ(v.fake(C::lblDestination).t, 200);
    EXPECT_EQ(v.fake(C::txtDestination).t, 200 + 280 + 40);
    EXPECT_EQ(v.fake(C::cmdOK).t, 520 + 240 + 400);
    EXPECT_DOUBLE_EQ(v.fake(C::cmdCAN).l + v.fake(C::cmdCAN).w, 200 + 2000);
    EXPECT_FALSE(core->mResizable);
}

// The database as source makes delete show the option group. At 3660 it is wider than the column,
// so the form grows to 200 + 3660 + 200 = 4060. Cancel must still end at 2200, because the buttons
// keep to the column of 2000.
TEST_F(FrameTest, TheSettingsGroupWidensTheDialogButNotTheColumn) {
    listFolder(pc, {"a.nc"});
    session.gSourceKind = foundation::kSourceDatabase;
    load(3);
    FakeFileView& v = *view;
    ASSERT_TRUE(v.isVisible(C::fraOption));
    // "Delete Record Only of Database": 30 characters + 260 + 400 > W.
    const double groupWidth = 3000 + 260 + 400;
    EXPECT_EQ(v.fake(C::fraOption).w, groupWidth);
    EXPECT_EQ(v.fake(C::fraOption).t, v.fake(C::lstSource).t + v.fake(C::lstSource).h + 200);
    EXPECT_EQ(v.fake(C::cmdOK).t, v.fake(C::fraOption).t + v.fake(C::fraOption).h + 200);
    EXPECT_EQ(v.fake(C::form).w, 200 + groupWidth + 200);
    EXPECT_DOUBLE_EQ(v.fake(C::cmdCAN).l + v.fake(C::cmdCAN).w, 200 + 2000);
}

// Extra room goes to the list and the status bar: 1000 more width makes the list 3000 wide, and
// 500 more height makes it 2420 high. A width below the laid-out one is put back. The rename form
// returns to its own size even when it was made wider.
TEST_F(FrameTest, ResizingKeepsTheLaidOutSizeAsTheLeast) {
    listFolder(pc, {"a.nc"});
    load(3);
    FakeItem& form = view->fake(C::form);
    const double minW = form.w, minH = form.h;
    // Form_Resize puts the form back at these values when it refuses a size, as the checks for
    // 3000 here and 1500 under rename show.
    core->mLastLeft = 3000;
    core->mLastTop = 2000;
    form.w = minW + 1000;
    form.h = minH + 500;
    core->Form_Resize();
    EXPECT_EQ(view->fake(C::lstSource).w, 2000 + 1000);
    EXPECT_EQ(view->fake(C::lstSource).h, 8 * 240 + 500);
    EXPECT_EQ(view->fake(C::sbarFile).w, minW + 1000);
    EXPECT_EQ(view->fake(C::sbarFile).t, form.h - core->mStatusBottomGap);
    EXPECT_EQ(view->fake(C::cmdCAN).t, view->fake(C::cmdOK).t);
    // Too narrow and moved sideways at once: both the width and the left edge must be restored.
    form.w = 100;
    form.l = 9999;
    core->Form_Resize();
    EXPECT_EQ(form.w, minW);
    EXPECT_EQ(form.l, 3000);

    // This load replaces the view, so the reference form is dead from here on and renameForm is
    // taken from the new one.
    load(4);
    FakeItem& renameForm = view->fake(C::form);
    core->mLastLeft = 1000;
    core->mLastTop = 1500;
    const double w = renameForm.w, h = renameForm.h;
    renameForm.w = w + 700;
    renameForm.t = 50;
    core->Form_Resize();
    EXPECT_EQ(renameForm.w, w);
    EXPECT_EQ(renameForm.h, h);
    EXPECT_EQ(renameForm.t, 1500);
}

// A drop, kind 6 or 7, takes its destination from gDropTargetItem, so the selected tree node in
// the third row does not help it. A menu paste with code 44 takes the tree node, but MYCOMPUTER is
// refused as a destination.
TEST_F(FrameTest, APasteWithoutDestinationShowsTheBoxAndClosesUnlaidOut) {
    struct Row {
        int16_t op;
        int16_t sourceKind;
        std::optional<DropTargetNode> treeSelected;
        std::optional<DropTargetNode> dropTarget;
        bool refused;
    } rows[] = {
        {12, 0, std::nullopt, std::nullopt, true},
        {44, 0, DropTargetNode{"MYCOMPUTER", "", "My Computer"}, std::nullopt, true},
        {44, 6, DropTargetNode{pc, work(), "pc"}, std::nullopt, true},
        {44, 7, std::nullopt, DropTargetNode{pc, work(), "pc"}, false},
        // A folder item of the list needs no tree node.
        {28, 0, std::nullopt, DropTargetNode{pc + "sub", pc, "sub"}, false},
    };
    session.gClipboardMode = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        prompt.clear();
        session.gCommSourceKind = r.sourceKind;
        pcSide.treeSelected = r.treeSelected;
        session.gDropTargetItem = r.dropTarget;
        load(r.op);
        EXPECT_EQ(core->unloaded(), r.refused);
        // The refusal leaves the load early, and the arranging flag must not stay set behind it.
        EXPECT_FALSE(core->mInArrange);
        if (r.refused) {
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_EQ(prompt.requests()[0].text, "Choose the destination");
            EXPECT_EQ(prompt.requests()[0].title, view->caption(C::form));
            EXPECT_EQ(view->closed, 1);
        } else {
            EXPECT_TRUE(prompt.requests().empty());
        }
    }
}

// ---- Boxes, status, lock ----

TEST_F(FrameTest, MessageKindsHaveTheirTitlesTextsAndIcons) {
    load(5);
    struct Row {
        int32_t kind;
        int32_t buttons;
        std::string argument;
        int count;
        std::string title, text;
        int32_t flags;
    } rows[] = {
        {20, 259, "", -1, "Confirm File Deleting", "Do you need the confirmative message for deleting?", 259 | 48},
        {21, 3, "a b*.nc", -1, "Confirm File Deleting", "Deleting file: a b*.nc", 3 | 48},
        {39, 259, "sub/", -1, "Create Folder",
         "Are you sure you want to delete the Folder and delete all its contents?", 259 | 64},
        {27, 0, "", 3, "Create Folder", "The 3 files have been moved.", 64},
        {28, 0, "", 1, "Create Folder", "The 1 files have been copied.", 64},
        {29, 0, "", 1, "Create Folder", "The 1 files have been deleted.", 64},
        {129, 0, "", 5, "Create Folder", "The files and the folders have been deleted.", 64},
        {77, 4, "", -1, "Confirm", "Un-definition", 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        prompt.clear();
        // The type of the last argument picks the overload. A count of 0 or more selects the one
        // for numbers, and -1 marks a row that passes a text.
        if (r.count >= 0)
            core->Show_FileOpMessage(r.kind, r.buttons, r.count);
        else
            core->Show_FileOpMessage(r.kind, r.buttons, r.argument);
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].title, r.title);
        EXPECT_EQ(prompt.requests()[0].text, r.text);
        EXPECT_EQ(prompt.requests()[0].flags, r.flags);
    }
}

// Code 14 lies between codes that have texts, so it shows that a gap clears the bar just as 0 and
// -1 do.
TEST_F(FrameTest, StatusCodesShowTheirTextsAndAnyOtherClears) {
    load(5);
    const std::pair<int32_t, std::string> rows[] = {
        {10, "The system starts moving the file"},   {11, "The system starts copying the file"},
        {12, "The system starts deleting the file"}, {13, "The system starts renaming the file"},
        {15, "The system starts creating the Folder"}, {20, "The system is moving the file now"},
        {21, "The system is copying the file now"},  {22, "The system is deleting the file now"},
        {23, "The system is renaming the file now"}, {24, "The system is Checking the file now"},
        {25, "The system is creating the Folder"},   {0, ""},
        {14, ""},                                      {-1, ""},
    };
    for (const auto& [code, text] : rows) {
        core->Show_FileOpStatus(code);
        EXPECT_EQ(view->statusTexts.back(), text) << code;
    }
}

// During a run OK and the inputs of the operation are off, but Cancel stays on because it is the
// way to ask the run to stop. Releasing the lock must bring back everything the row names.
TEST_F(FrameTest, TheLockDisablesTheInputsOfTheOperation) {
    struct Row {
        int16_t op;
        std::vector<C> locked;
    } rows[] = {
        {3, {C::lstSource, C::fraOption, optOption(0), optOption(1), optOption(2)}},
        {4, {C::txtSource, C::txtDestination, C::fraOption, optOption(0), optOption(1), optOption(2)}},
        {5, {C::txtSource, C::txtDestination, C::fraOption, optOption(0), optOption(1), optOption(2)}},
        {44, {C::lstSource}},
    };
    // Code 44 needs a drop with a target here, or its load would be refused and there would be
    // nothing to lock.
    session.gCommSourceKind = 7;
    session.gDropTargetItem = DropTargetNode{pc, work(), "pc"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        load(r.op);
        core->Lock_FileOpControls(true);
        EXPECT_TRUE(core->mBusy);
        EXPECT_FALSE(view->isEnabled(C::cmdOK));
        for (C c : r.locked) EXPECT_FALSE(view->isEnabled(c));
        EXPECT_TRUE(view->isEnabled(C::cmdCAN));
        // Rows 4 and 5 do not name the list, and the lock must then leave it enabled. The search
        // makes this a check in both directions.
        const bool listLocked = std::find(r.locked.begin(), r.locked.end(), C::lstSource) != r.locked.end();
        EXPECT_EQ(view->isEnabled(C::lstSource), !listLocked);
        core->Lock_FileOpControls(false);
        EXPECT_FALSE(core->mBusy);
        EXPECT_TRUE(view->isEnabled(C::cmdOK));
        for (C c : r.locked) EXPECT_TRUE(view->isEnabled(c));
    }
}

// While the dialog is busy, Cancel only records the request and does not close. The clipboard of a
// move, mode 10, is emptied by that first click already. Once the lock is off, the next click
// closes the dialog.
TEST_F(FrameTest, CancelClosesOnlyWhenIdleAndEmptiesTheClipboardOfAMove) {
    pcSide.clipboard.items = {work() + "/clip/a.nc"};
    session.gClipboardFolder = work() + "/clip";
    session.gClipboardMode = 10;
    pcSide.treeSelected = DropTargetNode{pc, work(), "pc"};
    load(12);
    core->Lock_FileOpControls(true);
    core->cmdCAN_Click();
    EXPECT_TRUE(core->mCancelRequested);
    EXPECT_EQ(view->closed, 0);
    EXPECT_EQ(pcSide.clipboard.count(), 0);
    core->Lock_FileOpControls(false);
    core->cmdCAN_Click();
    EXPECT_EQ(view->closed, 1);

    // A copy keeps the clipboard.
    pcSide.clipboard.items = {work() + "/clip/a.nc"};
    session.gClipboardMode = 11;
    load(12);
    core->cmdCAN_Click();
    EXPECT_EQ(pcSide.clipboard.count(), 1);
}

}  // namespace
}  // namespace qel::fileops::test
