/*
 * Translates between three numberings used for sorting the lists: the sort item chosen, the base
 * column it stands for, and the column where the list currently shows it. An item is first limited
 * to those the source or connection offers, then mapped to its base column, then to the shown
 * column; the Base functions lead back from a shown column. Each pair of functions must be changed
 * together, or a sort would land on the wrong column.
 */
#include "window/listmodes.h"

namespace qel::window {

namespace {

bool anyOf(int16_t item, std::initializer_list<int16_t> allowed) {
    for (int16_t a : allowed)
        if (a == item) return true;
    return false;
}

enum class LowerMapping { None, DataKinds, TextArea, Folders, Numbers };

// The order of the tests matters: data mode wins over the text area, and any connection kind but 1
// keeps its columns unmapped.
LowerMapping lowerMapping(const LowerColumnState& s) {
    if (s.connKind != 1) return LowerMapping::None;
    if (s.ncDataMode) return LowerMapping::DataKinds;
    if (s.mcdTextArea) return s.cncFamily == "KR64e" ? LowerMapping::None : LowerMapping::TextArea;
    return s.cncFamily == "KR64e" ? LowerMapping::Folders : LowerMapping::Numbers;
}

}  // namespace

int16_t SortItemBaseColumn(int16_t item) {
    // Entry 0 only fills the place, as items count from 1; item 2, for example, gives base column
    // 4.
    static constexpr int16_t kBase[] = {0, 0, 4, 1, 5, 6, 2, 3};
    return item >= 1 && item <= 7 ? kBase[item] : 0;
}

// Items 2 and 5 exist for kinds 2 and 3 only, item 4 for those and kind 1. A refused item falls
// back to 1, which is base column 0.
int16_t Limit_UpperSortItem(int16_t item, int32_t sourceKind) {
    switch (sourceKind) {
    case 1:
        return anyOf(item, {1, 3, 4, 6, 7}) ? item : 1;
    case 2:
    case 3:
        return item >= 1 && item <= 7 ? item : 1;
    default:
        return anyOf(item, {1, 3, 6, 7}) ? item : 1;
    }
}

int16_t Limit_LowerSortItem(int16_t item, int32_t connKind) {
    if (connKind == 2) return anyOf(item, {1, 3, 6, 7}) ? item : 1;
    return anyOf(item, {1, 3, 4, 6, 7}) ? item : 1;
}

int16_t Get_UpperSortColumn(int16_t baseColumn, int32_t sourceKind) {
    if (sourceKind != 2) return baseColumn;
    switch (baseColumn) {
    case 1: return 2;
    case 2: return 5;
    case 3: return 6;
    case 4: return 1;
    case 5: return 3;
    case 6: return 4;
    default: return 0;
    }
}

// Reverse of Get_UpperSortColumn: base column 2 is shown at 5, and 5 leads back to 2.
int16_t Get_UpperBaseColumn(int16_t listColumn, int32_t sourceKind) {
    if (sourceKind != 2) return listColumn;
    switch (listColumn) {
    case 1: return 4;
    case 2: return 1;
    case 3: return 5;
    case 4: return 6;
    case 5: return 2;
    case 6: return 3;
    default: return 0;
    }
}

int16_t Get_LowerSortColumn(int16_t baseColumn, const LowerColumnState& s) {
    switch (lowerMapping(s)) {
    case LowerMapping::None:
        return baseColumn;
    case LowerMapping::DataKinds:
        return baseColumn == 5 ? 2 : baseColumn;
    case LowerMapping::TextArea:
    case LowerMapping::Numbers:
        return baseColumn == 5 ? 1 : baseColumn;
    case LowerMapping::Folders:
        // Base column 5 moves up to place 2, so 2 and 3 each shift one place back.
        switch (baseColumn) {
        case 2: return 3;
        case 3: return 4;
        case 5: return 2;
        default: return baseColumn;
        }
    }
    return baseColumn;
}

int16_t Get_LowerBaseColumn(int16_t listColumn, const LowerColumnState& s) {
    switch (lowerMapping(s)) {
    case LowerMapping::None:
        return listColumn;
    case LowerMapping::DataKinds:
        return listColumn == 2 ? 5 : listColumn;
    case LowerMapping::TextArea:
    case LowerMapping::Numbers:
        return listColumn == 1 ? 5 : listColumn;
    case LowerMapping::Folders:
        switch (listColumn) {
        case 2: return 5;
        case 3: return 2;
        case 4: return 3;
        default: return listColumn;
        }
    }
    return listColumn;
}

bool SortDirections::turn(int16_t item) {
    // An item outside 0 to 7 reads as ascending and changes nothing, which keeps the index inside
    // the array.
    if (item < 0 || item > 7) return true;
    ascending[item] = !ascending[item];
    return ascending[item];
}

}  // namespace qel::window
