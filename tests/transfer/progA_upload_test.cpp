// The program-number upload: the PC file, the file it is written to beside it, the range's
// total.
#include "progA_fixture.h"

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// Each text carries its number twice, in the O word and in the X word, so a program that is
// missing, doubled or out of place changes the bytes. A two-digit number gives 18 bytes: O10(UP)
// with its LF is 8, G0X10 is 6 and M30 is 4.
std::string programText(int32_t number) {
    return "O" + std::to_string(number) + "(UP)\nG0X" + std::to_string(number) + "\nM30\n";
}

class ProgAUploadTest : public ProgATest {
protected:
    void SetUp() override {
        ProgATest::SetUp();
        // The gaps between the numbers matter too: 11 to 19 holds no program, and the failure test
        // uses it as its empty range.
        for (int32_t n : {10, 20, 30, 40}) ASSERT_TRUE(sim_.putProgram(1, n, programText(n)));
    }

    // The stream the CNC sends for a range: "%", LF, the programs, "%".
    static std::string stream(std::initializer_list<int32_t> numbers) {
        // The framing takes 3 bytes: "%" and LF in front, and a "%" without a line end behind. The
        // range-size test takes these 3 off again to get the total it expects.
        std::string s = "%\n";
        for (int32_t n : numbers) s += programText(n);
        return s + "%";
    }

