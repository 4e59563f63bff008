// Connection, access code, handle table, failures and identity calls of the CNC library
// against the in-process simulated CNC.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "noxproto/wire.h"
#include "simfixture.h"
#include "testsupport/testenv.h"

using namespace noxtest;
using cncsim::Fault;
using cncsim::FaultKind;
using cncsim::FaultScope;
using cncsim::FaultTrigger;

namespace {

// Runs the CNC library's calls against a simulated CNC and checks return codes, error details and
// what is left open afterwards. Most tests follow one path: restart the simulator if a special
// configuration is needed, open a handle, perhaps add a fault, make the calls, then free the
// handle. When opening itself fails there is no handle, so the error detail is read through handle
// 0; later failures are read through the handle they happened on. The relay and the request
// splitter serve the one test that looks at raw bytes. The last test uses neither the shared
// fixture nor its simulator: it loads the library by path and starts a simulator of its own.
std::string text(const char* field, std::size_t n) { return std::string(field, n); }

// Only the difference between two results has a meaning. The loop also counts the "." and ".."
// entries and the descriptor that opendir itself holds, so a process with 5 open descriptors gets
// 8. A failed opendir gives -1, which no real count can equal.
int openFdCount() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (::readdir(d)) ++n;
    ::closedir(d);
    return n;
}

// A loopback relay that records every byte in both directions (one connection).
class RecordingRelay {
public:
    // Binding with port 0 lets the kernel choose a free port, and getsockname reads the choice
    // back. The thread starts last because run() uses listen_ and target_, and because port() must
    // be valid before a client can be pointed here.
    explicit RecordingRelay(uint16_t target) : target_(target) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The join comes first because run() may still be polling or accepting on listen_. After an
    // earlier wait() the thread is no longer joinable and only the close remains.
    ~RecordingRelay() {
        if (thread_.joinable()) thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    // Returns once the relayed connection has ended. The client side must be closed first,
    // otherwise this blocks until the relay's own idle timeout expires.
    void wait() {
        if (thread_.joinable()) thread_.join();
    }
    // The relay thread appends to these without a lock, so read them only after wait() has
    // returned; the join makes all its writes visible.
    std::string toServer, toClient;

private:
    void run() {
        // Polling before accept limits the wait to 5 s. Without it a test that never connects
        // would hang in the join.
        pollfd lp{listen_, POLLIN, 0};
        if (::poll(&lp, 1, 5000) <= 0) return;
        int client = ::accept(listen_, nullptr, nullptr);
        int server = qel::test::connectLoopback(target_);
        if (client < 0 || server < 0) return;
        char buf[4096];
        // Each round waits up to 5 s for either side, and the number of rounds is capped, so the
        // thread ends even if neither peer closes.
        for (int rounds = 0; rounds < 10000; ++rounds) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 5000) <= 0) break;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                // Hang-up and error events also lead to recv, which first hands over bytes still
                // queued and only then reports the end. Testing POLLIN alone could miss a close.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                // Zero is an orderly close and a negative value an error. Either one ends the
                // relay for both directions.
                if (n <= 0) {
                    closed = true;
                    break;
                }
                (i == 0 ? toServer : toClient).append(buf, static_cast<std::size_t>(n));
                ::send(i == 0 ? server : client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
            if (closed) break;
        }
        ::close(client);
        ::close(server);
    }
    uint16_t target_;
    uint16_t port_ = 0;
    int listen_ = -1;
    std::thread thread_;
};

// Splits a recorded request stream into whole messages (header + payload).
std::vector<std::pair<nox::proto::RequestHeader, std::string>> splitRequests(const std::string& s) {
    std::vector<std::pair<nox::proto::RequestHeader, std::string>> out;
    std::size_t pos = 0;
    // The subtraction is unsigned but cannot wrap: pos only advances by a total already found to
    // fit in the rest of the string.
    while (s.size() - pos >= nox::proto::kRequestHeaderSize) {
        nox::proto::RequestHeader h;
        if (!nox::proto::decodeRequestHeader(s.data() + pos, h)) break;
        std::size_t total = nox::proto::kRequestHeaderSize + h.length;
        // A message cut off at the end of the recording is dropped, not returned in part.
        if (s.size() - pos < total) break;
        out.emplace_back(h, s.substr(pos, total));
        pos += total;
    }
    return out;
}

}  // namespace

