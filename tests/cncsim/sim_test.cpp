// The simulated CNC's own behaviour: journal, sessions, storage rules, fault bookkeeping and
// the wire checks it makes on every request.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "cncsim/sim.h"
#include "noxlib32.h"
#include "noxproto/wire.h"
#include "testsupport/testenv.h"

namespace proto = nox::proto;

namespace {

// Sends one raw request; returns the reply's rc, or 1000 when the connection closed
// without a reply.
int rawCall(int fd, uint16_t opcode, uint32_t sequence, const std::string& payload, uint32_t claimedLength) {
    // One deadline covers the send and both reads, so a simulator that neither answers nor closes
    // ends the helper after about five seconds instead of hanging the test.
    auto deadline = proto::Clock::now() + std::chrono::seconds(5);
    proto::RequestHeader h;
    h.opcode = opcode;
    h.sequence = sequence;
    // The header carries claimedLength and not payload.size(), so a test can announce bytes it
    // does not send. A caller that wants a valid request has to pass the real size, as the HELLO
    // call below does with 3.
    h.length = claimedLength;
    char head[proto::kRequestHeaderSize];
    proto::encodeRequestHeader(h, head);
    if (proto::sendMessage(fd, head, sizeof head, payload, deadline).status != proto::IoStatus::Ok) return 1000;
    char rhead[proto::kReplyHeaderSize];
    if (proto::recvExact(fd, rhead, sizeof rhead, deadline).status != proto::IoStatus::Ok) return 1000;
    proto::ReplyHeader rh;
    // 1001 sets a reply header that does not decode apart from 1000, where no full header came.
    if (!proto::decodeReplyHeader(rhead, rh)) return 1001;
    std::string body(rh.length, '\0');
    // The body is read and dropped so that the next call on this connection starts at a reply
    // header and not in the middle of this reply.
    if (rh.length) proto::recvExact(fd, body.data(), rh.length, deadline);
    return rh.rc;
}

// Asks for one more byte: a close gives true, while a stray byte gives Ok and so false. After a
// refusal this also checks that nothing follows the reply.
bool closedByPeer(int fd) {
    char b;
    auto r = proto::recvExact(fd, &b, 1, proto::Clock::now() + std::chrono::seconds(5));
    return r.status == proto::IoStatus::Closed;
}

// The payload is three bytes, two for the handle and one for the mode, which is the length the
// wire test claims for it.
std::string hello(uint16_t handle, uint8_t mode) { return proto::Writer().u16(handle).u8(mode).take(); }

// The library logs each connect: keep its log in a private folder.
class CncSim : public qel::test::QelEnvTest {
protected:
    // Waits (bounded) until a session of the simulator has a reply held back.
    static bool waitUntilHeld(const cncsim::Sim& sim) {
        // Each look takes the session list anew, since the reply becomes held on another thread
        // while the test waits here.
        auto isHeld = [&] {
            for (const auto& s : sim.sessions())
                if (s.held) return true;
            return false;
        };
        // The bound runs in real time, not by the simulator's clock, so it also ends when a test's
        // manual clock stands still.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!isHeld() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // One last look, so that a reply held just as the guard ran out still counts.
        return isHeld();
    }
};

}  // namespace

// Runs one library session with two calls that are refused on purpose, then reads the journal
// entry by entry. Opening with an access code costs two requests, hello and auth, so five library
// calls leave six entries.
TEST_F(CncSim, JournalRecordsEveryRequestAndNoCode) {
    cncsim::Config cfg;
    cfg.access_code = "7391";
    cncsim::Sim sim(cfg);
    uint16_t port = sim.start();
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndls("127.0.0.1", port, "7391", 5, &h), 0);
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    EXPECT_EQ(cnc_setpath(h, 9), 11);
    unsigned char buf[8];
    EXPECT_EQ(cnc_rdparam(h, 3201, 0, 6, buf), 3);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
    // The session is gone when the free returns: no waiting needed.
    EXPECT_TRUE(sim.sessions().empty());

    auto j = sim.journal();
    // This must stop the test, because the checks below index the entries and would read past the
    // end of a shorter journal.
    ASSERT_EQ(j.size(), 6u);
    std::vector<std::string> calls;
    for (const auto& e : j) {
        calls.push_back(e.call);
        // Call names and arguments of every entry are searched, so the code may not show up under
        // any request, not just under auth.
        EXPECT_EQ(e.call.find("7391"), std::string::npos);
        EXPECT_EQ(e.args.find("7391"), std::string::npos);
        EXPECT_EQ(e.session, j[0].session);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"hello", "auth", "cnc_setpath", "cnc_setpath", "cnc_rdparam",
                                               "cnc_freelibhndl"}));
    EXPECT_EQ(j[0].handle, h);
    EXPECT_EQ(j[0].args, "handle=" + std::to_string(h) + ",mode=1");
    EXPECT_EQ(j[1].args, "");
    // The auth entry has empty arguments but still counts the 32 bytes received: the journal tells
    // that something came without showing it.
    EXPECT_EQ(j[1].bytes_in, 32u);
    EXPECT_EQ(j[3].args, "path=9");
    EXPECT_EQ(j[3].rc, 11);
    EXPECT_EQ(j[4].args, "number=3201,axis=0,length=6");
    EXPECT_EQ(j[4].rc, 3);
    // The refused change to path 9 left the session on path 1, which the call before it had set.
    EXPECT_EQ(j[4].path, 1);

    sim.clearJournal();
    EXPECT_TRUE(sim.journal().empty());
}

