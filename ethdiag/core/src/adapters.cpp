/*
 * Builds the list of the machine's IPv4 adapters by joining two kernel sources: the interface
 * addresses from getifaddrs and the default gateways from a netlink route dump. The routes are
 * gathered first, keyed by interface index, and each address then looks up its interface's
 * gateways there. If either source fails, or no usable address remains, the list is reset to a
 * single default entry and the result is false, so callers never see an empty list. The netlink
 * read is bounded by a deadline through a receive helper that other sources can use too.
 */
#include "ethdiag/adapters.h"

#include "ethdiag/hosts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::ethdiag {

namespace {

// One default route. The metric stays 0 when the kernel sends no priority attribute, which sorts
// the route ahead of those with a metric.
struct Route {
    uint32_t metric = 0;
    std::string gateway;
};

// The default routes of the main table with a gateway, by outgoing interface. False when
// the system cannot be asked.
bool defaultRoutes(std::map<int, std::vector<Route>>& routes) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    // The kernel answers at once; the bound only guards against a lost answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    struct {
        nlmsghdr h;
        rtmsg r;
    } request{};
    request.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.h.nlmsg_type = RTM_GETROUTE;
    // With the dump flag the kernel returns the whole routing table, so the filtering is done on
    // this side.
    request.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.h.nlmsg_seq = 1;
    request.r.rtm_family = AF_INET;
    if (::send(fd, &request, request.h.nlmsg_len, 0) < 0) {
        ::close(fd);
        return false;
    }
    std::vector<char> buffer(32768);
    bool done = false;
    bool ok = true;
    // A dump may span several datagrams, each holding several messages, so reading goes on until
    // the end message. A timeout, a receive error or an error message makes the result false, even
    // if some routes were already stored.
    while (!done) {
        const ssize_t n = ReceiveWithin(fd, buffer.data(), buffer.size(), deadline);
        if (n <= 0) {
            ok = false;
            break;
        }
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                done = true;
                break;
            }
            if (h->nlmsg_type != RTM_NEWROUTE) continue;
            auto* r = static_cast<rtmsg*>(NLMSG_DATA(h));
            // A destination prefix length of 0 is what marks a default route.
            if (r->rtm_family != AF_INET || r->rtm_dst_len != 0 || r->rtm_table != RT_TABLE_MAIN ||
                r->rtm_type != RTN_UNICAST)
                continue;
            int oif = 0;
            Route route;
            int rlen = static_cast<int>(RTM_PAYLOAD(h));
            for (auto* a = RTM_RTA(r); RTA_OK(a, rlen); a = RTA_NEXT(a, rlen)) {
                if (a->rta_type == RTA_OIF) std::memcpy(&oif, RTA_DATA(a), sizeof oif);
                else if (a->rta_type == RTA_PRIORITY) std::memcpy(&route.metric, RTA_DATA(a), sizeof route.metric);
                else if (a->rta_type == RTA_GATEWAY) {
                    uint32_t gw = 0;
                    std::memcpy(&gw, RTA_DATA(a), sizeof gw);
                    route.gateway = Form1_IpAddrToString(gw);
                }
            }
            // Index 0 is no interface, so it never becomes a key; the caller's lookup relies on
            // that.
            if (oif != 0 && !route.gateway.empty()) routes[oif].push_back(route);
        }
    }
    ::close(fd);
    // Lowest metric first: 600 and 100 come out as 100, 600. Equal metrics keep the kernel's
    // order.
    for (auto& [oif, list] : routes)
        std::stable_sort(list.begin(), list.end(), [](const Route& a, const Route& b) { return a.metric < b.metric; });
    return ok;
}

}  // namespace

// Returns the bytes received, -1 on an error, and 0 when the deadline passes or the receive itself
// yields nothing. The remaining time is rounded up to whole milliseconds, so a last fraction still
// waits 1 ms instead of ending early.
ssize_t ReceiveWithin(int fd, char* buffer, std::size_t size,
                      std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // What is left of the deadline, never a wait anew after a signal.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return 0;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) continue;
        // Readiness from poll does not guarantee data, so the receive must not block past the
        // deadline; finding nothing leads back to the wait.
        const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n;
    }
}

void CRI_ADPTRINFO_Reset(std::vector<AdapterInfo>& list) { list.assign(1, AdapterInfo{}); }

bool CRI_ADPTRINFO_GetAdapterList(std::vector<AdapterInfo>& list) {
    ifaddrs* all = nullptr;
    std::map<int, std::vector<Route>> routes;
    if (::getifaddrs(&all) != 0 || !defaultRoutes(routes)) {
        if (all) ::freeifaddrs(all);
        CRI_ADPTRINFO_Reset(list);
        return false;
    }
    list.clear();
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        AdapterInfo entry;
        entry.IpAddress = Form1_IpAddrToString(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (entry.IpAddress == "127.0.0.1") continue;
        entry.SubnetMask =
            i->ifa_netmask ? Form1_IpAddrToString(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr)
                           : "0.0.0.0";
        // An address label ("eth0:1") belongs to its interface.
        std::string name = i->ifa_name;
        name = name.substr(0, name.find(':'));
        // An unknown name gives index 0, which matches no route, and the entry then keeps its
        // default gateways. Two addresses of one interface get the same gateways.
        const auto it = routes.find(static_cast<int>(::if_nametoindex(name.c_str())));
        if (it != routes.end()) {
            entry.Gateways.clear();
            for (const Route& r : it->second) entry.Gateways.push_back(r.gateway);
        }
        list.push_back(std::move(entry));
    }
    ::freeifaddrs(all);
    if (list.empty()) {
        CRI_ADPTRINFO_Reset(list);
        return false;
    }
    return true;
}

}  // namespace qel::ethdiag
