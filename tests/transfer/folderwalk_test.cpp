// Folder transfers: the upload and download walks, their result files, and the guards
// against CNC listing names that would lead out of the target folder.
#include "progB_fixture.h"
#include "wiretap.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// A slash at the end marks a folder, here and in the result lines: "TOP/" is the folder,
// "TOP/O0001" a program in it.
const std::string kTop = kPath1 + "TOP/";

// A test fills the simulated CNC, runs an export against it and compares what is left: the result
// file, the PC folders and the simulator's journal of calls. A result line is path;status;error
// kind;message. Status 0 stands for newly made (or failed, when a kind follows), 1 for a replaced
// file and 2 for something already there and kept.
class FolderWalkTest : public ProgBTest {
protected:
    void SetUp() override {
        ProgBTest::SetUp();
        // Beside the PC folders, so that the temporary root's listing does not change.
        qel::test::makeDirs(root() + "/out");
        result_ = root() + "/out/result.txt";
    }

    // TOP: three programs, an empty sub-folder and a sub-folder with two programs.
    void seedTop() {
        // A failed ASSERT leaves only the function it stands in, so this helper returns void and
        // the calling test runs on after a failure here.
        ASSERT_TRUE(sim_.makeFolder(kTop + "EMPTY/"));
        ASSERT_TRUE(sim_.makeFolder(kTop + "SUB/"));
        for (int32_t n : {1, 2, 3}) putCncProgram(kTop, n);
        for (int32_t n : {4, 5}) putCncProgram(kTop + "SUB/", n);
    }
    // The expected PC file is what uploadStream makes of the program text, not the text itself.
    // The text is built from the CNC's name, O1, although the PC file is called O0001.
    static std::string stored(int32_t n) {
        return uploadStream(programText("O" + std::to_string(n)));
    }

    // The tests use four flag values: 1 stops at the first failed entry, 2 keeps existing files, 4
    // stays in the top folder and 8 gives eight-digit names. They can be added together. A null
    // result means result_ here, not a run without a result file.
    int32_t upload(int32_t flags, const char* result = nullptr) {
        const FolderTransferInfo info{flags, 3, 1};
        return ::UploadFolderB(conn(), kTop.c_str(), pc_.c_str(), &info,
                               result ? result : result_.c_str());
    }

    std::string result_;
};

// ---- upload ----

TEST_F(FolderWalkTest, AnUploadCopiesTheTreeAndWritesALinePerEntry) {
    seedTop();
    ASSERT_EQ(upload(0), 1) << lastErr().Message;
    // The order is part of the check: a folder's own line, then its programs, then its
    // sub-folders, each followed by its contents. Program numbers are padded to four digits, so
    // the CNC's O1 appears as O0001.
    const std::vector<std::string> expected = {
        line(kTop, 0),
        line(kTop + "O0001", 0),
        line(kTop + "O0002", 0),
        line(kTop + "O0003", 0),
        line(kTop + "EMPTY/", 0),
        line(kTop + "SUB/", 0),
        line(kTop + "SUB/O0004", 0),
        line(kTop + "SUB/O0005", 0),
    };
    EXPECT_EQ(resultLines(result_), expected);
    EXPECT_EQ(pcList(pc_ + "/TOP"), (std::vector<std::string>{"EMPTY/", "O0001", "O0002", "O0003", "SUB/"}));
    EXPECT_EQ(pcList(pc_ + "/TOP/SUB"), (std::vector<std::string>{"O0004", "O0005"}));
    EXPECT_TRUE(pcList(pc_ + "/TOP/EMPTY").empty());
    EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/O0002"), stored(2));
    EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/SUB/O0005"), stored(5));
    // The top folder is listed twice: once for its files, once for its sub-folders.
    int topListings = 0;
    for (const std::string& a : args("cnc_rdpdf_alldir"))
        if (a.find("path=" + kTop + ",") != std::string::npos) ++topListings;
    EXPECT_EQ(topListings, 2);
    // The program information is asked for by the CNC's own names.
    EXPECT_EQ(args("cnc_rdpdf_prginf").front(), "path=O9999");
    // The padded O0001 is only the PC's spelling; a request to the CNC has to keep its own O1.
    EXPECT_EQ(args("cnc_rdpdf_prginf")[1], "path=" + kTop + "O1");
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 0);
    EXPECT_EQ(e.UserFuncCode, 35);
}

