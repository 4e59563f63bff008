#pragma once
// Failures inside the configuration store travel as one of two error objects and are
// turned into the last error at the exported function.
#include <cstdint>
#include <string>
#include <string_view>

namespace qel::confstore {

// Raised by the field routines, the table routines and the exports.
struct ErrInfo {
    int32_t code;
    std::string message;
};

// Raised only by the file-access object. refused marks a value the file cannot hold
// (a line break), which keeps its own code instead of becoming a file-access failure.
struct CErrInfo {
    int32_t code;
    std::string message;
    bool refused = false;
};

enum Code : int32_t {
    kOk = 0,
    kNotInitialized = 1,
    kSystemFailed = 2,
    kInvalidArgument = 3,
    kTooLong = 4,
    kInvalidIoMode = 5,
    kFileAccess = 6,
    kInvalidCncType = 7,
    kUnknown = 999,
};

// printf-style formatting into a string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// prefix followed by n in decimal with at least minDigits digits ("%s%0*d"), without the
// formatter: section names and defaults are made for every field read.
std::string withNumber(std::string_view prefix, int32_t n, int minDigits);

// The code a file-access failure gets once it leaves the layer above the file access.
inline int32_t codeAfterFileAccess(const CErrInfo& e) { return e.refused ? e.code : kFileAccess; }

}  // namespace qel::confstore
