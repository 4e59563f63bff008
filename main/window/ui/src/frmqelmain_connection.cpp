// The connection commands: Connection Start/End of the CNC side over the CNC memory or the
// machine's data server, with the questions and the CNC type check around them, and the
// connection kind of the Communication menu.
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"

#include "window/sources.h"
#include "treenodes.h"

#include "comm/commlib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "trees/clsftpclient.h"
#include "trees/ui/cdtree.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace qel::window::ui {

namespace {

constexpr const char* kProtocolNc = "Marlo1ETHER";
constexpr int32_t kYesNoDefaultNo = foundation::kPromptYesNo + foundation::kPromptDefault2;

}  // namespace

// The question before a connection ends. held: the connection is there to ask about
// (otherwise the box that it is gone already). Yes runs close; No keeps the connection and
// gives false; any other answer ends the state without closing.
bool FrmQelMain::confirmConnectionEnd(bool held, int32_t code, const std::function<void()>& close) {
    if (!held) {
        ctx_.prompt.show(text(676) + "\r\n", text(362), foundation::kPromptWarning);
        return true;
    }
    const int32_t answer = Show_ConfirmMessage(code, kYesNoDefaultNo, "");
    if (answer == foundation::kResultYes) close();
    if (answer != foundation::kResultNo) return true;
    Show_StatusMessage(10);
    return false;
}

// The record read last may be another machine's (after a refill of the list).
void FrmQelMain::ensureMachineRecord(int32_t mcn) {
    if (ctx_.gConfMcn->McnNo == mcn) return;
    int32_t paths = 0;
    Get_Machine_Path(std::to_string(mcn), paths);
}

// The configured CNC type against the connected CNC, once per machine choice and only for a
// machine whose CNC-library link is on; false after the mismatch box.
bool FrmQelMain::checkCncTypeOnce(int32_t mcn, const std::string& type) {
    if (ctx_.gConfMcn->McnLkComm.Enable != 1 || session_.gCncTypeChecked) return true;
    foundation::NcProgEnv env = ncProgEnv();
    if (!foundation::modNcProg_Check_CncType(env, mcn, type)) return false;
    session_.gCncTypeChecked = true;
    return true;
}

// The CNC status bar, the status line and the emptied CNC list after a start or an end; an
// open connection gets the machine's node selected (unless a node below a machine is) and
// the list's column headers back. The selected node.
QTreeWidgetItem* FrmQelMain::showConnectionState(bool connected, bool statusBar, const std::string& type,
                                                 const std::string& protocol, int32_t mcn) {
    if (statusBar) {
        if (connected)
            Set_NcStatusBar(type, protocol, true);
        else
            Set_NcStatusBar("", "", false);
    }
    Show_StatusMessage(10);
    emptyNcList();
    QTreeWidgetItem* selected = tvwFtp->currentItem();
    if (!connected) return selected;
    if (!selected || !selected->parent()) {
        if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(tvwFtp, MachineNodeKey(mcn))) {
            selectNcNode(node);
            selected = node;
        }
    }
    lvwNcFile->detailView()->header()->show();
    return selected;
}

void FrmQelMain::Comm_NcConnect() {
    ncCommand([&] { ncConnectRoutine(); });
}

void FrmQelMain::ncConnectRoutine() {
    // One command: a CNC found silent by the type check or the open is not asked again
    // for the listing.
    foundation::SessionState& s = session_;
    const int32_t mcn = s.gSourceNo;
    const bool wasOpen = s.gNcConnected;
    comm::QelCommLib* comm = transfer_.comm();
    Lock_Screen(true);
    ftp_->leave();
    std::string type, protocol;
    bool statusBar = true;
    bool toList = true;

    if (wasOpen) {
        Show_StatusMessage(21);
        const bool close = confirmConnectionEnd(comm && comm->QelComm_IsOpen(mcn), 1,
                                                [&] { comm->QelComm_Close(mcn); });
        toList = close;
        if (close) {
            Collapse_NcTree();
            s.gNcConnected = false;
            s.gCncTypeChecked = false;
        }
    } else {
        Collapse_NcTree();
        if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(tvwFtp, MachineNodeKey(mcn)))
            node->setExpanded(false);
        Show_StatusMessage(20);
        ensureMachineRecord(mcn);
        type = ctx_.gConfMcn->McnInfo.CncType;
        s.gCncType = type;
        s.gCncFamily = foundation::modNcProg_GetCncFamily(type);
        protocol = kProtocolNc;
        if (comm && comm->QelComm_IsOpen(mcn)) {
            s.gNcConnected = true;
        } else {
            const bool typeOk = checkCncTypeOnce(mcn, type);
            if (!typeOk)
                statusBar = false;
            else if (comm && comm->QelComm_Open(mcn))
                s.gNcConnected = true;
        }
    }

    if (toList) {
        QTreeWidgetItem* selected = showConnectionState(s.gNcConnected, statusBar, type, protocol, mcn);
        if (s.gNcConnected) {
            if (s.gCncFamily != "KR64e" && s.gMultiPathEnable && selected) {
                clsFtpTree->SetModeNormal();
                if (!s.gDataFolderName.empty()) clsFtpTree->CreateDataFolder(selected);
                int32_t paths = 0;
                if (Get_Machine_Path(std::to_string(mcn), paths) && paths > 1) {
                    paths = std::min(paths, kMaxControlPaths);
                    clsFtpTree->CreatePath(selected, paths);
                    const std::string pathKey = nodeKey(selected) + std::to_string(s.gPathNo) + "/";
                    if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(tvwFtp, pathKey))
                        selectNcNode(node);
                }
            }
            Comm_ReadDirectory();
        }
        Arrange_Controls();
    }

    QAction* connNc = toolButton("CONN_NC");
    connNc->setChecked(s.gNcConnected || !s.gConnectOnSelect);
    connNc->setEnabled(true);
    toolButton("CONN_FTP")->setChecked(false);
    Lock_Screen(false);
}

