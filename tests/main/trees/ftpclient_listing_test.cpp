// The FTP client's current folder, listings as events, searches and file information.
#include "ftpfixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace qel::trees::test {
namespace {

using qel::test::FtpServerOptions;

// The setter returns nothing, so the test learns of a refused change from CommResponse and then
// reads the folder back to see which one the client still holds.
TEST_F(FtpClientTest, CurrentFolderIsSetAndReadBack) {
    qel::test::makeDirs(serverRoot + "/a/b");
    qel::test::makeDirs(serverRoot + "/locked");
    FtpServerOptions o;
    // "/locked" exists on disk but its CWD is refused, so it tests a refusal apart from the
    // plainly missing "/missing".
    o.refuseCwd = {"/locked"};
    startServer(o);
    clsFtpClient& c = connected();
    c.CurrentDir("/a/b");
    EXPECT_EQ(c.CurrentDir(), "/a/b");
    EXPECT_TRUE(logHas(">Set CurrentDir: /a/b"));
    EXPECT_TRUE(logHas(">Get CurrentDir: "));
    c.CurrentDir("/locked");
    EXPECT_EQ(c.CommResponse().substr(0, 3), "550");
    EXPECT_EQ(c.CurrentDir(), "/a/b") << "a refused change keeps the old folder";
    // A listing of a missing or refused folder fails alone, as the tree's checks meet them.
    std::vector<std::string> names;
    for (const char* missing : {"/missing/*", "/locked/*"}) {
        EXPECT_EQ(c.SearchFile(names, missing, 16), 0) << missing;
        EXPECT_EQ(c.CommResponse().substr(0, 3), "550") << missing;
    }
    // The same vector went through two failed searches, yet it ends with "b" alone. The 16 asks
    // for folders. Searching "/a" also leaves the current folder at "/a/b", which the read below
    // checks.
    EXPECT_EQ(c.SearchFile(names, "/a/*", 16), 1);
    EXPECT_EQ(names, std::vector<std::string>{"b"});
    EXPECT_EQ(c.CurrentDir(), "/a/b");
    EXPECT_FALSE(logHas(">Reconnect")) << "no new login after a refused folder";
    c.CurrentDir("..");
    EXPECT_EQ(c.CurrentDir(), "/a") << "a relative folder is taken from the current one";

    server->stop();
    EXPECT_EQ(c.CurrentDir(), "") << "a server that cannot be reached reads as no folder";
}

TEST_F(FtpClientTest, DroppedControlConnectionIsReopenedInTheRecordedFolder) {
    qel::test::makeDirs(serverRoot + "/sub");
    FtpServerOptions o;
    // The login takes four commands, so CWD is the fifth and PWD the sixth: the line drops once
    // "/sub" has been entered. A login that sends more or fewer commands shifts that point, and
    // this count must follow it.
    o.dropAfter = 6;  // login (USER, PASS, PWD, PWD), then CWD and PWD
    startServer(o);
    clsFtpClient& c = connected();
    c.CurrentDir("/sub");
    EXPECT_EQ(c.CurrentDir(), "/sub");
    EXPECT_TRUE(logHas(">Reconnect: CWD /sub"));
}

// Renames every entry it sees, as a handler may.
class RenamingObserver : public clsFtpClientEvents {
public:
    // The name arrives by reference, so writing to it changes what the client goes on to store,
    // not just this handler's view.
    void EnumFile2(std::string& name, int64_t&, int32_t&, std::string&, std::string&, std::string&) override {
        name = "seen " + name;
    }
};

// One bool sets both the listing format and the connection mode: false is a Unix listing over an
// active connection, true a DOS listing over a passive one.
class ListingTest : public FtpClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ListingTest, EnumFile2ReportsEveryEntryAndKeepsSizesAndNames) {
    qel::test::makeDirs(serverRoot + "/list/folder");
    qel::test::writeFile(serverRoot + "/list/a file.nc", "0123456789");
    qel::test::writeFile(serverRoot + "/list/O0001.NC", "12345");
    FtpServerOptions o;
    o.dosList = GetParam();
    // A line that carries no entry right after an entry would be the rest of its name (a
    // name with a line break, as the FTP library hands it over): here one comes after a
    // "total" line.
    o.rawLines = {"total 3", "this line is no entry"};
    startServer(o);
    clsFtpClient& c = connected(GetParam());
    c.CurrentDir("/list");
    RenamingObserver renamer;
    // A stale entry is put in first, so the later count of 4 proves the list was replaced;
    // appending would give 5.
    values.gFtpFileList = {{1, "old"}};