    // A PC file with known content and an old modification time.
    std::string oldFile(const std::string& name, const std::string& content = "OLD CONTENT\n") {
        const std::string p = writePc(name, content);
        // Access and modification time get one fixed value that the tests compare with later. A
        // file rewritten with the same content would still show by its time.
        const timespec times[2] = {{978307200, 0}, {978307200, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        return p;
    }
    static int64_t mtimeOf(const std::string& p) {
        // A file that stat cannot find gives -1, which differs from the fixed time, so a vanished
        // file fails the comparison too.
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
    }
    // Transfer files left in the PC folder.
    std::vector<std::string> leftovers() const { return namesStartingWith(pc_, "QelComm"); }
};

TEST_F(ProgAUploadTest, ARangeArrivesByteForByte) {
    const std::string file = pcPath("range.nc");
    const UploadRetryInfo retry{0, 3, 1};
    ASSERT_EQ(::UploadA(conn(), 0, file.c_str(), 10, 30, &retry), 1) << lastErr().Message;
    EXPECT_EQ(qel::test::readFile(file), stream({10, 20, 30}));
    const auto calls = transferCalls();
    // An ASSERT, because the indexes below would run past the end of a shorter list. With four
    // calls or more, the last one is also distinct from the three read by index.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "cnc_rdprogdir3");
    EXPECT_EQ(calls[1], "cnc_rdproginfo");  // the program memory bounds what may come
    EXPECT_EQ(calls[2], "cnc_upstart3");
    EXPECT_EQ(calls.back(), "cnc_upend3");
    EXPECT_TRUE(leftovers().empty());
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 0);
    // The record names the export that was called even after a success, when ErrKind is 0.
    EXPECT_EQ(e.UserFuncCode, 8);
}

TEST_F(ProgAUploadTest, AFolderOrAFileThatMayNotBeReplacedIsLeftAlone) {
    const std::string folder = pcPath("folder");
    qel::test::makeDirs(folder);
    const std::string kept = oldFile("kept.nc");
    struct Case {
        const char* what;
        std::string path;
        int32_t options;
        int32_t libCode;
    };
    // The folder rows set bit 0, which allows replacing, so their refusal (-5) comes from the path
    // being a folder. The last row passes 6, binary 110: bits 1 and 2 are set but bit 0 is clear,
    // and the file is refused just as with 0.
    for (const Case& c : {Case{"a folder", folder, 1, -5}, Case{"a folder with /", folder + "/", 1, -5},
                          Case{"an existing file, bit 0 clear", kept, 0, -12},
                          Case{"an existing file, other bits", kept, 6, -12}}) {
        SCOPED_TRACE(c.what);
        // The journal starts empty for each row, so the two counts of 0 below speak of this call
        // alone.
        sim_.clearJournal();
        const UploadRetryInfo retry{c.options, 3, 1};
        EXPECT_EQ(::UploadA(conn(), 0, c.path.c_str(), 10, 10, &retry), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 100);
        EXPECT_EQ(e.LibCode, c.libCode);
        EXPECT_EQ(e.FuncCode, 108);
        EXPECT_EQ(e.UserFuncCode, 8);
        EXPECT_EQ(calls("cnc_upstart3"), 0);
        EXPECT_EQ(calls("cnc_rdprogdir3"), 0);
    }
    EXPECT_EQ(qel::test::readFile(kept), "OLD CONTENT\n");
    EXPECT_EQ(mtimeOf(kept), 978307200);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ProgAUploadTest, AFailedUploadLeavesTheReplacedFileAsItWas) {
    struct Case {
        const char* what;
        std::optional<cncsim::FaultKind> fault;  // on every block
        int32_t start, end;
        int32_t mainCode;  // 0: any
    };
    // Each row has bit 0 set in its options and a file in place, so the upload gets past the
    // replace check and fails at a block (217). A fault on every block also outlasts the 3
    // retries. The last row needs no fault: 11 to 19 lies between two stored programs.
    for (const Case& c : {Case{"truncated", cncsim::FaultKind::TruncateUpload, 10, 30, -2},
                          Case{"dropped", cncsim::FaultKind::Drop, 10, 30, 0},
                          Case{"no program in the range", std::nullopt, 11, 19, 5}}) {
        SCOPED_TRACE(c.what);
        // A fault that always triggers stays in force until it is cleared. Without this, the row
        // that sets none would run under the dropped connection of the row before.
        sim_.clearFaults();
        if (c.fault)
            sim_.addFault({*c.fault, cncsim::FaultScope::opcode(cncsim::op::Upload3),
                           cncsim::FaultTrigger::always()});
        const std::string file = oldFile("replaced.nc");
        const UploadRetryInfo retry{1, 3, 1};
        EXPECT_EQ(::UploadA(conn(), 0, file.c_str(), c.start, c.end, &retry), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 1);
        if (c.mainCode != 0) {
            EXPECT_EQ(e.MainCode, c.mainCode) << e.Message;
        }
        EXPECT_EQ(e.FuncCode, 217);
        EXPECT_EQ(qel::test::readFile(file), "OLD CONTENT\n");
        EXPECT_EQ(mtimeOf(file), 978307200);
        EXPECT_TRUE(leftovers().empty());
        // The check for leftovers looks only for names beginning with "QelComm". This one finds a
        // copy or backup named after the replaced file itself.
        EXPECT_EQ(namesStartingWith(pc_, "replaced"), std::vector<std::string>{"replaced.nc"});
    }
    sim_.clearFaults();
    // And a successful replacement leaves no transfer file either.
    const std::string file = oldFile("replaced.nc");
    const UploadRetryInfo retry{1, 3, 1};
    ASSERT_EQ(::UploadA(conn(), 0, file.c_str(), 40, 40, &retry), 1) << lastErr().Message;
    EXPECT_EQ(qel::test::readFile(file), stream({40}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ProgAUploadTest, ANameWithoutAFolderIsWrittenInTheCurrentFolder) {
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    // The current folder belongs to the whole process, so it has to be put back at the end. The
    // checks between the two chdir calls in this body are EXPECTs, which go on after a failure, so
    // a failed one does not skip the way back.
    ASSERT_EQ(::chdir(pc_.c_str()), 0);
    oldFile("here.nc");
    sim_.addFault({cncsim::FaultKind::TruncateUpload, cncsim::FaultScope::opcode(cncsim::op::Upload3),
                   cncsim::FaultTrigger::always()});
    const UploadRetryInfo retry{1, 3, 1};
    EXPECT_EQ(::UploadA(conn(), 0, "here.nc", 10, 10, &retry), 0);
    // Read by its full path, which shows that the bare name was taken relative to the current
    // folder.
    EXPECT_EQ(qel::test::readFile(pcPath("here.nc")), "OLD CONTENT\n");
    EXPECT_TRUE(leftovers().empty());
    sim_.clearFaults();
    EXPECT_EQ(::UploadA(conn(), 0, "here.nc", 10, 10, &retry), 1) << lastErr().Message;
    EXPECT_EQ(qel::test::readFile(pcPath("here.nc")), stream({10}));
    EXPECT_TRUE(leftovers().empty());
    ASSERT_EQ(::chdir(before), 0);
}

TEST_F(ProgAUploadTest, ASymlinkInThePlaceOfANewFileIsNotFollowed) {
    const std::string target = pcPath("target.nc");
    const std::string link = pcPath("link.nc");
    // A check that follows the link finds no file, so the refusal of existing files (-12) does not
    // apply. The name is taken all the same, and the upload has to end with EEXIST before the CNC
    // is asked to start.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);  // dangling: "no such file"
    const UploadRetryInfo retry{0, 3, 1};
    EXPECT_EQ(::UploadA(conn(), 0, link.c_str(), 10, 10, &retry), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 2);
    EXPECT_EQ(e.FuncCode, 301);
    EXPECT_EQ(e.LibCode, EEXIST);
    EXPECT_FALSE(qel::test::fileExists(target));
    EXPECT_EQ(calls("cnc_upstart3"), 0);
}

TEST_F(ProgAUploadTest, BusyBlocksAreRepeatedByTheRule) {
    const std::string file = pcPath("busy.nc");
    sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Upload3),
                   cncsim::FaultTrigger::nextN(2)});
    // Two retries cover two busy answers: the first request and the first repeat are refused, and
    // the second repeat gets the block.
    UploadRetryInfo retry{0, 2, 1};
    ASSERT_EQ(::UploadA(conn(), 0, file.c_str(), 10, 10, &retry), 1) << lastErr().Message;
    EXPECT_EQ(qel::test::readFile(file), stream({10}));

