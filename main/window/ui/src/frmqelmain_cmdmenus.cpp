// The PC list's and the CNC list's context menus and the Communication menu: their enable
// passes each time they open, and their items, which are also the command entry points of
// the keyboard, the trees and the menu bar.
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "trees/ui/cdtree.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

#include <optional>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::bytesOf;
using foundation::ui::str;

namespace {

// The list's focused item when it is a selected folder item.
std::optional<foundation::DropTargetNode> focusedFolderItem(const FileListView& list) {
    // The focus can rest on a row that is not selected, so both are asked. A negative row means no
    // focus and has to be turned away before tag(), isSelected() and text() are indexed with it.
    if (list.itemCount() == 0) return std::nullopt;
    const int row = list.focusedRow();
    if (row < 0 || list.tag(row) != "DIR" || !list.isSelected(row)) return std::nullopt;
    return foundation::DropTargetNode{str(list.model()->row(row).key), {}, list.text(row)};
}

// The operation into the list's focused selected folder item (which becomes the target),
// else the one into the folder shown.
int16_t aimAt(const FileListView& list, foundation::SessionState& s, int16_t intoItem, int16_t intoFolder) {
    // The session's target is written only when a folder item is found. Otherwise the old target
    // stays, and the returned code alone tells the two cases apart.
    auto item = focusedFolderItem(list);
    if (!item) return intoFolder;
    s.gDropTargetItem = std::move(item);
    return intoItem;
}

}  // namespace

// Takes one snapshot of session, clipboard, tool buttons and lists, from which all three menu
// passes decide. The two lookups at the end are handed over as functions, so they run only when a
// pass calls them.
CommandMenuInputs FrmQelMain::Get_CommandMenuInputs() {
    CommandMenuInputs in;
    const foundation::SessionState& s = session_;
    in.pcSelection = static_cast<int16_t>(Get_ListSelectionKind(lvwFile));
    in.ncSelection = static_cast<int16_t>(Get_ListSelectionKind(lvwNcFile));
    in.pcClipboard = clipboard.pcNames.count() > 0;
    in.ncClipboard = clipboard.ncNames.count() > 0;
    in.ncConnected = s.gNcConnected;
    in.ftpConnected = ftpConnected();
    in.connKind = s.gConnKind;
    in.connMcnNo = s.gConnMcnNo;
    in.sourceKind = s.gSourceKind;
    in.sourceNo = s.gSourceNo;
    in.cncFamily = s.gCncFamily;
    in.ncDataMode = s.gNcDataMode;
    in.mcdTextArea = foundation::modNcProg_IsMcdTextArea(s);
    in.upperDblClick = s.gUpperFileListDblClick;
    in.specifyEditor = s.gSpecifyEditor;
    in.multiPathEnable = s.gMultiPathEnable;
    const QAction* nc = toolButton("CONN_NC");
    const QAction* ds = toolButton("CONN_DS");
    in.connButtonsEnabled = nc && ds && nc->isEnabled() && ds->isEnabled();
    // A focused, selected folder item goes before the folder the list shows, and ncKeyFromItem
    // tells the pass which of the two the key names.
    if (auto item = focusedFolderItem(*lvwNcFile)) {
        in.ncLocationKey = item->key;
        in.ncKeyFromItem = true;
    } else {
        in.ncLocationKey = str(lvwNcFile->Tag());
    }
    in.ncListTag = str(lvwNcFile->Tag());
    if (clsFtpTree) in.ncDirChar = clsFtpTree->DirChar();
    in.pcListTag = str(lvwFile->Tag());
    // Running this has a side effect: with exactly one deletable entry selected,
    // Check_DeletableCncData stores its kind in gDeletableDataKind, which the delete item reads
    // later.
    in.deletableData = [this] { return Check_DeletableCncData(session_.gDeletableDataKind); };
    // A failed lookup gives no value, which keeps it distinct from a machine with a path count of
    // 0.
    in.machinePaths = [this]() -> std::optional<int32_t> {
        int32_t paths = 0;
        if (Get_Machine_Path(std::to_string(session_.gSourceNo), paths)) return paths;
        return std::nullopt;
    };
    return in;
}

