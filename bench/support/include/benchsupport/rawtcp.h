#pragma once
// The physical limits a transfer over the CNC protocol is measured against, on loopback.
#include <cstddef>

namespace qel::bench {

// Seconds to send total bytes as 1024-byte blocks (each with a 16-byte header), every block
// answered by a 20-byte reply before the next one goes out.
double rawRoundTrips(std::size_t total);

// Seconds to send total bytes in one stream.
double rawBulkCopy(std::size_t total);

}  // namespace qel::bench
