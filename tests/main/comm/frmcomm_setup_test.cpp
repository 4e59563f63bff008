// The transfer dialog before OK, over a window in memory: the source list and its folder
// texts, the card area's refusals, the upload destination of a tree drop, the boxes, status
// texts, the busy state and the layout in twips.
#include "dialogfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qel::comm::test {
namespace {

using C = CommControl;

// Adds the desktop-drop setup to the shared dialog fixture. The tests fill session and mainWindow
// first and then call load with the number of the form, because load is what turns that state into
// the list, captions and buttons. The fixture's pc must end in a separator, since file names are
// appended to it directly.
class SetupTest : public DialogTest {
protected:
    // A desktop drop; what it names is made on disk unless it is gone.
    void drop(std::vector<foundation::DroppedFile> files, const std::vector<std::string>& gone = {}) {
        for (const foundation::DroppedFile& f : files) {
            // An empty path stands for an element whose file was already gone at the drop, so
            // there is nothing to make. A path in gone is skipped before its parent folder is
            // made, so a folder that holds only gone files does not exist either.
            if (f.Path.empty() || std::find(gone.begin(), gone.end(), f.Path) != gone.end()) continue;
            qel::test::makeDirs(std::filesystem::path(f.Path).parent_path().string());
            if (f.IsFolder)
                qel::test::makeDirs(f.Path);
            else
                qel::test::writeFile(f.Path, "%\nO1\nM30\n%\n");
        }
        // The session is filled last, after the disk, because the loop still reads files and the
        // move empties it. Nothing reaches the dialog until the test calls load.
        session.gCommSourceKind = 2;
        session.gDroppedFiles = std::move(files);
    }
};

// Each row runs one drop through load and Form_Activate. Missing files are left out before the
// folders are compared: a in pc with x gone from the other folder lists a.nc without a box, while
// two existing files from different folders give 751 and an empty list.
TEST_F(SetupTest, DesktopDropListsOnlyFilesOfOneFolderThatAreStillThere) {
    const std::string other = work() + "/other/";
    const std::string a = pc + "a.nc", b = pc + "b.nc", x = other + "x.nc";
    // An empty listed also means that OK must be disabled, and box is the number of the text
    // expected in the message.
    struct Case {
        const char* name;
        std::vector<foundation::DroppedFile> files;
        std::vector<std::string> gone;
        std::vector<std::string> listed;
        std::string folder;
        int32_t box;  // 0: none
    } cases[] = {
        {"one folder", {{a, false}, {b, false}}, {}, {"a.nc", "b.nc"}, pc, 0},
        {"two folders", {{a, false}, {other + "a.nc", false}}, {}, {}, pc, 751},
        {"a folder item of another folder", {{a, false}, {other + "sub", true}}, {}, {}, pc, 751},
        // As the drop leaves it: the file found first, the element of the gone one empty.
        {"a file gone at the drop", {{a, false}, {}}, {}, {"a.nc"}, pc, 0},
        {"a file gone since the drop", {{a, false}, {b, false}}, {a}, {"b.nc"}, pc, 0},
        {"a gone file of another folder", {{a, false}, {x, false}}, {x}, {"a.nc"}, pc, 0},
        {"every file gone", {{a, false}, {b, false}}, {a, b}, {}, "/", 752},
        {"the root, which has no name", {{"/", true}}, {}, {}, "/", 0},
    };
    // Both folders are wiped for each row, because files made by an earlier row would otherwise
    // make a gone file exist again. The first row writes a.nc, for example, and the fifth needs it
    // missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(pc);
        std::filesystem::remove_all(other);
        qel::test::makeDirs(pc);
        prompt.clear();
        resetView();
        drop(c.files, c.gone);
        // With folder transfer on, a folder item stays part of the drop. With it off, the item
        // would be left out of the list and the row with a folder from elsewhere would not test
        // the comparison of folders.
        session.gFolderTransfer = true;
        load(1);
        EXPECT_EQ(view.list.items, c.listed);
        EXPECT_EQ(session.gCommSourceFolder, c.folder);
        // OK depends on the list and not on the box: the root row raises no message, yet its list
        // is empty and OK stays disabled.
        EXPECT_EQ(view.isEnabled(C::cmdOK), !c.listed.empty());
        // The empty element of a file gone at the drop must not turn into a blank line in the
        // list.
        for (const std::string& item : view.list.items) EXPECT_FALSE(item.empty());
        // A refusal closes the dialog, as Cancel, when it is first shown: no empty dialog
        // stays behind the box.
        const int closedBefore = view.closed;
        // Form_Activate returns true when the load was refused. The closes are compared as a
        // difference, so the check holds whatever count the view starts the row with.
        EXPECT_EQ(core->Form_Activate(), c.box != 0);
        EXPECT_EQ(view.closed - closedBefore, c.box != 0 ? 1 : 0);
        if (c.box != 0) {
            EXPECT_FALSE(session.gCommDone);
        }
        if (c.box == 0) {
            EXPECT_TRUE(prompt.requests().empty());
            continue;
        }
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(lastBox().title, text(7));
        if (c.box == 751) {
            EXPECT_EQ(lastBox().text, text(751));
            EXPECT_EQ(lastBox().flags, foundation::kPromptCritical);
        } else {
            // The 752 text is followed by the full path of each missing file, one per line and in
            // drop order.
            EXPECT_EQ(lastBox().text, text(752) + "\r\n" + a + "\r\n" + b);
            EXPECT_EQ(lastBox().flags, foundation::kPromptWarning);
        }
    }
}

