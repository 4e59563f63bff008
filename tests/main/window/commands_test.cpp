// The window's CNC and PC commands over recorded dialogs: destinations and dialog choice of
// download and upload, the follow-up after a change, delete, paste, create folder, rename,
// the CNC data checks, and the items of the two context menus and the Communication menu.
#include "commandsfixture.h"

#include "window/ftpconnection.h"

#include "foundation/cncdatacol.h"
#include "foundation/ncprog.h"
#include "foundation/ui/ncprogui.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

namespace qel::window::ui::test {
namespace {

using foundation::DropTargetNode;

// Runs Comm_Download over recorded dialogs, one row per situation. Operation 1 aims at the current
// key; 16 more, as in 17, aims at a folder item and closes its key with a slash; 32 more, as in
// 33, aims at a tree node. Upload (2, 18, 34) and paste (8, 24, 40) are numbered the same way.
// Without a target, or with one that has no key, there is no destination and a box appears instead
// of a dialog.
TEST_F(CommandsWindowTest, DownloadDestinationsAndTheDialogTheyOpen) {
    struct Case {
        int16_t op;
        const char* currentKey;
        std::optional<DropTargetNode> target;
        int32_t connKind;
        // The data dialog needs an exact match: "data" against "1/DATA/" opens the ordinary
        // dialog, and so does connection kind 2 with the right name.
        const char* dataFolder;
        const char* dialog;  // empty: none opens
        const char* dest;
    } cases[] = {
        {1, "1/", std::nullopt, 1, "", "frmComm", "1/"},
        {17, "1/", DropTargetNode{"1/O100", "", "O100"}, 1, "", "frmComm", "1/O100/"},
        {17, "1", DropTargetNode{"1/O100", "", "O100"}, 1, "", "frmComm", "1/O100/"},
        {33, "1/", DropTargetNode{"1/2/", "1/", "2"}, 1, "", "frmComm", "1/2/"},
        {1, "1/DATA/", std::nullopt, 1, "DATA", "frmCommData", "1/DATA/"},
        {33, "1/", DropTargetNode{"1/DATA/", "1/", "DATA"}, 1, "DATA", "frmCommData", "1/DATA/"},
        {1, "1/DATA/", std::nullopt, 1, "data", "frmComm", "1/DATA/"},
        {1, "1/DATA/", std::nullopt, 2, "DATA", "frmComm", "1/DATA/"},
        {1, "1/", std::nullopt, 1, "", "frmComm", "1/"},
        {17, "1/", std::nullopt, 1, "", "", ""},
        {33, "1/", std::nullopt, 1, "", "", ""},
        {17, "1/", DropTargetNode{"", "", "O100"}, 1, "", "", ""},  // a folder item without a key
    };
    WindowSession& r = start();
    foundation::SessionState& s = r.window.session();
    for (const Case& c : cases) {
        // All rows share one window, so the calls and prompts of the previous row are dropped
        // first.
        dialogs.calls.clear();
        r.prompt.clear();
        s.gSourceNo = 1;
        s.gPathNo = 2;
        s.gCommOpCode = c.op;
        s.gNcCurrentKey = c.currentKey;
        s.gDropTargetItem = c.target;
        s.gConnKind = c.connKind;
        s.gDataFolderName = c.dataFolder;
        r.window.Comm_Download();
        const std::string what = std::to_string(c.op) + " " + c.currentKey + " " + c.dataFolder;
        if (std::string(c.dialog).empty()) {
            EXPECT_TRUE(dialogs.calls.empty()) << what;
            // The whole list is compared, so this is the only box allowed.
            EXPECT_EQ(boxTexts(r.prompt), std::vector<std::string>{"Comm_Download:Destination is nothing."}) << what;
            continue;
        }
        ASSERT_EQ(dialogs.calls.size(), 1u) << what;
        EXPECT_EQ(dialogs.calls[0].dialog, c.dialog) << what;
        EXPECT_EQ(dialogs.calls[0].dest, c.dest) << what;
        // The source number and path are handed on to the transfer, here 1 and 2.
        EXPECT_EQ(s.gCommMcnNo, 1);
        EXPECT_EQ(s.gCommPathNo, 2);
        EXPECT_TRUE(r.prompt.requests().empty()) << what;
    }
}

// The connection check comes before the dialog, so a lost line is reported without opening one.
TEST_F(CommandsWindowTest, ADownloadOverALostFtpConnectionOpensNoDialog) {
    WindowSession& r = start();
    foundation::SessionState& s = r.window.session();
    // This only marks the FTP side as connected. There is no server behind it, so the check in the
    // command has to fail.
    r.window.ftp().assumeConnected();
    s.gConnKind = 2;
    s.gCommOpCode = 1;
    s.gNcCurrentKey = "1/";
    r.window.Comm_Download();
    EXPECT_TRUE(dialogs.calls.empty());
    ASSERT_EQ(r.prompt.requests().size(), 1u);
    EXPECT_EQ(r.prompt.requests()[0].text,
              "Failed to connect with the machine.\r\nPlease confirm the communication line.\r\n");
    EXPECT_EQ(r.prompt.requests()[0].title, "Fail to connect");
    // Without the connection the check is skipped, even over FTP.
    r.window.ftp().leave();
    r.window.Comm_Download();
    // The first attempt recorded no call, so this count belongs to the second one alone.
    EXPECT_EQ(dialogs.calls.size(), 1u);
}

// Operation 2 passes the PC folder on as it is written, "/nc" staying "/nc", while 18 passes the
// folder item closed with a slash, "/nc/SUB/". With operation 2 the source kinds 1 and 6 open a
// dialog, and 0, 3 and 4 do nothing.
TEST_F(CommandsWindowTest, UploadDestinationsBySourceKind) {
    struct Case {
        int16_t op;
        int32_t sourceKind;
        const char* pcFolder;
        std::optional<DropTargetNode> target;
        // For an upload this flag picks the data dialog; the folder's name plays no part, unlike
        // in a download.
        bool dataMode;
        const char* dialog;
        const char* dest;
    } cases[] = {
        {2, 0, "/nc", std::nullopt, false, "", ""},
        {2, 3, "/nc", std::nullopt, false, "", ""},
        {2, 4, "/nc", std::nullopt, false, "", ""},
        {2, 1, "/nc", std::nullopt, false, "frmComm", "/nc"},
        {2, 6, "/home/u/", std::nullopt, false, "frmComm", "/home/u/"},
        {18, 1, "/nc", DropTargetNode{"/nc/SUB", "", "SUB"}, false, "frmComm", "/nc/SUB/"},
        {18, 6, "/nc/", DropTargetNode{"/nc/SUB", "", "SUB"}, false, "frmComm", "/nc/SUB/"},
        {2, 1, "/nc", std::nullopt, true, "frmCommData", "/nc"},
        {34, 0, "/nc", std::nullopt, false, "frmComm", "kept"},  // the dialog takes the node
    };
    WindowSession& r = start();
    foundation::SessionState& s = r.window.session();
    for (const Case& c : cases) {
        dialogs.calls.clear();
        // A marker value that shows whether the command wrote a destination. Operation 34 must
        // leave it alone, so its row expects "kept".
        s.gCommDest = {"kept", ""};
        s.gCommOpCode = c.op;
        s.gSourceKind = c.sourceKind;
        s.gPcFolder = c.pcFolder;
        s.gDropTargetItem = c.target;
        s.gNcDataMode = c.dataMode;
        s.gMainExt = "NC";
        r.window.Comm_UploadFiles();
        const std::string what = std::to_string(c.op) + " kind " + std::to_string(c.sourceKind);
        if (std::string(c.dialog).empty()) {
            EXPECT_TRUE(dialogs.calls.empty()) << what;
            continue;
        }
        ASSERT_EQ(dialogs.calls.size(), 1u) << what;
        EXPECT_EQ(dialogs.calls[0].dialog, c.dialog) << what;
        EXPECT_EQ(dialogs.calls[0].dest, c.dest) << what;
        EXPECT_EQ(dialogs.calls[0].ext, "NC") << what;
    }
    // The prompts are not cleared between the rows, so this covers all of them: the refused source
    // kinds are turned away without a message.
    EXPECT_TRUE(r.prompt.requests().empty());
}

// dialogs.done decides whether the recorded dialog reports a change. Without one the refresh flag
// has to survive for a later command; with one, a single command clears the change mark, the node
// flag and the reload flag.
TEST_F(CommandsWindowTest, AChangeIsConsumedOnceAndNoChangeKeepsTheNodeFlag) {
    WindowSession& r = start();
    foundation::SessionState& s = r.window.session();
    s.gSourceKind = 1;
    s.gPcFolder = work();
    s.gCommOpCode = 2;
    s.gRefreshNcNode = true;
    dialogs.done = false;
    r.window.Comm_UploadFiles();
    EXPECT_TRUE(s.gRefreshNcNode);  // untouched until a command sees a change

    dialogs.done = true;
    // Set next to the node flag, which is still true from the first upload, so that one command
    // has both to clear.
    foundation::modNcProg_SetNcReloadFlag(s, true);
    r.window.Comm_UploadFiles();
    EXPECT_FALSE(s.gCommDone);
    EXPECT_FALSE(s.gRefreshNcNode);
    EXPECT_FALSE(foundation::modNcProg_GetNcReloadFlag(s));

    s.gCommOpCode = 1;
    s.gNcCurrentKey = "1/";
    // The upload has cleared it, so it is set again to show that a download does the same.
    s.gRefreshNcNode = true;
    r.window.Comm_Download();
    EXPECT_FALSE(s.gCommDone);
    EXPECT_FALSE(s.gRefreshNcNode);
}

// Downloads into nodes other than the selected one: one without children, one with a child, and
// one that does not exist. The machine node has to stay current after each of the first two.
TEST_F(CommandsWindowTest, ADownloadIntoAnotherNodeMarksOrRereadsItAndKeepsTheSelection) {
    WindowSession& r = start();
    QTreeWidget* tree = r.window.tvwFtp;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    auto node = [](QTreeWidgetItem* parent, const char* key, const char* text) {
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, text);
        // The key is stored as bytes under the role by which the window's tree nodes carry their
        // keys. The visible text is separate from it.
        item->setData(0, foundation::ui::kNodeKeyRole, QByteArray(key));
        return item;
    };
    QTreeWidgetItem* machine = node(root, "1/", "Machine 1");
    QTreeWidgetItem* prg = node(machine, "1/PRG/", "PRG");
    QTreeWidgetItem* sub = node(machine, "1/SUB/", "SUB");
    // This child sets SUB apart from PRG, which has none.
    node(sub, "1/SUB/OLD/", "OLD");
    root->setExpanded(true);
    machine->setExpanded(true);
    tree->setCurrentItem(machine);

