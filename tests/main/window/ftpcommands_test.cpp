// Every command of the window on a machine's data server, from every entry that starts it,
// against a loopback FTP server that is killed, stopped, refusing the login or cutting its
// replies: one box that the connection failed, nothing sent to the server after the failure,
// at most one time-out waited, the list empty and saying why; the next command, the server
// back, works. And a close asked during such a command or its box: no further attempt on
// the server, and the window closes.
#include "window/ui/frmqelmain.h"
#include "busywatch.h"
#include "ncwindowfixture.h"

#include "comm/ui/transferstart.h"
#include "foundation/busycue.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/profile.h"
#include "trees/ui/cdtree.h"

#include "qttestsupport/uiapp.h"
#include "support.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"
#include "tablesteps.h"
#include "windowsession.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>

namespace qel::window::ui {
namespace {

using namespace tablesteps;

namespace fs = std::filesystem;
using qel::test::readFile;
using qel::test::writeFile;
using Clock = std::chrono::steady_clock;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A scripted responder that also runs a step of the test when a box comes.
struct HookedResponder : foundation::ScriptedResponder {
    int32_t show(const std::string& text, const std::string& title, int32_t flags) override {
        if (onShow) onShow();
        return ScriptedResponder::show(text, title, flags);
    }
    std::function<void()> onShow;
};

struct WindowRun : ProgramTransfer, BasicWindowSession<HookedResponder> {
    WindowRun() : BasicWindowSession(program) {}
};

// Carries out the dialogs a command opens, from their own event loops: OK (with the name
// typed first where one is asked); a question counts and is cancelled.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(std::string name) : name_(std::move(name)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    std::vector<std::string> dialogs;
    int questions = 0;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        const std::string name = modal->objectName().toStdString();
        if (modal != last_) {
            last_ = modal;
            dialogs.push_back(name);
            pressed_ = false;
        }
        if (name != "frmComm") {
            ++questions;
            modal->close();
            return;
        }
        if (!pressed_) {
            pressed_ = true;
            auto* dest = modal->findChild<QLineEdit*>("txtDestination");
            if (dest && dest->isVisible() && dest->isEnabled() && dest->text().isEmpty()) dest->setText(qs(name_));
            if (auto* ok = modal->findChild<QPushButton*>("cmdOK"); ok && ok->isEnabled()) ok->click();
            return;
        }
        if (auto* cancel = modal->findChild<QPushButton*>("cmdCAN")) cancel->click();
    }

    std::string name_;
    QTimer timer_;
    QPointer<QWidget> last_;
    bool pressed_ = false;
};

enum class Failure { Killed, Stopped, LoginRefused, RepliesCut };

void PrintTo(Failure f, std::ostream* os) {
    *os << (f == Failure::Killed    ? "killed"
            : f == Failure::Stopped ? "stopped"
            : f == Failure::LoginRefused ? "refusing the login"
                                         : "cutting its replies");
}

// The time-out of every wait on the server in these tests: connect, reply and stall alike.
constexpr std::chrono::milliseconds kTimeout{2000};

// The box's reason: what happened to the server, in plain words; connecting: the command
// opens a new connection, so a stopped server fails its connect.
std::string reasonOf(Failure f, bool connecting) {
    switch (f) {
    case Failure::Killed: return "The server refused the connection.";
    case Failure::Stopped:
        return connecting ? "The connection to the server was not made within 2 s."
                          : "The server did not answer within 2 s.";
    case Failure::LoginRefused: return "The server refused the login.";
    case Failure::RepliesCut: return "The server closed the connection.";
    }
    return {};
}
const std::string kFolderA = "1/A/";
const std::string kFailedBox = "Failed to connect with the machine.\r\nPlease confirm the communication line.";

