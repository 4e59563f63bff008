#pragma once
// The screen lock of one CNC-side routine, released however the routine ends.
#include "window/ui/frmqelmain.h"

namespace qel::window::ui {

class NcSideLock {
public:
    explicit NcSideLock(FrmQelMain& w) : w_(w) { w_.Lock_Screen(true); }
    ~NcSideLock() { w_.Lock_Screen(false); }
    NcSideLock(const NcSideLock&) = delete;
    NcSideLock& operator=(const NcSideLock&) = delete;

private:
    FrmQelMain& w_;
};

}  // namespace qel::window::ui