    foundation::SessionState& s = r.window.session();
    dialogs.done = true;
    // The recorded dialog also asks for the target node to be refreshed, which is what this test
    // follows.
    dialogs.refreshNode = true;
    s.gNcCurrentKey = "1/";
    s.gCommOpCode = 33;
    s.gDropTargetItem = DropTargetNode{"1/PRG/", "1/", "PRG"};
    r.window.Comm_Download();
    // A tree item without children shows no expand arrow, so the single placeholder child lets the
    // user open the node.
    ASSERT_EQ(prg->childCount(), 1);  // the expand mark
    EXPECT_EQ(tree->currentItem(), machine);

    // A collapsed node that has children keeps them as they are.
    s.gCommOpCode = 33;
    s.gDropTargetItem = DropTargetNode{"1/SUB/", "1/", "SUB"};
    r.window.Comm_Download();
    EXPECT_EQ(sub->childCount(), 1);
    // The text shows that it is still the original child, not a placeholder put in its place.
    EXPECT_EQ(sub->child(0)->text(0), "OLD");
    EXPECT_EQ(tree->currentItem(), machine);

    // A missing node is no error.
    s.gDropTargetItem = DropTargetNode{"1/GONE/", "1/", "GONE"};
    r.window.Comm_Download();
    EXPECT_TRUE(r.prompt.requests().empty());
}

// Goes through the commands that change things on the CNC side. They share one session, so each
// part sets the connection, the family and the operation it depends on.
TEST_F(CommandsWindowTest, DeletePasteFolderAndRenameTargets) {
    WindowSession& r = start();
    foundation::SessionState& s = r.window.session();
    s.gNcCurrentKey = "1/USER/";

    // The same delete runs over both connection kinds. Kind 1 leaves the destination empty; kind 2
    // passes the current key.
    s.gConnKind = 1;
    r.window.Comm_DeletePrograms();
    s.gConnKind = 2;
    r.window.Comm_DeletePrograms();
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].op, 3);
    EXPECT_EQ(dialogs.calls[0].dest, "");
    EXPECT_EQ(dialogs.calls[1].dest, "1/USER/");

    // Paste: only a folder memory or FTP.
    dialogs.calls.clear();
    s.gProtocol = "Marlo1ETHER";
    // With this protocol, paste treats the family KR41e as having no folder memory. KR64e below
    // has one, and only the family is changed between the two.
    s.gCncFamily = "KR41e";
    s.gCommOpCode = 8;
    r.window.Comm_Paste();
    EXPECT_TRUE(dialogs.calls.empty());
    ASSERT_EQ(r.prompt.requests().size(), 1u);
    EXPECT_EQ(r.prompt.requests()[0].text, "Comm_Paste: No Support!");
    EXPECT_EQ(r.prompt.requests()[0].title, "Critical");
    EXPECT_EQ(r.prompt.requests()[0].flags, foundation::kPromptCritical);

    r.prompt.clear();
    s.gCncFamily = "KR64e";
    // Paste takes the target's key unchanged: "1/USER/SUB" gets no closing slash here, whereas a
    // download to a folder item adds one. A missing target stops operations 24 and 40 with a box.
    struct PasteCase {
        int16_t op;
        const char* key;
        std::optional<DropTargetNode> target;
        const char* dest;
    } pastes[] = {
        {8, "1/USER/", std::nullopt, "1/USER/"},
        {24, "1/USER/", DropTargetNode{"1/USER/SUB", "", "SUB"}, "1/USER/SUB"},
        {24, "1/USER", DropTargetNode{"1/USER/SUB", "", "SUB"}, "1/USER/SUB"},
        {40, "1/USER/", DropTargetNode{"1/CNC_MEM/", "1/", "CNC_MEM"}, "1/CNC_MEM/"},
        {24, "1/USER/", std::nullopt, ""},
        {40, "1/USER/", std::nullopt, ""},
    };
    for (const PasteCase& c : pastes) {
        dialogs.calls.clear();
        r.prompt.clear();
        s.gCommOpCode = c.op;
        s.gNcCurrentKey = c.key;
        s.gDropTargetItem = c.target;
        r.window.Comm_Paste();
        if (std::string(c.dest).empty()) {
            EXPECT_TRUE(dialogs.calls.empty());
            EXPECT_EQ(boxTexts(r.prompt), std::vector<std::string>{"Comm_Paste: Destination is nothing."});
        } else {
            ASSERT_EQ(dialogs.calls.size(), 1u) << c.op;
            EXPECT_EQ(dialogs.calls[0].dest, c.dest) << c.op << " " << c.key;
        }
    }

    // Create folder and rename: a folder memory, or FTP alone; otherwise nothing at all.
    struct FolderCase {
        bool nc, ftp;
        const char* family;
        bool runs;
    } folders[] = {
        {true, false, "KR64e", true},
        {true, false, "KR41e", false},
        {false, true, "KR41e", true},
        {true, true, "KR41e", false},
        {false, false, "KR64e", false},
    };
    for (const FolderCase& c : folders) {
        dialogs.calls.clear();
        r.prompt.clear();
        s.gNcConnected = c.nc;
        if (c.ftp)
            r.window.ftp().assumeConnected();
        else
            r.window.ftp().leave();
        s.gCncFamily = c.family;
        r.window.Comm_CreateFolder();
        r.window.Comm_RenameItem();
        // This holds for the refused rows too: they end without a box.
        EXPECT_TRUE(r.prompt.requests().empty());
        if (!c.runs) {
            EXPECT_TRUE(dialogs.calls.empty()) << c.nc << c.ftp << c.family;
            continue;
        }
        ASSERT_EQ(dialogs.calls.size(), 2u);
        // The order follows the two calls above: create folder is 10, rename is 9.
        EXPECT_EQ(dialogs.calls[0].op, 10);
        EXPECT_EQ(dialogs.calls[1].op, 9);
        EXPECT_EQ(dialogs.calls[1].dest, "");
    }
}

