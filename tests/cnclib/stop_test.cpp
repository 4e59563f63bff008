// Waits that keep their deadline while signals come, and the calling program's end: once it
// ends, the library asks its CNC nothing more but the goodbye.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <future>
#include <set>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "noxproto/wire.h"
#include "simfixture.h"
#include "testsupport/signalbarrage.h"

using namespace noxtest;
namespace proto = nox::proto;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// What a wait gave and how long it took.
struct Outcome {
    proto::IoStatus status = proto::IoStatus::Ok;
    milliseconds took{0};
    int signals = 0;
};

// Runs wait on a thread of its own under a barrage of signals lasting far past the deadline;
// release (which ends a wait that never would) runs when the wait is not over 4 s in.
Outcome underSignals(bool restart, const std::function<proto::IoStatus()>& wait,
                     const std::function<void()>& release) {
    std::promise<pthread_t> self;
    std::promise<Outcome> done;
    std::thread waiter([&] {
        self.set_value(::pthread_self());
        const auto start = Clock::now();
        Outcome out;
        out.status = wait();
        out.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        done.set_value(out);
    });
    auto result = done.get_future();
    {
        qel::test::SignalBarrage barrage(self.get_future().get(), restart, milliseconds(3000));
        if (result.wait_for(std::chrono::seconds(4)) != std::future_status::ready) release();
    }
    waiter.join();
    Outcome out = result.get();
    out.signals = qel::test::SignalBarrage::delivered();
    return out;
}

// A connected pair of stream sockets; the first is the one waited on, blocking.
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void receiveTimeout(milliseconds t) {
        timeval tv{static_cast<time_t>(t.count() / 1000),
                   static_cast<suseconds_t>(t.count() % 1000 * 1000)};
        ASSERT_EQ(::setsockopt(fd[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv), 0);
    }
    // The peer goes: a wait that never ends on its own ends now.
    void hangUp() { ::shutdown(fd[1], SHUT_RDWR); }
    int fd[2] = {-1, -1};
};

constexpr milliseconds kDeadline{600};
// Bounds, not goals: the wait must not end early, and ends soon after its deadline however
// many signals came: before a time-out begun again or the socket's longer time-out would end it,
// and late enough for a waiting thread that a busy machine wakes late.
constexpr milliseconds kEarly{5};
constexpr milliseconds kLate{800};

struct WaitCase {
    const char* name;
    // The socket's own receive time-out (0: none) and what the reader is told of it.
    milliseconds socketTimeout;
    enum Kind { Reader, Exact, Send } kind;
};

}  // namespace

// A silent peer, signals coming every few milliseconds to the waiting thread, its handler with
// and without SA_RESTART: every wait of the wire ends at its deadline, not a time-out later.
TEST(WaitDeadline, EveryWaitEndsAtItsDeadlineWhileSignalsCome) {
    const WaitCase cases[] = {
        {"reader, socket time-out shorter than the deadline", milliseconds(400), WaitCase::Reader},
        {"reader, socket time-out longer than the deadline", milliseconds(2000), WaitCase::Reader},
        {"reader, blocking socket without a time-out", milliseconds(0), WaitCase::Reader},
        {"exact read", milliseconds(400), WaitCase::Exact},
        {"send into a full buffer", milliseconds(400), WaitCase::Send},
    };
    for (const WaitCase& c : cases)
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", SA_RESTART" : ", no SA_RESTART"));
            SocketPair pair;
            if (c.socketTimeout.count() > 0) {
                ASSERT_NO_FATAL_FAILURE(pair.receiveTimeout(c.socketTimeout));
            }
            std::string big;
            if (c.kind == WaitCase::Send) {
                // Fill the socket's buffer: the next send waits for a peer that reads nothing.
                const std::string chunk(65536, 'x');
                while (::send(pair.fd[0], chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
                }
                big.assign(1 << 20, 'y');
            }
            const Outcome out = underSignals(
                restart,
                [&] {
                    const auto deadline = Clock::now() + kDeadline;
                    char buf[proto::kReplyHeaderSize];
                    switch (c.kind) {
                    case WaitCase::Reader: {
                        proto::StreamReader reader(pair.fd[0], c.socketTimeout);
                        return reader.read(buf, sizeof buf, deadline).status;
                    }
                    case WaitCase::Exact:
                        return proto::recvExact(pair.fd[0], buf, sizeof buf, deadline).status;
                    case WaitCase::Send:
                        return proto::sendMessage(pair.fd[0], buf, sizeof buf, big, deadline).status;
                    }
                    return proto::IoStatus::Error;
                },
                [&] { pair.hangUp(); });
            EXPECT_GT(out.signals, 0);
            EXPECT_EQ(out.status, proto::IoStatus::Timeout);
            EXPECT_GE(out.took, kDeadline - kEarly);
            EXPECT_LE(out.took, kDeadline + kLate) << "the wait ended " << out.took.count() << " ms in";
        }
}

