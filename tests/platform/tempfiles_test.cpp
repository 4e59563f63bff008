#include "platform/profile.h"
#include "platform/tempfiles.h"

#include "testsupport/testenv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits.h>
#include <map>
#include <mutex>
#include <regex>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <stdio.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace qel;

namespace {

// Set: this program plays a file system without the no-replace rename.
std::atomic<bool> gNoReplaceUnsupported{false};

// Run once after the next look at a file's identity by its descriptor, in this program.
std::function<void()> gAfterStatx;

}  // namespace

// Stands in for the system's call in this test program, so that something can happen to a
// file right after a clean-up has looked at what it is.
extern "C" int statx(int dir, const char* path, int flags, unsigned int mask,
                     struct statx* out) noexcept {
    const int rc = static_cast<int>(::syscall(SYS_statx, dir, path, flags, mask, out));
    if (gAfterStatx && (flags & AT_EMPTY_PATH) != 0) {
        const std::function<void()> hook = std::move(gAfterStatx);
        gAfterStatx = nullptr;
        hook();
    }
    return rc;
}

namespace {

// A flush or a rename this program made while gWatchFs is set, by the paths /proc shows.
struct FsCall {
    bool flush;
    std::string path;  // what the flushed descriptor led to then, or what was renamed
    std::string to;    // a rename's new path
};
std::atomic<bool> gWatchFs{false};
std::mutex gFsCallsMutex;
std::vector<FsCall> gFsCalls;

std::string linkText(const std::string& link) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string pathAt(int dir, const char* path) {
    if (path[0] == '/') return path;
    return linkText(dir == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(dir)) + "/" +
           path;
}

// Run, while set, before each rename, removal or link of a name this program makes, with the path
// of that name and whether the call takes the name away (a rename or a removal): something can
// happen to that name right before it changes.
std::function<void(const std::string& path, bool takesIt)> gBeforeNameChange;

void beforeNameChange(int dir, const char* path, bool takesIt = true) {
    if (gBeforeNameChange) gBeforeNameChange(pathAt(dir, path), takesIt);
}

void sawRename(int fromDir, const char* from, int toDir, const char* to) {
    if (!gWatchFs) return;
    std::lock_guard<std::mutex> lock(gFsCallsMutex);
    gFsCalls.push_back({false, pathAt(fromDir, from), pathAt(toDir, to)});
}

// The flushes and renames of what f does, in their order.
std::vector<FsCall> watchingFs(const std::function<void()>& f) {
    {
        std::lock_guard<std::mutex> lock(gFsCallsMutex);
        gFsCalls.clear();
    }
    gWatchFs = true;
    f();
    gWatchFs = false;
    std::lock_guard<std::mutex> lock(gFsCallsMutex);
    return gFsCalls;
}

}  // namespace

// Stands in for the system's call in this test program, so the fallback can be reached on
// any file system, and the renames watched.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
    if (gNoReplaceUnsupported && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    beforeNameChange(fromDir, from);
    const int rc = static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
    if (rc == 0) sawRename(fromDir, from, toDir, to);
    return rc;
}

// Stand in for the system's calls in this test program, so that flushes and renames are watched.
extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    beforeNameChange(fromDir, from);
    const int rc = static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, 0));
    if (rc == 0) sawRename(fromDir, from, toDir, to);
    return rc;
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    beforeNameChange(fromDir, from, false);
    return static_cast<int>(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

extern "C" int unlinkat(int dir, const char* path, int flags) noexcept {
    beforeNameChange(dir, path);
    return static_cast<int>(::syscall(SYS_unlinkat, dir, path, flags));
}

extern "C" int fsync(int fd) {
    const int rc = static_cast<int>(::syscall(SYS_fsync, fd));
    if (rc == 0 && gWatchFs) {
        std::lock_guard<std::mutex> lock(gFsCallsMutex);
        gFsCalls.push_back({true, linkText("/proc/self/fd/" + std::to_string(fd)), {}});
    }
    return rc;
}

namespace {

// Set: getrandom in this program gives the same bytes each time, so a name is made again.
std::atomic<bool> gSameRandom{false};

}  // namespace

// Stands in for the system's call in this test program, so that a name already taken is met.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (gSameRandom) {
        std::memset(buffer, 0x5a, length);
        return static_cast<ssize_t>(length);
    }
    return static_cast<ssize_t>(::syscall(SYS_getrandom, buffer, length, flags));
}

namespace {

struct SameRandom {
    SameRandom() { gSameRandom = true; }
    ~SameRandom() { gSameRandom = false; }
};

struct NoReplaceUnsupported {
    explicit NoReplaceUnsupported(bool on) { gNoReplaceUnsupported = on; }
    ~NoReplaceUnsupported() { gNoReplaceUnsupported = false; }
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Pending files take the named road (as on a file system without unnamed files) while one lives.
struct Road {
    explicit Road(bool named) { tempfiles::allowUnnamed(!named); }
    ~Road() { tempfiles::allowUnnamed(true); }
};

// The environment of a program on file systems that lack what is named (see fs_lacks.c).
std::map<std::string, std::string> lacking(const std::string& what) {
    // A sanitizer build's runtime would refuse a library loaded before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", QEL_FS_LACKS_LIBRARY},
            {"QEL_FS_LACKS", what},
            {"ASAN_OPTIONS",
             std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"}};
}

// Runs argv (its environment with extraEnv) under ptrace and counts the system calls it enters
// between its two marks (getcpu with 0x7165 as the third argument; see platform_helper). With
// killAt above 0 it is killed with SIGKILL as it enters the killAt-th of them. Returns the
// count (killAt when killed; less when it made fewer), or -1 with why set.
int traceBetweenMarks(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& extraEnv, int killAt, std::string& why) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (!extraEnv.count(kv.substr(0, kv.find('=')))) envStrings.push_back(kv);
    }
    for (const auto& [k, v] : extraEnv) envStrings.push_back(k + "=" + v);
    std::vector<char*> args, envs;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : envStrings) envs.push_back(e.data());
    envs.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
        ::raise(SIGSTOP);
        ::execve(args[0], args.data(), envs.data());
        ::_exit(127);
    }
    // Every wait below ends: a child still traced after a minute is killed.
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!over.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) ::kill(pid, SIGKILL);
    });
    const auto finish = [&](int result) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        over.notify_all();
        watchdog.join();
        return result;
    };
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        why = WIFEXITED(status) && WEXITSTATUS(status) == 126
                  ? "ptrace: the child cannot be traced"
                  : "the child did not stop before its start";
        return finish(-1);
    }
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                 PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC) != 0) {
        why = std::string("ptrace: ") + std::strerror(errno);
        ::kill(pid, SIGKILL);
        qel::test::waitExit(pid);
        return finish(-1);
    }
    int marks = 0, count = 0, signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0 || ::waitpid(pid, &status, 0) != pid) {
            why = std::string("tracing: ") + std::strerror(errno);
            break;
        }
        signal = 0;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (marks >= 2 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return finish(count);
            why = "it ended after " + std::to_string(marks) + " marks with status " +
                  std::to_string(status);
            return finish(-1);
        }
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
                info.op != PTRACE_SYSCALL_INFO_ENTRY)
                continue;
            if (info.entry.nr == SYS_getcpu && info.entry.args[2] == 0x7165) {
                // Past the second, it runs on alone (a sanitizer's leak check traces threads).
                if (++marks == 2 && ::ptrace(PTRACE_DETACH, pid, nullptr, 0) == 0) {
                    const int exit = qel::test::waitExit(pid);
                    if (exit != 0) why = "the write failed: " + std::to_string(exit);
                    return finish(exit == 0 ? count : -1);
                }
            } else if (marks == 1 && ++count == killAt) {
                ::kill(pid, SIGKILL);
                qel::test::waitExit(pid);
                return finish(count);
            }
        } else if (WSTOPSIG(status) != SIGTRAP) {
            signal = WSTOPSIG(status);  // the child's own, passed on
        }
    }
    ::kill(pid, SIGKILL);
    qel::test::waitExit(pid);
    return finish(-1);
}

// What may lie under a record's name but a file, made from the whole record's text; a link leads to
// whole or to damaged, which the caller names (and may change between cases).
struct NotAFile {
    const char* what;
    std::function<void(const std::string& name, const std::string& text)> make;
    mode_t type;
};

std::vector<NotAFile> notAFile(const std::string& whole, const std::string& damaged) {
    return {
        {"an empty folder",
         [](const std::string& name, const std::string&) { ::mkdir(name.c_str(), 0700); }, S_IFDIR},
        {"a folder holding the record",
         [](const std::string& name, const std::string& text) {
             ::mkdir(name.c_str(), 0700);
             qel::test::writeFile(name + "/" + name.substr(name.rfind('/') + 1), text);
         },
         S_IFDIR},
        {"a link leading nowhere",
         [&whole](const std::string& name, const std::string&) {
             ASSERT_EQ(::symlink((whole + ".nothing").c_str(), name.c_str()), 0);
         },
         S_IFLNK},
        {"a link to the whole record elsewhere",
         [&whole](const std::string& name, const std::string& text) {
             qel::test::writeFile(whole, text);
             ASSERT_EQ(::symlink(whole.c_str(), name.c_str()), 0);
         },
         S_IFLNK},
        {"a link to a damaged record",
         [&damaged](const std::string& name, const std::string& text) {
             qel::test::writeFile(damaged, text.substr(0, text.size() / 2));
             ASSERT_EQ(::symlink(damaged.c_str(), name.c_str()), 0);
         },
         S_IFLNK},
        {"a FIFO",
         [](const std::string& name, const std::string&) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); },
         S_IFIFO},
    };
}

class TempFilesTest : public qel::test::QelEnvTest {
protected:
    std::string journal() const { return root() + "/state/Varda/Qelport/temporaries"; }
    // The journal's records, by their paths within it.
    std::vector<std::string> records() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(journal(), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".rec")
                found.push_back(std::filesystem::relative(it->path(), journal()).string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // The one record added since before.
    std::string newRecord(const std::vector<std::string>& before) const {
        std::string added;
        for (const std::string& r : records())
            if (std::find(before.begin(), before.end(), r) == before.end()) added = journal() + "/" + r;
        return added;
    }
    // The folder's standing record in the journal for the names of prefix; "" where none is.
    std::string standingRecord(const std::string& folder, const std::string& prefix) const {
        struct stat st {};
        EXPECT_EQ(::stat(folder.c_str(), &st), 0);
        std::string key =
            "\nfdev=" + std::to_string(st.st_dev) + "\nfino=" + std::to_string(st.st_ino) + "\nprefix=";
        for (const unsigned char c : prefix) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            key += two;
        }
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(journal(), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".known" &&
                qel::test::readFile(it->path()).find(key + "\n") != std::string::npos)
                found.push_back(it->path());
        EXPECT_LE(found.size(), 1u) << folder;
        return found.empty() ? std::string() : found[0];
    }
    std::string helper() const { return qel::test::binaryFolder() + "/platform_helper"; }
    // What the platform helper, run with args, printed once ready; the helper then killed.
    std::string killedHelper(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> command = {helper()};
        command.insert(command.end(), args.begin(), args.end());
        pid_t pid = -1;
        const std::string printed = qel::test::spawnUntilReady(command, root() + "/helper.out", pid, env);
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
        }
        ::unlink((root() + "/helper.out").c_str());
        return printed;
    }
    // A writer (the platform helper) killed while it writes beside a target: the name of
    // what it left ("-": nothing named).
    std::string killedWriter(const std::string& command, const std::string& where, bool named,
                             const std::map<std::string, std::string>& env = {}) {
        return killedHelper({command, where, named ? "named" : "unnamed"}, env);
    }
    // A settings writer (the platform helper, as a process of host where one is named) killed
    // while its new file has the name it takes before it goes over target: that name.
    std::string killedReplacer(const std::string& target, const char* host = nullptr) {
        std::vector<std::string> args = {"replace-hang", target};
        if (host) args.push_back(host);
        return killedHelper(args);
    }
    // The same writer, still at work (pid).
    std::string replacer(const std::string& target, pid_t& pid, const char* host = nullptr) {
        std::vector<std::string> argv = {helper(), "replace-hang", target};
        if (host) argv.push_back(host);
        const std::string left = qel::test::spawnUntilReady(argv, root() + "/helper.out", pid);
        ::unlink((root() + "/helper.out").c_str());
        return left;
    }
    // A copy for site (holding "a copy") whose maker was killed, recorded for site or bare: of an
    // older program, or of one sent.
    std::string killedCopier(const std::string& site, bool recorded, bool sent = false) {
        std::vector<std::string> args = {"site-copy-hang", site, recorded ? "record" : "bare"};
        if (sent) args.push_back("sent");
        const std::string path = killedHelper(args);
        EXPECT_FALSE(path.empty());
        return path;
    }
    // The journal files a QelMain killed during a put left for site, all of that one process: a
    // copy (holding "a copy") for each of kinds ('o': an older program's, 's': one sent's), then a
    // record of each of data, in which "{n}" stands for copy n's path. Their paths, in that order.
    std::vector<std::string> killedPut(const std::string& site, const std::string& kinds,
                                       const std::vector<std::string>& data) {
        std::vector<std::string> args = {"site-put-hang", site, kinds};
        args.insert(args.end(), data.begin(), data.end());
        std::vector<std::string> paths;
        std::istringstream printed(killedHelper(args));
        for (std::string path; printed >> path;) paths.push_back(path);
        EXPECT_EQ(paths.size(), kinds.size() + data.size());
        paths.resize(kinds.size() + data.size());
        return paths;
    }
};

TEST_F(TempFilesTest, PrivateFolderIsOwnedAndClosed) {
    std::string folder = tempfiles::privateFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, root() + "/tmp/qelport-" + std::to_string(::getuid()));
    EXPECT_EQ(qel::test::fileMode(folder), 0700u);
    // Opened to others behind our back: no longer private.
    ::chmod(folder.c_str(), 0777);
    EXPECT_TRUE(tempfiles::privateFolder().empty());
}

TEST_F(TempFilesTest, UniqueFilesAreExclusiveAndReplaceIsAtomic) {
    std::string a, b;
    int fa = tempfiles::createUnique(work(), "QelComm", a);
    int fb = tempfiles::createUnique(work(), "QelComm", b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    ::close(fa);
    ::close(fb);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(work() + "/QelComm", 0), 0u);
    EXPECT_EQ(qel::test::fileMode(a), 0600u);
    EXPECT_LT(tempfiles::createUnique(work() + "/missing", "x", a), 0);

    std::string target = work() + "/target";
    qel::test::writeFile(target, "old");
    ASSERT_EQ(tempfiles::replaceFile(target, "new", 0640), 0);
    EXPECT_EQ(qel::test::readFile(target), "new");
    EXPECT_EQ(qel::test::fileMode(target), 0640u);
    std::string back;
    EXPECT_EQ(tempfiles::readFile(target, back), 0);
    EXPECT_EQ(back, "new");
    EXPECT_EQ(tempfiles::replaceFile(work() + "/missing/x", "y"), ENOENT);
}

TEST_F(TempFilesTest, RenameIntoReplacesOnlyWhenAskedAlsoWithoutTheNoReplaceRename) {
    struct Case {
        const char* what;
        bool folder;  // a folder moves, else a file
        bool targetThere;
        bool replace;
        bool unsupported;  // the file system lacks the no-replace rename
        tempfiles::NoLink noLink;
        int result;
    };
    using tempfiles::NoLink;
    const Case cases[] = {
        {"replaces", false, true, true, false, NoLink::Refuse, 0},
        {"refuses", false, true, false, false, NoLink::Refuse, EEXIST},
        {"moves to a free name", false, false, false, false, NoLink::Refuse, 0},
        {"replaces without the flag", false, true, true, true, NoLink::Refuse, 0},
        {"links to a free name", false, false, false, true, NoLink::Refuse, 0},
        {"a link refuses", false, true, false, true, NoLink::Refuse, EEXIST},
        {"a folder cannot be linked", true, false, false, true, NoLink::Refuse, EINVAL},
        {"a folder checked first", true, false, false, true, NoLink::CheckFirst, 0},
        {"a folder checked first refuses", true, true, false, true, NoLink::CheckFirst, EEXIST},
        {"a folder refuses", true, true, false, false, NoLink::Refuse, EEXIST},
    };
    int n = 0;
    for (bool named : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named" : ", unnamed"));
            const Road road(named);
            const std::string dir = work() + "/" + std::to_string(n++);
            const std::string from = dir + "/from", to = dir + "/to";
            qel::test::makeDirs(dir);
            if (c.folder) {
                qel::test::makeDirs(from);
                qel::test::writeFile(from + "/inside", "new");
            } else {
                qel::test::writeFile(from, "new");
            }
            if (c.targetThere) qel::test::writeFile(to, "old");
            const std::string newAt = c.folder ? "/inside" : "";
            {
                NoReplaceUnsupported unsupported(c.unsupported);
                EXPECT_EQ(tempfiles::renameInto(from, to, c.replace, c.noLink), c.result);
            }
            if (c.result == 0) {
                EXPECT_EQ(namesIn(dir), std::vector<std::string>{"to"});
                EXPECT_EQ(qel::test::readFile(to + newAt), "new");
            } else {
                EXPECT_EQ(qel::test::readFile(from + newAt), "new");
                if (c.targetThere) {
                    EXPECT_EQ(qel::test::readFile(to), "old");
                }
                EXPECT_EQ(qel::test::fileExists(to), c.targetThere);
            }
        }
}

TEST_F(TempFilesTest, WriteBesideLeavesTheTargetWholeAndNoTemporaryOnAnyFailure) {
    struct Case {
        const char* what;
        bool targetThere;
        bool replace;
        bool sync;
        bool unsupported;
        int writeFails;  // errno the writer returns; -1: it throws
        int placeFails;  // errno a caller's own rename returns
        int result;
    };
    const Case cases[] = {
        {"replaces", true, true, true, false, 0, 0, 0},
        {"writes a new file", false, false, false, false, 0, 0, 0},
        {"refuses to replace", true, false, true, false, 0, 0, EEXIST},
        {"refuses without the no-replace rename", true, false, false, true, 0, 0, EEXIST},
        {"writes without the no-replace rename", false, false, false, true, 0, 0, 0},
        {"the writer fails", true, true, true, false, ENOSPC, 0, ENOSPC},
        {"the writer throws", true, true, true, false, -1, 0, -1},
        {"the caller's rename fails", true, true, false, false, 0, EACCES, EACCES},
    };
    int n = 0;
    for (bool named : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named" : ", unnamed"));
            const Road road(named);
            const std::string dir = work() + "/" + std::to_string(n++);
            const std::string target = dir + "/O0001.NC";
            qel::test::makeDirs(dir);
            if (c.targetThere) qel::test::writeFile(target, "old");
            tempfiles::Beside how{.prefix = ".O0001.NC.", .replace = c.replace, .sync = c.sync};
            if (c.placeFails != 0)
                how.place = [&](const std::string&, const std::string&) { return c.placeFails; };
            const auto write = [&](int fd) {
                // Half written when it fails: the temporary holds a cut file.
                if (const int err = tempfiles::writeAll(fd, c.writeFails == 0 ? "new" : "ne"))
                    return err;
                if (c.writeFails < 0) throw std::runtime_error("writer");
                return c.writeFails;
            };
            NoReplaceUnsupported unsupported(c.unsupported);
            if (c.result < 0) {
                EXPECT_THROW(tempfiles::writeBeside(target, how, write), std::runtime_error);
            } else {
                EXPECT_EQ(tempfiles::writeBeside(target, how, write), c.result);
            }
            const bool written = c.result == 0;
            EXPECT_EQ(namesIn(dir), written || c.targetThere ? std::vector<std::string>{"O0001.NC"}
                                                             : std::vector<std::string>{});
            if (written || c.targetThere) {
                EXPECT_EQ(qel::test::readFile(target), written ? "new" : "old");
            }
            if (written) {
                EXPECT_EQ(qel::test::fileMode(target), 0600u);
            }
            EXPECT_EQ(records(), std::vector<std::string>{}) << "nothing left in the journal";
        }
    EXPECT_EQ(tempfiles::writeBeside(work() + "/missing/x", {.prefix = ".x."}, [](int) { return 0; }),
              ENOENT);
}

