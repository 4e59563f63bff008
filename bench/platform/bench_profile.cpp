// Reads every field of a full configuration file (255 machines, 4 sections each) through
// the profile layer table by table, as the configuration store does: one load per table
// (which sees any change to the file since the last), then every field of the table from
// that snapshot. Compared with one parse of the same file in the same run.
#include "platform/profile.h"
#include "platform/tempfiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Table {
    const char* section;
    std::vector<const char*> keys;
};

const std::vector<Table> kTables = {
    {"McnInfo", {"McnName", "CncType", "ControlPath"}},
    {"McnLkComm", {"Enable", "EthernetType", "NodeName", "TcpPortNo", "TimeOut", "OnumDigits",
                   "DataFolderName", "IsUseAccessCode", "AccessCode"}},
    {"McnFtpComm", {"Enable", "NodeName", "UserName", "Password", "LoginFolder", "FtpPortNo"}},
    {"McnDisplay", {"StartupPcFolder", "ProgramIconExtension", "StartupDisplayDevice"}},
};

constexpr int kMachines = 255;
constexpr double kGoal = 2.0;

std::string sectionName(const char* table, int mcn) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s_%03d", table, mcn);
    return buf;
}

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double best(int rounds, F&& f) {
    double b = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        f();
        b = std::min(b, ms(Clock::now() - t0));
    }
    return b;
}

}  // namespace

int main() {
    std::string folder = qel::tempfiles::privateFolder();
    if (folder.empty()) return 1;
    std::string file = folder + "/bench_QelConfig.txt";
    std::string text;
    int fields = 0;
    for (int mcn = 1; mcn <= kMachines; ++mcn)
        for (const Table& t : kTables) {
            text += "[" + sectionName(t.section, mcn) + "]\n";
            for (const char* k : t.keys) {
                text += std::string(k) + "=value of " + k + " " + std::to_string(mcn) + "\n";
                ++fields;
            }
        }
    if (qel::tempfiles::replaceFile(file, text) != 0) return 1;

    const int rounds = 9;
    std::size_t sink = 0;
    qel::profile::Status status;
    // One parse: what a process pays the first time it looks at this version of the file.
    const double parse = best(rounds, [&] {
        qel::profile::clearCache();
        auto snap = qel::profile::load(file, status);
        sink += snap ? snap->sectionNames().size() : 0;
    });
    // Table by table: one load per table, every field from its snapshot.
    std::vector<std::string> sections;
    for (int mcn = 1; mcn <= kMachines; ++mcn)
        for (const Table& t : kTables) sections.push_back(sectionName(t.section, mcn));
    auto readAll = [&] {
        std::size_t s = 0;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            auto snap = qel::profile::load(file, status);
            if (!snap) std::exit(1);
            for (const char* k : kTables[i % kTables.size()].keys)
                s += snap->find(sections[i], k).value_or("").size();
        }
        sink += s;
    };
    readAll();  // the first call parses
    const double tables = best(rounds, readAll);
    // For comparison: a stat per table, the look every load makes at the file.
    const double stats = best(rounds, [&] {
        struct stat st;
        for (std::size_t i = 0; i < sections.size(); ++i) sink += ::stat(file.c_str(), &st) == 0;
    });

    std::printf("file: %zu bytes, %d fields in %zu tables (%d machines x 4)\n", text.size(), fields,
                sections.size(), kMachines);
    std::printf("one parse:                        %8.3f ms\n", parse);
    std::printf("all fields, table by table:       %8.3f ms  (%.2f us per table)\n", tables,
                tables * 1e3 / static_cast<double>(sections.size()));
    std::printf("  (a stat per table would be:     %8.3f ms)\n", stats);
    std::printf("goal: all fields table by table <= %.1fx one parse: ratio %.2f  %s\n", kGoal,
                tables / parse, tables / parse <= kGoal ? "met" : "NOT MET");
    std::filesystem::remove(file);
    return sink == 0 ? 1 : 0;
}
