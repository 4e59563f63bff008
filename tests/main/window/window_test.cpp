// The main window in this process: its start and close, menus, toolbar, keys, passive
// surfaces, lock and progress, saved settings and splitters, with screenshots for review.
#include "window/ui/frmqelmain.h"
#include "windowsession.h"
#include "window/ui/splitterbar.h"

#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/profile.h"

#include "qttestsupport/inputprobe.h"
#include "qttestsupport/uiapp.h"
#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using foundation::test::logTexts;
using qel::test::readFile;
using qel::test::writeFile;

// Runs the main window inside the test's process and checks it through its widgets, its session
// values, the main log and the configuration file. The fixture writes a configuration, then a
// Session builds the window and its load() carries out the start, so a test that wants other
// settings must call configure before the load. Closing the window writes the settings and the
// final log lines, which is why those are read after the close. Two tests open a second Session on
// the file the first one left, to see which values are kept.
const std::string kTerminated = "======= QelMain.exe is terminated ========";

// The extra text goes straight after the CNC type rows, so it has to bring its own section header,
// and cncTypes has to end with a line break or that header would join the last row. The rows are
// numbered from 000 and Counts gives their number; the default has two.
std::string configText(const std::string& appFolder, const std::string& language = "1033",
                       const std::string& extra = "",
                       const std::string& cncTypes = "Counts=2\n000=Other@OTHER@OTHER\n001=Series 64e@KR64e@64e\n") {
    // TempPath names the root folder on purpose: the start test checks that the window does not
    // take it over as its temporary folder.
    return "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder + "\nLanguage=" + language +
           "\nTempPath=/\n[CncTypes]\n" + cncTypes + extra;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

using Session = WindowSession;

// The application base stands first, so it is constructed before the environment base and
// destroyed after it.
class WindowTest : private test::WithApp, public test::QelEnvTest {
protected:
    // The base set-up has to come first, because the paths below are taken from its environment.
    // The folders are made before configure writes into Setting.
    void SetUp() override {
        QelEnvTest::SetUp();
        dataFolder = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(dataFolder);
        fs::create_directories(dataFolder + "/Setting");
        appFolder = work() + "/app";
        fs::create_directories(appFolder + "/Log");
        configure(configText(appFolder));
    }

    // Replaces the whole file, including what SetUp wrote. The profile cache is cleared with it,
    // so that values cached from an earlier text do not answer for the new one.
    void configure(const std::string& text) {
        writeFile(configFile(), text);
        profile::clearCache();
    }
    std::string configFile() const { return dataFolder + "/Setting/QelConfig.txt"; }
    // Reads the log file again on each call, so a result taken before an action does not show the
    // lines that action adds.
    std::vector<std::string> mainLog() const { return logTexts(appFolder + "/Log/QelMain.txt"); }

    // Whether the picture could be saved is not checked; a failed save does not fail the test.
    static void screenshot(QWidget* w, const std::string& name) {
        const QString dir = QStringLiteral(QEL_TEST_OUTPUT_DIR);
        QDir().mkpath(dir);
        w->grab().save(dir + "/" + qs(name) + ".png");
    }

    // The texts of the visible items of a menu ("-" for a separator).
    static std::vector<std::string> shown(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions()) {
            // Hidden separators are left out as well, so the "-" entries in an expected list are
            // those a user sees.
            if (!a->isVisible()) continue;
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        }
        return out;
    }

    std::string dataFolder;
    std::string appFolder;
};

