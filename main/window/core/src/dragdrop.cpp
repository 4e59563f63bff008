/*
 * Decides what a drag between the PC side and the CNC side may do. While the pointer moves, the
 * DragOver functions answer for one list or tree whether a drop is allowed and whether the item is
 * highlighted; on release, the Plan functions turn the same kind of data into a command with its
 * operation codes. All of them work on the state handed in and keep nothing between calls. The
 * plans do not repeat every refusal of the DragOver functions, so a rule changed in one may need
 * its counterpart changed too.
 */
#include "window/dragdrop.h"

#include "foundation/scruty.h"

#include <charconv>

namespace qel::window {

namespace {

constexpr const char* kFolderFamily = "KR64e";

bool isListSourceKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }

bool isTopListTag(const std::string& tag) {
    return tag == "MACHINE_LIST" || tag == "DBFILE_LIST" || tag == "DIR_LIST" || tag == "MYCOMPUTER";
}

DragOverResult pointer(int16_t value, bool highlight = false) { return {value, highlight}; }
DragOverResult unchanged() { return {}; }

// A number made of digits only; anything else is no machine.
std::optional<int32_t> machineNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first foreign character, so "7a" would pass as 7 without the end
    // test. A number too large for 32 bits fails through ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whether shell items of that kind may go to the CNC side, and whether folders travel.
bool shellItemsUsable(const DragState& s, int32_t shellKind) {
    if (shellKind == 0) return false;
    // A program-number memory takes no folders.
    return !(shellKind == 3 && s.connKind == 1 && s.cncFamily != kFolderFamily);
}

// No value means that the connection kind gives no answer, which is different from false.
std::optional<bool> shellFolderTransfer(const DragState& s) {
    if (s.connKind == 2) return true;
    if (s.connKind == 1) return s.cncFamily == kFolderFamily;
    return std::nullopt;
}

}  // namespace

// "7/DATA" gives machine "7" and returns "DATA/"; "7" alone returns an empty text. The slash added
// at the end lets callers compare whole folder names.
std::string KeyAfterMachine(const std::string& key, std::string* machine) {
    std::string rest = key;
    if (rest.empty() || rest.back() != '/') rest += '/';
    std::string first = foundation::ScrUty_GetNextToken(rest, "/");
    if (machine) *machine = std::move(first);
    return rest;
}

// Closed are the machine's own node and everything from "DATA_SV/" down. The slash belongs to the
// comparison, so "7/DATA_SVX" stays open.
bool IsClosedFolderMemoryKey(const std::string& key) {
    const std::string rest = KeyAfterMachine(key);
    return rest.empty() || rest.compare(0, 8, "DATA_SV/") == 0;
}

bool IsFolderMemory(const DragState& s) { return s.connKind == 1 && s.cncFamily == kFolderFamily; }

// KR64e over Marlo1ETHER and any FTP connection get the full plan even with no file selected.
// Elsewhere a selected file is required and only the first flag is set.
DragStartPlan PlanDragStart(const DragState& s, bool fileSelected) {
    if ((s.protocol == "Marlo1ETHER" && s.cncFamily == kFolderFamily) || s.protocol == "FTP")
        return {true, true, true};
    if (!fileSelected) return {};
    return {true, false, false};
}

DragOverResult PcListDragOver(const DragState& s, DragData data, const DragItem& item, const std::string& listTag) {
    if (!isListSourceKind(s.sourceKind)) return pointer(kDragRefused);
    const bool folder = item.exists && item.isFolder;
    switch (data) {
    case DragData::NcToPc:
        if (folder) return pointer(kDragAllowed, true);
        // Away from a folder item the drop goes to the folder the list shows, which a fixed top
        // node does not have.
        return pointer(isTopListTag(listTag) ? kDragRefused : kDragAllowed);
    case DragData::PcToNc:
        // Here PC items are dropped back on the PC list, so a folder item must be under the
        // pointer, and selection kinds 0 and 3 are refused.
        if (s.pcDragSelKind == 0 || s.pcDragSelKind == 3) return pointer(kDragRefused);
        if (!folder) return pointer(kDragRefused);
        return pointer(kDragAllowed, true);
    case DragData::ShellItems:
        return pointer(kDragRefused);
    default:
        return unchanged();
    }
}

