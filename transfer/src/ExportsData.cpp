// The C exports of the CNC data item directories and of the parameter, tool-management and
// magazine requests.
#include "ExportFrame.h"

#include "QelComm.h"

using qelcomm::CLibCore;
using qelcomm::CncConnRecord;
using qelcomm::ConnExportFrame;
using qelcomm::ExportFrame;
using qelcomm::ExportId;
using qelcomm::gLibCore;

extern "C" {

// Count is a pointer handed on unchanged, while ListFile is a name the operation only reads as
// text. Code 62 is recorded.
QELCOMM_API int32_t DataDirectoryA(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                   const char* ListFile) {
    return ConnExportFrame(gLibCore, ExportId::DataDirectoryA, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DataDirectoryA(rec, MaxPath, Count, ListFile);
                           });
}

// Takes no connection, so it uses ExportFrame, and its row has Conn false: no protocol is
// selected. Entering still clears the record, so an error left by DataDirectoryA has to be read
// before this call.
QELCOMM_API int32_t CopyDataDirectoryA(int32_t* Count, DataItemEntry* Entries) {
    return ExportFrame(gLibCore, ExportId::CopyDataDirectoryA,
                       [&](CLibCore& core) { return core.CopyDataDirectoryA(Count, Entries); });
}

// Same arguments as DataDirectoryA, but a method and a row of its own, with code 39.
QELCOMM_API int32_t DataDirectoryB(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                   const char* ListFile) {
    return ConnExportFrame(gLibCore, ExportId::DataDirectoryB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DataDirectoryB(rec, MaxPath, Count, ListFile);
                           });
}

// DataDirectoryB with one more argument, Options, handed on last. It is recorded as code 41, after
// the copy export's 40.
QELCOMM_API int32_t DataDirectory2B(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                    const char* ListFile, const DataDirectoryOption* Options) {
    return ConnExportFrame(gLibCore, ExportId::DataDirectory2B, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DataDirectory2B(rec, MaxPath, Count, ListFile, Options);
                           });
}

// Like CopyDataDirectoryA it runs without a connection record. Moving it to ConnExportFrame would
// need a CncConnInfo its callers do not pass.
QELCOMM_API int32_t CopyDataDirectoryB(int32_t* Count, DataItemEntry* Entries) {
    return ExportFrame(gLibCore, ExportId::CopyDataDirectoryB,
                       [&](CLibCore& core) { return core.CopyDataDirectoryB(Count, Entries); });
}

// ParamNumber, Axis and Length are all int16_t, so a mixed-up order compiles. Its code 85 lies
// among those of job and handle control, but protocol 1 is selected because the row has Conn true.
QELCOMM_API int32_t ReadParameter(CncConnInfo Conn, int16_t ParamNumber, int16_t Axis,
                                  int16_t Length, void* Buffer) {
    return ConnExportFrame(gLibCore, ExportId::ReadParameter, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.ReadParameter(rec, ParamNumber, Axis, Length, Buffer);
                           });
}

// Number is passed by value, while Count is a pointer the operation can write through.
QELCOMM_API int32_t DeleteToolMngB(CncConnInfo Conn, int16_t Number, int16_t* Count) {
    return ConnExportFrame(gLibCore, ExportId::DeleteToolMngB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DeleteToolMngB(rec, Number, Count);
                           });
}

// Data1 and Data2 are untyped and handed on in this order; the compiler cannot notice a swap or a
// wrong structure.
QELCOMM_API int32_t DeleteMagazineB(CncConnInfo Conn, void* Data1, void* Data2) {
    return ConnExportFrame(gLibCore, ExportId::DeleteMagazineB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DeleteMagazineB(rec, Data1, Data2);
                           });
}

}  // extern "C"
