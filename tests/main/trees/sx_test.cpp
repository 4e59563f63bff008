// The CNC-side folder source over the communication wrappers and the scripted transfer
// library: drives and memory-card areas, folder listings as events, the PC text file that
// stands for a CNC folder, and the current folders.
#include "trees/clssx.h"

#include "commtest/commfixture.h"
#include "sxfixture.h"

#include "foundation/ncprog.h"

#include <gtest/gtest.h>

namespace qel::trees::test {
namespace {

using comm::test::FakeTransferLibrary;

// Names the suite. GoogleTest builds a new fixture for each test, so every exact comparison of
// events starts from an empty log.
class SxTest : public SxFixture {};

// MEMCARD is not listed itself: PC_MEM takes its place with the extended-memory option on, CF_BIN
// with it off. Without MEMCARD in the drive string, an inserted card still adds CF_TEXT.
TEST_F(SxTest, DrivesGiveTheDataFolderProgramMemoryAndTheCardAsItsArea) {
    struct Case {
        std::string drives;
        bool exMem;
        bool cardInserted;
        std::string dataFolder;
        std::vector<std::string> expected;
        bool pcMem;
    };
    const std::vector<Case> cases = {
        {"CNC_MEM;MEMCARD;", true, true, "", {"CNC_MEM", "PC_MEM"}, true},
        {"CNC_MEM;MEMCARD;", false, true, "", {"CNC_MEM", "CF_BIN"}, false},
        {"CNC_MEM;", false, true, "", {"CNC_MEM", "CF_TEXT"}, false},
        {"CNC_MEM;", false, false, "", {"CNC_MEM"}, false},
        {"OTHER;CNC_MEM;", false, false, "DATA", {"DATA", "CNC_MEM"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drives);
        lib.driveNames = c.drives;
        lib.cardInserted = c.cardInserted;
        services.exMem = c.exMem;
        session.gDataFolderName = c.dataFolder;
        // Starts the flag at the opposite of the expected value, so the check below passes only if
        // SearchDrive really sets it.
        session.gMcdPcMemMode = !c.pcMem;
        std::vector<std::string> names;
        EXPECT_EQ(sx->SearchDrive(names), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(names, c.expected);
        if (c.drives.find("MEMCARD") != std::string::npos) {
            EXPECT_EQ(session.gMcdPcMemMode, c.pcMem);
        }
        // The list at the machine shows the same drives as the tree below it.
        observer.events.clear();
        EXPECT_TRUE(sx->EnumDrive());
        std::vector<std::string> listed{"Begin " + std::to_string(c.expected.size())};
        for (const std::string& name : c.expected) listed.push_back("Drive " + name);
        listed.push_back("End 1");
        EXPECT_EQ(observer.events, listed);
    }
}

TEST_F(SxTest, TheCardTestAsksTheOpenConnectionsPathAndAFailedDriveListGivesNothing) {
    lib.driveNames = "CNC_MEM;";
    // The session's path and the source's HeadNo differ, so the logged arguments tell which one
    // the card test used: they must end in 2, not 1.
    session.gPathNo = 2;
    sx->HeadNo(1);
    std::vector<std::string> names;
    sx->SearchDrive(names);
    ASSERT_EQ(lib.callsOf("CheckMcdInsertInfo").size(), 1u);
    const std::string cardTest = lib.callsOf("CheckMcdInsertInfo")[0];
    EXPECT_NE(cardTest.find(",2)"), std::string::npos) << cardTest;

    lib.fail("EnumDriveB");
    // A seeded list tells an untouched vector from a cleared one: a failed read returns 0 and
    // leaves the caller's names alone.
    names = {"kept"};
    EXPECT_EQ(sx->SearchDrive(names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    EXPECT_EQ(prompt.requests().size(), 1u);  // the wrapper's report
}

TEST_F(SxTest, DrivesThatCannotBeReadAreNoListing) {
    lib.fail("EnumDriveB");
    EXPECT_FALSE(sx->SetCurrentDrives());
    // Begin and End come as a pair even when the read fails; End 0 is what marks the failure.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 0", "End 0"}));
}

TEST_F(SxTest, FolderListingsAsEvents) {
    // One-digit date and time parts show the zero padding: 2024/01/05 09:03:07.
    auto file = FakeTransferLibrary::fileEntry("O0001", 1234, "FIRST");
    file.Year = 2024;
    file.Month = 1;
    file.Day = 5;
    file.Hour = 9;
    file.Minute = 3;
    file.Second = 7;
    lib.folders["//CNC_MEM/USER/PATH1/"] = {FakeTransferLibrary::folderEntry("SUB"), file};
    lib.folders["//CNC_MEM/USER/EMPTY/"] = {};
    lib.mainProgramPath = "//CNC_MEM/USER/PATH1/O0001";

    // Details of files only for directory type 1; Attr carries the entry's kind.
    sx->EnumFile2("//CNC_MEM/USER/PATH1/", 1, 1, 17);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"Begin 2", "Entry 1 SUB|||0||//CNC_MEM/USER/PATH1/O0001",
                                        "Entry 1 O0001|1234|(FIRST)|1|2024/01/05 09:03:07|//CNC_MEM/USER/PATH1/O0001",
                                        "End 1"}));
    observer.events.clear();
    // The last argument picks the kinds: 17 above gave the folder and the file, 1 gives the file
    // alone. Begin still says 2, so its count is not the number of entries that follow.
    sx->EnumFile2("//CNC_MEM/USER/PATH1/", 1, 2, 1);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 2", "Entry 2 O0001|||1||//CNC_MEM/USER/PATH1/O0001",
                                                          "End 1"}));

