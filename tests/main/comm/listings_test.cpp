// Directory listings: the paged program directory, folder listings and searches, and the
// memory card's listing with its tables.
#include "commtest/commfixture.h"

#include "foundation/ncprog.h"

#include <gtest/gtest.h>

namespace qel::comm::test {
namespace {

// Checks what the directory functions return, log and leave in the shared tables when a fake
// transfer library answers them. A test sets up the fake's programs, folders or card, or arranges
// a failure, then lists or searches and looks at the entries that come back. Paging shows in the
// fake's own log of calls, from which the helpers pull one numeric argument per call. That log
// grows through a test, so a second page count within one test needs it cleared first.
class ListingsTest : public FakeCommTest {
protected:
    // The last number comes first so that it can be given alone. Both ends are included:
    // programsUpTo(10120, 9950) makes 171 programs.
    void programsUpTo(int32_t last, int32_t first = 1) {
        lib.programs.clear();
        for (int32_t n = first; n <= last; ++n) lib.programs.push_back(FakeTransferLibrary::program(n, "P" + std::to_string(n)));
    }
    // Argument i of each logged call of the export ("Name(a0,a1,...)").
    std::vector<int32_t> argOf(const std::string& name, std::size_t i) const {
        std::vector<int32_t> out;
        for (const std::string& c : lib.callsOf(name)) {
            // Begins just after the bracket and steps over i commas, so i = 5 lands on the sixth
            // argument. This holds only while the arguments before it contain no comma themselves.
            std::size_t start = c.find('(') + 1;
            for (std::size_t k = 0; k < i; ++k) start = c.find(',', start) + 1;
            // stoi stops at the first character that is not part of the number, so the rest of the
            // call text need not be cut off. It throws if the argument does not begin with a
            // number.
            out.push_back(std::stoi(c.substr(start)));
        }
        return out;
    }
    // DirectoryA(node,port,timeout,path,type,top,count): the first number of each page.
    std::vector<int32_t> pageStarts() const { return argOf("DirectoryA", 5); }
};

TEST_F(ListingsTest, TheProgramDirectoryIsReadPageByPage) {
    programsUpTo(50);
    std::vector<clsDirA> programs;
    EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 1, 2, programs), 50);
    // Fifty programs fill the first page exactly, so only a second request, from 51, can show that
    // nothing follows.
    EXPECT_EQ(pageStarts(), (std::vector<int32_t>{1, 51}));
    ASSERT_EQ(programs.size(), 50u);
    EXPECT_EQ(programs[49].lNumber, 50);
    EXPECT_EQ(programs[49].sComment, "P50");
    EXPECT_EQ(programs[49].lLength, 150);
    EXPECT_EQ(programs[49].MdateYear, 2026);
    EXPECT_EQ(programs[49].MdateMinute, 9);

    // What the directory type delivers.
    EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 1, 1, programs), 50);
    // The same vector is passed again, so the zero length and year also show that the entries of
    // the type 2 listing were replaced.
    EXPECT_EQ(programs[0].sComment, "P1");
    EXPECT_EQ(programs[0].lLength, 0);
    EXPECT_EQ(programs[0].MdateYear, 0);
    EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 1, 0, programs), 50);
    EXPECT_EQ(programs[0].sComment, "");
    EXPECT_TRUE(log().empty());
}

TEST_F(ListingsTest, ThePageEndingAtTheLargestNumberOfTheMachineIsTheLast) {
    // Programs 9950 to 10120: the first page ends at 9999.
    programsUpTo(10120, 9950);
    struct Case {
        int32_t digits;
        // With four digits only 9950 to 9999 count, which is 50 programs; with eight the listing
        // goes on past 9999 to all 171.
        std::size_t listed;
    } cases[] = {{4, 50}, {8, 171}};
    for (const Case& c : cases) {
        ctx->gConfMcn->McnLkComm.OnumDigits = c.digits;
        std::vector<clsDirA> programs;
        EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 1, 0, programs), static_cast<int32_t>(c.listed)) << c.digits;
        EXPECT_EQ(programs.back().lNumber, c.listed == 50 ? 9999 : 10120);
    }
}