// A failed check ends the connection, so each case opens its own. The cases in the table get a
// reply with -17 and then the close; the wrong magic after the loop gets the close alone.
TEST_F(CncSim, WireChecksCloseTheConnection) {
    cncsim::Sim sim;
    uint16_t port = sim.start();
    const uint16_t kSysInfo = static_cast<uint16_t>(proto::Op::SysInfo);
    const uint16_t kHello = static_cast<uint16_t>(proto::Op::Hello);
    struct Case {
        const char* name;
        bool handshake;
        uint16_t opcode;
        // With a handshake the HELLO takes sequence 1, so 2 is the next valid number and 5 leaves
        // a gap.
        uint32_t sequence;
        // Sent with an empty payload whatever it says. In the oversize case a simulator that
        // waited for 0x7FFFFFFF bytes would send no reply in time, and rawCall would return 1000
        // instead of -17.
        uint32_t claimed;
        int rc;
    } cases[] = {
        {"call before HELLO", false, kSysInfo, 1, 0, -17},
        {"unknown opcode", true, 0x7777, 2, 0, -17},
        {"sequence skipped", true, kSysInfo, 5, 0, -17},
        {"oversize, refused before reading", true, kSysInfo, 2, 0x7FFFFFFF, -17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = qel::test::connectLoopback(port);
        ASSERT_GE(fd, 0);
        if (c.handshake) {
            ASSERT_EQ(rawCall(fd, kHello, 1, hello(9, 0), 3), 0);
        }
        EXPECT_EQ(rawCall(fd, c.opcode, c.sequence, "", c.claimed), c.rc);
        EXPECT_TRUE(closedByPeer(fd));
        ::close(fd);
    }
    // A wrong magic: closed without a reply.
    int fd = qel::test::connectLoopback(port);
    ASSERT_GE(fd, 0);
    std::string junk = "GET / HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL turns a send on a closed connection into an error; without it a SIGPIPE could
    // end the whole test program.
    ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
    // The client may see the close before the simulator has dropped the session from its list, so
    // the count is waited for.
    EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(5)));
}

