// Stand-ins for routines of other slices of the window, enough for the PC side: each does
// the least its callers here need and notes its call in pendingCalls.
#include "window/ui/frmqelmain.h"

namespace qel::window::ui {

// stand-in until the CNC-list slice lands
void FrmQelMain::ScreenRefresh() {
    pendingCalls.push_back("ScreenRefresh");
    session_.gPcListChanged = true;
    Refresh_PcSide(false);
}

// stand-in until the CNC-list slice lands
void FrmQelMain::Refresh_NcSide() { pendingCalls.push_back("Refresh_NcSide"); }

}  // namespace qel::window::ui