// The folder stands between the two files, so a flag left behind for it would show up.
// gSourceListFlags has to stay parallel to the list: three dropped items give two lines and two
// flags, both false.
TEST_F(SetupTest, DesktopDropWithAFolderListsOnlyTheFilesWhenFoldersAreNotOffered) {
    drop({{pc + "a.nc", false}, {pc + "sub", true}, {pc + "b.nc", false}});
    session.gFolderTransfer = false;
    load(1);
    EXPECT_EQ(view.list.items, (std::vector<std::string>{"a.nc", "b.nc"}));
    EXPECT_EQ(session.gSourceListFlags, (std::vector<bool>{false, false}));
    EXPECT_FALSE(core->mFolderMode);
    EXPECT_EQ(session.gCommSourceFolder, pc);
    EXPECT_EQ(view.caption(C::lblSource), text(240) + pc);
    EXPECT_EQ(view.at(C::lblSource).toolTip, pc);
    EXPECT_TRUE(view.isEnabled(C::cmdOK));
}

// A kept folder is listed with its trailing separator and has true at the same index in
// gSourceListFlags. One folder among the files is enough to switch mFolderMode on.
TEST_F(SetupTest, DesktopDropKeepsFoldersWhenTheyAreOffered) {
    drop({{pc + "a.nc", false}, {pc + "sub/", true}});
    session.gFolderTransfer = true;
    load(1);
    EXPECT_EQ(view.list.items, (std::vector<std::string>{"a.nc", "sub/"}));
    EXPECT_EQ(session.gSourceListFlags, (std::vector<bool>{false, true}));
    EXPECT_TRUE(core->mFolderMode);
}

TEST_F(SetupTest, PcListFolderTextEndsInTheSeparator) {
    FakeMainWindow::select(mainWindow.pcList, {"O0001.nc", "O0002.nc"});
    // A folder without a separator gets one, a folder that has one does not get a second, and an
    // empty folder becomes "/". The label and gCommSourceFolder must agree, so both are checked
    // against the same value.
    for (const auto& [folder, shown] : {std::pair<std::string, std::string>{work() + "/NC", work() + "/NC/"},
                                        {work() + "/NC/", work() + "/NC/"},
                                        {"", "/"}}) {
        session.gPcFolder = folder;
        resetView();
        load(1);
        EXPECT_EQ(view.caption(C::lblSource), "Download File:" + shown);
        EXPECT_EQ(session.gCommSourceFolder, shown);
        EXPECT_EQ(view.list.items, (std::vector<std::string>{"O0001.nc", "O0002.nc"}));
    }
}

