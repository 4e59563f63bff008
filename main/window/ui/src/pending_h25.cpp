// Stand-ins for the CNC side's routines the sources and connections call, until that part
// of the window lands: they keep the window's state as it would and list nothing.
#include "window/ui/frmqelmain.h"

#include <QTreeWidget>

namespace qel::window::ui {

// A folder-structured CNC memory builds its folder tree; the others list nothing yet.
void FrmQelMain::Comm_ReadDirectory() {
    if (session_.gCncFamily == "KR64e") Create_NcMemFolderTree();
}
void FrmQelMain::Comm_DataFolder() {}
void FrmQelMain::Set_NcStatusBar(const std::string&, const std::string& protocol, bool) {
    session_.gProtocol = protocol;
}
void FrmQelMain::Change_PathNo(int32_t pathNo, bool) {
    if (pathNo >= 1) session_.gPathNo = pathNo;
}
void FrmQelMain::clsFtpTree_NodeClick(QTreeWidgetItem* nodX) { clsFtpTree_NodeClick_New(nodX); }
void FrmQelMain::List_NcMemFolder(QTreeWidgetItem* node) {
    if (node) session_.gNcCurrentKey = node->data(0, foundation::ui::kNodeKeyRole).toString().toStdString();
}
void FrmQelMain::List_FtpFolder(QTreeWidgetItem* node, bool) {
    if (node) session_.gNcCurrentKey = node->data(0, foundation::ui::kNodeKeyRole).toString().toStdString();
}

}  // namespace qel::window::ui
