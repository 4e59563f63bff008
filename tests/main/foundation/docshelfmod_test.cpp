// The paged PC file list over the directory-listing library.
#include "foundation/docshelfmod.h"
#include "foundation/promptservice.h"
#include "platform/tempfiles.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace qel::foundation {
namespace {

namespace fs = std::filesystem;

// Takes a listing of a real folder from creation to the last record: Create writes it to a list
// file, Open goes to a record number, and GetNext hands out one record a call until the file runs
// out. The fixture holds one module and one scripted prompt, so a failure shows both as a return
// value and as a recorded box. Tests call init first, then Create, Open, GetNext and Close in that
// order, except where a refusal is what they look for. The number reader is tested on its own at
// the end.
class DocshelfModuleTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        dir = work() + "/pc";
        fs::create_directories(dir);
    }

    // The two settings are put in after Initialize, so they win over whatever it sets. It may be
    // called again on the same module, as the language test does.
    void init(int32_t language = 1033) {
        ASSERT_TRUE(Docshelf_Initialize(m, language));
        m.gDocshelfAttributes = 10417;  // as the main window lists the PC list
        m.gDocshelfSortOptions = 152;
    }
    // File i holds i bytes, so no two have the same size. The three-digit number keeps name order
    // equal to number order up to 999.
    void files(int n) {
        for (int i = 1; i <= n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/F%03d.NC", i);
            qel::test::writeFile(dir + name, std::string(static_cast<std::size_t>(i), 'x'));
        }
    }
    // Reads from the open page to the end. The last, failing GetNext leaves a box in the prompt,
    // which callers have to count; the guard ends the loop if the reader never does.
    std::vector<std::string> readAll() {
        std::vector<std::string> names;
        DocshelfRecord r;
        for (int guard = 0; guard < 1000 && Docshelf_DirList_GetNext(m, r); ++guard) names.push_back(r.name);
        return names;
    }
    // Needs at least one recorded box: back() on an empty list is undefined.
    const ScriptedResponder::Request& lastBox() const { return prompt.requests().back(); }

    // Stays above m, which is built from it; members are built in the order they are declared.
    ScriptedResponder prompt;
    DocshelfModule m{prompt};
    std::string dir;
};

// init is left out here. Five calls give five boxes, so Close reports too, although it returns
// nothing to check.
TEST_F(DocshelfModuleTest, EveryCallBeforeInitializeShowsTheNotInitializedBox) {
    DocshelfRecord r;
    EXPECT_EQ(Docshelf_DirList_Create(m, dir + "/*.*", 0), 0);
    EXPECT_EQ(Docshelf_DirList_GetCount(m), 0);
    EXPECT_FALSE(Docshelf_DirList_Open(m, 1));
    EXPECT_FALSE(Docshelf_DirList_GetNext(m, r));
    Docshelf_DirList_Close(m);
    ASSERT_EQ(prompt.requests().size(), 5u);
    for (const auto& req : prompt.requests()) {
        EXPECT_EQ(req.text, "The file listing module is not initialized.");
        EXPECT_EQ(req.title, "File operation error");
        EXPECT_EQ(req.flags, kPromptWarning);
    }
}

TEST_F(DocshelfModuleTest, ListFileIsPrivate) {
    init();
    const std::string folder = tempfiles::privateFolder();
    EXPECT_EQ(m.gDocshelfListFile, folder + "/NcProgList.Tmp");
    EXPECT_EQ(folder.rfind(root(), 0), 0u);  // under this test's TMPDIR
    EXPECT_EQ(m.gDocshelfPattern, "*.*");
    EXPECT_EQ(m.gDocshelfFieldMask, 31);
    files(2);
    // Two files and the entries "." and ".." make 4 records.
    ASSERT_EQ(Docshelf_DirList_Create(m, dir + "/*.*", 0), 4);
    EXPECT_EQ(qel::test::fileMode(m.gDocshelfListFile), 0600u);
    EXPECT_EQ(qel::test::fileMode(folder), 0700u);
    // The pattern starts as "*.*" and takes on the caller's only with a Create.
    EXPECT_EQ(m.gDocshelfPattern, dir + "/*.*");
}

