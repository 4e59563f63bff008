// Drag-over and drop decisions of both lists and both trees, and the lists' mouse and key
// rules, as tables.
#include "window/dragdrop.h"
#include "window/listinput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel::window {
namespace {

using D = DragData;

// Base state for the tables below: machine 1, path 2, linked by kind 1 and connected, with one
// selection kind set. It is returned by value, so a test can change a single field of its copy and
// know that this field decides the row. The keys "1/2/" in the rows match this machine and path.
// Passing "KR64e" gives the state the rows call folder memory.
DragState memory(const std::string& family = "OTHER") {
    DragState s;
    s.sourceKind = 1;
    s.sourceNo = 1;
    s.connKind = 1;
    s.ncConnected = true;
    s.connMcnNo = 1;
    s.pathNo = 2;
    s.cncFamily = family;
    s.protocol = "Marlo1ETHER";
    s.dataFolderName = "DATA";
    s.pcDragSelKind = 1;
    return s;
}

// Starts from the folder-memory state and switches the link. The machine number, path and
// selection kind stay as they were, while ncConnected is off, so a row that accepts a drop here
// shows that FTP does not depend on that flag.
DragState ftp() {
    DragState s = memory("KR64e");
    s.connKind = 2;
    s.ncConnected = false;
    s.ftpConnected = true;
    s.protocol = "FTP";
    return s;
}

// Variants of the program-memory state.
DragState withSourceKind(int32_t kind) {
    // Changes the source kind alone and leaves the connection usable, so a refusal in such a row
    // comes from the source.
    DragState s = memory();
    s.sourceKind = kind;
    return s;
}
// The base state has selection kind 1. The rows pass 3 for a drag of folders only and 0 for
// nothing selected, and both refuse PC files where they are used.
DragState withSelKind(int16_t kind) {
    DragState s = memory();
    s.pcDragSelKind = kind;
    return s;
}

// The initialisers are positional: node present, has a parent, has children, own key, parent key,
// and a last text that marks fixed nodes. The parent key here equals the key of kPcTop below. A
// default DragNode{} stands for no node at all, so a new field in the middle would shift these
// values.
const DragNode kPcFolder{true, true, false, "/home/u/", "MYCOMPUTER", ""};
const DragNode kPcTop{true, false, true, "MYCOMPUTER", "", ""};
const DragNode kFtpEntry{true, true, false, "F1", "FTP_LIST", ""};

// Three things can lie under the pointer: empty space, a file row, or a folder row with its key.
// The key matters for folder memory, where the rules look at the folder pointed at.
DragItem none() { return {}; }
DragItem file() { return {true, false, ""}; }
DragItem folder(const std::string& key = "1/PRG/") { return {true, true, key}; }

// Turns a result into one comparable word: pointer 12 with a highlight becomes "12+hl", pointer 0
// alone becomes "0". An empty pointer means that the rule leaves the pointer as it is. The
// highlight is not printed in that case, so "unchanged" says nothing about it.
std::string show(const DragOverResult& r) {
    if (!r.pointer) return "unchanged";
    return std::to_string(*r.pointer) + (r.highlightItem ? "+hl" : "");
}

// A key is closed when nothing follows the machine number or when the next part is exactly
// DATA_SV. The match is case sensitive and covers the whole part: "1/data_sv/" and "1/DATA_SVX/"
// stay open, while "1/DATA_SV" without its last slash is closed like "1/DATA_SV/SUB/".
TEST(DragRules, KeysAfterTheMachinePart) {
    struct Case {
        std::string key;
        bool closed;
    } cases[] = {
        {"1/", true},          {"1", true},            {"1/DATA_SV/", true}, {"1/DATA_SV/SUB/", true},
        {"1/DATA_SV", true},   {"1/data_sv/", false},  {"1/DATA_SVX/", false}, {"1/CNC_MEM/", false},
        {"1/CNC_MEM/USER/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsClosedFolderMemoryKey(c.key), c.closed) << c.key;
    std::string machine;
    // The key is split at its first slash. The part before it goes to the out parameter, and the
    // rest comes back with a closing slash added, so keys written with and without one compare
    // alike.
    EXPECT_EQ(KeyAfterMachine("12/CNC_MEM", &machine), "CNC_MEM/");
    EXPECT_EQ(machine, "12");
}

// Folder memory and FTP can move folders, so a drag starts there even with no file selected. A
// program memory holds no folders, so a selection without a file starts nothing.
TEST(DragRules, DragStartByLinkAndSelection) {
    struct Case {
        const char* name;
        DragState s;
        bool fileSelected;
        DragStartPlan want;
    } cases[] = {
        {"folder memory takes folders", memory("KR64e"), false, {true, true, true}},
        {"FTP takes folders", ftp(), false, {true, true, true}},
        {"program memory with a file", memory(), true, {true, false, false}},
        {"program memory with folders only", memory(), false, {false, false, false}},
    };
    for (const Case& c : cases) {
        // The three fields are compared one by one, so a failure names the field that differs as
        // well as the row.
        const DragStartPlan p = PlanDragStart(c.s, c.fileSelected);
        EXPECT_EQ(p.start, c.want.start) << c.name;
        EXPECT_EQ(p.folderTransfer, c.want.folderTransfer) << c.name;
        EXPECT_EQ(p.keepSelKind, c.want.keepSelKind) << c.name;
    }
}

// The rows also fix the order of the checks. An upload over a folder item is accepted although the
// tag is "MYCOMPUTER", which refuses the same upload over empty space, so the item is looked at
// before the tag. The registered source refuses even over a folder item, and then without a
// highlight.
TEST(DragRules, PcListDragOver) {
    const DragState registered = withSourceKind(3);
    const DragState onlyFolders = withSelKind(3);
    struct Case {
        const char* name;
        DragState s;
        D data;
        DragItem item;
        std::string tag;
        std::string want;
    } cases[] = {
        {"registered database source", registered, D::NcToPc, folder(), "/home/", "12"},
        {"upload onto a folder item", memory(), D::NcToPc, folder(), "MYCOMPUTER", "0+hl"},
        {"upload onto a top list", memory(), D::NcToPc, file(), "MACHINE_LIST", "12"},
        {"upload onto My Computer's list", memory(), D::NcToPc, none(), "MYCOMPUTER", "12"},
        {"upload into the folder shown", memory(), D::NcToPc, file(), "/home/", "0"},
        {"PC files onto a folder item", memory(), D::PcToNc, folder(), "/home/", "0+hl"},
        {"PC files onto a file", memory(), D::PcToNc, file(), "/home/", "12"},
        {"PC files onto empty space", memory(), D::PcToNc, none(), "/home/", "12"},
        {"only folders dragged", onlyFolders, D::PcToNc, folder(), "/home/", "12"},
        {"shell items", memory(), D::ShellItems, folder(), "/home/", "12"},
        {"other text", memory(), D::OtherText, folder(), "/home/", "unchanged"},
        {"nothing known", memory(), D::None, folder(), "/home/", "unchanged"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(PcListDragOver(c.s, c.data, c.item, c.tag)), c.want) << c.name;
}

// On folder memory the key that counts is the folder item's when the pointer is over one,
// otherwise the list's tag. With tag "1/", which is closed by itself, the item "1/CNC_MEM/USER/"
// still gives "0+hl". The data-server item gives "12+hl": here the highlight follows the item even
// when the drop is refused. Over FTP the closed keys do not apply, so tag "1/" accepts.
TEST(DragRules, NcListDragOver) {
    // Differs from the base state in the connection flag alone. The same data is accepted in the
    // next row, so the flag is what refuses it.
    DragState closed = memory();
    closed.ncConnected = false;
    DragState kr = memory("KR64e");
    struct Case {
        const char* name;
        DragState s;
        D data;
        DragItem item;
        std::string tag;
        std::string want;
    } cases[] = {
        {"no connection", closed, D::PcToNc, folder(), "1/2/", "12"},
        {"program memory, any place", memory(), D::PcToNc, none(), "1/2/", "0"},
        {"program memory, shell items", memory(), D::ShellItems, file(), "1/2/", "0"},
        {"folder memory, machine top", kr, D::PcToNc, none(), "1/", "12"},
        {"folder memory, data server", kr, D::PcToNc, none(), "1/DATA_SV/", "12"},
        {"folder memory, data server folder item", kr, D::ShellItems, folder("1/DATA_SV/A/"), "1/", "12+hl"},
        {"folder memory, folder shown", kr, D::PcToNc, file(), "1/CNC_MEM/USER/", "0"},
        {"folder memory, folder item", kr, D::PcToNc, folder("1/CNC_MEM/USER/"), "1/", "0+hl"},
        {"FTP, folder item", ftp(), D::PcToNc, folder(), "1/", "0+hl"},
        {"FTP, file", ftp(), D::ShellItems, file(), "1/", "0"},
        {"within the CNC list", memory(), D::NcToPc, folder(), "1/2/", "12"},
        {"within the CNC list over FTP", ftp(), D::NcToPc, none(), "1/", "12"},
        {"other text", memory(), D::OtherText, folder(), "1/2/", "unchanged"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(NcListDragOver(c.s, c.data, c.item, c.tag)), c.want) << c.name;
}

// Other text gives pointer 0 on this tree, whereas both lists leave the pointer unchanged for it.
// PC files need a selection that holds files, so kinds 0 and 3 are refused on a folder node that
// accepts kind 1.
TEST(DragRules, SourceTreeDragOver) {
    // The source kind refused here is 4, the registered folder; the PC list's table tests 3, the
    // registered database.
    const DragState registered = withSourceKind(4);
    const DragState onlyFolders = withSelKind(3);
    const DragState noSelection = withSelKind(0);
    struct Case {
        const char* name;
        DragState s;
        D data;
        DragNode node;
        std::string want;
    } cases[] = {
        {"no node", memory(), D::NcToPc, DragNode{}, "12"},
        {"top node", memory(), D::NcToPc, kPcTop, "12"},
        {"registered folder source", registered, D::NcToPc, kPcFolder, "12"},
        {"CNC programs", memory(), D::NcToPc, kPcFolder, "0"},
        {"PC files", memory(), D::PcToNc, kPcFolder, "0"},
        {"only folders", onlyFolders, D::PcToNc, kPcFolder, "12"},
        {"nothing selected", noSelection, D::PcToNc, kPcFolder, "12"},
        {"shell items", memory(), D::ShellItems, kPcFolder, "12"},
        {"other text", memory(), D::OtherText, kPcFolder, "0"},
        {"nothing known", memory(), D::None, kPcFolder, "unchanged"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(SourceTreeDragOver(c.s, c.data, c.node)), c.want) << c.name;
}

TEST(DragRules, FtpTreeDragOver) {
    // Builds a machine-side node from its key. The parent key is the same for every node made
    // here, so the rows differ by key and by whether the node has children.
    auto node = [](const std::string& key, bool children = false) {
        return DragNode{true, true, children, key, "MACHINE_LIST", ""};
    };
    const DragNode machineList{true, false, true, "MACHINE_LIST", "", "NODE_FIXED"};
    int asked = 0;
    // Makes the callback that reports a machine's path count. The count is captured by value
    // because the returned lambda outlives this call; the counter is captured by reference so that
    // calls add up across rows. A machine other than 1 answers -1.
    auto paths = [&](int32_t paths) {
        return [&asked, paths](int32_t mcn) {
            ++asked;
            return mcn == 1 ? paths : -1;
        };
    };
    DragState closed = memory();
    closed.ncConnected = false;
    DragState kr = memory("KR64e");
    // The path count decides between nodes: "1/1/" is refused with two paths, because the current
    // path is 2, but accepted with one. Shell items follow rules of their own. They are accepted
    // on "1/" when that node has no children and refused when it has, even with a single path, and
    // they are refused on "1/DATA/", where PC files are accepted.
    struct Case {
        const char* name;
        DragState s;
        D data;
        DragNode node;
        int32_t paths;
        std::string want;
    } cases[] = {
        {"no connection", closed, D::PcToNc, node("1/2/"), 2, "12"},
        {"machine list", memory(), D::PcToNc, machineList, 2, "12"},
        {"another machine", memory(), D::PcToNc, node("3/2/"), 2, "12"},
        {"not a machine number", memory(), D::PcToNc, node("x/2/"), 2, "12"},
        {"multi-path: current path", memory(), D::PcToNc, node("1/2/"), 2, "0"},
        {"multi-path: data folder", memory(), D::PcToNc, node("1/DATA/"), 2, "0"},
        {"multi-path: other path", memory(), D::PcToNc, node("1/1/"), 2, "12"},
        {"multi-path: machine node", memory(), D::PcToNc, node("1/", true), 2, "12"},
        {"unreadable machine", memory(), D::PcToNc, node("1/"), 0, "12"},
        {"single path: machine node", memory(), D::PcToNc, node("1/", true), 1, "0"},
        {"single path: any node", memory(), D::PcToNc, node("1/1/"), 1, "0"},
        {"folder memory: machine", kr, D::PcToNc, node("1/", true), 1, "12"},
        {"folder memory: data server", kr, D::PcToNc, node("1/DATA_SV/SUB/"), 1, "12"},
        {"folder memory: its folders", kr, D::PcToNc, node("1/CNC_MEM/USER/"), 1, "0"},
        {"FTP: any node", ftp(), D::PcToNc, node("1/PRG/"), 1, "0"},
        {"within the CNC side", ftp(), D::NcToPc, node("1/PRG/"), 1, "12"},
        {"other text", memory(), D::OtherText, node("1/1/"), 2, "0"},
        {"shell: current path", memory(), D::ShellItems, node("1/2/"), 2, "0"},
        {"shell: childless machine node", memory(), D::ShellItems, node("1/"), 2, "0"},
        {"shell: machine node with paths", memory(), D::ShellItems, node("1/", true), 1, "12"},
        {"shell: data folder", memory(), D::ShellItems, node("1/DATA/"), 2, "12"},
        {"shell: folder memory data server", kr, D::ShellItems, node("1/DATA_SV/"), 2, "12"},
        {"shell: FTP", ftp(), D::ShellItems, node("1/PRG/"), 2, "0"},
        {"nothing known", memory(), D::None, node("1/2/"), 2, "unchanged"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(FtpTreeDragOver(c.s, c.data, c.node, paths(c.paths))), c.want) << c.name;
    // The machine's paths are read only when the node is neither the path's nor the data's.
    asked = 0;
    // The rows above have already raised the counter, hence the reset before this call. The key
    // "1/2/" equals the state's machine and path, so the decision falls without a question. The
    // result is dropped because the table has checked it.
    FtpTreeDragOver(memory(), D::PcToNc, node("1/2/"), paths(2));
    EXPECT_EQ(asked, 0);
}

// Prints the code that belongs to the command: pcOpCode for a paste, commOpCode for a transfer. A
// plan without a command prints "none" whatever its other fields hold.
std::string show(const DropPlan& p) {
    if (p.command == DropCommand::None) return "none";
    std::string s = p.command == DropCommand::Download ? "down" : p.command == DropCommand::Upload ? "up" : "paste";
    s += " op" + std::to_string(p.command == DropCommand::PcPaste ? p.pcOpCode : p.commOpCode);
    s += " kind" + std::to_string(p.commSourceKind);
    if (p.targetIsDrop) s += " target";
    // The flag has three states. Empty prints nothing and means the plan does not set it;
    // otherwise the value inside chooses between folders and files, as in "down op17 kind2 target
    // files".
    if (p.folderTransfer) s += *p.folderTransfer ? " folders" : " files";
    return s;
}

// The operation codes carry the place of the drop. A download is 1 into the folder shown and 17
// into a folder item, an upload 2 and 18: 16 more for an item. On the trees they become 33 and 34,
// 32 more than the plain code. The paste codes 28 and 44 are 16 apart in the same way.
TEST(DropRules, ListDrops) {
    const DragState myComputer = withSourceKind(6);
    // For uploads the node selected in the tree decides first: a top node, no node or an FTP entry
    // cancels the drop even over a folder item. For pastes shift is a bit sum, Shift 1 and Ctrl 2.
    // Exactly 2 copies (kind 7), while 0 and 3 move (kind 6).
    struct PcCase {
        const char* name;
        D data;
        DragItem item;
        DragNode tree;
        int16_t shift;
        std::string want;
    } pcCases[] = {
        {"upload into the folder shown", D::NcToPc, file(), kPcFolder, 0, "up op2 kind3"},
        {"upload into a folder item", D::NcToPc, folder(), kPcFolder, 0, "up op18 kind3 target"},
        {"upload with a top node selected", D::NcToPc, folder(), kPcTop, 0, "none"},
        {"upload with nothing selected", D::NcToPc, folder(), DragNode{}, 0, "none"},
        {"upload under the FTP entries", D::NcToPc, folder(), kFtpEntry, 0, "none"},
        {"move into a folder item", D::PcToNc, folder(), kPcFolder, 0, "paste op28 kind6 target"},
        {"copy with Ctrl alone", D::PcToNc, folder(), kPcFolder, 2, "paste op28 kind7 target"},
        {"Ctrl and Shift move", D::PcToNc, folder(), kPcFolder, 3, "paste op28 kind6 target"},
        {"paste outside a folder item", D::PcToNc, file(), kPcFolder, 2, "none"},
        {"other text", D::OtherText, folder(), kPcFolder, 0, "none"},
        {"shell items", D::ShellItems, folder(), kPcFolder, 0, "none"},
    };
    for (const PcCase& c : pcCases) EXPECT_EQ(show(PlanPcListDrop(c.data, c.item, c.tree, c.shift)), c.want) << c.name;

    // PC files get source kind 5 when the source is My Computer or when the link is FTP, else 1.
    // The shell kind says what was dropped: 0 nothing left, 1 files, 2 a mix, 3 folders alone. A
    // mix on a program memory goes on as files; folders alone are cancelled there but accepted on
    // folder memory and FTP.
    struct NcCase {
        const char* name;
        DragState s;
        D data;
        DragItem item;
        int32_t shellKind;
        std::string want;
    } ncCases[] = {
        {"PC files into the folder shown", memory(), D::PcToNc, file(), 0, "down op1 kind1"},
        {"PC files into a folder item", memory(), D::PcToNc, folder(), 0, "down op17 kind1 target"},
        {"PC files from My Computer", myComputer, D::PcToNc, none(), 0, "down op1 kind5"},
        {"PC files over FTP", ftp(), D::PcToNc, none(), 0, "down op1 kind5"},
        {"shell files", memory(), D::ShellItems, none(), 1, "down op1 kind2 files"},
        {"shell folders, program memory", memory(), D::ShellItems, none(), 3, "none"},
        {"shell mix, program memory", memory(), D::ShellItems, folder(), 2, "down op17 kind2 target files"},
        {"shell folders, folder memory", memory("KR64e"), D::ShellItems, none(), 3, "down op1 kind2 folders"},
        {"shell folders over FTP", ftp(), D::ShellItems, folder(), 3, "down op17 kind2 target folders"},
        {"shell items gone", ftp(), D::ShellItems, none(), 0, "none"},
        {"within the CNC list", memory(), D::NcToPc, folder(), 0, "none"},
    };
    for (const NcCase& c : ncCases)
        EXPECT_EQ(show(PlanNcListDrop(c.s, c.data, c.item, c.shellKind)), c.want) << c.name;
}

// Node drops always name the node as target. Ctrl matters for the paste and not for the upload,
// whose row passes 2 and still expects kind 3.
TEST(DropRules, TreeDrops) {
    struct SrcCase {
        const char* name;
        D data;
        DragNode node;
        int16_t shift;
        std::string want;
    } srcCases[] = {
        {"PC files, move", D::PcToNc, kPcFolder, 0, "paste op44 kind6 target"},
        {"PC files, Ctrl copies", D::PcToNc, kPcFolder, 2, "paste op44 kind7 target"},
        {"CNC programs upload", D::NcToPc, kPcFolder, 2, "up op34 kind3 target"},
        {"top node", D::NcToPc, kPcTop, 0, "none"},
        {"FTP entry", D::NcToPc, kFtpEntry, 0, "none"},
        {"shell items", D::ShellItems, kPcFolder, 0, "none"},
        {"other text", D::OtherText, kPcFolder, 0, "none"},
    };
    for (const SrcCase& c : srcCases) EXPECT_EQ(show(PlanSourceTreeDrop(c.data, c.node, c.shift)), c.want) << c.name;

    const DragNode pathNode{true, true, false, "1/2/", "1/", ""};
    // A fixed node without a parent. It cancels the drop even over FTP, where the path node
    // accepts shell folders.
    const DragNode dsTop{true, false, true, "DS", "", "NODE_FIXED_DS"};
    const DragState myComputer = withSourceKind(6);
    // My Computer as source combined with FTP gives kind 1 on this tree and kind 5 without FTP.
    // The CNC list differs: there an FTP link gives kind 5 by itself.
    DragState myComputerFtp = ftp();
    myComputerFtp.sourceKind = 6;
    struct FtpCase {
        const char* name;
        DragState s;
        D data;
        DragNode node;
        int32_t shellKind;
        std::string want;
    } ftpCases[] = {
        {"PC files", memory(), D::PcToNc, pathNode, 0, "down op33 kind1 target"},
        {"PC files from My Computer", myComputer, D::PcToNc, pathNode, 0, "down op33 kind5 target"},
        {"PC files from My Computer over FTP", myComputerFtp, D::PcToNc, pathNode, 0, "down op33 kind1 target"},
        {"shell files", memory(), D::ShellItems, pathNode, 1, "down op33 kind2 target files"},
        {"shell folders, program memory", memory(), D::ShellItems, pathNode, 3, "none"},
        {"shell folders over FTP", ftp(), D::ShellItems, pathNode, 3, "down op33 kind2 target folders"},
        {"data-server top node", ftp(), D::PcToNc, dsTop, 0, "none"},
        {"no node", ftp(), D::PcToNc, DragNode{}, 0, "none"},
        {"CNC programs", ftp(), D::NcToPc, pathNode, 0, "none"},
    };
    for (const FtpCase& c : ftpCases)
        EXPECT_EQ(show(PlanFtpTreeDrop(c.s, c.data, c.node, c.shellKind)), c.want) << c.name;
}

TEST(ListInputRules, ReleaseDeselectsAndPopsUp) {
    struct Deselect {
        bool hit, right, justFocused, want;
    } deselect[] = {
        {false, false, true, false},  // the click that brings the focus keeps the selection
        {false, false, false, true},  // the next one clears it
        {false, true, true, true},    // a right click on empty space always clears
        {true, false, false, false},  // on an item nothing is cleared here
        {true, true, false, false},
    };
    // The rows agree with: no item hit, and either a right click or a list that had the focus
    // before. For {false, true, true} the right button outweighs the fresh focus and the selection
    // is cleared.
    for (const Deselect& c : deselect)
        EXPECT_EQ(DeselectOnRelease(c.hit, c.right, c.justFocused), c.want)
            << c.hit << c.right << c.justFocused;

    // A PC popup needs the right button and a place below the top node; without the latter even a
    // click on an item opens nothing. Over empty space the source kind decides as well: 1, 5 and 6
    // open it, 3 and 4 do not.
    struct PcPopup {
        bool right, belowTop, hit;
        int32_t kind;
        bool want;
    } pc[] = {
        {true, true, true, 3, true},   {true, true, false, 1, true},  {true, true, false, 5, true},
        {true, true, false, 6, true},  {true, true, false, 3, false}, {true, true, false, 4, false},
        {true, false, true, 1, false}, {false, true, true, 1, false},
    };
    for (const PcPopup& c : pc)
        EXPECT_EQ(PcPopupOnRelease(c.right, c.belowTop, c.hit, c.kind), c.want) << c.hit << c.kind << c.belowTop;

    // A right click on an item opens the popup even with no connection. On empty space it takes
    // FTP (2), where data mode does not matter, or link 1 on a KR64e outside data mode. The row
    // with link 0 and KR64e shows that the family alone is not enough.
    struct NcPopup {
        bool right, hit;
        int32_t conn;
        bool dataMode;
        const char* family;
        bool want;
    } nc[] = {
        {true, true, 0, false, "OTHER", true},    {true, false, 2, true, "OTHER", true},
        {true, false, 1, false, "KR64e", true},   {true, false, 1, true, "KR64e", false},
        {true, false, 1, false, "OTHER", false},  {true, false, 0, false, "KR64e", false},
        {false, true, 2, false, "OTHER", false},
    };
    for (const NcPopup& c : nc)
        EXPECT_EQ(NcPopupOnRelease(c.right, c.hit, c.conn, c.dataMode, c.family), c.want)
            << c.hit << c.conn << c.dataMode << c.family;
}

// Prints the action, and for a command its number and its conditions, for example "cmd8+sel+data"
// for a delete that needs a selection and the data check. The switch has no default, so a compiler
// can warn about a new action; the last return covers a value outside the enumeration.
std::string show(const ListKey& k) {
    switch (k.action) {
    case ListKeyAction::None: return "-";
    case ListKeyAction::DeselectAll: return "deselect";
    case ListKeyAction::ClearClipboard: return "clear";
    case ListKeyAction::Refresh: return "refresh";
    case ListKeyAction::Popup: return "popup";
    case ListKeyAction::Command:
        return "cmd" + std::to_string(k.command) + (k.needsSelection ? "+sel" : "") + (k.dataCheck ? "+data" : "");
    }
    return "?";
}

// The shift state must match exactly: Ctrl+C is 2, and 3 or 0 with the same key does nothing.
// Escape and F5 work on a top list too, but the popup and the commands need a place below it, so
// Ctrl+V gives "cmd6" or "-" by that flag alone.
TEST(ListInputRules, PcListKeys) {
    struct Case {
        int16_t key, shift;
        bool belowTop;
        std::string want;
    } cases[] = {
        {kVkEscape, 1, false, "deselect"}, {kVkEscape, 0, false, "clear"}, {kVkF5, 0, false, "refresh"},
        {kVkEscape, 2, true, "-"},         {kVkF5, 1, true, "-"},           {kVkF10, 1, true, "popup"},
        {kVkF10, 0, true, "-"},            {kVkDelete, 0, true, "cmd8+sel"}, {kVkDelete, 1, true, "-"},
        {kVkC, 2, true, "cmd25+sel"},      {kVkC, 3, true, "-"},            {kVkC, 0, true, "-"},
        {kVkX, 2, true, "cmd24+sel"},      {kVkV, 2, true, "cmd6"},         {kVkV, 2, false, "-"},
        {kVkDelete, 0, false, "-"},        {kVkF10, 1, false, "-"},         {'A', 2, true, "-"},
    };
    // The key is a number here, so a failing row prints its code followed by the shift state and
    // the flag.
    for (const Case& c : cases)
        EXPECT_EQ(show(PcListKey(c.key, c.shift, c.belowTop)), c.want) << c.key << "/" << c.shift << c.belowTop;
}

TEST(ListInputRules, CncListKeysAndTheFolderGuard) {
    // All states made here use link 1, on which the folder guard applies. The key and the
    // selected-folder flag together describe what the command would act on.
    auto state = [](const std::string& family, const std::string& key, bool selectedFolder, bool dataMode = false) {
        NcKeyState s;
        s.connKind = 1;
        s.cncFamily = family;
        s.protocol = "Marlo1ETHER";
        s.ncDataMode = dataMode;
        s.targetKey = key;
        s.targetIsSelectedFolder = selectedFolder;
        return s;
    };
    const NcKeyState plain = state("OTHER", "1/2/", false);
    // This state and the next share one key and differ in the flag. With the memory root itself
    // selected, delete, copy and cut are blocked while paste into it is allowed; with the flag
    // off, delete acts on the contents and goes through.
    const NcKeyState root = state("KR64e", "1/CNC_MEM/", true);
    const NcKeyState inRoot = state("KR64e", "1/CNC_MEM/", false);
    const NcKeyState dataServer = state("KR64e", "1/DATA_SV/", false);
    const NcKeyState machine = state("KR64e", "1/", false);
    const NcKeyState data = state("OTHER", "1/2/", false, true);
    // A copy that changes the link and nothing else. Delete is blocked for the same key over link
    // 1, so the row that allows it shows that the guard ends with FTP.
    NcKeyState ftpDataServer = dataServer;
    ftpDataServer.connKind = 2;
    // The guard concerns commands. In the data server Escape, F5 and Shift+F10 keep working, while
    // delete and paste give "-".
    struct Case {
        const char* name;
        int16_t key, shift;
        NcKeyState s;
        std::string want;
    } cases[] = {
        {"Shift+Esc", kVkEscape, 1, dataServer, "deselect"},
        {"Esc", kVkEscape, 0, dataServer, "clear"},
        {"F5", kVkF5, 0, dataServer, "refresh"},
        {"Shift+F10", kVkF10, 1, dataServer, "popup"},
        {"Delete", kVkDelete, 0, plain, "cmd8+sel"},
        {"Delete on data kinds", kVkDelete, 0, data, "cmd8+sel+data"},
        {"Ctrl+C", kVkC, 2, plain, "cmd25+sel"},
        {"Ctrl+X", kVkX, 2, plain, "cmd24+sel"},
        {"Ctrl+V", kVkV, 2, plain, "cmd6"},
        {"Delete on the memory root", kVkDelete, 0, root, "-"},
        {"Ctrl+C on the memory root", kVkC, 2, root, "-"},
        {"Ctrl+X on the memory root", kVkX, 2, root, "-"},
        {"Ctrl+V on the memory root", kVkV, 2, root, "cmd6"},
        {"Delete inside the memory root", kVkDelete, 0, inRoot, "cmd8+sel"},
        {"Delete in the data server", kVkDelete, 0, dataServer, "-"},
        {"Ctrl+V in the data server", kVkV, 2, dataServer, "-"},
        {"Ctrl+C on the machine", kVkC, 2, machine, "-"},
        {"data server over FTP: no guard", kVkDelete, 0, ftpDataServer, "cmd8+sel"},
        {"Ctrl+Shift+V", kVkV, 3, plain, "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(NcListKey(c.key, c.shift, c.s)), c.want) << c.name;

    // FTP allows the popup for the other family too, whereas this protocol needs KR64e. An empty
    // protocol refuses even with KR64e, so the family does not decide alone.
    EXPECT_TRUE(NcPopupWithoutSelection("Marlo1ETHER", "KR64e"));
    EXPECT_TRUE(NcPopupWithoutSelection("FTP", "OTHER"));
    EXPECT_FALSE(NcPopupWithoutSelection("Marlo1ETHER", "OTHER"));
    EXPECT_FALSE(NcPopupWithoutSelection("", "KR64e"));
}

// The answer is a count or a code: 1 deletes, 2 and 5 are too many. Of the negative answers -1 has
// its own outcome, while -2 ends like 0 with nothing done, so a test for "below zero" would not be
// enough.
TEST(ListInputRules, DataDeleteByTheCheck) {
    struct Case {
        int32_t answer;
        DataDeleteOutcome want;
    } cases[] = {{1, DataDeleteOutcome::Delete},        {2, DataDeleteOutcome::TooMany},
                 {5, DataDeleteOutcome::TooMany},       {-1, DataDeleteOutcome::NotDeletable},
                 {0, DataDeleteOutcome::Nothing},       {-2, DataDeleteOutcome::Nothing}};
    for (const Case& c : cases) EXPECT_EQ(DataDeleteOutcomeOf(c.answer), c.want) << c.answer;
}

}  // namespace
}  // namespace qel::window
