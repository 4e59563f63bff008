#pragma once
// Host names and dotted addresses for the ping test, and the texts of socket error codes.
// Error codes keep the numbers of the classic socket layer (10060 time-out, 11001 host not
// found, ...), so the lines and boxes read as they always have.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::foundation {
class PromptService;
}

namespace qel::ethdiag {

// Looks host names up; tests supply a table.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    // The IPv4 addresses of name (network byte order), each once, in the resolver's order;
    // 0 on success, else a socket error code (11001 not found, ...).
    virtual int32_t resolve(const std::string& name, std::vector<uint32_t>& addresses) = 0;
};

// Finds nothing: for texts that are dotted addresses already.
class NullResolver : public HostResolver {
public:
    int32_t resolve(const std::string&, std::vector<uint32_t>& addresses) override {
        addresses.clear();
        return 11001;
    }
};

// getaddrinfo over IPv4.
class SystemResolver : public HostResolver {
public:
    int32_t resolve(const std::string& name, std::vector<uint32_t>& addresses) override;
};

// The socket error code of an errno value (0 stays 0; one without a code of its own is
// returned as it stands) and of a getaddrinfo result.
int32_t Probe_SocketErrorCode(int err);
int32_t Probe_ResolverErrorCode(int eaiResult);

// Dotted text of an address in network byte order.
std::string Form1_IpAddrToString(uint32_t address);

// Host names and dotted addresses. There is no socket layer to start here: making and
// releasing one does nothing else.
class TcpIpHost {
public:
    TcpIpHost(foundation::PromptService& prompt, HostResolver& resolver) : prompt_(prompt), resolver_(resolver) {}

    // The PC's host name; "" after a box.
    std::string HostName();
    // The dotted text of the host's last address; "" after a box.
    std::string IpAddr(const std::string& name);
    // A dotted IPv4 address: four parts of one to three digits, each 0 to 255.
    static bool IsIpAddr(const std::string& text);

private:
    foundation::PromptService& prompt_;
    HostResolver& resolver_;
};

// The address of a dotted text, else the first address of the host name; nothing when the
// lookup finds no host. 255.255.255.255 is an address like any other.
std::optional<uint32_t> basWinSock_GetHostAddress(HostResolver& resolver, const std::string& text);

// The text of a socket error code: "" for 0, the table's text, else "(code)".
std::string basWinSock_GetErrorText(int32_t code);

}  // namespace qel::ethdiag
