// Jobs: the common start, the worker frame, the job exports and the engine's end, with
// block loops of the test's own against the simulated CNC.
#include "engine_fixture.h"

#include "QelComm.h"

#include "platform/profile.h"

#include <climits>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// Loads the English texts into gLibCore, the engine behind the `::` exports. A job that a test
// starts on gLibCore can therefore be cancelled, queried and freed through the public functions.
class JobTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        initEnglish(gLibCore);
    }

    static CommErrInfo lastError(CLibCore& core = gLibCore) {
        CommErrInfo info = blankInfo();
        EXPECT_EQ(1, core.GetErrInfo(&info));
        return info;
    }
};

// The wait is the timeout in seconds times 1000 plus a margin of 5000, so 10 gives 15000. Zero and
// negative timeouts give 30000. The result stops at INT32_MAX: 2147478 still fits with 2147483000,
// but 2147479 would give 2147484000 and is limited. The sum must not be formed in 32 bits, or it
// would overflow before the limit applies.
TEST(JobWaitTime, TimeOutInMillisecondsWithAMarginAndALimit) {
    struct Case {
        int32_t timeout, wait;
    };
    for (const Case& c : {Case{10, 15000}, Case{1, 6000}, Case{0, 30000}, Case{-1, 30000},
                          Case{INT32_MAX, INT32_MAX}, Case{2147478, 2147483000},
                          Case{2147479, INT32_MAX}})
        EXPECT_EQ(CLibCore::WaitTime(c.timeout), c.wait) << c.timeout;
}

TEST_F(JobTest, ARunningJobShowsItsProgressAndAnEmptyRecordThenItsEnd) {
    // The loop object is shared between the test and the worker thread: the test watches `entered`
    // and decides through Release when the loop ends and with which result.
    auto loop = std::make_shared<TestLoop>();
    const int32_t id = startJob(gLibCore, conn(), loop);
    // Getting id 1 relies on an empty job table in the process-wide engine, which is why the tests
    // free their jobs before they end.
    ASSERT_EQ(id, 1) << lastError().Message;
    // The export leaves a cleared record with its own name.
    EXPECT_EQ(lastError().ErrKind, 0);
    EXPECT_EQ(lastError().UserFuncCode, 7);
    // Starting a job returns before its worker has got anywhere. Without this wait the progress
    // read below could still be that of a job that has not entered its loop.
    ASSERT_TRUE(eventually([&] { return loop->entered.load(); }));

    Result r = result(gLibCore, id);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.state, kTransRunning);
    EXPECT_EQ(r.size.FileBytes, 5000);
    EXPECT_EQ(r.size.TransBytes, 1024);
    // While the job runs its record is zero throughout, even UserFuncCode. The 7 seen above is in
    // the engine's record, which is separate from the job's.
    EXPECT_TRUE(allZero(&r.info, sizeof r.info));

    loop->Release(kJobDone);
    r = waitEnd(gLibCore, id);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.state, kTransDone);
    EXPECT_EQ(r.info.ErrKind, 0);
    EXPECT_EQ(r.info.UserFuncCode, 7);
    EXPECT_STREQ(r.info.Message, "");
    EXPECT_STREQ(r.info.PcName, "/pc/O100.nc");  // text 2 as the PC name
    EXPECT_EQ(r.size.TransBytes, 1024);
    EXPECT_EQ(1, ::FreeID(id));
    EXPECT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(5)));
}

