// Focus, clicks, double clicks and column clicks of the two file lists, and the end of an
// in-place rename in the CNC list.
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"
#include "window/nccommands.h"

#include "foundation/ui/uitext.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "platform/folders.h"
#include "trees/clsftpclient.h"

#include <QTreeWidget>

namespace qel::window::ui {

using foundation::ui::bytesOf;
using foundation::ui::qs;
using foundation::ui::str;

namespace {

std::string keyOfRow(const FileListView* list, int row) { return str(list->model()->row(row).key); }

}  // namespace

bool FrmQelMain::memCardReady() {
    bool answer = false;
    Check_MemCardBeforeRefresh(answer);
    return answer;
}

void FrmQelMain::lvwFile_GotFocus() { mListJustFocused = true; }

void FrmQelMain::lvwNcFile_GotFocus() { mListJustFocused = true; }

void FrmQelMain::lvwFile_Click() {
    mPcDragging = false;
    Show_StatusMessage(10);
}

void FrmQelMain::lvwNcFile_Click() {
    mNcDragging = false;
    if (gInListDblClick) return;
    // The card check and the memory figures of the status line ask the CNC.
    ncCommand(
        [this] {
            if (!session_.gNcConnected && !ftpConnected())
                Show_StatusMessage(0);
            else
                Show_StatusMessage(session_.gNcDataMode ? 12 : 11);
        },
        [this] { return memCardReady(); });
}

void FrmQelMain::lvwFile_DblClick() {
    const int row = lvwFile->HitTest(session_.gListMouseX, session_.gListMouseY);
    if (row < 0) return;
    if (lvwFile->tag(row) == "DIR") {
        // Each step is tried; one that fails is skipped.
        try {
            clsDTree->Path(keyOfRow(lvwFile, row));
        } catch (...) {
        }
        if (QTreeWidgetItem* selected = tvwSource->currentItem()) {
            const std::string key = bytesOf(selected->data(0, foundation::ui::kNodeKeyRole));
            if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(tvwSource, key)) clsDTree_NodeClick(node);
        }
        return;
    }
    gInListDblClick = true;
    if (const int16_t command = PcFileDoubleClickCommand(session_.gUpperFileListDblClick)) runPcContext(command);
    gInListDblClick = false;
}

void FrmQelMain::lvwNcFile_DblClick() {
    const int row = lvwNcFile->HitTest(session_.gListMouseX, session_.gListMouseY);
    if (row < 0) return;
    if (lvwNcFile->tag(row) == "DIR") {
        const std::string key = keyOfRow(lvwNcFile, row);
        ncCommand(
            [this, &key] {
                // A lost login is made again first; without one the tree stays where it is.
                if (session_.gConnKind == 2 && Comm_Ftp_IsOpen(true) != 1) return;
                try {
                    clsFtpTree->Path(key);
                } catch (...) {
                }
                if (QTreeWidgetItem* selected = tvwFtp->currentItem()) clsFtpTree_NodeClick(selected);
            },
            [this] { return memCardReady(); });
        return;
    }
    gInListDblClick = true;
    if (session_.gLowerFileListDblClick == 1 || session_.gLowerFileListDblClick == 2)
        ctx_.prompt.show("No Support", "", foundation::kPromptOk);
    gInListDblClick = false;
}

void FrmQelMain::lvwFile_ColumnClick(int16_t index) {
    const int16_t arrange = ArrangeIndexOfBaseColumn(Get_UpperBaseColumn(static_cast<int16_t>(index - 1)));
    if (arrange >= 0) mnuViewUpperArrange_Click(arrange);
}

void FrmQelMain::lvwNcFile_ColumnClick(int16_t index) {
    const int16_t arrange = ArrangeIndexOfBaseColumn(Get_LowerBaseColumn(static_cast<int16_t>(index - 1)));
    if (arrange >= 0) mnuViewLowerArrange_Click(arrange);
}

// Only a data-server folder renames in place: the rename goes through the FTP client.
bool FrmQelMain::lvwNcFile_CanEditLabel() const {
    return session_.gConnKind == 2 && ftpConnected() && ftp_->client() && !session_.gNcDataMode &&
           !lvwNcFile->Tag().isEmpty();
}

bool FrmQelMain::lvwNcFile_AfterLabelEdit(const std::string& newText) {
    const int row = lvwNcFile->focusedRow();
    if (row < 0) return true;
    const std::string oldName = lvwNcFile->text(row);
    if (newText == oldName) return false;
    // A name must stay one name of the folder shown, on the list and on the server; both
    // are named by their full path there, whatever folder the client last worked in.
    bool renamed = !newText.empty() && foundation::isPlainName(newText) &&
                   foundation::isPlainName(oldName) && lvwNcFile_CanEditLabel();
    // A command like any other on the server: one that loses it says so at its end.
    bool lost = false;
    if (renamed) {
        const std::string folder =
            folders::withTrailingSlash(FtpServerFolder(str(lvwNcFile->Tag()), session_.gFtpRootDir));
        ncCommand(
            [&] {
                trees::clsFtpClient* client = ftp_->client();
                renamed = client && client->RenameFile(folder + oldName, folder + newText);
                lost = ftp_->lost();
            },
            {}, foundation::ServerWait::Renaming);
    }
    if (!renamed) {
        if (!lost) ctx_.prompt.show(text(741), text(740), foundation::kPromptOk | foundation::kPromptWarning);
        return true;
    }
    lvwNcFile->model()->row(row).text = qs(newText);
    lvwNcFile->model()->rowChanged(row);
    return false;
}

}  // namespace qel::window::ui
