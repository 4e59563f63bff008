// Every CNC command of the window, from every entry that starts it, against a simulated CNC
// that is killed, stalled or answers with replies that cannot be read: one box, no question,
// nothing sent after the failing request, no folder shown empty that was not read; the next
// command works once the CNC is back. And F5 on a memory-card area with the CNC stopped.
#include "window/ui/frmqelmain.h"
#include "serverwindowfixture.h"

#include "comm/ui/transferstart.h"
#include "commtest/commfixture.h"
#include "foundation/busycue.h"
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/profile.h"
#include "trees/ui/cdtree.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "qttestsupport/uiapp.h"
#include "support.h"
#include "tablesteps.h"
#include "windowsession.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDropEvent>
#include <QComboBox>
#include <QPointer>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

namespace qel::window::ui {
namespace {

using namespace tablesteps;

namespace fs = std::filesystem;
using qel::test::readFile;
using qel::test::writeFile;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A scripted responder that also runs a step of the test when a box comes.
struct HookedResponder : foundation::ScriptedResponder {
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        if (onShow) onShow();
        return ScriptedResponder::ask(text, title, flags);
    }
    std::function<void()> onShow;
};

// The window of one case, over the program's transfer library.
struct WindowRun : ProgramTransfer, BasicWindowSession<HookedResponder> {
    WindowRun() : BasicWindowSession(program) {}
};

// Carries out the dialogs a command opens, from their own event loops: OK (with the name
// typed first where one is asked), then Cancel when OK left the dialog open; an overwrite
// question counts and is cancelled.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(std::string name) : name_(std::move(name)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    std::vector<std::string> dialogs;  // object names, in order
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
        if (name == "frmMsg") {
            ++questions;
            if (auto* b = modal->findChild<QPushButton*>("cmdCan"))
                b->click();
            else
                modal->close();
            return;
        }
        if (name != "frmComm" && name != "frmCommData") {
            modal->close();
            return;
        }
        if (!pressed_) {
            pressed_ = true;
            auto* dest = modal->findChild<QLineEdit*>("txtDestination");
            if (dest && dest->isVisible() && dest->isEnabled() && dest->text().isEmpty())
                dest->setText(qs(name_));
            if (auto* ok = modal->findChild<QPushButton*>("cmdOK"); ok && ok->isEnabled()) ok->click();
            return;
        }
        // Still open after OK (a "No Support" answer): the user cancels.
        if (auto* cancel = modal->findChild<QPushButton*>("cmdCAN")) cancel->click();
    }

    std::string name_;
    QTimer timer_;
    QPointer<QWidget> last_;
    bool pressed_ = false;
};

enum class Failure { Killed, Stalled, Corrupt };

const char* failureName(Failure f) {
    return f == Failure::Killed ? "killed" : f == Failure::Stalled ? "stalled" : "replies unreadable";
}

void PrintTo(Failure f, std::ostream* os) { *os << failureName(f); }

const std::string kPath1 = "1/CNC_MEM/USER/PATH1/";

class NcCommandsTest : private test::WithApp, public ServerWindowTest<WindowRun> {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        writeFile(pcFolder + "/O0100", "%\nO0100(FROM PC)\nM30\n%\n");
        writeFile(pcFolder + "/TOOL.TXT", "T1,H1,D1\n");

        sim = &startPreset("KR64e");
        port = sim->port();
        // Answering, the CNC would have a download ask before it replaces a program.
        sim->setParameter(3201, cncsim::Parameter::byte(4));
        for (const char* name : {"O0001", "O0002", "O0100"}) {
            cncsim::FileData program;
            program.bytes = std::string(name) + "(ON CNC)\nM30\n";
            ASSERT_TRUE(sim->putFile(std::string("//CNC_MEM/USER/PATH1/") + name, program));
        }
        ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH1/SUB/"));
        // A folder of the list with a program of its own: a double click on it lists it.
        cncsim::FileData inSub;
        inSub.bytes = "O0300(IN SUB)\nM30\n";
        ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/SUB/O0300", inSub));
        // A branch beside the listed folder, with a folder of its own: it opens by its arrow.
        ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH2/DEEP/"));
        cncsim::FileData card;
        card.bytes = "O0200(ON CARD)\nM30\n";
        ASSERT_TRUE(sim->putFile("//MEMCARD/O0200", card));

        // Machine 2: a CNC of its own, a program-number memory of two paths.
        cncsim::Config numbers;
        numbers.paths = {cncsim::PathIdentity{}, cncsim::PathIdentity{}};
        numbers.paths[0].cnc_type = numbers.paths[1].cnc_type = "41";
        numbers.eight_digit = true;
        sim2 = &startSim(numbers);
        port2 = sim2->port();
        sim2->putProgram(1, 1, "O0001(PATH ONE)\nM30\n");
        sim2->putProgram(2, 5, "O0005(PATH TWO)\nM30\n");