// Check_DeletableCncData answers with a number: 0 when nothing is selected, 1 for one deletable
// name, 2 for two selected rows, -1 for a name that may not be deleted and -2 for an unknown one.
TEST_F(CommandsWindowTest, DeletableCncDataByTheSelectedName) {
    WindowSession& r = start();
    FrmQelMain& w = r.window;
    ASSERT_TRUE(r.ctx.gCncDataCol);
    // The entries belong to a family, so they are loaded before they are searched.
    r.ctx.gCncDataCol->Set_CncDataCol(1, "KR64e");
    // The first deletable and the first protected name are taken from the loaded entries, so the
    // test relies on no particular data name.
    std::string deletable, kept;
    int16_t deletableType = 0;
    for (const auto& e : r.ctx.gCncDataCol->fileEntries()) {
        if (e->bDelete && deletable.empty()) {
            deletable = e->sName;
            deletableType = e->nType;
        }
        if (!e->bDelete && kept.empty()) kept = e->sName;
    }
    ASSERT_FALSE(deletable.empty());
    ASSERT_FALSE(kept.empty());

    struct Case {
        std::vector<std::pair<std::string, bool>> rows;
        int16_t result;
    } cases[] = {
        {{}, 0},
        {{{deletable, false}}, 0},
        {{{deletable, true}, {kept, true}}, 2},
        {{{"NOSUCHDATA", true}}, -2},
        {{{kept, true}}, -1},
        {{{kept, false}, {deletable, true}}, 1},
    };
    for (const Case& c : cases) {
        w.lvwNcFile->clearItems();
        for (const auto& [name, selected] : c.rows) addRow(w.lvwNcFile, name, name, "", selected);
        // The value -7 is none of the results, so it shows whether the type was written. That may
        // happen only with result 1; in the other cases the caller's variable stays as it was.
        int16_t type = -7;
        EXPECT_EQ(w.Check_DeletableCncData(type), c.result) << c.rows.size();
        EXPECT_EQ(type, c.result == 1 ? deletableType : -7);
    }
    std::string name = "unchanged";
    w.lvwNcFile->clearItems();
    // With no selected row the count is 0 and the name passed in is left alone.
    EXPECT_EQ(w.Check_ItemSelectedName(*w.lvwNcFile, name), 0);
    EXPECT_EQ(name, "unchanged");
}