TEST_F(ListingsTest, AProgramLookupStopsAtItsPage) {
    programsUpTo(120);
    // Two blank entries go in and one comes out, so a lookup replaces the caller's list instead of
    // adding to it.
    std::vector<clsDirA> programs{clsDirA{}, clsDirA{}};
    lib.calls.clear();
    EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 1, 2, programs, 25), 1);
    // Program 25 lies within the first page, 1 to 50, so the pages from 51 and 101 are not
    // requested.
    EXPECT_EQ(pageStarts(), std::vector<int32_t>{1});
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].lNumber, 25);

    // Program 1 reads the whole directory; a missing one leaves the caller's entry alone.
    lib.calls.clear();
    EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 1, 2, programs, 1), 1);
    EXPECT_EQ(pageStarts(), (std::vector<int32_t>{1, 51, 101}));
    clsDirA entry;
    entry.sComment = "kept";
    EXPECT_EQ(comm->QelCommLib_GetProgDirEntryA(1, 1, 2, 500, entry), 0);
    EXPECT_EQ(entry.sComment, "kept");
    EXPECT_EQ(comm->QelCommLib_GetProgDirEntryA(1, 1, 2, 77, entry), 1);
    EXPECT_EQ(entry.sComment, "P77");
}

TEST_F(ListingsTest, AFailedDirectoryIsLoggedByTheWorkerAndReportedByTheWrapper) {
    lib.fail("DirectoryA", {1, 0, -16, 0, "Socket error"});
    std::vector<clsDirA> programs;
    EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 2, 0, programs, 7), -1);
    // The worker's line carries 0 and its result, the wrapper's carries 1 and the full argument
    // list. The doubled backslash means the logged text holds a backslash and an n, not a line
    // break.
    EXPECT_EQ(log(), std::vector<LogLine>({{0, "mDirectoryA(2,0,7) (-1)\\nSocket error"},
                                           {1, "QelComm_AllFileDirectoryA(1,2,0,7)\\nSocket error"}}));
    // The failure is logged twice but the user is asked only once.
    EXPECT_EQ(prompt.requests().size(), 1u);
}

TEST_F(ListingsTest, AFolderListingFillsEntriesAndTheFileSizes) {
    lib.folders["//CNC_MEM/USER/"] = {
        FakeTransferLibrary::folderEntry("PATH1"), FakeTransferLibrary::fileEntry("O1", 1, "MAIN"),
        FakeTransferLibrary::folderEntry("PATH2"), FakeTransferLibrary::fileEntry("O2", 2),
        FakeTransferLibrary::fileEntry("O3", 3)};
    std::vector<clsDirB> col;
    EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CNC_MEM/USER/", col), 5);
    ASSERT_EQ(col.size(), 5u);
    EXPECT_EQ(col[0].sName, "PATH1");
    EXPECT_EQ(col[0].nDataKind, 0);
    EXPECT_EQ(col[0].sComment, "");
    EXPECT_EQ(col[0].nYear, 0);
    EXPECT_EQ(col[0].lAttr, 0x10);
    // A file's comment is wrapped in brackets even when it is empty, as the fourth entry shows,
    // while a folder's stays an empty string.
    EXPECT_EQ(col[1].sComment, "(MAIN)");
    EXPECT_EQ(col[1].sOTime, "202603141509");
    EXPECT_EQ(col[1].nSecond, 26);
    EXPECT_EQ(col[3].sComment, "()");
    // Folders take no place in this table: five entries give three sizes, in bytes, and one blank
    // entry that closes the table.
    EXPECT_EQ(comm->state().gCncFileSizes,
              (std::vector<CncFileSize>{{1024, "O1"}, {2048, "O2"}, {3072, "O3"}, {}}));
    EXPECT_EQ(lib.callsOf("DirectoryB"), std::vector<std::string>{"DirectoryB(host;,8193,10,1,//CNC_MEM/USER/,0,2,1,0)"});

    // An empty folder leaves the table of the last listing.
    lib.folders["//CNC_MEM/EMPTY/"] = {};
    col.clear();
    EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CNC_MEM/EMPTY/", col), 0);
    EXPECT_EQ(comm->state().gCncFileSizes.size(), 4u);
}

