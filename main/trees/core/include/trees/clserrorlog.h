#pragma once
// The FTP client's log writer: every text goes to the FTP log as lines of at most 60
// bytes, under the machine number of the connection.
#include "foundation/rterror.h"

#include <cstdint>
#include <string>

namespace qel::foundation {
class LogLib;
}

namespace qel::trees {

class clsErrorLog {
public:
    // The widest piece written as one log line.
    static constexpr std::size_t kLinePiece = 60;
    // What UserMessage takes off a code and Message puts back on for display.
    static constexpr uint32_t kUserErrorBase = 0x7FFC0000;

    // Keeps the log object; true when there is one.
    bool Initialize(foundation::LogLib* log);
    void Set_MachineNo(int32_t lSourceNo) { machineNo_ = static_cast<int16_t>(lSourceNo); }
    int16_t machineNo() const { return machineNo_; }

    // Writes the text's lines (cut at each CR; an LF after it belongs to the break); empty
    // lines are skipped and a longer line goes out in pieces of 60 bytes, never splitting
    // a character. Failures of the log are ignored.
    void WriteLog2(const std::string& Message);

    // The current error: description, CR LF, "(" number "," system error ")" source.
    std::string Message() const;
    // Makes the current error: the number ErrorCode - 0x7FFC0000 when the code is not 0,
    // the description Message when it is not empty.
    void UserMessage(const std::string& Message, int32_t ErrorCode);
    // Makes a caught error the current one, with the system error code at that moment.
    void SetError(const foundation::RtError& error, int32_t lastSystemError);

private:
    foundation::LogLib* log_ = nullptr;
    int16_t machineNo_ = 0;
    int32_t number_ = 0;
    std::string description_;
    int32_t lastSystemError_ = 0;
    std::string source_ = "QelMain";
};

}  // namespace qel::trees
