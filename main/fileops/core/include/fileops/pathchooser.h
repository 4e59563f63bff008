#pragma once
// The folder and file chooser's rules without widgets: what its opener passes in and reads
// back, the file-type list, the patterns, the listing of a folder, the roots it offers, the
// path it returns and the shortened path its label shows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::fileops {

// The chooser's inputs and outputs, kept by the opener across the modal show.
struct PathDlgValues {
    int16_t gPathDlgMode = 0;  // 1 folder, 2 file; any other value closes at once as cancelled
    std::string gPathDlgTitle;
    std::string gPathDlgFilter;  // "description|pattern|..."
    std::string gPathDlgResult;
    bool gPathDlgCancelled = true;
};

inline constexpr int16_t kPathDlgFolder = 1;
inline constexpr int16_t kPathDlgFile = 2;

// Errors of the chooser's box.
inline constexpr int32_t kErrDriveNotReady = 8242;
inline constexpr int32_t kErrFolderNotOpened = 8243;

struct FilterEntry {
    std::string description;
    std::string pattern;
};

// The file-type list from "description|pattern|..." (empty: fallback): pairs with an empty
// description or pattern are skipped.
std::vector<FilterEntry> ParseFilterList(const std::string& filter, const std::string& fallback);

// Whether a file matches a pattern ("*.nc", "O????", several joined by ";"). "*" and "?"
// are wildcards and letters compare ignoring case; "*.*" takes every name, with a dot or
// without; "*.exe" takes the files that may be run, whatever their name.
bool MatchesPattern(const std::string& pattern, const std::string& name, bool executable);

struct FolderFile {
    std::string name;
    bool executable = false;  // a regular file this user may run
};

struct FolderEntries {
    std::vector<std::string> folders;  // sorted ignoring case, without "." and ".."
    std::vector<FolderFile> files;
};

// Lists a folder; false with the system's wording of the failure.
using FolderLister = std::function<bool(const std::string& folder, FolderEntries& out, std::string& error)>;
bool ListFolderEntries(const std::string& folder, FolderEntries& out, std::string& error);

// The folders from the root down to folder: "/", "/opt", "/opt/Tools".
std::vector<std::string> FolderAncestors(const std::string& folder);

// folder and name joined by one "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// The absolute folder without a trailing "/" (except the root) and without "." or ".."
// parts.
std::string NormalFolder(const std::string& folder);

// The root among roots under which path lies (the longest that holds it; "/" otherwise).
std::string RootOfPath(const std::string& path, const std::vector<std::string>& roots);

// The label's text: a path wider than the label drops its leading folders after the first
// "/" behind "/.../" until it fits or only the last part is left.
std::string ShortenPathLabel(const std::string& path, double labelWidth,
                             const std::function<double(const std::string&)>& textWidth);

}  // namespace qel::fileops
