/*
 * Joins folder and item names and judges from the text of a key or tag where it lies. The key
 * tests drop the first part, the machine, and compare the rest exactly, so letter case counts and
 * neither disk nor connection is asked.
 */
#include "window/commandrules.h"

#include "foundation/scruty.h"

namespace qel::window {

namespace {

bool endsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

}  // namespace

// "7" and "7/" with item "A" both give "7/A".
std::string JoinNcKey(const std::string& key, const std::string& item) {
    return endsWithSlash(key) ? key + item : key + "/" + item;
}

std::string JoinPcFolder(const std::string& folder, const std::string& item) {
    return JoinNcKey(folder, item) + "/";
}

bool DownloadUsesDataDialog(int32_t connKind, const std::string& dest, const std::string& dataFolderName) {
    // Without a data folder every remainder would match the empty name (the machine node's
    // own key leaves nothing), so no data dialog then.
    if (connKind != 1 || dest.empty() || dataFolderName.empty()) return false;
    std::string rest = dest;
    foundation::ScrUty_GetNextToken(rest, "/");
    if (endsWithSlash(rest)) rest.pop_back();
    return rest == dataFolderName;
}

// The added slash lets "7/DATA_SV" match like "7/DATA_SV/A". A bare "7/" leaves nothing and counts
// as DataServer; "7/CNC_MEM" is DriveFolder only when the key came from an item.
NcLocation KeyLocation(const std::string& key, bool fromItem) {
    std::string rest = endsWithSlash(key) ? key : key + "/";
    foundation::ScrUty_GetNextToken(rest, "/");
    if (rest.empty() || rest.compare(0, 8, "DATA_SV/") == 0) return NcLocation::DataServer;
    if (fromItem && rest == "CNC_MEM/") return NcLocation::DriveFolder;
    return NcLocation::Memory;
}

bool IsNcMemoryTop(const std::string& listTag, const std::string& dirChar) {
    std::string rest = listTag;
    foundation::ScrUty_GetNextToken(rest, dirChar);
    return rest.empty();
}

bool IsFixedPcNode(const std::string& listTag) {
    return listTag == "MACHINE_LIST" || listTag == "DBFILE_LIST" || listTag == "DIR_LIST" ||
           listTag == "MYCOMPUTER";
}

}  // namespace qel::window
