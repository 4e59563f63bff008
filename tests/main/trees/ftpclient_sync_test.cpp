// A download is on disk before its name appears: the file is flushed while it is still unnamed
// or has its temporary name, and its folder once the file has its own. This test program watches fsync
// (the program's own definition is the one every call here reaches; it passes each call on).
#include "ftpfixture.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <stdlib.h>
#include <unistd.h>

namespace qel::trees::test {
namespace {

struct Flush {
    std::string path;  // what the descriptor led to when it was flushed
    bool targetThere;  // the download's own name existed then
};

std::mutex gMutex;
bool gWatching = false;
std::string gTarget;
std::vector<Flush> gFlushes;

std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace
}  // namespace qel::trees::test

extern "C" int fsync(int fd) {
    using namespace qel::trees::test;
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard lock(gMutex);
        if (gWatching) {
            char buf[PATH_MAX];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
            gFlushes.push_back({n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string(),
                                qel::test::fileExists(gTarget)});
        }
    }
    return real(fd);
}

namespace qel::trees::test {
namespace {

TEST_F(FtpClientTest, ADownloadIsOnDiskBeforeItsNameAppears) {
    qel::test::writeFile(serverRoot + "/O0001", "%\nO0001\nM30\n%\n");
    startServer();
    connected(true);
    const std::string folder = realPath(pc);
    for (const char* was : {"a new file", "over an old file"}) {
        {
            std::lock_guard lock(gMutex);
            gFlushes.clear();
            gTarget = pc + "O0001";
            gWatching = true;
        }
        bool exists = false;
        int32_t proc = 0, result = 0;
        values.gFtpFileBytes = 0;
        const bool ok = client->GetFile("/O0001", pc + "O0001", 128, exists, true, 0, proc, result);
        std::vector<Flush> flushes;
        {
            std::lock_guard lock(gMutex);
            gWatching = false;
            flushes = gFlushes;
        }
        ASSERT_TRUE(ok) << was << client->GetLastErrorMsg();
        // The file under its temporary name, then the folder with the file in place.
        std::size_t file = flushes.size(), dir = flushes.size();
        for (std::size_t i = 0; i < flushes.size(); ++i) {
            const std::string& p = flushes[i].path;
            // Unnamed, or under a temporary name: anything in the folder but the target.
            if (file == flushes.size() && p.rfind(folder + "/", 0) == 0 && p != folder + "/O0001")
                file = i;
            if (p == folder && flushes[i].targetThere) dir = i;
        }
        ASSERT_LT(file, flushes.size()) << was << ": the file was not flushed under its temporary name";
        ASSERT_LT(dir, flushes.size()) << was << ": the folder was not flushed after the rename";
        EXPECT_LT(file, dir) << was;
        EXPECT_EQ(qel::test::readFile(pc + "O0001"), "%\nO0001\nM30\n%\n");
    }
}

}  // namespace
}  // namespace qel::trees::test