TEST_F(TempFilesTest, TheFileMaskIsReadWithoutChangingIt) {
    const mode_t old = ::umask(027);
    for (const mode_t mask : {027u, 0u, 077u, 022u}) {
        ::umask(mask);
        EXPECT_EQ(tempfiles::fileMask(), mask);
        EXPECT_EQ(::umask(mask), mask) << "unchanged";
    }
    ::umask(old);
}

TEST_F(TempFilesTest, APendingFileHasNoNameOrARecordedOneUntilItIsPlaced) {
    const tempfiles::TempName name{".t-", 4, "abc", ".tmp"};
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const Road road(named);
        const std::string dir = work() + (named ? "/named" : "/unnamed");
        qel::test::makeDirs(dir);
        qel::test::writeFile(dir + "/old", "old");

        tempfiles::Pending file;
        ASSERT_EQ(file.create(dir, name, 0640), 0);
        ASSERT_EQ(tempfiles::writeAll(file.fd(), "new"), 0);
        if (named) {
            ASSERT_FALSE(file.path().empty());
            const std::string leaf = file.path().substr(dir.size() + 1);
            EXPECT_TRUE(tempfiles::isTempName(leaf, name)) << leaf;
            EXPECT_EQ(namesIn(dir), (std::vector<std::string>{leaf, "old"}));
            EXPECT_EQ(records().size(), 1u);
        } else {
            EXPECT_EQ(file.path(), "");
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"old"});
            EXPECT_EQ(records().size(), 0u);
        }
        // Its own writer is alive: a clean-up leaves it.
        EXPECT_EQ(tempfiles::removeRecorded(dir), 0);

        // Not over an existing file unless asked: the file goes, the old one stays.
        EXPECT_EQ(file.place(dir + "/old", false), EEXIST);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"old"});
        EXPECT_EQ(qel::test::readFile(dir + "/old"), "old");

        for (bool replace : {false, true}) {
            ASSERT_EQ(file.create(dir, name, 0640), 0);
            ASSERT_EQ(tempfiles::writeAll(file.fd(), replace ? "newer" : "new"), 0);
            EXPECT_EQ(file.place(dir + (replace ? "/old" : "/new"), replace), 0);
            EXPECT_EQ(file.fd(), -1);
        }
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"new", "old"}));
        EXPECT_EQ(qel::test::readFile(dir + "/new"), "new");
        EXPECT_EQ(qel::test::readFile(dir + "/old"), "newer");
        EXPECT_EQ(qel::test::fileMode(dir + "/new"), 0640u);

        // Given up: nothing of it stays.
        ASSERT_EQ(file.create(dir, name), 0);
        EXPECT_EQ(file.discard(), 0);
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"new", "old"}));
        EXPECT_EQ(records(), std::vector<std::string>{});
    }
    tempfiles::Pending file;
    EXPECT_EQ(file.create(work() + "/missing", name), ENOENT);
}

TEST_F(TempFilesTest, AKilledWriterLeavesNothingUnderARealNameAndNothingThatStays) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const std::string dir = work() + (named ? "/named" : "/unnamed");
        qel::test::makeDirs(dir);
        qel::test::writeFile(dir + "/QelConfig.txt", "[S]\nK=1\n");
        const std::string download = killedWriter("pending-hang", dir, named);
        const std::string settings = killedWriter("beside-hang", dir + "/QelConfig.txt", named);
        EXPECT_EQ(qel::test::readFile(dir + "/QelConfig.txt"), "[S]\nK=1\n");
        if (!named) {
            // Unnamed to the end: nothing was ever in the folder.
            EXPECT_EQ(download, "-");
            EXPECT_EQ(settings, "-");
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"QelConfig.txt"});
            continue;
        }
        ASSERT_EQ(download.rfind(dir + "/.qelftp-", 0), 0u) << download;
        ASSERT_EQ(settings.rfind(dir + "/.QelConfig.txt.", 0), 0u) << settings;
        EXPECT_EQ(namesIn(dir).size(), 3u);
        std::vector<std::string> removed;
        EXPECT_EQ(
            tempfiles::removeRecorded(dir, [&](const std::string& leaf) { removed.push_back(leaf); }),
            2);
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(removed, (std::vector<std::string>{settings.substr(dir.size() + 1),
                                                     download.substr(dir.size() + 1)}));
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"QelConfig.txt"});
        EXPECT_EQ(records(), std::vector<std::string>{});
    }
}

TEST_F(TempFilesTest, ACleanUpRemovesNoFileTheSuiteDidNotMakeWhateverItsName) {
    const std::string dir = work();
    // Files of the user's and fetched ones that look like the suite's temporaries.
    const std::vector<std::string> alike = {".qelftp-0123456789ab.tmp", ".QelConfig.txt.backup",
                                            ".QelConfig.txt.Ab3dE9",    "QelCommAb3dE9.tmp",
                                            ".qelftp-00000000cafe.tmp", ".qelftp-0000000beef0.tmp",
                                            ".qelftp-00000000f00d.tmp"};
    for (const std::string& leaf : alike) qel::test::writeFile(dir + "/" + leaf, "the user's");
    // An hour old, as a dead writer's would be.
    struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const std::string& leaf : alike) ::utimensat(AT_FDCWD, (dir + "/" + leaf).c_str(), old, 0);
    ASSERT_EQ(::link((dir + "/.qelftp-00000000cafe.tmp").c_str(), (dir + "/cafe.link").c_str()), 0);
    // Another process holds one by a record lock and has another open for writing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int locked = ::open((dir + "/.qelftp-0000000beef0.tmp").c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const int writing = ::open((dir + "/.qelftp-00000000f00d.tmp").c_str(), O_WRONLY);
        const char ok = locked >= 0 && writing >= 0 && ::fcntl(locked, F_SETLK, &lock) == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (int i = 0; i < 600; ++i) ::usleep(100000);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');

    // Killed writers of the suite's whose files are not theirs alone any more: one name taken
    // over by another file, one linked by the user; and a writer that still runs.
    const Road road(true);
    const std::string overwritten = killedWriter("pending-hang", dir, true);
    qel::test::writeFile(dir + "/mine", "the user's");
    ASSERT_EQ(::rename((dir + "/mine").c_str(), overwritten.c_str()), 0);
    const std::string linked = killedWriter("pending-hang", dir, true);
    ASSERT_EQ(::link(linked.c_str(), (dir + "/linked.link").c_str()), 0);
    // A killed writer whose record says another host, or another pid namespace (a container
    // sharing the folder): whether that process is gone cannot be told here.
    for (const char* field : {"\nhost=", "\npidns="}) {
        const auto before = records();
        const std::string foreign = killedWriter("pending-hang", dir, true);
        std::string record;
        for (const std::string& r : records())
            if (std::find(before.begin(), before.end(), r) == before.end()) record = journal() + "/" + r;
        std::string text = qel::test::readFile(record);
        const std::size_t at = text.find(field);
        ASSERT_NE(at, std::string::npos) << field;
        text.insert(at + std::strlen(field), "6f74686572");  // another value ("other" in hex before it)
        qel::test::writeFile(record, text);
    }
    tempfiles::Pending live;
    ASSERT_EQ(live.create(dir, {".qelftp-", 12, "0123456789abcdef", ".tmp"}), 0);

    const std::vector<std::string> all = namesIn(dir);
    EXPECT_EQ(tempfiles::removeRecorded(dir), 0);
    EXPECT_EQ(namesIn(dir), all);
    for (const std::string& leaf : alike)
        EXPECT_EQ(qel::test::readFile(dir + "/" + leaf), "the user's") << leaf;
    EXPECT_EQ(qel::test::readFile(overwritten), "the user's");
    // The records of files that are not the suite's alone any more are dropped; the other
    // host's, the other namespace's and the live writer's stay.
    EXPECT_EQ(records().size(), 3u);

    ::kill(holder, SIGKILL);
    qel::test::waitExit(holder);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A settings writer killed with SIGKILL as it enters each of the system calls of one write, on
// a file system without unnamed files (a preload library takes them away) and on one with them,
// there also where each write makes the folder's standing record: after the next clean-up
// nothing of it is left in the folder, the file is the old one or the new one whole, no record
// stays, and a standing record is whole or none. Each run is killed one system call later than
// the one before, until a run gets through its write.
TEST_F(TempFilesTest, ASettingsWriterKilledAtEverySystemCallLeavesNothingThatStays) {
    // The files of the folders' part of the journal other than records.
    const auto journalFiles = [&] {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(journal() + "/folders", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && it->path().extension() != ".rec") found.push_back(it->path());
        return found;
    };
    const std::regex vouched(R"(\.QelConfig\.txt\.[0-9]+-[0-9]+-[0-9a-f]{8}-[0-9a-f]{16})");
    const char* const roads[] = {"named", "unnamed", "anew"};
    for (const int road : {0, 1, 2}) {
        // The last: unnamed files, in a folder whose standing record each write makes anew.
        const bool unnamed = road > 0, standingAnew = road == 2;
        SCOPED_TRACE(!unnamed       ? "no unnamed files"
                     : standingAnew ? "unnamed files, the standing record made anew"
                                    : "unnamed files");
        const std::string dir = work() + "/" + roads[road];
        const std::string file = dir + "/QelConfig.txt";
        const std::string before = "[S]\nK=old\n", after = "[S]\nK=new\n";
        const std::vector<std::string> kept = {"QelConfig.txt", "QelConfig.txt.lock"};
        const std::map<std::string, std::string> env =
            unnamed ? std::map<std::string, std::string>{} : lacking("unnamed");
        const std::vector<std::string> write = {helper(), "settings-write", file, "new"};
        qel::test::makeDirs(dir);
        qel::test::writeFile(file, before);
        std::string why;
        // The first write makes the lock file and the journal.
        const int first = traceBetweenMarks(write, env, 0, why);
        if (first < 0 && why.starts_with("ptrace")) GTEST_SKIP() << "cannot trace a child here: " << why;
        ASSERT_GT(first, 10) << why;
        EXPECT_EQ(qel::test::readFile(file), after);
        EXPECT_EQ(namesIn(dir), kept);

        int leftNamed = 0, leftEmpty = 0, leftWriting = 0, at = 1;
        for (; at < 1000; ++at) {
            SCOPED_TRACE("killed entering system call " + std::to_string(at));
            qel::test::writeFile(file, before);
            if (standingAnew)
                for (const std::string& f : journalFiles())
                    if (f.ends_with(".known")) ::unlink(f.c_str());
            const int calls = traceBetweenMarks(write, env, at, why);
            ASSERT_GT(calls, 0) << why;
            for (const std::string& name : namesIn(dir)) {
                if (name == kept[0] || name == kept[1]) continue;
                ++leftNamed;
                if (qel::test::readFile(dir + "/" + name).empty()) ++leftEmpty;
                // Unnamed, the new file is named only after its maker and what it is.
                if (unnamed) {
                    EXPECT_TRUE(std::regex_match(name, vouched)) << name;
                }
            }
            for (const std::string& f : journalFiles()) leftWriting += f.ends_with(".rec-new");
            tempfiles::removeStaleTemporaries(file);
            EXPECT_EQ(namesIn(dir), kept);
            // Nothing of the journal's but whole standing records.
            for (const std::string& f : journalFiles()) {
                EXPECT_TRUE(f.ends_with(".known")) << f;
                const std::string text = qel::test::readFile(f);
                EXPECT_TRUE(text.starts_with("qelknown 1\n") && text.ends_with("\nend\n"))
                    << f << ": " << text;
            }
            const std::string now = qel::test::readFile(file);
            if (calls < at) {
                EXPECT_EQ(now, after) << "the write that got through";
                break;
            }
            EXPECT_TRUE(now == before || now == after) << now;
            EXPECT_EQ(records(), std::vector<std::string>{});
        }
        EXPECT_GT(at, 20);
        EXPECT_LT(at, 1000);
        // Each road was taken: a replacement has a name for a moment on both, and only without
        // unnamed files is one made under its name, empty.
        EXPECT_GT(leftNamed, 0);
        if (unnamed) {
            EXPECT_EQ(leftEmpty, 0);
        } else {
            EXPECT_GT(leftEmpty, 0);
        }
        // A writer killed while it wrote the standing record under its own name.
        if (standingAnew) {
            EXPECT_GT(leftWriting, 0);
        }
    }
}

// A settings write where the file system has unnamed files flushes its new file and then its
// folder with the file in place, nothing else: the name the file has for a moment before it goes
// over the old one needs no record (the folder's standing record, which the first write there
// made, vouches for it).
TEST_F(TempFilesTest, ASettingsWriteFlushesItsFileAndItsFolderAlone) {
    const std::string dir = work() + "/Setting", file = dir + "/QelConfig.txt";
    qel::test::makeDirs(dir);
    ASSERT_EQ(profile::writeString(file, "S", "K", "first"), 0);
    const std::string shown = std::filesystem::canonical(dir).string();
    for (const char* value : {"second", "third"}) {
        SCOPED_TRACE(value);
        const std::vector<FsCall> calls =
            watchingFs([&] { ASSERT_EQ(profile::writeString(file, "S", "K", value), 0); });
        std::vector<std::string> flushed;
        for (const FsCall& c : calls)
            if (c.flush) flushed.push_back(c.path);
        ASSERT_EQ(flushed.size(), 2u) << ::testing::PrintToString(flushed);
        EXPECT_EQ(flushed[0].rfind(shown + "/", 0), 0u) << "the new file: " << flushed[0];
        EXPECT_EQ(flushed[1], shown) << "its folder";
        EXPECT_EQ(qel::test::readFile(file), std::string("[S]\nK=") + value + "\n");
    }
    EXPECT_EQ(records(), std::vector<std::string>{});
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"QelConfig.txt", "QelConfig.txt.lock"}));
}

// Such a name tells the file's maker and, in its last part, what file it is. A clean-up of the
// folder removes a file under it once its maker is gone, but only while it is the user's own plain
// file, linked once, in the folder, that the name tells, and only where a whole standing record of
// the folder vouches for the name's prefix: a live maker's stays, a later file put under such a
// name stays, and so does a file moved in from another folder, renamed to another maker's name,
// linked elsewhere, another user's, a look-alike of the user's, or one of a folder whose standing
// records are of other names or do not read. Where the maker cannot be judged (another host's),
// its file goes once a day old.
TEST_F(TempFilesTest, AFileUnderAVouchedNameGoesOnlyOnceItsMakerIsGoneAndWhileItIsTheFileItTells) {
    const std::string prefix = ".QelConfig.txt.";
    const std::string dir = work() + "/Setting", other = work() + "/Other", elsewhere = work() + "/Else";
    for (const std::string& d : {dir, other, elsewhere}) qel::test::makeDirs(d);
    const bool asRoot = qel::test::canChangeUser();
    // A writer killed while its new file has that name, as a process of this host or another.
    const auto killed = [&](const std::string& folder, const char* host = nullptr) {
        const std::string left = killedReplacer(folder + "/QelConfig.txt", host);
        EXPECT_EQ(left.rfind(folder + "/" + prefix, 0), 0u) << left;
        return left;
    };
    const auto leafOf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };

    pid_t livePid = -1;
    const std::string live = replacer(dir + "/QelConfig.txt", livePid);
    ASSERT_GT(livePid, 0);
    ASSERT_EQ(live.rfind(dir + "/" + prefix, 0), 0u) << live;
    EXPECT_EQ(records(), std::vector<std::string>{}) << "no record of its own";
    EXPECT_EQ(tempfiles::removeRecorded(dir), 0);
    EXPECT_EQ(qel::test::readFile(live), "[S]\nK=new\n") << "its maker is at work";
    // "<pid>-<start>-<place>-" of the live writer's name.
    const std::string liveMaker =
        leafOf(live).substr(prefix.size(), leafOf(live).rfind('-') + 1 - prefix.size());
    const std::string place = liveMaker.substr(liveMaker.rfind('-', liveMaker.size() - 2) + 1);

    const std::string gone = killed(dir);
    // Under such names, files that are not what their names tell or not the user's alone.
    const std::string later = killed(dir);
    const std::string bytes = qel::test::readFile(later);
    ::unlink(later.c_str());
    qel::test::writeFile(later, bytes);
    const std::string linked = killed(dir);
    ASSERT_EQ(::link(linked.c_str(), (dir + "/linked.link").c_str()), 0);
    const std::string renamed = killed(dir);
    const std::string asOther = dir + "/" + prefix + liveMaker + renamed.substr(renamed.rfind('-') + 1);
    ASSERT_EQ(::rename(renamed.c_str(), asOther.c_str()), 0);
    const std::string movedFrom = killed(other), moved = dir + "/" + leafOf(movedFrom);
    ASSERT_EQ(::rename(movedFrom.c_str(), moved.c_str()), 0);
    const std::string lookalike = dir + "/" + prefix + "1-2-" + place + "0123456789abcdef";
    qel::test::writeFile(lookalike, "the user's");
    std::string theirs, foreign;
    if (asRoot) {
        theirs = killed(dir);
        ASSERT_EQ(::chown(theirs.c_str(), 1, 1), 0);
        foreign = killed(dir, "another-host");
    }
    // Of a folder known to the journal for another file's names only.
    ASSERT_EQ(tempfiles::replaceFile(elsewhere + "/Other.ini", "[S]\n"), 0);
    const std::string unvouched = killed(elsewhere);
    ASSERT_EQ(::unlink(standingRecord(elsewhere, prefix).c_str()), 0);
    ::kill(livePid, SIGKILL);
    qel::test::waitExit(livePid);

    std::vector<std::string> removed;
    EXPECT_EQ(tempfiles::removeRecorded(dir, [&](const std::string& leaf) { removed.push_back(leaf); }),
              2);
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected = {leafOf(live), leafOf(gone)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const std::string& path : {later, linked, asOther, moved, lookalike, theirs, foreign}) {
        if (!path.empty()) {
            EXPECT_TRUE(qel::test::fileExists(path)) << path;
        }
    }
    EXPECT_EQ(tempfiles::removeRecorded(elsewhere), 0);
    EXPECT_TRUE(qel::test::fileExists(unvouched));
    if (asRoot) {
        const time_t twoDaysAgo = ::time(nullptr) - 2 * 24 * 3600;
        const struct timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, foreign.c_str(), times, 0), 0);
        EXPECT_EQ(tempfiles::removeRecorded(dir), 1);
        EXPECT_FALSE(qel::test::fileExists(foreign));
    }

    // A standing record cut short vouches for nothing; a write there writes it anew.
    const std::string cut = killed(dir);
    const std::string standing = standingRecord(dir, prefix);
    const std::string text = qel::test::readFile(standing);
    qel::test::writeFile(standing, text.substr(0, text.size() - 4));
    EXPECT_EQ(tempfiles::removeRecorded(dir), 0);
    EXPECT_TRUE(qel::test::fileExists(cut));
    EXPECT_EQ(tempfiles::replaceFile(dir + "/QelConfig.txt", "[S]\nK=1\n"), 0);
    EXPECT_EQ(qel::test::readFile(dir + "/QelConfig.txt"), "[S]\nK=1\n");
    EXPECT_EQ(records(), std::vector<std::string>{});
}

