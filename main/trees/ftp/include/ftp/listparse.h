#pragma once
// Listing lines in the Unix ("ls -l") and DOS forms, and the name patterns of a find.
#include "ftp/ftptypes.h"

#include <string_view>

namespace qel::ftp {

enum class ListLine {
    Entry,    // out holds the entry
    Ignored,  // a line that carries no entry ("total 12", empty)
    Unknown,  // neither form
};

// Parses one line (without its line break). now is the server's present time: a Unix line
// without a year takes the latest year in which the date is not more than a day ahead of it.
ListLine parseListLine(std::string_view line, const FtpTime& now, FindData& out);

// True when name matches pattern: "*" any run of bytes, "?" any one byte, else exactly.
bool matchesPattern(std::string_view name, std::string_view pattern);

}  // namespace qel::ftp
