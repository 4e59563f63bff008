// Every command of the window on a machine's data server, from every entry that starts it,
// against a loopback FTP server that is killed, stopped, refusing the login, cutting its
// replies or sending lines no command asked for: one box that the connection failed, nothing sent to the server after the failure,
// at most one time-out waited, the list empty and saying why, and the connection closed
// everywhere (the Communication menu, the tool button, the status); the next command, the
// server back, works. And a close asked during such a command or its box: no further attempt on
// the server, and the window closes.
#include "window/ui/frmqelmain.h"
#include "window/ftpconnection.h"
#include "busywatch.h"
#include "serverwindowfixture.h"

#include "comm/ui/transferstart.h"
#include "foundation/busycue.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"
#include "platform/profile.h"
#include "trees/clsftpclient.h"
#include "trees/ui/cdtree.h"

#include "qttestsupport/uiapp.h"
#include "support.h"
#include "testsupport/commandlog.h"
#include "testsupport/ftpserver.h"
#include "testsupport/processstate.h"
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
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <tuple>

namespace qel::window::ui {
namespace {

using namespace tablesteps;

namespace fs = std::filesystem;
using qel::test::readFile;
using qel::test::writeFile;
using Clock = std::chrono::steady_clock;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Qt's messages while it lives (passed on as well).
class QtWarnings {
public:
    QtWarnings() : previous_(qInstallMessageHandler(&QtWarnings::take)) { current_ = this; }
    ~QtWarnings() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    std::vector<std::string> lines;

private:
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!current_) return;
        current_->lines.push_back(message.toStdString());
        if (current_->previous_) current_->previous_(type, context, message);
    }
    static inline QtWarnings* current_ = nullptr;
    QtMessageHandler previous_;
};

// A scripted responder that also runs a step of the test when a box comes.
struct HookedResponder : foundation::ScriptedResponder {
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        if (onShow) onShow();
        return ScriptedResponder::ask(text, title, flags);
    }
    std::function<void()> onShow;
};

struct WindowRun : ProgramTransfer, BasicWindowSession<HookedResponder> {
    WindowRun() : BasicWindowSession(program) {}
};

// Carries out the dialogs a command opens, from their own event loops: OK (with the name
// typed first where one is asked); anything else that opens (a question, a result view)
// counts and is closed. Two timers: the one that presses OK is held while the dialog carries
// the command out, the other goes on meanwhile.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(std::string name) : name_(std::move(name)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        connect(&others_, &QTimer::timeout, this, [this] { closeOthers(); });
        timer_.start(10);
        others_.start(10);
    }
    std::vector<std::string> dialogs;
    int questions = 0;

private:
    // The modal widget of the program, noted once when it is new.
    QWidget* modal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != last_) {
            last_ = modal;
            dialogs.push_back(modal->objectName().toStdString());
            pressed_ = false;
        }
        return modal;
    }
    void poll() {
        QWidget* dialog = modal();
        if (!dialog || dialog->objectName() != "frmComm") return;
        if (!pressed_) {
            pressed_ = true;
            auto* dest = dialog->findChild<QLineEdit*>("txtDestination");
            if (dest && dest->isVisible() && dest->isEnabled() && dest->text().isEmpty()) dest->setText(qs(name_));
            if (auto* ok = dialog->findChild<QPushButton*>("cmdOK"); ok && ok->isEnabled()) ok->click();
            return;
        }
        if (auto* cancel = dialog->findChild<QPushButton*>("cmdCAN")) cancel->click();
    }
    void closeOthers() {
        QWidget* other = modal();
        if (!other || other->objectName() == "frmComm") return;
        ++questions;
        // A result view takes only its OK.
        if (auto* ok = other->findChild<QPushButton*>("cmdOK"))
            ok->click();
        else
            other->close();
    }

    std::string name_;
    QTimer timer_;
    QTimer others_;
    QPointer<QWidget> last_;
    bool pressed_ = false;
};

enum class Failure { Killed, Stopped, LoginRefused, RepliesCut, RepliesOutOfStep };

void PrintTo(Failure f, std::ostream* os) {
    *os << (f == Failure::Killed         ? "killed"
            : f == Failure::Stopped      ? "stopped"
            : f == Failure::LoginRefused ? "refusing the login"
            : f == Failure::RepliesCut   ? "cutting its replies"
                                         : "sending a line after every reply");
}

// The time-out of every wait on the server in these tests: connect, reply and stall alike.
constexpr std::chrono::milliseconds kTimeout{2000};

// The box's reason: what happened to the server, in plain words; connecting: the command
// opens a new connection, so a stopped server fails its connect. Replies out of step are followed
// by the words of the server that the failing call heard.
std::string reasonOf(Failure f, bool connecting) {
    switch (f) {
    case Failure::Killed: return "The server refused the connection.";
    case Failure::Stopped:
        return connecting ? "The connection to the server was not made within 2 s."
                          : "The server did not answer within 2 s.";
    case Failure::LoginRefused: return "The server refused the login.";
    case Failure::RepliesCut: return "The server closed the connection.";
    case Failure::RepliesOutOfStep:
        return "The server's replies fell out of step with the commands sent. The server said: ";
    }
    return {};
}
const std::string kFolderA = "1/A/";

