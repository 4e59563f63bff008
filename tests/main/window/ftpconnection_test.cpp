// The window's data-server connection on its own, against the loopback FTP server: every call
// of its clients outside a command told to the stray-call hook by its request (SIZE and the
// goodbye too, but not the program's end's goodbye), none inside one; the log-on taken from
// the machine's setting (its password read apart), kept to revive a session that dropped and
// wiped with the client; a client the CNC-side tree is still bound to kept until the tree lets
// go; a command that loses the server closing the connection; and the clients made on the
// window's terms (time-outs, messages during a transfer, the dialog's progress).
#include "window/ftpconnection.h"

#include "comm/eventpump.h"
#include "comm/progresssink.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "trees/clsftpclient.h"

#include "support.h"
#include "testsupport/commandlog.h"
#include "testsupport/ftpserver.h"
#include "testsupport/processstate.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qel::window {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "op";
// Longer than a short text's own storage: its buffer stays when it is wiped, and can be read.
constexpr const char* kPassword = "Pw-Conn5-kept-once-and-wiped-when-it-goes";

struct CountingPump : comm::EventPump {
    int pumps = 0;
    void pump() override { ++pumps; }
    void pumpWithoutInput() override {}
    void wait(int32_t) override { ++pumps; }
};

struct RecordingSink : comm::ProgressSink {
    std::vector<int64_t> done;
    void progress(int64_t d, int64_t) override { done.push_back(d); }
};

class FtpConnectionTest : public test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        const std::string data = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(data);
        foundation::Resource2_InitResource(ctx, 1033, data, "QelMain.exe");
        root = work() + "/server";
        pc = work() + "/pc/";
        fs::create_directories(root + "/A");
        fs::create_directories(pc);
        test::writeFile(root + "/A/P1.NC", "%\nO1\nM30\n%\n");
        test::writeFile(pc + "UP.NC", "%\nO2\nM30\n%\n");
        FtpConnection::setStrayCallHook([this](const std::string& call) { told.push_back(call); });
    }
    void TearDown() override {
        FtpConnection::setStrayCallHook({});
        if (server) server->signal(SIGCONT);
        connection.reset();
        server.reset();
        QelEnvTest::TearDown();
    }

    void startServer(int dropAfter = 0, int throttle = 0) {
        test::FtpServerOptions o;
        o.root = root;
        o.user = kUser;
        o.password = kPassword;
        o.dropAfter = dropAfter;
        o.throttle = throttle;
        commandLog = work() + "/commands.txt";
        o.extraArgs = {"--command-log", commandLog};
        server = std::make_unique<test::FtpServer>(o);
    }
    FtpConnection& make() {
        FtpConnection::Env env(ctx);
        auto counting = std::make_unique<CountingPump>();
        pump = counting.get();
        env.pump = std::move(counting);
        env.progress = [this] { return &sinks; };
        env.heldByTree = [this] { return treeHolds; };
        env.closedByLoss = [this] { ++closedByLoss; };
        env.readPassword = [this](std::string& into) {
            if (!passwordReadable) return false;
            into = kPassword;
            return true;
        };
        connection = std::make_unique<FtpConnection>(std::move(env));
        connection->timeouts = {std::chrono::milliseconds(10000), std::chrono::milliseconds(10000),
                                std::chrono::milliseconds(10000)};
        return *connection;
    }
    // The machine record read last names the server's data server; its password is read
    // apart (readPassword), as no record keeps it.
    void configure() {
        ctx.gConfMcn = std::make_unique<foundation::clsConfIO_Mcn>();
        foundation::clsConfIO_McnFtpComm& f = ctx.gConfMcn->McnFtpComm;
        f.Enable = 1;
        f.NodeName = "127.0.0.1";
        f.Username = kUser;
        f.FtpPortNo = server->port();
        f.LoginFolder = "A\\B";
    }
    // Runs work as one command of the window does: the gate open for it.
    template <class Work>
    auto inCommand(Work&& work) {
        connection->gate().begin();
        struct End {
            ~End() { c.gate().end(); }
            FtpConnection& c;
        } end{*connection};
        return work();
    }
    // A connection opened from the record and logged on, as a command does it.
    trees::clsFtpClient& logOn(FtpConnection& c) {
        EXPECT_EQ(c.open(pc), FtpConnection::Setting::Taken);
        EXPECT_TRUE(inCommand([&] { return c.logOn(1); })) << c.client()->CommResponse();
        return *c.client();
    }

    foundation::ScriptedResponder prompt;
    foundation::MainContext ctx{prompt};
    comm::ProgressSinks sinks;
    CountingPump* pump = nullptr;
    const trees::clsFtpClient* treeHolds = nullptr;
    int closedByLoss = 0;
    bool passwordReadable = true;
    std::vector<std::string> told;
    std::string root, pc, commandLog;
    std::unique_ptr<test::FtpServer> server;
    std::unique_ptr<FtpConnection> connection;
};

