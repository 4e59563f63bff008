#pragma once
// Loopback ports a test holds for a server that is not there.
#include <cstdint>

namespace qel::test {

// A loopback port of this process, which no other process can take while it lives: one that
// listens and never greets the connections it takes, or one only bound, which refuses them.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A loopback listener whose connections are never greeted.
struct SilentListener : LoopbackPort {
    SilentListener() : LoopbackPort(true) {}
};

// A loopback port whose connections are refused.
struct RefusingPort : LoopbackPort {
    RefusingPort() : LoopbackPort(false) {}
};

}  // namespace qel::test
