// The ping test, the echo sockets and the adapter list on a real network: each test runs its
// own process in a new user and network namespace (unshare -rn), joined by veth pairs to a
// router and a target namespace it makes itself. Nothing leaves the machine.
//
//   this namespace  pc0 198.51.100.2/24, default via 198.51.100.1, "unreachable" 203.0.113.60
//   router          r0 198.51.100.1/24, r1 203.0.113.1/24, forwarding, "unreachable" 203.0.113.50
//   target          t0 203.0.113.2/24, default via 203.0.113.1
#include "support.h"

#include "ethdiag/adapters.h"
#include "ethdiag/ftptest.h"
#include "ethdiag/hosts.h"
#include "ethdiag/icmpecho.h"
#include "ethdiag/pingtest.h"

#include "cncsim/sim.h"
#include "conftool/confcontext.h"
#include "conftool/linkcheck.h"
#include "foundation/process.h"
#include "foundation/promptservice.h"
#include "testsupport/ftpserver.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace qel::ethdiag::test {
namespace {

namespace fs = std::filesystem;

// Set in the environment of the copy that runs inside the new namespace; inside() tells by it
// which of the two processes it is in.
constexpr const char* kInside = "QEL_TEST_NETNS_INSIDE";

// The system tools by their full paths (the spawn helper takes no search path).
std::string tool(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((folder + name).c_str(), X_OK) == 0) return folder + name;
    // A tool that is not found comes back as its bare name, which the access check in inside()
    // then normally fails to find, so the test is skipped.
    return name;
}

pid_t start(std::vector<std::string> argv) {
    // Only bare names are looked up; anything with a slash, such as the test program itself, is
    // started as given.
    if (argv[0].find('/') == std::string::npos) argv[0] = tool(argv[0]);
    return qel::test::spawn(argv);
}

int runCommand(const std::vector<std::string>& argv) { return qel::test::waitExit(start(argv)); }

// Runs a command that has to succeed. The assertion returns from this function only, so the caller
// goes on; inside() asks for fatal failures once the network is built.
void must(const std::vector<std::string>& argv) {
    std::string shown;
    for (const auto& a : argv) shown += a + " ";
    ASSERT_EQ(runCommand(argv), 0) << shown;
}

// The link's text names the process's network namespace, so two processes share one exactly when
// their texts are equal. It is empty if the link cannot be read.
std::string netnsOf(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec).string();
}

