#pragma once
// A run-time error of a routine: a number and a description. Routines throw it; the
// routine's error trap catches it and hands it to its report.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qel::foundation {

// Numbers the reports show, with the classic texts.
enum RtErrorNumber : int32_t {
    kErrInvalidArgument = 5,   // "Invalid procedure call or argument"
    kErrOverflow = 6,          // "Overflow"
    kErrSubscript = 9,         // "Subscript out of range"
    kErrTypeMismatch = 13,     // "Type mismatch"
    kErrFileNotFound = 53,     // a library file that cannot be loaded
    kErrDuplicateKey = 457,    // "This key is already associated with an element of this collection"
    kErrEntryPoint = 453,      // an export that a library lacks
};

class RtError : public std::runtime_error {
public:
    RtError(int32_t number, std::string description)
        : std::runtime_error(description), number(number), description(std::move(description)) {}

    int32_t number;
    std::string description;
};

// The standard description of a number above (empty for others).
inline std::string rtErrorText(int32_t number) {
    switch (number) {
    case kErrInvalidArgument: return "Invalid procedure call or argument";
    case kErrOverflow: return "Overflow";
    case kErrSubscript: return "Subscript out of range";
    case kErrTypeMismatch: return "Type mismatch";
    case kErrFileNotFound: return "File not found";
    case kErrDuplicateKey: return "This key is already associated with an element of this collection";
    case kErrEntryPoint: return "Can't find DLL entry point";
    default: return {};
    }
}

inline RtError makeRtError(int32_t number) { return RtError(number, rtErrorText(number)); }

}  // namespace qel::foundation
