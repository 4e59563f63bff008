#pragma once
// The body of the small wrappers' common pattern (for the sources that use it).
#include "comm/commlib.h"

namespace qel::comm {

template <typename Call>
int32_t QelCommLib::patternCall(int32_t mcnNo, const std::string& logName, int32_t logMcn, bool box, Call&& call) {
    CallScope scope(*this);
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