TEST_F(SimTest, PathsIdentityAndOptions) {
    cncsim::Config cfg;
    // The two paths get different values in each identity field, so an answer taken from the wrong
    // path shows up.
    cfg.paths.resize(2);
    cfg.paths[0].cnc_type = "GL";
    cfg.paths[0].mt_type = " M";
    cfg.paths[0].addinfo = 0x0201;
    cfg.paths[0].axes = 4;
    cfg.paths[1].cnc_type = "VK";
    cfg.paths[1].mt_type = " T";
    cfg.paths[1].addinfo = 0x0400;
    cfg.option_bits = 0x45;
    restart(cfg);
    uint16_t h = connect();

    // The rows depend on their order, since each continues from the path the row before left
    // selected. Selecting 3 on this two-path machine gives 11 and keeps the earlier selection,
    // which is why the last row still expects "VK" from the 2 before it.
    struct Case {
        int16_t set;
        int16_t rc;
        const char* type;  // of the path selected afterwards
    } cases[] = {{0, 0, "GL"}, {1, 0, "GL"}, {2, 0, "VK"}, {3, 11, "VK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(cnc_setpath(h, c.set), c.rc);
        nox::SysInfo si{};
        ASSERT_EQ(cnc_sysinfo(h, &si), 0);
        EXPECT_EQ(text(si.cnc_type, 2), c.type);
    }
    ASSERT_EQ(cnc_setpath(h, 1), 0);
    nox::SysInfo si{};
    ASSERT_EQ(cnc_sysinfo(h, &si), 0);
    EXPECT_EQ(si.addinfo, 0x0201);
    EXPECT_EQ(text(si.mt_type, 2), " M");
    // The axis count travels as two characters padded on the left, so 4 arrives as " 4".
    EXPECT_EQ(text(si.axes, 2), " 4");
    ASSERT_EQ(cnc_setpath(h, 2), 0);
    ASSERT_EQ(cnc_sysinfo(h, &si), 0);
    // Only the lowest bit is compared here: 0x0201 on path 1 has it set, 0x0400 on path 2 does
    // not.
    EXPECT_EQ(si.addinfo & 1, 0);
    EXPECT_EQ(text(si.mt_type, 2), " T");

    nox::SysInfoEx ex{};
    ASSERT_EQ(cnc_sysinfo_ex(h, &ex), 0);
    int16_t atOffset14 = 0;
    // Reading by byte offset instead of by member pins the binary layout of the structure. A field
    // inserted or resized before offset 14 would move the path count of 2 and fail here. The
    // memcpy avoids an unaligned or wrongly typed access.
    std::memcpy(&atOffset14, reinterpret_cast<const char*>(&ex) + 14, 2);
    EXPECT_EQ(atOffset14, 2);
    EXPECT_EQ(ex.max_path, 15);

    int32_t reserved = -1, bits = 0;
    ASSERT_EQ(cnc_getnoxapi1opt(h, &reserved, &bits), 0);
    EXPECT_EQ(bits, 0x45);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

TEST_F(SimTest, DefaultMachineIdentity) {
    uint16_t h = connect();
    nox::SysInfo si{};
    ASSERT_EQ(cnc_sysinfo(h, &si), 0);
    EXPECT_EQ(text(si.cnc_type, 2), "8 ");
    EXPECT_EQ(text(si.mt_type, 2), " M");
    nox::SysInfoEx ex{};
    ASSERT_EQ(cnc_sysinfo_ex(h, &ex), 0);
    EXPECT_EQ(ex.ctrl_path, 1);
    int32_t bits = 0;
    // The first output pointer may be null when the caller only wants the option bits.
    ASSERT_EQ(cnc_getnoxapi1opt(h, nullptr, &bits), 0);
    EXPECT_EQ(bits, 1);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, AccessCode) {
    // When the simulator has a code, a missing, wrong or empty code gives 7. When it has none, any
    // code offered is ignored and the connection succeeds.
    struct Case {
        const char* simCode;
        bool withCode;
        const char* code;
        int16_t rc;
    } cases[] = {
        {"7391", false, nullptr, 7}, {"7391", true, "7391", 0}, {"7391", true, "1234", 7},
        {"7391", true, "", 7},       {"", false, nullptr, 0},   {"", true, "1234", 0},
        {"", true, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.simCode) + "/" + (c.code ? c.code : "-"));
        cncsim::Config cfg;
        cfg.access_code = c.simCode;
        restart(cfg);
        uint16_t h = 0;
        // The two opening calls differ only in the code argument, so the rows without a code also
        // cover the older call against a protected machine.
        int16_t rc = c.withCode ? cnc_allclibhndls("127.0.0.1", port, c.code, 5, &h)
                                : cnc_allclibhndl3("127.0.0.1", port, 5, &h);
        EXPECT_EQ(rc, c.rc);
        if (rc == 0) {
            nox::SysInfo si{};
            EXPECT_EQ(cnc_sysinfo(h, &si), 0);
            EXPECT_EQ(cnc_freelibhndl(h), 0);
        }
        // A refused connection leaves no session behind.
        EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
    }
}

TEST_F(SimTest, AccessCodeNeverOnTheWireAndProofCannotBeReplayed) {
    cncsim::Config cfg;
    cfg.access_code = "7391";
    restart(cfg);
    // The relay sits between library and simulator, so it sees exactly the bytes a network would
    // carry.
    RecordingRelay relay(port);
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndls("127.0.0.1", relay.port(), "7391", 5, &h), 0);
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(h, &si), 0);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
    // Freeing the handle above closes the connection, which lets the relay thread finish. Only
    // then may the recordings be read.
    relay.wait();
    ASSERT_FALSE(relay.toServer.empty());
    EXPECT_EQ(relay.toServer.find("7391"), std::string::npos);
    EXPECT_EQ(relay.toClient.find("7391"), std::string::npos);

    auto messages = splitRequests(relay.toServer);
    ASSERT_GE(messages.size(), 2u);
    // The replay below relies on this order: message 0 is the greeting that fetches a nonce and
    // message 1 is the proof computed for it.
    ASSERT_EQ(messages[0].first.opcode, static_cast<uint16_t>(nox::proto::Op::Hello));
    ASSERT_EQ(messages[1].first.opcode, static_cast<uint16_t>(nox::proto::Op::Auth));

    // Later: the same HELLO gets a fresh nonce, so the recorded proof is refused.
    int fd = qel::test::connectLoopback(port);
    ASSERT_GE(fd, 0);
    // One deadline covers both round trips together, 5 s in all, not 5 s for each read.
    auto deadline = nox::proto::Clock::now() + std::chrono::seconds(5);
    // Sends recorded bytes unchanged, then reads the fixed-size reply header and as many payload
    // bytes as it announces. The results come back through reference parameters because the ASSERT
    // macros need a function returning void.
    auto roundTrip = [&](const std::string& message, nox::proto::ReplyHeader& rh, std::string& payload) {
        ASSERT_EQ(nox::proto::sendMessage(fd, message.data(), message.size(), {}, deadline).status,
                  nox::proto::IoStatus::Ok);
        char head[nox::proto::kReplyHeaderSize];
        ASSERT_EQ(nox::proto::recvExact(fd, head, sizeof head, deadline).status, nox::proto::IoStatus::Ok);
        ASSERT_TRUE(nox::proto::decodeReplyHeader(head, rh));
        payload.resize(rh.length);
        if (rh.length) {
            ASSERT_EQ(nox::proto::recvExact(fd, payload.data(), rh.length, deadline).status, nox::proto::IoStatus::Ok);
        }
    };
    nox::proto::ReplyHeader rh;
    std::string nonce, none;
    roundTrip(messages[0].second, rh, nonce);
    EXPECT_EQ(rh.rc, 0);
    EXPECT_EQ(nonce.size(), nox::proto::kNonceSize);
    roundTrip(messages[1].second, rh, none);
    // The proof was accepted in the recorded session, so 7, the same answer as for a wrong code,
    // shows that it is bound to the nonce of that session.
    EXPECT_EQ(rh.rc, 7);
    ::close(fd);
}

