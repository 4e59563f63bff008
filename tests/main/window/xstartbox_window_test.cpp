// QelMain as the user runs it (the tests' build with the program's own boxes, a process of its
// own), started again and again on one X display of the smallest screen with a window manager,
// each start with a box to show: a CNC that refuses the connection, and the data server's notes
// of the journal at the connection's start, at the program's start or from the tool button after
// it. Each box stays on the screen until the user answers it, whatever the display's earlier starts
// left there, and whatever the user types meanwhile for another program, and the answer reaches the
// program.
#include "foundation/confio.h"
#include "foundation/promptservice.h"
#include "platform/profile.h"
#include "platform/tempfiles.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "commtest/commfixture.h"
#include "support.h"
#include "testsupport/ftpserver.h"
#include "testsupport/loopbackport.h"
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::test::readFile;
using qel::test::writeFile;

// A loaded machine (a CI run with every test at once) can take seconds to start a program.
constexpr int kStartWaitMs = 30000;
// How long the window manager is given to carry out what it was given.
constexpr int kManagerBound = 5000;
constexpr int kEndWaitMs = 30000;
// Starts in a row on the one display, each meeting what the earlier ones left there.
constexpr int kStarts = 10;
// Starts through which the user types for another program.
constexpr int kTypedStarts = 3;
// Keys of that typing that reach a start's box before the typing stops.
constexpr int kKeysIntoTheBox = 20;

// What each start has to show.
enum class Road {
    CncRefused,       // the start machine's CNC refuses the connection
    DataServerNotes,  // the data server shown at the start, the journal holding records it tells of
    ToolButton,       // the start on a CNC that answers; once the window is up the data server is
                      // opened by its tool button, the journal holding records it tells of
};

std::string name(Road road) {
    const char* names[] = {"CncRefused", "DataServerNotes", "ToolButton"};
    return names[static_cast<int>(road)];
}
void PrintTo(Road road, std::ostream* os) { *os << name(road); }

// A user typing lines of words as fast as users type, the server keeping the pace: what is typed is
// given to the server ahead of its time, so that this process, however slow, never makes the typing
// pause.
class Typist {
public:
    explicit Typist(test::XInput& input) : input_(input), start_(Clock::now()) {}
    ~Typist() { input_.sync(); }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    // The typing given to the server up to a while from now.
    void keepOn() {
        const auto due =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_) + kAhead;
        for (; typed_ * kEvery < due; ++typed_)
            input_.keyLater(kKeys[typed_ % std::size(kKeys)], (kEvery - kHold).count(), kHold.count());
    }
    // Returns once the server has typed everything given to it.
    void stop() { input_.sync(); }

private:
    static constexpr const char* kKeys[] = {"t", "o", "o", "l", "space", "c",
                                            "h", "a", "n", "g", "e",     "Return"};
    static constexpr std::chrono::milliseconds kEvery{30}, kHold{12}, kAhead{1500};

    test::XInput& input_;
    const Clock::time_point start_;
    long typed_ = 0;
};