TEST_F(DocshelfModuleTest, PagesStartWhereAsked) {
    init();
    files(5);  // with "." and "..": 7 records
    ASSERT_EQ(Docshelf_DirList_Create(m, dir + "/*.*", 0), 7);
    EXPECT_EQ(Docshelf_DirList_GetCount(m), 7);

    const std::vector<std::string> all = {".", "..", "F001.NC", "F002.NC", "F003.NC", "F004.NC", "F005.NC"};
    struct Case {
        int32_t first;
        // Index into all of the first name the page should give.
        std::size_t from;
    } cases[] = {{1, 0}, {0, 0}, {8, 0}, {100, 0}, {3, 2}, {7, 6}};
    // Record numbers start at 1: 3 begins at index 2, and 7 gives just the last record. 0, 8 and
    // 100 lie outside 1 to 7 and begin at the first record instead of failing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        prompt.clear();
        ASSERT_TRUE(Docshelf_DirList_Open(m, c.first));
        EXPECT_EQ(readAll(), std::vector<std::string>(all.begin() + static_cast<long>(c.from), all.end()));
        // Reading past the last record: the too-few-records box.
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(lastBox().text, "The file list has too few records.");
        Docshelf_DirList_Close(m);
    }

    DocshelfRecord r;
    // After Close the read is refused with another box than the one for running past the end.
    prompt.clear();
    EXPECT_FALSE(Docshelf_DirList_GetNext(m, r));
    EXPECT_EQ(lastBox().text, "The file list is not open yet.");
}

