#pragma once
// The screen lock of one CNC-side routine, released however the routine ends. While the
// routine fills the CNC list, the list is not painted: every immediate repaint of the status
// or progress bars would paint it again with whatever it holds by then. It is painted once,
// whole, when the routine ends.
#include "window/ui/filelistview.h"
#include "window/ui/frmqelmain.h"

#include <optional>

namespace qel::window::ui {

class NcSideLock {
public:
    explicit NcSideLock(FrmQelMain& w) : w_(w) {
        w_.Lock_Screen(true);
        hold_.emplace(w_.lvwNcFile);
    }
    ~NcSideLock() {
        hold_.reset();
        w_.Lock_Screen(false);
    }
    NcSideLock(const NcSideLock&) = delete;
    NcSideLock& operator=(const NcSideLock&) = delete;

private:
    FrmQelMain& w_;
    std::optional<FileListView::PaintHold> hold_;
};

}  // namespace qel::window::ui
