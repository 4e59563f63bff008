// The loop core with scripted start, block and end calls: the parameters the program-number
// instances leave at their defaults (block size, where the progress starts, a start that
// finds its target present, clean-up after a start, an upload that takes a folder as no file).
#include "transfer_fixture.h"

#include "BlockLoop.h"

#include <cerrno>
#include <cstring>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// Drives RunDownloadLoop and RunUploadLoop with callbacks that note their calls in a Script, so
// the order and number of start, block and end calls can be checked without a connected CNC. A
// download reads a PC file and its blocks collect in Script.received; an upload hands out
// Script.toSend and the loop writes the PC file. The callbacks hold the Script by reference, so it
// has to outlive the loop. Tests that look at progress also give the LoopRun a job from makeJob,
// whose entry TearDown removes.
class BlockLoopTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        pc_ = root() + "/pc";
        qel::test::makeDirs(pc_);
    }
    void TearDown() override {
        // 0 means that the test made no job. The entry goes before the base class tears down what
        // it set up.
        if (job_) gLibCore.Jobs().RemoveID(job_, nullptr);
        TransferTest::TearDown();
    }

    // A job entry whose cancel flag is clear, for the progress reports.
    int32_t makeJob() {
        job_ = gLibCore.Jobs().CreateID(nullptr);
        EXPECT_GT(job_, 0);
        EXPECT_EQ(gLibCore.Jobs().SetThreadHandle(job_, 0xB10C, nullptr), 1);
        return job_;
    }
    TransSizeInfo progress() {
        TransSizeInfo s{};
        EXPECT_EQ(gLibCore.Jobs().GetFileTransResult(job_, nullptr, nullptr, &s, nullptr), 1);
        return s;
    }

    // Scripted CNC side: what was sent or is to be received, and what was called.
    struct Script {
        // A download fills received; an upload takes toSend from sendPos onwards. blocks notes the
        // lengths in both directions.
        std::string received;
        std::vector<int32_t> blocks;
        std::string toSend;
        std::size_t sendPos = 0;
        // endsWithoutRecord counts the End calls that got a null error record. The tests find
        // these where a loop stops early, so that ending cannot overwrite the error already noted.
        int starts = 0, ends = 0, endsWithoutRecord = 0, afterFailure = 0;
        int failBlockAt = 0;  // 1-based block call that fails with code 5
    };

    // start is the outcome the scripted Start returns. Only Failed enters an error; Exists must
    // leave the record clean.
    DownloadCalls downloadCalls(Script& s, std::size_t blockSize, LoopOutcome start) {
        DownloadCalls c;
        c.BlockSize = blockSize;
        c.ExceptionSite = 565;
        c.ProgressStartsAtMeasure = true;
        c.Start = [&s, start](LoopRun& r) {
            ++s.starts;
            if (start == LoopOutcome::Failed) r.Err.SetLibError(Layer::CLibCore, -4);
            return start;
        };
        c.Block = [&s](LoopRun& r, int32_t* length, const char* data) {
            s.blocks.push_back(*length);
            // The length was pushed just before, so the size is the number of the current call,
            // counted from 1. The default 0 therefore never matches.
            if (static_cast<int>(s.blocks.size()) == s.failBlockAt) {
                r.Err.ErrKind = kErrCncLib;
                r.Err.MainCode = 5;
                return 0;
            }
            // Reached only by accepted blocks; a refused one appears in blocks but not in
            // received.
            s.received.append(data, static_cast<std::size_t>(*length));
            return 1;
        };
        c.End = [&s](LoopRun&, CErr* e) {
            ++s.ends;
            if (!e) ++s.endsWithoutRecord;
            return 1;
        };
        c.AfterStartedFailure = [&s](LoopRun&) { ++s.afterFailure; };
        return c;
    }

    UploadCalls uploadCalls(Script& s, int32_t total) {
        UploadCalls c;
        c.BlockSize = 2900;
        c.ExceptionSite = 583;
        c.RefuseFolder = false;
        c.ProgressStartsAtTotal = true;
        c.Total = [total](LoopRun&, int32_t& t) {
            t = total;
            return 1;
        };
        c.Start = [&s](LoopRun&) {
            ++s.starts;
            return 1;
        };
        c.Block = [&s](LoopRun& r, int32_t* length, char* data) {
            // Running out of data is an error, MainCode -2, and not an empty block. An upload can
            // thus end well only if the loop stops by itself at the closing "%".
            if (s.sendPos >= s.toSend.size()) {
                r.Err.ErrKind = kErrCncLib;
                r.Err.MainCode = -2;
                return 0;
            }
            // length comes in as the room in the buffer and goes out as the number of bytes
            // delivered, which is smaller for the last block.
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(*length), s.toSend.size() - s.sendPos);
            std::memcpy(data, s.toSend.data() + s.sendPos, n);
            s.sendPos += n;
            s.blocks.push_back(static_cast<int32_t>(n));
            *length = static_cast<int32_t>(n);
            return 1;
        };
        c.End = [&s](LoopRun&, CErr* e) {
            ++s.ends;
            if (!e) ++s.endsWithoutRecord;
            return 1;
        };
        return c;
    }

    CCnc cnc_;
    CErr err_;
    std::string pc_;
    int32_t job_ = 0;
};

