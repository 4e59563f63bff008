#pragma once
// The viewer's own per-user settings: the recent-file list the program keeps for a file
// name given on its command line (it never reads that file).
#include <string>
#include <vector>

namespace qel::noxlog {

inline constexpr const char* kRecentFileSection =
    "Software\\Varda\\Varda Noxwin Library Log Viewer\\Recent File List";
inline constexpr int kRecentFileCount = 4;

// The list, newest first ("File1" .. "File4").
std::vector<std::string> recentFiles();
// Puts the file's absolute path first, drops an older entry of the same path and keeps at
// most four. 0 or the errno of the settings store.
int addRecentFile(const std::string& name);

}  // namespace qel::noxlog
