#pragma once
// The services file: which port a service name and protocol have. Only looking up is built;
// appending entries would edit a system file and is refused.
#include <cstdint>
#include <string>
#include <vector>

namespace qel::ethdiag {

struct ProbeContext;

// One service asked for. The caller clears both flags; the look-up only sets them.
struct ServiceEntry {
    std::string ServiceName;
    int32_t PortNo = 0;
    std::string Protocol;
    bool NameExist = false;    // a line with this name and protocol was found
    bool PortNoExist = false;  // an entry line with port PortNo was found
};

// The server's service name and protocol.
inline constexpr const char* kQ7ServiceName = "VARDA_Q7_SERVER";
inline constexpr const char* kQ7ServiceProtocol = "udp";

// gServicesFilePath becomes the services file; its look-up.
bool AddService_LookupServices(ProbeContext& ctx, std::vector<ServiceEntry>& entries);

// Reads path: an entry line is "name port/protocol [aliases] [# comment]" whose name is not a
// number and holds no "#", whose port is a 32-bit decimal integer and whose protocol is not a
// number. In lookup mode the first line matching an entry's name and protocol gives its port;
// true when at least one entry was found. lookupOnly false: refused with a box, false, the
// file untouched.
bool AddService_UpdateServicesFile(ProbeContext& ctx, const std::string& path, std::vector<ServiceEntry>& entries,
                                   bool lookupOnly = false);

// Shows gAddServiceError (critical icon), followed by the pending error's number, ":" and its
// description when errorNumber is not 0.
void AddService_ShowError(ProbeContext& ctx, int errorNumber = 0);

}  // namespace qel::ethdiag
