#pragma once
// The overwrite dialog's inputs the foundation's form tests show it with.
#include "foundation/ncservices.h"

#include <cstdint>

namespace qel::foundation::test {

// The overwrite dialog's inputs of a made-up program: mode 0 asks (source and destination),
// mode 1 tells (the destination alone).
inline OverwriteInputs overwriteInputs(int32_t mode, int32_t kind) {
    OverwriteInputs in;
    in.gMsgMode = mode;
    in.gMsgOpKind = kind;
    in.gMsgDestFile = "O1234";
    in.gMsgDestSize = "300";
    in.gMsgDestDate = "2024/01/02 03:04:05";
    in.gMsgDestSizeUnit = 1;
    if (mode == 0) {
        in.gMsgSrcFile = "/home/op/O1234";
        in.gMsgSrcSize = "512";
        in.gMsgSrcDate = "2024/02/03 04:05:06";
        in.gMsgSrcSizeUnit = 1;
    }
    return in;
}

}  // namespace qel::foundation::test
