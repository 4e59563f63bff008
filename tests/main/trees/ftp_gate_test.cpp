// The gate of a command on the session: a call that finds the server gone, stopped, refusing
// the login or cutting a reply shuts it, and every later call of the command fails at once
// without reaching the server; a refusal of the server's (a folder it will not enter) does
// not; outside a command nothing is kept; the next command goes out again.
#include "ftp/ftpgate.h"
#include "ftp/ftpsession.h"
#include "ftpfixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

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
    // The lines the server logged (commands, CONNECT per connection) since mark.
    std::vector<std::string> seenSince(std::size_t mark) const {
        std::vector<std::string> out;
        if (!std::filesystem::exists(commandLog)) return out;
        std::istringstream in(qel::test::readFile(commandLog).substr(mark));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::size_t mark() const {
        return std::filesystem::exists(commandLog) ? qel::test::readFile(commandLog).size() : 0;
    }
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
        case Fault::Stopped: ::kill(server->pid(), SIGSTOP); break;
        case Fault::LoginRefused: qel::test::writeFile(faultFile, "refuse-login\n"); break;
        case Fault::RepliesCut: qel::test::writeFile(faultFile, "cut-replies\n"); break;
        }
        const auto started = Clock::now();
        EXPECT_FALSE(s.currentDirectory(folder));
        EXPECT_TRUE(gate.shut()) << s.lastError() << " " << s.lastErrorText();
        // The rest of the command: at once, and nothing reaches the server.
        std::vector<ftp::FindData> entries;
        EXPECT_FALSE(s.find("*", entries));
        EXPECT_EQ(s.lastError(), ftp::kFtpGateShut);
        EXPECT_FALSE(s.setCurrentDirectory("/"));
        EXPECT_FALSE(s.createDirectory("/NEW"));
        EXPECT_FALSE(s.connect("127.0.0.1", port, kUser, kPassword));
        EXPECT_EQ(s.lastError(), ftp::kFtpGateShut);
        EXPECT_LT(Clock::now() - started, shortWait * 17 / 10) << "one time-out at most";
        const ftp::FtpGate::Loss loss = gate.end();
        EXPECT_TRUE(loss.lost);
        EXPECT_FALSE(loss.reason.empty());
        EXPECT_FALSE(gate.shut());

        // Back, the next command goes out.
        if (c.fault == Fault::Killed) {
            ASSERT_TRUE(server->bringUp());
        }
        if (c.fault == Fault::Stopped) ::kill(server->pid(), SIGCONT);
        std::filesystem::remove(faultFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