TEST_F(WindowTest, StartShowsAnUnlockedWindowAndTheCloseRunsInOrder) {
    Session run;
    // The load returns -1 when the start went through; the test with the unreadable type row gets
    // 1 instead. Nothing after this line makes sense without a started window, hence the assert.
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Qelport");
    EXPECT_TRUE(qel::test::takesInput(w.lvwFile->currentView()));
    EXPECT_EQ(w.screenLock().depth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w.splash(), nullptr);
    EXPECT_TRUE(w.tvwFtp->isVisible());
    EXPECT_EQ(w.mDragEffects, 1);
    EXPECT_EQ(w.session().gConnKind, 0);
    // Both trees got their roots.
    ASSERT_EQ(w.tvwSource->topLevelItemCount(), 1);
    EXPECT_EQ(w.tvwSource->topLevelItem(0)->text(0), "My Computer");
    ASSERT_EQ(w.tvwFtp->topLevelItemCount(), 1);
    EXPECT_EQ(w.tvwFtp->topLevelItem(0)->text(0), "Machine List");
    // The folders of the start: the temporary folder is the private one whatever the
    // installation names ("/" here).
    EXPECT_EQ(w.session().gAppPath, appFolder + "/");
    EXPECT_NE(w.session().gTempPath, "/");
    EXPECT_EQ(w.mUploadTempFolder, w.session().gTempPath);
    EXPECT_EQ(w.strCloseIcon, "ICON:folder");
    EXPECT_EQ(w.strOpenIcon, "ICON:folder-open");

    w.resize(1024, 768);
    QApplication::processEvents();
    screenshot(&w, "window_en");

    w.close();
    const auto log = mainLog();
    // A line that is not in the log gets the position log.size(), one past the last entry. In the
    // chain of comparisons below a missing middle line therefore fails against its successor, the
    // first line is checked against the size on its own, and the last one is covered by
    // log.back().
    auto pos = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    ASSERT_LT(pos("Window settings saved"), static_cast<long>(log.size()));
    EXPECT_LT(pos("Window settings saved"), pos("Transfer library ended"));
    EXPECT_LT(pos("Transfer library ended"), pos("Folder trees released"));
    EXPECT_LT(pos("Folder trees released"), pos(kTerminated));
    EXPECT_EQ(log.back(), kTerminated);
    // The fixture's configuration has no such section, so finding it shows that the close wrote
    // it.
    EXPECT_NE(readFile(configFile()).find("[ComDisplay]"), std::string::npos);
}

TEST_F(WindowTest, TheDialogsSeeTheWindowsListsIconsTreeAndGeometry) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    comm::MainWindowServices& s = w.services();
    // The widget is cast to its ListViewItems base so that both sides are the address of the same
    // base object.
    EXPECT_EQ(&s.lvwFile(), static_cast<foundation::ListViewItems*>(w.lvwFile));
    EXPECT_EQ(&s.lvwNcFile(), static_cast<foundation::ListViewItems*>(w.lvwNcFile));
    EXPECT_EQ(&s.lstNcFile(), &w.clipboard.ncNames);
    EXPECT_EQ(s.ownerWindow(), &w);
    EXPECT_EQ(s.mclsFTP(), nullptr);
    EXPECT_EQ(s.Comm_Ftp_IsOpen(true), 0);
    EXPECT_EQ(s.strCloseIcon(), "ICON:folder");
    EXPECT_NE(s.smallIcon("DIR"), nullptr);
    EXPECT_NE(s.smallIcon(s.strCloseIcon()), nullptr);
    EXPECT_EQ(s.smallIcon("NOT_A_KEY"), nullptr);
    EXPECT_GT(s.sbarMainHeight(), 0);
    // Twips are 1440 to the inch: at 96 DPI a pixel is 15 twips, and a frame 1024 pixels wide
    // gives 15360. The tolerance of 1 allows for rounding.
    EXPECT_NEAR(s.geometryTwips().width, w.frameGeometry().width() * 1440.0 / w.logicalDpiX(), 1);
    // The first removal takes the only root and reports true; the repeat below finds no such node
    // and reports false.
    EXPECT_TRUE(s.removeFtpNode("MACHINE_LIST"));
    EXPECT_EQ(w.tvwFtp->topLevelItemCount(), 0);
    EXPECT_FALSE(s.removeFtpNode("MACHINE_LIST"));
}

