/*
 * Provides the arithmetic for splitting a list of files into pages and the texts, kinds and keys
 * of its entries. It also sums up what is selected in a list and what a set of dragged paths
 * contains. Pages and positions count from 1, and the three page functions build on each other.
 * Apart from DraggedFiles, which looks at the file system, results come from the arguments.
 */
#include "window/pclist.h"

#include "platform/textutil.h"

#include <cmath>
#include <sys/stat.h>

namespace qel::window {

int32_t Get_PcPageCount(int32_t n, int32_t pageSize) {
    // An empty list still has one page, and a page size of 0 or less also gives one page instead
    // of a division by zero.
    if (n <= 1 || pageSize <= 0) return 1;
    // Rounds up: with 200 to a page, 400 entries give 2 pages and 401 give 3.
    return (n - 1) / pageSize + 1;
}

int32_t Get_PcPageTopNo(int32_t page, int32_t pageSize) {
    if (page <= 0) return 1;
    return (page - 1) * pageSize + 1;
}

int32_t Get_PcPageFileCount(int32_t n, int32_t page, int32_t pageSize) {
    if (n < 1) return 0;
    const int32_t pages = Get_PcPageCount(n, pageSize);
    if (page < pages) return pageSize;
    // The last page holds the rest: 500 entries at 200 to a page leave 500 - 401 + 1 = 100 on page
    // 3.
    if (page == pages) return n - Get_PcPageTopNo(page, pageSize) + 1;
    return 0;
}

std::string PcListPattern(const std::string& folder) {
    if (!folder.empty() && folder.back() == '/') return folder + "*.*";
    return folder + "/*.*";
}

int32_t PcListSortKey(int32_t sortItem) {
    switch (sortItem) {
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    case 7: return 8;
    default: return 0;
    }
}

PcEntryKind Classify_PcEntry(const std::string& name, const std::string& extension, const std::string& attributes,
                             int32_t connKind, const std::function<bool(const std::string&)>& isDataName,
                             const std::string& programExtension, const std::string& closeIcon) {
    // The folder mark is tested first, so a folder never reaches the name and extension tests.
    if (attributes.find_first_of("Dd") != std::string::npos) return {true, closeIcon, 149};
    if (connKind == 0) return {false, "UNDEF", 660};
    // The callback may be empty; the data name test is then skipped. It takes precedence over the
    // program extension.
    if (isDataName && isDataName(name)) return {false, "DATA", 147};
    if (text::equalsIgnoreCase(extension, programExtension)) return {false, "MAIN", 144};
    return {false, "UNDEF", 660};
}

std::string Format_PcSize(int64_t size, bool folder) {
    if (size <= 0) return folder ? std::string() : std::string("0");
    std::string digits = std::to_string(size);
    if (digits.size() < 11) digits.insert(0, 11 - digits.size(), ' ');
    return digits;
}

std::string PcFolderItemKey(const std::string& listTag, const std::string& name) {
    if (!listTag.empty() && listTag.back() == '/') return listTag + name;
    return listTag + "/" + name;
}

// Maps y from 0 to height onto 1 to ticks without clamping, so a y outside gives a page outside.
int32_t SliderPageAt(double y, double height, int32_t ticks) {
    if (height <= 0) return 1;
    // The current rounding mode is to nearest, halves to even.
    return static_cast<int32_t>(std::nearbyint(y / height * (ticks - 1) + 1));
}

// Returns 1 when the focused item is a selected file, 2 when some other file is selected, 3 for
// folders only and 0 for no selection.
int32_t ListSelectionKind(const foundation::ListViewItems& items, int focused) {
    int32_t kind = 0;
    const int n = items.count();
    if (focused >= 0 && focused < n && items.selected(focused)) {
        if (items.tag(focused) != kFolderTag) return 1;
        kind = 3;
    }
    for (int i = 0; i < n; ++i) {
        if (!items.selected(i)) continue;
        if (items.tag(i) != kFolderTag) return 2;
        kind = 3;
    }
    return kind;
}

bool FileSelected(const foundation::ListViewItems& items, int focused) {
    const int32_t kind = ListSelectionKind(items, focused);
    return kind == 1 || kind == 2;
}

int32_t DraggedFiles(const std::vector<std::string>& paths, std::vector<foundation::DroppedFile>& out) {
    // Sized for all paths; skipped ones leave default entries at the end, since the found ones are
    // packed to the front.
    out.assign(paths.size(), foundation::DroppedFile{});
    bool files = false, folders = false;
    std::size_t next = 0;
    for (const std::string& path : paths) {
        struct stat st;
        // lstat does not follow links, so a link to a folder counts as a file.
        if (path.empty() || ::lstat(path.c_str(), &st) != 0) continue;
        const bool folder = S_ISDIR(st.st_mode);
        out[next++] = {path, folder};
        (folder ? folders : files) = true;
    }
    if (folders) return files ? 2 : 3;
    return files ? 1 : 0;
}

}  // namespace qel::window
