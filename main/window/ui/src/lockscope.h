#pragma once
// The screen lock of one routine, released however the routine ends. A CNC-side routine
// also holds the CNC list's painting: every immediate repaint of the status or progress
// bars would paint the list again with whatever it holds by then, so it is painted once,
// whole, when the routine ends.
#include "window/ui/filelistview.h"
#include "window/ui/frmqelmain.h"

#include <memory>

namespace qel::window::ui {

class LockScope {
public:
    explicit LockScope(FrmQelMain& w, FileListView* holdPainting = nullptr) : w_(w) {
        w_.Lock_Screen(true);
        if (holdPainting) hold_ = std::make_unique<FileListView::PaintHold>(holdPainting);
    }
    ~LockScope() {
        hold_.reset();
        w_.Lock_Screen(false);
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    FrmQelMain& w_;
    std::unique_ptr<FileListView::PaintHold> hold_;
};

}  // namespace qel::window::ui
