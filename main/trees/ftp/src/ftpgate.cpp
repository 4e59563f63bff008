#include "ftp/ftpgate.h"

#include "ftp/ftptypes.h"

#include <utility>

namespace qel::ftp {

void FtpGate::begin() {
    inCommand_ = true;
    loss_ = {};
}

FtpGate::Loss FtpGate::end() {
    inCommand_ = false;
    return std::exchange(loss_, {});
}

bool FtpGate::pass(const std::string& call) {
    if (shut()) return false;
    if (!inCommand_ && watch_) watch_(call);
    return true;
}

bool FtpGate::isLineFailure(uint32_t error, int replyCode) {
    switch (error) {
    case kFtpTimeout:
    case kFtpNameNotResolved:
    case kFtpLoginFailure:
    case kFtpCannotConnect:
    case kFtpConnectionAborted: return true;
    case kFtpExtendedError: return replyCode == 421;
    default: return false;
    }
}

void FtpGate::noteOutcome(uint32_t error, int replyCode, const std::string& reason,
                          const FtpFailure& failure) {
    if (!inCommand_ || loss_.lost || !isLineFailure(error, replyCode)) return;
    loss_.lost = true;
    loss_.reason = reason;
    loss_.failure = failure;
}

}  // namespace qel::ftp