// The rows also fix the order of the checks. PROGRAM123 has ten characters before the dot where
// 8.3 allows eight, and next to the reserved name it is the long name that is reported, with 706
// instead of 710.
TEST_F(SetupTest, CardTextAreaRefusesFoldersReservedAndLongNames) {
    session.gMcdAreaKind = foundation::kMcdAreaText;
    struct Case {
        const char* name;
        std::vector<foundation::DroppedFile> files;
        bool folders;
        int32_t text;
    } cases[] = {
        {"valid 8.3 and the reserved name", {{pc + "O0001.NC", false}, {pc + "VARDAPRG.BIN", false}}, false, 710},
        {"long name and the reserved name", {{pc + "PROGRAM123.NC", false}, {pc + "VARDAPRG.BIN", false}}, false, 706},
        {"a folder", {{pc + "O0001.NC", false}, {pc + "DIR", true}}, true, 705},
    };
    for (const Case& c : cases) {
        prompt.clear();
        resetView();
        drop(c.files);
        // The folder row needs transfer switched on. Otherwise DIR would be filtered out, the list
        // would have one line instead of two and there would be no folder left to refuse.
        session.gFolderTransfer = c.folders;
        load(1);
        ASSERT_EQ(prompt.requests().size(), 1u) << c.name;
        EXPECT_EQ(lastBox().text, text(c.text)) << c.name;
        EXPECT_EQ(lastBox().title, text(7)) << c.name;
        EXPECT_EQ(lastBox().flags, foundation::kPromptCritical) << c.name;
        EXPECT_FALSE(view.isEnabled(C::cmdOK)) << c.name;
        // A refusal leaves folder mode off even in the last row, where the list does contain a
        // folder.
        EXPECT_FALSE(core->mFolderMode) << c.name;
        EXPECT_EQ(view.list.items.size(), 2u) << c.name << ": the list keeps its lines";
    }
    // A valid drop goes through without a box.
    prompt.clear();
    resetView();
    drop({{pc + "O0001.NC", false}});
    load(1);
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_TRUE(view.isEnabled(C::cmdOK));
}

// The key of the tree node becomes the shown folder by replacing its leading TOP with "/" and
// adding a separator at the end: TOP/CNC_MEM/USER/PATH1 gives //CNC_MEM/USER/PATH1/.
TEST_F(SetupTest, CncListSourceWithItsFolderOrTheCardArea) {
    folderMachine();
    session.gFolderTransfer = true;
    session.gNcCurrentKey = "TOP/CNC_MEM/USER/PATH1";
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "DIR/"});
    load(2);
    EXPECT_EQ(view.list.items, (std::vector<std::string>{"O0001", "DIR/"}));
    EXPECT_EQ(session.gSourceListFlags, (std::vector<bool>{false, true}));
    EXPECT_TRUE(core->mFolderMode);
    EXPECT_EQ(view.caption(C::lblSource), text(241) + "//CNC_MEM/USER/PATH1/");
    EXPECT_EQ(view.paths, (std::vector<std::string>{"Path 1", "Path 2"}));

    // The selection in ncList is still the one made above, with DIR/ in it, which is why
    // mDeleteFolderMode comes on. For the card area the label shows text 708 in place of the
    // folder, while the tool tip and lblRenameFile keep the real folder.
    resetView();
    session.gMcdAreaKind = foundation::kMcdAreaText;
    load(3);
    EXPECT_EQ(view.caption(C::lblSource), text(242) + text(708));
    EXPECT_EQ(view.at(C::lblSource).toolTip, "//CNC_MEM/USER/PATH1/");
    EXPECT_TRUE(core->mDeleteFolderMode);
    EXPECT_EQ(core->lblRenameFile, "//CNC_MEM/USER/PATH1/");
}

TEST_F(SetupTest, ProgramMemoryListsFilesWithoutAFolder) {
    // A value left from an earlier transfer must be cleared by load, or the old folder would be
    // taken as the source of programs that have none. The label then ends after its text, with no
    // separator.
    session.gCommSourceFolder = "stale";
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002"});
    load(3);
    EXPECT_EQ(view.list.items, (std::vector<std::string>{"O0001", "O0002"}));
    EXPECT_EQ(session.gCommSourceFolder, "");
    EXPECT_EQ(view.caption(C::lblSource), text(242));
}

// Paste ignores the selection in the main window. The full paths on the clipboard are cut to their
// last part, and since SUB has no trailing separator here, only the parallel clipboardFlags tell
// that it is a folder.
TEST_F(SetupTest, PasteTakesTheClipboardsNamesAndFolder) {
    folderMachine();
    session.gNcClipboardFolder = "TOP/CNC_MEM/USER/A";
    session.gNcClipboardMode = 11;
    mainWindow.clipboard.items = {"//CNC_MEM/USER/A/O0001", "//CNC_MEM/USER/A/SUB"};
    mainWindow.clipboardFlags = {false, true};
    load(8);
    EXPECT_EQ(view.caption(C::form), text(16));
    EXPECT_EQ(view.list.items, (std::vector<std::string>{"O0001", "SUB"}));
    EXPECT_EQ(session.gSourceListFlags, (std::vector<bool>{false, true}));
    EXPECT_EQ(view.caption(C::lblSource), text(282) + "//CNC_MEM/USER/A/");
}