    const std::string response = c.EnumFile2();
    EXPECT_EQ(response.substr(0, 3), "226");
    // Begin, three entries and End make five; the two raw lines add no entry. It is an ASSERT
    // because the checks below index up to 4.
    ASSERT_EQ(observer.events.size(), 5u);
    EXPECT_EQ(observer.events[0], "Begin 3");
    // The prefix is 21 characters long: "Entry " 6, the name 8, then " 5 128 " 7. The time text
    // therefore starts at offset 21, where it is cut out below.
    EXPECT_EQ(observer.events[1].substr(0, 21), "Entry O0001.NC 5 128 ");
    // The trailing "2" is the first digit of the year, which shows that the time follows the
    // attribute directly even when the name contains a space.
    EXPECT_EQ(observer.events[2].substr(0, 24), "Entry a file.nc 10 128 2");
    // A folder's size depends on the server, so just the name and the attribute 16 are checked.
    EXPECT_EQ(observer.events[3].substr(0, 13), "Entry folder ");
    EXPECT_NE(observer.events[3].find(" 16 "), std::string::npos);
    EXPECT_EQ(observer.events[4], "End 1");
    // The time text: "yyyy/mm/dd hh:nn:ss".
    const std::string time = observer.events[1].substr(21);
    ASSERT_EQ(time.size(), 19u);
    EXPECT_EQ(time[4], '/');
    EXPECT_EQ(time[13], ':');
    // Three entries and one default entry that closes the list, at index 3.
    ASSERT_EQ(values.gFtpFileList.size(), 4u);
    EXPECT_EQ(values.gFtpFileList[1], (FtpFileEntry{10, "a file.nc"}));
    EXPECT_EQ(values.gFtpFileList[3], FtpFileEntry{});
    EXPECT_TRUE(logHas(">EnumFile2:>Find First File: *"));
    EXPECT_TRUE(logHas(">Listing line skipped: this line is no entry"));

    // What a handler makes of a name is what is kept.
    c.addObserver(&renamer);
    c.EnumFile2();
    EXPECT_EQ(values.gFtpFileList[0].name, "seen O0001.NC");
    // The handler is a local of this test while the client belongs to the fixture and outlives it,
    // so it has to be removed before the test ends.
    c.removeObserver(&renamer);

