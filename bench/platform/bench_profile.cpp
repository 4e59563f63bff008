// Reads every field of a full configuration file (255 machines, 4 sections each) through
// the profile layer, and compares the time with one parse of the same file.
#include "platform/profile.h"
#include "platform/tempfiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <string>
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

std::string sectionName(const char* table, int mcn) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s_%03d", table, mcn);
    return buf;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
    std::string folder = qel::tempfiles::privateFolder();
    if (folder.empty()) return 1;
    std::string file = folder + "/bench_QelConfig.txt";
    std::string text;
    int fields = 0;
    for (int mcn = 1; mcn <= 255; ++mcn)
        for (const Table& t : kTables) {
            text += "[" + sectionName(t.section, mcn) + "]\n";
            for (const char* k : t.keys) {
                text += std::string(k) + "=value of " + k + " " + std::to_string(mcn) + "\n";
                ++fields;
            }
        }
    if (qel::tempfiles::replaceFile(file, text) != 0) return 1;

    using clock = std::chrono::steady_clock;
    const int rounds = 5;
    double parseBest = 1e9, readBest = 1e9;
    std::size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        qel::profile::clearCache();
        auto t0 = clock::now();
        sink += qel::profile::readString(file, "McnInfo_001", "McnName", "").size();  // one parse
        auto t1 = clock::now();
        for (int mcn = 1; mcn <= 255; ++mcn)
            for (const Table& t : kTables) {
                std::string sec = sectionName(t.section, mcn);
                for (const char* k : t.keys) sink += qel::profile::readString(file, sec, k, "").size();
            }
        auto t2 = clock::now();
        parseBest = std::min(parseBest, seconds(t1 - t0));
        readBest = std::min(readBest, seconds(t2 - t1));
    }
    // Every read checks the file's identity (one stat), so that it sees the latest
    // contents; on some machines that system call is most of the cost.
    double statBest = 1e9;
    for (int r = 0; r < rounds; ++r) {
        struct stat st;
        auto t0 = clock::now();
        for (int i = 0; i < fields; ++i) sink += ::stat(file.c_str(), &st) == 0;
        statBest = std::min(statBest, seconds(clock::now() - t0));
    }
    std::printf("file: %zu bytes, %d fields (255 machines x 4 sections)\n", text.size(), fields);
    std::printf("one parse:            %8.3f ms\n", parseBest * 1e3);
    std::printf("all fields, cached:   %8.3f ms  (%.2f us per field)\n", readBest * 1e3,
                readBest * 1e6 / fields);
    std::printf("of which one stat per field: %8.3f ms\n", statBest * 1e3);
    std::printf("ratio to one parse:   %8.2f  (without the stats: %.2f; uncached it would be %d)\n",
                readBest / parseBest, (readBest - statBest) / parseBest, fields);
    std::filesystem::remove(file);
    return sink == 0 ? 1 : 0;
}
