// The archiver control over the archive library, crafted archives that a restore must
// refuse, and the folder copy utility.
#include "conftool/copyfiles.h"
#include "conftool/tarvctrl.h"

#include "foundation/promptservice.h"
#include "tar32v/tar32v.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::conftool {
namespace {

namespace fs = std::filesystem;
using foundation::ScriptedResponder;
using qel::test::readFile;
using qel::test::writeFile;

// Yields an empty string when getcwd fails, for instance because the path does not fit in the 4096
// bytes.
std::string cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

// An archive written entry by entry with libarchive, as a hostile peer would make it.
struct Crafted {
    // The cases below fill this by position, as in {name, type, data, link, size}, so the order of
    // the fields matters and a new one belongs at the end. Fields left out keep the defaults: a
    // regular file with no data, no link and a size taken from the data.
    struct Entry {
        std::string name;
        mode_t type = AE_IFREG;
        std::string data;
        std::string link;  // symlink target or hard link name
        int64_t size = -1;  // declared size (-1: the data's)
    };
    static void write(const std::string& path, const std::vector<Entry>& entries) {
        archive* a = archive_write_new();
        archive_write_set_format_pax_restricted(a);
        // ASSERT macros need a function returning void, and a failure here leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
        for (const Entry& e : entries) {
            archive_entry* en = archive_entry_new();
            archive_entry_set_pathname(en, e.name.c_str());
            archive_entry_set_filetype(en, e.type);
            archive_entry_set_perm(en, 0644);
            if (e.type == AE_IFLNK) archive_entry_set_symlink(en, e.link.c_str());
            // Both link kinds share the link field and the type decides between them: AE_IFLNK
            // makes it a symlink target, while a regular file with a non-empty link becomes a hard
            // link to that name.
            if (!e.link.empty() && e.type == AE_IFREG) archive_entry_set_hardlink(en, e.link.c_str());
            archive_entry_set_size(en, e.size >= 0 ? e.size : static_cast<int64_t>(e.data.size()));
            archive_write_header(a, en);
            if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
            archive_entry_free(en);
        }
        archive_write_close(a);
        archive_write_free(a);
    }
};

class ArchiveTest : public qel::test::QelEnvTest {
protected:
    // Builds the smallest tree the archive tests need: two nested folders with one file in each
    // role, so a full archive of BkupRstr holds four entries, folders included. The working
    // directory is recorded last, for the comparison in TearDown.
    void SetUp() override {
        QelEnvTest::SetUp();
        base = work();
        fs::create_directories(base + "/BkupRstr/Setting");
        writeFile(base + "/BkupRstr/Setting/QelConfig.txt", "[Install]\n");
        writeFile(base + "/BkupRstr/Setting/Version.txt", "#Qelport\r\n");
        tarv.mInitialize();
        tarv.pOutBufSize(1024);
        startCwd = cwd();
    }
    void TearDown() override {
        // Holds for every test of the fixture, including those that call mChDriveAndDir: whatever
        // folder the control works in, the process must end up where it started.
        EXPECT_EQ(cwd(), startCwd);
        QelEnvTest::TearDown();
    }