// Each road of a client to the server, called outside every command, is told to the hook
// (named by the request it sends); inside a command none is.
TEST_F(FtpConnectionTest, EachCallOutsideACommandIsToldToTheStrayCallHook) {
    startServer();
    configure();
    FtpConnection& c = make();
    trees::clsFtpClient& client = logOn(c);
    ASSERT_TRUE(told.empty()) << ::testing::PrintToString(told);

    struct Call {
        const char* what;
        std::function<void(trees::clsFtpClient&)> run;
        std::vector<const char*> requests;  // a word of each request it sends
    };
    const std::string folder = pc;
    fs::create_directories(pc + "copy");
    const Call calls[] = {
        {"log-on", [](trees::clsFtpClient& f) { f.Connect("127.0.0.1", kUser, kPassword, 1); }, {"PWD"}},
        {"current folder", [](trees::clsFtpClient& f) { f.CurrentDir(); }, {"PWD"}},
        {"folder change", [](trees::clsFtpClient& f) { f.CurrentDir("/A"); }, {"CWD /A"}},
        {"listing", [](trees::clsFtpClient& f) { f.SetCurrentFiles("/A"); }, {"LIST"}},
        {"file size", [](trees::clsFtpClient& f) { f.FileSize("/A/P1.NC"); }, {"LIST"}},
        // Its size not known from a listing: SIZE asks the server first.
        {"download to the PC",
         [folder](trees::clsFtpClient& f) {
             bool exists = false;
             int32_t proc = 0, result = 0;
             f.GetFile("/A/P1.NC", folder + "P1.NC", 128, exists, false, 0, proc, result);
         },
         {"SIZE", "RETR"}},
        {"upload to the server",
         [folder](trees::clsFtpClient& f) { f.PutFile(folder + "UP.NC", "/A/UP.NC"); },
         {"STOR"}},
        {"new folder", [](trees::clsFtpClient& f) { f.CreateDirectory("/NEW"); }, {"MKD"}},
        {"rename", [](trees::clsFtpClient& f) { f.RenameFile("/A/UP.NC", "/A/UP2.NC"); }, {"RNFR"}},
        {"delete", [](trees::clsFtpClient& f) { f.DeleteFile("/A/UP2.NC"); }, {"DELE"}},
        {"folder removal", [](trees::clsFtpClient& f) { f.RemoveDirectory("/NEW"); }, {"RMD"}},
        {"folder upload to the PC",
         [folder](trees::clsFtpClient& f) {
             std::ostringstream out;
             int32_t proc = 0, result = 0;
             f.GetFolder(out, "/A/", folder + "copy/", 0, proc, result);
         },
         {"LIST"}},
        // Last: the client is logged off after it.
        {"goodbye", [](trees::clsFtpClient& f) { f.DisConnect(); }, {"QUIT"}},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        told.clear();
        call.run(client);
        ASSERT_FALSE(told.empty());
        for (const char* request : call.requests) {
            bool named = false;
            for (const std::string& t : told) named = named || t.find(request) != std::string::npos;
            EXPECT_TRUE(named) << request << " " << ::testing::PrintToString(told);
        }

        told.clear();
        inCommand([&] { call.run(client); });
        EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
        EXPECT_FALSE(c.lost());
    }
    // A client made for the tree's own use passes the same gate.
    std::unique_ptr<trees::clsFtpClient> own = c.newClient();
    own->Port(server->port());
    told.clear();
    own->Connect("127.0.0.1", kUser, kPassword, 1);
    EXPECT_FALSE(told.empty());

    // The program's end: its goodbye is no command's road.
    logOn(c);
    told.clear();
    c.terminate();
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
}

