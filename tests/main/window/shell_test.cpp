// QelMain's start and end: the start rules and the logs with copies of the test build run
// as separate processes, and the load handler's failure paths in this process.
#include "foundation/commain.h"
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/profile.h"
#include "window/ui/frmqelmain.h"

#include "qttestsupport/inputprobe.h"
#include "support.h"
#include "uiapp.h"
#include "testsupport/testenv.h"

#include "platform/processes.h"
#include "platform/userfolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qel::foundation {
namespace {

namespace fs = std::filesystem;
using qel::test::readFile;
using qel::test::writeFile;

const std::string kStarted = "======= QelMain.exe is started ========";
const std::string kTerminated = "======= QelMain.exe is terminated ========";
const std::string kFtpStarted = "======= FtpClient Log is started ========";
const std::string kFtpTerminated = "======= FptClient Log is terminated ========";
const std::string k682 = "Cannot execute this file because the file name was changed.";
const std::string k684 = "Already executed.";
const std::string k659 = "Setting screen of Qelport is running, \r\nso Operating screen of Qelport cannot start.";

struct Box {
    int32_t flags = 0;
    std::string title;
    std::string text;
};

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

// A configuration whose install section points at appFolder, with a small CNC type table.
std::string configText(const std::string& appFolder, const std::string& cncTypes = "") {
    return "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder + "\nLanguage=1033\n[CncTypes]\n" +
           (cncTypes.empty() ? "Counts=2\n000=Other@OTHER@OTHER\n001=Series 64e@KR64e@64e\n" : cncTypes);
}

class ShellTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        dataFolder = appData() + "/Varda/Qelport";
        test::installMessageFiles(dataFolder);
        fs::create_directories(dataFolder + "/Setting");
        appFolder = work() + "/app";
        fs::create_directories(appFolder + "/Log");
        configure(configText(appFolder));
    }

    void configure(const std::string& text) {
        writeFile(dataFolder + "/Setting/QelConfig.txt", text);
        profile::clearCache();
    }

    std::vector<std::string> mainLog() const { return test::logTexts(appFolder + "/Log/QelMain.txt"); }
    std::vector<std::string> ftpLog() const { return test::logTexts(appFolder + "/Log/FtpClient.txt"); }

    std::string dataFolder;
    std::string appFolder;
};

// ---- start rules, each in its own process ---------------------------------------------------

class StartRulesTest : public ShellTest {
protected:
    void TearDown() override {
        stopHelpers();
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
        }
        ShellTest::TearDown();
    }

    void stopHelpers() {
        for (pid_t pid : helpers) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
        }
        helpers.clear();
    }

    // A copy of the test build under name (a file of its own: /proc shows that name).
    std::string program(const std::string& name) {
        const std::string folder = work() + "/bin";
        fs::create_directories(folder);
        const std::string path = folder + "/" + name;
        if (!qel::test::fileExists(path))
            fs::copy_file(qel::test::binaryFolder() + "/qelmain_testbuild", path);
        return path;
    }

    // prefix: a command that runs the program (in namespaces of its own).
    pid_t start(const std::string& name, const std::string& record, const std::string& closeOn = "shown",
                std::map<std::string, std::string> env = {}, std::vector<std::string> prefix = {}) {
        env.insert({{"QEL_TEST_RECORD", record},
                    {"QEL_TEST_CLOSE", closeOn},
                    {"QEL_TEST_INSTANCE_SCOPE", scope},
                    {"QT_QPA_PLATFORM", "offscreen"},
                    {"LD_LIBRARY_PATH", qel::test::binaryFolder()}});
        prefix.push_back(program(name));
        pid_t pid = qel::test::spawn(prefix, env);
        running.insert(pid);
        return pid;
    }

    // The exit code, or -1 (after killing it) when the program does not end in time.
    int finish(pid_t pid, int timeoutMs = 20000) {
        running.erase(pid);
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                qel::test::waitExit(pid);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int run(const std::string& name, const std::string& record) { return finish(start(name, record)); }

    std::vector<Box> boxes(const std::string& record) const {
        std::vector<Box> out;
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("prompt\t", 0) != 0) continue;
            std::size_t a = line.find('\t', 7), b = line.find('\t', a + 1);
            out.push_back({std::stoi(line.substr(7, a - 7)), unescape(line.substr(a + 1, b - a - 1)),
                           unescape(line.substr(b + 1))});
        }
        return out;
    }

    std::vector<std::string> boxTexts(const std::string& record) const {
        std::vector<std::string> out;
        for (const Box& b : boxes(record)) out.push_back(b.text);
        return out;
    }

    // The configuration program, found by its name or by its lock.
    void runConfProgram(bool byName) {
        if (byName) {
            const std::string path = work() + "/conf/QelConf";
            fs::create_directories(work() + "/conf");
            if (!qel::test::fileExists(path)) fs::copy_file(test::helperPath(), path);
            helpers.push_back(qel::test::spawn({path, "sleep", "30"}));
            // Seen in the process list once it runs under its own name.
            for (int i = 0; i < 500 && readFile("/proc/" + std::to_string(helpers.back()) + "/comm") != "QelConf\n"; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            const std::string marker = work() + "/conf.marker";
            helpers.push_back(
                qel::test::spawn({test::helperPath(), "hold", "QelConf", marker}, {{"QEL_TEST_INSTANCE_SCOPE", scope}}));
            ASSERT_TRUE(test::waitForText(marker, "ready"));
        }
    }

    // The first instance, up and listening.
    pid_t startFirst(const std::string& record, const std::string& closeOn = "activate",
                     std::map<std::string, std::string> env = {}) {
        pid_t pid = start("QelMain", record, closeOn, std::move(env));
        EXPECT_TRUE(test::waitForText(record, "shown", 20000));
        return pid;
    }

    // Runtime and temporary folders of their own.
    std::map<std::string, std::string> ownFolders(const std::string& name) {
        const std::string folder = work() + "/" + name;
        fs::create_directories(folder);
        return {{"XDG_RUNTIME_DIR", folder}, {"TMPDIR", folder}};
    }

    const std::string scope = test::uniqueScope();
    std::vector<pid_t> helpers;
    std::set<pid_t> running;
};

