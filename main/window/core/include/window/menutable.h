#pragma once
// The main window's menu tree: every item of the menu bar and of the two pop-up menus with
// its control array and index, the item that opens it, its caption's text number, and
// whether the design or the build hides it. Hidden items keep their index.
#include <cstdint>
#include <string>
#include <vector>

namespace qel::window {

enum MenuFlags : uint8_t {
    kMenuSeparator = 1,
    kMenuHiddenInDefinition = 2,
    kMenuHiddenAtBuild = 4,
};

struct MenuEntry {
    const char* array;        // control array (or top item) name
    int16_t index;            // -1 for an item that is no array
    const char* parentArray;  // the item that opens it; null for a top item
    int16_t parentIndex;
    int32_t text;             // caption's text number; -1 keeps the design caption
    const char* caption;      // the design caption
    uint8_t flags;
};

// In the order of the menu bar and of each menu.
const std::vector<MenuEntry>& MenuTable();

// The top items of the menu bar and the two pop-ups, in order.
inline constexpr const char* kPcContextMenu = "mnuPcFileContext";
inline constexpr const char* kNcContextMenu = "mnuNcFileContext";

// The key of an item: "mnuFileSub(8)", or the name of a top item.
std::string MenuKey(const std::string& array, int16_t index);

}  // namespace qel::window
