/*
 * Times two loopback exchanges, each between the calling thread as client and a server thread that
 * serves one connection. Both sides know total beforehand, so they agree on the byte counts
 * without reading any header. In both, the listening socket exists before the thread starts, the
 * clock runs only once the client has connected, and the server is joined before its listening
 * socket is closed.
 */
#include "benchsupport/rawtcp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qel::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBlock = 1024;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

int listenLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here, so the kernel picks a free one; getsockname reads it back for the
    // client.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Without TCP_NODELAY a small segment could be held back until earlier data is acknowledged,
    // which would add waiting to the round trips.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// recv may return fewer bytes than asked for, so this loops until n have arrived; false means the
// connection ended or failed first.
bool readAll(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

double rawRoundTrips(std::size_t total) {
    uint16_t port = 0;
    const int lfd = listenLoopback(port);
    std::thread server([&] {
        const int c = ::accept(lfd, nullptr, nullptr);
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[kBlock + 16];
        char reply[20] = {};
        // done counts payload only; the 16 header bytes come on top. A total of 2500 makes blocks
        // of 1040, 1040 and 468 bytes, and the client's loop computes the same sizes.
        for (std::size_t done = 0; done < total; done += kBlock) {
            if (!readAll(c, buf, std::min(kBlock, total - done) + 16)) break;
            ::send(c, reply, sizeof reply, MSG_NOSIGNAL);
        }
        ::close(c);
    });
    const int fd = connectLoopback(port);
    const std::string block(kBlock + 16, 'x');
    char reply[20];
    const auto t0 = Clock::now();
    for (std::size_t done = 0; done < total; done += kBlock) {
        ::send(fd, block.data(), std::min(kBlock, total - done) + 16, MSG_NOSIGNAL);
        // Waiting for the reply keeps just one block under way at a time, which makes this a round
        // trip measurement.
        readAll(fd, reply, sizeof reply);
    }
    const auto t1 = Clock::now();
    ::close(fd);
    server.join();
    ::close(lfd);
    return seconds(t0, t1);
}

double rawBulkCopy(std::size_t total) {
    uint16_t port = 0;
    const int lfd = listenLoopback(port);
    std::thread server([&] {
        const int c = ::accept(lfd, nullptr, nullptr);
        std::string buf(1 << 16, '\0');
        std::size_t got = 0;
        while (got < total) {
            const ssize_t r = ::recv(c, buf.data(), buf.size(), 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        ::send(c, "k", 1, MSG_NOSIGNAL);
        ::close(c);
    });
    const int fd = connectLoopback(port);
    const std::string data(total, 'x');
    const auto t0 = Clock::now();
    std::size_t sent = 0;
    while (sent < total) {
        const ssize_t r = ::send(fd, data.data() + sent, total - sent, MSG_NOSIGNAL);
        if (r <= 0) break;
        sent += static_cast<std::size_t>(r);
    }
    char k;
    // send returns once the kernel has taken the data, so the clock stops only at the server's
    // single byte, sent after its receiving loop ends.
    readAll(fd, &k, 1);
    const auto t1 = Clock::now();
    ::close(fd);
    server.join();
    ::close(lfd);
    return seconds(t0, t1);
}

}  // namespace qel::bench
