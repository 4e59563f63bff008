// The engine's PC file services and the two operations built on them.
#include "transfer_fixture.h"

#include "LibCore.h"

#include "platform/syserr.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace qelcomm;
using qelcomm::test::TransferTest;

namespace {

// The wrappers are called directly on a real folder. They return 1 or 0, or a handle with
// kInvalidHandle for failure, and put the details into the record they are given. Nearly all calls
// of a test share err_, so a check of it sees what an earlier call left there.
class FilesTest : public TransferTest {
protected:
    // The base SetUp comes first because dir_ is built on work(). The name and the 6 given to
    // openEnglish come back in the messages the tests expect, which start with
    // "DownloadA:(Err.2.6.".
    void SetUp() override {
        TransferTest::SetUp();
        dir_ = work() + "/pc";
        qel::test::makeDirs(dir_);
        openEnglish(err_, "DownloadA", 6);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // A system error keeps the errno value in LibCode and leaves MainCode and SubCode at 0. The
    // function code has to stand both in FuncCode and in the WinAPI slot.
    void expectSystemError(int32_t code, int errnoValue) {
        EXPECT_EQ(err_.ErrKind, kErrSystem);
        EXPECT_EQ(err_.FuncCode, code);
        EXPECT_EQ(err_.MainCode, 0);
        EXPECT_EQ(err_.LibCode, errnoValue);
        EXPECT_EQ(err_.SubCode, 0);
        EXPECT_EQ(err_.Slot(Layer::WinAPI).Code, code);
    }

    std::string dir_;
    CErr err_;
};

// The message joins the function name, the numbers, the system's text and the short PC name. With
// ENOENT being 2 on Linux, the numbers read (Err.2.6.301.2).
TEST_F(FilesTest, CreateFileInAMissingFolderNamesThePcFile) {
    const std::string name = path("missing/O100.nc");
    // The name in the message comes from the record, not from the path given to the call, so it
    // has to be set before the failing call.
    err_.SetPcName(name);
    EXPECT_EQ(kInvalidHandle, CLibCore::WinCreateFile(name.c_str(), O_RDONLY, 301, &err_));
    expectSystemError(301, ENOENT);
    EXPECT_EQ(err_.Slot(Layer::WinAPI).Name, "CreateFile");
    EXPECT_EQ(err_.Message, "DownloadA:(Err.2.6.301." + std::to_string(ENOENT) + ")" +
                                CErr::SystemText(ENOENT) + "(" + err_.PcNameShort + ")");
}

// Callers can close or write without testing the handle first: kInvalidHandle counts as "nothing
// to do", returns 1 and leaves the record without an error.
TEST_F(FilesTest, TheInvalidHandleSucceedsWithoutACall) {
    EXPECT_EQ(1, CLibCore::WinWriteFile(kInvalidHandle, "abc", 3, 308, &err_));
    EXPECT_EQ(1, CLibCore::WinCloseHandle(kInvalidHandle, 307, &err_));
    EXPECT_EQ(1, CLibCore::WinFindClose(kInvalidHandle, &err_));
    // Starts at 77 so that the 0 checked below can only have been written by the read.
    uint32_t got = 77;
    char buf[4];
    EXPECT_EQ(1, CLibCore::WinReadFile(kInvalidHandle, buf, sizeof buf, &got, 303, &err_));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(err_.ErrKind, 0);
}

TEST_F(FilesTest, WriteReadAndCloseAFile) {
    const std::string name = path("data.bin");
    // The file mode depends on the umask: 0666 without the bits of 022 is 0644. The mask belongs
    // to the whole process, so the old one is kept and put back after the mode check.
    const mode_t oldMask = ::umask(022);
    std::string data(100000, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats. Zero bytes and
    // line breaks are among them, which would show a write that stops at a zero or changes text.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    FileHandle h = CLibCore::WinCreateFile(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 301, &err_);
    ASSERT_NE(h, kInvalidHandle) << err_.Message;
    ASSERT_EQ(1, CLibCore::WinWriteFile(h, data.data(), static_cast<uint32_t>(data.size()), 304, &err_));
    ASSERT_EQ(1, CLibCore::WinCloseHandle(h, 302, &err_));
    EXPECT_EQ(qel::test::readFile(name), data);
    EXPECT_EQ(qel::test::fileMode(name), 0644u);  // 0666 less the umask
    ::umask(oldMask);

    // "create new" refuses an existing file.
    EXPECT_EQ(kInvalidHandle, CLibCore::WinCreateFile(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 301, &err_));
    expectSystemError(301, EEXIST);
    // Without this the EEXIST error could still stand in the record when ErrKind is checked after
    // the reads.
    err_.Reset();

    h = CLibCore::WinCreateFile(name.c_str(), O_RDONLY, 301, &err_);
    ASSERT_NE(h, kInvalidHandle);
    std::string back(data.size() + 10, '\0');
    uint32_t got = 0;
    ASSERT_EQ(1, CLibCore::WinReadFile(h, back.data(), 70000, &got, 303, &err_));
    EXPECT_EQ(got, 70000u);
    ASSERT_EQ(1, CLibCore::WinReadFile(h, back.data() + 70000, 40000, &got, 303, &err_));
    // The first read took 70000 of the 100000 bytes, so 30000 are left. Getting fewer bytes than
    // asked for is a success, and only got tells how many came.
    EXPECT_EQ(got, 30000u);
    back.resize(100000);
    EXPECT_EQ(back, data);
    // At the end: success with 0 bytes.
    ASSERT_EQ(1, CLibCore::WinReadFile(h, back.data(), 10, &got, 303, &err_));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(err_.ErrKind, 0);
    ASSERT_EQ(1, CLibCore::WinCloseHandle(h, 302, &err_));
}

// The function code picks the file named in the message: 304 takes the PC file, 308 the output
// file. Both names are set beforehand and differ, so a mix-up shows.
TEST_F(FilesTest, AFailedWriteNamesThePcFileOrTheOutputFile) {
    const std::string name = path("ro.txt");
    qel::test::writeFile(name, "x");
    err_.SetPcName("/pc/transferred.nc");
    err_.SetOutFileName("/pc/list.txt");
    for (int32_t code : {304, 308}) {
        // Opened for reading only, so that the write below fails with EBADF.
        const FileHandle h = CLibCore::WinCreateFile(name.c_str(), O_RDONLY, 301, &err_);
        ASSERT_NE(h, kInvalidHandle);
        EXPECT_EQ(0, CLibCore::WinWriteFile(h, "abc", 3, code, &err_));
        expectSystemError(code, EBADF);
        const std::string named = code == 304 ? err_.PcNameShort : err_.OutFileNameShort;
        EXPECT_EQ(err_.Message, "DownloadA:(Err.2.6." + std::to_string(code) + "." +
                                    std::to_string(EBADF) + ")" + CErr::SystemText(EBADF) + "(" +
                                    named + ")");
        // Closed without a record, which leaves err_ out of the clean-up.
        CLibCore::WinCloseHandle(h, 302, nullptr);
    }
}

TEST_F(FilesTest, AListingGivesEveryEntryThenItsEnd) {
    qel::test::writeFile(path("a.nc"), "12345");
    qel::test::writeFile(path("b.nc"), "");
    qel::test::makeDirs(path("sub"));
    // A relative link is resolved from the folder that holds it, so "sub" means dir_/sub. The
    // second link points at a name that does not exist.
    ASSERT_EQ(0, ::symlink("sub", path("link").c_str()));
    ASSERT_EQ(0, ::symlink("nowhere", path("dangling").c_str()));

    FindData data;
    const std::string pattern = dir_ + "/*";
    const FindHandle h = CLibCore::WinFindFirstFile(pattern.c_str(), &data, &err_);
    ASSERT_NE(h, kInvalidHandle) << err_.Message;
    std::map<std::string, FindData> seen;
    // WinFindFirstFile has already filled data with the first entry, so the body runs before the
    // first WinFindNextFile. The emplace fails if a name is given twice.
    do {
        EXPECT_TRUE(seen.emplace(data.Name, data).second) << data.Name;
    } while (CLibCore::WinFindNextFile(h, &data, &err_));
    // The end of a listing is reported as a failure too. Only LibCode, here kNoMoreFiles (18),
    // tells it from a real error.
    expectSystemError(311, kNoMoreFiles);
    EXPECT_EQ(err_.Message, "DownloadA:(Err.2.6.311.18)There are no more files.");
    EXPECT_EQ(1, CLibCore::WinFindClose(h, &err_));

    std::set<std::string> names;
    for (const auto& e : seen) names.insert(e.first);
    // Compared as a set because a folder gives its entries in no fixed order. "." and ".." belong
    // to the listing, so a caller that walks down has to skip them.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.nc", "b.nc", "sub", "link", "dangling"}));
    EXPECT_TRUE(seen["a.nc"].IsRegular);
    EXPECT_EQ(seen["a.nc"].Size, 5);
    EXPECT_TRUE(seen["sub"].IsDirectory);
    EXPECT_TRUE(seen["link"].IsDirectory);  // judged after following the link
    // Following this link finds nothing, so it is neither a folder nor a file, yet the entry is
    // still listed.
    EXPECT_FALSE(seen["dangling"].IsDirectory);
    EXPECT_FALSE(seen["dangling"].IsRegular);
    EXPECT_TRUE(seen["."].IsDirectory);

    // The handle is gone after the close.
    EXPECT_EQ(0, CLibCore::WinFindNextFile(h, &data, &err_));
    EXPECT_EQ(err_.LibCode, EBADF);
}

TEST_F(FilesTest, AnyOtherPatternIsOneExactName) {
    qel::test::writeFile(path("abc"), "123");
    FindData data;
    EXPECT_EQ(kInvalidHandle, CLibCore::WinFindFirstFile(path("a*").c_str(), &data, &err_));
    expectSystemError(310, ENOENT);
    EXPECT_EQ(kInvalidHandle, CLibCore::WinFindFirstFile(path("?bc").c_str(), &data, &err_));

    qel::test::writeFile(path("a*"), "1");
    const FindHandle h = CLibCore::WinFindFirstFile(path("a*").c_str(), &data, &err_);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(data.Name, "a*");
    EXPECT_EQ(data.Size, 1);
    // A search for one name holds one entry, so the first step onwards already meets the end.
    EXPECT_EQ(0, CLibCore::WinFindNextFile(h, &data, &err_));
    EXPECT_EQ(err_.LibCode, kNoMoreFiles);
    EXPECT_EQ(1, CLibCore::WinFindClose(h, nullptr));

    // The slash at the end is dropped and the folder itself is the entry, under its last name part
    // "pc", not its contents.
    const FindHandle folder = CLibCore::WinFindFirstFile((dir_ + "/").c_str(), &data, &err_);
    ASSERT_NE(folder, kInvalidHandle);
    EXPECT_EQ(data.Name, "pc");
    EXPECT_TRUE(data.IsDirectory);
    CLibCore::WinFindClose(folder, nullptr);
}

// A plain POSIX rename would replace the target without a word. Here an existing target gives
// EEXIST and both files keep their contents.
TEST_F(FilesTest, MoveNeverReplacesAnExistingTarget) {
    qel::test::writeFile(path("old"), "old");
    qel::test::writeFile(path("new"), "new");
    EXPECT_EQ(0, CLibCore::WinMoveFile(path("new").c_str(), path("old").c_str(), &err_));
    expectSystemError(313, EEXIST);
    EXPECT_EQ(qel::test::readFile(path("old")), "old");
    EXPECT_EQ(qel::test::readFile(path("new")), "new");

    EXPECT_EQ(1, CLibCore::WinMoveFile(path("new").c_str(), path("moved").c_str(), nullptr));
    EXPECT_FALSE(qel::test::fileExists(path("new")));
    EXPECT_EQ(qel::test::readFile(path("moved")), "new");
}

TEST_F(FilesTest, CreateAndDeleteFoldersAndFiles) {
    EXPECT_EQ(1, CLibCore::WinCreateDirectory(path("f").c_str(), &err_));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path("f").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A folder that already exists is a failure with EEXIST, not a quiet success.
    EXPECT_EQ(0, CLibCore::WinCreateDirectory(path("f").c_str(), &err_));
    expectSystemError(314, EEXIST);

    qel::test::writeFile(path("gone"), "x");
    EXPECT_EQ(1, CLibCore::WinDeleteFile(path("gone").c_str(), &err_));
    EXPECT_EQ(0, CLibCore::WinDeleteFile(path("gone").c_str(), &err_));
    expectSystemError(305, ENOENT);
    // The record is optional on failure as well: the result is still 0.
    EXPECT_EQ(0, CLibCore::WinDeleteFile(path("gone").c_str(), nullptr));
}

// The return value tells whether the question could be answered, and kind holds the answer: 0 for
// not there, 1 for a file, 2 for a folder. A missing path is therefore a success with kind 0.
TEST_F(FilesTest, PathKinds) {
    qel::test::makeDirs(path("dir"));
    qel::test::writeFile(path("abc"), "1");
    // The two links point at each other, so following either one never ends and the system gives
    // ELOOP.
    ASSERT_EQ(0, ::symlink("loop2", path("loop1").c_str()));
    ASSERT_EQ(0, ::symlink("loop1", path("loop2").c_str()));
    struct Case {
        std::string path;
        int result;
        int16_t kind;
    };
    // "abc/under" leads through a file as if it were a folder and still counts as not there. For
    // the loop the expected -1 is the value kind starts with below.
    const Case cases[] = {
        {path("dir/"), 1, 2},        {path("dir//"), 1, 2}, {path("abc"), 1, 1},
        {path("missing"), 1, 0},     {path("a*"), 1, 0},    {path("abc/under"), 1, 0},
        {path("loop1"), 0, -1},
    };
    for (const Case& c : cases) {
        // A record holding an earlier error: "not there" clears it.
        err_.ErrKind = 1;
        err_.FuncCode = 219;
        err_.MainCode = 5;
        err_.Message = "earlier";
        int16_t kind = -1;
        EXPECT_EQ(c.result, CLibCore::GetPathKind(c.path.c_str(), &kind, &err_)) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
        if (c.kind == 0) {
            EXPECT_EQ(err_.ErrKind, 0);
            EXPECT_EQ(err_.FuncCode, 0);
            EXPECT_EQ(err_.MainCode, 0);
            EXPECT_EQ(err_.Message, "");
        }
    }
    // The loop: its own system error, not "not there".
    int16_t kind = 0;
    EXPECT_EQ(0, CLibCore::GetPathKind(path("loop1").c_str(), &kind, &err_));
    expectSystemError(310, ELOOP);
}

TEST_F(FilesTest, TemporaryNamesAreMadeExclusivelyInTheirFolder) {
    std::string first, second;
    EXPECT_EQ(1, CLibCore::MakeTempName(dir_.c_str(), first, &err_));
    EXPECT_EQ(1, CLibCore::MakeTempName(dir_.c_str(), second, &err_));
    // The first file still exists when the second name is made, so the two cannot be the same.
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // name begins with the folder and "QelComm".
        EXPECT_EQ(name.rfind(dir_ + "/QelComm", 0), 0u) << name;
        EXPECT_TRUE(qel::test::fileExists(name));
        EXPECT_EQ(qel::test::fileMode(name), 0600u);
        EXPECT_EQ(qel::test::readFile(name), "");
    }
    // A missing folder gives 1, no error and an empty name, so a caller has to look at the name as
    // well as at the result. "stale" proves that the old text is cleared.
    std::string none = "stale";
    EXPECT_EQ(1, CLibCore::MakeTempName(path("missing").c_str(), none, &err_));
    EXPECT_EQ(none, "");
    EXPECT_EQ(err_.ErrKind, 0);
}

}  // namespace
