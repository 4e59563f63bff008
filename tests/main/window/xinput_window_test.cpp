// The window on a real X display (an X server and a window manager of the test's own): input
// given through the server while a CNC-tree click holds the window locked for a slow CNC never
// acts after the lock, and the same input given afterwards does act; a close given then (Alt+F4,
// the window manager's) is kept: the click asks the CNC nothing more and the window closes.
// Input a pump of a lock held back as the lock ends never acts either, and a lock's end waits
// for a stopped server at most its bound. A branch of the CNC tree opened against a lost CNC is
// one command, and input given while it waits never acts after it. A Cancel given to the
// transfer dialog while one of its calls blocks is taken as the call returns.
#include "window/ui/frmqelmain.h"
#include "simwindowfixture.h"
#include "tablesteps.h"
#include "xkeyboard.h"
#include "xsession.h"

#include "commtest/commfixture.h"
#include "foundation/screenlock.h"
#include "foundation/ui/qtprompt.h"
#include "platform/profile.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;

// Where the input goes, in screen coordinates, read while the window is unlocked.
struct Targets {
    unsigned long window = 0;
    QPoint otherPcFolder;
    QPoint pcFile;
};

// What the window did.
struct Observed {
    FrmQelMain* w = nullptr;
    QTreeWidgetItem* chosenPcFolder = nullptr;
    std::size_t requestsBefore = 0, requestsNow = 0;
    int popups = 0;
    int commands = 0;
};

struct InputCase {
    const char* name;
    std::function<void(test::XInput&, const Targets&)> give;
    std::function<bool(const Observed&)> acted;
    // A close, which no lock drops: it is kept, and carried out once the command is over.
    bool kept = false;
};
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

const InputCase kCases[] = {
    {"F5", [](test::XInput& x, const Targets&) { x.key("F5"); },
     // A full refresh asks the CNC again.
     [](const Observed& o) { return o.requestsNow > o.requestsBefore; }},
    {"AltF", [](test::XInput& x, const Targets&) { x.key("f", {"Alt_L"}); },
     [](const Observed& o) { return o.popups > 0; }},
    {"PcTreeClick",
     [](test::XInput& x, const Targets& t) { x.click(t.otherPcFolder.x(), t.otherPcFolder.y()); },
     [](const Observed& o) { return o.w->tvwSource->currentItem() != o.chosenPcFolder; }},
    {"PcFileClickThenDelete",
     [](test::XInput& x, const Targets& t) {
         x.click(t.pcFile.x(), t.pcFile.y());
         x.key("Delete");
     },
     [](const Observed& o) { return o.commands > 0; }},
    {"RightClick", [](test::XInput& x, const Targets& t) { x.click(t.pcFile.x(), t.pcFile.y(), 3); },
     [](const Observed& o) { return o.popups > 0; }},
    {"AltF4", [](test::XInput& x, const Targets&) { x.key("F4", {"Alt_L"}); },
     [](const Observed& o) { return !o.w->isVisible(); }, true},
    {"WindowManagerClose", [](test::XInput& x, const Targets& t) { x.closeByWindowManager(t.window); },
     [](const Observed& o) { return !o.w->isVisible(); }, true},
};

// The window on the display over one simulated CNC.
class XSimWindowTest : public SimWindowTest {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        SimWindowTest::SetUp();
    }
    void TearDown() override {
        if (!xSession->app) return;
        SimWindowTest::TearDown();
    }
};

// A run of the window, loaded and shown active on the display at 1024x768.
void showWindow(std::unique_ptr<Session>& run) {
    run = std::make_unique<Session>();
    ASSERT_EQ(run->load(), -1);
    run->window.resize(1024, 768);
    ASSERT_TRUE(showActive(run->window));
}

// Folders u and v of the PC folder pc in the PC tree, opened, beside each other: the one to
// choose and the other.
std::pair<QTreeWidgetItem*, QTreeWidgetItem*> addPcFolders(FrmQelMain& w, const std::string& pc) {
    QTreeWidgetItem* top = w.tvwSource->topLevelItem(0);
    QTreeWidgetItem* chosen = addNode(top, pc + "/u/", "u");
    QTreeWidgetItem* other = addNode(top, pc + "/v/", "v");
    top->setExpanded(true);
    return {chosen, other};
}

