// The PMC read test window opened by the main window's hidden entry, reading from the
// simulated CNC in this process through the CNC library.
#include "window.h"

#include "ethdiag/ui/frmpmctest.h"

#include "cncsim/sim.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <csignal>
#include <thread>

namespace qel::ethdiag::test {
namespace {

class PmcWindowTest : public ProbeWindowTest {
protected:
    // Must run before read() and the other helpers, which use sim and pmc. Each call starts a new
    // simulator on its own port and opens the window through the main window's menu action.
    void open(const std::vector<std::string>& args = {"/LOCALEID", "1033"}) {
        sim = std::make_unique<cncsim::Sim>();
        const uint16_t port = sim->start();
        // Replaces the wait between reads: the length is noted and no time passes. duringPause
        // lets a test act in the middle of a series, while the click on Read has not yet returned.
        hooks.pmc.pause = [this](int32_t ms) {
            pauses.push_back(ms);
            if (duringPause) duringPause();
        };
        // A fixed clock makes the completion line predictable. The tests look only for ":20:30" in
        // it.
        hooks.pmc.now = [] { return QDateTime(QDate(2026, 12, 14), QTime(10, 20, 30)); };
        load(args);
        w->cmbIPAddr->setEditText("127.0.0.1");
        w->txtTcpPortNo->setText(QString::number(port));
        w->mnuPMC->trigger();
        pmc = w->pmcTest();
        ASSERT_NE(pmc, nullptr);
        QApplication::processEvents();
    }
    // sim is null if a test never called open(). A test may also have stopped it already, so
    // stop() can be called twice.
    void TearDown() override {
        if (sim) sim->stop();
        ProbeWindowTest::TearDown();
    }
    // The click returns only when the series is over, so the lists can be checked straight
    // afterwards.
    void read(const char* length, const char* count, const char* start = "0") {
        pmc->txtPmcLen->setText(length);
        pmc->txtCount->setText(count);
        pmc->txtPmcStart->setText(start);
        pmc->txtSleep->setText("250");
        pmc->cmdRead->click();
    }
    static std::vector<std::string> lines(const QListWidget* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    // Waits up to five seconds, because the simulator may notice the closed connection a little
    // after the click returns.
    bool noSessionLeft() const { return sim->waitForSessionCount(0, std::chrono::seconds(5)); }
    void expectIdle() const {
        EXPECT_TRUE(pmc->cmdRead->isEnabled());
        EXPECT_TRUE(pmc->cmdClose->isEnabled());
        EXPECT_FALSE(pmc->cmdStop->isEnabled());
    }

    std::unique_ptr<cncsim::Sim> sim;
    // Taken from the main window and not owned here. It is valid only as long as w, and open()
    // sets it anew.
    ui::FrmPmcTest* pmc = nullptr;
    std::vector<int32_t> pauses;
    std::function<void()> duringPause;
};

TEST_F(PmcWindowTest, ReadsTheRangeOfTheChosenKindAgainAndAgain) {
    open();
    EXPECT_TRUE(pmc->isVisible());
    EXPECT_FALSE(pmc->isModal());
    EXPECT_TRUE(w->LoadPmcTest);
    EXPECT_FALSE(pmc->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(pmc->cmbPmcAddr->currentText().toStdString(), "D");
    expectIdle();
    // Kind 9 is the "D" chosen in the list, and kind 0 holds 11s that would show up if the wrong
    // kind were read. The length 4 is needed because the data starts with a zero byte, which would
    // otherwise end the string at once.
    ASSERT_TRUE(sim->setPmc(9, 0, std::string("\x00\x1F\xA0\xFF", 4)));
    ASSERT_TRUE(sim->setPmc(0, 0, "\x11\x11\x11\x11"));

    std::vector<std::string> seen;
    duringPause = [&] {
        // Running: Read and Close off, Stop on, the read's number shown; the main window
        // cannot be closed meanwhile.
        EXPECT_FALSE(pmc->cmdRead->isEnabled() || pmc->cmdClose->isEnabled());
        EXPECT_TRUE(pmc->cmdStop->isEnabled());
        seen.push_back(pmc->lblCount->text().toStdString());
        EXPECT_FALSE(w->close());
    };
    read("4", "2");
    // Values are in hexadecimal without a leading zero, so 0x00 is listed as "0" and 0x0A as "A".
    EXPECT_EQ(lines(pmc->lstData), (std::vector<std::string>{"0000\t0", "0001\t1F", "0002\tA0", "0003\tFF"}));
    const auto result = lines(pmc->lstResult);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0], "0001 OK");
    EXPECT_EQ(result[1], "0002 OK");
    EXPECT_NE(result[2].find(":20:30"), std::string::npos) << result[2];
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    // Each read is followed by a pause, the last one included: two reads, two pauses.
    EXPECT_EQ(pauses, (std::vector<int32_t>{250, 250}));
    expectIdle();
    EXPECT_TRUE(noSessionLeft());
    screenshot(pmc, "frmpmctest");

