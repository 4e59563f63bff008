#pragma once
// The CNC list's rules without widgets: how listed names, sizes and dates become item
// texts, which item is the running program, the keys of folder items and tree nodes, what
// a chosen CNC-side node stands for, the column set of each listing kind, and the texts of
// the CNC status bar.
#include "window/messages.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qel::window {

// ---- Item texts ----

// A size right-aligned in 11 characters (longer numbers whole); empty stays empty.
std::string NcSizeText(const std::string& size);
// A data-server size: "0" for 0 or less, else right-aligned in 11 characters.
std::string FtpSizeText(int64_t size);
// "2024/03/07 09:05", and with seconds "2024/03/07 09:05:30".
std::string NcDateText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);
std::string NcDateTextWithSeconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                  int32_t second);
// A data kind's path number right-aligned in two characters.
std::string NcPathNoText(int32_t pathNo);

// A program item: its name in upper case and the number written after its first letter
// (0 when that is no number).
struct NcProgramName {
    std::string text;
    int32_t number = 0;
};
NcProgramName NcProgramItemName(const std::string& name);

// The running program of a listing: by number (program-number memories, and a folder
// memory's "O1234"), or by name when its name holds no number ("MAIN").
struct RunningProgram {
    bool any = false;
    int32_t number = 0;
    std::string name;  // upper case; set when the running name is no program number
};
RunningProgram RunningFromNumber(int32_t number);
// The running program's CNC path against the listed folder: none when it lies in another
// folder (the folder part compares exactly, case counts).
RunningProgram RunningFromPath(const std::string& runningPath, const std::string& folder);
bool IsRunningItem(const RunningProgram& running, const NcProgramName& item);

// ---- Keys and paths ----

// A folder item's key: the list's tag, one "/" and the name.
std::string NcFolderItemKey(const std::string& listTag, const std::string& name);
// A tree key without its first part (the machine or server): "1/CNC_MEM/USER/" gives
// "CNC_MEM/USER/"; a key without "/" gives "".
std::string NcKeyRest(const std::string& key);
// The status bar's node path: "/" and the key's rest.
std::string NcNodePath(const std::string& key);
// The CNC path of a folder-memory node: "//" and the key's rest.
std::string NcCncPathFromKey(const std::string& key);
// The server folder of a data-server node below the root folder of the connection.
std::string FtpServerFolder(const std::string& key, const std::string& rootDir);

// ---- Chosen nodes ----

enum class NcNodeKind {
    Root,         // no parent: nothing to do
    Machine,      // a machine of the Machine List (number)
    DataFolder,   // the CNC data folder of a CNC-memory connection
    Path,         // a control path of a CNC-memory connection (number)
    NcMemFolder,  // a folder of a folder-structured CNC memory
    FtpFolder,    // a folder of the data server
    None,         // no connection: nothing to do
};
struct NcNodeChoice {
    NcNodeKind kind = NcNodeKind::None;
    int32_t number = 0;
};
NcNodeChoice ClassifyNcNode(bool hasParent, const std::string& tag, const std::string& key, int32_t connKind,
                            const std::string& dataFolderName, const std::string& cncFamily);

// Whether Ctrl+V on a node pastes the CNC-side clipboard there.
bool NcPasteOnNodeAllowed(bool hasParent, int32_t connKind, const std::string& cncFamily, const std::string& key);

// ---- Columns ----

struct NcColumn {
    std::string caption;
    double widthU = 0;  // in units of 9 times the width of "W"
    bool right = false;
};

struct NcArrangeItem {
    bool visible = false;
    int32_t captionText = 0;  // text number of its caption
};

enum class NcColumnCase {
    Ftp,
    DataFolder,
    NoConnection,
    CardTextKR64e,
    CardTextKR8eV,
    CardTextOther,
    MemoryKR64e,
    MemoryKR8eV,
    MemoryOther,
};

struct NcColumnSet {
    NcColumnCase kase = NcColumnCase::NoConnection;
    std::vector<NcColumn> columns;  // none: the headers are hidden
    std::array<NcArrangeItem, 7> arrange{};
    bool itemsEnabled = true;  // items 1-6
    // The memory groups remember the text-area flag; other cases keep the one remembered.
    bool setsTextArea = false;
    bool textArea = false;
};

struct NcColumnInputs {
    int32_t connKind = 0;
    int32_t connMcnNo = 0;
    bool mcdTextArea = false;
    std::string cncFamily;
    int32_t cncMemUnit = 2;
};

NcColumnSet NcListColumnSet(const NcColumnInputs& in, const TextFn& text);

// What the column set-up remembers between calls.
struct NcColumnMemory {
    std::string family = "-";
    int32_t connKind = -1;
    bool textArea = false;

    bool initial() const { return family == "-" && connKind == -1; }
    bool same(const NcColumnInputs& in) const {
        return in.cncFamily == family && in.mcdTextArea == textArea && in.connKind == connKind;
    }
};

// ---- The CNC status bar ----

struct NcStatusInputs {
    std::string displayName;  // the CNC type's display name (or the key itself)
    std::string protocol;
    bool details = true;
    std::string sourceText;  // the source as cmbSource shows it
    int32_t connKind = 0;
    int32_t sourceKind = 0;
    std::string ncCurrentKey;
    std::string ftpRootDir;
    bool ftpBinary = true;
    bool multiPathEnable = false;
    int32_t pathNo = 0;
    std::string cncFamily;
    bool ncDataMode = false;
    bool mcdTextArea = false;
    bool mcdBinArea = false;
};

struct NcStatusPanels {
    std::array<std::string, 4> panel;  // panels 1-4
    std::string tooltip;
    bool panel4Visible = false;
};

NcStatusPanels NcStatusBarPanels(const NcStatusInputs& in, const TextFn& text);
// Panel 3 with its "(TEXT)" and "(BINARY)" swapped for the transfer type; unchanged when it
// holds neither.
std::string NcSwapTransferType(const std::string& panel3, bool binary, const TextFn& text);

// ---- Listed names ----

// The keys a listing handed out: a repeated key is refused (the item gets none).
class NcListedKeys {
public:
    void clear() { keys_.clear(); }
    // True when the key is new and now taken.
    bool take(const std::string& key) { return keys_.insert(key).second; }

private:
    std::set<std::string> keys_;
};

}  // namespace qel::window