// The data server's start and end: a part of the connection toggle's command.
void FrmQelMain::Comm_FtpConnect() {
    ncCommand([&] { ftpConnectRoutine(); });
}

void FrmQelMain::ftpConnectRoutine() {
    foundation::SessionState& s = session_;
    const int32_t src = s.gSourceNo;
    QTreeWidgetItem* node = sourceTreeNode();
    const bool wasOpen = ftp_->connected();
    Lock_Screen(true);
    s.gNcConnected = false;
    std::string type, protocol;
    bool statusBar = true;
    bool toList = true;

    if (!node || !node->parent()) {
        ftp_->leave();
        Show_StatusMessage(10);
        toList = false;
    } else if (wasOpen) {
        Show_StatusMessage(21);
        const bool close =
            confirmConnectionEnd(Comm_Ftp_IsOpen(false) == 1, 4, [&] { ftp_->release(); });
        toList = close;
        if (close) {
            ftp_->leave();
            Collapse_NcTree();
            s.gCncTypeChecked = false;
        }
    } else {
        Collapse_NcTree();
        node->setExpanded(false);
        Show_StatusMessage(20);
        if (IsMachineNo(src)) ensureMachineRecord(src);
        const std::string configured = ctx_.gConfMcn->McnInfo.CncType;
        type = nodeKey(node->parent()) != "MACHINE_LIST" ? text(136) : configured;
        s.gCncType = type;
        s.gCncFamily = IsMachineNo(src) ? foundation::modNcProg_GetCncFamily(configured) : "OTHER";
        protocol = text(152);
        // The logged-on client is kept only for the entry it belongs to.
        if (nodeTag(node) != s.gConnEntryName || nodeKey(node->parent()) != s.gConnListKey)
            ftp_->release();
        if (Comm_Ftp_IsOpen(false) != 1) {
            if (checkCncTypeOnce(src, configured))
                Comm_Ftp_Connect();
            else
                statusBar = false;
        }
    }

    if (toList) {
        showConnectionState(ftp_->connected(), statusBar, type, protocol, src);
        if (ftp_->connected()) Open_FtpRootFolder();
    }

    Arrange_Controls();
    showDataServerButtons();
    Lock_Screen(false);
}

// The data server's tool buttons as the connection stands: the entry's own one pressed while
// it is connected, and the only one that can be pressed.
void FrmQelMain::showDataServerButtons() {
    const foundation::SessionState& s = session_;
    QAction* connDs = toolButton("CONN_DS");
    QAction* connFtp = toolButton("CONN_FTP");
    const bool ftpEntry = s.gSourceKind == foundation::kSourceFtp;
    QAction* own = ftpEntry ? connFtp : connDs;
    QAction* other = ftpEntry ? connDs : connFtp;
    if (ftp_->connected()) {
        own->setChecked(true);
    } else {
        own->setChecked(!s.gConnectOnSelect);
        other->setChecked(false);
    }
    own->setEnabled(true);
    other->setEnabled(false);
}

// A command lost the data server: the connection is closed (see FtpConnection), and the CNC
// side shows it as after the connection's end; the list and the status line are the
// command's end's.
void FrmQelMain::showDataServerClosed() {
    Set_NcStatusBar("", "", false);
    showDataServerButtons();
}

void FrmQelMain::Comm_ToggleConnection() {
    // Either start checks the CNC type through the CNC library.
    ncCommand([&] { toggleConnectionRoutine(); });
}

void FrmQelMain::toggleConnectionRoutine() {
    session_.gFtpIgnoreCaseText = clsFtpTree && clsFtpTree->FtpIgnoreCase();
    if (session_.gMcnDispType == 1) {
        Show_ErrorMessage(8450, 0, "");
        return;
    }
    if (session_.gConnKind == 2)
        ftpConnectRoutine();
    else
        ncConnectRoutine();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (session_.gNcConnected || ftp_->connected()) Apply_FileSepBarPosition();
}

void FrmQelMain::mnuCommConn_Click(int16_t index) {
    foundation::SessionState& s = session_;
    if (index != s.gConnKind) {
        s.gConnKind = index;
        if (index == 2) {
            if (QAction* a = menuItem("mnuCommConn", 1)) a->setChecked(false);
            if (QAction* a = menuItem("mnuCommConn", 2)) a->setChecked(true);
            toolButton("CONN_DS")->setChecked(true);
        } else {
            // The goodbye goes out as a command's call does.
            ncCommand([this] { ftp_->release(); });
            if (QAction* a = menuItem("mnuCommConn", 2)) a->setChecked(false);
            if (QAction* a = menuItem("mnuCommConn", 1)) a->setChecked(true);
            toolButton("CONN_NC")->setChecked(true);
        }
        s.gPcListChanged = true;
        Refresh_PcSide(false);
        s.gPcListChanged = false;
    }
    if (s.gConnectOnSelect) {
        mnuCommSub_Click(30);
        return;
    }
    emptyNcList();
    Collapse_NcTree();
    s.gNcConnected = false;
    ftp_->leave();
    Set_NcStatusBar("", "", false);
}

}  // namespace qel::window::ui
