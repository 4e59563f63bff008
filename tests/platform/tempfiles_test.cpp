#include "platform/tempfiles.h"

#include "testsupport/testenv.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace qel;

namespace {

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

}  // namespace
