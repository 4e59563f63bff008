// The ping test's analysis on a scripted adapter list, scripted echoes and a table resolver;
// the host utilities and the status texts.
#include "support.h"

#include "ethdiag/hosts.h"
#include "ethdiag/icmpecho.h"
#include "ethdiag/pingtest.h"

#include "foundation/promptservice.h"
#include "foundation/resource.h"

#include <arpa/inet.h>
#include <map>

namespace qel::ethdiag::test {
namespace {

// Gives the address in network byte order, as sendEcho() receives it and the resolver returns it.
// Bad text fails the test but does not stop it, because EXPECT_EQ only records the failure.
uint32_t ip(const char* text) {
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
    return a.s_addr;
}

// Echoes by address: an echo reply from it, a router's status for it, or silence.
class ScriptedEcho : public EchoSender {
public:
    std::map<uint32_t, int32_t> answers;          // address -> status (0: echo reply)
    std::map<uint32_t, uint32_t> answeredBy;      // address -> the router that answers for it
    std::vector<uint32_t> sent;
    // Each request is recorded before the lookup, so sent also lists the addresses that stay
    // silent. The unnamed int is ignored and nothing waits.
    std::optional<EchoReply> sendEcho(uint32_t address, int, int32_t& error) override {
        sent.push_back(address);
        const auto it = answers.find(address);
        // Silence is an address missing from answers, not a status. The error set here is what the
        // window lists as "ICMP_Error:11010".
        if (it == answers.end()) {
            error = kIpReqTimedOut;
            return std::nullopt;
        }
        EchoReply r;
        // count() comes first because operator[] alone would add a zero address for every target
        // without a router.
        r.address = answeredBy.count(address) ? answeredBy[address] : address;
        r.status = it->second;
        r.ttl = 64;
        return r;
    }
};

class TableResolver : public HostResolver {
public:
    std::map<std::string, std::vector<uint32_t>> table;
    // A name not in the table returns 11001 and leaves addresses untouched. Otherwise the whole
    // list is handed over in table order, which matters where a caller takes the first or the last
    // entry.
    int32_t resolve(const std::string& name, std::vector<uint32_t>& addresses) override {
        const auto it = table.find(name);
        if (it == table.end()) return 11001;
        addresses = it->second;
        return 0;
    }
};

// By default the gateway list holds one empty string rather than being empty. The analysis must
// treat that entry as no gateway.
AdapterInfo adapter(const char* address, const char* mask, std::vector<std::string> gateways = {""}) {
    return AdapterInfo{address, mask, std::move(gateways)};
}

class PingTest : public ProbeEnvTest {
protected:
    // Runs the whole analysis and checks what must hold after every run, passed or failed: both
    // flags are down and the button's caption is "&Ping" again. The return value is the analysis
    // result, which each test checks itself.
    bool run(const std::string& target, const std::vector<AdapterInfo>& adapters, const std::string& count = "2") {
        view.address = target;
        view.pingCount = count;
        // The list is captured by value because deps belongs to the fixture and keeps this
        // function after run() has returned, when a reference to the argument could dangle.
        deps.adapters = [adapters](std::vector<AdapterInfo>& list) {
            list = adapters;
            return true;
        };
        // Raised by hand so that the check after the call proves Form1_PingTest lowered it.
        ctx.mTesting = true;
        const bool ok = Form1_PingTest(ctx, view, deps);
        EXPECT_FALSE(ctx.mTesting);
        EXPECT_FALSE(ctx.mStopRequest);
        EXPECT_EQ(view.captions.back(), "&Ping");
        return ok;
    }

