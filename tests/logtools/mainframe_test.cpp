// The viewer's main frame (title, menus, keys, prompts, the MONITOR pane, the about box)
// and the program noxlog (recent-file list, end signals).
#include "noxlog/recentfiles.h"
#include "uifixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace noxlogtest;
using namespace qel::noxlog;

std::string str(const QString& s) { return s.toStdString(); }

// Each of the four menus is compared with a table of its commands, then the update keys and the
// status line are tried on the live frame. The ten records written before the frame opens are the
// base for the counts after each F5 press.
TEST_F(ViewTest, FrameTitleMenusKeysAndPrompts) {
    writeRecords(10);
    openFrame();
    EXPECT_EQ(str(frame->windowTitle()), "Varda Noxwin Library Log Viewer - NOXLIBETH.LOG");
    EXPECT_EQ(str(frame->monitorPane()->text()), " MONITOR ");
    EXPECT_FALSE(frame->monitorPane()->isEnabled());
    EXPECT_EQ(str(frame->statusBar()->currentMessage()), "Ready");

    struct Item {
        int command;
        const char* text;
        std::vector<QKeySequence> keys;
        const char* prompt;
    };
    // The order here is part of the test: menus and items are compared by position. Separators are
    // left out of the table, because the loop below drops them before it counts.
    const std::vector<std::pair<const char*, std::vector<Item>>> menus = {
        {"&File",
         {{kCmdOpen, "&Open...", {QKeySequence("Ctrl+O")}, "Open log file"},
          {kCmdPrint, "&Print...", {QKeySequence("Ctrl+P")}, "Print part or all of the log records"},
          {kCmdExit, "E&xit", {}, "Exit Noxlog.exe"}}},
        {"&Edit",
         {{kCmdCopy, "&Copy", {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}, "Copy the selected text to the Clipboard"},
          {kCmdFind, "&Find...", {QKeySequence("Ctrl+F")}, "Find a text pattern"},
          {kCmdJump, "&Jump...", {QKeySequence("Ctrl+J")}, "Move to a specified line number"}}},
        {"&View",
         {{kCmdNextPage, "&Next Page", {}, "Display a next page"},
          {kCmdPrevPage, "&Previous Page", {}, "Display a previous page"},
          {kCmdPageSetting, "Page &Setting...", {}, "Page Setting"},
          {kCmdClear, "&Clear", {}, "Clear the log records"},
          {kCmdUpdate, "&Update", {QKeySequence("F5"), QKeySequence("Shift+F5")}, "Update the log records"},
          {kCmdMonitor, "&Monitor", {}, "Monitoring a new log records"}}},
        {"&Help", {{kCmdAbout, "&About(Noxlog)...", {}, "About Noxlog.exe"}}},
    };
    const QList<QAction*> bar = frame->menuBar()->actions();
    // A mismatch has to stop the test here, since the loop uses the table's indexes on the menu
    // bar's list.
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
    for (std::size_t m = 0; m < menus.size(); ++m) {
        EXPECT_EQ(str(bar[m]->text()), menus[m].first);
        std::vector<QAction*> items;
        for (QAction* a : bar[m]->menu()->actions())
            if (!a->isSeparator()) items.push_back(a);
        ASSERT_EQ(items.size(), menus[m].second.size()) << menus[m].first;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& want = menus[m].second[i];
            SCOPED_TRACE(want.text);
            // This compares pointers, not texts: the menu must hold the very action that the frame
            // returns for the command, so enabling or checking it by command shows in the menu.
            EXPECT_EQ(items[i], frame->action(want.command));
            EXPECT_EQ(str(items[i]->text()), want.text);
            EXPECT_EQ(str(items[i]->statusTip()), want.prompt);
            // The list is compared in order, so Ctrl+C must come before Ctrl+Ins. A command
            // without keys must have an empty list.
            EXPECT_EQ(items[i]->shortcuts(), QList<QKeySequence>(want.keys.begin(), want.keys.end()));
        }
    }
    EXPECT_TRUE(frame->action(kCmdMonitor)->isCheckable());

    // Shift+F5 updates like F5: a record written since shows after either key.
    for (auto mods : {Qt::NoModifier, Qt::ShiftModifier}) {
        // Two new records for each key make the second press prove itself: the count goes from 10
        // to 12 with F5 and to 14 with Shift+F5. Without new records, a dead Shift+F5 would pass.
        writeRecords(2);
        QTest::keyClick(frame.get(), Qt::Key_F5, mods);
        EXPECT_EQ(str(view()->recordText(0)), newest(0));
        EXPECT_EQ(view()->m_nRecordCount, mods == Qt::NoModifier ? 12 : 14);
    }
    // A prompt replaces "Ready" while it shows.
    frame->statusBar()->showMessage(frame->action(kCmdClear)->statusTip());
    EXPECT_EQ(str(frame->statusBar()->currentMessage()), "Clear the log records");
    // A plain QStatusBar has an empty message after this call, so "Ready" has to be put back by
    // the frame.
    frame->statusBar()->clearMessage();
    EXPECT_EQ(str(frame->statusBar()->currentMessage()), "Ready");
}

