// The data server's password in QelMain's memory. Once the connection has read it, its log-on
// holds the program's one copy; the transfer library holds what a session of its own holds
// while the line is open and wipes it as it lets go. The window connected to loopback FTP
// servers, each with a password of its own, and the process's own readable memory scanned for
// it: before, while and after a connection, and across a machine switch.
#include "window/ui/frmqelmain.h"
#include "serverwindowfixture.h"

#include "foundation/busycue.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "ftp/ftpsession.h"
#include "platform/profile.h"
#include "trees/ui/cdtree.h"

#include "qttestsupport/uiapp.h"
#include "support.h"
#include "testsupport/ftpserver.h"
#include "testsupport/memoryscan.h"
#include "testsupport/testenv.h"
#include "windowsession.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QTreeWidget>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;

// The copies found: whole, and those of the second half (the whole ones among them).
struct Copies {
    int whole = 0;
    int tail = 0;
};

// Writes bytes to a new file, from where they are.
void writeBytes(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

class FtpPasswordTest : private test::WithApp, public ServerWindowTest<WindowSession> {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            const std::string root = work() + "/ftproot" + std::to_string(i + 1);
            fs::create_directories(root + "/A");
            scan.leaveOut(passwords[i]);
            // The server reads its password from a file: no argument of this process holds it.
            const std::string file = work() + "/password" + std::to_string(i + 1);
            ASSERT_NO_FATAL_FAILURE(writeBytes(file, passwords[i].text));
            test::FtpServerOptions o;
            o.root = root;
            o.user = "op";
            o.extraArgs = {"--password-file", file};
            servers[i] = &startFtp(o);
        }
        writeConfig(machines());
        // The data servers of both machines, stored by a process of its own.
        ASSERT_NO_FATAL_FAILURE(test::inChildProcess([this] {
            std::vector<TestMachine> stored = machines();
            for (TestMachine& m : stored) m.ftpPassword = passwords[m.no - 1].text;
            return storeDataServers(stored);
        }));
    }

    // Both machines on their data servers, the passwords left out.
    std::vector<TestMachine> machines() const {
        return dataServerMachines(servers[0]->port(), servers[1]->port());
    }

    Copies copiesOf(int machine) const {
        const test::ScanSecret& p = passwords[machine - 1];
        return {scan.count(p.text), scan.count(p.tail())};
    }
    // What a session of the transfer library's own holds while its line to machine 1's server
    // is open: its copies of the option, of its connection and of its login's state, and what
    // is left of the login's command in its send buffer.
    Copies librarySessionHolds() const {
        ftp::FtpSession alone;
        EXPECT_TRUE(alone.connect("127.0.0.1", servers[0]->port(), "op", passwords[0].text));
        std::string folder;
        EXPECT_TRUE(alone.currentDirectory(folder));
        return copiesOf(1);
    }

    void endCommunication(FrmQelMain& w) {
        run->prompt.answer(foundation::kResultYes);
        w.mnuComm_Click();
        w.mnuCommSub_Click(30);
        ASSERT_FALSE(w.ftpConnected()) << ::testing::PrintToString(run->texts());
    }

    test::ScanSecret passwords[2];
    test::MemoryScan scan;
    test::FtpServer* servers[2] = {};
};

// Counts the copies of the password of the machine connected as each log-on starts (its first
// wait on the server): the connection has just read it, the transfer library has none yet.
class AtEachLogOn : public foundation::BusyCue {
public:
    AtEachLogOn(foundation::MainContext& ctx, std::function<Copies()> count)
        : ctx_(ctx), inner_(ctx.busy), count_(std::move(count)) {
        ctx_.busy = this;
    }
    ~AtEachLogOn() override { ctx_.busy = inner_; }
    AtEachLogOn(const AtEachLogOn&) = delete;
    AtEachLogOn& operator=(const AtEachLogOn&) = delete;
    void blocking() override { inner_->blocking(); }
    void blockingOnServer(foundation::ServerWait what) override {
        if (what == foundation::ServerWait::Connecting) seen.push_back(count_());
        inner_->blockingOnServer(what);
    }
    void live() override { inner_->live(); }
    void done() override { inner_->done(); }
    std::vector<Copies> seen;

private:
    foundation::MainContext& ctx_;
    foundation::BusyCue* const inner_;
    const std::function<Copies()> count_;
};

// The window on machine 1's data server: the connection's one copy as it logs on, and beside
// the transfer library's session once connected; machine 2's password read nowhere. None is
// left after End Communication, and after a switch to machine 2 (by its node in the tree) none
// of machine 1's.
TEST_F(FtpPasswordTest, TheConnectionHoldsTheOneCopyAndNoneOutlivesIt) {
    // A session of the transfer library's own holds copies while its line is open (the scan
    // sees them), and leaves none once it has ended: its memory is wiped as it lets go.
    const Copies library = librarySessionHolds();
    ASSERT_GE(library.whole, 1);
    EXPECT_EQ(copiesOf(1).tail, 0) << "left by the transfer library";
    const auto expectTheConnectionsAlone = [&library](const Copies& found) {
        EXPECT_GE(found.whole, 1);
        EXPECT_LE(found.whole, library.whole + 1);
        EXPECT_LE(found.tail, library.tail + 1);
    };
    run = std::make_unique<WindowSession>();
    ASSERT_EQ(run->load(), -1);
    FrmQelMain& w = run->window;
    int machine = 1;
    const AtEachLogOn logOns(run->ctx, [&] { return copiesOf(machine); });
    ASSERT_NO_FATAL_FAILURE(choose(w, 1));
    ASSERT_TRUE(w.ftpConnected()) << ::testing::PrintToString(run->texts());
    expectTheConnectionsAlone(copiesOf(1));
    EXPECT_EQ(copiesOf(2).tail, 0);

    ASSERT_NO_FATAL_FAILURE(endCommunication(w));
    EXPECT_EQ(copiesOf(1).tail, 0);

    w.toolButton("CONN_DS")->trigger();
    ASSERT_TRUE(w.ftpConnected()) << ::testing::PrintToString(run->texts());
    expectTheConnectionsAlone(copiesOf(1));
    QTreeWidgetItem* second = foundation::ui::findNodeByKey(w.tvwFtp, "2/");
    ASSERT_NE(second, nullptr);
    machine = 2;
    w.clsFtpTree_NodeClick(second);
    ASSERT_EQ(w.session().gSourceNo, 2);
    ASSERT_TRUE(w.ftpConnected()) << ::testing::PrintToString(run->texts());
    EXPECT_EQ(copiesOf(1).tail, 0);
    expectTheConnectionsAlone(copiesOf(2));

    ASSERT_NO_FATAL_FAILURE(endCommunication(w));
    EXPECT_EQ(copiesOf(1).tail, 0);
    EXPECT_EQ(copiesOf(2).tail, 0);
    ASSERT_EQ(logOns.seen.size(), 3u);
    for (const Copies& atLogOn : logOns.seen) {
        EXPECT_EQ(atLogOn.whole, 1);
        EXPECT_EQ(atLogOn.tail, 1);
    }
}

}  // namespace
}  // namespace qel::window::ui
