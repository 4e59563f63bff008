// The options' rules: reading the page size, the key filter, the order of the checks and
// their messages, the values through the session, and quoting a chosen program.
#include "fileops/optionrules.h"

#include "foundation/process.h"

#include <gtest/gtest.h>

#include <map>

namespace qel::fileops {
namespace {

// Drives the option rules as plain functions, with no dialog, mostly from tables whose rows pair
// an input with the wanted result. The rules build on one another: the key filter limits what can
// be typed, the reader turns the text into a number, and the check compares that number with the
// range before it looks at the commands. The last two tests cover values copied to and from a
// session, and a path quoted so that the command splitter returns it unchanged.
TEST(PageCount, LeadingNumberRoundedHalfToEven) {
    // Halves go to the even neighbour, so 100.5 gives 100 but 101.5 gives 102. Leading blanks are
    // skipped, reading stops at the first character that is no part of a number, text without a
    // number gives 0, and a huge value is held at 1000000000.
    const std::pair<std::string, int32_t> cases[] = {
        {"", 0},        {"abc", 0},    {"500", 500},    {"12ab", 12},     {"  300", 300},
        {"100.5", 100}, {"101.5", 102}, {"99.5", 100},  {"-5", -5},       {"99999999999", 1000000000},
    };
    for (const auto& [text, n] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadPageCount(text), n);
    }
}

TEST(NumberKeys, DigitsUpToFourBackspaceAndEnterPass) {
    struct Case {
        int32_t key;
        std::size_t length;
        bool pass;
    };
    // The length matters for digits alone: '9' passes after three characters and '5' is refused
    // after four, while codes 8 and 13 pass even in a full box.
    const Case cases[] = {
        {'0', 0, true}, {'9', 3, true}, {'5', 4, false},  // a fifth digit, selected or not
        {8, 4, true},   {13, 4, true},  {'a', 0, false},  {' ', 0, false}, {'-', 0, false},
        {3, 0, false},  {22, 0, false}, {24, 0, false},   {0x65E5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(FilterNumberKey(c.key, c.length), c.pass);
    }
}

TEST(OptionChecks, TheFirstFailureInOrderIsReported) {
    struct Case {
        OptionInput in;
        int32_t error;
    };
    // A command counts only when the flag before it is true, and one made of blanks counts as
    // empty. Four digits can still be out of range, as 9999 shows, so the key filter does not
    // replace this check.
    const Case cases[] = {
        {{"", false, "", false, ""}, kErrPageSize},
        {{"0", false, "", false, ""}, kErrPageSize},
        {{"99", false, "", false, ""}, kErrPageSize},
        {{"100", false, "", false, ""}, 0},
        {{"5000", false, "", false, ""}, 0},
        {{"5001", false, "", false, ""}, kErrPageSize},
        {{"9999", false, "", false, ""}, kErrPageSize},
        {{"12ab", false, "", false, ""}, kErrPageSize},
        // A bad page size hides the empty command; once corrected the command is next.
        {{"99", true, "", false, ""}, kErrPageSize},
        {{"500", true, "", true, ""}, kErrViewerCommand},
        {{"500", true, "   ", false, ""}, kErrViewerCommand},
        {{"500", false, "   ", true, "  "}, kErrEditorCommand},
        {{"500", false, "   ", false, "  "}, 0},
        {{"500", true, " view ", true, "edit"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.pageText + "|" + c.in.viewerCommand + "|" + c.in.editorCommand);
        EXPECT_EQ(CheckOptions(c.in), c.error);
    }
}

TEST(OptionChecks, MessagesFillTheRange) {
    const std::map<int32_t, std::string> texts{
        {529, "The range of the Number of displayed files at a page is from # to #."},
        {530, "Viewer command is not specified."},
        {531, "Editor command is not specified."},
        {188, "Number of displayed files in a page (from # to #):"}};
    // Using at() makes a request for a number outside the map throw, which fails the test instead
    // of giving an empty message.
    auto text = [&](int32_t n) { return texts.at(n); };
    EXPECT_EQ(OptionErrorText(kErrPageSize, text),
              "The range of the Number of displayed files at a page is from 100 to 5000.");
    EXPECT_EQ(OptionErrorText(kErrViewerCommand, text), "Viewer command is not specified.");
    EXPECT_EQ(OptionErrorText(kErrEditorCommand, text), "Editor command is not specified.");
    EXPECT_EQ(PageSizeCaption(text), "Number of displayed files in a page (from 100 to 5000):");
}

TEST(OptionValues, TheSessionsNamesRoundTrip) {
    foundation::SessionState s;
    s.gMaxFileOnePage = 1234;
    s.gSameFolderForPaths = false;
    s.gShowCommMachinesOnly = false;
    s.gConnectOnSelect = false;
    s.gLowerFileListDblClick = 2;
    s.gViewerCommand = "less";
    OptionValues v = OptionValuesOf(s);
    EXPECT_EQ(v.gMaxFileOnePage, 1234);
    EXPECT_FALSE(v.gSamePathFolder);
    EXPECT_FALSE(v.gListSetupMachinesOnly);
    EXPECT_FALSE(v.gClickStartsComm);
    EXPECT_EQ(v.gLowerFileListDblClick, 2);
    // Storing into a second, fresh session and reading it back shows a field that is read under
    // one name and written under another.
    foundation::SessionState t;
    StoreOptionValues(v, t);
    EXPECT_EQ(OptionValuesOf(t), v);
}

TEST(ProgramPaths, QuotedSoThatSplittingGivesThePathBack) {
    // Blanks or a single quote call for double quotes, and a double quote calls for single ones.
    // With both kinds in the path, each double quote stands in its own single-quoted piece, and
    // the adjoining pieces join into one argument.
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/vim", "/usr/bin/vim"},
        {"/opt/My Tools/edit", "\"/opt/My Tools/edit\""},
        {"/opt/say \"hi\"", "'/opt/say \"hi\"'"},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/it's \"x\"", "\"/opt/it's \"'\"'\"x\"'\"'"},
    };
    for (const auto& [path, command] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QuoteProgramPath(path), command);
        EXPECT_EQ(foundation::Process_SplitCommand(command), std::vector<std::string>{path});
    }
    EXPECT_TRUE(CommandFits(std::string(128, 'a')));
    // The limit counts bytes, not characters: 127 letters and one two-byte character are 128
    // characters but 129 bytes.
    EXPECT_FALSE(CommandFits(std::string(127, 'a') + "\xC3\xA9"));
}

}  // namespace
}  // namespace qel::fileops
