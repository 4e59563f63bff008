// Transfer jobs: the wait with its growing interval and progress, cancel, free, the
// registration by kind, machine and path, and the classification of a failed job.
#include "commtest/commfixture.h"

#include <gtest/gtest.h>

namespace qel::comm::test {
namespace {

// Runs one waiting download at a time against a scripted fake library and a recorded pump, then
// checks how its outcome appears. The order matters: a test scripts the polls, and any cancel or
// failure, before it calls download(), which returns only when the whole wait is over. What the
// wait did is then read from state and detail, the library's calls, the pump's events, the log and
// the prompts. While it waits, a job is also registered in gColAsyncTransId, which is how a cancel
// finds it. The last tests need no fixture, since they call static helpers on hand-filled values.
class JobsTest : public FakeCommTest {
protected:
    // The job's id is dropped here. Tests that look for id 1 rely on their download being the
    // first job the fake library starts.
    bool download(int32_t& state, int32_t& detail) {
        int32_t id = 0;
        const RetryInfo retry{3, 100};
        return comm->QelComm_DownloadFilePathExWaitA(1, 1, "/pc/O1.nc", id, state, detail, 0, retry);
    }
    // Collects nothing until a test registers it through a ProgressSinks::Scope, and stops when
    // that scope closes.
    RecordingSink sink;
};

TEST_F(JobsTest, AJobEndedAtTheFirstPollShowsItsProgressOnceAndIsFreedWithoutAWait) {
    ProgressSinks::Scope registered(comm->state().progress, sink);
    lib.scriptJob({FakePoll::ended(512, 512)});
    int32_t state = 0, detail = 0;
    EXPECT_TRUE(download(state, detail));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(sink.reports, (std::vector<std::pair<int64_t, int64_t>>{{512, 512}}));
    // The first poll comes before any pump or wait, so a job that has already ended causes
    // neither.
    EXPECT_TRUE(pump.events.empty());
    EXPECT_EQ(lib.callsOf("FreeID"), std::vector<std::string>{"FreeID(1)"});
    EXPECT_FALSE(lib.holds(1));
    EXPECT_TRUE(comm->state().gColAsyncTransId.empty());
    EXPECT_TRUE(log().empty());
}

TEST_F(JobsTest, TheWaitGrowsFromOneMillisecondToTwoHundredBetweenTwoPumps) {
    ProgressSinks::Scope registered(comm->state().progress, sink);
    std::vector<FakePoll> polls;
    // Twelve running polls and one ended poll give twelve waits: the interval doubles from 1 to
    // 128, and the next step, 256, is held at 200.
    for (int i = 0; i < 12; ++i) polls.push_back(FakePoll::running(i * 100, 2000));
    polls.push_back(FakePoll::ended(2000, 2000));
    lib.scriptJob(polls);
    int32_t state = 0, detail = 0;
    EXPECT_TRUE(download(state, detail));
    EXPECT_EQ(pump.waits, (std::vector<int32_t>{1, 2, 4, 8, 16, 32, 64, 128, 200, 200, 200, 200}));
    std::vector<std::string> expected;
    // Each wait has a pump on both sides, so the wait of 4 is recorded as pump, wait 4, pump.
    for (int32_t w : pump.waits) expected.insert(expected.end(), {"pump", "wait " + std::to_string(w), "pump"});
    EXPECT_EQ(pump.events, expected);
    // At most one progress report per poll.
    ASSERT_EQ(sink.reports.size(), 13u);
    EXPECT_EQ(sink.reports.front(), (std::pair<int64_t, int64_t>{0, 2000}));
    EXPECT_EQ(sink.reports.back(), (std::pair<int64_t, int64_t>{2000, 2000}));
}

TEST_F(JobsTest, ProgressTotalsAndTheSink) {
    int32_t state = 0, detail = 0;
    {
        // The size the listing gave replaces the library's total; a total of 0 shows nothing.
        ProgressSinks::Scope registered(comm->state().progress, sink);
        // A nonzero size here overrides the total of both polls, so 0 and 30 both become 4096.
        // Back at 0, the library's totals count again: the poll (10, 0) is skipped and (20, 30) is
        // reported.
        comm->state().gUploadFileBytes = 4096;
        lib.scriptJob({FakePoll::running(10, 0), FakePoll::ended(20, 30)});
        EXPECT_TRUE(download(state, detail));
        comm->state().gUploadFileBytes = 0;
        lib.scriptJob({FakePoll::running(10, 0), FakePoll::ended(20, 30)});
        EXPECT_TRUE(download(state, detail));
    }
    EXPECT_EQ(sink.reports, (std::vector<std::pair<int64_t, int64_t>>{{10, 4096}, {20, 4096}, {20, 30}}));
    // Without a registered sink the report is dropped: no dialog is made for it.
    lib.scriptJob({FakePoll::running(1, 9), FakePoll::ended(9, 9)});
    EXPECT_TRUE(download(state, detail));
    // Still the three reports from above, because the scope that registered the sink has closed.
    EXPECT_EQ(sink.reports.size(), 3u);
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(JobsTest, AFailingPollIsReportedOnceAndLeavesTheIdAllocated) {
    lib.scriptJob({FakePoll::running()});
    lib.fail("GetFileTransResult", {3, 0, 0, -7, "The job table is not available."});
    // The 5 is a marker: finding it again afterwards proves that a failing poll does not write the
    // state.
    int32_t state = 5, detail = 0;
    EXPECT_FALSE(download(state, detail));
    EXPECT_EQ(state, 5);
    EXPECT_EQ(detail, 0);
    EXPECT_TRUE(lib.callsOf("FreeID").empty());
    // The library still holds the id, yet the registration is gone, so a later cancel by machine
    // and path would not find this job.
    EXPECT_TRUE(lib.holds(1));
    EXPECT_TRUE(comm->state().gColAsyncTransId.empty());
    EXPECT_EQ(log(), std::vector<LogLine>({{0, "WaitResponse(1)\\nThe job table is not available."}}));
    EXPECT_EQ(prompt.requests().size(), 1u);
}

TEST_F(JobsTest, ACancelFromThePumpEndsTheJobAsCancelledWithoutABox) {
    lib.scriptJob({FakePoll::running()});
    bool cancelled = false;
    // The cancel runs from inside the wait, before download() returns, while the job is still
    // registered under its key.
    pump.atPump(3, [&] { cancelled = comm->QelCommLib_CancelDownload(1, 1); });
    int32_t state = 0, detail = 0;
    EXPECT_FALSE(download(state, detail));
    EXPECT_TRUE(cancelled);
    // A cancelled job gives state 2, where a completed one gives 1, and download() returns false
    // although the cancel itself succeeded.
    EXPECT_EQ(state, 2);
    EXPECT_EQ(detail, kDetailCanceled);
    EXPECT_TRUE(prompt.requests().empty());
    const std::vector<LogLine> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (LogLine{1, "QelComm_DownloadFilePathExWaitA(1,1,/pc/O1.nc) (Canceled) \\nThe transfer was canceled."}));
    EXPECT_EQ(lines[1], (LogLine{1, " - [/pc/O1.nc]"}));
    EXPECT_FALSE(lib.holds(1));
}

TEST_F(JobsTest, CancelWithoutARegisteredJobGivesTwoReports) {
    // Nothing is registered under 11,3,2. The lookup reports that first, then the cancel reports
    // its own failure, each with a box, and SetCancel is never reached.
    EXPECT_FALSE(comm->QelCommLib_CancelUpload(3, 2));
    EXPECT_TRUE(lib.callsOf("SetCancel").empty());
    const std::vector<LogLine> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (LogLine{3, "Get_ColAsyncTransId(11,3,2,False)\\nInvalid procedure call or argument"}));
    EXPECT_EQ(lines[1], (LogLine{0, "QelComm_FileTransCancel(Upld,3,2)"}));
    EXPECT_EQ(prompt.requests().size(), 2u);

