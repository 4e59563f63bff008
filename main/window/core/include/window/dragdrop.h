#pragma once
// Drag and drop of the main window without widgets: what a drag carries, whether the PC
// list, the CNC list or one of the two trees takes it where the pointer is, and what a drop
// there starts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qel::window {

// The texts the window's own drags carry.
inline constexpr const char* kDragPcToNc = "Pc->Nc";
inline constexpr const char* kDragNcToPc = "Nc->Pc";
// The drag pointer: a drop is allowed, or refused (the no-drop pointer).
inline constexpr int16_t kDragAllowed = 0;
inline constexpr int16_t kDragRefused = 12;

// What a drag brings, as the window reads it.
enum class DragData {
    None,        // nothing the window knows
    PcToNc,      // our own drag from the PC list
    NcToPc,      // our own drag from the CNC list
    OtherText,   // any other text (also our texts from another sender)
    ShellItems,  // local files from the desktop
};

// The window's state the decisions read.
struct DragState {
    int32_t sourceKind = 0;  // kind of the PC-side source
    int32_t sourceNo = 0;    // the selected machine
    int32_t connKind = 0;    // 1 CNC memory, 2 FTP or data server
    bool ncConnected = false;
    bool ftpConnected = false;
    int32_t connMcnNo = 0;
    int32_t pathNo = 0;
    std::string cncFamily;
    std::string protocol;
    std::string dataFolderName;
    int16_t pcDragSelKind = 0;  // selection kind of the PC list at its drag start
};

// An item of a list under the pointer.
struct DragItem {
    bool exists = false;
    bool isFolder = false;
    std::string key;
};

// A node of a tree under the pointer (its drop highlight).
struct DragNode {
    bool exists = false;
    bool hasParent = false;
    bool hasChildren = false;
    std::string key;
    std::string parentKey;
    std::string tag;
};

// A drag-over's answer: the pointer (nullopt: unchanged) and whether the item under the
// pointer is shown as the drop target.
struct DragOverResult {
    std::optional<int16_t> pointer;
    bool highlightItem = false;
};

// True when the folder-memory key (machine part first) names the machine itself or the data
// server area: no drop and no key command goes there.
bool IsClosedFolderMemoryKey(const std::string& key);
// The part of a key after its machine part, with "/" at the end; machine gets that part.
std::string KeyAfterMachine(const std::string& key, std::string* machine = nullptr);

// True on a CNC-memory connection to a folder memory ("KR64e").
bool IsFolderMemory(const DragState& s);

// Drag start: whether a drag may start at all, and whether its transfer carries folders.
struct DragStartPlan {
    bool start = false;
    bool folderTransfer = false;
    bool keepSelKind = false;  // the PC list's selection kind is kept for the drag-overs
};
DragStartPlan PlanDragStart(const DragState& s, bool fileSelected);

DragOverResult PcListDragOver(const DragState& s, DragData data, const DragItem& item, const std::string& listTag);
DragOverResult NcListDragOver(const DragState& s, DragData data, const DragItem& item, const std::string& listTag);
DragOverResult SourceTreeDragOver(const DragState& s, DragData data, const DragNode& node);
// machinePaths: the number of control paths of a machine (0 when it cannot be read); asked
// only when the rule needs it.
DragOverResult FtpTreeDragOver(const DragState& s, DragData data, const DragNode& node,
                               const std::function<int32_t(int32_t mcnNo)>& machinePaths);

// What a drop starts.
enum class DropCommand { None, Download, Upload, PcPaste };

struct DropPlan {
    DropCommand command = DropCommand::None;
    int16_t commOpCode = 0;
    int16_t pcOpCode = 0;
    int16_t commSourceKind = 0;
    bool targetIsDrop = false;  // the item or node under the drop becomes the destination
    std::optional<bool> folderTransfer;  // set afresh; nullopt keeps the drag start's value
    bool refreshPcSide = false;          // after the command
};

// Shift: 0 none, 1 Shift, 2 Ctrl, others combined. shellKind: what the shell items were (1
// files, 2 files and folders, 3 folders, 0 nothing usable; read only for shell items).
DropPlan PlanPcListDrop(DragData data, const DragItem& item, const DragNode& sourceSelection, int16_t shift);
DropPlan PlanNcListDrop(const DragState& s, DragData data, const DragItem& item, int32_t shellKind);
DropPlan PlanSourceTreeDrop(DragData data, const DragNode& node, int16_t shift);
DropPlan PlanFtpTreeDrop(const DragState& s, DragData data, const DragNode& node, int32_t shellKind);

}  // namespace qel::window