// Connecting is the worker's task, so a closed port or a null node does not make the start fail.
// The caller gets a valid id, finds the error in the job's result, and still has to free the id.
TEST_F(JobTest, StartFailuresEndTheJobWithTheirRecord) {
    cncsim::Sim closed;
    const uint16_t closedPort = closed.start();
    closed.stop();
    struct Case {
        const char* node;
        uint16_t port;
        int16_t kind;
        int32_t funcCode;
        int32_t mainCode;
        int32_t libCode;
    };
    const Case cases[] = {
        {"127.0.0.1", closedPort, 1, 201, -16, 0},
        {nullptr, port_, 3, 602, 0, -3},
    };
    for (const Case& c : cases) {
        auto loop = std::make_shared<TestLoop>();
        CncConnInfo info = conn(c.node);
        info.TcpPortNo = c.port;
        const int32_t id = startJob(gLibCore, info, loop);
        ASSERT_GT(id, 0);
        const Result r = waitEnd(gLibCore, id);
        EXPECT_EQ(r.state, kTransFailed);
        EXPECT_EQ(r.info.ErrKind, c.kind);
        EXPECT_EQ(r.info.UserFuncCode, 7);
        EXPECT_EQ(r.info.FuncCode, c.funcCode);
        EXPECT_EQ(r.info.MainCode, c.mainCode);
        EXPECT_EQ(r.info.LibCode, c.libCode);
        // rfind with position 0 can match at the very start alone, so this tests that the message
        // begins with the export's name.
        EXPECT_EQ(std::string(r.info.Message).rfind("DownloadAEx:", 0), 0u) << r.info.Message;
        // A failed common start must end the job before the block loop is called, since the loop
        // would have no connection to work on.
        EXPECT_FALSE(loop->entered.load());
        EXPECT_EQ(1, ::FreeID(id));
    }
}

// The access code is passed in the node string behind a semicolon. It must be cut off before the
// node gets into a job record, the engine's record or the engine's NodeAddress, whether the
// connection succeeds or fails.
TEST_F(JobTest, TheAccessCodeReachesNoRecord) {
    cncsim::Config config;
    config.access_code = "secret";
    sim_.configure(config);
    cncsim::Sim closed;
    const uint16_t closedPort = closed.start();
    closed.stop();

    // Searches the raw bytes of the struct, not its strings, so leftovers behind a terminating NUL
    // are found as well.
    auto holdsSecret = [](const void* p, std::size_t n) {
        const std::string bytes(static_cast<const char*>(p), n);
        return bytes.find("secret") != std::string::npos;
    };
    for (uint16_t port : {port_, closedPort}) {
        auto loop = std::make_shared<TestLoop>();
        // Released before the start, so the job that connects runs straight through to its end
        // without further help from the test.
        loop->Release(kJobDone);
        CncConnInfo info = conn("127.0.0.1;secret");
        info.TcpPortNo = port;
        const int32_t id = startJob(gLibCore, info, loop);
        ASSERT_GT(id, 0);
        const Result r = waitEnd(gLibCore, id);
        EXPECT_EQ(r.state, port == port_ ? kTransDone : kTransFailed) << r.info.Message;
        EXPECT_FALSE(holdsSecret(&r.info, sizeof r.info)) << r.info.Message;
        const CommErrInfo engine = lastError();
        EXPECT_FALSE(holdsSecret(&engine, sizeof engine));
        EXPECT_EQ(gLibCore.Err().NodeAddress.find("secret"), std::string::npos);
        if (port != port_) {
            // The connection failure quotes the node: its address only.
            EXPECT_NE(std::string(r.info.Message).find("(127.0.0.1, " + std::to_string(port) + ", 5)"),
                      std::string::npos)
                << r.info.Message;
        }
        EXPECT_EQ(1, ::FreeID(id));
    }
}

// A cancel that works is reported in the job's own result, as kind 100 with LibCode -1. A cancel
// that comes too late is refused with LibCode -9 in the engine's record. Neither of them frees the
// id, so FreeID is still needed.
TEST_F(JobTest, CancelWhileRunningAndAfterTheEnd) {
    auto loop = std::make_shared<TestLoop>();
    const int32_t id = startJob(gLibCore, conn(), loop);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return loop->entered.load(); }));
    EXPECT_EQ(1, ::SetCancel(id));
    const Result r = waitEnd(gLibCore, id);
    EXPECT_EQ(r.state, kTransFailed);
    EXPECT_EQ(r.info.ErrKind, 100);
    EXPECT_EQ(r.info.LibCode, -1);
    EXPECT_EQ(r.info.FuncCode, 602);
    EXPECT_EQ(r.info.UserFuncCode, 7);
    EXPECT_STREQ(r.info.Message, "DownloadAEx:(Err.100.7.602.-1)The asynchronous process was canceled");

    EXPECT_EQ(0, ::SetCancel(id));
    const CommErrInfo e = lastError();
    EXPECT_EQ(e.ErrKind, 100);
    EXPECT_EQ(e.LibCode, -9);
    EXPECT_EQ(e.FuncCode, 180);
    EXPECT_EQ(e.UserFuncCode, 80);
    EXPECT_STREQ(e.Message, "SetCancel:(Err.100.80.180.-9)The asynchronous process has already ended");
    EXPECT_EQ(1, ::FreeID(id));
}