    // A job that has already ended: the library refuses.
    comm->state().gColAsyncTransId[QelCommLib::GetKey(kTransDownload, 3, 2)] = 8;
    EXPECT_FALSE(comm->QelComm_FileTransCancel(kTransDownload, 3, 2));
    EXPECT_EQ(log().back(), (LogLine{0, "QelComm_FileTransCancel(Dwnld,3,2)\\nThe job has already ended."}));
}

TEST_F(JobsTest, ADuplicateKeyIsReportedAndTheWaitGoesOn) {
    // Occupies the key 21,1,1 so that the new job, id 1, cannot be registered. The wait still ends
    // normally and frees its job, so it does not depend on the registration.
    comm->state().gColAsyncTransId[QelCommLib::GetKey(kTransDownload, 1, 1)] = 42;
    lib.scriptJob({FakePoll::running(), FakePoll::ended()});
    int32_t state = 0, detail = 0;
    EXPECT_TRUE(download(state, detail));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "Add_ColAsyncTransId(21,1,1,1)\\nThis key is already associated with "
                                               "an element of this collection"}}));
    EXPECT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lib.callsOf("FreeID").size(), 1u);
}

TEST_F(JobsTest, FreeRefusedWhileTheWorkerRuns) {
    const RetryInfo retry{0, 0};
    lib.scriptJob({FakePoll::running()});
    // Started directly on the library, with no wait to poll it to its end, so the job is still
    // running when the free is asked.
    const int32_t id = lib.DownloadAEx(CncConnInfo{"host;", 8193, 10, 1}, 0, "/pc/O1.nc", &retry);
    comm->QelComm_FreeID(id);
    EXPECT_TRUE(lib.holds(id));
    EXPECT_EQ(log(), std::vector<LogLine>({{0, "QelComm_FreeID(1)\\nThe job is still running."}}));
}

