// Path, file and INI helpers.
#include "foundation/formposition.h"
#include "foundation/ncprog.h"
#include "platform/profile.h"

#include "ncfakes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::foundation {
namespace {

namespace fs = std::filesystem;
using test::ProgramTest;

TEST(PathHelpersTest, Table) {
    struct Parent {
        const char* path;
        const char* sep;
        const char* parent;
        const char* leaf;
    } cases[] = {
        {"a/b/c.txt", "/", "a/b", "c.txt"},
        {"c.txt", "/", "c.txt", "c.txt"},
        {"/O1", "/", "/", "O1"},
        {"/home/a.txt", "/", "/home", "a.txt"},
        {"/USER/PATH1/", "/", "/USER/PATH1", ""},
        {"a\\b\\c.txt", "\\", "a\\b", "c.txt"},
        {"C:\\a.txt", "\\", "C:\\", "a.txt"},
        {"", "/", "", ""},
    };
    for (const Parent& c : cases) {
        EXPECT_EQ(modNcProg_GetParentPath(c.path, c.sep), c.parent) << c.path;
        EXPECT_EQ(modNcProg_GetLeafName(c.path, c.sep), c.leaf) << c.path;
    }

    struct Ext {
        const char* name;
        const char* ext;
    } exts[] = {{"a.txt", "txt"}, {"a.b.nc", "nc"}, {"noext", ""}, {"dot.", ""}, {".hidden", "hidden"}};
    for (const Ext& e : exts) EXPECT_EQ(modNcProg_GetExtension(e.name), e.ext) << e.name;

    struct Drive {
        const char* path;
        const char* drive;
    } drives[] = {
        {"/CNC_MEM/USER/PATH1/", "/CNC_MEM"}, {"/MEMCARD", "/MEMCARD"}, {"MEMCARD", ""},
        {"/DATA_SV/X", "/DATA_SV"},           {"//CNC_MEM/", "/"},       {"", ""},
    };
    for (const Drive& d : drives) EXPECT_EQ(modNcProg_GetCncDriveName(d.path), d.drive) << d.path;
}

TEST(PlaceFormTest, KeepsTheFormOnTheScreen) {
    struct Case {
        double ownerLeft, ownerTop, w, h;
        double x, y;
    } cases[] = {
        {2000, 1500, 4000, 3000, 3000, 2500},     // 1000 right of and below the owner
        {20000, 1500, 4000, 3000, 16000, 2500},   // flush with the right edge
        {2000, 15000, 4000, 3000, 3000, 12000},   // flush with the bottom edge
        {-5000, -3000, 4000, 3000, 0, 0},         // negative becomes 0
        {16000, 12000, 4000, 3000, 16000, 12000}, // exactly at the limit
    };
    for (const Case& c : cases) {
        TwipsPoint p = modNcProg_PlaceFormNearOwnerTwips(c.ownerLeft, c.ownerTop, c.w, c.h, 20000, 15000);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
    }
}

// On an area of 800x500 pixels at (1600,30) (a second screen under a panel), with a frame of
// 4 px at the sides and the bottom and 28 px above.
TEST(WholeOnScreenTest, MovesAndCutsTheWindowOntoTheArea) {
    const PixelRect area{1600, 30, 800, 500};
    const FrameMargins frame{4, 28, 4, 4};
    struct Case {
        const char* name;
        PixelRect client;
        PixelRect expect;
    } cases[] = {
        {"inside", {1700, 100, 400, 300}, {1700, 100, 400, 300}},
        {"frame flush with every edge", {1604, 58, 792, 468}, {1604, 58, 792, 468}},
        // Closed at 800x600 at (401,227) of the first screen, with the size cut to this
        // screen's (the stored place's own check) but not the place.
        {"three quarters off", {2001, 257, 800, 500}, {1604, 58, 792, 468}},
        {"past the right and bottom edges", {2300, 450, 200, 100}, {2196, 426, 200, 100}},
        {"left of and above the area", {1000, -300, 200, 100}, {1604, 58, 200, 100}},
        {"larger than the area", {1500, 0, 2000, 1200}, {1604, 58, 792, 468}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRect r = wholeOnScreen(c.client, frame, area);
        EXPECT_EQ(r, c.expect) << r.left << "," << r.top << " " << r.width << "x" << r.height;
    }
}

// A window system that scales, as Qt does at QT_SCALE_FACTOR: the client area is given at the
// scale, the frame (1, 20, 1, 5, as openbox draws it) and the area in the system's pixels. The
// window's pixels must lie whole on the area with the frame.
TEST(WholeOnScreenTest, AtAScaleTheWindowsPixelsLieWholeOnTheArea) {
    const FrameMargins frame{1, 20, 1, 5};
    struct Case {
        const char* name;
        PixelRect client;  // at the scale
        PixelRect area;    // pixels
        Scaling scaling;
        int leastWidth, leastHeight;
        PixelRect expect;  // at the scale
    } cases[] = {
        {"scale 1: the plain rule",
         {401, 227, 4000, 3000},
         {0, 0, 1280, 1024},
         {1, 0, 0},
         0,
         0,
         {1, 20, 1278, 999}},
        {"scale 1: whole stays",
         {401, 227, 800, 600},
         {0, 0, 1280, 1024},
         {1, 0, 0},
         0,
         0,
         {401, 227, 800, 600}},
        // Cut to the screen's 640x512: at (0,0) the title bar lies above it. Places are even
        // pixels here: the frame's one pixel at the left takes a step of two.
        {"scale 2: the size of the screen",
         {0, 0, 640, 512},
         {0, 0, 1280, 1024},
         {2, 0, 0},
         0,
         0,
         {1, 10, 638, 499}},
        // 600 px high is 900 pixels: the bottom edge comes to 95 + 900 + 5.
        {"scale 1.5: past the bottom",
         {401, 227, 800, 600},
         {0, 0, 1600, 1000},
         {1.5, 0, 0},
         0,
         0,
         {266, 63, 800, 600}},
        // A window of fixed size (least = its size) against the far corner: the nearest place
        // whose pixels keep its frame on the area, not the first one past the rule's.
        {"scale 2: fixed size in the far corner",
         {600, 400, 450, 418},
         {0, 0, 1600, 1000},
         {2, 0, 0},
         450,
         418,
         {349, 79, 450, 418}},
        // Its least size is larger than the screen: it keeps it, its title bar on the screen.
        {"least size larger than the area",
         {50, 50, 900, 700},
         {0, 0, 800, 600},
         {1, 0, 0},
         900,
         700,
         {1, 20, 900, 700}},
        // A second screen right of a first one of 1600 pixels, at 1.5.
        {"scale 1.5 on a second screen",
         {2600, -40, 400, 300},
         {1600, 0, 1600, 1000},
         {1.5, 1600, 0},
         0,
         0,
         {2266, 13, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRect r =
            wholeOnScreenScaled(c.client, frame, c.area, c.scaling, c.leastWidth, c.leastHeight);
        EXPECT_EQ(r, c.expect) << r.left << "," << r.top << " " << r.width << "x" << r.height;
        if (c.leastWidth > c.area.width) continue;
        const PixelRect p = scaledUp(r, c.scaling);
        EXPECT_GE(p.left - frame.left, c.area.left);
        EXPECT_GE(p.top - frame.top, c.area.top);
        EXPECT_LE(p.left + p.width + frame.right, c.area.left + c.area.width);
        EXPECT_LE(p.top + p.height + frame.bottom, c.area.top + c.area.height);
    }
}

class FileHelpersTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        qel::test::makeDirs(work());
    }
};

TEST_F(FileHelpersTest, UniqueFileNamesAreCreatedExclusively) {
    const std::string base = work() + "/Upload";
    std::string ext = "tmp";
    std::string first = modNcProg_MakeUniqueFileName(base, ext);
    EXPECT_EQ(ext, ".tmp");
    EXPECT_EQ(first, work() + "/Upload0000.tmp");
    EXPECT_TRUE(qel::test::fileExists(first));
    EXPECT_EQ(qel::test::fileMode(first), 0600u);

    std::string again = ".tmp";
    EXPECT_EQ(modNcProg_MakeUniqueFileName(base, again), work() + "/Upload0001.tmp");
    EXPECT_EQ(again, ".tmp");

    // A hidden entry, a dangling link and a folder all count as taken.
    ::symlink("/nonexistent/target", (work() + "/Upload0002.tmp").c_str());
    fs::create_directory(work() + "/Upload0003.tmp");
    EXPECT_EQ(modNcProg_MakeUniqueFileName(base, again), work() + "/Upload0004.tmp");
    EXPECT_FALSE(qel::test::fileExists("/nonexistent/target"));
    EXPECT_EQ(modNcProg_MakeUniqueFileName(work() + "/.h", again), work() + "/.h0000.tmp");

    // A missing folder fails at once.
    EXPECT_EQ(modNcProg_MakeUniqueFileName(work() + "/missing/Upload", again), "");
}

TEST_F(FileHelpersTest, UniqueFileNamesEndAfterTheBound) {
    fs::create_directory(work() + "/full");
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/full/U%04d.t", n);
        int fd = ::open((work() + name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::string ext = ".t";
    EXPECT_EQ(modNcProg_MakeUniqueFileName(work() + "/full/U", ext), "");
}

TEST_F(FileHelpersTest, EveryEntryExists) {
    qel::test::writeFile(work() + "/plain", "x");
    qel::test::writeFile(work() + "/.hidden", "x");
    fs::create_directory(work() + "/dir");
    ::symlink("/nonexistent/target", (work() + "/dangling").c_str());
    for (const char* name : {"/plain", "/.hidden", "/dir", "/dangling"}) EXPECT_TRUE(modNcProg_IsFileExist(work() + name)) << name;
    EXPECT_FALSE(modNcProg_IsFileExist(work() + "/none"));
    EXPECT_FALSE(modNcProg_IsFileExist(""));
}

TEST_F(FileHelpersTest, DeleteFolderAllRemovesTheTreeButNotWhatLinksPointAt) {
    const std::string outside = work() + "/outside";
    fs::create_directories(outside + "/keep");
    qel::test::writeFile(outside + "/keep/file.txt", "keep");
    for (const char* suffix : {"", "/"}) {
        SCOPED_TRACE(suffix);
        const std::string top = work() + "/tree";
        fs::create_directories(top + "/a/b/c");
        qel::test::writeFile(top + "/a/b/c/deep.nc", "x");
        qel::test::writeFile(top + "/a/.hidden", "x");
        qel::test::writeFile(top + "/top.nc", "x");
        fs::create_directory_symlink(outside, top + "/a/link");
        fs::create_symlink(outside + "/keep/file.txt", top + "/filelink");
        EXPECT_TRUE(modNcProg_DeleteFolderAll(*ctx, top + suffix));
        EXPECT_FALSE(qel::test::fileExists(top));
        EXPECT_EQ(qel::test::readFile(outside + "/keep/file.txt"), "keep");
    }
    // A link given as the folder is removed itself.
    fs::create_directory_symlink(outside, work() + "/toplink");
    EXPECT_TRUE(modNcProg_DeleteFolderAll(*ctx, work() + "/toplink/"));
    EXPECT_FALSE(qel::test::fileExists(work() + "/toplink"));
    EXPECT_TRUE(qel::test::fileExists(outside + "/keep/file.txt"));
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(FileHelpersTest, DeleteFolderAllRefusesRootAndHomeAndReportsTheFirstFailure) {
    qel::test::ScopedEnv home("HOME", work() + "/home");
    fs::create_directories(work() + "/home/data");
    for (std::string path : {std::string(), std::string("/"), std::string("//"), work() + "/home",
                             work() + "/home/", work() + "/home/data/.."}) {
        SCOPED_TRACE(path);
        prompt.clear();
        EXPECT_FALSE(modNcProg_DeleteFolderAll(*ctx, path));
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(lastBox().title, "CRITICAL");
        EXPECT_EQ(lastBox().flags, kPromptCritical);
        EXPECT_EQ(lastBox().text.rfind("Failed to Delete File.\r\n", 0), 0u);
    }
    EXPECT_TRUE(qel::test::fileExists(work() + "/home/data"));

    if (::geteuid() != 0) {
        // A folder whose entries cannot be removed: the first failure is shown.
        const std::string top = work() + "/locked";
        fs::create_directories(top + "/inner");
        qel::test::writeFile(top + "/inner/f.txt", "x");
        ::chmod((top + "/inner").c_str(), 0500);
        prompt.clear();
        EXPECT_FALSE(modNcProg_DeleteFolderAll(*ctx, top));
        ::chmod((top + "/inner").c_str(), 0700);
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(lastBox().text, "Failed to Delete File.\r\n" + top + "/inner/f.txt\r\n70:\r\nPermission denied");
    }
    prompt.clear();
    EXPECT_FALSE(modNcProg_DeleteFolderAll(*ctx, work() + "/missing"));
    EXPECT_EQ(lastBox().text, "Failed to Delete File.\r\n" + work() + "/missing\r\n53:\r\nFile not found");
}

TEST_F(FileHelpersTest, IniStrings) {
    const std::string file = work() + "/new/App.ini";
    const std::string longValue(200, 'v');
    // One missing folder level is created.
    EXPECT_NE(modNcProg_WriteIniString("Sec", "Key", longValue, file), 0);
    EXPECT_EQ(modNcProg_ReadIniString(file, "Sec", "def", "Key"), longValue);
    EXPECT_NE(modNcProg_WriteIniString("Sec", "Empty", "", file), 0);
    EXPECT_EQ(modNcProg_ReadIniString(file, "Sec", "def", "Empty"), "def");
    EXPECT_EQ(modNcProg_ReadIniString(file, "Sec", "def", "Missing"), "def");
    EXPECT_EQ(modNcProg_ReadIniString(work() + "/none.ini", "Sec", "", "Key"), "");

    struct Refused {
        const char* name;
        std::string section, key, value, file;
    } refused[] = {
        {"missing parent", "Sec", "K", "v", work() + "/a/b/App.ini"},
        {"CR LF value", "Sec", "K", "one\r\n[Other]", file},
        {"LF value", "Sec", "K", "one\nK2=x", file},
        {"NUL value", "Sec", "K", std::string("a\0b", 3), file},
        {"bracket section", "Sec]x", "K", "v", file},
        {"equals key", "Sec", "K=x", "v", file},
        {"CR key", "Sec", "K\r", "v", file},
    };
    const std::string before = qel::test::readFile(file);
    for (const Refused& r : refused) EXPECT_EQ(modNcProg_WriteIniString(r.section, r.key, r.value, r.file), 0) << r.name;
    EXPECT_EQ(qel::test::readFile(file), before);
    EXPECT_FALSE(qel::test::fileExists(work() + "/a"));
}

}  // namespace
}  // namespace qel::foundation
