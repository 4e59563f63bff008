/*
 * Checks step by step whether a target can be reached and lists the findings in the view.
 * Form1_PingTest resolves the typed text, compares the target with each adapter's subnet, pings a
 * gateway first when the target lies on another network, and pings the target last. Form1_SendPing
 * runs each series of echoes; between them Pacer lets the view handle its events, and that is
 * where a stop request is noticed. Only an answer from the target itself makes the test pass.
 */
#include "ethdiag/pingtest.h"

#include "ethdiag/cmdline.h"
#include "ethdiag/hosts.h"
#include "ethdiag/icmpecho.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <thread>

namespace qel::ethdiag {

namespace {

// Wait for one echo. A target that stays silent for 4 echoes costs about 400 ms, plus the pauses
// of the Pacer.
constexpr int kEchoTimeoutMs = 100;

// Parses only and never looks up a name. The NullResolver just fills the parameter, because text
// that passed IsIpAddr does not reach the resolver.
std::optional<uint32_t> dotted(const std::string& text) {
    if (!TcpIpHost::IsIpAddr(text)) return std::nullopt;
    NullResolver none;
    return basWinSock_GetHostAddress(none, text);
}

}  // namespace

// Splits the pause after a request into four slices of sliceMs_ and handles events before each, so
// a stop takes effect after about one slice instead of the whole pause. False means that a stop
// was requested.
bool Pacer::afterRequest(ProbeContext& ctx, ProbeView& view) {
    for (int i = 0; i < 4; ++i) {
        view.processEvents();
        if (ctx.mStopRequest) return false;
        if (sliceMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs_));
    }
    return true;
}

// These numbers overlap with the resolver codes in hosts.cpp but mean something else: 11001 is
// "Buffer Too Small" here and an unknown host in basWinSock_GetErrorText. A status must not be
// passed to the other table.
std::string EvaluatePingResponse(int32_t status) {
    switch (status) {
    case 0: return "";
    case 11001: return "Buffer Too Small";
    case 11002: return "Destination Net Unreachable";
    case 11003: return "Destination Host Unreachable";
    case 11004: return "Destination Protocol Unreachable";
    case 11005: return "Destination Port Unreachable";
    case 11006: return "No Resources";
    case 11007: return "Bad Option";
    case 11008: return "Hardware Error";
    case 11009: return "Packet Too Big";
    case 11010: return "Request Timed Out";
    case 11011: return "Bad Request";
    case 11012: return "Bad Route";
    case 11013: return "TimeToLive Expired Transit";
    case 11014: return "TimeToLive Expired Reassembly";
    case 11015: return "Parameter Problem";
    case 11016: return "Source Quench";
    case 11017: return "Option Too Big";
    case 11018: return "Bad Destination";
    case 11032: return "Negotiating IPSEC";
    case 11050: return "General Failure";
    default: return "Unknown Response";
    }
}

// True if at least one echo was answered by the target; lost ones do not spoil the result. A count
// of 0 or less sends nothing and gives false.
bool Form1_SendPing(ProbeContext& ctx, ProbeView& view, PingDeps& deps, const std::string& target, int32_t count) {
    const std::optional<uint32_t> address = basWinSock_GetHostAddress(deps.resolver, target);
    if (!address) {
        view.ClearList();
        view.AddToList("Bad IP address (Get Host Name) " + target);
        return false;
    }
    const std::string own = Form1_IpAddrToString(*address);
    bool answered = false;
    for (int32_t i = 1; i <= count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", i);
        int32_t error = 0;
        const std::optional<EchoReply> reply = deps.echo.sendEcho(*address, kEchoTimeoutMs, error);
        if (!reply) {
            view.AddToList("ICMP_Error:" + std::to_string(error));
        } else if (reply->status == kIpSuccess) {
            view.AddToList(std::string(number) + " Reply From " + Form1_IpAddrToString(reply->address) +
                           ": bytes=32 time=" + std::to_string(reply->roundTripMs) +
                           "ms TTL=" + std::to_string(reply->ttl));
            // Only the pinged address itself answers for the target.
            if (reply->address == *address) answered = true;
        } else {
            // A router's word about the target is listed but is no answer from it.
            view.AddToList(std::string(number) + " Reply From " + own + ": " + EvaluatePingResponse(reply->status));
        }
        // A stop keeps what was reached so far: one answer before it still counts as success.
        if (!deps.pacer.afterRequest(ctx, view)) return answered;
    }
    return answered;
}