// Each row injects one fault and expects a return code plus a detail pair. For the -16 rows the
// second number is the system errno: a stalled greeting with a 1 s timeout gives {5, ETIMEDOUT}.
// The -17, -8 and -15 rows carry other values there, such as 16 for the session limit.
TEST_F(SimTest, ConnectionFailuresAndThreadDetail) {
    struct Case {
        const char* name;
        FaultKind kind;
        FaultScope scope;
        int32_t timeout;
        int16_t rc;
        nox::Detail detail;
    } cases[] = {
        {"closed port", FaultKind::RefuseConnect, FaultScope::global(), 5, -16, {2, ECONNREFUSED}},
        {"stall", FaultKind::Stall, FaultScope::opcode(cncsim::op::Hello), 1, -16, {5, ETIMEDOUT}},
        {"close after accept", FaultKind::CloseAfterAccept, FaultScope::global(), 5, -16, {6, ECONNRESET}},
        {"corrupt", FaultKind::CorruptReply, FaultScope::opcode(cncsim::op::Hello), 5, -17, {1, 0}},
        {"limit", FaultKind::SessionLimit, FaultScope::global(), 5, -8, {1, 16}},
        {"series", FaultKind::SeriesRefused, FaultScope::global(), 5, -15, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trigger stays active until removed by its id, so it must be taken away before the
        // follow-up connection in the same round.
        auto id = sim->addFault(Fault{c.kind, c.scope, FaultTrigger::always(), 0});
        // The odd starting value makes any write to the output visible; 0 could be confused with a
        // handle cleared on failure.
        uint16_t h = 77;
        EXPECT_EQ(cnc_allclibhndl3("127.0.0.1", port, c.timeout, &h), c.rc);
        EXPECT_EQ(h, 77);  // untouched on failure
        nox::Detail d = detail(0);
        EXPECT_EQ(d.err_no, c.detail.err_no);
        EXPECT_EQ(d.err_dtno, c.detail.err_dtno);
        sim->removeFault(id);
        // The failure left nothing behind: the next connection works.
        uint16_t ok = connect();
        EXPECT_EQ(cnc_freelibhndl(ok), 0);
    }
}

// Details of failed opens are kept per thread: a second thread asking through handle 0 sees no
// error, while the failing thread still sees its own.
TEST_F(SimTest, ThreadDetailBelongsToTheFailingThread) {
    sim->addFault(Fault{FaultKind::SeriesRefused, FaultScope::global(), FaultTrigger::always(), 0});
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), -15);
    // Starting from -1 proves that the zeros checked below were written by the call.
    nox::Detail other{-1, -1};
    std::thread([&] { cnc_getdtailerr(0, &other); }).join();
    EXPECT_EQ(other.err_no, 0);
    EXPECT_EQ(other.err_dtno, 0);
    EXPECT_EQ(detail(0).err_no, 1);
}