// A folder's standing record that does not read whole, or anything else under its name, is damage:
// the first settings write there sets it aside as it lies (never followed or opened, what it holds
// kept), tells it once, and writes a whole one anew. The writes after it flush their file and their
// folder alone again, and a dead writer's leftover under a name of that folder goes; no clean-up
// meanwhile takes the damaged one's word for such a name.
TEST_F(TempFilesTest, ADamagedStandingRecordIsSetAsideAndWrittenAnew) {
    const std::string prefix = ".QelConfig.txt.";
    std::string elsewhere, damagedElsewhere;  // of each case its own
    qel::test::makeDirs(work());
    const auto file = [](std::function<void(std::string&)> damage) {
        return [damage](const std::string& name, std::string text) {
            damage(text);
            qel::test::writeFile(name, text);
        };
    };
    std::vector<NotAFile> cases = {
        {"cut short", file([](std::string& t) { t.resize(t.size() - 4); }), S_IFREG},
        {"cut to nothing", file([](std::string& t) { t.clear(); }), S_IFREG},
        {"its last bytes zeroed", file([](std::string& t) { std::fill(t.end() - 6, t.end(), '\0'); }),
         S_IFREG},
        {"a prefix that does not read",
         file([](std::string& t) { t.replace(t.find("\nprefix=") + 8, 1, "g"); }), S_IFREG},
        {"another folder's", file([](std::string& t) { t.insert(t.find("\nfino=") + 6, "1"); }),
         S_IFREG},
        {"another file's names'", file([](std::string& t) {
             t.replace(t.find("\nprefix=") + 8, std::string::npos, "2e4f746865722e696e692e\nend\n");
         }),
         S_IFREG},
    };
    for (NotAFile& kind : notAFile(elsewhere, damagedElsewhere)) cases.push_back(std::move(kind));
    std::vector<std::string> told;
    tempfiles::setJournalLog([&](const std::string& line) { told.push_back(line); });
    int n = 0;
    // What meets the damage first: a clean-up, or a write that cleans nothing up.
    for (const bool cleanUpFirst : {true, false}) {
        for (const NotAFile& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (cleanUpFirst ? ", met by a clean-up" : ", met by a write"));
            elsewhere = work() + "/elsewhere" + std::to_string(n);
            damagedElsewhere = work() + "/damaged" + std::to_string(n);
            const std::string dir = work() + "/" + std::to_string(n++), target = dir + "/QelConfig.txt";
            qel::test::makeDirs(dir);
            ASSERT_EQ(profile::writeString(target, "S", "K", "first"), 0);
            const std::string standing = standingRecord(dir, prefix), aside = standing + ".unread";
            ASSERT_FALSE(standing.empty());
            const std::string text = qel::test::readFile(standing);
            const std::string left = killedReplacer(target);
            ASSERT_EQ(left.rfind(dir + "/" + prefix, 0), 0u) << left;
            ASSERT_EQ(::unlink(standing.c_str()), 0);
            ASSERT_NO_FATAL_FAILURE(c.make(standing, text));
            struct stat damaged {};
            ASSERT_EQ(::lstat(standing.c_str(), &damaged), 0);
            const std::string damagedText = c.type == S_IFREG ? qel::test::readFile(standing) : "";
            // Met again (damaged again, cut short), set aside beside the first.
            const auto meet = [&](const char* value) {
                if (cleanUpFirst) {
                    // A clean-up alone vouches for no name on it.
                    const bool leftThere = qel::test::fileExists(left);
                    EXPECT_EQ(tempfiles::removeRecorded(dir), 0);
                    EXPECT_EQ(qel::test::fileExists(left), leftThere);
                    EXPECT_TRUE(qel::test::fileExists(aside)) << "set aside at once";
                }
                ASSERT_EQ(tempfiles::replaceFile(target, std::string("[S]\nK=") + value + "\n"), 0);
            };
            told.clear();
            ASSERT_NO_FATAL_FAILURE(meet("second"));
            for (const char* value : {"third", "fourth"}) {
                SCOPED_TRACE(value);
                const std::vector<FsCall> calls =
                    watchingFs([&] { ASSERT_EQ(profile::writeString(target, "S", "K", value), 0); });
                EXPECT_EQ(
                    std::count_if(calls.begin(), calls.end(), [](const FsCall& f) { return f.flush; }),
                    2)
                    << "its file and its folder alone";
                EXPECT_EQ(qel::test::readFile(target), std::string("[S]\nK=") + value + "\n");
            }
            EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"QelConfig.txt", "QelConfig.txt.lock"}))
                << "the leftover went";
            EXPECT_EQ(records(), std::vector<std::string>{});
            EXPECT_EQ(qel::test::readFile(standing), text) << "written anew whole";

            struct stat kept {};
            ASSERT_EQ(::lstat(aside.c_str(), &kept), 0);
            EXPECT_EQ(kept.st_mode & S_IFMT, c.type) << "moved as it is";
            EXPECT_EQ(kept.st_ino, damaged.st_ino);
            if (c.type == S_IFREG) {
                EXPECT_EQ(qel::test::readFile(aside), damagedText);
            }
            if (std::string(c.what) == "a folder holding the record") {
                EXPECT_EQ(qel::test::readFile(aside + "/" + standing.substr(standing.rfind('/') + 1)),
                          text);
            }
            if (c.type == S_IFLNK && qel::test::fileExists(elsewhere)) {
                EXPECT_EQ(qel::test::readFile(elsewhere), text) << "what the link leads to is left";
            }
            ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
            EXPECT_NE(told[0].find(standing), std::string::npos) << told[0];
            EXPECT_NE(told[0].find(aside.substr(aside.rfind('/') + 1)), std::string::npos) << told[0];

            // Damaged again: kept beside the first, which stays as it was.
            qel::test::writeFile(standing, "qelknown 1\n");
            ASSERT_NO_FATAL_FAILURE(meet("fifth"));
            EXPECT_EQ(qel::test::readFile(standing + ".1.unread"), "qelknown 1\n");
            EXPECT_EQ(qel::test::readFile(standing), text);
            ASSERT_EQ(::lstat(aside.c_str(), &kept), 0);
            EXPECT_EQ(kept.st_ino, damaged.st_ino);
            EXPECT_EQ(told.size(), 2u);
        }
    }
    tempfiles::setJournalLog(nullptr);
}

// ext4 with 128-byte inodes has no birth times: a user's file put back under a killed writer's
// leftover name takes the same inode. Its file handle still tells it apart, so it stays, while
// the suite's own untouched leftover beside it goes. Runs in a mount namespace of its own on
// a small image; skipped, with the reason, where none can be had.
TEST_F(TempFilesTest, OnAFileSystemWithoutBirthTimesAUsersFileUnderALeftoversNameSurvives) {
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root to make and mount a file system image";
    const std::string image = root() + "/small.ext4", mnt = root() + "/mnt", why = root() + "/why";
    const auto program = [](std::initializer_list<const char*> paths) {
        for (const char* p : paths)
            if (::access(p, X_OK) == 0) return std::string(p);
        return std::string();
    };
    const std::string mkfs = program({"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"});
    const std::string mount = program({"/usr/bin/mount", "/bin/mount"});
    if (mkfs.empty() || mount.empty()) GTEST_SKIP() << "needs mkfs.ext4 and mount";
    const int rc = qel::test::runInChild(
        [&] {
            const auto fail = [&](int code, const std::string& text) {
                qel::test::writeFile(why, text);
                return code;
            };
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return fail(77, std::string("no mount namespace: ") + std::strerror(errno));
            const int img = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (img < 0 || ::ftruncate(img, 16 << 20) != 0) return fail(77, "no room for an image");
            ::close(img);
            qel::test::makeDirs(mnt);
            const std::string out = root() + "/mount.out";
            if (qel::test::waitExit(qel::test::spawn({mkfs, "-q", "-F", "-I", "128", image}, {},
                                                     {.outputFile = out})) != 0 ||
                qel::test::waitExit(
                    qel::test::spawn({mount, "-o", "loop", image, mnt}, {}, {.outputFile = out})) != 0)
                return fail(77, "no ext4 image could be made and mounted: " + qel::test::readFile(out));
            const std::string dir = mnt + "/Setting";
            qel::test::makeDirs(dir);
            struct statx sx {};
            if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME, &sx) != 0 ||
                (sx.stx_mask & STATX_BTIME) != 0)
                return fail(77, "the image has birth times");

            const std::string left = killedWriter("pending-hang", dir, true);
            const std::string own = killedWriter("pending-hang", dir, true);
            if (left.rfind(dir + "/", 0) != 0 || own.rfind(dir + "/", 0) != 0)
                return fail(1, "no writer left a file");
            struct stat was {};
            struct stat is {};
            ::stat(left.c_str(), &was);
            ::unlink(left.c_str());
            qel::test::writeFile(left, "the user's");
            ::stat(left.c_str(), &is);
            if (is.st_ino != was.st_ino)
                return fail(2, "the user's file got another inode; nothing shown");
            std::vector<std::string> removed;
            tempfiles::removeRecorded(dir, [&](const std::string& leaf) { removed.push_back(leaf); });
            if (!qel::test::fileExists(left) || qel::test::readFile(left) != "the user's")
                return fail(3, "the user's file under the leftover's name was removed");
            if (removed != std::vector<std::string>{own.substr(dir.size() + 1)})
                return fail(4, "the suite's own leftover was not removed");
            if (!records().empty()) return fail(5, "records stayed");
            return 0;
        },
        std::nullopt, 0, 60);
    if (rc == 77) GTEST_SKIP() << qel::test::readFile(why);
    EXPECT_EQ(rc, 0) << qel::test::readFile(why);
}

// Where the file system has neither birth times nor file handles (a preload library takes them
// away), nothing tells a later file under a leftover's name from the leftover: the clean-up
// leaves whatever is there, even the suite's own, and keeps no record that could judge it later.
TEST_F(TempFilesTest, WhereNothingTellsALaterFileApartALeftoverIsLeft) {
    const std::map<std::string, std::string> env = lacking("identity");
    const std::string left = killedWriter("pending-hang", work(), true, env);
    ASSERT_EQ(left.rfind(work() + "/.qelftp-", 0), 0u) << left;
    ASSERT_EQ(records().size(), 1u);
    const std::string out = root() + "/clean.out";
    EXPECT_EQ(
        qel::test::waitExit(qel::test::spawn({helper(), "clean", work()}, env, {.outputFile = out})), 0);
    EXPECT_EQ(qel::test::readFile(out), "0\n");
    EXPECT_EQ(qel::test::readFile(left), "half a program");
    EXPECT_EQ(records(), std::vector<std::string>{});
}

// A record whose maker cannot be judged (here another host) is dropped once a month old, and a
// folder's records untouched for a month go in a sweep that a clean-up of another folder makes
// (one share of the journal at a time). Their files stay: only the records go.
TEST_F(TempFilesTest, RecordsThatCannotBeJudgedAndThoseOfFoldersNeverCleanedGoOnceStale) {
    const Road road(true);
    const std::string here = work() + "/here", never = work() + "/never";
    qel::test::makeDirs(here);
    qel::test::makeDirs(never);
    const time_t monthAgo = ::time(nullptr) - 31 * 24 * 3600;
    const auto age = [&](const std::string& path) {
        const struct timespec times[2] = {{monthAgo, 0}, {monthAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    const auto otherHost = [&](const std::string& record) {
        std::string text = qel::test::readFile(record);
        const std::size_t at = text.find("\nhost=");
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 6, "6f74686572");
        qel::test::writeFile(record, text);
    };
    auto before = records();
    const std::string staleForeign = killedWriter("pending-hang", here, true);
    const std::string staleRecord = newRecord(before);
    otherHost(staleRecord);
    age(staleRecord);
    before = records();
    const std::string freshForeign = killedWriter("pending-hang", here, true);
    const std::string freshRecord = newRecord(before);
    otherHost(freshRecord);
    before = records();
    const std::string neverCleaned = killedWriter("pending-hang", never, true);
    const std::string neverRecord = newRecord(before);
    ASSERT_FALSE(neverRecord.empty());
    // That folder's records untouched for a month, and its share of the journal next to sweep.
    const std::string neverFolder = neverRecord.substr(0, neverRecord.rfind('/'));
    const std::string bucket = neverFolder.substr(0, neverFolder.rfind('/'));
    age(neverRecord);
    age(neverFolder);
    qel::test::writeFile(journal() + "/sweep", bucket.substr(bucket.rfind('/') + 1) + "\n");
    age(journal() + "/sweep");

    EXPECT_EQ(tempfiles::removeRecorded(here), 0);
    EXPECT_EQ(records(), std::vector<std::string>{freshRecord.substr(journal().size() + 1)});
    EXPECT_FALSE(qel::test::fileExists(neverFolder));
    for (const std::string& file : {staleForeign, freshForeign, neverCleaned})
        EXPECT_EQ(qel::test::readFile(file), "half a program") << file;
}

// A folder's standing record goes in the sweep of its share of the journal once no write there
// has met it for a month (it names no file); one that a write met stays.
TEST_F(TempFilesTest, AStandingRecordGoesOnceNoWriteThereMetItForAMonth) {
    const std::string left = work() + "/left", written = work() + "/written";
    const std::string prefix = ".QelConfig.txt.";
    for (const std::string& d : {left, written}) {
        qel::test::makeDirs(d);
        ASSERT_EQ(tempfiles::replaceFile(d + "/QelConfig.txt", "[S]\n"), 0);
    }
    const std::string ofLeft = standingRecord(left, prefix), ofWritten = standingRecord(written, prefix);
    ASSERT_FALSE(ofLeft.empty());
    ASSERT_FALSE(ofWritten.empty());
    const time_t monthAgo = ::time(nullptr) - 31 * 24 * 3600;
    const auto age = [&](const std::string& path) {
        const struct timespec times[2] = {{monthAgo, 0}, {monthAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    const auto folderOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    for (const std::string& path : {ofLeft, ofWritten, folderOf(ofLeft), folderOf(ofWritten)}) age(path);
    ASSERT_EQ(tempfiles::replaceFile(written + "/QelConfig.txt", "[S]\nK=1\n"), 0);
    // Each folder's share of the journal swept in turn, by a clean-up of another folder.
    for (const std::string& path : {ofLeft, ofWritten}) {
        const std::string bucket = folderOf(folderOf(path));
        qel::test::writeFile(journal() + "/sweep", bucket.substr(bucket.rfind('/') + 1) + "\n");
        age(journal() + "/sweep");
        tempfiles::removeRecorded(work());
    }
    EXPECT_FALSE(qel::test::fileExists(ofLeft));
    EXPECT_FALSE(qel::test::fileExists(folderOf(ofLeft)));
    EXPECT_TRUE(qel::test::fileExists(ofWritten));
}

// Records of the journal's first layout (all in its own folder, without a file handle) are
// moved to their folder's place and judged as before: a dead writer's file with its birth time
// goes; one recorded without a birth time stays, as nothing tells a later file apart.
TEST_F(TempFilesTest, RecordsOfTheFirstLayoutAreStillHonoured) {
    const Road road(true);
    const auto firstLayout = [&](const std::string& record, bool birth) {
        std::string out;
        std::string text = qel::test::readFile(record);
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (line.starts_with("made=") || line.starts_with("handle=")) continue;
            if (line == "qeltemp 2") line = "qeltemp 1";
            if (!birth && line.starts_with("birth=")) line = "birth=-";
            out += line + "\n";
        }
        ::unlink(record.c_str());
        qel::test::writeFile(journal() + "/" + record.substr(record.rfind('/') + 1), out);
    };
    auto before = records();
    const std::string withBirth = killedWriter("pending-hang", work(), true);
    firstLayout(newRecord(before), true);
    before = records();
    const std::string withoutBirth = killedWriter("pending-hang", work(), true);
    firstLayout(newRecord(before), false);
    const auto atTop = namesIn(journal());
    ASSERT_EQ(std::count_if(atTop.begin(), atTop.end(),
                            [](const std::string& n) { return n.ends_with(".rec"); }),
              2);

    std::vector<std::string> removed;
    EXPECT_EQ(
        tempfiles::removeRecorded(work(), [&](const std::string& leaf) { removed.push_back(leaf); }), 1);
    EXPECT_EQ(removed, std::vector<std::string>{withBirth.substr(work().size() + 1)});
    EXPECT_EQ(qel::test::readFile(withoutBirth), "half a program");
    EXPECT_EQ(records(), std::vector<std::string>{});
}

// A journal folder that is a link, or is open to others, is not used: temporaries are still
// written and placed, nothing is recorded there, and it is told once.
TEST_F(TempFilesTest, AJournalFolderThatIsALinkOrOpenToOthersIsSkippedAndToldOnce) {
    const Road road(true);
    std::vector<std::string> told;
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;  // what the notice says of it
        int err;          // a copy's making fails with it
    };
    const std::string elsewhere = root() + "/elsewhere";
    const Case cases[] = {
        {"a link to a private folder",
         [&] {
             qel::test::makeDirs(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             ASSERT_EQ(::symlink(elsewhere.c_str(), journal().c_str()), 0);
         },
         "(it is a link)", ELOOP},
        {"a link to nothing", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), journal().c_str()), 0); },
         "(it is a link)", ELOOP},
        {"open to others",
         [&] {
             qel::test::makeDirs(journal());
             ::chmod(journal().c_str(), 0755);
         },
         "(it is not the user's own folder closed to others)", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(journal());
        std::filesystem::remove_all(elsewhere);
        qel::test::makeDirs(journal().substr(0, journal().rfind('/')));
        c.make();
        told.clear();
        tempfiles::setJournalLog([&](const std::string& line) { told.push_back(line); });
        const std::string target = work() + "/O0001.NC";
        for (const char* text : {"first", "second"}) {
            tempfiles::Pending file;
            ASSERT_EQ(file.create(work(), {".t-", 6, "abcdef", ""}), 0);
            EXPECT_FALSE(file.path().empty());
            ASSERT_EQ(tempfiles::writeAll(file.fd(), text), 0);
            ASSERT_EQ(file.place(target, true), 0);
            EXPECT_EQ(tempfiles::removeRecorded(work()), 0);
            EXPECT_EQ(qel::test::readFile(target), text);
        }
        // Nor is a copy kept there for a site.
        std::string copy;
        errno = 0;
        EXPECT_EQ(tempfiles::createSiteCopy("ftp\n127.0.0.1\n21\nuser", tempfiles::CopyOf::Older, copy), -1) << copy;
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(copy, journal());
        EXPECT_EQ(namesIn(work()), std::vector<std::string>{"O0001.NC"});
        EXPECT_EQ(records(), std::vector<std::string>{});
        EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(journal()), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(c.why), std::string::npos) << told[0];
    }
    tempfiles::setJournalLog(nullptr);
}

