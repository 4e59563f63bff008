// The window on a real X display over a machine on its data server (the loopback FTP server,
// slowed to 200 KB/s): Communication > Download of a 3 MB program, Download, and Cancel once the
// server has part of it, both given through the display: the dialog says the download was
// cancelled, and the server keeps the program of that name it had, as it was, and nothing else. A
// Return pressed twice on the box of a program the server refused cancels nothing beneath it.
#include "window/ui/frmqelmain.h"
#include "ncwindowfixture.h"
#include "tablesteps.h"
#include "xkeyboard.h"
#include "xsession.h"

#include "foundation/ui/qtprompt.h"

#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The server's folder's files with their sizes, the temporaries of a download too.
std::vector<std::pair<std::string, std::uintmax_t>> filesIn(const std::string& folder) {
    std::vector<std::pair<std::string, std::uintmax_t>> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) out.emplace_back(e.path().filename().string(), e.file_size());
    std::sort(out.begin(), out.end());
    return out;
}

class XFtpCancelTest : public test::QelEnvTest {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        QelEnvTest::SetUp();
        makeWindowFolders(appData(), work(), dataFolder, appFolder);
        root = work() + "/ftproot";
        pc = work() + "/pc";
        fs::create_directories(root);
        fs::create_directories(pc);
        test::FtpServerOptions o;
        o.root = root;
        o.user = "op";
        o.password = "pw-Cancel1";
        o.throttle = 200 << 10;
        faults = work() + "/faults.txt";
        o.extraArgs = {"--fault-file", faults};
        ftp = std::make_unique<test::FtpServer>(o);

        ASSERT_NO_FATAL_FAILURE(
            writeDataServerMachine(dataFolder, appFolder, pc, ftp->port(), "op", "pw-Cancel1"));
    }
    void TearDown() override {
        if (!xSession->app) return;
        run.reset();
        ftp.reset();
        QelEnvTest::TearDown();
    }

    std::string dataFolder, appFolder, root, pc, faults;
    std::unique_ptr<test::FtpServer> ftp;
    std::unique_ptr<RealBoxWindowRun> run;
};

TEST_F(XFtpCancelTest, DownloadCancelledHalfWayLeavesTheServersProgramAsItWas) {
    std::string program = "%\nO0001(LONG)\n";
    for (int n = 0; program.size() < (3u << 20); ++n) program += "N" + std::to_string(n) + " G01 X1.5 Y-2.\n";
    program += "M30\n%\n";
    test::writeFile(pc + "/O0001.NC", program);
    const std::string earlier = "%\nO0001(ON THE SERVER)\nM30\n%\n";
    test::writeFile(root + "/O0001.NC", earlier);

    run = std::make_unique<RealBoxWindowRun>();
    ASSERT_EQ(run->load(), -1);
    FrmQelMain& w = run->window;
    w.setObjectName("window");
    w.resize(1024, 768);
    ASSERT_TRUE(showActive(w));
    w.cmbSource->setCurrentIndex(w.cmbSource->findData(1));
    ASSERT_TRUE(w.ftpConnected());
    ASSERT_NO_FATAL_FAILURE(tablesteps::selectRow(w.lvwFile, "O0001.NC"));

    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    // The user clicks Download in the dialog and answers its box with Return. The dialog and
    // the download run in loops of their own: what the user does there is looked for by a
    // timer, which runs in every loop.
    User user(input);
    QPointer<QWidget> dialog;
    bool dialogSeen = false, cancelled = false;
    Clock::time_point clicked{}, boxed{};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!dialogSeen) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->findChild<QPushButton*>("cmdCAN")) {
                dialog = modal;
                dialogSeen = true;
            }
            return;
        }
        if (!cancelled) {
            // Part of the program is on the server: Cancel.
            std::uintmax_t there = 0;
            for (const auto& [name, size] : filesIn(root)) there += size;
            if (there <= earlier.size() || !dialog) return;
            QPushButton* cancel = dialog->findChild<QPushButton*>("cmdCAN");
            const QPoint at = cancel->mapToGlobal(cancel->rect().center());
            input.click(at.x(), at.y());
            clicked = Clock::now();
            cancelled = true;
            return;
        }
        if (boxed == Clock::time_point{} && !user.texts.empty()) boxed = Clock::now();
    });
    watch.start(20);
    QTimer::singleShot(0, w.menuItem("mnuCommSub", 0), &QAction::trigger);
    const bool over = QTest::qWaitFor([&] { return dialogSeen && (!dialog || !dialog->isVisible()); }, 2 * kXWaitMs);
    watch.stop();
    ASSERT_TRUE(over) << "the download dialog did not come, or did not close";
    ASSERT_TRUE(cancelled) << "the download was over before anything arrived";
    ASSERT_NE(boxed, Clock::time_point{}) << "no box after Cancel";
    const auto took = boxed - clicked;

    EXPECT_EQ(user.texts, std::vector<std::string>{"Download was canceled."});
    EXPECT_LT(took, std::chrono::seconds(3)) << "Cancel was taken late";
    EXPECT_EQ(user.stuck, 0);
    // The program the server had, and nothing beside it: no cut program, no temporary.
    EXPECT_EQ(filesIn(root), (std::vector<std::pair<std::string, std::uintmax_t>>{{"O0001.NC", earlier.size()}}));
    EXPECT_EQ(test::readFile(root + "/O0001.NC"), earlier);
}