// An item of the Communication menu, of the PC list's or of the CNC list's context menu, chosen.
std::function<void(FrmQelMain&)> commMenu(int16_t index) {
    return [index](FrmQelMain& w) { w.mnuCommSub_Click(index); };
}
std::function<void(FrmQelMain&)> pcContext(int16_t index) {
    return [index](FrmQelMain& w) { w.mnuPcFileContextSub_Click(index); };
}
std::function<void(FrmQelMain&)> ncContext(int16_t index) {
    return [index](FrmQelMain& w) { w.mnuNcFileContextSub_Click(index); };
}
const std::string kFailedBox = "Failed to connect with the machine.\r\nPlease confirm the communication line.";

class FtpCommandsTest : private test::WithApp, public ServerWindowTest<WindowRun> {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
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
        ASSERT_NO_FATAL_FAILURE(configure(port, port));
    }

    // Machines 1 and 2, each on the data server of its port.
    void configure(uint16_t port1, uint16_t port2) {
        ServerWindowTest::configure(dataServerMachines(port1, port2));
    }

    void startServer() {
        test::FtpServerOptions o;
        o.root = ftpRoot;
        o.user = "op";
        o.password = "pw";
        o.throttle = throttle;
        o.perm = perm;
        o.extraArgs = {"--command-log", commandLog, "--fault-file", faultFile};
        server = &startFtp(o);
        port = server->port();
    }

    // A window on machine 1, its data server's folder A listed.
    FrmQelMain& open() {
        run = std::make_unique<WindowRun>();
        EXPECT_EQ(run->load(), -1);
        FrmQelMain& w = run->window;
        w.ftp().timeouts = {kTimeout, kTimeout, kTimeout};
        choose(w, 1);
        EXPECT_TRUE(w.ftpConnected()) << ::testing::PrintToString(run->texts());
        return w;
    }
    // The folder of key listed without a box.
    void listFolder(FrmQelMain& w, const std::string& key) {
        ASSERT_NO_FATAL_FAILURE(ServerWindowTest::listFolder(w, key))
            << ::testing::PrintToString(run->texts());
        ASSERT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
    }
    // The CNC list's focused item renamed to P9.NC in the list, as the user edits its label;
    // waits for the box that follows.
    void renameInTheList(FrmQelMain& w) {
        QAbstractItemView* view = w.lvwNcFile->currentView();
        view->edit(w.lvwNcFile->model()->index(w.lvwNcFile->focusedRow(), 0));
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText("P9.NC");
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !run->prompt.requests().empty(); }, 10000));
    }

    void fail(Failure f) {
        switch (f) {
        case Failure::Killed: ASSERT_TRUE(server->takeDown()); break;
        case Failure::Stopped:
            server->signal(SIGSTOP);
            // Taken once the process stands still, which a loaded machine may put off.
            EXPECT_TRUE(test::waitForProcessState(server->pid(), 'T'));
            break;
        case Failure::LoginRefused: writeFile(faultFile, "refuse-login\n"); break;
        case Failure::RepliesCut: writeFile(faultFile, "cut-replies\n"); break;
        case Failure::RepliesOutOfStep: writeFile(faultFile, "stray-every after\n"); break;
        }
    }
    void restore(Failure f) {
        switch (f) {
        case Failure::Killed: ASSERT_TRUE(server->bringUp()); break;
        case Failure::Stopped:
            server->signal(SIGCONT);
            // Back at its wait once it has handled what came while it stood.
            EXPECT_TRUE(test::waitForProcessState(server->pid(), 'S'));
            break;
        case Failure::LoginRefused:
        case Failure::RepliesCut:
        case Failure::RepliesOutOfStep: fs::remove(faultFile); break;
        }
    }
    // What the server has seen since mark (commands and CONNECT for each connection taken),
    // once it has handled what was sent to it while it was stopped.
    std::vector<std::string> seenSince(std::size_t mark) {
        try {
            return test::commandsSeenSince(commandLog, mark, server->port());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return {};
        }
    }
    std::size_t logMark() const { return test::commandLogMark(commandLog); }

    std::string ftpRoot, commandLog, faultFile;
    test::FtpServer* server = nullptr;
    uint16_t port = 0;
    int throttle = 0;  // the server's data rate (bytes a second); 0: at once
    std::string perm;  // the user's rights on the server; empty: all
};

// Nothing reached the server after the failing request: at most one connection taken, after
// it nothing but the login it refused, and before it at most the one command that failed.
void expectNothingAfterTheFailure(const std::vector<std::string>& seen) {
    const auto connects = std::count(seen.begin(), seen.end(), "CONNECT");
    EXPECT_LE(connects, 1) << ::testing::PrintToString(seen);
    const auto at = std::find(seen.begin(), seen.end(), "CONNECT");
    EXPECT_LE(at - seen.begin(), 1) << ::testing::PrintToString(seen);
    if (at != seen.end()) {
        for (auto it = at + 1; it != seen.end(); ++it) {
            EXPECT_TRUE(*it == "USER" || *it == "PASS") << ::testing::PrintToString(seen);
        }
    }
}

