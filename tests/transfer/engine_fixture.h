/*
 * Runs engine jobs against a simulated CNC with the test deciding when a job ends. SetUp starts
 * the simulator and keeps its port, conn() builds connection data for that port, and startJob()
 * sends a TestLoop through the export frame into StartAsyncJob. result() and waitEnd() then query
 * the job by its id. The test and the job share one TestLoop, which signals its progress through
 * atomics and waits for Release(). TearDown terminates gLibCore, not an engine a test created
 * itself, and does so before the simulator stops.
 */
#pragma once
// Shared pieces of the engine and job tests: an initialised engine, the simulated CNC on
// loopback, a controllable block loop and record helpers.
#include "transfer_fixture.h"

#include "ExportFrame.h"
#include "LibCore.h"

#include "cncsim/sim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qelcomm::test {

inline CommErrInfo blankInfo() {
    // memset clears the padding behind ErrKind too, which matters when the record is checked as
    // raw bytes.
    CommErrInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

inline bool allZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

inline LangInitInfo langInit(uint16_t language, const std::string& folder) {
    LangInitInfo info;
    std::memset(&info, 0, sizeof info);
    info.LanguageId = language;
    // Copies one byte less than the field, so the zero from memset stays as terminator. A longer
    // folder name is cut without notice.
    std::strncpy(info.MsgFolder, folder.c_str(), sizeof info.MsgFolder - 1);
    return info;
}

// Waits until pred() holds; false after the deadline.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        // Tested only after pred() has failed, so pred() runs at least once even with a limit of
        // 0.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A block loop driven by the test: it reports 5000/1024 of progress, then waits until the
// test lets it end (with `result`), checking for a cancel between waits unless told to
// ignore it.
struct TestLoop {
    // Guards release and result. ignoreCancel and lingerAfterRelease are read without it, so set
    // them before the job starts.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    bool ignoreCancel = false;
    int32_t result = kJobDone;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::chrono::milliseconds lingerAfterRelease{0};

    void Release(int32_t r = kJobDone) {
        {
            // Result and flag change under one lock, so a loop that sees release also sees the
            // result meant for it.
            std::lock_guard<std::mutex> lock(mutex);
            result = r;
            release = true;
        }
        cv.notify_all();
    }

    static WorkerLoop Make(const std::shared_ptr<TestLoop>& self) {
        // The lambda holds its own shared_ptr, which keeps the TestLoop alive for a job that
        // outlasts the test's pointer.
        return [self](WorkerContext& ctx) -> int32_t {
            ctx.Core.Jobs().SetFileTransSize(ctx.JobId, 5000, 0, &ctx.Err);
            ctx.Core.Jobs().SetFileTransSize(ctx.JobId, 5000, 1024, &ctx.Err);
            // Set after both progress calls, so a test that has seen entered can expect 1024 of
            // 5000 in the job's sizes.
            self->entered = true;
            // What a cancelled loop returns; only a release replaces it.
            int32_t r = kJobFailed;
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(self->mutex);
                    if (self->cv.wait_for(lock, std::chrono::milliseconds(5),
                                          [&] { return self->release; })) {
                        r = self->result;
                        break;
                    }
                }
                // Runs after the lock is gone, so a slow cancel check does not hold up Release().
                if (!self->ignoreCancel && !ctx.Core.CheckCancel(ctx.JobId, &ctx.Err)) break;
            }
            if (self->lingerAfterRelease.count() > 0)
                std::this_thread::sleep_for(self->lingerAfterRelease);
            self->returned = true;
            return r;
        };
    }
};

inline const WorkerSpec kDownloadSpec{"DownloadAEx", 7, "DownloadA_Func", 602};

class EngineTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        port_ = sim_.start();
    }

    void TearDown() override {
        // Nothing a test started may outlive it.
        gLibCore.Terminate();
        sim_.stop();
        TransferTest::TearDown();
    }

    CncConnInfo conn(const char* node = "127.0.0.1", int32_t timeout = 5) const {
        CncConnInfo c{};
        c.NodeName = node;
        c.TcpPortNo = port_;
        c.TimeOut = timeout;
        c.PathNo = 1;
        return c;
    }

    void initEnglish(CLibCore& core) {
        const LangInitInfo info = langInit(1033, langDir());
        // A failed ASSERT leaves only this helper; the test body goes on.
        ASSERT_EQ(1, core.Initialize(&info));
    }

    // A job through the frame of the asynchronous program download, as its export will
    // start it.
    static int32_t startJob(CLibCore& core, const CncConnInfo& c,
                            const std::shared_ptr<TestLoop>& loop) {
        return ConnExportFrame(core, ExportId::DownloadAEx, c,
                               [&](CLibCore& e, const CncConnRecord& rec) {
                                   e.Err().SetSlot(Layer::CLibCore, "DownloadAEx", 107);
                                   CJobArgument args;
                                   args.Text2.Set("/pc/O100.nc");
                                   args.Option = 0;
                                   return e.StartAsyncJob(rec, args, kDownloadSpec,
                                                          TestLoop::Make(loop));
                               });
    }

    struct Result {
        int32_t rc = 0;
        int32_t state = -1;
        CommErrInfo info{};
        TransSizeInfo size{};
    };

    static Result result(CLibCore& core, int32_t id) {
        Result r;
        r.info = blankInfo();
        std::memset(&r.size, 0, sizeof r.size);
        r.rc = core.GetFileTransResult(id, &r.state, &r.info, &r.size);
        return r;
    }

    // Polls until the job is no longer running.
    static Result waitEnd(CLibCore& core, int32_t id) {
        Result r;
        EXPECT_TRUE(eventually([&] {
            r = result(core, id);
            // A failed query ends the wait as well, so callers have to look at rc before they
            // trust state.
            return r.rc != 1 || r.state != kTransRunning;
        }));
        return r;
    }

    cncsim::Sim sim_;
    uint16_t port_ = 0;
};

}  // namespace qelcomm::test
