// Work of the window that is no part of a CNC command waits for the command's end: a viewer that
// ends while a slow CNC listing runs (the window's refresh of the PC side after it), the tree's
// deferred click coming due meanwhile and the command of a drop posted just before run after the
// command, never between its calls.
#include "window/ui/frmqelmain.h"
#include "simwindowfixture.h"

#include "cncsim/sim.h"
#include "qttestsupport/uiapp.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;

class CommandWorkTest : private test::WithApp, public SimWindowTest {};

TEST_F(CommandWorkTest, AViewersEndTheTreesDeferredClickAndADropRunAfterTheCommandNotBetweenItsCalls) {
    // A CNC of two paths: a click on the path-2 node lists it through several requests.
    startSim(series41Cnc(2));
    sim->putProgram(2, 5, "O0005(OTHER PATH)\nM30\n");
    configure(machine(1, "M01", "KR41e", 2, sim->port()));
    run = std::make_unique<Session>();
    ASSERT_EQ(run->load(), -1);
    FrmQelMain& w = run->window;
    connectMachine(*run, 1, 1, true)->setExpanded(true);

    // A viewer of a PC file, which runs until the test lets it end.
    const std::string pc = work() + "/pc";
    fs::create_directories(pc);
    test::writeFile(pc + "/A.NC", "O0001\nM30\n");
    const std::string record = work() + "/record.txt", hold = work() + "/release";
    const test::ScopedEnv recordEnv("QEL_TEST_RECORD", record);
    const test::ScopedEnv holdEnv("QEL_FAKE_EDITOR_HOLD", hold);
    foundation::SessionState& s = w.session();
    s.gSpecifyViewer = true;
    s.gViewerCommand = "'" + test::binaryFolder() + "/fake_editor'";
    w.View_FileWithViewer(pc + "/A.NC");
    ASSERT_EQ(w.runningLaunches(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::readFile(record).find("arg=") != std::string::npos; },
                                10000));
    s.gPcListChanged = true;

    // What the window does meanwhile, seen from a timer of no window, which runs in every pump
    // of the command, from the tree's timer itself and from the drop's command.
    bool routineDone = false;
    int endsSeenDuring = 0, clicksDuring = 0, clicksAfter = 0, dropsDuring = 0, dropsAfter = 0;
    w.commandDoubles.download = [&] { ++(routineDone ? dropsAfter : dropsDuring); };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!routineDone && (w.runningLaunches() == 0 || !s.gPcListChanged)) ++endsSeenDuring;
    });
    watch.start(2);
    QObject::connect(w.tNodeClick, &QTimer::timeout,
                     [&] { ++(routineDone ? clicksAfter : clicksDuring); });

    // Every reply waits; the viewer ends while the first one is held back, with the routine
    // still to ask the CNC more.
    cncsim::Fault slow;
    slow.kind = cncsim::FaultKind::Latency;
    slow.value = 150;
    sim->addFault(slow);
    std::atomic<bool> over{false}, released{false}, endedDuring{false};
    std::atomic<std::size_t> requestsAtRelease{0};
    std::thread user([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!over && std::chrono::steady_clock::now() < until) {
            for (const cncsim::SessionInfo& si : sim->sessions()) {
                if (!si.held) continue;
                test::writeFile(hold, "");
                requestsAtRelease = sim->journal().size();
                released = true;
                while (!over && test::readFile(record).find("end\n") == std::string::npos &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                endedDuring = !over;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // A drop of the PC list's file on the CNC list posts its command; the tree's click comes due
    // as the command starts.
    s.gPcFolder = pc + "/";
    w.lvwFile->setTag(QString::fromStdString(pc + "/"));
    FileListRow file;
    file.text = "A.NC";
    w.lvwFile->addItem(file);
    w.lvwFile->setSelected(0, true);
    w.lvwFile->setFocusedRow(0);
    w.lvwNcFile->setTag("1/1/");
    s.gNcCurrentKey = "1/1/";
    w.resize(1024, 768);
    QApplication::processEvents();
    QMimeData data;
    startPcListDrag(w, data);
    ASSERT_TRUE(dropOn(w.lvwNcFile->currentView()->viewport(), QPoint(10, 10), &data));
    w.tNodeClick->start(20);
    w.clsFtpTree_NodeClick(foundation::ui::findNodeByKey(w.tvwFtp, "1/2/"));
    routineDone = true;
    over = true;
    user.join();
    sim->clearFaults();
    ASSERT_TRUE(released) << "no request was held";
    // The viewer ended with requests still to come: the command had calls after it.
    ASSERT_GE(sim->journal().size(), requestsAtRelease + 3);
    ASSERT_TRUE(endedDuring) << "the viewer did not end while the command ran";
    EXPECT_EQ(w.lvwNcFile->itemCount(), 1);

    EXPECT_EQ(endsSeenDuring, 0) << "the viewer's end ran between the command's calls";
    EXPECT_EQ(clicksDuring, 0) << "the tree's deferred click ran between the command's calls";
    EXPECT_EQ(dropsDuring, 0) << "the drop's command ran inside the command";
    // After the command both run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.runningLaunches() == 0 && !s.gPcListChanged; }, 10000))
        << "the viewer's end was not taken";
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicksAfter == 1 && dropsAfter == 1; }, 10000));
    EXPECT_TRUE(run->prompt.requests().empty()) << run->prompt.requests().front().text;
}

}  // namespace
}  // namespace qel::window::ui
