// The program-number download: what reaches the CNC, the busy retry, the PC file checks.
#include "progA_fixture.h"
#include "wiretap.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// Drives DownloadA against the simulated CNC and judges each call from both ends: the return value
// and the last error record on the PC side, the journal and the stored programs or data on the CNC
// side. Where the exact bytes matter, the connection runs through a WireTap relay, which records
// what was accepted and refused. Faults, storage and journal live in the shared sim_ and outlast a
// single call, so a test that loops has to reset what its next round depends on. Every test also
// expects cnc_dwnend3 as the last transfer call, after a failure as well.
class ProgADownloadTest : public ProgATest {};

struct CutCase {
    const char* what;
    std::string file;
    std::string sent;                  // what the CNC must receive
    bool cncTakesIt;                   // false: the CNC refuses a byte of it (5)
    std::optional<int32_t> program;    // a program the CNC stores from it
};

// In each row the sent text starts with one line feed and ends with a single %. The line feed
// stands in for the file's own opening % line, CR LF inside the text is kept, and a closing % is
// added when the file has none. The literal after \xA5 is split because B is a hex digit and would
// otherwise be read as part of the escape.
std::vector<CutCase> cutCases() {
    return {
        {"framed by % with CR LF", "%\r\nO100(CUT)\r\nG01X10\r\nM30\r\n%\r\n",
         "\nO100(CUT)\r\nG01X10\r\nM30\r\n%", true, 100},
        {"without %", "O101\nG0X1\nM30\n", "\nO101\nG0X1\nM30\n%", true, 101},
        {"empty", "", "\n%", true, std::nullopt},
        // Only the first read is filtered: its 1023 blanks go, the other 977 are sent.
        {"2000 leading blanks", std::string(2000, ' ') + "%\nO102\nM30\n%",
         "\n" + std::string(977, ' ') + "%", true, std::nullopt},
        {"a leading 0x8A", "\x8A" "O103\nM30\n%", "\nO103\nM30\n%", true, 103},
        // 0xA5 is "%" only in its low seven bits: it ends nothing. The CNC refuses the byte.
        {"0xA5 inside", "O104(A\xA5" "B)\nM30\n%\nG0\n", "\nO104(A\xA5" "B)\nM30\n%", false, std::nullopt},
        {"two programs", "%\nO105\nM30\n%\nO106\nM30\n%\n", "\nO105\nM30\n%", true, 105},
        {"% in a comment", "O107(50% FEED)\nG1X1\nM30\n%", "\nO107(50%", true, 107},
    };
}

