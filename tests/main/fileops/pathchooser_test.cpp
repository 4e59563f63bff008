// The chooser's rules: file types, patterns, a folder's listing, the folders along a path,
// the roots and the shortened label.
#include "fileops/pathchooser.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fileops {
namespace {

namespace fs = std::filesystem;

// Checks the chooser's rules first on plain strings and then on real folders made under the test's
// work folder. The string tests cover the filter text split into descriptions and patterns, names
// matched against such patterns, and paths taken apart, joined and shortened. The listing tests
// need the disk because the mark for a program comes from the file's mode, not from its name. This
// constant is the fallback filter given to the parser, written as a description and a pattern with
// a bar between.
const std::string kAllFiles = "All Files (*.*)|*.*";

TEST(FilterList, PairsWithBothPartsAreKeptAndTheRestSkipped) {
    struct Case {
        std::string filter;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // The fallback serves only an empty filter; one whose pairs are all incomplete gives an empty
    // list. Parts are taken two at a time, so an empty description drops its pattern too and the
    // next pair still lines up.
    const Case cases[] = {
        {"", {{"All Files (*.*)", "*.*"}}},
        {"Application (*.exe)|*.exe|All Files (*.*)|*.*", {{"Application (*.exe)", "*.exe"}, {"All Files (*.*)", "*.*"}}},
        {"Programs|", {}},
        {"|*.nc|NC (*.nc)|*.nc", {{"NC (*.nc)", "*.nc"}}},
        {"NC (*.nc)|*.nc|Lonely", {{"NC (*.nc)", "*.nc"}}},
        {"||||", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        std::vector<std::pair<std::string, std::string>> got;
        for (const FilterEntry& e : ParseFilterList(c.filter, kAllFiles)) got.emplace_back(e.description, e.pattern);
        EXPECT_EQ(got, c.entries);
    }
}

TEST(Patterns, WildcardsIgnoreCaseAndProgramsAreWhatMayRun) {
    struct Case {
        std::string pattern;
        std::string name;
        bool executable;
        bool match;
    };
    // A pattern of *.exe or *.EXE asks for the executable flag and ignores the name, so editor
    // matches and notes.exe without the flag does not. *.* takes names without a dot, each ?
    // stands for one character, and semicolons separate alternatives, with blanks after them
    // ignored.
    const Case cases[] = {
        {"*.*", "README", false, true},     {"*.*", "o1234.nc", false, true},
        {"*.nc", "O1234.NC", false, true},  {"*.nc", "O1234.NCX", false, false},
        {"O????", "o1234", false, true},    {"O????", "O12345", false, false},
        {"*.exe", "editor", true, true},    {"*.exe", "notes.exe", false, false},
        {"*.EXE", "run.sh", true, true},    {"*.txt;*.nc", "a.NC", false, true},
        {"*.txt; *.nc", "a.nc", false, true}, {"", "a", false, false},
        {"a*b*c", "aXXbYYbZZc", false, true}, {"a*b*c", "aXXbYYbZZ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " " + c.name);
        EXPECT_EQ(MatchesPattern(c.pattern, c.name, c.executable), c.match);
    }
}

TEST(FolderPaths, AncestorsJoinsNormalFormsAndRoots) {
    EXPECT_EQ(FolderAncestors("/"), (std::vector<std::string>{"/"}));
    EXPECT_EQ(FolderAncestors("/opt/Tools/"), (std::vector<std::string>{"/", "/opt", "/opt/Tools"}));
    EXPECT_EQ(NormalFolder("/opt/./Tools/../Bin//"), "/opt/Bin");
    EXPECT_EQ(NormalFolder("/.."), "/");
    EXPECT_EQ(JoinPath("/", "EDIT"), "/EDIT");
    EXPECT_EQ(JoinPath("/opt/Tools", "Edit"), "/opt/Tools/Edit");
    const std::vector<std::string> roots{"/", "/home/ann", "/media/card"};
    // The longest root that holds the path wins, compared by whole folder names: /home/anne begins
    // with the letters of /home/ann but lies outside it, so its root is "/".
    EXPECT_EQ(RootOfPath("/home/ann/nc", roots), "/home/ann");
    EXPECT_EQ(RootOfPath("/home/anne", roots), "/");
    EXPECT_EQ(RootOfPath("/media/card", roots), "/media/card");
}

TEST(PathLabel, ALongPathDropsLeadingFoldersBehindTheHead) {
    // A fixed measure: 10 units a character.
    auto width = [](const std::string& t) { return 10.0 * static_cast<double>(t.size()); };
    struct Case {
        std::string path;
        double label;
        std::string shown;
    };
    const std::string longName(40, 'n');
    // The full path has 30 characters, so it just fits 300. At 280 the form with data needs 270
    // and fits; at 250 it does not, and the next one needs 220. The file name is never cut, even
    // where the result is wider than the label or longer than the original path.
    const Case cases[] = {
        {"/ncshop/data/programs/O1234.NC", 300, "/ncshop/data/programs/O1234.NC"},
        {"/ncshop/data/programs/O1234.NC", 280, "/.../data/programs/O1234.NC"},
        {"/ncshop/data/programs/O1234.NC", 250, "/.../programs/O1234.NC"},
        {"/ncshop/data/programs/O1234.NC", 50, "/.../O1234.NC"},
        {"/" + longName, 100, "/.../" + longName},
        {"/", 0, "/"},
        {"relative", 0, "relative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " in " + std::to_string(c.label));
        EXPECT_EQ(ShortenPathLabel(c.path, c.label, width), c.shown);
    }
}

class FolderListing : public qel::test::QelEnvTest {};

TEST_F(FolderListing, FoldersAndFilesSortedIgnoringCaseWithTheProgramsMarked) {
    const std::string f = work() + "/pick";
    for (const char* d : {"beta", "Alpha", "gamma"}) fs::create_directories(f + "/" + d);
    for (const char* n : {"Zeta.txt", "edit", "alpha.NC"}) qel::test::writeFile(f + "/" + n, "x");
    // The mode bits alone make this file a program, as its name has no extension.
    ASSERT_EQ(::chmod((f + "/edit").c_str(), 0755), 0);
    // The link's target does not exist, so the entry is neither folder nor file and must be
    // missing from both lists.
    fs::create_symlink(f + "/nowhere", f + "/broken");
    FolderEntries e;
    std::string error;
    ASSERT_TRUE(ListFolderEntries(f, e, error)) << error;
    EXPECT_EQ(e.folders, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // An assertion that stops the test here keeps the indexing below within the list.
    ASSERT_EQ(e.files.size(), 3u);
    EXPECT_EQ(e.files[0].name, "alpha.NC");
    EXPECT_EQ(e.files[1].name, "edit");
    EXPECT_TRUE(e.files[1].executable);
    EXPECT_EQ(e.files[2].name, "Zeta.txt");
    EXPECT_FALSE(e.files[2].executable);
}

TEST_F(FolderListing, AMissingFolderGivesTheSystemsWording) {
    FolderEntries e;
    std::string error;
    EXPECT_FALSE(ListFolderEntries(work() + "/none", e, error));
    // This is the system's English text for a missing path, so the test relies on messages being
    // in English.
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace qel::fileops