// Kind 1 is refused at once: the only request is the refusal with the kind's number in it, and no
// question comes before it.
TEST_F(CommandsWindowTest, OtherCncDataKindsAreNotSupported) {
    WindowSession& r = start();
    r.window.Comm_DeleteCncData(1);
    ASSERT_EQ(r.prompt.requests().size(), 1u);
    EXPECT_EQ(r.prompt.requests()[0].text, "No Support! Data type = 1");
    EXPECT_EQ(r.prompt.requests()[0].title, "Qelport");
}

// Follows the PC list's context menu from item index to operation: 6 gives 12, or 28 on a folder
// item, then 8 gives 3, 9 gives 4, 14 gives 5, and 46 gives 44.
TEST_F(CommandsWindowTest, PcContextItemsFillTheClipboardAndOpenTheFileDialog) {
    WindowSession& r = start();
    FrmQelMain& w = r.window;
    foundation::SessionState& s = w.session();
    s.gSourceKind = 1;
    s.gSourceNo = 1;
    s.gPathNo = 1;
    s.gPcFolder = "/nc/";
    addRow(w.lvwFile, "SUB", "/nc/SUB", "DIR", true);
    addRow(w.lvwFile, "O100.NC", "/nc/O100.NC", "", false);

    // Folders only: nothing goes to the clipboard.
    w.clipboard.pcNames.addItem("/old/O1.NC");
    w.mnuPcFileContextSub_Click(25);
    EXPECT_EQ(w.clipboard.pcNames.count(), 0);
    // The mode is set even when no name was taken.
    EXPECT_EQ(s.gClipboardMode, 11);

    // Now both rows are selected. The folder is passed over, and only the file's full path goes to
    // the clipboard.
    w.lvwFile->setSelected(1, true);
    w.mnuPcFileContextSub_Click(24);
    ASSERT_EQ(w.clipboard.pcNames.count(), 1);
    EXPECT_EQ(w.clipboard.pcNames.item(0), "/nc/O100.NC");
    EXPECT_EQ(s.gClipboardMode, 10);
    EXPECT_EQ(s.gClipboardSourceKind, 1);
    // The clipboard items work without any dialog.
    EXPECT_TRUE(dialogs.calls.empty());

    // Paste into the focused selected folder item, then into the folder; Delete, Rename,
    // Create Folder, and the tree node's paste.
    s.gDropTargetItem = DropTargetNode{"/tree/node", "", "node"};
    w.mnuPcFileContextSub_Click(6);
    // With no folder selected, the same item pastes into the folder shown, as operation 12.
    w.lvwFile->setSelected(0, false);
    w.mnuPcFileContextSub_Click(6);
    w.mnuPcFileContextSub_Click(8);
    w.mnuPcFileContextSub_Click(9);
    w.mnuPcFileContextSub_Click(14);
    // Set again because the tree's paste takes its target from the session, and the clicks above
    // may have changed it.
    s.gDropTargetItem = DropTargetNode{"/tree/node", "", "node"};
    w.mnuPcFileContextSub_Click(46);
    std::vector<std::pair<int16_t, std::string>> seen;
    // Only operations 28 and 44 are compared by destination; for the others an empty text stands
    // in, so their destination is not checked here.
    for (const DialogCall& c : dialogs.calls) seen.emplace_back(c.op, c.op == 28 || c.op == 44 ? c.dest : "");
    EXPECT_EQ(seen, (std::vector<std::pair<int16_t, std::string>>{
                        {28, "/nc/SUB"}, {12, ""}, {3, ""}, {4, ""}, {5, ""}, {44, "/tree/node"}}));

    // The closing step after every item.
    s.gFolderTransfer = true;
    s.gPcListChanged = true;
    w.mnuPcFileContextSub_Click(5);
    EXPECT_FALSE(s.gFolderTransfer);
    EXPECT_FALSE(s.gPcListChanged);
    EXPECT_EQ(s.gPcOpCode, 0);

    // An empty clipboard: Paste does nothing; the tree's paste only refreshes.
    dialogs.calls.clear();
    // The clipboard still held "/nc/O100.NC" from the cut, so it is emptied before both paste
    // items are tried.
    w.clipboard.pcNames.clear();
    w.mnuPcFileContextSub_Click(6);
    w.mnuPcFileContextSub_Click(46);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(r.prompt.requests().empty());
}