// A record of a name alone vouches only for the empty file its writer made right after it: under
// that name a file that holds data stays, even where all else fits (its maker gone, its times
// those of a file made right after the record and untouched since, one link, the user's); an
// empty one goes.
TEST_F(TempFilesTest, ALeftoverRecordedByNameAloneGoesOnlyWhileEmpty) {
    const Road road(true);
    struct Case {
        const char* what;
        const char* writer;
        bool removed;
    };
    for (const Case& c :
         {Case{"empty", "pending-empty-hang", true}, Case{"holding data", "pending-hang", false}}) {
        SCOPED_TRACE(c.what);
        const std::string dir = work() + "/" + c.writer;
        qel::test::makeDirs(dir);
        const auto before = records();
        const std::string left = killedWriter(c.writer, dir, true);
        ASSERT_EQ(left.rfind(dir + "/.qelftp-", 0), 0u) << left;
        const std::string record = newRecord(before);
        ASSERT_FALSE(record.empty());
        // The writer killed before it recorded what the file is: the record of its name, taken
        // at the moment the file was born.
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, left.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx),
                  0);
        const struct statx_timestamp born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
        std::string text = qel::test::readFile(record), nameOnly;
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            const std::string key = line.substr(0, line.find('=') + 1);
            if (key == "dev=" || key == "ino=" || key == "birth=" || key == "handle=") line = key + "-";
            if (key == "made=")
                line = key + std::to_string(born.tv_sec) + "." + std::to_string(born.tv_nsec);
            nameOnly += line + "\n";
        }
        ASSERT_NE(nameOnly, text);
        qel::test::writeFile(record, nameOnly);

        EXPECT_EQ(tempfiles::removeRecorded(dir), c.removed ? 1 : 0);
        EXPECT_EQ(qel::test::fileExists(left), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(qel::test::readFile(left), "half a program");
        }
        EXPECT_EQ(records(), before);
    }
}

// Only the leftover that was judged goes. A file put under a dead writer's leftover name after the
// clean-up has made sure what the leftover is, or exchanged with the leftover right before it goes,
// stays, and so does what took that name since: the leftover is first moved to a name of the
// clean-up's own and looked at there, and another file met there is put back, never over what took
// the name meanwhile; where it cannot be put back it stays under that name, told, and a later
// clean-up (the first one's process gone) leaves it too. A leftover linked elsewhere meanwhile is
// put back too; one whose clean-up is killed once it is moved goes at the next. Also where the file
// system has no rename that refuses an existing name.
TEST_F(TempFilesTest, AFileSwappedInUnderALeftoversNameJustBeforeItsRemovalStays) {
    enum class Moment { AfterItsIdentity, Exchanged, ExchangedAndNameTaken, Linked, Killed };
    const std::pair<Moment, const char*> moments[] = {
        {Moment::AfterItsIdentity, "put under its name once its identity was read"},
        {Moment::Exchanged, "exchanged with it right before it goes"},
        {Moment::ExchangedAndNameTaken, "exchanged with it, its name taken before it is put back"},
        {Moment::Linked, "the leftover linked elsewhere right before it goes"},
        {Moment::Killed, "the clean-up killed once the leftover is moved"},
    };
    const auto exchange = [](const std::string& a, const std::string& b) {
        return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    };
    const std::string toldFile = root() + "/told";
    int n = 0;
    for (const bool vouched : {false, true}) {
        for (const bool noReplace : {false, true}) {
            for (const auto& [moment, what] : moments) {
                SCOPED_TRACE(std::string(vouched ? "a vouched name, " : "a recorded name, ") +
                             (noReplace ? "no rename that refuses a name, " : "") + what);
                const std::string dir = work() + "/" + std::to_string(n++);
                qel::test::makeDirs(dir);
                const std::string shown = std::filesystem::canonical(dir).string();
                const std::string left = vouched ? killedReplacer(dir + "/QelConfig.txt")
                                                 : killedWriter("pending-hang", dir, true);
                ASSERT_EQ(left.rfind(dir + (vouched ? "/.QelConfig.txt." : "/.qelftp-"), 0), 0u) << left;
                const std::string leftover = qel::test::readFile(left),
                                  leftShown = shown + left.substr(dir.size());
                const std::string mine = dir + "/mine", linked = dir + "/linked";
                qel::test::writeFile(mine, "the user's");
                // 1 once the leftover's name met what the row does, 2 once that name was taken again.
                int step = 0;
                if (moment == Moment::AfterItsIdentity) {
                    gAfterStatx = [&] { step = ::rename(mine.c_str(), left.c_str()) == 0 ? 1 : -1; };
                } else {
                    gBeforeNameChange = [&](const std::string& path, bool takesIt) {
                        const bool other = path.rfind(shown + "/", 0) == 0 && path != leftShown;
                        if (step == 0 && path == leftShown && takesIt) {
                            step = moment == Moment::Killed ? 1
                                   : moment == Moment::Linked
                                       ? (::link(left.c_str(), linked.c_str()) == 0 ? 1 : -1)
                                       : (exchange(left, mine) ? 1 : -1);
                        } else if (step == 1 && other && moment == Moment::ExchangedAndNameTaken) {
                            const int fd =
                                ::open(left.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                            step = fd >= 0 && ::write(fd, "another", 7) == 7 ? 2 : -2;
                            if (fd >= 0) ::close(fd);
                        } else if (step == 1 && other && moment == Moment::Killed) {
                            ::_exit(3);
                        }
                    };
                }
                ::unlink(toldFile.c_str());
                // In a process of its own, so that a later clean-up finds the first one's maker gone.
                int first = -1;
                {
                    const NoReplaceUnsupported lacking(noReplace);
                    first = qel::test::runInChild([&] {
                        tempfiles::setJournalLog([&](const std::string& line) {
                            std::ofstream(toldFile, std::ios::app) << line << "\n";
                        });
                        return 10 * tempfiles::removeRecorded(dir) + step;
                    });
                }
                gAfterStatx = nullptr;
                gBeforeNameChange = nullptr;
                EXPECT_EQ(first, moment == Moment::ExchangedAndNameTaken ? 2
                                 : moment == Moment::Killed              ? 3
                                                                         : 1)
                    << "nothing removed (tens) after each step (ones)";
                const std::string told = qel::test::readFile(toldFile);
                // A name the row did not make: the leftover's own name aside.
                std::string aside;
                for (const std::string& name : namesIn(dir))
                    if (dir + "/" + name != left && dir + "/" + name != mine &&
                        dir + "/" + name != linked)
                        aside = dir + "/" + name;
                // What each name holds now.
                std::vector<std::pair<std::string, std::string>> expected;
                switch (moment) {
                case Moment::AfterItsIdentity: expected = {{left, "the user's"}}; break;
                case Moment::Exchanged: expected = {{left, "the user's"}, {mine, leftover}}; break;
                case Moment::ExchangedAndNameTaken:
                    EXPECT_FALSE(aside.empty()) << "the user's file was removed";
                    expected = {{aside, "the user's"}, {mine, leftover}, {left, "another"}};
                    EXPECT_NE(told.find(leftShown), std::string::npos) << told;
                    EXPECT_NE(told.find(aside.substr(std::min(aside.size(), dir.size() + 1))),
                              std::string::npos)
                        << told;
                    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
                    break;
                case Moment::Linked:
                    expected = {{left, leftover}, {linked, leftover}, {mine, "the user's"}};
                    break;
                case Moment::Killed:
                    EXPECT_FALSE(aside.empty());
                    expected = {{aside, leftover}, {mine, "the user's"}};
                    break;
                }
                if (moment != Moment::ExchangedAndNameTaken) {
                    EXPECT_EQ(told, "");
                }
                for (int clean = 0; clean < 2; ++clean) {
                    for (const auto& [path, text] : expected)
                        EXPECT_EQ(qel::test::readFile(path), text) << path;
                    EXPECT_EQ(namesIn(dir).size(), expected.size())
                        << ::testing::PrintToString(namesIn(dir));
                    if (clean == 0) {
                        // The first one's leftover moved aside goes now, and nothing else.
                        EXPECT_EQ(tempfiles::removeRecorded(dir), moment == Moment::Killed ? 1 : 0);
                        if (moment == Moment::Killed) expected.erase(expected.begin());
                    }
                }
                EXPECT_EQ(records(), std::vector<std::string>{});
            }
        }
    }
}

// A second process of the user that exchanges a dead writer's leftover with a file of its own, again
// and again while clean-ups of the folder run, never loses that file, on either road: 200 rounds,
// each with a leftover of its own that one writer, gone, left in a folder of its own.
TEST_F(TempFilesTest, AFileExchangedWithALeftoverAgainAndAgainWhileCleanUpsRunStays) {
    constexpr int kRounds = 200, kCleanUps = 5;
    for (const bool vouched : {false, true}) {
        SCOPED_TRACE(vouched ? "vouched names" : "recorded names");
        const std::string base = work() + (vouched ? "/vouched/" : "/recorded/");
        for (int i = 0; i < kRounds; ++i) qel::test::makeDirs(base + std::to_string(i));
        ASSERT_EQ(
            qel::test::runInChild([&] {
                tempfiles::allowUnnamed(vouched);
                for (int i = 0; i < kRounds; ++i) {
                    const std::string dir = base + std::to_string(i);
                    if (vouched) {
                        tempfiles::Beside how;
                        how.prefix = ".QelConfig.txt.";
                        how.vouched = true;
                        how.sync = false;
                        // Left under the name it takes before it would go over the target.
                        how.place = [](const std::string&, const std::string&) { return 0; };
                        if (tempfiles::writeBeside(dir + "/QelConfig.txt", how, [](int fd) {
                                return tempfiles::writeAll(fd, "[S]\nK=new\n");
                            }) != 0)
                            return 1;
                    } else {
                        // Never placed nor discarded: the process ends without its destructor.
                        auto* file = new tempfiles::Pending;
                        const tempfiles::TempName name{".qelftp-", 12, "0123456789abcdef", ".tmp"};
                        if (file->create(dir, name) != 0 || tempfiles::writeAll(file->fd(), "half") != 0)
                            return 1;
                    }
                }
                return 0;
            }),
            0);
        int lost = 0, removed = 0;
        for (int i = 0; i < kRounds; ++i) {
            const std::string dir = base + std::to_string(i), mine = dir + "/mine";
            const std::vector<std::string> names = namesIn(dir);
            ASSERT_EQ(names.size(), 1u) << dir;
            const std::string left = dir + "/" + names[0], text = "the user's " + std::to_string(i);
            qel::test::writeFile(mine, text);
            std::atomic<bool> stop{false};
            std::atomic<int> exchanges{0};
            std::thread exchanger([&] {
                while (!stop)
                    if (::syscall(SYS_renameat2, AT_FDCWD, left.c_str(), AT_FDCWD, mine.c_str(),
                                  RENAME_EXCHANGE) == 0)
                        ++exchanges;
                    else if (exchanges == 0)
                        exchanges = -1;  // the leftover's name is gone before the first: none will be
            });
            while (exchanges == 0) std::this_thread::yield();
            for (int c = 0; c < kCleanUps; ++c) removed += tempfiles::removeRecorded(dir);
            stop = true;
            exchanger.join();
            ASSERT_GT(exchanges.load(), 0);
            lost += qel::test::readFile(left) != text && qel::test::readFile(mine) != text;
        }
        EXPECT_EQ(lost, 0) << "rounds of " << kRounds << " that lost the user's file";
        // The leftover still went where it was met under its name.
        EXPECT_GT(removed, 0);
    }
}

// A live process that now has a dead writer's pid but started at another time is not that
// writer: its leftover goes.
TEST_F(TempFilesTest, AProcessThatTookADeadWritersPidIsNotTheWriter) {
    const Road road(true);
    const auto before = records();
    const std::string left = killedWriter("pending-hang", work(), true);
    const std::string record = newRecord(before);
    const pid_t other = qel::test::spawn({helper(), "sleep", "60"});
    std::string text = qel::test::readFile(record);
    const std::size_t at = text.find("\npid=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 5, text.find('\n', at + 1) - at - 5, std::to_string(other));
    qel::test::writeFile(record, text);
    EXPECT_EQ(tempfiles::removeRecorded(work()), 1);
    EXPECT_FALSE(qel::test::fileExists(left));
    ::kill(other, SIGKILL);
    qel::test::waitExit(other);
}

// Names made on a server are recorded per site, each in a file of its own made exclusively with
// mode 0600; a start at that site reads this process's records and those of makers that are gone,
// never those of another process still at work, nor another site's.
TEST_F(TempFilesTest, NamesMadeElsewhereAreReadBackOnlyWhereTheirMakerIsGoneOrThisProcess) {
    // Two sites whose records share a folder (their names' hashes are equal).
    const std::string site = "ftp\n127.0.0.1\n21\nuser780868", other = "ftp\n127.0.0.1\n21\nuser1042862";
    const std::string mine = tempfiles::recordElsewhere(site, "temporary\n/a/.qelftp-1.tmp");
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine.rfind(journal() + "/", 0), 0u) << mine;
    EXPECT_EQ(qel::test::fileMode(mine), 0600u);
    ASSERT_FALSE(tempfiles::recordElsewhere(other, "another site's").empty());

    // Two makers at work, one of whose records is damaged (cut to nothing: only its name says
    // who made it).
    pid_t pid = -1, cutPid = -1;
    const std::string atWork = qel::test::spawnUntilReady(
        {helper(), "site-record-hang", site, "at work"}, root() + "/helper.out", pid);
    const std::string cut = qel::test::spawnUntilReady(
        {helper(), "site-record-hang", site, "cut"}, root() + "/helper-cut.out", cutPid);
    ASSERT_GT(pid, 0);
    ASSERT_GT(cutPid, 0);
    ASSERT_FALSE(atWork.empty());
    ASSERT_EQ(::truncate(cut.c_str(), 0), 0);
    const auto read = [&] {
        std::vector<std::string> out;
        for (const tempfiles::SiteRecord& r : tempfiles::recordedElsewhere(site))
            out.push_back(r.damaged ? "damaged: " + r.data : r.data);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(read(), std::vector<std::string>{"temporary\n/a/.qelftp-1.tmp"})
        << "a maker at work is left alone";
    for (const pid_t maker : {pid, cutPid}) {
        ::kill(maker, SIGKILL);
        EXPECT_EQ(qel::test::waitExit(maker), 128 + SIGKILL);
    }
    EXPECT_EQ(read(), (std::vector<std::string>{"at work", "damaged: ", "temporary\n/a/.qelftp-1.tmp"}));

    tempfiles::dropElsewhere(mine);
    tempfiles::dropElsewhere(cut);
    EXPECT_FALSE(qel::test::fileExists(mine));
    EXPECT_EQ(read(), std::vector<std::string>{"at work"});
}

// A copy kept for a site is a new file of that site's folder of the journal, beside its records,
// made exclusively with mode 0600: a name already taken there, by a file or a link, is never
// opened. A copy is found by its name in that folder, whatever folder a path spells; only a name
// the folder does not hold counts where the path leads.
TEST_F(TempFilesTest, ACopyForASiteIsANewPrivateFileOfThatSitesFolderInTheJournal) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser", other = "ftp\n127.0.0.1\n21\nsomeone";
    std::string a, b;
    const int fa = tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, a);
    const int fb = tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, b);
    ASSERT_GE(fa, 0) << a;
    ASSERT_GE(fb, 0) << b;
    ::close(fa);
    ::close(fb);
    EXPECT_NE(a, b);
    const std::string folder = a.substr(0, a.rfind('/'));
    const std::string record = tempfiles::recordElsewhere(site, "older\n" + a);
    EXPECT_EQ(record.substr(0, record.rfind('/')), folder) << "beside the site's records";
    EXPECT_EQ(folder.rfind(journal() + "/sites/", 0), 0u) << folder;
    EXPECT_EQ(qel::test::fileMode(a), 0600u);
    EXPECT_EQ(qel::test::fileMode(folder), 0700u);

    const std::string outside = work() + "/the user's";
    qel::test::writeFile(outside, "the user's");
    {
        const SameRandom same;
        std::string taken, again;
        const int fd = tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, taken);
        ASSERT_GE(fd, 0) << taken;
        ASSERT_EQ(tempfiles::writeAll(fd, "taken"), 0);
        ::close(fd);
        errno = 0;
        EXPECT_EQ(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, again), -1) << again;
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(qel::test::readFile(taken), "taken");
        ASSERT_EQ(::unlink(taken.c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), taken.c_str()), 0);
        EXPECT_EQ(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, again), -1) << again;
        EXPECT_EQ(qel::test::readFile(outside), "the user's");
        ::unlink(taken.c_str());
    }

    std::string ofOther;
    ::close(tempfiles::createSiteCopy(other, tempfiles::CopyOf::Older, ofOther));
    ASSERT_NE(ofOther.substr(0, ofOther.rfind('/')), folder) << "the sites share a folder";
    const std::string alias = root() + "/alias";
    ASSERT_EQ(::symlink(journal().c_str(), alias.c_str()), 0);
    const std::string hard = work() + "/hard";
    ASSERT_EQ(::link(b.c_str(), hard.c_str()), 0);
    const std::string leaf = a.substr(a.rfind('/'));
    qel::test::writeFile(work() + leaf, "a file of the copies' form elsewhere");
    // A file of the copies' form elsewhere whose name the site's folder does not hold.
    std::string strayCopy;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, strayCopy));
    const std::string stray = work() + strayCopy.substr(strayCopy.rfind('/'));
    ASSERT_EQ(::rename(strayCopy.c_str(), stray.c_str()), 0);
    std::string linked;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, linked));
    ASSERT_EQ(::unlink(linked.c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), linked.c_str()), 0);
    std::string gone;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, gone));
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    std::string kept;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, kept));
    kept = tempfiles::keepSiteCopy(site, kept);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept.ends_with(".kept")) << kept;
    // Copies turned into what is no plain file of the user's own, or made unreadable.
    std::string fifo, folderCopy, unreadable;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, fifo));
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, folderCopy));
    ASSERT_EQ(::unlink(folderCopy.c_str()), 0);
    ASSERT_EQ(::mkdir(folderCopy.c_str(), 0700), 0);
    const int fu = tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, unreadable);
    ASSERT_EQ(tempfiles::writeAll(fu, "the older program"), 0);
    ::close(fu);
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    using S = tempfiles::SiteCopy;
    struct Case {
        const char* what;
        std::string path;
        S state;
    };
    const Case cases[] = {
        {"a copy made for the site", a, S::Plain},
        {"the same through a link to the journal", alias + a.substr(journal().size()), S::Plain},
        {"a copy gone since", gone, S::Missing},
        {"another site's copy", ofOther, S::Foreign},
        {"another site's copy by its leaf alone", ofOther.substr(ofOther.rfind('/') + 1), S::Foreign},
        {"the site's record", record, S::Foreign},
        {"a copy's name in another folder that the site's folder holds", work() + leaf, S::Plain},
        {"a copy by its leaf alone", leaf.substr(1), S::Plain},
        {"a copy's name that only another folder holds", stray, S::Foreign},
        {"a copy's name held nowhere, in a relative path", "sub" + gone.substr(gone.rfind('/')),
         S::Missing},
        {"a link under a copy's name", linked, S::NotPlain},
        {"a copy linked elsewhere too", b, S::NotPlain},
        {"a FIFO under a copy's name", fifo, S::NotPlain},
        {"a folder under a copy's name", folderCopy, S::NotPlain},
        {"a copy that cannot be read", unreadable, S::Unreadable},
        {"a copy the user was told of", kept, S::Foreign},
        {"no path", "", S::Foreign},
    };
    // Held to the files' modes, as any user is, also where the test runs as root.
    const qel::test::FileModesHold modes;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.path);
        S state = S::Foreign;
        const int fd = tempfiles::openSiteCopy(site, c.path, state);
        EXPECT_EQ(static_cast<int>(state), static_cast<int>(c.state));
        EXPECT_EQ(fd >= 0, c.state == S::Plain);
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(static_cast<int>(tempfiles::siteCopyState(site, c.path)), static_cast<int>(c.state));
    }
    EXPECT_EQ(qel::test::readFile(outside), "the user's");
    ::chmod(unreadable.c_str(), 0600);
}

