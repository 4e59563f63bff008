// The window's settings across runs: display record, option record, position.
#include "window/settings.h"
#include "window/ui/frmqelmain.h"

#include "trapped.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/rterror.h"
#include "foundation/ui/formposition.h"

#include <QAction>

namespace qel::window::ui {

// Carries the window's look and options from one run to the next through the configuration store.
// Loading has two parts: the first restores position, bars and separators, the second the list
// modes and the option record. Saving gathers the same values from the layout, the View menu's
// check marks and the session, and writes them as two records.
void FrmQelMain::Load_Settings_ScreenPosition() {
    trapped(ctx_, "Load_Settings_ScreenPosition", "", [this] {
        foundation::ui::ScrUty_LoadingFormPosition(ctx_, this);
        foundation::clsConfIO_ComDisplay rec;
        const int32_t rc = ctx_.gConfIO->mGetComDisplay(rec);
        // The result code is not tested here but travels with the record, so ReadDisplaySettings
        // decides what a failed read yields.
        const DisplaySettings d = ReadDisplaySettings(rc, rec);
        Set_ToolbarVisible(d.toolbar);
        Set_StatusBarVisible(d.statusBar);
        PaneGeometry& g = layout_.g;
        // A separator without a stored value keeps its place in the layout. The splitter's copy is
        // set either way, so both agree afterwards.
        if (d.sepBarLeft) g.cmdSepBar.left = *d.sepBarLeft;
        splitters_.mSepBarX = g.cmdSepBar.left;
        if (d.fileSepBarTop) g.cmdFileSepBar.top = *d.fileSepBarTop;
        splitters_.mFileSepBarY = g.cmdFileSepBar.top;
    });
}

void FrmQelMain::Load_Setting_Second() {
    trapped(ctx_, "Load_Setting_Second", "", [this] {
        foundation::clsConfIO_ComDisplay display;
        const DisplaySettings d = ReadDisplaySettings(ctx_.gConfIO->mGetComDisplay(display), display);
        Set_UpperListMode(d.upperListMode);
        Set_UpperSortItem(d.upperSortItem, true);
        Set_UpperAutoArrange(true);
        Set_LowerListMode(d.lowerListMode);
        Set_LowerSortItem(d.lowerSortItem, true);
        Set_LowerAutoArrange(true);

        foundation::clsConfIO_ComOption options;
        const int32_t f = ctx_.gConfIO->mGetComOption(options);
        ApplyOptionRecord(f, options, session_);
        // Read only after ApplyOptionRecord has worked on the session, since both menu entries
        // follow its flags.
        if (QAction* a = menuItem("mnuCommSub", 26)) a->setEnabled(session_.gMultiPathEnable);
        if (QAction* a = menuItem("mnuCommSub", 12)) a->setEnabled(session_.gSpecifyEditor);
    });
}

void FrmQelMain::Save_Setting() {
    trapped(ctx_, "Save_Setting", "", [this] {
        foundation::ui::ScrUty_SavingFormPosition(ctx_, this);
        DisplayPlaces places;
        places.sepBarLeft = layout_.g.cmdSepBar.left;
        places.fileSepBarTop = layout_.g.cmdFileSepBar.top;
        const QAction* toolbar = menuItem("mnuViewSub", 0);
        const QAction* status = menuItem("mnuViewSub", 1);
        // A missing menu entry is stored as a hidden bar.
        places.toolbar = toolbar && toolbar->isChecked();
        places.statusBar = status && status->isChecked();
        // The store reports its own failures.
        ctx_.gConfIO->mSetComDisplay(DisplayRecord(session_, places));
        // Written whatever result the display record's write gave.
        ctx_.gConfIO->mSetComOption(OptionRecord(session_));
    });
}

}  // namespace qel::window::ui