    // An empty folder is reported as a failed listing, without reading the selected program.
    observer.events.clear();
    // Drops the calls logged by the two listings above, whose reads of the selected program could
    // otherwise fail the emptiness check below.
    lib.calls.clear();
    sx->EnumFile2("//CNC_MEM/USER/EMPTY/", 1, 1, 17);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 0", "End 0"}));
    EXPECT_TRUE(lib.callsOf("ReadProgNumB").empty());
}

TEST_F(SxTest, SubfolderNamesForTheTreesComeWithTheirEvent) {
    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::folderEntry("PATH1"),
                                      FakeTransferLibrary::fileEntry("O1", 1),
                                      FakeTransferLibrary::folderEntry("PATH2")};
    // The list goes in with one empty element and comes back holding exactly the two folders: the
    // old slot is replaced, and the file O1 between them is skipped.
    std::vector<std::string> names(1);
    EXPECT_EQ(sx->SetCurrentDirectories2("//CNC_MEM/USER/", names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"PATH1", "PATH2"}));
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Dirs PATH1 PATH2"}));

    observer.events.clear();
    lib.driveNames = "CNC_MEM;";
    lib.cardInserted = false;
    names.assign(1, "");
    EXPECT_EQ(sx->SetDrives(names), 1);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Dirs CNC_MEM"}));
}

TEST_F(SxTest, SearchFileRecordsTheTargetFolderBeforeTheCncIsAsked) {
    std::string seen = "(not asked)";
    // The hook reads the INI file at the moment the library is called. Reading it after SearchFile
    // has returned would show the entry but not that it was written first.
    lib.onCall = [&](const std::string& name) {
        if (name == "DirectoryA") seen = foundation::modNcProg_ReadIniString(ini, "TargetNcFolder", "", "M001_P99");
    };
    std::vector<std::string> names;
    sx->SearchFile("CNC_MEM/USER", names, 99, 16);
    EXPECT_EQ(seen, "//CNC_MEM/USER/");

    // Another path number only reads.
    seen = "(not asked)";
    // Path 1 writes no entry of its own: the hook still finds the folder stored under P99, and
    // M001_P01 stays empty.
    sx->SearchFile("CNC_MEM/OTHER", names, 1, 16);
    EXPECT_EQ(seen, "//CNC_MEM/USER/");
    EXPECT_EQ(foundation::modNcProg_ReadIniString(ini, "TargetNcFolder", "", "M001_P01"), "");
}

