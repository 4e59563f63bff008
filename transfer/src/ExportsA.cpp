// The C exports of the program-number operations.
#include "ExportFrame.h"

#include "QelComm.h"

using qelcomm::CLibCore;
using qelcomm::CncConnRecord;
using qelcomm::ConnExportFrame;
using qelcomm::ExportId;
using qelcomm::gLibCore;

extern "C" {

// Conn arrives by value and is turned into rec inside the frame's try block, so an exception from
// MakeConnRecord ends as a recorded error and a 0 result, like one from the operation itself.
QELCOMM_API int32_t DirectoryA(CncConnInfo Conn, int16_t Type, int32_t* TopNumber,
                               int16_t* Count, DirAEntry* Entries) {
    return ConnExportFrame(gLibCore, ExportId::DirectoryA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DirectoryA(rec, Type, TopNumber, Count, Entries);
                           });
}

// A 0 result has several sources: the operation's own 0, a failed protocol selection, or a caught
// exception. In the second case core.DownloadA was not run at all.
QELCOMM_API int32_t DownloadA(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              const RetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::DownloadA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DownloadA(rec, Type, PcFile, Retry);
                           });
}

// The record gets this export as "DownloadAEX" with a capital X, unlike the symbol. Code that
// compares recorded names must use the table's spelling, or compare code 7.
QELCOMM_API int32_t DownloadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                const RetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::DownloadAEx, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DownloadAEx(rec, Type, PcFile, Retry);
                           });
}

// StartNumber and EndNumber have the same type, so swapping them in the call would still compile.
// Keep the order when changing the signature.
QELCOMM_API int32_t UploadA(CncConnInfo Conn, int16_t Type, const char* PcFile,
                            int32_t StartNumber, int32_t EndNumber, const UploadRetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::UploadA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.UploadA(rec, Type, PcFile, StartNumber, EndNumber, Retry);
                           });
}

// Recorded exactly as the symbol is spelled, with code 9, while its download counterpart is
// recorded in another spelling.
QELCOMM_API int32_t UploadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              int32_t StartNumber, int32_t EndNumber,
                              const UploadRetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::UploadAEx, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.UploadAEx(rec, Type, PcFile, StartNumber, EndNumber,
                                                     Retry);
                           });
}

// The lambda captures ProgNumber by reference. That holds because the frame runs it before this
// function returns; it must not be kept for later.
QELCOMM_API int32_t DeleteA(CncConnInfo Conn, int32_t ProgNumber) {
    return ConnExportFrame(gLibCore, ExportId::DeleteA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DeleteA(rec, ProgNumber);
                           });
}

// Has the same signature as DeleteA, so only the ExportId and the method called tell them apart. A
// copy that keeps the wrong one compiles, and either acts on the wrong operation or records the
// wrong name.
QELCOMM_API int32_t SelectA(CncConnInfo Conn, int32_t ProgNumber) {
    return ConnExportFrame(gLibCore, ExportId::SelectA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.SelectA(rec, ProgNumber);
                           });
}

// The row is found by the enum's position, not by its code: ReadProgNumA is entry 39 of the table
// and has code 60. A new export therefore needs its enum value and its row at the same place.
QELCOMM_API int32_t ReadProgNumA(CncConnInfo Conn, ProgNumRecord* Result) {
    return ConnExportFrame(gLibCore, ExportId::ReadProgNumA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.ReadProgNumA(rec, Result);
                           });
}

QELCOMM_API int32_t ReadProgInfoA(CncConnInfo Conn, ProgInfoRecord* Result) {
    return ConnExportFrame(gLibCore, ExportId::ReadProgInfoA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.ReadProgInfoA(rec, Result);
                           });
}

}  // extern "C"