TEST_F(StartRulesTest, NormalRunOpensAndClosesBothLogs) {
    const std::string rec = work() + "/run.txt";
    ASSERT_EQ(run("QelMain", rec), 0);
    EXPECT_EQ(boxes(rec).size(), 0u);
    EXPECT_EQ(mainLog(), (std::vector<std::string>{kStarted, "Window settings saved", "Transfer library ended",
                                                   "Folder trees released", kTerminated}));
    EXPECT_EQ(ftpLog(), (std::vector<std::string>{kFtpStarted, kFtpTerminated}));
    // The window's position was stored when it closed.
    EXPECT_NE(profile::readString(dataFolder + "/Setting/QelConfig.txt", "ComQelPosition", "Width", ""), "");
}

TEST_F(StartRulesTest, RenamedCopyIsRefusedBeforeAnySearch) {
    // A running configuration program would be the next refusal: it is never reached.
    runConfProgram(true);
    for (const char* name : {"QelMain2", "qelmain"}) {
        SCOPED_TRACE(name);
        fs::remove(appFolder + "/Log/QelMain.txt");
        const std::string rec = work() + "/" + name + ".txt";
        EXPECT_EQ(run(name, rec), 1);
        auto shown = boxes(rec);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, k682);
        EXPECT_EQ(shown[0].title, "Qelport");
        EXPECT_EQ(shown[0].flags, 0);
        EXPECT_EQ(mainLog(), (std::vector<std::string>{kStarted, k682, kTerminated}));
        EXPECT_EQ(ftpLog().back(), kFtpTerminated);
    }
}

TEST_F(StartRulesTest, SecondStartActivatesTheFirstAndEndsWhateverItsEnvironment) {
    const std::string first = work() + "/first.txt", second = work() + "/second.txt";
    pid_t pid = startFirst(first, "activate", ownFolders("first"));
    EXPECT_EQ(finish(start("QelMain", second, "shown", ownFolders("second"))), 1);
    EXPECT_EQ(boxTexts(second), std::vector<std::string>{k684});
    // The first instance came forward (and, asked to, closed then).
    EXPECT_EQ(finish(pid), 0);
    EXPECT_NE(readFile(first).find("activate"), std::string::npos);
    EXPECT_EQ(boxes(first).size(), 0u);
    // The second start logged its refusal before its closing line.
    auto log = mainLog();
    auto refusal = std::find(log.begin(), log.end(), k684);
    ASSERT_NE(refusal, log.end());
    EXPECT_NE(std::find(refusal, log.end(), kTerminated), log.end());
}

