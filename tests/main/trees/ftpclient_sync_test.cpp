// A download is on disk before its name appears: the file is flushed while it is still unnamed
// or has its temporary name, and its folder once the file has its own. A put's copies on the PC,
// their folder and its records are on disk before the server is changed. This test program
// watches fsync (the program's own definition is the one every call here reaches; it passes each
// call on, or fails it where a test asks).
#include "ftpfixture.h"

#include <dlfcn.h>
#include <functional>
#include <filesystem>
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
// Flushes of what it answers yes for fail with EIO.
std::function<bool(const std::string& path)> gRefuse;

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
        if (gWatching || gRefuse) {
            char buf[PATH_MAX];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
            const std::string path =
                n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
            if (gWatching) gFlushes.push_back({path, qel::test::fileExists(gTarget)});
            if (gRefuse && gRefuse(path)) {
                errno = EIO;
                return -1;
            }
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

// A put's copies on the PC (the older program read back, what it sends), the record of each name,
// and the folder they lie in (with the names of the copies and records) are on disk before the
// server is changed: where one cannot be flushed, the step that needs it sends nothing, and the
// name keeps what it held.
TEST_F(FtpClientTest, APutsCopiesAndRecordsAreOnDiskBeforeTheServerIsChanged) {
    const std::string commandLog = work() + "/commands.txt";
    qel::test::FtpServerOptions o;
    o.perm = kNoRenamesPerm;  // the program goes under its own name
    o.extraArgs = {"--command-log", commandLog};
    startServer(o);
    qel::test::writeFile(pc + "O0001.NC", "%\nO0001(NEW)\nM30\n%\n");
    // As the flushes see it, through any link on the way to root().
    const std::string sites = realPath(root()) + sitesFolder().substr(root().size());
    const auto inSites = [sites](const std::string& p, bool folder) {
        if (p.rfind(sites, 0) != 0) return false;
        const std::string rest = p.substr(sites.size());
        return folder ? rest.find_first_of("/.") == std::string::npos : true;
    };
    // Flushes of one copy fail, whatever else is flushed.
    const auto copyHolding = [&](const std::string& p, const std::string& bytes) {
        return inSites(p, false) && p.ends_with(".copy") && qel::test::readFile(p) == bytes;
    };
    const struct {
        const char* what;
        bool older;  // a program has the name
        std::function<bool(const std::string&)> refuse;
    } cases[] = {
        {"the older program's copy", true,
         [&](const std::string& p) { return copyHolding(p, "the older program"); }},
        {"the copy of what is sent", false,
         [&](const std::string& p) { return copyHolding(p, "%\nO0001(NEW)\nM30\n%\n"); }},
        {"the copies' folder", true, [&](const std::string& p) { return inSites(p, true); }},
        // Written under its writer's name, then given its own.
        {"the record of the name", false,
         [&](const std::string& p) { return inSites(p, false) && (p.ends_with(".rec") || p.ends_with(".rec-new")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(serverRoot + "/O0001.NC");
        if (c.older) qel::test::writeFile(serverRoot + "/O0001.NC", "the older program");
        // The server's ways learned first, by a put of another program.
        clsFtpClient& client = connected(true);
        ASSERT_TRUE(client.PutFile(pc + "O0001.NC", "/O0002.NC")) << client.CommResponse();
        std::filesystem::remove(commandLog);
        {
            std::lock_guard lock(gMutex);
            gRefuse = c.refuse;
        }
        const bool ok = client.PutFile(pc + "O0001.NC", "/O0001.NC");
        {
            std::lock_guard lock(gMutex);
            gRefuse = nullptr;
        }
        EXPECT_FALSE(ok);
        const std::string log = qel::test::readFile(commandLog);
        EXPECT_EQ(log.find("STOR"), std::string::npos) << log;
        EXPECT_EQ(std::filesystem::exists(serverRoot + "/O0001.NC"), c.older);
        if (c.older) {
            EXPECT_EQ(qel::test::readFile(serverRoot + "/O0001.NC"), "the older program");
        }
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        client.Terminate();
    }
}

}  // namespace
}  // namespace qel::trees::test
