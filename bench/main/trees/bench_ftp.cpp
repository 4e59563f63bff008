// A 50 MB file put and got through the FTP client (binary, passive and active) against the
// loopback test server. Gets go into a new PC file and over an existing one (written and on
// disk before each run, as a PC file that was there a while).
//
// Rates are min / median / max of fifteen runs (the curl command's of the first five); a
// ratio is the other's median time over the client's (above 1 the client is faster). On a
// shared machine single transfers of the client and of the library alone differ by a third
// either way, so the medians take that many runs to settle.
// - Like for like, the goal (at least 0.9): the client's call on its open
//   connection against a second transfer on one connection by the transfer library alone:
//   one handle kept from a first transfer, the data straight into the PC file (created, or
//   an existing one cut and rewritten in place as the curl command does, and flushed to
//   disk at the end as every download is) or straight from it, with no temporary file,
//   bounds, checks or progress.
// - Against the curl command: its second transfer in one command with two URLs (curl's
//   own time of it), and the whole command (process start, login, transfer, exit). The
//   command's waits can sleep up to a second while a passive data connection is set up,
//   which is why its second transfer is shown but is not the goal's measure.
// Nothing is written outside a private temporary folder.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "testsupport/ftpserver.h"
#include "trees/clsftpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 50u << 20;
constexpr int kRuns = 15;
constexpr int kCurlRuns = 5;  // the curl command's share of them
constexpr double kGoal = 0.9;
const char* const kUser = "bench";
const char* const kPassword = "bench-only";

std::string gRoot;  // the private folder, removed also when the benchmark fails

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::error_code ec;
    if (!gRoot.empty()) std::filesystem::remove_all(gRoot, ec);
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

// The transfer library alone on one handle; every transfer after the first reuses the
// first's connection. Driven as the client drives it, with waits of at most 10 ms.
class BareTransfer {
public:
    BareTransfer(const std::string& login, bool passive)
        : multi_(curl_multi_init()), easy_(curl_easy_init()) {
        if (!multi_ || !easy_) fail("the transfer library cannot start");
        curl_easy_setopt(easy_, CURLOPT_USERPWD, login.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, 10L);
        if (!passive) curl_easy_setopt(easy_, CURLOPT_FTPPORT, "-");
        // As large as the client's buffers.
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &BareTransfer::onWrite);
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &BareTransfer::onRead);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &fd_);
        curl_easy_setopt(easy_, CURLOPT_READDATA, &fd_);
    }
    ~BareTransfer() {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    }
    BareTransfer(const BareTransfer&) = delete;
    BareTransfer& operator=(const BareTransfer&) = delete;

    // RETR into path, which is created or cut; false on failure.
    bool get(const std::string& url, const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        curl_easy_setopt(easy_, CURLOPT_UPLOAD, 0L);
        // On disk at the end, as the client's downloads are.
        const bool ok = run(url);
        return finish(ok && ::fsync(fd_) == 0);
    }
    // STOR of the file at path; false on failure.
    bool put(const std::string& path, const std::string& url) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return finish(false);
        curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
        return finish(run(url));
    }
    // New connections the last transfer made (a passive data connection is one).
    long connects() const {
        long n = 0;
        curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &n);
        return n;
    }

private:
    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        const int fd = *static_cast<int*>(user);
        const size_t n = size * count;
        for (size_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return 0;
            done += static_cast<size_t>(w);
        }
        return n;
    }
    static size_t onRead(char* data, size_t size, size_t count, void* user) {
        const ssize_t r = ::read(*static_cast<int*>(user), data, size * count);
        return r < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(r);
    }
    bool run(const std::string& url) {
        if (fd_ < 0) return false;
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_multi_add_handle(multi_, easy_);
        int running = 1;
        while (running) {
            if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
            if (running) curl_multi_poll(multi_, nullptr, 0, 10, nullptr);
        }
        CURLcode rc = CURLE_RECV_ERROR;
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left))
            if (m->msg == CURLMSG_DONE) rc = m->data.result;
        curl_multi_remove_handle(multi_, easy_);
        return rc == CURLE_OK;
    }
    bool finish(bool ok) {
        if (fd_ >= 0 && ::close(fd_) != 0) ok = false;
        fd_ = -1;
        return ok;
    }

    CURLM* multi_;
    CURL* easy_;
    int fd_ = -1;
};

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