TEST_F(StartRulesTest, RunningInstanceThatTakesNoRequestIsFoundByNameAndOnlyLogged) {
    // A QelMain whose request queue is full, where no instance lock can be had (something
    // that is no file has the place of each): its name cannot be had nor reached, so the
    // process list decides, and the activation is only logged.
    const std::vector<std::string> folders =
        qel::userfolders::meetingFolders(qel::test::lockRoots()).paths;
    ASSERT_FALSE(folders.empty());
    struct RemoveLocks {
        std::vector<std::string> paths;
        ~RemoveLocks() {
            for (const std::string& path : paths) ::rmdir(path.c_str());
        }
    } removeLocks;
    std::string refused;
    for (const std::string& folder : folders) {
        const std::string lock = folder + "/QelMain-" + scope + ".lock";
        ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
        removeLocks.paths.push_back(lock);
        refused += (refused.empty() ? "" : "; ") + lock + ": Is a directory";
    }
    const std::string holderPath = work() + "/other/QelMain";
    fs::create_directories(work() + "/other");
    fs::copy_file(test::helperPath(), holderPath);
    const std::string marker = work() + "/holder.txt";
    helpers.push_back(qel::test::spawn({holderPath, "hold", "QelMain", marker, "silent"},
                                       {{"QEL_TEST_INSTANCE_SCOPE", scope}}));
    ASSERT_TRUE(test::waitForText(marker, "ready"));
    std::vector<int> queued;
    for (int i = 0; i < 200; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string name = InstanceGuard(scope).address("QelMain");
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }

    const std::string rec = work() + "/second.txt";
    EXPECT_EQ(run("QelMain", rec), 1);
    for (int fd : queued) ::close(fd);
    EXPECT_EQ(boxTexts(rec), std::vector<std::string>{k684});
    auto log = mainLog();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1], "Instance lock of QelMain: " + refused);
    EXPECT_EQ(log[2].rfind("Cannot hold the instance name of QelMain: ", 0), 0u) << log[2];
    EXPECT_EQ(log[3], k684);
    EXPECT_EQ(log[4].rfind("Cannot activate the running QelMain: ", 0), 0u) << log[4];
    EXPECT_EQ(log[5], kTerminated);
}

// Where the instance lock's folder is made first by another user, is a link, is open to
// others, or cannot be made, or two user namespaces deep: of two starts in network
// namespaces of their own (where the name reaches no other), one runs, and each start that met
// a refusal logs it once. With the user's runtime folder a lock is had there and one in /tmp
// too, whose refusal is logged the same; a runtime folder that is not his own leaves /tmp
// alone. Without a lock the process list finds the running one; inside a user namespace,
// where it cannot, the start is refused as one that cannot tell.
TEST_F(StartRulesTest, OneInstanceWhereverTheLockFolderIsAndEveryRefusalLogged) {
    const std::vector<std::string> otherNetwork = qel::test::inOtherNetwork();
    if (otherNetwork.empty()) GTEST_SKIP() << "network namespaces (unshare) are not available";
    if (qel::processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::vector<std::string> twoDeep = qel::test::twoUserNamespacesDeep();
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine";
    const std::string runtime = machine + "/run/user/" + uid, tmp = machine + "/tmp/qelport-" + uid;
    const auto folder = [](const std::string& path, unsigned mode, uid_t owner) {
        fs::create_directories(path);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::chown(path.c_str(), owner, owner == ::getuid() ? ::getgid() : qel::test::kNoGroup),
                  0);
    };
    const auto link = [&](const std::string& path) {
        folder(work() + "/elsewhere", 0700, ::getuid());
        ASSERT_EQ(::symlink((work() + "/elsewhere").c_str(), path.c_str()), 0);
    };
    enum class Where { OtherNetworks, ReadOnlyTmp, SecondTwoDeep };
    struct Case {
        const char* what;
        bool asRoot;  // plays another user, or makes /tmp read-only
        std::function<void()> make;
        Where where;
        std::string logged;   // a part of each start's line; "" for none
        std::size_t lines;    // the starts that log it
        bool unseen = false;  // the second is refused as one that cannot tell
    };
    const Case cases[] = {
        {"below /tmp made first by another user", true, [&] { folder(tmp, 0700, qel::test::kNobody); },
         Where::OtherNetworks, tmp + " belongs to user 65534", 2},
        {"below /tmp made first by another user, open", true,
         [&] { folder(tmp, 0777, qel::test::kNobody); }, Where::OtherNetworks,
         tmp + " belongs to user 65534", 2},
        // As root, a network namespace needs no user namespace (inside one, the first would
        // not start without its lock either).
        {"below /tmp a link", true, [&] { link(tmp); }, Where::OtherNetworks, tmp + " is a link", 2},
        {"/tmp read-only", true, [] {}, Where::ReadOnlyTmp, tmp + ": Read-only file system", 2},
        {"the runtime folder the user's, the one below /tmp another user's", true,
         [&] {
             folder(runtime, 0700, ::getuid());
             folder(tmp, 0700, qel::test::kNobody);
         },
         Where::OtherNetworks,
         "in " + runtime + "/qelport-" + uid + " (" + tmp + " belongs to user 65534)", 2},
        {"the runtime folder another user's", true, [&] { folder(runtime, 0700, qel::test::kNobody); },
         Where::OtherNetworks, runtime + " belongs to user 65534", 2},
        {"the runtime folder a link", false, [&] { link(runtime); }, Where::OtherNetworks,
         runtime + " is a link", 2},
        {"the runtime folder open to others", false, [&] { folder(runtime, 0755, ::getuid()); },
         Where::OtherNetworks, runtime + " is open to others (mode 0755)", 2},
        {"two user namespaces deep, with the runtime folder", false,
         [&] { folder(runtime, 0700, ::getuid()); }, Where::SecondTwoDeep, "", 0},
        {"two user namespaces deep, without", false, [] {}, Where::SecondTwoDeep,
         "this user's id outside his user namespaces cannot be told", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && !qel::test::canChangeUser()) continue;
        if (c.where == Where::SecondTwoDeep && twoDeep.empty()) continue;
        fs::remove_all(machine);
        fs::remove_all(work() + "/elsewhere");
        fs::create_directories(machine + "/run/user");
        fs::create_directories(machine + "/tmp");
        fs::remove(appFolder + "/Log/QelMain.txt");
        c.make();
        std::vector<std::string> first = otherNetwork, second = otherNetwork;
        if (c.where == Where::ReadOnlyTmp)
            for (auto* prefix : {&first, &second})
                prefix->insert(prefix->begin(), {test::helperPath(), "readonly", machine + "/tmp"});
        if (c.where == Where::SecondTwoDeep) second = twoDeep;

        const std::map<std::string, std::string> env = {{"QEL_TEST_MACHINE_ROOT", machine}};
        const std::string one = work() + "/one.txt", two = work() + "/two.txt";
        fs::remove(one);
        fs::remove(two);
        const pid_t running = start("QelMain", one, "", env, first);
        ASSERT_TRUE(test::waitForText(one, "shown", 20000)) << readFile(one);
        EXPECT_EQ(finish(start("QelMain", two, "shown", env, second)), 1);
        EXPECT_EQ(boxTexts(two),
                  std::vector<std::string>{
                      c.unseen ? "comMain:Preprocessing\r\n" + instanceUnseen("QelMain") : k684});
        ::kill(running, SIGTERM);
        EXPECT_EQ(finish(running), 0);
        EXPECT_EQ(boxes(one).size(), 0u);

        const auto log = mainLog();
        std::size_t lines = 0;
        for (const std::string& line : log)
            if (line.rfind("Instance lock of QelMain: ", 0) == 0) {
                ++lines;
                EXPECT_NE(line.find(c.logged), std::string::npos) << line;
            }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(std::count(log.begin(), log.end(), k684), c.unseen ? 0 : 1)
            << ::testing::PrintToString(log);
    }
}

