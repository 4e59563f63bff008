// The simulated CNC under connections that do not behave: idle and half-open ones cost
// little memory and never lock a well-behaved client out, and a session held by a fault is
// released when its client goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cncsim/sim.h"
#include "noxlib32.h"
#include "noxproto/wire.h"
#include "testsupport/testenv.h"

namespace proto = nox::proto;

namespace {

// The resident memory of this process, in KiB (VmRSS).
long residentKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

// A request header that announces the largest payload, and one byte of it.
std::string hugeRequestStart(uint16_t opcode) {
    proto::RequestHeader h;
    h.opcode = opcode;
    h.sequence = 1;
    h.length = proto::kMaxPayload;
    char head[proto::kRequestHeaderSize];
    proto::encodeRequestHeader(h, head);
    return std::string(head, sizeof head) + "x";
}

bool wellBehavedClientServed(uint16_t port) {
    uint16_t h = 0;
    if (cnc_allclibhndl3("127.0.0.1", port, 5, &h) != 0) return false;
    nox::SysInfo si{};
    const bool ok = cnc_sysinfo(h, &si) == 0;
    cnc_freelibhndl(h);
    return ok;
}

std::size_t countWhere(const cncsim::Sim& sim, bool ready) {
    std::size_t n = 0;
    for (const auto& s : sim.sessions())
        if (s.ready == ready) ++n;
    return n;
}

class SimLimits : public qel::test::QelEnvTest {
protected:
    cncsim::ManualClock clock;
};

TEST_F(SimLimits, HalfOpenConnectionsCostLittleAndRunOutOfTime) {
    cncsim::Config cfg;
    cncsim::Sim sim(cfg, clock.source());
    const uint16_t port = sim.start();
    const long before = residentKiB();
    std::vector<int> fds;
    // Each announces a payload of the largest size and sends one byte of it; as many again
    // send nothing at all.
    for (int i = 0; i < 200; ++i) {
        const int fd = qel::test::connectLoopback(port);
        ASSERT_GE(fd, 0);
        if (i % 2 == 0) {
            const std::string start = hugeRequestStart(cncsim::op::Hello);
            ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
        }
        fds.push_back(fd);
    }
    // Every one of them is taken in (the oldest make room for the newest beyond the limit).
    auto newest = [&] {
        uint64_t id = 0;
        for (const auto& s : sim.sessions()) id = std::max(id, s.id);
        return id;
    };
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (newest() < fds.size() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(newest(), fds.size());
    EXPECT_TRUE(wellBehavedClientServed(port));
    // The ones made to give way go as their threads see it.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countWhere(sim, false) > static_cast<std::size_t>(cfg.pending_limit) &&
           std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(countWhere(sim, false), static_cast<std::size_t>(cfg.pending_limit));
    const long grown = residentKiB() - before;
    EXPECT_LT(grown, 64 * 1024) << "KiB held for " << fds.size() << " connections";

    // Past the handshake limit by the simulator's clock they are all gone.
    clock.advance(std::chrono::milliseconds(cfg.handshake_limit_ms));
    EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(20)));
    EXPECT_TRUE(wellBehavedClientServed(port));
    for (int fd : fds) ::close(fd);
}

TEST_F(SimLimits, IdleSessionsGiveWayAfterTheirLimit) {
    cncsim::Config cfg;
    cncsim::Sim sim(cfg, clock.source());
    const uint16_t port = sim.start();
    std::vector<uint16_t> idle;
    for (int i = 0; i < cfg.session_limit; ++i) {
        uint16_t h = 0;
        ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
        idle.push_back(h);
    }
    uint16_t h = 0;
    EXPECT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), -8);  // the machine is full
    // Just short of the limit they stay; past it they are closed.
    clock.advance(std::chrono::milliseconds(cfg.idle_limit_ms - 1));
    EXPECT_EQ(sim.sessions().size(), idle.size());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(20)));
    EXPECT_TRUE(wellBehavedClientServed(port));
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(idle.front(), &si), -16);
    for (uint16_t handle : idle) cnc_freelibhndl(handle);
}

TEST_F(SimLimits, AStalledSessionGoesWithItsClient) {
    cncsim::Sim sim;
    const uint16_t port = sim.start();
    sim.addFault({cncsim::FaultKind::Stall, cncsim::FaultScope::opcode(cncsim::op::Download3),
                  cncsim::FaultTrigger::nextN(1)});
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 1, &h), 0);
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    const std::string text = "\nO7\nM30\n%";
    int32_t len = static_cast<int32_t>(text.size());
    EXPECT_EQ(cnc_download3(h, &len, text.data()), -16);  // never answered: the client's time-out
    cnc_freelibhndl(h);  // the client goes
    // Its session, and the path's transfer with it, is released.
    EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(20)));
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
    EXPECT_EQ(cnc_dwnstart3(h, 0), 0);
    const std::string next = "\nO8\nM30\n%";
    len = static_cast<int32_t>(next.size());
    EXPECT_EQ(cnc_download3(h, &len, next.data()), 0);
    EXPECT_EQ(cnc_dwnend3(h), 0);
    EXPECT_TRUE(sim.program(1, 8).has_value());
    cnc_freelibhndl(h);
}

}  // namespace
