#include "testsupport/commandlog.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMarker = "XMARK";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The greeting and the answer to the marker, sent with the connection: both lines come
// once the server has taken the connection and handled the marker, after what came before.
bool answered(uint16_t port, Clock::time_point deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string line = std::string(kMarker) + "\r\n";
    std::string got;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
              ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    for (int lines = 0; ok && lines < 2;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        char buffer[256];
        ssize_t n = 0;
        ok = left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0 &&
             (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;
        if (ok) got.append(buffer, static_cast<std::size_t>(n));
        lines = 0;
        for (char c : got) lines += c == '\n';
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::size_t commandLogMark(const std::string& log) { return readAll(log).size(); }

std::vector<std::string> commandsSeenSince(const std::string& log, std::size_t from, uint16_t port) {
    // A server just resumed may leave a connection it takes meanwhile unread: the marker
    // goes again on a new one.
    const auto end = Clock::now() + std::chrono::seconds(6);
    bool ok = false;
    while (!ok && Clock::now() < end)
        ok = answered(port, std::min(end, Clock::now() + std::chrono::seconds(1)));
    if (!ok) throw std::runtime_error("the FTP server did not answer the marker");
    const std::string all = readAll(log);
    std::vector<std::string> lines;
    std::istringstream in(from < all.size() ? all.substr(from) : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The markers' connections: each marker and the last CONNECT before it.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i] != kMarker) continue;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t j = i; j-- > 0;)
            if (lines[j] == "CONNECT") {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
                break;
            }
    }
    return lines;
}

}  // namespace qel::test