// The seconds of one kind of transfer by each.
struct Row {
    std::string mode, what;
    std::vector<double> client, bare, second, whole;
};

std::string mbpsText(const std::vector<double>& seconds) {
    std::vector<double> rates;
    for (double s : seconds) rates.push_back(mbps(s));
    const Spread r = spreadOf(rates);
    char text[64];
    std::snprintf(text, sizeof text, "%4.0f/%4.0f/%4.0f", r.min, r.median, r.max);
    return text;
}

// The other's median time over the client's.
double ratioOf(const std::vector<double>& otherSeconds, const std::vector<double>& clientSeconds) {
    return spreadOf(otherSeconds).median / spreadOf(clientSeconds).median;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/qelftp-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    gRoot = root;
    const std::string serverRoot = root + "/server";
    const std::string pc = root + "/pc/";
    const std::string curlOut = root + "/curl-out.txt";
    fs::create_directories(serverRoot);
    fs::create_directories(pc);
    // On disk before the first run, so their writing-back disturbs none.
    settledFile(pc + "source.bin");
    settledFile(serverRoot + "/source.bin");
    {
        const std::string small = content().substr(0, 1024);
        std::ofstream(pc + "small.bin", std::ios::binary) << small;
        std::ofstream(serverRoot + "/small.bin", std::ios::binary) << small;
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
        // Each connection has carried a transfer before the ones that are timed.
        if (!get("/small.bin", pc + "warm.bin", 1024)) fail("the client's first get failed");
        // A new handle of the library alone for each: a first transfer on its connection,
        // then the one that is timed. (Kept beside the client's, its connection would not
        // do: the test server stops reading a kept connection once another kept one has
        // stored a file in active mode.)
        auto bareTimed = [&](const std::function<bool(BareTransfer&)>& transfer) {
            BareTransfer bare(login, passive);
            if (!bare.get(base + "small.bin", pc + "warm-bare.bin"))
                fail("the library's first get failed");
            const long firstConnects = bare.connects();
            const double s =
                secondsOf([&] { return transfer(bare); }, "a transfer by the library alone");
            // A passive transfer opens its data connection; the control connection is kept.
            if (bare.connects() >= firstConnects) fail("the library did not keep its connection");
            return s;
        };

        std::vector<std::string> modeArgs;
        if (!passive) modeArgs = {"-P", "-"};
        auto curlArgs = [&](const std::vector<std::string>& transfers) {
            std::vector<std::string> a = {"-s",  "-S", "-u",
                                          login, "-w", "%{time_total} %{num_connects}\\n"};
            a.insert(a.end(), modeArgs.begin(), modeArgs.end());
            a.insert(a.end(), transfers.begin(), transfers.end());
            return a;
        };
        auto curlWhole = [&](const std::vector<std::string>& transfer) {
            return secondsOf([&] { return curl(curlArgs(transfer), curlOut); }, "a curl command");
        };
        // Two transfers in one command; the second's own time, on the first's connection.
        auto curlSecond = [&](const std::vector<std::string>& first,
                              const std::vector<std::string>& second) {
            std::vector<std::string> both = first;
            both.insert(both.end(), second.begin(), second.end());
            if (!curl(curlArgs(both), curlOut)) fail("a curl command with two transfers failed");
            std::ifstream in(curlOut);
            double firstTime = 0, secondTime = 0;
            long firstCount = 0, secondCount = 0;
            if (!(in >> firstTime >> firstCount >> secondTime >> secondCount))
                fail("curl gave no times");
            if (secondCount >= firstCount) fail("curl did not keep its connection");
            return secondTime;
        };
        const std::vector<std::string> firstGet = {"-o", "/dev/null", base + "small.bin"};
        const std::vector<std::string> firstPut = {"-T", pc + "small.bin", base + "curl-first.bin"};

        // One kind of transfer in one run: the client and the library one after the other,
        // then (in the first kCurlRuns runs) the curl command's second transfer and whole
        // command; in each pair the one that went first goes second in the next run, so a
        // drift of the machine's speed favours neither.
        struct Ways {
            std::function<bool()> client;
            std::function<bool(BareTransfer&)> bare;
            std::vector<std::string> curlFirst, curlTransfer;
        };
        auto measure = [&](Row& row, int run, const std::function<void()>& prepare,
                           const std::string& result, const Ways& ways) {
            auto one = [&](std::vector<double>& into, const std::function<double()>& timed) {
                prepare();
                into.push_back(timed());
                expectWhole(result);
                // Gone at once, so the writing-back of its pages disturbs no later transfer.
                removeFile(result);
            };
            const std::function<void()> pairs[2][2] = {
                {[&] {
                     one(row.client, [&] { return secondsOf(ways.client, "the client's transfer"); });
                 },
                 [&] { one(row.bare, [&] { return bareTimed(ways.bare); }); }},
                {[&] { one(row.second, [&] { return curlSecond(ways.curlFirst, ways.curlTransfer); }); },
                 [&] { one(row.whole, [&] { return curlWhole(ways.curlTransfer); }); }},
            };
            const int first = run % 2;
            for (int p = 0; p < (run < kCurlRuns ? 2 : 1); ++p) {
                pairs[p][first]();
                pairs[p][1 - first]();
            }
        };

        const std::string source = pc + "source.bin";
        const std::string putTarget = serverRoot + "/put.bin";
        Row put{mode, "put", {}, {}, {}, {}};
        Row getNew{mode, "get, new file", {}, {}, {}, {}};
        Row getOver{mode, "get, over a file", {}, {}, {}, {}};
        for (int run = 0; run < kRuns; ++run) {
            // Put: a new server file each time.
            measure(put, run, [&] { removeFile(putTarget); }, putTarget,
                    {[&] { return client.PutFile(source, "/put.bin"); },
                     [&](BareTransfer& bare) { return bare.put(source, base + "put.bin"); },
                     firstPut,
                     {"-T", source, base + "put.bin"}});
            // Gets into a new file and over one that was there.
            for (bool over : {false, true}) {
                const std::string target = pc + (over ? "old.bin" : "new.bin");
                measure(over ? getOver : getNew, run,
                        [&] {
                            if (over)
                                settledFile(target);
                            else
                                removeFile(target);
                        },
                        target,
                        {[&] { return get("/source.bin", target, static_cast<int64_t>(kSize)); },
                         [&](BareTransfer& bare) { return bare.get(base + "source.bin", target); },
                         firstGet,
                         {"-o", target, base + "source.bin"}});
            }
        }
        rows.push_back(put);
        rows.push_back(getNew);
        rows.push_back(getOver);
    }
    server.stop();
    fs::remove_all(root);

    std::printf(
        "50 MB, binary, loopback test server; MB/s as min/median/max of %d runs (the curl command's\n"
        "of %d); a ratio is the other's median time over the client's (above 1 the client is faster)\n",
        kRuns, kCurlRuns);
    std::printf(
        "like for like: the client on its open connection against a second transfer on one\n"
        "connection by the transfer library alone; goal: at least %.1f like for like\n",
        kGoal);
    std::printf("%-8s %-17s %-15s %-15s %-6s %s\n", "mode", "transfer", "client MB/s", "library MB/s",
                "ratio", "goal");
    bool allMet = true;
    for (const Row& r : rows) {
        const double ratio = ratioOf(r.bare, r.client);
        const bool met = ratio >= kGoal;
        allMet = allMet && met;
        std::printf("%-8s %-17s %-15s %-15s %-6.2f >= %.1f %s\n", r.mode.c_str(), r.what.c_str(),
                    mbpsText(r.client).c_str(), mbpsText(r.bare).c_str(), ratio, kGoal,
                    met ? "met" : "NOT MET");
    }
    std::printf(
        "against the curl command: its second transfer in one command with two URLs, and the whole\n"
        "command (process, login, transfer, exit)\n");
    std::printf("%-8s %-17s %-15s %-15s %-6s %-15s %s\n", "mode", "transfer", "client MB/s",
                "curl 2nd MB/s", "ratio", "curl MB/s", "ratio");
    for (const Row& r : rows) {
        std::printf("%-8s %-17s %-15s %-15s %-6.2f %-15s %.2f\n", r.mode.c_str(), r.what.c_str(),
                    mbpsText(r.client).c_str(), mbpsText(r.second).c_str(), ratioOf(r.second, r.client),
                    mbpsText(r.whole).c_str(), ratioOf(r.whole, r.client));
    }
    std::printf("goal (at least %.1f like for like): %s\n", kGoal, allMet ? "met" : "NOT MET");
    return 0;
}