TEST_F(FolderWalkTest, ExistingFilesAreKeptOrReplacedByBit1) {
    struct Case {
        const char* what;
        int32_t flags;
        int fileStatus;
        bool replaced;
    };
    // Flag 2 keeps a file and gives status 2, while without it the file is replaced and gets
    // status 1. Folders that exist get 2 in both cases.
    for (const Case& c : {Case{"kept", 2, 2, false}, Case{"replaced", 0, 1, true}}) {
        SCOPED_TRACE(c.what);
        sim_.resetStorage();
        // The count of cnc_upstart4 calls below is for one case only, so the calls of the case
        // before must go.
        sim_.clearJournal();
        seedTop();
        qel::test::makeDirs(pc_ + "/TOP/SUB");
        for (const char* name : {"/TOP/O0001", "/TOP/O0003", "/TOP/SUB/O0005"})
            qel::test::writeFile(pc_ + name, "KEEP ME\n");
        ASSERT_EQ(upload(c.flags), 1) << lastErr().Message;
        const std::vector<std::string> expected = {
            line(kTop, 2),
            line(kTop + "O0001", c.fileStatus),
            line(kTop + "O0002", 0),
            line(kTop + "O0003", c.fileStatus),
            line(kTop + "EMPTY/", 0),
            line(kTop + "SUB/", 2),
            line(kTop + "SUB/O0004", 0),
            line(kTop + "SUB/O0005", c.fileStatus),
        };
        EXPECT_EQ(resultLines(result_), expected);
        EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/O0001"), c.replaced ? stored(1) : "KEEP ME\n");
        EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/SUB/O0005"), c.replaced ? stored(5) : "KEEP ME\n");
        EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/O0002"), stored(2));
        // MakeTempName makes names that begin with QelComm, so one left here would be an
        // unfinished transfer that was not cleaned up.
        EXPECT_TRUE(namesStartingWith(pc_ + "/TOP", "QelComm").empty());
        // Kept files are not asked for.
        EXPECT_EQ(calls("cnc_upstart4"), c.replaced ? 5 : 2);
        // The next case expects EMPTY/ as a new folder with status 0; left in place it would be
        // reported with 2.
        std::filesystem::remove_all(pc_ + "/TOP");
    }
}

TEST_F(FolderWalkTest, FailedEntriesAreWrittenAndTheWalkGoesOn) {
    struct Case {
        const char* what;
        int32_t flags;
        std::vector<std::string> lines;  // "@5"/"@4": the line of that failure
        int32_t libCode;                 // of the export
    };
    // Without flag 1 the walk goes on and ends with LibCode -6; with it the run ends at O0002 with
    // the code of that failure, -5. SUB/ cannot be made, so its programs O0004 and O0005 get no
    // lines at all.
    const std::vector<Case> cases = {
        {"go on", 0,
         {line(kTop, 2), line(kTop + "O0001", 0), "@5", line(kTop + "O0003", 0), line(kTop + "EMPTY/", 0), "@4"},
         -6},
        {"stop at the first", 1, {line(kTop, 2), line(kTop + "O0001", 0), "@5"}, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.resetStorage();
        seedTop();
        // The obstacles below need a clean place: the case before left its own TOP, with a folder
        // and a file in the way.
        std::filesystem::remove_all(pc_ + "/TOP");
        // A folder where O0002 goes, a file where SUB goes.
        qel::test::makeDirs(pc_ + "/TOP/O0002");
        qel::test::writeFile(pc_ + "/TOP/SUB", "A FILE\n");
        EXPECT_EQ(upload(c.flags), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 100);
        EXPECT_EQ(e.LibCode, c.libCode);
        EXPECT_EQ(e.FuncCode, 135);
        const std::vector<std::string> got = resultLines(result_);
        // Has to be an ASSERT, because the loop uses the index of got on c.lines as well.
        ASSERT_EQ(got.size(), c.lines.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.lines[i] == "@5") {
                // A failed entry has status 0 like a new one. Only the kind after it, 100 here,
                // shows the failure, and the message follows.
                EXPECT_EQ(got[i].rfind(kTop + "O0002;0;100;", 0), 0u) << got[i];
                EXPECT_NE(got[i].find("The folder of the same name as the file exists ("), std::string::npos)
                    << got[i];
            } else if (c.lines[i] == "@4") {
                EXPECT_EQ(got[i].rfind(kTop + "SUB/;0;100;", 0), 0u) << got[i];
                EXPECT_NE(got[i].find("The file of the same name as the folder exists ("), std::string::npos)
                    << got[i];
            } else {
                EXPECT_EQ(got[i], c.lines[i]);
            }
        }
        // The file in the way of the folder is left as it was, neither removed nor overwritten.
        EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/SUB"), "A FILE\n");
    }
}

