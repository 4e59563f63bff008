// What cut downloads leave on the server, settled by the next start of the connection.
#include "ftpfixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace qel::trees::test {
namespace {

using qel::test::FtpServerOptions;
using qel::test::readFile;
using qel::test::writeFile;
using Clock = std::chrono::steady_clock;

bool temporaryName(const std::string& name) {
    return name.size() == 24 && name.rfind(".qelftp-", 0) == 0 && name.substr(20) == ".tmp";
}

class LeftoverTest : public FtpClientTest {
protected:
    void SetUp() override {
        FtpClientTest::SetUp();
        for (int n = 0; program.size() < (1 << 20); ++n)
            program += "N" + std::to_string(n) + " G01 X1.5\n";
        writeFile(pc + "O0001.NC", program);
    }
    // Anonymous, so the killed client needs no password.
    void startThrottled(std::vector<std::string> extra = {}) {
        FtpServerOptions o;
        o.anonymous = true;
        o.throttle = 128 << 10;  // a put is cut half way
        o.extraArgs = std::move(extra);
        startServer(o);
    }
    clsFtpClient& anonymous() {
        clsFtpClient& c = newClient(true);
        EXPECT_TRUE(c.Connect("127.0.0.1", "", "", 7)) << c.CommResponse();
        return c;
    }
    // The temporaries in the server's folder that hold some of a put.
    int startedTemporaries() const {
        int n = 0;
        for (const std::string& name : namesIn(serverRoot)) {
            std::error_code ec;
            n += temporaryName(name) && std::filesystem::file_size(serverRoot + "/" + name, ec) > 0;
        }
        return n;
    }
    std::string program = "%\n";
};

// Ten downloads cut by a killed server, a stopped one and killed clients (new programs and
// programs over older ones) leave their temporaries; one start of the connection leaves
// nothing on the server but what was there, and no record. (Every start settles: the client
// that cuts seven of them logs in once, before, and the killed ones at once, before any dies.)
TEST_F(LeftoverTest, TenCutDownloadsAndOneStartLeaveNothing) {
    // A file of the temporaries' form that nobody recorded stays.
    std::vector<std::string> kept = {".qelftp-0123456789ab.tmp"};
    writeFile(serverRoot + "/" + kept[0], "planted");
    for (int i = 1; i < 10; i += 2) {
        kept.push_back("O000" + std::to_string(i) + ".NC");
        writeFile(serverRoot + "/" + kept.back(), "older " + kept.back());
    }
    startThrottled();
    const std::chrono::milliseconds wait(1500);
    timeouts = {wait, wait, wait};
    clsFtpClient& client = anonymous();
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const bool killed = i < 4;
        bool cut = false;
        pump.onPump = [&](int) {
            if (values.gFtpTransBytes < (64 << 10) || cut) return;
            cut = killed ? server->takeDown() : server->signal(SIGSTOP);
        };
        EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O000" + std::to_string(i) + ".NC"));
        pump.onPump = nullptr;
        EXPECT_TRUE(cut);
        if (killed) {
            ASSERT_TRUE(server->bringUp());
        } else {
            server->signal(SIGCONT);
        }
    }
    std::vector<pid_t> clients;
    for (int i = 7; i < 10; ++i) {
        pid_t pid = -1;
        EXPECT_EQ(qel::test::spawnUntilReady(
                      {qel::test::binaryFolder() + "/ftp_put_helper", std::to_string(server->port()),
                       pc + "O0001.NC", "/O000" + std::to_string(i) + ".NC"},
                      work() + "/helper" + std::to_string(i) + ".out", pid),
                  "put");
        if (pid > 0) clients.push_back(pid);
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (startedTemporaries() < 11 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : clients) {
        ::kill(pid, SIGKILL);
        EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
    }
    EXPECT_EQ(startedTemporaries(), 11);
    EXPECT_EQ(leftoverRecords().size(), 10u);

    anonymous();
    EXPECT_EQ(namesIn(serverRoot), kept);
    for (std::size_t i = 1; i < kept.size(); ++i)
        EXPECT_EQ(readFile(serverRoot + "/" + kept[i]), "older " + kept[i]);
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// What cannot be settled (the server refuses to delete) stays recorded for the next start, as
// does what is left once the settling has waited one reply time-out in all; the records of
// another user of the server wait for that user's start.
TEST_F(LeftoverTest, WhatCannotBeSettledNowWaitsForTheNextStart) {
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "refuse-delete\n");
    FtpServerOptions o;
    o.user = kUser;
    o.password = kPassword;
    o.anonymous = true;
    o.fail426Data = "%";  // every put cut by the server
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    const auto login = [&](const std::string& user) -> clsFtpClient& {
        clsFtpClient& c = newClient(true);
        EXPECT_TRUE(c.Connect("127.0.0.1", user, user.empty() ? "" : kPassword, 7)) << c.CommResponse();
        return c;
    };
    for (int i = 0; i < 5; ++i) {
        clsFtpClient& c = login(i < 4 ? kUser : "");
        EXPECT_FALSE(c.PutFile(pc + "O0001.NC", "/O0001.NC"));
    }
    ASSERT_EQ(startedTemporaries(), 5);
    ASSERT_EQ(leftoverRecords().size(), 5u);

    login(kUser);
    EXPECT_EQ(startedTemporaries(), 5);
    EXPECT_EQ(leftoverRecords().size(), 5u);
    EXPECT_TRUE(logHas("stays until the next start"));

    // Each call's wait takes 4 of the 10 s the settling may take.
    writeFile(faults, "");
    pump.onPumpWithoutInput = [&](int) { nowMs += 4000; };
    login(kUser);
    pump.onPumpWithoutInput = nullptr;
    const int left = startedTemporaries();
    EXPECT_GT(left, 1) << "all of them settled";
    EXPECT_LT(left, 5) << "none settled";
    EXPECT_TRUE(logHas("settled at the next start"));

    login(kUser);
    EXPECT_EQ(startedTemporaries(), 1) << "the other user's";
    EXPECT_EQ(leftoverRecords().size(), 1u);
    login("");
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{});
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qel::trees::test