    // An empty folder: nothing reported, the last list stays.
    qel::test::makeDirs(serverRoot + "/empty");
    observer.events.clear();
    c.CurrentDir("/empty");
    c.EnumFile2();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 0", "End 0"}));
    EXPECT_EQ(values.gFtpFileList.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(UnixAndDos, ListingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DosPassive" : "UnixActive"; });

TEST_F(FtpClientTest, SetCurrentDirectoriesReportsTheSubfolders) {
    qel::test::makeDirs(serverRoot + "/top/one");
    qel::test::makeDirs(serverRoot + "/top/two");
    qel::test::writeFile(serverRoot + "/top/file.nc", "x");
    qel::test::makeDirs(serverRoot + "/leaf");
    startServer();
    clsFtpClient& c = connected();

    std::vector<std::string> names = {"kept"};
    // With no subfolders the result is 0 and the array is not cleared, so the event carries the
    // caller's old "kept".
    EXPECT_EQ(c.SetCurrentDirectories("/leaf", names), 0);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Dirs /leaf kept"})) << "the caller's array as it was";

    observer.events.clear();
    // Here the array is replaced: "kept" is gone, and file.nc is neither counted nor listed.
    EXPECT_EQ(c.SetCurrentDirectories("/top", names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Dirs /top one two"}));

    // The server reports the folder without the final "/".
    observer.events.clear();
    // The requested path is compared with the one the server reports, so "/top/" against "/top"
    // gives -1 and a prompt, with no event sent to the observers.
    EXPECT_EQ(c.SetCurrentDirectories("/top/", names), -1);
    EXPECT_TRUE(observer.events.empty());
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, ">SetCurrentDirectories: Path is Wrong.\r\n/top/");
    EXPECT_EQ(prompt.requests()[0].title, "Confirmation");
    EXPECT_TRUE(logHas(">SetCurrentDirectories: Path is Wrong."));

    c.SetCurrentFiles("/top/");
    EXPECT_EQ(prompt.requests().back().text, ">SetCurrentFiles: Path is Wrong.\r\n/top/");
    EXPECT_TRUE(observer.events.empty());
    c.SetCurrentFiles("/top");
    // The count takes in files and folders alike: one, two and file.nc.
    EXPECT_EQ(observer.events.front(), "Begin 3");
}

TEST_F(FtpClientTest, FileInformation) {
    qel::test::makeDirs(serverRoot + "/sub");
    qel::test::writeFile(serverRoot + "/sub/Prog.NC", "123456");
    // This file is bait for the "/missing/x" look-up below: if the failed folder change were
    // ignored, the search would find this "x" in "/".
    qel::test::writeFile(serverRoot + "/x", "elsewhere");
    // 5 GiB without the disk space: sizes are 64-bit all the way.
    const int fd = ::open((serverRoot + "/sub/big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // 5 GiB is 5368709120, beyond 32 bits; a size cut to 32 bits would read as 1073741824.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
    ::close(fd);
    startServer();
    clsFtpClient& c = connected();

    int64_t size = 0;
    int32_t attr = 0;
    foundation::ScrDate created, written, accessed;
    // The last argument asks for an exact match of case: with false "prog.nc" finds Prog.NC, with
    // true it does not.
    EXPECT_TRUE(c.GetFileInfo2("/sub/prog.nc", size, attr, created, written, accessed, false));
    EXPECT_EQ(size, 6);
    EXPECT_EQ(attr, 128);
    // Both times come out equal, so a caller cannot tell creation from the last write here.
    EXPECT_EQ(written, created);
    EXPECT_NE(written.year, 0);
    EXPECT_FALSE(c.GetFileInfo2("/sub/prog.nc", size, attr, created, written, accessed, true));
    EXPECT_TRUE(c.GetFileInfo2("\\sub\\Prog.NC", size, attr, created, written, accessed, true));
    // Unlike SearchFile, this look-up moves the current folder, so callers that rely on relative
    // paths must set it again.
    EXPECT_EQ(c.CurrentDir(), "/sub") << "the server stays in the file's folder";
    // A folder that cannot be entered holds nothing, whatever the current folder holds.
    c.CurrentDir("/");
    EXPECT_FALSE(c.GetFileInfo2("/missing/x", size, attr, created, written, accessed, false));

    foundation::FtpClientServices& services = c;
    foundation::FtpClientServices::FileInfo info;
    EXPECT_TRUE(services.getFileInfo2("/sub/big.bin", info, true));
    EXPECT_EQ(info.size, 5LL << 30);

    EXPECT_EQ(c.FileSize("/sub/big.bin"), 5LL << 30);
    EXPECT_EQ(c.FileSize("/sub/Prog.NC"), 6);
    EXPECT_EQ(c.FileAttributes("/sub"), 16) << "the entry of the folder, from its parent's listing";
    // A missing file reads as size 0, the same as an empty one; FileSize alone does not tell them
    // apart.
    EXPECT_EQ(c.FileSize("/sub/missing.nc"), 0);
    EXPECT_EQ(c.FileLastWriteTime("/sub/missing.nc"), foundation::ScrDate{});
    EXPECT_TRUE(logHas("PrcGetFileInfo:>Find First File: /sub/missing.nc"));

    std::vector<std::string> names;
    EXPECT_EQ(c.SearchFile(names, "/sub/*.NC", 128), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"Prog.NC"}));
    std::vector<SearchFileRow> rows;
    // A path ending in "/" takes the whole folder, so big.bin, which "*.NC" left out above, is now
    // the second row.
    EXPECT_EQ(c.SearchFile2(rows, "/sub/", 128), 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Prog.NC");
    EXPECT_EQ(rows[1].size, 5LL << 30);
}

}  // namespace
}  // namespace qel::trees::test
