// Every trigger of every fault kind, set through the test API and through the control
// port: a table of probes, each of which makes exactly one request (or connection) the
// fault applies to and tells whether the fault fired on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cncsim/control.h"
#include "cncsim/sim.h"
#include "noxlib32.h"
#include "noxproto/wire.h"
#include "testsupport/testenv.h"

using cncsim::FaultKind;
namespace proto = nox::proto;

namespace {

// A client of the wire without the library, for replies that are held back.
class RawSession {
public:
    explicit RawSession(uint16_t port) : fd_(qel::test::connectLoopback(port)) {}
    ~RawSession() {
        // A connect that failed leaves a negative descriptor, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time, perhaps after the system had given its
    // number to another connection.
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    bool send(uint16_t opcode, const std::string& payload) {
        proto::RequestHeader h;
        h.opcode = opcode;
        // Raised before use, so HELLO goes out as 1 and the next request as 2. The simulator ends
        // a connection whose numbers skip.
        h.sequence = ++sequence_;
        h.length = static_cast<uint32_t>(payload.size());
        char head[proto::kRequestHeaderSize];
        proto::encodeRequestHeader(h, head);
        return proto::sendMessage(fd_, head, sizeof head, payload, proto::Clock::now() + std::chrono::seconds(5))
                   .status == proto::IoStatus::Ok;
    }
    // Whether a reply (or the close) is waiting now.
    bool answered() const {
        pollfd p{fd_, POLLIN, 0};
        // A closed connection also makes the poll return, so a dropped session counts as answered.
        // The wait of up to 5 ms paces the loop in replyHeld as well.
        return ::poll(&p, 1, 5) > 0;
    }
    // Empty when the connection closes, the deadline passes, the header does not decode or the
    // body is cut short. The body is read so that the next reply starts at its header.
    std::optional<int16_t> reply() {
        char head[proto::kReplyHeaderSize];
        const auto deadline = proto::Clock::now() + std::chrono::seconds(5);
        if (proto::recvExact(fd_, head, sizeof head, deadline).status != proto::IoStatus::Ok) return std::nullopt;
        proto::ReplyHeader rh;
        if (!proto::decodeReplyHeader(head, rh)) return std::nullopt;
        std::string body(rh.length, '\0');
        if (rh.length && proto::recvExact(fd_, body.data(), rh.length, deadline).status != proto::IoStatus::Ok)
            return std::nullopt;
        return rh.rc;
    }
    // An empty reply does not compare equal to 0, so a lost connection makes this false too.
    bool hello() { return send(cncsim::op::Hello, proto::Writer().u16(1).u8(0).take()) && reply() == 0; }

private:
    int fd_ = -1;
    uint32_t sequence_ = 0;
};

struct Rig {
    // Has to stand before sim: members are built in the order they are declared, and sim's
    // initializer already calls clock.source().
    cncsim::ManualClock clock;
    cncsim::Sim sim;
    uint16_t port = 0;

