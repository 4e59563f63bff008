// QelConf's start and end: the start rules with copies of the test build run as separate
// processes, the language fallback and the store's folder call in this process.
#include "support.h"
#include "window.h"

#include "conftool/ui/qelconf.h"

#include "foundation/commain.h"
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/promptservice.h"
#include "platform/processes.h"
#include "qttestsupport/textboxes.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qel::conftool::test {
namespace {

namespace fs = std::filesystem;
using namespace foundation;

// One prompt line of a record file, reduced to what the tests compare; the title is parsed but not
// kept.
struct Box {
    int32_t flags = 0;
    std::string text;
};

// Undoes the escapes of a recorded text in one pass from left to right, so the four characters
// a\nb become a, a line feed and b, while an escaped backslash before an n gives a backslash and a
// plain n. An unknown escape yields the character itself, and a lone backslash at the very end
// stays as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Runs copies of the test build as child processes. start() launches one with a record file,
// waitFor() and recorded() read what it wrote there, and finish() collects its exit code. A pid
// stays in running from start() to finish(), so that TearDown() can stop what a failed assertion
// left behind.
class ConfStartRulesTest : public ConfEnvTest {
protected:
    // The base SetUp() must come first: it sets the folders configure() writes to. This second
    // configure() then replaces the default file with one that names the test's work folder for
    // machine 1.
    void SetUp() override {
        ConfEnvTest::SetUp();
        configure("[McnDisplay_001]\nStartupPcFolder=" + work() + "\n");
    }
    // Kills and reaps what finish() has not collected, before the base class takes down the
    // environment those processes run in.
    void TearDown() override {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
        }
        ConfEnvTest::TearDown();
    }

    // Copies the test build under the wanted file name, since the start rules look at the
    // program's own name. Within a test the copy is made once per name; fs::copy_file would throw
    // on a second attempt.
    std::string program(const std::string& name) {
        const std::string folder = work() + "/bin";
        fs::create_directories(folder);
        const std::string path = folder + "/" + name;
        if (!qel::test::fileExists(path))
            fs::copy_file(qel::test::binaryFolder() + "/qelconf_testbuild", path);
        return path;
    }

    // Returns at once with the child's pid; callers synchronise through the record file. closeOn
    // is the event at which the child closes itself: "shown" for a run that ends alone, "activate"
    // for one that waits for a second start, "never" for one ended by a signal.
    pid_t start(const std::string& record, std::vector<std::string> args = {}, const std::string& closeOn = "shown",
                const std::string& name = "QelConf") {
        args.insert(args.begin(), program(name));
        // Inserted in front after the program, so the wrapper leads: wrapper {w}, program p and
        // args {a} give w p a.
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        std::map<std::string, std::string> env = extraEnv;
        // map::insert keeps entries that exist already, so a test's extraEnv wins over these
        // defaults.
        env.insert({{"QEL_TEST_RECORD", record},
                    {"QEL_TEST_CLOSE", closeOn},
                    {"QT_QPA_PLATFORM", "offscreen"},
                    {"LD_LIBRARY_PATH", qel::test::binaryFolder()}});
        pid_t pid = qel::test::spawn(args, env);
        running.insert(pid);
        return pid;
    }

    // Takes the pid out of running once the wait is over, so TearDown() does not signal a number
    // the system may have given to another process by then.
    int finish(pid_t pid, int timeoutMs = 30000) {
        const int rc = qel::test::waitExitWithin(pid, timeoutMs);
        running.erase(pid);
        return rc;
    }

