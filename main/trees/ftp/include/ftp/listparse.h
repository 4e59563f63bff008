#pragma once
// Listing lines in the Unix ("ls -l") and DOS forms, and the name patterns of a find.
#include "ftp/ftptypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::ftp {

enum class ListLine {
    Entry,    // out holds the entry
    Ignored,  // a line that carries no entry ("total 12", empty)
    Unknown,  // neither form
};

// The lines of a listing, each without its line end. A line ends at each LF; a CR just before
// it is the line end's (CR LF), so a listing reads as its lines whatever mix of CR LF and LF
// ends them. A CR anywhere else is the name's; a name that ends in CR loses it where its line
// ends in LF (it then names no file of the server, and fails on its own).
class ListingLines {
public:
    explicit ListingLines(std::string_view listing) : listing_(listing) {}
    // The next line; false after the last one.
    bool next(std::string_view& line);
    // Whether the line last given ended in CR LF (not in LF alone, nor with the listing).
    bool endedInCrLf() const { return crlf_; }

private:
    std::string_view listing_;
    std::size_t pos_ = 0;
    bool crlf_ = false;
};

// The entries of a listing, given as the server sent it, and the lines that carry none. A
// name that holds an LF comes as an entry line cut there and the rest of the name on lines of
// their own: the lines after an entry line that ends in LF alone and that carry none (neither
// an entry nor a "total" line) are the rest of its name, joined to it by LF, up to the first
// that ends in CR LF; an entry line that ends where its name would start takes them the same
// way. Such a name is then seen to hold a line break instead of being taken for the part
// before it. A line that ends in CR LF ends its entry, and an empty or all-blank line is never
// part of a name, so a line that carries none after either is a line of its own.
class ListingReader {
public:
    ListingReader(std::string_view listing, const FtpTime& now);
    // The next entry (ListLine::Entry, in entry) or line that carries none (ListLine::Unknown,
    // in line); false after the last one.
    bool next(ListLine& kind, FindData& entry, std::string_view& line);

private:
    struct Parsed {
        std::string_view line;
        ListLine kind = ListLine::Ignored;
        FindData entry;
        bool continues = false;  // carries no entry and is not blank: may be the rest of a name
        bool cutHeader = false;  // an entry line without its name (in entry)
        bool open = false;       // ends in LF alone: the next line may be the rest of its name
    };
    bool read(Parsed& p);
    bool peek();

    ListingLines lines_;
    FtpTime now_;
    bool peeked_ = false;
    Parsed ahead_;
};

// Parses one line (without its line end: a CR or LF in it belongs to the name). now is the server's present time: a Unix line
// without a year takes the latest year in which the date is not more than a day ahead of it.
ListLine parseListLine(std::string_view line, const FtpTime& now, FindData& out);

// True when name matches pattern: "*" any run of bytes, "?" any one byte, else exactly.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace qel::ftp