// On this connection the leading TOP of the key is replaced by the FTP root, so TOP/PRG under
// /home becomes /home/PRG/. The old name loses its separator for the text box, and its folder
// nature lives on in gSourceListFlags.
TEST_F(SetupTest, RenameTakesTheSelectedNameAndCreateFolderItsFolder) {
    session.gConnKind = 2;
    session.gFtpRootDir = "/home";
    session.gNcCurrentKey = "TOP/PRG";
    FakeMainWindow::select(mainWindow.ncList, {"SUB/"});
    load(9);
    EXPECT_EQ(view.text(C::txtSource), "SUB");
    EXPECT_EQ(view.selectedAll, std::vector<CommControl>{C::txtSource});
    EXPECT_EQ(session.gSourceListFlags.at(0), true);
    EXPECT_EQ(core->lblRenameFile, "/home/PRG/");
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    // The old name is selected in its box, but the focus goes to the empty box for the new name,
    // the one that decides whether OK is enabled.
    EXPECT_EQ(core->firstFocus(), C::txtDestination);

    // SUB/ is still selected in the main window. Create Folder must not pick it up, hence the
    // check for an empty list at the end.
    resetView();
    load(10);
    EXPECT_EQ(view.caption(C::form), "Create Folder");
    EXPECT_EQ(view.caption(C::lblDestination), text(286) + "/home/PRG/");
    EXPECT_EQ(core->lblRenameFile, "/home/PRG/");
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    EXPECT_TRUE(view.list.items.empty());
}

// OK needs a name that differs from the old one. The folder machine compares with case, so o0001
// counts as new for O0001, and trailing blanks are ignored. The program machine compares without
// case, so o0001 is the same name there.
TEST_F(SetupTest, TypingTheNewNameEnablesOk) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    folderMachine();
    load(9);
    view.setText(C::txtDestination, "o0001");
    EXPECT_TRUE(view.isEnabled(C::cmdOK));
    view.setText(C::txtDestination, "O0001   ");
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    // The machine changes without a new load, so the rule has to look at the current machine on
    // each change of the text and not at a result stored when the form was opened.
    programMachine();
    view.setText(C::txtDestination, "o0001");
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    view.setText(C::txtDestination, "O0002");
    EXPECT_TRUE(view.isEnabled(C::cmdOK));
}

// The second field of the node selects the rule: MACHINE_LIST uses the machine's start-up folder,
// DBFILE_LIST is refused, an empty one gives no destination, and for the PC folder used here the
// first field is the path itself.
TEST_F(SetupTest, DestinationOfAnUploadDroppedOnATreeNode) {
    session.gMultiPathEnable = true;
    session.gSameFolderForPaths = false;
    for (const std::string& startup : {work() + "/NC", work() + "/NC/"}) {
        ctx->gConfMcn->McnDisplay.StartupPcFolder = startup;
        session.gDropTargetItem = foundation::DropTargetNode{"M1", "MACHINE_LIST", "Machine 1"};
        load(34);
        EXPECT_EQ(view.pathIndex(), 0);
        qel::test::makeDirs(work() + "/NC");
        EXPECT_TRUE(core->Get_DestinationPath()) << startup;
        // With a folder for each path, the two-digit path number is appended, counted from one:
        // index 0 gives 01. The start-up folder with or without its separator must lead to the
        // same result. Get_DestinationPath also creates the subfolder, as the test makes only its
        // parent.
        EXPECT_EQ(session.gCommDest[0], work() + "/NC/01") << startup;
        EXPECT_TRUE(qel::test::fileExists(work() + "/NC/01")) << startup;
    }

    // The same folder for every path: the start-up folder as it is.
    session.gSameFolderForPaths = true;
    // The start-up folder is still the one from the last round, with its separator, and it comes
    // back unchanged: no path number is added.
    EXPECT_TRUE(core->Get_DestinationPath());
    EXPECT_EQ(session.gCommDest[0], work() + "/NC/");

    prompt.clear();
    session.gDropTargetItem = foundation::DropTargetNode{"DB1", "DBFILE_LIST", "Database"};
    EXPECT_FALSE(core->Get_DestinationPath());
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lastBox().text, "Get_DestinationPath = DBFILE_LIST");

    session.gDropTargetItem = foundation::DropTargetNode{pc + "deep", pc, "deep"};
    EXPECT_TRUE(core->Get_DestinationPath());
    EXPECT_EQ(session.gCommDest[0], pc + "deep");

    // The marker proves that a failing call leaves the destination alone, both without any node
    // and with a node whose second field is empty.
    session.gCommDest[0] = "kept";
    session.gDropTargetItem.reset();
    EXPECT_FALSE(core->Get_DestinationPath());
    session.gDropTargetItem = foundation::DropTargetNode{"TOP", "", "top"};
    EXPECT_FALSE(core->Get_DestinationPath());
    EXPECT_EQ(session.gCommDest[0], "kept");
}

