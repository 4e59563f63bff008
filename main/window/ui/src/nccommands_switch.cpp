// The routines of the commands that change what the CNC side shows: the machine switch of
// the source combo, the path change of a multi-path CNC, and F5's refresh with its
// memory-card check.
#include "nccommands.h"

#include "lockscope.h"

#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "comm/commlib.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/uitext.h"
#include "trees/ui/cdtree.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace qel::window::ui {

using foundation::ui::str;

void NcCommands::switchMachine() {
    // The switch is one command: the handle it gives back, the type check and the listing.
    run([&] { machineSwitchRoutine(); });
}

void NcCommands::machineSwitchRoutine() {
    if (w_.mSourceSwitchBusy) return;
    w_.mSourceSwitchBusy = true;
    foundation::SessionState& s = session_;
    w_.Lock_Screen(true);
    foundation::modNcProg_SetMcdAreaKind(s, "");

    // Leave the previous machine: its handle and its FTP session end. The handle goes back
    // without a wait: a CNC that stopped answering costs the switch nothing.
    if (s.gSourceNo > 0) {
        if (comm::QelCommLib* comm = lib(); comm && comm->QelComm_IsOpen(s.gSourceNo))
            comm->giveBackHandle(s.gSourceNo);
        s.gFtpConnValid = false;
        s.gFtpConnected = false;
        s.gCncTypeChecked = false;
        w_.releaseFtpClient();
        s.gFtpConnValid = false;
        s.gFtpConnected = false;
    }

    const int index = w_.cmbSource->currentIndex();
    const int32_t n = index >= 0 ? w_.cmbSource->itemData(index).toInt() : 0;
    if (index >= 0 && IsMachineNo(n)) {
        const std::string previousText = w_.gSourceText;
        if (w_.mSourceChosen || s.gPathNo < 1) s.gPathNo = 1;
        const std::string text = str(w_.cmbSource->itemText(index));
        w_.mSourceChosen = true;
        bool ok = true;
        w_.Show_CheckMachineStatus(n, ok);

        const foundation::clsConfIO_Mcn before = *ctx_.gConfMcn;
        ctx_.gConfMcn->McnNo = n;
        if (ctx_.gConfIO->mGetMcnData(*ctx_.gConfMcn) != 0) {
            // The store has shown its box. Another machine's address must not be used
            // under this machine's name: the previous choice comes back, nothing opens.
            *ctx_.gConfMcn = before;
            w_.Select_Source(previousText, "MACHINE_LIST", false);
            s.gNcConnected = false;
            s.gFtpConnected = false;
            for (const char* key : {"CONN_NC", "CONN_DS", "CONN_FTP"}) w_.toolButton(key)->setChecked(false);
            w_.emptyNcList();
            w_.Collapse_NcTree();
            w_.Set_NcStatusBar("", "", false);
        } else {
            const foundation::clsConfIO_Mcn& m = *ctx_.gConfMcn;
            const std::string family = foundation::modNcProg_GetCncFamily(m.McnInfo.CncType);
            w_.Set_DispONumberType(m.McnLkComm.OnumDigits, 0);
            if (ctx_.gCncDataCol) ctx_.gCncDataCol->pTerminate();
            ctx_.gCncDataCol =
                std::make_unique<foundation::clsCncDataCol>(ctx_.prompt, foundation::Resource2_TextFn(ctx_));
            ctx_.gCncDataCol->pInitialize(n, ctx_.gLogMain.get());
            ctx_.gCncDataCol->Set_CncDataCol(static_cast<int16_t>(m.McnInfo.ControlPath), family);
            s.gDataFolderName = m.McnLkComm.DataFolderName;

            QAction* connNc = w_.toolButton("CONN_NC");
            QAction* connDs = w_.toolButton("CONN_DS");
            QAction* connFtp = w_.toolButton("CONN_FTP");
            connNc->setEnabled(m.McnLkComm.Enable == 1);
            connDs->setEnabled(m.McnFtpComm.Enable == 1);
            s.gConnKind = m.McnDisplay.StartupDisplayDevice;
            for (QAction* a : {connNc, connDs, connFtp}) a->setChecked(false);
            connFtp->setEnabled(false);

            if (w_.Select_Source(text, "MACHINE_LIST", true) == 0) w_.Select_Source(previousText, "MACHINE_LIST", true);

            QAction* kindNc = w_.menuItem("mnuCommConn", 1);
            QAction* kindDs = w_.menuItem("mnuCommConn", 2);
            if (s.gConnectOnSelect) {
                s.gNcConnected = false;
                s.gFtpConnected = false;
                kindNc->setChecked(s.gConnKind != 2);
                kindDs->setChecked(s.gConnKind == 2);
                if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(w_.tvwFtp, MachineNodeKey(n))) {
                    const QSignalBlocker block(w_.tvwFtp);
                    w_.tvwFtp->setCurrentItem(node);
                }
                toggleConnectionRoutine();
            } else if (text != previousText) {
                s.gNcConnected = false;
                s.gFtpConnected = false;
                (s.gConnKind == 2 ? connDs : connNc)->setChecked(true);
                kindNc->setChecked(s.gConnKind != 2);
                kindDs->setChecked(s.gConnKind == 2);
                w_.lvwNcFile->clearItems();
                w_.lvwNcFile->model()->setHeaders({});
                w_.Collapse_NcTree();
                w_.selectNcNode(foundation::ui::findNodeByKey(w_.tvwFtp, MachineNodeKey(s.gSourceNo)));
                w_.Show_StatusMessage(0);
                w_.Set_NcStatusBar("", "", false);
                w_.Arrange_Controls();
            }
        }
    }
    w_.Lock_Screen(false);
    w_.mSourceSwitchBusy = false;
}