DragOverResult NcListDragOver(const DragState& s, DragData data, const DragItem& item, const std::string& listTag) {
    if (!s.ncConnected && !s.ftpConnected) return pointer(kDragRefused);
    const bool folder = item.exists && item.isFolder;
    switch (data) {
    case DragData::PcToNc:
    case DragData::ShellItems:
        if (IsFolderMemory(s)) {
            // A folder under the pointer is judged by its own key, anything else by the folder the
            // list shows. With the list at "7/", empty space is refused while the folder
            // "7/CNC_MEM" is allowed.
            const std::string& key = folder ? item.key : listTag;
            return pointer(IsClosedFolderMemoryKey(key) ? kDragRefused : kDragAllowed, folder);
        }
        // No highlight even over a folder, since this memory is taken as a whole.
        if (s.connKind == 1) return pointer(kDragAllowed);
        if (s.connKind == 2) return pointer(kDragAllowed, folder);
        return unchanged();
    case DragData::NcToPc:
        // No moving of CNC programs by dragging them within the CNC side.
        return pointer(kDragRefused);
    default:
        return unchanged();
    }
}

DragOverResult SourceTreeDragOver(const DragState& s, DragData data, const DragNode& node) {
    if (!node.exists || !node.hasParent) return pointer(kDragRefused);
    if (!isListSourceKind(s.sourceKind)) return pointer(kDragRefused);
    switch (data) {
    case DragData::NcToPc:
    case DragData::OtherText:
        return pointer(kDragAllowed);
    case DragData::PcToNc:
        return pointer(s.pcDragSelKind == 0 || s.pcDragSelKind == 3 ? kDragRefused : kDragAllowed);
    case DragData::ShellItems:
        return pointer(kDragRefused);
    default:
        return unchanged();
    }
}

// A node must lie below a top node and belong to the selected machine before the kind of data
// counts. The path count is asked only for PC items on a memory without folders, and an empty
// callback counts as 0 paths, which refuses.
DragOverResult FtpTreeDragOver(const DragState& s, DragData data, const DragNode& node,
                               const std::function<int32_t(int32_t)>& machinePaths) {
    if (!s.ncConnected && !s.ftpConnected) return pointer(kDragRefused);
    if (!node.exists || !node.hasParent) return pointer(kDragRefused);
    std::string machine;
    const std::string rest = KeyAfterMachine(node.key, &machine);
    // Only the selected machine's own nodes take drops.
    const std::optional<int32_t> mcn = machineNumber(machine);
    if (!mcn || *mcn != s.sourceNo) return pointer(kDragRefused);
    // With path 2 selected on machine 7, the key "7/2" leaves "2/" and matches.
    const bool pathNode = rest == std::to_string(s.pathNo) + "/";
    switch (data) {
    case DragData::PcToNc:
        if (IsFolderMemory(s)) return pointer(IsClosedFolderMemoryKey(node.key) ? kDragRefused : kDragAllowed);
        if (s.connKind == 1) {
            // The current path and the data folder take the drop directly. Other nodes of the
            // machine take it only when the machine has exactly one path, so that the target is
            // not in doubt.
            if (pathNode || (!s.dataFolderName.empty() && rest == s.dataFolderName + "/")) return pointer(kDragAllowed);
            const int32_t paths = machinePaths ? machinePaths(s.sourceNo) : 0;
            return pointer(paths == 1 ? kDragAllowed : kDragRefused);
        }
        return pointer(kDragAllowed);
    case DragData::NcToPc:
        return pointer(kDragRefused);
    case DragData::OtherText:
        return pointer(kDragAllowed);
    case DragData::ShellItems:
        if (IsFolderMemory(s)) return pointer(IsClosedFolderMemoryKey(node.key) ? kDragRefused : kDragAllowed);
        if (s.connKind == 1)
            return pointer(pathNode || (rest.empty() && !node.hasChildren) ? kDragAllowed : kDragRefused);
        if (s.connKind == 2) return pointer(kDragAllowed);
        return unchanged();
    default:
        return unchanged();
    }
}

