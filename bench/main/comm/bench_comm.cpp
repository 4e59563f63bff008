// The main program's job wait against the simulated CNC on loopback: 500 programs of about
// 1 KB, each sent by DownloadA (the baseline, no job) and by QelComm_DownloadFilePathExWaitA
// through the transfer library bound by name (a DownloadAEx job, registered, waited for with
// the growing poll interval, freed), with a pump whose wait only sleeps. Every figure is the
// median of three runs. Nothing is written outside a private temporary folder.
#include "QelComm.h"

#include "comm/commlib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"

#include "benchsupport/jobset.h"
#include "cncsim/sim.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qel::bench::executableFolder;
using qel::bench::makeProgram;
using qel::bench::medianOf;
using Clock = std::chrono::steady_clock;
// Used only in the printed heading. The medianOf calls pass no count, so changing this alters the
// text and not the number of runs.
constexpr int kRuns = 3;
constexpr int kItems = 500;
constexpr double kOverheadGoalMs = 1.0;

// The window's pump without a window: nothing to process, the wait only sleeps.
class SleepingPump : public qel::comm::EventPump {
public:
    void pump() override {}
    void pumpWithoutInput() override {}
    // Sleeps the full interval asked for, so the poll interval chosen by the caller shows up
    // directly in the measured time.
    void wait(int32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Answers each prompt with OK so that the run never stops for input. The count matters at the end:
// a single prompt makes the benchmark fail even if the programs were stored.
class CountingPrompt : public qel::foundation::PromptService {
public:
    int32_t ask(const std::string& text, const std::string&, int32_t) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        ++shown;
        return qel::foundation::kResultOk;
    }
    int shown = 0;
};

// The transfer library never calls these in this run.
class NoDirectCalls : public qel::comm::CncDirect {
public:
    int16_t cnc_setpath(uint16_t, int16_t) override { return -1; }
    int16_t cnc_sysinfo_ex(uint16_t, nox::SysInfoEx*) override { return -1; }
    int16_t cnc_getdtailerr(uint16_t, nox::Detail*) override { return -1; }
    int16_t cnc_freelibhndl(uint16_t) override { return -1; }
    void cnc_setendcheck(NoxEndCheck, void*) override {}
};

}  // namespace

int main() {
    const std::string dir = qel::bench::privateFolder("qelmain_comm_bench");
    if (dir.empty()) return 1;

    cncsim::Config cfg;
    // Leaves room for the 500 programs of a run; storage is reset before each run, so they do not
    // add up.
    cfg.capacity.programs = 2000;
    cncsim::Sim sim(cfg);
    const uint16_t port = sim.start();

    CountingPrompt prompt;
    qel::foundation::MainContext ctx(prompt);
    // The waiting call is handed no address, so the simulator's host, port and timeout go into the
    // context comm is built on. They must match conn below, or the two routes would not be
    // measured against the same target.
    ctx.gConfMcn = std::make_unique<qel::foundation::clsConfIO_Mcn>();
    ctx.gConfMcn->McnLkComm.NodeName = "127.0.0.1";
    ctx.gConfMcn->McnLkComm.TcpPortNo = port;
    ctx.gConfMcn->McnLkComm.TimeOut = 30;
    qel::foundation::SessionState session;
    qel::comm::DlTransferLibrary lib;
    SleepingPump pump;
    NoDirectCalls direct;
    qel::comm::DlCodeDecoder decoder;
    // Declared after the objects passed to it, so it is destroyed before them.
    qel::comm::QelCommLib comm(ctx, session, lib, pump, direct, decoder);
    lib.QelComm_SetNotifyHandler([](void*, const char*, const char*) {}, nullptr);
    if (!comm.QelComm_Initialize(1033, executableFolder() + "/Language")) return 1;

    std::vector<std::string> files;
    for (int i = 0; i < kItems; ++i) {
        // Item 0 is P1000.nc and item 499 is P1499.nc. The program numbers must differ, because
        // the check after each run expects kItems of them in the simulator.
        files.push_back(dir + "/P" + std::to_string(1000 + i) + ".nc");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a download reads it.
        std::ofstream(files.back(), std::ios::binary | std::ios::trunc) << makeProgram(1000 + i, 1024);
    }
    CncConnInfo conn{};
    conn.NodeName = "127.0.0.1;";
    conn.TcpPortNo = port;
    conn.TimeOut = 30;
    conn.PathNo = 1;
    // Both routes get the same retry settings, so these cannot favour one of them.
    const RetryInfo retry{600, 100};
    // Shared by both measurements and never set back to true, so one failure in an early run still
    // decides the outcome.
    bool allStored = true;

    const double baselineMs = medianOf([&] {
        // Emptied before the clock starts. Without this, programs left by the previous run could
        // satisfy the count below even if this run stored nothing.
        sim.resetStorage();
        const auto t0 = Clock::now();
        for (const std::string& f : files)
            if (DownloadA(conn, 0, f.c_str(), &retry) != 1) allStored = false;
        // Time per item: 1500 ms for the 500 files gives 3 ms.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kItems;
        // Done after the time is taken, so the check costs the figure nothing. It catches programs
        // missing from the simulator although their calls reported success.
        allStored = allStored && sim.programNumbers(1).size() == static_cast<std::size_t>(kItems);
        return ms;
    });
    const double waitMs = medianOf([&] {
        sim.resetStorage();
        const auto t0 = Clock::now();
        for (const std::string& f : files) {
            int32_t id = 0, state = 0, detail = 0;
            // Returns once the job has been waited for, so the files go one at a time, as in the
            // baseline. Success is judged by the return value and the later count; state and
            // detail are not examined.
            if (!comm.QelComm_DownloadFilePathExWaitA(1, 1, f, id, state, detail, 0, retry)) allStored = false;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kItems;
        allStored = allStored && sim.programNumbers(1).size() == static_cast<std::size_t>(kItems);
        return ms;
    });

    // Ended while the simulator is still running, so the library does not shut down against a
    // stopped peer.
    comm.QelComm_End();
    sim.stop();
    std::error_code ignored;
    // The error_code form does not throw on a failed removal, so the results are still printed.
    std::filesystem::remove_all(dir, ignored);

    std::printf("%d programs of about 1 KB, median of %d%s\n", kItems, kRuns,
                allStored && prompt.shown == 0 ? "" : ", NOT ALL STORED");
    std::printf("    %-48s %8.3f ms per item\n", "DownloadA (baseline)", baselineMs);
    std::printf("    %-48s %8.3f ms per item\n", "QelComm_DownloadFilePathExWaitA, sleeping pump", waitMs);
    // Can come out negative when the two medians are close, hence the printed sign. For example,
    // 3.4 ms against 2.9 ms gives +0.500, under the goal of 1 ms.
    const double overhead = waitMs - baselineMs;
    std::printf(
        "    overhead of the job and its wait: %+.3f ms per item (a fixed 200 ms sleep between\n"
        "    polls would cost up to 200)\n",
        overhead);
    std::printf("goal: the job and its wait add under %.0f ms per item: %+.3f ms  %s\n", kOverheadGoalMs,
                overhead, overhead < kOverheadGoalMs ? "met" : "NOT MET");
    std::printf("    ratio to the baseline: %.2f\n", waitMs / baselineMs);
    // Missing the overhead goal does not change the exit code; an unstored program or a prompt
    // does.
    return allStored && prompt.shown == 0 ? 0 : 1;
}
