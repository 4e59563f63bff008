#pragma once
// The ICMP echo handle: an ICMP datagram socket where the system allows one to this user
// (net.ipv4.ping_group_range), else a raw ICMP socket (CAP_NET_RAW).
#include <cstdint>
#include <functional>

namespace qel::ethdiag {

class IcmpEcho {
public:
    enum class Kind { None, Datagram, Raw };
    // socket(domain, type, protocol); tests replace it.
    using SocketOpener = std::function<int(int, int, int)>;

    IcmpEcho();
    explicit IcmpEcho(SocketOpener opener);
    ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Opens the socket; only: that kind alone (None: a datagram socket, else a raw one).
    // False when none opens.
    bool open(Kind only = Kind::None);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    Kind kind() const { return kind_; }

private:
    SocketOpener opener_;
    int fd_ = -1;
    Kind kind_ = Kind::None;
};

}  // namespace qel::ethdiag
