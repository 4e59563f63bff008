/*
 * Sends ICMP echo requests over a Linux datagram or raw socket and waits for the matching answer.
 * open must succeed before sendEcho, which builds and sends one packet, then polls until its
 * deadline and lets readReply judge what arrives. Whatever does not fit the current sequence
 * number counts as no reply, and the wait goes on. The two socket kinds deliver different data, so
 * kind_ decides how the bytes are read. Socket and sequence counter are shared without a lock, so
 * one object serves one request at a time.
 */
#include "ethdiag/icmpecho.h"

#include "ethdiag/hosts.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::ethdiag {

namespace {

// The ping listing prints a fixed "bytes=32", so that text has to change along with this size.
constexpr std::size_t kDataSize = 32;

// One's complement sum over big-endian 16-bit words; an odd last byte counts as the high half of a
// word. Carries are folded back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, whose complement is 0.
// The result is already in network order, ready to be copied into the packet.
uint16_t checksum(const uint8_t* data, std::size_t size) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<uint16_t>(~sum));
}

using Clock = std::chrono::steady_clock;

}  // namespace

int32_t Icmp_StatusOf(int type, int code) {
    switch (type) {
    case ICMP_ECHOREPLY: return kIpSuccess;
    case ICMP_DEST_UNREACH:
        switch (code) {
        case 0: return kIpDestNetUnreachable;
        case 1: return kIpDestHostUnreachable;
        case 2: return kIpDestProtUnreachable;
        case 3: return kIpDestPortUnreachable;
        case 4: return kIpPacketTooBig;
        // Other unreachable codes, such as 13, are reported as an unreachable host.
        default: return kIpDestHostUnreachable;
        }
    case ICMP_TIME_EXCEEDED: return code == 0 ? kIpTtlExpiredTransit : kIpTtlExpiredReassem;
    case ICMP_PARAMETERPROB: return kIpParamProblem;
    case ICMP_SOURCE_QUENCH: return kIpSourceQuench;
    default: return kIpGeneralFailure;
    }
}

IcmpEcho::IcmpEcho() : IcmpEcho(SocketOpener{}) {}

IcmpEcho::IcmpEcho(SocketOpener opener) : opener_(std::move(opener)) {
    // An empty opener is replaced by the real socket call, so open can call opener_ without a
    // check.
    if (!opener_) opener_ = [](int domain, int type, int protocol) { return ::socket(domain, type, protocol); };
    // Process id and object address are mixed so that programs, and objects within one program,
    // are unlikely to share an identifier. A raw socket sees everyone's ICMP traffic and needs
    // this to tell its own replies apart.
    identifier_ = static_cast<uint16_t>(::getpid() ^ reinterpret_cast<uintptr_t>(this));
}

IcmpEcho::~IcmpEcho() { close(); }

// Tries the datagram socket first and the raw one if that fails, unless only names one of them.
// Linux normally grants raw sockets to privileged processes alone. Closing first means a repeated
// open does not leak the old descriptor.
bool IcmpEcho::open(Kind only) {
    close();
    if (only != Kind::Raw) {
        fd_ = opener_(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ >= 0) kind_ = Kind::Datagram;
    }
    if (fd_ < 0 && only != Kind::Datagram) {
        fd_ = opener_(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ >= 0) kind_ = Kind::Raw;
    }
    if (fd_ >= 0) {
        const int on = 1;
        // A datagram socket delivers no IP header, so the TTL has to be asked for as control data,
        // and ICMP errors arrive through the error queue. A raw socket hands over both as part of
        // the packet.
        if (kind_ == Kind::Datagram) {
            ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
            ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        }
    }
    return fd_ >= 0;
}

void IcmpEcho::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
}

