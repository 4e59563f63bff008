/*
 * Decides what mouse releases, keys and double clicks in the two file lists mean, and returns the
 * decision for the caller to carry out. The functions keep no state, so everything a decision
 * depends on is passed in. Keys take a common path: IsListKey filters the key and shift pair,
 * commonKey turns it into an action, and PcListKey or NcListKey then withdraws what the current
 * target does not allow.
 */
#include "window/listinput.h"

#include "window/dragdrop.h"

namespace qel::window {

// A release on empty space deselects, except when a button other than the right one has just
// brought the focus to the list: that click keeps the selection.
bool DeselectOnRelease(bool itemHit, bool rightButton, bool justFocused) {
    return !itemHit && !(!rightButton && justFocused);
}

bool PcPopupOnRelease(bool rightButton, bool treeNodeBelowTop, bool itemHit, int32_t sourceKind) {
    if (!rightButton || !treeNodeBelowTop) return false;
    return itemHit || sourceKind == 1 || sourceKind == 5 || sourceKind == 6;
}

bool NcPopupOnRelease(bool rightButton, bool itemHit, int32_t connKind, bool ncDataMode, const std::string& cncFamily) {
    if (!rightButton) return false;
    if (itemHit) return true;
    if (connKind == 1) return !ncDataMode && cncFamily == "KR64e";
    return connKind == 2;
}

// The shift state must match exactly, so Ctrl+C (2) is taken but Ctrl+Shift+C (3) is not.
bool IsListKey(int16_t keyCode, int16_t shift) {
    switch (keyCode) {
    case kVkEscape: return shift == 0 || shift == 1;
    case kVkF5:
    case kVkDelete: return shift == 0;
    case kVkF10: return shift == 1;
    case kVkC:
    case kVkX:
    case kVkV: return shift == 2;
    default: return false;
    }
}

namespace {

// The keys both lists share: Esc, Shift+Esc and F5 act at once; the others are filled in by
// the caller's guards.
ListKey commonKey(int16_t keyCode, int16_t shift) {
    ListKey k;
    // The filter comes first because the switch below looks at shift for Esc only; without it a
    // plain C would act as a copy.
    if (!IsListKey(keyCode, shift)) return k;
    switch (keyCode) {
    case kVkEscape: k.action = shift == 1 ? ListKeyAction::DeselectAll : ListKeyAction::ClearClipboard; break;
    case kVkF5: k.action = ListKeyAction::Refresh; break;
    case kVkF10: k = {ListKeyAction::Popup, 0, true, false}; break;
    case kVkDelete: k = {ListKeyAction::Command, 8, true, false}; break;
    case kVkC: k = {ListKeyAction::Command, 25, true, false}; break;
    case kVkX: k = {ListKeyAction::Command, 24, true, false}; break;
    case kVkV: k = {ListKeyAction::Command, 6, false, false}; break;
    default: break;
    }
    return k;
}

bool actsAtOnce(const ListKey& k) {
    return k.action == ListKeyAction::DeselectAll || k.action == ListKeyAction::ClearClipboard ||
           k.action == ListKeyAction::Refresh;
}

}  // namespace

ListKey PcListKey(int16_t keyCode, int16_t shift, bool treeNodeBelowTop) {
    ListKey k = commonKey(keyCode, shift);
    // Esc, Shift+Esc and F5 work at any tree node; the popup and the commands need one below the
    // top.
    if (actsAtOnce(k) || treeNodeBelowTop) return k;
    return {};
}

ListKey NcListKey(int16_t keyCode, int16_t shift, const NcKeyState& s) {
    ListKey k = commonKey(keyCode, shift);
    // Popup leaves here too, so the target checks below concern only delete, copy, cut and paste.
    if (k.action != ListKeyAction::Command) return k;
    if (s.connKind == 1 && s.cncFamily == "KR64e") {
        const std::string rest = KeyAfterMachine(s.targetKey);
        // The machine itself and the data server area take no key command.
        if (IsClosedFolderMemoryKey(s.targetKey)) return {};
        // The root folder of the CNC memory is neither deleted nor cut nor copied.
        if (s.targetIsSelectedFolder && rest == "CNC_MEM/" && k.command != 6) return {};
    }
    // Only delete (8) asks for the data check, and only in data mode.
    if (k.command == 8) k.dataCheck = s.ncDataMode;
    return k;
}

bool NcPopupWithoutSelection(const std::string& protocol, const std::string& cncFamily) {
    return (protocol == "Marlo1ETHER" && cncFamily == "KR64e") || protocol == "FTP";
}

// Zero and anything below -1 both end as Nothing.
DataDeleteOutcome DataDeleteOutcomeOf(int32_t answer) {
    if (answer == 1) return DataDeleteOutcome::Delete;
    if (answer >= 2) return DataDeleteOutcome::TooMany;
    if (answer == -1) return DataDeleteOutcome::NotDeletable;
    return DataDeleteOutcome::Nothing;
}

int16_t ArrangeIndexOfBaseColumn(int16_t baseColumn) {
    // Same order as the kind 2 case of Get_UpperSortColumn: base column 2 is at index 5. Change
    // both together.
    static constexpr int16_t kIndex[] = {0, 2, 5, 6, 1, 3, 4};
    if (baseColumn < 0 || baseColumn > 6) return -1;
    return kIndex[baseColumn];
}

int16_t PcFileDoubleClickCommand(int32_t option) {
    if (option == 1) return 11;
    if (option == 2) return 12;
    return 0;
}

}  // namespace qel::window