// A download of two programs whose first the server refuses (552): Return pressed twice in a row on
// the box of that failure answers it, and the second Return does nothing in the transfer dialog
// beneath: the download goes on, and the server gets the second program.
TEST_F(XFtpCancelTest, ASecondReturnOnAFailureBoxLeavesTheRestOfTheDownloadToRun) {
    // The second long enough to be under way when the second Return comes.
    const std::string first = "%\nO0001(FIRST)\nM30\n%\n";
    std::string second = "%\nO0002(SECOND)\n";
    for (int n = 0; second.size() < (1u << 20); ++n)
        second += "N" + std::to_string(n) + " G01 X1.5 Y-2.\n";
    second += "M30\n%\n";
    test::writeFile(pc + "/O0001.NC", first);
    test::writeFile(pc + "/O0002.NC", second);
    // The STOR of the first program's temporary, after the one of the folder's probe.
    test::writeFile(faults, "answer STOR *.tmp 2-2 552 Quota exceeded.\n");

    run = std::make_unique<RealBoxWindowRun>();
    ASSERT_EQ(run->load(), -1);
    FrmQelMain& w = run->window;
    w.setObjectName("window");
    w.resize(1024, 768);
    ASSERT_TRUE(showActive(w));
    w.cmbSource->setCurrentIndex(w.cmbSource->findData(1));
    ASSERT_TRUE(w.ftpConnected());
    ASSERT_NO_FATAL_FAILURE(tablesteps::selectRow(w.lvwFile, "O0001.NC"));
    for (int i = 0; i < w.lvwFile->itemCount(); ++i)
        if (w.lvwFile->text(i) == "O0002.NC") w.lvwFile->setSelected(i, true);

    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    // The user clicks Download in the dialog, answers the failure's box with Return twice in a row
    // (typed by the server, whatever the program does meanwhile), and every other box with Return.
    User user(input);
    user.onBox = [&](QWidget*) {
        if (user.texts.size() > 1) return true;
        input.keyLater("Return", 0);
        input.keyLater("Return", 60);
        return false;
    };
    QPointer<QWidget> dialog;
    bool dialogSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!dialogSeen && modal && modal->findChild<QPushButton*>("cmdCAN")) {
            dialog = modal;
            dialogSeen = true;
        }
    });
    watch.start(20);
    QTimer::singleShot(0, w.menuItem("mnuCommSub", 0), &QAction::trigger);
    const bool over =
        QTest::qWaitFor([&] { return dialogSeen && (!dialog || !dialog->isVisible()); }, 2 * kXWaitMs);
    watch.stop();
    ASSERT_TRUE(over) << "the download dialog did not come, or did not close";

    ASSERT_EQ(user.texts.size(), 2u) << ::testing::PrintToString(user.texts);
    EXPECT_NE(user.texts[0].find("552"), std::string::npos) << user.texts[0];
    EXPECT_EQ(user.texts[1], "The 1 programs have been downloaded.");
    EXPECT_EQ(user.stuck, 0);
    ASSERT_TRUE(fs::exists(root + "/O0002.NC")) << ::testing::PrintToString(filesIn(root));
    EXPECT_EQ(test::readFile(root + "/O0002.NC"), second);
    EXPECT_FALSE(fs::exists(root + "/O0001.NC"));
}

}  // namespace
}  // namespace qel::window::ui
