#include "foundation/screenlock.h"

namespace qel::foundation {

void ScreenLock::setHourglass() {
    if (waitShown_) return;
    ops_.setWaitCursor(true);
    waitShown_ = true;
}

void ScreenLock::restorePointer() {
    if (depth_ > 0 || !waitShown_) return;
    ops_.setWaitCursor(false);
    waitShown_ = false;
}

void ScreenLock::Lock_Screen(bool mode) {
    if (mode) {
        if (depth_ == 0) {
            ops_.setInputBlocked(true);
            setHourglass();
        }
        ++depth_;
        return;
    }
    if (depth_ > 0) --depth_;
    if (depth_ == 0) {
        restorePointer();
        ops_.setInputBlocked(false);
    }
}

}  // namespace qel::foundation