uint32_t ip(const char* text) {
    // The address stays in network byte order, as the echo replies and resolvers here give it.
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Each test runs in two processes. The outer one only starts this program again under unshare with
// a filter for the one test; the inner one builds the network and does the checks. Its exit code
// carries the result back out.
class NetnsTest : public ProbeEnvTest {
protected:
    // In the namespace process: builds the network and returns true. Outside: runs this
    // test in a new namespace and returns false.
    bool inside() {
        if (std::getenv(kInside)) {
            network();
            // If the network failed, the test body must not run. The false is not taken for a
            // skip, and the failure is already recorded.
            return !HasFatalFailure();
        }
        // Having the tools is not enough: the system may forbid user namespaces, so a harmless
        // command is tried in one first.
        if (::access(tool("unshare").c_str(), X_OK) != 0 || ::access(tool("ip").c_str(), X_OK) != 0 ||
            runCommand({"unshare", "-rn", tool("true")}) != 0) {
            skipped = true;
            return false;
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
        // Must be set before the start, as the copy inherits it; without the mark the copy would
        // start yet another copy.
        qel::test::ScopedEnv mark(kInside, "1");
        char self[4096] = {};
        // readlink writes no terminating zero. The cleared buffer, read one short of its size,
        // supplies it.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        EXPECT_GT(n, 0);
        EXPECT_EQ(runCommand({"unshare", "-rn", self, "--gtest_filter=" + filter}), 0);
        return false;
    }

    void TearDown() override {
        // The namespaces live as long as these sleeping processes. Ending them removes the
        // namespaces and the interfaces in them.
        for (pid_t pid : helpers) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
        }
        ProbeEnvTest::TearDown();
    }

    // A process in a network namespace of its own.
    pid_t makeNamespace() {
        const std::string ours = netnsOf(::getpid());
        // unshare replaces itself with sleep, so this pid stays that of the process holding the
        // namespace. The 120 s limit its life should the test die before TearDown.
        const pid_t pid = start({"unshare", "-n", tool("sleep"), "120"});
        helpers.push_back(pid);
        // The child starts out in our namespace and leaves it a moment later. Without this wait,
        // of up to 2.5 s, the other ends of the veth pairs could land in our own namespace.
        for (int i = 0; i < 500 && netnsOf(pid) == ours; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(netnsOf(pid), ours);
        return pid;
    }

    // Turns a command into one that runs in another process's network namespace. The tool gets its
    // full path here, since start() looks up only the first word, which is now nsenter: {"ip",
    // "link"} becomes nsenter -t PID -n /usr/sbin/ip link.
    std::vector<std::string> in(pid_t pid, std::vector<std::string> argv) {
        argv[0] = tool(argv[0]);
        argv.insert(argv.begin(), {"nsenter", "-t", std::to_string(pid), "-n"});
        return argv;
    }

    void network() {
        // In a new network namespace even the loopback interface is down.
        must({"ip", "link", "set", "lo", "up"});
        if (loopbackOnly) return;
        router = makeNamespace();
        target = makeNamespace();
        const std::string r = std::to_string(router), t = std::to_string(target);
        // The other end is created straight in the router's namespace, so that process must exist
        // by now. An interface gets its address and is brought up before any route through it is
        // added.
        must({"ip", "link", "add", "pc0", "type", "veth", "peer", "name", "r0", "netns", r});
        must({"ip", "addr", "add", "198.51.100.2/24", "dev", "pc0"});
        must({"ip", "link", "set", "pc0", "up"});
        must(in(router, {"ip", "link", "set", "lo", "up"}));
        must(in(router, {"ip", "addr", "add", "198.51.100.1/24", "dev", "r0"}));
        must(in(router, {"ip", "link", "set", "r0", "up"}));
        must(in(router, {"ip", "link", "add", "r1", "type", "veth", "peer", "name", "t0", "netns", t}));
        must(in(router, {"ip", "addr", "add", "203.0.113.1/24", "dev", "r1"}));
        must(in(router, {"ip", "link", "set", "r1", "up"}));
        must(in(router, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}));
        // Every request gets its error at once, however many came just before.
        must(in(router, {"sysctl", "-q", "-w", "net.ipv4.icmp_ratelimit=0"}));
        // For this address the router answers with an error message, unlike the .60 route below,
        // which already fails in this namespace before anything is sent.
        must(in(router, {"ip", "route", "add", "unreachable", "203.0.113.50/32"}));
        must(in(target, {"ip", "link", "set", "lo", "up"}));
        must(in(target, {"ip", "addr", "add", "203.0.113.2/24", "dev", "t0"}));
        must(in(target, {"ip", "link", "set", "t0", "up"}));
        must(in(target, {"ip", "route", "add", "default", "via", "203.0.113.1"}));
        // The gateway must be reachable on pc0 when the route is added, so this comes after pc0 is
        // up.
        if (!noDefaultRoute) must({"ip", "route", "add", "default", "via", "198.51.100.1"});
        must({"ip", "route", "add", "unreachable", "203.0.113.60/32"});
        // Both echo sockets: the datagram one for every group, the raw one as root here.
        std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 0\n";
    }

    // The window's ping test of address, count times, in English; true when it passes.
    bool pingTest(IcmpEcho& echo, HostResolver& names, const std::string& address,
                  const std::string& count) {
        ctx.gLanguageMode = 1;
        PingDeps deps{echo, names, pacer};
        view.address = address;
        view.pingCount = count;
        return Form1_PingTest(ctx, view, deps);
    }

    foundation::ScriptedResponder prompt;
    ProbeContext ctx{prompt};
    FakeView view;
    SystemResolver resolver;
    Pacer pacer{0};
    // This flag and the next are read while the network is built, so a test must set them before
    // QEL_IN_NAMESPACE.
    bool loopbackOnly = false;
    bool noDefaultRoute = false;
    bool skipped = false;
    // Pids of the processes that hold the two namespaces; they stay 0 with only loopback.
    pid_t router = 0, target = 0;
    std::vector<pid_t> helpers;
};

// A macro, because the return has to leave the test body itself. The outer process returns here
// after the copy has run; the inner one goes on with the test.
#define QEL_IN_NAMESPACE()                                                   \
    do {                                                                     \
        if (!inside()) {                                                     \
            if (skipped) GTEST_SKIP() << "user namespaces or ip(8) are not available"; \
            return;                                                          \
        }                                                                    \
    } while (0)

// The same addresses must give the same lines on both kinds of socket, so callers need not know
// which one was opened.
TEST_F(NetnsTest, EchoOnDatagramAndRawSockets) {
    QEL_IN_NAMESPACE();
    for (auto kind : {IcmpEcho::Kind::Datagram, IcmpEcho::Kind::Raw}) {
        SCOPED_TRACE(kind == IcmpEcho::Kind::Raw ? "raw" : "datagram");
        IcmpEcho echo;
        ASSERT_TRUE(echo.open(kind));
        PingDeps deps{echo, resolver, pacer};
        struct Case {
            const char* address;
            bool answered;
            std::string line;  // a reply's round trip is left out: "time=" up to "ms"
        };
        for (const Case& c : std::vector<Case>{
                 {"198.51.100.2", true, "0001 Reply From 198.51.100.2: bytes=32 time=ms TTL=64"},
                 {"198.51.100.77", false, "ICMP_Error:11010"},
                 {"203.0.113.60", false, "ICMP_Error:10065"},
                 {"203.0.113.2", true, "0001 Reply From 203.0.113.2: bytes=32 time=ms TTL=63"},
                 {"203.0.113.50", false, "0001 Reply From 203.0.113.50: Destination Host Unreachable"}}) {
            view.lines.clear();
            EXPECT_EQ(Form1_SendPing(ctx, view, deps, c.address, 1), c.answered) << c.address;
            ASSERT_EQ(view.lines.size(), 1u);
            std::string line = view.lines[0];
            const std::size_t time = line.find("time=");
            // Leaves "time=" and "ms" and cuts the number between them, which differs from run to
            // run.
            if (time != std::string::npos) line.erase(time + 5, line.find("ms", time) - time - 5);
            EXPECT_EQ(line, c.line);
        }
        // The router's word comes from the router.
        int32_t error = 0;
        // The line above names the address that was asked; the reply itself carries the sender's,
        // which is the router's.
        const auto reply = echo.sendEcho(ip("203.0.113.50"), 1000, error);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->address, ip("198.51.100.1"));
        EXPECT_EQ(reply->status, kIpDestHostUnreachable);
    }
}

