// Stand-ins for routines of other parts of the window, enough for the Tool and View menus.
#include "window/ui/frmqelmain.h"

namespace qel::window::ui {

void FrmQelMain::ChangeFtpTransferTypeDisplay() {}

}  // namespace qel::window::ui