// Known kinds take the dialog's title and add 64 to the flags passed in: 3 + 256 becomes 323 for
// kind 39. The argument appears only where the text has a place for it, so 12 shows in kind 30 but
// not in kind 33. An unknown kind such as 29 gets its own title and its flags unchanged.
TEST_F(SetupTest, MessagesByKind) {
    FakeMainWindow::select(mainWindow.pcList, {"a.nc"});
    load(1);
    core->Show_Message(30, foundation::kPromptOk, "12");
    EXPECT_EQ(lastBox().text, "The 12 programs have been downloaded.");
    EXPECT_EQ(lastBox().title, text(7));
    EXPECT_EQ(lastBox().flags, 64);
    core->Show_Message(33, foundation::kPromptOk, "12");
    EXPECT_EQ(lastBox().text, "Download was canceled.");
    core->Show_Message(39, 3 + foundation::kPromptDefault2, "DIR/");
    EXPECT_EQ(lastBox().text, text(399));
    EXPECT_EQ(lastBox().flags, 3 + 256 + 64);
    core->Show_Message(29, 4, "12");
    EXPECT_EQ(lastBox().text, "Un-definition");
    EXPECT_EQ(lastBox().title, "Confirm");
    EXPECT_EQ(lastBox().flags, 4);
}

TEST_F(SetupTest, StatusTextsAndTheBusyState) {
    FakeMainWindow::select(mainWindow.pcList, {"a.nc"});
    load(1);
    // Pairs of status number and text number. They follow no formula, so each one is listed. A
    // text number of 0 means that the bar must be emptied.
    const std::pair<int32_t, int32_t> texts[] = {{1, 332},  {2, 333},  {3, 334},  {4, 335},  {5, 343},  {6, 356},
                                                 {7, 341},  {8, 340},  {11, 336}, {12, 337}, {13, 338}, {14, 339},
                                                 {15, 347}, {16, 360}, {17, 345}, {18, 344}, {19, 348}, {0, 0},
                                                 {9, 0},    {10, 0},   {20, 0}};
    for (const auto& [n, t] : texts) {
        core->Set_Status(n);
        // The newest entry is compared, so a number without a text has to write an empty string.
        // If it wrote nothing, the text of 19 would still be there when 0 is set.
        EXPECT_EQ(view.statusTexts.back(), t ? text(t) : std::string()) << n;
        EXPECT_EQ(core->mStatusNo, n);
    }

    // Cancel stays enabled while busy, because it is the way to stop a running job. Leaving the
    // busy state must bring back OK and the list, not just the cursor.
    core->Set_Busy(true);
    EXPECT_TRUE(core->mBusy);
    EXPECT_TRUE(view.waitCursor);
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    EXPECT_FALSE(view.isEnabled(C::lstSource));
    EXPECT_TRUE(view.isEnabled(C::cmdCAN));
    core->Set_Busy(false);
    EXPECT_FALSE(view.waitCursor);
    EXPECT_TRUE(view.isEnabled(C::cmdOK));
    EXPECT_TRUE(view.isEnabled(C::lstSource));

    // The rename form is entered by text, so here both text boxes have to lock.
    resetView();
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    load(9);
    core->Set_Busy(true);
    EXPECT_FALSE(view.isEnabled(C::txtSource));
    EXPECT_FALSE(view.isEnabled(C::txtDestination));
    EXPECT_TRUE(view.isEnabled(C::cmdCAN));
}

