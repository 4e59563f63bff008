#pragma once
// What the wrapper sources share: the texts of numbers and flags in log names, and the body
// of the small wrappers' common pattern.
#include "comm/commlib.h"

#include <string>

namespace qel::comm {

inline std::string num(int64_t n) { return std::to_string(n); }
inline std::string boolText(bool b) { return b ? "True" : "False"; }
// A text argument the library takes as "none" when it is null.
inline const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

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
