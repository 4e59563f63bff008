// The window on a real X display over a machine on its data server (the loopback FTP server,
// slowed to 200 KB/s): Communication > Download of a 3 MB program, Download, and Cancel once the
// server has part of it, both given through the display: the dialog says the download was
// cancelled, and the server keeps the program of that name it had, as it was, and nothing else.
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

    std::string dataFolder, appFolder, root, pc;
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

}  // namespace
}  // namespace qel::window::ui