    Rig() : sim(machine(), clock.source()) {
        // Stored before the start so that the first client finds it. The upload probe reads this
        // program and the main program probe selects it.
        sim.putProgram(1, 1, "O1(ONE)\nM30\n");
        port = sim.start();
    }
    static cncsim::Config machine() {
        cncsim::Config c;
        c.folder_memory = true;
        c.card_inserted = true;
        return c;
    }
    // A library connection, or 0 with its code in rc.
    uint16_t connect(int16_t& rc) {
        uint16_t h = 0;
        rc = cnc_allclibhndl3("127.0.0.1", port, 5, &h);
        return rc == 0 ? h : 0;
    }
    // Runs a call on a connection of its own; the call's code, or 1000 without a connection.
    int16_t onConnection(const std::function<int16_t(uint16_t)>& call) {
        int16_t rc = 0;
        const uint16_t h = connect(rc);
        // 1000 matches none of the codes the probes compare with, so a failed connect is not taken
        // for a fault that fired.
        if (h == 0) return 1000;
        const int16_t r = call(h);
        cnc_freelibhndl(h);
        return r;
    }
    // Whether the reply to one cnc_sysinfo is held back (a stall or a latency).
    bool replyHeld() {
        // The raw client can send its request and go on while the reply is held, where a library
        // call would block. Its destructor closes the connection on every way out.
        RawSession raw(port);
        if (!raw.hello() || !raw.send(cncsim::op::SysInfo, "")) {
            ADD_FAILURE() << "no session";
            return false;
        }
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Two ends are possible: the client has something to read, so nothing was held, or the
        // simulator reports a held session. Any held session counts, which is why settle has to
        // clear the earlier ones first.
        while (std::chrono::steady_clock::now() < guard) {
            if (raw.answered()) return false;
            for (const auto& s : sim.sessions())
                if (s.held) return true;
        }
        ADD_FAILURE() << "neither answered nor held";
        return false;
    }
    // Ends every session (a held one included) before the next probe.
    void settle() {
        // Without this a session still held from probe 1 could make probe 3 look as if the fault
        // had fired on it. Waiting for zero also keeps old sessions out of the next connect.
        sim.closeAllSessions();
        EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(10)));
    }
};

int16_t download(uint16_t h, const std::string& text, int32_t* accepted = nullptr) {
    // A start that fails returns its own code and leaves accepted untouched, so callers set it to
    // 0 first.
    if (int16_t rc = cnc_dwnstart3(h, 0); rc != 0) return rc;
    // len goes in as the size offered and comes back as the number of bytes taken. It is handed on
    // whatever the code was, because the Partial probe looks at the count alone.
    int32_t len = static_cast<int32_t>(text.size());
    const int16_t rc = cnc_download3(h, &len, text.data());
    if (accepted) *accepted = len;
    cnc_dwnend3(h);
    return rc;
}

struct KindCase {
    FaultKind kind;
    uint16_t op;  // the call the fault is aimed at; 0: every connection (global)
    // Handed to the fault as they are; their meaning depends on the kind. For Partial, value is
    // the number of bytes taken.
    int64_t value, value2;
    std::function<bool(Rig&)> fired;
};

