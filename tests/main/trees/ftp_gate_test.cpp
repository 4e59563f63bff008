// The gate of a command on the session: a call that finds the server gone, stopped, refusing
// the login or cutting a reply shuts it, and every later call of the command fails at once
// without reaching the server; a refusal of the server's (a folder it will not enter) does
// not; outside a command nothing is kept; the next command goes out again.
#include "ftp/ftpgate.h"
#include "ftp/ftpsession.h"
#include "ftpfixture.h"
#include "testsupport/commandlog.h"
#include "testsupport/processstate.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::trees::test {
namespace {

using Clock = std::chrono::steady_clock;

enum class Fault { Killed, Stopped, LoginRefused, RepliesCut };

class FtpGateTest : public FtpClientTest {
protected:
    void start() {
        qel::test::FtpServerOptions o;
        o.extraArgs = {"--command-log", commandLog, "--fault-file", faultFile};
        startServer(o);
    }
    // The lines the server logged (commands, CONNECT per connection) since mark, once it
    // has handled all that was sent to it.
    std::vector<std::string> seenSince(std::size_t mark) const {
        return qel::test::commandsSeenSince(commandLog, mark, server->port());
    }
    std::size_t mark() const { return qel::test::commandLogMark(commandLog); }
    // Stops the server, taken once its process stands still (a loaded machine may put it off).
    bool stopServer() const {
        return server->signal(SIGSTOP) && qel::test::waitForProcessState(server->pid(), 'T');
    }
    void TearDown() override {
        if (server) server->signal(SIGCONT);
        FtpClientTest::TearDown();
    }

    void SetUp() override {
        FtpClientTest::SetUp();
        commandLog = work() + "/commands.txt";
        faultFile = work() + "/faults.txt";
    }

