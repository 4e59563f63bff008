#include "foundation/screenlock.h"

namespace qel::foundation {

void ScreenLock::setHourglass() {
    if (waitShown_) return;
    ops_.setWaitCursor(true);
    waitShown_ = true;
}

void ScreenLock::restorePointer() {
    if (depth_ > 0 || releasing_ || !waitShown_) return;
    ops_.setWaitCursor(false);
    waitShown_ = false;
}

void ScreenLock::Lock_Screen(bool mode) {
    if (mode) {
        if (depth_ == 0 && !releasing_) {
            ops_.setInputBlocked(true);
            setHourglass();
        }
        ++depth_;
        return;
    }
    if (depth_ > 0) --depth_;
    // A lock taken and ended by what the release runs leaves the release to finish.
    if (depth_ > 0 || releasing_) return;
    // The window takes input again only once what was given during the lock has met it; until
    // then the pointer still says it waits, so nothing given in between looks taken.
    releasing_ = true;
    ops_.setInputBlocked(false);
    releasing_ = false;
    if (depth_ > 0) {
        // Locked again by what the release ran and still held: the window stays locked.
        ops_.setInputBlocked(true);
        return;
    }
    restorePointer();
}

}  // namespace qel::foundation
