#include "foundation/instanceguard.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/processes.h"
#include "platform/userfolders.h"

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace qel::foundation {
namespace {

using qel::test::lockRoots;
using test::helperPath;
using test::waitForText;

// unshare(1) by its full path, or empty where it is missing or user and network
// namespaces cannot be made here.
std::string unshareTool() {
    const std::string path = qel::test::unshareTool();
    if (path.empty() || qel::test::waitExit(qel::test::spawn({path, "-rn", "/bin/true"})) != 0)
        return {};
    return path;
}

// A connected socket to the abstract name, or -1.
int connectAbstract(const std::string& name) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class InstanceGuardTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        scope_ = std::make_unique<qel::test::ScopedEnv>("QEL_TEST_INSTANCE_SCOPE", scope);
    }
    void TearDown() override {
        for (pid_t pid : holders) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
        }
        scope_.reset();
        QelEnvTest::TearDown();
    }

    // A holder in another process, started with its own runtime and temporary folders.
    pid_t startHolder(const std::string& program, const std::string& marker) {
        const std::string own = work() + "/holder-env";
        qel::test::makeDirs(own);
        pid_t pid = qel::test::spawn({helperPath(), "hold", program, marker},
                                     {{"XDG_RUNTIME_DIR", own}, {"TMPDIR", own}});
        holders.push_back(pid);
        EXPECT_TRUE(waitForText(marker, "ready"));
        return pid;
    }

    const std::string scope = test::uniqueScope();
    std::vector<pid_t> holders;

private:
    std::unique_ptr<qel::test::ScopedEnv> scope_;
};

TEST_F(InstanceGuardTest, NameComesFromTheUserAndTheProgramOnly) {
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(InstanceGuard().address("QelMain"), "Varda-" + uid + "-QelMain");
    EXPECT_EQ(InstanceGuard("s1").address("QelConf"), "Varda-" + uid + "-QelConf-s1");
    // Nothing holds it: no one to activate, nothing running.
    InstanceGuard guard(scope, lockRoots());
    EXPECT_EQ(guard.notifyRunning("QelMain"), ECONNREFUSED);
    EXPECT_FALSE(guard.isRunning("QelMain"));
    EXPECT_EQ(guard.listenFd(), -1);
}

TEST_F(InstanceGuardTest, SecondClaimFindsTheHolderWhateverTheEnvironmentAndActivatesIt) {
    const std::string marker = work() + "/holder.txt";
    startHolder("QelMain", marker);

    // This process has other runtime and temporary folders than the holder, and then none.
    for (bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "own XDG_RUNTIME_DIR" : "no XDG_RUNTIME_DIR");
        qel::test::ScopedEnv runtime("XDG_RUNTIME_DIR",
                                     withRuntime ? std::optional<std::string>(runtimeDir()) : std::nullopt);
        InstanceGuard second(scope, lockRoots());
        EXPECT_EQ(second.claim("QelMain"), InstanceClaim::Running);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.isRunning("QelMain"));
    }

    // Another process is refused just the same.
    const std::string other = work() + "/other.txt";
    EXPECT_EQ(qel::test::waitExit(qel::test::spawn({helperPath(), "hold", "QelMain", other},
                                                   {{"XDG_RUNTIME_DIR", work()}, {"TMPDIR", work()}})),
              3);
    EXPECT_EQ(qel::test::readFile(other), "busy\n");

    InstanceGuard notifier(scope, lockRoots());
    EXPECT_EQ(notifier.notifyRunning("QelMain"), 0);
    EXPECT_TRUE(waitForText(marker, "activate"));

    // Another program's name is free.
    InstanceGuard conf(scope, lockRoots());
    EXPECT_EQ(conf.claim("QelConf"), InstanceClaim::Taken);
    EXPECT_EQ(conf.claim("QelConf"), InstanceClaim::Taken);  // held already
}

// The claim is the user's, not the network namespace's: a holder in a namespace of its own,
// whose socket this process cannot reach, still keeps every other start out, either way.
TEST_F(InstanceGuardTest, ClaimHoldsAcrossNetworkNamespaces) {
    const std::string unshare = unshareTool();
    if (unshare.empty()) GTEST_SKIP() << "user and network namespaces (unshare -rn) are not available";
    const std::string marker = work() + "/inner.txt";
    pid_t inner = qel::test::spawn({unshare, "-rn", helperPath(), "hold", "QelMain", marker});
    holders.push_back(inner);
    ASSERT_TRUE(waitForText(marker, "ready"));

    InstanceGuard outer(scope, lockRoots());
    EXPECT_EQ(outer.claim("QelMain"), InstanceClaim::Running);
    EXPECT_FALSE(outer.held());
    EXPECT_TRUE(outer.isRunning("QelMain"));
    EXPECT_EQ(outer.notifyRunning("QelMain"), ECONNREFUSED);  // no way to its window from here

    // Held out here: a start in a new namespace finds it running.
    ASSERT_EQ(outer.claim("QelConf"), InstanceClaim::Taken);
    const std::string other = work() + "/other.txt";
    EXPECT_EQ(qel::test::waitExit(qel::test::spawn({unshare, "-rn", helperPath(), "hold", "QelConf", other})), 3);
    EXPECT_EQ(qel::test::readFile(other), "busy\n");

    // The inner holder killed: the name is free at once.
    ::kill(inner, SIGKILL);
    qel::test::waitExit(inner);
    holders.clear();
    EXPECT_FALSE(outer.isRunning("QelMain"));
    InstanceGuard next(scope, lockRoots());
    EXPECT_EQ(next.claim("QelMain"), InstanceClaim::Taken);
}

