#pragma once
// Where the window's CNC and PC commands send their items: destination keys and folders,
// the choice between the transfer dialog and the CNC data dialog, and the place of a
// folder-memory CNC location (its data-server area and its drive folder).
#include <cstdint>
#include <string>

namespace qel::window {

// A CNC-side key with one more element: key, "/" unless it ends with one, then item.
std::string JoinNcKey(const std::string& key, const std::string& item);
// A PC folder with a sub-folder, ending in "/": "/nc" or "/nc/" and "SUB" give "/nc/SUB/".
std::string JoinPcFolder(const std::string& folder, const std::string& item);

// A download into dest goes through the CNC data dialog: a CNC-memory connection, a
// machine with a data folder, and dest naming that folder below the machine's key
// (compared exactly).
bool DownloadUsesDataDialog(int32_t connKind, const std::string& dest, const std::string& dataFolderName);

// What a key says about the place of a folder-memory CNC.
enum class NcLocation {
    Memory,       // a folder of the CNC memory (below its drive folder)
    DataServer,   // the machine node itself, or the data-server drive and below
    DriveFolder,  // the drive folder "CNC_MEM" itself, chosen as a list item
};

// key: the selected folder item's key (fromItem) or the key of the folder the CNC list
// shows. The machine part goes; what stays decides.
NcLocation KeyLocation(const std::string& key, bool fromItem);

// The CNC list's folder at the top of the CNC memory: nothing stays after the machine part
// (cut at the tree's separator).
bool IsNcMemoryTop(const std::string& listTag, const std::string& dirChar);

// Fixed nodes of the PC tree the PC list may stand on.
bool IsFixedPcNode(const std::string& listTag);

}  // namespace qel::window