TEST_F(CncSim, StorageNamesAndFolders) {
    cncsim::Sim sim;
    // Pairs each path with whether putFile takes it. A name of 32 characters passes and one of 33
    // does not. The refused names hold a blank, a star, a semicolon, a backslash, a question mark
    // or bytes outside ASCII; an empty folder name and a single leading slash are refused too. The
    // last row shows that missing folders are made on the way.
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {"//CNC_MEM/USER/PATH1/O1", true},
        {"//CNC_MEM/USER/PATH1/" + std::string(32, 'A'), true},
        {"//CNC_MEM/USER/PATH1/" + std::string(33, 'A'), false},
        {"//CNC_MEM/USER/PATH1/A B", false},
        {"//CNC_MEM/USER/PATH1/A*B", false},
        {"//CNC_MEM/USER/PATH1/A;B", false},
        {"//CNC_MEM/USER/PATH1/A\\B", false},
        {"//CNC_MEM/USER/PATH1/A?", false},
        {"//CNC_MEM/USER/PATH1/\xC3\xA9", false},
        {"//CNC_MEM/USER//O1", false},
        {"/CNC_MEM/O1", false},
        {"//CNC_MEM/USER/NEW/SUB/FILE", true},
    };
    for (const auto& c : cases) EXPECT_EQ(sim.putFile(c.path, cncsim::FileData{"x", "", {}, {}, false}), c.ok) << c.path;
    // Folders are listed in order with a slash at the end. NEW comes from the last row of the
    // table.
    EXPECT_EQ(sim.list("//CNC_MEM/USER/"), (std::vector<std::string>{"LIBRARY/", "NEW/", "PATH1/"}));
    EXPECT_EQ(sim.list("//CNC_MEM/"), (std::vector<std::string>{"SYSTEM/", "USER/"}));
    EXPECT_TRUE(sim.file("//CNC_MEM/USER/NEW/SUB/FILE").has_value());
    // Removing the file leaves its folders in place: NEW is still in the list taken after
    // configure below.
    EXPECT_TRUE(sim.removeFile("//CNC_MEM/USER/NEW/SUB/FILE"));
    EXPECT_FALSE(sim.file("//CNC_MEM/USER/NEW/SUB/FILE").has_value());

    // Names are case-sensitive; only "O<n>" files are programs of the path.
    EXPECT_TRUE(sim.putFile("//CNC_MEM/USER/PATH1/o2", cncsim::FileData{"y", "", {}, {}, false}));
    EXPECT_TRUE(sim.putFile("//CNC_MEM/USER/PATH1/O012", cncsim::FileData{"y", "", {}, {}, false}));
    // Of the files now in PATH1 just O1 counts as a program: o2 has a small letter and O012 a
    // leading zero.
    EXPECT_EQ(sim.programNumbers(1), (std::vector<int32_t>{1}));

    cncsim::Config cfg;
    cfg.paths.resize(3);
    // Configuring a simulator that already holds files adds the folders of the new paths and keeps
    // what was stored, so NEW and PATH1 stay beside PATH2 and PATH3.
    sim.configure(cfg);
    EXPECT_EQ(sim.list("//CNC_MEM/USER/"), (std::vector<std::string>{"LIBRARY/", "NEW/", "PATH1/", "PATH2/", "PATH3/"}));
    EXPECT_TRUE(sim.putProgram(3, 5, "O5(C)"));
    // The text went in without a line end and comes back with one. The file's comment is taken
    // from the program text, brackets included.
    EXPECT_EQ(*sim.program(3, 5), "O5(C)\n");
    EXPECT_EQ(sim.file("//CNC_MEM/USER/PATH3/O5")->comment, "(C)");
    // Three paths are configured, so there is no path 4 to store into.
    EXPECT_FALSE(sim.putProgram(4, 5, "O5"));
}

TEST_F(CncSim, FaultBookkeeping) {
    // Declared before the simulator so that it is destroyed after it, as the simulator takes its
    // time from this clock.
    cncsim::ManualClock clock;
    cncsim::Sim sim({}, clock.source());
    uint16_t port = sim.start();
    // The count of two goes down only on requests in scope. The connect below does not use it up,
    // so the first two cnc_setpath calls get 15 and the third gets 0, while the latency fault
    // stays active beside it.
    auto a = sim.addFault({cncsim::FaultKind::Alarm, cncsim::FaultScope::opcode(cncsim::op::SetPath),
                           cncsim::FaultTrigger::nextN(2), 0});
    auto b = sim.addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::global(), cncsim::FaultTrigger::always(), 1});
    EXPECT_NE(a, b);
    EXPECT_EQ(sim.faults().size(), 2u);
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
    EXPECT_EQ(cnc_setpath(h, 1), 15);
    EXPECT_EQ(cnc_setpath(h, 1), 15);
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    EXPECT_EQ(sim.faults().size(), 1u);  // the spent one is gone
    // With the list empty again, the timed fault below can be seen to leave it without a call to
    // removeFault.
    sim.removeFault(b);
    EXPECT_TRUE(sim.faults().empty());

    // A timed fault fires for its time by the simulator's clock, then ends by itself.
    sim.addFault({cncsim::FaultKind::Alarm, cncsim::FaultScope::global(), cncsim::FaultTrigger::forMs(150), 0});
    EXPECT_EQ(cnc_setpath(h, 1), 15);
    // At 149 of 150 ms the fault still fires; one more millisecond reaches the end, which no
    // longer belongs to it. Time moves only through advance, so a slow machine cannot end the
    // fault early.
    clock.advance(std::chrono::milliseconds(149));
    EXPECT_EQ(cnc_setpath(h, 1), 15);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    EXPECT_TRUE(sim.faults().empty());

    // The listener comes back when the refusal ends.
    sim.addFault({cncsim::FaultKind::RefuseConnect, cncsim::FaultScope::global(), cncsim::FaultTrigger::always(), 0});
    uint16_t h2 = 0;
    EXPECT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h2), -16);
    // The next connect follows without a wait, so the listener has to be back when clearFaults
    // returns.
    sim.clearFaults();
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h2), 0);
    cnc_freelibhndl(h2);
    cnc_freelibhndl(h);
}