// With flag 4 the sub-folders are not even named: EMPTY/ and SUB/ get no line and no PC folder.
TEST_F(FolderWalkTest, Bit2StaysAtTheTop) {
    seedTop();
    ASSERT_EQ(upload(4), 1) << lastErr().Message;
    EXPECT_EQ(resultLines(result_), (std::vector<std::string>{line(kTop, 0), line(kTop + "O0001", 0),
                                                              line(kTop + "O0002", 0),
                                                              line(kTop + "O0003", 0)}));
    EXPECT_EQ(pcList(pc_ + "/TOP"), (std::vector<std::string>{"O0001", "O0002", "O0003"}));

    // A folder of sub-folders only: its line, and nothing below it.
    sim_.resetStorage();
    ASSERT_TRUE(sim_.makeFolder(kTop + "A/"));
    ASSERT_EQ(upload(4 | 2), 1) << lastErr().Message;
    // Status 2 because the PC's TOP is still there from the upload above; resetStorage empties
    // only the CNC.
    EXPECT_EQ(resultLines(result_), std::vector<std::string>{line(kTop, 2)});
}

// The requests are for 100, 100 and 50 entries, starting at 0, 100 and 200, so the last one asks
// only for what is left of the 250.
TEST_F(FolderWalkTest, ALargeFolderIsListedInPagesOf100) {
    for (int32_t n = 1; n <= 250; ++n) putCncProgram(kTop, n, 0);
    ASSERT_EQ(upload(8), 1) << lastErr().Message;
    // The journal text has the path in the middle. Each page keeps what stands before the first
    // comma and what follows from ",req=", so the expected strings have no path.
    std::vector<std::string> pages;
    for (const std::string& a : args("cnc_rdpdf_alldir"))
        if (a.find("path=" + kTop + ",") != std::string::npos)
            pages.push_back(a.substr(0, a.find(',')) + a.substr(a.find(",req=")));
    EXPECT_EQ(pages, (std::vector<std::string>{"count=100,req=0,size=0,list=0", "count=100,req=100,size=0,list=0",
                                               "count=50,req=200,size=0,list=0"}));
    const auto lines = resultLines(result_);
    ASSERT_EQ(lines.size(), 251u);
    EXPECT_EQ(lines[12], line(kTop + "O00000012", 0));  // bit 3: eight digits
    EXPECT_EQ(pcList(pc_ + "/TOP").size(), 250u);
}

// Either way of losing the CNC (IsLinkLostError) stops the whole walk at the entry that met it.
TEST_F(FolderWalkTest, ALostConnectionStopsEverything) {
    for (const LinkLoss& c : kLinkLosses) {
        SCOPED_TRACE(c.what);
        sim_.resetStorage();
        // A fault left from the case before would go on firing beside the new one.
        sim_.clearFaults();
        std::filesystem::remove_all(pc_ + "/TOP");
        seedTop();
        // The third file's start loses the connection.
        sim_.addFault({c.fault, cncsim::FaultScope::opcode(cncsim::op::UpStart4),
                       cncsim::FaultTrigger::everyNth(3)});
        EXPECT_EQ(upload(0), 0);
        const CommErrInfo e = lastErr();
        // The connection error itself is reported, not the summary kind 100 that ordinary failed
        // entries lead to, and flag 1 is not needed for the walk to stop.
        EXPECT_EQ(e.ErrKind, 1);
        EXPECT_EQ(e.MainCode, c.mainCode);
        const auto lines = resultLines(result_);
        // The lines are the folder, two copied programs and the one that lost the connection.
        // EMPTY/ and SUB/ are never reached, so they have none.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], line(kTop + "O0002", 0));
        EXPECT_EQ(lines[3].rfind(kTop + "O0003;0;1;", 0), 0u) << lines[3];
        // A transfer that breaks off leaves no file under the program's name.
        EXPECT_FALSE(qel::test::fileExists(pc_ + "/TOP/O0003"));
    }
}

TEST_F(FolderWalkTest, AnUploadJobRunsTheSameWalk) {
    seedTop();
    // This folder stands where program O0002 should go, so one entry fails. The job then ends in
    // state 2 with LibCode -6 although the rest is copied.
    qel::test::makeDirs(pc_ + "/TOP/O0002");
    const FolderTransferInfo info{0, 3, 1};
    const int32_t id = ::UploadFolderBEx(conn(), kTop.c_str(), pc_.c_str(), &info, result_.c_str());
    ASSERT_GT(id, 0) << lastErr().Message;
    const JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 100);
    EXPECT_EQ(end.info.LibCode, -6);
    // A job has its own codes: 606 and 36, where the direct call gives 135 and 35.
    EXPECT_EQ(end.info.FuncCode, 606);
    EXPECT_EQ(end.info.UserFuncCode, 36);
    EXPECT_STREQ(end.info.OutFileName, result_.c_str());
    // All eight entries of the tree have a line, the failed O0002 among them.
    EXPECT_EQ(resultLines(result_).size(), 8u);
    EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/SUB/O0004"), stored(4));
    // The progress is that of the last file: its size as the CNC reports it, and the bytes
    // received.
    EXPECT_EQ(end.size.FileBytes, static_cast<int32_t>(programText("O5").size()));
    // The two sizes need not agree: FileBytes is the size of the program text, TransBytes the
    // length of the stream made from it.
    EXPECT_EQ(end.size.TransBytes, static_cast<int32_t>(stored(5).size()));
    EXPECT_EQ(::FreeID(id), 1);
}

