// Listing lines, server replies, server paths and the name guard, without a server.
#include "foundation/ncprog.h"
#include "ftp/ftppath.h"
#include "ftp/listparse.h"
#include "ftp/replycollector.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qel::ftp {
namespace {

const FtpTime kNow{2024, 1, 10, 12, 0, 0};

TEST(ListParse, UnixAndDosLines) {
    struct Case {
        const char* line;
        const char* name;
        uint32_t attributes;
        int64_t size;
        FtpTime time;
    } cases[] = {
        {"-rw-r--r--   1 owner    group        1234 Mar 05  2021 O0001.NC", "O0001.NC", kAttrNormal, 1234,
         {2021, 3, 5, 0, 0, 0}},
        {"drwxr-xr-x   2 owner    group        4096 Jan 09 08:15 PROG", "PROG", kAttrDirectory, 4096,
         {2024, 1, 9, 8, 15, 0}},
        // Blanks inside and after the first one belong to the name.
        {"-rw-r--r--   1 owner    group          10 Jan 09 08:15 my  program.nc", "my  program.nc", kAttrNormal,
         10, {2024, 1, 9, 8, 15, 0}},
        {"lrwxrwxrwx   1 owner    group           7 Jan 09 08:15 latest -> O0001.NC", "latest", kAttrNormal, 7,
         {2024, 1, 9, 8, 15, 0}},
        // A server without a group column.
        {"-rw-r--r-- 1 owner 99 Feb 01 2020 short.nc", "short.nc", kAttrNormal, 99, {2020, 2, 1, 0, 0, 0}},
        // 5 GiB does not fit 32 bits.
        {"-rw-r--r--   1 owner    group  5368709120 Jan 02  2023 big.bin", "big.bin", kAttrNormal,
         5368709120LL, {2023, 1, 2, 0, 0, 0}},
        {"01-15-24  09:30AM       <DIR>          My Folder", "My Folder", kAttrDirectory, 0, {2024, 1, 15, 9, 30, 0}},
        {"01-15-24  12:05AM                 1234 midnight.nc", "midnight.nc", kAttrNormal, 1234,
         {2024, 1, 15, 0, 5, 0}},
        {"12-31-99  12:59PM           5368709120 noon.bin", "noon.bin", kAttrNormal, 5368709120LL,
         {1999, 12, 31, 12, 59, 0}},
        {"02-29-2024  21:30                   7 leap.nc", "leap.nc", kAttrNormal, 7, {2024, 2, 29, 21, 30, 0}},
    };
    for (const Case& c : cases) {
        FindData e;
        ASSERT_EQ(parseListLine(c.line, kNow, e), ListLine::Entry) << c.line;
        EXPECT_EQ(e.name, c.name) << c.line;
        EXPECT_EQ(e.attributes, c.attributes) << c.line;
        EXPECT_EQ(e.size, c.size) << c.line;
        EXPECT_EQ(e.lastWriteTime, c.time) << c.line;
        EXPECT_EQ(e.creationTime, c.time) << c.line;
        EXPECT_EQ(e.lastAccessTime, c.time) << c.line;
    }
}

TEST(ListParse, ListingLinesEndAtEachLfWithTheCrBeforeIt) {
    struct Case {
        std::string_view listing;
        std::vector<std::string_view> lines;
        std::vector<bool> crlf;  // each line ended in CR LF
    } cases[] = {
        {"", {}, {}},
        {"a\r\nb\r\n", {"a", "b"}, {true, true}},
        {"a\nb\n", {"a", "b"}, {false, false}},
        {"a\nb\r", {"a", "b\r"}, {false, false}},
        {"a\r\n\r\nb", {"a", "", "b"}, {true, true, false}},
        // A CR elsewhere is the line's; an LF alone ends a line among CR LF line ends too.
        {"a\r\nB\nC\r\nD\r\r\n\rE\r\n", {"a", "B", "C", "D\r", "\rE"}, {true, false, true, true, true}},
        // Mixed line ends: each line reads as itself.
        {"a\nb\r\nc\n", {"a", "b", "c"}, {false, true, false}},
        {"a\n\r\nb\n", {"a", "", "b"}, {false, true, false}},
        {"a\r\nb\nc\n", {"a", "b", "c"}, {true, false, false}},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> got;
        std::vector<bool> crlf;
        ListingLines lines(c.listing);
        for (std::string_view line; lines.next(line);) {
            got.push_back(line);
            crlf.push_back(lines.endedInCrLf());
        }
        EXPECT_EQ(got, c.lines) << testing::PrintToString(std::string(c.listing));
        EXPECT_EQ(crlf, c.crlf) << testing::PrintToString(std::string(c.listing));
    }
    // The parser takes the line as it stands: a CR at its end is the name's.
    FindData e;
    ASSERT_EQ(parseListLine("drwxr-xr-x   1 owner    group           0 Jan 01  2020 EF\r", kNow, e),
              ListLine::Entry);
    EXPECT_EQ(e.name, "EF\r");
}

struct ReaderCase {
    const char* what;
    std::string listing;
    std::vector<std::string> names;
    std::vector<std::string> unknown;
};

void expectRead(const ReaderCase& c) {
    SCOPED_TRACE(c.what);
    ListingReader reader(c.listing, kNow);
    std::vector<std::string> names, unknown;
    ListLine kind;
    FindData e;
    for (std::string_view line; reader.next(kind, e, line);) {
        if (kind == ListLine::Entry)
            names.push_back(e.name);
        else
            unknown.emplace_back(line);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(unknown, c.unknown);
}

const std::string kDir = "drwxr-xr-x   1 owner    group           0 Jan 01  2020 ";
const std::string kFile = "-rw-r--r--   1 owner    group           3 Jan 01  2020 ";
const std::string kDosFile = "01-15-24  09:30AM                    3 ";

TEST(ListParse, ANameWithALineBreakIsNeverTakenForThePartBeforeIt) {
    // Listings as the server sends them.
    const std::string& d = kDir;
    const std::string& f = kFile;
    const ReaderCase cases[] = {
        {"a LF inside, LF line ends",
         "total 2\n" + d + "AB\nCD\n" + f + "P.NC\n",
         {"AB\nCD", "P.NC"},
         {}},
        {"a line break first, LF line ends", d + "\nX\n" + f + "P.NC\n", {"\nX", "P.NC"}, {}},
        {"the last entry, LF line ends", f + "P.NC\n" + d + "A\nB", {"P.NC", "A\nB"}, {}},
        {"a line that belongs to no entry", "garbage\n" + f + "P.NC\n" + d, {"P.NC"}, {"garbage", d}},
        {"CR LF line ends keep CR and LF",
         d + "AB\nCD\r\n" + f + "KL\r\r\n\r\n" + f + "P.NC\r\n",
         {"AB\nCD", "KL\r", "P.NC"},
         {}},
        {"CR LF line ends, a line break first and a CR last",
         d + "\nX\r\n" + f + "\r\r\n" + f + "Y\r\r\n",
         {"\nX", "\r", "Y\r"},
         {}},
    };
    for (const ReaderCase& c : cases) expectRead(c);
}

// One line's end decides nothing for the others: a listing of LF lines with one CR LF among
// them (a name that ends in CR, a line of a lone CR, a first line in CR LF) and one of CR LF
// lines with one LF alone give every plain name. The name that ended in CR loses it there.
TEST(ListParse, MixedLineEndsReadAsTheirLines) {
    const std::string& f = kFile;
    const std::string& dos = kDosFile;
    const std::vector<std::string> all = {"a.nc", "b.nc", "c.nc"};
    const ReaderCase cases[] = {
        {"LF, a name that ends in CR", f + "a.nc\n" + f + "b.nc\r\n" + f + "c.nc\n", all, {}},
        {"LF, a line of a lone CR", f + "a.nc\n\r\n" + f + "b.nc\n" + f + "c.nc\n", all, {}},
        {"LF, the first line in CR LF", f + "a.nc\r\n" + f + "b.nc\n" + f + "c.nc\n", all, {}},
        {"LF, the last line in CR LF", f + "a.nc\n" + f + "b.nc\n" + f + "c.nc\r\n", all, {}},
        {"CR LF, one line in LF", f + "a.nc\r\n" + f + "b.nc\n" + f + "c.nc\r\n", all, {}},
        {"DOS, LF with a CR LF", dos + "a.nc\n" + dos + "b.nc\r\n" + dos + "c.nc\n", all, {}},
        // After an LF alone a name goes on, up to the line in CR LF; a line in CR LF ends its
        // entry, so the lines that carry none after it stay lines of their own.
        {"LF, a name with a line break before a CR LF",
         f + "a.nc\n" + f + "G\nH\r\n" + f + "c.nc\n",
         {"a.nc", "G\nH", "c.nc"},
         {}},
        {"a line after a CR LF is no part of a name",
         f + "a.nc\r\ngarbage\n" + f + "c.nc\n",
         {"a.nc", "c.nc"},
         {"garbage"}},
        {"the rest of a name ends at its CR LF",
         f + "a.nc\nrest\r\ngarbage\n" + f + "c.nc\n",
         {"a.nc\nrest", "c.nc"},
         {"garbage"}},
    };
    for (const ReaderCase& c : cases) expectRead(c);
}

TEST(ListParse, ABlankLineIsNeverPartOfAName) {
    const std::string& f = kFile;
    const std::string& dos = kDosFile;
    const ReaderCase cases[] = {
        {"LF, a blank line between", f + "A.NC\n\n" + f + "B.NC\n", {"A.NC", "B.NC"}, {}},
        {"LF, an extra line end at the end", f + "A.NC\n" + f + "B.NC\n\n", {"A.NC", "B.NC"}, {}},
        {"LF, a line of blanks", f + "A.NC\n \t  \n" + f + "B.NC\n   ", {"A.NC", "B.NC"}, {}},
        {"CR LF, a blank line between and at the end",
         f + "A.NC\r\n\r\n" + f + "B.NC\r\n\r\n",
         {"A.NC", "B.NC"},
         {}},
        {"CR LF, a line of blanks", f + "A.NC\r\n    \r\n" + f + "B.NC\r\n", {"A.NC", "B.NC"}, {}},
        {"DOS, CR LF", dos + "A.NC\r\n\r\n" + dos + "B.NC\r\n\r\n", {"A.NC", "B.NC"}, {}},
        {"DOS, LF", dos + "A.NC\n\n" + dos + "B.NC\n \n", {"A.NC", "B.NC"}, {}},
        // What follows a blank line is a line of its own.
        {"LF, a blank line inside what could be a name", f + "A\n\nB\n", {"A"}, {"B"}},
    };
    for (const ReaderCase& c : cases) expectRead(c);
}

TEST(ListParse, LinesWithoutAnEntry) {
    FindData e;
    for (const char* line : {"total 12", "", "   "}) EXPECT_EQ(parseListLine(line, kNow, e), ListLine::Ignored) << line;
    for (const char* line : {"this is no listing line", "-rw-r--r-- 1 owner group 12 Foo 01 2020 x",
                             "-rw-r--r-- 1 owner group 12 Jan 32 2020 x", "-rw-r--r-- 1 owner group 12 Jan 01 2020",
                             "13-01-24  09:30AM  12 x", "01-15-24  13:30PM  12 x", "01-15-24  09:30AM  many x"})
        EXPECT_EQ(parseListLine(line, kNow, e), ListLine::Unknown) << line;
}

TEST(ListParse, DateWithoutYearTakesTheLatestYearNotMoreThanADayAhead) {
    struct Case {
        FtpTime now;
        const char* date;
        int32_t year;
    } cases[] = {
        {kNow, "Jan 11 10:00", 2024},                // within the day ahead
        {kNow, "Jan 11 12:01", 2023},                // just beyond it
        {kNow, "Dec 31 23:59", 2023},
        {{2023, 12, 31, 20, 0, 0}, "Jan 01 08:00", 2024},  // across the new year
        {{2025, 3, 1, 0, 0, 0}, "Feb 29 10:00", 2024},     // the latest year that has the day
    };
    for (const Case& c : cases) {
        FindData e;
        const std::string line = std::string("-rw-r--r--   1 o g 1 ") + c.date + " f";
        ASSERT_EQ(parseListLine(line, c.now, e), ListLine::Entry) << c.date;
        EXPECT_EQ(e.lastWriteTime.year, c.year) << c.date;
    }
}

TEST(ListParse, Patterns) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"O0001.NC", "*", true},      {"O0001.NC", "O*.NC", true},  {"O0001.NC", "O000?.NC", true},
        {"O0001.NC", "o0001.nc", false}, {"O0001.NC", "O0001.NC", true}, {"O0001.NC", "O0001", false},
        {"", "*", true},              {"abc", "a*b*c*", true},      {"abd", "a*c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(Replies, SingleAndMultiLineRepliesInPieces) {
    ReplyCollector r;
    r.feed("220 ready\r\n");
    EXPECT_EQ(r.last(), "220 ready");
    EXPECT_EQ(r.lastCode(), 220);
    // A multi-line reply, delivered in pieces, with a line that carries no code.
    r.feed("230-Welcome\r\n  plain line\r\n230-");
    EXPECT_EQ(r.last(), "220 ready");
    r.feed("more\r\n230 done\r\n");
    EXPECT_EQ(r.last(), "230-Welcome\r\n  plain line\r\n230-more\r\n230 done");
    EXPECT_EQ(r.previous(), "220 ready");
    EXPECT_EQ(r.count(), 2u);
    // A line of another code does not end it.
    r.feed("211-Status\r\n200 inner\r\n211 End\r\n");
    EXPECT_EQ(r.last(), "211-Status\r\n200 inner\r\n211 End");
    r.reset();
    EXPECT_EQ(r.last(), "");
    EXPECT_EQ(r.count(), 0u);
}

TEST(Replies, LongRepliesAreKeptUpTo4KBOnACharacterBoundary) {
    ReplyCollector r;
    std::string banner = "220-";
    while (banner.size() < 300) banner += "banner text ";
    r.feed(banner + "\r\n220 ready\r\n");
    EXPECT_EQ(r.last(), banner + "\r\n220 ready");

    // "é" is two bytes: the cut never ends inside one.
    std::string line = "250-x";
    for (int i = 0; i < 3000; ++i) line += "\xC3\xA9";
    r.feed(line + "\r\n250 end\r\n");
    EXPECT_LE(r.last().size(), ReplyCollector::kMaxReply);
    EXPECT_GE(r.last().size(), ReplyCollector::kMaxReply - 1);
    EXPECT_EQ(r.last().substr(0, 5), "250-x");
    EXPECT_EQ(r.last().back(), '\xA9');
    EXPECT_EQ(r.lastCode(), 250);
}

TEST(ServerPaths, JoinEncodeAndQuotedReplies) {
    EXPECT_EQ(absolutePath("/a", "b"), "/a/b");
    EXPECT_EQ(absolutePath("/a/", "b"), "/a/b");
    EXPECT_EQ(absolutePath("/a", "/c"), "/c");
    EXPECT_EQ(absolutePath("/a", ""), "/a");
    EXPECT_EQ(encodeUrlPath("/"), "%2F");
    EXPECT_EQ(encodeUrlPath("/a b/x%;type=a?#"), "%2Fa%20b/x%25%3Btype%3Da%3F%23");
    EXPECT_EQ(encodeUrlPath("/\xE3\x81\x82"), "%2F%E3%81%82");
    EXPECT_EQ(quotedPath("257 \"/a \"\"b\"\"\" is the current directory."), "/a \"b\"");
    EXPECT_EQ(quotedPath("257 \"/\""), "/");
    EXPECT_EQ(quotedPath("257 no quotes"), "");
    EXPECT_EQ(quotedPath("257 \"/unclosed"), "");
    EXPECT_TRUE(hasLineBreak("a\r\nb"));
    EXPECT_TRUE(hasLineBreak(std::string("a\0b", 3)));
    EXPECT_FALSE(hasLineBreak("a b\t"));
}

TEST(NameGuard, PlainNames) {
    using foundation::isPlainName;
    EXPECT_TRUE(isPlainName("O0001.NC"));
    EXPECT_TRUE(isPlainName("my program \xE3\x81\x82.nc"));
    EXPECT_TRUE(isPlainName("..."));
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                    std::string("a\\b"), std::string("a\0b", 3), std::string("a\x1b[1m"),
                                    std::string("a\rb"), std::string("x\x7f")})
        EXPECT_FALSE(isPlainName(name)) << name;
}

}  // namespace
}  // namespace qel::ftp