// Where a click on a node of the PC tree goes, in screen coordinates: inside the tree's narrow
// pane, where the node's text begins.
QPoint pcNodePoint(FrmQelMain& w, QTreeWidgetItem* node) {
    const QRect row = w.tvwSource->visualItemRect(node);
    return w.tvwSource->viewport()->mapToGlobal(
        QPoint(std::min(row.left() + 8, w.tvwSource->viewport()->width() - 2), row.center().y()));
}

class XInputLockTest : public XSimWindowTest, public ::testing::WithParamInterface<InputCase> {};

// A close given then is no input the lock drops (see InputCase::kept).
TEST_P(XInputLockTest, InputGivenDuringASlowCncLockNeverActsAfterItButActsOnceUnlocked) {
    const InputCase& c = GetParam();
    // A CNC of two paths whose every reply waits: a click on the path-2 node holds the window
    // locked through several requests.
    startSim(series41Cnc(2));
    sim->putProgram(1, 1, "O0001(FIRST)\nM30\n");
    sim->putProgram(2, 5, "O0005(OTHER PATH)\nM30\n");
    configure(machine(1, "M01", "KR41e", 2, sim->port()));

    ASSERT_NO_FATAL_FAILURE(showWindow(run));
    FrmQelMain& w = run->window;
    QTreeWidgetItem* machineNode = connectMachine(*run, 1, 1, true);
    machineNode->setExpanded(true);

    // The PC side: a folder node beside the chosen one, and a file; the keys go to the file list.
    const std::string pc = work() + "/pc";
    fs::create_directories(pc + "/u");
    fs::create_directories(pc + "/v");
    test::writeFile(pc + "/u/A.NC", "O0001\nM30\n");
    test::writeFile(pc + "/v/B.NC", "O0002\nM30\n");
    const auto [chosen, other] = addPcFolders(w, pc);
    w.tvwSource->setCurrentItem(chosen);
    w.lvwFile->setTag(QString::fromStdString(pc + "/u/"));
    FileListRow file;
    file.text = "A.NC";
    w.lvwFile->addItem(file);
    QAbstractItemView* files = w.lvwFile->currentView();
    files->setFocus();
    QApplication::processEvents();

    Observed seen;
    seen.w = &w;
    seen.chosenPcFolder = chosen;
    w.commandDoubles.pcContext = [&](int16_t) { ++seen.commands; };
    w.commandDoubles.ncContext = [&](int16_t) { ++seen.commands; };
    // A menu or dialog that opens is counted and closed, so no nested loop holds the test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ++seen.popups;
            popup->close();
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++seen.commands;
            modal->close();
        }
    });
    watch.start(10);

    Targets at;
    at.window = static_cast<unsigned long>(w.winId());
    w.tvwSource->scrollToItem(other);
    at.otherPcFolder = pcNodePoint(w, other);
    at.pcFile =
        files->viewport()->mapToGlobal(files->visualRect(w.lvwFile->model()->index(0, 0)).center());
    ASSERT_EQ(QApplication::widgetAt(at.otherPcFolder), w.tvwSource->viewport());
    ASSERT_EQ(QApplication::widgetAt(at.pcFile), files->viewport());
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    ServerMark mark;

    // The input, given through the server while a reply is held back, with the routine
    // still to ask the CNC more afterwards.
    cncsim::Fault slow;
    slow.kind = cncsim::FaultKind::Latency;
    // A close goes through the window manager first: the reply waits long enough for it.
    slow.value = c.kept ? 2000 : 150;
    sim->addFault(slow);
    std::atomic<bool> routineDone{false}, given{false}, givenBeforeTheEnd{false};
    std::atomic<std::size_t> requestsAtInput{0};
    std::atomic<uint64_t> heldSession{0};
    std::thread user([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!routineDone && std::chrono::steady_clock::now() < until) {
            bool held = false;
            for (const cncsim::SessionInfo& si : sim->sessions())
                if (si.held) {
                    held = true;
                    heldSession = si.id;
                }
            if (held) {
                c.give(input, at);
                givenBeforeTheEnd = !routineDone;
                requestsAtInput = sim->journal().size();
                given = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    w.clsFtpTree_NodeClick(foundation::ui::findNodeByKey(w.tvwFtp, "1/2/"));
    routineDone = true;
    user.join();
    sim->clearFaults();
    const std::size_t requestsAtEnd = sim->journal().size();

    ASSERT_TRUE(given) << "no request was held";
    ASSERT_TRUE(givenBeforeTheEnd);
    if (c.kept) {
        // After the close the CNC got only the rest of the call that waited, or a goodbye, no
        // box came, and the window closes.
        const std::vector<cncsim::JournalEntry> sent = sim->journal();
        for (std::size_t i = requestsAtInput; i < sent.size(); ++i)
            EXPECT_TRUE(sent[i].session == heldSession || sent[i].call == "cnc_freelibhndl")
                << sent[i].call << " on session " << sent[i].session;
        EXPECT_TRUE(run->prompt.requests().empty()) << run->prompt.requests().front().text;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, kXWaitMs))
            << "the window stays open";
        return;
    }
    ASSERT_GE(requestsAtEnd, requestsAtInput + 2) << "the routine asked too little after the input";
    EXPECT_TRUE(run->prompt.requests().empty()) << run->prompt.requests().front().text;
    EXPECT_EQ(w.lvwNcFile->itemCount(), 1);
    EXPECT_EQ(run->window.screenLock().depth(), 0);

    // Everything given before has reached the window once a later mark has.
    ASSERT_TRUE(mark.passThrough(input, at.window));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    seen.requestsBefore = requestsAtEnd;
    seen.requestsNow = sim->journal().size();
    EXPECT_FALSE(c.acted(seen)) << c.name << " given during the lock acted after it";
    ASSERT_TRUE(w.isVisible());

    // Unlocked, the same input acts (the window manager's answer to it may come a little later),
    // once the tree has reported the click of the routine (which takes the focus back).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.tNodeClick->isActive(); }, kXWaitMs));
    QApplication::processEvents();
    seen.requestsBefore = sim->journal().size();
    c.give(input, at);
    ASSERT_TRUE(mark.passThrough(input, at.window));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            seen.requestsNow = sim->journal().size();
            return c.acted(seen);
        },
        kXWaitMs))
        << c.name << " given to the unlocked window did not act";
}

