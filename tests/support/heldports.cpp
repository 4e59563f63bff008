#include "heldports.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qel::test {
namespace {

std::mutex gMutex;
std::vector<std::pair<std::string, int>> gHeld;  // journal, bound socket

std::string journalInUse() {
    const char* state = std::getenv("XDG_STATE_HOME");
    return state ? state : "";
}

}  // namespace

void holdEndedServersPort(const std::string& address, uint16_t port) {
    sockaddr_storage where{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&where);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    }
    if (port == 0 || length == 0) return;
    const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Bound with address reuse beside the ended server's connections that wait out their time,
    // as a server binds; listening a moment, so that the system checks every later bind against
    // it, then refusing connections as a port nobody listens on does; and without address reuse
    // from then on, so that no other bind shares the port.
    int on = 1, off = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 || ::listen(fd, 1) != 0 ||
        ::shutdown(fd, SHUT_RD) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0) {
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> g(gMutex);
    gHeld.emplace_back(journalInUse(), fd);
}

void releasePortsOfEarlierJournals() {
    const std::string now = journalInUse();
    std::lock_guard<std::mutex> g(gMutex);
    std::erase_if(gHeld, [&](const std::pair<std::string, int>& held) {
        if (held.first == now) return false;
        ::close(held.second);
        return true;
    });
}

}  // namespace qel::test
