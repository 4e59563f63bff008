#pragma once
// What the wrapper sources share: the texts of numbers and flags in log names, the CNC library's
// call codes they ask a failure about, and the body of the small wrappers' common pattern.
#include "comm/commlib.h"

#include <string>

namespace qel::comm {

inline std::string num(int64_t n) { return std::to_string(n); }
inline std::string boolText(bool b) { return b ? "True" : "False"; }
// A text argument the library takes as "none" when it is null.
inline const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// The CNC library's calls by the call code a failure records: the connection, the path's
// selection, the connection with the access code (after a "protected" answer), the drive's
// size read.
inline constexpr int32_t kFuncAllocate = 201;
inline constexpr int32_t kFuncSetPath = 203;
inline constexpr int32_t kFuncAllocateWithCode = 204;
inline constexpr int32_t kFuncReadDriveSize = 234;

template <typename Call>
int32_t QelCommLib::patternCall(int32_t mcnNo, const std::string& logName, int32_t logMcn, bool box, Call&& call,
                                std::source_location where) {
    CallScope scope(*this, where);
    std::optional<foundation::RtError> pending;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const int32_t rc = call();
            if (rc != 0) return rc;
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    report(logMcn, reportText(logName, pending, true), box);
    return 0;
}

}  // namespace qel::comm