        // One second of time-out: a stalled CNC costs that once per command.
        machines = {{.no = 1, .name = "Folders", .type = "KR64e", .port = port, .timeOut = 1},
                    {.no = 2, .name = "Numbers", .port = port2, .timeOut = 1}};
        ASSERT_NO_FATAL_FAILURE(configure(machines));
        baseConfig = readFile(dataFolder + "/Setting/QelConfig.txt");
    }

    // A window on machine 1, its PATH1 folder listed.
    FrmQelMain& open() {
        run = std::make_unique<WindowRun>();
        EXPECT_EQ(run->load(), -1);
        FrmQelMain& w = run->window;
        choose(w, 1);
        EXPECT_TRUE(w.session().gNcConnected) << ::testing::PrintToString(run->texts());
        return w;
    }
    // The node of key shown in the tree and clicked: the CNC list shows its folder, without a box.
    void listFolder(FrmQelMain& w, const std::string& key) {
        ASSERT_NO_FATAL_FAILURE(ServerWindowTest::listFolder(w, key))
            << ::testing::PrintToString(run->texts());
        ASSERT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
    }
    // The key of the machine's child node whose text starts with prefix.
    static std::string childKey(FrmQelMain& w, const std::string& parent, const std::string& prefix) {
        QTreeWidgetItem* p = node(w, parent);
        if (!p) return {};
        for (int i = 0; i < p->childCount(); ++i)
            if (p->child(i)->text(0).startsWith(qs(prefix)))
                return p->child(i)->data(0, foundation::ui::kNodeKeyRole).toString().toStdString();
        return {};
    }

    // The window closed; the handle it kept ends with the process, as the program's does:
    // the CNC drops its session, so the cases never run into its session limit.
    // A goodbye still held by a stalled CNC ends with it, so the window's end waits for none.
    // The kept handles go back too: a process has only so many, and the table opens many
    // windows.
    void closeWindow() {
        for (cncsim::Sim* cnc : {sim, sim2}) cnc->down();
        if (run)
            if (comm::QelCommLib* comm = run->program.comm())
                for (int32_t mcn : {1, 2})
                    if (comm->QelComm_IsOpen(mcn)) run->window.ncCommand([&] { comm->QelComm_Close(mcn); });
        run.reset();
        for (cncsim::Sim* cnc : {sim, sim2}) cnc->up();
        if (!configChanged) return;
        writeFile(dataFolder + "/Setting/QelConfig.txt", baseConfig);
        profile::clearCache();
        configChanged = false;
    }
    // Machine 1's time-out, for the connections made from now on.
    void setTimeOut1(int seconds) {
        std::string config = baseConfig;
        const std::string section = "[McnLkComm_001]";
        const std::size_t at = config.find("TimeOut=1\n", config.find(section));
        ASSERT_NE(at, std::string::npos);
        config.replace(at, 10, "TimeOut=" + std::to_string(seconds) + "\n");
        writeFile(dataFolder + "/Setting/QelConfig.txt", config);
        profile::clearCache();
        configChanged = true;
    }
    // Both CNCs fail alike: a switch leaves a CNC that fails as well.
    void fail(Failure f) {
        for (cncsim::Sim* cnc : {sim, sim2}) {
            if (f == Failure::Killed) {
                cnc->down();
            } else {
                cncsim::Fault fault;
                fault.kind =
                    f == Failure::Stalled ? cncsim::FaultKind::Stall : cncsim::FaultKind::CorruptReply;
                cnc->addFault(fault);
            }
            cnc->clearJournal();
        }
    }
    void restore(Failure f) {
        for (cncsim::Sim* cnc : {sim, sim2}) {
            if (f == Failure::Killed) {
                cnc->up();
            } else {
                cnc->clearFaults();
            }
        }
    }
    // What both CNCs were sent since the failure.
    std::vector<cncsim::JournalEntry> sentToBoth() const {
        std::vector<cncsim::JournalEntry> sent = sim->journal();
        for (const cncsim::JournalEntry& e : sim2->journal()) sent.push_back(e);
        return sent;
    }

    // Machine 3: a data server on this port, reached over FTP alone.
    void addDataServer(uint16_t ftpPort) {
        machines.push_back({.no = 3, .name = "Server", .paths = 1, .device = 2, .ftpPort = ftpPort});
        ASSERT_NO_FATAL_FAILURE(configure(machines));
    }

    std::vector<TestMachine> machines;
    std::string baseConfig;
    bool configChanged = false;
    cncsim::Sim* sim = nullptr;
    cncsim::Sim* sim2 = nullptr;
    int32_t port = 0, port2 = 0;
};

// One CNC command: what brings the window to it while the CNC answers, and every entry that
// starts it.
struct Command {
    const char* what;
    std::function<void(FrmQelMain&)> prepare;
    std::vector<Entry> entries;
    const char* dialog = "";  // the dialog it opens
    int keptRequests = 0;     // requests of the kept handle's release that may go before the failing one
    bool leaves = false;      // it leaves machine 1, whose CNC fails too
    // What the failure leaves besides the box; empty: nothing more.
    std::function<void(FrmQelMain&)> left = {};
};

