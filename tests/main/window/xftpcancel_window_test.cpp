// The window on a real X display over a machine on its data server (the loopback FTP server,
// slowed to 200 KB/s): Communication > Download of a 3 MB program, Download, and Cancel once the
// server has part of it, both given through the display: the dialog says the download was
// cancelled, and the server keeps the program of that name it had, as it was, and nothing else. A
// Return pressed again and again, or held, on the box of a program the server refused cancels
// nothing beneath it.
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
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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

    // The window shown over the machine's data server, O0001.NC of the PC list chosen.
    void openOnTheDataServer() {
        run = std::make_unique<RealBoxWindowRun>();
        ASSERT_EQ(run->loadToShow(), -1);
        FrmQelMain& w = run->window;
        ASSERT_TRUE(showActive(w));
        w.cmbSource->setCurrentIndex(w.cmbSource->findData(1));
        ASSERT_TRUE(w.ftpConnected());
        ASSERT_NO_FATAL_FAILURE(tablesteps::selectRow(w.lvwFile, "O0001.NC"));
    }

    // Communication > Download, run until its dialog has closed; `during` looks at the dialog every
    // few milliseconds once it has come (the dialog and the download run in loops of their own, and a
    // timer runs in every loop). False when the dialog did not come or did not close.
    bool download(const std::function<void(QWidget* dialog)>& during) {
        QPointer<QWidget> dialog;
        bool seen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!seen && modal && modal->findChild<QPushButton*>("cmdCAN")) {
                dialog = modal;
                seen = true;
            } else if (seen) {
                during(dialog);
            }
        });
        watch.start(20);
        QTimer::singleShot(0, run->window.menuItem("mnuCommSub", 0), &QAction::trigger);
        return QTest::qWaitFor([&] { return seen && (!dialog || !dialog->isVisible()); }, 2 * kXWaitMs);
    }

    std::string dataFolder, appFolder, root, pc, faults;
    std::unique_ptr<test::FtpServer> ftp;
    std::unique_ptr<RealBoxWindowRun> run;
};

// A program of about `bytes` bytes.
std::string longProgram(const std::string& name, std::size_t bytes) {
    std::string program = "%\n" + name + "\n";
    for (int n = 0; program.size() < bytes; ++n) program += "N" + std::to_string(n) + " G01 X1.5 Y-2.\n";
    return program + "M30\n%\n";
}

TEST_F(XFtpCancelTest, DownloadCancelledHalfWayLeavesTheServersProgramAsItWas) {
    test::writeFile(pc + "/O0001.NC", longProgram("O0001(LONG)", 3u << 20));
    const std::string earlier = "%\nO0001(ON THE SERVER)\nM30\n%\n";
    test::writeFile(root + "/O0001.NC", earlier);
    ASSERT_NO_FATAL_FAILURE(openOnTheDataServer());

    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    // The user clicks Download in the dialog and answers its box with Return.
    User user(input);
    bool cancelled = false;
    Clock::time_point clicked{}, boxed{};
    const bool over = download([&](QWidget* dialog) {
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

// How the user answers a box with Return: keys typed by the server at its own pace, whatever the
// program does meanwhile, each pressed `after` ms after the one before was let go and held `hold` ms.
struct ReturnsOnABox {
    const char* name;
    std::vector<std::pair<unsigned long, unsigned long>> keys;  // after, hold
};
void PrintTo(const ReturnsOnABox& r, std::ostream* os) { *os << r.name; }

class XFtpReturnTest : public XFtpCancelTest, public ::testing::WithParamInterface<ReturnsOnABox> {};

// A download of two programs whose first the server refuses (552): however Return answers the box of
// that failure (pressed again and again in a row, or held down), none of its presses, repeats or its
// release does anything in the transfer dialog beneath: the download goes on, and the server gets the
// second program.
TEST_P(XFtpReturnTest, ReturnAgainOrHeldOnAFailureBoxLeavesTheRestOfTheDownloadToRun) {
    // The second long enough to be under way when the last Return comes.
    const std::string first = "%\nO0001(FIRST)\nM30\n%\n",
                      second = longProgram("O0002(SECOND)", 1u << 20);
    test::writeFile(pc + "/O0001.NC", first);
    test::writeFile(pc + "/O0002.NC", second);
    // The STOR of the first program's temporary, after the one of the folder's probe.
    test::writeFile(faults, "answer STOR *.tmp 2-2 552 Quota exceeded.\n");
    ASSERT_NO_FATAL_FAILURE(openOnTheDataServer());
    FrmQelMain& w = run->window;
    for (int i = 0; i < w.lvwFile->itemCount(); ++i)
        if (w.lvwFile->text(i) == "O0002.NC") w.lvwFile->setSelected(i, true);

    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    // The user clicks Download in the dialog, answers the failure's box so, and every other box with
    // Return.
    User user(input);
    user.onBox = [&](QWidget*) {
        if (user.texts.size() > 1) return true;
        for (const auto& [after, hold] : GetParam().keys) input.keyLater("Return", after, hold);
        return false;
    };
    ASSERT_TRUE(download([](QWidget*) {})) << "the download dialog did not come, or did not close";

    ASSERT_EQ(user.texts.size(), 2u) << ::testing::PrintToString(user.texts);
    EXPECT_NE(user.texts[0].find("552"), std::string::npos) << user.texts[0];
    EXPECT_EQ(user.texts[1], "The 1 programs have been downloaded.");
    EXPECT_EQ(user.stuck, 0);
    ASSERT_TRUE(fs::exists(root + "/O0002.NC")) << ::testing::PrintToString(filesIn(root));
    EXPECT_EQ(test::readFile(root + "/O0002.NC"), second);
    EXPECT_FALSE(fs::exists(root + "/O0001.NC"));
    input.sync();
}

INSTANTIATE_TEST_SUITE_P(Returns, XFtpReturnTest,
                         ::testing::Values(ReturnsOnABox{"Twice", {{0, 15}, {60, 15}}},
                                           ReturnsOnABox{"ThreeTimes60MsApart", {{0, 15}, {45, 15}, {45, 15}}},
                                           ReturnsOnABox{"HeldForOneAndAHalfSeconds", {{0, 1500}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::window::ui