TEST_F(ProgADownloadTest, TheCncReceivesTheFileCutAtItsEndMark) {
    enum class Mode { Plain, Partial, BusyEveryThird };
    for (Mode mode : {Mode::Plain, Mode::Partial, Mode::BusyEveryThird}) {
        // Without this the fault of the mode before would still act, and BusyEveryThird would also
        // run with 3-byte blocks.
        sim_.clearFaults();
        if (mode == Mode::Partial)
            sim_.addFault({cncsim::FaultKind::Partial, cncsim::FaultScope::opcode(cncsim::op::Download3),
                           cncsim::FaultTrigger::always(), 3});
        if (mode == Mode::BusyEveryThird)
            sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Download3),
                           cncsim::FaultTrigger::everyNth(3)});
        // Summed over a whole mode, since a short file can be through before a third cnc_download3
        // call and then sees no busy answer.
        int busyAnswers = 0;
        for (const CutCase& c : cutCases()) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(static_cast<int>(mode)));
            sim_.resetStorage();
            sim_.clearJournal();
            const std::string file = writePc("cut.nc", c.file);
            const RetryInfo retry{3, 0};
            // A new relay for each case, so that the accepted and refused bytes and the counters
            // start from nothing.
            WireTap tap(port_);
            const int32_t rc = ::DownloadA(conn(tap.port()), 0, file.c_str(), &retry);
            const CommErrInfo e = lastErr();
            if (c.cncTakesIt) {
                EXPECT_EQ(rc, 1) << e.Message;
                EXPECT_EQ(tap.accepted(), c.sent);
                EXPECT_EQ(tap.refused(), "");
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(e.ErrKind, 1);
                EXPECT_EQ(e.MainCode, 5);
                // Everything up to the refused block was taken, and the block is the rest.
                EXPECT_EQ(tap.accepted() + tap.refused(), c.sent);
            }
            if (c.program) {
                EXPECT_TRUE(sim_.program(1, *c.program).has_value());
            }
            // The exact count also catches a program too many: in "two programs" O105 must be
            // there and O106 must not.
            EXPECT_EQ(sim_.programNumbers(1).size(), c.program ? 1u : 0u);
            const auto calls = transferCalls();
            // Has to be an ASSERT, because front() and back() on an empty vector are undefined.
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front(), "cnc_dwnstart3");
            EXPECT_EQ(calls.back(), "cnc_dwnend3");
            busyAnswers += tap.busyAnswers();
            if (mode == Mode::Partial && c.cncTakesIt) {
                // The CNC takes at most 3 bytes a call, so the rounded-down quotient is a lower
                // bound: the 16 bytes sent for O101 need at least 5 blocks. For the 2 bytes of the
                // empty file the bound is 0.
                EXPECT_GE(tap.blocks(), static_cast<int>(c.sent.size() / 3));
            }
        }
        if (mode == Mode::BusyEveryThird) {
            // Shows that the fault really fired; otherwise this mode would pass as a mere repeat
            // of Plain.
            EXPECT_GT(busyAnswers, 0);
        }
    }
}

// A limit of n allows n + 1 calls for one block. With 3 allowed, three busy answers leave the
// fourth call to succeed, while a fourth busy answer ends the download; both make 4 calls, so only
// the result tells them apart. No retry at all is written as -1, because 0 means no limit (see
// ABusyCncWithoutLimitRunsUntilCancelled).
TEST_F(ProgADownloadTest, TheRetryRuleCountsBusyAnswersInARow) {
    const std::string file = writePc("O1.nc", "O1\nG0X1\nM30\n%");
    struct Case {
        const char* what;
        int32_t retries;
        uint64_t busyInARow;
        bool ok;
        int downloadCalls;
    };
    for (const Case& c : {Case{"3 allowed, 4 busy", 3, 4, false, 4},
                          Case{"3 allowed, 3 busy", 3, 3, true, 4},
                          Case{"none allowed", -1, 1, false, 1}}) {
        SCOPED_TRACE(c.what);
        sim_.resetStorage();
        sim_.clearJournal();
        sim_.clearFaults();
        sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Download3),
                       cncsim::FaultTrigger::nextN(c.busyInARow)});
        const RetryInfo retry{c.retries, 1};
        EXPECT_EQ(::DownloadA(conn(), 0, file.c_str(), &retry), c.ok ? 1 : 0);
        const CommErrInfo e = lastErr();
        if (!c.ok) {
            EXPECT_EQ(e.ErrKind, 1);
            EXPECT_EQ(e.MainCode, 10);
            EXPECT_EQ(e.FuncCode, 214);
            EXPECT_EQ(e.UserFuncCode, 6);
        } else {
            // Busy answers that a retry overcame leave no error behind.
            EXPECT_EQ(e.ErrKind, 0) << e.Message;
        }
        EXPECT_EQ(calls("cnc_download3"), c.downloadCalls);
        EXPECT_EQ(transferCalls().back(), "cnc_dwnend3");
    }
}

