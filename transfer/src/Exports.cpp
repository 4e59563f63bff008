// The library's C exports of the frame and job control. Each family of CNC operations
// defines its own exports through the same frame.
#include "ExportFrame.h"

#include "QelComm.h"

namespace qelcomm {

// The rows that keep the record, GetErrInfo and CheckFileNameB, leave at this first test. Neither
// takes a connection or has code 83 or 84, so the early exit passes over no protocol selection.
bool EnterExport(CLibCore& core, const ExportRow& row) {
    if (!ClearsRecord(row)) return true;
    CErr& err = core.Err();
    // Reset has to come before SetSlot, or it would wipe the name and code just written.
    err.Reset();
    err.SetSlot(Layer::User, row.RecordedName, row.Code);
    // A 0 from SetProtocol becomes false here, and ExportFrame then returns 0 without running the
    // operation.
    if (SelectsProtocol(row)) return core.SetProtocol(1) != 0;
    return true;
}

// Runs inside the catch block of a noexcept frame, where a second exception would end the process,
// so whatever SetUnknownException throws is swallowed.
void RecordExportException(CLibCore& core) noexcept {
    try {
        core.Err().SetUnknownException();
    } catch (...) {
    }
}

}  // namespace qelcomm

using qelcomm::CLibCore;
using qelcomm::ExportFrame;
using qelcomm::ExportId;
using qelcomm::gLibCore;

extern "C" {

QELCOMM_API int32_t Initialize(const LangInitInfo* Info) {
    return ExportFrame(gLibCore, ExportId::Initialize,
                       [&](CLibCore& core) { return core.Initialize(Info); });
}

QELCOMM_API int32_t Terminate(void) {
    return ExportFrame(gLibCore, ExportId::Terminate, [](CLibCore& core) { return core.Terminate(); });
}

// Code 99 keeps EnterExport from clearing the record, so the operation still finds what the export
// before it left there.
QELCOMM_API int32_t GetErrInfo(CommErrInfo* Err) {
    return ExportFrame(gLibCore, ExportId::GetErrInfo,
                       [&](CLibCore& core) { return core.GetErrInfo(Err); });
}

QELCOMM_API int32_t AllcLibHndl(const char* NodeName, uint16_t TcpPortNo, int32_t TimeOut,
                                uint16_t* Handle) {
    return ExportFrame(gLibCore, ExportId::AllcLibHndl, [&](CLibCore& core) {
        return core.AllcLibHndl(NodeName, TcpPortNo, TimeOut, Handle);
    });
}

// Takes no CncConnInfo, yet code 84 makes SelectsProtocol true, so protocol 1 is selected as it is
// for the connection exports.
QELCOMM_API int32_t FreeLibHndl(int32_t Handle) {
    return ExportFrame(gLibCore, ExportId::FreeLibHndl,
                       [&](CLibCore& core) { return core.FreeLibHndl(Handle); });
}

QELCOMM_API int32_t SetCancel(int32_t JobId) {
    return ExportFrame(gLibCore, ExportId::SetCancel,
                       [&](CLibCore& core) { return core.SetCancel(JobId); });
}

QELCOMM_API int32_t GetFileTransResult(int32_t JobId, int32_t* TransState, CommErrInfo* Err,
                                       TransSizeInfo* Size) {
    return ExportFrame(gLibCore, ExportId::GetFileTransResult, [&](CLibCore& core) {
        return core.GetFileTransResult(JobId, TransState, Err, Size);
    });
}

QELCOMM_API int32_t FreeID(int32_t JobId) {
    return ExportFrame(gLibCore, ExportId::FreeID, [&](CLibCore& core) { return core.FreeID(JobId); });
}

QELCOMM_API int32_t CheckFileNameB(int32_t Arg1, int32_t Arg2) {
    return ExportFrame(gLibCore, ExportId::CheckFileNameB, [](CLibCore&) { return 0; });
}

}  // extern "C"
