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
    cancelLabelEdits();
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

// The menus' commands come with the parts of the window that carry them out.

}  // namespace qel::window::ui