// A copy that no record of its folder names (its maker killed before it recorded it, or the
// record dropped since) goes at the next listing of that folder's records, but only where its
// maker is gone, or cannot be judged (another host's) and the copy is a month old. One that a
// record names stays, also a record of another site sharing the folder; so do a copy the user was
// told of and any file of another form.
TEST_F(TempFilesTest, ACopyNoRecordNamesGoesOnlyWhereItsMakerIsGoneOrItIsAMonthOld) {
    // Two sites whose records share a folder (their names' hashes are equal).
    const std::string site = "ftp\n127.0.0.1\n21\nuser780868", other = "ftp\n127.0.0.1\n21\nuser1042862";
    std::string mine;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, mine));
    const std::string named = killedCopier(site, true);
    const std::string namedByOther = killedCopier(other, true);
    const std::string unnamed = killedCopier(site, false);
    const std::string dropped = killedCopier(site, true);
    const std::string folder = mine.substr(0, mine.rfind('/'));
    ASSERT_EQ(namedByOther.substr(0, namedByOther.rfind('/')), folder);
    // Made on another host: its name tells a maker of another place.
    const auto foreign = [&](bool old) {
        std::string path;
        ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, path));
        std::string leaf = path.substr(folder.size() + 1);
        const std::size_t place = leaf.find('-', leaf.find('-') + 1) + 1;
        leaf.replace(place, 8, "00000000");
        const std::string moved = folder + "/" + leaf;
        EXPECT_EQ(::rename(path.c_str(), moved.c_str()), 0);
        if (old) {
            const time_t monthAgo = ::time(nullptr) - 31 * 24 * 3600;
            const struct timespec times[2] = {{monthAgo, 0}, {monthAgo, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, moved.c_str(), times, 0), 0);
        }
        return moved;
    };
    const std::string foreignFresh = foreign(false), foreignOld = foreign(true);
    const std::string kept = tempfiles::keepSiteCopy(site, killedCopier(site, false));
    ASSERT_FALSE(kept.empty());
    const std::string notes = folder + "/notes.txt";
    qel::test::writeFile(notes, "the user's");

    std::string droppedRecord;
    for (const tempfiles::SiteRecord& r : tempfiles::recordedElsewhere(site))
        if (r.data == "older\n" + dropped) droppedRecord = r.path;
    ASSERT_FALSE(droppedRecord.empty());
    const auto left = [&] {
        std::vector<std::string> out;
        for (const std::string& name : namesIn(folder))
            if (!name.ends_with(".rec")) out.push_back(folder + "/" + name);
        return out;
    };
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::string> stay = {mine, named, namedByOther, dropped, foreignFresh, kept, notes};
    EXPECT_EQ(left(), sorted(stay));
    EXPECT_EQ(qel::test::readFile(named), "a copy");

    tempfiles::dropElsewhere(droppedRecord);
    tempfiles::recordedElsewhere(site);
    stay.erase(std::find(stay.begin(), stay.end(), dropped));
    EXPECT_EQ(left(), sorted(stay));
}
// The records hold their copies' paths as the journal lay then: moved since (another state folder,
// the folder renamed), the copies are still found by their names in the site's folder as it is
// now, and one kept lies there; a name that folder does not hold counts as another site's copy
// where one of the journal holds it, else as missing where the old path names nothing.
TEST_F(TempFilesTest, AMovedJournalStillFindsItsCopiesByTheirNames) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser", other = "ftp\n127.0.0.1\n21\nsomeone";
    const auto copy = [](const std::string& of, const std::string& bytes) {
        std::string path;
        const int fd = tempfiles::createSiteCopy(of, tempfiles::CopyOf::Older, path);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(tempfiles::writeAll(fd, bytes), 0);
        ::close(fd);
        return path;
    };
    const std::string sent = copy(site, "what was sent"), older = copy(site, "the older program");
    const std::string gone = copy(site, ""), ofOther = copy(other, "another site's");
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    ASSERT_NE(ofOther.substr(0, ofOther.rfind('/')), sent.substr(0, sent.rfind('/')));
    const std::string data = "put\nsent=" + sent + "\nolder=" + older + "\nmore=" + gone;
    ASSERT_FALSE(tempfiles::recordElsewhere(site, data).empty());

    const std::string moved = root() + "/moved";
    qel::test::makeDirs(moved + "/Varda/Qelport");
    ASSERT_EQ(::rename(journal().c_str(), (moved + "/Varda/Qelport/temporaries").c_str()), 0);
    const qel::test::ScopedEnv state("XDG_STATE_HOME", moved);
    const std::string now = moved + "/Varda/Qelport/temporaries";
    const auto records = tempfiles::recordedElsewhere(site);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path.rfind(now + "/sites/", 0), 0u) << records[0].path;
    EXPECT_EQ(records[0].data, data);

    using S = tempfiles::SiteCopy;
    struct Case {
        const char* what;
        std::string site, path;
        S state;
        const char* bytes;
    };
    const Case cases[] = {
        {"the copy sent", site, sent, S::Plain, "what was sent"},
        {"the older program's copy", site, older, S::Plain, "the older program"},
        {"a copy gone since", site, gone, S::Missing, ""},
        {"another site's copy", site, ofOther, S::Foreign, ""},
        {"a copy of this site's asked for by another", other, sent, S::Foreign, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S state = S::Foreign;
        const int fd = tempfiles::openSiteCopy(c.site, c.path, state);
        EXPECT_EQ(static_cast<int>(state), static_cast<int>(c.state));
        EXPECT_EQ(static_cast<int>(tempfiles::siteCopyState(c.site, c.path)), static_cast<int>(c.state));
        if (fd >= 0) {
            std::string bytes;
            EXPECT_EQ(tempfiles::readAll(fd, bytes), 0);
            EXPECT_EQ(bytes, c.bytes);
            ::close(fd);
        }
    }
    // Kept where it lies now, and only a copy of this site's.
    const std::string kept = tempfiles::keepSiteCopy(site, older);
    EXPECT_EQ(kept, now + older.substr(journal().size(), older.size() - journal().size() - 5) + ".kept");
    EXPECT_EQ(qel::test::readFile(kept), "the older program");
    EXPECT_EQ(static_cast<int>(tempfiles::siteCopyState(site, older)), static_cast<int>(S::Missing));
    for (const auto& [path, err] : {std::pair{gone, ENOENT}, std::pair{ofOther, EINVAL}}) {
        errno = 0;
        EXPECT_EQ(tempfiles::keepSiteCopy(site, path), "") << path;
        EXPECT_EQ(errno, err) << path;
    }
    EXPECT_EQ(qel::test::readFile(now + ofOther.substr(journal().size())), "another site's");
}

// A copy of another user's under a copy's name in the site's folder is no copy to use, whatever
// its mode lets root do.
TEST_F(TempFilesTest, ACopyOfAnotherUsersIsNotPlain) {
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root to give a file to another user";
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    std::string path;
    const int fd = tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, path);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(tempfiles::writeAll(fd, "the older program"), 0);
    ASSERT_EQ(::fchown(fd, qel::test::kNobody, qel::test::kNoGroup), 0);
    ::close(fd);
    tempfiles::SiteCopy state = tempfiles::SiteCopy::Plain;
    EXPECT_EQ(tempfiles::openSiteCopy(site, path, state), -1);
    EXPECT_EQ(static_cast<int>(state), static_cast<int>(tempfiles::SiteCopy::NotPlain));
    EXPECT_EQ(static_cast<int>(tempfiles::siteCopyState(site, path)),
              static_cast<int>(tempfiles::SiteCopy::NotPlain));
}

// A copy is removed only as one of its site's folder, found by its name there as a copy is opened
// (a moved journal too): never another site's, never a link, never a file outside the journal.
TEST_F(TempFilesTest, ACopyIsRemovedOnlyFromItsSitesFolder) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    const auto make = [](const std::string& of) {
        std::string path;
        ::close(tempfiles::createSiteCopy(of, tempfiles::CopyOf::Older, path));
        return path;
    };
    const std::string own = make(site);
    EXPECT_EQ(tempfiles::removeSiteCopy(site, "/moved/away/" + own.substr(own.rfind('/') + 1)), 0);
    EXPECT_FALSE(qel::test::fileExists(own));

    const std::string another = make(site + "other");
    EXPECT_NE(tempfiles::removeSiteCopy(site, another), 0);
    EXPECT_TRUE(qel::test::fileExists(another));

    const std::string linked = make(site);
    const std::string outside = work() + "/outside";
    qel::test::writeFile(outside, "the user's");
    ASSERT_EQ(::unlink(linked.c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), linked.c_str()), 0);
    EXPECT_NE(tempfiles::removeSiteCopy(site, linked), 0);
    struct stat st {};
    EXPECT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_EQ(qel::test::readFile(outside), "the user's");

    const std::string stray = work() + "/" + own.substr(own.rfind('/') + 1);
    qel::test::writeFile(stray, "outside the journal");
    EXPECT_NE(tempfiles::removeSiteCopy(site, stray), 0);
    EXPECT_TRUE(qel::test::fileExists(stray));
    EXPECT_EQ(tempfiles::removeSiteCopy(site, work() + "/notes.txt"), EINVAL);
}

// A record the client cannot use is set aside under a name no reader of records takes (a free one
// where that name is taken), and every copy of its site's folder its data names is kept out of every
// clean-up's reach, but one a whole record names, which is left to that record. A copy of another
// site's folder it names is not renamed: that site's own record still finds its copy, and one no
// whole record names stays too, as the record set aside names it.
// A file outside the journal that it names is not touched. Later reads return it no more and leave
// what was kept, also once the copies' makers are gone.
TEST_F(TempFilesTest, ARecordTheClientCannotUseIsSetAsideWithItsCopies) {
    // Two sites whose records share a folder (their names' hashes are equal), and one of another.
    const std::string site = "ftp\n127.0.0.1\n21\nuser780868",
                      sharing = "ftp\n127.0.0.1\n21\nuser1042862";
    const std::string other = "ftp\n127.0.0.1\n21\nsomeone";
    const std::string here = killedCopier(site, false), elsewhere = killedCopier(other, false);
    const std::string othersOwn = killedCopier(other, false), alone = killedCopier(site, false);
    const std::string keptBefore = killedCopier(site, false), unnamed = killedCopier(site, false);
    const std::string folder = here.substr(0, here.rfind('/'));
    ASSERT_NE(elsewhere.substr(0, elsewhere.rfind('/')), folder);
    const std::string keptEarlier = tempfiles::keepSiteCopy(site, keptBefore);
    ASSERT_FALSE(keptEarlier.empty());
    // A file of the copies' form outside the journal.
    std::string made;
    const int fd = tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, made);
    ASSERT_EQ(tempfiles::writeAll(fd, "a copy"), 0);
    ::close(fd);
    const std::string outside = work() + made.substr(made.rfind('/'));
    qel::test::makeDirs(work());
    ASSERT_EQ(::rename(made.c_str(), outside.c_str()), 0);
    const std::string data = "put\nsent=" + here +
                             "\nolder=" + elsewhere.substr(elsewhere.rfind('/') + 1) +
                             "\nearlier=" + keptBefore + "\noutside=" + outside + "\nalso=" + othersOwn +
                             "\nalone=" + alone;
    const std::string record = tempfiles::recordElsewhere(site, data);
    ASSERT_FALSE(record.empty());
    const std::string otherRecord = tempfiles::recordElsewhere(other, "older=" + othersOwn);
    const std::string sharingRecord = tempfiles::recordElsewhere(sharing, "put\nsent=" + here);
    ASSERT_FALSE(otherRecord.empty());
    ASSERT_EQ(sharingRecord.substr(0, sharingRecord.rfind('/')), folder);

    std::vector<std::string> kept = {"left as it was"};
    // Not set aside: no record's name, another site's record, a name that is taken.
    for (const auto& [what, of, path] :
         {std::tuple{"no record", site, here}, std::tuple{"another site's", site, otherRecord},
          std::tuple{"another site's in the same folder", site, sharingRecord},
          std::tuple{"its own site's call", other, record}}) {
        SCOPED_TRACE(what);
        errno = 0;
        EXPECT_EQ(tempfiles::setRecordAside(of, path, kept), "");
        EXPECT_EQ(errno, EINVAL);
    }
    // Its set-aside name taken (on a file system with the no-replace rename, and on one without):
    // it takes the next free one, never over the file there.
    const std::string asideName = record.substr(0, record.size() - 4) + ".unread";
    const std::string nextName = record.substr(0, record.size() - 4) + ".1.unread";
    qel::test::writeFile(asideName, "taken");
    std::string aside;
    for (const bool unsupported : {false, true}) {
        SCOPED_TRACE(unsupported ? "without the no-replace rename" : "with the no-replace rename");
        const NoReplaceUnsupported lacking(unsupported);
        if (!aside.empty()) {
            ASSERT_EQ(::rename(aside.c_str(), record.c_str()), 0);
            for (const std::string& path : kept) {
                if (path.ends_with(".kept") && path != keptEarlier) {
                    ASSERT_EQ(::rename(path.c_str(), (path.substr(0, path.size() - 5) + ".copy").c_str()), 0);
                }
            }
        }
        aside = tempfiles::setRecordAside(site, record, kept);
        EXPECT_EQ(aside, nextName);
        EXPECT_EQ(qel::test::readFile(asideName), "taken");
        EXPECT_FALSE(qel::test::fileExists(record));
    }
    const auto keptOf = [](const std::string& copy) {
        return copy.substr(0, copy.size() - 5) + ".kept";
    };
    // Another site's copy, named by no whole record, stays under its name, where the record set
    // aside names it; one that a whole record names (of another site's, here and in its folder) is
    // left to that record.
    std::vector<std::string> expected = {keptOf(alone), elsewhere, keptEarlier};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    for (const std::string& path : kept) EXPECT_EQ(qel::test::readFile(path), "a copy") << path;
    for (const auto& [of, copy] : {std::pair{other, othersOwn}, std::pair{sharing, here}})
        EXPECT_EQ(static_cast<int>(tempfiles::siteCopyState(of, copy)), static_cast<int>(tempfiles::SiteCopy::Plain))
            << "the other site's record finds its copy " << copy;
    EXPECT_EQ(qel::test::readFile(outside), "a copy") << "outside the journal: untouched";
    EXPECT_EQ(namesIn(work()), std::vector<std::string>{outside.substr(outside.rfind('/') + 1)});

    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(tempfiles::recordedElsewhere(site).size(), 0u);
        EXPECT_EQ(tempfiles::recordedElsewhere(sharing).size(), 1u);
        EXPECT_EQ(tempfiles::recordedElsewhere(other).size(), 1u);
    }
    EXPECT_TRUE(qel::test::fileExists(aside));
    for (const std::string& path : kept) EXPECT_EQ(qel::test::readFile(path), "a copy") << path;
    EXPECT_EQ(qel::test::readFile(othersOwn), "a copy");
    // What took the set-aside name reads as no record, so it may have named any copy its maker (this
    // process) made, but none of another's: one of a maker gone that no record names goes.
    EXPECT_EQ(qel::test::readFile(asideName), "taken");
    EXPECT_FALSE(qel::test::fileExists(unnamed)) << "a copy no record may name still goes";
}

// A clean-up keeps a copy that any record of the journal may name: by its leaf alone, in a record
// set aside, in a damaged record (of another site's folder: one of its own folder keeps every copy
// there), in a record of another site's folder.
TEST_F(TempFilesTest, ACleanUpKeepsACopyAnyRecordMayName) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser", other = "ftp\n127.0.0.1\n21\nsomeone";
    struct Case {
        const char* what;
        std::function<void(const std::string& copy)> name;
        bool stays;
    };
    const auto leaf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    const Case cases[] = {
        {"named by its leaf alone",
         [&](const std::string& copy) { tempfiles::recordElsewhere(site, "sent=" + leaf(copy)); }, true},
        {"named by a record set aside",
         [&](const std::string& copy) {
             const std::string record = tempfiles::recordElsewhere(site, "sent=" + copy);
             // As one set aside whose copy could not be renamed.
             ASSERT_EQ(
                 ::rename(record.c_str(), (record.substr(0, record.size() - 4) + ".unread").c_str()), 0);
         },
         true},
        {"named by a record cut short",
         [&](const std::string& copy) {
             const std::string record = tempfiles::recordElsewhere(other, "sent=" + copy);
             ASSERT_EQ(
                 ::truncate(record.c_str(), static_cast<off_t>(qel::test::readFile(record).size() - 4)),
                 0);
         },
         true},
        {"named by another site's record",
         [&](const std::string& copy) { tempfiles::recordElsewhere(other, "sent=" + copy); }, true},
        {"named by none", [](const std::string&) {}, false},
    };
    std::vector<std::string> copies;
    for (const Case& c : cases) {
        copies.push_back(killedCopier(site, false));
        c.name(copies.back());
    }
    tempfiles::recordedElsewhere(site);
    for (std::size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(qel::test::fileExists(copies[i]), cases[i].stays) << cases[i].what;
}

