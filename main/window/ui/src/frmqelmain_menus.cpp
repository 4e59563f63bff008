// The menus' and the toolbar's Click handlers, by control array and index. A top item's
// handler runs each time its menu opens; hidden items keep their index and handler.
#include "window/ui/frmqelmain.h"

#include <QAction>

namespace qel::window::ui {

void FrmQelMain::onMenuAboutToShow(const std::string& array, int16_t) {
    if (array == "mnuFile") mnuFile_Click();
    else if (array == "mnuView") mnuView_Click();
    else if (array == "mnuComm") mnuComm_Click();
    else if (array == "mnuTool") mnuTool_Click();
    else if (array == "mnuPcFileContext") mnuPcFileContext_Click();
    else if (array == "mnuNcFileContext") mnuNcFileContext_Click();
}

void FrmQelMain::onMenuTriggered(const std::string& array, int16_t index) {
    if (array == "mnuFileSub") mnuFileSub_Click(index);
    else if (array == "mnuViewSub") mnuViewSub_Click(index);
    else if (array == "mnuViewUpper") mnuViewUpper_Click(index);
    else if (array == "mnuViewLower") mnuViewLower_Click(index);
    else if (array == "mnuViewUpperArrange") mnuViewUpperArrange_Click(index);
    else if (array == "mnuViewLowerArrange") mnuViewLowerArrange_Click(index);
    else if (array == "mnuCommSub") mnuCommSub_Click(index);
    else if (array == "mnuCommPath") mnuCommPath_Click(index);
    else if (array == "mnuCommConn") mnuCommConn_Click(index);
    else if (array == "mnuToolSub") mnuToolSub_Click(index);
    else if (array == "mnuHelpSub") mnuHelpSub_Click(index);
    else if (array == "mnuPcFileContextSub") mnuPcFileContextSub_Click(index);
    else if (array == "mnuNcFileContextSub") mnuNcFileContextSub_Click(index);
}

void FrmQelMain::clickMenu(const std::string& array, int16_t index) {
    if (index < 0) onMenuAboutToShow(array, index);
    else onMenuTriggered(array, index);
}

void FrmQelMain::mnuViewUpper_Click(int16_t index) {
    if (index >= 3 && index <= 6) Set_UpperListMode(index - 2);
}

void FrmQelMain::mnuViewLower_Click(int16_t index) {
    if (index >= 3 && index <= 6) Set_LowerListMode(index - 2);
}

void FrmQelMain::mnuViewUpperArrange_Click(int16_t index) {
    if (index >= 0 && index <= 6) Set_UpperSortItem(index + 1, true);
    else if (index == 8) Set_UpperAutoArrange(!session_.gUpperAutoArrange);
}

void FrmQelMain::mnuViewLowerArrange_Click(int16_t index) {
    if (index >= 0 && index <= 6) Set_LowerSortItem(index + 1, true);
    else if (index == 8) Set_LowerAutoArrange(!session_.gLowerAutoArrange);
}

void FrmQelMain::tbarMain_ButtonClick(const QString& key) {
    static const char* const kModes[] = {"VW_ICON", "VW_SMALLICON", "VW_LIST", "VW_DETAIL"};
    for (int mode = 1; mode <= 4; ++mode) {
        if (key == kModes[mode - 1]) Set_UpperListMode(mode);
        else if (key == QString(kModes[mode - 1]) + "_LOW") Set_LowerListMode(mode);
    }
    if (key == "CONN_NC") mnuCommConn_Click(1);
    else if (key == "CONN_FTP" || key == "CONN_DS") mnuCommConn_Click(2);
}

// The menus' commands come with the parts of the window that carry them out.
void FrmQelMain::mnuFile_Click() {}
void FrmQelMain::mnuFileSub_Click(int16_t) {}
void FrmQelMain::mnuView_Click() {}
void FrmQelMain::mnuViewSub_Click(int16_t) {}
void FrmQelMain::mnuComm_Click() {}
void FrmQelMain::mnuCommSub_Click(int16_t) {}
void FrmQelMain::mnuCommPath_Click(int16_t) {}
void FrmQelMain::mnuCommConn_Click(int16_t) {}
void FrmQelMain::mnuTool_Click() {}
void FrmQelMain::mnuToolSub_Click(int16_t) {}
void FrmQelMain::mnuHelpSub_Click(int16_t) {}
void FrmQelMain::mnuPcFileContext_Click() {}
void FrmQelMain::mnuPcFileContextSub_Click(int16_t) {}
void FrmQelMain::mnuNcFileContext_Click() {}
void FrmQelMain::mnuNcFileContextSub_Click(int16_t) {}

}  // namespace qel::window::ui
