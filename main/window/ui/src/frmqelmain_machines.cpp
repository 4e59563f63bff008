// The machine list of the source combo and the CNC-side tree, the machine switch, the
// machine's configuration values for other routines, and the window's confirmation boxes.
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "comm/commlib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/struty.h"
#include "foundation/ui/ncprogui.h"
#include "trees/clsftpclient.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

namespace {

}  // namespace

bool FrmQelMain::Get_MachineList() {
    try {
        // Clearing the selection closes the current machine's connections (the switch ends
        // at once without a selection).
        cmbSource->setCurrentIndex(-1);
        cmbSource->clear();
        QTreeWidgetItem* list = foundation::ui::findNodeByKey(tvwFtp, "MACHINE_LIST");
        if (list) Collapse_Node(tvwFtp, list);
        int32_t count = 0;
        if (ctx_.gConfIO->mGetEnableMcnList(count, ctx_.gEnableMcnList) != 0) return false;
        for (int32_t i = 0; i < count && i < static_cast<int32_t>(ctx_.gEnableMcnList.size()); ++i) {
            const int32_t n = ctx_.gEnableMcnList[static_cast<size_t>(i)];
            if (!IsMachineNo(n)) continue;
            ctx_.gConfMcn->McnNo = n;
            if (ctx_.gConfIO->mGetMcnData(*ctx_.gConfMcn) != 0) return false;
            const std::string text = MachineListText(n, ctx_.gConfMcn->McnInfo.McnName);
            {
                // Adding to an empty combo selects nothing here: the switch runs only on a
                // choice.
                const QSignalBlocker block(cmbSource);
                cmbSource->addItem(qs(text), n);
                cmbSource->setCurrentIndex(-1);
            }
            if (list) {
                auto* node = new QTreeWidgetItem(list);
                node->setText(0, qs(text));
                node->setData(0, foundation::ui::kNodeKeyRole, qs(MachineNodeKey(n)));
                node->setData(0, foundation::ui::kNodeTagRole, qs(std::to_string(n)));
                node->setData(0, foundation::ui::kNodeImageRole, QStringLiteral("CONN_MCN_SMALL"));
                node->setData(0, foundation::ui::kNodeSelectedImageRole, QStringLiteral("CONN_MCN_SMALL"));
                node->setIcon(0, imglstSources.icon("CONN_MCN_SMALL"));
            }
        }
        // The list sorts its machines by their text, that is by number.
        if (list) list->sortChildren(0, Qt::AscendingOrder);
        if (session_.gShowCommMachinesOnly && tvwFtp->topLevelItemCount() > 0)
            tvwFtp->topLevelItem(0)->setExpanded(true);
        return true;
    } catch (const foundation::RtError& e) {
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Get_MachineList", "", &e);
        return false;
    }
}

bool FrmQelMain::Get_Machine_Path(const std::string& szKeyName, int32_t& lPath) {
    ctx_.gConfMcn->McnNo = std::stoi(szKeyName);
    if (ctx_.gConfIO->mGetMcnData(*ctx_.gConfMcn) != 0) {
        lPath = 0;
        return false;
    }
    lPath = ctx_.gConfMcn->McnInfo.ControlPath;
    return true;
}

bool FrmQelMain::Get_FtpClientSetting(const std::string&, int32_t& lPort, std::string& szServer, std::string& szUser,
                                      std::string& szPass, std::string& szLoginDir, int32_t& lEnable, bool bFlag) {
    if (!bFlag) {
        ctx_.prompt.show("No Support", "", foundation::kPromptOk);
        return false;
    }
    const foundation::clsConfIO_McnFtpComm& f = ctx_.gConfMcn->McnFtpComm;
    lPort = f.FtpPortNo;
    szServer = f.NodeName;
    szUser = f.Username;
    szPass = f.Password;
    szLoginDir = f.LoginFolder;
    lEnable = f.Enable;
    return true;
}

int16_t FrmQelMain::Set_DispONumberType(int32_t lDigits, int32_t lOption) {
    session_.gONumberDispType = DispONumberType(lDigits, lOption);
    return session_.gONumberDispType;
}

void FrmQelMain::Show_CheckMachineStatus(int32_t, bool& ok) {
    Lock_Screen(true);
    Show_StatusMessage(5);
    Show_StatusMessage(0);
    Lock_Screen(false);
    ok = true;
}

int32_t FrmQelMain::Show_ConfirmMessage(int32_t code, int32_t buttons, const std::string& value) {
    const ConfirmBox box = ConfirmMessageBox(code);
    std::string prompt = text(box.prompt);
    if (code == 3) foundation::StrUty_ReplaceSharp(prompt, value);
    return ctx_.prompt.show(prompt, text(box.title), buttons + box.icon);
}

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
        s.gFtpConnValid = false;
        s.gFtpConnected = false;
        s.gCncTypeChecked = false;
        releaseFtpClient();
        s.gFtpConnValid = false;
        s.gFtpConnected = false;
    }

    const int index = cmbSource->currentIndex();
    const int32_t n = index >= 0 ? cmbSource->itemData(index).toInt() : 0;
    if (index >= 0 && IsMachineNo(n)) {
        const std::string previousText = gSourceText;
        if (mSourceChosen || s.gPathNo < 1) s.gPathNo = 1;
        const std::string text = str(cmbSource->itemText(index));
        mSourceChosen = true;
        bool ok = true;
        Show_CheckMachineStatus(n, ok);

        const foundation::clsConfIO_Mcn before = *ctx_.gConfMcn;
        ctx_.gConfMcn->McnNo = n;
        if (ctx_.gConfIO->mGetMcnData(*ctx_.gConfMcn) != 0) {
            // The store has shown its box. Another machine's address must not be used
            // under this machine's name: the previous choice comes back, nothing opens.
            *ctx_.gConfMcn = before;
            Select_Source(previousText, "MACHINE_LIST", false);
            s.gNcConnected = false;
            s.gFtpConnected = false;
            for (const char* key : {"CONN_NC", "CONN_DS", "CONN_FTP"}) toolButton(key)->setChecked(false);
            emptyNcList();
            Collapse_NcTree();
            Set_NcStatusBar("", "", false);
        } else {
            const foundation::clsConfIO_Mcn& m = *ctx_.gConfMcn;
            const std::string family = foundation::modNcProg_GetCncFamily(m.McnInfo.CncType);
            Set_DispONumberType(m.McnLkComm.OnumDigits, 0);
            if (ctx_.gCncDataCol) ctx_.gCncDataCol->pTerminate();
            ctx_.gCncDataCol =
                std::make_unique<foundation::clsCncDataCol>(ctx_.prompt, foundation::Resource2_TextFn(ctx_));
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

            if (Select_Source(text, "MACHINE_LIST", true) == 0) Select_Source(previousText, "MACHINE_LIST", true);

            QAction* kindNc = menuItem("mnuCommConn", 1);
            QAction* kindDs = menuItem("mnuCommConn", 2);
            if (s.gConnectOnSelect) {
                s.gNcConnected = false;
                s.gFtpConnected = false;
                kindNc->setChecked(s.gConnKind != 2);
                kindDs->setChecked(s.gConnKind == 2);
                if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(tvwFtp, MachineNodeKey(n))) {
                    const QSignalBlocker block(tvwFtp);
                    tvwFtp->setCurrentItem(node);
                }
                Comm_ToggleConnection();
            } else if (text != previousText) {
                s.gNcConnected = false;
                s.gFtpConnected = false;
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

}  // namespace qel::window::ui