// After a loss the connection counts as closed everywhere: the Communication menu offers its
// start (and nothing that needs it), the status line says the line is gone, the CNC status bar
// shows no connection, and the data server's tool button is not pressed.
void expectClosedAfterTheLoss(FrmQelMain& w) {
    EXPECT_FALSE(w.ftpConnected());
    w.mnuComm_Click();
    EXPECT_EQ(w.menuItem("mnuCommSub", 30)->text().toStdString(), "Start Communication(&S)");
    for (int16_t needsIt : {14, 24}) {
        EXPECT_FALSE(w.menuItem("mnuCommSub", needsIt)->isEnabled()) << needsIt;
    }
    EXPECT_EQ(w.sbarMain->panelText(1).toStdString(),
              "The communication line has already been disconnected.");
    EXPECT_EQ(w.session().gProtocol, "");
    EXPECT_FALSE(w.toolButton("CONN_DS")->isChecked());
}

// The data server's tool button, pressed once with the server back, starts the connection: no
// question, and the CNC side is connected.
void expectTheToolButtonToStartTheConnection(FrmQelMain& w,
                                             const foundation::ScriptedResponder& prompt) {
    ASSERT_TRUE(prompt.requests().empty());
    w.toolButton("CONN_DS")->trigger();
    EXPECT_TRUE(prompt.requests().empty()) << prompt.requests().front().text;
    EXPECT_TRUE(w.ftpConnected());
    EXPECT_TRUE(w.toolButton("CONN_DS")->isChecked());
}

struct Command {
    const char* what;
    std::function<void(FrmQelMain&)> prepare;
    std::vector<Entry> entries;
    const char* dialog = "";  // the dialog it opens
    // What the failure leaves besides the box; empty: the list emptied and saying why.
    std::function<void(FrmQelMain&)> left = {};
    // The CNC tree keeps its folders (F5 and the connection's start and change rebuild it).
    bool treeKept = true;
};

const std::string kReading = "The system is reading the file list.  Please wait a moment.";

// What the status line says while a call to the data server waits.
std::string waitText(foundation::ServerWait what) {
    using foundation::ServerWait;
    switch (what) {
    case ServerWait::Connecting:
        return "The system starts the communication now.  Please wait a moment.";
    case ServerWait::Listing: return kReading;
    case ServerWait::Downloading: return "The system is downloading the program.  Please wait a moment.";
    case ServerWait::Uploading: return "The system is uploading the program.  Please wait a moment.";
    case ServerWait::Deleting: return "The system is deleting the program.  Please wait a moment.";
    case ServerWait::Renaming: return "The system is renaming the file.  Please wait a moment.";
    case ServerWait::CreatingFolder: return "The system is creating the folder.  Please wait a moment.";
    case ServerWait::Disconnecting:
        return "The system terminates the communication now.  Please wait a moment.";
    }
    return {};
}

// What a command on the data server waits for, as it names it: every call of it says that.
std::optional<foundation::ServerWait> commandWaitOf(const std::string& command) {
    using foundation::ServerWait;
    if (command == "download") return ServerWait::Downloading;
    if (command == "upload") return ServerWait::Uploading;
    if (command == "delete") return ServerWait::Deleting;
    if (command == "rename" || command == "rename in the list") return ServerWait::Renaming;
    if (command == "new folder") return ServerWait::CreatingFolder;
    return {};
}

// Passes the window's busy cue on and notes, at each call that blocks, whether the CNC-side
// tree was greyed, what the status line said and what it should say (the command's own wait
// where it names one, else the call's), and whether a dialog was up, with its status bar and
// whether its OK and input were greyed.
class CueWatch : public foundation::BusyCue {
public:
    CueWatch(FrmQelMain& w, foundation::BusyCue* inner, std::optional<foundation::ServerWait> named = {})
        : w_(w), inner_(inner), named_(named) {}
    void blocking() override {
        if (inner_) inner_->blocking();
        // A dialog's waits on the CNC are its own to show.
        if (!QApplication::activeModalWidget()) note(kReading);
    }
    void blockingOnServer(foundation::ServerWait what) override {
        if (inner_) inner_->blockingOnServer(what);
        note(waitText(named_.value_or(what)));
    }
    void live() override {
        if (inner_) inner_->live();
    }
    void done() override {
        if (inner_) inner_->done();
    }
    struct Seen {
        bool treeGreyed;
        std::string status;
        std::string said;  // what it should say
        bool inDialog;
        std::string dialogStatus;   // the transfer dialog's status bar
        bool dialogGreyed = false;  // its OK and its input
    };
    std::vector<Seen> seen;
    foundation::BusyCue* inner() const { return inner_; }
    bool inDialog() const {
        return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.inDialog; });
    }
    // Every wait seen showed the cue with its text.
    void expectTheCue() const {
        EXPECT_FALSE(seen.empty()) << "no call waited";
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(seen[i].treeGreyed) << i;
            EXPECT_EQ(seen[i].status, seen[i].said) << i;
        }
    }

