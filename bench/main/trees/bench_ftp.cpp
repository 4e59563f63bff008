// A 50 MB file put and got through the FTP client (binary, passive and active) against the
// loopback test server, beside the curl command on the same server in the same mode. Gets
// go into a new PC file and over an existing one (written and on disk before each run,
// as a PC file that was there a while).
//
// Two comparisons, each as min / median / max of three runs taken pair by pair:
// - like for like (the goal: at least 0.9): the client's call on its open connection
//   against a second transfer on one connection, which one curl command with two URLs
//   makes and times itself (its first URL a 1 KB file);
// - against the whole curl command: process start, login, transfer and exit.
// A ratio is curl's time over the client's: above 1 the client is faster. Nothing is
// written outside a private temporary folder.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "testsupport/ftpserver.h"
#include "trees/clsftpclient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 50u << 20;
constexpr int kRuns = 3;
constexpr double kGoal = 0.9;
const char* const kUser = "bench";
const char* const kPassword = "bench-only";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

double secondsOf(const std::function<bool()>& work, const char* what) {
    const auto start = Clock::now();
    if (!work()) fail(std::string(what) + " failed");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The curl command with an argument vector, its standard output into outFile; true when
// it ended with 0.
bool curl(std::vector<std::string> args, const std::string& outFile) {
    args.insert(args.begin(), "/usr/bin/curl");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same file content every time.
const std::string& content() {
    static const std::string data = [] {
        std::string d(kSize, '\0');
        for (std::size_t i = 0; i < kSize; ++i) d[i] = static_cast<char>((i * 2654435761u) >> 13);
        return d;
    }();
    return data;
}

// A PC file that has been there a while: written and on disk.
void settledFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string& d = content();
    if (fd < 0 || ::write(fd, d.data(), d.size()) != static_cast<ssize_t>(d.size()) || ::fsync(fd) != 0)
        fail("cannot write " + path);
    ::close(fd);
}

void removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void expectWhole(const std::string& path) {
    std::error_code ec;
    if (fs::file_size(path, ec) != kSize || ec) fail(path + " came out short");
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

double mbps(double seconds) { return static_cast<double>(kSize) / (1024.0 * 1024.0) / seconds; }

// One kind of transfer: the client's, curl's second on one connection, curl's whole command.
struct Row {
    std::string mode, what;
    std::vector<double> client, second, whole;
};

std::string mbpsText(const std::vector<double>& seconds) {
    std::vector<double> rates;
    for (double s : seconds) rates.push_back(mbps(s));
    const Spread r = spreadOf(rates);
    char text[64];
    std::snprintf(text, sizeof text, "%5.0f/%5.0f/%5.0f", r.min, r.median, r.max);
    return text;
}

Spread ratioOf(const std::vector<double>& curlSeconds, const std::vector<double>& clientSeconds) {
    std::vector<double> r;
    for (std::size_t i = 0; i < clientSeconds.size(); ++i) r.push_back(curlSeconds[i] / clientSeconds[i]);
    return spreadOf(r);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/qelftp-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    const std::string serverRoot = root + "/server";
    const std::string pc = root + "/pc/";
    const std::string curlOut = root + "/curl-out.txt";
    fs::create_directories(serverRoot);
    fs::create_directories(pc);
    {
        const std::string& d = content();
        std::ofstream(pc + "source.bin", std::ios::binary) << d;
        std::ofstream(serverRoot + "/source.bin", std::ios::binary) << d;
        std::ofstream(pc + "small.bin", std::ios::binary) << d.substr(0, 1024);
        std::ofstream(serverRoot + "/small.bin", std::ios::binary) << d.substr(0, 1024);
    }

    qel::test::FtpServerOptions options;
    options.root = serverRoot;
    options.user = kUser;
    options.password = kPassword;
    qel::test::FtpServer server(options);
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::string login = std::string(kUser) + ":" + kPassword;

    qel::foundation::ScriptedResponder prompt;
    qel::foundation::MainContext ctx(prompt);
    qel::trees::FtpClientValues values;

    std::vector<Row> rows;
    for (bool passive : {true, false}) {
        const std::string mode = passive ? "passive" : "active";
        qel::trees::clsFtpClient client(qel::trees::FtpClientEnv(ctx, values));
        client.Port(server.port());
        if (passive) client.FtpFlags(qel::trees::clsFtpClient::kFlagPassive);
        if (!client.Connect("127.0.0.1", kUser, kPassword, 0))
            fail("cannot connect: " + client.CommResponse());

        auto get = [&](const std::string& from, const std::string& to, int64_t size) {
            bool exists = false;
            int32_t proc = 0, result = 0;
            values.gFtpFileBytes = size;
            return client.GetFile(from, to, 128, exists, true, 0, proc, result);
        };
        // The client's connection has carried a transfer before, as curl's has.
        if (!get("/small.bin", pc + "warm.bin", 1024)) fail("the first get failed");

        std::vector<std::string> modeArgs;
        if (!passive) modeArgs = {"-P", "-"};
        auto curlArgs = [&](const std::vector<std::string>& transfers) {
            std::vector<std::string> a = {"-s", "-S", "-u", login, "-w", "%{time_total} %{num_connects}\\n"};
            a.insert(a.end(), modeArgs.begin(), modeArgs.end());
            a.insert(a.end(), transfers.begin(), transfers.end());
            return a;
        };
        auto curlWhole = [&](const std::vector<std::string>& transfer) {
            return secondsOf([&] { return curl(curlArgs(transfer), curlOut); }, "a curl command");
        };
        // Two transfers in one command; the second's own time, on the first's connection.
        auto curlSecond = [&](const std::vector<std::string>& first, const std::vector<std::string>& second) {
            std::vector<std::string> both = first;
            both.insert(both.end(), second.begin(), second.end());
            if (!curl(curlArgs(both), curlOut)) fail("a curl command with two transfers failed");
            std::ifstream in(curlOut);
            double firstTime = 0, secondTime = 0;
            int firstConnects = 0, secondConnects = 0;
            if (!(in >> firstTime >> firstConnects >> secondTime >> secondConnects)) fail("curl gave no times");
            // The first connects for control and (passive) data, the second for data at most.
            if (secondConnects >= firstConnects) fail("curl did not keep its connection");
            return secondTime;
        };
        const std::vector<std::string> firstGet = {"-o", "/dev/null", base + "small.bin"};
        const std::vector<std::string> firstPut = {"-T", pc + "small.bin", base + "curl-first.bin"};

        Row put{mode, "put", {}, {}, {}}, getNew{mode, "get, new file", {}, {}, {}}, getOver{mode, "get, over a file", {}, {}, {}};
        for (int run = 0; run < kRuns; ++run) {
            // Put: each run makes a new server file.
            removeFile(serverRoot + "/put.bin");
            put.client.push_back(secondsOf(
                [&] { return client.PutFile(pc + "source.bin", "/put.bin"); }, "the client's put"));
            expectWhole(serverRoot + "/put.bin");
            removeFile(serverRoot + "/put.bin");
            put.second.push_back(curlSecond(firstPut, {"-T", pc + "source.bin", base + "put.bin"}));
            expectWhole(serverRoot + "/put.bin");
            removeFile(serverRoot + "/put.bin");
            put.whole.push_back(curlWhole({"-T", pc + "source.bin", base + "put.bin"}));
            expectWhole(serverRoot + "/put.bin");

            // Get into a new file.
            const std::string fresh = pc + "new.bin";
            removeFile(fresh);
            getNew.client.push_back(
                secondsOf([&] { return get("/source.bin", fresh, static_cast<int64_t>(kSize)); }, "the client's get"));
            expectWhole(fresh);
            removeFile(fresh);
            getNew.second.push_back(curlSecond(firstGet, {"-o", fresh, base + "source.bin"}));
            expectWhole(fresh);
            removeFile(fresh);
            getNew.whole.push_back(curlWhole({"-o", fresh, base + "source.bin"}));
            expectWhole(fresh);
            removeFile(fresh);

            // Get over an existing file.
            const std::string old = pc + "old.bin";
            settledFile(old);
            getOver.client.push_back(
                secondsOf([&] { return get("/source.bin", old, static_cast<int64_t>(kSize)); }, "the client's get"));
            expectWhole(old);
            settledFile(old);
            getOver.second.push_back(curlSecond(firstGet, {"-o", old, base + "source.bin"}));
            expectWhole(old);
            settledFile(old);
            getOver.whole.push_back(curlWhole({"-o", old, base + "source.bin"}));
            expectWhole(old);
        }
        rows.push_back(put);
        rows.push_back(getNew);
        rows.push_back(getOver);
    }
    server.stop();
    fs::remove_all(root);

    std::printf("50 MB, binary, loopback test server; min/median/max of %d runs, ratio = curl time / client time\n",
                kRuns);
    std::printf("like for like: the client on its open connection against curl's second transfer on one\n"
                "connection; goal: at least %.1f like for like\n",
                kGoal);
    std::printf("%-8s %-17s %-19s %-19s %-16s %s\n", "mode", "transfer", "client MB/s", "curl 2nd MB/s",
                "ratio", "goal");
    bool allMet = true;
    for (const Row& r : rows) {
        const Spread q = ratioOf(r.second, r.client);
        const bool met = q.median >= kGoal;
        allMet = allMet && met;
        std::printf("%-8s %-17s %-19s %-19s %4.2f/%4.2f/%4.2f   >= %.1f %s\n", r.mode.c_str(), r.what.c_str(),
                    mbpsText(r.client).c_str(), mbpsText(r.second).c_str(), q.min, q.median, q.max, kGoal,
                    met ? "met" : "NOT MET");
    }
    std::printf("against the whole curl command (process, login, transfer, exit):\n");
    std::printf("%-8s %-17s %-19s %-19s %s\n", "mode", "transfer", "client MB/s", "curl MB/s", "ratio");
    for (const Row& r : rows) {
        const Spread q = ratioOf(r.whole, r.client);
        std::printf("%-8s %-17s %-19s %-19s %4.2f/%4.2f/%4.2f\n", r.mode.c_str(), r.what.c_str(),
                    mbpsText(r.client).c_str(), mbpsText(r.whole).c_str(), q.min, q.median, q.max);
    }
    std::printf("goal (at least %.1f like for like, by the median): %s\n", kGoal, allMet ? "met" : "NOT MET");
    return 0;
}
