// The window on a real X display over a machine that starts on its data server (the loopback
// FTP server with a user and a password), its boxes real and answered through the server: F5
// in the CNC-side list with the server killed or stopped is one command, so one box, nothing
// sent to the server after the failure, at most one time-out spent under the wait pointer, and
// with the server back and the line connected again F5 lists. A close of the window given while
// the command waits or while its box is up starts no further attempt on the server, and the
// window closes.
#include "window/ui/frmqelmain.h"
#include "window/ftpconnection.h"
#include "busywatch.h"
#include "ncwindowfixture.h"
#include "xkeyboard.h"
#include "xsession.h"

#include "foundation/confio.h"
#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"
#include "ftp/ftpsession.h"
#include "platform/profile.h"

#include "testsupport/ftpserver.h"
#include "testsupport/processstate.h"
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The data server's time-outs the window's FTP clients run with in this test, short ones.
const ftp::FtpTimeouts kTimeouts{std::chrono::seconds(5), std::chrono::seconds(5),
                                 std::chrono::seconds(5)};
std::chrono::milliseconds longestTimeout() {
    return std::max({kTimeouts.connect, kTimeouts.reply, kTimeouts.stall});
}
// A command that spends at most one time-out is over within the longest and the margin of a
// loaded machine, half the shortest: one that spends two is not.
std::chrono::milliseconds oneTimeoutBound() {
    return longestTimeout() +
           std::min({kTimeouts.connect, kTimeouts.reply, kTimeouts.stall}) / 2 * test::kInstrumentedSlowdown;
}
// How long a command against a lost server is waited for before the test gives up on it: far
// more than the time-outs of every attempt the window could make.
int commandWaitMs() { return static_cast<int>(6 * longestTimeout().count()) + kXWaitMs; }

enum class Lost { Killed, Stopped };
const char* name(Lost how) { return how == Lost::Killed ? "Killed" : "Stopped"; }

xcb_atom_t atom(const std::string& name) {
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
}

// The window manager's requests to close a window, as the window's client reads them.
class CloseWatch : public QAbstractNativeEventFilter {
public:
    explicit CloseWatch(unsigned long window) : window_(window) {
        protocols_ = atom("WM_PROTOCOLS");
        delete_ = atom("WM_DELETE_WINDOW");
        qApp->installNativeEventFilter(this);
    }
    ~CloseWatch() override { qApp->removeNativeEventFilter(this); }
    std::atomic<int> requests{0};

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->window == window_ && client->type == protocols_ && client->data.data32[0] == delete_)
            ++requests;
        return false;
    }

private:
    const unsigned long window_;
    xcb_atom_t protocols_ = 0, delete_ = 0;
};

// When the window's client handled what the window manager asks of a window: its checks that
// the program answers, by their stamps (the client sends each back as it handles it; the
// manager titles a window whose answer does not come "[Not Responding]"), and the exposures
// of the window, which it paints.
class AnswerWatch : public QAbstractNativeEventFilter {
public:
    explicit AnswerWatch(unsigned long window) : window_(window) {
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        qApp->installNativeEventFilter(this);
    }
    ~AnswerWatch() override { qApp->removeNativeEventFilter(this); }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<const xcb_generic_event_t*>(message);
        const auto kind = event->response_type & 0x7f;
        if (kind == XCB_CLIENT_MESSAGE) {
            auto* client = static_cast<const xcb_client_message_event_t*>(message);
            if (client->window == window_ && client->type == protocols_ &&
                client->data.data32[0] == ping_)
                pings_.emplace(client->data.data32[1], Clock::now());
        } else if (kind == XCB_EXPOSE &&
                   static_cast<const xcb_expose_event_t*>(message)->window == window_) {
            exposures_.push_back(Clock::now());
        }
        return false;
    }
    // When the check of that stamp was handled; none when it was not.
    std::optional<Clock::time_point> ping(uint32_t stamp) const {
        const auto it = pings_.find(stamp);
        if (it == pings_.end()) return std::nullopt;
        return it->second;
    }
    // Whether an exposure was handled within the bound after the moment.
    bool exposedWithin(Clock::time_point from, std::chrono::milliseconds bound) const {
        return std::any_of(exposures_.begin(), exposures_.end(),
                           [&](Clock::time_point t) { return t >= from && t - from < bound; });
    }