TEST_F(WindowTest, AnUnreadableCncTypeRowShowsItsBoxThenClosesNormallyWithTheSettingsWritten) {
    // Row 001 lacks the @ separated parts, while the rows before and after it are well formed, so
    // the failure comes from that one row and not from the count or the end of the list.
    configure(configText(appFolder, "1033", "",
                         "Counts=3\n000=Other@OTHER@OTHER\n001=Series 64e without parts\n002=Series 8e-V@KR8eV@8eV\n"));
    Session run;
    // The window is already closed when this load returns: the test never calls close, yet the
    // settings and the final log line are there.
    EXPECT_EQ(run.load(), 1);
    ASSERT_FALSE(run.prompt.requests().empty());
    // rfind with position 0 matches only at the start of the text, so this is a prefix test; what
    // follows the heading is left open.
    EXPECT_EQ(run.prompt.requests().back().text.rfind("frmQelMain: Initialize_CncTypeDispString\r\n", 0), 0u);
    const auto log = mainLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Window settings saved"), log.end());
    EXPECT_EQ(log.back(), kTerminated);
    const std::string config = readFile(configFile());
    EXPECT_NE(config.find("[ComDisplay]"), std::string::npos);
    EXPECT_NE(config.find("[ComOption]"), std::string::npos);
    EXPECT_FALSE(run.window.isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, MenusAfterTheBuildInEnglish) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    using V = std::vector<std::string>;
    EXPECT_EQ(shown(w.menuOf("mnuFile")), (V{"Cut(&T)...", "Copy(&C)...", "Paste(&P)...", "-", "Delete(&D)...",
                                            "Rename(&N)...", "-", "View(&V)...", "Edit(&E)...", "Create Folder(&F)...",
                                            "-", "Exit(&X)"}));
    // The last entry takes its text from the window itself, so only its place and visibility are
    // checked here, not its caption.
    EXPECT_EQ(shown(w.menuOf("mnuComm")),
              (V{"Download(&L)...", "Upload(&U)...", "-", "Delete(&D)...", "Rename(&N)...", "-", "Create Folder(&F)...",
                 "-", "File List(&L)", "-", "Change Path(&P)", "-", "Change Connect(&O)", "-",
                 w.menuItem("mnuCommSub", 30)->text().toStdString()}));
    EXPECT_EQ(shown(w.menuOf("mnuTool")), (V{"Option(&O)..."}));
    EXPECT_EQ(w.menuItem("mnuToolSub", 2)->text(), "&Debug");
    EXPECT_FALSE(w.menuItem("mnuViewLowerArrange", 1)->isVisible());
    EXPECT_FALSE(w.menuItem("mnuViewLowerArrange", 4)->isVisible());
    // The bars are on or off; Refresh is a command and never keeps a check mark.
    for (auto [index, checkable] : {std::pair{0, true}, {1, true}, {10, false}})
        EXPECT_EQ(w.menuItem("mnuViewSub", static_cast<int16_t>(index))->isCheckable(), checkable) << index;
    // The menu bar holds the six menus; the two pop-ups are not on it.
    V bar;
    // The bar's own actions are read, so a menu that exists but was not put on the bar would not
    // show up here.
    for (QAction* a : w.menuBar()->actions()) bar.push_back(a->text().toStdString());
    EXPECT_EQ(bar, (V{"File(&F)", "Edit(&E)", "View(&V)", "Communication(&C)", "Tool(&T)", "Help(&H)"}));

    // A hidden item still runs by its index: the upper list's small icons.
    ASSERT_FALSE(w.menuItem("mnuViewUpper", 4)->isVisible());
    w.clickMenu("mnuViewUpper", 4);
    // The list's View() is one less than the mode kept in the session: small icons are mode 2 and
    // view 1, the list is mode 3 and view 2, details are mode 4 and view 3.
    EXPECT_EQ(w.lvwFile->View(), 1);
    EXPECT_EQ(w.session().gUpperListMode, 2);
    EXPECT_TRUE(w.menuItem("mnuViewUpper", 4)->isChecked());
    EXPECT_TRUE(w.toolButton("VW_SMALLICON")->isChecked());

    // Each opened menu for review.
    for (const char* name : {"mnuFile", "mnuEdit", "mnuView", "mnuComm", "mnuTool", "mnuHelp", "mnuPcFileContext",
                             "mnuNcFileContext"}) {
        QMenu* m = w.menuOf(name);
        // popup returns at once, where exec would wait for a choice. The events are then processed
        // so the menu is laid out and drawn before it is grabbed, and it is hidden before the next
        // one opens.
        m->popup(w.mapToGlobal(QPoint(10, 10)));
        QApplication::processEvents();
        screenshot(m, std::string("menu_") + name);
        m->hide();
    }
}

TEST_F(WindowTest, JapaneseCaptionsUnder1041) {
    configure(configText(appFolder, "1041"));
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    const std::string file = foundation::Resource2_GetResString(run.ctx, 29);
    // Makes sure the resource really differs from the English caption; otherwise the title check
    // below would also pass with English text in both places.
    EXPECT_NE(file, "File(&F)");
    EXPECT_EQ(w.menuOf("mnuFile")->title().toStdString(), file);
    EXPECT_EQ(w.sbarFile->panelText(1).toStdString(), foundation::Resource2_GetResString(run.ctx, 215));
    w.resize(1024, 768);
    QApplication::processEvents();
    screenshot(&w, "window_ja");
}