// A window that counts the input that acts on it. A close is counted while the lock is off
// (the main window refuses one during a lock) and never taken.
class CountingWindow : public QWidget {
public:
    int acted = 0;
    std::function<bool()> locked;

protected:
    void keyPressEvent(QKeyEvent*) override { ++acted; }
    void mousePressEvent(QMouseEvent*) override { ++acted; }
    void closeEvent(QCloseEvent* event) override {
        if (!locked()) ++acted;
        event->ignore();
    }
};

// Counts the window manager's pings of the window: it asks whether the window answers right
// after it asked it to close, so the close is in the queue before the ping.
class PingWatch : public QAbstractNativeEventFilter {
public:
    PingWatch() {
        xcb_connection_t* c =
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        protocols_ = atom(c, "WM_PROTOCOLS");
        ping_ = atom(c, "_NET_WM_PING");
        qApp->installNativeEventFilter(this);
    }
    ~PingWatch() override { qApp->removeNativeEventFilter(this); }
    int pings = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type == protocols_ && client->data.data32[0] == ping_) ++pings;
        return false;
    }

private:
    static xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    }
    xcb_atom_t protocols_ = 0, ping_ = 0;
};

// Input given in a lock's last moments, which a pump of the lock (one that leaves the user's
// input for later) took from the server, so that the platform holds it back until its next X
// event; the lock ends with nothing to paint. The lock's end meets it: it never acts
// afterwards. Given to the unlocked window, the same input acts.
TEST(XInputHeldAtALocksEnd, InputAPumpOfTheLockHeldBackNeverActsAfterIt) {
    if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
    CountingWindow window;
    window.resize(300, 200);
    ASSERT_TRUE(showActive(window));
    foundation::ui::QtScreenOps ops(&window);
    foundation::ScreenLock lock(ops);
    window.locked = [&] { return ops.inputBlocked(); };
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    ServerMark mark;
    PingWatch watch;
    const auto id = static_cast<unsigned long>(window.winId());
    const QPoint inside = window.mapToGlobal(QPoint(50, 50));

    struct Case {
        const char* name;
        std::function<void()> give;
        bool byWindowManager = false;
    };
    const Case cases[] = {
        {"a key", [&] { input.key("a"); }},
        {"a click", [&] { input.click(inside.x(), inside.y()); }},
        {"the window manager's close", [&] { input.closeByWindowManager(id); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing left over from before: whatever the window still had to do is done.
        ASSERT_TRUE(mark.passThrough(input, id));
        QApplication::processEvents();
        window.acted = 0;
        lock.Lock_Screen(true);
        const int pings = watch.pings;
        c.give();
        ASSERT_TRUE(mark.holdBack(id, [&] { return !c.byWindowManager || watch.pings > pings; }));
        // The lock's last pump, as the window's at a nested lock: what waited to run has run.
        for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        lock.Lock_Screen(false);
        // The platform hands out what it still holds with the next X event.
        ASSERT_TRUE(mark.passThrough(input, id));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(window.acted, 0) << c.name << " given during the lock acted after it";

        c.give();
        ASSERT_TRUE(mark.passThrough(input, id));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.acted > 0; }, kXWaitMs))
            << c.name << " given to the unlocked window did not act";
    }
}

