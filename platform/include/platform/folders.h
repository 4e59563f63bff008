#pragma once
// Where the suite keeps its data on Linux.
//
// The "common application data" folder is $QEL_COMMON_APPDATA, else $XDG_DATA_HOME, else
// ~/.local/share. The suite's data folder lies below it as "Varda/Qelport", the CNC
// library's log folder as "Varda/noxlib".
#include <string>

namespace qel::folders {

// Result of a folder lookup: the folder, or an errno-style code (-1 when there was
// nothing to look at, such as no HOME).
struct FolderResult {
    std::string path;  // without a trailing '/'
    int error = 0;     // 0 on success
    bool ok() const { return error == 0; }
};

FolderResult commonAppData();
FolderResult suiteDataFolder();   // commonAppData + "/Varda/Qelport"
FolderResult cncLibLogFolder();   // commonAppData + "/Varda/noxlib"
FolderResult userConfigFolder();  // $XDG_CONFIG_HOME, else ~/.config
FolderResult homeFolder();        // $HOME, else the password database

// Folder of the running executable (from /proc/self/exe), without a trailing '/'.
FolderResult applicationFolder();
// Full path of the running executable.
FolderResult executablePath();

// Creates a folder and its missing parents with the given mode (never group- or
// world-writable: the mode is masked with 0755). Returns 0 or an errno value.
int makeFolders(const std::string& path, unsigned mode = 0755);

// Joins two path parts with exactly one '/' between them.
std::string join(const std::string& a, const std::string& b);

// path ending in one '/' ("" becomes "/").
std::string withTrailingSlash(std::string path);
// path without the '/' at its end ("/" stays "/").
std::string withoutTrailingSlashes(std::string path);
// The folder part of a path: "." for a bare name, "/" for a name right under the root.
std::string parentFolder(const std::string& path);

}  // namespace qel::folders