namespace {

// The system call the thread sleeps in now, or -1 while it runs (or when that cannot be read).
long sleepingIn(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(in >> first) || first == "running") return -1;
    try {
        return std::stol(first);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

// Without signals a reader sleeps in recv only while the socket's own time-out fits in what is
// left of the deadline: else recv would sleep that whole time-out (2 s against 600 ms here),
// past the deadline. Where it sleeps is read from the system while it waits on a silent peer.
TEST(WaitDeadline, AReaderSleepsInRecvOnlyWhileTheSocketsTimeOutFitsTheDeadline) {
    const struct {
        milliseconds socketTimeout;
        bool sleepsInRecv;
    } cases[] = {{milliseconds(2000), false}, {milliseconds(400), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.socketTimeout.count()) + " ms socket time-out");
        SocketPair pair;
        ASSERT_NO_FATAL_FAILURE(pair.receiveTimeout(c.socketTimeout));
        std::set<long> slept;
        const auto seen = [&] {
            return c.sleepsInRecv ? slept.count(SYS_recvfrom) > 0 : !slept.empty();
        };
        // Another read when the machine was too busy to see the first one sleep where it does.
        for (int attempt = 0; attempt < 10 && !seen(); ++attempt) {
            std::promise<pid_t> tid;
            std::future<proto::IoStatus> status = std::async(std::launch::async, [&] {
                tid.set_value(::gettid());
                proto::StreamReader reader(pair.fd[0], c.socketTimeout);
                char buf[proto::kReplyHeaderSize];
                return reader.read(buf, sizeof buf, Clock::now() + kDeadline).status;
            });
            const pid_t reader = tid.get_future().get();
            while (status.wait_for(milliseconds(1)) != std::future_status::ready)
                if (const long call = sleepingIn(reader); call >= 0) slept.insert(call);
            EXPECT_EQ(status.get(), proto::IoStatus::Timeout);
        }
        ASSERT_FALSE(slept.empty()) << "the reader was never seen asleep";
        EXPECT_EQ(slept.count(SYS_recvfrom) > 0, c.sleepsInRecv) << ::testing::PrintToString(slept);
    }
}

// The same through the library: a CNC that never answers, a 1 s time-out, signals all along.
TEST_F(SimTest, ACallOnASilentCncEndsAtItsTimeOutWhileSignalsCome) {
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "SA_RESTART" : "no SA_RESTART");
        const uint16_t h = connect(1);
        sim->addFault(cncsim::Fault{cncsim::FaultKind::Stall,
                                    cncsim::FaultScope::opcode(cncsim::op::SysInfo),
                                    cncsim::FaultTrigger::nextN(1), 0});
        nox::Detail d{};
        const Outcome out = underSignals(
            restart,
            [&] {
                nox::SysInfo si{};
                const int16_t rc = cnc_sysinfo(h, &si);
                cnc_getdtailerr(h, &d);
                return rc == nox::EW_UNEXP ? proto::IoStatus::Timeout : proto::IoStatus::Error;
            },
            [&] { sim->closeAllSessions(); });
        EXPECT_GT(out.signals, 0);
        EXPECT_EQ(out.status, proto::IoStatus::Timeout);
        EXPECT_EQ(d.err_no, nox::NOX_STAGE_TIMEOUT);
        EXPECT_GE(out.took, milliseconds(1000) - kEarly);
        EXPECT_LE(out.took, milliseconds(1000) + kLate)
            << "the call ended " << out.took.count() << " ms in";
        EXPECT_EQ(cnc_freelibhndl(h), 0);
    }
}

