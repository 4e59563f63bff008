#pragma once
// View modes and sort items of the two file lists: which sort items a list accepts for the
// current source or connection, and the list column that holds each item.
#include <array>
#include <cstdint>
#include <string>

namespace qel::window {

// The toolbar's view buttons of each list by view mode 1-4 (large icons, small icons, list,
// details): their keys.
inline constexpr std::array<const char*, 4> kUpperViewButtons = {"VW_ICON", "VW_SMALLICON", "VW_LIST",
                                                                 "VW_DETAIL"};
inline constexpr std::array<const char*, 4> kLowerViewButtons = {"VW_ICON_LOW", "VW_SMALLICON_LOW",
                                                                 "VW_LIST_LOW", "VW_DETAIL_LOW"};

// Sort items 1 name, 2 path, 3 type, 4 file number, 5 O number, 6 size, 7 date; their base
// columns 0, 4, 1, 5, 6, 2, 3.
int16_t SortItemBaseColumn(int16_t item);

// The item, or 1 when the list does not accept it now.
int16_t Limit_UpperSortItem(int16_t item, int32_t sourceKind);
int16_t Limit_LowerSortItem(int16_t item, int32_t connKind);

int16_t Get_UpperSortColumn(int16_t baseColumn, int32_t sourceKind);
int16_t Get_UpperBaseColumn(int16_t listColumn, int32_t sourceKind);

// What the CNC list's columns depend on.
struct LowerColumnState {
    int32_t connKind = 0;
    bool ncDataMode = false;
    bool mcdTextArea = false;
    std::string cncFamily;
};
int16_t Get_LowerSortColumn(int16_t baseColumn, const LowerColumnState& s);
int16_t Get_LowerBaseColumn(int16_t listColumn, const LowerColumnState& s);

// Each sort item keeps its own direction, turned over at each application; true ascending.
struct SortDirections {
    std::array<bool, 8> ascending{};
    // Turns item's entry over and gives the new direction.
    bool turn(int16_t item);
};

}  // namespace qel::window