TEST(JobKeysTest, KeysAndEndDetails) {
    EXPECT_EQ(QelCommLib::GetKey(kTransDownload, 3, 1), "21,3,1");
    struct Case {
        int16_t kind;
        int32_t code;
        int32_t detail;
        bool canceled;
    } cases[] = {{100, -12, -12, false}, {100, -1, kDetailCanceled, true}, {100, -5, 0, false}, {1, -1, 0, false}};
    for (const Case& c : cases) {
        CommErrInfo e{};
        e.ErrKind = c.kind;
        e.LibCode = c.code;
        EXPECT_EQ(QelCommLib::QelCommLib_GetErrorDetail(e), c.detail) << c.kind << "/" << c.code;
        EXPECT_EQ(QelCommLib::QelCommLib_IsCanceledError(e), c.canceled);
    }
}

// Only a failure of the calls a job makes before its transfer starts leaves the CNC without a
// word of the transfer; any other call, or none named, may have begun it.
TEST(JobKeysTest, AFailureBeforeTheTransferIsToldByItsCall) {
    const struct {
        // The true values form no range: 202 lies between 201 and 203 but is false. A new call
        // therefore has to be classified by itself.
        int32_t call;
        bool before;
    } cases[] = {{201, true},  {204, true},  {203, true},  {234, true},  {0, false},   {202, false},
                 {213, false}, {217, false}, {221, false}, {224, false}, {225, false}, {247, false}};
    for (const auto& c : cases) {
        CommErrInfo e{};
        e.ErrKind = 1;
        // Kind and main code are the same for every case, so the call number alone decides the
        // result.
        e.MainCode = -16;
        e.FuncCode = c.call;
        EXPECT_EQ(QelCommLib::failedBeforeTransfer(e), c.before) << c.call;
    }
}

}  // namespace
}  // namespace qel::comm::test