namespace {

// The check the tests install: the program has ended once `ended` is set; asks are counted.
struct EndFlag {
    std::atomic<bool> ended{false};
    std::mutex mu;
    std::vector<std::thread::id> askers;  // the thread of each ask
    static int check(void* self) {
        auto* f = static_cast<EndFlag*>(self);
        std::lock_guard lock(f->mu);
        f->askers.push_back(std::this_thread::get_id());
        return f->ended ? 1 : 0;
    }
    std::vector<std::thread::id> asked() {
        std::lock_guard lock(mu);
        return askers;
    }
};

class EndTest : public SimTest {
protected:
    void SetUp() override {
        cncsim::Config config;
        config.folder_memory = true;
        config.card_drive = true;
        config.card_inserted = true;
        SimTest::SetUp();
        restart(config);
        cnc_setendcheck(&EndFlag::check, &flag);
    }
    void TearDown() override {
        cnc_setendcheck(nullptr, nullptr);
        SimTest::TearDown();
    }
    std::vector<std::string> askedSince(uint64_t index) const {
        std::vector<std::string> out;
        for (const cncsim::JournalEntry& e : sim->journal())
            if (e.index > index) out.push_back(e.call);
        return out;
    }
    uint64_t lastIndex() const {
        const auto j = sim->journal();
        return j.empty() ? 0 : j.back().index;
    }
    EndFlag flag;
};

}  // namespace