TEST_F(ProgADownloadTest, TheRetryCountRestartsAfterEachAcceptedBlock) {
    // Blocks of 4 bytes; the relay answers blocks 1-3 and 5-7 busy itself.
    sim_.addFault({cncsim::FaultKind::Partial, cncsim::FaultScope::opcode(cncsim::op::Download3),
                   cncsim::FaultTrigger::always(), 4});
    const std::string file = writePc("O2.nc", "O2\nG0X1\nM30\n%");
    WireTap tap(port_);
    // The numbers count attempts, not pieces of the file. Attempt 4 delivers the first 4 bytes and
    // attempt 8 the next 4, so there are six busy answers in all but never more than three in a
    // row, which is just within the limit.
    tap.answerBusy({1, 2, 3, 5, 6, 7});
    const RetryInfo retry{3, 1};
    ASSERT_EQ(::DownloadA(conn(tap.port()), 0, file.c_str(), &retry), 1) << lastErr().Message;
    EXPECT_EQ(tap.busyAnswers(), 6);
    EXPECT_EQ(tap.accepted(), "\nO2\nG0X1\nM30\n%");
    EXPECT_EQ(sim_.program(1, 2), std::optional<std::string>("O2\nG0X1\nM30\n"));

    // The same with 4 in a row after the first block fails.
    sim_.resetStorage();
    sim_.clearJournal();
    WireTap tap2(port_);
    // Attempt 4 is accepted again, then 5 to 8 are busy: the fourth in a row exceeds the limit of
    // 3. The 4-byte fault is still set, so only the first block has arrived by then.
    tap2.answerBusy({1, 2, 3, 5, 6, 7, 8});
    EXPECT_EQ(::DownloadA(conn(tap2.port()), 0, file.c_str(), &retry), 0);
    EXPECT_EQ(lastErr().MainCode, 10);
    EXPECT_EQ(tap2.accepted(), "\nO2\n");
    EXPECT_EQ(transferCalls().back(), "cnc_dwnend3");
}

TEST_F(ProgADownloadTest, APcFileThatIsNotARegularFileFailsAtOnce) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a download that simply opened the path would hang instead of failing.
    const std::string fifo = pcPath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = pcPath("folder");
    qel::test::makeDirs(folder);
    struct Case {
        const char* what;
        std::string path;
        int16_t type;
        int32_t funcCode, libCode;
    };
    // Anything that exists but is no regular file gives 301 with EINVAL for both kinds. Only a
    // missing file differs by kind: 310 for a program, 301 for data. LibCode carries the errno
    // value in these cases.
    const Case cases[] = {
        {"a FIFO", fifo, 0, 301, EINVAL},
        {"a FIFO, data kind", fifo, 5, 301, EINVAL},
        {"a folder", folder, 0, 301, EINVAL},
        {"a device", "/dev/null", 0, 301, EINVAL},
        {"missing", pcPath("none.nc"), 0, 310, ENOENT},
        {"missing, data kind", pcPath("none.nc"), 5, 301, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.clearJournal();
        const RetryInfo retry{3, 1};
        EXPECT_EQ(::DownloadA(conn(), c.type, c.path.c_str(), &retry), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 2);
        EXPECT_EQ(e.FuncCode, c.funcCode);
        EXPECT_EQ(e.LibCode, c.libCode);
        EXPECT_STREQ(e.PcName, c.path.c_str());
        // Nothing was started or sent; the CNC side is ended all the same.
        EXPECT_EQ(transferCalls(), std::vector<std::string>{"cnc_dwnend3"});
    }
}

TEST_F(ProgADownloadTest, ADataKindIsSentAsItIs) {
    cncsim::Config cfg = sim_.config();
    // The starting content differs from the file, so finding the file's text afterwards proves
    // that it was replaced.
    cfg.setData(5, "G10L2P1X0\n");
    sim_.configure(cfg);
    const std::string file = writePc("offsets.txt", "%\nG10L2P1X1.5\nG10L2P2Y2\n%\n");
    const RetryInfo retry{3, 1};
    ASSERT_EQ(::DownloadA(conn(), 5, file.c_str(), &retry), 1) << lastErr().Message;
    // The two % lines frame the transfer and are not part of the stored data.
    EXPECT_EQ(sim_.data(5, 1), std::optional<std::string>("G10L2P1X1.5\nG10L2P2Y2\n"));
    EXPECT_EQ(transferCalls(),
              (std::vector<std::string>{"cnc_dwnstart3", "cnc_download3", "cnc_dwnend3"}));
}

}  // namespace
