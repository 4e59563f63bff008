#pragma once
// The rules behind the window's sources and connections, without widgets: source numbers
// and their kinds, the machine list's texts, the folder comparison, the program-number
// display type, the menus a source kind shows, the confirmation boxes, the data-server
// login folder and the start machine of the command line.
#include <cstdint>
#include <string>

namespace qel::window {

// Source numbers: machines 1-255, My Computer 4000-7500 (4000 + the current machine).
inline constexpr int32_t kMaxMachineNo = 255;
inline constexpr int32_t kMyComputerBase = 4000;
inline constexpr int32_t kMyComputerLast = 7500;
// My Computer numbers above this one skip the default-folder test.
inline constexpr int32_t kMyComputerDefaultTestLast = 7001;
inline constexpr int32_t kMaxControlPaths = 10;

bool IsMachineNo(int32_t n);

// "007. Lathe A": the number with as many digits as 255 has, ". ", the name.
std::string MachineListText(int32_t mcnNo, const std::string& name);
// "7/".
std::string MachineNodeKey(int32_t mcnNo);

// Two PC folders are the same when their texts are equal once each ends in "/", or when
// both name the same existing folder. Letter case counts.
bool SameFolder(const std::string& a, const std::string& b);

// 0 four digits, 1 eight, 2 four up to 9999 and eight above.
int16_t DispONumberType(int32_t digits, int32_t option);

// Which of the Edit and Communication menus a source kind shows.
struct SourceMenus {
    bool edit = false;
    bool comm = false;
};
SourceMenus MenusBySourceKind(int32_t sourceKind, bool comboHasSelection);

// The confirmation box of a code: title and prompt text numbers, the icon added.
struct ConfirmBox {
    int32_t title = 0;
    int32_t prompt = 0;
    int32_t icon = 0;  // 32 question, 48 exclamation, 64 information, 0 none
};
ConfirmBox ConfirmMessageBox(int32_t code);

// The server folder of a configured login folder below the server's root: "\" become "/",
// and exactly one "/" joins them.
std::string FtpLoginServerFolder(const std::string& rootDir, const std::string& loginFolder);
// The part of a server folder below the root with one "/" in front ("/DATA"); the folder
// itself when it does not lie below the root.
std::string FtpFolderBelowRoot(const std::string& rootDir, const std::string& serverFolder);
// The tree path of a login folder below a machine's node: the machine tag, then the part
// below the root with exactly one "/" after the tag ("1/DATA").
std::string FtpRootTreePath(const std::string& machineTag, const std::string& folderBelowRoot);

// The fixed-node tag of a data server by CNC family.
std::string DataServerNodeTag(const std::string& cncFamily);

// ---- The command line ----

inline constexpr int32_t kStartFlagOpenComm = 1;
inline constexpr int32_t kStartFlagNcMemDir = 2;
inline constexpr int32_t kStartFlagsStandalone = 4 | 16 | 32;

struct CommandLineResult {
    bool ok = true;          // false after "/USAGE"
    bool usage = false;      // the usage box is to be shown
    int32_t flags = 0;
    int32_t startMcnNo = -1;
    int32_t startPathNo = -1;
    bool multiPathOn = false;  // a start path above 1 switches the multi-path display on
    bool showDebugFrame = false;
};

// Reads the command line. Numbers are decimal digits only and fit 32 bits; anything else
// leaves the open flag clear (the numbers keep what was read before the failure).
CommandLineResult ParseCommandLine(const std::string& commandLine, bool apply);

// The usage box's text: seven lines, each ended by CR LF.
std::string CommandLineUsageText();

// The start path kept for a machine with controlPaths paths: 1 ... min(paths, 10), else 1.
int32_t StartPathFor(int32_t pathNo, int32_t controlPaths);

}  // namespace qel::window