void NcCommands::changePath(int32_t pathNo, bool rereadPc) {
    run([&] { pathChangeRoutine(pathNo, rereadPc); });
}

void NcCommands::pathChangeRoutine(int32_t pathNo, bool rereadPc) {
    const int32_t connKind = session_.gConnKind;
    if (changePathBusy_) return;
    changePathBusy_ = true;
    for (int16_t i = 0; i <= 9; ++i)
        if (QAction* a = w_.menuItem("mnuCommPath", i)) a->setChecked(false);
    if (pathNo < 1 || pathNo > 10) {
        session_.gPathNo = 0;
        changePathBusy_ = false;
        return;
    }
    if (QAction* a = w_.menuItem("mnuCommPath", static_cast<int16_t>(pathNo - 1))) a->setChecked(true);
    if (session_.gCncFamily != "KR64e") {
        const std::string key = std::to_string(session_.gSourceNo) + "/" + std::to_string(pathNo) + "/";
        // Quietly: the tree would report the new node as a click of its own a moment later
        // and list the path again.
        w_.selectNcNode(foundation::ui::findNodeByKey(w_.tvwFtp, key));
    }
    session_.gPathNo = pathNo;
    w_.Set_PcStatusBar(true);
    if (rereadPc) {
        if (w_.clsDTree) {
            w_.clsDTree->Path(session_.gMcnDefFolder);
            session_.gPcFolder = w_.clsDTree->Path();
        }
        w_.Read_PcFileList(0, true);
        w_.Set_PcStatusBar(true);
    }
    if (!session_.gNcConnected) {
        w_.Set_NcStatusBar("", "", false);
    } else {
        w_.Set_NcStatusBar(ctx_.gConfMcn ? ctx_.gConfMcn->McnInfo.CncType : std::string(), "Marlo1ETHER", true);
        w_.clearNcList();
        if (session_.gCncFamily == "KR64e") {
            w_.Collapse_NcTree();
            // The fold takes the selected folder away; the folder tree of the new path is
            // built below the machine's node.
            if (!w_.tvwFtp->currentItem())
                w_.selectNcNode(foundation::ui::findNodeByKey(w_.tvwFtp, MachineNodeKey(session_.gSourceNo)));
        }
        w_.Comm_ReadDirectory();
    }
    if (session_.gConnKind != connKind) w_.Arrange_Controls();
    changePathBusy_ = false;
}

void NcCommands::refresh() {
    // The memory-card check is the command's own: a CNC it finds silent ends the command.
    // It asks the CNC under the screen lock, as the rebuild does.
    run([this] { w_.refreshScreen(); },
        [this] {
            LockScope lock(w_);
            return w_.Check_NcMemCard();
        });
}
}  // namespace qel::window::ui
