#pragma once
// The busy state of a communication dialog (the transfer dialog, the CNC data dialog) for the
// time of one operation.
#include <cstdint>

namespace qel::comm {

// One rule for every operation of a dialog: from the scope's start the dialog is busy and its
// status says what the operation does. At the scope's end a dialog that is busy is made idle and
// its status cleared, whoever made it busy (also a wait the operation began again after ending
// the busy state itself), so no operation leaves its dialog busy, whichever way it ends. A dialog
// that is idle then is left as it is: an operation may end the busy state itself before its
// closing box, and what it set up for that box (OK greyed after a refused name) stays. A status
// of 0 starts and ends nothing: the operation waits on nothing. Dialog has mBusy,
// Set_Busy(bool), Set_Status(int32_t).
template <class Dialog>
class DialogBusy {
public:
    DialogBusy(Dialog& dialog, int32_t status) : dialog_(status != 0 ? &dialog : nullptr) {
        if (!dialog_) return;
        dialog_->Set_Busy(true);
        dialog_->Set_Status(status);
    }
    ~DialogBusy() {
        if (!dialog_ || !dialog_->mBusy) return;
        dialog_->Set_Status(0);
        dialog_->Set_Busy(false);
    }
    DialogBusy(const DialogBusy&) = delete;
    DialogBusy& operator=(const DialogBusy&) = delete;

private:
    Dialog* dialog_;
};

}  // namespace qel::comm
