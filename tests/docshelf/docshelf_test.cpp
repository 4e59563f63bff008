// The directory-listing library: selection, records, sorting, errors and the list file.
#include "docshelf.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Runs the directory listing over a folder built for each test and reads back the list file it
// writes. Tests fill the folder through file() and setTime(), call list(), compare the returned
// count, then parse the file with lines() or names(). The list file sits in a sibling folder, so
// writing it neither adds an entry to the listed folder nor changes that folder's time. Listings
// of work() use fixed file times, so whole records can be compared as text.
class DocshelfTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        dir = work() + "/list";
        out = work() + "/out/NcProgList.Tmp";
        fs::create_directories(dir);
        fs::create_directories(work() + "/out");
    }

    // The time is set after the write, because writing would move it to the present. The default
    // is midnight UTC on 2026/01/01, as the expected records show.
    void file(const std::string& name, const std::string& contents = "", int64_t mtime = 1767225600) {
        qel::test::writeFile(dir + "/" + name, contents);
        setTime(dir + "/" + name, mtime);
    }
    static void setTime(const std::string& path, int64_t t) {
        // The first entry is the access time and the second the modification time; both get the
        // same value.
        struct timespec ts[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
    }

    // The default attributes, 10417, let folders into the list, while the 2209 many tests pass
    // keeps them out.
    int32_t list(const std::string& pattern, int32_t attrs = 10417, int32_t mask = 1, int32_t key = 0,
                 int32_t options = 152) {
        return Docshelf_GetDirectoryList(pattern.c_str(), attrs, mask, key, options, out.c_str());
    }

    // getline removes the "\n" but leaves the "\r", so each record is checked for its CRLF ending
    // before the "\r" is dropped.
    Lines lines() const {
        Lines v;
        std::istringstream in(qel::test::readFile(out));
        for (std::string l; std::getline(in, l);) {
            EXPECT_FALSE(l.empty());
            EXPECT_EQ(l.back(), '\r');
            if (!l.empty() && l.back() == '\r') l.pop_back();
            v.push_back(l);
        }
        return v;
    }
    // The first field (names here hold no ",").
    Lines names() const {
        Lines v;
        // With mask 0 a record has no comma; find then gives npos and substr returns the whole
        // line.
        for (const std::string& l : lines()) v.push_back(l.substr(0, l.find(',')));
        return v;
    }

    std::string dir, out;
};

TEST_F(DocshelfTest, RecordsQuoteNamesAndCarryEveryField) {
    // The zone is fixed before listing so that the expected clock times hold on a machine in any
    // zone.
    qel::test::ScopedEnv tz("TZ", "UTC");
    ::tzset();
    // 1767323045 is 97445 seconds after the default time: one day, 3 hours, 4 minutes and 5
    // seconds, hence 2026/01/02,03:04:05. The comma in the name forces quotes.
    file("a,b.txt", "12345", 1767323045);
    file(" edge.nc");
    file("README");
    file("ro.nc");
    ::chmod((dir + "/ro.nc").c_str(), 0444);
    fs::create_directory(dir + "/Sub.d");
    setTime(dir + "/Sub.d", 1767225600);
    // Creating entries changes the folder's own time, so this must come after the last of them;
    // the "." record shows it.
    setTime(dir, 1767225600);

    // Seven records: ".", "..", Sub.d and the four files.
    ASSERT_EQ(list(dir + "/*.*", 10417, 31 | 256), 7);
    Lines got = lines();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[1].substr(0, 8), "..,,0,0,");
    EXPECT_EQ(got[1].substr(got[1].size() - 3), ",D,");
    // The time of ".." is not set by the test, so only its start and end are checked and the
    // record is removed before the exact comparison.
    got.erase(got.begin() + 1);
    EXPECT_EQ(got, (Lines{
                       ".,,0,0,2026/01/01,00:00:00,D,",
                       "Sub.d,d,0,0,2026/01/01,00:00:00,D,",
                       "\" edge.nc\",nc,0,0,2026/01/01,00:00:00,,",
                       "\"a,b.txt\",txt,0,5,2026/01/02,03:04:05,,",
                       "README,,0,0,2026/01/01,00:00:00,,",
                       "ro.nc,nc,0,0,2026/01/01,00:00:00,R,",
                   }))
        << qel::test::readFile(out);
}

