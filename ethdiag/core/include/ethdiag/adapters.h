#pragma once
// The PC's own IPv4 adapters with address, subnet mask and gateways, for the ping test's
// subnet and gateway analysis.
#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::ethdiag {

struct AdapterInfo {
    std::string IpAddress;   // dotted
    std::string SubnetMask;  // dotted
    // The default gateways of the adapter's interface in metric order; at least one element,
    // empty when there is none.
    std::vector<std::string> Gateways{""};
};

// Every IPv4 address of an interface that is up, 127.0.0.1 left out, with its gateways.
// False with the list reset to one empty entry when nothing is found or the system cannot
// be asked.
bool CRI_ADPTRINFO_GetAdapterList(std::vector<AdapterInfo>& list);

// The list as a failure leaves it: one entry, all empty.
void CRI_ADPTRINFO_Reset(std::vector<AdapterInfo>& list);

// One receive on fd (the system's answer to a request for its routes) that ends by the
// deadline whatever signals come meanwhile: the bytes read, 0 when none came in time, -1 on
// a failure of the socket.
ssize_t ReceiveWithin(int fd, char* buffer, std::size_t size,
                      std::chrono::steady_clock::time_point deadline);

}  // namespace qel::ethdiag
