// The Tool, Help and View menus of the window in this process, and the viewer it opens.
#include "windowsession.h"

#include "window/ftpconnection.h"

#include "platform/profile.h"

#include "qttestsupport/inputprobe.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/uiapp.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;

// WithApp comes first among the bases, so it is built before the test environment and destroyed
// after it.
class ToolsTest : private test::WithApp, public test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        const std::string data = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(data);
        fs::create_directories(data + "/Setting");
        appFolder = work() + "/app";
        fs::create_directories(appFolder + "/Log");
        config = data + "/Setting/QelConfig.txt";
        qel::test::writeFile(config, "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                                         "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=1\n000=Other@OTHER@OTHER\n");
        // The settings file has just been written, so cached profile values are dropped before a
        // window loads it.
        profile::clearCache();
    }
    std::string appFolder;
    std::string config;
};

// Cancelling must leave the page size and the PC list flag as they were, yet the menu items are
// set again from the session's options.
TEST_F(ToolsTest, OptionsCancelledStillReapplyTheMenusFromTheOptions) {
    WindowSession run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    w.session().gSpecifyEditor = true;
    w.session().gMultiPathEnable = false;
    // Of the items the options govern, Edit and Change Path are shown in this build.
    w.menuItem("mnuFileSub", 12)->setEnabled(false);
    // Both items are first put in the state the options contradict: Edit off with the editor
    // option on, Change Path on with multi-path off. Only a reapply can turn them round.
    w.menuItem("mnuCommSub", 26)->setEnabled(true);
    const int32_t pageSize = w.session().gMaxFileOnePage;
    qel::test::ModalAnswerer answerer;
    // The answer is queued before the click, because the click does not return until the modal
    // dialog has closed.
    answerer.answer("cmdCAN");
    w.clickMenu("mnuToolSub", 1);
    EXPECT_EQ(answerer.answeredNames(), QStringList{"frmOption"});
    EXPECT_TRUE(w.menuItem("mnuFileSub", 12)->isEnabled());
    EXPECT_FALSE(w.menuItem("mnuCommSub", 26)->isEnabled());
    EXPECT_EQ(w.session().gMaxFileOnePage, pageSize);
    EXPECT_FALSE(w.session().gPcListChanged);
    EXPECT_TRUE(run.prompt.requests().empty());
}

TEST_F(ToolsTest, HelpVersionShowsTheAboutBox) {
    WindowSession run;
    ASSERT_EQ(run.load(), -1);
    qel::test::ModalAnswerer answerer;
    answerer.answer("cmdOK");
    run.window.clickMenu("mnuHelpSub", 0);
    EXPECT_EQ(answerer.answeredNames(), QStringList{"frmAbout"});
}

// Either connection is enough for item 4: the CNC session flag alone, or the FTP client alone.
// Each is tried with the other off.
TEST_F(ToolsTest, TheLowerListMenuNeedsAConnection) {
    WindowSession run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    // Index -1 is the View menu itself. Opening it is what works out the item states again, so it
    // is repeated after every change of connection.
    w.clickMenu("mnuView", -1);
    EXPECT_FALSE(w.menuItem("mnuViewSub", 4)->isEnabled());
    w.session().gNcConnected = true;
    w.clickMenu("mnuView", -1);
    EXPECT_TRUE(w.menuItem("mnuViewSub", 4)->isEnabled());
    w.session().gNcConnected = false;
    w.ftp().assumeConnected();
    w.clickMenu("mnuView", -1);
    EXPECT_TRUE(w.menuItem("mnuViewSub", 4)->isEnabled());
    // The FTP side is left again so that the refreshes below run with neither connection.
    w.ftp().leave();
    // Refresh, and its other indices, run after the card check: without a connection the
    // card is not in the way and nothing asks.
    for (int16_t index : {9, 10, 11, 12}) w.clickMenu("mnuViewSub", index);
    EXPECT_TRUE(run.prompt.requests().empty());
}

// The tool bar is switched twice and the status bar once, so the saved values must be 1 and 0.
TEST_F(ToolsTest, ToolBarAndStatusBarToggleAndAreSaved) {
    {
        WindowSession run;
        ASSERT_EQ(run.load(), -1);
        FrmQelMain& w = run.window;
        ASSERT_TRUE(w.panes().toolBandVisible);
        // clickMenu and trigger() reach the handler by different ways, and the check mark and the
        // band must agree after both.
        w.clickMenu("mnuViewSub", 0);
        EXPECT_FALSE(w.menuItem("mnuViewSub", 0)->isChecked());
        EXPECT_FALSE(w.panes().toolBandVisible);
        // The menu's own click moves the check mark before the handler runs.
        w.menuItem("mnuViewSub", 0)->trigger();
        EXPECT_TRUE(w.menuItem("mnuViewSub", 0)->isChecked());
        EXPECT_TRUE(w.panes().toolBandVisible);
        w.menuItem("mnuViewSub", 1)->trigger();
        EXPECT_FALSE(w.menuItem("mnuViewSub", 1)->isChecked());
        EXPECT_FALSE(w.panes().statusBandVisible);
        // Closing and then leaving the block ends this window before the settings are read back.
        w.close();
    }
    // Without this the reads could be answered from cached values instead of from the file.
    profile::clearCache();
    EXPECT_EQ(profile::readString(config, "ComDisplay", "DispToolBar", ""), "1");
    EXPECT_EQ(profile::readString(config, "ComDisplay", "DispStatusBar", ""), "0");
}

// The lock depth must be back at 0 after a file that cannot be opened, after one that can, and
// also while the viewer is up.
TEST_F(ToolsTest, TheViewerReleasesTheWindowsLockWhetherOrNotItOpens) {
    WindowSession run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    const std::string missing = work() + "/none.nc";
    w.View_FileInViewer(missing);
    EXPECT_EQ(w.screenLock().depth(), 0);
    EXPECT_TRUE(qel::test::takesInput(w.lvwFile->currentView()));
    // The path is kept in the session even though the file could not be opened.
    EXPECT_EQ(w.session().gViewFilePath, missing);
    ASSERT_EQ(run.prompt.requests().size(), 1u);
    EXPECT_EQ(run.prompt.requests().front().text.rfind("Fail to open File\r\r", 0), 0u);

    const std::string file = work() + "/O0001.nc";
    qel::test::writeFile(file, "%\nO0001\nM30\n%\n");
    // Stays at -1 if View_FileInViewer returns before the timer has looked, and the check for 0
    // then fails.
    int depthWhileShown = -1;
    // Closes the viewer once it is up, however long it takes to open (at most a few seconds).
    QTimer watch;
    int looks = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* view = QApplication::activeModalWidget();
        // Only looks that find no modal window are counted. At one look every 10 ms, the 500th
        // comes after about five seconds, and the watch then stops without a viewer to close.
        if (!view && ++looks < 500) return;
        watch.stop();
        depthWhileShown = w.screenLock().depth();
        if (view) view->close();
    });
    watch.start(10);
    // The viewer is modal, so this call returns only once it is closed. The timer fires from the
    // viewer's own event loop, which is how the depth can be read while it is shown.
    w.View_FileInViewer(file);
    EXPECT_EQ(depthWhileShown, 0);
    EXPECT_EQ(w.screenLock().depth(), 0);
}

}  // namespace
}  // namespace qel::window::ui
