// Connection Start/End of the CNC side (their routines are the command class's) and the
// connection kind of the Communication menu.
#include "window/ui/frmqelmain.h"

#include "nccommands.h"

#include <QAction>

namespace qel::window::ui {

// The starts and ends run in the command class.
void FrmQelMain::Comm_NcConnect() { commands_->ncConnect(); }
void FrmQelMain::Comm_FtpConnect() { commands_->ftpConnect(); }
void FrmQelMain::Comm_ToggleConnection() { commands_->toggleConnection(); }

void FrmQelMain::mnuCommConn_Click(int16_t index) {
    foundation::SessionState& s = session_;
    if (index != s.gConnKind) {
        s.gConnKind = index;
        if (index == 2) {
            if (QAction* a = menuItem("mnuCommConn", 1)) a->setChecked(false);
            if (QAction* a = menuItem("mnuCommConn", 2)) a->setChecked(true);
            toolButton("CONN_DS")->setChecked(true);
        } else {
            releaseFtpClient();
            s.gFtpConnValid = false;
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
    s.gFtpConnected = false;
    Set_NcStatusBar("", "", false);
}

}  // namespace qel::window::ui