// Returns a reply with error 0, or nullopt with the reason in error. An ICMP error about the
// request, such as an unreachable host, is a reply too, so callers must check its status.
std::optional<EchoReply> IcmpEcho::sendEcho(uint32_t address, int timeoutMs, int32_t& error) {
    error = 0;
    if (fd_ < 0) {
        error = Probe_SocketErrorCode(ENOTSOCK);
        return std::nullopt;
    }
    // Anything left from an earlier request is not an answer to this one.
    uint8_t drain[1500];
    while (::recv(fd_, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    while (::recv(fd_, drain, sizeof drain, MSG_DONTWAIT | MSG_ERRQUEUE) > 0) {
    }

    const uint16_t sequence = ++sequence_;
    uint8_t packet[sizeof(icmphdr) + kDataSize];
    std::memset(packet, 0x20, sizeof packet);
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(identifier_);
    header.un.echo.sequence = htons(sequence);
    std::memcpy(packet, &header, sizeof header);
    // The checksum has to be taken while its own field is still zero, as header{} left it, and
    // written afterwards.
    const uint16_t sum = checksum(packet, sizeof packet);
    std::memcpy(packet + offsetof(icmphdr, checksum), &sum, sizeof sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    const auto sent = Clock::now();
    if (::sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        error = Probe_SocketErrorCode(errno);
        return std::nullopt;
    }
    // The end time is fixed once, so unrelated packets and interrupted polls cannot stretch the
    // wait.
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::optional<EchoReply> reply;
        // The error queue is read with its own flag, so it is tried first; ordinary input is
        // looked at only if it gave no reply.
        if (p.revents & POLLERR) reply = readReply(address, sequence, true);
        if (!reply && (p.revents & POLLIN)) reply = readReply(address, sequence, false);
        if (reply) {
            reply->roundTripMs = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
            return reply;
        }
    }
    error = kIpReqTimedOut;
    return std::nullopt;
}

// Reads at most one message without blocking. nullopt means nothing usable came, not that the
// request failed; sendEcho keeps polling until its deadline.
std::optional<EchoReply> IcmpEcho::readReply(uint32_t address, uint16_t sequence, bool errorQueue) {
    uint8_t buffer[1500];
    char control[512];
    sockaddr_in from{};
    iovec io{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (n <= 0) return std::nullopt;

    if (kind_ == Kind::Datagram) {
        if (errorQueue) {
            // An ICMP error about our request: the queue quotes the request we sent.
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
                const auto* ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
                // The queue also carries errors raised by the local system; those hold no ICMP
                // type and code to translate.
                if (ee->ee_origin != SO_EE_ORIGIN_ICMP) continue;
                if (static_cast<std::size_t>(n) < sizeof(icmphdr)) return std::nullopt;
                icmphdr quoted{};
                std::memcpy(&quoted, buffer, sizeof quoted);
                if (quoted.type != ICMP_ECHO || ntohs(quoted.un.echo.sequence) != sequence) return std::nullopt;
                const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(ee));
                EchoReply r;
                // The offender is the machine that sent the error, often a router. If the system
                // names none, the pinged address is used.
                r.address = offender->sin_family == AF_INET ? offender->sin_addr.s_addr : address;
                r.status = Icmp_StatusOf(ee->ee_type, ee->ee_code);
                return r;
            }
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < sizeof(icmphdr)) return std::nullopt;
        icmphdr h{};
        std::memcpy(&h, buffer, sizeof h);
        // The system matches the identifier of a datagram socket itself.
        if (h.type != ICMP_ECHOREPLY || ntohs(h.un.echo.sequence) != sequence) return std::nullopt;
        EchoReply r;
        r.address = from.sin_addr.s_addr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                int ttl = 0;
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                r.ttl = static_cast<uint8_t>(ttl);
            }
        return r;
    }

    // Raw: the IP header comes first; our own request (on loopback) and others' traffic
    // come too.
    if (errorQueue || static_cast<std::size_t>(n) < sizeof(iphdr)) return std::nullopt;
    iphdr ip{};
    std::memcpy(&ip, buffer, sizeof ip);
    // ihl counts 32-bit words: 5 means 20 bytes, and IP options make it larger. The ICMP header
    // must therefore be found through it, not at a fixed offset.
    const std::size_t ipLength = static_cast<std::size_t>(ip.ihl) * 4;
    if (static_cast<std::size_t>(n) < ipLength + sizeof(icmphdr)) return std::nullopt;
    icmphdr h{};
    std::memcpy(&h, buffer + ipLength, sizeof h);
    EchoReply r;
    r.address = ip.saddr;
    r.ttl = ip.ttl;
    if (h.type == ICMP_ECHOREPLY) {
        if (ntohs(h.un.echo.id) != identifier_ || ntohs(h.un.echo.sequence) != sequence) return std::nullopt;
        return r;
    }
    if (h.type != ICMP_DEST_UNREACH && h.type != ICMP_TIME_EXCEEDED && h.type != ICMP_PARAMETERPROB &&
        h.type != ICMP_SOURCE_QUENCH)
        return std::nullopt;
    // The error quotes the IP header and the first bytes of the request.
    const uint8_t* quoted = buffer + ipLength + sizeof(icmphdr);
    const std::size_t rest = static_cast<std::size_t>(n) - ipLength - sizeof(icmphdr);
    if (rest < sizeof(iphdr)) return std::nullopt;
    iphdr qip{};
    std::memcpy(&qip, quoted, sizeof qip);
    const std::size_t qipLength = static_cast<std::size_t>(qip.ihl) * 4;
    // A quote with a plain 20-byte IP header needs 28 bytes to include the ICMP header as well.
    // The quoted destination must be our target, or the error concerns some other packet.
    if (rest < qipLength + sizeof(icmphdr) || qip.daddr != address) return std::nullopt;
    icmphdr qh{};
    std::memcpy(&qh, quoted + qipLength, sizeof qh);
    if (qh.type != ICMP_ECHO || ntohs(qh.un.echo.id) != identifier_ || ntohs(qh.un.echo.sequence) != sequence)
        return std::nullopt;
    // r.address stays the sender of the error, taken from the outer IP header.
    r.status = Icmp_StatusOf(h.type, h.code);
    return r;
}

}  // namespace qel::ethdiag