// The table of the lost CNC, for each way the CNC fails.
class NcCommandsLostCncTest : public NcCommandsTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(NcCommandsLostCncTest, EveryCncCommandFromEveryEntryEndsInOneBox) {
    const Failure f = GetParam();
    auto atPath1 = [this](FrmQelMain& w) {
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kPath1));
        ASSERT_EQ(names(w.lvwNcFile),
                  (std::vector<std::string>{"O00000001", "O00000002", "O00000100", "SUB"}));
    };
    auto atCard = [this](FrmQelMain& w) {
        w.clsFtpTree->Path("1/");
        const std::string card = childKey(w, "1/", "CF_BIN");
        ASSERT_FALSE(card.empty());
        ASSERT_NO_FATAL_FAILURE(listFolder(w, card));
        ASSERT_EQ(names(w.lvwNcFile), std::vector<std::string>{"O00000200"});
    };
    auto atData = [this](FrmQelMain& w) {
        ASSERT_NE(node(w, "1/[DATA]/"), nullptr);
        w.clsFtpTree_NodeClick(node(w, "1/[DATA]/"));
        ASSERT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
        ASSERT_TRUE(w.session().gNcDataMode);
        ASSERT_GT(w.lvwNcFile->itemCount(), 0);
    };
    // The entries act on a selection made first.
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
    auto pcContext = [](int16_t index) {
        return [index](FrmQelMain& w) { w.mnuPcFileContextSub_Click(index); };
    };
    auto ncContext = [](int16_t index) {
        return [index](FrmQelMain& w) { w.mnuNcFileContextSub_Click(index); };
    };
    // A branch that could not be read is no empty one: it is closed again and keeps its arrow.
    auto unreadBranch = [](const std::string& key) {
        return [key](FrmQelMain& w) {
            QTreeWidgetItem* branch = node(w, key);
            ASSERT_NE(branch, nullptr);
            EXPECT_FALSE(branch->isExpanded());
            EXPECT_EQ(branch->childCount(), 1);
        };
    };
    // A node made the tree's current one quietly, then the key: a branch opens, or the tree's
    // timer gives its click.
    auto treeKey = [](const std::string& key, Qt::Key k) {
        return [key, k](FrmQelMain& w) {
            QTreeWidgetItem* item = node(w, key);
            ASSERT_NE(item, nullptr);
            {
                const QSignalBlocker quiet(w.tvwFtp);
                w.tvwFtp->setCurrentItem(item);
            }
            w.tvwFtp->setFocus();
            QTest::keyClick(w.tvwFtp, k);
        };
    };
    const Command commands[] = {
        {"download",
         atPath1,
         {{"Communication menu", withPc("O0100", commMenu(0))},
          {"PC list's context menu", withPc("O0100", pcContext(0))},
          {"drop on the CNC list",
           withPc("O0100",
                  [this](FrmQelMain& w) { dropBelowRows(w, w.lvwNcFile, "Pc->Nc", run->prompt); })}},
         "frmComm"},
        {"upload",
         atPath1,
         {{"CNC list's context menu", withNc("O00000001", ncContext(2))},
          {"Communication menu", withNc("O00000001", commMenu(2))},
          {"drop on the PC list",
           withNc("O00000001",
                  [this](FrmQelMain& w) { dropBelowRows(w, w.lvwFile, "Nc->Pc", run->prompt); })}},
         "frmComm"},
        {"delete",
         atPath1,
         {{"CNC list's context menu", withNc("O00000001", ncContext(8))},
          {"Communication menu", withNc("O00000001", commMenu(8))},
          {"Delete key",
           withNc("O00000001", [](FrmQelMain& w) { listKey(w.lvwNcFile, Qt::Key_Delete); })}},
         "frmComm"},
        {"rename",
         atPath1,
         {{"CNC list's context menu", withNc("O00000001", ncContext(9))},
          {"Communication menu", withNc("O00000001", commMenu(9))}},
         "frmComm"},
        {"create folder",
         atPath1,
         {{"CNC list's context menu", ncContext(14)}, {"Communication menu", commMenu(14)}},
         "frmComm"},
        // DNC and paste ask the CNC only for the card they would write to.
        {"DNC on the card",
         atCard,
         {{"Communication menu", withPc("O0100", commMenu(1))},
          {"PC list's context menu", withPc("O0100", pcContext(1))}},
         "frmComm"},
        {"paste on the card",
         [&](FrmQelMain& w) {
             atPath1(w);
             selectRow(w.lvwNcFile, "O00000002");
             w.mnuNcFileContextSub_Click(5);
             atCard(w);
         },
         {{"CNC list's context menu", ncContext(6)},
          {"Communication menu",
           [](FrmQelMain& w) {
               w.lvwNcFile->currentView()->setFocus();
               w.mnuCommSub_Click(6);
           }},
          {"Ctrl+V on the CNC list",
           [](FrmQelMain& w) { listKey(w.lvwNcFile, Qt::Key_V, Qt::ControlModifier); }}},
         "frmComm"},
        {"folder click",
         atPath1,
         {{"click on its node", [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, kPath1)); }},
          {"double click on its item in the CNC list",
           [](FrmQelMain& w) { doubleClickRow(w.lvwNcFile, "SUB"); }}}},
        // The tree keeps the user's place: the refresh after the CNC is back comes back there.
        {"F5", atPath1, refreshEntries(), "", 0, false,
         [](FrmQelMain& w) {
             const QTreeWidgetItem* current = w.tvwFtp->currentItem();
             ASSERT_NE(current, nullptr);
             EXPECT_EQ(current->data(0, foundation::ui::kNodeKeyRole).toString().toStdString(), kPath1);
             EXPECT_EQ(w.clsFtpTree->Path(), kPath1);
         }},
        // A click on the CNC list, as before a key given to it: its status line asks the CNC
        // for the selected program and the memory figures.
        {"status of the CNC list",
         atPath1,
         {{"a click on the list",
           [](FrmQelMain& w) {
               QWidget* viewport = w.lvwNcFile->currentView()->viewport();
               QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                                 viewport->rect().bottomRight() - QPoint(5, 5));
           }}}},
        {"path change",
         atPath1,
         {{"Communication menu", [](FrmQelMain& w) { w.mnuCommPath_Click(1); }}}},
        // The user's choice of the next machine. The machine it leaves waits longer than the one
        // it goes to, so a wait for it shows.
        {"machine switch",
         [&](FrmQelMain& w) {
             ASSERT_NO_FATAL_FAILURE(setTimeOut1(30));
             w.cmbSource_Click();
             atPath1(w);
             ASSERT_EQ(w.cmbSource->currentIndex(), w.cmbSource->findData(1));
             ASSERT_EQ(w.cmbSource->findData(2), w.cmbSource->currentIndex() + 1);
         },
         {// From the keyboard: the box's two signals of a choice.
          {"the combo by the keyboard",
           [](FrmQelMain& w) {
               w.cmbSource->setFocus();
               QTest::keyClick(w.cmbSource, Qt::Key_Down);
           }},
          {"the combo's list by the mouse",
           [](FrmQelMain& w) {
               w.cmbSource->showPopup();
               QAbstractItemView* list = w.cmbSource->view();
               ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
               const QRect row = list->visualRect(list->model()->index(w.cmbSource->findData(2), 0));
               QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
           }},
          {"the machine's node in the CNC tree",
           [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, "2/")); }}},
         "",
         1,
         true},
        // A branch beside the listed folder, opened by its arrow or by the keyboard: its
        // listing and the test of its folders for subfolders are one command.
        {"branch",
         atPath1,
         {{"its arrow", [this](FrmQelMain& w) { clickArrow(w, node(w, "1/CNC_MEM/USER/PATH2/")); }},
          {"the keyboard",
           [&](FrmQelMain& w) {
               treeKey("1/CNC_MEM/USER/PATH2/", Qt::Key_Right)(w);
               w.tNodeClick->stop();
           }}},
         "",
         0,
         false,
         unreadBranch("1/CNC_MEM/USER/PATH2/")},
        // The machine's own node: its drives, the card's kind and the text area's test.
        {"machine node opened",
         [&](FrmQelMain& w) {
             atPath1(w);
             node(w, "1/")->setExpanded(false);
             ASSERT_FALSE(node(w, "1/")->isExpanded());
             ASSERT_EQ(node(w, "1/")->childCount(), 1);
             run->prompt.clear();
         },
         {{"its arrow", [this](FrmQelMain& w) { clickArrow(w, node(w, "1/")); }},
          {"the keyboard",
           [&](FrmQelMain& w) {
               treeKey("1/", Qt::Key_Right)(w);
               w.tNodeClick->stop();
           }}},
         "",
         0,
         false,
         unreadBranch("1/")},
        // A number memory: a path chosen in its tree.
        {"path chosen in a number memory's tree",
         [&](FrmQelMain& w) {
             choose(w, 2);
             ASSERT_EQ(w.session().gCncFamily, "KR41e");
             ASSERT_EQ(names(w.lvwNcFile), std::vector<std::string>{"O00000001"})
                 << ::testing::PrintToString(run->texts());
             ASSERT_NE(node(w, "2/2/"), nullptr);
             ASSERT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
         },
         {// The keyboard's click comes with the tree's timer.
          {"the keyboard",
           [&](FrmQelMain& w) {
               treeKey("2/1/", Qt::Key_Down)(w);
               ASSERT_EQ(w.tvwFtp->currentItem(), node(w, "2/2/"));
               ASSERT_TRUE(w.tNodeClick->isActive());
               w.tNodeClick_Timer();
           }},
          {"a click on its node", [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, "2/2/")); }}}},
        {"[DATA] click",
         atPath1,
         {{"click on its node", [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, "1/[DATA]/")); }}}},
        {"CNC data dialog",
         [&](FrmQelMain& w) {
             atData(w);
             selectRow(w.lvwNcFile, w.lvwNcFile->text(0));
         },
         {{"CNC list's context menu", ncContext(2)}, {"Communication menu", commMenu(2)}},
         "frmCommData"},
    };
    const std::string gone = "The communication line has already been disconnected.";
    for (const Command& c : commands) {
        for (const Entry& e : c.entries) {
            SCOPED_TRACE(std::string(c.what) + " by " + e.how);
            FrmQelMain& w = open();
            ASSERT_NO_FATAL_FAILURE(c.prepare(w));
            run->prompt.clear();

            fail(f);
            DialogDriver driver("NEW1");
            // A CNC it leaves costs no wait: its goodbye is still under way when the box comes.
            bool leftWaiting = false;
            run->prompt.onShow = [&] { leftWaiting = run->program.comm()->goodbyesUnderway() == 1; };
            ASSERT_NO_FATAL_FAILURE(e.give(w));
            run->prompt.onShow = nullptr;
            QTest::qWait(20);  // the driver's last poll
            if (c.leaves && f == Failure::Stalled) {
                EXPECT_TRUE(leftWaiting) << "the switch waited for the machine it left";
            }

            if (*c.dialog) {
                EXPECT_EQ(driver.dialogs, std::vector<std::string>{c.dialog});
            } else {
                EXPECT_TRUE(driver.dialogs.empty()) << ::testing::PrintToString(driver.dialogs);
            }
            // One box, never a question.
            EXPECT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
            for (const auto& r : run->prompt.requests()) EXPECT_EQ(r.flags & 0x0F, 0) << r.text;
            EXPECT_EQ(driver.questions, 0);
            // Nothing sent after the request that failed (a switch also says goodbye on the
            // kept handle of the machine it leaves, without waiting): stalled, one time-out
            // was waited out.
            const std::vector<cncsim::JournalEntry> sent = sentToBoth();
            EXPECT_LE(sent.size(), 1u + c.keptRequests) << ::testing::PrintToString(driver.dialogs);
            // No folder shown empty that was not read: the list is empty and says why.
            EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
            EXPECT_EQ(w.sbarMain->panelText(1).toStdString(), gone);
            EXPECT_EQ(w.screenLock().depth(), 0);
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            if (c.left) {
                ASSERT_NO_FATAL_FAILURE(c.left(w));
            }

            // The CNC back, the next command asks it again and lists it.
            ASSERT_NO_FATAL_FAILURE(restore(f));
            run->prompt.clear();
            if (w.session().gSourceNo != 1) choose(w, 1);
            if (w.session().gPathNo != 1) w.mnuCommPath_Click(0);
            w.tvwFtp->setFocus();
            QTest::keyClick(w.tvwFtp, Qt::Key_F5);
            EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
            EXPECT_GT(w.lvwNcFile->itemCount(), 0);
            ASSERT_NO_FATAL_FAILURE(atPath1(w));
            closeWindow();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LostCnc, NcCommandsLostCncTest,
                         ::testing::Values(Failure::Killed, Failure::Stalled, Failure::Corrupt),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             return std::string(info.param == Failure::Killed    ? "Killed"
                                                : info.param == Failure::Stalled ? "Stalled"
                                                                                 : "Unreadable");
                         });