// Raw sockets look at the port from outside, because the library gives -16 both for a refused
// connect and for a lost session, and the test needs to see ECONNREFUSED itself.
TEST_F(CncSim, RefusalIsImmediateAndKeepsThePort) {
    cncsim::Sim sim;
    const uint16_t port = sim.start();
    auto rawConnect = [&](int& err) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // errno is saved before close, which may overwrite it. 0 stands for a connect that worked.
        err = r == 0 ? 0 : errno;
        ::close(fd);
        return r == 0;
    };
    // Also by a program that reuses addresses (a closed listener's connections may hold the
    // port against any other).
    auto bindFree = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A bind that works means the port was free to take. The socket is closed right after, so
        // the probe does not keep the port itself.
        bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    };
    // A refusal by a fault, and the CNC taken down and brought up again, which also closes
    // the sessions it has.
    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "down" : "refusing");
        // Each round starts with the acceptor busy on the listener (a connection just served).
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            uint16_t h = 0;
            ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
            cncsim::FaultId id = 0;
            if (down) {
                // down has ended the sessions by the time it returns, so the list is checked
                // without waiting and the next call on the old handle fails with -16.
                sim.down();
                EXPECT_TRUE(sim.sessions().empty());
                nox::SysInfo si{};
                EXPECT_EQ(cnc_sysinfo(h, &si), -16);
            } else {
                id = sim.addFault({cncsim::FaultKind::RefuseConnect, cncsim::FaultScope::global(),
                                   cncsim::FaultTrigger::always(), 0});
            }
            cnc_freelibhndl(h);
            int err = 0;
            EXPECT_FALSE(rawConnect(err));
            EXPECT_EQ(err, ECONNREFUSED);
            EXPECT_FALSE(bindFree());  // nobody else takes the port meanwhile
            if (down)
                sim.up();
            else
                sim.removeFault(id);
            // There is no wait after the reopening, so the listener has to take connections as
            // soon as up or removeFault returns. The connection is dropped at once and leaves the
            // acceptor work for the start of the next round.
            EXPECT_TRUE(rawConnect(err)) << err;
        }
        EXPECT_EQ(sim.port(), port);
    }
}

// A reply a latency fault holds back goes once the test releases it, long before the latency.
TEST_F(CncSim, ReleaseHeldSendsTheHeldReplyAtOnce) {
    cncsim::Sim sim;
    const uint16_t port = sim.start();
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 60, &h), 0);
    // Added after the connect, whose own requests would otherwise use up the single firing of a
    // global fault. The cnc_sysinfo call spends it, so the closing cnc_freelibhndl is not held.
    sim.addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::global(), cncsim::FaultTrigger::nextN(1), 50000});
    // The call blocks until its reply comes, so it needs a thread of its own while the test
    // releases the reply.
    auto call = std::async(std::launch::async, [h] {
        nox::SysInfo info{};
        return cnc_sysinfo(h, &info);
    });
    // Releasing before the request has arrived would find no reply to let go, so the hold must be
    // seen first.
    ASSERT_TRUE(waitUntilHeld(sim));
    sim.releaseHeld();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the reply stayed held";
    EXPECT_EQ(call.get(), 0);
    cnc_freelibhndl(h);
}

TEST_F(CncSim, CloseSessionAndStopWithOpenSessions) {
    cncsim::Sim sim;
    uint16_t port = sim.start();
    uint16_t h1 = 0, h2 = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 60, &h1), 0);
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 60, &h2), 0);
    auto sessions = sim.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0].ready);
    sim.closeSession(sessions[0].id);
    EXPECT_TRUE(sim.waitForSessionCount(1, std::chrono::seconds(5)));
    nox::SysInfo si{};
    // The order of the session list is not taken to be the order of connecting: the handle tells
    // which client lost its session. The other one makes the stalled call below.
    uint16_t closed = sessions[0].handle == h1 ? h1 : h2;
    EXPECT_EQ(cnc_sysinfo(closed, &si), -16);
    // A stall holds a session; stop ends it and itself within a bound (the client's own
    // time-out is far longer), and the held call fails.
    sim.addFault({cncsim::FaultKind::Stall, cncsim::FaultScope::global(), cncsim::FaultTrigger::always(), 0});
    // Atomic because the caller thread writes it; 1000 marks a call that has not returned.
    std::atomic<int> held{1000};
    std::thread caller([&] {
        nox::SysInfo info{};
        held = cnc_sysinfo(closed == h1 ? h2 : h1, &info);
    });
    ASSERT_TRUE(waitUntilHeld(sim));
    // stop runs on its own thread so that its duration can be bounded, and it starts only once the
    // stalled reply is really held.
    auto stopped = std::async(std::launch::async, [&] { sim.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "stop() did not end";
    stopped.wait();
    EXPECT_FALSE(sim.running());
    // After the join the call has returned, so the value read next is its final code.
    caller.join();
    EXPECT_EQ(held.load(), -16);
    cnc_freelibhndl(h1);
    cnc_freelibhndl(h2);
}