TEST_F(DocshelfModuleTest, RecordsReadBack) {
    init();
    // The comma and the quotes are characters that could split a field in the comma-separated list
    // file.
    qel::test::writeFile(dir + "/a,\"b\".nc", "12345");
    qel::test::writeFile(dir + "/README", "");
    fs::create_directory(dir + "/Sub");
    const std::string big = dir + "/big.bin";
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Gives the file a length of 5368709120 bytes without writing them; the size no longer fits in
    // 32 bits.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
    ::close(fd);

    ASSERT_EQ(Docshelf_DirList_Create(m, dir + "/*.*", 0), 6);
    // Starts at 3 to pass over "." and "..". The folder is then expected first, and the files by
    // name with case ignored: in byte order README would come before a.
    ASSERT_TRUE(Docshelf_DirList_Open(m, 3));
    DocshelfRecord r;
    ASSERT_TRUE(Docshelf_DirList_GetNext(m, r));
    EXPECT_EQ(r.name, "Sub");
    EXPECT_NE(r.attributes.find('D'), std::string::npos);
    ASSERT_TRUE(Docshelf_DirList_GetNext(m, r));
    EXPECT_EQ(r.name, "a,\"b\".nc");
    EXPECT_EQ(r.extension, "nc");
    EXPECT_EQ(r.size, 5);
    EXPECT_EQ(r.date.size(), 10u);
    EXPECT_EQ(r.time.size(), 8u);
    EXPECT_EQ(r.attributes, "");
    ASSERT_TRUE(Docshelf_DirList_GetNext(m, r));
    EXPECT_EQ(r.name, "big.bin");
    EXPECT_EQ(r.size, 5368709120LL);
    ASSERT_TRUE(Docshelf_DirList_GetNext(m, r));
    EXPECT_EQ(r.name, "README");
    EXPECT_EQ(r.extension, "");
    Docshelf_DirList_Close(m);
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(DocshelfModuleTest, FailedCreateClearsTheList) {
    init();
    files(1);
    ASSERT_EQ(Docshelf_DirList_Create(m, dir + "/*.*", 0), 3);
    // The failure also drops the list made just before, so the count below is 0, while the pattern
    // of the last successful Create stays.
    EXPECT_EQ(Docshelf_DirList_Create(m, work() + "/missing/*.*", 0), -3);
    EXPECT_EQ(lastBox().text, "Failed to create the file list.\r\rFailed to open a file.");
    EXPECT_EQ(m.gDocshelfPattern, dir + "/*.*");
    prompt.clear();
    EXPECT_EQ(Docshelf_DirList_GetCount(m), 0);
    EXPECT_EQ(lastBox().text, "The file list has not been created yet.");
    EXPECT_FALSE(Docshelf_DirList_Open(m, 1));

    // The folder exists this time, so the sort option 3 alone is the cause.
    EXPECT_EQ(Docshelf_DirList_Create(m, dir + "/*.*", 3), -5);
    EXPECT_EQ(lastBox().text, "Failed to create the file list.\r\rInvalid sort option.");
}

TEST_F(DocshelfModuleTest, ReaderRefusesNamesWithAPathSeparator) {
    init();
    files(1);
    ASSERT_EQ(Docshelf_DirList_Create(m, dir + "/*.*", 0), 3);
    // Replaces the list behind the module's back. Open still succeeds; the name is refused when
    // its record is read.
    qel::test::writeFile(m.gDocshelfListFile, "../../etc/passwd,,0,0,2026/01/01,00:00:00,\r\n");
    ASSERT_TRUE(Docshelf_DirList_Open(m, 1));
    DocshelfRecord r;
    EXPECT_FALSE(Docshelf_DirList_GetNext(m, r));
    EXPECT_EQ(lastBox().text.rfind("Failed to read the file list.\r\r", 0), 0u);

    // Too few records while dropping to the page: the box names the record asked for.
    ASSERT_TRUE(Docshelf_DirList_Open(m, 1));
    Docshelf_DirList_Close(m);
    // Create counted 3 records, so 3 is a valid start and is not turned into 1. Open then has two
    // records to skip and finds only one.
    qel::test::writeFile(m.gDocshelfListFile, "a.nc\r\n");
    EXPECT_FALSE(Docshelf_DirList_Open(m, 3));
    EXPECT_EQ(lastBox().text, "The file list has too few records.\r\rRecord count less than 3");
}

TEST_F(DocshelfModuleTest, TextsInBothLanguages) {
    init(1033);
    const int32_t numbers[] = {4900, 4901, 4902, 4903, 4910, 4911, 4912, 4913, 4980, 4981, 4990};
    for (int32_t n : numbers) {
        EXPECT_FALSE(Docshelf_GetMsgText(m, n).empty()) << n;
        EXPECT_NE(Docshelf_GetMsgText(m, n), "English error message") << n;
    }
    EXPECT_EQ(Docshelf_GetMsgText(m, 4999), "");
    for (int32_t code = 0x10070001; code <= 0x10070004; ++code)
        EXPECT_EQ(Docshelf_GetSystemErrText(m, code).rfind("Undefined", 0), std::string::npos);
    EXPECT_EQ(Docshelf_GetSystemErrText(m, 0x1007FFFF), "Undefined Error: 0x1007FFFF");
    EXPECT_EQ(Docshelf_GetSystemErrText(m, 0x2A), "Undefined Error: 0x2A");
    // An unknown message number still gets a box, and -1 is shown as its 32-bit pattern.
    Docshelf_ShowError(m, 1234, -1, "");
    EXPECT_EQ(lastBox().text, "Undefined error\r\rError number: 0xFFFFFFFF");

    init(1041);
    EXPECT_EQ(Docshelf_GetMsgText(m, 4900), "ファイル操作エラー");
    EXPECT_EQ(Docshelf_GetSystemErrText(m, 0x1007FFFF), "未定義のエラーです。");
    EXPECT_EQ(Docshelf_GetSystemErrText(m, 0x2A), "未定義のエラー番号: 0x2A");
    Docshelf_DirList_Close(m);
    // An unknown language falls back to 1033.
    init(9999);
    EXPECT_EQ(m.language, 1033);
}

// A tie goes to the even neighbour: 1.5 and 2.5 both give 2, 3.5 gives 4, while 2.51 is past the
// half and gives 3. Leading blanks and trailing text are passed over, and text without a number
// gives 0.
TEST(DocshelfNumberTest, LeadingNumberRoundedHalfToEven) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"12", 12},   {"1.5", 2},  {"2.5", 2},   {"3.5", 4},  {"2.51", 3}, {"abc", 0},  {"", 0},
        {" 7", 7},    {"-1.5", -2}, {"12abc", 12}, {"5368709120", 5368709120LL},
    };
    for (const Case& c : cases) EXPECT_EQ(Docshelf_ReadNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qel::foundation
