// The direct CNC-library calls against the simulated CNC on loopback.
#include "foundation/cncinfo.h"
#include "foundation/mynoxlib.h"
#include "foundation/promptservice.h"

#include "cncsim/sim.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::foundation {
namespace {

// Runs a simulated CNC for each test that calls start(). calls() and sawAuth() read the
// simulator's journal through sim, so they need start() first. A second start() replaces sim and
// port; the test stops the old simulator itself before that.
class MyNoxLibTest : public qel::test::QelEnvTest {
protected:
    void start(cncsim::Config cfg = {}) {
        sim = std::make_unique<cncsim::Sim>(cfg);
        port = sim->start();
    }
    void TearDown() override {
        // A test may never call start(), as the dead-port one does; sim is then null.
        if (sim) sim->stop();
        QelEnvTest::TearDown();
    }

    // Calls of the journal by name, oldest first.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& e : sim->journal()) out.push_back(e.call);
        return out;
    }
    bool sawAuth() const {
        for (const auto& e : sim->journal())
            if (e.opcode == cncsim::op::Auth) return true;
        return false;
    }

    std::unique_ptr<cncsim::Sim> sim;
    uint16_t port = 0;
    LkErrInfo err;
};

// Each case pairs the code the CNC wants with the node text the caller passes. Only the code
// differs between "7391" with ";7391", which connects, and "7391" with ";1234", which ends in
// result 7 at location 214.
TEST_F(MyNoxLibTest, AllocateSendsTheAccessCodeOnlyWhenAskedAndKeepsItOutOfTheRecord) {
    struct Case {
        const char* simCode;
        const char* code;  // after "127.0.0.1"
        int16_t rc;
        int32_t location;  // 0 when connected
    } cases[] = {
        {"", "", 0, 0},              // no code: connects at once
        {"", ";4711", 0, 0},         // a code that is not asked for is never sent
        {"7391", ";7391", 0, 0},     // 7, then the code after ";"
        {"0", ";", 0, 0},            // an empty code is sent as "0"
        {"7391", ";", 7, 214},       // ... which this CNC refuses
        {"7391", ";1234", 7, 214},
        {"7391", "", 7, 214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.simCode) + " / " + c.code);
        cncsim::Config cfg;
        cfg.access_code = c.simCode;
        if (sim) sim->stop();
        start(cfg);
        // Cleared for each case, so that a location left by the case before cannot pass for this
        // one's.
        err = LkErrInfo{};
        uint16_t h = 0;
        const std::string node = std::string("127.0.0.1") + c.code;
        int16_t rc = LK_Allocate(node, port, 5, h, err);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(err.lLocation, c.location);
        if (rc == 0) {
            EXPECT_NE(h, 0);
            EXPECT_EQ(LK_Free(h, err), 0);
        } else {
            EXPECT_EQ(err.lResult, c.rc);
            // The error text names the address alone, with the ";" and the code cut off.
            EXPECT_EQ(err.sText, "127.0.0.1");
        }
        // The code was proved only after the CNC asked for one.
        EXPECT_EQ(sawAuth(), std::strlen(c.simCode) > 0) << ::testing::PrintToString(calls());
        // Both codes are searched for in every case, including those where they were refused,
        // since a failed attempt must not leave its code in the journal either.
        for (const auto& e : sim->journal()) {
            EXPECT_EQ(e.args.find("7391"), std::string::npos);
            EXPECT_EQ(e.args.find("1234"), std::string::npos);
        }
        EXPECT_EQ(err.sText.find(';'), std::string::npos);
    }
}

TEST_F(MyNoxLibTest, DeadPortFailsAtTheFirstCallWithTheConnectStage) {
    // A port that was free a moment ago: nothing listens on it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in a is still 0, so the system picks a free one; getsockname then writes the chosen
    // port back into a, in network byte order, which is why ntohs is needed below.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(fd);

    uint16_t h = 0;
    // A code is given on purpose: the call could go on to the access code step, yet it has to stop
    // at the connection.
    int16_t rc = LK_Allocate("127.0.0.1;7391", ntohs(a.sin_port), 2, h, err);
    EXPECT_EQ(rc, -16);
    EXPECT_EQ(err.lLocation, 200);  // 214 would mean a second call
    EXPECT_EQ(err.lResult, -16);
    EXPECT_EQ(err.lDetail, 2);      // connect stage
    EXPECT_EQ(err.lDetail2, ECONNREFUSED);
    EXPECT_EQ(err.sText, "127.0.0.1");
}

