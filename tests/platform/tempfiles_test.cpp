#include "platform/tempfiles.h"

#include "testsupport/testenv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <stdio.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace qel;

namespace {

// Set: this program plays a file system without the no-replace rename.
std::atomic<bool> gNoReplaceUnsupported{false};

}  // namespace

// Stands in for the system's call in this test program, so the fallback can be reached on
// any file system.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
    if (gNoReplaceUnsupported && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace {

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

class TempFilesTest : public qel::test::QelEnvTest {
protected:
    std::string journal() const { return root() + "/state/Varda/Qelport/temporaries"; }
    std::vector<std::string> records() const { return namesIn(journal()); }
    std::string helper() const { return qel::test::binaryFolder() + "/platform_helper"; }
    // A writer (the platform helper) killed while it writes beside a target: the name of
    // what it left ("-": nothing named).
    std::string killedWriter(const std::string& command, const std::string& where, bool named) {
        pid_t pid = -1;
        const std::string left = qel::test::spawnUntilReady(
            {helper(), command, where, named ? "named" : "unnamed"}, root() + "/helper.out", pid);
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
        }
        ::unlink((root() + "/helper.out").c_str());
        return left;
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

}  // namespace