// Every wait of a command on a CNC that stalls shows the busy cue, whatever the command: the
// CNC tree greyed and the status saying the file list is being read, painted before the
// window thread waits. The command over, the tree takes input again.
TEST_F(NcCommandsTest, EveryWaitOnAStalledCncShowsTheBusyCue) {
    // What the window shows at each call that blocks, as the call starts.
    struct Shown {
        bool treeEnabled;
        std::string status;
    };
    struct CueWatch : foundation::BusyCue {
        CueWatch(foundation::BusyCue* inner, FrmQelMain& w) : inner(inner), w(w) {}
        void blocking() override {
            inner->blocking();
            shown.push_back({w.tvwFtp->isEnabled(), w.sbarMain->panelText(1).toStdString()});
        }
        void live() override { inner->live(); }
        void done() override { inner->done(); }
        foundation::BusyCue* inner;
        FrmQelMain& w;
        std::vector<Shown> shown;
    };
    struct Wait {
        const char* what;
        std::function<void(FrmQelMain&)> prepare;
        std::function<void(FrmQelMain&)> give;
    };
    auto atPath1 = [this](FrmQelMain& w) { ASSERT_NO_FATAL_FAILURE(listFolder(w, kPath1)); };
    const Wait waits[] = {
        {"the card check of F5 on the card's program area",
         [&](FrmQelMain& w) {
             w.clsFtpTree->Path("1/");
             ASSERT_NO_FATAL_FAILURE(listFolder(w, childKey(w, "1/", "CF_BIN")));
         },
         [](FrmQelMain& w) {
             w.tvwFtp->setFocus();
             QTest::keyClick(w.tvwFtp, Qt::Key_F5);
         }},
        {"a branch opened by its arrow", atPath1,
         [this](FrmQelMain& w) { clickArrow(w, node(w, "1/CNC_MEM/USER/PATH2/")); }},
        {"a machine switch", atPath1,
         [](FrmQelMain& w) {
             w.cmbSource->setFocus();
             QTest::keyClick(w.cmbSource, Qt::Key_Down);
         }},
        {"a folder click", atPath1, [](FrmQelMain& w) { w.clsFtpTree_NodeClick(node(w, kPath1)); }},
    };
    const std::string reading = "The system is reading the file list.  Please wait a moment.";
    for (const Wait& c : waits) {
        SCOPED_TRACE(c.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(c.prepare(w));
        ASSERT_TRUE(w.tvwFtp->isEnabled());
        CueWatch watch(run->ctx.busy, w);
        run->ctx.busy = &watch;
        fail(Failure::Stalled);
        ASSERT_NO_FATAL_FAILURE(c.give(w));
        run->ctx.busy = watch.inner;

        ASSERT_FALSE(watch.shown.empty()) << "no call waited";
        for (const Shown& at : watch.shown) {
            EXPECT_FALSE(at.treeEnabled);
            EXPECT_EQ(at.status, reading);
        }
        EXPECT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
        EXPECT_TRUE(w.tvwFtp->isEnabled());
        EXPECT_EQ(w.sbarMain->panelText(1).toStdString(), "The communication line has already been disconnected.");
        ASSERT_NO_FATAL_FAILURE(restore(Failure::Stalled));
        closeWindow();
    }
}

// F5 on a memory-card area of a CNC that stopped answering: the card check is part of the
// refresh, and a CNC that cannot be reached is never a missing card (711, 712).
TEST_F(NcCommandsTest, F5OnACardAreaOfAStoppedCncShowsOneBoxAndNoMissingCard) {
    for (const bool textArea : {false, true}) {
        for (const Failure f : {Failure::Killed, Failure::Stalled, Failure::Corrupt}) {
            SCOPED_TRACE(std::string(textArea ? "CF_TEXT" : "CF_BIN") + ", " + failureName(f));
            // Without a card drive the card is its text area.
            cncsim::Config cfg = sim->config();
            cfg.card_drive = !textArea;
            sim->configure(cfg);
            FrmQelMain& w = open();
            w.clsFtpTree->Path("1/");
            const std::string card = childKey(w, "1/", textArea ? "CF_TEXT" : "CF_BIN");
            ASSERT_FALSE(card.empty());
            ASSERT_NO_FATAL_FAILURE(listFolder(w, card));

            fail(f);
            // The box comes once the refresh's scope has closed, while the window still
            // takes no input: the lock, and the input given during it, end after the command.
            bool insideAtBox = true, blockedAtBox = false;
            run->prompt.onShow = [&] {
                insideAtBox = run->program.comm()->inCommand();
                blockedAtBox = w.inputBlocked();
            };
            w.tvwFtp->setFocus();
            QTest::keyClick(w.tvwFtp, Qt::Key_F5);
            run->prompt.onShow = nullptr;

            ASSERT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
            const std::string box = run->prompt.requests()[0].text;
            for (int n : {711, 712, 721})
                EXPECT_EQ(box.find(foundation::Resource2_GetResString(run->ctx, n)), std::string::npos)
                    << box;
            if (textArea) {
                // The card test reports no failure itself: the box is the command's end.
                EXPECT_EQ(box.rfind("The communication line has already been disconnected.", 0), 0u)
                    << box;
                EXPECT_FALSE(insideAtBox);
                EXPECT_TRUE(blockedAtBox);
            }
            EXPECT_FALSE(w.inputBlocked());
            // One request at most, the failing one: stalled, one time-out.
            EXPECT_LE(sim->journal().size(), 1u);
            EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
            EXPECT_EQ(w.sbarMain->panelText(1).toStdString(),
                      "The communication line has already been disconnected.");
            ASSERT_NO_FATAL_FAILURE(restore(f));
            closeWindow();
        }
    }
}

// F5 on PATH1 of a CNC that goes silent, from its first request on (as a stopped process) or
// only once the drives and folders have answered: one box, nothing asked after the request
// that went unanswered, and the tree keeps the user's place, its branch as it was, so the
// refresh once the CNC is back comes back there. The machine's node then lists what the tree
// shows below it.
TEST_F(NcCommandsTest, F5OnACncSilentFromAnyOfItsRequestsShowsOneBoxAndKeepsTheUsersPlace) {
    struct Case {
        const char* what;
        uint16_t op;  // 0: every request, the handshake too
    };
    const Case cases[] = {
        {"silent from the first request", 0},
        {"silent at a folder of the walk to PATH1", cncsim::op::RdPdfSubDirN},
        {"silent at the main program, the folder listed", cncsim::op::PdfRdMain},
        {"silent at the memory figures of the status line", cncsim::op::RdPdfInf},
    };
    // The machine's branch: each node's key, "+" when open, and the selected node.
    auto branch = [](FrmQelMain& w) {
        std::vector<std::string> out;
        std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* n) {
            out.push_back(n->data(0, foundation::ui::kNodeKeyRole).toString().toStdString() +
                          (n->isExpanded() ? "+" : ""));
            for (int i = 0; i < n->childCount(); ++i) walk(n->child(i));
        };
        walk(node(w, "1/"));
        const QTreeWidgetItem* current = w.tvwFtp->currentItem();
        out.push_back("selected " +
                      (current ? current->data(0, foundation::ui::kNodeKeyRole).toString().toStdString()
                               : std::string()));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrmQelMain& w = open();
        ASSERT_NO_FATAL_FAILURE(listFolder(w, kPath1));
        const std::vector<std::string> before = branch(w);
        ASSERT_EQ(before.back(), "selected " + kPath1);

        cncsim::Fault fault;
        fault.kind = cncsim::FaultKind::Stall;
        if (c.op) fault.scope = cncsim::FaultScope::opcode(c.op);
        sim->addFault(fault);
        sim->clearJournal();
        listKey(w.lvwNcFile, Qt::Key_F5);

        EXPECT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
        const std::vector<cncsim::JournalEntry> sent = sim->journal();
        if (c.op) {
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().opcode, c.op)
                << "asked after the silent request: " << sent.back().call;
        } else {
            EXPECT_LE(sent.size(), 1u);
        }
        EXPECT_EQ(branch(w), before);
        EXPECT_EQ(w.clsFtpTree->Path(), kPath1);
        EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
        EXPECT_EQ(w.sbarMain->panelText(1).toStdString(),
                  "The communication line has already been disconnected.");

        // The CNC back, F5 lists the user's folder again.
        sim->clearFaults();
        run->prompt.clear();
        listKey(w.lvwNcFile, Qt::Key_F5);
        EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
        EXPECT_EQ(branch(w).back(), "selected " + kPath1);
        EXPECT_EQ(names(w.lvwNcFile),
                  (std::vector<std::string>{"O00000001", "O00000002", "O00000100", "SUB"}));

        w.clsFtpTree_NodeClick(node(w, "1/"));
        std::vector<std::string> shown;
        for (int i = 0; i < node(w, "1/")->childCount(); ++i)
            shown.push_back(node(w, "1/")->child(i)->text(0).toStdString());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{"CF_BIN", "CNC_MEM", "[DATA]"}));
        EXPECT_EQ(names(w.lvwNcFile), shown);
        closeWindow();
    }
}