TEST_F(MyNoxLibTest, PathSysInfoAndParameterReads) {
    cncsim::Config cfg;
    cfg.paths[0].cnc_type = "GL";
    cfg.paths[0].addinfo = 0x0402;
    // As bits, 4 is 100 and 3 is 011: bit 2 is set in parameter 100 and clear in 101, where bit 0
    // is set. Parameter 102 is a dword so that a byte read of it fails.
    cfg.setParameter(100, cncsim::Parameter::byte(4));
    cfg.setParameter(101, cncsim::Parameter::byte(3));
    cfg.setParameter(102, cncsim::Parameter::dword(70000));
    start(cfg);
    uint16_t h = 0;
    ASSERT_EQ(LK_Allocate("127.0.0.1", port, 5, h, err), 0);

    // A path the CNC does not have: location 202.
    int16_t rc = LK_SetPath(h, 5, err);
    EXPECT_EQ(rc, 11);
    EXPECT_EQ(err.lLocation, 202);
    EXPECT_EQ(err.lResult, rc);
    EXPECT_EQ(err.sText, "5");
    EXPECT_EQ(err.lDetail, 0);
    ASSERT_EQ(LK_SetPath(h, 1, err), 0);

    SYSINFO info;
    ASSERT_EQ(LK_SysInfo(h, info, err), 0);
    // The length is given because the two type characters need not be followed by a terminator.
    EXPECT_EQ(std::string(info.sCnc_type, 2), "65");
    EXPECT_EQ(info.nAddinfo, 0x0402);

    struct Bit {
        int16_t param;
        int16_t bit;
        bool expected;
    } bits[] = {{100, 2, true}, {101, 2, false}, {101, 0, true}};
    for (const Bit& b : bits) {
        uint8_t value = 0;
        // Starts as the opposite of the expected value, so a read that leaves it untouched fails
        // the check.
        bool bit = !b.expected;
        ASSERT_EQ(LK_RdParaByteBit(h, b.param, value, b.bit, bit, err), 0);
        EXPECT_EQ(bit, b.expected) << b.param << "#" << b.bit;
    }

    // Failures leave the bit alone and name the parameter, or the length for result 2.
    err = LkErrInfo{};
    uint8_t value = 0;
    bool bit = true;
    // The dword does not fit a byte read: result 2 comes with "len:6" as the text, where the
    // missing parameter 4321 below gives "Number:4321".
    rc = LK_RdParaByteBit(h, 102, value, 0, bit, err);
    EXPECT_EQ(rc, 2);
    EXPECT_TRUE(bit);
    EXPECT_EQ(err.lLocation, 212);
    EXPECT_EQ(err.sText, "len:6");
    rc = LK_RdParaByte(h, 4321, value, err);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(err.sText, "Number:4321");

    EXPECT_EQ(LK_Free(h, err), 0);
    // The first LK_Free leaves h as it was, so the same number can be passed again; the second
    // call is refused and its text names the handle.
    EXPECT_EQ(LK_Free(h, err), -8);
    EXPECT_EQ(err.lLocation, 201);
    EXPECT_EQ(err.sText, std::to_string(h));

    // A connection lost during the path selection: the handle's detail codes come along.
    ASSERT_EQ(LK_Allocate("127.0.0.1", port, 5, h, err), 0);
    // The drop strikes the next SetPath request only, so the allocation above is not affected.
    sim->addFault({cncsim::FaultKind::Drop, cncsim::FaultScope::opcode(cncsim::op::SetPath),
                   cncsim::FaultTrigger::nextN(1)});
    rc = LK_SetPath(h, 2, err);
    EXPECT_EQ(rc, -16);
    EXPECT_EQ(err.lLocation, 202);
    EXPECT_EQ(err.sText, "2");
    // The path refused by the CNC earlier left lDetail at 0; a lost connection fills it.
    EXPECT_NE(err.lDetail, 0);
    LK_Free(h, err);
}

TEST(LkSetErrInfoTest, LocationRangesChooseTheDetail) {
    LkErrInfo err;
    // Location 12 takes its detail from errno, so errno is set just before the call.
    errno = ECONNRESET;
    LK_SetErrInfo(12, -16, 0, "socket", err);
    EXPECT_EQ(err.lDetail, ECONNRESET);
    EXPECT_EQ(err.lDetail2, 0);
    LK_SetErrInfo(999, 5, 0, "other", err);
    EXPECT_EQ(err.lLocation, 999);
    EXPECT_EQ(err.lResult, 5);
    // err still held ECONNRESET from the first call, so 0 shows that the detail is overwritten for
    // a location outside the known ranges.
    EXPECT_EQ(err.lDetail, 0);
    EXPECT_EQ(err.sText, "other");
}

// Builds the type field as two characters, a single one padded with a blank: "8" becomes "8 ".
// type needs at least one character, because type[1] is read in any case.
SYSINFO sysInfo(const char* type, int16_t addinfo) {
    SYSINFO s;
    s.nAddinfo = addinfo;
    s.sCnc_type[0] = type[0];
    s.sCnc_type[1] = type[1] ? type[1] : ' ';
    return s;
}

// The high byte of addinfo chooses the letter: 512 is 2 * 256 and gives B, 6656 is 26 * 256 and
// gives Z, and 6912, 27 * 256, is past Z and appears as hex. The code does not always follow the
// letter: type 8 with B gives "8eW", and 69, 64 and QX stay bare.
TEST(CncInfoTest, TypeCodes) {
    struct Case {
        const char* type;
        int16_t addinfo;
        const char* letter;
        const char* code;
    } cases[] = {
        {"8", 1024, "V", "8eV"},   {"8", 1280, "E", "8eE"},     {"8", 1536, "W", "8eW"},
        {"8", 512, "B", "8eW"},    {"8", 0, "", "8"},           {"8", -256, "", "8"},
        {"69", 1024, "V", "69"},   {"64", 256, "A", "64"},      {"QX", 768, "C", "QX"},
        {"41", 512, "B", "41eB"},  {"41", 6912, "(&H1B00)", "41(&H1B00)"},
        {"27", 6656, "Z", "27eZ"}, {" 8", 1024, "V", "8eV"},
    };
    ScriptedResponder prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.addinfo));
        // Starts as "x" so that an expected empty letter must really have been written.
        std::string letter = "x", code = "x";
        EXPECT_TRUE(CncInfo_GetCncType(prompt, sysInfo(c.type, c.addinfo), letter, code));
        EXPECT_EQ(letter, c.letter);
        EXPECT_EQ(code, c.code);
    }
    // Even the types and values without a letter of their own must not bring up a message box.
    EXPECT_TRUE(prompt.requests().empty());
}

}  // namespace
}  // namespace qel::foundation