TEST_F(FolderWalkTest, WithoutProgramInformationTheListingGivesTheSizes) {
    seedTop();
    // The tap stands between the library and the simulator and has a port of its own. Only the
    // connection made to tap.port() gets changed replies, while the simulator still receives the
    // calls, so its journal can be checked as usual.
    WireTap tap(port_);
    tap.rewriteReplies(cncsim::op::RdPdfPrgInf, [](std::string& payload, int16_t& rc) {
        payload.clear();
        rc = 1;  // no such function
    });
    const FolderTransferInfo info{0, 3, 1};
    const int32_t id = ::UploadFolderBEx(conn(tap.port()), kTop.c_str(), pc_.c_str(), &info, result_.c_str());
    ASSERT_GT(id, 0) << lastErr().Message;
    const JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 1) << end.info.Message;
    EXPECT_EQ(end.size.FileBytes, static_cast<int32_t>(programText("O5").size()));
    EXPECT_EQ(::FreeID(id), 1);
    // One probe per folder that holds entries (TOP and SUB), and listings in bytes.
    EXPECT_EQ(args("cnc_rdpdf_prginf").size(), 2u);
    // The paging test shows size=0,list=0 when program information works. Here the listing has to
    // bring the sizes itself, so the requests carry 1 in both places.
    for (const std::string& a : args("cnc_rdpdf_alldir")) EXPECT_NE(a.find(",size=1,list=1"), std::string::npos) << a;
    EXPECT_EQ(resultLines(result_).size(), 8u);
}

// The result file is opened before anything is asked of the CNC or made on the PC, so a bad path
// for it leaves no half-done copy. The failure is a system error (kind 2) with ENOENT, and the
// record names the output file.
TEST_F(FolderWalkTest, AResultFileThatCannotBeMadeEndsTheRunBeforeTheWalk) {
    seedTop();
    const FolderTransferInfo info{0, 3, 1};
    const std::string missing = root() + "/none/result.txt";
    EXPECT_EQ(::UploadFolderB(conn(), kTop.c_str(), pc_.c_str(), &info, missing.c_str()), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 2);
    EXPECT_EQ(e.FuncCode, 306);
    EXPECT_EQ(e.LibCode, ENOENT);
    EXPECT_STREQ(e.OutFileName, missing.c_str());
    EXPECT_EQ(calls("cnc_rdpdf_subdirn"), 0);
    EXPECT_TRUE(pcList(pc_).empty());
}

TEST_F(FolderWalkTest, ASubFolderBeyond209IsALineOfTheWalkedFolder) {
    // A folder of 190 bytes with a sub-folder of 25 more, and a program.
    std::string deep = kPath1;
    while (deep.size() + 33 <= 190) deep += std::string(32, 'D') + "/";
    // The loop adds parts of 33 bytes while they fit. This last part fills the path to exactly
    // 190: as many E's as are missing, less one for the slash.
    deep += std::string(190 - deep.size() - 1, 'E') + "/";
    ASSERT_EQ(deep.size(), 190u);
    // 24 letters and a slash make 25 bytes, so the sub-folder's path would be 215 bytes long, past
    // the limit of 209.
    ASSERT_TRUE(sim_.makeFolder(deep + std::string(24, 'L') + "/"));
    putCncProgram(deep, 7);
    const FolderTransferInfo info{0, 3, 1};
    EXPECT_EQ(::UploadFolderB(conn(), deep.c_str(), pc_.c_str(), &info, result_.c_str()), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 100);
    EXPECT_EQ(e.LibCode, -6);
    const auto lines = resultLines(result_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], line(deep, 0));
    EXPECT_EQ(lines[1], line(deep + "O0007", 0));
    // The line carries the path of the folder being walked, as the sub-folder's own path is the
    // one that is too long. It comes after the programs because sub-folders are handled last.
    EXPECT_EQ(lines[2].rfind(deep + ";0;3;", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("A file/folder name is too long."), std::string::npos) << lines[2];
    // The PC folder takes the last part of the CNC path. Taking three characters from four before
    // the end gives that whole part only while three E's fill the path to 190, so another length
    // of kPath1 would need another cut here.
    const std::string target = pc_ + "/" + deep.substr(deep.size() - 4, 3);
    EXPECT_EQ(pcList(target), std::vector<std::string>{"O0007"});
}