// The same download and upload items are clicked twice. With a folder selected in the receiving
// list they give operations 17 and 18; after it is deselected, the plain 1 and 2.
TEST_F(CommandsWindowTest, DownloadAndUploadItemsAimAtAFocusedSelectedFolder) {
    WindowSession& r = start();
    FrmQelMain& w = r.window;
    foundation::SessionState& s = w.session();
    s.gSourceKind = 1;
    s.gPcFolder = "/nc";
    s.gNcCurrentKey = "1/CNC_MEM/USER/";
    // A leftover source kind, which the menu items have to reset: the last check expects 0 in all
    // four calls.
    s.gCommSourceKind = 5;
    addRow(w.lvwNcFile, "PRG", "1/CNC_MEM/USER/PRG/", "DIR", true);
    addRow(w.lvwFile, "SUB", "/nc/SUB", "DIR", true);
    w.mnuPcFileContextSub_Click(0);
    w.mnuNcFileContextSub_Click(2);
    w.lvwNcFile->setSelected(0, false);
    w.lvwFile->setSelected(0, false);
    w.mnuCommSub_Click(0);
    w.mnuCommSub_Click(2);
    ASSERT_EQ(dialogs.calls.size(), 4u);
    EXPECT_EQ(dialogs.calls[0].op, 17);
    // The row's key already ends in a slash and gets no second one, while "/nc/SUB" below gains
    // its closing slash.
    EXPECT_EQ(dialogs.calls[0].dest, "1/CNC_MEM/USER/PRG/");
    EXPECT_EQ(dialogs.calls[1].op, 18);
    EXPECT_EQ(dialogs.calls[1].dest, "/nc/SUB/");
    EXPECT_EQ(dialogs.calls[2].op, 1);
    EXPECT_EQ(dialogs.calls[3].op, 2);
    for (const DialogCall& c : dialogs.calls) EXPECT_EQ(c.sourceKind, 0);
}

