#include "ethdiag/icmpecho.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::ethdiag {

IcmpEcho::IcmpEcho() : IcmpEcho(SocketOpener{}) {}

IcmpEcho::IcmpEcho(SocketOpener opener) : opener_(std::move(opener)) {
    if (!opener_) opener_ = [](int domain, int type, int protocol) { return ::socket(domain, type, protocol); };
}

IcmpEcho::~IcmpEcho() { close(); }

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
    return fd_ >= 0;
}

void IcmpEcho::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
}

}  // namespace qel::ethdiag