class FtpCommandsTest : private test::WithApp, public test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        makeWindowFolders(appData(), work(), dataFolder, appFolder);
        pcFolder = work() + "/pc";
        fs::create_directories(pcFolder);
        writeFile(pcFolder + "/O0100", "%\nO0100(FROM PC)\nM30\n%\n");
        ftpRoot = work() + "/ftproot";
        fs::create_directories(ftpRoot + "/A/SUB");
        fs::create_directories(ftpRoot + "/B/DEEP");
        writeFile(ftpRoot + "/A/P1.NC", "%\nO1\nM30\n%\n");
        writeFile(ftpRoot + "/A/P2.NC", "%\nO2\nM30\n%\n");
        commandLog = work() + "/commands.txt";
        faultFile = work() + "/faults.txt";
        startServer();

        // Two machines on the one data server: a switch between them connects anew.
        std::string config = "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                             "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n"
                             "001=Series 41e@KR41e@41\n";
        for (const char* nnn : {"001", "002"})
            config += std::string("[McnInfo_") + nnn + "]\nMcnName=Server" + nnn +
                      "\nCncType=KR41e\nControlPath=1\n[McnDisplay_" + nnn + "]\nStartupPcFolder=" + pcFolder +
                      "\nProgramIconExtension=NC\nStartupDisplayDevice=2\n[McnLkComm_" + nnn + "]\nEnable=0\n";
        writeFile(dataFolder + "/Setting/QelConfig.txt", config);
        profile::clearCache();
        foundation::ScriptedResponder quiet;
        foundation::clsConfIO io(quiet);
        ASSERT_EQ(io.mInitialize(), 0);
        for (int32_t mcn : {1, 2}) {
            foundation::clsConfIO_Mcn rec;
            rec.McnNo = mcn;
            ASSERT_EQ(io.mGetMcnData(rec), 0);
            rec.McnFtpComm.Enable = 1;
            rec.McnFtpComm.NodeName = "127.0.0.1";
            rec.McnFtpComm.Username = "op";
            rec.McnFtpComm.Password = "pw";
            rec.McnFtpComm.FtpPortNo = port;
            ASSERT_EQ(io.mSetMcnData(rec), 0);
        }
        io.mTerminate();
        profile::clearCache();
    }
    void TearDown() override {
        run.reset();
        if (server) {
            ::kill(server->pid(), SIGCONT);
            server.reset();
        }
        QelEnvTest::TearDown();
    }

    void startServer() {
        test::FtpServerOptions o;
        o.root = ftpRoot;
        o.user = "op";
        o.password = "pw";
        o.extraArgs = {"--command-log", commandLog, "--fault-file", faultFile};
        server = std::make_unique<test::FtpServer>(o);
        port = server->port();
    }

    // A window on machine 1, its data server's folder A listed.
    FrmQelMain& open() {
        run = std::make_unique<WindowRun>();
        EXPECT_EQ(run->load(), -1);
        FrmQelMain& w = run->window;
        w.ftpTimeouts = {kTimeout, kTimeout, kTimeout};
        choose(w, 1);
        EXPECT_TRUE(w.session().gFtpConnected) << ::testing::PrintToString(run->texts());
        return w;
    }
    static void choose(FrmQelMain& w, int32_t mcn) {
        const int index = w.cmbSource->findData(mcn);
        ASSERT_GE(index, 0) << mcn;
        w.cmbSource->setCurrentIndex(index);
    }
    static QTreeWidgetItem* node(FrmQelMain& w, const std::string& key) {
        return foundation::ui::findNodeByKey(w.tvwFtp, key);
    }
    void listFolder(FrmQelMain& w, const std::string& key) {
        w.clsFtpTree->Path(key);
        ASSERT_NE(node(w, key), nullptr) << key << ::testing::PrintToString(run->texts());
        w.clsFtpTree_NodeClick(node(w, key));
        ASSERT_EQ(w.lvwNcFile->Tag().toStdString(), key) << ::testing::PrintToString(run->texts());
        ASSERT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
    }

    void fail(Failure f) {
        switch (f) {
        case Failure::Killed: ASSERT_TRUE(server->takeDown()); break;
        case Failure::Stopped: ::kill(server->pid(), SIGSTOP); break;
        case Failure::LoginRefused: writeFile(faultFile, "refuse-login\n"); break;
        case Failure::RepliesCut: writeFile(faultFile, "cut-replies\n"); break;
        }
    }
    void restore(Failure f) {
        switch (f) {
        case Failure::Killed: ASSERT_TRUE(server->bringUp()); break;
        case Failure::Stopped:
            ::kill(server->pid(), SIGCONT);
            break;
        case Failure::LoginRefused:
        case Failure::RepliesCut: fs::remove(faultFile); break;
        }
    }
    // What the server has seen since mark (commands and CONNECT for each connection taken),
    // once it has handled what was sent to it while it was stopped.
    std::vector<std::string> seenSince(std::size_t mark) {
        QTest::qWait(300);
        std::vector<std::string> out;
        std::istringstream in(fs::exists(commandLog) ? readFile(commandLog).substr(mark) : std::string());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::size_t logMark() const { return fs::exists(commandLog) ? readFile(commandLog).size() : 0; }

    std::string dataFolder, appFolder, pcFolder, ftpRoot, commandLog, faultFile;
    std::unique_ptr<test::FtpServer> server;
    uint16_t port = 0;
    std::unique_ptr<WindowRun> run;
};

