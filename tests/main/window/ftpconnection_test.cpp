// The window's data-server connection on its own, against the loopback FTP server: every call
// of its clients outside a command told to the stray-call hook by its request, none inside
// one; the log-on kept to revive a session that dropped and dropped with the client; a
// client the CNC-side tree is still bound to kept until the tree lets go; and the clients
// made on the window's terms (time-outs, messages during a transfer, the dialog's progress).
#include "window/ftpconnection.h"

#include "comm/eventpump.h"
#include "comm/progresssink.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "trees/clsftpclient.h"

#include "support.h"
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
constexpr const char* kPassword = "Pw-Conn5";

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
        server = std::make_unique<test::FtpServer>(o);
    }
    FtpConnection& make() {
        FtpConnection::Env env(ctx);
        auto counting = std::make_unique<CountingPump>();
        pump = counting.get();
        env.pump = std::move(counting);
        env.progress = [this] { return &sinks; };
        env.heldByTree = [this] { return treeHolds; };
        env.treeForgetsPassword = [this] { ++treeForgot; };
        connection = std::make_unique<FtpConnection>(std::move(env));
        connection->timeouts = {std::chrono::milliseconds(10000), std::chrono::milliseconds(10000),
                                std::chrono::milliseconds(10000)};
        return *connection;
    }
    FtpConnection::Login login() const { return {"127.0.0.1", kUser, kPassword, server->port()}; }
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

    foundation::ScriptedResponder prompt;
    foundation::MainContext ctx{prompt};
    comm::ProgressSinks sinks;
    CountingPump* pump = nullptr;
    const trees::clsFtpClient* treeHolds = nullptr;
    int treeForgot = 0;
    std::vector<std::string> told;
    std::string root, pc;
    std::unique_ptr<test::FtpServer> server;
    std::unique_ptr<FtpConnection> connection;
};

