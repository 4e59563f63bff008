// Boxes on a real X display, each answered with Return through the server as soon as it has
// the keyboard: afterwards the keyboard is on the window that had it before the box (Qt's
// active window, the server's input focus and the window manager's active window), also when
// the box's owner closes right after it, or the box comes right after a dialog closed.
#include "window/ui/frmqelmain.h"
#include "ncwindowfixture.h"
#include "xkeyboard.h"
#include "xsession.h"

#include "foundation/ui/qtprompt.h"
#include "platform/profile.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::window::ui {
namespace {

// Brings a window up on the display with the keyboard.
::testing::AssertionResult shown(QWidget& window) {
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window, kXWaitMs))
        return ::testing::AssertionFailure() << "not exposed";
    return keyboardOn(window);
}

// The prompt service alone: a box over the window, a box inside a dialog that closes right
// after it, a box right after a dialog closed.
struct Pattern {
    const char* name;
    std::function<void(QWidget& window, foundation::PromptService& prompt)> run;
    const char* owner;  // of the box: the window that had the keyboard before it
};
void PrintTo(const Pattern& p, std::ostream* out) { *out << p.name; }

const Pattern kPatterns[] = {
    {"OverTheWindow",
     [](QWidget&, foundation::PromptService& prompt) {
         prompt.show("The 1 programs have been deleted.", "", 64);
     },
     "window"},
    {"InADialogThatClosesAfterIt",
     [](QWidget& window, foundation::PromptService& prompt) {
         QDialog dialog(&window);
         dialog.setObjectName("dialog");
         dialog.resize(300, 120);
         QTimer::singleShot(0, &dialog, [&] {
             if (QTest::qWaitFor([&] { return Keyboard::now().on(dialog); }, kXWaitMs)) {
                 prompt.show("The 1 programs have been deleted.", "", 64);
                 // The dialog has the keyboard again as the box returns.
                 EXPECT_EQ(QApplication::activeWindow(), &dialog) << Keyboard::now().text();
             }
             dialog.accept();
         });
         dialog.exec();
     },
     "dialog"},
    {"RightAfterADialogClosed",
     [](QWidget& window, foundation::PromptService& prompt) {
         {
             QDialog dialog(&window);
             dialog.setObjectName("dialog");
             dialog.resize(300, 120);
             QTimer::singleShot(0, &dialog, [&] {
                 (void)QTest::qWaitFor([&] { return Keyboard::now().on(dialog); }, kXWaitMs);
                 dialog.accept();
             });
             dialog.exec();
         }
         prompt.show("The communication line has already been disconnected.", "", 48);
     },
     "window"},
};

class XBoxFocusTest : public ::testing::TestWithParam<Pattern> {};

TEST_P(XBoxFocusTest, TheKeyboardIsBackOnTheWindowThatHadItBeforeEachBox) {
    if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
    // Made first, as the programs make it: it sees every window take the keyboard.
    foundation::ui::QtPromptService prompt;
    QWidget window;
    window.setObjectName("window");
    window.resize(400, 300);
    ASSERT_TRUE(shown(window));
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    // Enough boxes that a fault of one box in 25 shows (in 19 runs of 20).
    const int rounds = 75;
    for (int round = 0; round < rounds; ++round) {
        GetParam().run(window, prompt);
        ASSERT_TRUE(keyboardOn(window)) << "box " << round + 1;
    }
    EXPECT_EQ(user.owners, std::vector<std::string>(static_cast<std::size_t>(rounds), GetParam().owner));
    EXPECT_EQ(user.stuck, 0);
}

INSTANTIATE_TEST_SUITE_P(PromptService, XBoxFocusTest, ::testing::ValuesIn(kPatterns),
                         [](const ::testing::TestParamInfo<Pattern>& info) { return info.param.name; });

const std::string kPath1 = "1/CNC_MEM/USER/PATH1/";

