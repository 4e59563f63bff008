// Faults set through the test API and through the control port, and the control port's
// other commands.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cncsim/control.h"
#include "cncsim/sim.h"
#include "noxlib32.h"
#include "testsupport/testenv.h"

using cncsim::FaultKind;

namespace {

// A line client of the control port.
class ControlClient {
public:
    // A failed connect is recorded, not reported as a test failure, because one test expects a
    // refusal.
    ControlClient(uint16_t port, const char* address = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~ControlClient() { ::close(fd_); }
    bool connected() const { return connected_; }

    // Sends a command; returns the reply's first line and fills `lines` with a list's lines.
    std::string command(const std::string& cmd, std::vector<std::string>* lines = nullptr) {
        std::string out = cmd + "\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process.
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "send failed";
        std::string first = line();
        // The number after "OK " says how many lines follow: "OK 4" reads four more. "OK id=1"
        // parses as 0 and a bare "OK" has no trailing space, so neither waits for more. Lines are
        // appended, so a caller that reuses its vector clears it first.
        if (lines && first.rfind("OK ", 0) == 0) {
            int n = std::atoi(first.c_str() + 3);
            for (int i = 0; i < n; ++i) lines->push_back(line());
        }
        return first;
    }
    // Looks in `buf_` before touching the socket, because one recv may bring several lines: "OK
    // 1\n1 alarm\n" answers two calls. Waits up to 5 seconds for each piece of data. Failures come
    // back as the texts "timeout" and "closed", so a failed comparison prints the cause.
    std::string line() {
        std::string l;
        for (;;) {
            std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return "timeout";
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return "closed";
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    // Received bytes not yet returned as a line; they carry over to the next call.
    std::string buf_;
};

// Runs a simulated CNC and its control port together, so a test can change the simulator from one
// side and watch the effect through the library, the simulator's own API or the control port.
class ControlTest : public qel::test::QelEnvTest {
public:
    void SetUp() override {
        QelEnvTest::SetUp();
        cncsim::Config cfg;
        cfg.folder_memory = true;
        cfg.card_inserted = true;
        cfg.access_code = "7391";
        sim = std::make_unique<cncsim::Sim>(cfg, clock.source());
        // Stored before the start, so program 1 is there for the first session. Its text is 12
        // bytes, the figure the storage listing is checked against.
        sim->putProgram(1, 1, "O1(ONE)\nM30\n");
        port = sim->start();
        cncsim::ControlServer::Hooks hooks;
        // Counts its calls and empties the storage, so a test can tell that the reset command
        // reached the hook and what it left behind.
        hooks.reset = [this] {
            ++resets;
            sim->resetStorage();
        };
        control = std::make_unique<cncsim::ControlServer>(*sim, hooks);
        controlPort = control->start();
    }
    // Undoes SetUp in reverse: the control port goes first because its commands act on the
    // simulator, and the base class goes last.
    void TearDown() override {
        control->stop();
        sim->stop();
        QelEnvTest::TearDown();
    }
    // Returns 0 when the connection fails, since `h` starts at 0, and hands out the library's code
    // if asked. The 1 is the time-out in seconds that the stall case runs into.
    uint16_t connect(int16_t* rc = nullptr) {
        uint16_t h = 0;
        int16_t r = cnc_allclibhndls("127.0.0.1", port, "7391", 1, &h);
        if (rc) *rc = r;
        return h;
    }

    // Declared before `sim`, which is built with its source: members are destroyed in reverse
    // order, so the clock outlives the simulator. The control server, declared after the
    // simulator, goes before it.
    cncsim::ManualClock clock;  // the drain and the timed faults follow it
    std::unique_ptr<cncsim::Sim> sim;
    std::unique_ptr<cncsim::ControlServer> control;
    uint16_t port = 0, controlPort = 0;
    int resets = 0;
};

// Sends `text` as one block and returns the code of that block, not of the closing call. `len`
// goes in as the bytes offered and comes out as the bytes accepted. A failed start returns at once
// and leaves `accepted` untouched; after a failed block the download is still ended.
int16_t downloadRc(uint16_t h, const std::string& text, int32_t* accepted = nullptr) {
    if (int16_t rc = cnc_dwnstart3(h, 0); rc != 0) return rc;
    int32_t len = static_cast<int32_t>(text.size());
    int16_t rc = cnc_download3(h, &len, text.data());
    if (accepted) *accepted = len;
    cnc_dwnend3(h);
    return rc;
}

}  // namespace

// Runs each row twice, with the fault set through the API and then through the control port, and
// expects the same symptom at the library both times.
TEST_F(ControlTest, EveryFaultByApiAndByControlPort) {
    // Faults that would also hit the handshake are aimed at cnc_sysinfo.
    const uint16_t kSysInfo = cncsim::op::SysInfo;
    // One fault and the symptom it must cause. `name` is both the control port's word and the
    // expected `faultKindName`; what `value` and `value2` mean depends on the kind. An `op` of 0,
    // the default, gives the fault global scope. The checks capture nothing and take the fixture
    // as an argument.
    struct Case {
        const char* name;
        FaultKind kind;
        int64_t value, value2;
        std::function<void(ControlTest&)> check;
        uint16_t op = 0;
    } cases[] = {
        {"refuse", FaultKind::RefuseConnect, 0, 0,
         [](ControlTest& t) {
             int16_t rc = 0;
             t.connect(&rc);
             EXPECT_EQ(rc, -16);
         }},
        {"close_after_accept", FaultKind::CloseAfterAccept, 0, 0,
         [](ControlTest& t) {
             int16_t rc = 0;
             t.connect(&rc);
             EXPECT_EQ(rc, -16);
         }},
        {"session_limit", FaultKind::SessionLimit, 0, 0,
         [](ControlTest& t) {
             int16_t rc = 0;
             t.connect(&rc);
             EXPECT_EQ(rc, -8);
         }},
        {"series", FaultKind::SeriesRefused, 0, 0,
         [](ControlTest& t) {
             int16_t rc = 0;
             t.connect(&rc);
             EXPECT_EQ(rc, -15);
         }},
        {"stall", FaultKind::Stall, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             nox::SysInfo si{};
             EXPECT_EQ(cnc_sysinfo(h, &si), -16);  // the 1-second time-out
             cnc_freelibhndl(h);
         },
         kSysInfo},
        {"latency", FaultKind::Latency, 200, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             nox::SysInfo si{};
             // Measured on the real steady clock, since the fixture's manual clock does not move
             // by itself. 200 ms stays well below the 1-second time-out, so the call still
             // succeeds.
             auto start = std::chrono::steady_clock::now();
             EXPECT_EQ(cnc_sysinfo(h, &si), 0);
             EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
             cnc_freelibhndl(h);
         },
         kSysInfo},
        {"drop", FaultKind::Drop, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             nox::SysInfo si{};
             EXPECT_EQ(cnc_sysinfo(h, &si), -16);
             cnc_freelibhndl(h);
         },
         kSysInfo},
        {"corrupt", FaultKind::CorruptReply, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             nox::SysInfo si{};
             // A corrupt reply has its own code, -17, apart from the -16 of a dropped or timed-out
             // one.
             EXPECT_EQ(cnc_sysinfo(h, &si), -17);
             cnc_freelibhndl(h);
         },
         kSysInfo},
        {"busy", FaultKind::Busy, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             EXPECT_EQ(downloadRc(h, "\nO5\nM30\n%"), 10);
             cnc_freelibhndl(h);
         }},
        {"partial", FaultKind::Partial, 4, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             int32_t accepted = 0;
             EXPECT_EQ(downloadRc(h, "\nO5\nM30\n%", &accepted), 0);
             // The text has 9 bytes and the first 4, "\nO5\n", are taken. The call still returns
             // 0, so a sender has to look at the length to know where to go on.
             EXPECT_EQ(accepted, 4);
             cnc_freelibhndl(h);
         }},
        {"drain", FaultKind::Drain, 1, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
             // 4 bytes of text and 4092 blanks make a block of 4096 bytes. It is accepted whole,
             // and the 10 bytes offered next are then refused.
             std::string block = "\nO5\n" + std::string(4092, ' ');
             int32_t len = static_cast<int32_t>(block.size());
             EXPECT_EQ(cnc_download3(h, &len, block.data()), 0);
             len = 10;
             // At 1 byte/s and a clock that does not move, nothing has drained.
             EXPECT_EQ(cnc_download3(h, &len, block.data()), 10);
             cnc_dwnend3(h);
             cnc_freelibhndl(h);
         }},
        {"stop_download", FaultKind::StopDownload, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             EXPECT_EQ(downloadRc(h, "\nO5\nM30\n%"), -2);
             cnc_freelibhndl(h);
         }},
        {"truncate_upload", FaultKind::TruncateUpload, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             // An ASSERT here leaves just the lambda; the row's clean-up in the loop below still
             // runs.
             ASSERT_EQ(cnc_upstart3(h, 0, 1, 1), 0);
             char buf[256];
             int32_t room = sizeof buf;
             ASSERT_EQ(cnc_upload3(h, &room, buf), 0);
             EXPECT_EQ(std::string(buf, static_cast<std::size_t>(room)), "%\nO1(ONE)\nM30\n");
             // The call overwrote `room` with the number of bytes delivered, 14 here, so it is set
             // back to the buffer size before the next one. That next call fails where the closing
             // "%" would be due.
             room = sizeof buf;
             EXPECT_EQ(cnc_upload3(h, &room, buf), -2);
             cnc_upend3(h);
             cnc_freelibhndl(h);
         }},
        {"alarm", FaultKind::Alarm, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             EXPECT_EQ(cnc_setpath(h, 1), 15);
             cnc_freelibhndl(h);
         }},
        {"emergency", FaultKind::Emergency, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             EXPECT_EQ(cnc_setpath(h, 1), 16);
             cnc_freelibhndl(h);
         }},
        {"card_not_ready", FaultKind::CardNotReady, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             nox::McdFileEntry e{};
             // The configuration has a card inserted, so the 13 comes from the fault and not from
             // an empty slot.
             EXPECT_EQ(cnc_rdmcdfinfo(h, 1, &e), 13);
             cnc_freelibhndl(h);
         }},
        {"mode", FaultKind::Mode, 0, 0,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             EXPECT_EQ(cnc_pdf_slctmain(h, "//CNC_MEM/USER/PATH1/O1"), 12);
             cnc_freelibhndl(h);
         }},
        {"pmc_error", FaultKind::PmcError, 3, 4,
         [](ControlTest& t) {
             uint16_t h = t.connect();
             unsigned char buf[9];
             // The code is -16, the same as for a lost connection. The fault's two values, 3 and
             // 4, come back as the error details, and the later cnc_sysinfo shows that the
             // connection survived.
             EXPECT_EQ(pmc_rdpmcrng(h, 9, 0, 0, 0, 9, buf), -16);
             nox::Detail d{};
             EXPECT_EQ(pmc_getdtailerr(h, &d), 0);
             EXPECT_EQ(d.err_no, 3);
             EXPECT_EQ(d.err_dtno, 4);
             nox::SysInfo si{};
             EXPECT_EQ(cnc_sysinfo(h, &si), 0);  // the connection stays
             cnc_freelibhndl(h);
         }},
    };
    ControlClient cc(controlPort);
    ASSERT_TRUE(cc.connected());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cncsim::faultKindName(c.kind), c.name);
        const auto scope = c.op ? cncsim::FaultScope::opcode(c.op) : cncsim::FaultScope::global();
        // The text names cnc_sysinfo outright because that is the one opcode the table uses; a row
        // with another opcode needs its own name here.
        const std::string scopeText = c.op ? "op:cnc_sysinfo" : "global";
        // By the test API.
        sim->addFault({c.kind, scope, cncsim::FaultTrigger::always(), c.value, c.value2});
        c.check(*this);
        // The fault goes first, then the sessions, and the wait for zero keeps leftovers of this
        // run out of the next one.
        sim->clearFaults();
        sim->closeAllSessions();  // a stalled session waits for that
        EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
        // By the control port.
        std::string cmd = std::string("set ") + c.name + " scope=" + scopeText + " trigger=always value=" +
                          std::to_string(c.value) + " value2=" + std::to_string(c.value2);
        // Ids keep counting from row to row, so the number is not compared here, and the list line
        // below is searched for its text after the id.
        EXPECT_EQ(cc.command(cmd).substr(0, 6), "OK id=");
        std::vector<std::string> faults;
        ASSERT_EQ(cc.command("list", &faults), "OK 1");
        EXPECT_NE(faults[0].find(std::string(" ") + c.name + " scope=" + scopeText + " trigger=always"),
                  std::string::npos);
        c.check(*this);
        EXPECT_EQ(cc.command("clear all"), "OK");
        sim->closeAllSessions();
        EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
        // Cleared through the control port, checked through the API: both work on the same faults.
        EXPECT_TRUE(sim->faults().empty());
    }
}