private:
    void note(const std::string& said) {
        QWidget* modal = QApplication::activeModalWidget();
        Seen now{!w_.tvwFtp->isEnabled(), w_.sbarMain->panelText(1).toStdString(), said,
                 modal != nullptr};
        if (modal && modal->objectName() == "frmComm") {
            if (auto* bar = modal->findChild<QStatusBar*>("sbarComm"))
                now.dialogStatus = bar->currentMessage().toStdString();
            auto* ok = modal->findChild<QPushButton*>("cmdOK");
            auto* list = modal->findChild<QWidget*>("lstSource");
            auto* dest = modal->findChild<QLineEdit*>("txtDestination");
            QWidget* input = dest && dest->isVisible() ? static_cast<QWidget*>(dest) : list;
            now.dialogGreyed = ok && !ok->isEnabled() && input && !input->isEnabled();
        }
        seen.push_back(now);
    }
    FrmQelMain& w_;
    foundation::BusyCue* inner_;
    const std::optional<foundation::ServerWait> named_;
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
        ASSERT_FALSE(w.ftpConnected()) << ::testing::PrintToString(run->texts());
    };
    const Command commands[] = {
        {"folder click",
         atA,
         {{"click on its node", [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, kFolderA)); }},
          {"double click on its item in the list",
           [](FrmQelMain& w) { doubleClickRow(w.lvwNcFile, "SUB"); }}}},
        {"F5", atA, refreshEntries(), "", {}, false},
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
         {{"the item's label edited", withNc("P1.NC", [this](FrmQelMain& w) { renameInTheList(w); })}}},
        {"new folder",
         atA,
         {{"CNC list's context menu", ncContext(14)}, {"Communication menu", commMenu(14)}},
         "frmComm"},
        {"connect",
         disconnected,
         {{"Communication menu", commMenu(30)},
          {"tool button", [](FrmQelMain& w) { w.toolButton("CONN_DS")->trigger(); }}},
         "",
         {},
         false},
        {"change of connection",
         atA,
         {{"the combo by the keyboard",
           [](FrmQelMain& w) {
               w.cmbSource->setFocus();
               QTest::keyClick(w.cmbSource, Qt::Key_Down);
           }},
          {"the machine's node in the tree",
           [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, "2/")); }}},
         "",
         {},
         false},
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
            CueWatch watch(w, cue, commandWaitOf(c.what));
            w.context().busy = &watch;
            QtWarnings warnings;
            const auto started = Clock::now();
            ASSERT_NO_FATAL_FAILURE(e.give(w));
            const auto spent = Clock::now() - started;
            w.context().busy = cue;
            QTest::qWait(20);
            // An editor the command's end took away is not closed a second time.
            for (const std::string& line : warnings.lines)
                EXPECT_EQ(line.find("closeEditor"), std::string::npos) << line;

            if (*c.dialog) {
                EXPECT_EQ(driver.dialogs, std::vector<std::string>{c.dialog});
            } else {
                EXPECT_TRUE(driver.dialogs.empty()) << ::testing::PrintToString(driver.dialogs);
            }
            // One box, that the connection failed, never a question.
            ASSERT_EQ(run->prompt.requests().size(), 1u)
                << ::testing::PrintToString(run->texts()) << " after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()
                << " ms; connected " << w.ftpConnected() << ", tree enabled " << w.tvwFtp->isEnabled()
                << ", modal " << (QApplication::activeModalWidget() != nullptr) << ", status '"
                << w.sbarMain->panelText(1).toStdString() << "', cue " << watch.seen.size();
            EXPECT_EQ(run->texts().front().rfind(kFailedBox, 0), 0u) << run->texts().front();
            // These log in anew (F5 from the keys and the View menu too): a stopped server fails
            // their connect.
            const std::string what = c.what;
            const bool connecting =
                what == "connect" || what == "change of connection" ||
                (what == "F5" && std::string(e.how).rfind("Communication menu", 0) != 0);
            const std::string reason = kFailedBox + "\r\n\r\n" + reasonOf(f, connecting);
            if (f == Failure::RepliesOutOfStep) {
                // A reply of the server's after the words, whichever call heard it.
                const std::string said =
                    run->texts().front().substr(std::min(reason.size(), run->texts().front().size()));
                EXPECT_EQ(run->texts().front().substr(0, reason.size()), reason);
                EXPECT_TRUE(said.size() > 4 && std::isdigit(static_cast<unsigned char>(said[0])) &&
                            said[3] == ' ')
                    << run->texts().front();
            } else {
                EXPECT_EQ(run->texts().front(), reason);
            }
            EXPECT_EQ(run->prompt.requests().front().title, "Fail to connect");
            EXPECT_EQ(driver.questions, 0);
            // Every wait on the server showed the busy cue, a dialog's too, saying what the
            // command waits for.
            watch.expectTheCue();
            if (*c.dialog) {
                EXPECT_TRUE(watch.inDialog()) << "no wait in the dialog";
            }
            // At most one time-out waited out (the rest is far below one).
            EXPECT_LT(spent, kTimeout + kTimeout * 7 / 10 * test::kInstrumentedSlowdown);
            EXPECT_EQ(w.screenLock().depth(), 0);
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            // A command that lost the server tries no new log-on: the tree keeps its folders.
            if (c.treeKept) {
                EXPECT_TRUE(node(w, "1/A/") && node(w, "1/B/"));
            }
            if (c.left) {
                ASSERT_NO_FATAL_FAILURE(c.left(w));
            } else {
                // No folder shown empty that was not read.
                EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
            }
            expectClosedAfterTheLoss(w);

            ASSERT_NO_FATAL_FAILURE(restore(f));
            expectNothingAfterTheFailure(seenSince(mark));

            // The server back: the connection counts as closed, F5 refreshes the PC side only
            // and asks the server nothing; the connection's start (its tool button, pressed
            // once) asks it again and lists the folder.
            run->prompt.clear();
            if (w.session().gSourceNo != 1) choose(w, 1);
            if (!w.ftpConnected()) {
                const std::size_t before = logMark();
                listKey(w.lvwFile, Qt::Key_F5);
                EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
                EXPECT_FALSE(w.ftpConnected());
                EXPECT_TRUE(seenSince(before).empty()) << ::testing::PrintToString(seenSince(before));
                ASSERT_NO_FATAL_FAILURE(expectTheToolButtonToStartTheConnection(w, run->prompt));
            }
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
                                           Failure::RepliesCut, Failure::RepliesOutOfStep),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             switch (info.param) {
                             case Failure::Killed: return std::string("Killed");
                             case Failure::Stopped: return std::string("Stopped");
                             case Failure::LoginRefused: return std::string("LoginRefused");
                             case Failure::RepliesOutOfStep: return std::string("RepliesOutOfStep");
                             default: return std::string("RepliesCut");
                             }
                         });

