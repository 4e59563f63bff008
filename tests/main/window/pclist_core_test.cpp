// The PC list's rules without widgets: pages, the lister's pattern and keys, entry kinds,
// sizes, folder keys, the slider's page, selection kinds and desktop drops.
#include "window/pclist.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::window {
namespace {

// Pages and records both count from 1, so a page's first record is (page - 1) * size + 1: page 3
// of 500 starts at 1001. That number is worked out even for a page past the end; the entry count
// of 0 is what tells that such a page is empty. An empty listing still counts as one page here.
TEST(PcListPages, CountsFirstRecordsAndPageSizes) {
    struct Case {
        int32_t n, page, size;
        int32_t pages, top, onPage;
    } cases[] = {
        {0, 1, 500, 1, 1, 0},          // an empty listing has no entries on any page
        {1, 1, 500, 1, 1, 1},
        {500, 1, 500, 1, 1, 500},      // exactly a page
        {501, 1, 500, 2, 1, 500},
        {501, 2, 500, 2, 501, 1},      // one more: a second page with one entry
        {501, 3, 500, 2, 1001, 0},     // beyond the last page
        {1201, 3, 500, 3, 1001, 201},
        {1201, 0, 500, 3, 1, 500},     // page 0 counts as the first
        {40000, 8, 5000, 8, 35001, 5000},  // beyond 16 bits
        {40001, 9, 5000, 9, 40001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " page " + std::to_string(c.page));
        EXPECT_EQ(Get_PcPageCount(c.n, c.size), c.pages);
        EXPECT_EQ(Get_PcPageTopNo(c.page, c.size), c.top);
        EXPECT_EQ(Get_PcPageFileCount(c.n, c.page, c.size), c.onPage);
    }
}

TEST(PcListLister, PatternAndSortKeys) {
    EXPECT_EQ(PcListPattern("/home/op/NC"), "/home/op/NC/*.*");
    EXPECT_EQ(PcListPattern("/home/op/NC/"), "/home/op/NC/*.*");
    EXPECT_EQ(PcListPattern("/"), "/*.*");
    // Items 1 name, 2 path, 3 type, 4 file number, 5 O number, 6 size, 7 date.
    const int32_t keys[] = {0, 0, 0, 1, 2, 0, 4, 8, 0};
    // Type, file number, size and date have the keys 1, 2, 4 and 8. Name, path and O number give
    // 0, and so do 0 and 8, the numbers just outside the items, so a 0 does not tell whether the
    // item was valid.
    for (int32_t item = 0; item <= 8; ++item) EXPECT_EQ(PcListSortKey(item), keys[item]) << item;
}

// The first rule that fits decides. The folder attribute is found in either letter case and beside
// other attributes, and wins over the extension; a data name wins over the program extension. What
// is left is a program when its extension equals the machine's, and two empty extensions are
// equal.
TEST(PcListItems, KindsInTheirOrderOfTests) {
    // The data names come in as a function, so the rule can run without a machine's name table. It
    // is given the whole name, extension included.
    auto dataName = [](const std::string& n) { return n == "TOOLOFST.DAT" || n == "MACRO.NC"; };
    struct Case {
        const char* name;
        const char* ext;
        const char* attrs;
        int32_t connKind;
        const char* programExt;
        const char* icon;
        int32_t type;
    } cases[] = {
        {"SUB1", "", "D", 1, "NC", "ICON:folder", 149},
        {"sub.nc", "nc", "dR", 0, "NC", "ICON:folder", 149},  // a folder before anything else
        {"O1234.NC", "NC", "", 1, "NC", "MAIN", 144},
        {"o5.nc", "nc", "R", 2, "NC", "MAIN", 144},           // letter case does not count
        {"O1234.NC", "NC", "", 0, "NC", "UNDEF", 660},        // no connection: all other
        {"TOOLOFST.DAT", "DAT", "", 1, "NC", "DATA", 147},
        {"MACRO.NC", "NC", "", 1, "NC", "DATA", 147},          // data even with the program extension
        {"notes.txt", "txt", "", 1, "NC", "UNDEF", 660},
        {"README", "", "", 1, "", "MAIN", 144},               // no extension on either side
        {"x.nc", "nc", "", 1, "", "UNDEF", 660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcEntryKind k = Classify_PcEntry(c.name, c.ext, c.attrs, c.connKind, dataName, c.programExt, "ICON:folder");
        EXPECT_EQ(k.iconKey, c.icon);
        EXPECT_EQ(k.typeText, c.type);
        EXPECT_EQ(k.folder, c.type == 149);
    }
}

TEST(PcListItems, SizesKeysAndFolderTexts) {
    // Sizes are right-aligned in 11 columns: 1234 gets seven spaces in front. A longer number is
    // written in full, not cut, while zero and negative sizes become a bare "0", or nothing when
    // the flag asks for a blank zero.
    EXPECT_EQ(Format_PcSize(1234, false), "       1234");
    EXPECT_EQ(Format_PcSize(0, false), "0");
    EXPECT_EQ(Format_PcSize(0, true), "");
    EXPECT_EQ(Format_PcSize(-1, false), "0");
    EXPECT_EQ(Format_PcSize(5LL << 30, false), " 5368709120");
    EXPECT_EQ(Format_PcSize(123456789012345LL, false), "123456789012345");

    EXPECT_EQ(PcFolderItemKey("/home/op/NC", "SUB1"), "/home/op/NC/SUB1");
    EXPECT_EQ(PcFolderItemKey("/home/op/NC/", "SUB1"), "/home/op/NC/SUB1");
    EXPECT_EQ(PcFolderItemKey("/", "SUB1"), "/SUB1");
}

// The track runs from page 1 at the top to the last page at the bottom: page = 1 + y / height *
// (ticks - 1). At 2250 of 3000 with 3 ticks that is 2.5, which goes to the even 2; rounding halves
// up would give 3. A height of 0 must be caught before the division.
TEST(PcListSlider, PageUnderThePointerHalvesToEven) {
    struct Case {
        double y, height;
        int32_t ticks, page;
    } cases[] = {
        {3000, 3000, 5, 5},   // the bottom of the track
        {1000, 3000, 5, 2},   // a third: 2.33
        {0, 3000, 5, 1},
        {750, 3000, 3, 2},    // 1.5 to 2
        {2250, 3000, 3, 2},   // 2.5 to 2
        {100, 0, 5, 1},       // no height yet
    };
    for (const Case& c : cases) EXPECT_EQ(SliderPageAt(c.y, c.height, c.ticks), c.page) << c.y << "/" << c.height;
}

// Kind 0 is no selection, 1 a selected file under the focus, 2 a selected file elsewhere, and 3
// folders alone. The focus counts when its own row is selected, so in the third case the focus on
// file 3 changes nothing.
TEST(PcListSelection, KindsByFocusAndSelection) {
    // Rows: 0 folder, 1 folder, 2 file, 3 file.
    struct Case {
        const char* name;
        std::vector<bool> selected;
        int focused;
        int32_t kind;
    } cases[] = {
        {"nothing", {false, false, false, false}, 2, 0},
        {"focus on a selected folder, a file below", {true, false, true, false}, 0, 2},
        {"focus unselected, two folders", {true, true, false, false}, 3, 3},
        {"focus on a selected file among folders", {true, true, false, true}, 3, 1},
        {"no focus, one file", {false, false, true, false}, -1, 2},
        {"focus on the only selected folder", {true, false, false, false}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::MemoryListView list;
        for (int i = 0; i < 4; ++i) list.items.push_back({"n" + std::to_string(i), i < 2 ? "DIR" : "", c.selected[i], ""});
        EXPECT_EQ(ListSelectionKind(list, c.focused), c.kind);
        EXPECT_EQ(FileSelected(list, c.focused), c.kind == 1 || c.kind == 2);
    }
}

class PcListDropTest : public test::QelEnvTest {};

TEST_F(PcListDropTest, FoundPathsFillFromTheFrontInDropOrder) {
    namespace fs = std::filesystem;
    const std::string dir = work() + "/drop";
    // Linux allows * and ? in a name, so this folder must be found as it is spelled, while "*.nc"
    // below must not match the two files.
    fs::create_directories(dir + "/folder*?");
    test::writeFile(dir + "/a b.nc", "x");
    test::writeFile(dir + "/c.nc", "y");
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        int32_t result;
        size_t found;
    } cases[] = {
        {"middle one missing", {dir + "/a b.nc", dir + "/gone.nc", dir + "/c.nc"}, 1, 2},
        {"folder and file", {dir + "/folder*?", dir + "/c.nc"}, 2, 2},
        {"folder only, a name with wildcards", {dir + "/folder*?"}, 3, 1},
        {"a pattern is no name", {dir + "/*.nc"}, 0, 0},
        {"none", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<foundation::DroppedFile> out{{"stale", true}};
        EXPECT_EQ(DraggedFiles(c.paths, out), c.result);
        // The output has one entry per path given, found or not. Missing paths leave no gap: the
        // found ones move up and the empty entries stand at the end, so the first empty path ends
        // the list. The stale entry must not survive, even for no paths.
        ASSERT_EQ(out.size(), c.paths.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].Path.empty(), i >= c.found) << i;
    }
    std::vector<foundation::DroppedFile> out;
    DraggedFiles({dir + "/a b.nc", dir + "/gone.nc", dir + "/folder*?"}, out);
    EXPECT_EQ(out[0].Path, dir + "/a b.nc");
    EXPECT_FALSE(out[0].IsFolder);
    EXPECT_EQ(out[1].Path, dir + "/folder*?");
    EXPECT_TRUE(out[1].IsFolder);
    EXPECT_FALSE(out[2].IsFolder);
}

}  // namespace
}  // namespace qel::window
