// A 50 MB file put and got through the FTP client (binary, passive and active) against
// the loopback test server, and the same transfers by the curl command on the same server
// in the same mode. Prints MB/s of both and the client/curl ratio per direction and mode
// (goal: 0.9 or more). Every figure is the median of three runs. Nothing is written
// outside a private temporary folder.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "testsupport/ftpserver.h"
#include "trees/clsftpclient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 50u << 20;
constexpr int kRuns = 3;
const char* const kUser = "bench";
const char* const kPassword = "bench-only";

double medianOf(const std::function<double()>& run) {
    std::vector<double> v;
    for (int i = 0; i < kRuns; ++i) v.push_back(run());
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timed(const std::function<bool()>& work) {
    const auto start = Clock::now();
    if (!work()) {
        std::fprintf(stderr, "a transfer failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The curl command with an argument vector; true when it ended with 0.
bool curl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/curl");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double mbps(double seconds) { return static_cast<double>(kSize) / (1024.0 * 1024.0) / seconds; }

}  // namespace

int main() {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/qelftp-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    const std::string serverRoot = root + "/server";
    const std::string pc = root + "/pc/";
    fs::create_directories(serverRoot);
    fs::create_directories(pc);
    {
        std::string data(kSize, '\0');
        for (std::size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::ofstream(pc + "source.bin", std::ios::binary) << data;
        std::ofstream(serverRoot + "/source.bin", std::ios::binary) << data;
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

    std::printf("50 MB, binary, loopback test server; median of %d runs\n", kRuns);
    std::printf("%-8s %-4s %10s %10s %8s\n", "mode", "dir", "client", "curl", "ratio");
    for (bool passive : {true, false}) {
        qel::trees::clsFtpClient client(qel::trees::FtpClientEnv(ctx, values));
        client.Port(server.port());
        if (passive) client.FtpFlags(qel::trees::clsFtpClient::kFlagPassive);
        if (!client.Connect("127.0.0.1", kUser, kPassword, 0)) {
            std::fprintf(stderr, "cannot connect: %s\n", client.CommResponse().c_str());
            return 1;
        }
        std::vector<std::string> mode;
        if (!passive) mode = {"-P", "-"};
        auto curlArgs = [&](std::vector<std::string> transfer) {
            std::vector<std::string> a = {"-s", "-S", "-u", login};
            a.insert(a.end(), mode.begin(), mode.end());
            a.insert(a.end(), transfer.begin(), transfer.end());
            return a;
        };

        const double clientPut =
            medianOf([&] { return timed([&] { return client.PutFile(pc + "source.bin", "/put.bin"); }); });
        const double curlPut = medianOf([&] {
            return timed([&] { return curl(curlArgs({"-T", pc + "source.bin", base + "curlput.bin"})); });
        });
        const double clientGet = medianOf([&] {
            return timed([&] {
                bool exists = false;
                int32_t proc = 0, result = 0;
                values.gFtpFileBytes = static_cast<int64_t>(kSize);
                return client.GetFile("/source.bin", pc + "got.bin", 128, exists, false, 0, proc, result);
            });
        });
        const double curlGet = medianOf([&] {
            return timed([&] { return curl(curlArgs({"-o", pc + "curlgot.bin", base + "source.bin"})); });
        });
        if (fs::file_size(pc + "got.bin") != kSize || fs::file_size(serverRoot + "/put.bin") != kSize) {
            std::fprintf(stderr, "a transfer came out short\n");
            return 1;
        }
        const char* name = passive ? "passive" : "active";
        std::printf("%-8s %-4s %7.1f MB/s %7.1f MB/s %8.2f\n", name, "put", mbps(clientPut), mbps(curlPut),
                    curlPut / clientPut);
        std::printf("%-8s %-4s %7.1f MB/s %7.1f MB/s %8.2f\n", name, "get", mbps(clientGet), mbps(curlGet),
                    curlGet / clientGet);
    }
    server.stop();
    fs::remove_all(root);
    return 0;
}
