// The transfer dialog end to end: the real transfer library against the simulated CNC under
// the Qt pump, and the FTP client against the loopback server; the result view shows what
// the library or the client wrote.
#include "uifixture.h"

#include "comm/ui/qteventpump.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "foundation/struty.h"
#include "testsupport/ftpserver.h"
#include "trees/clsftpclient.h"

#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace qel::comm::test {
namespace {

class EndToEndTest : public UiTestOf<CommTest> {
protected:
    void TearDown() override {
        dlg.reset();
        mainWindow.ftp = nullptr;
        client.reset();
        server.reset();
        if (comm) comm->QelComm_End();
        if (sim) sim->stop();
        UiTestOf<CommTest>::TearDown();
    }
    void startCnc(const std::string& preset = "") {
        if (preset.empty()) {
            sim = std::make_unique<cncsim::Sim>();
        } else {
            const cncsim::MachineSetup setup = cncsim::loadPreset(preset, cncsim::defaultPresetFolder());
            sim = std::make_unique<cncsim::Sim>(setup.config);
            cncsim::applySetup(*sim, setup);
        }
        // 3201#2 clear: a download asks nothing.
        sim->setParameter(3201, cncsim::Parameter::byte(0));
        setMachine("127.0.0.1", sim->start());
        makeComm(lib, pump, direct);
    }

