/*
 * Checks which folder userfolders picks for a user's meetings and temporary files, and the reason
 * it gives for each place it refuses. SetUp lays out a small machine below the work folder and
 * derives the candidate paths from the user's id; the tests make those folders good, open, linked
 * or another user's and compare path and reason. The first test rebuilds the machine before each
 * case, while the blocks of the last build on what the block before left on disk.
 */
#include "platform/userfolders.h"

#include "platform/processes.h"
#include "testsupport/testenv.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace qel;

namespace {

// A machine of the test's own: "run/user" and "tmp" below work()/machine.
class UserFoldersTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        if (processes::inUserNamespace())
            GTEST_SKIP() << "the cases name the user's id as the machine knows it";
        machine = work() + "/machine";
        runtime = machine + "/run/user";
        tmp = machine + "/tmp";
        roots = userfolders::rootsBelow(machine);
        own = runtime + "/" + uid;
        inRuntime = own + "/qelport-" + uid;
        inTmp = tmp + "/qelport-" + uid;
        qel::test::makeDirs(runtime);
        qel::test::makeDirs(tmp);
        ::chmod(tmp.c_str(), 01777);
    }

    // A folder of the given mode (and owner, when given).
    static void folder(const std::string& path, unsigned mode, uid_t owner = ::getuid()) {
        // chmod sets the exact mode, as the umask does not apply to it: 0777 stays 0777. A failed
        // assertion leaves only this helper, and the calling test goes on.
        qel::test::makeDirs(path);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (owner != ::getuid()) ASSERT_EQ(::chown(path.c_str(), owner, qel::test::kNoGroup), 0);
    }
    // A link at path to a private folder of this user.
    void link(const std::string& path) {
        // The target is the user's own and 0700, so a refusal can only come from the link itself.
        // The path must not exist yet, or symlink fails.
        const std::string target = work() + "/elsewhere";
        folder(target, 0700);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }

    const std::string uid = std::to_string(::getuid());
    std::string machine, runtime, tmp;  // the test's machine: "run/user" and "tmp" below work()/machine
    userfolders::Roots roots;
    std::string own;        // the user's runtime folder
    std::string inRuntime;  // the meeting folder in it
    std::string inTmp;      // and below the temporary root
};

TEST_F(UserFoldersTest, MeetingFolderIsInTheUsersRuntimeFolderElseBelowTmpAndEveryRefusalIsSaid) {
    struct Case {
        const char* what;
        bool asRoot;  // plays another user
        std::function<void()> make;
        std::string path;  // "" for none
        std::string why;   // a part of the reason; "" for none
    };
    // A runtime folder that is missing or refused leads on to the folder below tmp; a refusal
    // there ends the search with an empty path. A missing runtime folder is no refusal and gives
    // no reason, whereas one with mode 0755 gives inTmp together with the reason.
    const Case cases[] = {
        {"the runtime folder the user's", false, [&] { folder(own, 0700); }, inRuntime, ""},
        {"no runtime folder", false, [] {}, inTmp, ""},
        {"the runtime folder open to others", false, [&] { folder(own, 0755); }, inTmp,
         own + " is open to others (mode 0755)"},
        {"the runtime folder a link", false, [&] { link(own); }, inTmp, own + " is a link"},
        {"the runtime folder another user's", true, [&] { folder(own, 0700, qel::test::kNobody); },
         inTmp, own + " belongs to user 65534"},
        {"the folder in the runtime folder a link", false,
         [&] {
             folder(own, 0700);
             link(inRuntime);
         },
         inTmp, inRuntime + " is a link"},
        {"the folder below tmp made first by another user", true,
         [&] { folder(inTmp, 0700, qel::test::kNobody); }, "", inTmp + " belongs to user 65534"},
        {"the folder below tmp made first by another user, open", true,
         [&] { folder(inTmp, 0777, qel::test::kNobody); }, "", inTmp + " belongs to user 65534"},
        {"the folder below tmp the user's but open", false, [&] { folder(inTmp, 0777); }, "",
         inTmp + " is open to others (mode 0777)"},
        {"the folder below tmp a link", false, [&] { link(inTmp); }, "", inTmp + " is a link"},
        {"the runtime folder the user's, the one below tmp another user's", true,
         [&] {
             folder(own, 0700);
             folder(inTmp, 0700, qel::test::kNobody);
         },
         inRuntime, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && !qel::test::canChangeUser()) continue;  // needs root
        // remove_all deletes a link, not what it points to, and link() puts its target outside the
        // machine: hence the second removal.
        std::filesystem::remove_all(machine);
        std::filesystem::remove_all(work() + "/elsewhere");
        qel::test::makeDirs(runtime);
        qel::test::makeDirs(tmp);
        c.make();
        const userfolders::Found found = userfolders::meetingFolder(roots);
        EXPECT_EQ(found.path, c.path);
        // The empty reason needs its own comparison, since find("") matches in any text.
        if (c.why.empty())
            EXPECT_EQ(found.why, "");
        else
            EXPECT_NE(found.why.find(c.why), std::string::npos) << found.why;
        // The first call may have made the folder; the second has to accept what is now there and
        // give the same path.
        if (!found.path.empty()) {
            EXPECT_EQ(qel::test::fileMode(found.path), 0700u);
            EXPECT_EQ(userfolders::meetingFolder(roots).path, found.path);  // found again
        }
    }
}