TEST_F(WindowTest, ToolbarButtonsAndTips) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    std::vector<std::string> visible;
    for (QAction* a : w.tbarMain->actions())
        if (a->isVisible()) visible.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
    EXPECT_EQ(visible, (std::vector<std::string>{"-", "CONN_NC", "CONN_DS", "-", "VW_ICON", "VW_LIST", "VW_DETAIL", "-",
                                                 "VW_ICON_LOW", "VW_LIST_LOW", "VW_DETAIL_LOW"}));
    EXPECT_FALSE(w.toolButton("CONN_NC")->isEnabled());
    EXPECT_FALSE(w.toolButton("CONN_DS")->isEnabled());
    EXPECT_TRUE(w.toolButton("VW_LIST_LOW")->toolTip().contains("Displays a list(Lower)"));
    EXPECT_TRUE(w.toolButton("VW_ICON")->toolTip().contains("Displays files as large icons(Upper)"));
    // The stored modes pressed their buttons: large icons for both lists.
    EXPECT_TRUE(w.toolButton("VW_ICON")->isChecked());
    EXPECT_TRUE(w.toolButton("VW_ICON_LOW")->isChecked());
    // Triggering the button runs its command: the lower list goes to view 3 and the button of the
    // former mode comes up.
    w.toolButton("VW_DETAIL_LOW")->trigger();
    EXPECT_EQ(w.lvwNcFile->View(), 3);
    EXPECT_FALSE(w.toolButton("VW_ICON_LOW")->isChecked());
    // A disabled button can still be shown pressed.
    w.toolButton("CONN_NC")->setChecked(true);
    EXPECT_TRUE(w.toolButton("CONN_NC")->isChecked());
}

TEST_F(WindowTest, ControlZeroToFourMoveTheFocusAndEveryKeyClearsTheDialogOffsets) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    // QApplication::focusWidget() reports a widget of the active window, so the focus checks need
    // this window to be active.
    w.activateWindow();
    // The position in this array is the digit pressed with Ctrl: 0 is the source box, 1 the source
    // tree, 2 the upper list, 3 the FTP tree and 4 the lower list. For the lists the focus goes to
    // the view currently shown.
    QWidget* targets[] = {w.cmbSource, w.tvwSource, w.lvwFile->currentView(), w.tvwFtp, w.lvwNcFile->currentView()};
    for (int k = 0; k <= 4; ++k) {
        w.session().gDialogOffsetX = 100;
        w.session().gDialogOffsetY = 200;
        // The key is always sent to the lower list's view, wherever the focus is, so the shortcut
        // has to work from there. The offsets are set to non-zero values before each press, so a
        // zero afterwards comes from that press.
        QTest::keyClick(w.lvwNcFile->currentView(), static_cast<Qt::Key>(Qt::Key_0 + k), Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), targets[k]) << k;
        EXPECT_EQ(w.session().gDialogOffsetX, 0);
        EXPECT_EQ(w.session().gDialogOffsetY, 0);
    }
    w.tvwSource->setFocus();
    // Only Ctrl alone selects a target. If Shift or Alt were ignored, the focus would leave the
    // source tree for the upper list.
    QTest::keyClick(w.tvwSource, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.tvwSource);
    QTest::keyClick(w.tvwSource, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.tvwSource);
    w.session().gDialogOffsetX = 5;
    // A plain letter clears the offset too, so the reset does not depend on the shortcut.
    QTest::keyClick(w.tvwSource, Qt::Key_A);
    EXPECT_EQ(w.session().gDialogOffsetX, 0);
}

// Data that counts every read of it.
class CountingMime : public QMimeData {
public:
    // Mutable because retrieveData is const and still has to count.
    mutable int reads = 0;

protected:
    // QMimeData's getters such as urls() and text() fetch their content through this function, so
    // a look at the dropped files is counted. Asking only which formats are present does not pass
    // here.
    QVariant retrieveData(const QString& type, QMetaType t) const override {
        ++reads;
        return QMimeData::retrieveData(type, t);
    }
};