    // Polls every 20 ms for a piece of text anywhere in the file. A file that does not exist yet
    // counts as not ready, as the child creates it some time after start() returns. The steady
    // clock keeps the limit right if the system time is changed.
    bool waitFor(const std::string& file, const std::string& needle, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (qel::test::fileExists(file) &&
                qel::test::readFile(file).find(needle) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Reads the boxes from lines of the form prompt, flags, title and text, parted by tabs. Other
    // lines, such as the "shown" event, are passed over. A missing file gives an empty list, so
    // the tests check the exit code as well.
    std::vector<Box> recorded(const std::string& file) {
        std::vector<Box> out;
        if (!qel::test::fileExists(file)) return out;
        std::istringstream in(qel::test::readFile(file));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("prompt\t", 0) != 0) continue;
            std::istringstream fields(line);
            std::string kind, flags, title, text;
            std::getline(fields, kind, '\t');
            std::getline(fields, flags, '\t');
            std::getline(fields, title, '\t');
            // No tab as delimiter here: the text is the last field and takes the rest of the line.
            std::getline(fields, text);
            out.push_back({std::stoi(flags), unescape(text)});
        }
        return out;
    }

    // Started and not yet collected by finish().
    std::set<pid_t> running;
    std::map<std::string, std::string> extraEnv;  // for the programs start() starts
    std::vector<std::string> wrapper;             // a command they run under (namespaces)
};

TEST_F(ConfStartRulesTest, ANormalRunLogsItsStartAndEndAroundEverything) {
    const std::string rec = work() + "/run.txt";
    EXPECT_EQ(finish(start(rec)), 0);
    EXPECT_TRUE(recorded(rec).empty());
    const auto log = confLog();
    // Guards front() and back() below; two lines are the least a run with a start and an end can
    // log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "======= QelConf.exe is started ========");
    EXPECT_EQ(log.back(), "======= QelConf.exe is terminated ========");
    // confLog() cuts away all that stands before the message text, so the machine number has to be
    // looked for in the raw file.
    const std::string raw = qel::test::readFile(appFolder + "/Log/QelConf.txt");
    EXPECT_NE(raw.find("McnNo=1 "), std::string::npos) << raw;
}

TEST_F(ConfStartRulesTest, ASecondStartIsRefusedAndTheFirstComesForward) {
    const std::string first = work() + "/first.txt", second = work() + "/second.txt";
    // The first instance closes on "activate" alone, so its exit with 0 at the end also shows that
    // the refused start reached it.
    pid_t a = start(first, {}, "activate");
    // The first must be up before the second is started, or the two could race and the wrong one
    // be refused.
    ASSERT_TRUE(waitFor(first, "shown"));
    EXPECT_EQ(finish(start(second)), 1);
    const auto boxes = recorded(second);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, englishText(1));
    EXPECT_TRUE(waitFor(first, "activate"));
    EXPECT_EQ(finish(a), 0);
}

TEST_F(ConfStartRulesTest, ANormalStartIsRefusedBesideAReadOnlyOneWhichComesForward) {
    const std::string ro = work() + "/ro.txt", normal = work() + "/normal.txt",
                      ro2 = work() + "/ro2.txt";
    // Stays open through both later starts: the read-only one must leave it alone, the normal one
    // must bring it forward and thereby close it.
    pid_t a = start(ro, {"/OPTMASK=8"}, "activate");
    ASSERT_TRUE(waitFor(ro, "shown"));
    // Read-only use is open beside it; a normal start is not.
    EXPECT_EQ(finish(start(ro2, {"/OPTMASK=8"})), 0);
    EXPECT_TRUE(recorded(ro2).empty());
    EXPECT_EQ(finish(start(normal)), 1);
    const auto boxes = recorded(normal);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, englishText(1));
    EXPECT_TRUE(waitFor(ro, "activate"));
    EXPECT_EQ(finish(a), 0);
}