TEST_F(SimTest, TimeoutZeroMeansTheDefaultNotZero) {
    // A reply 1.5 s late still arrives: 0 is "10 s", not "no wait" nor "forever".
    sim->addFault(Fault{FaultKind::Latency, FaultScope::opcode(cncsim::op::Hello), FaultTrigger::always(), 1500});
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 0, &h), 0);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

TEST_F(SimTest, HandleTableLimit) {
    cncsim::Config cfg;
    // The simulator's limit is raised above 64 so that the library's own table is what fills up.
    // With a lower limit the -8 could come from the simulator instead.
    cfg.session_limit = 100;
    restart(cfg);
    std::vector<uint16_t> handles;
    for (int i = 0; i < 64; ++i) handles.push_back(connect());
    uint16_t h = 0;
    EXPECT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), -8);
    EXPECT_TRUE(sim->waitForSessionCount(64, std::chrono::seconds(5)));  // no network for the 65th
    for (uint16_t x : handles) EXPECT_EQ(cnc_freelibhndl(x), 0);
    EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
}

// Here the machine refuses, not the library's table: the third open exceeds a limit of 2 while the
// table still has room. The return code is the same -8.
TEST_F(SimTest, SimulatedSessionLimit) {
    cncsim::Config cfg;
    cfg.session_limit = 2;
    restart(cfg);
    uint16_t a = connect(), b = connect(), c = 0;
    EXPECT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &c), -8);
    EXPECT_EQ(detail(0).err_no, 1);
    cnc_freelibhndl(a);
    cnc_freelibhndl(b);
}

