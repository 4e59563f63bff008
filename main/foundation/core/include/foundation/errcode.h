#pragma once
// Warning boxes for numbered failures of the file operations (PC and CNC side): title and
// text assembled from numbered texts, the run-time error's description and the names
// involved.
#include <cstdint>
#include <string>

namespace qel::foundation {

struct MainContext;
struct SessionState;
class DialogCaptions;
class RtError;

struct ErrCodeCall {
    int32_t code = 0;
    const RtError* error = nullptr;  // the pending run-time error, if any
    int32_t buttons = 0;             // 0 OK, 4 Yes/No, 514 Abort/Retry/Ignore (third default)
    std::string detail;              // names separated by "|", or empty
};

// Shows the box of the code (the warning icon added to the buttons) and returns the
// button pressed. Codes that ask the user to choose are titled with the caption of the
// transfer dialog while gCommDialogActive is set, else with the PC file dialog's.
int32_t ErrCode_ShowMessage(MainContext& ctx, const SessionState& state, const DialogCaptions& captions,
                            const ErrCodeCall& call);

// The box's title and text without showing it.
struct ErrCodeBox {
    std::string title;
    std::string text;
    int32_t flags = 0;
};
ErrCodeBox ErrCode_Compose(MainContext& ctx, const SessionState& state, const DialogCaptions& captions,
                           const ErrCodeCall& call);

// "0x" and n in upper-case hexadecimal (negative numbers as 32-bit two's complement).
std::string ErrCode_HexText(int32_t n);

}  // namespace qel::foundation