TEST_F(WindowTest, DropsOnBandsBarsAndTheBareWindowDoNothing) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    // Qt hands a drop only to a surface that accepted the drag's entry; the refusal's own
    // drop handling is reached through the surfaces' filter.
    QObject* filter = w.findChild<QObject*>("passiveDrops");
    // The filter is found by its object name, and the drops below are sent through it directly, so
    // the test cannot go on without it.
    ASSERT_NE(filter, nullptr);
    for (QWidget* target : std::initializer_list<QWidget*>{w.pctStatusBarBase, w.pctLabelBase, w.cmdSepBar,
                                                           w.cmdFileSepBar, w.sbarMain, w.frDmyComm,
                                                           w.centralWidget()}) {
        SCOPED_TRACE(target->objectName().toStdString());
        CountingMime data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(work() + "/a.NC"))});
        // The count starts again once the data is filled, so that only reads made by the window's
        // handling remain.
        data.reads = 0;
        // Reset for each surface, so that the 12 seen after the drag enters was set by this
        // surface and not left by the one before.
        w.mDragPointer = 0;
        // Accepting drops is what makes Qt deliver the drag's entry to the widget at all. The
        // refusal comes later, in the handling, which leaves the event not accepted.
        EXPECT_TRUE(target->acceptDrops());
        QDragEnterEvent over(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &over);
        EXPECT_EQ(w.mDragPointer, 12);
        EXPECT_FALSE(over.isAccepted());
        // A drop while the screen is locked (the lock's own filter is passed by): the lock's
        // hourglass stays until the lock goes.
        w.Lock_Screen(true);
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // True means the filter consumed the drop, so the target's own handling would not see it.
        EXPECT_TRUE(filter->eventFilter(target, &drop));
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        w.Lock_Screen(false);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Neither the entry nor the drop looked into the data; the refusal does not depend on what
        // is dragged.
        EXPECT_EQ(data.reads, 0);
        EXPECT_FALSE(drop.isAccepted());
    }
    EXPECT_TRUE(run.prompt.requests().empty());
    EXPECT_EQ(w.lvwFile->count(), 0);
}

TEST_F(WindowTest, LockNestsAndTheProgressBarFollowsItsRun) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    w.activateWindow();
    w.tvwSource->setFocus();
    // Two locks and one unlock leave a depth of 1, so the window has to stay locked until the
    // second unlock further down.
    w.Lock_Screen(true);
    w.Lock_Screen(true);
    w.Lock_Screen(false);
    // Still locked: the user's keys and mouse do not reach the window (Ctrl+2 would move the
    // focus to the PC list), which keeps its look: nothing is greyed.
    EXPECT_TRUE(w.inputBlocked());
    QTest::keyClick(w.tvwSource, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.tvwSource);
    const std::vector<QWidget*> controls{w.tvwSource, w.lvwFile->currentView(), w.tvwFtp, w.cmbSource,
                                         w.menuBar()};
    for (QWidget* control : controls) {
        // Input is refused while isEnabled() stays true, so the lock must not be made with
        // setEnabled, which would grey the controls.
        EXPECT_FALSE(qel::test::takesInput(control)) << control->objectName().toStdString();
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    w.Lock_Screen(false);
    EXPECT_FALSE(w.inputBlocked());
    EXPECT_TRUE(qel::test::takesInput(w.tvwSource));
    EXPECT_TRUE(qel::test::takesInput(w.lvwFile->currentView()));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::keyClick(w.tvwSource, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.lvwFile->currentView());
    // The depth stops at zero. If it went to -1, the next lock would only bring it back to 0 and
    // leave the window open to input.
    w.Lock_Screen(false);  // an unlock without a lock
    EXPECT_EQ(w.screenLock().depth(), 0);
    EXPECT_TRUE(qel::test::takesInput(w.tvwSource));

    // Equal ends would give an empty range, so the lower end is moved down by one: 5 to 5 becomes
    // 4 to 5.
    w.Progress_Start(5, 5);
    EXPECT_TRUE(w.pbarMain->isVisible());
    EXPECT_EQ(w.pbarMain->minimum(), 4);
    EXPECT_EQ(w.pbarMain->maximum(), 5);
    w.Progress_Start(1, 100);
    for (int v = 2; v <= 5; ++v) w.Progress_Set(v);
    EXPECT_EQ(w.pbarMain->value(), 5);
    // The bar does not follow each call: after 5 a call with 6 leaves it at 5. The end of the run
    // then sets it to its maximum, 100, and hides it.
    w.Progress_Set(6);
    EXPECT_EQ(w.pbarMain->value(), 5);
    w.Progress_End();
    EXPECT_FALSE(w.pbarMain->isVisible());
    EXPECT_EQ(w.pbarMain->value(), 100);
}

