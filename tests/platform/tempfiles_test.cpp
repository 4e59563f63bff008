#include "platform/tempfiles.h"

#include "testsupport/testenv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <stdio.h>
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

class TempFilesTest : public qel::test::QelEnvTest {};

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = work() + "/" + std::to_string(n++);
        const std::string target = dir + "/O0001.NC";
        qel::test::makeDirs(dir);
        if (c.targetThere) qel::test::writeFile(target, "old");
        tempfiles::Beside how{.prefix = ".O0001.NC.", .replace = c.replace, .sync = c.sync};
        if (c.placeFails != 0)
            how.place = [&](const std::string&, const std::string&) { return c.placeFails; };
        const auto write = [&](int fd) {
            // Half written when it fails: the temporary holds a cut file.
            if (const int err = tempfiles::writeAll(fd, c.writeFails == 0 ? "new" : "ne")) return err;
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
    }
    EXPECT_EQ(tempfiles::writeBeside(work() + "/missing/x", {.prefix = ".x."}, [](int) { return 0; }),
              ENOENT);
}

TEST_F(TempFilesTest, HeldTemporariesGoOnlyWhenNobodyHoldsThem) {
    const tempfiles::TempName name{".t-", 4, "abc", ".tmp"};
    const std::string dir = work();
    // Like names that are not the pattern's, and a folder that is, stay. Made first, so a
    // random name drawn below can never be the folder's.
    for (const char* other : {".t-abcd.tmp", ".t-ab.tmp", ".t-abca.tmpx", "t-abca.tmp"})
        qel::test::writeFile(dir + "/" + other, "x");
    qel::test::makeDirs(dir + "/.t-cccc.tmp");
    const mode_t mask = ::umask(022);
    std::string live, dead;
    const int held = tempfiles::createHeld(dir, name, live);
    const int gone = tempfiles::createHeld(dir, name, dead);
    ::umask(mask);
    ASSERT_GE(held, 0);
    ASSERT_GE(gone, 0);
    ::close(gone);
    EXPECT_NE(live, dead);
    for (const std::string& path : {live, dead}) {
        EXPECT_TRUE(tempfiles::isTempName(path.substr(dir.size() + 1), name)) << path;
        EXPECT_EQ(qel::test::fileMode(path), 0644u) << path;
    }
    std::vector<std::string> removed;
    EXPECT_EQ(
        tempfiles::removeUnheld(dir, name, [&](const std::string& leaf) { removed.push_back(leaf); }),
        1);
    EXPECT_EQ(removed, std::vector<std::string>{dead.substr(dir.size() + 1)});
    EXPECT_TRUE(qel::test::fileExists(live));
    EXPECT_EQ(namesIn(dir).size(), 6u);
    ::close(held);
    EXPECT_EQ(tempfiles::removeUnheld(dir, name), 1);
    EXPECT_FALSE(qel::test::fileExists(live));
    EXPECT_LT(tempfiles::createHeld(dir + "/missing", name, live), 0);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
