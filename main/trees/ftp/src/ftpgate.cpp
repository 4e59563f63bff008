/*
 * Tracks whether a running command has lost its server. Between begin and end, noteOutcome records
 * the first line failure, noteForLoss adds lines to it, and end hands the record out and clears
 * it. Outside a command, pass reports the calls it lets through to the watch.
 */
#include "ftp/ftpgate.h"

#include "ftp/ftptypes.h"

namespace qel::ftp {

void FtpGate::begin() {
    inCommand_ = true;
    loss_ = {};
}

FtpGate::Loss FtpGate::end() {
    // The gate opens whatever the watch does.
    struct Opens {
        ~Opens() {
            gate.inCommand_ = false;
            gate.loss_ = {};
        }
        FtpGate& gate;
    };
    Loss loss = loss_;
    const Opens opens{*this};
    // Runs before the guard resets the gate, so calls made from this routine still count as inside
    // the command.
    if (loss.lost && lossWatch_) lossWatch_();
    return loss;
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
    // A 550 is an answer over a working line; 421 means the server is closing it.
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

void FtpGate::noteForLoss(const std::string& line) {
    if (!inCommand_ || !loss_.lost || line.empty()) return;
    loss_.note += (loss_.note.empty() ? "" : "\r\n") + line;
}

}  // namespace qel::ftp