// The user's runtime folder comes (a start before his login, then the login) or is made anew (a
// logout and a login) while the first instance runs: the second start, in a network namespace
// of its own as well, meets the first through its lock in /tmp, does not run, and logs why.
// Where the folder below /tmp is another user's, the first holds no lock there (none at all
// before the runtime folder comes) and asked the process list: the second, which cannot lock
// there either, asks it too, and logs the folder it could not have.
TEST_F(StartRulesTest, OneInstanceWhenTheRuntimeFolderComesOrIsMadeAnewBetweenStarts) {
    const std::vector<std::string> otherNetwork = qel::test::inOtherNetwork();
    if (otherNetwork.empty()) GTEST_SKIP() << "network namespaces (unshare) are not available";
    if (qel::processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine", runtime = machine + "/run/user/" + uid;
    const std::string tmp = machine + "/tmp/qelport-" + uid;
    const std::string held =
        "QelMain runs already: its instance lock " + tmp + "/QelMain-" + scope + ".lock is held";
    const std::string refused = " (" + tmp + " belongs to user 65534)";
    const std::string noFolder = "Instance lock of QelMain: no private folder" + refused;
    const std::string onlyRuntime =
        "Instance lock of QelMain: in " + runtime + "/qelport-" + uid + refused;
    const std::map<std::string, std::string> env = {{"QEL_TEST_MACHINE_ROOT", machine}};
    for (bool othersTmp : {false, true}) {
        if (othersTmp && !qel::test::canChangeUser()) continue;
        for (bool runtimeFirst : {false, true}) {
            SCOPED_TRACE(std::string(runtimeFirst ? "removed, then made again" : "missing, then made") +
                         (othersTmp ? ", the folder below /tmp another user's" : ""));
            ASSERT_TRUE(qel::test::makeTestMachine(machine, uid, runtimeFirst));
            if (othersTmp) {
                fs::create_directories(tmp);
                ASSERT_EQ(::chmod(tmp.c_str(), 0700), 0);
                ASSERT_EQ(::chown(tmp.c_str(), qel::test::kNobody, qel::test::kNoGroup), 0);
            }
            fs::remove(appFolder + "/Log/QelMain.txt");
            const std::string one = work() + "/one.txt", two = work() + "/two.txt";
            fs::remove(one);
            fs::remove(two);
            const pid_t first = start("QelMain", one, "", env, otherNetwork);
            ASSERT_TRUE(test::waitForText(one, "shown", 20000)) << readFile(one);
            if (runtimeFirst) fs::remove_all(runtime);
            ASSERT_TRUE(qel::test::makeRuntimeFolder(machine, uid));

            EXPECT_EQ(finish(start("QelMain", two, "shown", env, otherNetwork)), 1);
            EXPECT_EQ(boxTexts(two), std::vector<std::string>{k684});
            ::kill(first, SIGTERM);
            EXPECT_EQ(finish(first), 0);
            const auto log = mainLog();
            const auto count = [&](const std::string& line) {
                return std::count(log.begin(), log.end(), line);
            };
            EXPECT_EQ(count(held), othersTmp ? 0 : 1) << ::testing::PrintToString(log);
            EXPECT_EQ(count(noFolder), othersTmp && !runtimeFirst ? 1 : 0);
            EXPECT_EQ(count(onlyRuntime), othersTmp ? (runtimeFirst ? 2 : 1) : 0);
            EXPECT_EQ(count(k684), 1);
        }
    }
}

// The temporary files (the PC listing's list file among them) never go without a folder:
// where $TMPDIR's private folder is refused they go to the user's runtime folder, and the
// refusal is logged; where no private folder can be had at all, the program says why and ends.
TEST_F(StartRulesTest, TemporaryFilesFindAPrivateFolderOrTheProgramSaysWhyAndEnds) {
    if (qel::processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine", elsewhere = work() + "/elsewhere";
    const std::string runtime = machine + "/run/user/" + uid, tmpdir = root() + "/tmp/qelport-" + uid;
    fs::create_directories(machine + "/tmp");
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    ASSERT_EQ(::symlink(elsewhere.c_str(), tmpdir.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (machine + "/tmp/qelport-" + uid).c_str()), 0);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    {
        SCOPED_TRACE("$TMPDIR's folder a link");
        const std::string rec = work() + "/runtime.txt";
        EXPECT_EQ(finish(start("QelMain", rec, "shown", {{"QEL_TEST_MACHINE_ROOT", machine}})), 0);
        EXPECT_EQ(boxes(rec).size(), 0u);
        const auto log = mainLog();
        ASSERT_GE(log.size(), 2u);
        // The instance claim, which looks below the machine's /tmp as well, has logged that
        // link too.
        EXPECT_EQ(log[1], "Instance lock of QelMain: in " + runtime + "/qelport-" + uid + " (" +
                              machine + "/tmp/qelport-" + uid + " is a link)");
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "Temporary files in " + runtime + "/qelport-" + uid + ": " + tmpdir +
                                 " is a link"),
                  1)
            << ::testing::PrintToString(log);
        EXPECT_EQ(log.back(), kTerminated);
    }
    {
        SCOPED_TRACE("no private folder at all");
        fs::remove(appFolder + "/Log/QelMain.txt");
        fs::remove_all(runtime);
        const std::string file = work() + "/a-file", rec = work() + "/none.txt";
        writeFile(file, "");
        EXPECT_EQ(finish(start("QelMain", rec, "shown",
                               {{"QEL_TEST_MACHINE_ROOT", machine}, {"TMPDIR", file}})),
                  1);
        const std::string why = "No private folder for temporary files: " + file + "/qelport-" + uid +
                                ": Not a directory; " + machine + "/tmp/qelport-" + uid +
                                " is a link; " + file + "/qelport-" + uid + "-XXXXXX: Not a directory";
        EXPECT_EQ(boxTexts(rec), std::vector<std::string>{"frmQelMain: Form_Load\r\n" + why});
        const auto log = mainLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(why) != std::string::npos;
        }));
    }
}