    // The order of these members matters: ctx is built from prompt, and deps from echo, resolver
    // and pacer, so each must be declared after what it uses.
    foundation::ScriptedResponder prompt;
    ProbeContext ctx{prompt};
    FakeView view;
    ScriptedEcho echo;
    TableResolver resolver;
    Pacer pacer{0};
    PingDeps deps{echo, resolver, pacer};
};

// English built-in texts; the message file's come through gLanguageMode -1.
const char* const kRouterLines[] = {"Target is not exist on the same network", "Start Gateway check..."};

TEST_F(PingTest, SameSubnetPingsTheTargetOnly) {
    ctx.gLanguageMode = 1;
    echo.answers[ip("198.51.100.7")] = 0;
    EXPECT_TRUE(run("198.51.100.7", {adapter("198.51.100.1", "255.255.255.0")}));
    EXPECT_EQ(view.lines, (std::vector<std::string>{"PING test...",
                                                    "0001 Reply From 198.51.100.7: bytes=32 time=0ms TTL=64",
                                                    "0002 Reply From 198.51.100.7: bytes=32 time=0ms TTL=64"}));
    EXPECT_EQ(view.history, std::vector<std::string>{"198.51.100.7"});
    // No message file is loaded in this test, so message 145 appears as its number in parentheses.
    // MessagesFollowTheLanguageMode sees its real text.
    EXPECT_EQ(view.captions.front(), "(145)");
}

TEST_F(PingTest, BeyondARouterTheGatewayComesFirst) {
    ctx.gLanguageMode = 1;
    echo.answers[ip("198.51.100.254")] = 0;
    echo.answers[ip("203.0.113.5")] = 0;
    EXPECT_TRUE(run("203.0.113.5", {adapter("198.51.100.1", "255.255.255.0", {"198.51.100.254"})}, "1"));
    EXPECT_EQ(view.lines, (std::vector<std::string>{
                              kRouterLines[0], kRouterLines[1], "  Local      :198.51.100.1",
                              "  GateWay    :198.51.100.254", "  SubnetMask :255.255.255.0",
                              "  Target     :203.0.113.5", "GateWay (198.51.100.254) PING test ....",
                              "0001 Reply From 198.51.100.254: bytes=32 time=0ms TTL=64",
                              "Target (203.0.113.5) PING test...",
                              "0001 Reply From 203.0.113.5: bytes=32 time=0ms TTL=64"}));

    // Two adapters: no detail lines.
    view.lines.clear();
    EXPECT_TRUE(run("203.0.113.5", {adapter("198.51.100.1", "255.255.255.0", {"198.51.100.254"}),
                                    adapter("192.0.2.1", "255.255.255.0")},
                    "1"));
    // The ten lines above lose the four details (Local, GateWay, SubnetMask, Target), which leaves
    // six and moves the gateway's heading up to index 2.
    EXPECT_EQ(view.lines.size(), 6u);
    EXPECT_EQ(view.lines[2], "GateWay (198.51.100.254) PING test ....");
}

// Each row gives the adapters and the addresses that answer, then the result, the closing lines
// and the exact requests in order. An empty pinged list proves that the analysis ended before any
// echo was sent.
TEST_F(PingTest, AnalysisTable) {
    struct Case {
        const char* name;
        std::string target;
        std::vector<AdapterInfo> adapters;
        std::vector<const char*> answering;
        bool passes;
        std::vector<std::string> tail;  // the last lines
        std::vector<const char*> pinged;
    };
    const auto net = [](std::vector<std::string> gws) { return adapter("198.51.100.1", "255.255.255.0", gws); };
    // In the first row .250 is silent and .251 answers, so .252 is not tried and the target
    // follows. Some rows have more than one thing wrong and so fix the order of the checks: the
    // row with mask 0 also lacks a gateway, yet the mask is reported, and the unresolvable name is
    // reported before the missing gateway.
    const std::vector<Case> cases = {
        {"gateways in order until one answers", "203.0.113.5",
         {net({"198.51.100.250", "198.51.100.251", "198.51.100.252"})}, {"198.51.100.251", "203.0.113.5"}, true,
         {"0001 Reply From 203.0.113.5: bytes=32 time=0ms TTL=64"},
         {"198.51.100.250", "198.51.100.251", "203.0.113.5"}},
        {"no qualifying gateway answers", "203.0.113.5", {net({"198.51.100.250"})}, {}, false,
         {"Cannot ping to the Gateway", "Please check Gateway's address, cable and power", ""}, {"198.51.100.250"}},
        {"no gateway on the subnet", "203.0.113.5", {net({"192.0.2.254"})}, {}, false,
         {"Subnetmask Mismatch", "Cannot access to the Gateway from this PC.", ""}, {}},
        {"all masks 0", "203.0.113.5", {adapter("198.51.100.1", "0.0.0.0")}, {}, false,
         {"Subnet mask is not specified", ""}, {}},
        {"no gateway", "203.0.113.5", {net({""})}, {}, false,
         {"Default Gateway is required but not specified", ""}, {}},
        {"unresolvable name", "nohost", {net({""})}, {}, false,
         {"Cannot resolve specified host name to IP address", ""}, {}},
        {"silent target", "198.51.100.9", {net({""})}, {}, false,
         {"ICMP_Error:11010", "Cannot ping to the Target", "Please check Target's address, cable and power", ""},
         {"198.51.100.9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.gLanguageMode = 1;
        view.lines.clear();
        echo.sent.clear();
        // The rows share one fixture, so a gateway that answered in an earlier row would answer
        // here too if its entry stayed.
        echo.answers.clear();
        for (const char* a : c.answering) echo.answers[ip(a)] = 0;
        EXPECT_EQ(run(c.target, c.adapters, "1"), c.passes);
        // Must be an ASSERT: with fewer lines than the tail, the iterator below would go before
        // the start of the list.
        ASSERT_GE(view.lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(view.lines.end() - static_cast<long>(c.tail.size()), view.lines.end()),
                  c.tail);
        std::vector<uint32_t> pinged;
        for (const char* a : c.pinged) pinged.push_back(ip(a));
        EXPECT_EQ(echo.sent, pinged);
    }
}

TEST_F(PingTest, ALoopbackTargetIsThePcItselfWhateverItsAdapters) {
    ctx.gLanguageMode = 1;
    resolver.table["localhost"] = {ip("127.0.0.1")};
    struct Case {
        std::string target;
        std::string address;
        bool adaptersAnswer;  // false: the PC has none besides loopback
        std::vector<AdapterInfo> adapters;
        bool echoes;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", false, {}, true},
        // An adapter without a default gateway; one without a mask.
        {"127.0.0.1", "127.0.0.1", true, {adapter("198.51.100.2", "255.255.255.0")}, true},
        {"127.1.2.3", "127.1.2.3", true, {adapter("198.51.100.2", "0.0.0.0")}, true},
        {"localhost", "127.0.0.1", false, {}, true},
        {"127.0.0.1", "127.0.0.1", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + (c.adaptersAnswer ? " with an adapter" : " alone"));
        view.lines.clear();
        echo.sent.clear();
        echo.answers.clear();
        if (c.echoes) echo.answers[ip(c.address.c_str())] = 0;
        // run() does not fit here, as its adapter function neither counts its calls nor fails.
        int asked = 0;
        view.address = c.target;
        view.pingCount = "1";
        deps.adapters = [&](std::vector<AdapterInfo>& list) {
            ++asked;
            list = c.adapters;
            if (!c.adaptersAnswer) CRI_ADPTRINFO_Reset(list);
            return c.adaptersAnswer;
        };
        EXPECT_EQ(Form1_PingTest(ctx, view, deps), c.echoes);
        // The adapter list is not even asked for, so a PC without adapters, gateway or mask gets
        // the same result as any other.
        EXPECT_EQ(asked, 0);
        std::vector<std::string> expected;
        if (c.target != c.address) expected.push_back(c.target + " -> " + c.address);
        expected.insert(expected.end(), {"Target is this PC itself (loopback)", "PING test..."});
        if (c.echoes)
            expected.push_back("0001 Reply From " + c.address + ": bytes=32 time=0ms TTL=64");
        else
            expected.insert(expected.end(), {"ICMP_Error:11010", "Cannot ping to the Target",
                                             "Please check Target's address, cable and power", ""});
        EXPECT_EQ(view.lines, expected);
        EXPECT_EQ(echo.sent, std::vector<uint32_t>{ip(c.address.c_str())});
    }
    // The line in the other language modes.
    installMessages({1033});
    // Needed before mode -1, which takes message 115 from the installed file. Only 1033 is
    // installed, so the Japanese line of mode 0 cannot come from that file.
    ctx.gResource = std::make_unique<foundation::Resource>(&prompt);
    ASSERT_TRUE(ctx.gResource->Initialize(1033, dataFolder(), kProbeMessageName));
    echo.answers[ip("127.0.0.1")] = 0;
    for (const auto& [mode, text] : std::vector<std::pair<int, std::string>>{
             {-1, messageText(1033, 115)}, {0, "通信相手はこのPC自身です(ループバック)"}}) {
        ctx.gLanguageMode = mode;
        EXPECT_TRUE(run("127.0.0.1", {}, "1"));
        // Nothing here clears view.lines between the modes, so the first line is the new one only
        // if the run empties the list itself.
        EXPECT_EQ(view.lines.front(), text) << mode;
    }
    // Keeps the Japanese text of mode 0 and message 115 of locale 1041 word for word the same.
    EXPECT_EQ(messageText(1041, 115), "通信相手はこのPC自身です(ループバック)");
}

TEST_F(PingTest, ARoutersUnreachableReplyIsListedButNoAnswer) {
    ctx.gLanguageMode = 1;
    echo.answers[ip("198.51.100.9")] = kIpDestHostUnreachable;
    echo.answeredBy[ip("198.51.100.9")] = ip("198.51.100.1");
    EXPECT_FALSE(run("198.51.100.9", {adapter("198.51.100.1", "255.255.255.0")}, "1"));
    // The line names the pinged address although the reply carries the router's 198.51.100.1. An
    // echo reply, in the second half, is listed under the address it came from.
    EXPECT_EQ(view.lines[1], "0001 Reply From 198.51.100.9: Destination Host Unreachable");
    EXPECT_EQ(view.lines[2], "Cannot ping to the Target");
    // An echo reply from another address is listed too, and is no answer either.
    view.lines.clear();
    echo.answers[ip("198.51.100.9")] = 0;
    EXPECT_FALSE(run("198.51.100.9", {adapter("198.51.100.1", "255.255.255.0")}, "1"));
    EXPECT_EQ(view.lines[1], "0001 Reply From 198.51.100.1: bytes=32 time=0ms TTL=64");
}

TEST_F(PingTest, ANameIsResolvedOnceAndItsAddressUsedThroughout) {
    ctx.gLanguageMode = 1;
    // The second address is the one used, and TcpIpHost::IpAddr() also gives the last of several.
    // It lies on the PC's own subnet, so no gateway is pinged.
    resolver.table["cnc"] = {ip("203.0.113.7"), ip("198.51.100.7")};
    echo.answers[ip("198.51.100.7")] = 0;
    EXPECT_TRUE(run("cnc", {adapter("198.51.100.1", "255.255.255.0")}, "1"));
    EXPECT_EQ(view.lines[0], "cnc -> 198.51.100.7");
    EXPECT_EQ(view.lines[1], "PING test...");
    EXPECT_EQ(echo.sent, std::vector<uint32_t>{ip("198.51.100.7")});
    // The history keeps the target as typed, not the address it resolved to.
    EXPECT_EQ(view.history, std::vector<std::string>{"cnc"});
}

TEST_F(PingTest, CountZeroAndAStopDuringTheGatewayPing) {
    ctx.gLanguageMode = 1;
    echo.answers[ip("198.51.100.7")] = 0;
    // Count 0 sends nothing, and no answer counts as a failure even though the target would have
    // replied.
    EXPECT_FALSE(run("198.51.100.7", {adapter("198.51.100.1", "255.255.255.0")}, "0"));
    EXPECT_TRUE(echo.sent.empty());
    EXPECT_EQ(view.lines[1], "Cannot ping to the Target");

    // A stop after the gateway's first answer: the target gets one request.
    echo.answers[ip("198.51.100.254")] = 0;
    echo.answers[ip("203.0.113.5")] = 0;
    echo.sent.clear();
    // The stop is raised again each time the view calls onEvents, so it cuts the target's series
    // short as well as the gateway's. One answer from each is still enough to pass.
    view.onEvents = [&] { ctx.mStopRequest = true; };
    EXPECT_TRUE(run("203.0.113.5", {adapter("198.51.100.1", "255.255.255.0", {"198.51.100.254"})}, "4"));
    EXPECT_EQ(echo.sent, (std::vector<uint32_t>{ip("198.51.100.254"), ip("203.0.113.5")}));
}

TEST_F(PingTest, MessagesFollowTheLanguageMode) {
    installMessages({1033});
    ctx.mCommonDataFolder = dataFolder();
    ctx.gResource = std::make_unique<foundation::Resource>(&prompt);
    ASSERT_TRUE(ctx.gResource->Initialize(1033, dataFolder(), kProbeMessageName));
    for (const auto& [mode, text] : std::vector<std::pair<int, std::string>>{
             {-1, messageText(1033, 105)},
             {0, "ｹﾞｰﾄｳｪｲが必要ですが設定されていません"},
             {7, "Default Gateway is required but not specified"}}) {
        ctx.gLanguageMode = mode;
        view.lines.clear();
        EXPECT_FALSE(run("203.0.113.5", {adapter("198.51.100.1", "255.255.255.0")}));
        // A failed analysis ends with an empty line, so the message is the last line but one.
        EXPECT_EQ(view.lines[view.lines.size() - 2], text) << mode;
    }
    EXPECT_EQ(view.captions.front(), messageText(1033, 145));
}

TEST_F(PingTest, TheAllOnesAddressIsPingedLikeAnyOther) {
    EXPECT_FALSE(Form1_SendPing(ctx, view, deps, "255.255.255.255", 1));
    EXPECT_EQ(echo.sent, std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(view.lines, std::vector<std::string>{"ICMP_Error:11010"});
    EXPECT_FALSE(Form1_SendPing(ctx, view, deps, "nohost", 1));
    EXPECT_EQ(view.lines, std::vector<std::string>{"Bad IP address (Get Host Name) nohost"});
}

// Four parts of one to three digits, each at most 255, and nothing around them. Leading zeros pass
// within three digits, so "010" is accepted and "0004" is not.
TEST(EthdiagHosts, IsIpAddrTable) {
    for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
             {"192.168.0.1", true}, {"010.1.1.1", true}, {"255.255.255.255", true}, {"192.168.0", false},
             {"192.168.0.256", false}, {"1..2.3", false}, {"1.2.3.4.5", false}, {"cnc-01", false},
             {"", false}, {"1.2.3.0004", false}, {" 1.2.3.4", false}})
        EXPECT_EQ(TcpIpHost::IsIpAddr(text), ok) << text;
}

TEST_F(PingTest, HostUtilities) {
    resolver.table["two"] = {ip("198.51.100.1"), ip("198.51.100.2")};
    TcpIpHost host(prompt, resolver);
    // The two lookups differ for a name with several addresses: IpAddr() gives the last as text,
    // basWinSock_GetHostAddress() the first as a number.
    EXPECT_EQ(host.IpAddr("two"), "198.51.100.2");
    EXPECT_EQ(basWinSock_GetHostAddress(resolver, "two"), ip("198.51.100.1"));
    // The part "010" is read as decimal 10, not as octal 8, which is how inet_addr() would take
    // it.
    EXPECT_EQ(basWinSock_GetHostAddress(resolver, "010.1.1.1"), ip("10.1.1.1"));
    EXPECT_EQ(basWinSock_GetHostAddress(resolver, "none"), std::nullopt);
    // Checked before the next call, because only IpAddr() reports a failed lookup to the user.
    // basWinSock_GetHostAddress() just returns nullopt.
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_EQ(host.IpAddr("none"), "");
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "gethostbyname(none)= 11001");

    EXPECT_EQ(basWinSock_GetErrorText(0), "");
    EXPECT_EQ(basWinSock_GetErrorText(10060), "接続処理タイムアウト。");
    // An unknown socket code is shown as its number in parentheses, while an unknown ping status
    // below gives a fixed text.
    EXPECT_EQ(basWinSock_GetErrorText(99999), "(99999)");
    // The system's errno values are turned into Winsock numbers, the numbering that the error
    // texts use.
    EXPECT_EQ(Probe_SocketErrorCode(EHOSTUNREACH), 10065);
    EXPECT_EQ(Probe_SocketErrorCode(ECONNREFUSED), 10061);
    EXPECT_EQ(EvaluatePingResponse(0), "");
    EXPECT_EQ(EvaluatePingResponse(11003), "Destination Host Unreachable");
    EXPECT_EQ(EvaluatePingResponse(11019), "Unknown Response");
}

TEST(EthdiagHosts, IcmpStatusTable) {
    struct Case {
        int type, code;
        int32_t status;
    };
    // For type 3 the codes 0 to 3 give 11002 plus the code, but the rule ends there: code 4 gives
    // 11009, not 11006, and code 13 shares 11003 with code 1.
    for (const Case& c : std::vector<Case>{{3, 0, 11002}, {3, 1, 11003}, {3, 2, 11004}, {3, 3, 11005}, {3, 4, 11009},
                                           {3, 13, 11003}, {11, 0, 11013}, {11, 1, 11014}, {12, 0, 11015},
                                           {4, 0, 11016}, {5, 1, 11050}})
        EXPECT_EQ(Icmp_StatusOf(c.type, c.code), c.status) << c.type << "/" << c.code;
}

TEST(EthdiagHosts, LocalhostResolves) {
    SystemResolver system;
    std::vector<uint32_t> addresses;
    ASSERT_EQ(system.resolve("localhost", addresses), 0);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses.front(), htonl(INADDR_LOOPBACK));
}

}  // namespace
}  // namespace qel::ethdiag::test
