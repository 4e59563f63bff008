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

// The lines of a listing, each without its line end. Where any line ends in CR LF, every
// line does, as the wire form has it: a CR or LF alone is then part of a name (a name cannot
// be told from a line end only where it holds CR LF itself). Otherwise a line ends at LF.
class ListingLines {
public:
    explicit ListingLines(std::string_view listing)
        : listing_(listing), crlf_(listing.find("\r\n") != std::string_view::npos) {}
    // The next line; false after the last one.
    bool next(std::string_view& line);
    bool endsInCrLf() const { return crlf_; }

private:
    std::string_view listing_;
    std::size_t pos_ = 0;
    bool crlf_;
};

// The entries of a listing, given as the server sent it, and the lines that carry none.
// Where the lines end in CR LF, a CR or LF alone is part of a name. Where they end in LF, a
// name that holds an LF comes as an entry line cut there and the rest of the name on lines
// of its own: the lines after an entry that carry none (neither an entry nor a "total" line)
// are the rest of its name, joined to it by LF; an entry line that ends where its name would
// start takes them the same way. Such a name is then seen to hold a line break instead of
// being taken for the part before it. An empty or all-blank line is never part of a name.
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
    };
    bool read(Parsed& p);
    bool peek();

    ListingLines lines_;
    FtpTime now_;
    bool joins_;
    bool peeked_ = false;
    Parsed ahead_;
};

// Parses one line (without its line end: a CR or LF in it belongs to the name). now is the server's present time: a Unix line
// without a year takes the latest year in which the date is not more than a day ahead of it.
ListLine parseListLine(std::string_view line, const FtpTime& now, FindData& out);

// True when name matches pattern: "*" any run of bytes, "?" any one byte, else exactly.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace qel::ftp
