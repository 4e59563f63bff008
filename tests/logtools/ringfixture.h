#pragma once
// Ring log files made by the CNC library itself: a simulated CNC in-process on 127.0.0.1,
// the library's log level at 2 (every call logged), and helpers that patch what the writer
// never produces.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "cncsim/sim.h"
#include "noxlib32.h"
#include "noxringlog.h"
#include "platform/settings.h"
#include "testsupport/testenv.h"

namespace noxlogtest {

// A whole record as the library writes it, without its padding.
inline const std::regex& recordForm() {
    static const std::regex form(
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} P=\d+ T=\d+ H=\d+ [a-z_0-9]+\([^\r\n\t]*\) rc=-?\d+( size=\d+ data=\S*)?)");
    return form;
}

class RingLogTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        ASSERT_EQ(qel::settings::setDword(qel::settings::Scope::User, nox::ringfile::kLevelKey,
                                          nox::ringfile::kLevelName, 2),
                  0);
        sim = std::make_unique<cncsim::Sim>();
        port = sim->start();
    }
    void TearDown() override {
        if (sim) sim->stop();
        QelEnvTest::TearDown();
    }

    std::string logFolder() const { return appData() + "/Varda/noxlib"; }
    std::string logFile() const { return logFolder() + "/" + nox::ringfile::kFileName; }

    // count records through the library (count >= 2): a connect, count - 2 path calls, a
    // disconnect. Ends with the newest record "cnc_freelibhndl() rc=0".
    void writeRecords(int count) {
        uint16_t h = 0;
        ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
        for (int i = 0; i < count - 2; ++i) ASSERT_EQ(cnc_setpath(h, 1), 0);
        ASSERT_EQ(cnc_freelibhndl(h), 0);
    }

    std::string bytes() const { return qel::test::readFile(logFile()); }
    // Slot k (1..2000) of the file as written, padding included.
    std::string slot(int k) const {
        return bytes().substr(static_cast<std::size_t>(k) * nox::ringfile::kRecordSize, nox::ringfile::kRecordSize);
    }
    int word() const {
        const std::string b = bytes();
        return static_cast<unsigned char>(b[0]) | (static_cast<unsigned char>(b[1]) << 8);
    }
    // Changes bytes of the file in place (the writer's own file stays where it is).
    void patch(std::size_t offset, const std::string& with) const {
        std::string b = bytes();
        b.replace(offset, with.size(), with);
        qel::test::writeFile(logFile(), b);
    }
    void setWord(int w) const {
        patch(0, std::string{static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)});
    }

    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    std::unique_ptr<cncsim::Sim> sim;
    uint16_t port = 0;
};

}  // namespace noxlogtest
