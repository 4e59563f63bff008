// Program transfer throughput of the CNC library against the simulated CNC on loopback,
// compared with the physical limit of the same protocol shape: 1024-byte request/reply round
// trips over a raw TCP socket, and, for context, a bulk copy.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "benchsupport/rawtcp.h"
#include "cncsim/sim.h"
#include "noxlib32.h"

namespace {

using Clock = std::chrono::steady_clock;
// Also sizes the upload buffer, so the length offered to cnc_upload3 and the array it fills stay
// equal.
constexpr std::size_t kBlock = 1024;
constexpr double kGoal = 0.5;  // each direction's share of the raw round trips, at least

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Appends whole lines until size is reached, so the result can overshoot by part of a line. The
// coordinates wrap separately: i = 100000 gives G01X0Y346F500.
std::string makeProgram(std::size_t size) {
    std::string p = "O1(BENCH)\n";
    for (int i = 0; p.size() < size; ++i) p += "G01X" + std::to_string(i % 100000) + "Y" + std::to_string(i % 977) + "F500\n";
    return p;
}

}  // namespace

int main() {
    const std::size_t size = 10u * 1000u * 1000u;
    const std::string program = makeProgram(size);
    const std::string sent = "\n" + program + "%";

    cncsim::Config cfg;
    cfg.capacity.characters = 64 << 20;
    cncsim::Sim sim(cfg);
    uint16_t port = sim.start();
    uint16_t h = 0;
    if (cnc_allclibhndl3("127.0.0.1", port, 10, &h) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }

    auto t0 = Clock::now();
    if (cnc_dwnstart3(h, 0) != 0) return 1;
    std::size_t pos = 0;
    while (pos < sent.size()) {
        // len goes in as the bytes offered, at most kBlock and fewer for the tail, and comes back
        // as the bytes taken. Only that count moves pos, so a partly accepted block resumes at its
        // first unsent byte.
        int32_t len = static_cast<int32_t>(std::min(kBlock, sent.size() - pos));
        int16_t rc = cnc_download3(h, &len, sent.data() + pos);
        // Code 10 means try again: pos has not moved, so the same bytes are offered at once, and
        // the time spent retrying counts in the download figure.
        if (rc == 10) continue;
        if (rc != 0) {
            std::fprintf(stderr, "download3 rc %d\n", rc);
            return 1;
        }
        pos += static_cast<std::size_t>(len);
    }
    if (cnc_dwnend3(h) != 0) return 1;
    auto t1 = Clock::now();

    std::string back;
    // The text read back is one byte longer than sent, so this reserve keeps reallocation out of
    // the timed upload.
    back.reserve(sent.size() + 2);
    if (cnc_upstart3(h, 0, 1, 1) != 0) return 1;
    char buf[kBlock];
    for (;;) {
        int32_t len = kBlock;
        int16_t rc = cnc_upload3(h, &len, buf);
        // The upload ends normally only through -2; codes other than 0 and 10 abort the run.
        if (rc == -2) break;
        if (rc == 10) continue;
        if (rc != 0) {
            std::fprintf(stderr, "upload3 rc %d\n", rc);
            return 1;
        }
        back.append(buf, static_cast<std::size_t>(len));
    }
    cnc_upend3(h);
    auto t2 = Clock::now();
    cnc_freelibhndl(h);
    sim.stop();
    // The upload starts with a percent sign and newline where the download started with a newline
    // alone, so back is compared with a rebuilt text, not with sent.
    bool same = back == "%\n" + program + "%";

    const double mb = static_cast<double>(sent.size()) / 1e6;
    const double dl = seconds(t0, t1), ul = seconds(t1, t2);
    const double rt = qel::bench::rawRoundTrips(sent.size());
    const double bulk = qel::bench::rawBulkCopy(sent.size());
    std::printf("program: %.2f MB, %zu-byte blocks, read back %s\n", mb, kBlock, same ? "identical" : "DIFFERENT");
    std::printf("%-26s %8.3f s %9.1f MB/s\n", "download (library + sim)", dl, mb / dl);
    std::printf("%-26s %8.3f s %9.1f MB/s\n", "upload (library + sim)", ul, mb / ul);
    std::printf("%-26s %8.3f s %9.1f MB/s\n", "raw 1024-byte round trips", rt, mb / rt);
    std::printf("%-26s %8.3f s %9.1f MB/s\n", "raw bulk copy", bulk, mb / bulk);
    std::printf("ratio to round trips: download %.2f, upload %.2f\n", rt / dl, rt / ul);
    // The ratio is raw time over library time, so higher is better: 1.0 s raw against 1.6 s gives
    // 0.625, which meets 0.5.
    const bool met = rt / dl >= kGoal && rt / ul >= kGoal;
    std::printf("goal: each direction at least %.1f of the round trips  %s\n", kGoal,
                met ? "met" : "NOT MET");
    // A missed speed goal is only printed; the exit code reports whether the program survived the
    // round trip.
    return same ? 0 : 1;
}