TEST_F(ConfStartRulesTest, QelMainRunningRefusesTheStartButNotReadOnlyUse) {
    // The scope and the lock folders the program inherits.
    InstanceGuard mainLock(qel::test::instanceScope(), qel::test::lockRoots());
    ASSERT_EQ(mainLock.claim("QelMain"), InstanceClaim::Taken);
    const std::string rec = work() + "/main.txt";
    EXPECT_EQ(finish(start(rec)), 1);
    auto boxes = recorded(rec);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, englishText(306));

    // Now both names are taken, and the read-only start must still pass without a box.
    InstanceGuard confLock(qel::test::instanceScope(), qel::test::lockRoots());
    ASSERT_EQ(confLock.claim("QelConf"), InstanceClaim::Taken);
    const std::string ro = work() + "/ro.txt";
    EXPECT_EQ(finish(start(ro, {"/OPTMASK=8", "/LANGID=1033"})), 0);
    EXPECT_TRUE(recorded(ro).empty());
    EXPECT_NE(qel::test::readFile(ro).find("readonly"), std::string::npos);
}

// The instance lock's folder as QelMain finds it: a refusal on the way is logged; two user
// namespaces deep without the user's runtime folder no lock can be had, and as the process
// list there sees none of his processes outside, the start says so and ends.
TEST_F(ConfStartRulesTest, ARefusedLockFolderIsLoggedAndWithoutALockInAUserNamespaceNoStart) {
    if (qel::processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine", runtime = machine + "/run/user/" + uid;
    fs::create_directories(machine + "/run/user");
    fs::create_directories(machine + "/tmp");
    // The link's target is a private folder (0700), so that the link itself is what gets refused
    // and not the rights of the folder behind it.
    fs::create_directories(work() + "/elsewhere");
    ::chmod((work() + "/elsewhere").c_str(), 0700);
    ASSERT_EQ(::symlink((work() + "/elsewhere").c_str(), runtime.c_str()), 0);
    extraEnv["QEL_TEST_MACHINE_ROOT"] = machine;
    const std::string linked = work() + "/linked.txt";
    EXPECT_EQ(finish(start(linked)), 0);
    EXPECT_TRUE(recorded(linked).empty());
    // The expected line names both the folder used instead, below /tmp, and the reason the runtime
    // folder was passed over.
    const std::string line = "Instance lock of QelConf: in " + machine + "/tmp/qelport-" + uid + " (" +
                             runtime + " is a link)";
    auto log = confLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << ::testing::PrintToString(log);

    // From here on start() puts the namespace command before the program. The part above has run
    // already, so a skip here leaves its checks in force.
    wrapper = qel::test::twoUserNamespacesDeep();
    if (wrapper.empty()) GTEST_SKIP() << "user namespaces two deep (unshare) are not available";
    // Without the link there is no runtime folder at all, and with a new log the lines read below
    // come from this last run alone.
    fs::remove(runtime);
    fs::remove(appFolder + "/Log/QelConf.txt");
    const std::string deep = work() + "/deep.txt";
    EXPECT_EQ(finish(start(deep)), 1);
    const auto boxes = recorded(deep);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "comMain:Main\r\n" + foundation::instanceUnseen("QelConf"));
    log = confLog();
    // Only the beginning of the line, as the parenthesis goes on with details; the check below
    // therefore compares at position 0 instead of for equality.
    const std::string why =
        "Instance lock of QelConf: no private folder (this user's id outside his "
        "user namespaces cannot be told";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.rfind(why, 0) == 0;
    })) << ::testing::PrintToString(log);
}

