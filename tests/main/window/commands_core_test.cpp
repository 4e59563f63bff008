// The commands' rules without widgets: destinations, the dialog choice, the place of a
// folder-memory CNC location, the editor's command line and program lookup.
#include "window/commandrules.h"
#include "window/launchcommand.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::window {
namespace {

// Both joiners put in a "/" only where the left part lacks one, but they end differently. A CNC
// key stays open at the end, "1" and "O100" giving "1/O100", while a PC folder is closed, "/nc"
// and "SUB" giving "/nc/SUB/".
TEST(CommandRulesTest, DestinationsJoinOneSeparator) {
    EXPECT_EQ(JoinNcKey("1/", "O100"), "1/O100");
    EXPECT_EQ(JoinNcKey("1", "O100"), "1/O100");
    EXPECT_EQ(JoinNcKey("1/USER", "SUB"), "1/USER/SUB");
    EXPECT_EQ(JoinPcFolder("/nc", "SUB"), "/nc/SUB/");
    EXPECT_EQ(JoinPcFolder("/nc/", "SUB"), "/nc/SUB/");
}

// The destination without its machine number and outer slashes must equal the data folder's name:
// "1/DATA/" leaves "DATA" and matches, "1/DATA/SUB/" goes deeper and does not. Only connection
// kind 1 qualifies.
TEST(CommandRulesTest, TheDataDialogOnlyForTheMachinesDataFolder) {
    struct Case {
        int32_t connKind;
        const char* dest;
        const char* dataFolder;
        bool data;
    } cases[] = {
        {1, "1/DATA/", "DATA", true},
        {1, "1/DATA", "DATA", true},
        {1, "/DATA/", "DATA", true},      // a leading "/" alone is cut
        {1, "1/DATA/", "data", false},    // exact case
        {1, "1/DATA/SUB/", "DATA", false},
        {1, "1/2/", "DATA", false},
        {2, "1/DATA/", "DATA", false},    // never over FTP
        {1, "", "DATA", false},
        {1, "1/", "", false},             // no data folder: the machine node is no match
        {1, "1", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadUsesDataDialog(c.connKind, c.dest, c.dataFolder), c.data)
            << c.connKind << " " << c.dest << " " << c.dataFolder;
}

// The name after the machine number is compared as a whole, so "DATA_SVX" is not "DATA_SV", while
// folders below "DATA_SV" still count as the data server. A key with the machine number alone is
// also the data server. fromItem changes the result for "1/CNC_MEM/": an item means the drive
// folder, the shown list means memory.
TEST(CommandRulesTest, LocationOfAFolderMemoryKey) {
    struct Case {
        const char* key;
        bool fromItem;
        NcLocation where;
    } cases[] = {
        {"1/", false, NcLocation::DataServer},
        {"1", false, NcLocation::DataServer},
        {"1/DATA_SV/", false, NcLocation::DataServer},
        {"1/DATA_SV/JOBS/", false, NcLocation::DataServer},
        {"1/DATA_SV", true, NcLocation::DataServer},
        {"1/data_sv/", false, NcLocation::Memory},  // exact case
        {"1/DATA_SVX/", false, NcLocation::Memory},
        {"1/CNC_MEM", true, NcLocation::DriveFolder},
        {"1/CNC_MEM/", true, NcLocation::DriveFolder},
        {"1/CNC_MEM/", false, NcLocation::Memory},  // the list showing the drive folder
        {"1/CNC_MEM/USER/", true, NcLocation::Memory},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyLocation(c.key, c.fromItem), c.where) << c.key << " " << c.fromItem;
    EXPECT_TRUE(IsNcMemoryTop("1/", "/"));
    EXPECT_TRUE(IsNcMemoryTop("1", "/"));
    EXPECT_FALSE(IsNcMemoryTop("1/CNC_MEM/", "/"));
}

// The file name holds a blank, a quote, a semicolon and a "$(" on purpose. It must arrive as one
// unchanged element of argv, with no shell splitting or expanding it.
TEST(LaunchCommandTest, TheFileIsOneArgumentInItsOwnFolder) {
    const std::string file = "/w/a b\"c;$(d).nc";
    const LaunchCommand cmd = MakeLaunchCommand(CommandWords("'/opt/my editor' --x", "xdg-open"), file);
    EXPECT_EQ(cmd.argv, (std::vector<std::string>{"/opt/my editor", "--x", file}));
    EXPECT_EQ(cmd.workFolder, "/w");
    // The display text is joined with plain blanks and no quotes, so it cannot be split back into
    // the arguments.
    EXPECT_EQ(cmd.display, "/opt/my editor --x " + file);

    // Without a file no empty argument is added, and no work folder is set.
    const LaunchCommand none = MakeLaunchCommand({"ed"}, "");
    EXPECT_EQ(none.argv, std::vector<std::string>{"ed"});
    EXPECT_EQ(none.workFolder, "");
}

// Just the bare name, with or without ".exe" and in either case, is replaced. The opener's words
// take its place and later words stay: "NOTEPAD.EXE /p" becomes "open", "-w", "/p". A full path is
// left alone, and an empty command stays empty instead of becoming the opener.
TEST(LaunchCommandTest, TheStoredWindowsDefaultBecomesTheUsersOpener) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
    } cases[] = {
        {"Notepad.exe", {"open", "-w"}},
        {"NOTEPAD.EXE /p", {"open", "-w", "/p"}},
        {"notepad", {"open", "-w"}},
        {"notepad2", {"notepad2"}},
        {"/usr/bin/notepad.exe", {"/usr/bin/notepad.exe"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandWords(c.command, "open -w"), c.words) << c.command;
}

class ResolveProgramTest : public test::QelEnvTest {
protected:
    // Writes a small script, sets its mode and returns its full path. A mode without execute bits
    // gives a file that exists but cannot be run.
    std::string tool(const std::string& folder, const std::string& name, unsigned mode = 0755) {
        test::makeDirs(folder);
        const std::string path = folder + "/" + name;
        test::writeFile(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), mode);
        return path;
    }
};

// ResolveProgram gives 0 or an errno value. ENOENT means nothing was found, EACCES that something
// is there but cannot be run.
TEST_F(ResolveProgramTest, BareNamesOnlyFromAbsolutePathEntries) {
    const std::string bin = work() + "/bin";
    const std::string found = tool(bin, "ed1");
    tool(work() + "/files", "ed2");
    std::string resolved;
    EXPECT_EQ(ResolveProgram("ed1", "relative::" + bin, resolved), 0);
    EXPECT_EQ(resolved, found);
    // Relative and empty entries are skipped even when the program lies right there.
    char old[4096] = {};
    // The work folder becomes the current one, so "files" and "." really would lead to ed2. The
    // results are stored and checked only after the old folder is back.
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(work().c_str()), 0);
    const int bare = ResolveProgram("ed2", "files:.:", resolved);
    const int relative = ResolveProgram("files/ed2", bin, resolved);
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(bare, ENOENT);
    EXPECT_EQ(relative, ENOENT);
    // The earlier success had filled this string, so a failed lookup has to clear it.
    EXPECT_EQ(resolved, "");
    // An absolute name needs no search path.
    EXPECT_EQ(ResolveProgram(found, "", resolved), 0);
    EXPECT_EQ(ResolveProgram("", bin, resolved), ENOENT);
    const std::string plain = tool(bin, "readme", 0644);
    EXPECT_EQ(ResolveProgram(plain, "", resolved), EACCES);
    EXPECT_EQ(ResolveProgram("readme", bin, resolved), EACCES);
    // Folders normally carry execute bits too, so a look at the mode alone would let this one
    // pass.
    EXPECT_EQ(ResolveProgram(bin, "", resolved), EACCES);  // a folder
}

}  // namespace
}  // namespace qel::window