    // The data lines count from 0 whatever the first number.
    ASSERT_TRUE(sim->setPmc(9, 100, "\x0A\x0B"));
    // The data is now read from number 100, yet its two lines are 0000 and 0001.
    duringPause = nullptr;
    read("2", "1", "100");
    EXPECT_EQ(lines(pmc->lstData), (std::vector<std::string>{"0000\tA", "0001\tB"}));
}

TEST_F(PmcWindowTest, ALengthOutsideOneTo8000IsRefusedAndTheHandleReleased) {
    open();
    pmc->lstResult->addItem("earlier");
    // Besides both sides of the range, this takes text that is no number and a number too large
    // for 32 bits, which must not wrap round into the valid range.
    for (const char* length : {"8001", "0", "-3", "x", "99999999999"}) {
        read(length, "2");
        EXPECT_EQ(boxes(), std::vector<std::string>{"PMC read length error, maximum=8000"}) << length;
        // The refusal comes before the result list is cleared, so the earlier line stays.
        EXPECT_EQ(lines(pmc->lstResult), std::vector<std::string>{"earlier"}) << "nothing read";
        EXPECT_TRUE(noSessionLeft()) << length;
        expectIdle();
    }
    EXPECT_TRUE(pauses.empty());
    // 8000 itself is still accepted and gives one line per byte.
    read("8000", "1");
    EXPECT_EQ(pmc->lstData->count(), 8000);
}

TEST_F(PmcWindowTest, StopEndsTheSeriesWithoutTheCompletionTime) {
    open();
    duringPause = [&] {
        // By the third pause the third read is already listed, so "0003 OK" stays and the fourth
        // read never starts.
        if (pauses.size() == 3) pmc->cmdStop->click();
    };
    read("1", "10");
    EXPECT_EQ(lines(pmc->lstResult), (std::vector<std::string>{"0001 OK", "0002 OK", "0003 OK"}));
    expectIdle();
    // The flag must be down again, or it could stop the next series too.
    EXPECT_FALSE(pmc->mStopRead);
    EXPECT_TRUE(noSessionLeft());

    // Count 0: no read, only the time.
    pauses.clear();
    read("1", "0");
    ASSERT_EQ(pmc->lstResult->count(), 1);
    EXPECT_NE(pmc->lstResult->item(0)->text().toStdString().find(":20:30"), std::string::npos);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(PmcWindowTest, FailuresGiveTheirLinesAndBoxes) {
    open();
    cncsim::Fault fault;
    fault.kind = cncsim::FaultKind::PmcError;
    fault.scope = cncsim::FaultScope::opcode(cncsim::op::PmcRdPmcRng);
    // The fault hits one range read only, so the second read succeeds. Its two values, 5 and 7,
    // appear after the return code in the error line.
    fault.trigger = cncsim::FaultTrigger::nextN(1);
    fault.value = 5;
    fault.value2 = 7;
    sim->addFault(fault);
    read("1", "2");
    EXPECT_EQ(lines(pmc->lstResult)[0], "0001 ERR Ret=-16,5,7");
    EXPECT_EQ(lines(pmc->lstResult)[1], "0002 OK") << "the series goes on";
    EXPECT_TRUE(noSessionLeft());

    // Without a simulator no handle can be had. That is reported once in a box, whereas a failed
    // read gives a line in the list.
    sim->stop();
    read("1", "2");
    EXPECT_EQ(boxes(), std::vector<std::string>{"Allocate Handle error=-16"});
    expectIdle();
}

TEST_F(PmcWindowTest, CaptionsByLanguageModeAndOnlyCloseCloses) {
    struct Case {
        std::vector<std::string> args;
        std::string addr, read, close, length;
    };
    // The second row shows /LANGID 7 giving English under a Japanese locale, the third /LANGID 0
    // giving Japanese with no locale named.
    const Case cases[] = {
        {{"/LOCALEID", "1041"}, "PMCｱﾄﾞﾚｽ", "読取(&R)", "終了(&X)", "PMC読取長さエラー 最大=8000"},
        {{"/LOCALEID", "1041", "/LANGID", "7"}, "PMC Addr.", "Read(&R)", "Close(&X)", "PMC read length error, maximum=8000"},
        {{"/LANGID", "0"}, "PMCｱﾄﾞﾚｽ", "読取(&R)", "終了(&X)", "PMC読取長さエラー 最大=8000"},
    };
    for (const Case& c : cases) {
        open(c.args);
        EXPECT_EQ(pmc->windowTitle().toStdString(), "PMC Read Test");
        EXPECT_EQ(pmc->Label1[0]->text().toStdString(), c.addr);
        EXPECT_EQ(pmc->cmdRead->text().toStdString(), c.read);
        EXPECT_EQ(pmc->cmdClose->text().toStdString(), c.close);
        // 9000 is above the limit of 8000, which brings up the length message in the row's
        // language without reading anything.
        read("9000", "1");
        EXPECT_EQ(boxes(), std::vector<std::string>{c.length});
        QTest::keyClick(pmc, Qt::Key_Escape);
        EXPECT_TRUE(pmc->isVisible());
        pmc->cmdClose->click();
        EXPECT_FALSE(pmc->isVisible());
        sim->stop();
        // The main window is taken down completely before the next row, since open() loads a new
        // one with other arguments.
        w->Form_Unload();
        w.reset();
    }
}

// A stop signal while a series pauses between reads: the pause is cut short, the series
// ends, its handle is released and the program ends in order.
class PmcProcessTest : public ProbeEnvTest {};

TEST_F(PmcProcessTest, AStopSignalEndsTheProgramDuringThePause) {
    installMessages({1033});
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        cncsim::Sim sim;
        const uint16_t port = sim.start();
        const pid_t pid = qel::test::spawn({qel::test::binaryFolder() + "/ethprobe_testbuild"},
                                           {{"QEL_TEST_SCRIPTED", "1"},
                                            {"QEL_TEST_NO_ICMP", "1"},
                                            {"QEL_TEST_NOXLIB_DIR", qel::test::binaryFolder()},
                                            {"QEL_TEST_PMC_PORT", std::to_string(port)}});
        ASSERT_GT(pid, 0);
        // Counts the range reads in the simulator's journal, the only view this test has of how
        // far the other process has got.
        auto reads = [&] {
            int n = 0;
            for (const auto& j : sim.journal()) n += j.opcode == cncsim::op::PmcRdPmcRng;
            return n;
        };
        // Waits up to 500 times 20 ms, ten seconds in all, for the first read.
        for (int i = 0; i < 500 && reads() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Exactly one read means the signal arrives during the pause, not between two later reads.
        ASSERT_EQ(reads(), 1) << "the series is in its first pause";
        ::kill(pid, sig);
        ASSERT_EQ(qel::test::waitExitWithin(pid, 10000), 0) << "no orderly end on signal " << sig;
        EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(5))) << "the handle is released";
        // Still one read: the signal ended the series instead of only cutting the pause short.
        EXPECT_EQ(reads(), 1);
        sim.stop();
    }
}

}  // namespace
}  // namespace qel::ethdiag::test
