// The configuration store with a full machine list: MaxConfMcn 255, all four tables of
// every machine written through the exports, then read back whole as QelMain and QelConf
// do at start-up. The read is compared with one parse of the same file in the same run.
//
// Runs in a private temporary data folder (QEL_COMMON_APPDATA), removed at the end.
#include "QelConfIO.h"

#include "platform/profile.h"
#include "platform/tempfiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N - 1, text.size()));
}

int failed(const char* what) {
    char msg[1024];
    int32_t code = 0;
    GetErrInfo(&code, msg, sizeof msg);
    std::fprintf(stderr, "%s failed: %d %s\n", what, code, msg);
    return 1;
}

constexpr int kMachines = 255;

// Reads all four tables of every machine; returns false on the first failure.
bool readAll(std::size_t& sink) {
    for (int mcn = 1; mcn <= kMachines; ++mcn) {
        McnInfoTable mi{};
        McnLkCommTable lk{};
        McnFtpCommTable ftp{};
        McnDisplayTable md{};
        if (GetMcnInfoTable(mcn, &mi) || GetMcnLkCommTable(mcn, &lk) ||
            GetMcnFtpCommTable(mcn, &ftp) || GetMcnDisplayTable(mcn, &md))
            return false;
        sink += std::strlen(mi.McnName) + std::strlen(ftp.Password) + lk.TcpPortNo;
    }
    return true;
}

}  // namespace

int main() {
    std::string base = qel::tempfiles::privateFolder();
    if (base.empty()) return 1;
    std::string root = base + "/bench_configstore_XXXXXX";
    if (!::mkdtemp(root.data())) return 1;
    ::setenv("QEL_COMMON_APPDATA", root.c_str(), 1);
    std::filesystem::create_directories(root + "/Varda/Qelport/Setting");
    int rc = 0;
    std::size_t sink = 0;
    do {
        if (Initialize() != 0) { rc = failed("Initialize"); break; }
        char file[512];
        if (GetConfDBPath(file, sizeof file) != 0) { rc = failed("GetConfDBPath"); break; }
        ConfigTable conf{kMachines};
        if (SetConfigTable(&conf) != 0) { rc = failed("SetConfigTable"); break; }

        auto t0 = Clock::now();
        for (int mcn = 1; mcn <= kMachines && rc == 0; ++mcn) {
            std::string n = std::to_string(mcn);
            McnInfoTable mi{};
            put(mi.McnName, "Machine " + n);
            put(mi.CncType, "KR64e");
            mi.ControlPath = 2;
            McnLkCommTable lk{};
            lk.Enable = mcn % 2;
            lk.EthernetType = 1;
            put(lk.NodeName, "127.0.0." + n);
            lk.TcpPortNo = 8193;
            lk.TimeOut = 10;
            lk.OnumDigits = 4;
            put(lk.DataFolderName, "[DATA]");
            McnFtpCommTable ftp{};
            ftp.Enable = 1;
            put(ftp.NodeName, "127.0.0." + n);
            put(ftp.UserName, "operator");
            put(ftp.Password, "password " + n);
            put(ftp.LoginFolder, "/ncprog");
            ftp.FtpPortNo = 21;
            McnDisplayTable md{};
            put(md.StartupPcFolder, "/srv/nc/" + n + "/");
            if (SetMcnInfoTable(mcn, &mi) || SetMcnLkCommTable(mcn, &lk) ||
                SetMcnFtpCommTable(mcn, &ftp) || SetMcnDisplayTable(mcn, &md))
                rc = failed("Set tables");
        }
        auto t1 = Clock::now();
        if (rc != 0) break;

        // First read after the writes: the library parses the file once, then serves the
        // rest from its cache, as a freshly started program does.
        if (!readAll(sink)) { rc = failed("Get tables"); break; }
        auto t2 = Clock::now();
        double warmBest = 1e9;
        for (int r = 0; r < 5; ++r) {
            auto a = Clock::now();
            if (!readAll(sink)) { rc = failed("Get tables"); break; }
            warmBest = std::min(warmBest, ms(Clock::now() - a));
        }
        if (rc != 0) break;
        double parseBest = 1e9;
        for (int r = 0; r < 5; ++r) {
            qel::profile::clearCache();
            auto a = Clock::now();
            sink += qel::profile::readString(file, "McnInfo_001", "McnName", "").size();
            parseBest = std::min(parseBest, ms(Clock::now() - a));
        }
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        std::printf("file: %ju bytes, %d machines x 4 tables (21 keys each)\n",
                    static_cast<uintmax_t>(size), kMachines);
        std::printf("write all tables:        %10.1f ms  (%.3f ms per key)\n", ms(t1 - t0),
                    ms(t1 - t0) / (kMachines * 21));
        std::printf("read all tables, first:  %10.3f ms  (ratio to one parse %.1f)\n", ms(t2 - t1),
                    ms(t2 - t1) / parseBest);
        std::printf("read all tables, again:  %10.3f ms  (ratio to one parse %.1f)\n", warmBest,
                    warmBest / parseBest);
        std::printf("one parse of the file:   %10.3f ms\n", parseBest);
    } while (false);
    Terminate();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc != 0 ? rc : (sink == 0 ? 1 : 0);
}