// An X server that stops answering as a lock ends: the end waits for the server's mark at most
// its bound, then the window takes input again.
TEST(XServerStalledAtALocksEnd, TheLockEndsAfterTheBound) {
    if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kXWaitMs));
    foundation::ui::QtScreenOps ops(&window);
    foundation::ScreenLock lock(ops);
    lock.Lock_Screen(true);
    QApplication::processEvents();
    xSession->display->pauseServer();
    const auto start = std::chrono::steady_clock::now();
    lock.Lock_Screen(false);
    const auto waited = std::chrono::steady_clock::now() - start;
    xSession->display->resumeServer();
    // It waited for the mark its bound of 5 s (a timer that long may fire a little early), and
    // not much longer: the margin is for a loaded machine.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_FALSE(ops.inputBlocked());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The server answers again: its late mark goes by.
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    ServerMark mark;
    EXPECT_TRUE(mark.passThrough(input, static_cast<unsigned long>(window.winId())));
}

INSTANTIATE_TEST_SUITE_P(RealInput, XInputLockTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                             return info.param.name;
                         });

// A branch of the CNC tree opened by a click on its arrow, given through the X server, against
// a CNC that was killed, that stalls or whose replies cannot be read: one command, so one box
// and at most one request (one time-out) whatever lists the folder and tests its subfolders;
// the branch, not read, stays closed with its arrow.
enum class Lost { Killed, Stalled, Corrupt };

// The window over the simulated CNC's memory on the display, a branch of the CNC tree closed and
// in view, and where its arrow is on the screen.
class XBranchFixture : public XSimWindowTest {
protected:
    void openWindow() {
        sim = &startPreset("KR64e");
        ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH2/DEEP/"));
        configure(machine(1, "M01", "KR64e", 2, sim->port(), 8, 1) +
                  "[McnDisplay_001]\nStartupPcFolder=" + pcFolder + "\nStartupDisplayDevice=1\n");

        ASSERT_NO_FATAL_FAILURE(showWindow(run));
        FrmQelMain& w = run->window;
        w.cmbSource->setCurrentIndex(w.cmbSource->findData(1));
        ASSERT_TRUE(w.session().gNcConnected);
        QTreeWidgetItem* branch = foundation::ui::findNodeByKey(w.tvwFtp, key);
        ASSERT_NE(branch, nullptr);
        ASSERT_FALSE(branch->isExpanded());
        ASSERT_EQ(branch->childCount(), 1);
        ASSERT_TRUE(run->prompt.requests().empty()) << run->prompt.requests().front().text;
        w.tvwFtp->scrollToItem(branch);
        test::XInput input(xSession->display->name());
        ASSERT_TRUE(input.ok());
        {
            // Where the window manager put the window is known once everything before the mark
            // has reached the window.
            ServerMark mark;
            ASSERT_TRUE(mark.passThrough(input, static_cast<unsigned long>(w.winId())));
        }
        const QRect row = w.tvwFtp->visualItemRect(branch);
        arrow = w.tvwFtp->viewport()->mapToGlobal(
            QPoint(row.left() - w.tvwFtp->indentation() / 2, row.center().y()));
        ASSERT_EQ(QApplication::widgetAt(arrow), w.tvwFtp->viewport());
    }

