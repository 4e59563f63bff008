// Screen and string utilities.
#include "foundation/scruty.h"
#include "foundation/struty.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace qel::foundation {
namespace {

// Checks the screen and string helpers mostly through tables of inputs and expected results. The
// functions that take a token or field return it and leave the remainder in the caller's string,
// so those loops work on a fresh copy and check both. Path lookup runs against real folders in the
// work directory. Repeated replacement gets the most attention: fixed cases first, then thousands
// of generated ones compared with a plain loop that applies the rule literally, and last the
// inputs that would never end or would grow too large.
TEST(ScrUtyTest, NextToken) {
    struct Case {
        const char* text;
        const char* sep;
        const char* token;
        const char* rest;
    } cases[] = {
        {"  a b", " ", "a", "b"},
        {"a,b,c", ",", "a", "b,c"},
        {",b", ",", "", "b"},         // a leading separator gives an empty token
        {"abc", ",", "abc", ""},
        {"", ",", "", ""},
        {"a||b", "||", "a", "b"},
        {"   ", " ", "", ""},
    };
    for (const auto& c : cases) {
        // Leading blanks are skipped when the blank is the separator: "  a b" gives "a" and leaves
        // "b", while ",b" gives an empty token.
        std::string text = c.text;
        EXPECT_EQ(ScrUty_GetNextToken(text, c.sep), c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(ScrUtyTest, SizesTimesAndFlags) {
    // The arguments are the high and low 32 bits: 1 x 4294967296 + 0x40000000 (1073741824) =
    // 5368709120. The low half must count as unsigned, or 0xFFFFFFFF would turn into -1.
    EXPECT_EQ(ScrUty_CalcFileSize(1, 0), 4294967296LL);
    EXPECT_EQ(ScrUty_CalcFileSize(0, 0xFFFFFFFFu), 4294967295LL);
    EXPECT_EQ(ScrUty_CalcFileSize(1, 0x40000000u), 5368709120LL);
    EXPECT_EQ(ScrUty_BoolToInt(-1), 1);
    EXPECT_EQ(ScrUty_BoolToInt(0), 0);
    EXPECT_EQ(ScrUty_BoolToInt(7), 1);

    // The zone is pinned so that the expected dates do not depend on the machine; tzset makes the
    // C library take up the change.
    qel::test::ScopedEnv tz("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(ScrUty_FileTimeToDate(0), (ScrDate{1970, 1, 1, 0, 0, 0}));
    // 1767312000 is midnight of 2 January 2026 in UTC; the remaining 11045 seconds are 3 h, 4 min
    // and 5 s.
    EXPECT_EQ(ScrUty_FileTimeToDate(1767323045), (ScrDate{2026, 1, 2, 3, 4, 5}));
}

class ActualPathTest : public qel::test::QelEnvTest {};

TEST_F(ActualPathTest, TakesTheDisksLetterCase) {
    namespace fs = std::filesystem;
    const std::string w = work();
    // Data and data must be able to stand side by side, so this test needs a file system that
    // tells case apart. "DATA" matches both without case; the expected path is the one that holds
    // NcFiles.
    fs::create_directories(w + "/Data/NcFiles");
    fs::create_directories(w + "/data");  // exact match wins over a case-insensitive one
    fs::create_directories(w + "/Other/Sub");
    struct Case {
        std::string in, out;
    } cases[] = {
        {w + "/Data/NcFiles", w + "/Data/NcFiles/"},
        {w + "/data/", w + "/data/"},
        {w + "/DATA/ncfiles/", w + "/Data/NcFiles/"},
        {"  " + w + "/other/SUB  ", w + "/Other/Sub/"},
        {w + "/Other/missing/Sub", w + "/Other/"},  // components from the first missing one dropped
        {"/", "/"},
        {"", "/"},
    };
    // Each result ends in a slash, blanks around the input are dropped, and an empty input gives
    // the root.
    for (const auto& c : cases) EXPECT_EQ(ScrUty_GetActualPath(c.in), c.out) << c.in;
}

TEST(StrUtyTest, NextKey2) {
    struct Case {
        const char* text;
        const char* field;
        const char* rest;
    } cases[] = {
        {"x,y", "x", "y"},
        {"\"a,\"\"b\",c", "a,\"b", "c"},
        {"\"a\"b,c", "ab", "c"},
        {"last", "last", ""},
        {",y", "", "y"},
        {"\"open,quote", "open,quote", ""},
    };
    for (const auto& c : cases) {
        // The error text starts as "old" so that the last check proves each call clears it. A
        // quoted field may hold the separator, a doubled quote stands for one, and an unclosed
        // quote takes the whole rest.
        std::string text = c.text, err = "old";
        EXPECT_EQ(StrUty_Get_NextKey2(text, ",", err), c.field) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
        EXPECT_EQ(err, "");
    }
}

TEST(StrUtyTest, SharpKeysSplitAndReplace) {
    std::string t = "Setting:# CNC:#";
    // Each call fills one mark. The second value brings a "#" of its own, which stays in the text
    // where a further call could take it; StrUty_FillSharps avoids that.
    StrUty_ReplaceSharp(t, "A");
    StrUty_ReplaceSharp(t, "B#");
    EXPECT_EQ(t, "Setting:A CNC:B#");
    std::string none = "plain";
    StrUty_ReplaceSharp(none, "x");
    EXPECT_EQ(none, "plain");

    // In ASCII 8 is backspace and 13 carriage return. The digits run from 48 to 57, so 47 and 58
    // test the codes just outside.
    for (int16_t k : {8, 13}) EXPECT_TRUE(StrUty_IsEditKey(k));
    for (int16_t k : {9, 10, 48}) EXPECT_FALSE(StrUty_IsEditKey(k));
    for (int16_t k : {48, 53, 57}) EXPECT_TRUE(StrUty_IsDigitKey(k));
    for (int16_t k : {47, 58, 8}) EXPECT_FALSE(StrUty_IsDigitKey(k));

    struct Split {
        const char* text;
        std::vector<std::string> parts;
    } splits[] = {
        {"a)b", {"a", "b"}}, {"a))b", {"a", "", "b"}}, {")a", {"", "a"}}, {"a)", {"a"}},
        {"", {}},            {"ab(cd)", {"ab", "cd"}}, {"((", {"", ""}},
    };
    for (const auto& s : splits) {
        // The stale entry shows that the list is emptied first. Each character of "()" separates
        // by itself; empty parts are kept except after the last separator, so "a)" gives one part
        // and "((" two.
        std::vector<std::string> parts{"stale"};
        EXPECT_EQ(StrUty_SplitByChars(s.text, parts, "()"), static_cast<int16_t>(s.parts.size())) << s.text;
        EXPECT_EQ(parts, s.parts) << s.text;
    }

    EXPECT_EQ(StrUty_ReplaceChar("a\\b\\c", "\\", "/"), "a/b/c");
    // Only the first character of the replacement is used, and an empty replacement changes
    // nothing.
    EXPECT_EQ(StrUty_ReplaceChar("abc", "b", "xy"), "axc");
    EXPECT_EQ(StrUty_ReplaceChar("abc", "b", ""), "abc");

    struct All {
        const char* text;
        const char* search;
        const char* repl;
        const char* out;
    } alls[] = {
        {"aa", "a", "ab", "abab"},      // the replacement holds the search text: one pass
        {"  a b  ", " ", "_", "a_b"},
        {"aab", "ab", "b", "b"},        // searched again from the start each time
        {"xyz", "q", "r", "xyz"},
        {"abc", "", "x", "abc"},
        {"a.a", "a", "aa", "aa.aa"},
        {"aab", "ab", "bbaa", "abbaa"},  // would grow for ever: one pass
    };
    // Blanks at both ends are trimmed, and an empty search text changes nothing. "aab" becomes
    // "ab" and then "b", since the first replacement forms a new match with the letter before it.
    for (const auto& a : alls) EXPECT_EQ(StrUty_ReplaceAll(a.text, a.search, a.repl), a.out) << a.text;
}

// Each "#" takes its own value by position, whatever the values before it hold.
TEST(StrUtyTest, FillSharpsFillsByPositionAndNeverLooksIntoAValue) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> values;
        std::string out;
    } cases[] = {
        {"in order", "from # to #", {"1", "9"}, "from 1 to 9"},
        {"a first value with a mark",
         "# lies under #.",
         {"/a#b/O1.NC", "/.old"},
         "/a#b/O1.NC lies under /.old."},
        {"every value with marks", "#:#", {"#", "##"}, "#:##"},
        {"marks side by side, at both ends", "##x#", {"a", "b", "c"}, "abxc"},
        {"an empty value", "[#][#]", {"", "z"}, "[][z]"},
        {"fewer values: the rest stays", "# # #", {"a"}, "a # #"},
        {"no values", "a#b", {}, "a#b"},
        {"more values: unused", "a#b", {"1", "2"}, "a1b"},
        {"no marks", "plain", {"x"}, "plain"},
        {"empty text", "", {"x"}, ""},
        {"multi-byte text",
         "設定タイプ:#    CNCタイプ:#",
         {"型#1", "型2"},
         "設定タイプ:型#1    CNCタイプ:型2"},
    };
    // In the Japanese row a mark can be found byte by byte, because no byte of a multi-byte UTF-8
    // character equals an ASCII one.
    for (const Case& c : cases) EXPECT_EQ(StrUty_FillSharps(c.text, c.values), c.out) << c.what;
}

// The rule itself, as written: the first occurrence, searched from the start each time.
// Gives up (false) after maxSteps replacements or past maxLength characters.
bool replaceByTheRule(std::string text, const std::string& search, const std::string& repl, std::string& out,
                      std::size_t maxSteps = 20000, std::size_t maxLength = 2000) {
    // The size is tested before each search, and out stays untouched when a limit is hit. The
    // search text must not be empty: it would be found at 0 each time.
    for (std::size_t step = 0; step <= maxSteps && text.size() <= maxLength; ++step) {
        std::size_t at = text.find(search);
        if (at == std::string::npos) {
            out = text;
            return true;
        }
        text.replace(at, search.size(), repl);
    }
    return false;
}

TEST(StrUtyTest, ReplaceAllGivesTheRulesResultWheneverItEnds) {
    struct Case {
        std::string text, search, repl, out;
    } cases[] = {
        // Past any bound proportional to the length: 129 x 129 swaps.
        {std::string(129, 'a') + std::string(129, 'b'), "ab", "ba", std::string(129, 'b') + std::string(129, 'a')},
        {"aaa", "aa", "b", "ba"},                  // the first occurrence, not the last
        {"aaaab", "ab", "bba", std::string(16, 'b') + "aaaa"},  // grows, and still ends
        {"line 1\r\nline 2\r\n", "\r\n", " ", "line 1 line 2 "},  // trimmed before
        {"xaaax", "aa", "", "xax"},
    };
    // In the growing case each "a" that the b's pass doubles them: 1, 2, 4, 8, 16, with the four
    // a's left at the end.
    for (const Case& c : cases) {
        ReplaceAllEnd how;
        EXPECT_EQ(StrUty_ReplaceAll(c.text, c.search, c.repl, how), c.out) << c.text;
        EXPECT_EQ(how, ReplaceAllEnd::Ended) << c.text;
    }

    // Every small case over two or three letters, against the rule as written.
    uint32_t seed = 12345;
    // The fixed seed repeats the same cases on each run. The product wraps at 32 bits as intended,
    // and the upper half is used because the low bits of such a generator repeat quickly.
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto word = [&](std::size_t maxLen, uint32_t letters) {
        // The length runs from 0 to maxLen, so empty words occur: useful as a text or replacement,
        // skipped as a search text.
        std::string w(next(static_cast<uint32_t>(maxLen) + 1), ' ');
        for (char& ch : w) ch = static_cast<char>('a' + next(letters));
        return w;
    };
    int ended = 0, endless = 0;
    for (int i = 0; i < 6000; ++i) {
        // Two or three letters keep the alphabet small enough for matches to be frequent.
        const uint32_t letters = 2 + next(2);
        const std::string search = word(3, letters);
        if (search.empty()) continue;
        const std::string repl = word(5, letters), text = word(12, letters);
        ReplaceAllEnd how;
        const std::string got = StrUty_ReplaceAll(text, search, repl, how);
        std::string want;
        const bool ends = replaceByTheRule(text, search, repl, want);
        ASSERT_NE(how, ReplaceAllEnd::TooLarge) << text << " " << search << " " << repl;
        if (how == ReplaceAllEnd::Endless) {
            ++endless;
            // The plain loop only backs the verdict up to its limits. Where it gives up on an
            // input the function did not call endless, there is no result to compare and the case
            // goes uncounted.
            ASSERT_FALSE(ends) << text << " " << search << " " << repl << " ends as " << want;
        } else if (ends) {
            ++ended;
            ASSERT_EQ(got, want) << text << " " << search << " " << repl;
        }
    }
    // Both kinds were met.
    EXPECT_GT(ended, 1000);
    EXPECT_GT(endless, 1000);
}

TEST(StrUtyTest, ReplaceAllRecognisesEndlessInputsAndGivesOnePass) {
    struct Case {
        std::string text, search, repl, out;
    } cases[] = {
        {"aab", "ab", "bbaa", "abbaa"},                       // rebuilds the search text at its edges
        {"xabx", "ab", "aab", "xaabx"},                       // the replacement holds the search text
        {"ba", "ba", "bbaa", "bbaa"},                         // ... across the edges
        {std::string(12287, 'a') + "b", "ab", "bbaa", std::string(12286, 'a') + "bbaa"},  // 12 KB
    };
    for (const Case& c : cases) {
        ReplaceAllEnd how;
        // Only the start of the text goes into a failure message, as one row is 12 KB long.
        EXPECT_EQ(StrUty_ReplaceAll(c.text, c.search, c.repl, how), c.out) << c.text.substr(0, 20);
        EXPECT_EQ(how, ReplaceAllEnd::Endless) << c.text.substr(0, 20);
    }
    // A text that ends only far past the size limit counts as too large: one pass too.
    ReplaceAllEnd how;
    // Each of the 30 a's doubles the b's, so the full result would hold 2^30 of them, about 1 GB.
    EXPECT_EQ(StrUty_ReplaceAll(std::string(30, 'a') + "b", "ab", "bba", how), std::string(29, 'a') + "bba");
    EXPECT_EQ(how, ReplaceAllEnd::TooLarge);
}

TEST(StrUtyTest, DosFileNames) {
    struct Case {
        const char* name;
        bool dos;
    } cases[] = {
        {"ABCDEFGH.TXT", true}, {"ABCDEFGHI.TXT", false}, {"A.B.C", false},  {"A B.TXT", false},
        {"ABCDEFGH", true},     {"ABCDEFGHI", false},     {"a-b_c+d.n", true}, {"A.TEXT", false},
        {"", false},            {".TXT", true},           {"ÄB.TXT", false},
    };
    // The limits are eight characters before the dot and three after, with one dot at most. An
    // empty part before the dot passes, an entirely empty name does not.
    for (const auto& c : cases) EXPECT_EQ(StrUty_IsDosFileName(c.name), c.dos) << c.name;
}

}  // namespace
}  // namespace qel::foundation