TEST_F(StartRulesTest, StopSignalsEndTheProgramAsClosingItsWindowDoes) {
    const std::string config = dataFolder + "/Setting/QelConfig.txt";
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fs::remove(appFolder + "/Log/QelMain.txt");
        fs::remove(appFolder + "/Log/FtpClient.txt");
        configure(configText(appFolder));  // no stored position
        const std::string rec = work() + "/run" + std::to_string(sig) + ".txt";
        pid_t pid = startFirst(rec, "");
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_EQ(finish(pid), 0);
        const std::string name = sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
        EXPECT_EQ(mainLog(), (std::vector<std::string>{kStarted, "Ending on " + name, "Window settings saved",
                                                       "Transfer library ended", "Folder trees released", kTerminated}));
        EXPECT_EQ(ftpLog(), (std::vector<std::string>{kFtpStarted, kFtpTerminated}));
        profile::clearCache();
        EXPECT_NE(profile::readString(config, "ComQelPosition", "Width", ""), "");
    }
}

TEST_F(StartRulesTest, StopSignalWithTheResultViewOpenEndsTheProgram) {
    const std::string result = work() + "/001_FolderDownloadResult.ini";
    writeFile(result, "//CNC_MEM/USER/PATH1/DL/;0;0;\n//CNC_MEM/USER/PATH1/DL/a.nc;0;0;\n");
    const std::string rec = work() + "/run.txt";
    pid_t pid = startFirst(rec, "", {{"QEL_TEST_RESULTVIEW", result}});
    ASSERT_TRUE(test::waitForText(rec, "resultview", 20000));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(finish(pid, 10000), 0);
    // Closed as OK closes it, then the program ended in order.
    EXPECT_NE(readFile(rec).find("resultview closed\t1\n"), std::string::npos) << readFile(rec);
    const std::vector<std::string> log = mainLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(std::find(log.begin(), log.end(), "Ending on SIGTERM"), log.end());
    EXPECT_EQ(log.back(), kTerminated);
}