// ---- download ----

class DownloadWalkTest : public FolderWalkTest {
protected:
    // The base SetUp has to run first, since src_ is built on pc_. The tree has two files at the
    // top, one in S and an empty folder T below it. Only a.nc begins with a "%" line, so both
    // forms of a program file are sent.
    void SetUp() override {
        FolderWalkTest::SetUp();
        src_ = pc_ + "/DL";
        qel::test::makeDirs(src_ + "/S/T");
        qel::test::writeFile(src_ + "/a.nc", "%\nO101\nM30\n%\n");
        qel::test::writeFile(src_ + "/b.nc", "O102\nM30\n%");
        qel::test::writeFile(src_ + "/S/c.nc", "O103\nM30\n%");
    }

    // Unlike upload(), this passes a null result on, which means a run without a result file.
    int32_t download(int32_t flags, const char* result) {
        const FolderTransferInfo info{flags, 3, 1};
        return ::DownloadFolderB(conn(), kPath1.c_str(), (src_ + "/").c_str(), &info, result);
    }

    // The last part of the PC folder's name, DL, is added to the CNC folder given to the export.
    const std::string dl_ = kPath1 + "DL/";
    std::string src_;
};

TEST_F(DownloadWalkTest, ADownloadCopiesThePcTree) {
    struct Case {
        const char* what;
        bool folderExists;
        bool withResult;
        int32_t flags;
    };
    for (const Case& c : {Case{"a new folder", false, true, 0}, Case{"an existing folder", true, true, 0},
                          Case{"without a result file", false, false, 0},
                          Case{"the top only", false, true, 4}}) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty CNC and no result file. Otherwise the case without a
        // result file would find the one written before it.
        sim_.resetStorage();
        ::unlink(result_.c_str());
        if (c.folderExists) {
            ASSERT_TRUE(sim_.makeFolder(dl_));
        }
        ASSERT_EQ(download(c.flags, c.withResult ? result_.c_str() : nullptr), 1) << lastErr().Message;
        // A line shows the CNC folder with the PC file's name, such as DL/a.nc, even though the
        // CNC stores that program as O101.
        std::vector<std::string> expected = {line(dl_, c.folderExists ? 2 : 0), line(dl_ + "a.nc", 0),
                                             line(dl_ + "b.nc", 0)};
        if (!(c.flags & 4)) {
            expected.push_back(line(dl_ + "S/", 0));
            expected.push_back(line(dl_ + "S/c.nc", 0));
            expected.push_back(line(dl_ + "S/T/", 0));
        }
        if (c.withResult) {
            EXPECT_EQ(resultLines(result_), expected);
        } else {
            EXPECT_FALSE(qel::test::fileExists(result_));
        }
        const std::vector<std::string> top =
            (c.flags & 4) ? std::vector<std::string>{"O101", "O102"} : std::vector<std::string>{"O101", "O102", "S/"};
        EXPECT_EQ(sim_.list(dl_), top);
        if (!(c.flags & 4)) {
            EXPECT_EQ(sim_.list(dl_ + "S/"), (std::vector<std::string>{"O103", "T/"}));
        }
        // Of the four lines in a.nc only the middle two are stored; the "%" lines around them are
        // not part of the program.
        EXPECT_EQ(sim_.file(dl_ + "O101")->bytes, "O101\nM30\n");
        // Every file goes to the folder; the CNC names it from its header.
        for (const std::string& a : args("cnc_dwnstart4")) EXPECT_EQ(a.rfind("type=0,folder=" + dl_, 0), 0u);
    }
}

