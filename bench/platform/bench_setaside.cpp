// A start that sets aside every record of a server's folder of the journal it cannot use, as the
// client's settling does (the records read, then each set aside with the copies it may name), with
// the journal library alone: 100, 300 and 1,000 records, each of a QelMain of its own that is gone,
// each naming the two copies that QelMain made (the older program and the program sent), every
// other one damaged (cut to 60 %). The goal: 1,000 within 15x the time of 100.
#include "platform/tempfiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kGoal = 15.0;
const std::string kSite = "ftp\n127.0.0.1\n21\nbench";

using Clock = std::chrono::steady_clock;

std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// path renamed to the name of a maker whose pid no process can hold (over the kernel's limit):
// made by a QelMain that is gone.
std::string asGoneMaker(const std::string& path, int n) {
    const std::string leaf = leafOf(path);
    const std::string moved = path.substr(0, path.size() - leaf.size()) + std::to_string(4194305 + n) +
                              leaf.substr(leaf.find('-'));
    std::filesystem::rename(path, moved);
    return moved;
}

std::string copy(qel::tempfiles::CopyOf what, int n) {
    std::string path;
    const int fd = qel::tempfiles::createSiteCopy(kSite, what, path);
    if (fd < 0 || qel::tempfiles::writeAll(fd, "%\nO0001\nG00 X0\nM30\n%\n") != 0) std::exit(1);
    ::close(fd);
    return asGoneMaker(path, n);
}

// records records in a new journal below state.
void fill(const std::string& state, int records) {
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string proof = " 21 " + std::string(64, 'a');
    for (int n = 0; n < records; ++n) {
        const std::string older = copy(qel::tempfiles::CopyOf::Older, n);
        const std::string sent = copy(qel::tempfiles::CopyOf::Sent, n);
        const std::string record = asGoneMaker(
            qel::tempfiles::recordElsewhere(
                kSite, "put 2\nkind=plain\npath=/NC/O" + std::to_string(1000 + n) + ".NC\ntarget=/NC/O" +
                           std::to_string(1000 + n) + ".NC\ntype=binary\nsent=" + sent +
                           "\nsent-proof=" + proof + "\nolder=" + older + "\nolder-proof=" + proof),
            n);
        if (n % 2 == 1)
            std::filesystem::resize_file(record, std::filesystem::file_size(record) * 6 / 10);
    }
    ::sync();  // what the filling left to write lands before anything is timed
}

// The records read and each set aside, as a start does: seconds, and whether every copy was kept.
double setAllAside(const std::string& state, int records, bool& allKept) {
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const auto t0 = Clock::now();
    qel::tempfiles::RecordsAside aside(kSite);
    std::size_t kept = 0, set = 0;
    for (const qel::tempfiles::SiteRecord& r : qel::tempfiles::recordedElsewhere(kSite)) {
        std::vector<std::string> copies;
        set += !aside.setAside(r.path, copies).empty();
        kept += copies.size();
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // Every copy renamed out of every clean-up's reach, each named once.
    std::size_t keptFiles = 0, copiesLeft = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(state)) {
        const std::string name = e.path().filename().string();
        keptFiles += name.ends_with(".kept");
        copiesLeft += name.ends_with(".copy");
    }
    allKept = set == static_cast<std::size_t>(records) && kept == 2u * records &&
              keptFiles == 2u * records && copiesLeft == 0;
    return took;
}

}  // namespace

int main() {
    const std::string base = qel::tempfiles::privateFolder();
    if (base.empty()) return 1;
    const std::string root = base + "/bench_setaside." + std::to_string(::getpid());
    std::filesystem::create_directories(root);
    constexpr int kRuns = 3;
    const int sizes[] = {100, 300, 1000};
    double best[3] = {1e300, 1e300, 1e300};
    bool allKept = true;
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < 3; ++i) {
            const std::string state = root + "/state-" + std::to_string(sizes[i]);
            std::filesystem::remove_all(state);
            fill(state, sizes[i]);
            bool kept = false;
            best[i] = std::min(best[i], setAllAside(state, sizes[i], kept));
            allKept = allKept && kept;
        }
    }
    std::printf(
        "records set aside by one start (each with 2 copies of its own gone QelMain, every other "
        "one damaged), the journal library alone, best of %d:\n",
        kRuns);
    for (int i = 0; i < 3; ++i) std::printf("  %5d records: %9.1f ms\n", sizes[i], best[i] * 1e3);
    std::printf("every copy kept (renamed .kept) and named once: %s\n", allKept ? "yes" : "NO");
    const double ratio = best[2] / best[0];
    std::printf("goal: 1,000 records set aside <= %.0fx the time of 100: ratio %.2f  %s\n", kGoal, ratio,
                ratio <= kGoal && allKept ? "met" : "NOT MET");
    std::filesystem::remove_all(root);
    return 0;
}