TEST_F(SimTest, UnknownHandleIsMinusEightEverywhere) {
    // No connection is opened in this test, so this number cannot belong to a live handle.
    const uint16_t h = 4321;
    nox::Detail d{};
    nox::SysInfo si{};
    nox::SysInfoEx ex{};
    nox::ProgNums nums{};
    nox::DirAEntry entries[2]{};
    nox::DriveList drives{};
    nox::McdFileEntry card{};
    char buf[300]{};
    int32_t len = 10, top = 1, bits = 0;
    int16_t count = 2;
    // The lambdas capture the locals above by reference, and wrapping each call in the same
    // signature lets one loop check them all. A new library call that takes a handle belongs in
    // this list.
    std::vector<std::pair<const char*, std::function<int16_t()>>> calls = {
        {"freelibhndl", [&] { return cnc_freelibhndl(h); }},
        {"getdtailerr", [&] { return cnc_getdtailerr(h, &d); }},
        {"setpath", [&] { return cnc_setpath(h, 1); }},
        {"sysinfo", [&] { return cnc_sysinfo(h, &si); }},
        {"sysinfo_ex", [&] { return cnc_sysinfo_ex(h, &ex); }},
        {"getnoxapi1opt", [&] { return cnc_getnoxapi1opt(h, nullptr, &bits); }},
        {"rdparam", [&] { return cnc_rdparam(h, 1, 0, 8, buf); }},
        {"rdprogdir3", [&] { return cnc_rdprogdir3(h, 0, &top, &count, entries); }},
        {"rdproginfo", [&] { return cnc_rdproginfo(h, 0, 32, buf); }},
        {"rdprgnumo8", [&] { return cnc_rdprgnumo8(h, &nums); }},
        {"deleteo8", [&] { return cnc_deleteo8(h, 1); }},
        {"searcho8", [&] { return cnc_searcho8(h, 1); }},
        {"dwnstart3", [&] { return cnc_dwnstart3(h, 0); }},
        {"download3", [&] { return cnc_download3(h, &len, buf); }},
        {"dwnend3", [&] { return cnc_dwnend3(h); }},
        {"upstart3", [&] { return cnc_upstart3(h, 0, 1, 1); }},
        {"upload3", [&] { return cnc_upload3(h, &len, buf); }},
        {"upend3", [&] { return cnc_upend3(h); }},
        {"rdpdf_drive", [&] { return cnc_rdpdf_drive(h, &drives); }},
        {"rdpdf_curdir", [&] { return cnc_rdpdf_curdir(h, 1, buf); }},
        {"pdf_add", [&] { return cnc_pdf_add(h, "//CNC_MEM/X/"); }},
        {"dwnstart4", [&] { return cnc_dwnstart4(h, 0, nullptr); }},
        {"upload4", [&] { return cnc_upload4(h, &len, buf); }},
        {"canmcdfinfo", [&] { return cnc_canmcdfinfo(h); }},
        {"rdmcdfinfo", [&] { return cnc_rdmcdfinfo(h, 1, &card); }},
        {"filewrite", [&] { return cnc_filewrite(h, &len, buf); }},
        {"deltool", [&] { return cnc_deltool(h, -10, &count); }},
        {"pmc_rdpmcrng", [&] { return pmc_rdpmcrng(h, 9, 0, 0, 1, 10, buf); }},
        {"pmc_getdtailerr", [&] { return pmc_getdtailerr(h, &d); }},
    };
    for (auto& [name, call] : calls) EXPECT_EQ(call(), -8) << name;
}

