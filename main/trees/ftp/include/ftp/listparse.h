#pragma once
// Listing lines in the Unix ("ls -l") and DOS forms, and the name patterns of a find.
#include "ftp/ftptypes.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qel::ftp {

enum class ListLine {
    Entry,    // out holds the entry
    Ignored,  // a line that carries no entry ("total 12", empty)
    Unknown,  // neither form
};

// How the lines of a listing end.
enum class LineEnd { CrLf, Lf, LfCr, Cr };

// The line end of a listing: the form (CR LF, LF CR, LF or CR, read as they stand, the
// two-byte ones first) that most of its line ends before an entry line, or at its end, have;
// on a tie CR LF, then LF, LF CR, CR. Where none stands before an entry, every line end
// counts; LF where there is none. A name that ends in or holds a CR or LF, which one line
// alone cannot tell from a line end, is told by the listing's.
LineEnd lineEndOf(std::string_view listing, const FtpTime& now);

// The lines of a listing, each without the listing's line end. A CR or LF that is no part of
// one stays in its line.
class ListingLines {
public:
    ListingLines(std::string_view listing, LineEnd end);
    // The next line; false after the last one.
    bool next(std::string_view& line);
    // Whether the line last given ended in the line end (not with the listing).
    bool ended() const { return ended_; }

private:
    std::string_view listing_;
    std::string_view end_;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

// The entries of a listing, given as the server sent it, and the parts that carry none. Its
// lines end in the listing's line end (lineEndOf); a CR or LF inside a line cuts it into
// parts. A part that is an entry line starts an entry, so no entry is ever taken for the name
// before it, whatever line ends a server mixes; the other parts are the rest of the name
// before them, joined by the CR or LF between (a name that holds a line break, which then
// fails on its own instead of naming another file). Blank parts go to the name only where
// more of it follows or its line ends: a CR or LF just before an entry line is a line end.
// Where the line end is one byte (LF, CR), a name may hold it too: a line that carries no
// entry after an entry's line is the rest of its name, unless the server ended that line in CR
// LF among LF ones (a line of its own). An entry line that ends where its name would start
// takes the rest of its name the same way. An empty line, or one of blanks, CRs and LFs only,
// is never part of a name, nor is a "total" line.
//
// Where a listing mixes LF and CR LF, the CR before an LF may end a name or its line: in a
// listing read in LF, a name that ends in that CR is also read without it; in one read in CR
// LF with an LF before an entry line (or at its end), a name that ends at a CR LF is also read
// with the CR, and one that ends in the LF before the line's end without it, while the LF that
// ends the listing ends its last line. The entry gives the listing's reading; otherReading()
// the other one, which the caller tells apart. A row whose line end leaves one reading has
// none, whatever other rows are.
class ListingReader {
public:
    ListingReader(std::string_view listing, const FtpTime& now);
    // The next entry (ListLine::Entry, in entry) or part of a line that carries none
    // (ListLine::Unknown, in line); false after the last one.
    bool next(ListLine& kind, FindData& entry, std::string_view& line);
    // The other reading of the name of the entry last given, where the listing leaves it open.
    const std::optional<std::string>& otherReading() const { return other_; }

private:
    struct Found {
        ListLine kind = ListLine::Unknown;
        FindData entry;
        std::string_view line;
        std::optional<std::string> other;
    };
    // An entry whose name may go on.
    struct Open {
        FindData entry;
        std::string_view header;  // an entry line without its name: the line, until a name comes
        bool named = true;
        std::optional<std::string> other;
    };
    bool readLine();
    void take(std::string_view part, std::string_view before);
    void close();
    // The other reading of the open entry's name, now that its line has ended.
    void otherAtLineEnd(std::string_view line);

    FtpTime now_;
    LineEnd end_;
    ListingLines lines_;
    bool lfToo_ = false;  // read in CR LF, though an LF alone ends a line before an entry line
    std::optional<std::string> other_;
    std::optional<Open> open_;
    std::string glue_;  // line breaks and blank parts after the open entry, not yet its name's
    std::deque<Found> found_;
};

// Parses one line (without its line end: a CR or LF in it belongs to the name). now is the server's present time: a Unix line
// without a year takes the latest year in which the date is not more than a day ahead of it.
ListLine parseListLine(std::string_view line, const FtpTime& now, FindData& out);

// True when name matches pattern: "*" any run of bytes, "?" any one byte, else exactly.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace qel::ftp
