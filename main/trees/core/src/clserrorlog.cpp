/*
 * Holds one error as a number, a description and a system error code, and passes text on to the
 * log. UserMessage and SetError fill these fields, and Message joins them into one text. WriteLog2
 * depends on Initialize having been given a log; until then it returns without writing.
 */
#include "trees/clserrorlog.h"

#include "foundation/loglib.h"
#include "platform/textutil.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

namespace qel::trees {

bool clsErrorLog::Initialize(foundation::LogLib* log) {
    log_ = log;
    return log_ != nullptr;
}

void clsErrorLog::WriteLog2(const std::string& Message) {
    if (Message.empty() || !log_) return;
    std::string_view rest(Message);
    while (true) {
        const std::size_t cr = rest.find('\r');
        std::string_view line = rest.substr(0, cr);
        while (!line.empty()) {
            std::size_t n = text::utf8CutLength(line, kLinePiece);
            // Without this a cut of 0 would remove nothing and the loop would not end.
            if (n == 0) n = std::min(line.size(), kLinePiece);  // not UTF-8: cut by bytes
            try {
                log_->WriteLog(machineNo_, std::string(line.substr(0, n)));
            } catch (const std::exception&) {
                return;  // a log that cannot be written stops nothing else
            }
            line.remove_prefix(n);
        }
        if (cr == std::string_view::npos) return;
        rest.remove_prefix(cr + 1);
        // A lone CR ends a line as CR LF does; a lone LF stays inside it.
        if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    }
}

std::string clsErrorLog::Message() const {
    std::string number;
    if (number_ >= 0 && number_ <= 65534) {
        number = std::to_string(number_);
    } else {
        char hex[16];
        // Adding the base undoes UserMessage's subtraction, so a code outside the decimal range
        // prints as it was given.
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<uint32_t>(number_) + kUserErrorBase);
        number = hex;
    }
    return description_ + "\r\n(" + number + "," + std::to_string(lastSystemError_) + ")" + source_;
}

void clsErrorLog::UserMessage(const std::string& Message, int32_t ErrorCode) {
    if (ErrorCode != 0) number_ = static_cast<int32_t>(static_cast<uint32_t>(ErrorCode) - kUserErrorBase);
    if (!Message.empty()) description_ = Message;
}

void clsErrorLog::SetError(const foundation::RtError& error, int32_t lastSystemError) {
    number_ = error.number;
    description_ = error.description;
    lastSystemError_ = lastSystemError;
}

}  // namespace qel::trees