// A freed number is refused at once and is not handed out by the very next open, so stale copies
// of it fail with -8.
TEST_F(SimTest, FreeRulesAndNumberRotation) {
    uint16_t h1 = connect();
    EXPECT_EQ(cnc_freelibhndl(h1), 0);
    EXPECT_EQ(cnc_freelibhndl(h1), -8);  // double free
    // The session has ended when the free returns.
    EXPECT_TRUE(sim->sessions().empty());

    uint16_t h2 = connect();
    EXPECT_NE(h2, h1);  // a late call with the old number cannot reach the new connection
    nox::SysInfo si{};
    // The old number must still be refused while the new connection is open.
    EXPECT_EQ(cnc_sysinfo(h1, &si), -8);
    EXPECT_EQ(cnc_sysinfo(h2, &si), 0);
    cnc_freelibhndl(h2);
}

TEST_F(SimTest, BrokenHandleStaysBrokenUntilFreed) {
    uint16_t h = connect();
    auto sessions = sim->sessions();
    // The fault below is tied to a session id, so there must be exactly one session for
    // sessions[0] to be the one behind h.
    ASSERT_EQ(sessions.size(), 1u);
    sim->addFault(Fault{FaultKind::Drop, FaultScope::session(sessions[0].id), FaultTrigger::always(), 0});
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(h, &si), -16);
    nox::Detail d = detail(h);
    EXPECT_EQ(d.err_no, 6);
    EXPECT_EQ(d.err_dtno, ECONNRESET);
    // With the fault gone the simulator would answer again, so the further -16 results come from
    // the state of the handle itself. Recovery means freeing it and opening a new one.
    sim->clearFaults();
    EXPECT_EQ(cnc_sysinfo(h, &si), -16);
    EXPECT_EQ(cnc_setpath(h, 1), -16);
    // Freeing a broken handle still succeeds and gives its number up, as the -8 of the second free
    // shows.
    EXPECT_EQ(cnc_freelibhndl(h), 0);
    EXPECT_EQ(cnc_freelibhndl(h), -8);
}

TEST_F(SimTest, TimeoutBreaksTheHandle) {
    uint16_t h = connect(1);
    // The fault hits one request only. The second cnc_sysinfo would therefore be answered if it
    // were sent on a working connection; its -16 shows that a timeout leaves the handle broken.
    sim->addFault(Fault{FaultKind::Stall, FaultScope::opcode(cncsim::op::SysInfo), FaultTrigger::nextN(1), 0});
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(h, &si), -16);
    EXPECT_EQ(detail(h).err_no, 5);
    EXPECT_EQ(detail(h).err_dtno, ETIMEDOUT);
    EXPECT_EQ(cnc_sysinfo(h, &si), -16);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

