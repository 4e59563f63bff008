// Listing lines, server replies and what a call leaves on its connection, what a failed store may
// have made, server paths, the name guard and the text type's line ends, without a server.
#include "foundation/ncprog.h"
#include "ftp/ftppath.h"
#include "ftp/ftpsession.h"
#include "ftp/listparse.h"
#include "ftp/replycollector.h"
#include "ftp/replytail.h"
#include "ftp/textlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// The line end most line ends before an entry line (or at the end) have decides; a CR or LF
// that is no part of it stays in its line.
TEST(ListParse, AListingsLinesEndAsMostOfItsEntryLinesDo) {
    const std::string f = "-rw-r--r--   1 owner    group           3 Jan 01  2020 ";
    struct Case {
        const char* what;
        std::string listing;
        LineEnd end;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", LineEnd::Lf, {}},
        {"CR LF", "a\r\nb\r\n", LineEnd::CrLf, {"a", "b"}},
        {"LF", "a\nb\n", LineEnd::Lf, {"a", "b"}},
        {"LF CR, a blank line", "a\n\r\n\rb\n\r", LineEnd::LfCr, {"a", "", "b"}},
        {"CR, no end after the last", "a\rb", LineEnd::Cr, {"a", "b"}},
        {"LF, one line ends in CR LF: its CR stays", f + "a\n" + f + "b\r\n" + f + "c\n", LineEnd::Lf,
         {f + "a", f + "b\r", f + "c"}},
        {"LF, a line begins with CR", f + "a\n\r" + f + "b\n" + f + "c\n", LineEnd::Lf,
         {f + "a", "\r" + f + "b", f + "c"}},
        {"CR LF, one line ends in LF: it stays", f + "a\r\n" + f + "b\n" + f + "c\r\n", LineEnd::CrLf,
         {f + "a", f + "b\n" + f + "c"}},
        // Breaks inside names are more than the line ends, but stand before no entry line.
        {"CR LF, a name with three LFs", f + "X\nY\nZ\nW\r\n" + f + "b\r\n", LineEnd::CrLf,
         {f + "X\nY\nZ\nW", f + "b"}},
        {"a tie: CR LF", f + "a\r\n" + f + "b\n", LineEnd::CrLf, {f + "a", f + "b\n"}},
        {"no entry line and no end: every line end counts", "x\ry\rz", LineEnd::Cr, {"x", "y", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lineEndOf(c.listing, kNow), c.end);
        std::vector<std::string> got;
        ListingLines lines(c.listing, c.end);
        for (std::string_view line; lines.next(line);) got.emplace_back(line);
        EXPECT_EQ(got, c.lines);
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

// Whatever line ends a listing has, and mixes, every plain name is read; a name that ends in
// or holds a CR or LF is read with it, so it fails on its own and never names another file.
TEST(ListParse, EveryPlainNameIsReadWhateverTheLineEnds) {
    const std::string& f = kFile;
    const std::string& dos = kDosFile;
    const std::vector<std::string> all = {"a.nc", "b.nc", "c.nc"};
    const ReaderCase cases[] = {
        {"LF", f + "a.nc\n" + f + "b.nc\n" + f + "c.nc\n", all, {}},
        {"LF CR", f + "a.nc\n\r" + f + "b.nc\n\r" + f + "c.nc\n\r", all, {}},
        {"CR", f + "a.nc\r" + f + "b.nc\r" + f + "c.nc\r", all, {}},
        {"DOS, LF CR", dos + "a.nc\n\r" + dos + "b.nc\n\r" + dos + "c.nc\n\r", all, {}},
        {"DOS, CR", dos + "a.nc\r" + dos + "b.nc\r" + dos + "c.nc\r", all, {}},
        // One line's end among others decides nothing for the listing.
        {"LF, a line of a lone CR", f + "a.nc\n\r\n" + f + "b.nc\n" + f + "c.nc\n", all, {}},
        {"LF, one line begins with CR", f + "a.nc\n\r" + f + "b.nc\n" + f + "c.nc\n", all, {}},
        {"CR LF, one line in LF", f + "a.nc\r\n" + f + "b.nc\n" + f + "c.nc\r\n", all, {}},
        // In an LF listing a CR before the LF is the name's, wherever the line is.
        {"LF, a name that ends in CR beside the plain one",
         f + "a.nc\n" + f + "b.nc\r\n" + f + "b.nc\n" + f + "c.nc\n",
         {"a.nc", "b.nc\r", "b.nc", "c.nc"},
         {}},
        {"LF, the first line in CR LF", f + "a.nc\r\n" + f + "b.nc\n" + f + "c.nc\n",
         {"a.nc\r", "b.nc", "c.nc"}, {}},
        {"LF, the last line in CR LF", f + "a.nc\n" + f + "b.nc\n" + f + "c.nc\r\n",
         {"a.nc", "b.nc", "c.nc\r"}, {}},
        {"DOS, LF with a CR LF", dos + "a.nc\n" + dos + "b.nc\r\n" + dos + "c.nc\n",
         {"a.nc", "b.nc\r", "c.nc"}, {}},
        {"LF CR, a name that ends in CR and one that holds an LF",
         f + "a.nc\n\r" + f + "b.nc\r\n\r" + f + "G\nH\n\r" + f + "c.nc\n\r",
         {"a.nc", "b.nc\r", "G\nH", "c.nc"},
         {}},
        {"CR, a name that holds an LF, a blank line",
         f + "a.nc\r" + f + "G\nH\r\r" + f + "c.nc\r",
         {"a.nc", "G\nH", "c.nc"},
         {}},
        // A line that carries no entry goes on the name before it where the line end is one
        // byte; after a CR LF it is a line of its own.
        {"LF, the rest of a name", f + "a.nc\n" + f + "G\nH\n" + f + "c.nc\n",
         {"a.nc", "G\nH", "c.nc"}, {}},
        {"LF, a line that begins with CR and carries no entry", f + "a.nc\n\rX\n" + f + "c.nc\n",
         {"a.nc\n\rX", "c.nc"}, {}},
        {"LF, a line after a name that ends in CR", f + "a.nc\r\ngarbage\n" + f + "c.nc\n",
         {"a.nc\r\ngarbage", "c.nc"}, {}},
        {"CR LF, a line after a CR LF is no part of a name",
         f + "a.nc\r\ngarbage\r\n" + f + "c.nc\r\n",
         {"a.nc", "c.nc"},
         {"garbage"}},
        {"CR LF, names with more LFs than the listing has lines",
         f + "X\nY\nZ\nW\r\n" + f + "b.nc\r\n",
         {"X\nY\nZ\nW", "b.nc"},
         {}},
    };
    for (const ReaderCase& c : cases) expectRead(c);
}

// Where LF and CR LF are mixed, the CR before an LF may end the name or its line: the reader
// gives the listing's reading of such a name and the other one; a name it tells has none. A
// row whose line end leaves one reading is read that way, whatever the rows and lines around it.
TEST(ListParse, ANameTheListingLeavesOpenComesWithItsOtherReading) {
    const std::string& f = kFile;
    const std::string& dos = kDosFile;
    using Rows = std::vector<std::pair<std::string, std::optional<std::string>>>;
    const std::nullopt_t told = std::nullopt;
    struct Case {
        const char* what;
        std::string listing;
        Rows rows;
        std::vector<std::string> unknown = {};  // lines that carry no entry
    } cases[] = {
        {"LF, then CR LF at the end",
         f + "a.nc\n" + f + "a.nc\r\n",
         {{"a.nc", told}, {"a.nc", "a.nc\r"}}},
        {"CR LF rows before LF ones",
         f + "a.nc\r\n" + f + "b.nc\r\n" + f + "c.nc\r\n" + f + "a.nc\n" + f + "b.nc\n",
         {{"a.nc", "a.nc\r"},
          {"b.nc", "b.nc\r"},
          {"c.nc", "c.nc\r"},
          {"a.nc", told},
          {"b.nc", told}}},
        {"LF rows around CR LF ones",
         f + "a.nc\n" + f + "b.nc\r\n" + f + "c.nc\r\n" + f + "d.nc\n",
         {{"a.nc", told}, {"b.nc", "b.nc\r"}, {"c.nc", "c.nc\r"}, {"d.nc", told}}},
        {"LF, the first row in CR LF",
         f + "a.nc\r\n" + f + "b.nc\n" + f + "c.nc\n",
         {{"a.nc\r", "a.nc"}, {"b.nc", told}, {"c.nc", told}}},
        {"DOS, LF, one row in CR LF",
         dos + "a.nc\n" + dos + "b.nc\r\n" + dos + "c.nc\n",
         {{"a.nc", told}, {"b.nc\r", "b.nc"}, {"c.nc", told}}},
        // Told by the listing alone.
        {"CR LF throughout", f + "a.nc\r\n" + f + "b.nc\r\n", {{"a.nc", told}, {"b.nc", told}}},
        {"LF throughout", f + "a.nc\n" + f + "b.nc\n", {{"a.nc", told}, {"b.nc", told}}},
        {"LF, a name that goes on past its CR LF",
         f + "a.nc\r\ngarbage\n" + f + "c.nc\n",
         {{"a.nc\r\ngarbage", told}, {"c.nc", told}}},
        {"LF CR, a name that ends in CR",
         f + "a.nc\n\r" + f + "b.nc\r\n\r" + f + "c.nc\n\r",
         {{"a.nc", told}, {"b.nc\r", told}, {"c.nc", told}}},
        // The LF that ends a listing read in CR LF ends its last line; a row before a CR LF
        // may still end in CR, ended by an LF as the last row is.
        {"CR LF, the listing ends in LF",
         f + "a.nc\r\n" + f + "b.nc\n",
         {{"a.nc", "a.nc\r"}, {"b.nc", told}}},
        {"CR LF, the listing ends in two LFs",
         f + "a.nc\r\n" + f + "b.nc\r\n" + f + "c.nc\n\n",
         {{"a.nc", "a.nc\r"}, {"b.nc", "b.nc\r"}, {"c.nc", told}}},
        {"CR LF, a name with an LF in the last line, which ends in LF",
         f + "a.nc\r\n" + f + "b.nc\r\n" + f + "G\nH\n",
         {{"a.nc", "a.nc\r"}, {"b.nc", "b.nc\r"}, {"G\nH", told}}},
        // A line the server ended in CR LF among LF ones is a line of its own, never the rest
        // of the name before it.
        {"LF, a line that is no entry in CR LF after an entry",
         f + "a.nc\n" + "no entry\r\n" + f + "b.nc\n" + f + "c.nc\n",
         {{"a.nc", told}, {"b.nc", told}, {"c.nc", told}},
         {"no entry"}},
        {"LF, the part after a name's LF in CR LF",
         f + "a.nc\n" + f + "G\nH\r\n" + f + "c.nc\n",
         {{"a.nc", told}, {"G", told}, {"c.nc", told}},
         {"H"}},
        {"LF, an entry in CR LF, then a line that is no entry in CR LF",
         f + "a.nc\r\n" + "no entry\r\n" + f + "b.nc\n" + f + "c.nc\n" + f + "d.nc\n",
         {{"a.nc\r", "a.nc"}, {"b.nc", told}, {"c.nc", told}, {"d.nc", told}},
         {"no entry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingReader reader(c.listing, kNow);
        Rows rows;
        std::vector<std::string> unknown;
        ListLine kind;
        FindData e;
        for (std::string_view line; reader.next(kind, e, line);) {
            if (kind == ListLine::Entry)
                rows.emplace_back(e.name, reader.otherReading());
            else
                unknown.emplace_back(line);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(unknown, c.unknown);
    }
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
        {"LF CR, a blank line between", f + "A.NC\n\r\n\r" + f + "B.NC\n\r", {"A.NC", "B.NC"}, {}},
        {"CR, a blank line and a line of blanks", f + "A.NC\r\r" + f + "B.NC\r  \r", {"A.NC", "B.NC"}, {}},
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

// A reset starts a clean reader: a reply or a line that was under way before it is no part of the
// replies after it.
TEST(Replies, AResetForgetsALineOrAReplyInProgress) {
    for (const char* before : {"552-and more to come\r\n", "552-and more\r\n552-to", "25"}) {
        ReplyCollector r;
        r.feed(std::string("552 Quota exceeded.\r\n") + before);
        r.reset();
        r.feed("220 ready\r\n");
        EXPECT_EQ(r.last(), "220 ready") << before;
        EXPECT_EQ(r.lastCode(), 220) << before;
        EXPECT_EQ(r.count(), 1u) << before;
    }
}

// A reply is read to its final line however the bytes come: in one piece or cut anywhere, with CR LF or
// bare LF line ends, several replies in one piece. Where each reply began in the bytes is known (what
// the transfer library held is told apart from what came after), and so is a reply under way.
TEST(Replies, EachReplyIsReadToItsFinalLineWhateverThePiecesAndLineEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> replies;
        std::size_t lastStart;
    } cases[] = {
        {"a refusal and another reply",
         "552 Quota exceeded.\r\n226 Transfer complete.\r\n",
         {"552 Quota exceeded.", "226 Transfer complete."},
         21},
        {"two preliminary replies and the refusal",
         "150 a\r\n150 b\r\n552 Quota exceeded.\r\n",
         {"150 a", "150 b", "552 Quota exceeded."},
         14},
        {"bare LF line ends",
         "150 Still here.\n552 Quota exceeded.\n",
         {"150 Still here.", "552 Quota exceeded."},
         16},
        {"a multi-line refusal with LF line ends",
         "552-Quota exceeded.\n552-Nothing was saved.\n552 Ask the administrator.\n226 Done.\n",
         {"552-Quota exceeded.\r\n552-Nothing was saved.\r\n552 Ask the administrator.", "226 Done."},
         70},
        {"line ends of both kinds",
         "250-Deleted\n250 as asked.\r\n",
         {"250-Deleted\r\n250 as asked."},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A byte at a time: each reply as it ends, and where the replies end.
        ReplyCollector r;
        std::vector<std::string> read;
        std::vector<std::size_t> ends{0};
        for (const char byte : c.bytes) {
            const std::size_t before = r.count();
            r.feed(std::string_view(&byte, 1));
            if (r.count() == before) continue;
            read.push_back(r.last());
            ends.push_back(r.fed());
        }
        EXPECT_EQ(read, c.replies);
        EXPECT_EQ(r.lastStart(), c.lastStart);
        // Cut in two anywhere: a reply is under way between its ends, and the whole reads alike.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            ReplyCollector two;
            two.feed(std::string_view(c.bytes).substr(0, cut));
            EXPECT_EQ(two.midReply(), std::find(ends.begin(), ends.end(), cut) == ends.end());
            two.feed(std::string_view(c.bytes).substr(cut));
            EXPECT_EQ(two.count(), c.replies.size());
            EXPECT_EQ(two.last(), c.replies.back());
            EXPECT_EQ(two.fed(), c.bytes.size());
            EXPECT_EQ(two.lastStart(), c.lastStart);
            EXPECT_FALSE(two.midReply());
        }
    }
}

// What a call's end leaves on its control connection decides whether the connection serves the next
// call: only where nothing was read past the final reply and nothing waits. A transfer still waiting
// for its final reply reads on to it, first from what the library holds, then off the connection, and
// never off the connection once a command went out to bring a held reply up.
TEST(Replies, ACallLeavesItsConnectionToTheNextOnlyInStep) {
    using S = TailStep;
    struct Case {
        const char* what;
        ReplyTail tail;
        TailStep step;
    } cases[] = {
        {"a command's reply, nothing after it", {.lastCode = 250}, S::Keep},
        {"a transfer's 226, nothing after it",
         {.transfer = true, .taken = true, .lastCode = 226},
         S::Keep},
        {"a transfer refused at once", {.transfer = true, .lastCode = 553}, S::Keep},
        {"another reply held", {.lastCode = 250, .held = 22}, S::Drop},
        {"another reply waiting",
         {.transfer = true, .taken = true, .lastCode = 226, .waiting = 5},
         S::Drop},
        {"a reply under way", {.lastCode = 250, .midReply = true}, S::Drop},
        {"the connection ended", {.lastCode = 250, .waiting = -1}, S::Drop},
        {"a transfer taken, then refused", {.transfer = true, .taken = true, .lastCode = 552}, S::Drop},
        {"cancelled",
         {.transfer = true, .stopped = true, .taken = true, .lastCode = 150, .held = 9},
         S::Drop},
        {"the final reply held",
         {.transfer = true, .taken = true, .lastCode = 150, .held = 21},
         S::BringUpHeld},
        {"the final reply held, the library let go",
         {.transfer = true, .taken = true, .lastCode = 150, .held = 21, .libraryHolds = false},
         S::Drop},
        {"the final reply still to come", {.transfer = true, .taken = true, .lastCode = 150}, S::ReadOn},
        {"the final reply waiting",
         {.transfer = true, .taken = true, .lastCode = 150, .waiting = 21},
         S::ReadOn},
        {"read on without a final reply",
         {.transfer = true, .taken = true, .lastCode = 150, .readOn = true},
         S::Drop},
        {"read on to the final reply",
         {.transfer = true, .taken = true, .lastCode = 552, .readOn = true},
         S::Drop},
        {"brought up a preliminary reply, more held",
         {.transfer = true, .taken = true, .lastCode = 150, .held = 21, .broughtUp = true},
         S::BringUpHeld},
        {"brought up a preliminary reply, nothing more held",
         {.transfer = true, .taken = true, .lastCode = 150, .broughtUp = true},
         S::Drop},
        {"brought up the final reply",
         {.transfer = true, .taken = true, .lastCode = 226, .broughtUp = true},
         S::Drop},
        {"the connection ended before the final reply",
         {.transfer = true, .taken = true, .lastCode = 150, .waiting = -1},
         S::Drop},
    };
    for (const Case& c : cases) EXPECT_EQ(nextStep(c.tail), c.step) << c.what;
}

// Every command has one final reply, and so has the greeting of a connection opened in the call: a
// call nobody stopped that heard more, or left bytes after its last final reply, is out of step, and
// nothing it heard is its outcome. What follows a transfer the server took and then refused, or a final
// reply read on to, is the server's own and leaves the refusal standing; a stop, a lost line and a
// transfer still short of its final reply fail as they are.
TEST(Replies, ACallThatHeardMoreThanItAskedForIsOutOfStep) {
    using O = CallOutcome;
    struct Case {
        const char* what;
        ReplyTail tail;
        ReplyCount count;
        CallOutcome outcome;
    } cases[] = {
        {"a command's reply", {.lastCode = 250}, {.sent = 1, .finals = 1}, O::AsHeard},
        {"a new connection's greeting, login and command",
         {.lastCode = 250},
         {.sent = 4, .opened = 1, .finals = 5},
         O::AsHeard},
        {"a transfer's replies",
         {.transfer = true, .taken = true, .lastCode = 226},
         {.sent = 3, .finals = 3},
         O::AsHeard},
        {"one reply more than asked for", {.lastCode = 250}, {.sent = 1, .finals = 2}, O::OutOfStep},
        {"a second greeting on a new connection",
         {.lastCode = 257},
         {.sent = 4, .opened = 1, .finals = 6},
         O::OutOfStep},
        {"a greeting on a kept connection", {.lastCode = 250}, {.sent = 1, .finals = 2}, O::OutOfStep},
        {"bytes after a final reply before the last one",
         {.stopped = true, .lastCode = 230},
         {.sent = 2, .opened = 1, .finals = 3, .strayAfterFinal = true},
         O::OutOfStep},
        {"another reply held", {.lastCode = 550, .held = 10}, {.sent = 1, .finals = 1}, O::OutOfStep},
        {"another reply waiting",
         {.transfer = true, .taken = true, .lastCode = 226, .waiting = 9},
         {.sent = 2, .finals = 2},
         O::OutOfStep},
        {"a reply under way",
         {.lastCode = 250, .midReply = true},
         {.sent = 1, .finals = 1},
         O::OutOfStep},
        {"a transfer refused at once, another reply after",
         {.transfer = true, .lastCode = 553, .waiting = 9},
         {.sent = 2, .finals = 2},
         O::OutOfStep},
        {"the connection's end after the reply",
         {.lastCode = 250, .waiting = -1},
         {.sent = 1, .finals = 1},
         O::AsHeard},
        {"a transfer taken, then refused, another reply after",
         {.transfer = true, .taken = true, .lastCode = 552, .held = 24},
         {.sent = 2, .finals = 2},
         O::AsHeard},
        {"read on to a refusal, more after",
         {.transfer = true, .taken = true, .lastCode = 552, .held = 10, .readOn = true},
         {.sent = 2, .finals = 2},
         O::AsHeard},
        {"a held final reply brought up, the command's own reply waiting",
         {.transfer = true, .taken = true, .lastCode = 226, .waiting = 9, .broughtUp = true},
         {.sent = 3, .finals = 3},
         O::AsHeard},
        {"cancelled with a reply more than asked for and bytes held",
         {.stopped = true, .lastCode = 250, .held = 9},
         {.sent = 1, .finals = 2},
         O::AsHeard},
        {"a transfer still short of its final reply, bytes held",
         {.transfer = true, .taken = true, .lastCode = 150, .held = 3},
         {.sent = 2, .finals = 1},
         O::AsHeard},
        {"no reply, the connection ended", {.waiting = -1}, {.sent = 1}, O::AsHeard},
    };
    for (const Case& c : cases) EXPECT_EQ(outcomeOf(c.tail, c.count), c.outcome) << c.what;
}

// A call whose last command is sent to see the replies in step: a NOOP after a command that changes the
// server is done only where the command's reply is a success and the NOOP's a positive completion, a
// PWD only where its reply is a 257 that names a folder. A line no command asked for, taken as the
// command's reply, leaves the command's own reply (a refusal, a 350) to the NOOP, and a 5xx to a NOOP
// is no refusal of anything. A call that failed before its last command was answered (a refusal, a lost
// line, a stop) fails as it is, and a call without such a command (a put's step) goes by its reply.
TEST(Replies, ACommandSentToSeeTheRepliesInStepIsAnsweredAsItMustBe) {
    using O = CallOutcome;
    struct Case {
        const char* what;
        ReplyTail tail;
        ReplyCount count;
        CallOutcome outcome;
    } cases[] = {
        {"DELE done, NOOP 200",
         {.lastCode = 200},
         {.sent = 2, .finals = 2, .sync = Sync::Noop, .answered = true, .beforeLast = 250},
         O::AsHeard},
        {"MKD done on a new connection, NOOP 200",
         {.lastCode = 200},
         {.sent = 5, .opened = 1, .finals = 6, .sync = Sync::Noop, .answered = true, .beforeLast = 257},
         O::AsHeard},
        {"a stray 250 taken for the DELE's reply, its 550 for the NOOP's",
         {.lastCode = 550},
         {.sent = 2, .finals = 2, .sync = Sync::Noop, .answered = true, .beforeLast = 250},
         O::OutOfStep},
        {"NOOP answered 500",
         {.lastCode = 500},
         {.sent = 2, .finals = 2, .sync = Sync::Noop, .answered = true, .beforeLast = 250},
         O::OutOfStep},
        {"RNFR's 350 taken for the RNTO's reply",
         {.lastCode = 250},
         {.sent = 3, .finals = 3, .sync = Sync::Noop, .answered = true, .beforeLast = 350},
         O::OutOfStep},
        {"NOOP answered with a preliminary reply",
         {.lastCode = 150},
         {.sent = 2, .finals = 1, .sync = Sync::Noop, .answered = true, .beforeLast = 250},
         O::OutOfStep},
        {"NOOP 200, another reply waiting",
         {.lastCode = 200, .waiting = 11},
         {.sent = 2, .finals = 2, .sync = Sync::Noop, .answered = true, .beforeLast = 250},
         O::OutOfStep},
        {"DELE refused, NOOP never sent",
         {.lastCode = 550},
         {.sent = 1, .finals = 1, .sync = Sync::Noop, .beforeLast = 0},
         O::AsHeard},
        {"the line lost before the NOOP's reply",
         {.lastCode = 250, .waiting = -1},
         {.sent = 2, .finals = 1, .sync = Sync::Noop},
         O::AsHeard},
        {"cancelled after the NOOP's reply",
         {.stopped = true, .lastCode = 550},
         {.sent = 2, .finals = 2, .sync = Sync::Noop, .beforeLast = 250},
         O::AsHeard},
        {"a put's DELE, no NOOP",
         {.lastCode = 250},
         {.sent = 1, .finals = 1, .answered = true},
         O::AsHeard},
        {"PWD 257 with its folder",
         {.lastCode = 257},
         {.sent = 1, .finals = 1, .sync = Sync::Pwd, .answered = true},
         O::AsHeard},
        {"PWD answered 250 OK.",
         {.lastCode = 250},
         {.sent = 1, .finals = 1, .sync = Sync::Pwd, .answered = true},
         O::OutOfStep},
        {"PWD 257 naming no folder in quotes, as some servers answer",
         {.lastCode = 257},
         {.sent = 1, .finals = 1, .sync = Sync::Pwd, .answered = true},
         O::AsHeard},
        {"PWD answered with a quoted text and another code",
         {.lastCode = 250},
         {.sent = 1, .finals = 1, .sync = Sync::Pwd, .answered = true},
         O::OutOfStep},
        {"PWD refused", {.lastCode = 550}, {.sent = 1, .finals = 1, .sync = Sync::Pwd}, O::AsHeard},
    };
    for (const Case& c : cases) EXPECT_EQ(outcomeOf(c.tail, c.count), c.outcome) << c.what;
}

// The replies of a call are counted by the final ones (a preliminary reply is none), and what it heard
// is kept as the server's words: every reply, the earliest whole lines dropped past 4 KB.
TEST(Replies, FinalRepliesAreCountedAndWhatWasHeardIsKept) {
    ReplyCollector r;
    r.feed("220 ready\r\n150 Opening.\r\n226-Done\r\n226 Bye.\r\n");
    EXPECT_EQ(r.count(), 3u);
    EXPECT_EQ(r.finals(), 2u);
    EXPECT_EQ(r.heard(), "220 ready\r\n150 Opening.\r\n226-Done\r\n226 Bye.");
    r.reset();
    EXPECT_EQ(r.finals(), 0u);
    EXPECT_EQ(r.heard(), "");
    const std::string line = "250 " + std::string(1000, 'x');
    for (int i = 0; i < 6; ++i) r.feed(line + "\r\n");
    r.feed("550 Last.\r\n");
    EXPECT_EQ(r.finals(), 7u);
    std::string latest = line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n550 Last.";
    EXPECT_EQ(r.heard(), latest);
    EXPECT_LE(r.heard().size(), ReplyCollector::kMaxReply);
}

// A failed STOR made nothing only where it never went out or the server refused it at once; every
// road where its final reply was not read may have left its data under the name.
TEST(Replies, AFailedStoreMadeNothingOnlyWhereItWasRefusedAtOnceOrNeverSent) {
    struct Case {
        const char* what;
        uint32_t error;
        int code;
        bool taken;
        bool made;
    } cases[] = {
        {"the command lost the server before", kFtpGateShut, 0, false, false},
        {"not connected", kFtpNotConnected, 0, false, false},
        {"a name with a line break", kFtpInvalidParameter, 0, false, false},
        {"from inside the abort check", kFtpTransferInProgress, 0, false, false},
        {"refused at once", kFtpExtendedError, 553, false, false},
        {"a passing refusal at once", kFtpExtendedError, 452, false, false},
        {"refused once taken", kFtpExtendedError, 552, true, true},
        {"426 after the data", kFtpExtendedError, 426, true, true},
        {"the server closing (421)", kFtpExtendedError, 421, false, true},
        {"a final reply the reader could not place", kFtpExtendedError, 0, false, true},
        {"no final reply after the data", kFtpExtendedError, 150, true, true},
        {"the line failed", kFtpConnectionAborted, 150, true, true},
        {"the line failed before a preliminary reply", kFtpConnectionAborted, 200, false, true},
        {"a time-out", kFtpTimeout, 150, true, true},
        {"a Cancel", kFtpCancelled, 150, true, true},
        {"the PC's file could not be read", kFtpLocalIo, 150, true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(storeMayHaveMade(c.error, c.code, c.taken), c.made) << c.what;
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

// A text's wire form and the form it comes back in, whole and cut into two pieces at every
// place, between the CR and the LF of a line end too.
TEST(TextLines, EachLineEndIsOneCrLfOnTheWireAndOneLfBack) {
    struct Case {
        const char* what;
        std::string text, wire, back;
    } cases[] = {
        {"bare LF", "%\nO1\nM30\n%\n", "%\r\nO1\r\nM30\r\n%\r\n", "%\nO1\nM30\n%\n"},
        {"CR LF stays one line end", "%\r\nO1\r\n", "%\r\nO1\r\n", "%\nO1\n"},
        {"a lone CR stays, no last line end", "A\r\nB\nC\rD", "A\r\nB\r\nC\rD", "A\nB\nC\rD"},
        {"LF at the start", "\n\nA", "\r\n\r\nA", "\n\nA"},
        {"CR at the end", "A\r", "A\r", "A\r"},
        {"CR CR LF", "A\r\r\n", "A\r\r\n", "A\r\n"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textToWire(c.text), c.wire);
        EXPECT_EQ(textFromWire(c.wire), c.back);
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            TextToWire to;
            std::string wire(2 * c.text.size(), '\0');
            std::size_t n = to.convert(std::string_view(c.text).substr(0, cut), wire.data());
            n += to.convert(std::string_view(c.text).substr(cut), wire.data() + n);
            wire.resize(n);
            EXPECT_EQ(wire, c.wire) << "cut at " << cut;
        }
        for (std::size_t cut = 0; cut <= c.wire.size(); ++cut) {
            TextFromWire from;
            std::string back;
            from.convert(std::string_view(c.wire).substr(0, cut), back);
            from.convert(std::string_view(c.wire).substr(cut), back);
            from.finish(back);
            EXPECT_EQ(back, c.back) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace qel::ftp
