// A CNC that never ends a transfer: one that sends without end is stopped once more has
// come than its program memory holds; one that moves nothing is given up on after the
// connection's time-out, by the engine's clock. A relay between the library and the
// simulated CNC gives the answers the simulator would not.
#include "progA_fixture.h"
#include "wiretap.h"

#include "LibCore.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <set>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

constexpr uint16_t kDownload3 = 0x0031;
constexpr uint16_t kUpload3 = 0x0034;
// What an upload may carry beyond the program memory (the "%" lines and line ends).
constexpr int64_t kFraming = 64 * 1024;

class ProgAStallTest : public ProgATest {
protected:
    cncsim::Config machine() const override {
        cncsim::Config c = ProgATest::machine();
        c.capacity.characters = 16 * 1024;
        return c;
    }
    void SetUp() override {
        ProgATest::SetUp();
        ASSERT_TRUE(sim_.putProgram(1, 10, "O10(SHORT)\nM30\n"));
    }

    // An engine of its own whose clock moves 100 ms each time it is read.
    struct SteppedCore {
        std::atomic<int64_t> readings{0};
        std::unique_ptr<CLibCore> core;
        SteppedCore() {
            CLibCore::Options o;
            o.Now = [this] { return CLibCore::Clock::time_point(std::chrono::milliseconds(100 * ++readings)); };
            core = std::make_unique<CLibCore>(o);
            EXPECT_EQ(core->SetProtocol(1), 1);
        }
        // The time the engine saw pass, in ms.
        int64_t elapsedMs() const { return 100 * readings.load(); }
    };

    CncConnRecord record(uint16_t port, int32_t timeout) const {
        CncConnInfo c = conn(port);
        c.TimeOut = timeout;
        return MakeConnRecord(c);
    }
};

TEST_F(ProgAStallTest, ACncThatSendsWithoutEndIsStoppedAtItsMemorySize) {
    WireTap tap(port_);
    tap.rewriteReplies(kUpload3, [](std::string& payload, int16_t& rc) {
        rc = 0;
        payload.assign(1024, 'X');
    });
    const std::string file = pcPath("endless.nc");
    const UploadRetryInfo retry{0, 3, 1};
    const int32_t id = ::UploadAEx(conn(tap.port()), 0, file.c_str(), 10, 10, &retry);
    ASSERT_GT(id, 0) << lastErr().Message;
    const JobEnd end = waitJob(id);
    EXPECT_EQ(::FreeID(id), 1);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 3);
    EXPECT_EQ(end.info.LibCode, -14);
    EXPECT_EQ(end.info.FuncCode, 603);
    // Up to the memory (its use and its room) and the framing, never a block beyond.
    const int64_t bound = 16 * 1024 + kFraming;
    EXPECT_LE(end.size.TransBytes, bound);
    EXPECT_GT(end.size.TransBytes, bound - 1024);
    EXPECT_FALSE(qel::test::fileExists(file));
    EXPECT_TRUE(namesStartingWith(pc_, "QelComm").empty());
}

TEST_F(ProgAStallTest, ATransferThatMovesNothingEndsAfterTheTimeOut) {
    struct Case {
        const char* what;
        uint16_t opcode;
        std::string nothing;  // the reply of a call that moved nothing
        int32_t funcCode;
    };
    const Case cases[] = {
        {"upload", kUpload3, std::string(), 217},
        {"download", kDownload3, std::string(4, '\0'), 214},  // 0 bytes taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.clearJournal();
        WireTap tap(port_);
        tap.rewriteReplies(c.opcode, [&c](std::string& payload, int16_t& rc) {
            rc = 0;
            payload = c.nothing;
        });
        SteppedCore stepped;
        CLibCore& core = *stepped.core;
        const std::string file = c.opcode == kUpload3 ? pcPath("stalled.nc") : writePc("send.nc", "O20\nM30\n%");
        const UploadRetryInfo upRetry{0, 0, 1};
        const RetryInfo downRetry{0, 1};
        const int32_t ok = c.opcode == kUpload3
                               ? core.UploadA(record(tap.port(), 1), 0, file.c_str(), 10, 10, &upRetry)
                               : core.DownloadA(record(tap.port(), 1), 0, file.c_str(), &downRetry);
        EXPECT_EQ(ok, 0);
        const CErr& e = core.Err();
        EXPECT_EQ(e.ErrKind, 1);
        EXPECT_EQ(e.MainCode, -16);
        EXPECT_EQ(e.LibCode, nox::NOX_STAGE_TIMEOUT);
        EXPECT_EQ(e.SubCode, ETIMEDOUT);
        EXPECT_EQ(e.FuncCode, c.funcCode);
        // Given up once the time-out (1 s) had passed, with no more than a step to spare.
        EXPECT_GE(stepped.elapsedMs(), 1000);
        EXPECT_LE(stepped.elapsedMs(), 1000 + 200);
        if (c.opcode == kUpload3) {
            EXPECT_FALSE(qel::test::fileExists(file));
        }
        EXPECT_TRUE(namesStartingWith(pc_, "QelComm").empty());
    }
}

TEST_F(ProgAStallTest, ABusyCncKeepsItsOwnRule) {
    // Busy for longer than the time-out, by the engine's clock: the unlimited retry goes on.
    WireTap tap(port_);
    std::set<int> busy;
    for (int block = 1; block <= 30; ++block) busy.insert(block);
    tap.answerBusy(busy);
    SteppedCore stepped;
    const std::string file = writePc("busy.nc", "O21\nM30\n%");
    const RetryInfo retry{0, 1};
    EXPECT_EQ(stepped.core->DownloadA(record(tap.port(), 1), 0, file.c_str(), &retry), 1)
        << stepped.core->Err().Message;
    EXPECT_GT(stepped.elapsedMs(), 1000);
    EXPECT_EQ(tap.busyAnswers(), 30);
    EXPECT_EQ(*sim_.program(1, 21), "O21\nM30\n");
}

}  // namespace