    // The dialog shown and its OK clicked; the user clicks Cancel while the CNC holds a reply
    // back, the click queued as the window's thread waits. False when no reply was held.
    bool okWithCancelWhileHeld(ui::FrmComm& d) {
        d.setWindowModality(Qt::ApplicationModal);
        d.show();
        const QPointF at(d.cmdCAN->rect().center());
        std::vector<QEvent*> click;
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            click.push_back(new QMouseEvent(
                type, at, d.cmdCAN->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
        std::atomic<bool> over{false}, clicked{false};
        std::thread user([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!over && std::chrono::steady_clock::now() < until) {
                for (const cncsim::SessionInfo& si : sim->sessions()) {
                    if (!si.held) continue;
                    for (QEvent* e : click) QCoreApplication::postEvent(d.cmdCAN, e);
                    clicked = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        d.cmdOK->click();
        over = true;
        user.join();
        if (!clicked)
            for (QEvent* e : click) delete e;
        return clicked;
    }

    DlTransferLibrary lib;
    ui::QtEventPump pump;
    DlCncDirect direct;
    std::unique_ptr<cncsim::Sim> sim;
    std::unique_ptr<qel::test::FtpServer> server;
    std::unique_ptr<trees::clsFtpClient> client;
};

TEST_F(EndToEndTest, ProgramsToAProgramMemoryMachineAndBack) {
    startCnc();
    qel::test::writeFile(pc + "O0100.nc", "%\nO0100(FIRST)\nG0X1.\nM30\n%\n");
    qel::test::writeFile(pc + "O0200.nc", "%\nO0200(SECOND)\nG0X2.\nM30\n%\n");
    session.gPcFolder = pc;
    FakeMainWindow::select(mainWindow.pcList, {"O0100.nc", "O0200.nc"});
    open(1, pump).cmdOK->click();
    EXPECT_EQ(prompt.requests().back().text, "The 2 programs have been downloaded.");
    ASSERT_TRUE(sim->program(1, 100));
    ASSERT_TRUE(sim->program(1, 200));
    EXPECT_NE(sim->program(1, 200)->find("G0X2."), std::string::npos);

    const std::string back = work() + "/back";
    qel::test::makeDirs(back);
    session.gCommDest = {back, "NC"};
    FakeMainWindow::select(mainWindow.ncList, {"O0100", "O0200"});
    prompt.clear();
    open(2, pump).cmdOK->click();
    EXPECT_EQ(prompt.requests().back().text, "The 2 programs have been uploaded.");
    EXPECT_NE(qel::test::readFile(back + "/O0100.NC").find("G0X1."), std::string::npos);
    EXPECT_NE(qel::test::readFile(back + "/O0200.NC").find("G0X2."), std::string::npos);
    EXPECT_TRUE(session.gCommDone);
}

TEST_F(EndToEndTest, AFolderDownloadShowsTheLibrarysResultFile) {
    startCnc("KR64e");
    session.gCncFamily = "KR64e";
    session.gFolderTransfer = true;
    session.gCommDest[0] = "TOP/CNC_MEM/USER/PATH1";
    qel::test::makeDirs(pc + "DL/S");
    qel::test::writeFile(pc + "DL/a.nc", "%\nO101\nM30\n%\n");
    qel::test::writeFile(pc + "DL/S/c.nc", "%\nO103\nM30\n%\n");
    session.gPcFolder = pc;
    FakeMainWindow::select(mainWindow.pcList, {"DL/"});
    ResultViewReader reader;
    open(1, pump).cmdOK->click();
    ASSERT_EQ(reader.seen.size(), 1u);
    const ResultViewReader::Seen& s = reader.seen[0];
    EXPECT_EQ(s.title, "Result downloaded folders");
    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(s.rows[0][0], "DL/");
    EXPECT_EQ(s.rows[1][0], "DL/a.nc");
    EXPECT_EQ(s.rows[1][3], text(439));
    // Two folders and two files, all new.
    EXPECT_EQ(s.counts, (std::vector<std::string>{"2", "2", "0", "0", "0", "0", "0", "0", "0"}));
    // The CNC keeps a program under its own name.
    EXPECT_EQ(sim->list("//CNC_MEM/USER/PATH1/DL/S/"), std::vector<std::string>{"O103"});
    EXPECT_TRUE(session.gRefreshNcNode);
    EXPECT_EQ(prompt.requests().back().text, text(674));
}

// The CNC's failure is the one box of the command: no question, no result view (an earlier
// run's result least of all), no count box.
TEST_F(EndToEndTest, AFolderTransferToAStoppedCncShowsOneBoxAndNoResult) {
    startCnc("KR64e");
    sim->stop();
    session.gCncFamily = "KR64e";
    session.gFolderTransfer = true;
    session.gPcFolder = pc;
    qel::test::makeDirs(pc + "DL");
    qel::test::writeFile(pc + "DL/a.nc", "%\nO101\nM30\n%\n");
    const std::string earlier = "//CNC_MEM/USER/PATH1/DL/;0;0;\n//CNC_MEM/USER/PATH1/DL/a.nc;0;0;\n";
    struct Case {
        const char* what;
        int32_t opCode;
        const char* resultFile;
        const char* failedRoutine;
    } cases[] = {
        {"download", 1, "001_FolderDownloadResult.ini", "QelComm_ReadParameter_BitByte("},
        {"upload", 2, "001_FolderUploadResult.ini", "QelComm_UploadFolderExWaitB("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.clear();
        qel::test::writeFile(session.gTempPath + c.resultFile, earlier);
        session.gCommDest[0] = c.opCode == 1 ? "TOP/CNC_MEM/USER/PATH1" : pc;
        session.gNcCurrentKey = "TOP/CNC_MEM/USER/PATH1";
        FakeMainWindow::select(mainWindow.pcList, {"DL/"});
        FakeMainWindow::select(mainWindow.ncList, {"DL/"});
        ResultViewReader reader;
        open(c.opCode, pump).cmdOK->click();
        EXPECT_TRUE(reader.seen.empty());
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].text.rfind(c.failedRoutine, 0), 0u) << prompt.requests()[0].text;
        EXPECT_FALSE(comm->linkLost());  // the command is over
    }
}

TEST_F(EndToEndTest, AnFtpFolderUploadShowsTheClientsResultFile) {
    startCnc();
    const std::string root = work() + "/server";
    qel::test::makeDirs(root + "/PRG/DIR");
    qel::test::writeFile(root + "/PRG/DIR/O0001", "one");
    qel::test::writeFile(root + "/PRG/DIR/O0002", "two");
    qel::test::FtpServerOptions options;
    options.root = root;
    options.user = "qel";
    options.password = "Pw-3x9";
    server = std::make_unique<qel::test::FtpServer>(options);
    trees::FtpClientEnv env(*ctx, mainWindow.values);
    env.progress = &comm->state().progress;
    env.pump = &pump;
    client = std::make_unique<trees::clsFtpClient>(std::move(env));
    client->Port(server->port());
    ASSERT_TRUE(client->Connect("127.0.0.1", "qel", "Pw-3x9", 1));
    mainWindow.ftp = client.get();

    session.gConnKind = 2;
    session.gProtocol = "FTP";
    session.gFtpRootDir = "/";
    session.gNcCurrentKey = "TOP/PRG";
    session.gFolderTransfer = true;
    session.gCommDest[0] = pc;
    FakeMainWindow::select(mainWindow.ncList, {"DIR/"});
    ResultViewReader reader;
    open(2, pump).cmdOK->click();
    ASSERT_EQ(reader.seen.size(), 1u);
    const ResultViewReader::Seen& s = reader.seen[0];
    EXPECT_EQ(s.title, "Result uploaded folders");
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(s.rows[0][0], "/");
    EXPECT_EQ(s.rows[1][0], "O0001");
    EXPECT_EQ(s.counts, (std::vector<std::string>{"1", "2", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(qel::test::readFile(pc + "DIR/O0002"), "two");
    EXPECT_EQ(prompt.requests().back().text, text(673));
}

// The window's end of a command: between two calls it takes what it was asked meanwhile, the
// user's input refused but the dialog's.
struct WindowsEnd : LineGoneEnd {
    using LineGoneEnd::LineGoneEnd;
    bool endAsked() override {
        ui::QtEventPump().pumpWithoutInput();
        return false;
    }
};

// A Cancel clicked in the dialog while a call waits on a slow CNC is taken as the call returns,
// and the run stops there: the CNC is asked nothing more and the user is asked nothing, the
// dialog says what became of the run.
TEST_F(EndToEndTest, ACancelClickedWhileACallBlocksIsTakenAsItReturnsAndNothingMoreIsAsked) {
    startCnc();
    WindowsEnd end(*comm);
    // A download asks before it may replace a program.
    sim->setParameter(3201, cncsim::Parameter::byte(4));
    qel::test::writeFile(pc + "O0100.nc", "%\nO0100(FIRST)\nM30\n%\n");
    qel::test::writeFile(pc + "O0200.nc", "%\nO0200(SECOND)\nM30\n%\n");
    session.gPcFolder = pc;
    const struct {
        const char* what;
        int32_t opCode;
        uint16_t slow;                   // the call the Cancel comes during
        std::vector<uint16_t> never;     // what the run would ask after it
        std::vector<std::string> boxes;  // what the dialog says
    } cases[] = {
        {"a download, while the CNC's setting for replacing programs is read",
         1,
         cncsim::op::RdParam,
         {cncsim::op::DwnStart3, cncsim::op::Download3},
         {text(395)}},
        {"a delete, while the first program is deleted",
         3,
         cncsim::op::DeleteO8,
         {},
         {"The 1 programs have been deleted."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim->resetStorage();
        ASSERT_TRUE(sim->putProgram(1, 1, "O0001\nM30\n"));
        ASSERT_TRUE(sim->putProgram(1, 2, "O0002\nM30\n"));
        sim->clearJournal();
        prompt.clear();
        FakeMainWindow::select(mainWindow.pcList, {"O0100.nc", "O0200.nc"});
        FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002"});
        sim->addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(c.slow),
                       cncsim::FaultTrigger::nextN(1), 800});

        ui::FrmComm& d = open(c.opCode, pump);
        ASSERT_TRUE(okWithCancelWhileHeld(d)) << "the call was not held";
        EXPECT_FALSE(d.isVisible());
        dlg.reset();

        std::vector<uint16_t> asked;
        for (const cncsim::JournalEntry& e : sim->journal()) asked.push_back(e.opcode);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), c.slow), 1);
        for (uint16_t op : c.never) EXPECT_EQ(std::count(asked.begin(), asked.end(), op), 0) << op;
        // No program replaced or deleted after the Cancel, and no question.
        const std::vector<int32_t> left =
            c.opCode == 3 ? std::vector<int32_t>{2} : std::vector<int32_t>{1, 2};
        EXPECT_EQ(sim->programNumbers(1), left);
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(log().size(), 0u) << log().back().text;
    }
}

// A Cancel clicked while a delete waits on a CNC that never answers is taken as the call
// returns at its time-out: the one box says that the delete was cancelled, what was deleted,
// that the CNC may or may not hold the program under way, and why; nothing after it is asked.
TEST_F(EndToEndTest, ACancelDuringADeleteTheCncNeverAnswersIsToldWithWhatTheCncHolds) {
    startCnc();
    setMachine("127.0.0.1", sim->port(), 1);
    WindowsEnd end(*comm);
    for (int32_t n : {1, 2, 3})
        ASSERT_TRUE(sim->putProgram(1, n, "O000" + std::to_string(n) + "\nM30\n"));
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002", "O0003"});
    // The first program goes; the CNC holds the second one's answer.
    sim->addFault({cncsim::FaultKind::Stall, cncsim::FaultScope::opcode(cncsim::op::DeleteO8),
                   cncsim::FaultTrigger::everyNth(2), 0});
    sim->clearJournal();
    ASSERT_TRUE(okWithCancelWhileHeld(open(3, pump))) << "the delete was not held";
    EXPECT_FALSE(dlg->isVisible());
    dlg.reset();

    std::vector<std::string> deletes;
    for (const cncsim::JournalEntry& e : sim->journal())
        if (e.opcode == cncsim::op::DeleteO8) deletes.push_back(e.args);
    EXPECT_EQ(deletes.size(), 2u) << ::testing::PrintToString(deletes);
    // This CNC deleted the second program without answering; the third is left.
    EXPECT_EQ(sim->programNumbers(1), std::vector<int32_t>{3});
    std::string underWay = text(778);
    foundation::StrUty_ReplaceSharp(underWay, "O0002");
    const std::vector<std::string> boxes = boxTexts();
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0].rfind(text(777) + "\r\nThe 1 programs have been deleted.\r\n" + underWay +
                                 "\r\n\r\nQelComm_DeleteA(",
                             0),
              0u)
        << boxes[0];
    EXPECT_NE(boxes[0].find("timed out"), std::string::npos) << boxes[0];
}

}  // namespace
}  // namespace qel::comm::test