// FreeID never waits for a worker: on a running job it returns 0 with LibCode -11 and changes
// nothing, so the caller can read the result and try again once the job has ended.
TEST_F(JobTest, FreeIdWaitsForTheEndAndTheIdComesBack) {
    auto loop = std::make_shared<TestLoop>();
    const int32_t id = startJob(gLibCore, conn(), loop);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return loop->entered.load(); }));

    EXPECT_EQ(0, ::FreeID(id));
    CommErrInfo e = lastError();
    EXPECT_EQ(e.ErrKind, 100);
    EXPECT_EQ(e.LibCode, -11);
    EXPECT_EQ(e.FuncCode, 182);
    EXPECT_STREQ(e.Message, "FreeID:(Err.100.82.182.-11)The asynchronous process is executing");
    // The job is intact.
    Result r = result(gLibCore, id);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.state, kTransRunning);

    loop->Release(kJobDone);
    r = waitEnd(gLibCore, id);
    EXPECT_EQ(r.state, kTransDone);
    EXPECT_EQ(1, ::FreeID(id));
    EXPECT_EQ(gLibCore.ThreadMapSize(), 0u);
    EXPECT_EQ(id, gLibCore.Jobs().CreateID(nullptr));  // the freed id comes back first
    // CreateID was called directly to see which id comes next, so no job will ever free it. Left
    // in the table it would shift the ids that later tests expect.
    EXPECT_EQ(1, gLibCore.Jobs().RemoveID(id, nullptr));
}

// A caller that frees the id the moment it sees a final state is never refused: the exit
// code and the end of the worker become visible together.
TEST_F(JobTest, AnIdSeenEndedIsFreedAtOnce) {
    // A gap between the exit code and the end of the worker would be short and rarely hit, so the
    // sequence is repeated many times.
    for (int round = 0; round < 50; ++round) {
        auto loop = std::make_shared<TestLoop>();
        loop->Release(kJobDone);
        const int32_t id = startJob(gLibCore, conn(), loop);
        ASSERT_GT(id, 0);
        int32_t state = kTransRunning;
        // Polls without a pause so that FreeID follows the first final state as closely as
        // possible; a sleep here could hide the gap.
        while (state == kTransRunning) {
            Result r = result(gLibCore, id);
            ASSERT_EQ(r.rc, 1);
            state = r.state;
        }
        ASSERT_EQ(state, kTransDone);
        ASSERT_EQ(1, ::FreeID(id)) << "round " << round << ": " << lastError().Message;
    }
}

// LibCode -3 has two meanings that ErrKind tells apart: kind 100 is an id that does not exist,
// kind 3 a null argument. The second half uses a real id, so the pointers alone can be the reason
// for the refusal.
TEST_F(JobTest, AnIdNeverIssuedAndANullResultPointer) {
    for (int which = 0; which < 2; ++which) {
        int32_t state = 0;
        CommErrInfo info = blankInfo();
        TransSizeInfo size{};
        EXPECT_EQ(0, which == 0 ? ::FreeID(42) : ::GetFileTransResult(42, &state, &info, &size));
        const CommErrInfo e = lastError();
        EXPECT_EQ(e.ErrKind, 100);
        EXPECT_EQ(e.LibCode, -3);
        EXPECT_EQ(e.UserFuncCode, which == 0 ? 82 : 81);
        EXPECT_EQ(std::string(e.Message).find("Invalid identifier ID was specified") != std::string::npos, true);
    }
    auto loop = std::make_shared<TestLoop>();
    loop->Release(kJobDone);
    const int32_t id = startJob(gLibCore, conn(), loop);
    ASSERT_GT(id, 0);
    int32_t state = 0;
    CommErrInfo info = blankInfo();
    TransSizeInfo size{};
    struct Case {
        int32_t* state;
        CommErrInfo* info;
        TransSizeInfo* size;
    };
    for (const Case& c : {Case{nullptr, &info, &size}, Case{&state, nullptr, &size},
                          Case{&state, &info, nullptr}}) {
        EXPECT_EQ(0, ::GetFileTransResult(id, c.state, c.info, c.size));
        const CommErrInfo e = lastError();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, -3);
        EXPECT_EQ(e.FuncCode, 181);
        EXPECT_STREQ(e.Message, "GetFileTransResult:(Err.3.81.181.-3)Check whether the arguments are NULL");
    }
    // The refused calls did not use up the job: its end can still be awaited and its id freed.
    waitEnd(gLibCore, id);
    EXPECT_EQ(1, ::FreeID(id));
}