// A delete, a rename or a new folder on a stopped server, from each entry that starts it (the
// menus, the key, the in-list rename; the dialog's OK): from its first call on (the connection's
// check before the command itself), the status line says the command's own wait, never that the
// file list is being read, and the dialog that runs it says what it does, its OK and its input
// greyed, at each of its waits.
TEST_F(FtpCommandsTest, ADeleteRenameOrNewFolderSaysItsOwnWaitFromItsFirstCall) {
    using foundation::ServerWait;
    const std::string deleting = "The system starts deleting the program";
    const std::string renaming = "The system starts renaming the file";
    const std::string creating = "The system starts creating the Folder";
    struct Row {
        const char* what;
        const char* item;  // chosen in the CNC list first
        std::function<void(FrmQelMain&)> give;
        ServerWait waits;
        std::string dialogSays;  // empty: no dialog; else its OK is clicked
    };
    const Row rows[] = {
        {"delete by the CNC list's context menu", "P1.NC", ncContext(8), ServerWait::Deleting, deleting},
        {"delete by the Communication menu", "P1.NC", commMenu(8), ServerWait::Deleting, deleting},
        {"delete by the Delete key", "P1.NC",
         [](FrmQelMain& w) { listKey(w.lvwNcFile, Qt::Key_Delete); }, ServerWait::Deleting, deleting},
        {"rename by the CNC list's context menu", "P1.NC", ncContext(9), ServerWait::Renaming, renaming},
        {"rename by the Communication menu", "P1.NC", commMenu(9), ServerWait::Renaming, renaming},
        {"rename in the list", "P1.NC", [this](FrmQelMain& w) { renameInTheList(w); },
         ServerWait::Renaming, ""},
        {"new folder by the CNC list's context menu", nullptr, ncContext(14), ServerWait::CreatingFolder,
         creating},
        {"new folder by the Communication menu", nullptr, commMenu(14), ServerWait::CreatingFolder,
         creating},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kFolderA));
        if (row.item) selectRow(w.lvwNcFile, row.item);
        run->prompt.clear();
        ASSERT_NO_FATAL_FAILURE(fail(Failure::Stopped));
        {
            DialogDriver driver("NEW1");
            CueWatch watch(w, run->ctx.busy);
            run->ctx.busy = &watch;
            row.give(w);
            run->ctx.busy = watch.inner();
            QTest::qWait(20);
            restore(Failure::Stopped);

            ASSERT_FALSE(watch.seen.empty()) << "no call waited";
            EXPECT_EQ(watch.seen.front().status, waitText(row.waits));
            for (std::size_t i = 0; i < watch.seen.size(); ++i) {
                const CueWatch::Seen& seen = watch.seen[i];
                EXPECT_TRUE(seen.treeGreyed) << i;
                EXPECT_EQ(seen.status, waitText(row.waits)) << i;
                if (!seen.inDialog) continue;
                EXPECT_EQ(seen.dialogStatus, row.dialogSays) << i;
                EXPECT_TRUE(seen.dialogGreyed) << i;
            }
            EXPECT_EQ(watch.inDialog(), !row.dialogSays.empty());
            if (!row.dialogSays.empty()) {
                EXPECT_EQ(driver.dialogs, std::vector<std::string>{"frmComm"});
            }
        }
        // The wait ended in the one box of the lost server.
        ASSERT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
        EXPECT_EQ(run->texts().front().rfind(kFailedBox, 0), 0u) << run->texts().front();
        run.reset();
    }
}

// Fails the server once a transfer's data has passed its first file and some way into the
// second: what the client moves (file data and listings) is counted.
class FailInSecondFile : public trees::clsFtpClientEvents {
public:
    FailInSecondFile(int64_t after, std::function<void()> fail)
        : after_(after), fail_(std::move(fail)) {}
    void Send(int32_t bytes, const std::string&) override { moved(bytes); }
    void Receive(int32_t bytes, const std::string&) override { moved(bytes); }
    bool failed = false;

private:
    void moved(int32_t bytes) {
        total_ += bytes;
        if (failed || total_ <= after_) return;
        failed = true;
        fail_();
    }
    int64_t after_;
    int64_t total_ = 0;
    std::function<void()> fail_;
};

