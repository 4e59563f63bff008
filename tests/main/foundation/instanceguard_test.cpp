#include "foundation/instanceguard.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qel::foundation {
namespace {

using test::helperPath;
using test::waitForText;

class InstanceGuardTest : public qel::test::QelEnvTest {
protected:
    pid_t startHolder(const std::string& marker) {
        pid_t pid = qel::test::spawn({helperPath(), "hold", "QelMain", marker});
        EXPECT_TRUE(waitForText(marker, "ready"));
        return pid;
    }
};

TEST_F(InstanceGuardTest, SecondStartIsRefusedAndActivatesTheHolder) {
    const std::string marker = work() + "/holder.txt";
    pid_t holder = startHolder(marker);

    InstanceGuard second;
    EXPECT_FALSE(second.tryAcquire("QelMain"));
    EXPECT_EQ(second.error(), EWOULDBLOCK);
    EXPECT_FALSE(second.held());

    // Another process is refused just the same.
    const std::string other = work() + "/other.txt";
    EXPECT_EQ(qel::test::waitExit(qel::test::spawn({helperPath(), "hold", "QelMain", other})), 3);
    EXPECT_EQ(qel::test::readFile(other), "busy\n");

    EXPECT_EQ(InstanceGuard::notifyRunning("QelMain"), 0);
    EXPECT_TRUE(waitForText(marker, "activate"));

    // A lock of another name is free.
    InstanceGuard conf;
    EXPECT_TRUE(conf.tryAcquire("QelConf"));

    ::kill(holder, SIGKILL);
    qel::test::waitExit(holder);
}

TEST_F(InstanceGuardTest, KilledHolderFreesTheLockAndLeavesNoBlockingSocket) {
    pid_t holder = startHolder(work() + "/holder.txt");
    ::kill(holder, SIGKILL);
    qel::test::waitExit(holder);
    ASSERT_TRUE(qel::test::fileExists(runtimeDir() + "/Varda/QelMain.sock"));  // stale

    InstanceGuard guard;
    ASSERT_TRUE(guard.tryAcquire("QelMain"));
    int activations = 0;
    ASSERT_EQ(guard.startListening([&] { ++activations; }), 0);
    ASSERT_EQ(InstanceGuard::notifyRunning("QelMain"), 0);
    guard.serviceConnections();
    EXPECT_EQ(activations, 1);
}

TEST_F(InstanceGuardTest, OnlyActivateLinesCount) {
    InstanceGuard guard;
    ASSERT_TRUE(guard.tryAcquire("QelMain"));
    int activations = 0;
    ASSERT_EQ(guard.startListening([&] { ++activations; }), 0);

    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = runtimeDir() + "/Varda/QelMain.sock";
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string lines = "open /etc/passwd\nactivate now\nactivate\r\nactivate\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
    guard.serviceConnections();
    EXPECT_EQ(activations, 2);
}

TEST_F(InstanceGuardTest, FolderIsPrivateAndNotifyWithoutHolderFails) {
    std::string folder = InstanceGuard::folder();
    EXPECT_EQ(folder, runtimeDir() + "/Varda");
    EXPECT_EQ(qel::test::fileMode(folder), 0700u);
    EXPECT_NE(InstanceGuard::notifyRunning("QelMain"), 0);

    // Without XDG_RUNTIME_DIR the private temporary folder serves.
    qel::test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    std::string fallback = InstanceGuard::folder();
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(qel::test::fileMode(fallback), 0700u);
    InstanceGuard guard;
    EXPECT_TRUE(guard.tryAcquire("QelMain"));
}

}  // namespace
}  // namespace qel::foundation
