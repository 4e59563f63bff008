// The CNC's system information and single option bits, read with a handle of their own
// through the direct CNC-library calls rather than the transfer library.
#include "comm/commlib.h"

#include "commlib_internal.h"

#include "foundation/maincontext.h"
#include "foundation/mynoxlib.h"

namespace qel::comm {

using foundation::LkErrInfo;

namespace {

constexpr int32_t kTextSettingUnread = 389;
constexpr int32_t kTextLinkError = 679;
constexpr int32_t kTextCheckLink = 680;
constexpr int32_t kTextCodeRefused = 716;
constexpr int32_t kTextCheckCode = 717;

constexpr int16_t kRcProtected = 7;

}  // namespace

bool QelCommLib::readDirect(int32_t mcnNo, int32_t pathNo, const std::string& logName, const std::string& readName,
                            bool boxOnRefusal, const std::function<int16_t(uint16_t, LkErrInfo&)>& read,
                            std::source_location where) {
    CallScope scope(*this, where);
    LkErrInfo& err = session_.gLkErrInfo;
    uint16_t handle = 0;
    bool box = true;
    std::string line;
    auto failedCall = [&](const std::string& call, int16_t rc) {
        noteLinkFailure(isLinkFailureCode(rc));
        // A CNC out of reach gets the advice to check the link, whichever way it was lost.
        if (isLinkFailureCode(rc)) return text(kTextCheckLink) + "\r\n" + call;
        return text(kTextLinkError) + "\r\n" + call + "\r\nErr = " + num(rc) + ", " + num(err.lDetail) + ", " +
               num(err.lDetail2);
    };
    try {
        std::string detail;
        if (!QelComm_GetMcnLkCommParam(mcnNo)) {
            detail = text(kTextSettingUnread);
        } else {
            const clsLanlinkParam& p = lanlink();
            const int16_t path = toInt16(pathNo);
            uint16_t h = 0;
            int16_t rc = foundation::LK_Allocate(p.NodeName, p.TcpPortNo, p.TimeOut, h, err);
            if (rc != 0) {
                const std::string call = "LK_Allocate(" + QelCommLib_CutAccessCode(p.NodeName) + "," +
                                         num(p.TcpPortNo) + "," + num(p.TimeOut) + ")";
                if (rc == kRcProtected) {
                    detail = text(kTextCodeRefused) + text(kTextCheckCode) + "\r\n" + call;
                    box = boxOnRefusal;
                } else {
                    detail = failedCall(call, rc);
                }
            } else if (handle = h; callGoesOut()) {
                // Another path's data must not pass for the one asked for.
                rc = foundation::LK_SetPath(handle, path, err);
                if (rc != 0) {
                    detail = failedCall("LK_SetPath(" + num(handle) + ")", rc);
                } else if (callGoesOut()) {
                    rc = read(handle, err);
                    if (rc == 0) {
                        foundation::LK_Free(handle, err);
                        return true;
                    }
                    detail = failedCall(readName + num(handle) + ")", rc);
                }
            }
            // Otherwise the program ends: the handle goes back below, and nothing is reported.
        }
        line = logName + "\r\n" + detail;
    } catch (const std::exception& e) {
        line = logName + " UnknownError\r\n" + asRtError(e).description;
    }
    report(mcnNo, line, box);
    if (handle != 0) {
        try {
            foundation::LK_Free(handle, err);
        } catch (const std::exception&) {
        }
    }
    return false;
}

bool QelCommLib::QelComm_SysInfo(int32_t mcnNo, int32_t pathNo, foundation::SYSINFO& info) {
    return readDirect(mcnNo, pathNo, "QelComm_SysInfo(" + num(mcnNo) + ")", "LK_SysInfo(", true,
                      [&info](uint16_t h, LkErrInfo& err) { return foundation::LK_SysInfo(h, info, err); });
}

bool QelCommLib::QelComm_ReadOption(int32_t mcnNo, int32_t pathNo, int32_t paramNo, int32_t bitNo,
                                    const std::string& optionName, bool& present) {
    // A refused access code is only logged: the callers go on with their own handling.
    return readDirect(mcnNo, pathNo, "QelComm_ReadOption(" + num(mcnNo) + ", " + optionName + ")",
                      "LK_RdParaByteBit(", false, [&](uint16_t h, LkErrInfo& err) {
                          uint8_t byte = 0;
                          bool bit = false;
                          const int16_t rc = foundation::LK_RdParaByteBit(h, toInt16(paramNo), byte, toInt16(bitNo), bit, err);
                          if (rc == 0) present = bit;
                          return rc;
                      });
}

}  // namespace qel::comm
