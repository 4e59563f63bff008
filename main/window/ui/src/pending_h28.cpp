// Small stand-ins for routines of neighbouring parts of the window that the commands call:
// they answer from the lists and the session as those parts will, and list or connect
// nothing themselves.
#include "window/ui/frmqelmain.h"


namespace qel::window::ui {

// ---- CNC list ----

void FrmQelMain::Check_MemCardBeforeRefresh(bool& answer) { answer = true; }

}  // namespace qel::window::ui
