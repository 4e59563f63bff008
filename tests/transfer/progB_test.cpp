// The folder-memory exports: listing, argument limits, the single operations and the
// file transfers, against the simulated CNC on loopback.
#include "progB_fixture.h"
#include "wiretap.h"

#include "noxlib32.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

class ProgBOpsTest : public ProgBTest {};

// A folder path of the given length under PATH1, made of real folder names.
std::string folderPathOfLength(std::size_t length) {
    // PATH1 itself takes 21 bytes. For 209 the loop adds five names of 32 letters with their "/"
    // (21 + 165 = 186), then one of 22 with its "/" (23 more). Each level uses the next letter. A
    // length below 21 returns PATH1 unchanged.
    std::string path = kPath1;
    char letter = 'A';
    while (path.size() < length) {
        const std::size_t room = length - path.size() - 1;  // the name's "/" included
        path += std::string(std::min<std::size_t>(room, 32), letter++) + "/";
    }
    return path;
}

TEST_F(ProgBOpsTest, AFolderIsListedInPagesWithProgramNamesWidened) {
    // Nine folders, a tenth named like a program, and 110 programs make 120 entries: two full
    // pages of 50 and one of 20.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(sim_.makeFolder(kPath1 + "F" + std::to_string(i) + "/"));
    ASSERT_TRUE(sim_.makeFolder(kPath1 + "O500/"));
    for (int32_t n = 1; n <= 110; ++n) putCncProgram(kPath1, n);

    DirBCounts counts{};
    ASSERT_EQ(::DirectoryInfoB(conn(), kPath1.c_str(), &counts), 1) << lastErr().Message;
    EXPECT_EQ(counts.FolderCount, 10);
    EXPECT_EQ(counts.FileCount, 110);

    for (int32_t option : {0, 1}) {
        SCOPED_TRACE(option);
        sim_.clearJournal();
        std::vector<int16_t> pages;
        std::vector<std::string> files, folders;
        int16_t next = 0;
        // One call more than the three needed, so a listing that does not end shows up as a fourth
        // page and not as an endless loop.
        for (int call = 0; call < 4; ++call) {
            DirBRequest request{};
            std::strcpy(request.Path, kPath1.c_str());
            request.ReqNum = next;
            request.SizeKind = 1;
            request.ListType = 1;
            DirBEntry entries[50];
            // Filled with a pattern, so a field that the export leaves unwritten does not pass for
            // a zero or an empty name.
            std::memset(entries, 0x5A, sizeof entries);
            int16_t count = 50;
            ASSERT_EQ(::DirectoryB(conn(), &count, &request, option, entries), 1) << lastErr().Message;
            pages.push_back(count);
            for (int i = 0; i < count; ++i)
                (entries[i].DataKind == 0 ? folders : files).push_back(entries[i].Name);
            // The next request starts at the number of entries already received: 0, then 50, then
            // 100. A page shorter than the 50 asked for is the last.
            next = static_cast<int16_t>(next + count);
            if (count < 50) break;
        }
        EXPECT_EQ(pages, (std::vector<int16_t>{50, 50, 20}));
        ASSERT_EQ(files.size(), 110u);
        // The CNC stores O12. Option 0 widens the number to four digits and option 1 to eight.
        // Index 11 is program 12, since the programs come in the order of their numbers.
        EXPECT_EQ(files[11], option ? "O00000012" : "O0012");
        EXPECT_EQ(files[109], option ? "O00000110" : "O0110");
        ASSERT_EQ(folders.size(), 10u);
        // O500 has the form of a program name but is a folder, so both options leave it alone.
        EXPECT_EQ(folders.back(), "O500");  // never widened
        EXPECT_EQ(args("cnc_rdpdf_alldir"),
                  (std::vector<std::string>{
                      "count=50,path=" + kPath1 + ",req=0,size=1,list=1",
                      "count=50,path=" + kPath1 + ",req=50,size=1,list=1",
                      "count=50,path=" + kPath1 + ",req=100,size=1,list=1"}));
    }
}

