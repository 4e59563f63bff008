// The CNC list's rules without widgets: item texts, the running mark, keys and server
// folders, what a chosen node stands for, the paste guard, the column sets and the status
// bar's panels.
#include "window/nclist.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qel::window {
namespace {

// The English texts these rules fetch.
std::string english(int32_t n) {
    static const std::map<int32_t, std::string> texts = {
        {69, "Sort by Name(&F)"}, {70, "Sort by Path(&P)"}, {71, "Sort by Type(&T)"},
        {72, "Sort by File Number(&N)"}, {73, "Sort by O Number(&O)"}, {74, "Sort by Size(&S)"},
        {75, "Sort by Date(&D)"}, {76, "Sort by Comment(&C)"}, {135, "Data Server"}, {136, "FTP Server"},
        {211, "TEXT"}, {212, "BINARY"}, {216, "Program Memory:"}, {220, "<Protocol> "},
        {221, "(Path No.:#) "}, {223, "File Name"}, {225, "Type"}, {227, "O Number"}, {228, "Size"},
        {229, "Last modification Date"}, {231, "Comment"}, {232, "Size(Chr)"}, {234, "PAGE"}, {235, "BYTE"},
        {236, "KB"}, {237, "MB"}, {631, "Path No.:"}, {672, "Sort by Path No.(&P)"},
        {703, "Memory card (text area): "}, {709, "Memory card (binary area): "}};
    auto it = texts.find(n);
    return it == texts.end() ? "(" + std::to_string(n) + ")" : it->second;
}

TEST(NcListTexts, SizesDatesAndPathNumbers) {
    EXPECT_EQ(NcSizeText(""), "");
    EXPECT_EQ(NcSizeText("1234"), "       1234");
    EXPECT_EQ(NcSizeText("123456789012"), "123456789012");
    EXPECT_EQ(FtpSizeText(0), "0");
    EXPECT_EQ(FtpSizeText(-1), "0");
    EXPECT_EQ(FtpSizeText(1234), "       1234");
    // Sizes of 2 GiB and more keep their value.
    EXPECT_EQ(FtpSizeText(3LL << 30), " 3221225472");
    EXPECT_EQ(NcDateText(2024, 3, 7, 9, 5), "2024/03/07 09:05");
    EXPECT_EQ(NcDateTextWithSeconds(2024, 3, 7, 9, 5, 30), "2024/03/07 09:05:30");
    EXPECT_EQ(NcPathNoText(1), " 1");
    EXPECT_EQ(NcPathNoText(10), "10");
}

TEST(NcListTexts, ProgramNamesAreUpperCaseWithTheirNumber) {
    struct Case {
        const char* name;
        const char* text;
        int32_t number;
    };
    for (const Case& c : std::vector<Case>{{"o1234", "O1234", 1234}, {"O0012", "O0012", 12}, {"main", "MAIN", 0},
                                          {"O12A", "O12A", 0}, {"O", "O", 0}}) {
        SCOPED_TRACE(c.name);
        const NcProgramName n = NcProgramItemName(c.name);
        EXPECT_EQ(n.text, c.text);
        EXPECT_EQ(n.number, c.number);
    }
}

TEST(NcListRunning, TheMarkFollowsTheRunningProgramOfTheListedFolderOnly) {
    const std::string folder = "//CNC_MEM/USER/PATH1/";
    struct Case {
        const char* what;
        RunningProgram running;
        const char* item;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"number", RunningFromNumber(1234), "O1234", true},
        {"other number", RunningFromNumber(1234), "O0012", false},
        {"none runs", RunningFromNumber(0), "O0000", false},
        {"none runs, a name without number", RunningFromNumber(0), "MAIN", false},
        {"path with a number", RunningFromPath(folder + "O0012", folder), "O12", true},
        {"path of a name", RunningFromPath(folder + "main", folder), "MAIN", true},
        {"path of a name, other item", RunningFromPath(folder + "MAIN", folder), "O0001", false},
        {"path of a name, item without number", RunningFromPath(folder + "MAIN", folder), "SUB", false},
        {"another folder", RunningFromPath("//CNC_MEM/USER/PATH2/O0012", folder), "O0012", false},
        {"another folder, item without number", RunningFromPath("//CNC_MEM/USER/PATH2/O0012", folder), "MAIN",
         false},
        {"folder of other case", RunningFromPath("//cnc_mem/user/path1/O0012", folder), "O0012", false},
        {"no path", RunningFromPath("", folder), "MAIN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsRunningItem(c.running, NcProgramItemName(c.item)), c.marked);
    }
}

TEST(NcListKeys, FolderKeysNodePathsAndServerFolders) {
    EXPECT_EQ(NcFolderItemKey("1/CNC_MEM", "USER"), "1/CNC_MEM/USER");
    EXPECT_EQ(NcFolderItemKey("1/CNC_MEM/", "USER"), "1/CNC_MEM/USER");
    EXPECT_EQ(NcNodePath("1/[DATA]/"), "/[DATA]/");
    EXPECT_EQ(NcCncPathFromKey("1/CNC_MEM/USER/PATH1/"), "//CNC_MEM/USER/PATH1/");
    EXPECT_EQ(NcCncPathFromKey("1/MEMCARD/"), "//MEMCARD/");
    struct Case {
        const char* key;
        const char* root;
        const char* folder;
    };
    for (const Case& c : std::vector<Case>{{"1/DATA/NC", "/", "/DATA/NC"},
                                          {"1/DATA/NC/", "/", "/DATA/NC"},
                                          {"1/DATA/NC", "/home/op/", "/home/op/DATA/NC"},
                                          {"1/DATA/NC", "/home/op", "/home/op/DATA/NC"},
                                          {"1/", "/", "/"},
                                          {"1/", "/ncdata", "/ncdata"},
                                          {"1/DATA/", "", "/DATA"}}) {
        SCOPED_TRACE(std::string(c.key) + " under " + c.root);
        EXPECT_EQ(FtpServerFolder(c.key, c.root), c.folder);
    }
}

TEST(NcListNodes, AChosenNodeIsClassifiedByTagConnectionAndKey) {
    struct Case {
        const char* what;
        bool hasParent;
        const char* tag;
        const char* key;
        int32_t connKind;
        const char* family;
        NcNodeKind kind;
        int32_t number;
    };
    const std::vector<Case> cases = {
        {"top node", false, "NODE_FIXED", "MACHINE_LIST", 1, "KR41e", NcNodeKind::Root, 0},
        {"machine", true, "3", "3/", 0, "KR41e", NcNodeKind::Machine, 3},
        {"machine 255", true, "255", "255/", 2, "KR41e", NcNodeKind::Machine, 255},
        {"no machine number", true, "256", "256/", 0, "KR41e", NcNodeKind::None, 0},
        {"data folder", true, "", "1/[DATA]/", 1, "KR41e", NcNodeKind::DataFolder, 0},
        {"data folder without its slash", true, "", "1/[DATA]", 1, "KR64e", NcNodeKind::DataFolder, 0},
        {"data folder of other case is none", true, "", "1/[data]/", 1, "KR41e", NcNodeKind::Path, 0},
        {"path 2", true, "", "1/2/", 1, "KR41e", NcNodeKind::Path, 2},
        {"path 3 of a KR8eV", true, "", "1/3/", 1, "KR8eV", NcNodeKind::Path, 3},
        {"folder of a KR64e", true, "", "1/CNC_MEM/USER/", 1, "KR64e", NcNodeKind::NcMemFolder, 0},
        {"data-server folder", true, "", "1/DATA/NC/", 2, "KR41e", NcNodeKind::FtpFolder, 0},
        {"fixed data-server node", true, "NODE_FIXED_DS", "1/DATA_SV/", 2, "KR41e", NcNodeKind::FtpFolder, 0},
        {"not connected", true, "", "1/2/", 0, "KR41e", NcNodeKind::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NcNodeChoice choice = ClassifyNcNode(c.hasParent, c.tag, c.key, c.connKind, "[DATA]", c.family);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.number, c.number);
    }
}

TEST(NcListNodes, CtrlVPastesOnlyIntoFoldersThatTakeIt) {
    struct Case {
        bool hasParent;
        int32_t connKind;
        const char* family;
        const char* key;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {false, 1, "KR64e", "MACHINE_LIST", false},
        {true, 1, "KR64e", "1/CNC_MEM/USER/", true},
        {true, 1, "KR64e", "1/", false},
        {true, 1, "KR64e", "1/MEMCARD/", false},
        {true, 1, "KR64e", "1/DATA_SV/NC/", false},
        {true, 1, "KR64e", "1/MEMCARDS/", true},
        {true, 1, "KR41e", "1/2/", false},
        {true, 2, "KR41e", "1/", true},
        {true, 2, "KR64e", "1/MEMCARD/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " kind " + std::to_string(c.connKind));
        EXPECT_EQ(NcPasteOnNodeAllowed(c.hasParent, c.connKind, c.family, c.key), c.allowed);
    }
}

std::string captions(const NcColumnSet& set) {
    std::string out;
    for (const NcColumn& c : set.columns) out += (out.empty() ? "" : "|") + c.caption + (c.right ? ">" : "");
    return out;
}

std::string arrange(const NcColumnSet& set) {
    std::string out;
    for (size_t i = 0; i < set.arrange.size(); ++i)
        if (set.arrange[i].visible) out += (out.empty() ? "" : "|") + std::to_string(i) + ":" + english(set.arrange[i].captionText);
    return out;
}

TEST(NcListColumns, EachListingKindHasItsColumnsAndSortItems) {
    struct Case {
        const char* what;
        NcColumnInputs in;
        NcColumnCase kase;
        const char* columns;
        const char* items;
    };
    const std::vector<Case> cases = {
        {"FTP", {2, 1, false, "KR41e", 2}, NcColumnCase::Ftp, "File Name|Type|Size(BYTE)>|Last modification Date",
         "0:Sort by Name(&F)|2:Sort by Type(&T)|5:Sort by Size(&S)|6:Sort by Date(&D)"},
        {"data folder", {3, 1, false, "KR41e", 2}, NcColumnCase::DataFolder, "File Name|Type|Path No.",
         "0:Sort by Name(&F)|2:Sort by Type(&T)|3:Sort by Path No.(&P)"},
        {"no connection", {1, 0, false, "KR41e", 2}, NcColumnCase::NoConnection, "", "0:Sort by Name(&F)"},
        {"card text area, KR64e", {1, 1, true, "KR64e", 2}, NcColumnCase::CardTextKR64e,
         "File Name|Type|Size(KB)>|Last modification Date",
         "0:Sort by Name(&F)|2:Sort by Type(&T)|5:Sort by Size(&S)|6:Sort by Date(&D)"},
        {"card text area, KR8eV", {1, 1, true, "KR8eV", 1}, NcColumnCase::CardTextKR8eV,
         "O Number|Size(BYTE)>|Last modification Date",
         "0:Sort by O Number(&O)|5:Sort by Size(&S)|6:Sort by Date(&D)"},
        {"card text area, KR27e", {1, 1, true, "KR27e", 2}, NcColumnCase::CardTextOther, "O Number|Size(Chr)>",
         "0:Sort by O Number(&O)|5:Sort by Size(&S)"},
        {"memory, KR64e", {1, 1, false, "KR64e", 3}, NcColumnCase::MemoryKR64e,
         "File Name|Type|Comment|Size(MB)>|Last modification Date",
         "0:Sort by Name(&F)|2:Sort by Type(&T)|3:Sort by Comment(&C)|5:Sort by Size(&S)|6:Sort by Date(&D)"},
        {"memory, KR8eV", {1, 1, false, "KR8eV", 0}, NcColumnCase::MemoryKR8eV,
         "O Number|Comment|Size(PAGE)>|Last modification Date",
         "0:Sort by O Number(&O)|3:Sort by Comment(&C)|5:Sort by Size(&S)|6:Sort by Date(&D)"},
        {"memory, KR41e", {1, 1, false, "KR41e", 2}, NcColumnCase::MemoryOther,
         "O Number|Comment|Size(Chr)>|Last modification Date",
         "0:Sort by O Number(&O)|3:Sort by Comment(&C)|5:Sort by Size(&S)|6:Sort by Date(&D)"},
        {"memory, KR27e", {1, 1, false, "KR27e", 2}, NcColumnCase::MemoryOther, "O Number|Comment|Size(Chr)>",
         "0:Sort by O Number(&O)|3:Sort by Comment(&C)|5:Sort by Size(&S)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NcColumnSet set = NcListColumnSet(c.in, english);
        EXPECT_EQ(set.kase, c.kase);
        EXPECT_EQ(captions(set), c.columns);
        EXPECT_EQ(arrange(set), c.items);
        EXPECT_EQ(set.itemsEnabled, c.kase != NcColumnCase::NoConnection);
        EXPECT_EQ(set.setsTextArea, c.in.connKind == 1 && c.in.connMcnNo != 0);
    }
}

TEST(NcListColumns, TheMemoryRebuildsOnlyWhenTheListingKindChanged) {
    NcColumnMemory memory;
    EXPECT_TRUE(memory.initial());
    NcColumnInputs in{1, 1, false, "KR41e", 2};
    EXPECT_FALSE(memory.same(in));
    memory = {"KR41e", 1, false};
    EXPECT_TRUE(memory.same(in));
    in.mcdTextArea = true;
    EXPECT_FALSE(memory.same(in));
    in.mcdTextArea = false;
    in.connKind = 3;
    EXPECT_FALSE(memory.same(in));
}

TEST(NcListStatusBar, PanelsByConnectionAreaAndPath) {
    auto base = [] {
        NcStatusInputs in;
        in.displayName = "Series 41e";
        in.protocol = "Marlo1ETHER";
        in.sourceText = "M03";
        in.connKind = 1;
        in.sourceKind = 1;
        in.ncCurrentKey = "3/";
        in.cncFamily = "KR41e";
        in.pathNo = 2;
        return in;
    };
    struct Case {
        const char* what;
        NcStatusInputs in;
        std::array<std::string, 4> panel;
        bool panel4;
    };
    std::vector<Case> cases;
    cases.push_back({"program memory", base(), {"Program Memory:", "M03 ", "Series 41e ", ""}, false});
    {
        NcStatusInputs in = base();
        in.multiPathEnable = true;
        cases.push_back({"multi-path", in, {"Program Memory:", "M03 (Path No.:2)  ", "Series 41e ", ""}, false});
        in.cncFamily = "KR64e";
        in.ncCurrentKey = "3/CNC_MEM/USER/";
        cases.push_back({"multi-path KR64e folder", in, {"Program Memory:", "M03 ", "Series 41e ", "//CNC_MEM/USER/"}, true});
        in.protocol = "RP";
        in.cncFamily = "KR41e";
        cases.push_back({"RP shows no path", in, {"Program Memory:", "M03 ", "Series 41e ", ""}, false});
    }
    {
        NcStatusInputs in = base();
        in.ncDataMode = true;
        in.ncCurrentKey = "3/[DATA]/";
        cases.push_back({"data folder", in, {"Program Memory:", "M03 ", "Series 41e ", "[DATA]"}, true});
    }
    {
        NcStatusInputs in = base();
        in.cncFamily = "KR64e";
        in.mcdTextArea = true;
        in.ncCurrentKey = "3/MEMCARD/";
        cases.push_back({"card text area", in, {"Memory card (text area): ", "M03 ", "Series 41e ", ""}, true});
        in.mcdTextArea = false;
        in.mcdBinArea = true;
        cases.push_back({"card binary area", in, {"Memory card (binary area): ", "M03 ", "Series 41e ", "//MEMCARD/"}, true});
    }
    {
        NcStatusInputs in = base();
        in.connKind = 2;
        in.protocol = "FTP";
        in.displayName = "Series 8e-V";
        in.ncCurrentKey = "3/DATA/NC/";
        in.ftpRootDir = "/";
        cases.push_back({"data server at /", in, {"Data Server:", "M03 ", "Series 8e-V (BINARY) ", "/DATA/NC/"}, true});
        in.ftpRootDir = "/ncdata";
        in.ftpBinary = false;
        cases.push_back({"data server at /ncdata", in, {"Data Server:", "M03 ", "Series 8e-V (TEXT) ", "/ncdata/DATA/NC/"}, true});
        in.ftpRootDir = "/ncdata/";
        cases.push_back({"a root ending in /", in, {"Data Server:", "M03 ", "Series 8e-V (TEXT) ", "/ncdata/DATA/NC/"}, true});
        in.sourceKind = 5;
        cases.push_back({"FTP server entry", in, {"FTP Server:", "M03 ", "<Protocol> FTP (TEXT) ", "/ncdata/DATA/NC/"}, true});
    }
    {
        NcStatusInputs in = base();
        in.details = false;
        in.displayName.clear();
        cases.push_back({"details off", in, {"Program Memory:", "M03 ", "", ""}, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NcStatusPanels p = NcStatusBarPanels(c.in, english);
        EXPECT_EQ(p.panel, c.panel);
        EXPECT_EQ(p.panel4Visible, c.panel4);
        EXPECT_EQ(p.tooltip, c.panel[3]);
    }
}

TEST(NcListStatusBar, TheTransferTypeSwapsOnlyWhereThePanelShowsOne) {
    EXPECT_EQ(NcSwapTransferType("Series 8e-V (BINARY) ", false, english), "Series 8e-V (TEXT) ");
    EXPECT_EQ(NcSwapTransferType("Series 8e-V (TEXT) ", true, english), "Series 8e-V (BINARY) ");
    EXPECT_EQ(NcSwapTransferType("Series 8e-V (TEXT) ", false, english), "Series 8e-V (TEXT) ");
    EXPECT_EQ(NcSwapTransferType("Series 41e ", true, english), "Series 41e ");
    EXPECT_EQ(NcSwapTransferType("(text) ", true, english), "(text) ");
}

}  // namespace
}  // namespace qel::window