// Nothing reached the server after the failing request: at most one connection taken, after
// it nothing but the login it refused, and before it at most the one command that failed.
void expectNothingAfterTheFailure(const std::vector<std::string>& seen) {
    const auto connects = std::count(seen.begin(), seen.end(), "CONNECT");
    EXPECT_LE(connects, 1) << ::testing::PrintToString(seen);
    const auto at = std::find(seen.begin(), seen.end(), "CONNECT");
    EXPECT_LE(at - seen.begin(), 1) << ::testing::PrintToString(seen);
    if (at != seen.end())
        for (auto it = at + 1; it != seen.end(); ++it)
            EXPECT_TRUE(*it == "USER" || *it == "PASS") << ::testing::PrintToString(seen);
}

struct Command {
    const char* what;
    std::function<void(FrmQelMain&)> prepare;
    std::vector<Entry> entries;
    const char* dialog = "";  // the dialog it opens
    // What the failure leaves besides the box; empty: the list emptied and saying why.
    std::function<void(FrmQelMain&)> left = {};
};

// Passes the window's busy cue on and notes, at each call that blocks, whether the CNC-side
// tree was greyed and what the status line said.
class CueWatch : public foundation::BusyCue {
public:
    CueWatch(FrmQelMain& w, foundation::BusyCue* inner) : w_(w), inner_(inner) {}
    void blocking() override {
        if (inner_) inner_->blocking();
        if (QApplication::activeModalWidget()) return;  // a dialog's waits are its own to show
        treeGreyed.push_back(!w_.tvwFtp->isEnabled());
        status.push_back(w_.sbarMain->panelText(1).toStdString());
    }
    void live() override {
        if (inner_) inner_->live();
    }
    void done() override {
        if (inner_) inner_->done();
    }
    std::vector<bool> treeGreyed;
    std::vector<std::string> status;

private:
    FrmQelMain& w_;
    foundation::BusyCue* inner_;
};