TEST_F(ViewTest, OpenChoosesAnotherLogAndStartsAfresh) {
    writeRecords(250);
    openFrame();
    auto* v = view();
    // With 250 records and pages of 200, the next page starts at record 200. That offset shows
    // below whether an open reset the view.
    v->OnNextPage();
    // Both values differ from the start values 2 and true, so the reset checked at the end can't
    // pass by accident.
    v->m_nInterval = 9;
    v->m_bPrintAll = false;
    // Cancel, and the same log again, change nothing.
    dialogs.onOpen = [](int&) { return false; };
    v->OnFileOpen();
    dialogs.onOpen = [](int& index) {
        // The dialog is handed the index of the log now open, and leaving it alone while returning
        // true means the same log was chosen again.
        EXPECT_EQ(index, 1);
        return true;
    };
    v->OnFileOpen();
    // Still on the second page: neither the cancel nor the same log sent the view back to its
    // start.
    EXPECT_EQ(v->m_nPageStart, 200);
    EXPECT_TRUE(prompt.requests().empty());

    // Another log (never written): state back to its start, the error shown, the title.
    dialogs.onOpen = [](int& index) {
        index = 4;
        return true;
    };
    v->OnFileOpen();
    EXPECT_EQ(v->m_nLogIndex, 4);
    EXPECT_EQ(v->m_nPageStart, 0);
    EXPECT_EQ(v->m_nInterval, 2);
    EXPECT_TRUE(v->m_bPrintAll);
    EXPECT_EQ(v->m_nRecordCount, 0);
    // No request had been made up to the last check, so this single one comes from opening the
    // unwritten log. The assert also guards the index below.
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Error: File or path is not found.");
    EXPECT_EQ(str(frame->windowTitle()), "Varda Noxwin Library Log Viewer - NOXLIBZ.LOG");
    EXPECT_FALSE(enabled(kCmdFind));
}