// The user's runtime folder comes or is made anew while the first instance runs: the second
// start, in a network namespace of its own as well, meets it through its lock in /tmp, does
// not run, and logs why, as QelMain does. Where the folder below /tmp is refused (a link, which
// anyone can make, or another user's), the first holds no lock there (none at all before the
// runtime folder comes) and the second, locking in the runtime folder alone, meets it only
// through the process list, which QelConf asks at every start whatever locks it holds (a
// read-only instance is met nowhere else); it logs the folder it could not have.
TEST_F(ConfStartRulesTest, OneInstanceWhenTheRuntimeFolderComesOrIsMadeAnewBetweenStarts) {
    wrapper = qel::test::inOtherNetwork();
    if (wrapper.empty()) GTEST_SKIP() << "network namespaces (unshare) are not available";
    if (qel::processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine", runtime = machine + "/run/user/" + uid;
    const std::string tmp = machine + "/tmp/qelport-" + uid;
    // Expected once when the second start finds the first one's lock below /tmp.
    const std::string held = "QelConf runs already: its instance lock " + tmp + "/QelConf-" +
                             qel::test::instanceScope() + ".lock is held";
    // Left open after the folder below /tmp; the reason for its refusal is appended as why when
    // the lines are counted.
    const std::string onlyRuntime =
        "Instance lock of QelConf: in " + runtime + "/qelport-" + uid + " (" + tmp;
    extraEnv["QEL_TEST_MACHINE_ROOT"] = machine;
    enum class Tmp { Own, Link, OtherUsers };
    for (Tmp below : {Tmp::Own, Tmp::Link, Tmp::OtherUsers}) {
        // Giving a folder to another user needs the rights to do so; without them this variant is
        // left out and the others still run.
        if (below == Tmp::OtherUsers && !qel::test::canChangeUser()) continue;
        const bool refused = below != Tmp::Own;
        // false: the runtime folder is first made while the first instance runs. true: it exists
        // at the first start, is removed under the running instance and made anew, so a lock file
        // in the old folder is no longer found by its path.
        for (bool runtimeFirst : {false, true}) {
            SCOPED_TRACE(std::string(runtimeFirst ? "removed, then made again" : "missing, then made") +
                         (below == Tmp::Link         ? ", the folder below /tmp a link"
                          : below == Tmp::OtherUsers ? ", the folder below /tmp another user's"
                                                     : ""));
            ASSERT_TRUE(qel::test::makeTestMachine(machine, uid, runtimeFirst));
            if (below == Tmp::Link) {
                const std::string elsewhere = work() + "/elsewhere";
                fs::create_directories(elsewhere);
                ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
                ASSERT_EQ(::symlink(elsewhere.c_str(), tmp.c_str()), 0);
            } else if (below == Tmp::OtherUsers) {
                fs::create_directories(tmp);
                ASSERT_EQ(::chmod(tmp.c_str(), 0700), 0);
                ASSERT_EQ(::chown(tmp.c_str(), qel::test::kNobody, qel::test::kNoGroup), 0);
            }
            // With Tmp::Own this picks the second ending, which does no harm: the count below then
            // expects no such line.
            const std::string why = below == Tmp::Link ? " is a link)" : " belongs to user 65534)";
            fs::remove(appFolder + "/Log/QelConf.txt");
            const std::string one = work() + "/one.txt", two = work() + "/two.txt";
            // Old record files would satisfy waitFor() at once with the "shown" of the round
            // before, and add its boxes to this one's.
            fs::remove(one);
            fs::remove(two);
            const pid_t first = start(one, {}, "never");
            ASSERT_TRUE(waitFor(one, "shown"));
            if (runtimeFirst) fs::remove_all(runtime);
            // Between the two starts on purpose: the second finds a runtime folder in which the
            // first holds nothing.
            ASSERT_TRUE(qel::test::makeRuntimeFolder(machine, uid));

            EXPECT_EQ(finish(start(two)), 1);
            const auto boxes = recorded(two);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, englishText(1));
            ::kill(first, SIGTERM);
            EXPECT_EQ(finish(first), 0);
            const auto log = confLog();
            // With a refused folder the first instance has no lock there, so the second cannot
            // report one as held; it is still refused with the same box.
            EXPECT_EQ(std::count(log.begin(), log.end(), held), refused ? 0 : 1)
                << ::testing::PrintToString(log);
            // Each start that locks in the runtime folder alone logs this line. With the folder
            // there from the beginning both do, which makes 2; when it comes later only the second
            // can, which makes 1. With a usable folder below /tmp neither does.
            EXPECT_EQ(std::count(log.begin(), log.end(), onlyRuntime + why),
                      refused ? (runtimeFirst ? 2 : 1) : 0)
                << ::testing::PrintToString(log);
        }
    }
}