class FtpCommandsLostServerTest : public FtpCommandsTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FtpCommandsLostServerTest, EveryDataServerCommandFromEveryEntryEndsInOneBox) {
    const Failure f = GetParam();
    auto atA = [this](FrmQelMain& w) {
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kFolderA));
        ASSERT_EQ(names(w.lvwNcFile), (std::vector<std::string>{"P1.NC", "P2.NC", "SUB"}));
    };
    auto withPc = [](const std::string& name, std::function<void(FrmQelMain&)> give) {
        return [name, give](FrmQelMain& w) {
            selectRow(w.lvwFile, name);
            give(w);
        };
    };
    auto withNc = [](const std::string& name, std::function<void(FrmQelMain&)> give) {
        return [name, give](FrmQelMain& w) {
            selectRow(w.lvwNcFile, name);
            give(w);
        };
    };
    auto commMenu = [](int16_t index) { return [index](FrmQelMain& w) { w.mnuCommSub_Click(index); }; };
    auto pcContext = [](int16_t index) { return [index](FrmQelMain& w) { w.mnuPcFileContextSub_Click(index); }; };
    auto ncContext = [](int16_t index) { return [index](FrmQelMain& w) { w.mnuNcFileContextSub_Click(index); }; };
    // A branch that could not be read is no empty one: it stays closed with its arrow.
    auto unreadBranch = [](FrmQelMain& w) {
        QTreeWidgetItem* branch = node(w, "1/B/");
        ASSERT_NE(branch, nullptr);
        EXPECT_FALSE(branch->isExpanded());
        EXPECT_EQ(branch->childCount(), 1);
    };
    // The connection ended first, as the user ends it.
    auto disconnected = [&](FrmQelMain& w) {
        ASSERT_NO_FATAL_FAILURE(atA(w));
        run->prompt.answer(foundation::kResultYes);
        w.mnuCommSub_Click(30);
        ASSERT_FALSE(w.session().gFtpConnected) << ::testing::PrintToString(run->texts());
    };
    const Command commands[] = {
        {"folder click",
         atA,
         {{"click on its node", [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, kFolderA)); }},
          {"double click on its item in the list",
           [](FrmQelMain& w) { doubleClickRow(w.lvwNcFile, "SUB"); }}}},
        {"F5", atA, refreshEntries()},
        {"branch",
         atA,
         {{"its arrow", [](FrmQelMain& w) { clickArrow(w, node(w, "1/B/")); }},
          {"the keyboard",
           [](FrmQelMain& w) {
               QTreeWidgetItem* item = node(w, "1/B/");
               ASSERT_NE(item, nullptr);
               {
                   const QSignalBlocker quiet(w.tvwFtp);
                   w.tvwFtp->setCurrentItem(item);
               }
               w.tvwFtp->setFocus();
               QTest::keyClick(w.tvwFtp, Qt::Key_Right);
               w.tNodeClick->stop();
           }}},
         "",
         unreadBranch},
        // The connection is tested before the dialog opens.
        {"download",
         atA,
         {{"Communication menu", withPc("O0100", commMenu(0))},
          {"PC list's context menu", withPc("O0100", pcContext(0))},
          {"drop on the CNC list",
           withPc("O0100",
                  [this](FrmQelMain& w) { dropBelowRows(w, w.lvwNcFile, "Pc->Nc", run->prompt); })}}},
        {"upload",
         atA,
         {{"CNC list's context menu", withNc("P1.NC", ncContext(2))},
          {"Communication menu", withNc("P1.NC", commMenu(2))},
          {"drop on the PC list",
           withNc("P1.NC",
                  [this](FrmQelMain& w) { dropBelowRows(w, w.lvwFile, "Nc->Pc", run->prompt); })}},
         "frmComm"},
        {"delete",
         atA,
         {{"CNC list's context menu", withNc("P1.NC", ncContext(8))},
          {"Communication menu", withNc("P1.NC", commMenu(8))},
          {"Delete key", withNc("P1.NC", [](FrmQelMain& w) { listKey(w.lvwNcFile, Qt::Key_Delete); })}},
         "frmComm"},
        {"rename",
         atA,
         {{"CNC list's context menu", withNc("P1.NC", ncContext(9))},
          {"Communication menu", withNc("P1.NC", commMenu(9))}},
         "frmComm"},
        {"rename in the list",
         atA,
         {{"the item's label edited",
           withNc("P1.NC", [](FrmQelMain& w) { w.lvwNcFile_AfterLabelEdit("P9.NC"); })}}},
        {"new folder",
         atA,
         {{"CNC list's context menu", ncContext(14)}, {"Communication menu", commMenu(14)}},
         "frmComm"},
        {"connect",
         disconnected,
         {{"Communication menu", commMenu(30)},
          {"tool button", [](FrmQelMain& w) { w.toolButton("CONN_DS")->trigger(); }}}},
        {"change of connection",
         atA,
         {{"the combo by the keyboard",
           [](FrmQelMain& w) {
               w.cmbSource->setFocus();
               QTest::keyClick(w.cmbSource, Qt::Key_Down);
           }},
          {"the machine's node in the tree",
           [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, "2/")); }}}},
    };
    for (const Command& c : commands) {
        for (const Entry& e : c.entries) {
            SCOPED_TRACE(std::string(c.what) + " by " + e.how);
            FrmQelMain& w = open();
            ASSERT_NO_FATAL_FAILURE(c.prepare(w));
            run->prompt.clear();

            const std::size_t mark = logMark();
            ASSERT_NO_FATAL_FAILURE(fail(f));
            DialogDriver driver("NEW1");
            foundation::BusyCue* cue = w.context().busy;
            CueWatch watch(w, cue);
            w.context().busy = &watch;
            const auto started = Clock::now();
            ASSERT_NO_FATAL_FAILURE(e.give(w));
            const auto spent = Clock::now() - started;
            w.context().busy = cue;
            QTest::qWait(20);

            if (*c.dialog) {
                EXPECT_EQ(driver.dialogs, std::vector<std::string>{c.dialog});
            } else {
                EXPECT_TRUE(driver.dialogs.empty()) << ::testing::PrintToString(driver.dialogs);
            }
            // One box, that the connection failed, never a question.
            ASSERT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
            EXPECT_EQ(run->texts().front().rfind(kFailedBox, 0), 0u) << run->texts().front();
            // These log in anew (F5 from the keys and the View menu too): a stopped server fails
            // their connect.
            const std::string what = c.what;
            const bool connecting =
                what == "connect" || what == "change of connection" ||
                (what == "F5" && std::string(e.how).rfind("Communication menu", 0) != 0);
            EXPECT_EQ(run->texts().front(), kFailedBox + "\r\n\r\n" + reasonOf(f, connecting));
            EXPECT_EQ(run->prompt.requests().front().title, "Fail to connect");
            EXPECT_EQ(driver.questions, 0);
            // Every wait on the server outside a dialog showed the busy cue.
            if (!*c.dialog) {
                EXPECT_FALSE(watch.treeGreyed.empty());
                for (std::size_t i = 0; i < watch.treeGreyed.size(); ++i) {
                    EXPECT_TRUE(watch.treeGreyed[i]) << i;
                    EXPECT_EQ(watch.status[i], "The system is reading the file list.  Please wait a moment.") << i;
                }
            }
            // At most one time-out waited out (the rest is far below one).
            EXPECT_LT(spent, kTimeout * 17 / 10);
            EXPECT_EQ(w.screenLock().depth(), 0);
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            if (c.left) {
                ASSERT_NO_FATAL_FAILURE(c.left(w));
            } else {
                // No folder shown empty that was not read.
                EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
                EXPECT_EQ(w.sbarMain->panelText(1).toStdString(),
                          "The communication line has already been disconnected.");
            }

            ASSERT_NO_FATAL_FAILURE(restore(f));
            expectNothingAfterTheFailure(seenSince(mark));

            // The server back, the next command asks it again and lists the folder.
            run->prompt.clear();
            if (w.session().gSourceNo != 1) choose(w, 1);
            if (!w.session().gFtpConnected) w.mnuCommSub_Click(30);
            ASSERT_NO_FATAL_FAILURE(atA(w));
            w.tvwFtp->setFocus();
            QTest::keyClick(w.tvwFtp, Qt::Key_F5);
            EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
            EXPECT_EQ(names(w.lvwNcFile), (std::vector<std::string>{"P1.NC", "P2.NC", "SUB"}));
            run.reset();
            fs::remove(pcFolder + "/P1.NC");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LostServer, FtpCommandsLostServerTest,
                         ::testing::Values(Failure::Killed, Failure::Stopped, Failure::LoginRefused,
                                           Failure::RepliesCut),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             switch (info.param) {
                             case Failure::Killed: return std::string("Killed");
                             case Failure::Stopped: return std::string("Stopped");
                             case Failure::LoginRefused: return std::string("LoginRefused");
                             default: return std::string("RepliesCut");
                             }
                         });