TEST_F(BlockLoopTest, ALargerBlockAndTheProgressStartingAtTheMeasure) {
    // The line has 8 bytes, so the text ends at exactly 40000 bytes.
    std::string file;
    while (file.size() < 40000) file += "G01X1Y2\n";
    const std::string path = pc_ + "/big.nc";
    qel::test::writeFile(path, file);
    Script s;
    LoopRun run{gLibCore, cnc_, err_, true, makeJob()};
    ASSERT_EQ(RunDownloadLoop(run, downloadCalls(s, 16384, LoopOutcome::Done), 0, path.c_str(), BusyRule{}),
              LoopOutcome::Done);
    // The loop puts a line feed in front and adds the missing end mark, so 40002 bytes are sent.
    // Progress still reports 40000, the bytes of the file itself.
    EXPECT_EQ(s.received, "\n" + file + "%");
    ASSERT_GE(s.blocks.size(), 3u);
    EXPECT_EQ(s.blocks[0], 16384);
    for (int32_t b : s.blocks) EXPECT_LE(b, 16384);
    EXPECT_EQ(s.ends, 1);
    EXPECT_EQ(s.endsWithoutRecord, 0);
    EXPECT_EQ(s.afterFailure, 0);
    const TransSizeInfo p = progress();
    EXPECT_EQ(p.FileBytes, static_cast<int32_t>(file.size()));
    EXPECT_EQ(p.TransBytes, static_cast<int32_t>(file.size()));
}

TEST_F(BlockLoopTest, AStartThatFindsItsTargetEndsWithoutAnError) {
    const std::string path = pc_ + "/O1.nc";
    qel::test::writeFile(path, "O1\nM30\n%");
    Script s;
    LoopRun run{gLibCore, cnc_, err_, false, 0};
    EXPECT_EQ(RunDownloadLoop(run, downloadCalls(s, 2900, LoopOutcome::Exists), 0, path.c_str(), BusyRule{}),
              LoopOutcome::Exists);
    EXPECT_EQ(err_.ErrKind, 0);
    EXPECT_TRUE(s.blocks.empty());
    // No block is sent, yet End is called once, with a null record, so the finding stays free of
    // errors.
    EXPECT_EQ(s.endsWithoutRecord, 1);
    EXPECT_EQ(s.afterFailure, 0);
}

TEST_F(BlockLoopTest, TheCleanUpAfterAStartRunsOnlyOnceStarted) {
    const std::string path = pc_ + "/O1.nc";
    qel::test::writeFile(path, "O1\nM30\n%");
    struct Case {
        const char* what;
        LoopOutcome start;
        int failBlockAt;
        int afterFailure;
    };
    // Both failures call End once without a record. AfterStartedFailure belongs to the second
    // alone, since after a failed start there is nothing of this transfer to clean up.
    for (const Case& c : {Case{"the start fails", LoopOutcome::Failed, 0, 0},
                          Case{"a block fails", LoopOutcome::Done, 1, 1}}) {
        SCOPED_TRACE(c.what);
        Script s;
        s.failBlockAt = c.failBlockAt;
        CErr err;
        LoopRun run{gLibCore, cnc_, err, false, 0};
        EXPECT_EQ(RunDownloadLoop(run, downloadCalls(s, 2900, c.start), 0, path.c_str(), BusyRule{}),
                  LoopOutcome::Failed);
        EXPECT_NE(err.ErrKind, 0);
        EXPECT_EQ(s.endsWithoutRecord, 1);
        EXPECT_EQ(s.afterFailure, c.afterFailure);
    }
}

TEST_F(BlockLoopTest, AnUploadThatTakesAFolderAsNoFileFailsAtTheCreation) {
    const std::string folder = pc_ + "/folder";
    qel::test::makeDirs(folder);
    Script s;
    s.toSend = "%\nO1\n%";
    LoopRun run{gLibCore, cnc_, err_, false, 0};
    // The 1 allows an existing target to be replaced and RefuseFolder is off, so neither check
    // stops the folder early. Creating the file then fails with EEXIST, before Start is called.
    EXPECT_EQ(RunUploadLoop(run, uploadCalls(s, 0), 0, folder.c_str(), 1, BusyRule{}), LoopOutcome::Failed);
    EXPECT_EQ(err_.ErrKind, 2);
    EXPECT_EQ(err_.FuncCode, 301);
    EXPECT_EQ(err_.LibCode, EEXIST);
    EXPECT_EQ(s.starts, 0);
    EXPECT_TRUE(qel::test::fileExists(folder));
}

TEST_F(BlockLoopTest, AnUploadsProgressStartsAtItsGivenTotal) {
    Script s;
    // 2 + 7000 + 2 bytes make 7004, which arrive as 2900, 2900 and 1204.
    s.toSend = "%\n" + std::string(7000, 'G') + "\n%";
    const std::string path = pc_ + "/card.nc";
    LoopRun run{gLibCore, cnc_, err_, true, makeJob()};
    ASSERT_EQ(RunUploadLoop(run, uploadCalls(s, 9999), 0, path.c_str(), 0, BusyRule{}), LoopOutcome::Done);
    EXPECT_EQ(qel::test::readFile(path), s.toSend);
    EXPECT_EQ(s.blocks, (std::vector<int32_t>{2900, 2900, 1204}));
    const TransSizeInfo p = progress();
    // The total given by the callback stands as it is, even though only 7004 bytes arrive.
    EXPECT_EQ(p.FileBytes, 9999);
    EXPECT_EQ(p.TransBytes, static_cast<int32_t>(s.toSend.size()));
}

}  // namespace
