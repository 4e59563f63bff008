// Parameters, tool management and magazine: one request each, passed to the CNC as the
// caller gave it.
#include "LibCore.h"

namespace qelcomm {

// A null buffer is turned down before any connection is made: -3 is recorded in err_ and 0 is
// returned. A failed connection also returns 0, so the outcome has to be read from err_ as well as
// from the return value.
int32_t CLibCore::ReadParameter(const CncConnRecord& rec, int16_t paramNumber, int16_t axis,
                                int16_t length, void* buffer) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "ReadParameter", 185);
        if (!buffer) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        // The connection object is local to the lambda, so it lives until the request below has
        // returned.
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdParam(paramNumber, axis, length, buffer, &err_);
    });
}

// Follows the same order as ReadParameter: slot, pointer check, connection, request.
int32_t CLibCore::DeleteToolMngB(const CncConnRecord& rec, int16_t number, int16_t* count) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DeleteToolMngB", 142);
        if (!count) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->DelTool(number, count, &err_);
    });
}

// Both pointers are required; either one being null ends the call before connecting.
int32_t CLibCore::DeleteMagazineB(const CncConnRecord& rec, void* data1, void* data2) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DeleteMagazineB", 143);
        if (!data1 || !data2) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->DelMagazine(data1, data2, &err_);
    });
}

}  // namespace qelcomm