// A read-only /tmp (a read-only mount in a namespace of a child's own): no folder, and why.
TEST_F(UserFoldersTest, ReadOnlyTmpGivesNoFolderAndSaysWhy) {
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root for a mount namespace";
    const std::string out = work() + "/found.txt";
    // The mount stays within the child, so the result comes back as an exit code and a file: 9 for
    // no mount, 1 for an unexpected folder, 0 for none. The file lies outside tmp and stays
    // writable.
    const int rc = qel::test::runInChild([&] {
        if (!qel::test::readOnlyHere(tmp)) return 9;
        const userfolders::Found found = userfolders::meetingFolder(roots);
        qel::test::writeFile(out, found.why);
        return found.path.empty() ? 0 : 1;
    });
    if (rc == 9) GTEST_SKIP() << "no mount namespace to be had here";
    EXPECT_EQ(rc, 0);
    EXPECT_NE(qel::test::readFile(out).find(inTmp + ": Read-only file system"), std::string::npos)
        << qel::test::readFile(out);
}

// Temporary files go below $TMPDIR; where that folder is refused, to the meeting folder; where
// that cannot be had either, to a folder of the process's own; a name is never empty while
// any of them can be made.
TEST_F(UserFoldersTest, TemporaryFolderFallsBackToTheMeetingFolderThenToOneOfItsOwn) {
    const std::string tmpdir = root() + "/tmp/qelport-" + uid;
    {
        SCOPED_TRACE("$TMPDIR's folder");
        const userfolders::Found found = userfolders::temporaryFolder(roots);
        EXPECT_EQ(found.path, tmpdir);
        EXPECT_EQ(found.why, "");
    }
    // The call above left a real folder here, which has to go before symlink can take the name.
    // The link then stays for the remaining blocks.
    std::filesystem::remove_all(tmpdir);
    link(tmpdir);
    {
        SCOPED_TRACE("$TMPDIR's folder a link: the runtime folder");
        folder(own, 0700);
        const userfolders::Found found = userfolders::temporaryFolder(roots);
        EXPECT_EQ(found.path, inRuntime);
        EXPECT_NE(found.why.find(tmpdir + " is a link"), std::string::npos) << found.why;
    }
    {
        SCOPED_TRACE("neither: a new folder below $TMPDIR");
        // Without the runtime folder the meeting folder would be inTmp, and the link there rules
        // that out too.
        std::filesystem::remove_all(own);
        ASSERT_EQ(::symlink((work() + "/elsewhere").c_str(), inTmp.c_str()), 0);
        const userfolders::Found found = userfolders::temporaryFolder(roots);
        // rfind at position 0 tests for a prefix. The seven further characters are the dash and
        // six that differ from call to call, so a second call gives another folder.
        ASSERT_EQ(found.path.rfind(tmpdir + "-", 0), 0u) << found.path;
        EXPECT_EQ(found.path.size(), tmpdir.size() + 7);
        EXPECT_EQ(qel::test::fileMode(found.path), 0700u);
        EXPECT_NE(found.why.find(tmpdir + " is a link"), std::string::npos) << found.why;
        EXPECT_NE(found.why.find(inTmp + " is a link"), std::string::npos) << found.why;
        EXPECT_NE(userfolders::temporaryFolder(roots).path, found.path);  // each its own
    }
    {
        SCOPED_TRACE("nothing can be made: none, and why");
        const std::string file = work() + "/a-file";
        qel::test::writeFile(file, "");
        // A regular file as $TMPDIR makes any folder below it impossible, even for root, whom a
        // mode would not stop. inTmp is still the link from the block above.
        qel::test::ScopedEnv noTmpdir("TMPDIR", file);
        const userfolders::Found found = userfolders::temporaryFolder(roots);
        EXPECT_EQ(found.path, "");
        EXPECT_NE(found.why.find(file + "/qelport-" + uid + ": Not a directory"), std::string::npos)
            << found.why;
        EXPECT_NE(found.why.find(inTmp + " is a link"), std::string::npos) << found.why;
    }
}

}  // namespace
