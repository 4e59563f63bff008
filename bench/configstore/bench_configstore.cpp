// The configuration store with a full machine list (MaxConfMcn 255, all four tables of every
// machine), measured against the file operations it cannot do without, in the same run:
//
//   - a table write against one durable rewrite of the same file (read it, write it beside
//     itself, flush it to disk, rename it into place), the two taken in turns;
//   - reading every machine table (as QelMain and QelConf do at start-up) against one parse
//     of the file, both the first time after a change and again; every read still sees a
//     change made by another process.
//
// Runs in a private temporary data folder (QEL_COMMON_APPDATA), removed at the end.
#include "QelConfIO.h"

#include "platform/profile.h"
#include "platform/tempfiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

constexpr int kMachines = 255;
constexpr double kWriteGoal = 2.0;
constexpr double kReadGoal = 3.0;

McnLkCommTable lkComm(int mcn, int round) {
    McnLkCommTable lk{};
    lk.Enable = mcn % 2;
    lk.EthernetType = 1;
    put(lk.NodeName, "127.0.0." + std::to_string(mcn));
    lk.TcpPortNo = 8193;
    lk.TimeOut = 10 + round;
    lk.OnumDigits = 4;
    put(lk.DataFolderName, "[DATA]");
    return lk;
}

bool writeMachine(int mcn) {
    std::string n = std::to_string(mcn);
    McnInfoTable mi{};
    put(mi.McnName, "Machine " + n);
    put(mi.CncType, "KR64e");
    mi.ControlPath = 2;
    McnLkCommTable lk = lkComm(mcn, 0);
    McnFtpCommTable ftp{};
    ftp.Enable = 1;
    put(ftp.NodeName, "127.0.0." + n);
    put(ftp.UserName, "operator");
    put(ftp.Password, "password " + n);
    put(ftp.LoginFolder, "/ncprog");
    ftp.FtpPortNo = 21;
    McnDisplayTable md{};
    put(md.StartupPcFolder, "/srv/nc/" + n + "/");
    return SetMcnInfoTable(mcn, &mi) == 0 && SetMcnLkCommTable(mcn, &lk) == 0 &&
           SetMcnFtpCommTable(mcn, &ftp) == 0 && SetMcnDisplayTable(mcn, &md) == 0;
}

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

// The least any safe replacement of the file costs: read it, write it beside itself, flush
// it to disk and rename it into place.
bool durableRewrite(const std::string& file) {
    std::string contents;
    if (qel::tempfiles::readFile(file, contents) != 0) return false;
    std::string tmp = file + ".bench.XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(tmp.c_str(), file.c_str()) == 0;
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
        for (int mcn = 1; mcn <= kMachines && rc == 0; ++mcn)
            if (!writeMachine(mcn)) rc = failed("Set tables");
        const double writeAllMs = ms(Clock::now() - t0);
        if (rc != 0) break;

        // A table write and a durable rewrite of the same file, in turns, so both meet the
        // same disk.
        std::vector<double> tableWrites, rewrites;
        for (int i = 0; i < 60 && rc == 0; ++i) {
            McnLkCommTable lk = lkComm(1 + i % kMachines, i + 1);
            auto a = Clock::now();
            if (SetMcnLkCommTable(1 + i % kMachines, &lk) != 0) rc = failed("SetMcnLkCommTable");
            auto b = Clock::now();
            if (!durableRewrite(file)) rc = 1;
            auto c = Clock::now();
            tableWrites.push_back(ms(b - a));
            rewrites.push_back(ms(c - b));
        }
        if (rc != 0) break;

        // First read after a change: the library parses the file once, then reads every
        // table from its cache, as a program does after another one saved an entry.
        double firstMs = 1e300;
        for (int r = 0; r < 9 && rc == 0; ++r) {
            McnLkCommTable lk = lkComm(1, 100 + r);
            if (SetMcnLkCommTable(1, &lk) != 0) rc = failed("SetMcnLkCommTable");
            auto a = Clock::now();
            if (!readAll(sink)) rc = failed("Get tables");
            firstMs = std::min(firstMs, ms(Clock::now() - a));
        }
        if (rc != 0) break;
        double againMs = 1e300;
        for (int r = 0; r < 9 && rc == 0; ++r) {
            auto a = Clock::now();
            if (!readAll(sink)) rc = failed("Get tables");
            againMs = std::min(againMs, ms(Clock::now() - a));
        }
        if (rc != 0) break;
        double enableMs = 1e300;
        for (int r = 0; r < 9; ++r) {
            int32_t n = 0;
            auto a = Clock::now();
            if (GetEnableMcnNum(&n) != 0) { rc = failed("GetEnableMcnNum"); break; }
            enableMs = std::min(enableMs, ms(Clock::now() - a));
            sink += static_cast<std::size_t>(n);
        }
        if (rc != 0) break;
        // For comparison: a stat of the file per table, the look every table read makes at
        // the file.
        double statMs = 1e300;
        for (int r = 0; r < 9; ++r) {
            struct stat st;
            auto a = Clock::now();
            for (int i = 0; i < kMachines * 4; ++i) sink += ::stat(file, &st) == 0;
            statMs = std::min(statMs, ms(Clock::now() - a));
        }
        double parseMs = 1e300;
        for (int r = 0; r < 9; ++r) {
            qel::profile::clearCache();
            qel::profile::Status status;
            auto a = Clock::now();
            auto snap = qel::profile::load(file, status);
            parseMs = std::min(parseMs, ms(Clock::now() - a));
            sink += snap ? 1 : 0;
        }

        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        const double tableWrite = median(tableWrites), rewrite = median(rewrites);
        std::printf("file: %ju bytes, %d machines x 4 tables (21 keys)\n",
                    static_cast<uintmax_t>(size), kMachines);
        std::printf("write all tables:          %10.1f ms  (%.3f ms per table)\n", writeAllMs,
                    writeAllMs / (kMachines * 4));
        std::printf("one table write (median):  %10.3f ms\n", tableWrite);
        std::printf("one durable rewrite:       %10.3f ms\n", rewrite);
        std::printf("one parse of the file:     %10.3f ms\n", parseMs);
        std::printf("read all tables, first:    %10.3f ms\n", firstMs);
        std::printf("read all tables, again:    %10.3f ms\n", againMs);
        std::printf("  (a stat per table would be: %7.3f ms)\n", statMs);
        std::printf("GetEnableMcnNum:           %10.3f ms  (one look at the file)\n", enableMs);
        auto verdict = [](double ratio, double goal) { return ratio <= goal ? "met" : "NOT MET"; };
        std::printf("goal: a table write <= %.1fx one durable rewrite: ratio %.2f  %s\n", kWriteGoal,
                    tableWrite / rewrite, verdict(tableWrite / rewrite, kWriteGoal));
        std::printf("goal: every machine table <= %.1fx one parse: ratio %.2f first, %.2f again  %s\n",
                    kReadGoal, firstMs / parseMs, againMs / parseMs,
                    verdict(std::max(firstMs, againMs) / parseMs, kReadGoal));
    } while (false);
    Terminate();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc != 0 ? rc : (sink == 0 ? 1 : 0);
}
