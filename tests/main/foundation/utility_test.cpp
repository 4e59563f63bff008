// Screen and string utilities.
#include "foundation/scruty.h"
#include "foundation/struty.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace qel::foundation {
namespace {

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
        std::string text = c.text;
        EXPECT_EQ(ScrUty_GetNextToken(text, c.sep), c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(ScrUtyTest, SizesTimesAndFlags) {
    EXPECT_EQ(ScrUty_CalcFileSize(1, 0), 4294967296LL);
    EXPECT_EQ(ScrUty_CalcFileSize(0, 0xFFFFFFFFu), 4294967295LL);
    EXPECT_EQ(ScrUty_CalcFileSize(1, 0x40000000u), 5368709120LL);
    EXPECT_EQ(ScrUty_BoolToInt(-1), 1);
    EXPECT_EQ(ScrUty_BoolToInt(0), 0);
    EXPECT_EQ(ScrUty_BoolToInt(7), 1);

    qel::test::ScopedEnv tz("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(ScrUty_FileTimeToDate(0), (ScrDate{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(ScrUty_FileTimeToDate(1767323045), (ScrDate{2026, 1, 2, 3, 4, 5}));
}

class ActualPathTest : public qel::test::QelEnvTest {};

TEST_F(ActualPathTest, TakesTheDisksLetterCase) {
    namespace fs = std::filesystem;
    const std::string w = work();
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
        std::string text = c.text, err = "old";
        EXPECT_EQ(StrUty_Get_NextKey2(text, ",", err), c.field) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
        EXPECT_EQ(err, "");
    }
}

TEST(StrUtyTest, SharpKeysSplitAndReplace) {
    std::string t = "Setting:# CNC:#";
    StrUty_ReplaceSharp(t, "A");
    StrUty_ReplaceSharp(t, "B#");
    EXPECT_EQ(t, "Setting:A CNC:B#");
    std::string none = "plain";
    StrUty_ReplaceSharp(none, "x");
    EXPECT_EQ(none, "plain");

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
        std::vector<std::string> parts{"stale"};
        EXPECT_EQ(StrUty_SplitByChars(s.text, parts, "()"), static_cast<int16_t>(s.parts.size())) << s.text;
        EXPECT_EQ(parts, s.parts) << s.text;
    }

    EXPECT_EQ(StrUty_ReplaceChar("a\\b\\c", "\\", "/"), "a/b/c");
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
    for (const auto& a : alls) EXPECT_EQ(StrUty_ReplaceAll(a.text, a.search, a.repl), a.out) << a.text;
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
    for (const auto& c : cases) EXPECT_EQ(StrUty_IsDosFileName(c.name), c.dos) << c.name;
}

}  // namespace
}  // namespace qel::foundation
