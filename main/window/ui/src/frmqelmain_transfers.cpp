// The CNC commands that open the transfer dialog or the CNC data dialog: download, upload,
// delete, DNC, paste, create folder and rename, and the CNC data kinds the window deletes
// itself; each runs as one command, fills the communication parameters and brings the
// changed side up to date.
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"

#include "window/commandrules.h"
#include "window/nccommands.h"

#include "comm/commlib.h"
#include "comm/ui/frmcomm.h"
#include "comm/ui/frmcommdata.h"
#include "comm/ui/qteventpump.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/uitext.h"
#include "trees/ui/cdtree.h"

#include <QTreeWidget>

#include <array>
#include <exception>

namespace qel::window::ui {

using foundation::modNcProg_GetNcReloadFlag;
using foundation::modNcProg_SetNcReloadFlag;
using foundation::ui::bytesOf;
using foundation::ui::str;

namespace {

// Runs the CNC commands that work through a transfer dialog. A Comm_ method hands its routine to
// ncCommand; the routine notes the list's folder, fills the gComm fields of the session, and opens
// the dialog, which blocks until it is closed. The dialog answers through the session: with
// gCommDone unset the routine stops, otherwise it reads the changed side again and then clears the
// flag. Deleting CNC data goes another way, with a question and a direct library call.
std::string crlf() { return "\r\n"; }

// A transfer dialog over the program's transfer library; none without one.
template <class Dialog>
void showTransferDialog(TransferStart& transfer, foundation::MainContext& ctx,
                        foundation::SessionState& state, comm::MainWindowServices& services) {
    // Without a library no dialog opens and gCommDone stays as it was, which is what the routines
    // go by afterwards.
    comm::QelCommLib* lib = transfer.comm();
    if (!lib) return;
    // Declared before the dialog, so it is destroyed after it.
    comm::ui::QtEventPump pump;
    Dialog dlg(ctx, state, *lib, pump, services);
    dlg.exec();
}

// Create folder and rename: a folder-memory CNC, or an FTP connection.
bool foldersSupported(const foundation::SessionState& s, bool ftpConnected) {
    // The two cases exclude each other: a CNC connection counts only for this one family, and FTP
    // only while no CNC is connected.
    return (s.gNcConnected && s.gCncFamily == "KR64e") || (!s.gNcConnected && ftpConnected);
}

}  // namespace

// ---- What the routines share ----

void FrmQelMain::showFrmComm() {
    // A function set in commandDialogs replaces the dialog. It then has to set gCommDone itself if
    // the routine is to go on.
    if (commandDialogs.frmComm) return commandDialogs.frmComm();
    showTransferDialog<comm::ui::FrmComm>(transfer_, ctx_, session_, services());
}

void FrmQelMain::showFrmCommData() {
    if (commandDialogs.frmCommData) return commandDialogs.frmCommData();
    showTransferDialog<comm::ui::FrmCommData>(transfer_, ctx_, session_, services());
}

// After a change on the CNC side: the current folder chosen again when the card the dialog
// expected was missing, else the CNC side read again.
void FrmQelMain::rereadNcSide() {
    // A stop signal ends the program: the CNC side is not read again.
    if (stopRequested_) return;
    // The flag is cleared once served, so the next change gets the ordinary refresh again.
    if (modNcProg_GetNcReloadFlag(session_)) {
        Reselect_NcCurrentFolder();
        modNcProg_SetNcReloadFlag(session_, false);
    } else {
        Refresh_NcSide();
    }
}

// ---- Download and upload ----

// A destination node shown expanded is listed again (the selection stays where it was); a
// collapsed one without children gets an expand mark.
void FrmQelMain::rereadDestinationNode(QTreeWidget* tree, trees::ui::cDTree* dtree) {
    // Works on the node named by gCommDest[0], so it has to run before another command fills that
    // field. Without a selection nothing is done.
    if (!tree || !dtree) return;
    QTreeWidgetItem* selected = tree->currentItem();
    if (!selected) return;
    const std::string dest = session_.gCommDest[0];
    // Kept as a key because listing may replace nodes, which would leave the old item pointer
    // dangling.
    const std::string selectedKey = bytesOf(selected->data(0, foundation::ui::kNodeKeyRole));
    QTreeWidgetItem* node = dest == selectedKey ? selected : foundation::ui::findNodeByKey(tree, dest);
    if (!node) return;
    if (node->isExpanded()) {
        dtree->Path2(dest);
        // If the destination is itself the selected node, there is no selection to bring back.
        if (node != selected) {
            if (QTreeWidgetItem* back = foundation::ui::findNodeByKey(tree, selectedKey))
                tree->setCurrentItem(back);
        }
    } else if (node->childCount() == 0) {
        dtree->AddDummyNode(dest);
    }
}

void FrmQelMain::Comm_Download() {
    // The empty second argument means the command brings no check of its own, unlike
    // ScreenRefresh.
    ncCommand([&] { downloadRoutine(); }, {}, foundation::ServerWait::Downloading);
}

// Expects gCommOpCode from the caller, and for codes 17 and 33 also gDropTargetItem. The steps
// depend on each other: the FTP test comes before any parameter is changed, and the destination
// must be settled before the dialog is chosen.
void FrmQelMain::downloadRoutine() {
    try {
        if (ftpConnected() && Comm_Ftp_IsOpen(false) != 1) {
            // A command that lost the server says so at its end.
            if (!ftp_->lost())
                ctx_.prompt.show(text(675) + crlf(), text(488), foundation::kPromptWarning);
            return;
        }
        Take_NcListFolder();
        session_.gCommMcnNo = session_.gSourceNo;
        session_.gCommPathNo = session_.gPathNo;
        // The current CNC folder is the destination unless an item was dropped on.
        session_.gCommDest[0] = session_.gNcCurrentKey;
        const int16_t op = session_.gCommOpCode;
        if (op == 17 || op == 33) {
            // Only a listed item or a tree node is a destination; a folder item without a key
            // never is.
            if (!session_.gDropTargetItem || (op == 17 && session_.gDropTargetItem->key.empty()) ||
                (op == 33 && session_.gDropTargetItem->key.empty())) {
                ctx_.prompt.show("Comm_Download:Destination is nothing.", "", foundation::kPromptOk);
                return;
            }
            // Code 17 builds the key from the current folder and the item's text, code 33 takes
            // the item's key as it is. The closing slash matches the tree's keys, which for source
            // 3 and path 1 begin with 3/1/.
            session_.gCommDest[0] =
                op == 17 ? JoinNcKey(session_.gNcCurrentKey, session_.gDropTargetItem->text) + "/"
                         : session_.gDropTargetItem->key;
        }
        // The choice looks at the final destination and the data folder's name, so it cannot move
        // up.
        if (DownloadUsesDataDialog(session_.gConnKind, session_.gCommDest[0], session_.gDataFolderName))
            showFrmCommData();
        else
            showFrmComm();
        if (!session_.gCommDone) return;
        // Uses gCommDest[0] as the dialog left it. The request is cleared afterwards, so it serves
        // one download only.
        if (session_.gRefreshNcNode) rereadDestinationNode(tvwFtp, clsFtpTree.get());
        session_.gRefreshNcNode = false;
        rereadNcSide();
        session_.gCommDone = false;
    } catch (const std::exception& e) {
        // Whatever the exception's type, it is reported under one error number, with its own text
        // as the description.
        const foundation::RtError err(foundation::kErrInvalidArgument, e.what());
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Comm_Download", "", &err);
    }
}

void FrmQelMain::Comm_UploadFiles() {
    ncCommand([&] { uploadRoutine(); }, {}, foundation::ServerWait::Uploading);
}

// Expects gCommOpCode from the caller. Codes 2 and 18 get their PC folder here; with other codes
// gCommDest[0] goes to the dialog as it stands.
void FrmQelMain::uploadRoutine() {
    try {
        Take_NcListFolder();
        session_.gCommMcnNo = session_.gSourceNo;
        session_.gCommPathNo = session_.gPathNo;
        const int16_t op = session_.gCommOpCode;
        if (op == 2 || op == 18) {
            // A source of another kind has no PC folder to receive files, so the command ends
            // without a box.
            const int32_t kind = session_.gSourceKind;
            if (kind != foundation::kSourceMachine && kind != foundation::kSourceFtp &&
                kind != foundation::kSourceMyComputer)
                return;
            session_.gCommDest[0] = session_.gPcFolder;
            if (op == 18) {
                if (!session_.gDropTargetItem || session_.gDropTargetItem->key.empty()) return;
                // The key only shows that the item is a usable target; the folder is built from
                // the current PC folder and the item's text.
                session_.gCommDest[0] = JoinPcFolder(session_.gPcFolder, session_.gDropTargetItem->text);
            }
        }
        // The second destination field carries the main extension, which Set_SourceByNo took from
        // the machine's display record.
        session_.gCommDest[1] = session_.gMainExt;
        if (session_.gNcDataMode)
            showFrmCommData();
        else
            showFrmComm();
        if (!session_.gCommDone) return;
        // The destination lies in the PC tree here, although the flag is the same one the download
        // uses.
        if (session_.gRefreshNcNode) rereadDestinationNode(tvwSource, clsDTree.get());
        session_.gRefreshNcNode = false;
        // Set before either branch, so the change is noted even when only the CNC folder is chosen
        // again.
        session_.gPcListChanged = true;
        if (modNcProg_GetNcReloadFlag(session_)) {
            Reselect_NcCurrentFolder();
            modNcProg_SetNcReloadFlag(session_, false);
        } else {
            Refresh_PcSide(false);
        }
        session_.gCommDone = false;
    } catch (const std::exception& e) {
        const foundation::RtError err(foundation::kErrInvalidArgument, e.what());
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Comm_UploadFiles", "", &err);
    }
}

// ---- Delete, DNC, paste, create folder, rename ----

void FrmQelMain::Comm_DeletePrograms() {
    ncCommand([&] { deleteRoutine(); }, {}, foundation::ServerWait::Deleting);
}

// Sets its operation code itself, as DNC, create folder and rename do; download, upload and paste
// rely on the caller's.
void FrmQelMain::deleteRoutine() {
    Take_NcListFolder();
    session_.gCommMcnNo = session_.gSourceNo;
    session_.gCommPathNo = session_.gPathNo;
    session_.gCommOpCode = 3;
    // Only connection kind 2 gets a folder key; for the others the field is emptied, so no
    // destination of an earlier command remains.
    session_.gCommDest[0] = session_.gConnKind == 2 ? session_.gNcCurrentKey : std::string();
    showFrmComm();
    if (!session_.gCommDone) return;
    rereadNcSide();
    session_.gCommDone = false;
}

void FrmQelMain::Comm_DncRun() {
    ncCommand([&] { dncRoutine(); });
}

void FrmQelMain::dncRoutine() {
    Take_NcListFolder();
    session_.gCommPathNo = session_.gPathNo;
    session_.gCommOpCode = 4;
    session_.gCommMcnNo = session_.gSourceNo;
    session_.gCommDest[0].clear();
    showFrmComm();
    if (!session_.gCommDone) return;
    // The directory is read outright; the reload flag is not consulted.
    Comm_ReadDirectory();
    session_.gCommDone = false;
}

void FrmQelMain::Comm_Paste() {
    ncCommand([&] { pasteRoutine(); });
}

void FrmQelMain::pasteRoutine() {
    Take_NcListFolder();
    session_.gCommPathNo = session_.gPathNo;
    session_.gCommMcnNo = session_.gSourceNo;
    // Over Marlo1ETHER only the KR64e family can paste; over FTP the family does not matter, and
    // any other protocol is refused.
    const bool supported = session_.gProtocol == "Marlo1ETHER" ? session_.gCncFamily == "KR64e"
                                                               : session_.gProtocol == "FTP";
    if (!supported) {
        // Emptied so that a refused paste leaves no earlier destination behind.
        session_.gCommDest[0].clear();
        ctx_.prompt.show("Comm_Paste: No Support!", text(363), foundation::kPromptCritical);
        return;
    }
    session_.gCommDest[0] = session_.gNcCurrentKey;
    const int16_t op = session_.gCommOpCode;
    // Codes 24 and 40 paste into an item: 24 joins its text to the current folder's key, 40 takes
    // the item's own key. Other codes paste into the current folder.
    if (op == 24 || op == 40) {
        if (!session_.gDropTargetItem || session_.gDropTargetItem->key.empty()) {
            ctx_.prompt.show("Comm_Paste: Destination is nothing.", text(363),
                             foundation::kPromptCritical);
            return;
        }
        session_.gCommDest[0] = op == 24
                                    ? JoinNcKey(session_.gNcCurrentKey, session_.gDropTargetItem->text)
                                    : session_.gDropTargetItem->key;
    }
    showFrmComm();
    if (!session_.gCommDone) return;
    Refresh_NcSide();
    session_.gCommDone = false;
}

void FrmQelMain::Comm_CreateFolder() {
    ncCommand([&] { createFolderRoutine(); }, {}, foundation::ServerWait::CreatingFolder);
}

// Ends silently where folders are not supported. The destination is emptied, since the dialog is
// opened for a new folder and not for a target item.
void FrmQelMain::createFolderRoutine() {
    if (!foldersSupported(session_, ftpConnected())) return;
    Take_NcListFolder();
    session_.gCommMcnNo = session_.gSourceNo;
    session_.gCommPathNo = session_.gPathNo;
    session_.gCommOpCode = 10;
    session_.gCommDest[0].clear();
    showFrmComm();
    if (!session_.gCommDone) return;
    // The new folder lies under the selected node.
    if (QTreeWidgetItem* node = tvwFtp->currentItem();
        node && clsFtpTree && !node->isExpanded() && node->childCount() == 0)
        clsFtpTree->AddDummyNode(bytesOf(node->data(0, foundation::ui::kNodeKeyRole)));
    rereadNcSide();
    session_.gCommDone = false;
}

void FrmQelMain::Comm_RenameItem() {
    ncCommand([&] { renameRoutine(); }, {}, foundation::ServerWait::Renaming);
}

// Follows the same course as creating a folder, but with code 9 and without touching the tree
// node's expand mark.
void FrmQelMain::renameRoutine() {
    if (!foldersSupported(session_, ftpConnected())) return;
    Take_NcListFolder();
    session_.gCommMcnNo = session_.gSourceNo;
    session_.gCommPathNo = session_.gPathNo;
    session_.gCommOpCode = 9;
    session_.gCommDest[0].clear();
    showFrmComm();
    if (!session_.gCommDone) return;
    rereadNcSide();
    session_.gCommDone = false;
}

// ---- CNC data ----

void FrmQelMain::Comm_DeleteCncData(int16_t nType) {
    ncCommand([&] { deleteCncDataRoutine(nType); });
}

// Handles types 12 and 13 and answers any other with a box. It fills no gComm fields and reads
// neither side again afterwards.
void FrmQelMain::deleteCncDataRoutine(int16_t nType) {
    try {
        comm::QelCommLib* comm = transfer_.comm();
        if (nType == 12 || nType == 13) {
            // The two types share one course and differ in text numbers and library call: 694 to
            // 696 for type 12, 697 to 699 for type 13.
            const bool tool = nType == 12;
            const int32_t title = tool ? 694 : 697;
            // The second button is the default, so pressing Enter at once does not delete. Without
            // a library a Yes has no effect.
            const int32_t answer =
                ctx_.prompt.show(text(tool ? 695 : 698), text(title),
                                 foundation::kPromptYesNo | foundation::kPromptDefault2);
            // The library's call shows the wait pointer while it runs.
            if (answer == foundation::kResultYes && comm) {
                int32_t result = 0;
                if (tool) {
                    int16_t count = 1;
                    result =
                        comm->QelComm_DeleteToolMngB(session_.gSourceNo, session_.gPathNo, -10, count);
                } else {
                    int32_t count = 1;
                    std::array<int16_t, 2> entry{-10, 0};
                    result = comm->QelComm_DeleteMagazineB(session_.gSourceNo, session_.gPathNo, count,
                                                           entry);
                }
                // Only a nonzero result brings a box; success stays silent.
                if (result != 0)
                    ctx_.prompt.show(text(tool ? 696 : 699), text(title), foundation::kPromptOk);
            }
        } else {
            ctx_.prompt.show("No Support! Data type = " + std::to_string(nType), "",
                             foundation::kPromptOk);
        }
    } catch (const std::exception& e) {
        const foundation::RtError err(foundation::kErrInvalidArgument, e.what());
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Comm_DeleteCncData",
                                               "Data Type = " + std::to_string(nType), &err);
    }
}

}  // namespace qel::window::ui
