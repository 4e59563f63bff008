#pragma once
// The PC list's rules without widgets: pages of a folder listing, the lister's pattern and
// sort key, what kind of entry a listing record is and how its size shows, the keys and
// captions of PC folders, the page under a point of the page slider, the selection kind of
// a file list and the items a desktop drop brought.
#include "foundation/ncprog.h"
#include "foundation/ncservices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::window {

// ---- Pages (page numbers from 1; counts are 32-bit, the page size bounds a page) ----

int32_t Get_PcPageCount(int32_t n, int32_t pageSize);
// The record number of the page's first entry.
int32_t Get_PcPageTopNo(int32_t page, int32_t pageSize);
int32_t Get_PcPageFileCount(int32_t n, int32_t page, int32_t pageSize);

// ---- The lister's settings ----

// Attribute mask and options that bring subfolders (with "." and "..") into a listing.
inline constexpr int32_t kPcListAttributes = 10417;
inline constexpr int32_t kPcListOptions = 152;
inline constexpr int32_t kPcListDescending = 4;

// folder + "/*.*", or folder + "*.*" when it ends with "/".
std::string PcListPattern(const std::string& folder);
// The lister's key of an upper-list sort item: 3 type 1, 4 file number 2, 6 size 4,
// 7 date 8, any other 0 (name).
int32_t PcListSortKey(int32_t sortItem);

// ---- Items ----

inline constexpr const char* kFolderTag = "DIR";

struct PcEntryKind {
    bool folder = false;
    std::string iconKey;
    int32_t typeText = 0;  // 149 folder, 147 data, 144 program, 660 other
};

// Folder, data file, program or other, in that order of tests. isDataName answers for
// the current machine's CNC data file names.
PcEntryKind Classify_PcEntry(const std::string& name, const std::string& extension, const std::string& attributes,
                             int32_t connKind, const std::function<bool(const std::string&)>& isDataName,
                             const std::string& programExtension, const std::string& closeIcon);

// Above 0: the digits right-aligned in 11 characters (longer numbers whole); else empty for
// a folder and "0" for a file.
std::string Format_PcSize(int64_t size, bool folder);

// The listed folder and one "/" (none doubled), then the name.
std::string PcFolderItemKey(const std::string& listTag, const std::string& name);

// ---- Page slider ----

// The page under y of a slider of the given height with ticks marks, halves to even.
int32_t SliderPageAt(double y, double height, int32_t ticks);

// ---- Selection and drops ----

// 0 nothing selected, 1 the focused item is a selected file, 2 another selected item is a
// file, 3 only folders are selected. focused: the focused row, -1 for none.
int32_t ListSelectionKind(const foundation::ListViewItems& items, int focused);
bool FileSelected(const foundation::ListViewItems& items, int focused);

// Looks each path up (the path itself, no pattern); the found ones fill out from the
// front in order, the rest of its size(paths) elements stay empty. 0 nothing found, 1 files
// only, 2 files and folders, 3 folders only.
int32_t DraggedFiles(const std::vector<std::string>& paths, std::vector<foundation::DroppedFile>& out);

}  // namespace qel::window