// The lock files live in the user's runtime folder and in his folder below /tmp (only there
// without the runtime folder), whatever $XDG_RUNTIME_DIR or $TMPDIR say, and go with their
// holder.
TEST_F(InstanceGuardTest, LockFileIsTheUsersAndGoesWithItsHolder) {
    if (processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine";
    for (bool runtime : {true, false}) {
        SCOPED_TRACE(runtime ? "runtime folder" : "no runtime folder");
        ASSERT_TRUE(qel::test::makeTestMachine(machine, uid, runtime));
        std::vector<std::string> folders = {machine + "/tmp/qelport-" + uid};
        if (runtime) folders.insert(folders.begin(), machine + "/run/user/" + uid + "/qelport-" + uid);
        std::vector<std::string> locks;
        for (const std::string& folder : folders)
            locks.push_back(folder + "/QelMain-" + scope + ".lock");
        {
            InstanceGuard guard(scope, userfolders::rootsBelow(machine));
            ASSERT_EQ(guard.claim("QelMain"), InstanceClaim::Taken);
            EXPECT_TRUE(guard.lockHeld());
            EXPECT_EQ(guard.lockProblem(), "");
            for (std::size_t i = 0; i < locks.size(); ++i) {
                EXPECT_TRUE(qel::test::fileExists(locks[i])) << locks[i];
                EXPECT_EQ(qel::test::fileMode(locks[i]), 0600u);
                EXPECT_EQ(qel::test::fileMode(folders[i]), 0700u);
            }
        }
        for (const std::string& lock : locks) EXPECT_FALSE(qel::test::fileExists(lock)) << lock;
        // One left by a killed holder is taken over.
        for (const std::string& lock : locks) qel::test::writeFile(lock, "");
        InstanceGuard guard(scope, userfolders::rootsBelow(machine));
        EXPECT_EQ(guard.claim("QelMain"), InstanceClaim::Taken);
        EXPECT_TRUE(guard.lockHeld());
    }
}

// A test's locks, this process's and those of the processes it starts, lie in folders of the
// test's own: whatever another process of the user left in the machine's folders (one open to
// others, which the programs refuse) changes no result.
TEST_F(InstanceGuardTest, ATestsLocksLieInFoldersOfItsOwn) {
    if (processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string own = root() + "/machine/tmp/qelport-" + std::to_string(::getuid());
    startHolder("QelMain", work() + "/holder.txt");
    EXPECT_TRUE(qel::test::fileExists(own + "/QelMain-" + scope + ".lock"));
    InstanceGuard conf(scope, lockRoots());
    ASSERT_EQ(conf.claim("QelConf"), InstanceClaim::Taken);
    EXPECT_TRUE(conf.lockInEveryFolder()) << conf.lockProblem();
    EXPECT_TRUE(qel::test::fileExists(own + "/QelConf-" + scope + ".lock"));
}

// A lock in every folder where starts meet is told from one in some of them: where a folder
// is refused (here a link), the lock had in the other does not count as every one, so the
// start rules ask the process list too; giving it up leaves none.
TEST_F(InstanceGuardTest, ALockInEveryFolderOnlyWhereNoneIsRefused) {
    if (processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine", elsewhere = work() + "/elsewhere";
    const std::string runtime = machine + "/run/user/" + uid, tmp = machine + "/tmp/qelport-" + uid;
    struct Case {
        const char* what;
        bool runtime;
        std::string link;  // a folder made a link
        bool every;
    } cases[] = {
        {"the runtime folder and /tmp", true, "", true},
        {"/tmp alone, no runtime folder", false, "", true},
        {"the runtime folder, /tmp refused", true, tmp, false},
        {"the runtime folder refused, /tmp", false, runtime, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(qel::test::makeTestMachine(machine, uid, c.runtime));
        if (!c.link.empty()) {
            std::filesystem::create_directories(elsewhere);
            ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
            ASSERT_EQ(::symlink(elsewhere.c_str(), c.link.c_str()), 0);
        }
        InstanceGuard guard(scope, userfolders::rootsBelow(machine));
        ASSERT_EQ(guard.claim("QelMain"), InstanceClaim::Taken);
        EXPECT_TRUE(guard.lockHeld());
        EXPECT_EQ(guard.lockInEveryFolder(), c.every);
        EXPECT_EQ(guard.lockProblem().empty(), c.every) << guard.lockProblem();
        guard.release();
        EXPECT_FALSE(guard.lockInEveryFolder());
    }
}

// Two user namespaces deep the id one namespace up is not the user's. His runtime folder,
// which shows as his there, still tells his id, so the claim meets the holder outside; without
// it no lock is had there, and the reason is kept (the start rules then ask the process list).
TEST_F(InstanceGuardTest, ClaimTwoUserNamespacesDeepMeetsTheOneOutsideOrTakesNoLock) {
    const std::vector<std::string> deep = qel::test::twoUserNamespacesDeep();
    if (deep.empty()) GTEST_SKIP() << "user namespaces two deep (unshare) are not available";
    if (processes::inUserNamespace())
        GTEST_SKIP() << "the folders are named by the user's id on the machine";
    const std::string uid = std::to_string(::getuid());
    const std::string machine = work() + "/machine";
    const std::map<std::string, std::string> env = {{"QEL_TEST_MACHINE_ROOT", machine}};
    for (bool runtime : {true, false}) {
        SCOPED_TRACE(runtime ? "runtime folder" : "no runtime folder");
        ASSERT_TRUE(qel::test::makeTestMachine(machine, uid, runtime));
        const std::string outer = work() + "/outer.txt", inner = work() + "/inner.txt";
        std::filesystem::remove(outer);
        std::filesystem::remove(inner);
        holders.push_back(qel::test::spawn({helperPath(), "hold", "QelMain", outer}, env));
        ASSERT_TRUE(waitForText(outer, "ready"));
        EXPECT_EQ(qel::test::readFile(outer), "ready\n");  // with the lock

        std::vector<std::string> argv = deep;
        argv.insert(argv.end(), {helperPath(), "hold", "QelMain", inner});
        const pid_t pid = qel::test::spawn(argv, env);
        if (runtime) {
            EXPECT_EQ(test::finishWithin(pid, 10000), 3);
            EXPECT_EQ(qel::test::readFile(inner), "busy\n");
        } else {
            holders.push_back(pid);
            EXPECT_TRUE(waitForText(inner, "ready"));
            EXPECT_EQ(qel::test::readFile(inner), "ready nolock\n");
        }
        for (pid_t holder : holders) {
            ::kill(holder, SIGKILL);
            qel::test::waitExit(holder);
        }
        holders.clear();
    }
}

TEST_F(InstanceGuardTest, KilledHolderFreesTheNameAtOnce) {
    pid_t holder = startHolder("QelMain", work() + "/holder.txt");
    ::kill(holder, SIGKILL);
    qel::test::waitExit(holder);
    holders.clear();

    InstanceGuard guard(scope, lockRoots());
    ASSERT_EQ(guard.claim("QelMain"), InstanceClaim::Taken);
    ASSERT_EQ(guard.notifyRunning("QelMain"), 0);
    EXPECT_EQ(guard.serviceConnections({}), 1);
}

TEST_F(InstanceGuardTest, OnlyActivateLinesCount) {
    InstanceGuard guard(scope, lockRoots());
    ASSERT_EQ(guard.claim("QelMain"), InstanceClaim::Taken);
    int fd = connectAbstract(guard.address("QelMain"));
    ASSERT_GE(fd, 0);
    std::string lines = "open /etc/passwd\nactivate now\nactivate\r\nactivate\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
    // A look that sends nothing counts for nothing.
    EXPECT_TRUE(guard.isRunning("QelMain"));
    int activations = 0;
    EXPECT_EQ(guard.serviceConnections([&] { ++activations; }), 2);
    EXPECT_EQ(activations, 2);
}

// Another user's process on the name: it is not this user's instance, it gets no
// "activate", and its own requests are not heard. Needs the right to change user.
TEST_F(InstanceGuardTest, AnotherUsersProcessIsNeitherAnInstanceNorHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const uid_t other = 65534;
    InstanceGuard guard(scope, lockRoots());
    const std::string squatted = guard.address("QelMain");

    int bound[2], go[2];
    ASSERT_EQ(::pipe(bound), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The other user: holds the QelMain name of this user, then asks this user's
        // QelConf holder to come forward.
        if (::setgid(other) != 0 || ::setuid(other) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, squatted.data(), squatted.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + squatted.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
        char c = 'b';
        if (::write(bound[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(4);
        int peer = connectAbstract(InstanceGuard(scope).address("QelConf"));
        if (peer >= 0) {
            [[maybe_unused]] ssize_t n = ::write(peer, "activate\n", 9);
            ::close(peer);
        }
        c = 'd';
        [[maybe_unused]] ssize_t n = ::write(bound[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    holders.push_back(pid);
    char c = 0;
    ASSERT_EQ(::read(bound[0], &c, 1), 1);

    EXPECT_EQ(guard.claim("QelMain"), InstanceClaim::Failed);
    EXPECT_EQ(guard.error(), EACCES);
    EXPECT_EQ(guard.notifyRunning("QelMain"), EACCES);
    EXPECT_FALSE(guard.isRunning("QelMain"));

    InstanceGuard conf(scope, lockRoots());
    ASSERT_EQ(conf.claim("QelConf"), InstanceClaim::Taken);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(::read(bound[0], &c, 1), 1);
    EXPECT_EQ(conf.serviceConnections({}), 0);
    for (int fd : {bound[0], bound[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
}  // namespace qel::foundation