// While the window is locked a close asked of it is the user's and dropped; a stop signal
// still ends the program.
TEST_F(WindowTest, ALockedWindowDropsTheUsersCloseButNotAStopSignal) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    // Imitates a close that comes from the window system. The event is marked spontaneous and
    // given to notify directly, because sendEvent would clear that mark, and it goes to the
    // QWindow, where platform closes arrive.
    auto systemClose = [&w] {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QCoreApplication::instance()->notify(w.windowHandle(), &close);
    };
    w.Lock_Screen(true);
    systemClose();
    // The keyboard's way of closing is dropped too; the events are processed before the check so
    // that a queued close would have taken effect.
    QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    // The lock is still held here, so this close has to pass it.
    w.requestStop(SIGTERM);
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(mainLog().back(), kTerminated);
    w.Lock_Screen(false);
}

TEST_F(WindowTest, TheDebugFrameNeedsItsStartFlagAndAMissingToolCostsOneLogLine) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    // Without the start flag a click on panel 1 changes nothing. With mStartFlags at 2 the same
    // click shows the frame, and panel 2 hides it again.
    w.sbarMain_PanelClick(1);
    EXPECT_FALSE(w.frDmyComm->isVisible());
    w.mStartFlags = 2;
    w.sbarMain_PanelClick(1);
    EXPECT_TRUE(w.frDmyComm->isVisible());
    w.sbarMain_PanelClick(2);
    EXPECT_FALSE(w.frDmyComm->isVisible());

    const auto before = mainLog().size();
    // The fixture makes only the Log folder under the application folder, so there is no tool to
    // start. The failure is one log line, with no box, and the window stays open.
    w.cmdCdaGetAll_Click(0);
    const auto log = mainLog();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().rfind("Cannot start the debug tool " + appFolder + "/Sennet", 0), 0u) << log.back();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(run.prompt.requests().empty());
}

TEST_F(WindowTest, ListModesAndSortItemsKeepMenusButtonsAndListsInStep) {
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    // Gives the index of the single checked item, -1 when none is checked and 99 when several are.
    // With items 0 and 3 checked, checked becomes 0 and then 99, so a stale check mark cannot go
    // unnoticed.
    auto checkedArrange = [&](const char* array) {
        int checked = -1;
        for (int16_t i = 0; i <= 6; ++i)
            if (w.menuItem(array, i)->isChecked()) checked = checked == -1 ? i : 99;
        return checked;
    };
    // The start applied item 1 once: ascending.
    EXPECT_EQ(w.lvwFile->SortOrder(), 0);
    EXPECT_TRUE(w.lvwFile->Sorted());

    // The rows build on each other, since repeating an item reverses its direction. Name was
    // applied once at the start, so the three rows that fall back to it run descending, ascending,
    // descending. The last row is the first real use of item 5: the earlier request for it was
    // turned into name and left its direction alone.
    struct Case {
        int32_t sourceKind;
        int32_t item;
        int32_t applied;  // the item after the limit
        int order;        // 0 ascending, 1 descending
    } upper[] = {
        {1, 6, 6, 0},  // first application of size
        {1, 6, 6, 1},  // the same item again turns over
        {1, 7, 7, 0},  // each item keeps its own direction
        {1, 6, 6, 0},
        {1, 2, 1, 1},  // path for a machine source becomes name (applied a second time)
        {1, 5, 1, 0},  // O number likewise
        {6, 4, 1, 1},  // file number for My Computer becomes name
        {2, 5, 5, 0},
    };
    for (const Case& c : upper) {
        SCOPED_TRACE(std::to_string(c.sourceKind) + "/" + std::to_string(c.item));
        // The source kind has to be set before the call, because it decides whether the requested
        // item is allowed or replaced by name.
        w.session().gSourceKind = c.sourceKind;
        w.Set_UpperSortItem(c.item, true);
        EXPECT_EQ(w.session().gUpperSortItem, c.applied);
        // Sort items count from 1 and menu indexes from 0, so item 6 checks index 5.
        EXPECT_EQ(checkedArrange("mnuViewUpperArrange"), c.applied - 1);
        EXPECT_EQ(w.lvwFile->SortOrder(), c.order);
    }
    EXPECT_EQ(w.lvwFile->SortKey(), 4);  // O number is column 4 for the second display type

    // The CNC list: without sorting now only the key and the checks change.
    w.session().gConnKind = 1;
    w.session().gCncFamily = "KR41e";
    const int orderBefore = w.lvwNcFile->SortOrder();
    w.Set_LowerSortItem(4, false);
    EXPECT_EQ(w.session().gLowerSortItem, 4);
    EXPECT_EQ(checkedArrange("mnuViewLowerArrange"), 3);
    // File number, item 4, sorts by column 1, and type, item 3, is expected to give the same
    // column below.
    EXPECT_EQ(w.lvwNcFile->SortKey(), 1);
    EXPECT_EQ(w.lvwNcFile->SortOrder(), orderBefore);
    // Type and file number share the column on a number-addressed memory.
    w.Set_LowerSortItem(3, true);
    EXPECT_EQ(w.lvwNcFile->SortKey(), 1);
    // File number on an FTP connection becomes name.
    w.session().gConnKind = 2;
    w.Set_LowerSortItem(4, true);
    // The replacement by name shows in the stored item as well, so the session keeps what was
    // applied and not what was asked for.
    EXPECT_EQ(w.session().gLowerSortItem, 1);

    // A mode outside 1-4 leaves view, checks and buttons and is kept as given.
    w.Set_UpperListMode(3);
    // These are the values just outside each end of the range. The session takes them while the
    // list stays in view 2 from the mode 3 set before, so the stored mode need not match what is
    // shown.
    for (int32_t mode : {0, 5}) {
        w.Set_UpperListMode(mode);
        EXPECT_EQ(w.session().gUpperListMode, mode);
        EXPECT_EQ(w.lvwFile->View(), 2);
        EXPECT_TRUE(w.menuItem("mnuViewUpper", 5)->isChecked());
        EXPECT_TRUE(w.toolButton("VW_LIST")->isChecked());
    }
    // Auto arrange: the hidden check, the arrangement and the list's own sorting.
    w.Set_LowerAutoArrange(false);
    EXPECT_FALSE(w.menuItem("mnuViewLowerArrange", 8)->isChecked());
    EXPECT_FALSE(w.lvwNcFile->Sorted());
    EXPECT_EQ(w.lvwNcFile->Arrange(), 0);
    EXPECT_FALSE(w.session().gLowerAutoArrange);
    // Whatever locks the calls above took have been given back.
    EXPECT_EQ(w.screenLock().depth(), 0);
}

