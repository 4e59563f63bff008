#pragma once
// A simulated CNC started in-process on 127.0.0.1 with a free port, and small helpers around
// the library's calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cncsim/sim.h"
#include "noxlib32.h"
#include "testsupport/testenv.h"

namespace noxtest {

// The library's log and level live in the fixture's private folders.
class SimTest : public qel::test::QelEnvTest {
protected:
    // Tests that need another machine call restart(config) first.
    void SetUp() override {
        QelEnvTest::SetUp();
        restart(cncsim::Config{});
    }
    void TearDown() override {
        if (sim) sim->stop();
        QelEnvTest::TearDown();
    }

    void restart(const cncsim::Config& config) {
        if (sim) sim->stop();
        sim = std::make_unique<cncsim::Sim>(config, clock.source());
        port = sim->start();
    }

    // Connects without a code; fails the test when that does not give 0.
    uint16_t connect(int32_t timeout = 5) {
        uint16_t h = 0;
        int16_t rc = cnc_allclibhndl3("127.0.0.1", port, timeout, &h);
        EXPECT_EQ(rc, 0);
        return h;
    }

    static nox::Detail detail(uint16_t h) {
        nox::Detail d{-99, -99};
        EXPECT_EQ(cnc_getdtailerr(h, &d), 0);
        return d;
    }

    cncsim::ManualClock clock;  // the drain and the timed faults follow it
    std::unique_ptr<cncsim::Sim> sim;
    uint16_t port = 0;
};

struct DownloadOutcome {
    int16_t rc = 0;     // first non-zero download3 rc, else 0
    int16_t errNo = 0;  // its detail
    int16_t endRc = 0;  // dwnend3
    int16_t endErrNo = 0;
};

// dwnstart3(0), download3 in blocks until all is taken or a call fails, dwnend3.
inline DownloadOutcome downloadText(uint16_t h, const std::string& data, std::size_t block = 1024) {
    DownloadOutcome out;
    EXPECT_EQ(cnc_dwnstart3(h, 0), 0);
    std::size_t pos = 0;
    while (pos < data.size()) {
        int32_t len = static_cast<int32_t>(std::min(block, data.size() - pos));
        int16_t rc = cnc_download3(h, &len, data.data() + pos);
        if (rc != 0) {
            out.rc = rc;
            nox::Detail d{};
            cnc_getdtailerr(h, &d);
            out.errNo = d.err_no;
            break;
        }
        pos += static_cast<std::size_t>(len);
    }
    out.endRc = cnc_dwnend3(h);
    if (out.endRc != 0) {
        nox::Detail d{};
        cnc_getdtailerr(h, &d);
        out.endErrNo = d.err_no;
    }
    return out;
}

// upstart3(0, first, last) and upload3 with `room` until -2; returns the bytes, and the rc
// that ended the loop in `endRc`.
inline std::string uploadText(uint16_t h, int32_t first, int32_t last, int16_t& endRc, int32_t room = 1024) {
    std::string out;
    endRc = cnc_upstart3(h, 0, first, last);
    if (endRc != 0) return out;
    std::string buf(static_cast<std::size_t>(room), '\0');
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t len = room;
        int16_t rc = cnc_upload3(h, &len, buf.data());
        if (rc != 0) {
            endRc = rc;
            break;
        }
        out.append(buf.data(), static_cast<std::size_t>(len));
    }
    cnc_upend3(h);
    return out;
}

}  // namespace noxtest
