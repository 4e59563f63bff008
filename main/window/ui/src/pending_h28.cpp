// Small stand-ins for routines of neighbouring parts of the window that the commands call:
// they answer from the lists and the session as those parts will, and list or connect
// nothing themselves.
#include "window/ui/frmqelmain.h"

#include "foundation/confio.h"
#include "foundation/maincontext.h"

#include <string>

namespace qel::window::ui {

// ---- CNC list ----

void FrmQelMain::Comm_ReadDirectory() {}
void FrmQelMain::Change_PathNo(int32_t pathNo, bool) { session_.gPathNo = pathNo; }
void FrmQelMain::Reselect_NcCurrentFolder() {}
void FrmQelMain::Check_MemCardBeforeRefresh(bool& answer) { answer = true; }

// ---- Sources and connection ----

bool FrmQelMain::Get_Machine_Path(const std::string& szKeyName, int32_t& lPath) {
    lPath = 0;
    if (!ctx_.gConfIO || !ctx_.gConfMcn) return false;
    int32_t mcn = 0;
    try {
        mcn = std::stoi(szKeyName);
    } catch (...) {
        return false;
    }
    ctx_.gConfMcn->McnNo = mcn;
    if (ctx_.gConfIO->mGetMcnData(*ctx_.gConfMcn) != 0) return false;
    lPath = ctx_.gConfMcn->McnInfo.ControlPath;
    return true;
}

void FrmQelMain::Comm_ToggleConnection() {}

}  // namespace qel::window::ui