TEST_F(WindowTest, SettingsSurviveARestartAndFixedOptionsDoNot) {
    {
        // The first session lives in its own block, so its window and instance guard are gone
        // before the second one is made.
        Session run;
        ASSERT_EQ(run.load(), -1);
        FrmQelMain& w = run.window;
        // The values chosen here differ from those of a fresh start, which has mode 1 and sort
        // item 1, so finding them after the restart means they came from the file.
        w.Set_UpperListMode(4);
        w.Set_LowerListMode(3);
        w.Set_UpperSortItem(6, true);
        w.Set_LowerSortItem(7, true);
        w.Set_ToolbarVisible(false);
        w.session().gMultiPathEnable = false;
        w.session().gConnectOnSelect = false;
        w.session().gLowerFileListDblClick = 2;
        w.session().gRefreshBeforeSort = true;
        // The close writes the settings, so changes have to be made before it.
        w.close();
    }
    Session run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    EXPECT_EQ(w.session().gUpperListMode, 4);
    EXPECT_EQ(w.lvwFile->View(), 3);
    EXPECT_EQ(w.session().gLowerListMode, 3);
    EXPECT_EQ(w.session().gUpperSortItem, 6);
    EXPECT_EQ(w.session().gLowerSortItem, 7);
    EXPECT_FALSE(w.menuItem("mnuViewSub", 0)->isChecked());
    EXPECT_FALSE(w.pctToolBarBase->isVisible());
    EXPECT_TRUE(w.session().gRefreshBeforeSort);
    // This option, gConnectOnSelect and gLowerFileListDblClick were changed in the first run as
    // well, yet they are back at true, true and 0, unlike gRefreshBeforeSort, which was kept.
    EXPECT_TRUE(w.session().gMultiPathEnable);
    EXPECT_TRUE(w.session().gConnectOnSelect);
    EXPECT_EQ(w.session().gLowerFileListDblClick, 0);
    EXPECT_TRUE(w.session().gUpperAutoArrange);
}

