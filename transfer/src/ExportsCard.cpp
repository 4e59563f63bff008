// The C exports of the memory card.
#include "ExportFrame.h"

#include "QelComm.h"

using qelcomm::CLibCore;
using qelcomm::CncConnRecord;
using qelcomm::ConnExportFrame;
using qelcomm::ExportId;
using qelcomm::gLibCore;

extern "C" {

// Shares the recorded name "Checkmcdfile" with GetMcdFileInfo and CheckMcdFileName. Only the codes
// 44, 45 and 49 tell the three apart in the record.
QELCOMM_API int32_t CheckMcdInsertInfo(CncConnInfo Conn) {
    return ConnExportFrame(gLibCore, ExportId::CheckMcdInsertInfo, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.CheckMcdInsertInfo(rec);
                           });
}

// Spare is not touched.
QELCOMM_API int32_t GetMcdFileInfo(CncConnInfo Conn, McdFileEntry* Entries, void* /*Spare*/,
                                   int32_t PageIndex) {
    // Three arguments reach the operation from the four of the export; PageIndex follows Entries
    // directly.
    return ConnExportFrame(gLibCore, ExportId::GetMcdFileInfo, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.GetMcdFileInfo(rec, Entries, PageIndex);
                           });
}

// The PC file comes before the card name, as in the single-file transfers of the folder memory.
QELCOMM_API int32_t UploadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                  const char* CardName, const UploadRetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::UploadMcdFile, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.UploadMcdFile(rec, Type, PcFile, CardName, Retry);
                           });
}

// The last argument is a McdWriteOption, where UploadMcdFile takes an UploadRetryInfo, so the two
// signatures are not interchangeable.
QELCOMM_API int32_t DownloadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                    const char* CardName, const McdWriteOption* Option) {
    return ConnExportFrame(gLibCore, ExportId::DownloadMcdFile, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DownloadMcdFile(rec, Type, PcFile, CardName, Option);
                           });
}

// Needs no file type, unlike the two card transfers; the name alone goes to the operation.
QELCOMM_API int32_t DeleteMcdFile(CncConnInfo Conn, const char* CardName) {
    return ConnExportFrame(gLibCore, ExportId::DeleteMcdFile, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DeleteMcdFile(rec, CardName);
                           });
}

// The answer comes through Found, apart from the return value. If selecting the protocol fails,
// the operation does not run and Found keeps its old value, so it means something only after the
// return value has been checked.
QELCOMM_API int32_t CheckMcdFileName(CncConnInfo Conn, const char* CardName, uint8_t* Found) {
    return ConnExportFrame(gLibCore, ExportId::CheckMcdFileName, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.CheckMcdFileName(rec, CardName, Found);
                           });
}

}  // extern "C"
