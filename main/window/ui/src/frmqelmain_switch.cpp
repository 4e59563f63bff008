// The commands that change what the CNC side shows: the machine switch of the source combo,
// the path change of a multi-path CNC, and F5's refresh with its memory-card check.
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"

#include "lockscope.h"

#include "window/sources.h"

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

void FrmQelMain::cmbSource_Click() {
    // The switch is one command: the handle it gives back, the type check and the listing.
    ncCommand([&] { machineSwitchRoutine(); });
}

void FrmQelMain::machineSwitchRoutine() {
    if (mSourceSwitchBusy) return;
    mSourceSwitchBusy = true;
    foundation::SessionState& s = session_;
    Lock_Screen(true);
    foundation::modNcProg_SetMcdAreaKind(s, "");

    // Leave the previous machine: its handle and its FTP session end. The handle goes back
    // without a wait: a CNC that stopped answering costs the switch nothing.
    if (s.gSourceNo > 0) {
        if (comm::QelCommLib* comm = transfer_.comm(); comm && comm->QelComm_IsOpen(s.gSourceNo))
            comm->giveBackHandle(s.gSourceNo);
        s.gCncTypeChecked = false;
        ftp_->release();
    }

    const int index = cmbSource->currentIndex();
    const int32_t n = index >= 0 ? cmbSource->itemData(index).toInt() : 0;
    if (index >= 0 && IsMachineNo(n)) {
        const std::string previousText = gSourceText;
        if (mSourceChosen || s.gPathNo < 1) s.gPathNo = 1;
        const std::string chosen = str(cmbSource->itemText(index));
        mSourceChosen = true;
        bool ok = true;
        Show_CheckMachineStatus(n, ok);

        const foundation::clsConfIO_Mcn before = *ctx_.gConfMcn;
        ctx_.gConfMcn->McnNo = n;
        if (readMachineRecord(*ctx_.gConfMcn) != 0) {
            // The store has shown its box. Another machine's address must not be used
            // under this machine's name: the previous choice comes back, nothing opens.
            *ctx_.gConfMcn = before;
            Select_Source(previousText, "MACHINE_LIST", false);
            s.gNcConnected = false;
            ftp_->leave();
            for (const char* key : {"CONN_NC", "CONN_DS", "CONN_FTP"})
                toolButton(key)->setChecked(false);
            emptyNcList();
            Collapse_NcTree();
            Set_NcStatusBar("", "", false);
        } else {
            const foundation::clsConfIO_Mcn& m = *ctx_.gConfMcn;
            const std::string family = foundation::modNcProg_GetCncFamily(m.McnInfo.CncType);
            Set_DispONumberType(m.McnLkComm.OnumDigits, 0);
            if (ctx_.gCncDataCol) ctx_.gCncDataCol->pTerminate();
            ctx_.gCncDataCol = std::make_unique<foundation::clsCncDataCol>(
                ctx_.prompt, foundation::Resource2_TextFn(ctx_));
            ctx_.gCncDataCol->pInitialize(n, ctx_.gLogMain.get());
            ctx_.gCncDataCol->Set_CncDataCol(static_cast<int16_t>(m.McnInfo.ControlPath), family);
            s.gDataFolderName = m.McnLkComm.DataFolderName;

            QAction* connNc = toolButton("CONN_NC");
            QAction* connDs = toolButton("CONN_DS");
            QAction* connFtp = toolButton("CONN_FTP");
            connNc->setEnabled(m.McnLkComm.Enable == 1);
            connDs->setEnabled(m.McnFtpComm.Enable == 1);
            s.gConnKind = m.McnDisplay.StartupDisplayDevice;
            for (QAction* a : {connNc, connDs, connFtp}) a->setChecked(false);
            connFtp->setEnabled(false);

            if (Select_Source(chosen, "MACHINE_LIST", true) == 0)
                Select_Source(previousText, "MACHINE_LIST", true);

            QAction* kindNc = menuItem("mnuCommConn", 1);
            QAction* kindDs = menuItem("mnuCommConn", 2);
            if (s.gConnectOnSelect) {
                s.gNcConnected = false;
                ftp_->leave();
                kindNc->setChecked(s.gConnKind != 2);
                kindDs->setChecked(s.gConnKind == 2);
                if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(tvwFtp, MachineNodeKey(n))) {
                    const QSignalBlocker block(tvwFtp);
                    tvwFtp->setCurrentItem(node);
                }
                toggleConnectionRoutine();
            } else if (chosen != previousText) {
                s.gNcConnected = false;
                ftp_->leave();
                (s.gConnKind == 2 ? connDs : connNc)->setChecked(true);
                kindNc->setChecked(s.gConnKind != 2);
                kindDs->setChecked(s.gConnKind == 2);
                lvwNcFile->clearItems();
                lvwNcFile->model()->setHeaders({});
                Collapse_NcTree();
                selectNcNode(foundation::ui::findNodeByKey(tvwFtp, MachineNodeKey(s.gSourceNo)));
                Show_StatusMessage(0);
                Set_NcStatusBar("", "", false);
                Arrange_Controls();
            }
        }
    }
    Lock_Screen(false);
    mSourceSwitchBusy = false;
}