// Every call that asks the CNC something is refused once the program ends, without a word to
// the CNC; the goodbye still goes out.
TEST_F(EndTest, OnceTheProgramEndsOnlyTheGoodbyeReachesTheCnc) {
    const uint16_t h = connect();
    const uint64_t before = lastIndex();
    flag.ended = true;

    char text[256] = {};
    char curdir[nox::NOX_CURDIR_SIZE] = {};
    char mainpath[nox::NOX_MAINPATH_SIZE] = {};
    alignas(8) unsigned char record[512] = {};
    const std::string data = "O1\nM30\n";
    int32_t length = static_cast<int32_t>(data.size());
    int32_t room = 256;
    int32_t top = 1;
    int16_t count = 1;
    int16_t tools = 1;
    int32_t magazine = -10;
    int16_t pots[2] = {-10, -10};
    uint8_t found = 0;
    nox::SysInfo si{};
    nox::SysInfoEx six{};
    nox::ProgNums nums{};
    nox::DriveList drives{};
    nox::DriveUsage usage{};
    nox::DirBCounts counts{};
    nox::DirBRequest request{};
    nox::DirBEntry entries[1] = {};
    nox::PrgInfRequest prgReq{};
    nox::PrgInfReply prgRep{};
    nox::McdFileEntry card{};
    nox::DirAEntry dirA[1] = {};
    int32_t reserved = 0, bits = 0;
    const std::vector<std::pair<const char*, std::function<int16_t()>>> calls = {
        {"cnc_setpath", [&] { return cnc_setpath(h, 1); }},
        {"cnc_sysinfo", [&] { return cnc_sysinfo(h, &si); }},
        {"cnc_sysinfo_ex", [&] { return cnc_sysinfo_ex(h, &six); }},
        {"cnc_getnoxapi1opt", [&] { return cnc_getnoxapi1opt(h, &reserved, &bits); }},
        {"cnc_rdparam", [&] { return cnc_rdparam(h, 1, 0, 8, record); }},
        {"cnc_rdprogdir3", [&] { return cnc_rdprogdir3(h, 2, &top, &count, dirA); }},
        {"cnc_rdproginfo", [&] { return cnc_rdproginfo(h, 0, 12, record); }},
        {"cnc_rdprgnumo8", [&] { return cnc_rdprgnumo8(h, &nums); }},
        {"cnc_deleteo8", [&] { return cnc_deleteo8(h, 1); }},
        {"cnc_searcho8", [&] { return cnc_searcho8(h, 1); }},
        {"cnc_dwnstart3", [&] { return cnc_dwnstart3(h, 0); }},
        {"cnc_download3", [&] { return cnc_download3(h, &length, data.data()); }},
        {"cnc_dwnend3", [&] { return cnc_dwnend3(h); }},
        {"cnc_upstart3", [&] { return cnc_upstart3(h, 0, 1, 1); }},
        {"cnc_upload3", [&] { return cnc_upload3(h, &room, text); }},
        {"cnc_upend3", [&] { return cnc_upend3(h); }},
        {"cnc_rdpdf_drive", [&] { return cnc_rdpdf_drive(h, &drives); }},
        {"cnc_rdpdf_inf", [&] { return cnc_rdpdf_inf(h, "CNC_MEM", 1, &usage); }},
        {"cnc_rdpdf_curdir", [&] { return cnc_rdpdf_curdir(h, 1, curdir); }},
        {"cnc_rdpdf_subdirn", [&] { return cnc_rdpdf_subdirn(h, "//CNC_MEM/USER/PATH1/", &counts); }},
        {"cnc_rdpdf_alldir", [&] { return cnc_rdpdf_alldir(h, &count, &request, entries); }},
        {"cnc_rdpdf_prginf", [&] { return cnc_rdpdf_prginf(h, &prgReq, &prgRep); }},
        {"cnc_pdf_add", [&] { return cnc_pdf_add(h, "//CNC_MEM/USER/PATH1/NEW/"); }},
        {"cnc_pdf_del", [&] { return cnc_pdf_del(h, "//CNC_MEM/USER/PATH1/O1"); }},
        {"cnc_pdf_slctmain", [&] { return cnc_pdf_slctmain(h, "//CNC_MEM/USER/PATH1/O1"); }},
        {"cnc_pdf_rename", [&] { return cnc_pdf_rename(h, "//CNC_MEM/USER/PATH1/O1", "O2"); }},
        {"cnc_pdf_rdmain", [&] { return cnc_pdf_rdmain(h, mainpath); }},
        {"cnc_dwnstart4", [&] { return cnc_dwnstart4(h, 0, "//CNC_MEM/USER/PATH1/"); }},
        {"cnc_download4", [&] { return cnc_download4(h, &length, data.data()); }},
        {"cnc_dwnend4", [&] { return cnc_dwnend4(h); }},
        {"cnc_upstart4", [&] { return cnc_upstart4(h, 0, "//CNC_MEM/USER/PATH1/O1"); }},
        {"cnc_upload4", [&] { return cnc_upload4(h, &room, text); }},
        {"cnc_upend4", [&] { return cnc_upend4(h); }},
        {"cnc_canmcdfinfo", [&] { return cnc_canmcdfinfo(h); }},
        {"cnc_rdmcdfinfo", [&] { return cnc_rdmcdfinfo(h, 1, &card); }},
        {"cnc_fileread_start", [&] { return cnc_fileread_start(h, 0, "A.NC"); }},
        {"cnc_fileread", [&] { return cnc_fileread(h, &room, text); }},
        {"cnc_fileread_end", [&] { return cnc_fileread_end(h); }},
        {"cnc_filewrite_start", [&] { return cnc_filewrite_start(h, 0, "A.NC", 1); }},
        {"cnc_filewrite", [&] { return cnc_filewrite(h, &length, data.data()); }},
        {"cnc_filewrite_end", [&] { return cnc_filewrite_end(h); }},
        {"cnc_chkmcdfile", [&] { return cnc_chkmcdfile(h, "A.NC", &found); }},
        {"cnc_delmcdfile", [&] { return cnc_delmcdfile(h, "A.NC"); }},
        {"cnc_rdtofsinfo", [&] { return cnc_rdtofsinfo(h, record); }},
        {"cnc_deltool", [&] { return cnc_deltool(h, 1, &tools); }},
        {"cnc_delmagazine", [&] { return cnc_delmagazine(h, &magazine, pots); }},
        {"pmc_rdpmcrng", [&] { return pmc_rdpmcrng(h, 0, 0, 0, 1, 10, record); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        length = static_cast<int32_t>(data.size());
        room = 256;
        EXPECT_EQ(call(), nox::EW_UNEXP);
        const nox::Detail d = detail(h);
        EXPECT_EQ(d.err_no, nox::NOX_STAGE_ENDED);
        EXPECT_EQ(d.err_dtno, ECANCELED);
    }
    EXPECT_EQ(askedSince(before), std::vector<std::string>{});
    // The connection is as it was: the goodbye goes out on it.
    EXPECT_EQ(cnc_freelibhndl(h), 0);
    EXPECT_EQ(askedSince(before), std::vector<std::string>{"cnc_freelibhndl"});
}

// A connect once the program ends connects nothing, with or without an access code.
TEST_F(EndTest, OnceTheProgramEndsAConnectConnectsNothing) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t listening = ntohs(a.sin_port);
    flag.ended = true;
    for (bool code : {false, true}) {
        SCOPED_TRACE(code ? "cnc_allclibhndls" : "cnc_allclibhndl3");
        uint16_t h = 0;
        const int16_t rc = code ? cnc_allclibhndls("127.0.0.1", listening, "1234", 1, &h)
                                : cnc_allclibhndl3("127.0.0.1", listening, 1, &h);
        EXPECT_EQ(rc, nox::EW_UNEXP);
        const nox::Detail d = detail(0);
        EXPECT_EQ(d.err_no, nox::NOX_STAGE_ENDED);
        EXPECT_EQ(d.err_dtno, ECANCELED);
    }
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "a connection reached the CNC";
    ::close(listener);
}

// The check is asked on the thread that makes each request, before it, and decides for that
// request; the goodbye asks it too, for how long its answer is waited on.
TEST_F(EndTest, TheCheckIsAskedBeforeEachRequestOnTheThreadThatMakesIt) {
    const uint16_t h = connect();
    const uint64_t before = lastIndex();
    const std::size_t asked = flag.asked().size();
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    std::thread::id other;
    std::thread([&] {
        other = std::this_thread::get_id();
        flag.ended = true;
        nox::SysInfo si{};
        EXPECT_EQ(cnc_sysinfo(h, &si), nox::EW_UNEXP);
    }).join();
    EXPECT_EQ(cnc_freelibhndl(h), 0);
    const std::vector<std::thread::id> askers = flag.asked();
    EXPECT_EQ(
        std::vector<std::thread::id>(askers.begin() + static_cast<std::ptrdiff_t>(asked), askers.end()),
        (std::vector<std::thread::id>{std::this_thread::get_id(), other, std::this_thread::get_id()}));
    EXPECT_EQ(askedSince(before), (std::vector<std::string>{"cnc_setpath", "cnc_freelibhndl"}));
}

// Once the program ends the goodbye still reaches the CNC, but its answer is waited on for about
// a second, not for the connection's time-out (10 s): closing the connection tells the CNC the
// rest. Before, the goodbye waits for the CNC's answer, however slow.
TEST_F(EndTest, OnceTheProgramEndsTheGoodbyeIsWaitedOnForAboutASecond) {
    using std::chrono::seconds;
    const struct {
        bool ended;
        cncsim::FaultKind fault;
    } cases[] = {{true, cncsim::FaultKind::Stall}, {false, cncsim::FaultKind::Latency}};
    constexpr milliseconds kLatency{1500};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ended ? "the program ends" : "the program goes on");
        flag.ended = false;
        const uint16_t h = connect(10);
        const uint64_t before = lastIndex();
        sim->addFault({c.fault, cncsim::FaultScope::opcode(cncsim::op::Bye),
                       cncsim::FaultTrigger::nextN(1), kLatency.count()});
        flag.ended = c.ended;
        const auto start = Clock::now();
        EXPECT_EQ(cnc_freelibhndl(h), 0);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        EXPECT_EQ(askedSince(before), std::vector<std::string>{"cnc_freelibhndl"});
        if (c.ended) {
            // Bounds, not goals: far below the time-out.
            EXPECT_LT(took, seconds(1) + seconds(1) * qel::test::kInstrumentedSlowdown)
                << took.count() << " ms";
        } else {
            EXPECT_GE(took, kLatency - kEarly) << took.count() << " ms";
        }
        EXPECT_TRUE(sim->waitForSessionCount(0, seconds(10)));
    }
}