TEST_F(ListingsTest, ALongFolderIsReadInPagesAndAGrowingOneDoesNotOverrun) {
    std::vector<DirBEntry> entries;
    for (int i = 0; i < 120; ++i) entries.push_back(FakeTransferLibrary::fileEntry("F" + std::to_string(i), i));
    lib.folders["//CNC_MEM/BIG/"] = entries;
    std::vector<clsDirB> col;
    EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 1, 0, "//CNC_MEM/BIG/", col), 120);
    // DirectoryB(node,port,timeout,path,folder,first,...)
    EXPECT_EQ(argOf("DirectoryB", 5), (std::vector<int32_t>{0, 50, 100}));

    // Files added after the counts were read: the table grows and keeps its empty last entry.
    lib.folders["//CNC_MEM/NEW/"] = {FakeTransferLibrary::fileEntry("O1", 1)};
    // The hook adds O2 to O6 while DirectoryB is being called, so the reply holds six files where
    // one had been counted.
    lib.onCall = [&](const std::string& name) {
        if (name == "DirectoryB")
            for (int i = 2; i <= 6; ++i) lib.folders["//CNC_MEM/NEW/"].push_back(FakeTransferLibrary::fileEntry("O" + std::to_string(i), i));
    };
    col.clear();
    EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 1, 0, "//CNC_MEM/NEW/", col), 6);
    // Six files and the blank end make seven. The check must stop the test on failure because the
    // next lines index up to 6.
    ASSERT_EQ(comm->state().gCncFileSizes.size(), 7u);
    EXPECT_EQ(comm->state().gCncFileSizes[5], (CncFileSize{6, "O6"}));
    EXPECT_EQ(comm->state().gCncFileSizes[6], CncFileSize{});
    EXPECT_TRUE(log().empty());
}

TEST_F(ListingsTest, CardAreaFoldersAreListedOnTheCardDriveAndReportedAsGiven) {
    lib.fail("DirectoryInfoB", {1, 0, 5, 0, "The folder does not exist."});
    std::vector<clsDirB> col;
    EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 2, 0, "//CF_BIN/SUB/", col), -1);
    EXPECT_EQ(lib.calls.front(), "DirectoryInfoB(host;,8193,10,1,//MEMCARD/SUB/)");
    // The worker logs the translated path it sent, the wrapper the path its caller gave.
    EXPECT_EQ(log(), std::vector<LogLine>({{0, "mDirectoryB(1,2,0,//MEMCARD/SUB/) (-1)\\nThe folder does not exist."},
                                           {1, "QelComm_AllFileDirectoryB(1,1,2,0,//CF_BIN/SUB/)\\nThe folder does "
                                               "not exist."}}));
    EXPECT_EQ(prompt.requests().size(), 1u);
}