// Work the window queued while a command that lost the CNC still runs (a timer, a posted
// call, run by the command's own pumps) starts no CNC command inside it: a refresh asked
// for then neither rebuilds the window nor reaches the CNC, which is back by then. The
// next command asks it afresh.
TEST_F(NcCommandsTest, WorkQueuedDuringACommandThatLostTheCncDoesNotStartInsideIt) {
    FrmQelMain& w = open();
    ASSERT_NO_FATAL_FAILURE(listFolder(w, kPath1));
    QTreeWidgetItem* pcTop = foundation::ui::findNodeByKey(w.tvwSource, "MYCOMPUTER");
    ASSERT_NE(pcTop, nullptr);
    constexpr int kMark = Qt::UserRole + 77;
    pcTop->setData(0, kMark, true);  // a refresh builds this node anew
    run->prompt.clear();

    fail(Failure::Killed);
    bool queued = false, ran = false, insideCommand = false;
    run->prompt.onShow = [&] {
        if (queued) return;
        queued = true;
        ASSERT_NO_FATAL_FAILURE(restore(Failure::Killed));
        QTimer::singleShot(0, &w, [&] {
            ran = true;
            insideCommand = run->program.comm()->inCommand();
            w.ScreenRefresh();
        });
    };
    w.clsFtpTree_NodeClick(node(w, kPath1));
    run->prompt.onShow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
    QTest::qWait(20);

    EXPECT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
    // The click's own pump ran it, inside the click.
    EXPECT_TRUE(insideCommand);
    QTreeWidgetItem* top = foundation::ui::findNodeByKey(w.tvwSource, "MYCOMPUTER");
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->data(0, kMark).toBool()) << "the refresh ran inside the lost command";
    EXPECT_TRUE(sim->journal().empty()) << sim->journal().front().call;
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    EXPECT_EQ(w.sbarMain->panelText(1).toStdString(),
              "The communication line has already been disconnected.");
    EXPECT_EQ(w.screenLock().depth(), 0);

    // The next command asks the CNC again.
    run->prompt.clear();
    w.tvwFtp->setFocus();
    QTest::keyClick(w.tvwFtp, Qt::Key_F5);
    EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
    ASSERT_NO_FATAL_FAILURE(listFolder(w, kPath1));
    EXPECT_EQ(names(w.lvwNcFile),
              (std::vector<std::string>{"O00000001", "O00000002", "O00000100", "SUB"}));
}