TEST_F(WindowTest, WithoutDisplaySettingsTheDesignHoldsAndOutOfRangePageSizesStayStored) {
    for (const char* stored : {"0", "-1", "70000"}) {
        // The out-of-range size stands first in its section, so the editor and transfer options
        // after it show that reading went on past it.
        configure(configText(appFolder, "1033",
                             std::string("[ComOption]\nMaxFileOnePage=") + stored +
                                 "\nSpecifyEditor=1\nEditorCommand=mousepad\nFtpTransferType=1\n"));
        {
            Session run;
            ASSERT_EQ(run.load(), -1);
            FrmQelMain& w = run.window;
            EXPECT_TRUE(w.pctToolBarBase->isVisible());
            EXPECT_TRUE(w.pctStatusBarBase->isVisible());
            EXPECT_EQ(w.session().gUpperListMode, 1);
            EXPECT_EQ(w.session().gLowerSortItem, 1);
            // The number is taken as stored, neither limited nor replaced by a default: 70000
            // stays 70000 and -1 stays -1.
            EXPECT_EQ(w.session().gMaxFileOnePage, std::stoi(stored));
            // The options after it were read.
            EXPECT_TRUE(w.session().gSpecifyEditor);
            EXPECT_EQ(w.session().gEditorCommand, "mousepad");
            EXPECT_TRUE(w.session().gFtpTransferType);
            EXPECT_TRUE(w.menuItem("mnuCommSub", 26)->isEnabled());
            w.close();
        }
        const std::string config = readFile(configFile());
        // The line break is part of the search, so that a longer number does not count as a match,
        // as -10 would for -1.
        EXPECT_NE(config.find(std::string("MaxFileOnePage=") + stored + "\n"), std::string::npos) << config;
        EXPECT_NE(config.find("EditorCommand=mousepad\n"), std::string::npos);
    }
}

TEST_F(WindowTest, SplitterDragsStopAtTheirLimitsAndTheStoredPlacesComeBack) {
    // Kept outside the block because the second session compares its splitter with the place the
    // first one reached.
    double storedTop = 0;
    {
        Session run;
        ASSERT_EQ(run.load(), -1);
        FrmQelMain& w = run.window;
        w.resize(1024, 768);
        QApplication::processEvents();
        // Twips per pixel. Pane places are kept in twips and widgets stand on whole pixels, so
        // pane values are compared exactly and widget positions within one pixel, tx.
        const double tx = 1440.0 / w.logicalDpiX();
        SplitterBar* bar = w.cmdSepBar;
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 10));
        QTest::mouseMove(bar, QPoint(-2000, 10));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-2000, 10));
        // The drag goes far past the left edge, and the bar stops at 2000 twips.
        EXPECT_DOUBLE_EQ(w.panes().cmdSepBar.left, 2000);
        EXPECT_NEAR(bar->x() * tx, 2000, tx);
        // The right button drags as well, and the far right stops 2000 short of the edge.
        QTest::mousePress(bar, Qt::RightButton, {}, QPoint(2, 10));
        QTest::mouseMove(bar, QPoint(5000, 10));
        QTest::mouseRelease(bar, Qt::RightButton, {}, QPoint(5000, 10));
        const double clientW = w.centralWidget()->width() * tx;
        EXPECT_DOUBLE_EQ(w.panes().cmdSepBar.left, clientW - 2000);
        // The upper list starts 60 twips to the right of the bar's left edge. With a central
        // widget 1024 pixels wide at 96 DPI the width is 15360 twips, the bar stops at 13360 and
        // the list begins at 13420.
        EXPECT_NEAR(w.lvwFile->x() * tx, clientW - 2000 + 60, tx);

        SplitterBar* hbar = w.cmdFileSepBar;
        QTest::mousePress(hbar, Qt::LeftButton, {}, QPoint(200, 2));
        QTest::mouseMove(hbar, QPoint(200, -3000));
        QTest::mouseRelease(hbar, Qt::LeftButton, {}, QPoint(200, -3000));
        // The horizontal bar stops 1500 twips below the top of the source tree, however far up it
        // is dragged.
        EXPECT_DOUBLE_EQ(w.panes().cmdFileSepBar.top, w.panes().tvwSource.top + 1500);
        QTest::mousePress(hbar, Qt::LeftButton, {}, QPoint(200, 2));
        // Moves the bar down again from its upper limit, so the place stored is meant to be one
        // that the limit alone would not produce.
        QTest::mouseMove(hbar, QPoint(200, 40));
        QTest::mouseRelease(hbar, Qt::LeftButton, {}, QPoint(200, 40));
        // Read before the status bar is hidden and the window closed; the second run has to come
        // back to this value within one twip.
        storedTop = w.panes().cmdFileSepBar.top;
        w.Set_StatusBarVisible(false);
        w.close();
    }
    Session run;
    ASSERT_EQ(run.load(), -1);
    EXPECT_NEAR(run.window.panes().cmdFileSepBar.top, storedTop, 1);
    EXPECT_FALSE(run.window.pctStatusBarBase->isVisible());
}

}  // namespace
}  // namespace qel::window::ui
