// Large PC files a download replaced are let go on the releaser's thread, never in the call
// that hands them over, and every one is let go by the end.
#include "trees/filereleaser.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qel::trees::test {
namespace {

class FileReleaserTest : public qel::test::QelEnvTest {
protected:
    // A sparse file of size bytes.
    std::string file(const std::string& name, off_t size) {
        const std::string path = work() + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
};

TEST_F(FileReleaserTest, HoldsOnlyLargeRegularFilesWithOneName) {
    const std::string big = file("big", 4 << 20);
    const std::string linked = file("linked", 4 << 20);
    ASSERT_EQ(::link(linked.c_str(), (work() + "/second name").c_str()), 0);
    ASSERT_EQ(::symlink(big.c_str(), (work() + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((work() + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool held;
    } cases[] = {
        {big, true},
        {file("small", 4096), false},
        {linked, false},  // another name keeps its blocks anyway
        {work() + "/link", false},
        {work() + "/fifo", false},
        {work(), false},
        {work() + "/missing", false},
    };
    for (const Case& c : cases) {
        const int fd = FileReleaser::hold(c.path);
        EXPECT_EQ(fd >= 0, c.held) << c.path;
        if (fd >= 0) ::close(fd);
    }
}

TEST_F(FileReleaserTest, LetsGoOffTheCallingThreadAndOfEveryFileByTheEnd) {
    std::mutex mutex;
    std::condition_variable handedOver;
    int calls = 0;  // release calls that have returned
    struct Close {
        int fd;
        std::thread::id thread;
        bool afterItsCall;
    };
    std::vector<Close> closes;
    std::vector<int> fds;
    {
        FileReleaser releaser([&](int fd) {
            std::unique_lock lock(mutex);
            const int mine = static_cast<int>(closes.size()) + 1;
            // Waits for its release call to return; a close inside that call waits in vain,
            // for a bounded time, and is caught below.
            const bool after =
                handedOver.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= mine; });
            closes.push_back({fd, std::this_thread::get_id(), after});
            ::close(fd);
        });
        for (int i = 0; i < 3; ++i) {
            const int fd = FileReleaser::hold(file("big" + std::to_string(i), 2 << 20));
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
            releaser.release(fd);
            {
                std::lock_guard lock(mutex);
                ++calls;
            }
            handedOver.notify_all();
        }
        // The releaser ends here, with what it still holds.
    }
    ASSERT_EQ(closes.size(), 3u);
    for (std::size_t i = 0; i < closes.size(); ++i) {
        EXPECT_EQ(closes[i].fd, fds[i]);
        EXPECT_NE(closes[i].thread, std::this_thread::get_id()) << i;
        EXPECT_TRUE(closes[i].afterItsCall) << i << ": closed inside the call";
        errno = 0;
        EXPECT_EQ(::fcntl(fds[i], F_GETFD), -1) << i << ": still open";
        EXPECT_EQ(errno, EBADF);
    }
}

}  // namespace
}  // namespace qel::trees::test
