#include "foundation/process.h"
#include "foundation/processlist.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::foundation {
namespace {

using qel::test::readFile;
using test::helperPath;

// A window that records what the process routines do to it; pauses are kept short.
class FakeWindow : public WindowOps {
public:
    void minimize() override { events.push_back("minimize"); }
    void restore() override { events.push_back("restore"); }
    int32_t setTopMost() override {
        events.push_back("topmost");
        return 1;
    }
    int32_t bringToFront() override {
        events.push_back("front");
        return 1;
    }
    void processEvents() override { ++pumps; }
    void sleep(int32_t ms) override {
        sleeps.push_back(ms);
        WindowOps::sleep(std::min(ms, 5));
    }

    std::vector<std::string> events;
    std::vector<int32_t> sleeps;
    int pumps = 0;
};

class ProcessTest : public qel::test::QelEnvTest {
protected:
    // A copy of the helper under another name (a real file, as /proc shows the target).
    std::string copyHelper(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        std::string path = folder + "/" + name;
        std::filesystem::copy_file(helperPath(), path);
        return path;
    }

    static void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        qel::test::waitExit(pid);
    }
};

// ---- ProcessList -------------------------------------------------------------------

TEST_F(ProcessTest, FindProcessFindsTheFirstOfEitherCase) {
    // A program of the same name outside the test's folder, as another checkout's or the
    // user's own QelMain: started first, so it would come first by id.
    qel::test::TempDir elsewhere(std::filesystem::path(root()).parent_path());
    pid_t outside = qel::test::spawn({copyHelper(elsewhere.path() + "/bin", "QelMain"), "sleep", "30"});
    std::string upper = copyHelper(work() + "/one", "QelMain");
    std::string lower = copyHelper(work() + "/two", "qelmain");
    pid_t a = qel::test::spawn({upper, "sleep", "30"});
    pid_t b = qel::test::spawn({lower, "sleep", "30"});

    ProcessList list(qel::test::processRoot());
    int32_t pid = 0;
    EXPECT_EQ(list.FindProcess("QelMain", pid), 0);
    EXPECT_EQ(pid, std::min(a, b));  // the system lists processes by ascending id
    // Without a root the whole machine counts.
    int32_t any = 0;
    EXPECT_EQ(ProcessList().FindProcess("QelMain", any), 0);
    EXPECT_NE(any, 0);
    stop(outside);

    // The name includes its extension: a name with one never matches these.
    pid = 0;
    EXPECT_EQ(list.FindProcess("QelMain.exe", pid), 0);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(list.pErrorMessage(), "");
    stop(a);
    stop(b);
}

TEST_F(ProcessTest, FindSameNameProcessFindsTheOtherNeverItself) {
    // The helper keeps its search to this test's folder (the variable it inherits).
    std::string upper = copyHelper(work() + "/one", "QelMain");
    std::string lower = copyHelper(work() + "/two", "qelmain");
    const std::string out = work() + "/found.txt";

    pid_t other = qel::test::spawn({lower, "sleep", "30"});
    pid_t self = qel::test::spawn({upper, "findsame", "QelMain", out});
    ASSERT_EQ(qel::test::waitExit(self), 0);
    EXPECT_EQ(readFile(out), "0 " + std::to_string(other) + "\n");
    stop(other);

    // Alone, it finds nothing: its own process does not count.
    std::filesystem::remove(out);
    self = qel::test::spawn({upper, "findsame", "qelmain", out});
    ASSERT_EQ(qel::test::waitExit(self), 0);
    EXPECT_EQ(readFile(out), "0 0\n");
}

TEST_F(ProcessTest, EntriesCarryIdAndProgramFile) {
    ProcessList list;
    ASSERT_EQ(list.EnumProcWinNT(), 0);
    char id[16];
    std::snprintf(id, sizeof id, "%6d", static_cast<int>(::getpid()));
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    auto it = std::find_if(list.entries().begin(), list.entries().end(),
                           [&](const ProcessList::Entry& e) { return e.text == std::string(id) + "," + exe; });
    ASSERT_NE(it, list.entries().end());
    EXPECT_EQ(it->key, std::to_string(::getpid()) + " " + exe);
}

// ---- starting and waiting ----------------------------------------------------------

