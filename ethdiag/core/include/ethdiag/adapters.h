#pragma once
// The PC's own IPv4 adapters with address, subnet mask and gateways, for the ping test's
// subnet and gateway analysis.
#include <string>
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

}  // namespace qel::ethdiag
