// The gate of a command on the session: a call that finds the server gone, stopped, refusing
// the login or cutting a reply shuts it, and every later call of the command fails at once
// without reaching the server; a refusal of the server's (a folder it will not enter) does
// not; outside a command nothing is kept; the next command goes out again.
#include "ftp/ftpgate.h"
#include "ftp/ftpsession.h"
#include "ftpfixture.h"
#include "testsupport/commandlog.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace qel::trees::test {
namespace {

using Clock = std::chrono::steady_clock;

enum class Fault { Killed, Stopped, LoginRefused, RepliesCut };

class FtpGateTest : public FtpClientTest {
protected:
    void start(uint16_t port = 0) {
        qel::test::FtpServerOptions o;
        o.extraArgs = {"--command-log", commandLog, "--fault-file", faultFile};
        if (port) o.extraArgs.insert(o.extraArgs.end(), {"--port", std::to_string(port)});
        startServer(o);
    }
    // The lines the server logged (commands, CONNECT per connection) since mark, once it
    // has handled all that was sent to it.
    std::vector<std::string> seenSince(std::size_t mark) const {
        return qel::test::commandsSeenSince(commandLog, mark, server->port());
    }
    std::size_t mark() const { return qel::test::commandLogMark(commandLog); }
    void TearDown() override {
        if (server) ::kill(server->pid(), SIGCONT);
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
        case Fault::Killed:
            ::kill(server->pid(), SIGKILL);
            server->stop();
            break;
        case Fault::Stopped: ::kill(server->pid(), SIGSTOP); break;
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
            EXPECT_LT(Clock::now() - at, std::chrono::milliseconds(200)) << call.what;
        }
        const ftp::FtpGate::Loss loss = gate.end();
        EXPECT_TRUE(loss.lost);
        EXPECT_FALSE(loss.reason.empty());
        EXPECT_FALSE(gate.shut());

        // Back, the next command goes out.
        if (c.fault == Fault::Killed) start(port);
        if (c.fault == Fault::Stopped) ::kill(server->pid(), SIGCONT);
        std::filesystem::remove(faultFile);
        const std::vector<std::string> seen = seenSince(before);
        EXPECT_LE(std::count(seen.begin(), seen.end(), "CONNECT"), 1) << ::testing::PrintToString(seen);
        if (auto at = std::find(seen.begin(), seen.end(), "CONNECT"); at != seen.end())
            for (++at; at != seen.end(); ++at) EXPECT_TRUE(*at == "USER" || *at == "PASS") << *at;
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
    server.reset();
    std::string folder;
    EXPECT_FALSE(s.currentDirectory(folder));
    EXPECT_FALSE(gate.shut());
    EXPECT_FALSE(s.connect("127.0.0.1", port, kUser, kPassword));
    EXPECT_NE(s.lastError(), ftp::kFtpGateShut);

    // The program ends: nothing goes out any more.
    start(port);
    gate.stop();
    EXPECT_FALSE(s.connect("127.0.0.1", port, kUser, kPassword));
    EXPECT_EQ(s.lastError(), ftp::kFtpGateShut);
}

// A session that ends normally says goodbye: its QUIT reaches the server. One whose command
// lost the server sends it nothing more, no QUIT either.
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
