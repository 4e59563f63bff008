// The window's sources: a machine of the machine list or a folder of the My Computer tree,
// the menus each kind shows, and the folder test of the PC tree.
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"

#include "foundation/ui/uitext.h"
#include "treenodes.h"

#include "comm/qelcommservices.h"
#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cassert>
#include <filesystem>
#include <system_error>

namespace qel::window::ui {

using foundation::ui::str;

// Moves the window from one source to another and keeps session, combo box, trees and menus in
// step. Select_Source finds the entry, Set_SourceByNo writes the source into the session, the PC
// list is read if asked for, and the menus follow from the resulting source kind. ncProgEnv
// bundles context, session, communication services and FTP client for other code; an override of
// the services goes before the window's own.
foundation::NcProgEnv FrmQelMain::ncProgEnv() {
    foundation::NcProgEnv env{ctx_, session_};
    if (commServicesOverride) {
        env.comm = commServicesOverride;
    } else if (comm::QelCommLib* comm = transfer_.comm()) {
        // Made on the first call that finds a library and then reused, so the pointer handed out
        // stays the same.
        if (!ownCommServices_) ownCommServices_ = std::make_unique<comm::QelCommServices>(*comm);
        env.comm = ownCommServices_.get();
    }
    env.ftp = ftp_->client();
    return env;
}

// The node is remembered by key and looked up each time, so no pointer to a tree item is held.
// Null while no key is noted.
QTreeWidgetItem* FrmQelMain::sourceTreeNode() const {
    if (gSourceTreeNodeKey.empty()) return nullptr;
    return foundation::ui::findNodeByKey(tvwFtp, gSourceTreeNodeKey);
}

// Returns the number of the chosen source, or 0 when the text is not in the combo box, the source
// cannot be set or the list key is neither of the two known ones.
int32_t FrmQelMain::Select_Source(const std::string& text, const std::string& listKey, bool readList) {
    Set_PcStatusBar(false);
    int32_t number = 0;
    if (listKey == "MACHINE_LIST") {
        const int index = cmbSource->findText(foundation::ui::qs(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            cmbSource->setCurrentIndex(-1);
            return 0;
        }
        // A change of the selection runs the machine switch (unless one runs already).
        if (cmbSource->currentIndex() != index) cmbSource->setCurrentIndex(index);
        number = cmbSource->itemData(index).toInt();
        // The node is found by its shown text, and the first match wins. Its key is noted for
        // sourceTreeNode().
        if (QTreeWidgetItem* list = foundation::ui::findNodeByKey(tvwFtp, "MACHINE_LIST")) {
            for (int i = 0; i < list->childCount(); ++i) {
                QTreeWidgetItem* node = list->child(i);
                if (str(node->text(0)) != text) continue;
                selectNcNode(node);
                gSourceTreeNodeKey = nodeKey(node);
                break;
            }
        }
        // Item data that holds no number reads as 0 and skips the listing.
        if (readList && number > 0) {
            if (!Set_SourceByNo(number)) return 0;
            Set_PcListColumns();
            Read_PcFileList(0, true);
        }
        gSourceText = text;
    } else if (listKey == "MYCOMPUTER") {
        // The machine number travels inside the My Computer number: with gSourceNo 3 this is the
        // base plus 3, and Set_SourceByNo takes the base off again and gets 3 back.
        number = session_.gSourceNo + kMyComputerBase;
        if (readList) {
            if (!Set_SourceByNo(number)) return 0;
            Set_PcListColumns();
            Read_PcFileList(0, true);
        }
        gSourceText = text;
    }
    Set_PcStatusBar(true);
    Set_MenuBySourceKind();
    return number;
}

// Returns false only when a machine's display record cannot be read; source number, kind and
// folders then keep their previous values. There is one exit, so the screen lock and the status
// message are undone on failure too.
bool FrmQelMain::Set_SourceByNo(int32_t number) {
    foundation::SessionState& s = session_;
    Lock_Screen(true);
    Show_StatusMessage(4);
    gAtDefaultFolder = false;
    bool ok = true;
    const bool myComputer = number >= kMyComputerBase && number <= kMyComputerLast;
    if (IsMachineNo(number)) {
        // The display record comes from the machine record read last: the caller's.
        assert(ctx_.gConfMcn && ctx_.gConfMcn->McnNo == number);
        foundation::McnDisplayInfo info;
        if (!foundation::modNcProg_GetMcnDisplayInfo(ctx_, number, info)) {
            ok = false;
        } else {
            s.gSourceNo = number;
            s.gConnMcnNo = number;
            s.gSourceKind = foundation::kSourceMachine;
            s.gSourceFolder.clear();
            s.gNcConnected = false;
            ftp_->leave();
            s.gMcnDispType = info.nDispType;
            s.gMcnDefFolder = info.sDefFolder;
            s.gMainExt = info.sMainExt;
            // Needs the new gSourceNo, from which the path's tree key is built, and the cleared
            // gNcConnected, without which the path change would read the CNC's directory. The PC
            // list is left to the caller, hence false.
            Change_PathNo(s.gPathNo, false);
        }
    } else if (myComputer) {
        // Connection, path and the machine's default folder stay untouched: browsing My Computer
        // does not leave the machine.
        s.gSourceNo = number - kMyComputerBase;
        s.gSourceKind = foundation::kSourceMyComputer;
        s.gSourceFolder.clear();
        s.gPcFolder = nodeKey(tvwSource->currentItem());
    } else {
        s.gSourceNo = number;
        s.gSourceKind = 0;
        s.gSourceFolder.clear();
        s.gPcFolder.clear();
        s.gNcConnected = false;
        ftp_->leave();
        s.gPathNo = 0;
        s.gMcnDispType = 0;
        s.gMcnDefFolder.clear();
        s.gMainExt.clear();
    }
    if (ok) {
        if (IsMachineNo(number)) {
            if (clsDTree) {
                // The folder is set and then read back, so the session holds what the tree
                // reports, and the comparison below is made with that.
                clsDTree->Path(s.gMcnDefFolder);
                s.gPcFolder = clsDTree->Path();
            }
            gAtDefaultFolder = SameFolder(s.gPcFolder, s.gMcnDefFolder);
        } else if (myComputer && number <= kMyComputerDefaultTestLast &&
                   SameFolder(s.gPcFolder, s.gMcnDefFolder)) {
            // The machine's own folder, reached through My Computer, is the machine.
            gAtDefaultFolder = true;
            s.gSourceKind = foundation::kSourceMachine;
        }
    }
    Show_StatusMessage(0);
    Lock_Screen(false);
    return ok;
}

// Has to run after Set_SourceByNo, which may turn a My Computer folder into a machine source. The
// menus are hidden as well as disabled.
void FrmQelMain::Set_MenuBySourceKind() {
    const SourceMenus m = MenusBySourceKind(session_.gSourceKind, cmbSource->currentIndex() >= 0);
    for (auto [name, on] : {std::pair<const char*, bool>{"mnuEdit", m.edit}, {"mnuComm", m.comm}}) {
        if (QAction* a = menuItem(name)) {
            a->setEnabled(on);
            a->setVisible(on);
        }
    }
}

// Asks again for as long as the user answers Retry to a failed search; a path that is plainly
// missing gets one box and no retry.
bool FrmQelMain::Check_DirectoryExists(const std::string& path) {
    for (;;) {
        std::error_code ec;
        const auto st = std::filesystem::status(path, ec);
        if (!ec && std::filesystem::exists(st)) return true;
        // A missing path can come back as a not-found status with a clear error code or as one of
        // these two codes; both count as missing.
        if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            Show_ErrorMessage(8199, 0, path);
            return false;
        }
        // The search itself failed (a parent that cannot be searched, a device not ready).
        const int32_t errNo = foundation::rtErrorFromErrno(ec.value()).number;
        if (Show_ErrorMessage(8200, errNo, path) != foundation::kResultRetry) return false;
    }
}

}  // namespace qel::window::ui