class FtpCommandsLostInTransferTest : public FtpCommandsTest,
                                      public ::testing::WithParamInterface<Failure> {};

// A server lost after the first file of two, in an upload and a download of files and of a
// folder: the run ends there, one box that the connection failed and none of the dialog's
// ("Fail to upload file" and the like), no result view, nothing more sent to the server.
TEST_P(FtpCommandsLostInTransferTest, AServerLostAfterTheFirstFileOfTwoEndsInOneBox) {
    const Failure f = GetParam();
    // The server moves a file's data in bursts of the throttle's size, two at once, then one
    // every two seconds: the first file goes at once, the second is still on its way when
    // the server is lost.
    throttle = 16 << 10;
    constexpr std::size_t kFirst = 8 << 10;
    constexpr std::size_t kSecond = (32 << 10) + 1;
    for (const auto& [root, first, second] : {std::tuple{ftpRoot, "/T/T1.NC", "/T/T2.NC"},
                                              std::tuple{ftpRoot, "/T/FOLD/F1.NC", "/T/FOLD/F2.NC"},
                                              std::tuple{pcFolder, "/D1.NC", "/D2.NC"},
                                              std::tuple{pcFolder, "/PDIR/E1.NC", "/PDIR/E2.NC"}}) {
        fs::create_directories(fs::path(root + first).parent_path());
        writeFile(root + first, std::string(kFirst, 'x'));
        writeFile(root + second, std::string(kSecond, 'x'));
    }
    server->stop();
    startServer();
    ASSERT_NO_FATAL_FAILURE(configure(port, port));

    auto select = [](FileListView* list, std::vector<std::string> names) {
        int focus = -1;
        for (int i = 0; i < list->itemCount(); ++i) {
            const bool it = std::find(names.begin(), names.end(), list->text(i)) != names.end();
            list->setSelected(i, it);
            if (it && focus < 0) focus = i;
        }
        ASSERT_GE(focus, 0);
        list->setFocusedRow(focus);
    };
    struct Row {
        const char* what;
        std::function<void(FrmQelMain&)> give;
        std::string arrived;  // the first file, whole where it went
        foundation::ServerWait transfer;
    };
    using foundation::ServerWait;
    const Row rows[] = {
        {"upload of two files",
         [&](FrmQelMain& w) {
             select(w.lvwNcFile, {"T1.NC", "T2.NC"});
             w.mnuNcFileContext_Click();
             w.mnuNcFileContextSub_Click(2);
         },
         pcFolder + "/T1.NC", ServerWait::Uploading},
        {"download of two files",
         [&](FrmQelMain& w) {
             select(w.lvwFile, {"D1.NC", "D2.NC"});
             w.mnuComm_Click();
             w.mnuCommSub_Click(0);
         },
         ftpRoot + "/T/D1.NC", ServerWait::Downloading},
        {"upload of a folder",
         [&](FrmQelMain& w) {
             select(w.lvwNcFile, {"FOLD"});
             w.mnuNcFileContext_Click();
             w.mnuNcFileContextSub_Click(2);
         },
         pcFolder + "/FOLD/F1.NC", ServerWait::Uploading},
        {"download of a folder",
         [&](FrmQelMain& w) {
             select(w.lvwFile, {"PDIR"});
             w.mnuComm_Click();
             w.mnuCommSub_Click(0);
         },
         ftpRoot + "/T/PDIR/E1.NC", ServerWait::Downloading},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, "1/T/"));
        run->prompt.clear();
        std::size_t mark = 0;
        FailInSecondFile watch(static_cast<int64_t>(kFirst) + (4 << 10), [&] {
            mark = logMark();
            fail(f);
        });
        trees::clsFtpClient* client = w.ftp().client();
        ASSERT_NE(client, nullptr);
        client->addObserver(&watch);
        DialogDriver driver("");
        CueWatch cue(w, run->ctx.busy, row.transfer);
        run->ctx.busy = &cue;
        row.give(w);
        run->ctx.busy = cue.inner();
        QTest::qWait(20);
        if (w.ftp().holds(client)) client->removeObserver(&watch);
        // The transfers in the dialog showed the busy cue too.
        cue.expectTheCue();
        EXPECT_TRUE(std::any_of(cue.seen.begin(), cue.seen.end(), [&](const CueWatch::Seen& s) {
            return s.inDialog && s.said == waitText(row.transfer);
        }));

        EXPECT_TRUE(watch.failed);
        EXPECT_EQ(driver.dialogs, std::vector<std::string>{"frmComm"});
        EXPECT_EQ(driver.questions, 0);
        ASSERT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
        EXPECT_EQ(run->texts().front().rfind(kFailedBox, 0), 0u) << run->texts().front();
        EXPECT_EQ(run->prompt.requests().front().title, "Fail to connect");
        EXPECT_EQ(w.screenLock().depth(), 0);
        EXPECT_EQ(qel::test::fileExists(row.arrived) ? fs::file_size(row.arrived) : 0u, kFirst)
            << row.arrived;
        expectClosedAfterTheLoss(w);

        ASSERT_NO_FATAL_FAILURE(restore(f));
        expectNothingAfterTheFailure(seenSince(mark));
        run->prompt.clear();
        ASSERT_NO_FATAL_FAILURE(expectTheToolButtonToStartTheConnection(w, run->prompt));
        run.reset();
        for (const char* gone : {"/T1.NC", "/T2.NC", "/FOLD"}) fs::remove_all(pcFolder + gone);
        for (const char* gone : {"/T/D1.NC", "/T/D2.NC", "/T/PDIR"}) fs::remove_all(ftpRoot + gone);
    }
}