std::vector<KindCase> kindCases() {
    using namespace cncsim;
    // Builds a probe for faults that show while connecting. The wanted code is captured by value
    // because the probe outlives this call, and a handle that was opened after all is given back.
    auto connectRc = [](int16_t want) {
        return [want](Rig& r) {
            int16_t rc = 0;
            if (const uint16_t h = r.connect(rc)) cnc_freelibhndl(h);
            return rc == want;
        };
    };
    // Builds a probe for faults that show in the code of one cnc_sysinfo, made on a fresh
    // connection.
    auto sysinfoRc = [](int16_t want) {
        return [want](Rig& r) {
            return r.onConnection([](uint16_t h) {
                       nox::SysInfo si{};
                       return cnc_sysinfo(h, &si);
                   }) == want;
        };
    };
    // Nine bytes, so the 4 that Partial lets through cannot be mistaken for a full download, which
    // reports 9.
    const std::string program = "\nO5\nM30\n%";
    return {
        {FaultKind::RefuseConnect, 0, 0, 0, connectRc(-16)},
        {FaultKind::CloseAfterAccept, 0, 0, 0, connectRc(-16)},
        {FaultKind::SessionLimit, 0, 0, 0, connectRc(-8)},
        {FaultKind::SeriesRefused, 0, 0, 0, connectRc(-15)},
        {FaultKind::Stall, op::SysInfo, 0, 0, [](Rig& r) { return r.replyHeld(); }},
        {FaultKind::Latency, op::SysInfo, 600000, 0, [](Rig& r) { return r.replyHeld(); }},
        {FaultKind::Drop, op::SysInfo, 0, 0, sysinfoRc(-16)},
        {FaultKind::CorruptReply, op::SysInfo, 0, 0, sysinfoRc(-17)},
        {FaultKind::Alarm, op::SysInfo, 0, 0, sysinfoRc(15)},
        {FaultKind::Emergency, op::SysInfo, 0, 0, sysinfoRc(16)},
        {FaultKind::Busy, op::Download3, 0, 0,
         [program](Rig& r) { return r.onConnection([&](uint16_t h) { return download(h, program); }) == 10; }},
        {FaultKind::Partial, op::Download3, 4, 0,
         [program](Rig& r) {
             int32_t accepted = 0;
             r.onConnection([&](uint16_t h) { return download(h, program, &accepted); });
             return accepted == 4;
         }},
        {FaultKind::StopDownload, op::Download3, 0, 0,
         [program](Rig& r) { return r.onConnection([&](uint16_t h) { return download(h, program); }) == -2; }},
        {FaultKind::TruncateUpload, op::Upload3, 0, 0,
         [](Rig& r) {
             std::string block;
             r.onConnection([&](uint16_t h) {
                 // Asks for program 1 alone, the one the rig stored. The cast keeps both returns
                 // of the lambda at the same type, which the deduced return type needs.
                 if (cnc_upstart3(h, 0, 1, 1) != 0) return int16_t{-1};
                 char buf[256];
                 int32_t room = sizeof buf;
                 const int16_t rc = cnc_upload3(h, &room, buf);
                 // room now holds the number of bytes received, so just that part of the buffer is
                 // copied.
                 if (rc == 0) block.assign(buf, static_cast<std::size_t>(room));
                 cnc_upend3(h);
                 return rc;
             });
             EXPECT_FALSE(block.empty());
             // A whole upload ends with the percent sign and a truncated one does not. The check
             // for an empty block keeps a failed upload from passing as truncated.
             return !block.empty() && block.back() != '%';
         }},
        {FaultKind::CardNotReady, op::RdMcdFInfo, 0, 0,
         [](Rig& r) {
             return r.onConnection([](uint16_t h) {
                        nox::McdFileEntry e{};
                        return cnc_rdmcdfinfo(h, 1, &e);
                    }) == 13;
         }},
        {FaultKind::Mode, op::PdfSlctMain, 0, 0,
         [](Rig& r) {
             return r.onConnection([](uint16_t h) { return cnc_pdf_slctmain(h, "//CNC_MEM/USER/PATH1/O1"); }) == 12;
         }},
        {FaultKind::PmcError, op::PmcRdPmcRng, 3, 4,
         [](Rig& r) {
             return r.onConnection([](uint16_t h) {
                        unsigned char buf[9];
                        return pmc_rdpmcrng(h, 9, 0, 0, 0, 9, buf);
                    }) == -16;
         }},
    };
}

// The text and the trigger of a row must mean the same, as one run of the suite uses the first and
// the other run the second.
struct TriggerRow {
    const char* text;  // as the control port takes it
    cncsim::FaultTrigger trigger;
    std::vector<bool> pattern;  // fired on probe 1 to 4; a timed trigger runs out after 2
};

// With every:2 the fault skips probe 1 and fires on 2 and 4. The limit of after is far above what
// four probes transfer, so it does not fire here. The timed row fires twice because the clock
// stands still until the test moves it.
const TriggerRow kRows[] = {
    {"always", cncsim::FaultTrigger::always(), {true, true, true, true}},
    {"next:2", cncsim::FaultTrigger::nextN(2), {true, true, false, false}},
    {"every:2", cncsim::FaultTrigger::everyNth(2), {false, true, false, true}},
    {"after:1000000000", cncsim::FaultTrigger::afterBytes(1000000000), {false, false, false, false}},
    {"for:1000", cncsim::FaultTrigger::forMs(1000), {true, true, false, false}},
};