    std::string commandLog, faultFile;
};

TEST_F(FtpGateTest, ALineFailureShutsTheGateForTheRestOfTheCommandOnly) {
    const std::chrono::milliseconds shortWait{1500};
    struct Case {
        const char* what;
        Fault fault;
    };
    for (const Case& c : {Case{"killed", Fault::Killed}, Case{"stopped", Fault::Stopped},
                          Case{"refusing the login", Fault::LoginRefused}, Case{"cutting replies", Fault::RepliesCut}}) {
        SCOPED_TRACE(c.what);
        start();
        const uint16_t port = server->port();
        qel::test::writeFile(serverRoot + "/P1.NC", "%\nO1\nM30\n%\n");
        qel::test::writeFile(pc + "UP.NC", "%\nO2\n");
        const int download =
            ::open((pc + "P1.NC").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int upload = ::open((pc + "UP.NC").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(download, 0);
        ASSERT_GE(upload, 0);
        struct Close {
            ~Close() {
                ::close(a);
                ::close(b);
            }
            int a, b;
        } closeBoth{download, upload};
        ftp::FtpGate gate;
        ftp::FtpSession s({shortWait, shortWait, shortWait});
        s.setGate(&gate);
        ASSERT_TRUE(s.connect("127.0.0.1", port, kUser, kPassword)) << s.lastErrorText();

        gate.begin();
        std::string folder;
        ASSERT_TRUE(s.currentDirectory(folder));
        const std::size_t before = mark();
        switch (c.fault) {
        case Fault::Killed: ASSERT_TRUE(server->takeDown()); break;
        case Fault::Stopped: ASSERT_TRUE(stopServer()); break;
        case Fault::LoginRefused: qel::test::writeFile(faultFile, "refuse-login\n"); break;
        case Fault::RepliesCut: qel::test::writeFile(faultFile, "cut-replies\n"); break;
        }
        const auto started = Clock::now();
        EXPECT_FALSE(s.currentDirectory(folder));
        EXPECT_TRUE(gate.shut()) << s.lastError() << " " << s.lastErrorText();
        const auto shutAt = Clock::now();
        EXPECT_LT(shutAt - started, shortWait * 17 / 10) << "one time-out at most";
        // The rest of the command, transfers too: each fails at once, and nothing reaches
        // the server.
        struct Call {
            const char* what;
            std::function<bool()> run;
        };
        const Call calls[] = {
            {"listing",
             [&] {
                 std::vector<ftp::FindData> entries;
                 return s.find("*", entries);
             }},
            {"get", [&] { return s.getFile("/P1.NC", download, false, -1); }},
            {"put", [&] { return s.putFile(upload, 5, "/UP.NC", false); }},
            {"folder change", [&] { return s.setCurrentDirectory("/"); }},
            {"new folder", [&] { return s.createDirectory("/NEW"); }},
            {"log-on", [&] { return s.connect("127.0.0.1", port, kUser, kPassword); }},
        };
        for (const Call& call : calls) {
            const auto at = Clock::now();
            EXPECT_FALSE(call.run()) << call.what;
            EXPECT_EQ(s.lastError(), ftp::kFtpGateShut) << call.what;
            EXPECT_LT(Clock::now() - at, std::chrono::seconds(1)) << call.what;
        }
        const ftp::FtpGate::Loss loss = gate.end();
        EXPECT_TRUE(loss.lost);
        EXPECT_FALSE(loss.reason.empty());
        EXPECT_FALSE(gate.shut());

        // Back, the next command goes out.
        if (c.fault == Fault::Killed) {
            ASSERT_TRUE(server->bringUp());
        }
        if (c.fault == Fault::Stopped) server->signal(SIGCONT);
        std::filesystem::remove(faultFile);
        const std::vector<std::string> seen = seenSince(before);
        EXPECT_LE(std::count(seen.begin(), seen.end(), "CONNECT"), 1) << ::testing::PrintToString(seen);
        if (auto at = std::find(seen.begin(), seen.end(), "CONNECT"); at != seen.end()) {
            for (++at; at != seen.end(); ++at) {
                EXPECT_TRUE(*at == "USER" || *at == "PASS") << *at;
            }
        }
        gate.begin();
        EXPECT_TRUE(s.connect("127.0.0.1", port, kUser, kPassword)) << s.lastErrorText();
        EXPECT_TRUE(s.currentDirectory(folder)) << s.lastErrorText();
        EXPECT_FALSE(gate.end().lost);
        server.reset();
    }
}

TEST_F(FtpGateTest, AServersRefusalOrAFailureOutsideACommandKeepsItOpen) {
    start();
    ftp::FtpGate gate;
    ftp::FtpSession s(timeouts);
    s.setGate(&gate);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
    gate.begin();
    EXPECT_FALSE(s.setCurrentDirectory("/missing"));
    EXPECT_FALSE(gate.shut()) << "a folder the server will not enter is no lost server";
    EXPECT_TRUE(s.createDirectory("/NEW"));
    EXPECT_FALSE(gate.end().lost);

    // Outside a command a failure is the caller's alone.
    const uint16_t port = server->port();
    ASSERT_TRUE(server->takeDown());
    std::string folder;
    EXPECT_FALSE(s.currentDirectory(folder));
    EXPECT_FALSE(gate.shut());
    EXPECT_FALSE(s.connect("127.0.0.1", port, kUser, kPassword));
    EXPECT_NE(s.lastError(), ftp::kFtpGateShut);

    // The program ends: nothing goes out any more.
    ASSERT_TRUE(server->bringUp());
    gate.stop();
    EXPECT_FALSE(s.connect("127.0.0.1", port, kUser, kPassword));
    EXPECT_EQ(s.lastError(), ftp::kFtpGateShut);
}

// The tables stop, resume and kill their servers by signal: a server that has ended takes no
// signal, and none reaches another process (another test's stopped server) in its place.
TEST_F(FtpGateTest, ASignalForAServerThatEndedReachesNoOtherProcess) {
    start();
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    ::kill(other, SIGSTOP);
    ASSERT_TRUE(qel::test::waitForProcessState(other, 'T'));
    server->stop();
    EXPECT_FALSE(server->signal(SIGCONT));
    EXPECT_EQ(qel::test::processState(other), 'T');
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

// A session that ends normally says goodbye: its QUIT reaches the server. One whose command
// lost the server sends it nothing more, no QUIT either, also when the command's end lets go
// of it (its loss watch runs while the gate is still shut).
TEST_F(FtpGateTest, ANormalDisconnectSaysQuitAndALostServerGetsNone) {
    start();
    ftp::FtpGate gate;
    ftp::FtpSession s(timeouts);
    s.setGate(&gate);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    std::size_t before = mark();
    s.disconnect();
    EXPECT_EQ(seenSince(before), std::vector<std::string>{"QUIT"});

    gate.begin();
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    gate.noteOutcome(ftp::kFtpTimeout, 0, "The server did not answer.");
    ASSERT_TRUE(gate.shut());
    before = mark();
    s.disconnect();
    EXPECT_TRUE(seenSince(before).empty()) << ::testing::PrintToString(seenSince(before));
    gate.end();

    int told = 0;
    gate.watchLoss([&] {
        ++told;
        s.disconnect();
    });
    gate.begin();
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    gate.noteOutcome(ftp::kFtpTimeout, 0, "The server did not answer.");
    before = mark();
    EXPECT_TRUE(gate.end().lost);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(seenSince(before).empty()) << ::testing::PrintToString(seenSince(before));
    gate.begin();
    EXPECT_FALSE(gate.end().lost);
    EXPECT_EQ(told, 1);
}

// Stops the server whose pid the context points at once the first data arrive.
void stopAtFirstData(ftp::FtpSession*, uintptr_t context, uint32_t status, const void*, uint32_t) {
    auto* pid = reinterpret_cast<pid_t*>(context);
    if (status != ftp::kStatusResponseReceived || *pid <= 0) return;
    ::kill(*pid, SIGSTOP);
    *pid = 0;
}

// The ways the line fails (see the test below), each a test of its own.
enum class Way {
    Refused,
    NotResolved,
    StoppedBeforeGreeting,
    StoppedBeforeReply,
    ClosedThenStopped,
    StoppedAfterCancel,
    StoppedDuringListing,
    StoppedDuringDownload,
    Killed,
    CuttingReplies,
    Closing421,
    RefusingLogin,
};
struct LineFailure {
    Way way;
    const char* what;
};
const LineFailure kLineFailures[] = {
    {Way::Refused, "a port that refuses"},
    {Way::NotResolved, "a name that cannot be resolved"},
    {Way::StoppedBeforeGreeting, "stopped before its greeting"},
    {Way::StoppedBeforeReply, "stopped before a reply"},
    {Way::ClosedThenStopped, "closing the connection, then stopped"},
    {Way::StoppedAfterCancel, "stopped, a download on a new connection after a cancel"},
    {Way::StoppedDuringListing, "stopped during a listing of another folder"},
    {Way::StoppedDuringDownload, "stopped during a download"},
    {Way::Killed, "killed"},
    {Way::CuttingReplies, "cutting its replies"},
    {Way::Closing421, "closing with 421"},
    {Way::RefusingLogin, "refusing the login"},
};
class LineFailureTest : public FtpGateTest, public ::testing::WithParamInterface<LineFailure> {};

// Each way the line fails is told in plain words: what happened and, for a time-out, the one
// that ran out. The transfer library's own text stays for the log; the command's gate keeps
// the words and what happened for its one box.
TEST_P(LineFailureTest, EachLineFailureIsToldInPlainWords) {
    using ms = std::chrono::milliseconds;
    const ftp::FtpTimeouts distinct{ms(1000), ms(2000), ms(1000)};  // connect, reply, stall
    RefusingPort refusing;
    // A label longer than a name may have: refused before any resolver is asked.
    const std::string unresolvable = std::string(64, 'a') + ".invalid";
    using F = ftp::FtpFailure;
    using Step = std::function<bool(ftp::FtpSession&)>;
    auto connectTo = [&](ftp::FtpSession& s) {
        return s.connect("127.0.0.1", server->port(), kUser, kPassword);
    };
    auto connectedThen = [&](std::function<void()> fault) {
        return [this, fault, connectTo](ftp::FtpSession& s) {
            start();
            const bool ok = connectTo(s);
            fault();
            return ok;
        };
    };
    auto pwd = [](ftp::FtpSession& s) {
        std::string folder;
        return s.currentDirectory(folder);
    };
    pid_t stopAt = 0;
    std::string fetched = work() + "/fetched";
    auto get = [&](ftp::FtpSession& s) {
        const int fd = ::open(fetched.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        stopAt = server->pid();
        s.setStatusCallback(&stopAtFirstData, reinterpret_cast<uintptr_t>(&stopAt));
        const bool ok = s.getFile("/big.bin", fd, false, 1 << 20);
        ::close(fd);
        return ok;
    };
    struct Case {
        Way way;
        Step prepare;  // outside the command
        Step fail;     // the call of the command that fails
        F failure;
        const char* words;
    } cases[] = {
        {Way::Refused,
         {},
         [&](ftp::FtpSession& s) { return s.connect("127.0.0.1", refusing.port(), kUser, kPassword); },
         {F::Refused},
         "The server refused the connection."},
        {Way::NotResolved,
         {},
         [&](ftp::FtpSession& s) { return s.connect(unresolvable, 21, kUser, kPassword); },
         {F::NotResolved},
         "The server name cannot be resolved."},
        {Way::StoppedBeforeGreeting,
         [&](ftp::FtpSession&) {
             start();
             return stopServer();
         },
         connectTo,
         {F::ConnectTimeout, 1},
         "The connection to the server was not made within 1 s."},
        {Way::StoppedBeforeReply,
         connectedThen([&] { EXPECT_TRUE(stopServer()); }),
         pwd,
         {F::ReplyTimeout, 2},
         "The server did not answer within 2 s."},
        {Way::ClosedThenStopped,
         [&](ftp::FtpSession& s) {
             qel::test::FtpServerOptions o;
             o.dropAfter = 4;  // USER, PASS, PWD and the session's PWD
             startServer(o);
             const bool ok = connectTo(s);
             // The server has closed it (at most 5 s on a busy machine).
             for (int i = 0; i < 500 && establishedTo(server->port()) > 0; ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             return stopServer() && ok && establishedTo(server->port()) == 0;
         },
         pwd,
         {F::ConnectTimeout, 1},
         "The connection to the server was not made within 1 s."},
        {Way::StoppedAfterCancel,
         [&](ftp::FtpSession& s) {
             qel::test::writeFile(serverRoot + "/big.bin", "x");
             start();
             bool ok = connectTo(s) && stopServer();
             // A call cancelled while it waits: its connection goes.
             const Clock::time_point begun = Clock::now();
             s.setAbortCheck([begun] { return Clock::now() - begun > std::chrono::milliseconds(300); });
             std::string folder;
             ok = ok && !s.currentDirectory(folder) && s.lastError() == ftp::kFtpCancelled;
             s.setAbortCheck({});
             return ok;
         },
         get,
         {F::ConnectTimeout, 1},
         "The connection to the server was not made within 1 s."},
        {Way::StoppedDuringListing,
         [&](ftp::FtpSession& s) {
             qel::test::makeDirs(serverRoot + "/lst");
             qel::test::writeFile(work() + "/listing", std::string(256 << 10, '\n'));
             qel::test::FtpServerOptions o;
             o.listingFile = work() + "/listing";
             o.throttle = 16384;
             startServer(o);
             stopAt = server->pid();
             s.setStatusCallback(&stopAtFirstData, reinterpret_cast<uintptr_t>(&stopAt));
             return connectTo(s);
         },
         [](ftp::FtpSession& s) {
             std::vector<ftp::FindData> entries;
             return s.find("/lst/*", entries);
         },
         {F::ListingTimeout, 2},
         "The listing did not end within 2 s."},
        {Way::StoppedDuringDownload,
         [&](ftp::FtpSession& s) {
             qel::test::writeFile(serverRoot + "/big.bin", std::string(1 << 20, 'x'));
             qel::test::FtpServerOptions o;
             o.throttle = 16384;
             startServer(o);
             return connectTo(s);
         },
         get,
         {F::Stalled, 1},
         "The transfer made no progress for 1 s."},
        {Way::Killed,
         connectedThen([&] {
             server->signal(SIGKILL);
             server->stop();
         }),
         pwd,
         {F::Refused},
         "The server refused the connection."},
        {Way::CuttingReplies,
         connectedThen([&] { qel::test::writeFile(faultFile, "cut-replies\n"); }),
         pwd,
         {F::Closed},
         "The server closed the connection."},
        {Way::Closing421,
         connectedThen([&] { qel::test::writeFile(faultFile, "reply-421\n"); }),
         pwd,
         {F::Closed},
         "The server closed the connection."},
        {Way::RefusingLogin,
         [&](ftp::FtpSession&) {
             start();
             qel::test::writeFile(faultFile, "refuse-login\n");
             return true;
         },
         connectTo,
         {F::LoginRefused},
         "The server refused the login."},
    };
    ASSERT_EQ(std::size(cases), std::size(kLineFailures)) << "each way a test of its own";
    const Case* const found = std::find_if(std::begin(cases), std::end(cases),
                                           [&](const Case& c) { return c.way == GetParam().way; });
    ASSERT_NE(found, std::end(cases));
    const Case& c = *found;
    ftp::FtpGate gate;
    ftp::FtpSession s(distinct);
    s.setGate(&gate);
    if (c.prepare) {
        ASSERT_TRUE(c.prepare(s)) << s.lastErrorText();
    }
    gate.begin();
    EXPECT_FALSE(c.fail(s));
    EXPECT_EQ(s.lastFailure(), c.failure) << s.lastFailure().kind << " " << s.lastFailure().seconds;
    EXPECT_EQ(s.lastErrorText(), c.words);
    EXPECT_EQ(ftp::failureText(c.failure), c.words);
    EXPECT_FALSE(s.lastErrorDetail().empty()) << "the library's own text, for the log";
    EXPECT_NE(s.lastErrorDetail(), c.words);
    const ftp::FtpGate::Loss loss = gate.end();
    EXPECT_TRUE(loss.lost);
    EXPECT_EQ(loss.failure, c.failure);
    EXPECT_EQ(loss.reason, c.words);
    if (server) server->signal(SIGCONT);
    server.reset();
    std::filesystem::remove(faultFile);
}

INSTANTIATE_TEST_SUITE_P(EachWay, LineFailureTest, ::testing::ValuesIn(kLineFailures),
                         [](const auto& info) { return caseName(info.param.what); });

// The program ends (the window's close, a stop signal) while a call waits on a stopped
// server: the call ends at its next check, whatever the server does afterwards, and nothing
// more of the command reaches the server once it is resumed. And a call asked to stop as it
// starts (a stop signal the window has not read yet) sends nothing and keeps the connection.
TEST_F(FtpGateTest, AStopEndsTheWaitingCallAndTheServerGetsNothingMore) {
    const std::chrono::seconds wait{5};
    start();
    const uint16_t port = server->port();
    ftp::FtpGate gate;
    ftp::FtpSession s({wait, wait, wait});
    s.setGate(&gate);
    ASSERT_TRUE(s.connect("127.0.0.1", port, kUser, kPassword)) << s.lastErrorText();
    gate.begin();
    std::string folder;
    ASSERT_TRUE(s.currentDirectory(folder));

    // Asked as it starts: not sent, and the next call goes out on the same connection.
    std::size_t before = mark();
    s.setAbortCheck([] { return true; });
    EXPECT_FALSE(s.createDirectory("/NOT-SENT"));
    EXPECT_EQ(s.lastError(), ftp::kFtpCancelled);
    s.setAbortCheck({});
    EXPECT_TRUE(s.currentDirectory(folder)) << s.lastErrorText();
    EXPECT_EQ(seenSince(before), std::vector<std::string>{"PWD"});

    // While it waits: the window's close, taken by the events the check runs, stops the gate.
    ASSERT_TRUE(stopServer());
    before = mark();
    const auto callStart = Clock::now();
    Clock::time_point stoppedAt{};
    bool callingInside = false;
    s.setAbortCheck([&] {
        callingInside = gate.calling();
        if (stoppedAt == Clock::time_point{} &&
            Clock::now() - callStart > std::chrono::milliseconds(600)) {
            stoppedAt = Clock::now();
            gate.stop();
        }
        return false;
    });
    EXPECT_FALSE(s.currentDirectory(folder));
    const auto ended = Clock::now();
    ASSERT_NE(stoppedAt, Clock::time_point{});
    EXPECT_LT(ended - stoppedAt, std::chrono::seconds(1)) << "the call waited on";
    EXPECT_EQ(s.lastError(), ftp::kFtpCancelled) << s.lastErrorText();
    EXPECT_TRUE(callingInside);
    EXPECT_FALSE(gate.calling());
    // The rest of the command, and the goodbye, send nothing.
    std::vector<ftp::FindData> entries;
    EXPECT_FALSE(s.find("*", entries));
    EXPECT_EQ(s.lastError(), ftp::kFtpGateShut);
    EXPECT_FALSE(s.connect("127.0.0.1", port, kUser, kPassword));
    EXPECT_EQ(s.lastError(), ftp::kFtpGateShut);
    s.disconnect();
    gate.end();
    EXPECT_TRUE(gate.shut()) << "stopped for good";

    // Resumed: it takes what waited for it, then a marker of another session's.
    server->signal(SIGCONT);
    ftp::FtpSession marker({wait, wait, wait});
    ASSERT_TRUE(marker.connect("127.0.0.1", port, kUser, kPassword)) << marker.lastErrorText();
    ASSERT_TRUE(marker.createDirectory("/MARK")) << marker.lastErrorText();
    std::vector<std::string> seen = seenSince(before);
    const auto markerAt = std::find(seen.begin(), seen.end(), "MKD");
    ASSERT_NE(markerAt, seen.end()) << ::testing::PrintToString(seen);
    // The marker's connection and login come before its MKD: what is left before them is the
    // command that was on its way when the server stopped.
    seen.erase(std::find(seen.begin(), markerAt, "CONNECT"), seen.end());
    EXPECT_LE(seen.size(), 1u) << ::testing::PrintToString(seen);
    for (const std::string& line : seen) EXPECT_EQ(line, "PWD");
}

// The client's wait on the server outside a transfer runs the window's events, the user's
// input refused, about every check: the window answers the window system. A close taken
// there ends the wait, and the command's rest shows no box of its own.
TEST_F(FtpGateTest, AWaitOutsideATransferRunsTheWindowsEventsAndACloseThereEndsIt) {
    start();
    ftp::FtpGate gate;
    FtpClientEnv env(ctx, values);
    env.pump = &pump;
    env.gate = &gate;
    env.timeouts = {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5)};
    clsFtpClient c(std::move(env));
    c.Port(server->port());
    ASSERT_TRUE(c.Connect("127.0.0.1", kUser, kPassword, 1)) << c.CommResponse();
    gate.begin();
    ASSERT_EQ(c.CurrentDir(), "/");

    ASSERT_TRUE(stopServer());
    const int pumpsBefore = pump.pumps;
    const auto callStart = Clock::now();
    Clock::time_point closedAt{};
    int pumpsAtClose = 0;
    pump.onPumpWithoutInput = [&](int n) {
        if (closedAt != Clock::time_point{} ||
            Clock::now() - callStart < std::chrono::milliseconds(1000))
            return;
        closedAt = Clock::now();
        pumpsAtClose = n;
        gate.stop();
    };
    EXPECT_EQ(c.CurrentDir(), "");
    const auto ended = Clock::now();
    ASSERT_NE(closedAt, Clock::time_point{}) << "no events ran while the call waited";
    EXPECT_LT(ended - closedAt, std::chrono::seconds(1));
    // About every 100 ms of the second waited, and never with the user's input.
    EXPECT_GE(pumpsAtClose, 5);
    EXPECT_EQ(pump.pumps, pumpsBefore);
    c.DeleteFile("/P1.NC");
    EXPECT_TRUE(prompt.requests().empty());
    gate.end();
    pump.onPumpWithoutInput = nullptr;
}

// The line's failures by their session error; a server's refusal is none, its 421 is.
TEST(FtpGateRule, WhatCountsAsTheLinesFailure) {
    struct Row {
        uint32_t error;
        int reply;
        bool line;
    };
    for (const Row& r : {Row{ftp::kFtpTimeout, 0, true}, Row{ftp::kFtpCannotConnect, 0, true},
                         Row{ftp::kFtpConnectionAborted, 226, true}, Row{ftp::kFtpLoginFailure, 530, true},
                         Row{ftp::kFtpNameNotResolved, 0, true}, Row{ftp::kFtpExtendedError, 421, true},
                         Row{ftp::kFtpExtendedError, 550, false}, Row{ftp::kFtpNoMoreFiles, 226, false},
                         Row{ftp::kFtpCancelled, 0, false}, Row{ftp::kFtpLocalIo, 0, false},
                         Row{ftp::kFtpFileTooLarge, 0, false}, Row{ftp::kFtpNotConnected, 0, false}})
        EXPECT_EQ(ftp::FtpGate::isLineFailure(r.error, r.reply), r.line) << r.error << " " << r.reply;
}

}  // namespace
}  // namespace qel::trees::test