TEST_F(DownloadWalkTest, FilesTheCncRefusesAreWrittenAndTheOthersGoOn) {
    // "." sorts before "1", so a1.nc and a2.fifo come between a.nc and b.nc, and both failures
    // have a good file after them.
    qel::test::writeFile(src_ + "/a1.nc", "NO HEADER\n%");
    // A pipe with no writer would block an ordinary open for reading, so this also checks that the
    // walk does not hang on an entry that is not a regular file.
    ASSERT_EQ(::mkfifo((src_ + "/a2.fifo").c_str(), 0600), 0);
    EXPECT_EQ(download(0, result_.c_str()), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 100);
    // A download that went on past failed entries ends with -7, where an upload ends with -6.
    EXPECT_EQ(e.LibCode, -7);
    EXPECT_EQ(e.FuncCode, 137);
    const auto lines = resultLines(result_);
    // The folder DL/, four files, S/, c.nc and T/ make eight lines, so both refused files are
    // counted.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], line(dl_ + "a.nc", 0));
    // The CNC refuses the file without a program number, which gives kind 1. The pipe already
    // fails on the PC, which gives kind 2.
    EXPECT_EQ(lines[2].rfind(dl_ + "a1.nc;0;1;", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(dl_ + "a2.fifo;0;2;", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], line(dl_ + "b.nc", 0));
    EXPECT_EQ(lines[6], line(dl_ + "S/c.nc", 0));
    EXPECT_EQ(sim_.list(dl_), (std::vector<std::string>{"O101", "O102", "S/"}));
}

TEST_F(DownloadWalkTest, ACancelledJobWritesTheCancelAndNothingAfterIt) {
    for (int i = 0; i < 20; ++i)
        qel::test::writeFile(src_ + "/f" + std::to_string(100 + i) + ".nc",
                             "O" + std::to_string(200 + i) + "\nM30\n%");
    sim_.addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(cncsim::op::Download4),
                   cncsim::FaultTrigger::always(), 100});  // 17 files left give the cancel 1.7 s
    const FolderTransferInfo info{0, 3, 1};
    const int32_t id =
        ::DownloadFolderBEx(conn(), kPath1.c_str(), src_.c_str(), &info, result_.c_str());
    ASSERT_GT(id, 0) << lastErr().Message;
    // The cancel has to fall in the middle of the walk, so the test waits until three downloads
    // have reached their end call. The wait is limited to 20000 sleeps, so a stuck job cannot hold
    // the test here for ever.
    for (int i = 0; i < 20000 && calls("cnc_dwnend4") < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::SetCancel(id), 1) << lastErr().Message;
    const JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 100);
    // A cancelled run has its own code, -1, instead of the -7 for failed entries.
    EXPECT_EQ(end.info.LibCode, -1);
    EXPECT_EQ(end.info.FuncCode, 607);
    EXPECT_EQ(end.info.UserFuncCode, 38);
    EXPECT_EQ(::FreeID(id), 1);
    const auto lines = resultLines(result_);
    ASSERT_GE(lines.size(), 4u);
    // A full walk would write 26 lines: DL/, 22 files, S/, c.nc and T/. Fewer than 24 means that
    // it stopped before the sub-folders.
    ASSERT_LT(lines.size(), 24u);
    // The two positions are equal only if the error text starts at the line's first semicolon, so
    // the line is the entry's name followed directly by the cancel.
    EXPECT_EQ(lines.back().find(";0;100;" + std::string(end.info.Message)), lines.back().find(';'))
        << lines.back();
    // Leaves out the first line and the cancelled last one. The lines between must end in status
    // 0, kind 0 and no message.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].substr(lines[i].size() - 5), ";0;0;");
}

// ---- mended faults and guards ----

TEST_F(FolderWalkTest, NamesTheCncShouldNeverListStayInsideTheTarget) {
    ASSERT_TRUE(sim_.makeFolder(kTop));
    putCncProgram(kTop, 1);
    putCncProgram(kTop, 2);
    cncsim::FileData data;
    data.bytes = "O9\nM30\n";
    const std::string name36(36, 'L');
    struct Raw {
        std::string name;
        bool folder;
    };
    // These cover parent and current folder, an empty name, both kinds of slash, a name of 36
    // bytes and control characters. The three marked true are listed as folders, the others as
    // files.
    const std::vector<Raw> raws = {{"..", false},  {".", false},     {"", false},          {"a/b", false},
                                   {"a\\b", false}, {name36, false}, {"A\nB", false},       {"\x1b[2J", false},
                                   {"..", true},   {"", true},        {"C\rD", true}};
    // Files and folders cannot share a name: the folders go into a second folder.
    const std::string second = kTop + "Z/";
    ASSERT_TRUE(sim_.makeFolder(second));
    putCncProgram(second, 3);
    for (const Raw& r : raws) ASSERT_TRUE(sim_.putRawEntry(r.folder ? second : kTop, r.name, data, r.folder)) << r.name;

    // Taken before the upload, so that anything written beside the target folder shows as a
    // difference afterwards.
    const std::vector<std::string> rootBefore = pcList(root());
    EXPECT_EQ(upload(0), 0);
    EXPECT_EQ(lastErr().LibCode, -6);
    EXPECT_EQ(pcList(root()), rootBefore);
    EXPECT_EQ(pcList(pc_), std::vector<std::string>{"TOP/"});
    // Only the good entries arrive, and the refused names do not keep them from being copied.
    EXPECT_EQ(pcList(pc_ + "/TOP"), (std::vector<std::string>{"O0001", "O0002", "Z/"}));
    EXPECT_EQ(pcList(pc_ + "/TOP/Z"), (std::vector<std::string>{"O0003"}));

    std::vector<std::string> refused;
    for (const std::string& l : resultLines(result_)) {
        // Kind 3 marks a refused name; what stands before it is the path as the line shows it.
        if (l.find(";0;3;") == std::string::npos) continue;
        EXPECT_NE(l.find("The format of file/folder name is wrong ("), std::string::npos) << l;
        refused.push_back(l.substr(0, l.find(";0;3;")));
    }
    // One line for each of the eleven names. An empty file name leaves just the folder's path, an
    // empty folder name gives a second slash ("Z//"), and "C\rD" appears as "C?D/".
    EXPECT_EQ(refused.size(), raws.size());
    // A line break or an escape never reaches a PC name or a line: shown as "?".
    for (const std::string& expected :
         {kTop + "..", kTop + ".", kTop, kTop + "a/b", kTop + "a\\b", kTop + name36, kTop + "A?B", kTop + "?[2J",
          second + "../", second + "/", second + "C?D/"})
        EXPECT_NE(std::find(refused.begin(), refused.end(), expected), refused.end()) << expected;

    // Stopping at the first refused name.
    std::filesystem::remove_all(pc_ + "/TOP");
    EXPECT_EQ(upload(1), 0);
    const CommErrInfo e = lastErr();
    // With flag 1 the refused name's own error is the result of the run, not the summary of kind
    // 100 with -6.
    EXPECT_EQ(e.ErrKind, 3);
    EXPECT_EQ(e.LibCode, -7);
}