// A command's dialog waits for the user without the busy cue: while it is up, nothing being
// sent yet, the CNC tree takes input and the status line does not say the list is being read,
// whatever the command asked the server before it opened the dialog.
TEST_F(FtpCommandsTest, NoDialogOfACommandWaitsUnderTheBusyCue) {
    struct Case {
        const char* what;
        const char* pcItem;  // chosen in the PC list, else in the CNC list
        const char* ncItem;
        std::function<void(FrmQelMain&)> give;
        const char* dialog;
    };
    auto commMenu = [](int16_t index) { return [index](FrmQelMain& w) { w.mnuCommSub_Click(index); }; };
    const Case cases[] = {
        {"download", "O0100", nullptr, commMenu(0), "frmComm"},
        {"upload", nullptr, "P1.NC", commMenu(2), "frmComm"},
        {"delete", nullptr, "P1.NC", commMenu(8), "frmComm"},
        {"rename", nullptr, "P1.NC", commMenu(9), "frmComm"},
        {"new folder", nullptr, nullptr, commMenu(14), "frmComm"},
        {"PC file dialog", "O0100", nullptr, [](FrmQelMain& w) { w.clickMenu("mnuFileSub", 8); },
         "frmFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kFolderA));
        if (c.pcItem) selectRow(w.lvwFile, c.pcItem);
        if (c.ncItem) selectRow(w.lvwNcFile, c.ncItem);
        expectTheDialogToWaitWithoutTheCue(
            w, run->ctx.busy, [&] { c.give(w); }, c.dialog);
        EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
        run.reset();
    }
}

// The close of the window asked as its system menu asks it.
void systemClose(FrmQelMain& w) {
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::instance()->notify(w.windowHandle(), &close);
}

// A close asked during a command on the data server (as the command takes the screen lock,
// before its first call) or during the box of one that lost the server: no attempt on the
// server after it, no further box, and the window closes once the command is over.
TEST_F(FtpCommandsTest, ACloseDuringACommandOrItsBoxClosesTheWindowAndTriesTheServerNoMore) {
    struct Case {
        const char* what;
        Failure failure;
        bool duringBox;
    };
    for (const Case& c : {Case{"during F5 on a stopped server", Failure::Stopped, false},
                          Case{"during F5 on a killed server", Failure::Killed, false},
                          Case{"during the box of a stopped server", Failure::Stopped, true},
                          Case{"during the box of a killed server", Failure::Killed, true}}) {
        SCOPED_TRACE(c.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kFolderA));
        const std::size_t mark = logMark();
        ASSERT_NO_FATAL_FAILURE(fail(c.failure));
        if (c.duringBox) {
            run->prompt.onShow = [&w] { systemClose(w); };
        } else {
            // Taken by the first events the command runs.
            QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent);
        }
        const auto started = Clock::now();
        w.tvwFtp->setFocus();
        QTest::keyClick(w.tvwFtp, Qt::Key_F5);
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 10000));
        run->prompt.onShow = nullptr;
        EXPECT_LT(Clock::now() - started, kTimeout * 17 / 10);
        EXPECT_EQ(run->prompt.requests().size(), c.duringBox ? 1u : 0u) << ::testing::PrintToString(run->texts());
        ASSERT_NO_FATAL_FAILURE(restore(c.failure));
        const std::vector<std::string> seen = seenSince(mark);
        if (c.duringBox)
            expectNothingAfterTheFailure(seen);
        else
            EXPECT_TRUE(seen.empty()) << ::testing::PrintToString(seen);
        run.reset();
    }
}