// The exports whose arguments fail their checks: kind 3 before any connection.
TEST_F(ProgBOpsTest, ArgumentChecksComeBeforeAnyConnection) {
    const std::string path209 = folderPathOfLength(209);
    // The closing "/" of the 209-byte path is replaced by "B/", which makes it one byte longer
    // while it still ends as a folder path must. Its length is then its only fault.
    const std::string path210 = path209.substr(0, 208) + "B/";
    ASSERT_EQ(path210.size(), 210u);
    // 21 bytes of PATH1 and 221 letters. The rows below use it where a path names a single file,
    // and the 210-byte path where it names a folder.
    const std::string path242 = kPath1 + std::string(221, 'P');
    ASSERT_EQ(path242.size(), 242u);
    // The length of the PC folder is taken off, so the path has exactly 260 bytes wherever the
    // tests keep their files.
    const std::string pc260 = pc_ + "/" + std::string(259 - pc_.size(), 'f');
    ASSERT_EQ(pc260.size(), 260u);
    const std::string pc248 = pc_ + "/" + std::string(247 - pc_.size(), 'f');
    const std::string result = pcPath("result.txt");
    const RetryInfo retry{3, 1};
    const UploadRetryInfo uretry{1, 3, 1};
    const FolderTransferInfo info{0, 3, 1};

    // The call is stored as a function and made later in the loop, so the journal can be cleared
    // right before it. The lambdas hold references to the locals above, which outlive the rows.
    struct Row {
        const char* what;
        std::function<int32_t()> call;
        int32_t userCode, funcCode, libCode;
    };
    // Each row breaks one rule. The code tells which: -3 a missing pointer, -4 a CNC path too
    // long, -5 a drive name too long, -6 a new name too long, -8 a PC path too long, -9 a result
    // file path too long, -11 a CNC folder that is empty or lacks its closing "/", -12 an unknown
    // mode. FuncCode is the export's own code plus 100 throughout, as 20 and 120 for DirectoryB.
    const std::vector<Row> rows = {
        {"DirectoryB without entries",
         [&] {
             // The count is valid, so the missing entries are the only thing to refuse.
             int16_t count = 1;
             DirBRequest r{};
             std::strcpy(r.Path, kPath1.c_str());
             return ::DirectoryB(conn(), &count, &r, 0, nullptr);
         },
         20, 120, -3},
        {"DirectoryB with a path of 210",
         [&] {
             int16_t count = 1;
             DirBRequest r{};
             std::strcpy(r.Path, path210.c_str());
             DirBEntry e[1];
             return ::DirectoryB(conn(), &count, &r, 0, e);
         },
         20, 120, -4},
        {"DirectoryInfoB without counts", [&] { return ::DirectoryInfoB(conn(), kPath1.c_str(), nullptr); },
         27, 127, -3},
        {"DirectoryInfoB with 210",
         [&] {
             DirBCounts c{};
             return ::DirectoryInfoB(conn(), path210.c_str(), &c);
         },
         27, 127, -4},
        {"DownloadB type 0, path 242",
         [&] { return ::DownloadB(conn(), 0, pcPath("a.nc").c_str(), path242.c_str(), &retry); }, 21, 121, -4},
        {"DownloadB PC file 260", [&] { return ::DownloadB(conn(), 0, pc260.c_str(), kPath1.c_str(), &retry); },
         21, 121, -8},
        {"DownloadBEx without retry",
         [&] { return ::DownloadBEx(conn(), 0, pcPath("a.nc").c_str(), kPath1.c_str(), nullptr); }, 22, 122, -3},
        {"UploadB without PC file", [&] { return ::UploadB(conn(), 0, nullptr, kPath1.c_str(), &uretry); },
         23, 123, -3},
        {"UploadBEx type 0, path 242",
         [&] { return ::UploadBEx(conn(), 0, pcPath("a.nc").c_str(), path242.c_str(), &uretry); }, 24, 124, -4},
        {"DeleteB without path", [&] { return ::DeleteB(conn(), nullptr, 0); }, 25, 125, -3},
        {"DeleteB mode 2", [&] { return ::DeleteB(conn(), kPath1.c_str(), 2); }, 25, 125, -12},
        {"DeleteB mode 0, 242", [&] { return ::DeleteB(conn(), path242.c_str(), 0); }, 25, 125, -4},
        {"DeleteB mode 1, 210", [&] { return ::DeleteB(conn(), path210.c_str(), 1); }, 25, 125, -4},
        {"EnumDriveB without names",
         [&] {
             int32_t n = 0;
             return ::EnumDriveB(conn(), &n, nullptr);
         },
         28, 128, -3},
        {"ReadDriveInfoB drive of 9",
         [&] {
             DriveUsage u{};
             return ::ReadDriveInfoB(conn(), "CNC_MEMXY", 1, &u);
         },
         29, 129, -5},
        {"ReadDriveInfoB without usage", [&] { return ::ReadDriveInfoB(conn(), "CNC_MEM", 1, nullptr); }, 29,
         129, -3},
        {"ReadCurrDirB without record", [&] { return ::ReadCurrDirB(conn(), 3, nullptr); }, 30, 130, -3},
        {"ReadProgNumB without path", [&] { return ::ReadProgNumB(conn(), 0, nullptr); }, 31, 131, -3},
        {"CreateFileB 242", [&] { return ::CreateFileB(conn(), path242.c_str()); }, 32, 132, -4},
        {"RenameFileB without new name", [&] { return ::RenameFileB(conn(), kPath1.c_str(), nullptr); }, 33, 133,
         -3},
        {"RenameFileB new name 33",
         [&] { return ::RenameFileB(conn(), (kPath1 + "O12").c_str(), std::string(33, 'N').c_str()); }, 33,
         133, -6},
        {"RenameFileB path 242", [&] { return ::RenameFileB(conn(), path242.c_str(), "O13"); }, 33, 133, -4},
        {"UploadFolderB without info",
         [&] { return ::UploadFolderB(conn(), kPath1.c_str(), pc_.c_str(), nullptr, result.c_str()); }, 35, 135,
         -3},
        {"UploadFolderB CNC folder 210",
         [&] { return ::UploadFolderB(conn(), path210.c_str(), pc_.c_str(), &info, result.c_str()); }, 35, 135,
         -4},
        {"UploadFolderB PC folder 248",
         [&] { return ::UploadFolderB(conn(), kPath1.c_str(), pc248.c_str(), &info, result.c_str()); }, 35, 135,
         -8},
        {"UploadFolderBEx result file 260",
         [&] { return ::UploadFolderBEx(conn(), kPath1.c_str(), pc_.c_str(), &info, pc260.c_str()); }, 36, 136,
         -9},
        {"UploadFolderB without a trailing /",
         [&] {
             // The same folder as PATH1 without its last "/".
             return ::UploadFolderB(conn(), "//CNC_MEM/USER/PATH1", pc_.c_str(), &info, result.c_str());
         },
         35, 135, -11},
        {"UploadFolderB empty CNC folder",
         [&] { return ::UploadFolderB(conn(), "", pc_.c_str(), &info, result.c_str()); }, 35, 135, -11},
        {"DownloadFolderB PC folder 260",
         [&] { return ::DownloadFolderB(conn(), kPath1.c_str(), pc260.c_str(), &info, result.c_str()); }, 37,
         137, -8},
        {"DownloadFolderBEx without a trailing /",
         [&] { return ::DownloadFolderBEx(conn(), "//CNC_MEM/USER/PATH1", pc_.c_str(), &info, nullptr); }, 38,
         138, -11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim_.clearJournal();
        // The exports that start a job return 0 here as well: a bad argument is refused in the
        // call itself, and there is no job to wait for or free.
        EXPECT_EQ(row.call(), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.UserFuncCode, row.userCode);
        EXPECT_EQ(e.FuncCode, row.funcCode);
        EXPECT_EQ(e.LibCode, row.libCode);
        EXPECT_NE(e.Message[0], '\0');
        EXPECT_TRUE(noSession());
        // A refused folder transfer does not create its result file either.
        EXPECT_FALSE(qel::test::fileExists(result));
    }
    // Checked once more after all rows, from the CNC's side: no session is left.
    EXPECT_EQ(sim_.sessions().size(), 0u);
}

// The values right at the limits pass their checks and reach the CNC.
TEST_F(ProgBOpsTest, ValuesAtTheLimitsReachTheCnc) {
    // One byte less than the length refused above. The folder really exists with a program in it,
    // so the listing has something to return and an empty answer cannot pass.
    const std::string path209 = folderPathOfLength(209);
    ASSERT_EQ(path209.size(), 209u);
    ASSERT_TRUE(sim_.makeFolder(path209));
    putCncProgram(path209, 5);
    {
        int16_t count = 10;
        DirBRequest r{};
        std::strcpy(r.Path, path209.c_str());
        DirBEntry e[10];
        ASSERT_EQ(::DirectoryB(conn(), &count, &r, 0, e), 1) << lastErr().Message;
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(e[0].Name, "O0005");
    }
    {
        putCncProgram(kPath1, 12);
        // 32 letters is the longest new name taken; the argument test has 33 refused.
        const std::string name32(32, 'N');
        ASSERT_EQ(::RenameFileB(conn(), (kPath1 + "O0012").c_str(), name32.c_str()), 1) << lastErr().Message;
        EXPECT_TRUE(sim_.file(kPath1 + name32).has_value());
    }
    {
        // A data kind's path is not measured: it is cut to 241 bytes for the start.
        cncsim::Config cfg = sim_.config();
        cfg.setData(1, "G10P1X0\n");
        sim_.configure(cfg);
        // 21 bytes of PATH1, 220 letters and the two bytes of the last character make 243. The
        // first 241 end right before that character, so the folder handed over holds no half of
        // it. For kind 0 a path of 242 is already refused.
        const std::string path242 = kPath1 + std::string(220, 'P') + "\xC3\xA9";  // é across 241
        ASSERT_EQ(path242.size(), 243u);
        const std::string file = writePc("data.txt", "G10P1X2\n%");
        const RetryInfo retry{3, 1};
        sim_.clearJournal();
        ASSERT_EQ(::DownloadB(conn(), 1, file.c_str(), path242.c_str(), &retry), 1) << lastErr().Message;
        EXPECT_EQ(args("cnc_dwnstart4"),
                  std::vector<std::string>{"type=1,folder=" + kPath1 + std::string(220, 'P')});
        // The data sent has replaced what was set above, so the cut path did not keep the transfer
        // from its end.
        EXPECT_EQ(sim_.data(1, 1), std::optional<std::string>("G10P1X2\n"));
    }
}

TEST_F(ProgBOpsTest, DeleteRemovesAFolderTreeOnlyWhenAskedTo) {
    const std::string tree = kPath1 + "TREE/";
    ASSERT_TRUE(sim_.makeFolder(tree + "SUB1/"));
    ASSERT_TRUE(sim_.makeFolder(tree + "SUB2/"));
    putCncProgram(tree + "SUB1/", 1);
    putCncProgram(tree + "SUB2/", 2);
    // With the two sub-folders this makes 250 entries directly in the tree, enough for two full
    // listings of 100 and a third of 50.
    for (int32_t n = 1; n <= 248; ++n) putCncProgram(tree, n);
    putCncProgram(kPath1, 12);
    putCncProgram(kPath1, 13);

    // Mode 0 is the plain delete of the path: the CNC refuses a folder that is not empty.
    sim_.clearJournal();
    EXPECT_EQ(::DeleteB(conn(), tree.c_str(), 0), 0);
    EXPECT_EQ(lastErr().ErrKind, 1);
    // One delete call and no listing: mode 0 does not look into the folder.
    EXPECT_EQ(transferCalls(), std::vector<std::string>{"cnc_pdf_del"});

    // Mode 1 on a file deletes that file alone.
    sim_.clearJournal();
    ASSERT_EQ(::DeleteB(conn(), (kPath1 + "O0012").c_str(), 1), 1) << lastErr().Message;
    EXPECT_FALSE(sim_.file(kPath1 + "O12").has_value());
    EXPECT_TRUE(sim_.file(kPath1 + "O13").has_value());
    // The path was given as O0012 and goes out as O12, the name the CNC has stored. O13 beside it
    // stays.
    EXPECT_EQ(args("cnc_pdf_del"), std::vector<std::string>{"path=" + kPath1 + "O12"});

    // Mode 1 on a folder deletes it with everything in it, 100 entries at a time.
    sim_.clearJournal();
    ASSERT_EQ(::DeleteB(conn(), tree.c_str(), 1), 1) << lastErr().Message;
    EXPECT_EQ(sim_.list(kPath1), (std::vector<std::string>{"O13"}));
    // Only the listings of the tree itself are kept. The comma after the path leaves out those of
    // SUB1 and SUB2, whose paths go on after the same beginning. Of each, the part up to the first
    // comma is the count.
    std::vector<std::string> treeListings;
    for (const std::string& a : args("cnc_rdpdf_alldir"))
        if (a.find("path=" + tree + ",") != std::string::npos) treeListings.push_back(a.substr(0, a.find(',')));
    EXPECT_EQ(treeListings, (std::vector<std::string>{"count=100", "count=100", "count=50"}));
}

// The calling program ends while an export is under way (the CNC library's check says so once
// the connection is made): whether the export runs on the caller's thread or as a job on the
// library's own, and however many requests it would make, the CNC hears only the goodbye after
// the hello, and the export ends with the lost line's record.
TEST_F(ProgBOpsTest, OnceTheProgramEndsAnExportAsksNothingMoreButTheGoodbye) {
    // The tree and the long file give the delete and the download many requests to make, so a
    // missed check would show in the journal as further calls.
    const std::string tree = kPath1 + "TREE/";
    ASSERT_TRUE(sim_.makeFolder(tree + "SUB/"));
    for (int32_t n = 1; n <= 20; ++n) putCncProgram(tree, n);
    const std::string file = writePc("O300.nc", programText("O300", 2000));
    // The program ends once the CNC has taken a hello since the row began.
    struct EndsAfterHello {
        // The library calls the check with the pointer it was given, so the function is static and
        // gets its state through self. It returns 1 from the first hello in the journal onward and
        // 0 before, which lets the connection be made first.
        const cncsim::Sim* sim;
        uint64_t after = 0;
        static int check(void* self) {
            auto* e = static_cast<EndsAfterHello*>(self);
            for (const cncsim::JournalEntry& j : e->sim->journal())
                if (j.index > e->after && j.call == "hello") return 1;
            return 0;
        }
    } ends{&sim_};
    const RetryInfo retry{3, 1};
    // Each row makes its export fail and returns the error record: the first two from the caller's
    // last error, the job's from its own end record.
    const std::vector<std::pair<const char*, std::function<CommErrInfo()>>> rows = {
        {"a listing",
         [&] {
             DirBCounts counts{};
             EXPECT_EQ(::DirectoryInfoB(conn(), kPath1.c_str(), &counts), 0);
             return lastErr();
         }},
        {"a folder's delete",
         [&] {
             EXPECT_EQ(::DeleteB(conn(), tree.c_str(), 1), 0);
             return lastErr();
         }},
        {"a download's job",
         [&] {
             const int32_t id = ::DownloadBEx(conn(), 0, file.c_str(), kPath1.c_str(), &retry);
             EXPECT_GT(id, 0);
             const JobEnd end = waitJob(id);
             EXPECT_EQ(end.state, 2);
             // The job is waited for and freed inside the row, so it is over before the check is
             // taken away.
             EXPECT_EQ(::FreeID(id), 1);
             return end.info;
         }},
    };
    for (const auto& [what, run] : rows) {
        SCOPED_TRACE(what);
        sim_.clearJournal();
        // With the journal cleared just before, the first hello found belongs to this row.
        ends.after = 0;
        cnc_setendcheck(&EndsAfterHello::check, &ends);
        const CommErrInfo err = run();
        // Removed as soon as the row is done: the check points to a local of this test and must
        // not be called after it ends, and left in place it would cut off later connections too.
        cnc_setendcheck(nullptr, nullptr);
        EXPECT_TRUE(IsLinkLostError(err.ErrKind, err.MainCode)) << err.ErrKind << " " << err.MainCode;
        std::vector<std::string> asked;
        for (const cncsim::JournalEntry& e : sim_.journal()) asked.push_back(e.call);
        // The hello and the release of the handle, with no request between them.
        EXPECT_EQ(asked, (std::vector<std::string>{"hello", "cnc_freelibhndl"}));
        // The delete, too, was stopped before it removed anything.
        EXPECT_TRUE(sim_.file(tree + "O1").has_value());
    }
}

TEST_F(ProgBOpsTest, ARecursiveDeleteSendsNoListedNameBack) {
    const std::string tree = kPath1 + "TREE/";
    cncsim::FileData data;
    data.bytes = "O9\nM30\n";
    struct Raw {
        std::string name;
        bool folder;
        std::string shown;  // as the record names it
    };
    // Names a listing may hold but a delete must not use. "." and ".." stand for the folder itself
    // and the one above; from SUB, "x/../../escdir" leads to an entry of TREE; the last holds a
    // line end, which the record shows as "?".
    for (const Raw& r : {Raw{".", true, "."}, Raw{"..", true, ".."}, Raw{"x/../../escdir", false, "x/../../escdir"},
                         Raw{"A\nB", false, "A?B"}}) {
        SCOPED_TRACE(r.shown);
        // Each row starts from fresh storage, since the delete before may have removed part of the
        // tree and its odd entry is still there.
        sim_.resetStorage();
        ASSERT_TRUE(sim_.makeFolder(tree + "SUB/"));
        putCncProgram(tree, 1);
        ASSERT_TRUE(sim_.putRawEntry(tree + "SUB/", r.name, data, r.folder));
        sim_.clearJournal();
        EXPECT_EQ(::DeleteB(conn(), tree.c_str(), 1), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        // -7 is the code for a wrong name format, here given for a name that came from the CNC and
        // not from the caller.
        EXPECT_EQ(e.LibCode, -7);
        EXPECT_EQ(e.FuncCode, 904);
        EXPECT_NE(std::string(e.Message).find("The format of file/folder name is wrong"), std::string::npos)
            << e.Message;
        EXPECT_STREQ(e.CncName, (tree + "SUB/" + r.shown).c_str());
        // Nothing of the name went back to the CNC; the folder holding it stays.
        for (const auto& j : sim_.journal())
            EXPECT_EQ(j.args.find(tree + "SUB/" + r.name), std::string::npos) << j.call << " " << j.args;
        // An entry that is skipped must keep its folder: SUB is not empty, so it cannot have been
        // deleted.
        EXPECT_FALSE(sim_.list(tree + "SUB/").empty());
    }
}

TEST_F(ProgBOpsTest, CreateRenameAndSelectTakeProgramNamesWithoutZeros) {
    // The closing "/" makes the new entry a folder; the same call without it, two lines down,
    // makes a program file.
    ASSERT_EQ(::CreateFileB(conn(), (kPath1 + "NEW/").c_str()), 1) << lastErr().Message;
    EXPECT_EQ(sim_.list(kPath1), (std::vector<std::string>{"NEW/"}));
    ASSERT_EQ(::CreateFileB(conn(), (kPath1 + "NEW/O0012").c_str()), 1) << lastErr().Message;
    EXPECT_EQ(sim_.list(kPath1 + "NEW/"), (std::vector<std::string>{"O12"}));

    sim_.clearJournal();
    // Both names lose their zeros, the old one inside its path and the new one on its own.
    ASSERT_EQ(::RenameFileB(conn(), (kPath1 + "NEW/O0012").c_str(), "O0013"), 1) << lastErr().Message;
    EXPECT_EQ(args("cnc_pdf_rename"), std::vector<std::string>{"path=" + kPath1 + "NEW/O12,name=O13"});
    EXPECT_EQ(sim_.list(kPath1 + "NEW/"), (std::vector<std::string>{"O13"}));

    ASSERT_EQ(::SelectB(conn(), (kPath1 + "NEW/O13").c_str()), 1) << lastErr().Message;
    EXPECT_EQ(sim_.mainPath(1), kPath1 + "NEW/O13");

    // A refusal of the CNC names the path.
    EXPECT_EQ(::CreateFileB(conn(), (kPath1 + "NEW/").c_str()), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.FuncCode, 237);
    EXPECT_EQ(e.UserFuncCode, 32);
    EXPECT_STREQ(e.CncName, (kPath1 + "NEW/").c_str());
}

TEST_F(ProgBOpsTest, CurrentFoldersFillOnlyWhatIsAskedFor) {
    ASSERT_TRUE(sim_.makeFolder(kPath1 + "FORE/"));
    ASSERT_TRUE(sim_.makeFolder(kPath1 + "BACK/"));
    sim_.setCurrentFolders(1, kPath1 + "FORE/", kPath1 + "BACK/");
    struct Case {
        int16_t type;
        bool fore, back;
        std::vector<std::string> calls;
    };
    // Type 3 asks for both folders with two calls, type 2 before type 1. Type 0 still makes its
    // call and succeeds, but fills neither field.
    for (const Case& c : {Case{3, true, true, {"type=2", "type=1"}}, Case{1, true, false, {"type=1"}},
                          Case{2, false, true, {"type=2"}}, Case{0, false, false, {"type=0"}}}) {
        SCOPED_TRACE(c.type);
        sim_.clearJournal();
        CurrDirB dirs;
        // The filler makes a field that was not asked for recognizable: it has to keep all of its
        // "#" characters.
        std::memset(&dirs, '#', sizeof dirs);
        EXPECT_EQ(::ReadCurrDirB(conn(), c.type, &dirs), 1);
        const std::string fore(dirs.ForeDir, sizeof dirs.ForeDir);
        const std::string back(dirs.BackDir, sizeof dirs.BackDir);
        // A filled field is compared over its full 212 bytes: 21 of PATH1, 5 of the folder name
        // and 186 zeros. No filler may be left behind the text.
        EXPECT_EQ(fore, c.fore ? kPath1 + "FORE/" + std::string(212 - kPath1.size() - 5, '\0')
                               : std::string(212, '#'));
        EXPECT_EQ(back, c.back ? kPath1 + "BACK/" + std::string(212 - kPath1.size() - 5, '\0')
                               : std::string(212, '#'));
        EXPECT_EQ(args("cnc_rdpdf_curdir"), c.calls);
    }
}

TEST_F(ProgBOpsTest, TheMainProgramsPathIsWidenedAndFillsItsBuffer) {
    putCncProgram(kPath1, 12);
    sim_.setMainPath(1, kPath1 + "O12");
    for (int32_t option : {0, 1}) {
        SCOPED_TRACE(option);
        char buffer[260];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(::ReadProgNumB(conn(), option, buffer), 1) << lastErr().Message;
        EXPECT_STREQ(buffer, (kPath1 + (option ? "O00000012" : "O0012")).c_str());
        // The export may write into the first 244 bytes at most; the 16 behind them keep their
        // filler.
        EXPECT_EQ(std::string(buffer + 244, 16), std::string(16, '#'));
    }
}

TEST_F(ProgBOpsTest, DrivesAndTheirUsage) {
    // 192 bytes for the list and 8 guard bytes behind it, which show a write past the end.
    char names[192 + 8];
    std::memset(names, ' ', 192);
    std::memset(names + 192, '#', 8);
    int32_t count = 0;
    ASSERT_EQ(::EnumDriveB(conn(), &count, names), 1) << lastErr().Message;
    EXPECT_EQ(count, 1);
    // The length is given because the literal has a zero inside: the list ends with ";" and then a
    // zero.
    EXPECT_EQ(std::string(names, 9), std::string("CNC_MEM;\0", 9));

    // A CNC with 16 drives of 11 characters fills the 192 bytes exactly, and no more.
    WireTap tap(port_);
    // The relay replaces the CNC's answer by one with 16 drives. Each name has 11 characters
    // ("DRIVE" and six digits) and takes 12 with its ";", so 16 of them fill the 192 bytes.
    tap.rewriteReplies(cncsim::op::RdPdfDrive, [](std::string& payload, int16_t&) {
        nox::DriveList list{};
        list.count = 16;
        for (int i = 0; i < 16; ++i) {
            std::snprintf(list.names[i], sizeof list.names[i], "DRIVE%06d", i);
        }
        payload.assign(reinterpret_cast<const char*>(&list), sizeof list);
    });
    std::memset(names, ' ', 192);
    std::memset(names + 192, '#', 8);
    ASSERT_EQ(::EnumDriveB(conn(tap.port()), &count, names), 1) << lastErr().Message;
    EXPECT_EQ(count, 16);
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "DRIVE%06d;", i);
        expected += n;
    }
    ASSERT_EQ(expected.size(), 192u);
    // No room is left for a closing zero, and none may be written: the first guard byte would show
    // it.
    EXPECT_EQ(std::string(names, 192), expected);
    EXPECT_EQ(std::string(names + 192, 8), std::string(8, '#'));

    putCncProgram(kPath1, 1);
    putCncProgram(kPath1, 2);
    DriveUsage usage{};
    // Over the direct connection again, since the relay still answers with its made-up drives.
    ASSERT_EQ(::ReadDriveInfoB(conn(), "CNC_MEM", 1, &usage), 1) << lastErr().Message;
    EXPECT_EQ(usage.UsedCount, 2);
    // The limit of 2000 programs is the one the fixture sets for its machine.
    EXPECT_EQ(usage.TotalCount, 2000);
    EXPECT_EQ(usage.TotalSize, 8 << 20);
    // An unknown drive is refused by the CNC itself (kind 1), and the message repeats the name
    // that was asked for.
    EXPECT_EQ(::ReadDriveInfoB(conn(), "NONE", 1, &usage), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_NE(std::string(e.Message).find("NONE"), std::string::npos) << e.Message;
}

TEST_F(ProgBOpsTest, CheckFileNameBLeavesTheLastRecordAsItWas) {
    // Mode 2 fails the argument check, which leaves an error record for the two calls below to
    // preserve.
    EXPECT_EQ(::DeleteB(conn(), kPath1.c_str(), 2), 0);
    const CommErrInfo before = lastErr();
    sim_.clearJournal();
    EXPECT_EQ(::CheckFileNameB(1, 2), 0);
    EXPECT_EQ(::CheckFileNameB(-1, 0x7FFFFFFF), 0);
    const CommErrInfo after = lastErr();
    // The whole record is compared byte by byte, so a change in any of its fields shows.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_TRUE(sim_.journal().empty());
}

// ---- transfers ----

class ProgBTransferTest : public ProgBTest {};

// The stream always begins with a LF. A leading "%" line and a leading 0x8A are dropped, the text
// is cut right after the next "%", and a "%" is added if there is none. Thus "%", CR LF, O100(CUT)
// and so on goes out as LF, O100(CUT) and so on up to the second "%", without the CR LF behind it.
TEST_F(ProgBTransferTest, TheCncReceivesTheFileCutAtItsEndMark) {
    struct CutCase {
        const char* what;
        std::string file;
        std::string sent;
        std::optional<std::string> stored;  // O100's text on the CNC
    };
    // The CR characters are sent as they are and are missing only from the stored text. The empty
    // file still sends LF and "%", and no program comes of it. In the last row the cut falls
    // inside the comment: the first "%" counts wherever it stands.
    const std::vector<CutCase> cases = {
        {"framed by % with CR LF", "%\r\nO100(CUT)\r\nG01X10\r\nM30\r\n%\r\n",
         "\nO100(CUT)\r\nG01X10\r\nM30\r\n%", "O100(CUT)\nG01X10\nM30\n"},
        {"without %", "O100\nG0X1\nM30\n", "\nO100\nG0X1\nM30\n%", "O100\nG0X1\nM30\n"},
        {"empty", "", "\n%", std::nullopt},
        {"a leading 0x8A", "\x8A" "O100\nM30\n%", "\nO100\nM30\n%", "O100\nM30\n"},
        {"two programs", "%\nO100\nM30\n%\nO106\nM30\n%\n", "\nO100\nM30\n%", "O100\nM30\n"},
        {"% in a comment", "O100(50% FEED)\nG1X1\nM30\n%", "\nO100(50%", "O100(50\n"},
    };
    // The same files are sent three times: undisturbed, with blocks taken only in part, and with
    // every third block call answered busy. What the CNC accepts has to be the same each time,
    // with nothing lost or sent twice.
    enum class Mode { Plain, Partial, BusyEveryThird };
    for (Mode mode : {Mode::Plain, Mode::Partial, Mode::BusyEveryThird}) {
        sim_.clearFaults();
        if (mode == Mode::Partial)
            sim_.addFault({cncsim::FaultKind::Partial, cncsim::FaultScope::opcode(cncsim::op::Download4),
                           cncsim::FaultTrigger::always(), 3});
        if (mode == Mode::BusyEveryThird)
            sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Download4),
                           cncsim::FaultTrigger::everyNth(3)});
        for (const CutCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(static_cast<int>(mode)));
            // Without this the O100 of the row before would still be stored, and the empty file
            // would seem to have made a program.
            sim_.resetStorage();
            sim_.clearJournal();
            const std::string file = writePc("cut.nc", c.file);
            const RetryInfo retry{3, 0};
            // A new relay for each row, so the bytes it collected as accepted belong to this
            // download alone.
            WireTap tap(port_, cncsim::op::Download4);
            ASSERT_EQ(::DownloadB(conn(tap.port()), 0, file.c_str(), kPath1.c_str(), &retry), 1)
                << lastErr().Message;
            EXPECT_EQ(tap.accepted(), c.sent);
            // Left empty if the CNC has no O100, which is what the empty file expects.
            std::optional<std::string> stored;
            if (auto f = sim_.file(kPath1 + "O100")) stored = f->bytes;
            EXPECT_EQ(stored, c.stored);
            EXPECT_EQ(args("cnc_dwnstart4"), std::vector<std::string>{"type=0,folder=" + kPath1});
            EXPECT_EQ(transferCalls().back(), "cnc_dwnend4");
        }
    }
}

