#pragma once
// File times and sizes, the disk's letter case of a path, and a token cutter.
#include <cstdint>
#include <string>

namespace qel::foundation {

// A date-and-time value in local time (seconds precision).
struct ScrDate {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const ScrDate&) const = default;
};

// A file time in seconds since 1970 (UTC), as local calendar fields.
ScrDate ScrUty_FileTimeToDate(int64_t fileTimeUtc);

// high * 2^32 + low, both taken as unsigned.
int64_t ScrUty_CalcFileSize(uint32_t high, uint32_t low);

// The folder path with each component in the letter case the disk holds ("/" separated,
// ending in "/"). From the root each component takes the entry of that name, exactly
// first, else the first entry equal ignoring case; at the first component that is not
// found, it and the rest are dropped.
std::string ScrUty_GetActualPath(const std::string& path);

int16_t ScrUty_BoolToInt(int16_t value);

// Cuts the next token off text at separator (a blank separator also skips leading blanks).
std::string ScrUty_GetNextToken(std::string& text, const std::string& separator);

}  // namespace qel::foundation
