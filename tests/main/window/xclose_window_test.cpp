// QelMain as the user runs it (the tests' build, a process of its own) on a real X display with
// a window manager, over simulated CNCs that stop answering during a CNC command: the close
// given while the command waits on the CNC (the frame's close button, Alt+F4, the window
// manager's close) or SIGTERM is carried out. Once the call it waits on returns, the command
// asks the CNC nothing more (a goodbye aside), shows no box, and the window closes through its
// usual end; also when the CNC stays silent past its time-out.
#include "commtest/commfixture.h"
#include "platform/profile.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "support.h"
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::test::readFile;
using qel::test::writeFile;

// A loaded machine (a CI run with every test at once) can take seconds to start a program.
constexpr int kStartWaitMs = 30000;
// How long a CNC that resumes holds the request: long enough that the close surely comes
// during it, well within the machine's time-out.
constexpr int kHoldMs = 3000;
constexpr int kTimeOutSeconds = 10;
// The time-out of a CNC that stays silent.
constexpr int kSilentTimeOutSeconds = 3;
// How long the program is given to end after the close: the wait it was in and much more.
constexpr int kEndWaitMs = 30000;

const std::string kTerminated = "======= QelMain.exe is terminated ========";
const std::string kGoodbye = "cnc_freelibhndl";

// How the user ends the program.
enum class End { CloseButton, AltF4, WindowManager, Sigterm };
// How the CNC stops: it answers the request it holds after a while, or never.
enum class Stop { Resumes, Silent };

struct Case {
    const char* command;  // the test build's QEL_TEST_COMMAND
    End end;
    Stop stop = Stop::Resumes;
    int timeOutSeconds = 0;  // the machines' time-out; 0: the stop's own
};

std::string name(const Case& c) {
    const char* ends[] = {"CloseButton", "AltF4", "WindowManager", "Sigterm"};
    return std::string(c.command) + "_" + ends[static_cast<int>(c.end)] +
           (c.stop == Stop::Silent ? "_SilentCnc" : "");
}
void PrintTo(const Case& c, std::ostream* os) { *os << name(c); }

// The commands, each with every way of ending; a dialog of the command (the transfer dialog of
// a delete or a download) has the keyboard, so Alt+F4 there is the dialog's own close, its
// Cancel.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const char* command : {"F5", "folder", "branch", "delete", "switch", "download"}) {
        const bool dialog = std::string(command) == "delete" || std::string(command) == "download";
        for (End end : {End::CloseButton, End::AltF4, End::WindowManager, End::Sigterm})
            if (!(dialog && end == End::AltF4)) out.push_back({command, end});
    }
    for (const char* command : {"F5", "download"})
        for (End end : {End::WindowManager, End::Sigterm}) out.push_back({command, end, Stop::Silent});
    return out;
}