// A worker that cannot write its result into the job table still leaves an exit code. A later
// query builds a substitute record from that code, so the caller sees a failed job instead of one
// that seems to run forever.
TEST_F(JobTest, AResultThatCannotBeStoredIsReportedByItsExitCode) {
    CLibCore core(CLibCore::Options{std::chrono::milliseconds(50), CJobStatusMap::kDefaultHighestId, {}});
    initEnglish(core);
    auto loop = std::make_shared<TestLoop>();
    const int32_t id = startJob(core, conn(), loop);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return loop->entered.load(); }));
    {
        // Holding the job table's lock keeps the worker from storing its result. The exit code has
        // to become visible while the lock is still held, which shows that the worker does not
        // need the lock to publish it.
        auto lock = core.Jobs().HoldLock();
        loop->Release(kJobDone);
        int32_t code = kStillActive;
        ASSERT_TRUE(eventually([&] { return core.GetJobExitCode(id, &code) && code != kStillActive; }));
        EXPECT_EQ(code, kExitStoreFailed);
    }
    const Result r = result(core, id);
    EXPECT_EQ(r.rc, 1);
    // The loop itself returned kJobDone, yet the job counts as failed, because without a stored
    // result nobody can confirm that it succeeded. The name and codes of the export are missing
    // for the same reason: the record has no more to draw on than the exit code.
    EXPECT_EQ(r.state, kTransFailed);
    EXPECT_EQ(r.info.ErrKind, 100);
    EXPECT_EQ(r.info.LibCode, -10);
    EXPECT_EQ(r.info.UserFuncCode, 0);
    EXPECT_EQ(r.info.FuncCode, 0);
    EXPECT_STREQ(r.info.PcName, "");
    EXPECT_STREQ(r.info.Message,
                 "(ExitCode=4):(Err.100.0.0.-10)Error information cannot be acquired though the "
                 "error occurred by the asynchronous process");
    EXPECT_EQ(1, core.FreeID(id));
}

TEST_F(JobTest, AJobSpeaksTheLanguageOfInitialize) {
    const LangInitInfo info = langInit(1041, langDir());
    // Replaces the English texts from SetUp. The job started afterwards runs on a thread of its
    // own and has to pick up the new language there.
    ASSERT_EQ(1, ::Initialize(&info));
    auto loop = std::make_shared<TestLoop>();
    const int32_t id = startJob(gLibCore, conn(), loop);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return loop->entered.load(); }));
    ASSERT_EQ(1, ::SetCancel(id));
    const Result r = waitEnd(gLibCore, id);
    // Reads the expected text from the same message file the engine uses, so a change in its
    // wording does not break the test. What is checked is the language and the prefix.
    const std::string japanese =
        qel::profile::readString(langDir() + "/QelComm.dll_1041.ini", "1041", "2102", "");
    // An empty text would reduce the comparison below to the prefix alone, which would match in
    // any language.
    ASSERT_FALSE(japanese.empty());
    EXPECT_EQ(std::string(r.info.Message), "DownloadAEx:(Err.100.7.602.-1)" + japanese);
    EXPECT_EQ(1, ::FreeID(id));
}