TEST_F(ControlTest, ScopesTriggersAndRefusals) {
    ControlClient cc(controlPort);
    ASSERT_TRUE(cc.connected());
    EXPECT_EQ(cc.command("set alarm scope=op:cnc_setpath trigger=next:2"), "OK id=1");
    EXPECT_EQ(cc.command("set emergency scope=op:17 trigger=every:3"), "OK id=2");  // 17 = cnc_sysinfo
    EXPECT_EQ(cc.command("set busy scope=path:2 trigger=for:60000"), "OK id=3");
    EXPECT_EQ(cc.command("set drop scope=session:99 trigger=after:100"), "OK id=4");
    std::vector<std::string> faults;
    ASSERT_EQ(cc.command("list", &faults), "OK 4");
    EXPECT_EQ(faults[0], "1 alarm scope=op:cnc_setpath trigger=next:2 value=0 value2=0");
    // Set by number, listed by name; values that were not given are listed as 0.
    EXPECT_EQ(faults[1], "2 emergency scope=op:cnc_sysinfo trigger=every:3 value=0 value2=0");
    EXPECT_EQ(faults[2], "3 busy scope=path:2 trigger=for:60000 value=0 value2=0");
    EXPECT_EQ(faults[3], "4 drop scope=session:99 trigger=after:100 value=0 value2=0");
    uint16_t h = connect();
    // next:2 covers two matching calls, so the third succeeds and the fault is used up.
    EXPECT_EQ(cnc_setpath(h, 1), 15);
    EXPECT_EQ(cnc_setpath(h, 1), 15);
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    EXPECT_EQ(cc.command("clear 2"), "OK");
    faults.clear();
    // Of four faults, the alarm is spent and number 2 is cleared, which leaves 3 and 4.
    EXPECT_EQ(cc.command("list", &faults), "OK 2");  // the spent one is gone too

    // Each entry breaks a different rule: no command, an unknown one, a missing argument, an
    // unknown kind, function or key, path 0, or a value that is not a whole number. All go over
    // one connection, which must stay usable after every refusal.
    for (const char* bad : {"", "bogus", "set", "set nosuch", "set busy scope=op:cnc_nosuch", "set busy scope=path:0",
                            "set busy trigger=next:x", "set busy value=1.5", "set busy colour=red", "clear",
                            "clear x", "journal x"})
        EXPECT_EQ(cc.command(bad).substr(0, 4), "ERR ") << bad;
    cnc_freelibhndl(h);

    // A folder scope: the listings of that one folder are refused, by their counts and their
    // pages; its parent and its sibling list.
    ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH2/"));
    EXPECT_EQ(cc.command("clear all"), "OK");
    // Id 5 follows 4: clearing does not restart the numbering, and the refused commands above used
    // up no ids.
    EXPECT_EQ(cc.command("set alarm scope=folder://CNC_MEM/USER/PATH1/"), "OK id=5");
    faults.clear();
    ASSERT_EQ(cc.command("list", &faults), "OK 1");
    EXPECT_EQ(faults[0], "5 alarm scope=folder://CNC_MEM/USER/PATH1/ trigger=always value=0 value2=0");
    h = connect();
    // Asks for the folder's counts and for one entry of its page, and returns both codes. `rq`
    // starts zeroed and the copy stops one byte short, so the path stays terminated.
    auto listing = [&](const char* folder) {
        NOX_REC(DirBCounts) counts{};
        const int16_t countsRc = cnc_rdpdf_subdirn(h, folder, &counts);
        NOX_REC(DirBRequest) rq{};
        std::strncpy(rq.Path, folder, sizeof rq.Path - 1);
        rq.ListType = 1;
        int16_t n = 1;
        NOX_REC(DirBEntry) entry{};
        return std::make_pair(countsRc, cnc_rdpdf_alldir(h, &n, &rq, &entry));
    };
    using Rc = std::pair<int16_t, int16_t>;
    EXPECT_EQ(listing("//CNC_MEM/USER/PATH1/"), Rc(15, 15));
    EXPECT_EQ(listing("//CNC_MEM/USER/"), Rc(0, 0));
    // This folder was just made and is empty, so only the code of its counts is compared.
    EXPECT_EQ(listing("//CNC_MEM/USER/PATH2/").first, 0);
    // A call that names no folder is not touched by the folder's fault.
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    cnc_freelibhndl(h);
    EXPECT_EQ(cc.command("set alarm scope=folder:").substr(0, 4), "ERR ");

    // An endless line is refused and the connection closed.
    ControlClient flood(controlPort);
    std::string junk(5000, 'x');
    ASSERT_EQ(::send(flood.fd(), junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
    EXPECT_EQ(flood.line(), "ERR line too long");
    EXPECT_EQ(flood.line(), "closed");
}

TEST_F(ControlTest, SessionsJournalStorageResetWithoutTheCode) {
    ControlClient cc(controlPort);
    uint16_t h = connect();
    ASSERT_NE(h, 0);
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    std::vector<std::string> sessions, journal, storage;
    ASSERT_EQ(cc.command("sessions", &sessions), "OK 1");
    EXPECT_NE(sessions[0].find(" handle=" + std::to_string(h) + " path=1 ready=1 transfer=none requests=3"),
              std::string::npos)
        << sessions[0];
    // The newest two entries, oldest first: the log-in, then the path call.
    ASSERT_EQ(cc.command("journal 2", &journal), "OK 2");
    EXPECT_NE(journal[0].find(" auth() rc=0"), std::string::npos) << journal[0];
    EXPECT_NE(journal[1].find(" cnc_setpath(path=1) rc=0 detail=0,0 in=2 out=0"), std::string::npos) << journal[1];
    ASSERT_EQ(cc.command("storage", &storage), "OK 2");
    // The 12 bytes are the one program stored in SetUp. The card is inserted but holds nothing,
    // hence the zeros below.
    EXPECT_EQ(storage[0], "CNC_MEM folders=4 files=1 bytes=12");
    EXPECT_EQ(storage[1], "MEMCARD folders=0 files=0 bytes=0");
    journal.clear();
    // Three entries, matching requests=3 above: the control port's own commands are not
    // journalled.
    ASSERT_EQ(cc.command("journal", &journal), "OK 3");
    for (const auto& l : journal) EXPECT_EQ(l.find("7391"), std::string::npos);
    for (const auto& l : sessions) EXPECT_EQ(l.find("7391"), std::string::npos);

    EXPECT_EQ(cc.command("set alarm"), "OK id=1");
    // Clears more than the hook does: the sessions, faults and journal go as well. The hook has
    // run by the time "OK" arrives, so its count can be checked at once.
    EXPECT_EQ(cc.command("reset"), "OK");
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(sim->sessions().empty());
    EXPECT_TRUE(sim->faults().empty());
    EXPECT_TRUE(sim->journal().empty());
    EXPECT_TRUE(sim->programNumbers(1).empty());
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(h, &si), -16);  // its session was closed
    cnc_freelibhndl(h);

    // Down: its session closed and connections refused, the storage kept; up: on its port.
    h = connect();
    ASSERT_NE(h, 0);
    // The reset removed program 1, so finding exactly {2} after "up" shows that the storage was
    // neither lost nor filled afresh.
    ASSERT_TRUE(sim->putProgram(1, 2, "O2\nM30\n"));
    EXPECT_EQ(cc.command("down"), "OK");
    EXPECT_EQ(cnc_sysinfo(h, &si), -16);
    cnc_freelibhndl(h);
    int16_t rc = 0;
    EXPECT_EQ(connect(&rc), 0);
    EXPECT_EQ(rc, -16);
    EXPECT_EQ(cc.command("up"), "OK");
    h = connect();
    EXPECT_NE(h, 0);
    EXPECT_EQ(sim->programNumbers(1), std::vector<int32_t>{2});
    cnc_freelibhndl(h);
    // `connect` keeps using the port saved in SetUp, so the simulator has to come back on the same
    // one.
    EXPECT_EQ(sim->port(), port);
}

TEST_F(ControlTest, ListensOnLoopbackOnly) {
    ControlClient ok(controlPort, "127.0.0.1");
    EXPECT_TRUE(ok.connected());
    ControlClient other(controlPort, "127.0.0.2");
    EXPECT_FALSE(other.connected());
    // The reply is delivered before the connection closes, so a client can tell an accepted stop
    // from a lost connection. TearDown still calls `stop()` afterwards.
    EXPECT_EQ(ok.command("stop"), "OK");
    EXPECT_EQ(ok.line(), "closed");
}