TEST_F(NetnsTest, ThePathBeyondTheRouter) {
    QEL_IN_NAMESPACE();
    IcmpEcho echo;
    ASSERT_TRUE(echo.open());
    EXPECT_TRUE(pingTest(echo, resolver, "203.0.113.2", "2"));
    ASSERT_EQ(view.lines.size(), 12u);
    EXPECT_EQ(view.lines[2], "  Local      :198.51.100.2");
    EXPECT_EQ(view.lines[3], "  GateWay    :198.51.100.1");
    EXPECT_EQ(view.lines[6], "GateWay (198.51.100.1) PING test ....");
    EXPECT_EQ(view.lines[7].substr(0, 32), "0001 Reply From 198.51.100.1: by");
    EXPECT_EQ(view.lines[9], "Target (203.0.113.2) PING test...");
    EXPECT_EQ(view.lines[11].substr(0, 31), "0002 Reply From 203.0.113.2: by");

    // A name is resolved once; its address serves the analysis and the pings.
    class OneName : public HostResolver {
    public:
        // Returns 0 and fills the addresses, or returns an error number. Knowing a single name, it
        // makes any lookup of another text fail.
        int32_t resolve(const std::string& name, std::vector<uint32_t>& a) override {
            if (name != "cnc") return 11001;
            a = {ip("203.0.113.2")};
            return 0;
        }
    } names;
    EXPECT_TRUE(pingTest(echo, names, "cnc", "1"));
    EXPECT_EQ(view.lines.front(), "cnc -> 203.0.113.2");
    EXPECT_EQ(view.lines.back().substr(0, 31), "0001 Reply From 203.0.113.2: by");
}