// A goodbye already waiting on a slow CNC when the program comes to its end (a close after a
// machine switch) is waited on for about a second from then, not for the rest of its time-out.
TEST_F(EndTest, AGoodbyeWaitingWhenTheProgramEndsIsWaitedOnForAboutASecondFromThen) {
    using std::chrono::seconds;
    flag.ended = false;
    const uint16_t h = connect(30);
    sim->addFault({cncsim::FaultKind::Stall, cncsim::FaultScope::opcode(cncsim::op::Bye),
                   cncsim::FaultTrigger::nextN(1), 0});
    std::future<int16_t> goodbye = std::async(std::launch::async, [h] { return cnc_freelibhndl(h); });
    // The CNC has the goodbye (its session ends as it takes it) and will never answer.
    ASSERT_TRUE(sim->waitForSessionCount(0, seconds(10)));
    flag.ended = true;
    const auto start = Clock::now();
    ASSERT_EQ(goodbye.wait_for(seconds(20)), std::future_status::ready) << "the goodbye waited on";
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    EXPECT_EQ(goodbye.get(), 0);
    // A bound, not a goal: far below the 30 s time-out.
    EXPECT_LT(took, seconds(2) + seconds(1) * qel::test::kInstrumentedSlowdown) << took.count() << " ms";
}

