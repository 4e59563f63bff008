#pragma once
// The adapter connected to a simulated CNC on loopback, for the tests of its calls.
#include "transfer_fixture.h"

#include "CCnc.h"
#include "CErr.h"

#include "cncsim/sim.h"

#include <chrono>
#include <string>
#include <vector>

namespace qelcomm::test {

class AdapterTest : public TransferTest {
protected:
    static constexpr int32_t kTimeOut = 5;

    // Starts the CNC with cfg and connects; e_ reads English and reports as the export user.
    void connect(const cncsim::Config& cfg, const char* user, int32_t code) {
        sim_.configure(cfg);
        port_ = sim_.start();
        openEnglish(e_, user, code);
        ASSERT_EQ(1, cnc_.Connect("127.0.0.1", port_, kTimeOut, 0, &e_)) << e_.Message;
    }
    void TearDown() override {
        cnc_.Disconnect(nullptr);
        EXPECT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(10)))
            << "the CNC still holds an open session";
        sim_.stop();
        TransferTest::TearDown();
    }

    // The arguments of every journalled call of that name, in order.
    std::vector<std::string> args(const std::string& call) const {
        std::vector<std::string> out;
        for (const auto& j : sim_.journal())
            if (j.call == call) out.push_back(j.args);
        return out;
    }

    cncsim::Sim sim_;
    uint16_t port_ = 0;
    CCnc cnc_;
    CErr e_;
};

}  // namespace qelcomm::test