TEST_F(SimTest, CorruptReplyClosesTheConnection) {
    uint16_t h = connect();
    sim->addFault(Fault{FaultKind::CorruptReply, FaultScope::opcode(cncsim::op::SysInfo), FaultTrigger::nextN(1), 0});
    nox::SysInfo si{};
    // The fill pattern makes an untouched output recognisable after the failed call.
    std::memset(&si, 0x5A, sizeof si);
    EXPECT_EQ(cnc_sysinfo(h, &si), -17);
    EXPECT_EQ(static_cast<unsigned char>(si.cnc_type[0]), 0x5A);  // nothing written
    // The code changes from -17 to -16: the first call reports the bad reply, the next one finds
    // the connection already given up.
    EXPECT_EQ(cnc_sysinfo(h, &si), -16);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

TEST_F(SimTest, ManyThreadsLeaveNothingOpen) {
    cncsim::Config cfg;
    // At most 8 connections are open at a time, one per thread, so 64 leaves room for sessions the
    // simulator has not finished closing.
    cfg.session_limit = 64;
    restart(cfg);
    // Taken after the restart, so the simulator's own sockets in this process are already part of
    // the baseline.
    const int before = openFdCount();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // 8 threads with 50 rounds each make 400 opens and frees, enough for a descriptor lost now and
    // then to show in the final count.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                uint16_t h = 0;
                if (cnc_allclibhndl3("127.0.0.1", port, 5, &h) != 0) {
                    // A failed open yields no handle, so the round is counted and skipped without
                    // a free.
                    ++failures;
                    continue;
                }
                nox::SysInfo si{};
                if (cnc_sysinfo(h, &si) != 0 || cnc_setpath(h, 1) != 0) ++failures;
                if (cnc_freelibhndl(h) != 0) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
    // The simulated side closes its socket just after its last reply has left.
    for (int i = 0; i < 250 && openFdCount() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above polls for at most 250 x 20 ms = 5 s, so a real leak still ends in a failure
    // here and not in a hang.
    EXPECT_EQ(openFdCount(), before);
}

TEST_F(SimTest, SharedHandleAcrossThreads) {
    // One handle used by several threads at once: calls are serialised per handle.
    uint16_t h = connect();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // 4 threads make 100 calls each on one connection. If requests or replies mixed, some of the
    // 400 calls would fail.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                nox::SysInfo si{};
                if (cnc_sysinfo(h, &si) != 0) ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

class NoxlibExports : public qel::test::QelEnvTest {};

TEST_F(NoxlibExports, EveryExportFoundByName) {
    std::string path = qel::test::binaryFolder() + "/libNoxlib32.so";
    // RTLD_NOW resolves every function at load, so an unresolved one fails here and not at its
    // first call. RTLD_LOCAL keeps the library's symbols out of the global scope, so the lookups
    // go through this handle.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    // The lookup needs the exact stored name, so finding these plain names also proves that they
    // are exported without C++ name mangling.
    const char* names[] = {
        "cnc_allclibhndl3", "cnc_allclibhndls", "cnc_freelibhndl", "cnc_getdtailerr", "cnc_setpath",
        "cnc_sysinfo", "cnc_sysinfo_ex", "cnc_getnoxapi1opt", "cnc_rdparam", "cnc_rdprogdir3",
        "cnc_rdproginfo", "cnc_rdprgnumo8", "cnc_deleteo8", "cnc_searcho8", "cnc_dwnstart3",
        "cnc_download3", "cnc_dwnend3", "cnc_upstart3", "cnc_upload3", "cnc_upend3",
        "cnc_rdpdf_drive", "cnc_rdpdf_inf", "cnc_rdpdf_curdir", "cnc_rdpdf_subdirn", "cnc_rdpdf_alldir",
        "cnc_rdpdf_prginf", "cnc_pdf_add", "cnc_pdf_del", "cnc_pdf_slctmain", "cnc_pdf_rename",
        "cnc_pdf_rdmain", "cnc_dwnstart4", "cnc_download4", "cnc_dwnend4", "cnc_upstart4",
        "cnc_upload4", "cnc_upend4", "cnc_canmcdfinfo", "cnc_rdmcdfinfo", "cnc_fileread_start",
        "cnc_fileread", "cnc_fileread_end", "cnc_filewrite_start", "cnc_filewrite", "cnc_filewrite_end",
        "cnc_chkmcdfile", "cnc_delmcdfile", "cnc_rdtofsinfo", "cnc_deltool", "cnc_delmagazine",
        "pmc_rdpmcrng", "pmc_getdtailerr", "cnc_setendcheck",
    };
    // EXPECT instead of ASSERT lets one run report every missing name.
    for (const char* n : names) EXPECT_NE(::dlsym(lib, n), nullptr) << n;
    // Nothing of the inside is visible.
    EXPECT_EQ(::dlsym(lib, "_ZN3nox3lib13reserveHandleEv"), nullptr);
    // Internal C++ functions would be stored under mangled names, so the mangled form has to be
    // asked for; the plain name would be absent even if the function were exported.
    EXPECT_EQ(::dlsym(lib, "_ZN3nox5proto9makeNonceB5cxx11Ev"), nullptr);

    // A call through the looked-up symbol behaves as the linked one.
    using Alloc = int16_t (*)(const char*, uint16_t, int32_t, uint16_t*);
    using Free = int16_t (*)(uint16_t);
    auto alloc = reinterpret_cast<Alloc>(::dlsym(lib, "cnc_allclibhndl3"));
    auto release = reinterpret_cast<Free>(::dlsym(lib, "cnc_freelibhndl"));
    cncsim::Sim sim;
    uint16_t port = sim.start();
    uint16_t h = 0;
    EXPECT_EQ(alloc("127.0.0.1", port, 5, &h), 0);
    EXPECT_EQ(release(h), 0);
    // The simulator stops after the handle is released, and the library is unloaded last because
    // alloc and release point into it.
    sim.stop();
    ::dlclose(lib);
}