TEST_F(ViewTest, AboutBox) {
    writeRecords(2);
    openFrame();
    // The frame is the box's parent, but the unique_ptr owns it. The box goes at the end of the
    // test body, before the fixture's frame, so the parent doesn't delete it a second time.
    std::unique_ptr<QDialog> box = ui::buildAboutBox(texts, frame.get());
    EXPECT_EQ(str(box->windowTitle()), "About Log Viewer");
    auto* text = box->findChild<QLabel*>("aboutText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(str(text->text()), "Varda Noxwin Library Log Viewer Version 1.0");
    auto buttons = box->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(str(buttons[0]->text()), "OK");
    EXPECT_TRUE(buttons[0]->isDefault());
    // Unlike exec(), show() returns at once, which lets the test send the key itself.
    box->show();
    saveShot(box.get(), "noxlog-about");
    // Return presses the default button, so this also proves that OK is wired to accept the
    // dialog.
    QTest::keyClick(box.get(), Qt::Key_Return);
    EXPECT_EQ(box->result(), QDialog::Accepted);
}

// The program itself, started as users start it.
class ProgramTest : public RingLogTest {
protected:
    std::string program() const { return qel::test::binaryFolder() + "/noxlog"; }

    // Waits (bounded) until the process has its end-signal handlers in place.
    static bool handlersInstalled(pid_t pid) {
        for (int i = 0; i < 1000; ++i) {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigCgt:", 0) != 0) continue;
                // The mask is hexadecimal and follows the seven characters of the label; stoull
                // skips the blank space between them.
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                // Signal n is bit n - 1: SIGHUP (1) gives 0x1, SIGINT (2) gives 0x2 and SIGTERM
                // (15) gives 0x4000, so a mask that holds 0x4003 has all three.
                const auto bit = [](int sig) { return 1ULL << (sig - 1); };
                if ((mask & bit(SIGTERM)) && (mask & bit(SIGINT)) && (mask & bit(SIGHUP))) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// A signal that arrives before its handler would end the process by default action instead of with
// status 0, hence the wait before each kill. A fresh process is started for each signal.
TEST_F(ProgramTest, EndsInOrderOnEachEndSignal) {
    writeRecords(5);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // Qt's offscreen platform lets the program open its windows on a machine without a
        // display.
        const pid_t pid = qel::test::spawn({program()}, {{"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_TRUE(handlersInstalled(pid));
        // Give it a moment to reach its window or a dialog; either way it must end cleanly.
        std::this_thread::sleep_for(std::chrono::milliseconds(sig == SIGTERM ? 0 : 300));
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_EQ(qel::test::waitExit(pid), 0);
    }
}

TEST_F(ProgramTest, AFileNameGoesIntoTheRecentListOnly) {
    writeRecords(5);
    // Only the folder is made. The named file stays missing, so the check at the end can tell
    // whether the program created it.
    qel::test::makeDirs(work() + "/logs");
    const std::string named = work() + "/logs/other.log";
    const std::string before = bytes();
    // An entry already in the list shows that the program puts its argument in front and keeps
    // what was there.
    ASSERT_EQ(addRecentFile(work() + "/a.log"), 0);
    const pid_t pid = qel::test::spawn({program(), named}, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(handlersInstalled(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(qel::test::waitExit(pid), 0);
    EXPECT_EQ(recentFiles(), (std::vector<std::string>{named, work() + "/a.log"}));
    EXPECT_FALSE(qel::test::fileExists(named));
    EXPECT_EQ(bytes(), before);
    // File1 holds the newest entry, read here straight from the user's settings and not through
    // recentFiles().
    EXPECT_EQ(qel::settings::getString(qel::settings::Scope::User, kRecentFileSection, "File1", ""), named);
}

// After the first five names the list is 5, 4, 3, 2, with 1 dropped. Adding 3 again moves it to
// the front and drops nothing, which leaves 3, 5, 4, 2.
TEST(RecentFilesTest, NewestFirstAtMostFour) {
    qel::test::TempDir tmp;
    // Declared after the temporary folder, so it is undone first and the variable never names a
    // folder already removed.
    const qel::test::ScopedEnv config("XDG_CONFIG_HOME", tmp.path());
    for (const char* name : {"/l/1", "/l/2", "/l/3", "/l/4", "/l/5", "/l/3"}) ASSERT_EQ(addRecentFile(name), 0);
    EXPECT_EQ(recentFiles(), (std::vector<std::string>{"/l/3", "/l/5", "/l/4", "/l/2"}));
}

TEST(RecentFilesTest, AStoreThatCannotBeReadIsReportedAndNotWritten) {
    qel::test::TempDir tmp;
    const qel::test::ScopedEnv config("XDG_CONFIG_HOME", tmp.path());
    const std::string store = tmp.path() + "/Varda/registry.ini";
    qel::test::makeDirs(store);  // a folder where the store should be
    qel::profile::Status status;
    // An empty list alone would look like a store without entries; the status is what tells the
    // two apart.
    EXPECT_TRUE(recentFiles(&status).empty());
    EXPECT_EQ(status.error, EISDIR);
    EXPECT_EQ(status.detail, store);
    EXPECT_EQ(addRecentFile("/l/1"), EISDIR);
}

}  // namespace
