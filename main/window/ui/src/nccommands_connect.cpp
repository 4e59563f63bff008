// The routines of the connection commands: Connection Start/End of the CNC side over the CNC
// memory or the machine's data server, with the questions and the CNC type check around
// them.
#include "nccommands.h"

#include "window/sources.h"
#include "window/ui/frmqelmain.h"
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
bool NcCommands::confirmConnectionEnd(bool held, int32_t code, const std::function<void()>& close) {
    if (!held) {
        ctx_.prompt.show(w_.text(676) + "\r\n", w_.text(362), foundation::kPromptWarning);
        return true;
    }
    const int32_t answer = w_.Show_ConfirmMessage(code, kYesNoDefaultNo, "");
    if (answer == foundation::kResultYes) close();
    if (answer != foundation::kResultNo) return true;
    w_.Show_StatusMessage(10);
    return false;
}

// The record read last may be another machine's (after a refill of the list).
void NcCommands::ensureMachineRecord(int32_t mcn) {
    if (ctx_.gConfMcn->McnNo == mcn) return;
    int32_t paths = 0;
    w_.Get_Machine_Path(std::to_string(mcn), paths);
}

// The configured CNC type against the connected CNC, once per machine choice and only for a
// machine whose CNC-library link is on; false after the mismatch box.
bool NcCommands::checkCncTypeOnce(int32_t mcn, const std::string& type) {
    if (ctx_.gConfMcn->McnLkComm.Enable != 1 || session_.gCncTypeChecked) return true;
    foundation::NcProgEnv env = w_.ncProgEnv();
    if (!foundation::modNcProg_Check_CncType(env, mcn, type)) return false;
    session_.gCncTypeChecked = true;
    return true;
}

// The CNC status bar, the status line and the emptied CNC list after a start or an end; an
// open connection gets the machine's node selected (unless a node below a machine is) and
// the list's column headers back. The selected node.
QTreeWidgetItem* NcCommands::showConnectionState(bool connected, bool statusBar, const std::string& type,
                                                 const std::string& protocol, int32_t mcn) {
    if (statusBar) {
        if (connected)
            w_.Set_NcStatusBar(type, protocol, true);
        else
            w_.Set_NcStatusBar("", "", false);
    }
    w_.Show_StatusMessage(10);
    w_.emptyNcList();
    QTreeWidgetItem* selected = w_.tvwFtp->currentItem();
    if (!connected) return selected;
    if (!selected || !selected->parent()) {
        if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(w_.tvwFtp, MachineNodeKey(mcn))) {
            w_.selectNcNode(node);
            selected = node;
        }
    }
    w_.lvwNcFile->detailView()->header()->show();
    return selected;
}

void NcCommands::ncConnect() {
    run([&] { ncConnectRoutine(); });
}

void NcCommands::ncConnectRoutine() {
    // One command: a CNC found silent by the type check or the open is not asked again
    // for the listing.
    foundation::SessionState& s = session_;
    const int32_t mcn = s.gSourceNo;
    const bool wasOpen = s.gNcConnected;
    comm::QelCommLib* comm = lib();
    w_.Lock_Screen(true);
    s.gFtpConnected = false;
    std::string type, protocol;
    bool statusBar = true;
    bool toList = true;

    if (wasOpen) {
        w_.Show_StatusMessage(21);
        const bool close = confirmConnectionEnd(comm && comm->QelComm_IsOpen(mcn), 1, [&] { comm->QelComm_Close(mcn); });
        toList = close;
        if (close) {
            w_.Collapse_NcTree();
            s.gNcConnected = false;
            s.gCncTypeChecked = false;
        }
    } else {
        w_.Collapse_NcTree();
        if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(w_.tvwFtp, MachineNodeKey(mcn)))
            node->setExpanded(false);
        w_.Show_StatusMessage(20);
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
                w_.clsFtpTree->SetModeNormal();
                if (!s.gDataFolderName.empty()) w_.clsFtpTree->CreateDataFolder(selected);
                int32_t paths = 0;
                if (w_.Get_Machine_Path(std::to_string(mcn), paths) && paths > 1) {
                    paths = std::min(paths, kMaxControlPaths);
                    w_.clsFtpTree->CreatePath(selected, paths);
                    const std::string pathKey = nodeKey(selected) + std::to_string(s.gPathNo) + "/";
                    if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(w_.tvwFtp, pathKey)) w_.selectNcNode(node);
                }
            }
            w_.Comm_ReadDirectory();
        }
        w_.Arrange_Controls();
    }

    QAction* connNc = w_.toolButton("CONN_NC");
    connNc->setChecked(s.gNcConnected || !s.gConnectOnSelect);
    connNc->setEnabled(true);
    w_.toolButton("CONN_FTP")->setChecked(false);
    w_.Lock_Screen(false);
}