namespace {

// An index without an action in the menu is skipped, and an action the pass does not name keeps
// its present state.
void applyEnabled(FrmQelMain& w, const std::string& array, const MenuPass& pass) {
    for (const auto& [index, on] : pass.enabled)
        if (QAction* a = w.menuItem(array, index)) a->setEnabled(on);
}

}  // namespace

// ---- PC list context menu ----

void FrmQelMain::mnuPcFileContext_Click() {
    const MenuPass pass = PcContextMenuPass(Get_CommandMenuInputs());
    applyEnabled(*this, "mnuPcFileContextSub", pass);
    // Written only when the pass decided it. The flag then waits in the session for the item's
    // click, whose handler clears it at the end.
    if (pass.folderTransfer) session_.gFolderTransfer = *pass.folderTransfer;
}

// Also entered from mnuCommSub_Click with index 0. The commands take no arguments, so the codes
// and the target must be in the session before each call.
void FrmQelMain::mnuPcFileContextSub_Click(int16_t index) {
    foundation::SessionState& s = session_;
    s.gCommSourceKind = foundation::kCommFromMenu;
    switch (index) {
    case 0:
        // With a folder selected in the CNC list the code is 17 and that folder becomes the
        // target; without one it is 1.
        s.gCommOpCode = aimAt(*lvwNcFile, s, 17, 1);
        Comm_Download();
        break;
    case 1:
        // The run and the refresh after it are one command: a CNC the run finds gone is not
        // asked again by the refresh.
        ncCommand([this] {
            Comm_DncRun();
            Refresh_BothSides();
        });
        break;
    case 4:
    case 5:
    case 24:
    case 25:
        // Nothing is copied yet, only the names and flags are collected. Source, path and source
        // kind are stored beside them, because the session's own values may change before the
        // paste.
        s.gClipboardFolder = foundation::modNcProg_CollectPcSelection(s, *lvwFile, clipboard.pcNames, clipboard.pcFlags);
        s.gClipboardSourceNo = s.gSourceNo;
        s.gClipboardPathNo = s.gPathNo;
        s.gClipboardSourceKind = s.gSourceKind;
        // Indexes 4 and 24 give mode 10, indexes 5 and 25 give mode 11.
        s.gClipboardMode = index == 4 || index == 24 ? 10 : 11;
        break;
    case 6:
        if (clipboard.pcNames.count() == 0) break;
        // The PC list is its own target here: 28 into a selected folder item, 12 into the folder
        // shown.
        s.gPcOpCode = aimAt(*lvwFile, s, 28, 12);
        Show_FrmFile();
        Refresh_PcSide(false);
        break;
    case 8:
        s.gPcOpCode = 3;
        Show_FrmFile();
        Refresh_PcSide(false);
        break;
    case 9:
    case 14:
        s.gPcOpCode = index == 9 ? 4 : 5;
        Show_FrmFile();
        // The tree node is reloaded only when the list is marked as changed; the mark has to be
        // read here, before the reset below clears it.
        if (s.gPcListChanged) Refresh_PcTreeNode();
        Refresh_PcSide(false);
        break;
    case 11:
    case 12: {
        // A started editor or viewer refreshes the PC side when it ends.
        const int before = runningLaunches();
        if (index == 11) View_SelectedFile();
        else Edit_SelectedFile();
        if (runningLaunches() == before) Refresh_PcSide(false);
        break;
    }
    // Unlike index 6, this one never aims at a folder item, and it refreshes the PC side even when
    // the clipboard is empty.
    case 46:
        if (clipboard.pcNames.count() > 0) {
            s.gPcOpCode = 44;
            Show_FrmFile();
        }
        Refresh_PcSide(false);
        break;
    default:
        break;
    }
    // Every index comes through here, so that no code or flag of this command is left for the next
    // one.
    s.gPcOpCode = 0;
    s.gPcListChanged = false;
    s.gFolderTransfer = false;
}

