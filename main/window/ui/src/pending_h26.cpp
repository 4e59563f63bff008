// Stand-ins for routines of other slices of the window, enough for the PC side: each does
// the least its callers here need and notes its call in pendingCalls.
#include "window/pclist.h"
#include "window/ui/frmqelmain.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"
#include "foundation/ui/ncprogui.h"

#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

namespace qel::window::ui {

// stand-in until the sources slice lands: My Computer folders only.
int32_t FrmQelMain::Select_Source(const std::string& text, const std::string& listKey, bool readList) {
    pendingCalls.push_back("Select_Source " + listKey);
    Set_PcStatusBar(false);
    if (listKey != "MYCOMPUTER") return 0;
    const int32_t number = session_.gSourceNo + 4000;
    if (readList) {
        Lock_Screen(true);
        session_.gSourceKind = foundation::kSourceMyComputer;
        session_.gSourceFolder.clear();
        QTreeWidgetItem* node = tvwSource->currentItem();
        session_.gPcFolder = node ? node->data(0, foundation::ui::kNodeKeyRole).toByteArray().toStdString() : "";
        if (number <= 7001 && !session_.gMcnDefFolder.empty() &&
            PcFolderWithSlash(session_.gPcFolder) == PcFolderWithSlash(session_.gMcnDefFolder))
            session_.gSourceKind = foundation::kSourceMachine;
        Lock_Screen(false);
        Set_PcListColumns();
        Read_PcFileList(0, true);
    }
    (void)text;
    Set_PcStatusBar(true);
    return number;
}

// stand-in until the sources slice lands
bool FrmQelMain::Check_DirectoryExists(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    Show_ErrorMessage(8199, 0, path);
    return false;
}

// stand-in until the sources slice lands: the items of tag first, each group in its order.
void FrmQelMain::Sort_ListView(FileListView* list, const std::string& tag) {
    FileListModel* model = list->model();
    std::vector<FileListRow> rows = model->rows();
    std::stable_partition(rows.begin(), rows.end(),
                          [&](const FileListRow& r) { return r.tag.toStdString() == tag; });
    list->clearItems();
    for (FileListRow& r : rows) list->addItem(std::move(r));
}

// stand-in until the sources slice lands
bool FrmQelMain::Check_NcMemCard() {
    pendingCalls.push_back("Check_NcMemCard");
    return true;
}

// stand-in until the sources slice lands: the page-turn question only.
int32_t FrmQelMain::Show_ConfirmMessage(int32_t code, int32_t buttons, const std::string& value) {
    std::string body = text(372);
    if (code == 3) foundation::StrUty_ReplaceSharp(body, value);
    return ctx_.prompt.show(body, text(367), buttons | 64);
}

// stand-in until the sources slice lands
void FrmQelMain::mnuCommConn_Click(int16_t index) { pendingCalls.push_back("mnuCommConn_Click " + std::to_string(index)); }

// stand-in until the CNC-list slice lands
void FrmQelMain::ScreenRefresh() {
    pendingCalls.push_back("ScreenRefresh");
    session_.gPcListChanged = true;
    Refresh_PcSide(false);
}

// stand-in until the CNC-list slice lands
void FrmQelMain::Refresh_NcSide() { pendingCalls.push_back("Refresh_NcSide"); }

}  // namespace qel::window::ui