TEST_F(ConfStartRulesTest, ARenamedCopyIsRefusedWithStartAndEndLines) {
    const std::string rec = work() + "/renamed.txt";
    // The name differs in case alone, which is enough for the refusal.
    EXPECT_EQ(finish(start(rec, {}, "shown", "qelconf")), 1);
    const auto boxes = recorded(rec);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, englishText(312));
    // Compared as a whole list: the refusal adds no line of its own between start and end.
    EXPECT_EQ(confLog(), (std::vector<std::string>{"======= QelConf.exe is started ========",
                                                   "======= QelConf.exe is terminated ========"}));
}

// A stop signal while a box of the start is open (a refusal) ends the program in order with
// 1, as QelMain does, never by the signal.
TEST_F(ConfStartRulesTest, AStopSignalDuringAStartBoxEndsTheProgramWithOne) {
    InstanceGuard confLock(qel::test::instanceScope(), qel::test::lockRoots());
    ASSERT_EQ(confLock.claim("QelConf"), InstanceClaim::Taken);
    // Keeps the box open, so that the signal arrives while it is shown.
    extraEnv = {{"QEL_TEST_HOLD_BOXES", "1"}};
    struct Case {
        const char* name;
        std::string program;
        int32_t text;
    };
    // The lock claimed above is held in both cases, yet the renamed copy must show text 312 and
    // not text 1.
    const Case cases[] = {{"running already", "QelConf", 1}, {"renamed copy", "qelconf", 312}};
    for (const Case& c : cases) {
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(sig));
            // A file of its own for each program name and signal, so waitFor() cannot take an
            // earlier round's prompt for this one's.
            const std::string rec = work() + "/box-" + c.program + std::to_string(sig) + ".txt";
            pid_t pid = start(rec, {}, "shown", c.program);
            ASSERT_TRUE(waitFor(rec, "prompt"));
            ::kill(pid, sig);
            EXPECT_EQ(finish(pid, 10000), 1);
            const auto boxes = recorded(rec);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, englishText(c.text));
        }
    }
}

TEST_F(ConfStartRulesTest, CommandLineOptions) {
    const std::string clear = work() + "/clear.txt";
    EXPECT_EQ(finish(start(clear, {"optmask=4"})), 0);
    // Without "/" before it the key is no option.
    EXPECT_EQ(qel::test::readFile(clear).find("clear"), std::string::npos);
    const std::string clear2 = work() + "/clear2.txt";
    // The same option with the slash takes effect, and its key may be in small letters.
    EXPECT_EQ(finish(start(clear2, {"/optmask=4"})), 0);
    EXPECT_NE(qel::test::readFile(clear2).find("clear"), std::string::npos);

    const std::string bad = work() + "/bad.txt";
    // A value that is no number brings one box and ends the reading of the options, but not the
    // program, which still runs and exits with 0.
    EXPECT_EQ(finish(start(bad, {"/OPTMASK=abc", "/LANGID=1041"})), 0);
    const auto boxes = recorded(bad);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "comMain:ParseCommandLine\r\nType mismatch");
    // LANGID was not read: the installed English texts; mask 0: masked secrets.
    EXPECT_EQ(qel::test::readFile(bad).find("clear"), std::string::npos);
}

TEST_F(ConfStartRulesTest, SignalsEndTheProgramInOrder) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A new log each round, so that the last line checked below is from this signal's run.
        fs::remove(appFolder + "/Log/QelConf.txt");
        const std::string rec = work() + "/sig" + std::to_string(sig) + ".txt";
        pid_t pid = start(rec, {}, "never");
        ASSERT_TRUE(waitFor(rec, "shown"));
        ::kill(pid, sig);
        EXPECT_EQ(finish(pid), 0);
        const auto log = confLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "======= QelConf.exe is terminated ========");
        // The configuration from SetUp() has no such section, so it can only have been written by
        // a run of the program.
        EXPECT_NE(configText().find("[ComQelConfPosition]"), std::string::npos);
    }
}