// The data server's start and end: a part of the connection toggle's command.
void NcCommands::ftpConnect() {
    run([&] { ftpConnectRoutine(); });
}

void NcCommands::ftpConnectRoutine() {
    foundation::SessionState& s = session_;
    const int32_t src = s.gSourceNo;
    QTreeWidgetItem* node = w_.sourceTreeNode();
    const bool wasOpen = s.gFtpConnected;
    w_.Lock_Screen(true);
    s.gNcConnected = false;
    std::string type, protocol;
    bool statusBar = true;
    bool toList = true;

    if (!node || !node->parent()) {
        s.gFtpConnected = false;
        w_.Show_StatusMessage(10);
        toList = false;
    } else if (wasOpen) {
        w_.Show_StatusMessage(21);
        const bool close = confirmConnectionEnd(w_.Comm_Ftp_IsOpen(false) == 1, 4, [&] {
            w_.releaseFtpClient();
            s.gFtpConnValid = false;
        });
        toList = close;
        if (!close) s.gFtpConnected = true;
        if (close) {
            s.gFtpConnected = false;
            w_.Collapse_NcTree();
            s.gCncTypeChecked = false;
        }
    } else {
        w_.Collapse_NcTree();
        node->setExpanded(false);
        w_.Show_StatusMessage(20);
        if (IsMachineNo(src)) ensureMachineRecord(src);
        const std::string configured = ctx_.gConfMcn->McnInfo.CncType;
        type = nodeKey(node->parent()) != "MACHINE_LIST" ? w_.text(136) : configured;
        s.gCncType = type;
        s.gCncFamily = IsMachineNo(src) ? foundation::modNcProg_GetCncFamily(configured) : "OTHER";
        protocol = w_.text(152);
        // The logged-on client is kept only for the entry it belongs to.
        if (!(nodeTag(node) == s.gConnEntryName && nodeKey(node->parent()) == s.gConnListKey && s.gFtpConnValid))
            s.gFtpConnValid = false;
        if (w_.Comm_Ftp_IsOpen(false) == 1) {
            s.gFtpConnected = true;
        } else {
            if (checkCncTypeOnce(src, configured))
                s.gFtpConnected = w_.Comm_Ftp_Connect();
            else
                statusBar = false;
        }
    }

    if (toList) {
        showConnectionState(s.gFtpConnected, statusBar, type, protocol, src);
        if (s.gFtpConnected) w_.Open_FtpRootFolder();
    }

    w_.Arrange_Controls();
    QAction* connDs = w_.toolButton("CONN_DS");
    QAction* connFtp = w_.toolButton("CONN_FTP");
    const bool ftpEntry = s.gSourceKind == foundation::kSourceFtp;
    QAction* own = ftpEntry ? connFtp : connDs;
    QAction* other = ftpEntry ? connDs : connFtp;
    if (s.gFtpConnected) {
        own->setChecked(true);
    } else {
        own->setChecked(!s.gConnectOnSelect);
        other->setChecked(false);
    }
    own->setEnabled(true);
    other->setEnabled(false);
    w_.Lock_Screen(false);
}

void NcCommands::toggleConnection() {
    // Either start checks the CNC type through the CNC library.
    run([&] { toggleConnectionRoutine(); });
}

void NcCommands::toggleConnectionRoutine() {
    session_.gFtpIgnoreCaseText = w_.clsFtpTree && w_.clsFtpTree->FtpIgnoreCase();
    if (session_.gMcnDispType == 1) {
        w_.Show_ErrorMessage(8450, 0, "");
        return;
    }
    if (session_.gConnKind == 2)
        ftpConnectRoutine();
    else
        ncConnectRoutine();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (session_.gNcConnected || session_.gFtpConnected) w_.Apply_FileSepBarPosition();
}

}  // namespace qel::window::ui