TEST_F(NetnsTest, AdapterList) {
    QEL_IN_NAMESPACE();
    std::vector<AdapterInfo> list;
    ASSERT_TRUE(CRI_ADPTRINFO_GetAdapterList(list));
    // Loopback is up as well but is not listed, so pc0 is the only adapter.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].IpAddress, "198.51.100.2");
    EXPECT_EQ(list[0].SubnetMask, "255.255.255.0");
    EXPECT_EQ(list[0].Gateways, std::vector<std::string>{"198.51.100.1"});

    // Two default routes: in metric order, not in the order they came.
    must({"ip", "route", "del", "default", "via", "198.51.100.1"});
    // The old route had to go first: having no metric, it would come before both of these. The
    // gateway with metric 5 is added last and must still be listed first.
    must({"ip", "route", "add", "default", "via", "198.51.100.1", "metric", "10"});
    must({"ip", "route", "add", "default", "via", "198.51.100.3", "metric", "5"});
    ASSERT_TRUE(CRI_ADPTRINFO_GetAdapterList(list));
    EXPECT_EQ(list[0].Gateways, (std::vector<std::string>{"198.51.100.3", "198.51.100.1"}));

    // More than ten interfaces.
    for (int i = 0; i < 11; ++i) {
        const std::string name = "x" + std::to_string(i);
        must({"ip", "link", "add", name, "type", "veth", "peer", "name", "p" + std::to_string(i), "netns",
              std::to_string(router)});
        // Each /30 holds four addresses, so steps of 4 give every interface a network of its own:
        // 130 for the first, 170 for the last.
        must({"ip", "addr", "add", "203.0.113." + std::to_string(130 + 4 * i) + "/30", "dev", name});
        must({"ip", "link", "set", name, "up"});
    }
    ASSERT_TRUE(CRI_ADPTRINFO_GetAdapterList(list));
    // pc0 and the eleven new ones.
    EXPECT_EQ(list.size(), 12u);
}

TEST_F(NetnsTest, LoopbackOnlyGivesNoAdapter) {
    loopbackOnly = true;
    QEL_IN_NAMESPACE();
    // Filled beforehand, to show that a failed call also replaces the list, with one blank adapter
    // that has one blank gateway. Callers can therefore read the first entry in either case.
    std::vector<AdapterInfo> list{AdapterInfo{"x", "y", {"z"}}, AdapterInfo{}};
    EXPECT_FALSE(CRI_ADPTRINFO_GetAdapterList(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].IpAddress, "");
    EXPECT_EQ(list[0].Gateways, std::vector<std::string>{""});
    // Resolving stays inside: an unknown name is not found.
    TcpIpHost host(prompt, resolver);
    EXPECT_EQ(host.IpAddr("cnc.invalid"), "");
    // The failure is reported to the user once, besides the empty result.
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text.rfind("gethostbyname(cnc.invalid)= ", 0), 0u);
}

// ---- the runner end to end ----

