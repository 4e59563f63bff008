#pragma once
// The viewer's own per-user settings: the recent-file list the program keeps for a file
// name given on its command line (it never reads that file).
#include "platform/profile.h"

#include <string>
#include <vector>

namespace qel::noxlog {

inline constexpr const char* kRecentFileSection =
    "Software\\Varda\\Varda Noxwin Library Log Viewer\\Recent File List";
inline constexpr int kRecentFileCount = 4;

// The list, newest first ("File1" .. "File4"). A store that cannot be read gives an empty
// list and, with status given, the failure in *status.
std::vector<std::string> recentFiles(profile::Status* status = nullptr);
// Puts the file's absolute path first, drops an older entry of the same path and keeps at
// most four. 0 or the errno of the settings store; a store that cannot be read is left as
// it is, since the list written back would replace the user's.
int addRecentFile(const std::string& name);

}  // namespace qel::noxlog