    // The CNC lost as the case says, its journal from here on.
    void lose(Lost how) {
        if (how == Lost::Killed) {
            sim->stop();
        } else {
            cncsim::Fault fault;
            fault.kind = how == Lost::Stalled ? cncsim::FaultKind::Stall : cncsim::FaultKind::CorruptReply;
            sim->addFault(fault);
        }
        sim->clearJournal();
    }

    // Clicks the arrow and waits for the command's box and the lock's end.
    void openBranch(test::XInput& input) {
        FrmQelMain& w = run->window;
        // The click of an earlier case at the same place is no first half of a double click.
        const int doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(1);
        input.click(arrow.x(), arrow.y());
        const bool ended = QTest::qWaitFor(
            [&] { return !run->prompt.requests().empty() && w.screenLock().depth() == 0; }, kXWaitMs);
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClick);
        ASSERT_TRUE(ended) << run->prompt.requests().size() << " boxes, lock depth " << w.screenLock().depth()
                           << ", " << sim->journal().size() << " requests, expanded "
                           << foundation::ui::findNodeByKey(w.tvwFtp, key)->isExpanded();
    }

    const std::string key = "1/CNC_MEM/USER/PATH2/";
    QPoint arrow;
};

class XBranchTest : public XBranchFixture, public ::testing::WithParamInterface<Lost> {};

TEST_P(XBranchTest, ABranchOpenedByItsArrowAgainstALostCncIsOneCommand) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    FrmQelMain& w = run->window;
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    lose(GetParam());
    ASSERT_NO_FATAL_FAILURE(openBranch(input));
    QTest::qWait(50);

    EXPECT_EQ(run->prompt.requests().size(), 1u) << run->prompt.requests().back().text;
    EXPECT_LE(sim->journal().size(), 1u);
    QTreeWidgetItem* branch = foundation::ui::findNodeByKey(w.tvwFtp, key);
    ASSERT_NE(branch, nullptr);
    EXPECT_FALSE(branch->isExpanded());
    EXPECT_EQ(branch->childCount(), 1);
    EXPECT_EQ(w.sbarMain->panelText(1).toStdString(), "The communication line has already been disconnected.");
    EXPECT_FALSE(w.inputBlocked());
}

// A key and a click given through the server while the branch waits on a stalled CNC: the
// branch holds the window locked, so neither acts after its box (no second command, the PC
// tree where it was); given once it is over, both act.
class XBranchLockTest : public XBranchFixture {};