TEST_F(FolderWalkTest, TheEntryThatStopsTheWalkHasItsLine) {
    seedTop();
    // The CNC answers the probe, then refuses every program's information.
    sim_.addFault({cncsim::FaultKind::Alarm, cncsim::FaultScope::opcode(cncsim::op::RdPdfPrgInf),
                   cncsim::FaultTrigger::always()});
    // No flag asks for a stop, yet this alarm ends the walk: it comes from asking about the
    // program, not from copying it.
    EXPECT_EQ(upload(0), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 15);
    EXPECT_EQ(e.FuncCode, 253);
    // The export's message is also that of the last line, so the result file shows at which
    // program the run ended. The other programs and the sub-folders have no lines.
    EXPECT_EQ(resultLines(result_),
              (std::vector<std::string>{line(kTop, 0), line(kTop + "O0001", 0, 1, e.Message)}));
    EXPECT_EQ(calls("cnc_upstart4"), 0);
}

// The last part of the CNC path becomes the PC folder's name, as TOP does above. "..", "." or an
// empty part would give the target folder itself or its parent, so the call is refused before a
// session is opened or a result file made.
TEST_F(FolderWalkTest, ATopFolderNamedDotOrDotDotIsRefused) {
    const FolderTransferInfo info{0, 3, 1};
    for (const char* folder : {"//CNC_MEM/USER/../", "//CNC_MEM/USER/./", "//CNC_MEM/USER//", "/"}) {
        SCOPED_TRACE(folder);
        sim_.clearJournal();
        EXPECT_EQ(::UploadFolderB(conn(), folder, pc_.c_str(), &info, result_.c_str()), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, -11);
        EXPECT_TRUE(noSession());
        EXPECT_FALSE(qel::test::fileExists(result_));
    }
    EXPECT_TRUE(pcList(pc_).empty());
}

// Takes the machine of FolderWalkTest and changes one setting, strict_names, so the tests of this
// class differ from the others in nothing else.
class FolderWalkStrictTest : public FolderWalkTest {
protected:
    cncsim::Config machine() const override {
        cncsim::Config c = FolderWalkTest::machine();
        c.strict_names = true;
        return c;
    }
};

// The CNC is asked for O12 both for the information and for the transfer. The padded O0012 is used
// only for the PC file and its result line.
TEST_F(FolderWalkStrictTest, ProgramInformationIsAskedForByTheCncsName) {
    ASSERT_TRUE(sim_.makeFolder(kTop));
    putCncProgram(kTop, 12);
    ASSERT_EQ(upload(0), 1) << lastErr().Message;
    EXPECT_EQ(args("cnc_rdpdf_prginf"), (std::vector<std::string>{"path=O9999", "path=" + kTop + "O12"}));
    EXPECT_EQ(args("cnc_upstart4"), std::vector<std::string>{"type=0,path=" + kTop + "O12"});
    EXPECT_EQ(qel::test::readFile(pc_ + "/TOP/O0012"), stored(12));
    EXPECT_EQ(resultLines(result_), (std::vector<std::string>{line(kTop, 0), line(kTop + "O0012", 0)}));
}

