// The CNC information test while the CNC does not answer (the simulated CNC in this process
// holds back its answer to the handle's first request): the window stays live as it does in
// the ping test, and a stop signal still ends the program in order.
#include "window.h"

#include "ethdiag/hosts.h"
#include "ethdiag/probetests.h"

#include "cncsim/sim.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <csignal>
#include <thread>

namespace qel::ethdiag::test {
namespace {

// A simulated CNC that never answers a handle's first request, until it hangs up.
std::unique_ptr<cncsim::Sim> stalledCnc(uint16_t& port) {
    cncsim::Config config;
    config.handshake_limit_ms = 0;  // it keeps the connection however long the wait
    auto sim = std::make_unique<cncsim::Sim>(config);
    port = sim->start();
    cncsim::Fault stall;
    stall.kind = cncsim::FaultKind::Stall;
    stall.scope = cncsim::FaultScope::opcode(cncsim::op::Hello);
    sim->addFault(stall);
    return sim;
}

bool waiting(const cncsim::Sim& sim) {
    for (const cncsim::SessionInfo& s : sim.sessions())
        if (s.held) return true;
    return false;
}

// The window with the program's own tests through the CNC library.
class CncWaitWindowTest : public ProbeWindowTest {
protected:
    void TearDown() override {
        if (w && !w->unloaded()) w->Form_Unload();
        w.reset();
        own.reset();
        if (sim) sim->stop();
        ProbeWindowTest::TearDown();
    }

    NullResolver resolver;
    Pacer pacer{0};
    std::unique_ptr<ProbeTestSet> own;
    std::unique_ptr<cncsim::Sim> sim;
};

// Get CNC Info. against a CNC that does not answer: while the library waits, a close is
// refused and the status line says why, and a click on a tab changes the tab; once the CNC
// hangs up the test ends with its line, and the window is as before.
TEST_F(CncWaitWindowTest, TheWindowAnswersACloseAndAClickWhileTheCncDoesNotAnswer) {
    uint16_t port = 0;
    sim = stalledCnc(port);
    installMessages({1033, 1041});
    ctx = std::make_unique<ProbeContext>(prompt);
    ctx->noxlibSearchPath = qel::test::binaryFolder();
    echo = std::make_unique<IcmpEcho>([](int, int, int) {
        errno = EPERM;
        return -1;
    });
    own = std::make_unique<ProbeTestSet>(*ctx, PingDeps{*echo, resolver, pacer});
    w = std::make_unique<ui::Form1>(*ctx, *echo, *own);
    own->setView(*w);
    ProbeStore store;
    store.Initialize = &::Initialize;
    store.GetLanguage = &::GetLanguage;
    store.Terminate = &::Terminate;
    store.GetCommonDataFolder2 = &::GetCommonDataFolder2;
    w->Form_Load(store, {"/LOCALEID", "1033"});
    w->show();
    QApplication::processEvents();
    ASSERT_FALSE(ctx->gNoxlibMissing);
    w->cmbIPAddr->setEditText("127.0.0.1");
    w->txtTcpPortNo->setText(QString::number(port));
    // Far longer than the test: the CNC's hang-up ends the wait.
    w->txtNoxlibTimeOut->setText("30");
    w->tabMode->setCurrentIndex(1);

    // Through the window's queue, as the window manager and the pointer give them.
    QTabBar* tabs = w->tabMode->tabBar();
    const QPointF pingTab = tabs->tabRect(0).center();
    const auto click = [&](QEvent::Type type) {
        QCoreApplication::postEvent(
            tabs, new QMouseEvent(type, pingTab, tabs->mapToGlobal(pingTab), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier));
    };
    int step = 0;
    std::string status;
    int tab = -1;
    std::vector<std::string> linesMeanwhile;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (step == 0 && waiting(*sim)) {
            QCoreApplication::postEvent(w->windowHandle(), new QCloseEvent);
            click(QEvent::MouseButtonPress);
            click(QEvent::MouseButtonRelease);
            step = 1;
        } else if (step == 1 && waiting(*sim)) {
            status = w->lblStatusLine->text().toStdString();
            tab = w->tabMode->currentIndex();
            linesMeanwhile = w->listLines();
            step = 2;
        } else if (step == 2) {
            screenshot(w.get(), "form1_cncinfo_waiting");  // the status line laid out by now
            step = 3;
            sim->closeAllSessions();
        }
    });
    w->ClearList();  // the start-up's lines
    watch.start();
    w->cmdGetInfo->click();
    watch.stop();

    EXPECT_EQ(step, 3);
    EXPECT_EQ(status, messageText(1033, 156));
    EXPECT_EQ(tab, 0);
    EXPECT_EQ(linesMeanwhile, (std::vector<std::string>{"", "Get System Information test...."}));
    EXPECT_EQ(w->listLines(), (std::vector<std::string>{"", "Get System Information test....",
                                                        "Allocate Handle error=-16"}));
    QApplication::processEvents();
    EXPECT_TRUE(w->lblStatusLine->text().isEmpty());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->unloaded());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_TRUE(w->close());
}

// A stop signal while the library waits on a CNC that does not answer, with a time-out far
// longer than the test: the program ends in order at once, without waiting for the call.
class CncWaitProcessTest : public ProbeEnvTest {};

TEST_F(CncWaitProcessTest, AStopSignalEndsTheProgramWhileTheCncDoesNotAnswer) {
    installMessages({1033});
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        uint16_t port = 0;
        const std::unique_ptr<cncsim::Sim> cnc = stalledCnc(port);
        const pid_t pid = qel::test::spawn({qel::test::binaryFolder() + "/ethprobe_testbuild"},
                                           {{"QEL_TEST_NO_ICMP", "1"},
                                            {"QEL_TEST_NOXLIB_DIR", qel::test::binaryFolder()},
                                            {"QEL_TEST_CNC_PORT", std::to_string(port)},
                                            {"QEL_TEST_CNC_TIMEOUT", "30000"}});
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 1000 && !waiting(*cnc); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!waiting(*cnc)) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
            FAIL() << "the test did not reach the CNC";
        }
        ::kill(pid, sig);
        EXPECT_EQ(qel::test::waitExitWithin(pid, 20000), 0) << "no orderly end on signal " << sig;
        // Its connection went with it.
        EXPECT_TRUE(cnc->waitForSessionCount(0, std::chrono::seconds(10)));
        cnc->stop();
    }
}

}  // namespace
}  // namespace qel::ethdiag::test
