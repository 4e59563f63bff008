// The CNC commands of the window as its menus, keys and lists call them (each runs in the
// command class, nccommands.h), the built-in viewer, and the checks the menus ask before they
// open.
#include "window/ui/frmqelmain.h"

#include "nccommands.h"

#include "fileops/ui/frmview.h"
#include "foundation/cncdatacol.h"
#include "foundation/maincontext.h"
#include "foundation/ui/uitext.h"
#include "trees/ui/cdtree.h"

namespace qel::window::ui {

// ---- The CNC commands: each one runs in the window's command class ----

bool FrmQelMain::ncCommand(const std::function<void()>& routine, const std::function<bool()>& check) {
    return commands_->run(routine, check);
}

void FrmQelMain::Comm_Download() { commands_->download(); }
void FrmQelMain::Comm_UploadFiles() { commands_->upload(); }
void FrmQelMain::Comm_DeletePrograms() { commands_->deletePrograms(); }
void FrmQelMain::Comm_DncRun() { commands_->dncRun(); }
void FrmQelMain::Comm_Paste() { commands_->paste(); }
void FrmQelMain::Comm_CreateFolder() { commands_->createFolder(); }
void FrmQelMain::Comm_RenameItem() { commands_->rename(); }
void FrmQelMain::Comm_DeleteCncData(int16_t nType) { commands_->deleteCncData(nType); }

// ---- Dialogs ----

// The built-in viewer gives back the screen lock once it has loaded the file.
void FrmQelMain::Show_FrmView() {
    if (commandDialogs.frmView) return commandDialogs.frmView();
    // The viewer gives the lock back once it has read the file, shown or not.
    fileops::ui::View_ShowFile(ctx_, this, session_.gViewFilePath, [this] { Lock_Screen(false); });
}

void FrmQelMain::Refresh_FtpIgnoreCase() {
    session_.gFtpIgnoreCaseText = clsFtpTree && clsFtpTree->FtpIgnoreCase();
}

// On the data server and on a folder memory the list's tag is the folder it shows; the
// current key may name a folder opened or chosen in the tree that was never listed.
void FrmQelMain::Take_NcListFolder() {
    foundation::SessionState& s = session_;
    const bool folders = s.gConnKind == 2 || (s.gConnKind == 1 && s.gCncFamily == "KR64e");
    if (!folders || s.gNcDataMode || lvwNcFile->Tag().isEmpty()) return;
    s.gNcCurrentKey = foundation::ui::str(lvwNcFile->Tag());
}

// ---- What the menus check before they open ----

int16_t FrmQelMain::Check_ItemSelectedName(const FileListView& list, std::string& name) {
    int16_t count = 0;
    for (int i = 0; i < list.itemCount(); ++i) {
        if (!list.isSelected(i)) continue;
        ++count;
        name = list.text(i);
    }
    return count;
}

int16_t FrmQelMain::Check_DeletableCncData(int16_t& nType) {
    std::string name;
    const int16_t n = Check_ItemSelectedName(*lvwNcFile, name);
    if (n != 1) return n;
    if (name.empty() || !ctx_.gCncDataCol) return -2;
    foundation::clsCncDataInfo info;
    if (!ctx_.gCncDataCol->pGetDataInfoFromDataName(name, info)) return -2;
    if (!info.bDelete) return -1;
    nType = info.nType;
    return 1;
}

}  // namespace qel::window::ui