    ::unlink(file.c_str());
    sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Upload3),
                   cncsim::FaultTrigger::nextN(2)});
    // The first upload used up both busy answers, so the fault was added anew. With one retry the
    // request and its only repeat both meet a busy CNC, and its code 10 becomes the error.
    retry.Retries = 1;
    EXPECT_EQ(::UploadA(conn(), 0, file.c_str(), 10, 10, &retry), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 10);
    EXPECT_EQ(e.FuncCode, 217);
    EXPECT_FALSE(qel::test::fileExists(file));  // no partial file stays
    // The transfer is closed on the CNC even though it failed.
    EXPECT_EQ(transferCalls().back(), "cnc_upend3");
}

TEST_F(ProgAUploadTest, ADataKindReadsNoDirectory) {
    cncsim::Config cfg = sim_.config();
    cfg.setData(5, "G10L2P1X0\n");
    sim_.configure(cfg);
    const std::string file = pcPath("offsets.txt");
    const UploadRetryInfo retry{0, 3, 1};
    ASSERT_EQ(::UploadA(conn(), 5, file.c_str(), 0, 0, &retry), 1) << lastErr().Message;
    EXPECT_EQ(qel::test::readFile(file), "%\nG10L2P1X0\n%");
    // Kind 5 has no program range to add up (start and end are 0), so the directory is not asked.
    EXPECT_EQ(calls("cnc_rdprogdir3"), 0);
}

TEST_F(ProgAUploadTest, ARangeTheDirectoryCannotSizeIsLeftToTheCnc) {
    // Four-digit numbers: the CNC refuses 1 to 40000 at the start.
    const std::string file = pcPath("wide.nc");
    const UploadRetryInfo retry{0, 3, 1};
    EXPECT_EQ(::UploadA(conn(), 0, file.c_str(), 1, 40000, &retry), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 5);
    // 216 is the code of a refusal at the start; a failure while blocks are read gives 217, as in
    // the tests above.
    EXPECT_EQ(e.FuncCode, 216);
    EXPECT_EQ(calls("cnc_rdprogdir3"), 0);
    EXPECT_FALSE(qel::test::fileExists(file));
}

class ProgAWideRangeTest : public ProgAUploadTest {
protected:
    cncsim::Config machine() const override {
        cncsim::Config c = ProgAUploadTest::machine();
        // With eight-digit numbers the CNC can hold program 35000 and accepts ranges that end
        // above 9999.
        c.eight_digit = true;
        return c;
    }
};

// The directory is read for the total only if the range is not empty and spans at most 32767
// numbers; otherwise the total stays 0 and the CNC decides. The row from -100000 to 40000 spans
// 140001 numbers, whose low 16 bits are 8929: a 16-bit count would take it for a small range.
TEST_F(ProgAWideRangeTest, TheRangeSizeIsCountedIn32Bits) {
    ASSERT_TRUE(sim_.putProgram(1, 35000, programText(35000)));
    struct Case {
        int32_t start, end;
        int dirReads;
        bool ok;
        std::string content;
        int32_t total;
    };
    // Four programs of 18 bytes make 72, the total without framing.
    const int32_t firstFour =
        static_cast<int32_t>((programText(10) + programText(20) + programText(30) + programText(40)).size());
    const Case cases[] = {
        {10, 30, 1, true, stream({10, 20, 30}), static_cast<int32_t>(stream({10, 20, 30}).size() - 3)},
        {5, 4, 0, false, "", 0},  // empty: the CNC refuses it
        {1, 32767, 1, true, stream({10, 20, 30, 40}), firstFour},
        {1, 32768, 0, true, stream({10, 20, 30, 40}), 0},
        {1, 40000, 0, true, stream({10, 20, 30, 40, 35000}), 0},
        {-100000, 40000, 0, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        sim_.clearJournal();
        // The options are 0, which refuses an existing file, so the file left by the row before
        // has to go first.
        const std::string file = pcPath("wide.nc");
        ::unlink(file.c_str());
        const UploadRetryInfo retry{0, 3, 1};
        const int32_t id = ::UploadAEx(conn(), 0, file.c_str(), c.start, c.end, &retry);
        ASSERT_GT(id, 0) << lastErr().Message;
        const JobEnd end = waitJob(id);
        EXPECT_EQ(::FreeID(id), 1);
        EXPECT_EQ(end.state, c.ok ? 1 : 2) << end.info.Message;
        EXPECT_EQ(calls("cnc_rdprogdir3"), c.dirReads);
        // One start in every row, the refused ones included: an odd range is passed on to the CNC
        // and not turned down by the library.
        EXPECT_EQ(calls("cnc_upstart3"), 1);
        if (c.ok) {
            EXPECT_EQ(qel::test::readFile(file), c.content);
            // The total leaves the framing out while the bytes moved include it: for 10 to 30 the
            // total is 54 and the count ends at 57.
            EXPECT_EQ(end.size.FileBytes, c.total);
            EXPECT_EQ(end.size.TransBytes, static_cast<int32_t>(c.content.size()));
        } else {
            EXPECT_EQ(end.info.ErrKind, 1);
            EXPECT_EQ(end.info.MainCode, 5);
            EXPECT_EQ(end.info.FuncCode, 216);
            EXPECT_FALSE(qel::test::fileExists(file));
        }
    }
}

}  // namespace