// ---- Layout, with 100 twips per character and 240 per line ----

class LayoutTest : public DialogTest {
protected:
    // The edges are computed from what the core wrote into the fake items, in twips, so these
    // tests need no window and no rounding to pixels.
    double right(C c) { return view.fake(c).l + view.fake(c).w; }
    double bottom(C c) { return view.fake(c).t + view.fake(c).h; }
};

TEST_F(LayoutTest, FilesOnly) {
    FakeMainWindow::select(mainWindow.pcList, {"a.nc"});
    session.gPcFolder = "/nc";
    load(1);
    const FakeItem& list = view.fake(C::lstSource);
    EXPECT_EQ(view.fake(C::lblSource).l, 200);
    EXPECT_EQ(list.l, 200);
    // The list is 32 characters wide at 100 twips each, 3200 in all. With the left margin of 200
    // its right edge is at 3400, and the form becomes 3600 wide.
    EXPECT_EQ(list.w, 32 * 100);
    EXPECT_FALSE(view.isVisible(C::fraOption));
    EXPECT_EQ(view.fake(C::cmdOK).l, list.l);
    EXPECT_EQ(view.fake(C::cmdOK).t, bottom(C::lstSource) + 200);
    EXPECT_EQ(view.fake(C::cmdCAN).t, view.fake(C::cmdOK).t);
    EXPECT_EQ(right(C::cmdCAN), right(C::lstSource));
    EXPECT_EQ(view.fake(C::form).w, right(C::lstSource) + 200);
    // The status bar spans the dialog under the buttons, at the main window's bar height.
    EXPECT_EQ(view.fake(C::sbarComm).l, 0);
    EXPECT_EQ(view.fake(C::sbarComm).w, view.fake(C::form).w);
    EXPECT_EQ(view.fake(C::sbarComm).h, 300);
    EXPECT_EQ(bottom(C::sbarComm), view.fake(C::form).h);
    EXPECT_TRUE(core->mResizable);
    EXPECT_EQ(core->mMinWidth, view.fake(C::form).w);
}

// Which options are visible depends on the form, not on the stored flags: option 0 is stored as
// true but stays hidden for a download.
TEST_F(LayoutTest, FolderOptionsStackWithoutGap) {
    folderMachine();
    session.gFolderTransfer = true;
    session.gDownloadOptions = {true, false, true, true, true, true};
    FakeMainWindow::select(mainWindow.pcList, {"DIR/", "a.nc"});
    load(1);
    ASSERT_TRUE(core->mFolderMode);
    EXPECT_TRUE(view.isVisible(C::fraOption));
    std::vector<bool> shown;
    for (int i = 0; i < kOptionCount; ++i) shown.push_back(view.isVisible(chkOption(i)));
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true, false, false, false}));
    const FakeItem& box1 = view.fake(chkOption(1));
    const FakeItem& box2 = view.fake(chkOption(2));
    EXPECT_EQ(box1.t, 240);
    EXPECT_EQ(box2.t, box1.t + box1.h);
    EXPECT_EQ(box2.l, box1.l);
    // The frame is 1.4 box heights taller than its visible boxes: two boxes give 3.4, and the
    // three of the upload below give 4.4.
    EXPECT_DOUBLE_EQ(view.fake(C::fraOption).h, 3.4 * box1.h);
    EXPECT_EQ(view.fake(C::fraOption).t, bottom(C::lstSource) + 100);
    EXPECT_EQ(view.fake(C::cmdOK).t, bottom(C::fraOption) + 200);
    // The options start from the stored flags.
    EXPECT_FALSE(view.isChecked(chkOption(1)));
    EXPECT_TRUE(view.isChecked(chkOption(2)));

    resetView();
    FakeMainWindow::select(mainWindow.ncList, {"DIR/"});
    session.gNcCurrentKey = "TOP/CNC_MEM";
    load(2);
    shown.clear();
    for (int i = 0; i < kOptionCount; ++i) shown.push_back(view.isVisible(chkOption(i)));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, false, false, false}));
    // Positions are counted over the visible boxes. Option 0 now takes the place at 240 that
    // option 1 had in the download.
    EXPECT_EQ(view.fake(chkOption(0)).t, 240);
    EXPECT_DOUBLE_EQ(view.fake(C::fraOption).h, 4.4 * view.fake(chkOption(0)).h);
}