class XBoxFocusWindowTest : public test::QelEnvTest {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        QelEnvTest::SetUp();
        makeWindowFolders(appData(), work(), dataFolder, appFolder);
        cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
        sim = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*sim, setup);
        port = sim->start();
        cncsim::FileData program;
        program.bytes = "O0001(ON CNC)\nM30\n";
        ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/O0001", program));
        test::writeFile(
            dataFolder + "/Setting/QelConfig.txt",
            "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n"
                "001=Series 64e@KR64e@64\n[McnInfo_001]\nMcnName=Folders\nCncType=KR64e\n"
                "ControlPath=2\n[McnDisplay_001]\nStartupPcFolder=" +
                work() +
                "\nStartupDisplayDevice=1\n[McnLkComm_001]\nEnable=1\nEthernetType=1\n"
                "NodeName=127.0.0.1\nTcpPortNo=" +
                std::to_string(port) +
                "\nTimeOut=1\nOnumDigits=8\nDataFolderName=[DATA]\n[McnFtpComm_001]\nEnable=0\n");
        profile::clearCache();
        run = std::make_unique<RealBoxWindowRun>();
        ASSERT_EQ(run->loadToShow(), -1);
        FrmQelMain& w = run->window;
        ASSERT_TRUE(shown(w));
        w.cmbSource->setCurrentIndex(w.cmbSource->findData(1));
        ASSERT_TRUE(w.session().gNcConnected);
    }
    void TearDown() override {
        if (!xSession->app) return;
        run.reset();
        if (sim) sim->stop();
        QelEnvTest::TearDown();
    }
    // The folder of key opened in the CNC tree and clicked: the CNC list shows it.
    void list(const std::string& key) {
        FrmQelMain& w = run->window;
        w.clsFtpTree->Path(key);
        w.clsFtpTree_NodeClick(foundation::ui::findNodeByKey(w.tvwFtp, key));
        ASSERT_EQ(w.lvwNcFile->Tag().toStdString(), key);
    }
    void select(const std::string& text) {
        FileListView* l = run->window.lvwNcFile;
        int found = -1;
        for (int i = 0; i < l->itemCount(); ++i) {
            l->setSelected(i, l->text(i) == text);
            if (l->text(i) == text) found = i;
        }
        ASSERT_GE(found, 0) << text;
        l->setFocusedRow(found);
    }

    std::string dataFolder, appFolder;
    std::unique_ptr<cncsim::Sim> sim;
    int32_t port = 0;
    std::unique_ptr<RealBoxWindowRun> run;
};

// A program deleted on the memory card: the transfer dialog's OK, then its result box, which
// belongs to the dialog, and the dialog closes right after it.
TEST_F(XBoxFocusWindowTest, AfterTheResultBoxOfADeleteOnTheCard) {
    FrmQelMain& w = run->window;
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    const std::size_t rounds = 25;
    for (std::size_t round = 0; round < rounds; ++round) {
        cncsim::FileData card;
        card.bytes = "O0200(ON CARD)\nM30\n";
        ASSERT_TRUE(sim->putFile("//MEMCARD/O200", card));
        ASSERT_NO_FATAL_FAILURE(list("1/CF_BIN/"));
        ASSERT_NO_FATAL_FAILURE(select("O00000200"));
        w.mnuNcFileContextSub_Click(8);
        ASSERT_TRUE(sim->cardFiles().empty()) << "round " << round + 1;
        ASSERT_TRUE(keyboardOn(w)) << "box " << round + 1;
    }
    EXPECT_EQ(user.owners, std::vector<std::string>(rounds, "frmComm"));
    EXPECT_EQ(user.stuck, 0);
}

// A rename against a CNC that was killed: the transfer dialog's OK with the new name, then the
// box of the lost line, which belongs to the dialog, and the dialog closes right after it.
TEST_F(XBoxFocusWindowTest, AfterTheBoxOfARenameAgainstAKilledCnc) {
    FrmQelMain& w = run->window;
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    user.fill = [](QWidget* modal) {
        auto* name = modal->findChild<QLineEdit*>("txtDestination");
        if (name && name->isVisible() && name->text().isEmpty()) name->setText("NEW1");
    };
    const std::size_t rounds = 25;
    for (std::size_t round = 0; round < rounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(list(kPath1));
        ASSERT_NO_FATAL_FAILURE(select("O00000001"));
        sim->down();
        w.mnuNcFileContextSub_Click(9);
        ASSERT_EQ(w.sbarMain->panelText(1).toStdString(),
                  "The communication line has already been disconnected.")
            << "round " << round + 1;
        ASSERT_TRUE(keyboardOn(w)) << "box " << round + 1;
        sim->up();
    }
    EXPECT_EQ(user.owners, std::vector<std::string>(rounds, "frmComm"));
    EXPECT_EQ(user.stuck, 0);
}

}  // namespace
}  // namespace qel::window::ui
