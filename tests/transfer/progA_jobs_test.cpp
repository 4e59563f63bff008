// The program-number jobs: progress, failures in the worker's record, cancel and Terminate.
#include "progA_fixture.h"

#include <atomic>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// Runs transfers as background jobs: DownloadAEx or UploadAEx returns a positive id, waitJob polls
// GetFileTransResult until the state is no longer 0, and FreeID gives the id back. State 1 is
// success, and 2 is failure or cancel. A failure inside the worker shows in the job's own record,
// not in the result of the starting call. Latency, partial and busy faults keep a job running long
// enough to be watched, cancelled or terminated.
class ProgAJobTest : public ProgATest {
protected:
    // Builds on the base machine, so its large character capacity stays, and adds content for data
    // kind 5 that ADataKindReportsNoProgress overwrites. SetUp calls machine(), so the override is
    // in force before the simulator starts.
    cncsim::Config machine() const override {
        cncsim::Config c = ProgATest::machine();
        c.setData(5, "G10L2P1X0\n");
        return c;
    }

    // A program of about `size` bytes without "%".
    static std::string program(int32_t number, std::size_t size) {
        std::string p = "O" + std::to_string(number) + "(JOB)\n";
        // Stops within 40 bytes of the size. A line here is far shorter than that, so there is
        // always room left for the closing comment line.
        for (int i = 0; p.size() + 40 < size; ++i)
            p += "G01X" + std::to_string(i) + "Y" + std::to_string(i % 97) + "\n";
        // The brackets and the line feed take 3 bytes, so this many letters bring the text to
        // exactly size bytes, which the tests on 10240 and 200 * 1024 rely on. The size must
        // exceed the first line by at least 3, or the unsigned subtraction wraps.
        p += "(" + std::string(size - p.size() - 3, 'Z') + ")\n";
        return p;
    }

    // Polls the journal for 20000 rounds of at least a millisecond, then fails. The ASSERT returns
    // only from this helper, so the calling test goes on with the failure recorded.
    void waitForCalls(const std::string& call, int count) {
        for (int i = 0; i < 20000 && calls(call) < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(calls(call), count);
    }
};

TEST_F(ProgAJobTest, ADownloadJobReportsTheFileSizeAndTheBytesRead) {
    const std::string text = program(200, 10240);
    const std::string file = writePc("O200.nc", text);
    // Slow blocks, so that the job is seen running.
    sim_.addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(cncsim::op::Download3),
                   cncsim::FaultTrigger::always(), 10});
    const RetryInfo retry{3, 1};
    const int32_t id = ::DownloadAEx(conn(), 0, file.c_str(), &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    // This is the record of the start alone; how the transfer went is in end.info.
    EXPECT_EQ(lastErr().ErrKind, 0);
    EXPECT_EQ(lastErr().UserFuncCode, 7);
    int32_t lastSeen = 0;
    bool sizeHeld = true, grew = true;
    const JobEnd end = waitJob(id, [&](const TransSizeInfo& s) {
        // Before the first bytes are counted the file size may not be set yet, so it is judged
        // only once TransBytes is above 0.
        if (s.TransBytes > 0 && s.FileBytes != 10240) sizeHeld = false;
        if (s.TransBytes < lastSeen) grew = false;
        lastSeen = s.TransBytes;
    });
    EXPECT_TRUE(sizeHeld);
    EXPECT_TRUE(grew);
    EXPECT_EQ(end.state, 1) << end.info.Message;
    EXPECT_EQ(end.size.FileBytes, 10240);
    EXPECT_EQ(end.size.TransBytes, 10240);
    EXPECT_EQ(end.info.ErrKind, 0);
    EXPECT_EQ(end.info.UserFuncCode, 7);
    EXPECT_STREQ(end.info.PcName, file.c_str());
    EXPECT_EQ(sim_.program(1, 200), std::optional<std::string>(text));
    EXPECT_EQ(::FreeID(id), 1);
}

// Each name is a legal file name that is also a wildcard pattern matching its larger neighbour. A
// size looked up by pattern could report the neighbour's 5002 bytes instead of the 10 bytes of the
// real file.
TEST_F(ProgAJobTest, TheSizeIsMeasuredAtTheExactPathNeverByPattern) {
    struct Case {
        const char* name;
        const char* larger;  // a bigger file that a pattern would find
    };
    const std::string text = "O300\nM30\n%";
    int i = 0;
    for (const Case& c : {Case{"a*b", "axxb"}, Case{"a?b", "aab"}, Case{"[ab]", "a"}, Case{"*", "0"}}) {
        SCOPED_TRACE(c.name);
        sim_.resetStorage();
        // Each case has its own folder, so that a pattern cannot match files of an earlier case.
        const std::string folder = pcPath("case" + std::to_string(i++));
        qel::test::makeDirs(folder);
        qel::test::writeFile(folder + "/" + c.larger, std::string(5000, 'G') + "\n%");
        const std::string file = folder + "/" + c.name;
        qel::test::writeFile(file, text);
        const RetryInfo retry{3, 1};
        const int32_t id = ::DownloadAEx(conn(), 0, file.c_str(), &retry);
        ASSERT_GT(id, 0) << lastErr().Message;
        const JobEnd end = waitJob(id);
        EXPECT_EQ(end.state, 1) << end.info.Message;
        EXPECT_EQ(end.size.FileBytes, static_cast<int32_t>(text.size()));
        EXPECT_EQ(end.size.TransBytes, static_cast<int32_t>(text.size()));
        EXPECT_EQ(sim_.program(1, 300), std::optional<std::string>("O300\nM30\n"));
        EXPECT_EQ(::FreeID(id), 1);
    }
}