class NetnsRunTest : public NetnsTest {
protected:
    std::vector<std::string> runProbe(std::vector<std::string> args, const std::string& shot) {
        args.insert(args.begin(), qel::test::binaryFolder() + "/ethprobe_testbuild");
        return recorded(shot, [&] { EXPECT_EQ(runCommand(args), 0); });
    }

    // The result list of the test build once its window is loaded, tabs as the record
    // escapes them; run starts the test build and waits for its end.
    std::vector<std::string> recorded(const std::string& shot, const std::function<void()>& run) {
        installMessages({1033});
        const std::string record = work() + "/record.txt";
        qel::test::makeDirs(work());
        // The started program inherits these, so they must stay set until run() has waited for its
        // end.
        qel::test::ScopedEnv r("QEL_TEST_RECORD", record), c("QEL_TEST_CLOSE", "loaded"),
            p("QEL_TEST_PACE_MS", "0"), s("QEL_TEST_SCREENSHOT", std::string(QEL_TEST_OUTPUT_DIR) + "/" + shot);
        run();
        std::vector<std::string> lines;
        std::istringstream text(qel::test::fileExists(record) ? qel::test::readFile(record) : "");
        bool loaded = false;
        for (std::string l; std::getline(text, l);) {
            // Every state line switches the collecting on or off, so lines written before the
            // window was loaded are left out.
            if (l.rfind("state\t", 0) == 0) loaded = l == "state\tloaded";
            if (!loaded || l.rfind("line\t", 0) != 0) continue;
            std::string line = l.substr(5);
            // Puts a real tab for each backslash and t, so "CNC Type\t8" in the record compares
            // equal to the text with a tab. The tab put in cannot match again, so the loop ends.
            for (std::size_t at; (at = line.find("\\t")) != std::string::npos;) line.replace(at, 2, "\t");
            lines.push_back(line);
        }
        ::unlink(record.c_str());
        return lines;
    }

    // The PC itself: the ping test of 127.0.0.1 passes, and QelConf's link check of a CNC
    // there goes on from the ping to the CNC information test.
    void checkThePcItself(const std::string& shot) {
        IcmpEcho echo;
        ASSERT_TRUE(echo.open());
        EXPECT_TRUE(pingTest(echo, resolver, "127.0.0.1", "2"));
        // A heading for the loopback, one for the ping and two replies; there is no gateway part.
        ASSERT_EQ(view.lines.size(), 4u);
        EXPECT_EQ(view.lines[0], "Target is this PC itself (loopback)");
        EXPECT_EQ(view.lines[1], "PING test...");
        EXPECT_EQ(view.lines[3].substr(0, 30), "0002 Reply From 127.0.0.1: byt");

        cncsim::Sim sim;
        // Port 0 lets the system choose a free one, which start() returns for the page below.
        const uint16_t port = sim.start("127.0.0.1", 0);
        conftool::ConfContext conf(prompt);
        conf.gLanguage = 1033;
        // The link check starts the test build, which picks up the environment that recorded() has
        // set and so writes the record.
        conf.ethprobePath = qel::test::binaryFolder() + "/ethprobe_testbuild";
        conftool::CncLinkValues page;
        page.host = "127.0.0.1";
        page.portText = std::to_string(port);
        page.timeoutText = "5";
        const auto lines = recorded(shot, [&] {
            conftool::frmMain_cmdConfirmNoxapi2Comm_Click(conf, page);
            ASSERT_EQ(conf.startedProbes.size(), 1u);
            // The click returns while the probe still runs; the record is complete only after its
            // end.
            EXPECT_EQ(qel::test::waitExit(conf.startedProbes[0]), 0);
        });
        EXPECT_TRUE(prompt.requests().empty());
        ASSERT_GE(lines.size(), 9u);
        EXPECT_EQ(lines[0], "Target is this PC itself (loopback)");
        EXPECT_EQ(lines[1], "PING test...");
        EXPECT_EQ(lines[2].substr(0, 30), "0001 Reply From 127.0.0.1: byt");
        // Searched for, because the link check and not this test sets how many pings come before
        // it.
        const auto cnc = std::find(lines.begin(), lines.end(), "Get System Information test....");
        ASSERT_NE(cnc, lines.end());
        EXPECT_EQ(cnc[1], "CNC Type\t8");
        EXPECT_EQ(lines.back().substr(0, 9), "Axes    \t");
        sim.stop();
    }
};