// Checks the items of the CNC context menu and the Communication menu that open a dialog, those
// that only show a box, and the clipboard items in between.
TEST_F(CommandsWindowTest, CncAndCommunicationItemsForwardOrRefuse) {
    WindowSession& r = start();
    FrmQelMain& w = r.window;
    foundation::SessionState& s = w.session();
    s.gNcConnected = true;
    s.gConnKind = 1;
    s.gCncFamily = "KR64e";
    s.gProtocol = "Marlo1ETHER";
    s.gNcCurrentKey = "1/CNC_MEM/USER/";
    // Set beforehand to show that the flag is cleared even when the items do nothing but refuse.
    s.gFolderTransfer = true;

    for (int16_t index : {11, 12, 22}) w.mnuNcFileContextSub_Click(index);
    for (int16_t index : {11, 12, 22}) w.mnuCommSub_Click(index);
    // Three indexes through two menus make six boxes, and no other text may be among them.
    EXPECT_EQ(boxTexts(r.prompt), std::vector<std::string>(6, "No Support"));
    EXPECT_FALSE(s.gFolderTransfer);

    r.prompt.clear();
    // These indexes are not the operation numbers: 8 gives 3, 9 gives 9 and 14 gives 10.
    w.mnuCommSub_Click(8);
    w.mnuCommSub_Click(9);
    w.mnuCommSub_Click(14);
    ASSERT_EQ(dialogs.calls.size(), 3u);
    EXPECT_EQ(dialogs.calls[0].op, 3);
    EXPECT_EQ(dialogs.calls[1].op, 9);
    EXPECT_EQ(dialogs.calls[2].op, 10);

    // Cut keeps the folder-transfer flag for the paste; an empty clipboard pastes nothing.
    s.gFolderTransfer = true;
    addRow(w.lvwNcFile, "O1", "1/CNC_MEM/USER/O1", "", true);
    w.mnuNcFileContextSub_Click(24);
    EXPECT_TRUE(s.gFolderTransfer);
    EXPECT_EQ(s.gNcClipboardMode, 10);
    EXPECT_EQ(w.clipboard.ncNames.count(), 1);
    dialogs.calls.clear();
    // The cut above put one name there. Once it is gone, the list's paste and the tree's paste
    // both end without a dialog or a box.
    w.clipboard.ncNames.clear();
    w.mnuNcFileContextSub_Click(6);
    w.mnuNcFileContextSub_Click(46);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(r.prompt.requests().empty());

    // The advanced display mode refuses every item.
    s.gMcnDispType = 1;
    // The same item opened the delete dialog earlier in this test, so the display mode alone
    // accounts for the refusal.
    w.mnuCommSub_Click(8);
    EXPECT_TRUE(dialogs.calls.empty());
    ASSERT_EQ(r.prompt.requests().size(), 1u);
    EXPECT_NE(r.prompt.requests()[0].text.find("advanced"), std::string::npos) << r.prompt.requests()[0].text;
}