TEST_F(LayoutTest, RenameAndCreateFolderAreNotResizable) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    load(9);
    EXPECT_FALSE(core->mResizable);
    EXPECT_FALSE(view.isVisible(C::lstSource));
    EXPECT_TRUE(view.isVisible(C::txtDestination));
    // Below the hidden list's design place.
    EXPECT_EQ(view.fake(C::cmdOK).t, 360 + 1320 + 200);
    EXPECT_EQ(right(C::cmdCAN), right(C::txtDestination));

    resetView();
    load(10);
    EXPECT_FALSE(view.isVisible(C::lblSource));
    EXPECT_FALSE(view.isVisible(C::txtSource));
    EXPECT_EQ(view.fake(C::cmdOK).t, bottom(C::txtDestination) + 400);
    EXPECT_EQ(view.fake(C::cmdOK).l, view.fake(C::txtDestination).l);
}

// The list takes up the whole change in size, while the buttons and the status bar only move down.
// The dialog is shown before the real resize, because until then Form_Resize only records the
// position.
TEST_F(LayoutTest, ResizeKeepsTheDistancesAndTheMinimum) {
    FakeMainWindow::select(mainWindow.pcList, {"a.nc"});
    load(1);
    FakeItem& form = view.fake(C::form);
    form.l = 3000;
    form.t = 2000;
    core->Form_Resize();  // not shown yet: the position is recorded
    view.shown = true;
    // This is a copy and not a reference, since the resize changes the item it is compared with.
    const FakeItem before = view.fake(C::lstSource);
    const double okTop = view.fake(C::cmdOK).t, barTop = view.fake(C::sbarComm).t;
    form.w += 1000;
    form.h += 500;
    core->Form_Resize();
    EXPECT_EQ(view.fake(C::lstSource).w, before.w + 1000);
    EXPECT_EQ(view.fake(C::lstSource).h, before.h + 500);
    EXPECT_EQ(view.fake(C::cmdOK).t, okTop + 500);
    EXPECT_EQ(view.fake(C::cmdCAN).t, okTop + 500);
    EXPECT_EQ(view.fake(C::sbarComm).t, barTop + 500);
    EXPECT_EQ(view.fake(C::sbarComm).w, form.w);

    // Dragging the left edge inwards changes both position and width. Below the minimum the size
    // is put back, and the left edge returns to the recorded 3000; otherwise the dialog would be
    // pushed across the screen.
    form.l = 9000;
    form.w = 100;
    form.h = 100;
    core->Form_Resize();
    EXPECT_EQ(form.w, core->mMinWidth);
    EXPECT_EQ(form.h, core->mMinHeight);
    EXPECT_EQ(form.l, 3000);
    EXPECT_EQ(view.fake(C::lstSource).w, before.w);

    // A form that is not resizable goes back to its width even when it is made larger. Form_Moved
    // records 500 as its place, so the 800 that came with the resize is undone.
    resetView();
    view.shown = true;
    load(10);
    view.fake(C::form).l = 500;
    core->Form_Moved();
    view.fake(C::form).w += 700;
    view.fake(C::form).l = 800;
    core->Form_Resize();
    EXPECT_EQ(view.fake(C::form).w, core->mMinWidth);
    EXPECT_EQ(view.fake(C::form).l, 500);
}

// The offsets count from the main window's corner. The drop point is 1000 + 11500 = 12500, and a
// dialog 5000 wide would pass the right edge at 13000, so its left becomes 8000. Downwards the
// edge is at 11000, and 4000 of height gives 7000.
TEST_F(LayoutTest, PlacedAtTheDropPoint) {
    FakeMainWindow::select(mainWindow.pcList, {"a.nc"});
    load(1);
    mainWindow.rect = {1000, 2000, 12000, 9000};
    session.gDialogOffsetX = 11500;
    session.gDialogOffsetY = 8800;
    const DialogPlacement p = core->Place_Form(2000, 3000, 5000, 4000);
    EXPECT_TRUE(p.move);
    EXPECT_EQ(p.left, 8000);
    EXPECT_EQ(p.top, 7000);
    // The chosen place is also recorded in the core.
    EXPECT_EQ(core->mLeft, 8000);
    EXPECT_EQ(core->mTop, 7000);
}

}  // namespace
}  // namespace qel::comm::test
