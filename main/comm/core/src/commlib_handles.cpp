// Deletes, the explicit CNC-library handle kept per connected machine, one parameter,
// tool-management and magazine deletes, and the memory-card calls.
#include "comm/commlib.h"

#include "foundation/ncprog.h"

#include "commlib_internal.h"

namespace qel::comm {

using foundation::RtError;

namespace {

// The access code refused: "protected".
constexpr int32_t kMainRefused = 7;

}  // namespace

// ---- handles ----------------------------------------------------------------------------

int32_t QelCommLib::QelComm_AllcLibHndl(int32_t mcnNo, uint16_t& handle, bool showMessage) {
    uint16_t h = 0;
    const int32_t rc = patternCall(mcnNo, "QelComm_AllcLibHndl(" + num(mcnNo) + ")", mcnNo, showMessage, [&] {
        const clsLanlinkParam& p = lanlink();
        return lib_.AllcLibHndl(p.NodeName.c_str(), p.TcpPortNo, p.TimeOut, &h);
    });
    if (rc != 0) handle = h;
    return rc;
}

int32_t QelCommLib::QelComm_FreeLibHndl(uint16_t handle, bool showMessage) {
    CallScope scope(*this);
    std::optional<RtError> pending;
    try {
        if (const int32_t rc = lib_.FreeLibHndl(handle); rc != 0) return rc;
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    report(0, reportText("QelComm_FreeLibHndl(" + num(handle) + ")", pending, true), showMessage);
    return 0;
}

bool QelCommLib::QelComm_Open(int32_t mcnNo) {
    CallScope scope(*this);
    const std::string logName = "QelComm_Open(" + num(mcnNo) + ")";
    uint16_t handle = 0;
    if (QelComm_AllcLibHndl(mcnNo, handle, false) == 0) {
        report(mcnNo, reportText(logName, std::nullopt, true), true);
        return false;
    }
    if (!st_.gColLibHandle.emplace(num(mcnNo), handle).second) {
        // One handle per machine: the second one is given back rather than lost.
        QelComm_FreeLibHndl(handle, false);
        report(mcnNo, reportText(logName, foundation::makeRtError(foundation::kErrDuplicateKey), false), true);
        return false;
    }
    return true;
}

bool QelCommLib::QelComm_IsOpen(int32_t mcnNo) const { return st_.gColLibHandle.count(num(mcnNo)) != 0; }

bool QelCommLib::QelComm_Close(int32_t mcnNo) {
    CallScope scope(*this);
    const std::string logName = "QelComm_Close(" + num(mcnNo) + ")";
    auto kept = st_.gColLibHandle.find(num(mcnNo));
    if (kept == st_.gColLibHandle.end()) {
        report(mcnNo, logName + " LibHandle is not allocated for [" + num(mcnNo) + "]", true);
        return false;
    }
    // A handle already given back, its connection gone, leaves nothing to free.
    if (kept->second != 0 && QelComm_FreeLibHndl(kept->second, false) == 0) {
        report(mcnNo, reportText(logName, std::nullopt, true), true);
        return false;
    }
    st_.gColLibHandle.erase(num(mcnNo));
    return true;
}

// The library never uses a connection again once the CNC could not be talked to on it
// (isLinkFailureCode); the CNC may have closed it long before: a CNC closes a connection that
// stays idle, and it may have been restarted or have dropped it.
bool QelCommLib::keptHandleCall(int32_t mcnNo, const std::function<int16_t(uint16_t)>& call,
                                int16_t& rc) {
    const std::string key = num(mcnNo);
    bool made = false;
    for (;;) {
        if (!callGoesOut()) return false;
        if (st_.gColLibHandle.at(key) == 0) {
            const clsLanlinkParam& p = lanlink();
            uint16_t handle = 0;
            if (lib_.AllcLibHndl(p.NodeName.c_str(), p.TcpPortNo, p.TimeOut, &handle) == 0) return false;
            st_.gColLibHandle.at(key) = handle;
            made = true;
        }
        const uint16_t handle = st_.gColLibHandle.at(key);
        rc = call(handle);
        if (!isLinkFailureCode(rc)) return true;
        bool timedOut = false;
        if (rc == nox::EW_UNEXP) {
            try {
                nox::Detail detail{};
                timedOut = direct_.cnc_getdtailerr(handle, &detail) == nox::EW_OK &&
                           detail.err_no == nox::NOX_STAGE_TIMEOUT;
            } catch (const std::exception&) {
            }
        }
        // Broken, it sends nothing more: given back without a word to the CNC.
        QelComm_FreeLibHndl(handle, false);
        st_.gColLibHandle.at(key) = 0;
        // Made afresh once: a CNC that did not answer in time, that answered what cannot be
        // read or that closed the new connection too has failed the command.
        if (made || timedOut || rc == nox::EW_PROTOCOL) {
            noteLinkFailure(true);
            return true;
        }
    }
}

// ---- deletes and parameters ---------------------------------------------------------------

int32_t QelCommLib::QelComm_DeleteA(int32_t mcnNo, int32_t pathNo, int32_t progNo) {
    const std::string logName = "QelComm_DeleteA(" + num(mcnNo) + "," + num(pathNo) + "," + num(progNo) + ")";
    return patternCall(mcnNo, logName, mcnNo, true, [&] { return lib_.DeleteA(connection(pathNo), progNo); });
}

int32_t QelCommLib::QelComm_DeleteB(int32_t mcnNo, int32_t pathNo, const std::string& cncPath, int32_t mode) {
    const std::string logName =
        "QelComm_DeleteB(" + num(mcnNo) + "," + num(pathNo) + "," + cncPath + "," + num(mode) + ")";
    return patternCall(mcnNo, logName, mcnNo, true, [&] {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncPath);
        return lib_.DeleteB(connection(pathNo), mapped.c_str(), mode);
    });
}

bool QelCommLib::QelComm_ReadParameter_BitByte(int32_t mcnNo, int32_t pathNo, int16_t paramNo, int16_t axis,
                                               std::vector<uint8_t>& buffer) {
    CallScope scope(*this);
    int16_t length = 0;
    std::optional<RtError> pending;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            length = axis == -1 ? 36 : axis == 0 ? 5 : toInt16(axis + 4);
            // The CNC's 4 bytes of head, then the data.
            std::vector<uint8_t> record(static_cast<std::size_t>(std::max<int16_t>(length, 0)) + 4, 0);
            if (lib_.ReadParameter(connection(pathNo), paramNo, axis, length, record.data()) != 0) {
                buffer = std::move(record);
                return true;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string logName = "QelComm_ReadParameter_BitByte(" + num(mcnNo) + "," + num(pathNo) + "," +
                                num(paramNo) + "," + num(axis) + "," + num(length) + ")";
    report(mcnNo, reportText(logName, pending, true), true);
    return false;
}

int32_t QelCommLib::QelComm_DeleteToolMngB(int32_t mcnNo, int32_t pathNo, int16_t number, int16_t& count) {
    const std::string logName = "QelComm_DeleteToolMngB(" + num(mcnNo) + "," + num(pathNo) + ")";
    return patternCall(mcnNo, logName, mcnNo, true,
                       [&] { return lib_.DeleteToolMngB(connection(pathNo), number, &count); });
}

int32_t QelCommLib::QelComm_DeleteMagazineB(int32_t mcnNo, int32_t pathNo, int32_t& magazine,
                                            std::array<int16_t, 2>& pots) {
    const std::string logName = "QelComm_DeleteMagazineB(" + num(mcnNo) + "," + num(pathNo) + ")";
    return patternCall(mcnNo, logName, mcnNo, true,
                       [&] { return lib_.DeleteMagazineB(connection(pathNo), &magazine, pots.data()); });
}

// ---- memory card --------------------------------------------------------------------------

int32_t QelCommLib::QelComm_McdInsertInfo(int32_t mcnNo, int32_t pathNo) {
    CallScope scope(*this);
    const std::string logName = "QelComm_McdInsertInfo(" + num(mcnNo) + "," + num(pathNo) + ")";
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo))
            if (const int32_t rc = lib_.CheckMcdInsertInfo(connection(pathNo)); rc != 0) return rc;
        // A missing card is an ordinary answer; only a refused access code is reported. A CNC
        // that cannot be reached is no missing card: logged, for the command's one box.
        const std::string message = fetchErrInfo();
        if (st_.gCommErrInfo.FuncCode == kFuncAllocateWithCode && st_.gCommErrInfo.MainCode == kMainRefused)
            report(mcnNo, logName + "\r\n" + message, true);
        else if (isLinkFailure(st_.gCommErrInfo))
            writeLog(mcnNo, logName + "\r\n" + message);
    } catch (const std::exception& e) {
        report(mcnNo, reportText(logName, asRtError(e), false), true);
    }
    return 0;
}