TEST_F(SxTest, ThePcTextFileStandsForTheCncFolder) {
    const std::string listing = work() + "/listing.txt";
    // The fixture's machine 1 and the path number 5 passed to SearchFile below make the key
    // M001_P05; under another key the rows would not find their text file.
    ASSERT_NE(foundation::modNcProg_WriteIniString("PcDirFile", "M001_P05", listing, ini), 0);
    struct Case {
        std::string contents;
        int32_t mask;
        std::vector<std::string> expected;
    };
    // The digits before the first bracket are matched against the mask: 16 keeps 00 lines, 19 also
    // keeps 01 and 11. The name ends at the next bracket, so 01)O0001)x gives O0001, and a
    // carriage return is not part of it. A bare 00 gives an empty name, a blank line ends the
    // reading, and lines with 99 or no digits give nothing.
    const std::vector<Case> cases = {
        {"00)USER\r\n01)O0001)x\r\n11)DATA\r\n", 16, {"USER"}},
        {"00)USER\n01)O0001)x\n11)DATA\n", 19, {"USER", "O0001", "DATA"}},
        {"00\n", 16, {""}},
        {"00)A\n\n00)B\n", 16, {"A"}},
        {"99)A\n)B\n", 19, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        qel::test::writeFile(listing, c.contents);
        std::vector<std::string> names;
        EXPECT_EQ(sx->SearchFile("/CNC_MEM/", names, 5, c.mask), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(names, c.expected);
    }

    // Names only: a line that looks like a path is stored as it stands, nothing is opened.
    qel::test::writeFile(listing, "00)../../etc\n");
    std::vector<std::string> names;
    EXPECT_EQ(sx->SearchFile("/CNC_MEM/", names, 5, 16), 1);
    EXPECT_EQ(names, std::vector<std::string>{"../../etc"});

    // A CNC that does not answer: nothing is read; a missing file gives nothing.
    lib.fail("DirectoryA");
    names = {"kept"};
    EXPECT_EQ(sx->SearchFile("/CNC_MEM/", names, 5, 16), 0);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    std::remove(listing.c_str());
    EXPECT_EQ(sx->SearchFile("/CNC_MEM/", names, 5, 16), 0);
}

TEST_F(SxTest, StoredFormsAndKeys) {
    // The stored form has two slashes in front and one at the end, whether the input began with
    // none or one; a lone slash stays as it is.
    EXPECT_EQ(clsSx::StoredFolderPath("CNC_MEM/USER"), "//CNC_MEM/USER/");
    EXPECT_EQ(clsSx::StoredFolderPath("/CNC_MEM"), "//CNC_MEM/");
    EXPECT_EQ(clsSx::StoredFolderPath("/"), "/");
    // The machine is padded to three digits and the path to two.
    EXPECT_EQ(clsSx::IniKey(12, 99), "M012_P99");
    EXPECT_EQ(clsSx::IniKey(1, 1), "M001_P01");
}

TEST_F(SxTest, CurrentFoldersOnTheCardComeAsItsArea) {
    lib.foreFolder = "//MEMCARD/PRG/";
    lib.backFolder = "//CNC_MEM/USER/PATH1/";
    for (bool pcMem : {true, false}) {
        session.gMcdPcMemMode = pcMem;
        std::string fore, back;
        EXPECT_NE(sx->ReadCurrDir(3, fore, back), 0);
        // A folder on MEMCARD is renamed to the area the flag selects and keeps the rest of its
        // path; the second folder is not on the card and passes through unchanged.
        EXPECT_EQ(fore, pcMem ? "//PC_MEM/PRG/" : "//CF_BIN/PRG/");
        EXPECT_EQ(back, "//CNC_MEM/USER/PATH1/");
    }
    lib.fail("ReadCurrDirB");
    std::string fore, back;
    EXPECT_EQ(sx->ReadCurrDir(3, fore, back), 0);
}

}  // namespace
}  // namespace qel::trees::test