// Terminate cancels what still runs, waits for it, and frees every id, including those of jobs
// that had already ended. The first loop is never released, so its return can come from the cancel
// alone. Afterwards numbering starts again at 1 without a new Initialize.
TEST_F(JobTest, TerminateWithoutJobsAndWithAJobThatEndsOnCancel) {
    EXPECT_EQ(1, ::Terminate());
    EXPECT_EQ(lastError().UserFuncCode, 2);

    auto loop = std::make_shared<TestLoop>();
    const int32_t first = startJob(gLibCore, conn(), loop);
    auto ended = std::make_shared<TestLoop>();
    ended->Release(kJobDone);
    const int32_t second = startJob(gLibCore, conn(), ended);
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 2);
    ASSERT_TRUE(eventually([&] { return loop->entered.load(); }));
    EXPECT_EQ(1, ::Terminate());
    const CommErrInfo e = lastError();
    EXPECT_EQ(e.ErrKind, 0) << e.Message;
    EXPECT_TRUE(loop->returned.load());
    // Jobs, the thread map and the lingering workers are counted separately; a clean end has to
    // bring all three to 0.
    EXPECT_EQ(gLibCore.Jobs().Count(), 0);
    EXPECT_EQ(gLibCore.ThreadMapSize(), 0u);
    EXPECT_EQ(gLibCore.LingeringCount(), 0u);
    EXPECT_EQ(0, ::FreeID(first));  // the ids are free
    EXPECT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(5)));
    // The engine stays usable.
    auto again = std::make_shared<TestLoop>();
    again->Release(kJobDone);
    const int32_t id = startJob(gLibCore, conn(), again);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(waitEnd(gLibCore, id).state, kTransDone);
    EXPECT_EQ(1, ::FreeID(id));
}

// When a worker does not react, Terminate returns 0 with LibCode -52 after its wait. It empties
// the job table and the thread map anyway and keeps the thread as lingering, so that the engine's
// destructor can join it. The test takes about six seconds because of that wait.
TEST_F(JobTest, TerminateGivesUpOnAWorkerThatIgnoresCancelAndTheEngineJoinsIt) {
    auto loop = std::make_shared<TestLoop>();
    loop->ignoreCancel = true;
    // The worker stays on for 100 ms after its release. Without a join in the destructor the block
    // would be left before `returned` is set, and the last check would fail.
    loop->lingerAfterRelease = std::chrono::milliseconds(100);
    {
        CLibCore core;
        initEnglish(core);
        // The timeout of 1 second keeps the test short, since Terminate's waiting time is derived
        // from the job's own timeout: 1 x 1000 + 5000 ms.
        const int32_t id = startJob(core, conn("127.0.0.1", 1), loop);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(eventually([&] { return loop->entered.load(); }));
        EXPECT_EQ(0, core.Terminate());  // waits 1 x 1000 + 5000 ms
        const CErr& e = core.Err();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, -52);
        EXPECT_EQ(e.FuncCode, 102);
        EXPECT_NE(e.Message.find("The time-out period of the end waiting"), std::string::npos);
        EXPECT_EQ(core.Jobs().Count(), 0);
        EXPECT_EQ(core.ThreadMapSize(), 0u);
        EXPECT_EQ(core.LingeringCount(), 1u);
        EXPECT_FALSE(loop->returned.load());
        // Has to come before the block ends. This worker ignores a cancel, so a destructor waiting
        // for it would otherwise never return.
        loop->Release(kJobDone);
    }
    // The engine's end waited for the worker.
    EXPECT_TRUE(loop->returned.load());
}