// A put's record of a plain store whose copies lie beside it: an older program and the one sent.
std::string plainStoreData(const std::string& older, const std::string& sent) {
    const std::string proof = " 6 " + std::string(64, 'a');
    return "put 2\nkind=plain\npath=/NC/O0001.NC\ntarget=/NC/O0001.NC\ntype=binary\nsent=" + sent +
           "\nsent-proof=" + proof + "\nolder=" + older + "\nolder-proof=" + proof;
}

// A record under its name that does not read whole was damaged after its writer wrote it whole
// (a crash, a disk, a hand): it is never dropped unread. A read returns it marked, with what survives
// of its data, and removes none of its maker's copies while it lies there (its text may no longer
// name the one it points to); set aside, it keeps every copy of its folder its maker made that no
// whole record names, and a read returns it no more. A whole record's copy beside it is left to that
// record, also one of the same maker's; a copy of another maker gone that no record names is none of
// its and goes.
TEST_F(TempFilesTest, ADamagedRecordIsSetAsideWithEveryCopyItMayNameAndToldOnce) {
    const auto fieldAt = [](const std::string& text, const std::string& key) {
        const std::size_t at = text.find("\n" + key + "=");
        EXPECT_NE(at, std::string::npos) << key;
        return at + key.size() + 2;
    };
    struct Case {
        const char* what;
        std::function<void(std::string& text)> damage;
    };
    const Case cases[] = {
        {"cut to 600 bytes",
         [](std::string& text) {
             ASSERT_GT(text.size(), 1000u);
             text.resize(600);
         }},
        {"cut to nothing", [](std::string& text) { text.clear(); }},
        {"its last 100 bytes zeroed",
         [](std::string& text) { std::fill(text.end() - 100, text.end(), '\0'); }},
        {"a byte of its data that is no hex digit",
         [&](std::string& text) { text[fieldAt(text, "data") + 40] = 'g'; }},
        {"a byte of its site that is no hex digit",
         [&](std::string& text) { text[fieldAt(text, "site") + 1] = 'z'; }},
        {"its end line cut", [](std::string& text) { text.resize(text.size() - 4); }},
        {"a field more", [](std::string& text) { text.insert(text.size() - 4, "more=1\n"); }},
        {"over the bound a reader takes",
         [](std::string& text) { text.insert(text.size() - 5, std::string(300 * 1024, '2')); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string site = "ftp\n127.0.0.1\n21\ndamaged" + std::to_string(n++);
        // One QelMain's: the older program's and the sent program's copies its record names, a copy
        // it named in no record, and one another record of its names, whole.
        const std::vector<std::string> put =
            killedPut(site, "osoo", {plainStoreData("{0}", "{1}"), "older={3}"});
        const std::string &older = put[0], &sent = put[1], &unnamed = put[2], &ofWhole = put[3];
        const std::string &record = put[4], &whole = put[5];
        ASSERT_FALSE(record.empty());
        ASSERT_FALSE(whole.empty());
        // Another's, gone, named by this process's whole record; and one named by no record.
        const std::string ofOthersWhole = killedCopier(site, false),
                          anothers = killedCopier(site, false);
        const std::string othersWhole = tempfiles::recordElsewhere(site, "older=" + ofOthersWhole);
        std::string text = qel::test::readFile(record);
        ASSERT_NO_FATAL_FAILURE(c.damage(text));
        qel::test::writeFile(record, text);

        const std::vector<std::string> copies = {older, sent, unnamed, ofWhole, ofOthersWhole};
        for (int read = 0; read < 2; ++read) {
            const auto records = tempfiles::recordedElsewhere(site);
            ASSERT_EQ(records.size(), 3u);
            for (const tempfiles::SiteRecord& r : records) {
                EXPECT_EQ(r.damaged, r.path == record) << r.path;
                // What survives of it, as far as it goes.
                if (r.path == record) {
                    const std::string data = plainStoreData(older, sent);
                    EXPECT_EQ(r.data.substr(0, data.size()), data.substr(0, r.data.size()));
                }
            }
            for (const std::string& copy : copies)
                EXPECT_EQ(qel::test::readFile(copy), "a copy") << copy;
            EXPECT_FALSE(qel::test::fileExists(anothers)) << "named by none, and another maker's";
        }

        std::vector<std::string> kept;
        const std::string aside = tempfiles::setRecordAside(site, record, kept);
        EXPECT_EQ(aside, record.substr(0, record.size() - 4) + ".unread");
        EXPECT_EQ(qel::test::readFile(aside), text) << "kept as it was";
        std::vector<std::string> expected;
        for (const std::string& copy : {older, sent, unnamed}) expected.push_back(copy.substr(0, copy.size() - 5) + ".kept");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
        for (const std::string& path : kept) EXPECT_EQ(qel::test::readFile(path), "a copy") << path;
        for (const std::string& copy : {ofWhole, ofOthersWhole}) {
            EXPECT_EQ(static_cast<int>(tempfiles::siteCopyState(site, copy)),
                      static_cast<int>(tempfiles::SiteCopy::Plain))
                << "a whole record's copy is left to it " << copy;
        }
        // Told once: read no more, and what was kept stays.
        const auto after = tempfiles::recordedElsewhere(site);
        ASSERT_EQ(after.size(), 2u);
        for (const tempfiles::SiteRecord& r : after) {
            EXPECT_TRUE(r.path == whole || r.path == othersWhole) << r.path;
            EXPECT_FALSE(r.damaged);
        }
        for (const std::string& path : kept) EXPECT_TRUE(qel::test::fileExists(path)) << path;
    }
}

// However many records a start sets aside, each keeps and names only copies it may name: a damaged
// one those of its own maker, never those another record kept before it nor another maker's; a whole
// one those it names. A start's set-asides read the journal once (RecordsAside), and come to what
// set-asides one at a time come to.
TEST_F(TempFilesTest, EachRecordSetAsideNamesOnlyTheCopiesItMayName) {
    for (const bool oneStart : {true, false}) {
        SCOPED_TRACE(oneStart ? "one start's set-asides" : "one at a time");
        const std::string site = "ftp\n127.0.0.1\n21\nreach" + std::to_string(oneStart);
        // Three QelMains killed during puts: two records damaged (cut to nothing), the second's maker
        // with a copy it named in no record; the third's whole, naming its copy.
        const std::vector<std::string> first = killedPut(site, "os", {plainStoreData("{0}", "{1}")});
        const std::vector<std::string> second = killedPut(site, "oso", {plainStoreData("{0}", "{1}")});
        const std::vector<std::string> third = killedPut(site, "o", {"older={0}"});
        for (const std::string& record : {first[2], second[3]}) qel::test::writeFile(record, "");
        const auto keptOf = [](std::vector<std::string> copies) {
            for (std::string& copy : copies) copy = copy.substr(0, copy.size() - 5) + ".kept";
            std::sort(copies.begin(), copies.end());
            return copies;
        };
        const std::map<std::string, std::vector<std::string>> expected = {
            {first[2], keptOf({first[0], first[1]})},
            {second[3], keptOf({second[0], second[1], second[2]})},
            {third[1], keptOf({third[0]})},
        };

        const auto records = tempfiles::recordedElsewhere(site);
        ASSERT_EQ(records.size(), 3u);
        tempfiles::RecordsAside asides(site);
        for (const tempfiles::SiteRecord& r : records) {
            std::vector<std::string> kept;
            const std::string aside =
                oneStart ? asides.setAside(r.path, kept) : tempfiles::setRecordAside(site, r.path, kept);
            EXPECT_EQ(aside, r.path.substr(0, r.path.size() - 4) + ".unread");
            ASSERT_EQ(expected.count(r.path), 1u) << r.path;
            EXPECT_EQ(kept, expected.at(r.path)) << r.path;
            for (const std::string& path : kept) EXPECT_EQ(qel::test::readFile(path), "a copy") << path;
        }
        EXPECT_TRUE(tempfiles::recordedElsewhere(site).empty());
    }
}

// Whatever lies under a record's name but a whole record is damage, never passed over: a folder (empty
// or not), a link (leading nowhere, to a whole record, to a damaged one) or a FIFO, none of them
// followed or opened. A read returns it marked and no copy of its folder goes; set aside, it keeps
// every copy of the folder, and a read returns it no more.
TEST_F(TempFilesTest, AnythingUnderARecordsNameButAWholeRecordIsDamage) {
    const std::string wholeElsewhere = work() + "/whole.rec", damagedElsewhere = work() + "/damaged.rec";
    qel::test::makeDirs(work());
    const std::vector<NotAFile> cases = notAFile(wholeElsewhere, damagedElsewhere);
    int n = 0;
    for (const NotAFile& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string site = "ftp\n127.0.0.1\n21\nnofile" + std::to_string(n++);
        const std::vector<std::string> put = killedPut(site, "os", {plainStoreData("{0}", "{1}")});
        const std::string &older = put[0], &sent = put[1], &record = put[2];
        ASSERT_FALSE(record.empty());
        const std::string text = qel::test::readFile(record);
        ASSERT_EQ(::unlink(record.c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(c.make(record, text));

        for (int read = 0; read < 2; ++read) {
            const auto records = tempfiles::recordedElsewhere(site);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].path, record);
            EXPECT_TRUE(records[0].damaged);
            EXPECT_EQ(records[0].data, "") << "nothing under the name is read";
            for (const std::string& copy : {older, sent}) EXPECT_EQ(qel::test::readFile(copy), "a copy") << copy;
        }
        std::vector<std::string> kept;
        const std::string aside = tempfiles::setRecordAside(site, record, kept);
        EXPECT_EQ(aside, record.substr(0, record.size() - 4) + ".unread");
        struct stat st {};
        ASSERT_EQ(::lstat(aside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "moved as it is, never followed";
        std::vector<std::string> expected = {older.substr(0, older.size() - 5) + ".kept",
                                             sent.substr(0, sent.size() - 5) + ".kept"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
        EXPECT_TRUE(tempfiles::recordedElsewhere(site).empty()) << "told once";
        // Asked again, as a second start that read it before: set aside by another, not "stays".
        std::vector<std::string> none;
        errno = 0;
        EXPECT_EQ(tempfiles::setRecordAside(site, record, none), "");
        EXPECT_EQ(errno, ENOENT);
        for (const std::string& path : kept) EXPECT_EQ(qel::test::readFile(path), "a copy") << path;
        if (c.type == S_IFLNK && std::string(c.what).find("whole") != std::string::npos) {
            EXPECT_EQ(qel::test::readFile(wholeElsewhere), text) << "what the link leads to is left";
        }
    }
}

// Each kind of a site folder's files is told by its name alone, one way for every listing: its own
// form strictly, and what may be a record (a record, one set aside, a writer's), whatever became of
// its name, by the longest suffix of any kind it ends in. No name is taken for another kind's.
TEST_F(TempFilesTest, EachKindOfASiteFoldersFilesIsToldByItsNameAlone) {
    using K = tempfiles::SiteFile;
    using C = tempfiles::CopyOf;
    const std::string maker = "1234-5678-0badcafe-", random = "0123456789abcdef", m = maker + random;
    struct Case {
        std::string name;
        K kind;
        bool own;
        std::string maker;
        C holds = C::Unsaid;
    };
    const Case cases[] = {
        {m + ".rec", K::Record, true, maker},
        {m + ".rec-new", K::RecordWriting, true, maker},
        {m + ".unread", K::RecordAside, true, maker},
        {m + ".12.unread", K::RecordAside, true, maker},
        {m + ".copy", K::Copy, true, maker},
        {m + ".older.copy", K::Copy, true, maker, C::Older},
        {m + ".sent.copy", K::Copy, true, maker, C::Sent},
        {m + ".kept", K::KeptCopy, true, maker},
        {m + ".older.kept", K::KeptCopy, true, maker, C::Older},
        {m + ".sent.kept", K::KeptCopy, true, maker, C::Sent},
        {random + ".note", K::Note, true, ""},
        {m + ".note-new", K::NoteWriting, true, maker},
        {m + ".untold", K::Untold, true, maker},
        {m + ".untold-new", K::UntoldWriting, true, maker},
        {m + ".untold-unread", K::UntoldAside, true, maker},
        {m + ".3.untold-unread", K::UntoldAside, true, maker},
        // A pid longer than any still names a maker's file.
        {"123456789012345678901234-5678-0badcafe-" + random + ".untold", K::Untold, true,
         "123456789012345678901234-5678-0badcafe-"},
        // What may be a record, whatever became of its name.
        {"notes.unread", K::RecordAside, false, ""},
        {"notes.1.unread", K::RecordAside, false, ""},
        {"notes.rec", K::Record, false, ""},
        {random + ".rec", K::Record, false, ""},
        {"x.rec-new", K::RecordWriting, false, ""},
        {m + ".older.rec", K::Record, false, maker},
        {m + ".untold.rec", K::Record, false, maker},
        // Never another kind's: what ends in ".unread" too, another kind's suffix under a name of the
        // wrong form, a maker's name cut or of other characters.
        {m + ".x.untold-unread", K::Other, false, ""},
        {"notes.untold-unread", K::Other, false, ""},
        {"notes.1.untold-unread", K::Other, false, ""},
        {m + ".note", K::Other, false, ""},
        {random + ".untold", K::Other, false, ""},
        {"0123456789ABCDEF.note", K::Other, false, ""},
        {"x.note-new", K::Other, false, ""},
        {"x.untold", K::Other, false, ""},
        {"x.untold-new", K::Other, false, ""},
        {"x.copy", K::Other, false, ""},
        {"x.older.kept", K::Other, false, ""},
        {m + ".older.copy.kept", K::Other, false, ""},
        {m + ".copy.untold", K::Other, false, ""},
        {maker + random + "0.untold", K::Other, false, ""},
        {maker + random.substr(1) + ".untold", K::Other, false, ""},
        {"1234-5678-0badcafg-" + random + ".untold", K::Other, false, ""},
        {"1234-5678-0badcaf-" + random + ".untold", K::Other, false, ""},
        {"-5678-0badcafe-" + random + ".untold", K::Other, false, ""},
        {"1234--0badcafe-" + random + ".untold", K::Other, false, ""},
        {"1234-56x8-0badcafe-" + random + ".untold", K::Other, false, ""},
        {"1234-5678-0badcafe-" + random + "-1.untold", K::Other, false, ""},
        {m + "untold", K::Other, false, ""},
        {m, K::Other, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tempfiles::SiteFileName read = tempfiles::siteFileName(c.name);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.own, c.own);
        EXPECT_EQ(read.maker, c.maker);
        EXPECT_EQ(read.holds, c.holds);
        EXPECT_EQ(tempfiles::copyOf("/j/" + c.name), c.holds);
    }
    EXPECT_TRUE(tempfiles::sameMaker("/j/" + m + ".older.kept", maker + "fedcba9876543210.1.unread"));
    EXPECT_FALSE(tempfiles::sameMaker(m + ".rec", "1234-5678-0badcafd-" + random + ".rec"));
    EXPECT_FALSE(tempfiles::sameMaker("12-34-notes.rec", "12-34-notes.rec")) << "no maker's name";
}

// No copy goes while anything in its folder that may be a record and tells the copy's maker does
// not read whole, whatever its name: one set aside by another process a moment ago (its text cut
// before the copy's name), a writer's still at work, a folder under a set-aside name; nor any while
// such a thing's name tells no maker. One of another maker holds nothing back: a record names only
// copies its own maker made. Where all read whole, an unnamed copy of a maker gone goes.
TEST_F(TempFilesTest, NoCopyGoesWhileAnythingThatMayNameItDoesNotReadWhole) {
    struct Case {
        const char* what;
        // maker: the start of a journal file's name of the copy's maker ("<pid>-<start>-<place>-").
        std::function<void(const std::string& folder, const std::string& maker)> lay;
        bool stays;
        bool foreign = false;  // the copy made on another host a month ago: its maker cannot be judged
    };
    const std::string cut = "qelsite 1\nhost=a\n";
    const std::string random = "0123456789abcdef";
    const Case cases[] = {
        {"a record of its maker's set aside, cut before the copy's name",
         [&](const std::string& folder, const std::string& maker) {
             qel::test::writeFile(folder + "/" + maker + random + ".unread", cut);
         },
         true},
        {"what a start did not tell of its maker's, set aside, cut",
         [&](const std::string& folder, const std::string& maker) {
             qel::test::writeFile(folder + "/" + maker + random + ".untold-unread", cut);
         },
         false},
        {"a record of another maker's set aside, cut",
         [&](const std::string& folder, const std::string&) {
             qel::test::writeFile(folder + "/1-2-01234567-" + random + ".unread", cut);
         },
         false},
        {"a folder under a set-aside name of its maker's",
         [&](const std::string& folder, const std::string& maker) {
             ::mkdir((folder + "/" + maker + random + ".1.unread").c_str(), 0700);
         },
         true},
        {"a set-aside name that tells no maker, cut",
         [&](const std::string& folder, const std::string&) {
             qel::test::writeFile(folder + "/notes.unread", cut);
         },
         true},
        {"a record its maker, on another host, is still writing",
         [&](const std::string& folder, const std::string& maker) {
             qel::test::writeFile(folder + "/" + maker + random + ".rec-new", "qelsite 1\nho");
         },
         true, true},
        {"a record another process is still writing",
         [](const std::string& folder, const std::string&) {
             // This process is its writer, still at work.
             const std::string mine = tempfiles::recordElsewhere("y", "mine");
             const std::string leaf = mine.substr(mine.rfind('/') + 1);
             qel::test::writeFile(folder + "/" + leaf.substr(0, leaf.size() - 4) + ".rec-new", "qelsite 1\nho");
         },
         false},
        {"every record whole", [](const std::string&, const std::string&) {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string site = "ftp\n127.0.0.1\n21\nwhole" + std::to_string(n++);
        std::string copy = killedCopier(site, false);
        const std::string folder = copy.substr(0, copy.rfind('/'));
        std::string leaf = copy.substr(folder.size() + 1);
        const std::size_t place = leaf.find('-', leaf.find('-') + 1) + 1;
        if (c.foreign) {
            leaf.replace(place, 8, "00000000");
            ASSERT_EQ(::rename(copy.c_str(), (folder + "/" + leaf).c_str()), 0);
            copy = folder + "/" + leaf;
            const time_t monthAgo = ::time(nullptr) - 31 * 24 * 3600;
            const struct timespec times[2] = {{monthAgo, 0}, {monthAgo, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
        }
        ASSERT_NO_FATAL_FAILURE(c.lay(folder, leaf.substr(0, place + 9)));
        tempfiles::recordedElsewhere(site);
        EXPECT_EQ(qel::test::fileExists(copy), c.stays);
    }
}

// Two processes sharing one journal settle one site at once, its record cut to 60 %: whichever sets
// it aside keeps every copy, and the other neither removes a copy nor says the record stays.
TEST_F(TempFilesTest, TwoProcessesSettingOneDamagedRecordAsideLoseNoCopy) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string site = "ftp\n127.0.0.1\n21\nrace" + std::to_string(round);
        const std::vector<std::string> put = killedPut(site, "os", {plainStoreData("{0}", "{1}")});
        const std::string &older = put[0], &sent = put[1], &record = put[2];
        std::string text = qel::test::readFile(record);
        text.resize(text.size() * 6 / 10);
        qel::test::writeFile(record, text);
        int go[2], told[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(told), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                char byte = 0;
                ::close(go[1]);
                if (::read(go[0], &byte, 1) < 0) ::_exit(3);
                // 'a': set aside; 'g': gone, another's; 's': stays; '-': nothing read.
                char result = '-';
                tempfiles::RecordsAside asides(site);
                for (const tempfiles::SiteRecord& r : tempfiles::recordedElsewhere(site)) {
                    if (!r.damaged) continue;
                    std::vector<std::string> kept;
                    const bool aside = !asides.setAside(r.path, kept).empty();
                    result = aside ? 'a' : errno == ENOENT ? 'g' : 's';
                }
                ::_exit(::write(told[1], &result, 1) == 1 ? 0 : 3);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(told[1]);
        ASSERT_EQ(::write(go[1], "xx", 2), 2);
        ::close(go[1]);
        for (const pid_t pid : children) EXPECT_EQ(qel::test::waitExit(pid), 0);
        std::string results(2, '?');
        ASSERT_EQ(::read(told[0], results.data(), 2), 2);
        ::close(told[0]);
        std::sort(results.begin(), results.end());
        EXPECT_TRUE(results == "-a" || results == "ag") << results;
        for (const std::string& copy : {older, sent})
            EXPECT_EQ(qel::test::readFile(copy.substr(0, copy.size() - 5) + ".kept"), "a copy") << copy;
    }
}

// A writer's leftover (a record it was still writing under its own name) is no record: it goes once
// its writer is gone, or where that cannot be judged (another host's) once a day old; while it lies
// there, the copy it names stays.
TEST_F(TempFilesTest, ARecordWritersLeftoverGoesOnlyOnceItsWriterIsGone) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    const std::string mine = tempfiles::recordElsewhere(site, "this process's");
    ASSERT_FALSE(mine.empty());
    const std::string folder = mine.substr(0, mine.rfind('/'));
    // The place part of this machine's names.
    const std::string leaf = mine.substr(folder.size() + 1);
    const std::size_t placeAt = leaf.find('-', leaf.find('-') + 1) + 1;
    const std::string place = leaf.substr(placeAt, 8);
    const auto startOf = [](pid_t pid) {
        const std::string stat = qel::test::readFile("/proc/" + std::to_string(pid) + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 22 && fields >> field; ++i) {
        }
        return field;
    };
    const pid_t writer = qel::test::spawn({helper(), "sleep", "60"});
    // Leftovers naming a copy whose maker is gone: the live writer's, and another host's.
    const std::string live = killedCopier(site, false), foreign = killedCopier(site, false);
    const auto leftover = [&](const std::string& name, const std::string& copy) {
        const std::string record = tempfiles::recordElsewhere(site, "older=" + copy);
        const std::string path = folder + "/" + name + "-0123456789abcdef.rec-new";
        EXPECT_EQ(::rename(record.c_str(), path.c_str()), 0);
        return path;
    };
    const std::string ofLive = leftover(std::to_string(writer) + "-" + startOf(writer) + "-" + place, live);
    const std::string ofForeign = leftover("77-1234-00000000", foreign);

    const auto data = [&] {
        std::vector<std::string> out;
        for (const tempfiles::SiteRecord& r : tempfiles::recordedElsewhere(site)) out.push_back(r.data);
        return out;
    };
    EXPECT_EQ(data(), std::vector<std::string>{"this process's"});
    for (const std::string& path : {ofLive, ofForeign, live, foreign})
        EXPECT_TRUE(qel::test::fileExists(path)) << path;

    ::kill(writer, SIGKILL);
    qel::test::waitExit(writer);
    EXPECT_EQ(data(), std::vector<std::string>{"this process's"});
    EXPECT_FALSE(qel::test::fileExists(ofLive));
    EXPECT_FALSE(qel::test::fileExists(live)) << "named by nothing now";
    EXPECT_TRUE(qel::test::fileExists(ofForeign));
    EXPECT_TRUE(qel::test::fileExists(foreign));

    const time_t twoDaysAgo = ::time(nullptr) - 2 * 24 * 3600;
    const struct timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ofForeign.c_str(), times, 0), 0);
    EXPECT_EQ(data(), std::vector<std::string>{"this process's"});
    EXPECT_FALSE(qel::test::fileExists(ofForeign));
    EXPECT_FALSE(qel::test::fileExists(foreign));
}

// A site record's writer killed with SIGKILL as it enters each of the system calls of one write:
// the next read finds the whole record or none, never a damaged one, and nothing of the writer's
// is left after it. Each run is killed one system call later, until a run gets through.
TEST_F(TempFilesTest, ASiteRecordsWriterKilledAtEverySystemCallLeavesAWholeRecordOrNone) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    const std::string data = "put 2\nkind=plain\npath=/NC/O0001.NC\ntarget=/NC/O0001.NC\ntype=binary";
    const std::vector<std::string> write = {helper(), "site-record-write", site, data};
    std::string why;
    const int first = traceBetweenMarks(write, {}, 0, why);
    if (first < 0 && why.starts_with("ptrace")) GTEST_SKIP() << "cannot trace a child here: " << why;
    ASSERT_GT(first, 5) << why;
    const auto journalNames = [&] {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(journal(), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) found.push_back(it->path().filename());
        return found;
    };
    int whole = 0, none = 0, at = 1;
    for (; at < 1000; ++at) {
        SCOPED_TRACE("killed entering system call " + std::to_string(at));
        for (const tempfiles::SiteRecord& r : tempfiles::recordedElsewhere(site)) tempfiles::dropElsewhere(r.path);
        const int calls = traceBetweenMarks(write, {}, at, why);
        ASSERT_GT(calls, 0) << why;
        const auto records = tempfiles::recordedElsewhere(site);
        ASSERT_LE(records.size(), 1u);
        for (const tempfiles::SiteRecord& r : records) {
            EXPECT_FALSE(r.damaged);
            EXPECT_EQ(r.data, data);
        }
        (records.empty() ? none : whole) += 1;
        for (const std::string& name : journalNames())
            EXPECT_TRUE(name.ends_with(".rec")) << name << " left by the killed writer";
        if (calls < at) {
            EXPECT_EQ(records.size(), 1u) << "the write that got through";
            break;
        }
    }
    EXPECT_LT(at, 1000);
    EXPECT_GT(none, 0);
    EXPECT_GT(whole, 1) << "killed after the record had its name";
}

// Every file of the journal written whole under its writer's name (a temporary's records, a site's
// record, a folder's standing record, a site's note) is flushed under that name before it takes its
// own: one under its own name is whole after a crash too.
TEST_F(TempFilesTest, AJournalFileIsFlushedUnderItsWritersNameBeforeItTakesItsOwn) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    struct Case {
        const char* what;
        const char* suffix;  // of the names taken
        std::function<void()> write;
    };
    const Case cases[] = {
        {"a temporary's records", ".rec",
         [&] {
             const Road road(true);
             tempfiles::Pending file;
             ASSERT_EQ(file.create(work(), {".t-", 6, "abcdef", ""}), 0);
             ASSERT_EQ(file.place(work() + "/placed", true), 0);
         }},
        {"a site's record", ".rec",
         [&] { ASSERT_FALSE(tempfiles::recordElsewhere(site, "put").empty()); }},
        {"a folder's standing record", ".known",
         [&] { ASSERT_EQ(tempfiles::replaceFile(work() + "/QelConfig.txt", "[S]\n"), 0); }},
        {"a site's note", ".note", [&] { ASSERT_TRUE(tempfiles::keepSiteNote(site, "a note")); }},
        {"what a start did not tell", ".untold",
         [&] { ASSERT_FALSE(tempfiles::keepUntold(site, "a box").empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<FsCall> calls = watchingFs(c.write);
        int named = 0;
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            if (it->flush || !it->to.ends_with(c.suffix) ||
                it->to.find("/Varda/Qelport/temporaries/") == std::string::npos)
                continue;
            ++named;
            EXPECT_TRUE(std::any_of(calls.begin(), it,
                                    [&](const FsCall& f) { return f.flush && f.path == it->path; }))
                << it->path << " took the name " << it->to << " before it was flushed";
        }
        EXPECT_GT(named, 0) << "no file of the journal took its name";
    }
}

// A record of a temporary that does not read (damaged after it was written whole) is set aside, not
// dropped: the temporary it names stays, and the journal's log tells it once; a record of the first
// layout, moved at a clean-up, too.
TEST_F(TempFilesTest, ADamagedRecordOfATemporaryIsSetAsideAndToldOnce) {
    const Road road(true);
    std::vector<std::string> told;
    tempfiles::setJournalLog([&](const std::string& line) { told.push_back(line); });
    struct Case {
        const char* what;
        bool firstLayout;
        std::function<void(std::string& text)> damage;
    };
    const Case cases[] = {
        {"cut short", false, [](std::string& text) { text.resize(text.size() / 2); }},
        {"cut to nothing", false, [](std::string& text) { text.clear(); }},
        {"its last bytes zeroed", false, [](std::string& text) { std::fill(text.end() - 20, text.end(), '\0'); }},
        {"a name that does not read", false,
         [](std::string& text) { text.replace(text.find("\nname=") + 6, 1, "g"); }},
        {"of the first layout, cut short", true, [](std::string& text) { text.resize(text.size() - 4); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = work() + "/" + std::to_string(n++);
        qel::test::makeDirs(dir);
        const auto before = records();
        const std::string left = killedWriter("pending-hang", dir, true);
        std::string record = newRecord(before);
        ASSERT_FALSE(record.empty());
        std::string text = qel::test::readFile(record);
        if (c.firstLayout) {
            ::unlink(record.c_str());
            record = journal() + "/" + record.substr(record.rfind('/') + 1);
            text.replace(0, 9, "qeltemp 1");
        }
        ASSERT_NO_FATAL_FAILURE(c.damage(text));
        qel::test::writeFile(record, text);
        told.clear();
        for (int clean = 0; clean < 2; ++clean) {
            EXPECT_EQ(tempfiles::removeRecorded(dir), 0);
            EXPECT_EQ(qel::test::readFile(left), "half a program");
        }
        EXPECT_FALSE(qel::test::fileExists(record));
        const std::string aside = record.substr(0, record.size() - 4) + ".unread";
        EXPECT_EQ(qel::test::readFile(aside), text);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(record), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(aside.substr(aside.rfind('/') + 1)), std::string::npos) << told[0];
    }
    tempfiles::setJournalLog(nullptr);
}

// A record is read back whole up to the size a reader takes, and set aside as one; a larger one is
// not written, rather than taken later for one cut short.
TEST_F(TempFilesTest, ALargeRecordIsReadBackWholeAndOneTooLargeIsNotWritten) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    const std::string large(100 * 1024, 'x');
    ASSERT_FALSE(tempfiles::recordElsewhere(site, large).empty());
    errno = 0;
    EXPECT_EQ(tempfiles::recordElsewhere(site, std::string(200 * 1024, 'x')), "");
    EXPECT_EQ(errno, EFBIG);
    const auto read = tempfiles::recordedElsewhere(site);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, large);
    std::vector<std::string> kept;
    EXPECT_NE(tempfiles::setRecordAside(site, read[0].path, kept), "");
}

// What a server taught is one note per site, replaced whole: only this very site's is read (two
// sites may share a folder of the journal), one cut, mixed up or no plain file of the user's is
// none, and it is neither a record nor removed by a clean-up.
TEST_F(TempFilesTest, ANoteIsKeptPerSiteAndReadOnlyWholeAndForItsSite) {
    // Two sites whose records share a folder (their names' hashes are equal).
    const std::string site = "ftp\n127.0.0.1\n21\nuser780868", other = "ftp\n127.0.0.1\n21\nuser1042862";
    std::string note = "left over";
    EXPECT_FALSE(tempfiles::siteNote(site, note)) << "none yet";
    EXPECT_EQ(note, "");
    ASSERT_TRUE(tempfiles::keepSiteNote(site, "dot renames onto nodeletes"));
    EXPECT_FALSE(tempfiles::siteNote(other, note)) << "another site of the same folder";
    ASSERT_TRUE(tempfiles::keepSiteNote(other, "nodot norenames"));
    ASSERT_TRUE(tempfiles::keepSiteNote(site, "dot norenames"));
    EXPECT_TRUE(tempfiles::siteNote(site, note));
    EXPECT_EQ(note, "dot norenames");
    EXPECT_TRUE(tempfiles::siteNote(other, note));
    EXPECT_EQ(note, "nodot norenames");
    // As much as a note holds, and not a byte more.
    const std::string most(tempfiles::kMostSiteNoteBytes, 'x');
    ASSERT_TRUE(tempfiles::keepSiteNote(site, most));
    EXPECT_TRUE(tempfiles::siteNote(site, note));
    EXPECT_EQ(note, most);
    errno = 0;
    EXPECT_FALSE(tempfiles::keepSiteNote(site, most + "x"));
    EXPECT_EQ(errno, EFBIG);
    ASSERT_TRUE(tempfiles::keepSiteNote(site, "dot norenames"));

    std::string folder;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, folder));
    ASSERT_EQ(::unlink(folder.c_str()), 0);
    folder = folder.substr(0, folder.rfind('/'));
    std::vector<std::string> notes;
    for (const std::string& name : namesIn(folder)) {
        if (name.ends_with(".note")) notes.push_back(folder + "/" + name);
    }
    ASSERT_EQ(notes.size(), 2u);
    for (const std::string& path : notes) EXPECT_EQ(qel::test::fileMode(path), 0600u) << path;
    // Neither is a record, and a clean-up with this site's records leaves both.
    EXPECT_EQ(tempfiles::recordedElsewhere(site).size(), 0u);
    EXPECT_EQ(records(), std::vector<std::string>{});
    // The other site's note is the one that holds its note's text ("nodot" in hex).
    const bool otherFirst = qel::test::readFile(notes[0]).find("\nnote=6e6f646f74") != std::string::npos;
    const std::string notePath = notes[otherFirst ? 1 : 0], otherPath = notes[otherFirst ? 0 : 1];
    const std::string whole = qel::test::readFile(notePath), others = qel::test::readFile(otherPath);

    struct Case {
        const char* what;
        std::function<void()> make;
        bool read;
    };
    const std::string outside = work() + "/note";
    qel::test::makeDirs(work());
    qel::test::writeFile(outside, whole);
    const Case cases[] = {
        {"whole", [&] { qel::test::writeFile(notePath, whole); }, true},
        {"the other site's note under its name", [&] { qel::test::writeFile(notePath, others); }, false},
        {"cut short", [&] { qel::test::writeFile(notePath, whole.substr(0, whole.size() - 4)); }, false},
        {"a link to a whole note", [&] { ASSERT_EQ(::symlink(outside.c_str(), notePath.c_str()), 0); },
         false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(notePath.c_str(), 0600), 0); }, false},
        {"gone", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(notePath.c_str());
        c.make();
        note = "left over";
        EXPECT_EQ(tempfiles::siteNote(site, note), c.read);
        EXPECT_EQ(note, c.read ? "dot norenames" : "");
        EXPECT_TRUE(tempfiles::siteNote(other, note));
    }
}

// A note writer killed before its note took its name leaves it under its own: the next read of
// the site's records removes it once that writer is gone, and leaves a live writer's.
TEST_F(TempFilesTest, ANoteWritersLeftoverGoesOnceTheWriterIsGone) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    ASSERT_TRUE(tempfiles::keepSiteNote(site, "dot renames"));
    std::string copy;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, copy));
    const std::string folder = copy.substr(0, copy.rfind('/'));
    // Named as this process names its files; and as one of this pid that started at another time.
    const std::string live = copy.substr(0, copy.size() - std::string(".older.copy").size()) + ".note-new";
    std::string dead = live;
    const std::size_t start = dead.find('-', folder.size()) + 1;
    dead.replace(start, dead.find('-', start) - start, "1");
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    for (const std::string& path : {live, dead}) qel::test::writeFile(path, "qelnote 1\nsite=");
    tempfiles::recordedElsewhere(site);
    EXPECT_TRUE(qel::test::fileExists(live));
    EXPECT_FALSE(qel::test::fileExists(dead));
    std::string note;
    EXPECT_TRUE(tempfiles::siteNote(site, note));
    EXPECT_EQ(note, "dot renames");
}

