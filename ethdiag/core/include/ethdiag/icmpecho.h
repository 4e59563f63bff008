#pragma once
// The ICMP echo handle: an ICMP datagram socket where the system allows one to this user
// (net.ipv4.ping_group_range), else a raw ICMP socket (CAP_NET_RAW).
#include <cstdint>
#include <functional>
#include <optional>

namespace qel::ethdiag {

// IP status codes of an echo reply.
enum IpStatus : int32_t {
    kIpSuccess = 0,
    kIpDestNetUnreachable = 11002,
    kIpDestHostUnreachable = 11003,
    kIpDestProtUnreachable = 11004,
    kIpDestPortUnreachable = 11005,
    kIpPacketTooBig = 11009,
    kIpReqTimedOut = 11010,
    kIpTtlExpiredTransit = 11013,
    kIpTtlExpiredReassem = 11014,
    kIpParamProblem = 11015,
    kIpSourceQuench = 11016,
    kIpGeneralFailure = 11050,
};

// One reply to an echo request: an echo reply (status 0) or an ICMP error that quotes the
// request.
struct EchoReply {
    uint32_t address = 0;  // the answering address, network byte order
    int32_t status = kIpSuccess;
    uint32_t roundTripMs = 0;
    uint8_t ttl = 0;
};

// Sends echo requests; the ping test's only way to the network, so tests can script it.
class EchoSender {
public:
    virtual ~EchoSender() = default;
    // One request of 32 blanks to address (network byte order), waiting at most timeoutMs.
    // No reply: nothing, with error the socket error code (11010 when none came in time).
    virtual std::optional<EchoReply> sendEcho(uint32_t address, int timeoutMs, int32_t& error) = 0;
};

// The IP status of an ICMP error of type and code.
int32_t Icmp_StatusOf(int type, int code);

class IcmpEcho : public EchoSender {
public:
    enum class Kind { None, Datagram, Raw };
    // socket(domain, type, protocol); tests replace it.
    using SocketOpener = std::function<int(int, int, int)>;

    IcmpEcho();
    explicit IcmpEcho(SocketOpener opener);
    ~IcmpEcho() override;
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Opens the socket; only: that kind alone (None: a datagram socket, else a raw one).
    // False when none opens.
    bool open(Kind only = Kind::None);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    Kind kind() const { return kind_; }

    std::optional<EchoReply> sendEcho(uint32_t address, int timeoutMs, int32_t& error) override;

private:
    // One received packet checked against the request; a reply or nothing.
    std::optional<EchoReply> readReply(uint32_t address, uint16_t sequence, bool errorQueue);

    SocketOpener opener_;
    int fd_ = -1;
    Kind kind_ = Kind::None;
    uint16_t identifier_ = 0;
    uint16_t sequence_ = 0;
};

}  // namespace qel::ethdiag