INSTANTIATE_TEST_SUITE_P(LostServer, FtpCommandsLostInTransferTest,
                         ::testing::Values(Failure::Killed, Failure::Stopped, Failure::RepliesCut),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             switch (info.param) {
                             case Failure::Killed: return std::string("Killed");
                             case Failure::Stopped: return std::string("Stopped");
                             default: return std::string("RepliesCut");
                             }
                         });

// A download on a server that renames nothing, the server lost during the program's STOR under its
// own name: the command's one box says, after the reason, what the name holds until the next start
// and where the older program's copy lies on the PC (over a program), or that the cut goes then
// (a new name).
TEST_F(FtpCommandsTest, ADownloadThatLosesTheServerSaysWhatTheNameHoldsInItsOneBox) {
    perm = "elradmwMT";
    throttle = 16 << 10;
    writeFile(pcFolder + "/D1.NC", std::string(64 << 10, 'x'));
    fs::create_directories(ftpRoot + "/T");
    server->stop();
    startServer();
    ASSERT_NO_FATAL_FAILURE(configure(port, port));
    // The new name first: the next start settles what the first download left.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "over a program" : "a new name");
        fs::remove(ftpRoot + "/T/D1.NC");
        if (older) writeFile(ftpRoot + "/T/D1.NC", "%\nO0001(OLDER)\nM30\n%\n");
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, "1/T/"));
        run->prompt.clear();
        FailInSecondFile watch(8 << 10, [&] { fail(Failure::Killed); });
        trees::clsFtpClient* client = w.ftp().client();
        ASSERT_NE(client, nullptr);
        client->addObserver(&watch);
        DialogDriver driver("");
        selectRow(w.lvwFile, "D1.NC");
        w.mnuComm_Click();
        w.mnuCommSub_Click(0);
        QTest::qWait(20);
        if (w.ftp().holds(client)) client->removeObserver(&watch);
        EXPECT_TRUE(watch.failed);
        ASSERT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
        const std::string box = run->texts().front();
        EXPECT_EQ(box.rfind(kFailedBox, 0), 0u) << box;
        std::string holds = foundation::Resource2_GetResString(run->ctx, older ? 773 : 774);
        foundation::StrUty_ReplaceSharp(holds, "/T/D1.NC");
        const std::size_t at = box.find("\r\n" + holds.substr(0, holds.find('#')));
        ASSERT_NE(at, std::string::npos) << box;
        EXPECT_EQ(box.find('\n', at + 2), std::string::npos)
            << "the note is the box's last line: " << box;
        if (older) {
            const std::size_t copy = box.find(".copy", at);
            ASSERT_NE(copy, std::string::npos) << box;
            const std::size_t from = box.rfind(' ', copy) + 1;
            EXPECT_EQ(readFile(box.substr(from, copy + 5 - from)), "%\nO0001(OLDER)\nM30\n%\n");
        }
        ASSERT_NO_FATAL_FAILURE(restore(Failure::Killed));
        run.reset();
    }
}

// A refusal of the server's inside a command, while it is up (a file or folder gone from it):
// its own box, neither held back nor the box of a lost connection.
TEST_F(FtpCommandsTest, ARefusalOfTheServersInsideACommandShowsItsOwnBox) {
    struct Row {
        const char* what;
        std::function<void(FrmQelMain&)> give;
        const char* dialog;
    };
    const Row rows[] = {
        {"delete of a file gone from the server",
         [this](FrmQelMain& w) {
             fs::remove(ftpRoot + "/A/P1.NC");
             selectRow(w.lvwNcFile, "P1.NC");
             w.mnuNcFileContextSub_Click(8);
         },
         "frmComm"},
        {"change to a folder gone from the server",
         [this](FrmQelMain& w) {
             fs::remove_all(ftpRoot + "/A/SUB");
             w.clsFtpTree_NodeClick(node(w, "1/A/SUB/"));
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kFolderA));
        run->prompt.clear();
        DialogDriver driver("");
        ASSERT_NO_FATAL_FAILURE(row.give(w));
        QTest::qWait(20);
        if (*row.dialog) {
            EXPECT_EQ(driver.dialogs, std::vector<std::string>{row.dialog});
        }
        ASSERT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
        EXPECT_NE(run->texts().front().rfind(kFailedBox, 0), 0u) << run->texts().front();
        EXPECT_NE(run->prompt.requests().front().title, "Fail to connect");
        EXPECT_TRUE(w.ftpConnected());
        run.reset();
        writeFile(ftpRoot + "/A/P1.NC", "%\nO1\nM30\n%\n");
        fs::create_directories(ftpRoot + "/A/SUB");
    }
}