// Reads the menu items after each opening, because captions, enabled states and visible paths
// follow the session and the machine record at that moment. A changed state shows only after
// clickMenu has run again.
TEST_F(CommandsWindowTest, TheCommunicationMenuShowsItsCaptionsAndPathsAndTheMenusWhileConnected) {
    WindowSession& r = start();
    FrmQelMain& w = r.window;
    foundation::SessionState& s = w.session();
    w.clickMenu("mnuComm", -1);
    // Item 30 is one entry with two captions: it offers the start while there is no connection and
    // the end once connected.
    EXPECT_EQ(w.menuItem("mnuCommSub", 30)->text(), "Start Communication(&S)");
    EXPECT_EQ(w.menuItem("mnuCommSub", 14)->text(), "Create Folder(&F)...");

    s.gSourceNo = 1;
    s.gConnMcnNo = 1;
    s.gNcConnected = true;
    s.gConnKind = 1;
    s.gCncFamily = "KR41e";
    s.gMultiPathEnable = true;
    addRow(w.lvwNcFile, "O0100", "O0100", "", true);
    addRow(w.lvwFile, "O0200.NC", "/nc/O0200.NC", "", true);
    foundation::clsConfIO_Mcn twelve;
    // The number has to be set first, since it tells mGetMcnData which machine to read. Changing a
    // record that was read and writing it back keeps its other values.
    twelve.McnNo = 1;
    r.ctx.gConfIO->mGetMcnData(twelve);
    twelve.McnInfo.ControlPath = 12;
    ASSERT_EQ(r.ctx.gConfIO->mSetMcnData(twelve), 0) << r.ctx.gConfIO->pConfErrMsg();
    w.clickMenu("mnuComm", -1);
    EXPECT_EQ(w.menuItem("mnuCommSub", 30)->text(), "End Communication(&X)");
    EXPECT_TRUE(w.menuItem("mnuCommSub", 0)->isEnabled());
    EXPECT_TRUE(w.menuItem("mnuCommSub", 2)->isEnabled());
    // Item 9 is rename, which this family cannot do over the CNC connection, so it is disabled
    // although a row is selected.
    EXPECT_FALSE(w.menuItem("mnuCommSub", 9)->isEnabled());
    // A machine of 12 paths shows ten entries.
    for (int16_t i = 0; i < 10; ++i) EXPECT_TRUE(w.menuItem("mnuCommPath", i)->isVisible()) << i;
    foundation::clsConfIO_Mcn one;
    one.McnNo = 1;
    r.ctx.gConfIO->mGetMcnData(one);
    // With one path, only the first path entry may remain visible, although ten were shown just
    // before.
    one.McnInfo.ControlPath = 1;
    ASSERT_EQ(r.ctx.gConfIO->mSetMcnData(one), 0) << r.ctx.gConfIO->pConfErrMsg();
    w.clickMenu("mnuComm", -1);
    EXPECT_TRUE(w.menuItem("mnuCommPath", 0)->isVisible());
    EXPECT_FALSE(w.menuItem("mnuCommPath", 1)->isVisible());
    EXPECT_FALSE(w.menuItem("mnuCommSub", 26)->isEnabled());
    // Puts the twelve paths back, so that the pictures below show the menu with its path entries.
    one.McnInfo.ControlPath = 12;
    ASSERT_EQ(r.ctx.gConfIO->mSetMcnData(one), 0);

    for (const char* menu : {"mnuComm", "mnuPcFileContext", "mnuNcFileContext"}) {
        w.clickMenu(menu, -1);
        QMenu* m = w.menuOf(menu);
        ASSERT_NE(m, nullptr) << menu;
        // popup() returns at once, where exec() would wait for the user. The events are then
        // processed so that the menu is painted before the picture is taken.
        m->popup(w.mapToGlobal(QPoint(40, 40)));
        QCoreApplication::processEvents();
        screenshot(m, std::string(menu) + "_connected");
        m->hide();
    }
}

}  // namespace
}  // namespace qel::window::ui::test