TEST_F(ProgAJobTest, ADataKindReportsNoProgress) {
    const std::string file = writePc("offsets.txt", "G10L2P1X1\nG10L2P2X2\n%");
    // Blocks of 4 bytes spread the transfer over several calls, so there are several moments at
    // which progress could wrongly appear.
    sim_.addFault({cncsim::FaultKind::Partial, cncsim::FaultScope::opcode(cncsim::op::Download3),
                   cncsim::FaultTrigger::always(), 4});
    const RetryInfo retry{3, 1};
    const int32_t id = ::DownloadAEx(conn(), 5, file.c_str(), &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    bool zero = true;
    const JobEnd end = waitJob(id, [&](const TransSizeInfo& s) {
        if (s.FileBytes != 0 || s.TransBytes != 0) zero = false;
    });
    EXPECT_TRUE(zero);
    EXPECT_EQ(end.state, 1) << end.info.Message;
    EXPECT_EQ(end.size.FileBytes, 0);
    EXPECT_EQ(end.size.TransBytes, 0);
    EXPECT_EQ(sim_.data(5, 1), std::optional<std::string>("G10L2P1X1\nG10L2P2X2\n"));
    EXPECT_EQ(::FreeID(id), 1);
}

// Both jobs start normally and fail in the worker: -12 for a file that exists while the first
// retry field, the permission to replace, is 0, and -5 for a target that is a folder.
TEST_F(ProgAJobTest, AFailedUploadJobCarriesTheWorkersCodes) {
    ASSERT_TRUE(sim_.putProgram(1, 10, program(10, 300)));
    const std::string kept = writePc("kept.nc", "KEPT\n");
    const std::string folder = pcPath("folder");
    qel::test::makeDirs(folder);
    struct Case {
        std::string path;
        int32_t libCode;
    };
    for (const Case& c : {Case{kept, -12}, Case{folder, -5}}) {
        SCOPED_TRACE(c.path);
        const UploadRetryInfo retry{0, 3, 1};
        const int32_t id = ::UploadAEx(conn(), 0, c.path.c_str(), 10, 10, &retry);
        ASSERT_GT(id, 0) << lastErr().Message;
        const JobEnd end = waitJob(id);
        EXPECT_EQ(end.state, 2);
        EXPECT_EQ(end.info.ErrKind, 100);
        EXPECT_EQ(end.info.LibCode, c.libCode);
        EXPECT_EQ(end.info.FuncCode, 603);
        EXPECT_EQ(end.info.UserFuncCode, 9);
        // The numbers in the message are ErrKind, UserFuncCode, FuncCode and LibCode, so the
        // existing file gives "UploadAEx:(Err.100.9.603.-12)".
        EXPECT_EQ(std::string(end.info.Message).rfind("UploadAEx:(Err.100.9.603." + std::to_string(c.libCode) + ")", 0), 0u)
            << end.info.Message;
        EXPECT_STREQ(end.info.PcName, c.path.c_str());
        EXPECT_EQ(::FreeID(id), 1);
    }
    EXPECT_EQ(qel::test::readFile(kept), "KEPT\n");
    // The PC side is refused before an upload is started on the CNC.
    EXPECT_EQ(calls("cnc_upstart3"), 0);
}

TEST_F(ProgAJobTest, ACancelledUploadLeavesThePcSideAsItWas) {
    ASSERT_TRUE(sim_.putProgram(1, 10, program(10, 200 * 1024)));
    const std::string file = writePc("replaced.nc", "OLD CONTENT\n");
    sim_.addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(cncsim::op::Upload3),
                   cncsim::FaultTrigger::always(), 20});
    const UploadRetryInfo retry{1, 3, 1};
    const int32_t id = ::UploadAEx(conn(), 0, file.c_str(), 10, 10, &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    bool cancelled = false;
    const JobEnd end = waitJob(id, [&](const TransSizeInfo& s) {
        // Cancels only after some bytes have come, so that the upload is truly under way. The
        // callback runs on the test's own thread inside waitJob, so the flag needs no lock.
        if (!cancelled && s.TransBytes > 0) {
            EXPECT_EQ(s.FileBytes, 200 * 1024);  // the directory's length of the range
            EXPECT_EQ(::SetCancel(id), 1);
            cancelled = true;
        }
    });
    // If the job ended before a running view showed any bytes, nothing was cancelled and the
    // checks below would mean nothing.
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 100);
    EXPECT_EQ(end.info.LibCode, -1);
    EXPECT_EQ(end.info.FuncCode, 603);
    EXPECT_EQ(qel::test::readFile(file), "OLD CONTENT\n");
    EXPECT_TRUE(namesStartingWith(pc_, "QelComm").empty());
    std::vector<std::string> names = namesStartingWith(pc_, "");
    // readdir promises no order and also lists . and .., hence the sort and the two extra names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "replaced.nc"}));
    EXPECT_EQ(transferCalls().back(), "cnc_upend3");
    EXPECT_EQ(::FreeID(id), 1);
}