// ---- in this process ------------------------------------------------------------------------

class FolderFailureSource : public ConfIOExportSource {
public:
    // Replaces a single function and hands the other names to the real library, so the start fails
    // at the folder call and nowhere before it for want of a function.
    void* lookup(const char* name) override {
        if (std::string(name) == "GetCommonDataFolder2") return reinterpret_cast<void*>(&failing);
        return confIOLibrarySource().lookup(name);
    }
    // Static, so its address is a plain function pointer the caller can use as the library's. It
    // returns 2 as the error and leaves the buffer untouched.
    static int32_t failing(char*, int32_t) { return 2; }
};

class ConfInProcessStartTest : public ConfWindowTest {};

TEST_F(ConfInProcessStartTest, AFailedDataFolderCallShowsOneBoxAndWritesNoLog) {
    FolderFailureSource source;
    EXPECT_FALSE(start("", &source));
    EXPECT_EQ(boxes(), std::vector<std::string>{"comMain:Main\r\nCannot Get Data Folder"});
    // The entry that names the application folder stands in a file inside the data folder, so
    // without that folder the program has no place for its log.
    EXPECT_FALSE(qel::test::fileExists(appFolder + "/Log/QelConf.txt"));
}

// The program as it starts: Ctrl+A selects the whole text of a box whose form refuses keys
// with Ctrl as typed characters, as its port fields do.
TEST_F(ConfInProcessStartTest, CtrlASelectsTheWholeTextOfAFilteredBox) {
    configure("[McnInfo_001]\nMcnName=Mill\n[McnDisplay_001]\nStartupPcFolder=" + work() + "\n");
    ui::QelConfHooks hooks;
    hooks.instanceScope = qel::test::instanceScope();
    hooks.processRoot = qel::test::processRoot();
    hooks.machineRoot = qel::test::machineRoot();
    // The running process is the test binary, so the name the start rules expect is given here.
    hooks.ownName = "QelConf";
    // Starts as a fault, so the test fails if the window is never shown; the check below wants it
    // empty.
    QString fault = QStringLiteral("not shown");
    hooks.window.shown = [&fault](ui::FrmMain& w) {
        // Put off until the event loop runs, when the window is fully up. The window is the
        // timer's context, so the call is dropped if it goes first. Closing it lets QelConf_Run()
        // return, and fault outlives that call.
        QTimer::singleShot(0, &w, [&fault, &w] {
            fault = qel::test::filteredBoxFault(&w);
            w.close();
        });
    };
    EXPECT_EQ(ui::QelConf_Run(prompt, "", hooks), 0);
    EXPECT_EQ(fault.toStdString(), "");
}

TEST_F(ConfInProcessStartTest, LanguageFallsBackToEnglishAndWithoutFilesToNumbers) {
    configure("[McnDisplay_001]\nStartupPcFolder=" + work() + "\n", 255, 1041);
    fs::remove(dataFolder + "/Language/QelConf.exe_1041.ini");
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes().empty());
    // The texts come from the English file, while the configured language stays 1041 in the
    // context.
    EXPECT_EQ(ctx->gResource->pLanguage(), 1033);
    EXPECT_EQ(ctx->gLanguage, 1041);
    // The first window is unloaded and both forms are released before start() builds new ones.
    w->frmMain_UnloadForms();
    w.reset();
    picker.reset();

    fs::remove(dataFolder + "/Language/QelConf.exe_1033.ini");
    // Missing texts do not stop the start: a box reports them, and each text appears as its number
    // in parentheses, the title as (0).
    ASSERT_TRUE(start());
    const auto shown = boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].rfind("Loading language data is failed\r\n", 0), 0u);
    EXPECT_EQ(w->lblMcnNo->text().toStdString(), "(20)");
    EXPECT_EQ(w->windowTitle().toStdString(), "(0)");
}

}  // namespace
}  // namespace qel::conftool::test