class XStartBoxTest : public test::QelEnvTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        std::string reason;
        display = test::XDisplay::start(true, reason, "800x500");
        if (!display && reason.find("is not installed") != std::string::npos) GTEST_SKIP() << reason;
        ASSERT_TRUE(display) << reason;

        const std::string data = appData() + "/Varda/Qelport";
        comm::test::installMessageFiles(data);
        fs::create_directories(data + "/Setting");
        appFolder = work() + "/app";
        fs::create_directories(appFolder + "/Log");
        const std::string pc = work() + "/pc";
        fs::create_directories(pc);
        fs::create_directories(work() + "/bin");
        fs::copy_file(test::binaryFolder() + "/qelmain_testbuild", work() + "/bin/QelMain");

        // The tool button's road starts on a CNC that answers.
        int cncPort = refusing.port();
        if (GetParam() == Road::ToolButton) {
            cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
            sim = std::make_unique<cncsim::Sim>(setup.config);
            cncsim::applySetup(*sim, setup);
            cncPort = sim->start();
        }
        const bool server = GetParam() != Road::CncRefused;
        const bool startsOnServer = GetParam() == Road::DataServerNotes;
        if (server) {
            fs::create_directories(work() + "/served/NC");
            test::FtpServerOptions options;
            options.root = work() + "/served";
            options.user = "op";
            options.password = "pw";
            ftp = std::make_unique<test::FtpServer>(options);
        }
        writeFile(
            data + "/Setting/QelConfig.txt",
            "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n"
                "001=Series 64e@KR64e@64\n[McnInfo_001]\nMcnName=Lathe\nCncType=KR64e\nControlPath=1\n"
                "[McnDisplay_001]\nStartupPcFolder=" +
                pc + "\nStartupDisplayDevice=" + (startsOnServer ? "2" : "1") +
                "\n[McnLkComm_001]\nEnable=" + (startsOnServer ? "0" : "1") +
                "\nEthernetType=1\nNodeName=127.0.0.1\nTcpPortNo=" + std::to_string(cncPort) +
                "\nTimeOut=5\nOnumDigits=8\nDataFolderName=[DATA]\n" +
                (server ? "" : "[McnFtpComm_001]\nEnable=0\n"));
        profile::clearCache();
        if (server) {
            ASSERT_NO_FATAL_FAILURE(storeDataServer());
        }
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            test::waitExit(pid);
        }
        ftp.reset();
        if (sim) sim->stop();
        display.reset();
        QelEnvTest::TearDown();
    }

    // The data server's login stored as the configuration program stores it.
    void storeDataServer() {
        foundation::ScriptedResponder quiet;
        foundation::clsConfIO io(quiet);
        ASSERT_EQ(io.mInitialize(), 0);
        foundation::clsConfIO_Mcn rec;
        rec.McnNo = 1;
        ASSERT_EQ(io.mGetMcnData(rec), 0);
        rec.McnFtpComm.Enable = 1;
        rec.McnFtpComm.NodeName = "127.0.0.1";
        rec.McnFtpComm.Username = "op";
        rec.McnFtpComm.Password = "pw";
        rec.McnFtpComm.FtpPortNo = ftp->port();
        ASSERT_EQ(io.mSetMcnData(rec), 0);
        io.mTerminate();
        profile::clearCache();
    }

    // Downloads to the data server an earlier process recorded and never ended: the next start
    // at the server tells of them in its box, and sets them aside.
    void leaveRecords() {
        const std::string site = "ftp\n127.0.0.1\n" + std::to_string(ftp->port()) + "\nop";
        const int rc = test::runInChild([&] {
            for (int i = 0; i < 2; ++i)
                if (tempfiles::recordElsewhere(site, "temporary\n/NC/" + std::string(100, 'P') + "/O" +
                                                         std::to_string(1000 + i) + ".NC\n/NC/O0001.NC")
                        .empty())
                    return 1;
            return 0;
        });
        ASSERT_EQ(rc, 0);
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // The first recorded line from index on that starts with one of the prefixes, waited for.
    std::string awaitLine(std::size_t& index, std::initializer_list<const char*> prefixes, int boundMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            const std::vector<std::string> lines = recorded();
            for (; index < lines.size(); ++index)
                for (const char* prefix : prefixes)
                    if (lines[index].rfind(prefix, 0) == 0) return lines[index++];
            if (Clock::now() >= end) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits until the box takes input (its last word on that, from index on, is that it does).
    bool awaitArmed(std::size_t index, const std::string& box, int boundMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
        for (bool armed = false;;) {
            const std::vector<std::string> lines = recorded();
            for (; index < lines.size(); ++index) {
                if (lines[index] == "armed\t" + box) armed = true;
                if (lines[index] == "disarmed\t" + box) armed = false;
            }
            if (armed) return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Each box the program shows until the line stop is recorded (the first box alone where there
    // is none) stays on the screen until the test answers it by a key, and the answer reaches the
    // program; the number of boxes.
    int answerBoxesUntil(std::size_t& at, const char* stop, int n, test::XInput& input) {
        int boxes = 0;
        for (;;) {
            if (!stop && boxes == 1) return boxes;
            const std::string line = awaitLine(at, {"box\t", stop ? stop : "box\t"}, kStartWaitMs);
            EXPECT_FALSE(line.empty()) << "start " << n << ": neither a box nor " << stop << " came\n"
                                       << readFile(record);
            if (line.empty() || line.rfind("box\t", 0) != 0) return boxes;
            ++boxes;
            const unsigned long box = std::stoul(line.substr(4, line.find('\t', 4) - 4));
            // Mapped by the manager, and still there once the manager has carried out everything it
            // was given meanwhile, the program's box still waiting for its answer.
            test::ScreenRect client, frame;
            const auto end = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
            bool shows = false;
            std::size_t look = at;
            while (!(shows = input.placeOf(box, client, frame)) && Clock::now() < end &&
                   awaitLine(look, {"answered", "unanswered"}, 0).empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(shows) << "start " << n << ": box " << boxes << " never showed\n"
                               << readFile(record);
            EXPECT_TRUE(input.managerCaughtUp(kManagerBound));
            // A picture of the first start's first box, to be looked at.
            if (n == 1 && boxes == 1) {
                input.sendMark(box, "QEL_TEST_SHOT", 1);
                std::size_t shot = at;
                EXPECT_FALSE(awaitLine(shot, {"shot"}, kStartWaitMs).empty()) << readFile(record);
            }
            look = at;
            EXPECT_TRUE(input.placeOf(box, client, frame) &&
                        awaitLine(look, {"answered", "unanswered"}, 0).empty())
                << "start " << n << ": box " << boxes << " was withdrawn unanswered\n"
                << readFile(record);
            EXPECT_TRUE(awaitArmed(at, std::to_string(box), kStartWaitMs))
                << "start " << n << ": box " << boxes << " takes no input\n"
                << readFile(record);
            input.key("Return");
            const std::string answer = awaitLine(at, {"answered", "unanswered"}, kStartWaitMs);
            EXPECT_EQ(answer, "answered\t" + std::to_string(foundation::kResultOk))
                << "start " << n << ": box " << boxes << "\n"
                << readFile(record);
            if (answer.empty()) return boxes;
        }
    }

    // Starts the program on the case's road, its record of start n.
    void spawnStart(int n) {
        record = work() + "/record" + std::to_string(n) + ".txt";
        const Road road = GetParam();
        if (road != Road::CncRefused) {
            ASSERT_NO_FATAL_FAILURE(leaveRecords());
        }
        std::map<std::string, std::string> env{
            {"DISPLAY", display->name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QT_QPA_PLATFORMTHEME", ""},
            {"QT_IM_MODULE", ""},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"LC_ALL", "C.UTF-8"},
            {"LD_LIBRARY_PATH", test::binaryFolder()},
            {"QEL_TEST_RECORD", record},
            {"QEL_TEST_PROMPT", "qt"},
            {"QEL_TEST_INSTANCE_SCOPE", foundation::test::uniqueScope()},
            {"QEL_TEST_TRANSFER", "library"}};
        if (road == Road::ToolButton) env["QEL_TEST_TOOLBUTTON"] = "CONN_DS";
        fs::create_directories(QEL_TEST_OUTPUT_DIR);
        env["QEL_TEST_SHOTS"] = std::string(QEL_TEST_OUTPUT_DIR) + "/xstartbox_" + name(road);
        pid = test::spawn({work() + "/bin/QelMain", "/OPENCOMM=1,1"}, env, {work() + "/output.txt"});
    }

    // The data server opened by its tool button once the window is up.
    void pressToolButton(test::XInput& input) {
        std::size_t look = 0;
        const std::string button = awaitLine(look, {"toolbutton\t"}, 0);
        ASSERT_NE(button.find("\tenabled"), std::string::npos) << readFile(record);
        std::istringstream place(button.substr(button.find('\t') + 1));
        int x = 0, y = 0;
        place >> x >> y;
        ASSERT_TRUE(input.managerCaughtUp(kManagerBound));
        input.click(x, y);
    }

    // One start on the case's road: each box stays until it is answered. The window, once up, is
    // closed by a stop signal.
    void startOnce(int n) {
        ASSERT_NO_FATAL_FAILURE(spawnStart(n));
        const Road road = GetParam();
        test::XInput input(display->name());
        ASSERT_TRUE(input.ok());
        std::size_t at = 0;
        int boxes = answerBoxesUntil(at, "shown", n, input);
        if (road == Road::ToolButton) {
            ASSERT_NO_FATAL_FAILURE(pressToolButton(input));
            boxes = answerBoxesUntil(at, nullptr, n, input);
        }
        if (::testing::Test::HasFailure()) return;
        EXPECT_EQ(boxes, 1) << "start " << n << "\n" << readFile(record);
        // Not even for a moment: a box shown again after it went without its answer was withdrawn.
        for (const std::string& line : recorded())
            EXPECT_NE(line.rfind("hidden\t", 0), 0u)
                << "start " << n << ": a box was withdrawn unanswered\n"
                << readFile(record);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        const int rc = test::waitExitWithin(pid, kEndWaitMs);
        pid = -1;
        ASSERT_EQ(rc, 0) << "start " << n << " did not end\n" << readFile(record);
    }

    std::unique_ptr<test::XDisplay> display;
    test::RefusingPort refusing;
    std::unique_ptr<test::FtpServer> ftp;
    std::unique_ptr<cncsim::Sim> sim;
    std::string appFolder, record;
    pid_t pid = -1;
};

TEST_P(XStartBoxTest, EveryStartsBoxStaysUntilItIsAnswered) {
    for (int n = 1; n <= kStarts; ++n) ASSERT_NO_FATAL_FAILURE(startOnce(n));
}

// A stop signal while the box is minimised (its title bar's minimise: the window that had the
// keyboard before it never gets it back) ends the program at once, the box taken away unanswered.
TEST_P(XStartBoxTest, AStopUnderAMinimisedBoxEndsTheProgramAtOnce) {
    ASSERT_NO_FATAL_FAILURE(spawnStart(1));
    test::XInput input(display->name());
    ASSERT_TRUE(input.ok());
    std::size_t at = 0;
    if (GetParam() == Road::ToolButton) {
        ASSERT_FALSE(awaitLine(at, {"shown"}, kStartWaitMs).empty()) << readFile(record);
        ASSERT_NO_FATAL_FAILURE(pressToolButton(input));
    }
    const std::string line = awaitLine(at, {"box\t"}, kStartWaitMs);
    ASSERT_FALSE(line.empty()) << readFile(record);
    const unsigned long box = std::stoul(line.substr(4, line.find('\t', 4) - 4));
    test::ScreenRect client, frame;
    const auto end = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (!input.placeOf(box, client, frame) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Minimised again where the program's own request to have it shown, late on a busy machine,
    // reached the window manager after the user's minimise.
    bool minimised = false;
    while (!minimised && Clock::now() < end) {
        ASSERT_TRUE(input.managerCaughtUp(kManagerBound));
        input.minimizeByWindowManager(box);
        ASSERT_TRUE(input.managerCaughtUp(kManagerBound));
        minimised = !input.placeOf(box, client, frame);
    }
    ASSERT_TRUE(minimised) << "not minimised";

    const auto given = Clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const int rc = test::waitExitWithin(pid, kEndWaitMs);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - given);
    pid = -1;
    EXPECT_EQ(rc, 0) << readFile(record);
    // The end itself takes a small part of this; the keyboard's wait alone would take 5 s.
    EXPECT_LT(took, std::chrono::milliseconds(2000) * test::kInstrumentedSlowdown) << readFile(record);
    std::size_t look = at;
    EXPECT_EQ(awaitLine(look, {"answered", "unanswered"}, 0), "unanswered") << readFile(record);
}

// A key held down since before the box came (Return, which answers a box) answers nothing however
// often the server repeats it: the box stays until the key is let go and pressed again.
TEST_P(XStartBoxTest, AKeyHeldDownSinceBeforeTheBoxDoesNotAnswerIt) {
    if (GetParam() == Road::ToolButton) GTEST_SKIP() << "the tool button's click needs the key let go";
    test::XInput input(display->name());
    ASSERT_TRUE(input.ok());
    test::XHeldKey held(input, "Return");
    ASSERT_NO_FATAL_FAILURE(spawnStart(1));
    std::size_t at = 0;
    std::size_t look = 0;
    const std::string line = awaitLine(look, {"box\t"}, kStartWaitMs);
    ASSERT_FALSE(line.empty()) << readFile(record);
    const std::string box = line.substr(4, line.find('\t', 4) - 4);
    // Repeats of the held key reach the box's window, or the box goes.
    const std::string repeat = "key\t" + box + "\trepeat";
    int repeats = 0;
    std::string ended;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
         repeats < 3 && ended.empty() && Clock::now() < end;) {
        ended = awaitLine(look, {"answered", "unanswered", "hidden\t", repeat.c_str()}, 50);
        if (ended.rfind("key\t", 0) == 0) {
            ++repeats;
            ended.clear();
        }
    }
    ASSERT_EQ(ended, "") << "the held key answered the box\n" << readFile(record);
    ASSERT_EQ(repeats, 3) << readFile(record);
    test::ScreenRect client, frame;
    EXPECT_TRUE(input.placeOf(std::stoul(box), client, frame)) << readFile(record);
    // A repeat that comes as a release and a press of their own times (the window system's repeats
    // are told as such only when both have come): the key is still down, and the box stays. Each
    // request the program makes before its screenshot has reached the server after it.
    input.sendKey(std::stoul(box), "Return", false, 1000);
    input.sendKey(std::stoul(box), "Return", true, 1001);
    input.sendMark(std::stoul(box), "QEL_TEST_SHOT", 2);
    ASSERT_FALSE(awaitLine(look, {"shot"}, kStartWaitMs).empty()) << readFile(record);
    EXPECT_TRUE(input.placeOf(std::stoul(box), client, frame))
        << "a repeat told as a press answered the box\n"
        << readFile(record);
    // Let go, then pressed: answered.
    held.letGo();
    EXPECT_EQ(answerBoxesUntil(at, "shown", 1, input), 1) << readFile(record);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(test::waitExitWithin(pid, kEndWaitMs), 0) << readFile(record);
    pid = -1;
}

// A key held down since before the start, repeating into the box, and let go while another program
// has the keyboard, is let go for the box too: once the box has the keyboard back and takes input
// again, the first press of that key answers it.
TEST_P(XStartBoxTest, AKeyLetGoWhileAnotherProgramHasTheKeyboardIsLetGoForTheBox) {
    if (GetParam() == Road::ToolButton) GTEST_SKIP() << "the tool button's click needs the key let go";
    test::XInput input(display->name());
    ASSERT_TRUE(input.ok());
    test::XOtherProgram other(display->name(), 700, 420, true);
    ASSERT_TRUE(other.ok());
    test::XHeldKey held(input, "Return");
    ASSERT_NO_FATAL_FAILURE(spawnStart(1));
    std::size_t at = 0;
    const std::string line = awaitLine(at, {"box\t"}, kStartWaitMs);
    ASSERT_FALSE(line.empty()) << readFile(record);
    const std::string box = line.substr(4, line.find('\t', 4) - 4);
    const std::string key = "key\t" + box + "\t";
    ASSERT_FALSE(awaitLine(at, {key.c_str()}, kStartWaitMs).empty())
        << "the held key does not reach the box\n"
        << readFile(record);
    other.activate(other.id());
    const auto end = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (!other.hasKeyboard() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(other.hasKeyboard());
    held.letGo();
    std::size_t back = recorded().size();
    other.activate(std::stoul(box));
    const std::string keyboard = "keyboard\t" + box;
    ASSERT_FALSE(awaitLine(back, {keyboard.c_str()}, kStartWaitMs).empty()) << readFile(record);
    ASSERT_TRUE(awaitArmed(back, box, kStartWaitMs)) << readFile(record);
    input.key("Return");
    std::size_t look = back;
    EXPECT_EQ(awaitLine(look, {"answered", "unanswered"}, kStartWaitMs),
              "answered\t" + std::to_string(foundation::kResultOk))
        << "the first press did not answer the box\n"
        << readFile(record);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(test::waitExitWithin(pid, kEndWaitMs), 0) << readFile(record);
    pid = -1;
}

// Typing meant for another program's window that goes on through the start (lines of words ending in
// Return), wherever the keyboard goes meanwhile, answers none of the start's boxes: the box stays
// through the typing, and a Return typed once it stopped (and the box takes input) answers it.
TEST_P(XStartBoxTest, TypingForAnotherProgramThroughTheStartAnswersNoBox) {
    if (GetParam() == Road::ToolButton) GTEST_SKIP() << "the tool button's box comes after a click";
    test::XInput input(display->name());
    ASSERT_TRUE(input.ok());
    test::XOtherProgram editor(display->name(), 700, 420, true);
    ASSERT_TRUE(editor.ok());
    for (int n = 1; n <= kTypedStarts; ++n) {
        SCOPED_TRACE("start " + std::to_string(n));
        editor.activate(editor.id());
        const auto bound = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
        while (!editor.hasKeyboard() && Clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(editor.hasKeyboard());
        std::string box, ended;
        {
            Typist typist(input);
            typist.keepOn();
            ASSERT_NO_FATAL_FAILURE(spawnStart(n));
            std::size_t look = 0;
            int keys = 0;
            while (ended.empty() && keys < kKeysIntoTheBox && Clock::now() < bound) {
                typist.keepOn();
                const std::string line =
                    awaitLine(look, {"box\t", "key\t", "answered", "unanswered", "hidden\t"}, 10);
                if (line.rfind("box\t", 0) == 0 && box.empty())
                    box = line.substr(4, line.find('\t', 4) - 4);
                else if (!box.empty() && line.rfind("key\t" + box + "\t", 0) == 0)
                    ++keys;
                else if (line.rfind("key\t", 0) != 0 && line.rfind("box\t", 0) != 0)
                    ended = line;
            }
            ASSERT_EQ(ended, "") << "the typing answered the box\n" << readFile(record);
            ASSERT_FALSE(box.empty()) << "no box came\n" << readFile(record);
            ASSERT_EQ(keys, kKeysIntoTheBox) << "the typing did not reach the box\n" << readFile(record);
            typist.stop();
        }
        std::size_t look = 0;
        EXPECT_EQ(awaitLine(look, {"answered", "unanswered", "hidden\t"}, 0), "")
            << "the typing answered the box\n"
            << readFile(record);
        test::ScreenRect client, frame;
        EXPECT_TRUE(input.placeOf(std::stoul(box), client, frame)) << readFile(record);
        look = 0;
        EXPECT_TRUE(awaitArmed(look, box, kStartWaitMs)) << readFile(record);
        input.key("Return");
        EXPECT_EQ(awaitLine(look, {"answered", "unanswered"}, kStartWaitMs),
                  "answered\t" + std::to_string(foundation::kResultOk))
            << readFile(record);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(test::waitExitWithin(pid, kEndWaitMs), 0) << readFile(record);
        pid = -1;
    }
}

// A box of the data server's notes that a stop signal took away is not lost with it: the next start
// at that server tells those notes too, under a heading that says an earlier connection did not,
// and once the user has answered them they are told no more.
TEST_P(XStartBoxTest, NotesOfABoxAStopTookAwayAreToldAtTheNextStart) {
    if (GetParam() == Road::CncRefused) GTEST_SKIP() << "the CNC's box tells nothing of the journal";
    const std::string heading = "What follows was to be told at an earlier connection";
    // The text of start n's box, which the test answers by its key where asked; the start then ended by
    // a stop signal.
    const auto boxOf = [&](int n, bool answer) {
        std::string text;
        spawnStart(n);
        test::XInput input(display->name());
        EXPECT_TRUE(input.ok());
        std::size_t at = 0;
        if (GetParam() == Road::ToolButton) {
            EXPECT_FALSE(awaitLine(at, {"shown"}, kStartWaitMs).empty()) << readFile(record);
            pressToolButton(input);
        }
        std::size_t look = at;
        const std::string line = awaitLine(look, {"box\t"}, kStartWaitMs);
        EXPECT_FALSE(line.empty()) << "start " << n << "\n" << readFile(record);
        if (!line.empty()) text = line.substr(line.find('\t', 4) + 1);
        if (answer && !line.empty()) {
            EXPECT_EQ(answerBoxesUntil(at, nullptr, n, input), 1);
        }
        EXPECT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(test::waitExitWithin(pid, kEndWaitMs), 0) << readFile(record);
        pid = -1;
        return text;
    };
    const std::string stopped = boxOf(1, false);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.find(heading), std::string::npos) << stopped;
    EXPECT_NE(boxOf(2, true).find(heading), std::string::npos) << readFile(record);
    EXPECT_EQ(boxOf(3, true).find(heading), std::string::npos) << readFile(record);
}

INSTANTIATE_TEST_SUITE_P(Roads, XStartBoxTest,
                         ::testing::Values(Road::CncRefused, Road::DataServerNotes, Road::ToolButton),
                         [](const ::testing::TestParamInfo<Road>& info) { return name(info.param); });

}  // namespace
}  // namespace qel::window::ui