// ---- CNC list context menu ----

void FrmQelMain::mnuNcFileContext_Click() {
    // This pass also gets the text lookup, since it words the caption of item 14 as well as the
    // enabled states.
    const MenuPass pass = NcContextMenuPass(Get_CommandMenuInputs(), [this](int32_t n) { return text(n); });
    applyEnabled(*this, "mnuNcFileContextSub", pass);
    if (pass.folderTransfer) session_.gFolderTransfer = *pass.folderTransfer;
    if (QAction* a = menuItem("mnuNcFileContextSub", 14)) a->setText(qs(pass.createFolderCaption));
}

void FrmQelMain::mnuNcFileContextSub_Click(int16_t index) {
    foundation::SessionState& s = session_;
    Refresh_FtpIgnoreCase();
    s.gCommSourceKind = foundation::kCommFromMenu;
    switch (index) {
    case 2:
        // The transfer goes to the PC side, so the PC list is asked for the folder: 18 into a
        // selected one, 2 into the one shown.
        s.gCommOpCode = aimAt(*lvwFile, s, 18, 2);
        Comm_UploadFiles();
        break;
    case 4:
    case 5:
    case 24:
    case 25:
        // Has to come before the collecting, which works with the same session: it may first set
        // gNcCurrentKey to the folder the list really shows.
        Take_NcListFolder();
        s.gNcClipboardFolder =
            foundation::modNcProg_CollectNcSelection(s, *lvwNcFile, clipboard.ncNames, clipboard.ncFlags);
        s.gNcClipboardSourceNo = s.gSourceNo;
        s.gNcClipboardPathNo = s.gPathNo;
        s.gNcClipboardSourceKind = s.gSourceKind;
        s.gNcClipboardMode = index == 4 || index == 24 ? 10 : 11;
        return;  // the folder-transfer flag stays for the paste
    case 6:
        // Leaves by break, so the folder-transfer flag is cleared even when there was nothing to
        // paste.
        if (clipboard.ncNames.count() == 0) break;
        s.gCommOpCode = aimAt(*lvwNcFile, s, 24, 8);
        Comm_Paste();
        break;
    case 8:
        // In data mode the kind is the one Check_DeletableCncData stored, so that check must have
        // run for the present selection before this item.
        if (s.gNcDataMode) Comm_DeleteCncData(s.gDeletableDataKind);
        else Comm_DeletePrograms();
        break;
    case 9:
        Comm_RenameItem();
        break;
    case 11:
    case 12:
    case 22:
        ctx_.prompt.show("No Support", "", foundation::kPromptOk);
        break;
    case 14:
        Comm_CreateFolder();
        break;
    case 46:
        if (clipboard.ncNames.count() == 0) break;
        s.gCommOpCode = 40;
        // Emptied first, so that without a current tree node no target of an earlier command is
        // used. A top-level node gets an empty parent key.
        s.gDropTargetItem.reset();
        if (QTreeWidgetItem* node = tvwFtp->currentItem()) {
            QTreeWidgetItem* parent = node->parent();
            s.gDropTargetItem = foundation::DropTargetNode{
                bytesOf(node->data(0, foundation::ui::kNodeKeyRole)),
                parent ? bytesOf(parent->data(0, foundation::ui::kNodeKeyRole)) : std::string(),
                str(node->text(0))};
        }
        Comm_Paste();
        break;
    default:
        break;
    }
    s.gPcOpCode = 0;
    s.gFolderTransfer = false;
}

// ---- Communication menu ----

