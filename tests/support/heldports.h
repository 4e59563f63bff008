#pragma once
// The ports of the test servers that have ended, held from every later bind while the journal of
// temporaries that may know their sites is the one in use.
#include <cstdint>
#include <string>

namespace qel::test {

// A server on address (an IPv4 or IPv6 one) and port has ended: no server started later under the
// journal in use now (XDG_STATE_HOME, one per test) gets that port, even where the system hands
// ports out again at once. The client's journal knows a server by its site (host, port and user),
// so a new server on an ended one's port would meet what the ended one taught; on a port of its
// own it starts from nothing, as it does where the system hands out ports at random.
void holdEndedServersPort(const std::string& address, uint16_t port);
// Lets go of the ports held under another journal than the one in use now (an earlier test's).
void releasePortsOfEarlierJournals();

}  // namespace qel::test