bool QelCommLib::QelComm_CheckMcdFile(int32_t mcnNo, int16_t pathNo, const std::string& cardName, uint8_t& flag) {
    CallScope scope(*this);
    auto logName = [&] {
        return "QelComm_CheckMcdFile(" + num(mcnNo) + "," + num(pathNo) + "," + cardName + "," + num(flag) + ")";
    };
    std::string line;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            uint8_t found = flag;
            const int32_t rc = lib_.CheckMcdFileName(connection(pathNo), cardName.c_str(), &found);
            flag = found;
            if (rc != 0) return true;
        }
        line = reportText(logName(), std::nullopt, true);
    } catch (const std::exception& e) {
        line = logName() + " Unknown Error\r\n" + asRtError(e).description;
    }
    writeLog(0, line);
    return false;
}

int32_t QelCommLib::QelComm_DeleteMcdFile(int32_t mcnNo, int32_t pathNo, const std::string& cardName) {
    const std::string logName =
        "QelComm_DeleteMcdFile(" + num(mcnNo) + "," + num(pathNo) + "," + cardName + ")";
    return patternCall(mcnNo, logName, mcnNo, true,
                       [&] { return lib_.DeleteMcdFile(connection(pathNo), cardName.c_str()); });
}

}  // namespace qel::comm