TEST(ProcessSplit, ConfiguredCommandSplitsOnceWithoutExpansion) {
    using V = std::vector<std::string>;
    struct Case {
        const char* command;
        V words;
    } cases[] = {
        {"mousepad", V{"mousepad"}},
        {"  editor   --new-window  ", V{"editor", "--new-window"}},
        {"\"/opt/my editor/bin/ed\" -x", V{"/opt/my editor/bin/ed", "-x"}},
        {"'a b' c", V{"a b", "c"}},
        {"a\"b c\"d", V{"ab cd"}},
        {"say \"it's\"", V{"say", "it's"}},
        {"C:\\tools\\view.exe", V{"C:\\tools\\view.exe"}},
        {"$HOME/bin/ed *.txt `id` ;rm", V{"$HOME/bin/ed", "*.txt", "`id`", ";rm"}},
        {"ed \"\"", V{"ed", ""}},
        {"ed \"open end", V{"ed", "open end"}},
        {"", V{}},
        {"a\tb", V{"a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Process_SplitCommand(c.command), c.words) << c.command;
}

TEST_F(ProcessTest, RunAndWaitPassesTheFileNameAsOneArgument) {
    const std::string out = work() + "/out file.txt";
    const std::string fileName = work() + "/my \"part\"; rm -rf x $(id) 'O1234'.nc";
    // A descriptor of ours without close-on-exec must still not reach the program.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);

    std::vector<std::string> argv = Process_SplitCommand("\"" + helperPath() + "\" args \"" + out + "\"");
    argv.push_back(fileName);
    FakeWindow window;
    EXPECT_EQ(Process_RunAndWait(argv, work(), true, window, 100), 0);
    ::close(leaked);

    // The program (which exits with 1) has ended and was reaped.
    EXPECT_EQ(readFile(out), fileName + "\nfds:\n");
    EXPECT_EQ(window.events, (std::vector<std::string>{"minimize", "restore", "front"}));
    ASSERT_FALSE(window.sleeps.empty());
    EXPECT_EQ(window.sleeps.front(), 2000);
    for (std::size_t i = 1; i < window.sleeps.size(); ++i) EXPECT_EQ(window.sleeps[i], 100);
    EXPECT_EQ(window.pumps, static_cast<int>(window.sleeps.size()) - 1);
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // no child left behind
}

TEST_F(ProcessTest, RunAndWaitWithoutMinimizeOnlyActivates) {
    FakeWindow window;
    EXPECT_EQ(Process_RunAndWait({helperPath(), "exit", "1"}, "", false, window, 0), 0);
    EXPECT_EQ(window.events, std::vector<std::string>{"front"});
    EXPECT_EQ(window.pumps, 0);  // interval 0 blocks without pumping
}

TEST_F(ProcessTest, ProgramThatDoesNotStartFailsAtOnce) {
    FakeWindow window;
    EXPECT_NE(Process_RunAndWait({work() + "/no-such-program", "x"}, "", true, window, 100), 0);
    EXPECT_TRUE(window.events.empty());
    EXPECT_TRUE(window.sleeps.empty());

    int err = 0;
    EXPECT_EQ(Process_StartProcess({"no-such-program-anywhere"}, "", &err), 0);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(Process_StartProcess({helperPath(), "exit", "0"}, work() + "/missing-folder", &err), 0);
    EXPECT_NE(err, 0);
}

TEST_F(ProcessTest, StartProcessRunsInTheWorkingFolder) {
    std::filesystem::create_directories(work() + "/wd");
    pid_t pid = Process_StartProcess({helperPath(), "args", "relative.txt", "x"}, work() + "/wd");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Process_WaitProcessEnd(pid, 0), 0);
    EXPECT_EQ(readFile(work() + "/wd/relative.txt"), "x\nfds:\n");
}

TEST_F(ProcessTest, WaitProcessEndOnGoneOrForeignProcesses) {
    pid_t pid = qel::test::spawn({helperPath(), "exit", "0"});
    EXPECT_EQ(qel::test::waitExit(pid), 0);
    // Reaped already, so no longer ours and no longer there: the wait ends at once.
    FakeWindow window;
    EXPECT_EQ(Process_WaitProcessEnd(pid, 100, &window), 0);
    EXPECT_TRUE(window.sleeps.empty());
}

TEST_F(ProcessTest, WindowHelpersReachTheWindow) {
    FakeWindow window;
    EXPECT_EQ(Process_MinimizeWindow(window), 0);
    EXPECT_EQ(Process_RestoreWindow(window), 0);
    EXPECT_EQ(Process_SetTopMost(window), 1);
    EXPECT_EQ(Process_BringToFront(window), 1);
    EXPECT_EQ(window.events, (std::vector<std::string>{"minimize", "restore", "topmost", "front"}));
}

}  // namespace
}  // namespace qel::foundation
