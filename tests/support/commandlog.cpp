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

constexpr const char* kMarker = "XMARK";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One reply line from fd before deadline; false when none came.
bool replyLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string got;
    while (got.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// The greeting, the marker sent, its answer: the server has handled what came before.
bool mark(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::string line = std::string(kMarker) + "\r\n";
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                    replyLine(fd, deadline) &&
                    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()) &&
                    replyLine(fd, deadline);
    ::close(fd);
    return ok;
}

}  // namespace

std::size_t commandLogMark(const std::string& log) { return readAll(log).size(); }

std::vector<std::string> commandsSeenSince(const std::string& log, std::size_t from, uint16_t port) {
    if (!mark(port)) throw std::runtime_error("the FTP server did not answer the marker");
    const std::string all = readAll(log);
    std::vector<std::string> lines;
    std::istringstream in(from < all.size() ? all.substr(from) : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The marker's connection: the last CONNECT before the marker's command.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i] != kMarker) continue;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t j = i; j-- > 0;)
            if (lines[j] == "CONNECT") {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
                break;
            }
        break;
    }
    return lines;
}

}  // namespace qel::test