private:
    const unsigned long window_;
    xcb_atom_t protocols_ = 0, ping_ = 0;
    std::map<uint32_t, Clock::time_point> pings_;
    std::vector<Clock::time_point> exposures_;
};

// Whether a key reached the application: its handler has returned once a wait of this loop
// sees it, the event having been delivered inside one of the wait's passes.
class KeySeen : public QObject {
public:
    explicit KeySeen(int key) : key_(key) { qApp->installEventFilter(this); }
    ~KeySeen() override { qApp->removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_)
            seen = true;
        return false;
    }

private:
    const int key_;
};

class XFtpLostFixture : public test::QelEnvTest {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        QelEnvTest::SetUp();
        makeWindowFolders(appData(), work(), dataFolder, appFolder);
        root = work() + "/ftproot";
        fs::create_directories(root + "/A");
        test::writeFile(root + "/P1.NC", "%\nO1\nM30\n%\n");
        commandLog = work() + "/commands.txt";
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_NO_FATAL_FAILURE(configure());
        if (openAtSetUp) {
            ASSERT_NO_FATAL_FAILURE(openWindow());
        }
    }
    void TearDown() override {
        if (!xSession->app) return;
        if (ftp && stopped) ftp->signal(SIGCONT);
        run.reset();
        ftp.reset();
        QelEnvTest::TearDown();
    }

    void startServer() {
        test::FtpServerOptions o;
        o.root = root;
        o.user = "op";
        o.password = "pw-Lost1";
        o.extraArgs = {"--command-log", commandLog};
        ftp = std::make_unique<test::FtpServer>(o);
    }

    // Machine 1 on its data server alone, where it starts; its password through the store.
    void configure() {
        const std::string pc = work() + "/pc";
        fs::create_directories(pc);
        writeDataServerMachine(dataFolder, appFolder, pc, ftp->port(), "op", "pw-Lost1");
    }

    // The window shown with the keyboard, machine 1 chosen: the CNC-side list shows the
    // server's folder and has the keyboard.
    void openWindow() {
        run = std::make_unique<RealBoxWindowRun>();
        ASSERT_EQ(run->loadToShow(), -1);
        FrmQelMain& w = run->window;
        ASSERT_TRUE(showActive(w));
        w.ftp().timeouts = kTimeouts;
        w.cmbSource->setCurrentIndex(w.cmbSource->findData(1));
        ASSERT_TRUE(w.ftpConnected());
        ASSERT_EQ(listed(), (std::vector<std::string>{"A", "P1.NC"}));
        busy = std::make_unique<BusyWatch>(run->ctx.busy);
        run->ctx.busy = busy.get();
        w.lvwNcFile->currentView()->setFocus();
        ASSERT_TRUE(keyboardOn(w));
        ASSERT_TRUE(w.lvwNcFile->currentView()->hasFocus());
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (int i = 0; i < run->window.lvwNcFile->itemCount(); ++i)
            out.push_back(run->window.lvwNcFile->text(i));
        std::sort(out.begin(), out.end());
        return out;
    }

    // The lines of the server's command log.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        std::istringstream in(test::fileExists(commandLog) ? test::readFile(commandLog) : "");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::vector<std::string> logSince(std::size_t from) const {
        std::vector<std::string> all = log();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    // The server lost as the case says; the log's length at that moment.
    std::size_t lose(Lost how) {
        const std::size_t at = log().size();
        if (how == Lost::Killed) {
            EXPECT_TRUE(ftp->takeDown());
        } else {
            ftp->signal(SIGSTOP);
            stopped = true;
        }
        return at;
    }
    // The server back: up again on its port, or let go on; it then takes (and logs) what
    // waited for it, so what is in the log a moment later is everything that reached it.
    void bringBack(Lost how) {
        if (how == Lost::Killed) {
            ASSERT_TRUE(ftp->bringUp());
        } else {
            ftp->signal(SIGCONT);
            stopped = false;
        }
        QTest::qWait(1500);
    }

    // F5 through the server; returns once the command it starts has ended: the window's key
    // handler has returned (this loop runs again) with at least `boxes` boxes answered, no box
    // up and the window unlocked. Then a moment for anything the command left to run.
    ::testing::AssertionResult refresh(test::XInput& input, User& user, std::size_t boxes) {
        FrmQelMain& w = run->window;
        const int before = user.answers;
        KeySeen f5(Qt::Key_F5);
        input.key("F5");
        const bool ended = QTest::qWaitFor(
            [&] {
                return f5.seen && user.answers >= before + static_cast<int>(boxes) &&
                       !QApplication::activeModalWidget() && w.screenLock().depth() == 0;
            },
            commandWaitMs());
        QTest::qWait(1000);
        if (ended) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the command did not end: " << user.answers - before
                                             << " boxes, lock depth " << w.screenLock().depth();
    }

    bool openAtSetUp = true;
    std::string dataFolder, appFolder, root, commandLog;
    std::unique_ptr<test::FtpServer> ftp;
    bool stopped = false;
    std::unique_ptr<RealBoxWindowRun> run;
    std::unique_ptr<BusyWatch> busy;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : ", ") + l;
    return "[" + out + "]";
}
long count(const std::vector<std::string>& lines, const std::string& what) {
    return std::count(lines.begin(), lines.end(), what);
}