class XCloseTest : public test::QelEnvTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        std::string reason;
        display = test::XDisplay::start(true, reason);
        if (!display && reason.find("is not installed") != std::string::npos) GTEST_SKIP() << reason;
        ASSERT_TRUE(display) << reason;

        const std::string data = appData() + "/Varda/Qelport";
        comm::test::installMessageFiles(data);
        fs::create_directories(data + "/Setting");
        appFolder = work() + "/app";
        fs::create_directories(appFolder + "/Log");
        const std::string pc = work() + "/pc";
        fs::create_directories(pc);
        writeFile(pc + "/O0100", "%\nO0100(FROM PC)\n" + std::string(20000, 'X') + "\nM30\n%\n");

        // Machine 1: folder memory with a listed folder and a branch beside it.
        cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
        sim = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*sim, setup);
        const int port = sim->start();
        // Stored as the CNC stores a program it is sent: O1 for O0001.
        for (const char* program : {"O1", "O2"}) {
            cncsim::FileData file;
            file.bytes = std::string(program) + "(ON CNC)\nM30\n";
            ASSERT_TRUE(sim->putFile(std::string("//CNC_MEM/USER/PATH1/") + program, file));
        }
        ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH1/SUB/"));
        ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH2/DEEP/"));
        // Machine 2: a program-number memory, the machine a switch goes to.
        cncsim::Config numbers;
        numbers.paths = {cncsim::PathIdentity{}};
        numbers.paths[0].cnc_type = "41";
        sim2 = std::make_unique<cncsim::Sim>(numbers);
        const int port2 = sim2->start();
        sim2->putProgram(1, 1, "O0001(ON TWO)\nM30\n");

        const Case& c = GetParam();
        const int timeOut = c.timeOutSeconds         ? c.timeOutSeconds
                            : c.stop == Stop::Silent ? kSilentTimeOutSeconds
                                                     : kTimeOutSeconds;
        std::string config = "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                             "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=3\n000=Other@OTHER@OTHER\n"
                             "001=Series 64e@KR64e@64\n002=Series 41e@KR41e@41\n";
        for (int n : {1, 2}) {
            const std::string nnn = n == 1 ? "001" : "002";
            config += "[McnInfo_" + nnn + "]\nMcnName=" + (n == 1 ? "Folders" : "Numbers") +
                      "\nCncType=" + (n == 1 ? "KR64e" : "KR41e") + "\nControlPath=1\n[McnDisplay_" +
                      nnn + "]\nStartupPcFolder=" + pc + "\nStartupDisplayDevice=1\n[McnLkComm_" + nnn +
                      "]\nEnable=1\nEthernetType=1\nNodeName=127.0.0.1\nTcpPortNo=" +
                      std::to_string(n == 1 ? port : port2) + "\nTimeOut=" + std::to_string(timeOut) +
                      "\nOnumDigits=8\nDataFolderName=[DATA]\n[McnFtpComm_" + nnn + "]\nEnable=0\n";
        }
        writeFile(data + "/Setting/QelConfig.txt", config);
        profile::clearCache();
        record = work() + "/record.txt";
        go = work() + "/go";
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            test::waitExit(pid);
        }
        for (cncsim::Sim* cnc : {sim.get(), sim2.get()})
            if (cnc) cnc->stop();
        display.reset();
        QelEnvTest::TearDown();
    }

    // QelMain started on machine 1, as the user starts it, its window up; its X window.
    unsigned long start(const std::string& place = {}) {
        const std::string program = work() + "/bin/QelMain";
        fs::create_directories(work() + "/bin");
        fs::copy_file(test::binaryFolder() + "/qelmain_testbuild", program);
        pid = test::spawn({program, "/OPENCOMM=1,1"},
                          {{"DISPLAY", display->name()},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"QT_QPA_PLATFORMTHEME", ""},
                           {"QT_IM_MODULE", ""},
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                           {"LC_ALL", "C.UTF-8"},
                           {"LD_LIBRARY_PATH", test::binaryFolder()},
                           {"QEL_TEST_RECORD", record},
                           {"QEL_TEST_INSTANCE_SCOPE", foundation::test::uniqueScope()},
                           {"QEL_TEST_TRANSFER", "library"},
                           {"QEL_TEST_COMMAND", GetParam().command},
                           {"QEL_TEST_GO", go},
                           {"QEL_TEST_PLACE", place}},
                          {work() + "/output.txt"});
        if (!foundation::test::waitForText(record, place.empty() ? "shown" : "placed", kStartWaitMs)) return 0;
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("window\t", 0) == 0) return std::stoul(line.substr(7));
        return 0;
    }

    // The request that is held: the CNC the command asks first and its session; none when no
    // request came to be held within the bound.
    struct Held {
        cncsim::Sim* cnc = nullptr;
        uint64_t session = 0;
    };
    std::optional<Held> heldRequest() const {
        const auto end = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
        while (Clock::now() < end) {
            for (cncsim::Sim* cnc : {sim.get(), sim2.get()})
                for (const cncsim::SessionInfo& s : cnc->sessions())
                    if (s.held) return Held{cnc, s.id};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }
    bool stillHeld(const Held& held) const {
        for (const cncsim::SessionInfo& s : held.cnc->sessions())
            if (s.id == held.session) return s.held;
        return false;
    }

    // The CNC the command asks stops: the next request of the case's kind is held, then answered
    // (or never).
    void stopTheCnc(const Case& c) {
        cncsim::Fault fault;
        fault.kind = c.stop == Stop::Silent ? cncsim::FaultKind::Stall : cncsim::FaultKind::Latency;
        fault.value = kHoldMs;
        fault.trigger = cncsim::FaultTrigger::nextN(1);
        // A download waits on the CNC with its transfer under way.
        if (std::string(c.command) == "download")
            fault.scope = cncsim::FaultScope::opcode(cncsim::op::Download4);
        (std::string(c.command) == "switch" ? sim2 : sim)->addFault(fault);
    }

    // Where the close button of the window's frame is, once the window manager framed it.
    void findCloseButton(unsigned long window) {
        test::XInput input(display->name());
        ASSERT_TRUE(input.ok());
        const auto end = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
        bool found = false;
        while (!(found = input.closeButton(window, closeX, closeY)) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(found) << "the window has no frame with a close button";
    }

    void end(End how, unsigned long window) {
        test::XInput input(display->name());
        ASSERT_TRUE(input.ok());
        switch (how) {
        case End::CloseButton: input.click(closeX, closeY); break;
        case End::AltF4: input.key("F4", {"Alt_L"}); break;
        case End::WindowManager: input.closeByWindowManager(window); break;
        case End::Sigterm: ASSERT_EQ(::kill(pid, SIGTERM), 0); break;
        }
    }

    // The last request each CNC had got.
    std::map<const cncsim::Sim*, uint64_t> lastRequests() const {
        std::map<const cncsim::Sim*, uint64_t> out;
        for (const cncsim::Sim* cnc : {sim.get(), sim2.get()})
            out[cnc] = cnc->journal().empty() ? 0 : cnc->journal().back().index;
        return out;
    }
    void expectOnlyGoodbyesAfter(std::map<const cncsim::Sim*, uint64_t> before) const {
        for (const cncsim::Sim* cnc : {sim.get(), sim2.get()})
            for (const cncsim::JournalEntry& e : cnc->journal())
                if (e.index > before[cnc])
                    EXPECT_EQ(e.call, kGoodbye)
                        << e.call << "(" << e.args << ") on session " << e.session;
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    std::unique_ptr<test::XDisplay> display;
    std::string appFolder, record, go;
    std::unique_ptr<cncsim::Sim> sim, sim2;
    pid_t pid = -1;
    int closeX = 0, closeY = 0;
};

TEST_P(XCloseTest, AnEndGivenWhileACncCommandWaitsIsCarriedOutAndAsksTheCncNothingMore) {
    const Case& c = GetParam();
    const unsigned long window = start();
    ASSERT_NE(window, 0u) << readFile(record) << readFile(work() + "/output.txt");
    if (c.end == End::CloseButton) {
        ASSERT_NO_FATAL_FAILURE(findCloseButton(window));
    }

    // The command, the CNC stopped under it.
    stopTheCnc(c);
    writeFile(go, "");
    const std::optional<Held> held = heldRequest();
    ASSERT_TRUE(held) << "the command never waited on the CNC: " << readFile(record);
    const std::map<const cncsim::Sim*, uint64_t> sentBefore = lastRequests();
    ASSERT_NO_FATAL_FAILURE(end(c.end, window));
    // The end came while the request waited.
    ASSERT_TRUE(stillHeld(*held)) << "the CNC answered before the end was given";

    const int rc = test::waitExitWithin(pid, kEndWaitMs + kHoldMs);
    pid = -1;
    ASSERT_EQ(rc, 0) << "the program did not end after the close: " << readFile(record);

    // After the end was given the CNCs got nothing but goodbyes: no further connection, no
    // further request, not even of the call of the transfer library that waited.
    expectOnlyGoodbyesAfter(sentBefore);
    // No box, and the command returned before the window closed.
    const std::vector<std::string> lines = recorded();
    const auto given = std::find(lines.begin(), lines.end(), std::string("command\t") + c.command);
    ASSERT_NE(given, lines.end()) << readFile(record);
    EXPECT_NE(std::find(given, lines.end(), "command ended"), lines.end()) << readFile(record);
    for (auto line = given; line != lines.end(); ++line)
        EXPECT_NE(line->rfind("prompt\t", 0), 0u) << *line;
    // The window closed through its usual end: the settings saved, the transfer library ended.
    const std::vector<std::string> log = foundation::test::logTexts(appFolder + "/Log/QelMain.txt");
    const std::string stop =
        c.end == End::Sigterm ? "Ending on SIGTERM" : "Closing after the running command";
    const auto stopped = std::find(log.begin(), log.end(), stop);
    ASSERT_NE(stopped, log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(std::vector<std::string>(stopped + 1, log.end()),
              (std::vector<std::string>{"Window settings saved", "Transfer library ended",
                                        "Folder trees released", kTerminated}));
}

// The end given during a command at a set time, the program's end measured: SIGTERM 8 s into F5
// on a CNC that stopped answering (a 10 s time-out) ends the program within 12 s of F5, the wait
// not started anew by the signal; the window's close (Alt+F4, the window manager's) 1.5 s into
// a click on PATH2, every request of the CNC taking 2 s, ends it within 6 s of the close, the
// CNC asked nothing after the close but goodbyes, also inside the call of the transfer library
// that waited.
class XTimedEndTest : public XCloseTest {};

TEST_P(XTimedEndTest, TheProgramEndsWithinItsBoundAndTheCncHearsOnlyGoodbyesAfterTheEnd) {
    const Case& c = GetParam();
    const bool signal = c.end == End::Sigterm;
    const unsigned long window = start();
    ASSERT_NE(window, 0u) << readFile(record) << readFile(work() + "/output.txt");
    if (signal) {
        stopTheCnc(c);
    } else {
        cncsim::Fault slow;
        slow.kind = cncsim::FaultKind::Latency;
        slow.value = 2000;
        slow.trigger = cncsim::FaultTrigger::always();
        sim->addFault(slow);
    }
    const auto commandAt = Clock::now();
    writeFile(go, "");
    const std::optional<Held> held = heldRequest();
    ASSERT_TRUE(held) << "the command never waited on the CNC: " << readFile(record);
    std::this_thread::sleep_until(commandAt + std::chrono::milliseconds(signal ? 8000 : 1500));
    ASSERT_TRUE(stillHeld(*held)) << "the CNC answered before the end was given";
    const std::map<const cncsim::Sim*, uint64_t> sentBefore = lastRequests();
    const auto given = Clock::now();
    ASSERT_NO_FATAL_FAILURE(end(c.end, window));

    // Bounds for the plain build; the work around the waits takes longer instrumented.
    using std::chrono::seconds;
    const auto bound = signal ? seconds(8) + seconds(4) * test::kInstrumentedSlowdown
                              : seconds(4) + seconds(2) * test::kInstrumentedSlowdown;
    const int rc = test::waitExitWithin(pid, kEndWaitMs + kHoldMs);
    const auto ended = Clock::now();
    pid = -1;
    ASSERT_EQ(rc, 0) << "the program did not end: " << readFile(record);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(ended - (signal ? commandAt : given));
    EXPECT_LT(took, bound) << "the program ended " << took.count() << " ms after "
                           << (signal ? "F5" : "the close");
    expectOnlyGoodbyesAfter(sentBefore);
    const std::vector<std::string> lines = recorded();
    const auto command = std::find(lines.begin(), lines.end(), std::string("command\t") + c.command);
    ASSERT_NE(command, lines.end()) << readFile(record);
    for (auto line = command; line != lines.end(); ++line)
        EXPECT_NE(line->rfind("prompt\t", 0), 0u) << *line;
}

INSTANTIATE_TEST_SUITE_P(Measured, XTimedEndTest,
                         ::testing::Values(Case{"F5", End::Sigterm, Stop::Silent, kTimeOutSeconds},
                                           Case{"path2", End::AltF4}, Case{"path2", End::WindowManager}),
                         [](const ::testing::TestParamInfo<Case>& info) { return name(info.param); });

// SIGTERM 5.9 s into F5 on a CNC that answers every request after 5 s (a 6 s time-out): the
// program says, as the request under way returns and before its goodbye, that it ends, and has
// ended within about a second of that request's answer: the goodbye is waited on briefly, not
// for the CNC's slow answer, which would take 5 s more.
class XSlowCncEndTest : public XCloseTest {};

TEST_P(XSlowCncEndTest, AStopEndsTheProgramWithinAboutASecondOfTheRequestUnderWay) {
    using std::chrono::milliseconds;
    constexpr milliseconds kAnswerAfter{5000};
    const unsigned long window = start();
    ASSERT_NE(window, 0u) << readFile(record) << readFile(work() + "/output.txt");
    cncsim::Fault slow;
    slow.kind = cncsim::FaultKind::Latency;
    slow.value = kAnswerAfter.count();
    slow.trigger = cncsim::FaultTrigger::always();
    sim->addFault(slow);
    const auto commandAt = Clock::now();
    writeFile(go, "");
    ASSERT_TRUE(heldRequest()) << "the command never waited on the CNC: " << readFile(record);
    std::this_thread::sleep_until(commandAt + milliseconds(5900));
    // The request the CNC holds when the signal comes.
    const std::optional<Held> underWay = heldRequest();
    ASSERT_TRUE(underWay) << readFile(record);
    const std::map<const cncsim::Sim*, uint64_t> sentBefore = lastRequests();
    ASSERT_NO_FATAL_FAILURE(end(End::Sigterm, window));

    // The request under way is answered, and its call's goodbye reaches the CNC at once.
    const auto next = [&] {
        for (const cncsim::JournalEntry& e : sim->journal())
            if (e.index > sentBefore.at(sim.get())) return e.call;
        return std::string();
    };
    const auto bound = Clock::now() + milliseconds(kEndWaitMs);
    std::string heard;
    while ((heard = next()).empty() && Clock::now() < bound)
        std::this_thread::sleep_for(milliseconds(5));
    ASSERT_EQ(heard, kGoodbye) << "the CNC never answered the request under way";
    const auto answered = Clock::now();
    // Taken as that request returned: the log said so before the goodbye went out.
    const std::string log = appFolder + "/Log/QelMain.txt";
    const std::vector<std::string> toldByThen = foundation::test::logTexts(log);
    const int rc = test::waitExitWithin(pid, kEndWaitMs);
    const auto ended = Clock::now();
    pid = -1;
    ASSERT_EQ(rc, 0) << "the program did not end: " << readFile(record);
    EXPECT_NE(std::find(toldByThen.begin(), toldByThen.end(), "Ending on SIGTERM"), toldByThen.end())
        << ::testing::PrintToString(toldByThen);
    // A bound, not a goal: about a second for the goodbye, the rest for the window's end, well
    // within the 5 s a goodbye waited out would take.
    const auto took = std::chrono::duration_cast<milliseconds>(ended - answered);
    EXPECT_LT(took, test::kInstrumentedSlowdown > 1 ? milliseconds(4500) : milliseconds(4000))
        << "the program ended " << took.count() << " ms after the request under way was answered";
    expectOnlyGoodbyesAfter(sentBefore);
    const std::vector<std::string> lines = recorded();
    const auto command = std::find(lines.begin(), lines.end(), "command\tF5");
    ASSERT_NE(command, lines.end()) << readFile(record);
    for (auto line = command; line != lines.end(); ++line)
        EXPECT_NE(line->rfind("prompt\t", 0), 0u) << *line;
}

INSTANTIATE_TEST_SUITE_P(SlowCnc, XSlowCncEndTest,
                         ::testing::Values(Case{"F5", End::Sigterm, Stop::Resumes, 6}),
                         [](const ::testing::TestParamInfo<Case>&) {
                             return std::string("F5_Sigterm");
                         });

// F5 in the CNC list, the user at a folder of the CNC, the CNC stopped answering every request:
// the first request that finds it silent ends the command with one box; nothing more is asked
// of the CNC, by the refresh or by what the window does after it.
class XSilentCncTest : public XCloseTest {};

TEST_P(XSilentCncTest, F5OnACncThatAnswersNothingShowsOneBoxAndAsksNothingMore) {
    const unsigned long window = start("1/CNC_MEM/USER/PATH1/");
    ASSERT_NE(window, 0u) << readFile(record) << readFile(work() + "/output.txt");
    const uint64_t before = sim->journal().empty() ? 0 : sim->journal().back().index;
    cncsim::Fault silent;
    silent.kind = cncsim::FaultKind::Stall;
    silent.trigger = cncsim::FaultTrigger::always();
    sim->addFault(silent);
    writeFile(go, "");
    ASSERT_TRUE(foundation::test::waitForText(record, "command ended", kEndWaitMs)) << readFile(record);
    // A second road to the CNC would be taken within another time-out of the first.
    std::this_thread::sleep_for(std::chrono::seconds(kSilentTimeOutSeconds + 2));

    std::vector<std::string> asked;
    for (const cncsim::JournalEntry& e : sim->journal())
        if (e.index > before && e.call != kGoodbye) asked.push_back(e.call + "(" + e.args + ")");
    EXPECT_EQ(asked.size(), 1u) << ::testing::PrintToString(asked);
    const std::vector<std::string> lines = recorded();
    const auto given = std::find(lines.begin(), lines.end(), "command\tF5");
    ASSERT_NE(given, lines.end()) << readFile(record);
    std::vector<std::string> boxes;
    for (auto line = given; line != lines.end(); ++line)
        if (line->rfind("prompt\t", 0) == 0) boxes.push_back(*line);
    EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "command ended"), 1) << readFile(record);
}

INSTANTIATE_TEST_SUITE_P(StoppedCnc, XSilentCncTest,
                         ::testing::Values(Case{"F5", End::WindowManager, Stop::Silent}),
                         [](const ::testing::TestParamInfo<Case>&) { return std::string("F5"); });

INSTANTIATE_TEST_SUITE_P(CncCommands, XCloseTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return name(info.param); });

}  // namespace
}  // namespace qel::window::ui