TEST_F(ProgBTransferTest, DownloadBlocksAreAtMost16384Bytes) {
    std::string text = "O200\n";
    // More than three full blocks (3 x 16384 is 49152), so the file needs at least four calls.
    for (int i = 0; text.size() < 50000; ++i) text += "G01X" + std::to_string(i) + "Y1\n";
    text += "M30\n";
    const std::string file = writePc("big.nc", text + "%");
    const RetryInfo retry{3, 1};
    ASSERT_EQ(::DownloadB(conn(), 0, file.c_str(), kPath1.c_str(), &retry), 1) << lastErr().Message;
    EXPECT_EQ(sim_.file(kPath1 + "O200")->bytes, text);
    int largest = 0;
    // The journal shows "length=" and the number; the 7 characters in front are skipped.
    for (const std::string& a : args("cnc_download4")) largest = std::max(largest, std::stoi(a.substr(7)));
    // Equal, not just at most: full blocks are really used. The fixture sets receive_buffer to
    // 65536, well above a block.
    EXPECT_EQ(largest, 16384);
}

TEST_F(ProgBTransferTest, ADownloadWithoutAPathHandsNoneToTheCnc) {
    const std::string file = writePc("O1.nc", "O1\nM30\n%");
    const RetryInfo retry{3, 1};
    // Without a path, kind 0 is not refused with -3 as a missing PC file is. The CNC gets the null
    // folder and refuses the transfer itself, after which the transfer is still closed.
    EXPECT_EQ(::DownloadB(conn(), 0, file.c_str(), nullptr, &retry), 0);
    EXPECT_EQ(args("cnc_dwnstart4"), std::vector<std::string>{"type=0,folder=NULL"});
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.FuncCode, 221);
    EXPECT_EQ(e.UserFuncCode, 21);
    EXPECT_EQ(transferCalls().back(), "cnc_dwnend4");
}

