// Program transfers through the transfer library against the simulated CNC on loopback.
//
// (a) Throughput: a 10 MB program sent with DownloadA and fetched back with UploadA (into
//     an existing file, bit 0 set), against the same bytes as 1024-byte request/reply round
//     trips over a raw TCP socket (the limit of this protocol shape) and as a bulk copy.
// (b) Job overhead: 500 programs of about 1 KB, each one DownloadAEx job polled every 1 ms
//     and freed, against the same 500 through DownloadA.
// Every figure is the median of three runs. Nothing is written outside a private
// temporary folder.
#include "QelComm.h"

#include "benchsupport/jobset.h"
#include "benchsupport/rawtcp.h"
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
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qel::bench::executableFolder;
using qel::bench::makeProgram;
using qel::bench::median;
using qel::bench::medianOf;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kBlock = 1024;
constexpr int kRuns = 3;
// The project's goals: each direction at least this share of the raw round trips, and the
// job machinery well under this many milliseconds per item.
constexpr double kRatioGoal = 0.8;
constexpr double kJobGoalMs = 5.0;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

[[noreturn]] void fail(const std::string& what) {
    CommErrInfo e;
    std::memset(&e, 0, sizeof e);
    GetErrInfo(&e);
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(), e.Message);
    std::exit(1);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main() {
    // A private folder for the PC files, the CNC library's log and its settings.
    const std::string dir = qel::bench::privateFolder("qelcomm_bench");
    if (dir.empty()) return 1;

    QelComm_SetNotifyHandler([](void*, const char*, const char*) {}, nullptr);
    LangInitInfo init;
    std::memset(&init, 0, sizeof init);
    init.LanguageId = 1033;
    std::snprintf(init.MsgFolder, sizeof init.MsgFolder, "%s/Language", executableFolder().c_str());
    Initialize(&init);

    cncsim::Config cfg;
    cfg.capacity.characters = 64 << 20;
    cfg.capacity.programs = 2000;
    cncsim::Sim sim(cfg);
    const uint16_t port = sim.start();
    CncConnInfo conn{};
    conn.NodeName = "127.0.0.1";
    conn.TcpPortNo = port;
    conn.TimeOut = 30;
    conn.PathNo = 1;

    // (a) Throughput.
    const std::size_t size = 10u * 1000u * 1000u;
    const std::string program = makeProgram(1, size);
    const std::string pcFile = dir + "/O1.nc";
    const std::string backFile = dir + "/O1.back";
    writeFile(pcFile, program);
    writeFile(backFile, "replaced by each upload\n");
    const RetryInfo retry{600, 100};
    const UploadRetryInfo upRetry{1, 600, 100};
    std::vector<double> down, up;
    bool identical = true;
    for (int i = 0; i < kRuns; ++i) {
        sim.resetStorage();
        auto t0 = Clock::now();
        if (DownloadA(conn, 0, pcFile.c_str(), &retry) != 1) fail("DownloadA");
        auto t1 = Clock::now();
        if (UploadA(conn, 0, backFile.c_str(), 1, 1, &upRetry) != 1) fail("UploadA");
        auto t2 = Clock::now();
        down.push_back(seconds(t0, t1));
        up.push_back(seconds(t1, t2));
        const auto stored = sim.program(1, 1);
        identical = identical && stored && readFile(backFile) == "%\n" + *stored + "%";
    }
    const double sent = static_cast<double>(size) / 1e6;
    const double dl = median(down), ul = median(up);
    const double rt = medianOf([&] { return qel::bench::rawRoundTrips(size); });
    const double bulk = medianOf([&] { return qel::bench::rawBulkCopy(size); });

    // (b) Job overhead per item.
    const int items = 500;
    std::vector<std::string> files;
    for (int i = 0; i < items; ++i) {
        files.push_back(dir + "/P" + std::to_string(1000 + i) + ".nc");
        writeFile(files.back(), makeProgram(1000 + i, 1024));
    }
    const double syncMs = medianOf([&] {
        sim.resetStorage();
        const auto t0 = Clock::now();
        for (const std::string& f : files)
            if (DownloadA(conn, 0, f.c_str(), &retry) != 1) fail("DownloadA");
        return seconds(t0, Clock::now()) * 1000.0 / items;
    });
    const double jobMs = medianOf([&] {
        sim.resetStorage();
        const auto t0 = Clock::now();
        for (const std::string& f : files) {
            const int32_t id = DownloadAEx(conn, 0, f.c_str(), &retry);
            if (id == 0) fail("DownloadAEx");
            int32_t state = 0;
            CommErrInfo e;
            TransSizeInfo s;
            for (;;) {
                if (GetFileTransResult(id, &state, &e, &s) != 1) fail("GetFileTransResult");
                if (state != 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (state != 1) {
                std::fprintf(stderr, "job failed: %s\n", e.Message);
                return 1e9;
            }
            if (FreeID(id) != 1) fail("FreeID");
        }
        return seconds(t0, Clock::now()) * 1000.0 / items;
    });
    const bool allStored = sim.programNumbers(1).size() == static_cast<std::size_t>(items);

    Terminate();
    sim.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    std::printf("(a) %.2f MB program, %zu-byte blocks, median of %d; upload %s\n", sent, kBlock, kRuns,
                identical ? "identical" : "DIFFERENT");
    std::printf("    %-34s %8.3f s %9.1f MB/s\n", "DownloadA (library + sim)", dl, sent / dl);
    std::printf("    %-34s %8.3f s %9.1f MB/s\n", "UploadA, replacing (library + sim)", ul, sent / ul);
    std::printf("    %-34s %8.3f s %9.1f MB/s\n", "(1) raw 1024-byte round trips", rt, sent / rt);
    std::printf("    %-34s %8.3f s %9.1f MB/s\n", "(2) raw bulk copy", bulk, sent / bulk);
    std::printf("    ratio to (1): download %.2f, upload %.2f\n", rt / dl, rt / ul);
    std::printf("(b) %d programs of about 1 KB, median of %d%s\n", items, kRuns, allStored ? "" : ", NOT ALL STORED");
    std::printf("    %-34s %8.3f ms per item\n", "DownloadA", syncMs);
    std::printf("    %-34s %8.3f ms per item\n", "DownloadAEx job, 1 ms poll, FreeID", jobMs);
    std::printf("    job machinery: %+.3f ms per item\n", jobMs - syncMs);
    auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::printf("goal: (a) each direction at least %.1f of (1): %.2f, %.2f  %s\n", kRatioGoal, rt / dl,
                rt / ul, verdict(rt / dl >= kRatioGoal && rt / ul >= kRatioGoal));
    std::printf("goal: (b) the job machinery well under %.0f ms per item: %+.3f ms  %s\n", kJobGoalMs,
                jobMs - syncMs, verdict(jobMs - syncMs < kJobGoalMs));
    return identical && allStored ? 0 : 1;
}
