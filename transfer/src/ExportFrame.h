#pragma once
// The table of the library's exports and the frame every export runs in.
//
// An export is written as
//
//   extern "C" QELCOMM_API int32_t DeleteA(CncConnInfo Conn, int32_t ProgNumber) {
//       return ConnExportFrame(gLibCore, ExportId::DeleteA, Conn,
//           [&](CLibCore& core, const CncConnRecord& rec) { return core.DeleteA(rec, ProgNumber); });
//   }
//
// The frame clears the process record, records the export's name and code, selects
// protocol 1 where the table says so, builds the connection record, runs the operation and
// turns any exception into the catch-all record: no C++ exception crosses the C boundary.
#include "LibCore.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qelcomm {

// In the order of the table below.
enum class ExportId : int {
    Initialize, Terminate,
    DirectoryA, DownloadA, DownloadAEx, UploadA, UploadAEx, DeleteA, SelectA,
    DirectoryB, DownloadB, DownloadBEx, UploadB, UploadBEx, DeleteB, SelectB,
    DirectoryInfoB, EnumDriveB, ReadDriveInfoB, ReadCurrDirB, ReadProgNumB, CreateFileB,
    RenameFileB, CheckFileNameB,
    UploadFolderB, UploadFolderBEx, DownloadFolderB, DownloadFolderBEx,
    DataDirectoryB, CopyDataDirectoryB, DataDirectory2B,
    DeleteToolMngB, DeleteMagazineB,
    CheckMcdInsertInfo, GetMcdFileInfo, UploadMcdFile, DownloadMcdFile, DeleteMcdFile,
    CheckMcdFileName,
    ReadProgNumA, ReadProgInfoA, DataDirectoryA, CopyDataDirectoryA,
    SetCancel, GetFileTransResult, FreeID, AllcLibHndl, FreeLibHndl, ReadParameter,
    GetErrInfo,
    Count
};

struct ExportRow {
    const char* Name;          // the exported symbol
    int32_t Code;              // written into the User slot; 0: none
    const char* RecordedName;  // written into the User slot, as spelled; nullptr: none
    bool Conn;                 // takes a CncConnInfo first
};

inline constexpr std::array<ExportRow, 50> kExportTable{{
    {"Initialize", 1, "Initialize", false},
    {"Terminate", 2, "Terminate", false},
    {"DirectoryA", 5, "DirectoryA", true},
    {"DownloadA", 6, "DownloadA", true},
    {"DownloadAEx", 7, "DownloadAEX", true},
    {"UploadA", 8, "UploadA", true},
    {"UploadAEx", 9, "UploadAEx", true},
    {"DeleteA", 10, "DeleteA", true},
    {"SelectA", 11, "SelectA", true},
    {"DirectoryB", 20, "DirectoryB", true},
    {"DownloadB", 21, "DownloadB", true},
    {"DownloadBEx", 22, "DownloadBEX", true},
    {"UploadB", 23, "UploadB", true},
    {"UploadBEx", 24, "UploadBEx", true},
    {"DeleteB", 25, "DeleteB", true},
    {"SelectB", 26, "SelectB", true},
    {"DirectoryInfoB", 27, "DirectoryInfoB", true},
    {"EnumDriveB", 28, "EnumDriveB", true},
    {"ReadDriveInfoB", 29, "ReadDriveInfoB", true},
    {"ReadCurrDirB", 30, "ReadCurrDirB", true},
    {"ReadProgNumB", 31, "ReadProgNumB", true},
    {"CreateFileB", 32, "CreateFileB", true},
    {"RenameFileB", 33, "RenameFileB", true},
    {"CheckFileNameB", 0, nullptr, false},
    {"UploadFolderB", 35, "UploadFolderB", true},
    {"UploadFolderBEx", 36, "UploadFolderBEx", true},
    {"DownloadFolderB", 37, "DownloadFolderB", true},
    {"DownloadFolderBEx", 38, "DownloadFolderBEx", true},
    {"DataDirectoryB", 39, "DataDirectoryB", true},
    {"CopyDataDirectoryB", 40, "CopyDataDirectoryB", false},
    {"DataDirectory2B", 41, "DataDirectory2B", true},
    {"DeleteToolMngB", 42, "DeleteToolMngB", true},
    {"DeleteMagazineB", 43, "DeleteMagazineB", true},
    {"CheckMcdInsertInfo", 44, "Checkmcdfile", true},
    {"GetMcdFileInfo", 45, "Checkmcdfile", true},
    {"UploadMcdFile", 46, "UploadMcdFile", true},
    {"DownloadMcdFile", 47, "DownloadMcdFile", true},
    {"DeleteMcdFile", 48, "DeleteMcdFile", true},
    {"CheckMcdFileName", 49, "Checkmcdfile", true},
    {"ReadProgNumA", 60, "ReadProgNumA", true},
    {"ReadProgInfoA", 61, "ReadProgInfoA", true},
    {"DataDirectoryA", 62, "DataDirectoryA", true},
    {"CopyDataDirectoryA", 63, "CopyDataDirectoryA", false},
    {"SetCancel", 80, "SetCancel", false},
    {"GetFileTransResult", 81, "GetFileTransResult", false},
    {"FreeID", 82, "FreeID", false},
    {"AllcLibHndl", 83, "AllcLibHndl", false},
    {"FreeLibHndl", 84, "FreeLibHndl", false},
    {"ReadParameter", 85, "ReadParameter", true},
    {"GetErrInfo", 99, "GetErrInfo", false},
}};
static_assert(kExportTable.size() == static_cast<std::size_t>(ExportId::Count));

constexpr const ExportRow& ExportRowOf(ExportId id) {
    return kExportTable[static_cast<std::size_t>(id)];
}

// Every export but GetErrInfo and CheckFileNameB clears the record and records its name.
constexpr bool ClearsRecord(const ExportRow& row) {
    return row.RecordedName != nullptr && row.Code != 99;
}
// The conn exports and the two handle exports select protocol 1 on entry.
constexpr bool SelectsProtocol(const ExportRow& row) {
    return row.Conn || row.Code == 83 || row.Code == 84;
}

// Entry steps 1 to 3: clear the record, record the name (cut to 31 bytes) and code, select
// the protocol. False when the protocol could not be selected (the error is recorded).
bool EnterExport(CLibCore& core, const ExportRow& row);
// The catch-all: the record as kind -1 with the old codes quoted. Never throws.
void RecordExportException(CLibCore& core) noexcept;

// The frame of an export without connection arguments: op(core) gives the result.
template <class Op>
int32_t ExportFrame(CLibCore& core, ExportId id, Op&& op) noexcept {
    try {
        if (!EnterExport(core, ExportRowOf(id))) return 0;
        return static_cast<int32_t>(op(core));
    } catch (...) {
        RecordExportException(core);
        return 0;
    }
}

// The frame of an export with connection arguments (entry step 4):
// op(core, record) gives the result.
template <class Op>
int32_t ConnExportFrame(CLibCore& core, ExportId id, const CncConnInfo& conn, Op&& op) noexcept {
    return ExportFrame(core, id, [&](CLibCore& c) -> int32_t {
        const CncConnRecord rec = MakeConnRecord(conn);
        return static_cast<int32_t>(op(c, rec));
    });
}

}  // namespace qelcomm