// Each road of a client to the server, called outside every command, is told to the hook
// (named by the request it sends); inside a command none is.
TEST_F(FtpConnectionTest, EachCallOutsideACommandIsToldToTheStrayCallHook) {
    startServer();
    FtpConnection& c = make();
    trees::clsFtpClient& client = c.open(login(), pc);
    ASSERT_TRUE(inCommand([&] { return c.usable(1); })) << client.CommResponse();
    ASSERT_TRUE(told.empty()) << ::testing::PrintToString(told);

    struct Call {
        const char* what;
        std::function<void(trees::clsFtpClient&)> run;
        const char* request;  // a word of what it sends
    };
    const std::string folder = pc;
    fs::create_directories(pc + "copy");
    const Call calls[] = {
        {"log-on", [](trees::clsFtpClient& f) { f.Connect("127.0.0.1", kUser, kPassword, 1); }, "PWD"},
        {"current folder", [](trees::clsFtpClient& f) { f.CurrentDir(); }, "PWD"},
        {"folder change", [](trees::clsFtpClient& f) { f.CurrentDir("/A"); }, "CWD /A"},
        {"listing", [](trees::clsFtpClient& f) { f.SetCurrentFiles("/A"); }, "LIST"},
        {"file size", [](trees::clsFtpClient& f) { f.FileSize("/A/P1.NC"); }, "LIST"},
        {"download to the PC",
         [folder](trees::clsFtpClient& f) {
             bool exists = false;
             int32_t proc = 0, result = 0;
             f.GetFile("/A/P1.NC", folder + "P1.NC", 128, exists, false, 0, proc, result);
         },
         "RETR"},
        {"upload to the server",
         [folder](trees::clsFtpClient& f) { f.PutFile(folder + "UP.NC", "/A/UP.NC"); }, "STOR"},
        {"new folder", [](trees::clsFtpClient& f) { f.CreateDirectory("/NEW"); }, "MKD"},
        {"rename", [](trees::clsFtpClient& f) { f.RenameFile("/A/UP.NC", "/A/UP2.NC"); }, "RNFR"},
        {"delete", [](trees::clsFtpClient& f) { f.DeleteFile("/A/UP2.NC"); }, "DELE"},
        {"folder removal", [](trees::clsFtpClient& f) { f.RemoveDirectory("/NEW"); }, "RMD"},
        {"folder upload to the PC",
         [folder](trees::clsFtpClient& f) {
             std::ostringstream out;
             int32_t proc = 0, result = 0;
             f.GetFolder(out, "/A/", folder + "copy/", 0, proc, result);
         },
         "LIST"},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        told.clear();
        call.run(client);
        ASSERT_FALSE(told.empty());
        bool named = false;
        for (const std::string& t : told) named = named || t.find(call.request) != std::string::npos;
        EXPECT_TRUE(named) << ::testing::PrintToString(told);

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
}

// The log-on is kept while the connection may be revived: a session the server dropped logs
// on again with it; a server gone leaves it unusable. A release logs off, drops the password
// (the tree's copy too) and frees the client, unless the tree is still bound to it: that one
// goes once the tree has let go.
TEST_F(FtpConnectionTest, TheLogOnRevivesADroppedSessionAndGoesWithTheClient) {
    startServer(6);
    FtpConnection& c = make();
    EXPECT_EQ(c.client(), nullptr);
    EXPECT_FALSE(inCommand([&] { return c.usable(1); }));
    trees::clsFtpClient& first = c.open(login(), pc);
    EXPECT_EQ(c.client(), &first);
    EXPECT_EQ(first.Port(), server->port());
    EXPECT_EQ(first.TempPath(), pc);
    EXPECT_EQ(c.login().password, kPassword);
    // The server ends the first control connection after a few commands.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(inCommand([&] { return c.usable(1); })) << i;

    // Released while the tree is bound to it: logged off, kept for the tree.
    treeHolds = &first;
    const int forgotBefore = treeForgot;
    c.release();
    EXPECT_EQ(c.client(), nullptr);
    EXPECT_TRUE(c.login().password.empty());
    EXPECT_EQ(treeForgot, forgotBefore + 1);
    EXPECT_TRUE(c.holds(&first));
    EXPECT_TRUE(inCommand([&] { return first.CurrentDir().empty(); })) << "logged off";
    // A new connection; the tree binds its client: the first one goes at the next release.
    trees::clsFtpClient& second = c.open(login(), pc);
    EXPECT_TRUE(c.holds(&first));
    treeHolds = &second;
    EXPECT_TRUE(inCommand([&] { return c.usable(1); }));
    c.release();
    EXPECT_FALSE(c.holds(&first));
    EXPECT_TRUE(c.holds(&second));
    treeHolds = nullptr;
    c.release();
    EXPECT_FALSE(c.holds(&second));

    // A server gone: the kept log-on does not revive it.
    c.open(login(), pc);
    EXPECT_TRUE(inCommand([&] { return c.usable(1); }));
    server->stop();
    EXPECT_FALSE(inCommand([&] { return c.usable(1); }));
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
}

// A client of the connection takes the connection's time-outs, processes window messages
// during a transfer and reports its progress to the sinks of the dialog that runs.
TEST_F(FtpConnectionTest, ItsClientsWorkOnTheWindowsTerms) {
    startServer(0, 1 << 20);
    test::writeFile(pc + "BIG.NC", std::string(512 << 10, 'x'));
    FtpConnection& c = make();
    RecordingSink sink;
    comm::ProgressSinks::Scope scope(sinks, sink);
    trees::clsFtpClient& client = c.open(login(), pc);
    ASSERT_TRUE(inCommand([&] { return c.usable(1); }));
    ASSERT_TRUE(inCommand([&] { return client.PutFile(pc + "BIG.NC", "/BIG.NC"); }))
        << client.CommResponse();
    EXPECT_GT(pump->pumps, 0);
    ASSERT_FALSE(sink.done.empty());
    EXPECT_EQ(fs::file_size(root + "/BIG.NC"), 512u << 10);

    // A server that takes the connection and says nothing: one time-out of the connection's.
    c.timeouts = {std::chrono::milliseconds(800), std::chrono::milliseconds(800),
                  std::chrono::milliseconds(800)};
    c.release();
    c.open(login(), pc);
    server->signal(SIGSTOP);
    ASSERT_TRUE(test::waitForProcessState(server->pid(), 'T', std::chrono::seconds(2)));
    const auto started = Clock::now();
    EXPECT_TRUE(inCommand([&] { return !c.usable(1) && c.lost(); }));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(800) * 3);
}

}  // namespace
}  // namespace qel::window