TEST_F(NetnsRunTest, ThePcItselfWithOnlyLoopback) {
    loopbackOnly = true;
    QEL_IN_NAMESPACE();
    checkThePcItself("form1_loopback_only.png");
}

TEST_F(NetnsRunTest, ThePcItselfWithoutADefaultRoute) {
    noDefaultRoute = true;
    QEL_IN_NAMESPACE();
    std::vector<AdapterInfo> list;
    ASSERT_TRUE(CRI_ADPTRINFO_GetAdapterList(list));
    // Without a default route the adapter is still listed, with one blank gateway.
    EXPECT_EQ(list[0].Gateways, std::vector<std::string>{""});
    checkThePcItself("form1_loopback_without_default_route.png");
}

TEST_F(NetnsRunTest, PingThenCncInformation) {
    QEL_IN_NAMESPACE();
    cncsim::Sim sim;
    const uint16_t port = sim.start("198.51.100.2", 0);
    // The number after /X selects the tests: 35 here leads from the ping to the CNC information,
    // 41 in the FTP test to the listing. The semicolon after the address is not part of it, as the
    // reply lines show.
    const auto lines = runProbe({"/X", "35", "/TCP_PORT", std::to_string(port), "/NOXLIB_TMOUT", "5", "/PING_N", "2",
                                 "/LOCALEID", "1033", "198.51.100.2;"},
                                "form1_after_cnc_test.png");
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "PING test...");
    EXPECT_EQ(lines[1].substr(0, 33), "0001 Reply From 198.51.100.2: byt");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Get System Information test....");
    EXPECT_EQ(lines[5], "CNC Type\t8");
    EXPECT_EQ(lines.back().substr(0, 9), "Axes    \t");
    sim.stop();

    const auto routed = runProbe({"/X", "33", "/PING_N", "1", "/LOCALEID", "1033", "203.0.113.2"},
                                 "form1_after_ping_through_router.png");
    ASSERT_GE(routed.size(), 10u);
    EXPECT_EQ(routed[6], "GateWay (198.51.100.1) PING test ....");
    EXPECT_EQ(routed[8], "Target (203.0.113.2) PING test...");
}

TEST_F(NetnsRunTest, PingThenFtp) {
    QEL_IN_NAMESPACE();
    const std::string root = work() + "/ftproot";
    fs::create_directories(root + "/NC");
    // 2 + 6 + 4 + 2 = 14 bytes with the newlines, the size expected in the listing below.
    qel::test::writeFile(root + "/O0001", "%\nO0001\nM30\n%\n");
    qel::test::FtpServerOptions options;
    options.root = root;
    options.anonymous = true;
    // This address exists only once the network is built, so the server must start after
    // QEL_IN_NAMESPACE.
    options.bindAddress = "198.51.100.2";
    qel::test::FtpServer server(options);
    const auto lines = runProbe({"/X", "41", "/FTP_PORT", std::to_string(server.port()), "/PING_N", "1", "/LOCALEID",
                                 "1033", "198.51.100.2"},
                                "form1_after_ftp_test.png");
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "PING test...");
    const auto ftp = std::find(lines.begin(), lines.end(), "FTP Connect test...");
    ASSERT_NE(ftp, lines.end());
    // No user is passed, so the login is the anonymous one; its reply stands right below the
    // heading.
    EXPECT_EQ((ftp + 1)->substr(0, 3), "230");
    EXPECT_NE(std::find(lines.begin(), lines.end(), Form1_FormatFileLine("NC/", "")), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), Form1_FormatFileLine("O0001", "14")), lines.end());
}

}  // namespace
}  // namespace qel::ethdiag::test