// Two machines on two servers: machine 1's server gone, a switch to machine 2, whose server
// answers, shows machine 2's list without a box.
TEST_F(FtpCommandsTest, ASwitchFromADeadServerToAMachineWhoseServerAnswersShowsItsList) {
    const std::string otherRoot = work() + "/ftproot2";
    fs::create_directories(otherRoot + "/M2DIR");
    writeFile(otherRoot + "/M2.NC", "%\nO2\nM30\n%\n");
    test::FtpServerOptions o;
    o.root = otherRoot;
    o.user = "op";
    o.password = "pw";
    const test::FtpServer& second = startFtp(o);
    ASSERT_NO_FATAL_FAILURE(configure(port, second.port()));
    FrmQelMain& w = open();
    ASSERT_NO_FATAL_FAILURE(listFolder(w, kFolderA));
    run->prompt.clear();
    fail(Failure::Killed);
    choose(w, 2);
    EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
    EXPECT_EQ(w.session().gSourceNo, 2);
    EXPECT_TRUE(w.ftpConnected());
    EXPECT_EQ(names(w.lvwNcFile), (std::vector<std::string>{"M2.NC", "M2DIR"}));
}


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
        EXPECT_LT(Clock::now() - started, kTimeout + kTimeout * 7 / 10 * test::kInstrumentedSlowdown);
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

// Runs once, as the watched widget is shown: from within the show, before any event goes on.
class OnShow : public QObject {
public:
    OnShow(QWidget& watched, std::function<void()> then) : then_(std::move(then)) { watched.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && then_) std::exchange(then_, nullptr)();
        return false;
    }

private:
    std::function<void()> then_;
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
            EXPECT_LT(ended - closer.askedAt, std::chrono::milliseconds(500) * test::kInstrumentedSlowdown);
            EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000));
        }
        EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
        const std::vector<std::string> seen = seenSince(mark);
        expectNothingAfterTheFailure(seen);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "USER"), 0) << ::testing::PrintToString(seen);
        run.reset();
    }
}

// Machine 1 starts on its data server. A close given while the start waits on the server ends
// the wait within half a second: on a stopped server, and on one resumed as the close is given,
// whose log-on and listing would then succeed (nothing but the close kept ends that start). One
// given as soon as the window shows, while it is still being built, keeps the listing from going
// out at all. Either way the window closes once the start is over, with no box, and the server
// gets nothing more.
TEST_F(FtpCommandsTest, ACloseGivenDuringTheStartClosesTheWindowOnceItIsUp) {
    enum class Server { Stopped, ResumedAtTheClose, Answering };
    struct Case {
        const char* what;
        Server server;
        const char* commandLine = "/OPENCOMM=1,1";
    };
    for (const Case& c :
         {Case{"while the start waits on the stopped server", Server::Stopped},
          Case{"while the start waits on a server resumed then", Server::ResumedAtTheClose},
          Case{"as the window shows", Server::Answering},
          // No start machine: the close comes as the window is shown, while it is still laid
          // out under the start's lock, in no command.
          Case{"as the window shows, no machine opened", Server::Answering, ""}}) {
        SCOPED_TRACE(c.what);
        const bool waiting = c.server != Server::Answering;
        const std::size_t mark = logMark();
        if (waiting) fail(Failure::Stopped);
        run = std::make_unique<WindowRun>();
        FrmQelMain& w = run->window;
        w.commandLine = c.commandLine;
        w.ftp().timeouts = {kTimeout, kTimeout, kTimeout};
        {
            const WatchedBusy busy(run->ctx);
            const bool noMachine = std::string(c.commandLine).empty();
            const AskWhen closer(waiting     ? waitedAWhile(busy.watch)
                                 : noMachine ? std::function<bool()>([] { return false; })
                                             : std::function<bool()>([&w] { return w.isVisible(); }),
                                 [&] {
                                     postClose(w);
                                     if (c.server == Server::ResumedAtTheClose) server->signal(SIGCONT);
                                 });
            bool closedOnShow = false;
            const OnShow onShow(w, [&] {
                if (!noMachine) return;
                postClose(w);
                closedOnShow = true;
            });
            EXPECT_EQ(run->load(), -1);
            if (noMachine) {
                ASSERT_TRUE(closedOnShow) << "never asked";
                EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000)) << "the window stays open";
                EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
                EXPECT_TRUE(seenSince(mark).empty()) << ::testing::PrintToString(seenSince(mark));
                continue;  // the window goes with the next case or the test's end, after the watch
            }
            const auto loaded = Clock::now();
            if (waiting) restore(Failure::Stopped);
            ASSERT_NE(closer.askedAt, Clock::time_point{}) << "never asked";
            if (waiting) {
                EXPECT_LT(loaded - closer.askedAt, std::chrono::milliseconds(500) * test::kInstrumentedSlowdown);
            }
            EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000))
                << "the window stays open";
        }
        EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
        const std::vector<std::string> seen = seenSince(mark);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "LIST"), 0) << ::testing::PrintToString(seen);
        if (c.server != Server::ResumedAtTheClose) {
            EXPECT_LE(std::count(seen.begin(), seen.end(), "CONNECT"), waiting ? 1 : 0)
                << ::testing::PrintToString(seen);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), "CONNECT"), static_cast<long>(seen.size()))
                << ::testing::PrintToString(seen);
        }
        run.reset();
    }
}

}  // namespace
}  // namespace qel::window::ui