DropPlan PlanPcListDrop(DragData data, const DragItem& item, const DragNode& sourceSelection, int16_t shift) {
    DropPlan plan;
    const bool folder = item.exists && item.isFolder;
    if (data == DragData::NcToPc) {
        // An upload needs a real target in the source tree: a selected node below the top and not
        // directly under "FTP_LIST". Otherwise the plan goes back unfilled.
        if (!sourceSelection.exists || !sourceSelection.hasParent || sourceSelection.parentKey == "FTP_LIST")
            return plan;
        plan.command = DropCommand::Upload;
        plan.targetIsDrop = folder;
        // The code tells the two targets apart: 18 for the folder item under the pointer, 2 for
        // the folder the list shows.
        plan.commOpCode = folder ? 18 : 2;
        plan.commSourceKind = 3;
    } else if (data == DragData::PcToNc) {
        if (!folder) return plan;
        plan.command = DropCommand::PcPaste;
        plan.targetIsDrop = true;
        plan.pcOpCode = 28;
        // Only the exact value 2 gives 7; a combination such as 3 gives 6.
        plan.commSourceKind = shift == 2 ? 7 : 6;
        plan.refreshPcSide = true;
    }
    return plan;
}

DropPlan PlanNcListDrop(const DragState& s, DragData data, const DragItem& item, int32_t shellKind) {
    DropPlan plan;
    if (data != DragData::PcToNc && data != DragData::ShellItems) return plan;
    const bool folder = item.exists && item.isFolder;
    plan.targetIsDrop = folder;
    plan.commOpCode = folder ? 17 : 1;
    if (data == DragData::PcToNc) {
        plan.commSourceKind = s.connKind == 2 || s.sourceKind == 6 ? 5 : 1;
    } else {
        // The plan already holds a target and a code here, so a fresh one is returned instead.
        if (!shellItemsUsable(s, shellKind)) return {};
        plan.commSourceKind = 2;
        plan.folderTransfer = shellFolderTransfer(s);
    }
    plan.command = DropCommand::Download;
    return plan;
}

// The node itself is the target, so there is one code per direction, 44 for pasting and 34 for
// uploading. The target flag is set last, which leaves the plan untouched for other data.
DropPlan PlanSourceTreeDrop(DragData data, const DragNode& node, int16_t shift) {
    DropPlan plan;
    if (!node.exists || !node.hasParent || node.parentKey == "FTP_LIST") return plan;
    if (data == DragData::PcToNc) {
        plan.command = DropCommand::PcPaste;
        plan.pcOpCode = 44;
        plan.commSourceKind = shift == 2 ? 7 : 6;
        plan.refreshPcSide = true;
    } else if (data == DragData::NcToPc) {
        plan.command = DropCommand::Upload;
        plan.commOpCode = 34;
        plan.commSourceKind = 3;
    } else {
        return plan;
    }
    plan.targetIsDrop = true;
    return plan;
}

DropPlan PlanFtpTreeDrop(const DragState& s, DragData data, const DragNode& node, int32_t shellKind) {
    DropPlan plan;
    // Refuses only a missing node and a top node tagged "NODE_FIXED_DS"; whether the node belongs
    // to the selected machine is tested in FtpTreeDragOver.
    if (!node.exists || (!node.hasParent && node.tag == "NODE_FIXED_DS")) return plan;
    if (data == DragData::PcToNc) {
        // Differs from the list drop: connection kind 2 gives 1 here and 5 there, and source kind
        // 6 gives 5 only with a connected machine.
        plan.commSourceKind = s.connKind != 2 && s.connMcnNo != 0 && s.sourceKind == 6 ? 5 : 1;
    } else if (data == DragData::ShellItems) {
        if (!shellItemsUsable(s, shellKind)) return plan;
        plan.commSourceKind = 2;
        plan.folderTransfer = shellFolderTransfer(s);
    } else {
        return plan;
    }
    plan.command = DropCommand::Download;
    plan.commOpCode = 33;
    plan.targetIsDrop = true;
    return plan;
}

}  // namespace qel::window