// The window's busy cue watched while this lives.
struct WatchedBusy {
    explicit WatchedBusy(foundation::MainContext& ctx) : ctx(ctx), inner(ctx.busy), watch(ctx.busy) {
        ctx.busy = &watch;
    }
    ~WatchedBusy() { ctx.busy = inner; }
    WatchedBusy(const WatchedBusy&) = delete;
    WatchedBusy& operator=(const WatchedBusy&) = delete;
    foundation::MainContext& ctx;
    foundation::BusyCue* const inner;
    BusyWatch watch;
};

// The window system's close of the window, as it is queued for the window.
void postClose(FrmQelMain& w) { QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent); }

// Asks the program's end once ready says so: a timer that whatever runs the window's events
// then (the start's pumps, a call's wait) runs.
class AskWhen : public QObject {
public:
    AskWhen(std::function<bool()> ready, std::function<void()> ask)
        : ready_(std::move(ready)), ask_(std::move(ask)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!ready_()) return;
            timer_.stop();
            askedAt = Clock::now();
            ask_();
        });
        timer_.start(20);
    }
    Clock::time_point askedAt{};

private:
    const std::function<bool()> ready_;
    const std::function<void()> ask_;
    QTimer timer_;
};

// Ready once a call has waited on the server for half a second.
std::function<bool()> waitedAWhile(const BusyWatch& busy) {
    return [&busy, since = Clock::time_point{}]() mutable {
        if (!busy.waiting()) {
            since = {};
            return false;
        }
        if (since == Clock::time_point{}) since = Clock::now();
        return Clock::now() - since >= std::chrono::milliseconds(500);
    };
}

