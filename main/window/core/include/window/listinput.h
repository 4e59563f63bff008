#pragma once
// The mouse and keys of the two file lists without widgets: which selection a release
// clears, when a context menu pops up, which command a key runs under which guard, and how
// a clicked column or a double click turns into a menu command.
#include <cstdint>
#include <string>

namespace qel::window {

// Key codes the lists answer (the platform's virtual-key numbers) and the exact shift
// states: 0 none, 1 Shift, 2 Ctrl.
inline constexpr int16_t kVkEscape = 27;
inline constexpr int16_t kVkDelete = 46;
inline constexpr int16_t kVkC = 'C';
inline constexpr int16_t kVkV = 'V';
inline constexpr int16_t kVkX = 'X';
inline constexpr int16_t kVkF5 = 116;
inline constexpr int16_t kVkF10 = 121;

// A release on empty space clears the list's selection, unless it is a click of another
// button than the right one on a list that has just got the focus.
bool DeselectOnRelease(bool itemHit, bool rightButton, bool justFocused);

// The PC list's pop-up on a release: right button, a selected source-tree node below the
// top, and on empty space only for machine, FTP-entry and My Computer sources.
bool PcPopupOnRelease(bool rightButton, bool treeNodeBelowTop, bool itemHit, int32_t sourceKind);
// The CNC list's pop-up on a release; on empty space only on a data-server connection or on
// a folder memory that does not show CNC data.
bool NcPopupOnRelease(bool rightButton, bool itemHit, int32_t connKind, bool ncDataMode, const std::string& cncFamily);

// What a key in a list does.
enum class ListKeyAction {
    None,            // the key goes to the list unchanged
    DeselectAll,     // Shift+Esc
    ClearClipboard,  // Esc
    Refresh,         // F5: the memory-card check, then the screen refresh
    Popup,           // Shift+F10
    Command,         // a context-menu command
};

struct ListKey {
    ListKeyAction action = ListKeyAction::None;
    int16_t command = 0;          // the context-menu index for Command
    bool needsSelection = false;  // acts only with a selected item (pop-up: at that item)
    bool dataCheck = false;       // CNC Delete while the list shows CNC data kinds
};

// Whether the key is one of the list's own (every other key reaches the list unchanged).
bool IsListKey(int16_t keyCode, int16_t shift);

// The PC list: treeNodeBelowTop, a selected source-tree node that has a parent.
ListKey PcListKey(int16_t keyCode, int16_t shift, bool treeNodeBelowTop);

// What the CNC list's folder guard reads.
struct NcKeyState {
    int32_t connKind = 0;
    std::string cncFamily;
    std::string protocol;
    bool ncDataMode = false;
    // The key the guard looks at: the selected folder item's when the list's selected item
    // is a really selected folder, else the list's own folder.
    std::string targetKey;
    bool targetIsSelectedFolder = false;
};
ListKey NcListKey(int16_t keyCode, int16_t shift, const NcKeyState& s);
// Shift+F10 without a selected item opens the CNC menu at the list's corner only on a
// folder memory or an FTP link.
bool NcPopupWithoutSelection(const std::string& protocol, const std::string& cncFamily);

// Delete on CNC data, by the answer of the deletable-data check.
enum class DataDeleteOutcome { Delete, TooMany, NotDeletable, Nothing };
DataDeleteOutcome DataDeleteOutcomeOf(int32_t answer);

// The Arrange Icons index of a base column; -1 for none.
int16_t ArrangeIndexOfBaseColumn(int16_t baseColumn);

// The PC context-menu command a double click on a PC file runs by the option (11 view, 12
// edit); 0 for none.
int16_t PcFileDoubleClickCommand(int32_t option);

}  // namespace qel::window
