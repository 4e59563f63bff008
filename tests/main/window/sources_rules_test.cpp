// The rules behind the sources and connections: list texts, folder comparison, display
// types, menus by source kind, confirmation boxes, the data server's login folder, the
// command line, the start path and the move of folders to the front.
#include "window/frontsort.h"
#include "window/sources.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::window {
namespace {

TEST(SourceRules, MachineTextsAndKeys) {
    EXPECT_EQ(MachineListText(7, "Lathe A"), "007. Lathe A");
    EXPECT_EQ(MachineListText(255, ""), "255. ");
    EXPECT_EQ(MachineNodeKey(7), "7/");
    EXPECT_TRUE(IsMachineNo(255));
    EXPECT_FALSE(IsMachineNo(256));
    EXPECT_FALSE(IsMachineNo(0));
}

class PcFolderTest : public test::QelEnvTest {};

TEST_F(PcFolderTest, FoldersCompareWithOneSlashByTextOrByTheFolderTheyName) {
    namespace fs = std::filesystem;
    const std::string real = work() + "/pc/Lathe";
    fs::create_directories(real);
    fs::create_directory_symlink(real, work() + "/link");
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {real, real + "/", true},
        {work() + "/link/", real, true},       // the same folder through a link
        {work() + "/pc/./Lathe", real, true},  // the same folder by another spelling
        {work() + "/pc/lathe", real, false},   // letter case counts on Linux
        {"/not/there/A", "/not/there/A/", true},
        {"/not/there/A", "/not/there/B", false},
        {"", "", false},                       // no default folder is never reached
        {real, "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameFolder(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(SourceRules, DisplayTypeMenusAndConfirmBoxesByTable) {
    struct DispCase {
        int32_t digits, option;
        int16_t type;
    } disp[] = {{8, 0, 1}, {8, 1, 2}, {8, 2, 1}, {8, 3, 2}, {4, 1, 0}, {4, 0, 0}, {0, 0, 0}};
    for (const DispCase& c : disp) EXPECT_EQ(DispONumberType(c.digits, c.option), c.type) << c.digits << "/" << c.option;

    struct MenuCase {
        int32_t kind;
        bool combo, edit, comm;
    } menus[] = {{1, false, false, true}, {6, true, false, true}, {6, false, false, false}, {0, true, false, false},
                 {7, true, false, false}, {-1, true, false, false}, {2, false, true, true}, {3, false, true, false},
                 {4, true, false, false}, {5, false, false, true}};
    for (const MenuCase& c : menus) {
        const SourceMenus m = MenusBySourceKind(c.kind, c.combo);
        EXPECT_EQ(m.edit, c.edit) << c.kind;
        EXPECT_EQ(m.comm, c.comm) << c.kind << " combo " << c.combo;
    }

    struct BoxCase {
        int32_t code, title, prompt, icon;
    } boxes[] = {{0, 362, 377, 32}, {1, 362, 378, 32}, {2, 362, 379, 48}, {3, 367, 372, 64}, {4, 362, 380, 32},
                 {5, 362, 381, 48}, {33, 7, 395, 64}, {34, 8, 396, 64}, {7, 362, 446, 0}, {11, 362, 446, 0}};
    for (const BoxCase& c : boxes) {
        const ConfirmBox b = ConfirmMessageBox(c.code);
        EXPECT_EQ(b.title, c.title) << c.code;
        EXPECT_EQ(b.prompt, c.prompt) << c.code;
        EXPECT_EQ(b.icon, c.icon) << c.code;
    }
}

TEST(SourceRules, TheLoginFolderBelowAnyRootGivesOneSlashAfterTheMachineTag) {
    struct Case {
        std::string root, login, serverFolder, treePath;
    } cases[] = {
        {"/", "DATA", "/DATA", "1/DATA"},
        {"/home/op", "DATA", "/home/op/DATA", "1/DATA"},
        {"/home/op/", "DATA", "/home/op/DATA", "1/DATA"},
        {"/", "DATA\\NC", "/DATA/NC", "1/DATA/NC"},
        {"/", "/DATA", "/DATA", "1/DATA"},
    };
    for (const Case& c : cases) {
        const std::string folder = FtpLoginServerFolder(c.root, c.login);
        EXPECT_EQ(folder, c.serverFolder) << c.root << " " << c.login;
        EXPECT_EQ(FtpRootTreePath("1", FtpFolderBelowRoot(c.root, folder)), c.treePath) << c.root << " " << c.login;
    }
    // The server's own first folder, whatever form it is reported in.
    EXPECT_EQ(FtpRootTreePath("1", FtpFolderBelowRoot("/", "/")), "1/");
    EXPECT_EQ(FtpRootTreePath("12", FtpFolderBelowRoot("/home/op", "/home/op")), "12/");
    EXPECT_EQ(FtpRootTreePath("1", FtpFolderBelowRoot("/", "/pub")), "1/pub");

    EXPECT_EQ(DataServerNodeTag("KR64e"), "NODE_FIXED_DS_KR64E");
    EXPECT_EQ(DataServerNodeTag("KR8eV"), "NODE_FIXED_DS_KR64E");
    EXPECT_EQ(DataServerNodeTag("KR41e"), "NODE_FIXED_DS");
}

TEST(SourceRules, CommandLineCases) {
    struct Case {
        std::string line;
        int32_t flags, mcn, path;
        bool ok = true;
        bool multi = false;
    } cases[] = {
        {"/OPENCOMM=5", 1, 5, 0},
        {"/OPENCOMM 5", 1, 5, 0},
        {"/OPENCOMM:5", 1, 5, 0},
        {"/OPENCOMM=5,2", 1, 5, 2, true, true},
        {"/OPENCOMM=5,1", 1, 5, 1},
        {"/OPENCOMM5", 0, -1, -1},          // the first digit became the connector
        {"/opencomm 5", 0, -1, -1},         // no connector for the lower-case key
        {"/opencomm=5", 1, 5, 0},
        {"/OPENCOMM=abc", 0, -1, -1},
        {"/OPENCOMM=5,x", 0, 5, -1},        // the machine was read before the failure
        {"/OPENCOMM=", 0, -1, -1},
        {"/OPENCOMM=1x", 0, -1, -1},
        {"/OPENCOMM=-1", 0, -1, -1},        // digits only
        {"/OPENCOMM=+5", 0, -1, -1},
        {"/OPENCOMM=4294967297", 0, -1, -1},  // beyond 32 bits
        {"/OPENCOMM=2147483647", 1, 2147483647, 0},
        {"OPENCOMM=5", 0, -1, -1},          // no "/": no option
        {"/USAGE /OPENCOMM=5", 0, -1, -1, false},
        {"/RUN_STANDALONE", 4 | 16 | 32, -1, -1},
        {"/USENCMEMDIR /OPENCOMM=3,1", 1 | 2, 3, 1},
    };
    for (const Case& c : cases) {
        const CommandLineResult r = ParseCommandLine(c.line, true);
        EXPECT_EQ(r.flags, c.flags) << c.line;
        EXPECT_EQ(r.startMcnNo, c.mcn) << c.line;
        EXPECT_EQ(r.startPathNo, c.path) << c.line;
        EXPECT_EQ(r.ok, c.ok) << c.line;
        EXPECT_EQ(r.usage, !c.ok) << c.line;
        EXPECT_EQ(r.multiPathOn, c.multi) << c.line;
    }
    // Without apply only the usage key counts.
    EXPECT_EQ(ParseCommandLine("/OPENCOMM=5", false).flags, 0);
    EXPECT_TRUE(ParseCommandLine("/USAGE", false).usage);
    EXPECT_TRUE(ParseCommandLine("/USENCMEMDIR", true).showDebugFrame);
    // Seven lines, each ended by CR LF.
    const std::string usage = CommandLineUsageText();
    size_t lines = 0;
    for (size_t at = usage.find("\r\n"); at != std::string::npos; at = usage.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 7u);
    EXPECT_EQ(usage.rfind("NcProg", 0), 0u);
}

TEST(SourceRules, AStartPathIsKeptOnlyWithinTheMachinesPaths) {
    struct Case {
        int32_t path, paths, kept;
    } cases[] = {{2, 2, 2}, {7, 2, 1}, {0, 2, 1}, {-1, 2, 1}, {10, 12, 10}, {11, 12, 1}, {1, 0, 1}, {3, 1, 1}};
    for (const Case& c : cases) EXPECT_EQ(StartPathFor(c.path, c.paths), c.kept) << c.path << " of " << c.paths;
}

TEST(FrontSort, FoldersOrFilesComeToTheFrontInAStablePass) {
    auto names = [](const std::vector<std::string>& items, const std::vector<FrontSortMove>& order) {
        std::vector<std::string> out;
        for (const FrontSortMove& m : order) out.push_back(items[static_cast<size_t>(m.from)]);
        return out;
    };
    using V = std::vector<std::string>;
    // Ascending: A1, A2, Z1, Z2 as the list sorted itself; Z1 and Z2 are folders.
    const V ascending{"A1", "A2", "Z1", "Z2"};
    const V tagsUp{"", "", "DIR", "DIR"};
    EXPECT_EQ(names(ascending, FrontSortOrder(tagsUp, "DIR")), (V{"Z1", "Z2", "A1", "A2"}));
    // Descending: the files come first.
    const V descending{"Z2", "Z1", "A2", "A1"};
    const V tagsDown{"DIR", "DIR", "", ""};
    EXPECT_EQ(names(descending, FrontSortOrder(tagsDown, "")), (V{"A2", "A1", "Z2", "Z1"}));
    // Items already in front do not move; an empty list gives nothing.
    const std::vector<FrontSortMove> inPlace = FrontSortOrder({"DIR", "DIR", "", "DIR"}, "DIR");
    EXPECT_FALSE(inPlace[0].moved);
    EXPECT_FALSE(inPlace[1].moved);
    EXPECT_TRUE(inPlace[2].moved);
    EXPECT_EQ(inPlace[2].from, 3);
    EXPECT_FALSE(inPlace[3].moved);
    EXPECT_TRUE(FrontSortOrder({}, "DIR").empty());
}

}  // namespace
}  // namespace qel::window