TEST_F(ProgAJobTest, ABusyCncWithoutLimitRunsUntilCancelled) {
    const std::string file = writePc("O1.nc", "O1\nM30\n%");
    sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Download3),
                   cncsim::FaultTrigger::always()});
    // A first field of 0 means retry without limit, so only a cancel or Terminate ends this job.
    const RetryInfo retry{0, 2};
    const int32_t id = ::DownloadAEx(conn(), 0, file.c_str(), &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    // Several calls must be seen first, so that the state read next belongs to a job already in
    // its retries.
    waitForCalls("cnc_download3", 5);
    int32_t state = -1;
    CommErrInfo info = zeroInfo();
    TransSizeInfo size{};
    ASSERT_EQ(::GetFileTransResult(id, &state, &info, &size), 1);
    EXPECT_EQ(state, 0);
    // The cancel only asks the worker to stop; waitJob then waits until it has.
    EXPECT_EQ(::SetCancel(id), 1);
    const JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 100);
    EXPECT_EQ(end.info.LibCode, -1);
    EXPECT_EQ(end.info.FuncCode, 602);
    EXPECT_EQ(end.info.UserFuncCode, 7);
    EXPECT_EQ(std::string(end.info.Message).rfind("DownloadAEx:", 0), 0u) << end.info.Message;
    EXPECT_EQ(transferCalls().back(), "cnc_dwnend3");
    EXPECT_EQ(::FreeID(id), 1);
}

TEST_F(ProgAJobTest, TerminateEndsARunningJobAndItsSession) {
    const std::string file = writePc("O1.nc", "O1\nM30\n%");
    sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Download3),
                   cncsim::FaultTrigger::always()});
    const RetryInfo retry{0, 2};
    const int32_t id = ::DownloadAEx(conn(), 0, file.c_str(), &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    waitForCalls("cnc_download3", 3);
    EXPECT_EQ(sim_.sessions().size(), 1u);
    // Terminate has to stop the worker in the middle of its retries, end the download on the CNC
    // and close the session. TearDown calls Terminate once more and expects 1 again.
    EXPECT_EQ(::Terminate(), 1);
    EXPECT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(10)));
    EXPECT_EQ(transferCalls().back(), "cnc_dwnend3");
    EXPECT_EQ(::FreeID(id), 0);  // the id is free again
    EXPECT_EQ(lastErr().LibCode, -3);
}

class ProgAAccessCodeTest : public ProgAJobTest {
protected:
    cncsim::Config machine() const override {
        cncsim::Config c = ProgAJobTest::machine();
        c.access_code = "4711";
        return c;
    }
};

// The access code follows the node name after a semicolon. The three cases are a success, a
// failure at the PC file and a wrong code; a rejected code must stay out of the texts just like
// the right one.
TEST_F(ProgAAccessCodeTest, TheAccessCodeStaysOutOfEveryRecord) {
    const std::string file = writePc("O5.nc", "O5\nM30\n%");
    const RetryInfo retry{3, 1};
    struct Case {
        const char* node;
        std::string path;
        int32_t state;
    };
    for (const Case& c : {Case{"127.0.0.1;4711", file, 1}, Case{"127.0.0.1;4711", pcPath("none.nc"), 2},
                          Case{"127.0.0.1;4712", file, 2}}) {
        SCOPED_TRACE(c.node);
        // Clears the program stored by the case before, or the check that a failed job stores
        // nothing would find it.
        sim_.resetStorage();
        const int32_t id = ::DownloadAEx(conn(0, c.node), 0, c.path.c_str(), &retry);
        ASSERT_GT(id, 0) << lastErr().Message;
        const JobEnd end = waitJob(id);
        EXPECT_EQ(end.state, c.state) << end.info.Message;
        // The address has 9 characters and the semicolon is the tenth, so the code starts at index
        // 10.
        const std::string code = std::string(c.node).substr(10);
        for (const char* text : {end.info.Message, end.info.PcName, end.info.CncName, end.info.OutFileName})
            EXPECT_EQ(std::string(text).find(code), std::string::npos) << text;
        EXPECT_EQ(sim_.program(1, 5).has_value(), c.state == 1);
        EXPECT_EQ(::FreeID(id), 1);
    }
}

}  // namespace