void FrmQelMain::mnuComm_Click() {
    // A drop leaves the mouse position in these offsets; they go back to 0 for commands from the
    // menu bar.
    session_.gDialogOffsetX = 0;
    session_.gDialogOffsetY = 0;
    const MenuPass pass = CommMenuPass(Get_CommandMenuInputs(), [this](int32_t n) { return text(n); });
    applyEnabled(*this, "mnuCommSub", pass);
    if (pass.folderTransfer) session_.gFolderTransfer = *pass.folderTransfer;
    if (pass.pathEntries) {
        // With 3 entries, indexes 0 to 2 are shown and 3 to 9 hidden. A pass without a count
        // leaves the path items as they were.
        for (int16_t i = 0; i < 10; ++i)
            if (QAction* a = menuItem("mnuCommPath", i)) a->setVisible(i < *pass.pathEntries);
    }
    if (QAction* a = menuItem("mnuCommSub", 14)) a->setText(qs(pass.createFolderCaption));
    if (QAction* a = menuItem("mnuCommSub", 30)) a->setText(qs(pass.startEndCaption));
}

// Several items go on to the context menus' handlers under the same index, so a focused folder
// item decides the target here too. mnuCommConn_Click also enters with index 30.
void FrmQelMain::mnuCommSub_Click(int16_t index) {
    foundation::SessionState& s = session_;
    Refresh_FtpIgnoreCase();
    if (s.gMcnDispType == 1) {
        Show_ErrorMessage(8450, 0, "");
        return;
    }
    // Null when no widget of the program has the focus; index 6 then takes the tree's branch, 46.
    QWidget* active = QApplication::focusWidget();
    switch (index) {
    case 0:
        s.gCommSourceKind = foundation::kCommFromMenu;
        mnuPcFileContextSub_Click(0);
        break;
    case 1:
        s.gCommSourceKind = foundation::kCommFromMenu;
        Comm_DncRun();
        break;
    case 2:
    case 8:
        s.gCommSourceKind = foundation::kCommFromMenu;
        mnuNcFileContextSub_Click(index);
        break;
    case 4:
    case 5:
        mnuNcFileContextSub_Click(index);
        break;
    case 6:
        // Into the CNC list's folder when the list has the focus, else onto the tree's node.
        mnuNcFileContextSub_Click(active && (active == lvwNcFile || lvwNcFile->isAncestorOf(active)) ? 6 : 46);
        return;
    case 9:
        s.gCommSourceKind = foundation::kCommFromMenu;
        Comm_RenameItem();
        break;
    case 11:
    case 12:
    case 22:
        ctx_.prompt.show("No Support", "", foundation::kPromptOk);
        break;
    case 14:
        s.gCommSourceKind = foundation::kCommFromMenu;
        Comm_CreateFolder();
        break;
    // The numbers differ between the menus: 24 refreshes the CNC side here, while in the CNC
    // list's handler it fills the clipboard.
    case 24: ncCommand([this] { Refresh_NcSide(); }, [this] { return memCardReady(); }); break;
    case 30:
        // Without a connection, the toggle is about to start one, so the source shown in the box
        // is selected first. An open connection is ended as it stands, and index -1 means that no
        // source is chosen.
        if (!s.gNcConnected && !ftpConnected() && cmbSource->currentIndex() >= 0)
            Select_Source(str(cmbSource->currentText()), "MACHINE_LIST", true);
        Comm_ToggleConnection();
        break;
    default:
        break;
    }
    QCoreApplication::processEvents();
    if (s.gNcConnected || ftpConnected()) Apply_FileSepBarPosition();
}

void FrmQelMain::mnuCommPath_Click(int16_t index) {
    const foundation::SessionState& s = session_;
    const int32_t pathNo = index + 1;
    // Outside kind 1 the PC side is always asked to move. Within it, index 1 means path 2: from
    // path 1 the PC side moves if multi-path is on and the paths have separate folders; from path
    // 2 it stays.
    const bool movePc = s.gConnKind != 1 || (pathNo != s.gPathNo && s.gMultiPathEnable && !s.gSameFolderForPaths);
    Change_PathNo(pathNo, movePc);
}

}  // namespace qel::window::ui