// Whether the window's thread sleeps now: it waits on something, neither working nor waiting
// for a processor (which a loaded machine makes it do anywhere).
bool windowThreadSleeps() {
    const char s = test::processState(::getpid());
    return s == 'S' || s == 'D';
}

// Samples the busy cue from another thread while the command runs: from F5's reaching the
// window up to the first box's show, each moment the window's thread sleeps, which inside the
// command is a wait (the box's own wait for the user is none of the command's).
class CueSampler : public QObject {
public:
    explicit CueSampler(const BusyWatch& watch) : watch_(watch) {
        qApp->installEventFilter(this);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (counting_) {
                    // The cue read round the look, so that a wait ending in between counts.
                    const bool before = watch_.waiting();
                    const bool sleeps = windowThreadSleeps();
                    if (sleeps) {
                        ++samples_;
                        if (before || watch_.waiting()) ++busy_;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~CueSampler() override { end(); }
    void end() {
        qApp->removeEventFilter(this);
        counting_ = false;
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int samples() const { return samples_; }
    int busy() const { return busy_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5 &&
            !boxShown_)
            counting_ = true;
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) {
            boxShown_ = true;
            counting_ = false;
        }
        return false;
    }

private:
    const BusyWatch& watch_;
    bool boxShown_ = false;
    std::atomic<bool> stop_{false}, counting_{false};
    std::atomic<int> samples_{0}, busy_{0};
    std::thread thread_;
};

// What reached the server from the moment it was lost: on a killed one nothing (it is back
// only afterwards, so this is what came once it was); on a stopped one at most the goodbye of
// the session it had (sent as it is, waited for by nobody) and the command's one attempt to
// connect, which spends its one time-out, and nothing on that connection.
void expectNothingAfterTheFailure(Lost how, const std::vector<std::string>& after) {
    if (how == Lost::Killed) {
        EXPECT_TRUE(after.empty()) << joined(after);
        return;
    }
    EXPECT_LE(count(after, "CONNECT"), 1) << joined(after);
    EXPECT_LE(count(after, "QUIT"), 1) << joined(after);
    EXPECT_EQ(count(after, "CONNECT") + count(after, "QUIT"), static_cast<long>(after.size()))
        << joined(after);
}

class XFtpLostTest : public XFtpLostFixture, public ::testing::WithParamInterface<Lost> {
protected:
    // F5 with the server lost: one box, which the user answers through the display.
    void refreshLost(test::XInput& input, User& user) {
        FrmQelMain& w = run->window;
        std::unique_ptr<CueSampler> cue;
        Clock::time_point firstBox{};
        user.onBox = [&](QWidget*) {
            if (firstBox == Clock::time_point{}) firstBox = Clock::now();
            if (cue) cue->end();
            return true;
        };
        lostAt = lose(GetParam());
        cue = std::make_unique<CueSampler>(*busy);
        const auto start = Clock::now();
        ASSERT_TRUE(refresh(input, user, 1));
        cue->end();
        user.onBox = nullptr;
        const auto waited = firstBox - start;

        EXPECT_EQ(user.texts.size(), 1u) << joined(user.texts);
        EXPECT_EQ(user.stuck, 0);
        EXPECT_LT(waited, oneTimeoutBound())
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
            << " ms to the first box";
        if (GetParam() == Lost::Stopped) {
            // The wait on the stopped server is under the wait pointer.
            ASSERT_GT(cue->samples(), 0);
            // Nine in ten samples; a look may meet the thread as it goes into a wait or out.
            EXPECT_GE(cue->busy() * 10, cue->samples() * (10 - test::kInstrumentedSlowdown))
                << cue->busy() << " of " << cue->samples();
        }
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.inputBlocked());
    }
    std::size_t lostAt = 0;
};

TEST_P(XFtpLostTest, F5AgainstALostDataServerEndsInOneBoxAndSendsItNothingMore) {
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    ASSERT_NO_FATAL_FAILURE(refreshLost(input, user));
    ASSERT_NO_FATAL_FAILURE(bringBack(GetParam()));
    expectNothingAfterTheFailure(GetParam(), logSince(lostAt));
}

// The failed command left the line disconnected, as the status bar says, and a refresh lists
// only an open line: with the server back the user connects again, and F5 asks the server
// and lists, no box.
TEST_P(XFtpLostTest, WithTheServerBackAndTheLineConnectedAgainF5Lists) {
    FrmQelMain& w = run->window;
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    ASSERT_NO_FATAL_FAILURE(refreshLost(input, user));
    ASSERT_NO_FATAL_FAILURE(bringBack(GetParam()));
    user.texts.clear();
    if (!w.ftpConnected()) w.mnuCommSub_Click(30);
    ASSERT_TRUE(w.ftpConnected());
    w.lvwNcFile->clearItems();
    w.lvwNcFile->currentView()->setFocus();
    ASSERT_TRUE(keyboardOn(w));
    const std::size_t before = log().size();
    ASSERT_TRUE(refresh(input, user, 0));
    EXPECT_TRUE(user.texts.empty()) << joined(user.texts);
    EXPECT_GE(count(logSince(before), "LIST"), 1) << joined(logSince(before));
    EXPECT_EQ(listed(), (std::vector<std::string>{"A", "P1.NC"}));
}

INSTANTIATE_TEST_SUITE_P(DataServer, XFtpLostTest, ::testing::Values(Lost::Killed, Lost::Stopped),
                         [](const ::testing::TestParamInfo<Lost>& info) { return name(info.param); });

// How soon the window handles what the window manager or the user asks while a call waits.
constexpr std::chrono::milliseconds kAnswerBound{500};

using XFtpWaitTest = XFtpLostFixture;

// While F5 waits on the stopped server (a time-out long), the window answers the window
// manager's checks that it still runs and paints its exposures, each within half a second,
// and the command still ends in its one box.
TEST_F(XFtpWaitTest, TheWindowAnswersTheWindowManagerAndPaintsWhileACommandWaits) {
    FrmQelMain& w = run->window;
    const auto window = static_cast<unsigned long>(w.winId());
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    const AnswerWatch answers(window);
    const std::size_t lostAt = lose(Lost::Stopped);
    // From a connection of its own, as the window manager would, while the command waits.
    struct Asked {
        uint32_t stamp;
        Clock::time_point at;
    };
    std::vector<Asked> asked;
    std::atomic<bool> done{false};
    std::thread manager([&] {
        test::XInput x(xSession->display->name());
        const auto until = Clock::now() + std::chrono::milliseconds(commandWaitMs());
        uint32_t stamp = 0;
        while (!done && x.ok() && Clock::now() < until) {
            if (!busy->waiting()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            asked.push_back({++stamp, Clock::now()});
            x.ping(window, stamp);
            x.expose(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
    });
    const bool ended = refresh(input, user, 1);
    done = true;
    manager.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(user.texts.size(), 1u) << joined(user.texts);
    // The wait lasts a time-out: several checks fell into it.
    EXPECT_GE(asked.size(), 4u);
    for (const Asked& a : asked) {
        const std::optional<Clock::time_point> handled = answers.ping(a.stamp);
        ASSERT_TRUE(handled.has_value()) << "check " << a.stamp << " never answered";
        EXPECT_LT(*handled - a.at, kAnswerBound)
            << "check " << a.stamp << " answered after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(*handled - a.at).count() << " ms";
        EXPECT_TRUE(answers.exposedWithin(a.at, kAnswerBound))
            << "exposure " << a.stamp << " not painted";
    }
    ASSERT_NO_FATAL_FAILURE(bringBack(Lost::Stopped));
    expectNothingAfterTheFailure(Lost::Stopped, logSince(lostAt));
}

// A close of the window given through the display while F5 waits on the stopped server, or
// while the command's box is up: the command's box (if it still comes) goes by itself, and the
// window closes once the command is over. A close given while it waits ends the wait within
// half a second; the server, resumed right then (long before the time-out), gets nothing more.
enum class When { Waiting, OnTheBox };
struct CloseCase {
    const char* name;
    Lost lost;
    When when;
    bool altF4;  // else the window manager's close
};
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

const CloseCase kCloseCases[] = {
    {"StoppedAltF4WhileWaiting", Lost::Stopped, When::Waiting, true},
    {"StoppedCloseWhileWaiting", Lost::Stopped, When::Waiting, false},
    {"StoppedCloseOnTheBox", Lost::Stopped, When::OnTheBox, false},
    {"KilledCloseOnTheBox", Lost::Killed, When::OnTheBox, false},
};

class XFtpLostCloseTest : public XFtpLostFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(XFtpLostCloseTest, ACloseGivenDuringTheCommandStartsNoFurtherAttemptAndTheWindowCloses) {
    const CloseCase& c = GetParam();
    FrmQelMain& w = run->window;
    const auto window = static_cast<unsigned long>(w.winId());
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    CloseWatch closes(window);
    User user(input);
    auto close = [&](test::XInput& x) {
        if (c.altF4)
            x.key("F4", {"Alt_L"});
        else
            x.closeByWindowManager(window);
    };
    // A box is never answered: the close given before it, or on it, is the user's answer.
    user.onBox = [&](QWidget* box) {
        if (c.when == When::OnTheBox && closes.requests == 0) {
            close(input);
            EXPECT_TRUE(QTest::qWaitFor([&] { return closes.requests > 0; }, kXWaitMs));
        }
        const QPointer<QWidget> shown(box);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, kXWaitMs))
            << "the box stays after the close";
        return false;
    };

    const std::size_t lostAt = lose(c.lost);
    // While waiting: from a connection of its own, once the command has waited a while; then
    // the server goes on as soon as the wait is over (or would go on, long before its time-out).
    std::atomic<bool> done{false}, given{false};
    Clock::time_point closedAt{}, waitEnded{};
    std::thread closer;
    if (c.when == When::Waiting) {
        closer = std::thread([&] {
            test::XInput x(xSession->display->name());
            const auto until = Clock::now() + std::chrono::milliseconds(commandWaitMs());
            while (!done && x.ok() && Clock::now() < until) {
                if (busy->waiting()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    if (done || !busy->waiting()) continue;
                    close(x);
                    closedAt = Clock::now();
                    given = true;
                    while (busy->waiting() && Clock::now() - closedAt < std::chrono::seconds(3))
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    waitEnded = Clock::now();
                    ftp->signal(SIGCONT);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    const bool ended = refresh(input, user, c.when == When::OnTheBox ? 1 : 0);
    done = true;
    if (closer.joinable()) closer.join();
    ASSERT_TRUE(ended);
    if (c.when == When::Waiting) {
        ASSERT_TRUE(given) << "the command never waited";
        EXPECT_LT(waitEnded - closedAt, kAnswerBound)
            << "the wait ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waitEnded - closedAt).count()
            << " ms after the close";
    }
    EXPECT_GT(closes.requests, 0) << "the close never reached the window";
    EXPECT_LE(user.texts.size(), 1u) << joined(user.texts);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, kXWaitMs)) << "the window stays open";

    ASSERT_NO_FATAL_FAILURE(bringBack(c.lost));
    const std::vector<std::string> after = logSince(lostAt);
    expectNothingAfterTheFailure(c.lost, after);
    EXPECT_EQ(count(after, "USER"), 0) << joined(after);
}

INSTANTIATE_TEST_SUITE_P(DataServer, XFtpLostCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return info.param.name;
                         });

// Machine 1 starts on its data server, which is lost: a close given through the window
// manager while the start waits on the stopped server ends the wait within half a second, and
// one given on the box of the killed server's failure takes the box away; either way the
// window closes once the start is over, and the server, resumed right then or started again,
// gets nothing more than the connection it had taken.
class XFtpStartTest : public XFtpLostFixture, public ::testing::WithParamInterface<Lost> {
protected:
    XFtpStartTest() { openAtSetUp = false; }
};

TEST_P(XFtpStartTest, ACloseGivenWhileTheStartListsALostServerClosesTheWindow) {
    const Lost how = GetParam();
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    const std::size_t lostAt = lose(how);
    run = std::make_unique<RealBoxWindowRun>();
    FrmQelMain& w = run->window;
    w.setObjectName("window");
    w.commandLine = "/OPENCOMM=1,1";
    w.ftp().timeouts = kTimeouts;
    busy = std::make_unique<BusyWatch>(run->ctx.busy);
    run->ctx.busy = busy.get();
    // On the box: not answered, the close is the user's answer.
    bool onBox = false;
    user.onBox = [&](QWidget* box) {
        onBox = true;
        input.closeByWindowManager(static_cast<unsigned long>(w.winId()));
        const QPointer<QWidget> shown(box);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, kXWaitMs))
            << "the box stays after the close";
        return false;
    };
    // While waiting: from a connection of its own, once the start has waited a while (the
    // window was shown before the start's listing began); the server goes on right after.
    std::atomic<bool> done{false};
    Clock::time_point closedAt{}, waitEnded{};
    std::thread closer;
    if (how == Lost::Stopped) {
        closer = std::thread([&] {
            test::XInput x(xSession->display->name());
            const auto until = Clock::now() + std::chrono::milliseconds(commandWaitMs());
            while (!done && x.ok() && Clock::now() < until) {
                if (!busy->waiting()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (!busy->waiting()) continue;
                x.closeByWindowManager(static_cast<unsigned long>(w.internalWinId()));
                closedAt = Clock::now();
                while (busy->waiting() && Clock::now() - closedAt < std::chrono::seconds(3))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                waitEnded = Clock::now();
                ftp->signal(SIGCONT);
                return;
            }
        });
    }
    const int loaded = run->load();
    done = true;
    if (closer.joinable()) closer.join();
    EXPECT_EQ(loaded, -1);
    if (how == Lost::Stopped) {
        ASSERT_NE(closedAt, Clock::time_point{}) << "the start never waited";
        EXPECT_LT(waitEnded - closedAt, kAnswerBound)
            << "the wait ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waitEnded - closedAt).count()
            << " ms after the close";
        EXPECT_TRUE(user.texts.empty()) << joined(user.texts);
    } else {
        EXPECT_TRUE(onBox) << "no box";
        EXPECT_EQ(user.texts.size(), 1u) << joined(user.texts);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, kXWaitMs)) << "the window stays open";
    user.onBox = nullptr;
    ASSERT_NO_FATAL_FAILURE(bringBack(how));
    const std::vector<std::string> after = logSince(lostAt);
    EXPECT_LE(count(after, "CONNECT"), 1) << joined(after);
    EXPECT_EQ(count(after, "CONNECT"), static_cast<long>(after.size())) << joined(after);
}

INSTANTIATE_TEST_SUITE_P(DataServer, XFtpStartTest, ::testing::Values(Lost::Killed, Lost::Stopped),
                         [](const ::testing::TestParamInfo<Lost>& info) { return name(info.param); });

}  // namespace
}  // namespace qel::window::ui