// A close (given twice, as an impatient user does) or a stop signal while F5 waits on a
// stopped server ends the wait within half a second, and the window closes once the command is
// over; the server, resumed at once (long before the time-out), gets nothing more: no login,
// no listing.
TEST_F(FtpCommandsTest, ACloseOrAStopGivenWhileACallWaitsEndsTheWaitAndTheServerGetsNothingMore) {
    struct Case {
        const char* what;
        std::function<void(FrmQelMain&)> ask;
    };
    for (const Case& c : {Case{"a close given twice",
                               [](FrmQelMain& w) {
                                   postClose(w);
                                   postClose(w);
                               }},
                          Case{"a stop signal", [](FrmQelMain& w) { w.requestStop(SIGTERM); }}}) {
        SCOPED_TRACE(c.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kFolderA));
        const std::size_t mark = logMark();
        {
            const WatchedBusy busy(run->ctx);
            fail(Failure::Stopped);
            const AskWhen closer(waitedAWhile(busy.watch), [&] { c.ask(w); });
            w.tvwFtp->setFocus();
            QTest::keyClick(w.tvwFtp, Qt::Key_F5);
            const auto ended = Clock::now();
            restore(Failure::Stopped);
            ASSERT_NE(closer.askedAt, Clock::time_point{}) << "the command never waited";
            EXPECT_LT(ended - closer.askedAt, std::chrono::milliseconds(500));
            EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000));
        }
        EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
        const std::vector<std::string> seen = seenSince(mark);
        expectNothingAfterTheFailure(seen);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "USER"), 0) << ::testing::PrintToString(seen);
        run.reset();
    }
}

// Machine 1 starts on its data server. A close given while the start lists the server (which
// is stopped) ends the wait within half a second, one given as soon as the window shows,
// while it is still being built, keeps the listing from going out at all; either way the
// window closes once the start is over, with no box, and the server (resumed) gets nothing
// more.
TEST_F(FtpCommandsTest, ACloseGivenDuringTheStartClosesTheWindowOnceItIsUp) {
    for (const bool whileListing : {true, false}) {
        SCOPED_TRACE(whileListing ? "while the start lists the stopped server" : "as the window shows");
        const std::size_t mark = logMark();
        if (whileListing) fail(Failure::Stopped);
        run = std::make_unique<WindowRun>();
        FrmQelMain& w = run->window;
        w.commandLine = "/OPENCOMM=1,1";
        w.ftpTimeouts = {kTimeout, kTimeout, kTimeout};
        {
            const WatchedBusy busy(run->ctx);
            const AskWhen closer(whileListing ? waitedAWhile(busy.watch)
                                              : std::function<bool()>([&w] { return w.isVisible(); }),
                                 [&w] { postClose(w); });
            EXPECT_EQ(run->load(), -1);
            const auto loaded = Clock::now();
            if (whileListing) restore(Failure::Stopped);
            ASSERT_NE(closer.askedAt, Clock::time_point{}) << "never asked";
            if (whileListing) {
                EXPECT_LT(loaded - closer.askedAt, std::chrono::milliseconds(500));
            }
            EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000))
                << "the window stays open";
        }
        EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
        const std::vector<std::string> seen = seenSince(mark);
        EXPECT_LE(std::count(seen.begin(), seen.end(), "CONNECT"), whileListing ? 1 : 0)
            << ::testing::PrintToString(seen);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "CONNECT"), static_cast<long>(seen.size()))
            << ::testing::PrintToString(seen);
        run.reset();
    }
}

}  // namespace
}  // namespace qel::window::ui