void FrmQelMain::Change_PathNo(int32_t pathNo, bool rereadPc) {
    ncCommand([&] { pathChangeRoutine(pathNo, rereadPc); });
}

void FrmQelMain::pathChangeRoutine(int32_t pathNo, bool rereadPc) {
    const int32_t connKind = session_.gConnKind;
    if (changePathBusy_) return;
    changePathBusy_ = true;
    for (int16_t i = 0; i <= 9; ++i)
        if (QAction* a = menuItem("mnuCommPath", i)) a->setChecked(false);
    if (pathNo < 1 || pathNo > 10) {
        session_.gPathNo = 0;
        changePathBusy_ = false;
        return;
    }
    if (QAction* a = menuItem("mnuCommPath", static_cast<int16_t>(pathNo - 1))) a->setChecked(true);
    if (session_.gCncFamily != "KR64e") {
        const std::string key = std::to_string(session_.gSourceNo) + "/" + std::to_string(pathNo) + "/";
        // Quietly: the tree would report the new node as a click of its own a moment later
        // and list the path again.
        selectNcNode(foundation::ui::findNodeByKey(tvwFtp, key));
    }
    session_.gPathNo = pathNo;
    Set_PcStatusBar(true);
    if (rereadPc) {
        if (clsDTree) {
            clsDTree->Path(session_.gMcnDefFolder);
            session_.gPcFolder = clsDTree->Path();
        }
        Read_PcFileList(0, true);
        Set_PcStatusBar(true);
    }
    if (!session_.gNcConnected) {
        Set_NcStatusBar("", "", false);
    } else {
        Set_NcStatusBar(ctx_.gConfMcn ? ctx_.gConfMcn->McnInfo.CncType : std::string(), "Marlo1ETHER",
                        true);
        clearNcList();
        if (session_.gCncFamily == "KR64e") {
            Collapse_NcTree();
            // The fold takes the selected folder away; the folder tree of the new path is
            // built below the machine's node.
            if (!tvwFtp->currentItem())
                selectNcNode(foundation::ui::findNodeByKey(tvwFtp, MachineNodeKey(session_.gSourceNo)));
        }
        Comm_ReadDirectory();
    }
    if (session_.gConnKind != connKind) Arrange_Controls();
    changePathBusy_ = false;
}

void FrmQelMain::ScreenRefresh() {
    // The memory-card check is the command's own: a CNC it finds silent ends the command.
    // It asks the CNC under the screen lock, as the rebuild does.
    ncCommand([this] { refreshScreen(); },
              [this] {
                  LockScope lock(*this);
                  return Check_NcMemCard();
              });
}

}  // namespace qel::window::ui