TEST_F(XBranchLockTest, InputGivenWhileABranchWaitsOnAStalledCncNeverActsAfterItsBox) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    FrmQelMain& w = run->window;
    // Two folders in the PC tree, one of them chosen.
    fs::create_directories(pcFolder + "/u");
    fs::create_directories(pcFolder + "/v");
    const auto [chosen, other] = addPcFolders(w, pcFolder);
    w.tvwSource->setCurrentItem(chosen);
    w.tvwSource->scrollToItem(other);
    QApplication::processEvents();
    const QPoint otherFolder = pcNodePoint(w, other);
    ASSERT_EQ(QApplication::widgetAt(otherFolder), w.tvwSource->viewport());
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    ServerMark mark;
    const auto window = static_cast<unsigned long>(w.winId());
    auto click = [&](test::XInput& x) { x.click(otherFolder.x(), otherFolder.y()); };
    auto key = [&](test::XInput& x) { x.key("F5"); };

    lose(Lost::Stalled);
    // The user's input, from a connection of its own, once the branch's request is held.
    std::atomic<bool> branchDone{false}, given{false}, givenBeforeTheEnd{false};
    std::thread user([&] {
        test::XInput x(xSession->display->name());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kXWaitMs);
        while (!branchDone && x.ok() && std::chrono::steady_clock::now() < until) {
            bool held = false;
            for (const cncsim::SessionInfo& si : sim->sessions()) held = held || si.held;
            if (held) {
                key(x);
                click(x);
                givenBeforeTheEnd = !branchDone;
                given = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    openBranch(input);
    branchDone = true;
    user.join();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(given) << "the branch's request was never held";
    ASSERT_TRUE(givenBeforeTheEnd);
    sim->clearFaults();

    // Everything given before has reached the window once a later mark has.
    ASSERT_TRUE(mark.passThrough(input, window));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(run->prompt.requests().size(), 1u) << run->prompt.requests().back().text;
    EXPECT_EQ(w.tvwSource->currentItem(), chosen) << "the click given during the branch acted after it";
    EXPECT_LE(sim->journal().size(), 1u) << "the key given during the branch acted after it";
    EXPECT_EQ(w.screenLock().depth(), 0);

    // Given now, the same input acts: the click chooses the folder, the refresh asks the CNC again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.tNodeClick->isActive(); }, kXWaitMs));
    QApplication::processEvents();
    click(input);
    ASSERT_TRUE(mark.passThrough(input, window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.tvwSource->currentItem() == other; }, kXWaitMs))
        << "the click given afterwards did not act";
    const std::size_t requests = sim->journal().size();
    key(input);
    ASSERT_TRUE(mark.passThrough(input, window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->journal().size() > requests; }, kXWaitMs))
        << "the key given afterwards did not act";
}

// The transfer dialog runs a download against a CNC whose reading of its setting for replacing
// programs is slow; the user's input comes through the server while that read blocks the window's
// thread. The dialog's Cancel (a click, or Esc) is taken as the read returns: nothing is asked
// after it (no question whether programs may be replaced, no program sent), and the dialog says
// the download was cancelled. A click on the main window given with it never acts.
struct DialogInput {
    const char* name;
    std::function<void(test::XInput&, const QPoint& cancel)> give;
};
void PrintTo(const DialogInput& c, std::ostream* out) { *out << c.name; }

const DialogInput kDialogInputs[] = {
    {"CancelClicked", [](test::XInput& x, const QPoint& cancel) { x.click(cancel.x(), cancel.y()); }},
    {"EscapePressed", [](test::XInput& x, const QPoint&) { x.key("Escape"); }},
};

class XDialogCancelTest : public XSimWindowTest, public ::testing::WithParamInterface<DialogInput> {};