// A listing the CNC or the data server refuses while the line stays up: the folder is never
// shown as an empty one (no item of the listing before, no count), the refusal has one box,
// and the next F5 lists it. A folder that is empty still says 0.
TEST_F(NcCommandsTest, AFolderWhoseListingIsRefusedIsShownAsNotReadAndTheNextRefreshListsIt) {
    const std::string ftpRoot = work() + "/ftproot";
    fs::create_directories(ftpRoot + "/A");
    fs::create_directories(ftpRoot + "/EMPTY");
    writeFile(ftpRoot + "/A/P1.NC", "%\nO1\nM30\n%\n");
    const std::string refuseList = work() + "/refuse-list";
    qel::test::FtpServerOptions o;
    o.root = ftpRoot;
    o.user = "op";
    o.password = "pw";
    o.extraArgs = {"--refuse-list", refuseList};
    qel::test::FtpServer ftp(o);
    ASSERT_NO_FATAL_FAILURE(addDataServer(ftp.port()));
    ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH1/EMPTY/"));
    ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH2/"));
    cncsim::FileData onPath2;
    onPath2.bytes = "O0400(PATH2)\nM30\n";
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH2/O0400", onPath2));
    writeFile(pcFolder + "/O0300", "%\nO0300(NEW)\nM30\n%\n");
    // Downloads replace without asking.
    sim->setParameter(3201, cncsim::Parameter::byte(0));

    auto cncRefuses = [this](const std::string& folder) {
        return [this, folder] {
            cncsim::Fault fault;
            fault.kind = cncsim::FaultKind::Alarm;
            fault.scope = cncsim::FaultScope::listedFolder(folder);
            sim->addFault(fault);
        };
    };
    struct Source {
        const char* what;
        int32_t machine;
        std::string key;
        std::vector<std::string> names;
        std::function<void()> refuse;
        std::function<void()> allow;
        std::string emptyKey;  // a folder without entries; empty: none
    };
    const Source sources[] = {
        {"CNC memory",
         1,
         kPath1,
         {"EMPTY", "O00000001", "O00000002", "O00000100", "SUB"},
         cncRefuses("//CNC_MEM/USER/PATH1/"),
         [this] { sim->clearFaults(); },
         kPath1 + "EMPTY/"},
        {"card, binary area",
         1,
         "1/CF_BIN/",
         {"O00000200"},
         cncRefuses("//MEMCARD/"),
         [this] { sim->clearFaults(); },
         ""},
        {"data server",
         3,
         "3/A/",
         {"P1.NC"},
         [&] { writeFile(refuseList, "/A\n"); },
         [&] { fs::remove(refuseList); },
         "3/EMPTY/"},
    };
    enum class Road { FolderClick, F5, AfterDownload };
    const std::pair<Road, const char*> roads[] = {{Road::FolderClick, "folder click"},
                                                  {Road::F5, "F5"},
                                                  {Road::AfterDownload, "listing after a download"}};
    auto status = [](FrmQelMain& w) { return w.sbarMain->panelText(1).toStdString(); };
    const std::string notRead = "The file list could not be read.";
    for (const Source& src : sources) {
        for (const auto& [road, roadName] : roads) {
            SCOPED_TRACE(std::string(src.what) + ": " + roadName);
            run = std::make_unique<WindowRun>();
            ASSERT_EQ(run->load(), -1);
            FrmQelMain& w = run->window;
            choose(w, src.machine);
            ASSERT_NO_FATAL_FAILURE(listFolder(w, src.key));
            std::vector<std::string> expected = src.names;
            ASSERT_EQ(names(w.lvwNcFile), expected);
            if (road == Road::FolderClick && !src.emptyKey.empty()) {
                ASSERT_NO_FATAL_FAILURE(listFolder(w, src.emptyKey));
                EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
                EXPECT_EQ(status(w).rfind("0 Files in Folder/", 0), 0u) << status(w);
                ASSERT_NO_FATAL_FAILURE(listFolder(w, src.key));
            }

            src.refuse();
            DialogDriver driver("");
            switch (road) {
            case Road::FolderClick: w.clsFtpTree_NodeClick(node(w, src.key)); break;
            case Road::F5:
                w.tvwFtp->setFocus();
                QTest::keyClick(w.tvwFtp, Qt::Key_F5);
                break;
            case Road::AfterDownload:
                selectRow(w.lvwFile, "O0300");
                w.mnuCommSub_Click(0);
                break;
            }
            QTest::qWait(20);  // the driver's last poll
            EXPECT_EQ(driver.questions, 0);
            // One box for the listing; a download also tells its own success first.
            std::vector<std::string> boxes = run->texts();
            if (road == Road::AfterDownload && !boxes.empty()) {
                EXPECT_EQ(boxes.front(), "The 1 programs have been downloaded.");
                boxes.erase(boxes.begin());
            }
            EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
            EXPECT_EQ(w.lvwNcFile->itemCount(), 0) << ::testing::PrintToString(names(w.lvwNcFile));
            EXPECT_EQ(status(w), notRead);
            // A click on the empty list claims no count either.
            w.lvwNcFile_Click();
            EXPECT_EQ(status(w), notRead);
            EXPECT_EQ(w.screenLock().depth(), 0);

            // Allowed again, the next F5 lists the folder.
            src.allow();
            run->prompt.clear();
            w.tvwFtp->setFocus();
            QTest::keyClick(w.tvwFtp, Qt::Key_F5);
            EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
            EXPECT_EQ(w.lvwNcFile->Tag().toStdString(), src.key);
            if (road == Road::AfterDownload) {
                expected.push_back(src.machine == 3 ? "O0300" : "O00000300");
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(names(w.lvwNcFile), expected);
            EXPECT_EQ(status(w).rfind(std::to_string(expected.size()) + " Files in Folder/", 0), 0u)
                << status(w);
            closeWindow();
            fs::remove(ftpRoot + "/A/O0300");
            sim->removeFile("//CNC_MEM/USER/PATH1/O0300");
            sim->removeFile("//MEMCARD/O0300");
        }
    }
}

// A listing that fails after some of its entries came, or that the card check refuses before
// it starts, leaves nothing of any listing in the CNC list and says it could not be read: a
// folder walk whose second page the CNC refuses, an FTP listing cut short after its first
// entry, and a card check whose drive list the CNC refuses.
TEST_F(NcCommandsTest, AListingCutShortOrStoppedByTheCardCheckEndsEmptyAndNotRead) {
    for (int n = 0; n < 60; ++n) {
        cncsim::FileData program;
        program.bytes = "O" + std::to_string(1000 + n) + "\nM30\n";
        ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/BIG/O" + std::to_string(1000 + n), program));
    }
    const std::string ftpRoot = work() + "/ftproot";
    fs::create_directories(ftpRoot + "/A");
    for (const char* name : {"P1.NC", "P2.NC", "P3.NC"}) writeFile(ftpRoot + "/A/" + name, "%\nO1\nM30\n%\n");
    const std::string cutList = work() + "/cut-list";
    qel::test::FtpServerOptions o;
    o.root = ftpRoot;
    o.user = "op";
    o.password = "pw";
    o.extraArgs = {"--cut-list", cutList};
    qel::test::FtpServer ftp(o);
    ASSERT_NO_FATAL_FAILURE(addDataServer(ftp.port()));

    auto refuse = [this](uint16_t opcode, cncsim::FaultTrigger trigger) {
        cncsim::Fault fault;
        fault.kind = cncsim::FaultKind::Alarm;
        fault.scope = cncsim::FaultScope::opcode(opcode);
        fault.trigger = trigger;
        sim->addFault(fault);
    };
    struct Road {
        const char* what;
        int32_t machine;
        std::string key;
        std::size_t listed;  // items of the folder listed before
        std::function<void()> fail;
    };
    const Road roads[] = {
        {"a folder walk whose second page is refused", 1, "1/CNC_MEM/USER/BIG/", 60,
         [&] { refuse(cncsim::op::RdPdfAllDir, cncsim::FaultTrigger::everyNth(2)); }},
        {"an FTP listing cut short", 3, "3/A/", 3, [&] { writeFile(cutList, "/A\n"); }},
        {"a card check whose drive list is refused", 1, "1/CF_BIN/", 1,
         [&] { refuse(cncsim::op::RdPdfDrive, cncsim::FaultTrigger::always()); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        run = std::make_unique<WindowRun>();
        ASSERT_EQ(run->load(), -1);
        FrmQelMain& w = run->window;
        choose(w, road.machine);
        ASSERT_NO_FATAL_FAILURE(listFolder(w, road.key));
        ASSERT_EQ(w.lvwNcFile->itemCount(), static_cast<int>(road.listed));

        road.fail();
        w.clsFtpTree_NodeClick(node(w, road.key));
        // One box: the refusal's own. A drive list that could not be read is no missing card.
        EXPECT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
        EXPECT_EQ(w.lvwNcFile->itemCount(), 0) << ::testing::PrintToString(names(w.lvwNcFile));
        EXPECT_EQ(w.sbarMain->panelText(1).toStdString(), "The file list could not be read.");
        EXPECT_EQ(w.screenLock().depth(), 0);
        sim->clearFaults();
        fs::remove(cutList);
        closeWindow();
    }
}

// A path change that cannot list the new path's folder shows it as not read; changing back
// lists the first path.
TEST_F(NcCommandsTest, APathChangeWhoseFolderIsRefusedShowsItNotRead) {
    ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH2/"));
    FrmQelMain& w = open();
    ASSERT_NO_FATAL_FAILURE(listFolder(w, kPath1));
    cncsim::Fault fault;
    fault.kind = cncsim::FaultKind::Alarm;
    fault.scope = cncsim::FaultScope::listedFolder("//CNC_MEM/USER/PATH2/");
    sim->addFault(fault);
    w.mnuCommPath_Click(1);
    EXPECT_EQ(run->prompt.requests().size(), 1u) << ::testing::PrintToString(run->texts());
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0) << ::testing::PrintToString(names(w.lvwNcFile));
    EXPECT_EQ(w.sbarMain->panelText(1).toStdString(), "The file list could not be read.");
    run->prompt.clear();
    w.mnuCommPath_Click(0);
    EXPECT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
    EXPECT_EQ(names(w.lvwNcFile),
              (std::vector<std::string>{"O00000001", "O00000002", "O00000100", "SUB"}));
}

// A command's dialog waits for the user without the busy cue: while it is up, nothing being
// sent yet, the CNC tree takes input and the status line does not say the list is being read,
// whatever the command asked the CNC before it opened the dialog.
TEST_F(NcCommandsTest, NoDialogOfACommandWaitsUnderTheBusyCue) {
    struct Case {
        const char* what;
        std::function<void(FrmQelMain&)> give;
        const char* dialog;
    };
    auto atPath1 = [this](FrmQelMain& w) { ASSERT_NO_FATAL_FAILURE(listFolder(w, kPath1)); };
    auto withPc = [](const char* name, std::function<void(FrmQelMain&)> give) {
        return [name, give](FrmQelMain& w) {
            selectRow(w.lvwFile, name);
            give(w);
        };
    };
    auto withNc = [atPath1](const char* name, std::function<void(FrmQelMain&)> give) {
        return [atPath1, name, give](FrmQelMain& w) {
            atPath1(w);
            selectRow(w.lvwNcFile, name);
            give(w);
        };
    };
    auto commMenu = [](int16_t index) { return [index](FrmQelMain& w) { w.mnuCommSub_Click(index); }; };
    const Case cases[] = {
        {"download", [&](FrmQelMain& w) { atPath1(w), withPc("O0100", commMenu(0))(w); }, "frmComm"},
        {"upload", withNc("O00000001", commMenu(2)), "frmComm"},
        {"delete", withNc("O00000001", commMenu(8)), "frmComm"},
        {"rename", withNc("O00000001", commMenu(9)), "frmComm"},
        {"create folder", [&](FrmQelMain& w) { atPath1(w), commMenu(14)(w); }, "frmComm"},
        {"DNC",
         [&](FrmQelMain& w) {
             w.clsFtpTree->Path("1/");
             ASSERT_NO_FATAL_FAILURE(listFolder(w, childKey(w, "1/", "CF_BIN")));
             withPc("O0100", commMenu(1))(w);
         },
         "frmComm"},
        {"CNC data",
         [&](FrmQelMain& w) {
             QTreeWidgetItem* data = node(w, "1/[DATA]/");
             ASSERT_NE(data, nullptr);
             {
                 const QSignalBlocker quiet(w.tvwFtp);
                 w.tvwFtp->setCurrentItem(data);
             }
             w.clsFtpTree_NodeClick(data);
             selectRow(w.lvwNcFile, "MACRO.TXT");
             commMenu(2)(w);
         },
         "frmCommData"},
        {"PC file dialog", withPc("O0100", [](FrmQelMain& w) { w.clickMenu("mnuFileSub", 8); }),
         "frmFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrmQelMain& w = open();
        expectTheDialogToWaitWithoutTheCue(
            w, run->ctx.busy, [&] { c.give(w); }, c.dialog);
        closeWindow();
    }
}

// F5 on the data folder lists its kinds again, as a click on its node does, from every entry
// that refreshes, and so does the refresh after a transfer into it: never as a folder of
// programs, never with a box.
TEST_F(NcCommandsTest, F5OnTheDataFolderListsItsKindsAgainWithoutABox) {
    writeFile(pcFolder + "/MACRO.TXT", "%\n#100=1.0\n%\n");
    // Each refresh, then a download into the data folder, with the box of its own.
    std::vector<Entry> refreshes = refreshEntries();
    refreshes.push_back({"a download into it by the CNC data dialog", [](FrmQelMain& w) {
                             selectRow(w.lvwFile, "MACRO.TXT");
                             DialogDriver driver("");
                             w.mnuCommSub_Click(0);
                             EXPECT_EQ(driver.dialogs, std::vector<std::string>{"frmCommData"});
                         }});
    const std::string downloadBox = "The 1 data have been updated.";
    FrmQelMain& w = open();
    QTreeWidgetItem* data = node(w, "1/[DATA]/");
    ASSERT_NE(data, nullptr);
    {
        // The node the user clicks is the tree's current one.
        const QSignalBlocker quiet(w.tvwFtp);
        w.tvwFtp->setCurrentItem(data);
    }
    w.clsFtpTree_NodeClick(data);
    ASSERT_TRUE(run->prompt.requests().empty()) << ::testing::PrintToString(run->texts());
    ASSERT_TRUE(w.session().gNcDataMode);
    const std::vector<std::string> kinds = names(w.lvwNcFile);
    ASSERT_FALSE(kinds.empty());
    for (const Entry& r : refreshes) {
        SCOPED_TRACE(r.how);
        ASSERT_NO_FATAL_FAILURE(r.give(w));
        const bool download = &r == &refreshes.back();
        EXPECT_EQ(run->texts(),
                  download ? std::vector<std::string>{downloadBox} : std::vector<std::string>{});
        run->prompt.clear();
        EXPECT_TRUE(w.session().gNcDataMode);
        EXPECT_EQ(w.tvwFtp->currentItem(), node(w, "1/[DATA]/"));
        EXPECT_EQ(names(w.lvwNcFile), kinds);
        EXPECT_EQ(w.sbarNcFile->panelText(4).toStdString(), "[DATA]");
        EXPECT_EQ(w.screenLock().depth(), 0);
    }
}

}  // namespace
}  // namespace qel::window::ui