// The simulated CNC's requests through its control port: the lines of "journal", oldest first.
std::vector<std::string> cncJournal(uint16_t control) {
    std::vector<std::string> lines;
    const int fd = qel::test::connectLoopback(control);
    if (fd < 0) return lines;
    const std::string ask = "journal 100000\n";
    (void)!::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[4096];
    std::size_t expected = 0;
    bool counted = false;
    for (;;) {
        const std::size_t newlines = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n'));
        if (!counted && newlines >= 1) {
            expected = std::stoul(all.substr(3, all.find('\n') - 3));
            counted = true;
        }
        if (counted && newlines >= expected + 1) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::istringstream in(all);
    std::string line;
    std::getline(in, line);  // "OK n"
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Ctrl+C or SIGTERM while the result view of a folder download is open: the view closes and
// the program ends without another request to the CNC (no refresh after the command).
TEST_F(StartRulesTest, AStopSignalDuringADownloadsResultViewAsksTheCncNothingMore) {
    // The transfer library's message files beside the program's.
    for (const char* lang : {"1033", "1041"}) {
        const std::string name = std::string("QelComm.dll_") + lang + ".ini";
        fs::copy_file(qel::test::binaryFolder() + "/Language/" + name, dataFolder + "/Language/" + name,
                      fs::copy_options::overwrite_existing);
    }
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string tag = std::to_string(sig);
        const std::string simOut = work() + "/cncsim" + tag + ".txt";
        pid_t sim = qel::test::spawn({qel::test::binaryFolder() + "/cncsim", "--preset", "KR64e",
                                      "--port", "0", "--control-port", "0"},
                                     {}, {simOut, false});
        helpers.push_back(sim);
        ASSERT_TRUE(test::waitForText(simOut, "cncsim listening on", 10000)) << readFile(simOut);
        std::smatch m;
        const std::string said = readFile(simOut);
        ASSERT_TRUE(std::regex_search(said, m, std::regex(R"(control on 127\.0\.0\.1:(\d+))")));
        const auto control = static_cast<uint16_t>(std::stoi(m[1]));
        ASSERT_TRUE(std::regex_search(said, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")));
        const std::string port = m[1];
        const std::string pc = work() + "/pc" + tag;
        fs::create_directories(pc);
        const std::string machine =
            "[McnInfo_001]\nMcnName=Folders\nCncType=KR64e\nControlPath=1\n"
            "[McnDisplay_001]\nProgramIconExtension=NC\nStartupDisplayDevice=1\nStartupPcFolder=" + pc +
            "\n[McnLkComm_001]\nEnable=1\nEthernetType=1\nNodeName=127.0.0.1\nTimeOut=5\nOnumDigits=8\n"
            "DataFolderName=[DATA]\nTcpPortNo=" + port + "\n[McnFtpComm_001]\nEnable=0\n";
        configure(configText(appFolder, "Counts=2\n000=Other@OTHER@OTHER\n001=Series 64e@KR64e@64\n") + machine);

        const std::string rec = work() + "/download" + tag + ".txt";
        const pid_t pid = qel::test::spawn({program("QelMain"), "/OPENCOMM=1,1"},
                                           {{"QEL_TEST_RECORD", rec},
                                            {"QEL_TEST_INSTANCE_SCOPE", scope},
                                            {"QEL_TEST_TRANSFER", "library"},
                                            {"QEL_TEST_DOWNLOAD", "1"},
                                            {"QT_QPA_PLATFORM", "offscreen"},
                                            {"LD_LIBRARY_PATH", qel::test::binaryFolder()}});
        running.insert(pid);
        ASSERT_TRUE(test::waitForText(rec, "resultview", 30000)) << readFile(rec);
        const std::size_t before = cncJournal(control).size();
        ASSERT_GT(before, 0u);
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_EQ(finish(pid, 20000), 0);
        EXPECT_NE(readFile(rec).find("resultview\ndownload ended\n"), std::string::npos)
            << readFile(rec);
        // No box after the view, and after the signal at most the kept handle given back.
        EXPECT_EQ(readFile(rec).find("prompt\t"), std::string::npos) << readFile(rec);
        const std::vector<std::string> after = cncJournal(control);
        for (std::size_t i = before; i < after.size(); ++i)
            EXPECT_NE(after[i].find(" cnc_freelibhndl() "), std::string::npos) << after[i];
        // Nothing failed on the way out: the log ends as a plain close ends it.
        const std::vector<std::string> log = mainLog();
        const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
        const auto stop = std::find(log.begin(), log.end(), "Ending on " + name);
        ASSERT_NE(stop, log.end()) << ::testing::PrintToString(log);
        EXPECT_EQ(std::vector<std::string>(stop + 1, log.end()),
                  (std::vector<std::string>{"Window settings saved", "Transfer library ended",
                                            "Folder trees released", kTerminated}));
        ::kill(sim, SIGTERM);
        EXPECT_EQ(qel::test::waitExit(sim), 0);
        std::erase(helpers, sim);
    }
}

TEST_F(StartRulesTest, RunningConfigurationProgramRefusesTheStart) {
    for (bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "by name" : "by lock");
        runConfProgram(byName);
        fs::remove(appFolder + "/Log/QelMain.txt");
        const std::string rec = work() + (byName ? "/name.txt" : "/lock.txt");
        EXPECT_EQ(run("QelMain", rec), 1);
        EXPECT_EQ(boxTexts(rec), std::vector<std::string>{k659});
        // Logged on one line.
        EXPECT_EQ(mainLog(), (std::vector<std::string>{
                                 kStarted, "Setting screen of Qelport is running, so Operating screen of Qelport cannot start.",
                                 kTerminated}));
        stopHelpers();
    }
}

TEST_F(StartRulesTest, SecondInstanceRuleComesFirst) {
    const std::string first = work() + "/first.txt", second = work() + "/second.txt";
    // The first instance itself would be refused while the configuration program runs, so
    // that starts after it.
    pid_t pid = startFirst(first);
    runConfProgram(true);
    EXPECT_EQ(run("QelMain", second), 1);
    EXPECT_EQ(boxTexts(second), std::vector<std::string>{k684});
    EXPECT_EQ(finish(pid), 0);
}

TEST_F(StartRulesTest, FailuresBeforeTheLogLeaveNoLog) {
    struct Case {
        const char* name;
        bool emptyAppFolder;
        std::string box;
    };
    const std::string noLogApp = work() + "/nolog";
    fs::create_directories(noLogApp);
    const Case cases[] = {
        {"empty application folder", true, "comMain:Preprocessing\r\nCannot Get Install folder gConfIO Err=0\r\nMsg="},
        {"no Log folder", false, "comMain:Preprocessing\r\nCannot OpenLog(" + noLogApp + "/Log/QelMain.txt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(configText(c.emptyAppFolder ? "" : noLogApp));
        const std::string rec = work() + "/" + std::string(c.name) + ".txt";
        EXPECT_EQ(run("QelMain", rec), 1);
        auto shown = boxes(rec);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].flags, 0);
        EXPECT_FALSE(qel::test::fileExists(noLogApp + "/Log"));
        EXPECT_FALSE(qel::test::fileExists(appFolder + "/Log/QelMain.txt"));
    }
}

// ---- the load handler in this process --------------------------------------------------------

class FakeTransfer : public window::TransferStart {
public:
    bool result = true;
    std::vector<std::string> calls;
    std::function<void()> onEnd;
    bool start(MainContext&, SessionState&, int32_t language, const std::string& folder) override {
        calls.push_back(std::to_string(language) + " " + folder);
        return result;
    }
    void end() override {
        calls.push_back("end");
        if (onEnd) onEnd();
    }
};

class LoadTest : private test::WithApp, public ShellTest {
protected:
    // A load that ended without the shut-down leaves the store initialised on this
    // process's folders; the next test starts it afresh.
    void TearDown() override {
        if (ctx.gConfIO) ctx.gConfIO->mTerminate();
        ShellTest::TearDown();
    }

    int load() {
        // Made once the test has its folders: the lock's lie among them.
        guard = std::make_unique<InstanceGuard>(test::uniqueScope(), qel::test::lockRoots());
        env.guard = guard.get();
        env.processRoot = qel::test::processRoot();
        env.ownName = "QelMain";
        return window.Form_Load(env);
    }

    // Lets the event loop run until the window has closed (at most a few seconds).
    void waitUntilClosed() {
        for (int i = 0; i < 500 && window.isVisible(); ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool splashShown() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmStartup" && w->isVisible()) return true;
        return false;
    }

    ScriptedResponder prompt;
    MainContext ctx{prompt};
    FakeTransfer transfer;
    std::unique_ptr<InstanceGuard> guard;
    ComMainEnv env;
    window::ui::FrmQelMain window{ctx, transfer};
};

TEST_F(LoadTest, FailingTransferStartEndsWithoutTheShutDown) {
    transfer.result = false;
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(transfer.calls, std::vector<std::string>{"1033 " + dataFolder + "/Language"});
    // No closing lines, the splash gone, the screen unlocked.
    EXPECT_EQ(mainLog(), std::vector<std::string>{kStarted});
    EXPECT_EQ(ftpLog(), std::vector<std::string>{kFtpStarted});
    EXPECT_EQ(window.splash(), nullptr);
    EXPECT_FALSE(splashShown());
    EXPECT_EQ(window.screenLock().depth(), 0);
    EXPECT_TRUE(qel::test::takesInput(window.lvwFile->currentView()));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(LoadTest, MalformedCncTypeRowEndsTheProgram) {
    configure(configText(appFolder, "Counts=3\n000=Other@OTHER@OTHER\n001=Series 64e without parts\n"
                                    "002=Series 8e-V@KR8eV@8eV\n"));
    EXPECT_EQ(load(), 1);
    std::vector<std::string> texts;
    for (const auto& r : prompt.requests()) texts.push_back(r.text);
    const std::string head = "frmQelMain: Initialize_CncTypeDispString\r\ngConfIO.mGetComCncTypeInfo(1) Error=7\r\n";
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().substr(0, head.size()), head) << texts.back();
    // The window unloaded: the shut-down ran; the splash is gone and the screen unlocked.
    auto log = mainLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), kTerminated);
    EXPECT_EQ(ftpLog().back(), kFtpTerminated);
    EXPECT_FALSE(splashShown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(LoadTest, LoadShowsTheWindowWithItsNameTitleAndIcon) {
    EXPECT_EQ(load(), -1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.objectName(), "frmQelMain");
    EXPECT_EQ(window.windowTitle(), "Qelport");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(splashShown());
    EXPECT_TRUE(qel::test::takesInput(window.lvwFile->currentView()));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ctx.gCncTypeCol->pGetDispStr("KR64e"), "Series 64e");
    ASSERT_NE(ctx.gCncDataCol, nullptr);
    EXPECT_EQ(transfer.calls.size(), 1u);
    window.close();
    EXPECT_EQ(mainLog().back(), kTerminated);
}

TEST_F(LoadTest, CloseEndsTheTransferLibraryAfterThePositionAndBeforeTheShutDown) {
    std::string configAtEnd;
    std::vector<std::string> logAtEnd;
    transfer.onEnd = [&] {
        configAtEnd = readFile(dataFolder + "/Setting/QelConfig.txt");
        logAtEnd = mainLog();
    };
    ASSERT_EQ(load(), -1);
    window.close();
    EXPECT_EQ(transfer.calls.back(), "end");
    EXPECT_NE(configAtEnd.find("[ComQelPosition]"), std::string::npos);
    ASSERT_FALSE(logAtEnd.empty());
    EXPECT_NE(logAtEnd.back(), kTerminated);
    EXPECT_EQ(mainLog().back(), kTerminated);
    // A second close does not end it again.
    window.close();
    EXPECT_EQ(std::count(transfer.calls.begin(), transfer.calls.end(), "end"), 1);
}

TEST_F(LoadTest, StopSignalDismissesAnOpenDialogThenEndsAsClosingTheWindow) {
    ASSERT_EQ(load(), -1);
    QDialog dialog(&window);
    dialog.setModal(true);
    QTimer::singleShot(0, &dialog, [this] { window.requestStop(SIGTERM); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    waitUntilClosed();
    EXPECT_FALSE(window.isVisible());
    auto log = mainLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(std::find(log.begin(), log.end(), "Ending on SIGTERM"), log.end());
    EXPECT_EQ(log.back(), kTerminated);
    EXPECT_EQ(ftpLog().back(), kFtpTerminated);
}

TEST_F(LoadTest, StopAskedForWhileLoadingEndsOnceTheWindowIsUp) {
    window.requestStop(SIGINT);  // before the logs exist: nothing to log it in
    ASSERT_EQ(load(), -1);
    waitUntilClosed();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(mainLog(), (std::vector<std::string>{kStarted, "Window settings saved", "Transfer library ended",
                                                   "Folder trees released", kTerminated}));
}

}  // namespace
}  // namespace qel::foundation