// The log-on is taken from the machine's setting (none while its data server is switched off)
// and kept while the connection may be revived: a session the server dropped logs on again
// with it; a server gone leaves it unusable. A release logs off, wipes the password and frees
// the client, unless the tree is still bound to it: that one goes once the tree has let go.
TEST_F(FtpConnectionTest, TheLogOnRevivesADroppedSessionAndGoesWithTheClient) {
    startServer(6);
    FtpConnection& c = make();
    EXPECT_EQ(c.open(pc), FtpConnection::Setting::Unreadable);
    configure();
    ctx.gConfMcn->McnFtpComm.Enable = 0;
    EXPECT_EQ(c.open(pc), FtpConnection::Setting::Disabled);
    EXPECT_EQ(c.client(), nullptr);
    EXPECT_FALSE(inCommand([&] { return c.usable(1); }));
    ctx.gConfMcn->McnFtpComm.Enable = 1;
    // A password that cannot be read opens nothing.
    passwordReadable = false;
    EXPECT_EQ(c.open(pc), FtpConnection::Setting::Unreadable);
    EXPECT_EQ(c.client(), nullptr);
    passwordReadable = true;
    ASSERT_EQ(c.open(pc), FtpConnection::Setting::Taken);
    trees::clsFtpClient& first = *c.client();
    EXPECT_EQ(first.Port(), server->port());
    EXPECT_EQ(first.TempPath(), pc);
    EXPECT_EQ(c.login().server, "127.0.0.1");
    EXPECT_EQ(c.login().password, kPassword);
    EXPECT_EQ(c.login().folder, "A/B");
    // The server ends the first control connection after a few commands.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(inCommand([&] { return c.usable(1); })) << i;

    // Released while the tree is bound to it: logged off, kept for the tree, the password's
    // bytes overwritten.
    treeHolds = &first;
    const auto expectWiped = [&c](const char* bytes, std::size_t size) {
        EXPECT_TRUE(c.login().password.empty());
        ASSERT_EQ(c.login().password.data(), bytes);
        EXPECT_EQ(std::string(bytes, size), std::string(size, '\0'));
    };
    const char* bytes = c.login().password.data();
    const std::size_t size = c.login().password.size();
    inCommand([&] { c.release(); });
    EXPECT_EQ(c.client(), nullptr);
    expectWiped(bytes, size);
    EXPECT_TRUE(c.holds(&first));
    EXPECT_TRUE(inCommand([&] { return first.CurrentDir().empty(); })) << "logged off";
    // A new connection; the tree binds its client: the first one goes at the next release.
    ASSERT_EQ(c.open(pc), FtpConnection::Setting::Taken);
    trees::clsFtpClient& second = *c.client();
    EXPECT_TRUE(c.holds(&first));
    treeHolds = &second;
    EXPECT_TRUE(inCommand([&] { return c.usable(1); }));
    inCommand([&] { c.release(); });
    EXPECT_FALSE(c.holds(&first));
    EXPECT_TRUE(c.holds(&second));
    treeHolds = nullptr;
    inCommand([&] { c.release(); });
    EXPECT_FALSE(c.holds(&second));

    // A server gone: the kept log-on does not revive it.
    c.open(pc);
    EXPECT_TRUE(inCommand([&] { return c.usable(1); }));
    server->stop();
    EXPECT_FALSE(inCommand([&] { return c.usable(1); }));
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);

    // The program's end wipes it too.
    c.open(pc);
    bytes = c.login().password.data();
    c.terminate();
    expectWiped(bytes, size);
}

// A command that loses the server closes the connection: the CNC side is no longer connected
// through it, the client goes without a word more to the server (no goodbye), the password is
// wiped and the window is told. A refusal of the server's while it is up, and the CNC side
// turning elsewhere, keep the session.
TEST_F(FtpConnectionTest, ACommandThatLosesTheServerClosesTheConnection) {
    startServer();
    configure();
    FtpConnection& c = make();
    c.timeouts = {std::chrono::milliseconds(800), std::chrono::milliseconds(800),
                  std::chrono::milliseconds(800)};
    logOn(c);
    EXPECT_TRUE(c.connected());
    EXPECT_FALSE(inCommand([&] { return c.client()->DeleteFile("/NONE.NC"); }));
    EXPECT_TRUE(c.connected());
    c.leave();
    EXPECT_FALSE(c.connected());
    ASSERT_NE(c.client(), nullptr);
    EXPECT_TRUE(inCommand([&] { return c.test(1, false, {}); }));
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(closedByLoss, 0);

    const std::size_t mark = test::commandLogMark(commandLog);
    server->signal(SIGSTOP);
    ASSERT_TRUE(test::waitForProcessState(server->pid(), 'T'));
    EXPECT_TRUE(inCommand([&] { return c.client()->CurrentDir().empty() && c.lost(); }));
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(c.client(), nullptr);
    EXPECT_TRUE(c.login().password.empty());
    EXPECT_EQ(closedByLoss, 1);
    server->signal(SIGCONT);
    // At most the call the server did not answer.
    const std::vector<std::string> seen = test::commandsSeenSince(commandLog, mark, server->port());
    for (const std::string& line : seen) EXPECT_EQ(line, "PWD") << ::testing::PrintToString(seen);
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
}

// A client of the connection takes the connection's time-outs, processes window messages
// during a transfer and reports its progress to the sinks of the dialog that runs.
TEST_F(FtpConnectionTest, ItsClientsWorkOnTheWindowsTerms) {
    startServer(0, 1 << 20);
    test::writeFile(pc + "BIG.NC", std::string(512 << 10, 'x'));
    configure();
    FtpConnection& c = make();
    RecordingSink sink;
    comm::ProgressSinks::Scope scope(sinks, sink);
    trees::clsFtpClient& client = logOn(c);
    ASSERT_TRUE(inCommand([&] { return client.PutFile(pc + "BIG.NC", "/BIG.NC"); }))
        << client.CommResponse();
    EXPECT_GT(pump->pumps, 0);
    ASSERT_FALSE(sink.done.empty());
    EXPECT_EQ(fs::file_size(root + "/BIG.NC"), 512u << 10);

    // A server that takes the connection and says nothing: one time-out of the connection's.
    c.timeouts = {std::chrono::milliseconds(800), std::chrono::milliseconds(800),
                  std::chrono::milliseconds(800)};
    c.release();
    c.open(pc);
    server->signal(SIGSTOP);
    ASSERT_TRUE(test::waitForProcessState(server->pid(), 'T'));
    const auto started = Clock::now();
    EXPECT_TRUE(inCommand([&] { return !c.usable(1) && c.lost(); }));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(800) * 3);
}

}  // namespace
}  // namespace qel::window