// A note long enough that one cut or mixed with another shows (as the platform helper makes it).
std::string siteNoteText(const std::string& tag) {
    unsigned sum = 0;
    for (const char c : tag) sum += static_cast<unsigned char>(c);
    return tag + "|" + std::string(3000, static_cast<char>('a' + sum % 26)) + "|" + tag;
}

// Whether a note is one that siteNoteText makes.
bool wholeNote(const std::string& note) {
    const std::size_t bar = note.find('|');
    return bar != std::string::npos && note == siteNoteText(note.substr(0, bar));
}

// Notes kept by several threads and processes at once, with no lock: every read meanwhile finds a
// whole note of one writer's, and the last write wins.
TEST_F(TempFilesTest, NotesWrittenAtOnceAreReadWholeAndTheLastWins) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    ASSERT_TRUE(tempfiles::keepSiteNote(site, siteNoteText("first")));
    constexpr int kWrites = 150;
    std::atomic<bool> over{false};
    std::mutex mutex;
    std::condition_variable reading;
    int readersAtWork = 0;
    std::vector<std::string> bad;
    // The readers are at work before the first writer starts, and read until the last one ends.
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            bool first = true;
            do {
                std::string note;
                const bool whole = tempfiles::siteNote(site, note) && wholeNote(note);
                std::lock_guard<std::mutex> lock(mutex);
                if (!whole) bad.push_back(note.substr(0, 40));
                if (first) {
                    first = false;
                    ++readersAtWork;
                    reading.notify_all();
                }
            } while (!over);
        });
    bool started = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        started = reading.wait_for(lock, std::chrono::seconds(60), [&] { return readersAtWork == 2; });
    }
    if (!started) over = true;
    const auto joinReaders = [&] {
        for (std::thread& r : readers) r.join();
    };
    if (!started) joinReaders();
    ASSERT_TRUE(started) << "the readers never read";
    std::vector<pid_t> processes;
    for (const char* tag : {"process-a", "process-b", "process-c"})
        processes.push_back(
            qel::test::spawn({helper(), "site-notes", site, tag, std::to_string(kWrites)}));
    std::atomic<int> failedWrites{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i)
                if (!tempfiles::keepSiteNote(
                        site, siteNoteText("thread-" + std::to_string(t) + "-" + std::to_string(i))))
                    ++failedWrites;
        });
    for (std::thread& t : threads) t.join();
    for (const pid_t pid : processes) EXPECT_EQ(qel::test::waitExitWithin(pid, 120000), 0);
    over = true;
    joinReaders();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(bad, std::vector<std::string>{}) << "notes read cut, mixed or not at all";
    ASSERT_TRUE(tempfiles::keepSiteNote(site, siteNoteText("last")));
    std::string note;
    EXPECT_TRUE(tempfiles::siteNote(site, note));
    EXPECT_EQ(note, siteNoteText("last"));
    // Nothing of the writers is left beside the note.
    std::string copy;
    ::close(tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, copy));
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    const auto left = namesIn(copy.substr(0, copy.rfind('/')));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].ends_with(".note")) << left[0];
}

}  // namespace