TEST_F(JobTest, AWorkerThatTerminateGaveUpOnNeverActsForALaterJob) {
    // A worker deaf to the cancel until the test lets it go on; then it looks for a cancel,
    // as a loop does before its next block, and reports progress only when allowed.
    struct Deaf {
        std::mutex mutex;
        std::condition_variable cv;
        bool release = false;
        std::atomic<bool> entered{false};
        // Holds -1 until the worker has asked, then the answer of CheckCancel: 0 means stop, any
        // other value means carry on.
        std::atomic<int> goesOn{-1};
    };
    auto deaf = std::make_shared<Deaf>();
    // The lambda holds its own shared pointer, so the mutex and the flags stay alive for as long
    // as the worker can still touch them.
    WorkerLoop deafLoop = [deaf](WorkerContext& ctx) -> int32_t {
        deaf->entered = true;
        {
            std::unique_lock<std::mutex> lock(deaf->mutex);
            deaf->cv.wait(lock, [&] { return deaf->release; });
        }
        const int goesOn = ctx.Core.CheckCancel(ctx.JobId, &ctx.Err);
        // The value 999 differs from the 5000 and 1024 the later job reports, so a write that
        // lands in the wrong job would show up in its progress.
        if (goesOn) ctx.Core.Jobs().SetFileTransSize(ctx.JobId, 999, 0, &ctx.Err);
        // Stored last on purpose: once the test sees a value other than -1, a stray progress write
        // would already have happened, and the checks on the later job cannot run too early.
        deaf->goesOn = goesOn;
        return goesOn ? kJobDone : kJobFailed;
    };
    CLibCore core;
    initEnglish(core);
    // Goes through the export frame by hand, because startJob takes a TestLoop and this test needs
    // a loop of its own. The body does what an export does: it sets its slot, fills the arguments
    // and starts the job.
    const int32_t first =
        ConnExportFrame(core, ExportId::DownloadAEx, conn("127.0.0.1", 1),
                        [&](CLibCore& e, const CncConnRecord& rec) {
                            e.Err().SetSlot(Layer::CLibCore, "DownloadAEx", 107);
                            CJobArgument args;
                            args.Text2.Set("/pc/O100.nc");
                            return e.StartAsyncJob(rec, args, kDownloadSpec, deafLoop);
                        });
    ASSERT_GT(first, 0);
    ASSERT_TRUE(eventually([&] { return deaf->entered.load(); }));
    EXPECT_EQ(0, core.Terminate());  // gives up after 1 x 1000 + 5000 ms
    ASSERT_EQ(core.LingeringCount(), 1u);

    // A new job while the abandoned worker still runs.
    auto later = std::make_shared<TestLoop>();
    // Terminate has freed the first id, so the new job can be given the same number. A worker that
    // recognised its job by the number alone would then read the new job's cancel flag and
    // overwrite its progress.
    const int32_t second = startJob(core, conn(), later);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(eventually([&] { return later->entered.load(); }));
    {
        // The flag is set under the mutex the worker waits with, so the change cannot slip in
        // between the worker's test of the flag and its going to sleep, which would lose the
        // notification.
        std::lock_guard<std::mutex> lock(deaf->mutex);
        deaf->release = true;
    }
    deaf->cv.notify_all();
    ASSERT_TRUE(eventually([&] { return deaf->goesOn.load() != -1; }));
    // Its job was cancelled and freed: the later job's flag and progress are not its own.
    EXPECT_EQ(deaf->goesOn.load(), 0);
    const Result running = result(core, second);
    EXPECT_EQ(running.state, kTransRunning);
    EXPECT_EQ(running.size.FileBytes, 5000);
    EXPECT_EQ(running.size.TransBytes, 1024);
    later->Release(kJobDone);
    EXPECT_EQ(waitEnd(core, second).state, kTransDone);
    EXPECT_EQ(1, core.FreeID(second));
}

TEST_F(JobTest, AFailedStartLeavesNoJob) {
    // Highest id 2 lets two running jobs fill the table, so the third start fails without the need
    // for a huge number of jobs.
    CLibCore core(CLibCore::Options{std::chrono::milliseconds(20), 2, {}});
    initEnglish(core);
    std::vector<std::shared_ptr<TestLoop>> loops;
    for (int i = 0; i < 2; ++i) {
        loops.push_back(std::make_shared<TestLoop>());
        ASSERT_EQ(i + 1, startJob(core, conn(), loops.back()));
    }
    // No id left: the start fails before any thread exists.
    auto extra = std::make_shared<TestLoop>();
    EXPECT_EQ(0, startJob(core, conn(), extra));
    EXPECT_EQ(core.Err().ErrKind, 100);
    EXPECT_EQ(core.Err().LibCode, -2);
    // The engine's slot holds the recorded name from the export table, with a capital X, while the
    // messages of a job begin with "DownloadAEx:".
    EXPECT_EQ(core.Err().Slot(Layer::User).Name, "DownloadAEX");
    // The failed start must leave both counts where the two running jobs put them. An extra entry
    // would be a job that no caller has an id for.
    EXPECT_EQ(core.ThreadMapSize(), 2u);
    EXPECT_EQ(core.Jobs().Count(), 2);
    // With both loops released the workers end by themselves, so Terminate succeeds without
    // depending on a cancel.
    for (auto& l : loops) l->Release(kJobDone);
    EXPECT_EQ(1, core.Terminate());
}

}  // namespace