class ProgBStrictTest : public ProgBTest {
protected:
    cncsim::Config machine() const override {
        cncsim::Config c = ProgBTest::machine();
        // The strict machine is used to show that the library itself takes the zeros off the name.
        c.strict_names = true;
        return c;
    }
};

TEST_F(ProgBStrictTest, AnUploadAsksForTheProgramWithoutZeros) {
    const std::string text = programText("O12(STRICT)", 5);
    putCnc(kPath1 + "O12", text);
    // The PC file keeps the zeros in its name; only the name sent to the CNC loses them.
    const std::string file = pcPath("O0012");
    const UploadRetryInfo retry{0, 3, 1};
    ASSERT_EQ(::UploadB(conn(), 0, file.c_str(), (kPath1 + "O0012").c_str(), &retry), 1) << lastErr().Message;
    EXPECT_EQ(args("cnc_upstart4"), std::vector<std::string>{"type=0,path=" + kPath1 + "O12"});
    EXPECT_EQ(qel::test::readFile(file), uploadStream(text));
    const auto calls = transferCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "cnc_rdpdf_inf");  // the drive's size bounds what may come
    EXPECT_EQ(calls[1], "cnc_upstart4");
    // The drive is taken from the first part of the program's path.
    EXPECT_EQ(args("cnc_rdpdf_inf"), std::vector<std::string>{"drive=CNC_MEM,kind=1"});
    EXPECT_EQ(calls.back(), "cnc_upend4");
    // 1024 bytes asked for each time.
    for (const std::string& a : args("cnc_upload4")) EXPECT_EQ(a, "length=1024");
}