TEST_F(ListingsTest, ASearchFindsOnlyTheExactNameOfTheKindAsked) {
    // A folder and a file share the name O1, so only the kind asked for can tell them apart.
    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::folderEntry("O1"), FakeTransferLibrary::fileEntry("O1", 7)};
    struct Case {
        const char* path;
        bool isFolder;
        int16_t status;
        int16_t kind;
    } cases[] = {
        {"//CNC_MEM/USER/O1", false, 1, 1},
        {"//CNC_MEM/USER/O1", true, 1, 0},
        {"//CNC_MEM/USER/o1", false, 0, -1},
        {"//CNC_MEM/USER/", true, 0, -1},  // an empty name
    };
    for (const Case& c : cases) {
        std::optional<clsDirB> entry = clsDirB{};  // whatever came in is not a find
        EXPECT_EQ(comm->QelComm_GetFileInfoB(1, 1, 1, 1, c.isFolder, c.path, entry), c.status) << c.path;
        EXPECT_EQ(entry.has_value(), c.status == 1);
        if (entry) {
            EXPECT_EQ(entry->nDataKind, c.kind);
        }
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(ListingsTest, TheCardListingSkipsItsOwnFileAndEmptyNamesAndPacksTheSizes) {
    // The card area is set in the session before the listing is asked for.
    foundation::modNcProg_SetMcdAreaKind(session, "//CF_TEXT/");
    for (int i = 0; i < 150; ++i) lib.card.push_back(FakeTransferLibrary::cardFile("P" + std::to_string(i), 100));
    lib.card[3] = FakeTransferLibrary::cardFile("VARDAPRG.BIN", 5000);
    lib.card[7] = FakeTransferLibrary::cardFile("", 0);
    lib.card[0].Size = 1536;
    lib.card[1].Size = 2560;
    std::vector<clsDirB> col;
    // Of 150 card files, the one at position 3 and the nameless one at 7 are left out.
    EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 2, 2, 1, "//CF_TEXT/", col), 148);
    EXPECT_EQ(lib.callsOf("GetMcdFileInfo"),
              (std::vector<std::string>{"GetMcdFileInfo(host;,8193,10,2,0)", "GetMcdFileInfo(host;,8193,10,2,1)"}));
    // Kilobytes, rounded to the nearest with halves to even, never 0.
    EXPECT_EQ(col[0].lSize, 2);
    EXPECT_EQ(col[1].lSize, 2);
    EXPECT_EQ(col[2].lSize, 1);
    EXPECT_EQ(col[2].nDataKind, 1);
    for (const clsDirB& d : col) EXPECT_TRUE(d.sName != "VARDAPRG.BIN" && !d.sName.empty());

    // This table keeps card positions: skipped files leave a blank name in their slot, so P119
    // stays at 119. Its sizes are in kilobytes.
    const auto& table = comm->state().gMcdFileTable;
    ASSERT_EQ(table.size(), 150u);
    EXPECT_EQ(std::string(table[119].Name), "P119");
    EXPECT_EQ(table[3].Name[0], '\0');
    EXPECT_EQ(table[7].Name[0], '\0');
    EXPECT_EQ(table[0].Size, 2);
    const auto& sizes = comm->state().gCncFileSizes;
    ASSERT_EQ(sizes.size(), 150u);
    EXPECT_EQ(sizes[0], (CncFileSize{1536, "P0"}));
    // The size table closes the gaps instead: P4 moves up to 3, and P149, with two files skipped
    // before it, to 147. It still has 150 slots, the spare ones blank, and keeps bytes.
    EXPECT_EQ(sizes[3], (CncFileSize{100, "P4"}));
    EXPECT_EQ(sizes[147], (CncFileSize{100, "P149"}));
    EXPECT_EQ(sizes[148], CncFileSize{});
}

TEST_F(ListingsTest, AFailedCardPageIsNotTheEndOfTheCard) {
    foundation::modNcProg_SetMcdAreaKind(session, "//CF_TEXT/");
    for (int i = 0; i < 120; ++i) lib.card.push_back(FakeTransferLibrary::cardFile("P" + std::to_string(i), 100));
    lib.onCall = [&](const std::string& name) {
        // The call is already in the log when the hook runs, so a count of 2 means the second page
        // is being requested now, and the failure hits that very request.
        if (name == "GetMcdFileInfo" && lib.callsOf("GetMcdFileInfo").size() == 2)
            lib.fail("GetMcdFileInfo", {1, 0, 13, 0, "The card is not ready."});
    };
    std::vector<clsDirB> col;
    // Taking the failed page for the end of the card would return the first page's files as a
    // complete listing; the negative result prevents that.
    EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CF_TEXT/", col), -2);
    EXPECT_EQ(log(), std::vector<LogLine>({{0, "QelComm_McdFileInfo(1) (-2)\\nThe card is not ready."},
                                           {1, "QelComm_AllFileDirectoryB(1,1,2,1,//CF_TEXT/)\\nThe card is not "
                                               "ready."}}));
    EXPECT_EQ(prompt.requests().size(), 1u);
}

}  // namespace
}  // namespace qel::comm::test
