// View modes, sort items and auto arrange of the two file lists.
#include "window/ui/frmqelmain.h"

#include "lockscope.h"

#include "foundation/ncprog.h"

#include <QAction>

namespace qel::window::ui {

namespace {

// Checks the item of index and unchecks the others of first..last.
void checkOnly(FrmQelMain& w, const char* array, int first, int last, int index) {
    // An index outside first..last leaves all the items unchecked, which the sort setters rely on
    // for item 0; an index without a menu item is skipped.
    for (int i = first; i <= last; ++i)
        if (QAction* a = w.menuItem(array, static_cast<int16_t>(i))) a->setChecked(i == index);
}

}  // namespace

void FrmQelMain::Set_UpperListMode(int32_t mode) {
    LockScope lock(*this);
    // One mode drives three numberings: mode 2 checks menu index 4, presses the button at array
    // position 1 and sets view 1. Other values leave menu, button and list as they are.
    if (mode >= 1 && mode <= 4) {
        checkOnly(*this, "mnuViewUpper", 3, 6, mode + 2);
        if (QAction* b = toolButton(kUpperViewButtons[mode - 1])) b->setChecked(true);
        lvwFile->setView(mode - 1);
    }
    // Stored even when out of range, so the session can hold a mode that the list does not show.
    session_.gUpperListMode = mode;
}

void FrmQelMain::Set_LowerListMode(int32_t mode) {
    LockScope lock(*this);
    if (mode >= 1 && mode <= 4) {
        checkOnly(*this, "mnuViewLower", 3, 6, mode + 2);
        if (QAction* b = toolButton(kLowerViewButtons[mode - 1])) b->setChecked(true);
        lvwNcFile->setView(mode - 1);
    }
    session_.gLowerListMode = mode;
}

void FrmQelMain::Set_UpperSortItem(int32_t item, bool sortNow) {
    LockScope lock(*this);
    // The range test works on the 32-bit value before it is narrowed: 65537 becomes 0, where the
    // cast alone would make it 1. The limit also depends on the source kind, so the code below
    // uses it, not item.
    const int16_t it = Limit_UpperSortItem(static_cast<int16_t>(item >= 1 && item <= 7 ? item : 0), session_.gSourceKind);
    checkOnly(*this, "mnuViewUpperArrange", 0, 6, it - 1);
    // The upper list calls turn even without sortNow; the lower list calls it only when it sorts.
    const bool ascending = mUpperSortAscending.turn(it);
    lvwFile->setSortSpec(Get_UpperSortColumn(SortItemBaseColumn(it)), ascending ? 0 : 1);
    if (sortNow) lvwFile->setSorted(true);
    session_.gUpperSortItem = it;
}

void FrmQelMain::Set_LowerSortItem(int32_t item, bool sortNow) {
    LockScope lock(*this);
    const int16_t it = Limit_LowerSortItem(static_cast<int16_t>(item >= 1 && item <= 7 ? item : 0), session_.gConnKind);
    checkOnly(*this, "mnuViewLowerArrange", 0, 6, it - 1);
    const int column = Get_LowerSortColumn(SortItemBaseColumn(it));
    if (sortNow) {
        const bool ascending = mLowerSortAscending.turn(it);
        lvwNcFile->setSortSpec(column, ascending ? 0 : 1);
        lvwNcFile->setSorted(true);
    } else {
        // The key only: neither the order nor the sorted state changes.
        lvwNcFile->setSortKey(column);
    }
    session_.gLowerSortItem = it;
}

void FrmQelMain::Set_UpperAutoArrange(bool on) {
    LockScope lock(*this);
    if (QAction* a = menuItem("mnuViewUpperArrange", 8)) a->setChecked(on);
    lvwFile->setArrange(on ? 2 : 0);
    // Switching auto arrange off also ends the sorted state.
    lvwFile->setSorted(on);
    session_.gUpperAutoArrange = on;
}

void FrmQelMain::Set_LowerAutoArrange(bool on) {
    LockScope lock(*this);
    if (QAction* a = menuItem("mnuViewLowerArrange", 8)) a->setChecked(on);
    lvwNcFile->setArrange(on ? 2 : 0);
    lvwNcFile->setSorted(on);
    session_.gLowerAutoArrange = on;
}

int16_t FrmQelMain::Get_UpperSortColumn(int16_t baseColumn) const {
    // The window:: qualifier reaches the free function; unqualified, the name would find this
    // one-parameter member and not compile.
    return window::Get_UpperSortColumn(baseColumn, session_.gSourceKind);
}

int16_t FrmQelMain::Get_UpperBaseColumn(int16_t listColumn) const {
    return window::Get_UpperBaseColumn(listColumn, session_.gSourceKind);
}

namespace {

// Built afresh for each lookup, so the column mapping follows the session's current values.
LowerColumnState lowerState(const foundation::SessionState& s) {
    LowerColumnState c;
    c.connKind = s.gConnKind;
    c.ncDataMode = s.gNcDataMode;
    c.mcdTextArea = foundation::modNcProg_IsMcdTextArea(s);
    c.cncFamily = s.gCncFamily;
    return c;
}

}  // namespace

int16_t FrmQelMain::Get_LowerSortColumn(int16_t baseColumn) const {
    return window::Get_LowerSortColumn(baseColumn, lowerState(session_));
}

int16_t FrmQelMain::Get_LowerBaseColumn(int16_t listColumn) const {
    return window::Get_LowerBaseColumn(listColumn, lowerState(session_));
}

}  // namespace qel::window::ui