class FaultTriggers : public qel::test::QelEnvTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FaultTriggers, EveryTriggerOfEveryKind) {
    const bool byControlPort = GetParam();
    const std::vector<KindCase> cases = kindCases();
    // Drain needs two calls to show; it has a test of its own.
    EXPECT_EQ(cases.size() + 1, 18u) << "a fault kind without a probe";
    for (const KindCase& k : cases) {
        for (const TriggerRow& row : kRows) {
            const std::string name = cncsim::faultKindName(k.kind);
            SCOPED_TRACE(name + " " + row.text);
            // A fresh rig for each pair of kind and trigger, so counts, clock and sessions start
            // from nothing.
            Rig rig;
            if (byControlPort) {
                // execute is called directly with one command line, such as trigger=next:2 value=4
                // value2=0 after the kind and scope. The server goes at the end of this block,
                // while the fault stays in the simulator for the probes.
                cncsim::ControlServer control(rig.sim);
                const std::string scope =
                    k.op ? "op:" + std::to_string(k.op) : std::string("global");
                const std::string reply =
                    control.execute("set " + name + " scope=" + scope + " trigger=" + row.text + " value=" +
                                    std::to_string(k.value) + " value2=" + std::to_string(k.value2));
                ASSERT_EQ(reply.substr(0, 6), "OK id=") << reply;
            } else {
                rig.sim.addFault({k.kind, k.op ? cncsim::FaultScope::opcode(k.op) : cncsim::FaultScope::global(),
                                  row.trigger, k.value, k.value2});
            }
            std::vector<bool> seen;
            for (int probe = 0; probe < 4; ++probe) {
                // Before the third probe the clock passes the 1000 ms of the timed row, so probes
                // 1 and 2 fall inside its time and 3 and 4 after it.
                if (probe == 2 && row.trigger.kind == cncsim::FaultTrigger::Kind::ForMs) {
                    rig.clock.advance(std::chrono::milliseconds(1001));
                    EXPECT_TRUE(rig.sim.faults().empty());  // run out, by the simulator's clock
                }
                seen.push_back(k.fired(rig));
                rig.settle();
            }
            // The whole pattern is compared at once, so a failure shows on which probes the fault
            // fired.
            EXPECT_EQ(seen, row.pattern);
        }
    }
}

// Runs the test twice: false sets the faults through the API, true through the control port.
INSTANTIATE_TEST_SUITE_P(ByApiAndByControlPort, FaultTriggers, ::testing::Bool());

class FaultClock : public qel::test::QelEnvTest {};

TEST_F(FaultClock, TheDrainFollowsTheSimulatorsClock) {
    cncsim::ManualClock clock;
    cncsim::Config cfg;
    // Small enough for one block to fill, so that the room for later blocks comes from draining
    // alone.
    cfg.capacity.receive_buffer = 4096;
    cncsim::Sim sim(cfg, clock.source());
    const uint16_t port = sim.start();
    sim.addFault({FaultKind::Drain, cncsim::FaultScope::opcode(cncsim::op::Download3),
                  cncsim::FaultTrigger::always(), 1000});
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    // Four bytes of program head and 4092 blanks make 4096, exactly the size of the receive
    // buffer. The later calls send from offset 4, which is blanks only.
    const std::string block = "\nO5\n" + std::string(4092, ' ');
    int32_t len = static_cast<int32_t>(block.size());
    EXPECT_EQ(cnc_download3(h, &len, block.data()), 0);
    EXPECT_EQ(len, 4096);
    // However long the machine takes, the buffer drains only as the clock moves.
    len = 10;
    // The buffer is full and the clock has not moved, so no byte fits and the call returns 10.
    EXPECT_EQ(cnc_download3(h, &len, block.data() + 4), 10);
    clock.advance(std::chrono::milliseconds(5));  // 5 bytes at 1000 bytes/s
    len = 10;
    // Room for 5 of the 10 bytes is enough for success: the call returns 0 and len tells how many
    // were taken. That is why len is set again before each call.
    EXPECT_EQ(cnc_download3(h, &len, block.data() + 4), 0);
    EXPECT_EQ(len, 5);
    // One second drains 1000 bytes, far more than the 10 offered next, so they are taken whole.
    clock.advance(std::chrono::seconds(1));
    len = 10;
    EXPECT_EQ(cnc_download3(h, &len, block.data() + 4), 0);
    EXPECT_EQ(len, 10);
    cnc_dwnend3(h);
    cnc_freelibhndl(h);
}

}  // namespace
