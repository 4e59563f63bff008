#pragma once
// The screen lock of one routine, released however the routine ends. A CNC-side routine
// also holds the CNC list's painting: every immediate repaint of the status or progress
// bars would paint the list again with whatever it holds by then, so it is painted once,
// whole, when the routine ends. And the scope of one listing of the CNC list.
#include "window/ui/filelistview.h"
#include "window/ui/frmqelmain.h"

#include <exception>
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

// The one rule of a listing's outcome: nothing of an earlier listing stays, and a listing
// that did not read its folder (refused, lost, never reached, cut short) ends with an empty
// list and the status saying it could not be read. Listings nest (a refresh lists a node);
// the innermost one that reads the folder makes the list read.
class FrmQelMain::NcListing {
public:
    explicit NcListing(FrmQelMain& w) : w_(w) { w_.clearNcList(); }
    ~NcListing() {
        if (!w_.ncListUnread_) return;
        try {
            // Items of a listing cut short are no listing either.
            w_.clearNcList();
            w_.Show_StatusMessage(11);
        } catch (const std::exception&) {
            // The list is empty whatever the panel shows.
        }
    }
    NcListing(const NcListing&) = delete;
    NcListing& operator=(const NcListing&) = delete;

private:
    FrmQelMain& w_;
};

}  // namespace qel::window::ui
