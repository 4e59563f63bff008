#include "platform/processes.h"

#include "testsupport/testenv.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace qel;

namespace {

class ProcessesTest : public qel::test::QelEnvTest {};

TEST_F(ProcessesTest, FindsAStartedChildByItsNameButNotItself) {
    // A copy of the helper under a name no other process has.
    std::string exe = work() + "/QelProbeChild";
    std::filesystem::copy_file(qel::test::binaryFolder() + "/platform_helper", exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    pid_t child = qel::test::spawn({exe, "sleep", "30"});
    // The child is ours and visible at once (its exe link is set by the exec).
    pid_t found = 0;
    for (int i = 0; i < 100 && found != child; ++i) {
        found = processes::findByName("qelprobechild", true, true);
        if (found != child) ::usleep(10000);
    }
    EXPECT_EQ(found, child);
    EXPECT_EQ(processes::findByName("qelprobechild", false, true), 0);  // case matters here
    EXPECT_EQ(processes::findByName("QelProbeChild.exe", true, true), 0);
    // Below a root only what lies there counts; the root may end in '/'.
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work()), child);
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work() + "/"), child);
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work() + "/elsewhere"), 0);
    // A folder whose name only begins the program's path is no root of it.
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work() + "/QelProbe"), 0);

    std::string self = processes::baseName(qel::test::binaryFolder() + "/platform_tests");
    // Other copies of this test program may run in parallel, so only the exclusion is
    // certain: counting itself finds some copy, excluding itself never finds itself.
    EXPECT_NE(processes::findByName(self, false, false), 0);
    EXPECT_NE(processes::findByName(self, false, true), ::getpid());
    bool listed = false;
    for (const auto& p : processes::list()) listed = listed || (p.pid == ::getpid() && processes::baseName(p.exe) == self);
    EXPECT_TRUE(listed);
    ::kill(child, SIGKILL);
    qel::test::waitExit(child);
}

TEST(ProcessStatusTest, RealUserIdIsTheFirstNumberOfTheUidLine) {
    struct Case {
        const char* status;
        bool found;
        uid_t uid;
    };
    const Case cases[] = {
        {"Name:\tQelConf\nUid:\t1001\t1001\t1001\t1001\nGid:\t100\n", true, 1001},
        {"Uid:\t0\t1000\t0\t0\n", true, 0},        // real, not effective
        {"Name:\tx\nUid: 42 42 42 42", true, 42},  // last line without its end
        {"Name:\tx\nGid:\t5\t5\t5\t5\n", false, 0},
        {"Name:\tUid: 7\n", false, 0},  // only a line that begins so counts
        {"Uid:\t\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        uid_t uid = 99;
        EXPECT_EQ(processes::realUidFromStatus(c.status, uid), c.found);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
    }
}

// A process table of the test's own: the same program run by this user and by others.
TEST_F(ProcessesTest, ProcessesOfAnotherUserAreNeverListed) {
    const std::string proc = work() + "/proc";
    const std::string own = std::to_string(::getuid());
    const std::string other = std::to_string(::getuid() + 1);
    struct Entry {
        const char* pid;
        std::string status;  // empty: no status file
    };
    const Entry entries[] = {
        {"101", "Name:\tQelConf\nUid:\t" + other + "\t" + other + "\t" + other + "\t" + other + "\n"},
        {"102", "Name:\tQelConf\nUid:\t" + own + "\t" + own + "\t" + own + "\t" + own + "\n"},
        // Real id another user's, effective ours: still his process.
        {"103", "Name:\tQelConf\nUid:\t" + other + "\t" + own + "\t" + own + "\t" + own + "\n"},
        {"104", ""},                  // ended between the two reads
        {"105", "Name:\tQelConf\n"},  // no user to tell
    };
    for (const Entry& e : entries) {
        const std::string dir = proc + "/" + e.pid;
        qel::test::makeDirs(dir);
        std::filesystem::create_symlink("/opt/cnc/QelConf", dir + "/exe");
        if (!e.status.empty()) qel::test::writeFile(dir + "/status", e.status);
    }
    const auto listed = processes::list({}, proc);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].pid, 102);
    EXPECT_EQ(listed[0].exe, "/opt/cnc/QelConf");
}

// The real table: root reads every program file, yet another user's process is not ours.
TEST_F(ProcessesTest, AnotherUsersRunningProcessIsNotListedEvenForRoot) {
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root to run a process as another user";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A copy of this program turned into another user's process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(qel::test::kNoGroup) != 0 || ::setuid(qel::test::kNobody) != 0) ::_exit(127);
        char c = 'r';
        if (::write(ready[1], &c, 1) != 1) ::_exit(126);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char c = 0;
    const bool changed = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (changed) {
        // Its program file can be read here, and it is the one this process runs.
        char buf[4096];
        EXPECT_GT(::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), buf, sizeof buf), 0);
        bool listed = false, selfListed = false;
        for (const auto& p : processes::list()) {
            listed = listed || p.pid == child;
            selfListed = selfListed || p.pid == ::getpid();
        }
        EXPECT_FALSE(listed);
        EXPECT_TRUE(selfListed);
    }
    ::kill(child, SIGKILL);
    EXPECT_EQ(qel::test::waitExit(child), 128 + SIGKILL);
    ASSERT_TRUE(changed) << "the child could not become another user";
}

}  // namespace