// What a start did not tell (its program ended under the box) is the next start's to tell: this
// process's own and those of makers gone, never one of a start still at work nor another site's
// that shares the folder; one that does not read whole is set aside, told once and kept. It is no
// record, and only its drop removes it.
TEST_F(TempFilesTest, WhatAStartDidNotTellIsLeftToTheNextStartUntilItIsDropped) {
    // Two sites whose records share a folder (their names' hashes are equal).
    const std::string site = "ftp\n127.0.0.1\n21\nuser780868", other = "ftp\n127.0.0.1\n21\nuser1042862";
    const auto texts = [](const std::string& of) {
        std::vector<std::string> out;
        for (const tempfiles::Untold& u : tempfiles::untoldOf(of))
            out.push_back(u.damaged ? "damaged " + u.path.substr(u.path.rfind('/') + 1) : u.text);
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(site), Texts{});
    const std::string mine = tempfiles::keepUntold(site, "mine\r\nsecond line");
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(qel::test::fileMode(mine), 0600u);
    EXPECT_EQ(texts(site), Texts{"mine\r\nsecond line"}) << "this process's own is told again";
    EXPECT_EQ(texts(other), Texts{});

    pid_t atWork = -1;
    const std::string busy = qel::test::spawnUntilReady({helper(), "untold-hang", site, "at work"},
                                                        root() + "/helper.out", atWork);
    ::unlink((root() + "/helper.out").c_str());
    ASSERT_GT(atWork, 0);
    ASSERT_FALSE(busy.empty());
    EXPECT_EQ(texts(site), Texts{"mine\r\nsecond line"}) << "a start still at work tells its own";
    ::kill(atWork, SIGKILL);
    EXPECT_EQ(qel::test::waitExit(atWork), 128 + SIGKILL);
    const std::string gone = killedHelper({"untold-hang", site, "gone"});
    const std::string otherGone = killedHelper({"untold-hang", other, "the other site's"});
    Texts now = texts(site);
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, (Texts{"at work", "gone", "mine\r\nsecond line"}));
    EXPECT_EQ(texts(other), Texts{"the other site's"});
    EXPECT_EQ(tempfiles::recordedElsewhere(site).size(), 0u) << "no record";
    // Taken by this process (under names of its own), and still there: only a drop removes one.
    EXPECT_FALSE(qel::test::fileExists(gone));
    now = texts(site);
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, (Texts{"at work", "gone", "mine\r\nsecond line"})) << "only a drop removes one";

    for (const tempfiles::Untold& u : tempfiles::untoldOf(site))
        if (u.text != "gone") tempfiles::dropUntold(u.path);
    EXPECT_FALSE(qel::test::fileExists(mine));
    EXPECT_EQ(texts(site), Texts{"gone"});

    // As much as one holds, and not a byte more.
    const std::string most(tempfiles::kMostUntoldBytes, 'x');
    const std::string large = tempfiles::keepUntold(site, most);
    ASSERT_FALSE(large.empty());
    bool read = false;
    for (const tempfiles::Untold& u : tempfiles::untoldOf(site))
        read = read || (u.path == large && u.text == most);
    EXPECT_TRUE(read);
    tempfiles::dropUntold(large);
    errno = 0;
    EXPECT_EQ(tempfiles::keepUntold(site, most + "x"), "");
    EXPECT_EQ(errno, EFBIG);

    // Damage under its name: each set aside with what it holds, told once, the next start not told
    // it again.
    const std::string whole = qel::test::readFile(gone);
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> damage;
    };
    const Case cases[] = {
        {"cut short",
         [&](const std::string& p) { qel::test::writeFile(p, whole.substr(0, whole.size() - 3)); }},
        {"cut to nothing", [&](const std::string& p) { qel::test::writeFile(p, ""); }},
        {"its text's digits changed",
         [&](const std::string& p) {
             std::string t = whole;
             t[t.find("\ntext=") + 6] = 'z';
             qel::test::writeFile(p, t);
         }},
        {"a folder", [&](const std::string& p) { qel::test::makeDirs(p + "/inside"); }},
        {"a FIFO", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string left = killedHelper({"untold-hang", site, "to be damaged"});
        ASSERT_FALSE(left.empty());
        ::unlink(left.c_str());
        ASSERT_NO_FATAL_FAILURE(c.damage(left));
        const std::vector<tempfiles::Untold> found = tempfiles::untoldOf(site);
        std::vector<tempfiles::Untold> damaged;
        for (const tempfiles::Untold& u : found)
            if (u.damaged) damaged.push_back(u);
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_EQ(damaged[0].text, "");
        EXPECT_TRUE(damaged[0].path.ends_with(".untold-unread")) << damaged[0].path;
        struct stat st {};
        EXPECT_EQ(::lstat(damaged[0].path.c_str(), &st), 0) << "kept";
        EXPECT_NE(::lstat(left.c_str(), &st), 0);
        for (const tempfiles::Untold& u : tempfiles::untoldOf(site)) EXPECT_FALSE(u.damaged) << u.path;
        EXPECT_EQ(texts(site), Texts{"gone"});
    }
}

namespace {

// The bytes of text in hex, as the journal's files hold a text.
std::string hexOf(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Runs fn in n forked children, all let go at once once all are there, and gives what each
// returned, in the order they were made ("?" for one that did not end well). Each stays until all
// have returned: a child that ended first would leave what it took to one that came late, as a
// start that is gone does.
std::vector<std::string> atOnce(int n, const std::function<std::string()>& fn) {
    int go[2], stay[2];
    if (::pipe(go) != 0) return {};
    if (::pipe(stay) != 0) {
        ::close(go[0]);
        ::close(go[1]);
        return {};
    }
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < n; ++i) {
        int back[2];
        if (::pipe(back) != 0) break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(stay[1]);
            ::close(back[0]);
            char byte = 0;
            if (::read(go[0], &byte, 1) < 0) ::_exit(3);
            const bool sent = tempfiles::writeAll(back[1], fn()) == 0;
            ::close(back[1]);
            // Until every child has returned (the parent closes its end).
            while (::read(stay[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(sent ? 0 : 3);
        }
        ::close(back[1]);
        if (pid < 0) {
            ::close(back[0]);
            break;
        }
        children.emplace_back(pid, back[0]);
    }
    ::close(go[0]);
    ::close(go[1]);  // every child reads its end: all go
    ::close(stay[0]);
    std::vector<std::string> results;
    std::vector<bool> read;
    for (const auto& child : children) {
        std::string result;
        read.push_back(tempfiles::readAll(child.second, result) == 0);
        ::close(child.second);
        results.push_back(std::move(result));
    }
    ::close(stay[1]);
    for (std::size_t i = 0; i < children.size(); ++i)
        if (qel::test::waitExit(children[i].first) != 0 || !read[i]) results[i] = "?";
    return results;
}

// What untoldOf gives of site, its texts ("damaged" for one that does not read), each followed by
// "|"; each is dropped where asked, as once its box is answered.
std::string toldOf(const std::string& site, bool drop) {
    std::string texts;
    for (const tempfiles::Untold& u : tempfiles::untoldOf(site)) {
        texts += (u.damaged ? std::string("damaged") : u.text) + "|";
        if (drop) tempfiles::dropUntold(u.path);
    }
    return texts;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace

// What a start did not tell before the machine restarted under its box is taken and told by the next
// start at that site, whichever boot: it is judged by the holder it holds where its name is of
// another boot's place, and each start that takes it writes itself in as its holder. Once answered
// it goes. One whose holder cannot be judged (another host's) is left alone.
TEST_F(TempFilesTest, WhatAStartBeforeARestartDidNotTellIsToldAtTheNextStartAndGoesOnceAnswered) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    const auto ofBoot = [&](const std::string& id) {
        const std::string file = root() + "/boot-" + id;
        qel::test::writeFile(file, id + "\n");
        std::map<std::string, std::string> env = lacking("");
        env["QEL_FS_BOOT_ID"] = file;
        return env;
    };
    std::string thisBoot = qel::test::readFile("/proc/sys/kernel/random/boot_id");
    while (!thisBoot.empty() && thisBoot.back() == '\n') thisBoot.pop_back();
    ASSERT_FALSE(thisBoot.empty());
    const std::string before = killedHelper({"untold-hang", site, "before a restart"},
                                            ofBoot("00000000-0000-4000-8000-00000000000a"));
    ASSERT_FALSE(before.empty());
    const bool asRoot = qel::test::canChangeUser();
    const std::string otherHost =
        asRoot ? killedHelper({"untold-hang", site, "another host's", "another-host"}) : "";

    // A start of the next boot takes it, and that boot ends under its box too.
    EXPECT_EQ(killedHelper({"untold-start", site, "-", "hang"},
                           ofBoot("00000000-0000-4000-8000-00000000000b")),
              "before a restart|");
    EXPECT_FALSE(qel::test::fileExists(before)) << "taken under a name of its own";

    // A start of this boot takes it from that one and tells it, as its holder now.
    const std::vector<tempfiles::Untold> told = tempfiles::untoldOf(site);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "before a restart");
    EXPECT_FALSE(told[0].damaged);
    EXPECT_NE(qel::test::readFile(told[0].path).find("\nboot=" + thisBoot + "\n"), std::string::npos)
        << qel::test::readFile(told[0].path);
    tempfiles::dropUntold(told[0].path);
    EXPECT_EQ(toldOf(site, false), "") << "answered: gone";
    if (asRoot) {
        EXPECT_TRUE(qel::test::fileExists(otherHost)) << "another host's is left alone";
    }
}

// Starts at one site at once (two, four) each take what earlier starts did not tell before they tell
// it: each earlier text goes to exactly one of them, of either form, and none is lost.
TEST_F(TempFilesTest, StartsAtOnceTellEachEarlierTextOnce) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    // Written under the names of a start that is gone (one of the earlier form, with no holder in it).
    const std::string first = killedHelper({"untold-hang", site, "model"});
    ASSERT_FALSE(first.empty());
    const std::string model = qel::test::readFile(first), gone = first.substr(0, first.size() - 7 - 16);
    ::unlink(first.c_str());
    const std::vector<std::string> texts = {"first", "second", "third"};
    const auto lay = [&] {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::string text =
                "qeluntold 1\nsite=" + hexOf(site) + "\ntext=" + hexOf(texts[i]) + "\nend\n";
            if (i > 0) {
                text = model;
                text.replace(text.find("\ntext=") + 6, 10, hexOf(texts[i]));
            }
            qel::test::writeFile(gone + "00000000000000a" + std::to_string(i) + ".untold", text);
        }
    };
    for (const int starts : {2, 4}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::to_string(starts) + " starts, round " + std::to_string(round));
            lay();
            const std::vector<std::string> took = atOnce(starts, [&] { return toldOf(site, false); });
            ASSERT_EQ(took.size(), static_cast<std::size_t>(starts));
            std::string all;
            for (const std::string& t : took) all += t;
            for (const std::string& text : texts) EXPECT_EQ(countOf(all, text + "|"), 1u) << all;
            // Each start ended under its box: the next one tells each text once.
            const std::string left = toldOf(site, true);
            for (const std::string& text : texts) EXPECT_EQ(countOf(left, text + "|"), 1u) << left;
            EXPECT_EQ(toldOf(site, false), "");
        }
    }
}

// A start killed as it enters each system call from its taking of what earlier starts did not tell
// to its drop of everything once its box is answered: the next start tells each earlier text and
// what the start kept of its own once at most, every one that was not dropped exactly once, and
// leaves nothing of the killed one's but what it tells. Each run is killed one call later, until a
// run gets through.
TEST_F(TempFilesTest, AStartKilledAtEverySystemCallLeavesEachTextToBeToldOnce) {
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    const std::string first = killedHelper({"untold-hang", site, "model"});
    ASSERT_FALSE(first.empty());
    const std::string model = qel::test::readFile(first), gone = first.substr(0, first.size() - 7 - 16);
    const std::string folder = first.substr(0, first.rfind('/'));
    ::unlink(first.c_str());
    const auto lay = [&] {
        std::string text = model;
        text.replace(text.find("\ntext=") + 6, 10, hexOf("earlier"));
        qel::test::writeFile(gone + "00000000000000a1.untold", text);
        qel::test::writeFile(
            gone + "00000000000000a2.untold",
            "qeluntold 1\nsite=" + hexOf(site) + "\ntext=" + hexOf("first form") + "\nend\n");
    };
    const auto journalFiles = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        return names;
    };
    std::string why;
    for (const char* mode : {"leave", "answer"}) {
        SCOPED_TRACE(mode);
        const std::vector<std::string> start = {helper(), "untold-start", site, "its own", mode};
        lay();
        const int calls = traceBetweenMarks(start, {}, 0, why);
        if (calls < 0 && why.starts_with("ptrace")) GTEST_SKIP() << "cannot trace a child here: " << why;
        ASSERT_GT(calls, 10) << why;
        toldOf(site, true);
        int at = 1;
        for (; at < 1000; ++at) {
            SCOPED_TRACE("killed entering system call " + std::to_string(at));
            lay();
            const int made = traceBetweenMarks(start, {}, at, why);
            ASSERT_GT(made, 0) << why;
            const bool through = made < at;
            const std::string told = toldOf(site, false);
            // Left: each earlier text once, wherever it was killed, and its own once it was kept.
            // Answered: once at most, and none once the run got through.
            const bool answered = std::string(mode) == "answer";
            for (const std::string text : {"earlier|", "first form|", "its own|"}) {
                const std::size_t n = countOf(told, text);
                EXPECT_LE(n, 1u) << told;
                if (through) {
                    EXPECT_EQ(n, answered ? 0u : 1u) << told;
                } else if (!answered && text != "its own|") {
                    EXPECT_EQ(n, 1u) << told;
                }
            }
            for (const std::string& name : journalFiles())
                EXPECT_EQ(tempfiles::siteFileName(name).kind, tempfiles::SiteFile::Untold) << name;
            toldOf(site, true);
            if (through) break;
        }
        EXPECT_LT(at, 1000);
    }
}

// Two processes set one damaged record aside, one killed as it enters each system call of its
// set-aside: every path the other's box would name (the copies it kept) is there, whichever of them
// kept a copy first, also where the other read the journal before (at an earlier record's set-aside).
TEST_F(TempFilesTest, AfterTwoProcessesSetOneDamagedRecordAsideEveryCopyTheWinnerNamesIsThere) {
    std::string why;
    int at = 1;
    for (; at < 1000; ++at) {
        SCOPED_TRACE("killed entering system call " + std::to_string(at));
        const std::string site = "ftp\n127.0.0.1\n21\nrace";
        const std::vector<std::string> earlier = killedPut(site, "o", {"older={0}"});
        const std::vector<std::string> put = killedPut(site, "os", {plainStoreData("{0}", "{1}")});
        const std::string& record = put[2];
        std::string text = qel::test::readFile(record);
        text.resize(text.size() * 6 / 10);
        qel::test::writeFile(record, text);
        tempfiles::RecordsAside winner(site);
        std::vector<std::string> kept;
        EXPECT_NE(winner.setAside(earlier[1], kept), "");
        const int made = traceBetweenMarks({helper(), "set-aside", site, record}, {}, at, why);
        if (made < 0 && why.starts_with("ptrace")) GTEST_SKIP() << "cannot trace a child here: " << why;
        ASSERT_GT(made, 0) << why;
        const bool through = made < at;
        const std::string aside = winner.setAside(record, kept);
        // Set aside by one of the two.
        EXPECT_TRUE(qel::test::fileExists(record.substr(0, record.size() - 4) + ".unread"));
        EXPECT_FALSE(qel::test::fileExists(record));
        if (through) {
            EXPECT_EQ(aside, "");
        }
        for (const std::string& path : kept) EXPECT_TRUE(qel::test::fileExists(path)) << path;
        if (!aside.empty()) {
            EXPECT_EQ(kept.size(), 2u);
        }
        for (const std::string& copy : {put[0], put[1]})
            EXPECT_EQ(qel::test::readFile(copy.substr(0, copy.size() - 5) + ".kept"), "a copy") << copy;
        // The next run's journal as this one's was.
        std::filesystem::remove_all(record.substr(0, record.rfind('/')));
        if (through) break;
    }
    EXPECT_LT(at, 1000);
}

// A start that cannot write the site's folder of the journal (a read-only mount in a namespace of a
// child's own) cannot take what an earlier start did not tell, keep its own or drop anything: it
// tells the earlier text where it lies, and the next start that can still finds it there.
TEST_F(TempFilesTest, AStartThatCannotWriteTheSiteFolderTellsAnEarlierTextWhereItLies) {
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root for a mount namespace";
    const std::string site = "ftp\n127.0.0.1\n21\nuser";
    const std::string left = killedHelper({"untold-hang", site, "earlier"});
    ASSERT_FALSE(left.empty());
    const std::string folder = left.substr(0, left.rfind('/')), out = work() + "/told.txt";
    const int rc = qel::test::runInChild([&] {
        if (!qel::test::readOnlyHere(folder)) return 9;
        std::string told;
        for (const tempfiles::Untold& u : tempfiles::untoldOf(site))
            told += u.path + " " + u.text + "\n";
        const bool kept = !tempfiles::keepUntold(site, "its own").empty();
        toldOf(site, true);
        qel::test::writeFile(out, told + (kept ? "kept" : "not kept"));
        return 0;
    });
    if (rc == 9) GTEST_SKIP() << "no mount namespace to be had here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(qel::test::readFile(out), left + " earlier\nnot kept");
    EXPECT_TRUE(qel::test::fileExists(left));
    EXPECT_EQ(toldOf(site, true), "earlier|");
}