TEST_F(ProgBTransferTest, AReplacedFileIsReplacedOnlyByACompleteOne) {
    const std::string text = programText("O40", 3);
    putCnc(kPath1 + "O40", text);
    auto leftovers = [&] { return namesStartingWith(pc_, "QelComm"); };
    struct Case {
        const char* what;
        std::optional<cncsim::FaultKind> fault;
        int32_t options;
        bool ok;
        // For kind 1 the code is compared with MainCode, for kind 100 with LibCode. Kind 0 checks
        // neither.
        int32_t kind, code;  // the failure's kind and main or library code
    };
    for (const Case& c : {Case{"truncated", cncsim::FaultKind::TruncateUpload, 1, false, 1, -2},
                          Case{"dropped", cncsim::FaultKind::Drop, 1, false, 1, -16},
                          Case{"not to be replaced", std::nullopt, 0, false, 100, -12},
                          Case{"replaced", std::nullopt, 1, true, 0, 0}}) {
        SCOPED_TRACE(c.what);
        sim_.clearFaults();
        sim_.clearJournal();
        if (c.fault)
            sim_.addFault({*c.fault, cncsim::FaultScope::opcode(cncsim::op::Upload4),
                           cncsim::FaultTrigger::always()});
        // Written anew for each row, so every upload finds the old content in its place.
        const std::string file = writePc("O0040", "OLD CONTENT\n");
        const UploadRetryInfo retry{c.options, 3, 1};
        EXPECT_EQ(::UploadB(conn(), 0, file.c_str(), (kPath1 + "O0040").c_str(), &retry), c.ok ? 1 : 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, c.kind) << e.Message;
        if (c.kind == 1) {
            EXPECT_EQ(e.MainCode, c.code);
            EXPECT_EQ(e.FuncCode, 225);
        }
        if (c.kind == 100) {
            EXPECT_EQ(e.LibCode, c.code);
            EXPECT_EQ(e.FuncCode, 123);
            // The refusal comes before the CNC is asked to start.
            EXPECT_EQ(calls("cnc_upstart4"), 0);
        }
        // The old content stays whole after each failure, even one that comes after part of the
        // program has arrived.
        EXPECT_EQ(qel::test::readFile(file), c.ok ? uploadStream(text) : "OLD CONTENT\n");
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(ProgBTransferTest, JobsReportTheirProgressAndTheWorkersCodes) {
    // Download: the total comes with the first report, before the CNC is asked.
    std::string text = "O300\n";
    while (text.size() < 40000) text += "G01X1Y2Z3\n";
    text += "M30\n";
    // The file has no "%", so one is added when it is sent, as is the LF in front. Neither counts:
    // the bytes moved end exactly at the file's size.
    const std::string file = writePc("O300.nc", text);
    sim_.addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(cncsim::op::DwnStart4),
                   cncsim::FaultTrigger::always(), 1000});  // a wide window to see (size, 0)
    const RetryInfo retry{3, 1};
    int32_t id = ::DownloadBEx(conn(), 0, file.c_str(), kPath1.c_str(), &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    bool sawStart = false, totalHeld = true;
    JobEnd end = waitJob(id, [&](const TransSizeInfo& s) {
        // Seen only if a poll falls between the first report and the first block, which is why the
        // start is delayed.
        if (s.FileBytes == static_cast<int32_t>(text.size()) && s.TransBytes == 0) sawStart = true;
        // Once bytes have moved, the total must be there and stay the same.
        if (s.TransBytes > 0 && s.FileBytes != static_cast<int32_t>(text.size())) totalHeld = false;
    });
    EXPECT_EQ(end.state, 1) << end.info.Message;
    EXPECT_TRUE(sawStart);
    EXPECT_TRUE(totalHeld);
    EXPECT_EQ(end.size.FileBytes, static_cast<int32_t>(text.size()));
    EXPECT_EQ(end.size.TransBytes, static_cast<int32_t>(text.size()));
    EXPECT_EQ(end.info.UserFuncCode, 22);
    EXPECT_EQ(::FreeID(id), 1);
    // The delay would otherwise slow down the later downloads of this test as well.
    sim_.clearFaults();

    // Upload: no total, and every byte received counted.
    const std::string up = pcPath("O0300");
    const UploadRetryInfo uretry{0, 3, 1};
    id = ::UploadBEx(conn(), 0, up.c_str(), (kPath1 + "O0300").c_str(), &uretry);
    ASSERT_GT(id, 0) << lastErr().Message;
    bool totalZero = true;
    end = waitJob(id, [&](const TransSizeInfo& s) {
        if (s.FileBytes != 0) totalZero = false;
    });
    EXPECT_EQ(end.state, 1) << end.info.Message;
    EXPECT_TRUE(totalZero);
    EXPECT_EQ(end.size.FileBytes, 0);
    // Here the framing does count: the program's size and 3 bytes more, the same as in the file
    // written.
    EXPECT_EQ(end.size.TransBytes, static_cast<int32_t>(uploadStream(text).size()));
    EXPECT_EQ(qel::test::readFile(up), uploadStream(text));
    EXPECT_EQ(::FreeID(id), 1);

    // The size is that of the file named, never of one a pattern would find.
    qel::test::writeFile(pcPath("a*b"), "O301\nM30\n%");
    // As a pattern, a*b would also fit this file of 5002 bytes. The job has to report 10, the size
    // of the file that really bears the name.
    qel::test::writeFile(pcPath("axxb"), std::string(5000, 'G') + "\n%");
    id = ::DownloadBEx(conn(), 0, pcPath("a*b").c_str(), kPath1.c_str(), &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    end = waitJob(id);
    EXPECT_EQ(end.state, 1) << end.info.Message;
    EXPECT_EQ(end.size.FileBytes, 10);
    EXPECT_EQ(end.size.TransBytes, 10);
    EXPECT_EQ(::FreeID(id), 1);

    // A refused upload carries the worker's codes.
    id = ::UploadBEx(conn(0, "127.0.0.1;4711"), 0, up.c_str(), (kPath1 + "O0300").c_str(), &uretry);
    // The start succeeds although the upload cannot: the file exists from the upload above and the
    // options are 0. The worker finds this, so the refusal is in the job's end record and not in
    // the call.
    ASSERT_GT(id, 0) << lastErr().Message;
    end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 100);
    EXPECT_EQ(end.info.LibCode, -12);
    // 605 comes from the worker; the same refusal in a direct UploadB gives 123. UserFuncCode
    // still names the export that started the job.
    EXPECT_EQ(end.info.FuncCode, 605);
    EXPECT_EQ(end.info.UserFuncCode, 24);
    EXPECT_STREQ(end.info.PcName, up.c_str());
    EXPECT_STREQ(end.info.CncName, (kPath1 + "O0300").c_str());
    // The record is searched over its full size, past the zeros that end its texts, for the part
    // of the address behind the ";". It must not appear anywhere in it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&end.info), sizeof end.info).find("4711"),
              std::string::npos);
    EXPECT_EQ(::FreeID(id), 1);
}

}  // namespace