TEST_F(DownloadWalkTest, ANameWithALineBreakStaysOnOneLine) {
    // The result file has one line per entry, so a line feed or carriage return in a PC name is
    // written as a space. The semicolon stays as it is. Flag 4 below keeps S out of the expected
    // lines.
    qel::test::writeFile(src_ + "/x;y\nz", "O104\nM30\n%");
    qel::test::writeFile(src_ + "/r\r.nc", "O105\nM30\n%");
    ASSERT_EQ(download(4, result_.c_str()), 1) << lastErr().Message;
    EXPECT_EQ(resultLines(result_),
              (std::vector<std::string>{line(dl_, 0), line(dl_ + "a.nc", 0), line(dl_ + "b.nc", 0),
                                        line(dl_ + "r .nc", 0), line(dl_ + "x;y z", 0)}));
}

TEST_F(DownloadWalkTest, LinksNeverLeadOutOfTheFolderNorRoundInCircles) {
    // The programs outside DL have numbers of their own, O999 and O998, so one that got through
    // would show in the CNC's list.
    const std::string outside = root() + "/outside";
    qel::test::makeDirs(outside + "/deeper");
    qel::test::writeFile(outside + "/secret.nc", "O999(SECRET)\nM30\n%");
    qel::test::writeFile(pc_ + "/parent.nc", "O998(PARENT)\nM30\n%");
    // The links cover the ways out: the parent folder, a folder elsewhere and a file elsewhere.
    // The last two lead back into the tree, S/back to S and S/T/self to T, and following them
    // would never end.
    ASSERT_EQ(::symlink("..", (src_ + "/up").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (src_ + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/secret.nc").c_str(), (src_ + "/outfile.nc").c_str()), 0);
    ASSERT_EQ(::symlink("../S", (src_ + "/S/back").c_str()), 0);
    ASSERT_EQ(::symlink(".", (src_ + "/S/T/self").c_str()), 0);

    EXPECT_EQ(download(0, result_.c_str()), 0);
    EXPECT_EQ(lastErr().LibCode, -7);  // some entries failed, the walk went on
    // Only the tree itself reached the CNC, each folder once.
    EXPECT_EQ(sim_.list(dl_), (std::vector<std::string>{"O101", "O102", "S/"}));
    EXPECT_EQ(sim_.list(dl_ + "S/"), (std::vector<std::string>{"O103", "T/"}));
    EXPECT_TRUE(sim_.list(dl_ + "S/T/").empty());
    // Three programs are sent and three folders made (DL/, S/ and T/), which is the tree without
    // its links.
    EXPECT_EQ(calls("cnc_dwnstart4"), 3);
    EXPECT_EQ(calls("cnc_pdf_add"), 3);
    // Each such entry is a failed item with its line.
    std::vector<std::string> refused;
    for (const std::string& l : resultLines(result_)) {
        // Lines without kind 3 belong to the entries that were copied and are passed over.
        const std::size_t at = l.find(";0;3;");
        if (at == std::string::npos) continue;
        EXPECT_NE(l.find("leads out of the folder"), std::string::npos) << l;
        refused.push_back(l.substr(0, at));
    }
    // The result file is in the order of the walk; sorting gives the list a fixed order, in which
    // capital letters come before small ones. A link to a folder is shown with a slash, the link
    // to a file without.
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{dl_ + "S/T/self/", dl_ + "S/back/", dl_ + "out/",
                                                 dl_ + "outfile.nc", dl_ + "up/"}));
}

TEST_F(DownloadWalkTest, ASubFolderBeyond209IsALineOfItsOwn) {
    // A CNC folder of 190 bytes: DL/ makes 193, S/ 195, and a name of 20 more goes past 209.
    std::string deep = kPath1;
    while (deep.size() + 33 <= 190) deep += std::string(32, 'D') + "/";
    deep += std::string(190 - deep.size() - 1, 'E') + "/";
    ASSERT_EQ(deep.size(), 190u);
    ASSERT_TRUE(sim_.makeFolder(deep));
    // 195 bytes for the path down to S/, 20 letters and a slash come to 216, past the limit of
    // 209.
    qel::test::makeDirs(src_ + "/S/" + std::string(20, 'L'));
    const FolderTransferInfo info{0, 3, 1};
    EXPECT_EQ(::DownloadFolderB(conn(), deep.c_str(), src_.c_str(), &info, result_.c_str()), 0);
    EXPECT_EQ(lastErr().LibCode, -7);
    // Here the line shows the path that is too long, unlike the upload, where the line carries the
    // folder being walked.
    const std::string longSub = deep + "DL/S/" + std::string(20, 'L') + "/";
    // The whole result file is searched, so the test does not depend on where in the walk the line
    // is written.
    bool found = false;
    for (const std::string& l : resultLines(result_))
        if (l.rfind(longSub + ";0;3;", 0) == 0) found = true;
    EXPECT_TRUE(found);
}

}  // namespace
