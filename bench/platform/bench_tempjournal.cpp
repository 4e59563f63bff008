// Settings writes, each of which first cleans up its folder's temporaries, with the journal of
// temporaries empty and with 100,000 records of other folders in it (left there by writers
// killed in 1,000 other folders), against each other; and the clean-up alone.
#include "platform/profile.h"
#include "platform/tempfiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 1000, kPerFolder = 100;
constexpr double kGoal = 1.2;

using Clock = std::chrono::steady_clock;

template <class F>
double medianMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f(i);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Leaves kPerFolder recorded temporaries in folder from a process that then ends without
// removing them, as a killed writer would; returns that process.
pid_t leaveTemporaries(const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        qel::tempfiles::allowUnnamed(false);
        for (int i = 0; i < kPerFolder; ++i) {
            auto* file = new qel::tempfiles::Pending;  // never discarded
            if (file->create(folder, {".qelftp-", 12, "0123456789abcdef", ".tmp"}) != 0) ::_exit(1);
        }
        ::_exit(0);
    }
    return pid;
}

bool ended(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    const std::string base = qel::tempfiles::privateFolder();
    if (base.empty()) return 1;
    const std::string root = base + "/bench_tempjournal." + std::to_string(::getpid());
    std::filesystem::create_directories(root + "/own");
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    const std::string journal = root + "/state/Varda/Qelport/temporaries";
    const std::string file = root + "/own/QelConfig.txt";
    if (qel::profile::writeString(file, "S", "K", "0") != 0) return 1;

    const auto t0 = Clock::now();
    for (int f = 0; f < kFolders; f += 4) {  // four at a time
        std::vector<pid_t> makers;
        for (int g = f; g < f + 4 && g < kFolders; ++g) {
            const std::string folder = root + "/other/" + std::to_string(g);
            std::filesystem::create_directories(folder);
            makers.push_back(leaveTemporaries(folder));
        }
        for (pid_t maker : makers)
            if (!ended(maker)) return 1;
    }
    ::sync();  // what the filling left to write lands before anything is timed
    const double filling = std::chrono::duration<double>(Clock::now() - t0).count();

    // In turns, with the full journal and with an empty one in its place, the best of each.
    const int writes = 201, cleanUps = 2001, rounds = 3;
    double writeEmpty = 1e300, cleanEmpty = 1e300, writeFull = 1e300, cleanFull = 1e300;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool full = r % 2 == 1;
        if (!full) std::filesystem::rename(journal, journal + ".full");
        ::sync();
        const double write = medianMs(writes, [&](int i) {
            if (qel::profile::writeString(file, "S", "K", std::to_string(i)) != 0) std::exit(1);
        });
        const double clean =
            medianMs(cleanUps, [&](int) { qel::tempfiles::removeStaleTemporaries(file); }) * 1e3;
        if (!full) {
            std::filesystem::remove_all(journal);
            std::filesystem::rename(journal + ".full", journal);
        }
        (full ? writeFull : writeEmpty) = std::min(full ? writeFull : writeEmpty, write);
        (full ? cleanFull : cleanEmpty) = std::min(full ? cleanFull : cleanEmpty, clean);
    }
    // Now and then a clean-up also looks through one share of the other folders' records.
    std::filesystem::remove(journal + "/sweep");
    const auto s0 = Clock::now();
    qel::tempfiles::removeStaleTemporaries(file);
    const double sweeping = std::chrono::duration<double, std::micro>(Clock::now() - s0).count();

    const int records = kFolders * kPerFolder;
    std::printf("%d records of other folders (%d folders) made in %.1f s\n", records, kFolders, filling);
    std::printf("settings write, journal empty:              %8.3f ms  (best median of %d, %d rounds)\n",
                writeEmpty, writes, rounds);
    std::printf("settings write, %d records of others:   %8.3f ms\n", records, writeFull);
    std::printf("a clean-up alone, journal empty:            %8.1f us  (best median of %d)\n",
                cleanEmpty, cleanUps);
    std::printf("a clean-up alone, %d records of others:   %6.1f us\n", records, cleanFull);
    std::printf("a clean-up that also sweeps one share:      %8.1f us  (at most every 10 minutes)\n",
                sweeping);
    const double ratio = writeFull / writeEmpty;
    std::printf(
        "goal: a settings write with %d records of other folders <= %.1fx one with none: "
        "ratio %.2f  %s\n",
        records, kGoal, ratio, ratio <= kGoal ? "met" : "NOT MET");
    std::filesystem::remove_all(root);
    return 0;
}