namespace {

// A check that keeps the call asking it inside until released, and tells whether its remover
// had returned by then.
struct HeldCheck {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> removed{false};
    bool removedWhileInside = false;
    static int check(void* self) {
        auto* held = static_cast<HeldCheck*>(self);
        held->entered.set_value();
        held->released.wait();
        held->removedWhileInside = held->removed;
        return 0;
    }
};

}  // namespace

// A program may free the check's context once the check is removed: the removal returns only
// once a call of another thread has left the check.
TEST_F(SimTest, RemovingTheEndCheckWaitsForTheCallInsideIt) {
    const uint16_t h = connect();
    auto held = std::make_unique<HeldCheck>();
    std::future<void> entered = held->entered.get_future();
    cnc_setendcheck(&HeldCheck::check, held.get());
    std::thread caller([&] {
        nox::SysInfo si{};
        EXPECT_EQ(cnc_sysinfo(h, &si), 0);
    });
    entered.wait();
    std::future<void> removal = std::async(std::launch::async, [&] {
        cnc_setendcheck(nullptr, nullptr);
        held->removed = true;
    });
    // Given the time to return (a removal that does not wait returns at once), it has not.
    EXPECT_EQ(removal.wait_for(milliseconds(300)), std::future_status::timeout)
        << "the removal returned while a call was inside the check";
    held->release.set_value();
    removal.get();
    caller.join();
    EXPECT_FALSE(held->removedWhileInside);
    held.reset();
    // Removed: no call asks it.
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(h, &si), 0);
    EXPECT_EQ(cnc_freelibhndl(h), 0);
}

namespace {

// Checks that call the library on a handle of their own, or replace or remove themselves, from
// inside; the nested call asks the check again, which then does nothing more.
struct ReentrantCheck {
    enum Act { CallLibrary, Remove, Replace, CallLibraryThenRemove } act = CallLibrary;
    uint16_t other = 0;
    int asked = 0;
    int depth = 0;
    int16_t nestedRc = -99;
    static int check(void* self) {
        auto* c = static_cast<ReentrantCheck*>(self);
        ++c->asked;
        if (c->depth > 0) return 0;
        ++c->depth;
        nox::SysInfo si{};
        switch (c->act) {
        case CallLibrary: c->nestedRc = cnc_sysinfo(c->other, &si); break;
        case Remove: cnc_setendcheck(nullptr, nullptr); break;
        case Replace: cnc_setendcheck(&ReentrantCheck::never, nullptr); break;
        case CallLibraryThenRemove:
            c->nestedRc = cnc_sysinfo(c->other, &si);
            cnc_setendcheck(nullptr, nullptr);
            break;
        }
        --c->depth;
        return 0;
    }
    static int never(void*) { return 0; }
};

}  // namespace

// A check that calls the library or replaces or removes itself does not lock the library up.
TEST_F(SimTest, ACheckMayCallTheLibraryAndReplaceOrRemoveItself) {
    const struct {
        const char* what;
        ReentrantCheck::Act act;
        int asked;  // by the call and its nested one
    } cases[] = {
        {"calls the library", ReentrantCheck::CallLibrary, 2},
        {"removes itself", ReentrantCheck::Remove, 1},
        {"replaces itself", ReentrantCheck::Replace, 1},
        {"calls the library, then removes itself", ReentrantCheck::CallLibraryThenRemove, 2},
    };
    const uint16_t h = connect();
    const uint16_t other = connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReentrantCheck check;
        check.act = c.act;
        check.other = other;
        cnc_setendcheck(&ReentrantCheck::check, &check);
        std::promise<int16_t> rc;
        std::future<int16_t> call = rc.get_future();
        std::thread caller([&rc, h] {
            nox::SysInfo si{};
            rc.set_value(cnc_sysinfo(h, &si));
        });
        if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            caller.detach();  // the process ends with it
            FAIL() << "the call locked up";
        }
        caller.join();
        EXPECT_EQ(call.get(), 0);
        EXPECT_EQ(check.asked, c.asked);
        if (c.asked == 2) {
            EXPECT_EQ(check.nestedRc, 0);
        }
        cnc_setendcheck(nullptr, nullptr);
    }
    EXPECT_EQ(cnc_freelibhndl(h), 0);
    EXPECT_EQ(cnc_freelibhndl(other), 0);
}