bool Form1_PingTest(ProbeContext& ctx, ProbeView& view, PingDeps& deps) {
    view.setPingCaption(ctx.text(145));
    view.setWaitCursor(true);
    view.ClearList();
    bool passed = false;
    auto message = [&](int n, const char* english, const char* japanese) {
        view.AddToList(ctx.message(n, english, japanese));
    };
    // The steps run inside a lambda so that each early return still arrives at the code below,
    // which restores cursor and caption and clears the flags.
    [&] {
        // A count that cannot be parsed becomes 0, so no echo is sent and the test does not pass.
        const auto parsed = Probe_ParseNumber(view.pingCountText(), INT32_MIN, INT32_MAX);
        const int32_t count = parsed ? static_cast<int32_t>(*parsed) : 0;
        const std::string typed = view.addressText();
        TcpIpHost host(ctx.prompt, deps.resolver);
        // The target is resolved once: the analysis and the pings use the same address.
        std::string target = typed;
        if (!TcpIpHost::IsIpAddr(typed)) {
            // IpAddr has already shown a prompt with the error code when it returns an empty
            // string; the list gets a line as well.
            target = host.IpAddr(typed);
            if (target.empty()) {
                message(101, "Cannot resolve specified host name to IP address",
                        "指定されたﾎｽﾄ名をIPｱﾄﾞﾚｽに変換できません");
                view.AddToList("");
                return;
            }
            view.AddToList(typed + " -> " + target);
        }
        // Reached only with a usable address, so names that fail to resolve stay out of the
        // history.
        view.addAddressToHistory();
        // The only place that sets passed, so an answering gateway alone is not enough.
        const auto pingTarget = [&](bool direct) {
            view.AddToList(direct ? "PING test..." : "Target (" + typed + ") PING test...");
            if (Form1_SendPing(ctx, view, deps, target, count)) {
                passed = true;
                return;
            }
            message(110, "Cannot ping to the Target", "通信先にPingできません");
            message(111, "Please check Target's address, cable and power",
                    "通信先のIPｱﾄﾞﾚｽ/電源/ｹｰﾌﾞﾙを確認してください");
            view.AddToList("");
        };

        const uint32_t t = dotted(target).value_or(0xFFFFFFFFu);
        // A loopback address is the PC itself: it needs no adapter and no gateway, so a PC
        // with none, or without a default route, is no reason to stop.
        if ((ntohl(t) >> 24) == 127) {
            message(115, "Target is this PC itself (loopback)",
                    "通信相手はこのPC自身です(ループバック)");
            pingTarget(true);
            return;
        }

        std::vector<AdapterInfo> list;
        if (!deps.adapters(list)) {
            view.AddToList("Informational acquisition Failure");
            return;
        }
        bool anyMask = false;
        bool sameSubnet = false;
        for (const AdapterInfo& a : list) {
            const uint32_t m = dotted(a.SubnetMask).value_or(0);
            // With a mask of 0 both sides of the comparison below would be 0, and every target
            // would seem to be on the local network.
            if (m == 0) continue;
            anyMask = true;
            if ((t & m) == (dotted(a.IpAddress).value_or(0) & m)) sameSubnet = true;
        }
        if (!anyMask) {
            message(102, "Subnet mask is not specified", "ｻﾌﾞﾈｯﾄﾏｽｸが必要ですが設定されていません");
            view.AddToList("");
            return;
        }
        if (!sameSubnet) {
            message(103, "Target is not exist on the same network", "通信相手は同じﾈｯﾄﾜｰｸ上にありません");
            message(104, "Start Gateway check...", "ｹﾞｰﾄｳｪｲの設定を確認します");
            if (list.size() == 1) {
                view.AddToList("  Local      :" + list[0].IpAddress);
                view.AddToList("  GateWay    :" + list[0].Gateways.front());
                view.AddToList("  SubnetMask :" + list[0].SubnetMask);
                view.AddToList("  Target     :" + typed);
            }
            bool anyGateway = false;
            // front() requires at least one entry in Gateways for each adapter, and an empty
            // string there counts as no gateway.
            for (const AdapterInfo& a : list) anyGateway = anyGateway || !a.Gateways.front().empty();
            if (!anyGateway) {
                message(105, "Default Gateway is required but not specified",
                        "ｹﾞｰﾄｳｪｲが必要ですが設定されていません");
                view.AddToList("");
                return;
            }
            bool qualified = false;
            bool reached = false;
            for (const AdapterInfo& a : list) {
                const uint32_t m = dotted(a.SubnetMask).value_or(0);
                const uint32_t own = dotted(a.IpAddress).value_or(0);
                for (const std::string& g : a.Gateways) {
                    const auto gw = dotted(g);
                    // A gateway has to share its adapter's subnet to be reached directly. Others
                    // are passed over without a ping and leave qualified unset.
                    if (!gw || (*gw & m) != (own & m)) continue;
                    qualified = true;
                    view.AddToList("GateWay (" + g + ") PING test ....");
                    if (Form1_SendPing(ctx, view, deps, g, count)) {
                        reached = true;
                        // One answering gateway settles the check, so the remaining gateways and
                        // adapters are not pinged.
                        break;
                    }
                }
                if (reached) break;
            }
            if (!reached) {
                // Separates two causes: a fitting gateway was pinged but stayed silent, or none
                // fitted its adapter's subnet, which points to the settings rather than to cable
                // or power.
                if (qualified) {
                    message(106, "Cannot ping to the Gateway", "ｹﾞｰﾄｳｪｲにPingできません");
                    message(107, "Please check Gateway's address, cable and power",
                            "ｹﾞｰﾄｳｪｲのIPｱﾄﾞﾚｽ/電源/ｹｰﾌﾞﾙを確認してください");
                } else {
                    message(108, "Subnetmask Mismatch", "ｻﾌﾞﾈｯﾄﾏｽｸ設定が間違っています");
                    message(109, "Cannot access to the Gateway from this PC.",
                            "このPCからは設定されたｹﾞｰﾄｳｪｲにｱｸｾｽできません");
                }
                view.AddToList("");
                return;
            }
        }
        pingTarget(sameSubnet);
    }();
    view.setWaitCursor(false);
    view.setPingCaption("&Ping");
    ctx.mTesting = false;
    ctx.mStopRequest = false;
    return passed;
}

}  // namespace qel::ethdiag