    std::string base, startCwd;
    TarvCtrl tarv;
};

// Runs four passes, compressed or not, with and without a trailing slash on the folder. The
// expectations are the same in each, so neither choice may alter the entry names, their numbering
// or the count.
TEST_F(ArchiveTest, CreateListExtractRoundTrip) {
    for (bool compress : {true, false}) {
        for (const char* target : {"/BkupRstr/", "/BkupRstr"}) {
            SCOPED_TRACE(std::string(target) + (compress ? " compressed" : ""));
            tarv.pWithCompress(compress);
            const std::string arc = base + "/out.sca";
            std::vector<std::string> info;
            ASSERT_EQ(tarv.mCreateEx(info, arc, base + target), 0) << tarv.pErrMsg();
            // The mask keeps just the permission bits, which must be exactly 0600: the archive is
            // readable and writable by its owner and closed to group and others.
            EXPECT_EQ(fs::status(arc).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
            ASSERT_EQ(tarv.mList(info, arc), 0);
            EXPECT_EQ(tarv.pGetFileCount(), 4);
            EXPECT_EQ(tarv.pOutBufFileCount(), 4);
            // Each listed line is a one-based, four-digit number, a space and the entry name, so
            // info[2] carries 0003. Folders count as entries and end in a slash.
            EXPECT_EQ(info[0], "0001 BkupRstr/");
            EXPECT_EQ(info[2], "0003 BkupRstr/Setting/QelConfig.txt");
            const std::string into = base + "/x";
            fs::create_directories(into);
            ASSERT_EQ(tarv.mExtractEx(info, arc, into), 0) << tarv.pErrMsg();
            EXPECT_EQ(readFile(into + "/BkupRstr/Setting/Version.txt"), "#Qelport\r\n");
            EXPECT_EQ(tarv.mFileCountInArc(arc), 4);
            // Nothing but the unpacked tree stays in the target.
            EXPECT_EQ(std::distance(fs::directory_iterator(into), fs::directory_iterator()), 1);
            // Clearing both the tree and the archive makes the next pass start from nothing, so
            // its results can't come from files of the previous one.
            fs::remove_all(into);
            fs::remove(arc);
        }
    }
}

// Pins the return codes as well as the exact wording, odd grammar included. A missing input gives
// 2 from mExtractEx, mList and mCreate, with the method's name in the text, whereas mCreateEx
// answers -1 with its own message when even the parent folder is absent.
TEST_F(ArchiveTest, MissingInputsAndKeptErrorText) {
    std::vector<std::string> info;
    EXPECT_EQ(tarv.mExtractEx(info, base + "/none.sca", base), 2);
    EXPECT_EQ(tarv.pErrMsg(), "mExtractEx(" + base + "/none.sca) isn't exist");
    EXPECT_EQ(tarv.mList(info, base + "/none.sca"), 2);
    EXPECT_EQ(tarv.pErrMsg(), "mList(" + base + "/none.sca) isn't exist");
    EXPECT_EQ(tarv.mCreate(info, base + "/a.sca", base + "/nofolder"), 2);
    EXPECT_EQ(tarv.pErrMsg(), "mCreate(" + base + "/nofolder) isn't exist");
    EXPECT_EQ(tarv.mCreateEx(info, base + "/a.sca", base + "/nofolder/sub"), -1);
    EXPECT_EQ(tarv.pErrMsg(), "No such directory (" + base + "/nofolder/sub)");
    // A later success keeps the earlier failure's text.
    ASSERT_EQ(tarv.mCreateEx(info, base + "/ok.sca", base + "/BkupRstr"), 0);
    EXPECT_EQ(tarv.pErrMsg(), "No such directory (" + base + "/nofolder/sub)");
}

TEST_F(ArchiveTest, SmallRoutines) {
    // A separate control is used because the fixture's has already been initialized, and the
    // version number must read 0 before mInitialize.
    TarvCtrl t;
    EXPECT_EQ(t.mGetVersionNum(), 0);
    t.mInitialize();
    EXPECT_EQ(t.mGetVersion(), "1.00");
    struct Quote {
        const char* in;
        const char* out;
    };
    // Quotes are added only on the side that lacks one: a leading quote alone gains the closing
    // one, a fully quoted text is unchanged, and an empty text becomes a bare pair.
    for (const Quote& q : {Quote{"", "\"\""}, Quote{"a b", "\"a b\""}, Quote{"\"a\"", "\"a\""}, Quote{"\"a", "\"a\""},
                           Quote{"a\"", "\"a\""}})
        EXPECT_EQ(TarvCtrl::mAddQuote(q.in), q.out) << q.in;
    EXPECT_EQ(TarvCtrl::mGetFileName("/a/b"), "b");
    // A trailing slash is ignored when taking the last component, while mGetFilePath keeps the
    // slash after the folder and gives an empty text when there is no folder.
    EXPECT_EQ(TarvCtrl::mGetFileName("/a/b/"), "b");
    EXPECT_EQ(TarvCtrl::mGetFilePath("/a/b"), "/a/");
    EXPECT_EQ(TarvCtrl::mGetFilePath("b"), "");
    // A fixed clock makes the temporary name predictable. tm_mon counts from zero, so 2 appears as
    // 03, and the remaining fields are padded to two digits: month, day, hour, minute, second,
    // with no year.
    t.clock = [] {
        std::tm tm{};
        tm.tm_mon = 2;
        tm.tm_mday = 5;
        tm.tm_hour = 14;
        tm.tm_min = 7;
        tm.tm_sec = 9;
        return tm;
    };
    EXPECT_EQ(t.mGetTempName("TarCtrl_"), "TarCtrl_03_05_14_07_09");
    EXPECT_FALSE(t.mChDriveAndDir(base + "/missing"));
    EXPECT_TRUE(t.workingFolder().empty());
}

TEST_F(ArchiveTest, CraftedArchivesAreRefusedWithNothingWritten) {
    // The cap is set through a free function and outlives this control, so it is put back at 8 MiB
    // after the loop. At 1024 bytes, the 2048-byte entry of the last case is too large without
    // needing a big archive.
    tar32v::setEntrySizeCap(1024);
    // The first two cases place a harmless entry before the bad one. Since the target must still
    // be empty afterwards, a restore that leaves behind what it unpacked before meeting the bad
    // entry would fail here.
    const std::vector<std::pair<const char*, std::vector<Crafted::Entry>>> cases = {
        {"dot-dot", {{"BkupRstr/Setting/ok.txt", AE_IFREG, "x"}, {"../x", AE_IFREG, "evil"}}},
        {"absolute", {{"BkupRstr/Setting/ok.txt", AE_IFREG, "x"}, {"/tmp/abs-x", AE_IFREG, "evil"}}},
        {"symlink then a file through it",
         {{"BkupRstr/link", AE_IFLNK, "", "/tmp"}, {"BkupRstr/link/x", AE_IFREG, "evil"}}},
        {"hard link", {{"BkupRstr/a", AE_IFREG, "x"}, {"BkupRstr/b", AE_IFREG, "", "BkupRstr/a", 0}}},
        {"device", {{"BkupRstr/dev", AE_IFCHR, ""}}},
        {"fifo", {{"BkupRstr/fifo", AE_IFIFO, ""}}},
        {"oversized", {{"BkupRstr/big", AE_IFREG, std::string(2048, 'b')}}},
    };
    for (const auto& [what, entries] : cases) {
        SCOPED_TRACE(what);
        const std::string arc = base + "/crafted.tar";
        Crafted::write(arc, entries);
        const std::string into = base + "/into";
        fs::create_directories(into);
        std::vector<std::string> info;
        EXPECT_NE(tarv.mExtractEx(info, arc, into), 0);
        // The box names the entry that was refused.
        const std::string offending =
            entries.size() == 2 && entries[0].type == AE_IFLNK ? entries[0].name : entries.back().name;
        // The refused name follows a line break in the message. It is the last entry of each case
        // except the symlink pair, where the link itself is already refused and the file beneath
        // it is never the one named.
        EXPECT_NE(tarv.pErrMsg().find("\r\n" + offending), std::string::npos) << tarv.pErrMsg();
        EXPECT_TRUE(fs::is_empty(into));
        // From base/into, the entry ../x would resolve to base/x, outside the folder that the
        // previous check looks at.
        EXPECT_FALSE(qel::test::fileExists(base + "/x"));
        fs::remove_all(into);
    }
    tar32v::setEntrySizeCap(8u << 20);

    // A name with a double quote never reaches the archiver.
    char out[64];
    // Split at the inner quote, the archive name would be just a, so the next check looks for a
    // stray file of that name. The x check after mCreate works the same way.
    EXPECT_EQ(tar32v::Tar(base, "-cvnf \"a\"b.sca\" \"BkupRstr\"", out, sizeof out), tar32v::kTarErrCommand);
    EXPECT_FALSE(qel::test::fileExists(base + "/a"));
    std::vector<std::string> info;
    // Lets mCreate find the relative name BkupRstr; otherwise the call could fail for a missing
    // folder, before the quote in the archive name matters.
    ASSERT_TRUE(tarv.mChDriveAndDir(base));
    EXPECT_EQ(tarv.mCreate(info, "x\".sca", "BkupRstr"), tar32v::kTarErrCommand);
    EXPECT_FALSE(qel::test::fileExists(base + "/x"));
}

TEST_F(ArchiveTest, AnEntryWrittenWithBackslashesRestoresAndAMissingEntryFails) {
    const std::string arc = base + "/win.tar";
    Crafted::write(arc, {{"BkupRstr\\Setting\\QelConfig.txt", AE_IFREG, "[Install]\nConfVersion=1.5\n"},
                         {"BkupRstr\\Log\\QelMain.txt", AE_IFREG, "log"}});
    const std::string into = base + "/t";
    fs::create_directories(into);
    std::vector<std::string> info;
    // The list at the end selects entries by name, written with forward slashes. It has to match
    // an entry stored with backslashes, which must come out as real nested folders, and the
    // unlisted Log entry must stay behind.
    ASSERT_EQ(tarv.mExtractEx(info, arc, into, {"BkupRstr/Setting/QelConfig.txt"}), 0) << tarv.pErrMsg();
    EXPECT_EQ(readFile(into + "/BkupRstr/Setting/QelConfig.txt"), "[Install]\nConfVersion=1.5\n");
    EXPECT_FALSE(qel::test::fileExists(into + "/BkupRstr/Log"));

    Crafted::write(base + "/none.tar", {{"BkupRstr/Log/QelMain.txt", AE_IFREG, "log"}});
    // A requested entry that the archive lacks is an error, not an empty success, and the message
    // includes the library's own text for that code.
    EXPECT_EQ(tarv.mExtractEx(info, base + "/none.tar", into, {"BkupRstr/Setting/QelConfig.txt"}),
              tar32v::kTarErrNoEntry);
    EXPECT_NE(tarv.pErrMsg().find(tar32v::errorText(tar32v::kTarErrNoEntry)), std::string::npos);
}

TEST_F(ArchiveTest, ReplacingADestinationKeepsTheOldFileUntilTheNewIsComplete) {
    const std::string arc = base + "/dest.sca";
    writeFile(arc, "old archive");
    std::vector<std::string> info;
    ASSERT_EQ(tarv.mCreateEx(info, arc, base + "/BkupRstr/"), 0);
    EXPECT_NE(readFile(arc), "old archive");
    EXPECT_EQ(fs::status(arc).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    writeFile(arc, "old archive");
    // The copy hook returns an errno value instead of copying, which simulates a full disk. ENOSPC
    // must surface as 61, both as the result and as the start of the message, with the old archive
    // intact.
    tarv.copyFile = [](const std::string&, const std::string&) { return ENOSPC; };
    EXPECT_EQ(tarv.mCreateEx(info, arc, base + "/BkupRstr/"), 61);
    EXPECT_EQ(readFile(arc), "old archive");
    EXPECT_EQ(tarv.pErrMsg().rfind("61:", 0), 0u) << tarv.pErrMsg();
    // The temporary archive beside the folder is gone.
    for (const auto& e : fs::directory_iterator(base))
        EXPECT_EQ(e.path().filename().string().rfind("TarCtrl_", 0), std::string::npos) << e.path();

    tarv.copyFile = [](const std::string&, const std::string&) { return EACCES; };
    EXPECT_EQ(tarv.mCreateEx(info, arc, base + "/BkupRstr/"), 70);
    EXPECT_NE(tarv.pErrMsg().find("If the floppy disk is write protected release it."), std::string::npos);
}

// ---- folder copy ------------------------------------------------------------------------------

class CopyFilesTest : public qel::test::QelEnvTest {
protected:
    // The source mixes two plain files with a hidden file, a subfolder and a symlink, so the tests
    // can tell what a copy leaves out. The odd case of qelconfig.TXT is there for the name filter.
    void SetUp() override {
        QelEnvTest::SetUp();
        from = work() + "/from";
        to = work() + "/to";
        fs::create_directories(from + "/sub");
        fs::create_directories(to);
        writeFile(from + "/qelconfig.TXT", "config");
        writeFile(from + "/Version.txt", "v");
        writeFile(from + "/.hidden", "h");
        writeFile(from + "/sub/deep.txt", "d");
        writeFile(work() + "/target.txt", "target");
        fs::create_symlink(work() + "/target.txt", from + "/link.txt");
    }
    std::string from, to;
    ScriptedResponder prompt;
};

TEST_F(CopyFilesTest, CopiesListedFilesOnly) {
    CopyFiles c(prompt);
    // A source folder that is missing or empty counts as success and raises no box.
    EXPECT_TRUE(c.CopyFolder(work() + "/none", to, ""));
    fs::create_directories(work() + "/empty");
    EXPECT_TRUE(c.CopyFolder(work() + "/empty", to, ""));
    // The filter ignores case, yet the copy keeps the spelling of the source file. An empty
    // filter, as used further down, takes all the plain files.
    EXPECT_TRUE(c.CopyFolder(from, to, "QelConfig.txt"));
    EXPECT_TRUE(qel::test::fileExists(to + "/qelconfig.TXT"));
    EXPECT_FALSE(qel::test::fileExists(to + "/Version.txt"));
    EXPECT_TRUE(c.CopyFolder(from, to, ""));
    for (const char* absent : {".hidden", "sub", "link.txt"})
        EXPECT_FALSE(qel::test::fileExists(to + "/" + absent)) << absent;
    EXPECT_TRUE(prompt.requests().empty());
    // A destination folder that is missing: the copy's box and the folder's box.
    EXPECT_FALSE(c.CopyFolder(from, work() + "/nodest", ""));
    // Two plain files are waiting, but only one copy box appears before the folder's, so copying
    // stops at the first failure.
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[0].text.rfind("CopyFiles:CopyFileByApi(", 0), 0u);
    EXPECT_NE(prompt.requests()[0].text.find("ERROR: 2 - "), std::string::npos);
    EXPECT_EQ(prompt.requests()[1].text.rfind("CopyFiles:CopyFolder(" + from + "->" + work() + "/nodest)", 0), 0u);
    const std::string failure = c.ErrMsg();
    EXPECT_TRUE(c.CopyFolder(from, to, ""));
    // As with the archiver, a later success does not clear the stored error text.
    EXPECT_EQ(c.ErrMsg(), failure);
}

TEST_F(CopyFilesTest, APlantedLinkLeavesItsTargetAndDeletesStopAtAFileThatStays) {
    CopyFiles c(prompt);
    // The destination name is already a link to a file elsewhere. The copy must replace the link
    // with a regular file; writing through it would overwrite target.txt.
    fs::create_symlink(work() + "/target.txt", to + "/Version.txt");
    EXPECT_TRUE(c.CopyFolder(from, to, ""));
    EXPECT_EQ(readFile(work() + "/target.txt"), "target");
    EXPECT_FALSE(fs::is_symlink(to + "/Version.txt"));
    fs::create_symlink(work() + "/target.txt", to + "/zlink");

    EXPECT_TRUE(c.DeleteFilesInFolder(work() + "/none"));
    c.removeFile = [](const std::string& p) { return p.find("Version") != std::string::npos ? EPERM : 0; };
    EXPECT_FALSE(c.DeleteFilesInFolder(to));
    // With the hook cleared the real removal runs, as the vanished Version.txt shows. Symlinks are
    // passed over, so zlink and its target both remain while the call still succeeds.
    c.removeFile = nullptr;
    EXPECT_TRUE(c.DeleteFilesInFolder(to));
    EXPECT_FALSE(qel::test::fileExists(to + "/Version.txt"));
    EXPECT_TRUE(fs::is_symlink(to + "/zlink"));
    EXPECT_EQ(readFile(work() + "/target.txt"), "target");
}

}  // namespace
}  // namespace qel::conftool