TEST_P(XDialogCancelTest, ACancelGivenWhileACallBlocksIsTakenAsItReturnsAndNothingMoreIsAsked) {
    const DialogInput& c = GetParam();
    startSim(series41Cnc(1));
    // A download would ask first whether it may replace programs.
    sim->setParameter(3201, cncsim::Parameter::byte(4));
    const std::string pc = work() + "/pc";
    fs::create_directories(pc + "/u");
    fs::create_directories(pc + "/v");
    test::writeFile(pc + "/O0100.NC", "%\nO0100(FIRST)\nM30\n%\n");
    configure(machine(1, "M01", "KR41e", 1, sim->port()) + "[McnDisplay_001]\nStartupPcFolder=" + pc +
              "\nStartupDisplayDevice=1\n");

    ASSERT_NO_FATAL_FAILURE(showWindow(run));
    FrmQelMain& w = run->window;
    w.cmbSource->setCurrentIndex(w.cmbSource->findData(1));
    ASSERT_TRUE(w.session().gNcConnected) << ::testing::PrintToString(run->texts());
    ASSERT_NO_FATAL_FAILURE(tablesteps::selectRow(w.lvwFile, "O0100.NC"));
    // A folder of the PC tree beside the chosen one, for the click on the main window.
    const auto [chosen, other] = addPcFolders(w, pc);
    {
        const QSignalBlocker quiet(w.tvwSource);
        w.tvwSource->setCurrentItem(chosen);
    }
    w.tvwSource->scrollToItem(other);
    QApplication::processEvents();
    const QPoint otherFolder = pcNodePoint(w, other);
    ASSERT_EQ(QApplication::widgetAt(otherFolder), w.tvwSource->viewport());
    ASSERT_TRUE(run->prompt.requests().empty()) << run->prompt.requests().front().text;

    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    ServerMark mark;
    sim->clearJournal();
    // Held until the user's input is given (the latency only bounds it).
    sim->addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(cncsim::op::RdParam),
                   cncsim::FaultTrigger::nextN(1), kXWaitMs / 2});

    // The dialog runs in a loop of its own, where a timer looks for it: once it has the keyboard,
    // its Cancel's place is noted and OK pressed.
    QPointer<QWidget> dialog;
    std::atomic<bool> ready{false};
    // The Cancel's place within the dialog's window; the window's place is the server's, read as
    // the input is given (the window manager may still move a dialog it framed late).
    std::atomic<int> cancelX{0}, cancelY{0};
    std::atomic<unsigned long> dialogWindow{0};
    QTimer watch;
    QElapsedTimer since;
    since.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && since.elapsed() > kXWaitMs) {
            ADD_FAILURE() << "stuck in " << modal->objectName().toStdString();
            modal->close();
            return;
        }
        if (dialog || !modal || modal->objectName() != "frmComm") return;
        if (Keyboard::now().inputFocus != static_cast<uint32_t>(modal->winId())) return;
        dialog = modal;
        auto* cancel = modal->findChild<QPushButton*>("cmdCAN");
        const QPoint at = cancel->mapTo(modal, cancel->rect().center());
        cancelX = at.x();
        cancelY = at.y();
        dialogWindow = static_cast<unsigned long>(modal->winId());
        ready = true;
        QTimer::singleShot(0, modal->findChild<QPushButton*>("cmdOK"), &QPushButton::click);
    });
    watch.start(10);
    // The user's input, from a connection of its own, once the read is held back.
    std::atomic<bool> over{false}, given{false};
    std::thread user([&] {
        test::XInput x(xSession->display->name());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kXWaitMs);
        while (!over && x.ok() && std::chrono::steady_clock::now() < until) {
            bool held = false;
            for (const cncsim::SessionInfo& si : sim->sessions()) held = held || si.held;
            if (ready && held) {
                test::ScreenRect client, frame;
                if (!x.managerCaughtUp(kXWaitMs) || !x.placeOf(dialogWindow, client, frame)) return;
                c.give(x, QPoint(client.x + cancelX, client.y + cancelY));
                x.click(otherFolder.x(), otherFolder.y());
                x.sync();
                given = true;
                // The server has sent the input; the window's process reads it on a thread of
                // its own, which nothing outside it can watch, so the read stays held a moment.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sim->releaseHeld();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Communication > Download.
    w.menuItem("mnuCommSub", 0)->trigger();
    over = true;
    user.join();
    watch.stop();
    ASSERT_TRUE(given) << "the read was never held with the dialog up";
    EXPECT_TRUE(!dialog || !dialog->isVisible());

    std::vector<uint16_t> asked;
    for (const cncsim::JournalEntry& e : sim->journal()) asked.push_back(e.opcode);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), cncsim::op::RdParam), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), cncsim::op::DwnStart3), 0) << "a program was sent";
    EXPECT_EQ(sim->programNumbers(1), std::vector<int32_t>{});
    std::vector<std::string> boxes;
    for (const auto& r : run->prompt.requests()) boxes.push_back(r.text);
    EXPECT_EQ(boxes, std::vector<std::string>{"Download was canceled."});

    // Everything given before has reached the window once a later mark has.
    ASSERT_TRUE(mark.passThrough(input, static_cast<unsigned long>(w.winId())));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(w.tvwSource->currentItem(), chosen) << "the click on the main window acted";
}

INSTANTIATE_TEST_SUITE_P(RealInput, XDialogCancelTest, ::testing::ValuesIn(kDialogInputs),
                         [](const ::testing::TestParamInfo<DialogInput>& info) {
                             return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(LostCnc, XBranchTest, ::testing::Values(Lost::Killed, Lost::Stalled, Lost::Corrupt),
                         [](const ::testing::TestParamInfo<Lost>& info) {
                             return info.param == Lost::Killed    ? std::string("Killed")
                                    : info.param == Lost::Stalled ? std::string("Stalled")
                                                                  : std::string("Corrupt");
                         });

}  // namespace
}  // namespace qel::window::ui