TEST_F(DocshelfTest, QuotesAreDoubledAndFieldsFollowTheMask) {
    file("say \"hi\".nc", "xy");
    ASSERT_EQ(list(dir + "/*.nc", 2209, 0), 1);
    EXPECT_EQ(lines(), Lines{"\"say \"\"hi\"\".nc\""});
    // The name is written whatever the mask; 1 adds the extension and 4 the size, here the two
    // bytes of "xy".
    ASSERT_EQ(list(dir + "/*.nc", 2209, 1 | 4), 1);
    EXPECT_EQ(lines(), Lines{"\"say \"\"hi\"\".nc\",nc,2"});
}

TEST_F(DocshelfTest, SelectionByPatternAndAttributes) {
    for (const char* n : {"README", "a.nc", "B.NC", "c.txt", ".hidden.nc", "ab.nc"}) file(n);
    // The folder and the pipe both match "*.nc". The folder is expected only with 10417, the pipe
    // in no case.
    fs::create_directory(dir + "/folder.nc");
    ::mkfifo((dir + "/pipe.nc").c_str(), 0600);
    // A name holding a line break is never listed.
    file("bad\nname.nc");

    struct Case {
        // Joined to the folder after a "/", so the empty pattern leaves a path ending in the
        // slash, which lists the same files as "*.*".
        std::string pattern;
        int32_t attrs;
        Lines names;
    } cases[] = {
        {"*.*", 2209, {"a.nc", "ab.nc", "B.NC", "c.txt", "README"}},
        {"*", 2209, {"a.nc", "ab.nc", "B.NC", "c.txt", "README"}},
        {"*.nc", 2209, {"a.nc", "ab.nc", "B.NC"}},
        {"?.nc", 2209, {"a.nc", "B.NC"}},
        {"*.NC", 10417, {"folder.nc", "a.nc", "ab.nc", "B.NC"}},
        {"*.*", 10417, {".", "..", "folder.nc", "a.nc", "ab.nc", "B.NC", "c.txt", "README"}},
        {"*.*", 2209 | 2, {".hidden.nc", "a.nc", "ab.nc", "B.NC", "c.txt", "README"}},
        {"READ*.*", 2209, {"README"}},
        {"", 2209, {"a.nc", "ab.nc", "B.NC", "c.txt", "README"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " " + std::to_string(c.attrs));
        ASSERT_EQ(list(dir + "/" + c.pattern, c.attrs, 0), static_cast<int32_t>(c.names.size()));
        EXPECT_EQ(names(), c.names);
    }
}

TEST_F(DocshelfTest, EachSortKeyBothWays) {
    file("b.txt", std::string(30, 'x'), 1767225600 + 20);
    file("A.nc", std::string(10, 'x'), 1767225600 + 30);
    file("c.dat", std::string(20, 'x'), 1767225600 + 10);
    fs::create_directory(dir + "/zdir");
    fs::create_directory(dir + "/Ydir");
    struct Case {
        // Key 1 orders by extension (dat, nc, txt), 4 by size (10, 20, 30) and 8 by time (+10,
        // +20, +30). Keys 0 and 2 both give name order here, ignoring case.
        int32_t key;
        Lines asc;
    } cases[] = {
        {0, {"Ydir", "zdir", "A.nc", "b.txt", "c.dat"}},
        {1, {"Ydir", "zdir", "c.dat", "A.nc", "b.txt"}},
        {2, {"Ydir", "zdir", "A.nc", "b.txt", "c.dat"}},
        {4, {"Ydir", "zdir", "A.nc", "c.dat", "b.txt"}},
        {8, {"Ydir", "zdir", "c.dat", "b.txt", "A.nc"}},
    };
    // Equal times make the two folders tie under key 8, so their names decide. This follows the
    // creation of both, which would otherwise set the times.
    setTime(dir + "/zdir", 1767225600);
    setTime(dir + "/Ydir", 1767225600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(list(dir + "/*.*", 2209 | 16, 0, c.key, 152), 7);
        Lines got = names();
        EXPECT_EQ(Lines(got.begin(), got.begin() + 2), (Lines{".", ".."}));
        EXPECT_EQ(Lines(got.begin() + 2, got.end()), c.asc);

        // Bit 4 is not in 152, so adding it sets just that bit, which turns the order round.
        ASSERT_EQ(list(dir + "/*.*", 2209 | 16, 0, c.key, 152 + 4), 7);
        got = names();
        // Folders stay first; each group in reverse.
        Lines desc = c.asc;
        // The folders' name order is reversed too, even under keys where they tie.
        std::reverse(desc.begin(), desc.begin() + 2);
        std::reverse(desc.begin() + 2, desc.end());
        EXPECT_EQ(Lines(got.begin() + 2, got.end()), desc);
    }
}

TEST_F(DocshelfTest, ErrorsAndSystemCodes) {
    file("a.nc");
    // 3 is not one of the sort keys 0, 1, 2, 4 and 8.
    EXPECT_EQ(list(dir + "/*.*", 2209, 0, 3), DOCSHELF_E_SORT);
    EXPECT_EQ(list(work() + "/missing/*.*"), DOCSHELF_E_OPEN);
    EXPECT_EQ(Docshelf_GetDirectoryList((dir + "/*.*").c_str(), 2209, 0, 0, 0,
                                        (work() + "/nofolder/NcProgList.Tmp").c_str()),
              DOCSHELF_E_ACCESS);
    EXPECT_EQ(Docshelf_GetDirectoryList((dir + "/*.*").c_str(), 2209, 0, 0, 0, ""), DOCSHELF_E_ACCESS);
    // The first two failing calls were given this path and must not have created it.
    EXPECT_FALSE(qel::test::fileExists(out));

    EXPECT_EQ(Docshelf_GetSystemError(DOCSHELF_E_IDS), 0x10070001);
    EXPECT_EQ(Docshelf_GetSystemError(DOCSHELF_E_MEMORY), 0x10070002);
    EXPECT_EQ(Docshelf_GetSystemError(DOCSHELF_E_OPEN), 0x10070003);
    EXPECT_EQ(Docshelf_GetSystemError(DOCSHELF_E_ACCESS), 0x10070004);
    EXPECT_EQ(Docshelf_GetSystemError(DOCSHELF_E_SORT), 0x10070005);
    // An unknown code keeps the upper half 0x1007 and gets 0xFFFF below, where known codes have 1
    // to 5.
    EXPECT_EQ(Docshelf_GetSystemError(-99), 0x1007FFFF);
}

TEST_F(DocshelfTest, ListFileIsReplacedWholeWithMode0600) {
    file("a.nc");
    // Longer than the new list, so overwriting without truncating would leave a tail behind.
    qel::test::writeFile(out, "old contents\r\n");
    ::chmod(out.c_str(), 0644);
    ASSERT_EQ(list(dir + "/*.*", 2209, 0), 1);
    EXPECT_EQ(qel::test::readFile(out), "a.nc\r\n");
    EXPECT_EQ(qel::test::fileMode(out), 0600u);
    // Nothing is left beside it.
    int n = 0;
    // Adds one for each regular file; a leftover temporary file would make it two.
    for (const auto& e : fs::directory_iterator(work() + "/out")) n += e.is_regular_file();
    EXPECT_EQ(n, 1);
}

TEST_F(DocshelfTest, SizesBeyond32Bits) {
    const std::string big = dir + "/big.bin";
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse: no blocks written
    ::close(fd);
    ASSERT_EQ(list(dir + "/*.bin", 2209, 4), 1);
    // 5 GiB; cut to 32 bits it would read 1073741824.
    EXPECT_EQ(lines(), Lines{"big.bin,5368709120"});
}

}  // namespace
