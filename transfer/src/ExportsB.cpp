// The C exports of the folder-memory operations and folder transfers. CheckFileNameB is
// defined with the frame's own exports.
#include "QelComm.h"
#include "ExportFrame.h"

using qelcomm::CLibCore;
using qelcomm::CncConnRecord;
using qelcomm::ConnExportFrame;
using qelcomm::ExportId;
using qelcomm::gLibCore;

extern "C" {

// Request is not const, unlike the option structures of the transfer exports, so the operation is
// able to write back through it.
QELCOMM_API int32_t DirectoryB(CncConnInfo Conn, int16_t* Count, DirBRequest* Request,
                               int32_t Options, DirBEntry* Entries) {
    return ConnExportFrame(gLibCore, ExportId::DirectoryB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DirectoryB(rec, Count, Request, Options, Entries);
                           });
}

// The counts come back through Counts, and the return value is the operation's own result. When
// the frame fails before the operation runs, Counts keeps what the caller had in it.
QELCOMM_API int32_t DirectoryInfoB(CncConnInfo Conn, const char* Folder, DirBCounts* Counts) {
    return ConnExportFrame(gLibCore, ExportId::DirectoryInfoB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DirectoryInfoB(rec, Folder, Counts);
                           });
}

// The PC file comes before the CNC path here. Both are plain strings, so a swapped pair compiles;
// the folder transfers further down take the CNC side first.
QELCOMM_API int32_t DownloadB(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              const char* CncPath, const RetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::DownloadB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DownloadB(rec, Type, PcFile, CncPath, Retry);
                           });
}

// Recorded as "DownloadBEX" with code 22, a spelling that differs from the symbol in the last
// letter.
QELCOMM_API int32_t DownloadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                const char* CncPath, const RetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::DownloadBEx, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.DownloadBEx(rec, Type, PcFile, CncPath, Retry);
                           });
}

// Takes the paths in the same order as DownloadB, PC file first, although the data moves the other
// way. The retry argument is an UploadRetryInfo, not the RetryInfo of the downloads.
QELCOMM_API int32_t UploadB(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                            const UploadRetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::UploadB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.UploadB(rec, Type, PcFile, CncPath, Retry);
                           });
}

// Differs from UploadB in the id and the method called, not in its arguments. The record gets code
// 24 and the symbol's own spelling.
QELCOMM_API int32_t UploadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              const char* CncPath, const UploadRetryInfo* Retry) {
    return ConnExportFrame(gLibCore, ExportId::UploadBEx, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.UploadBEx(rec, Type, PcFile, CncPath, Retry);
                           });
}

// Mode is handed on as it came, without a range check at this level. The number-based DeleteA has
// no such argument.
QELCOMM_API int32_t DeleteB(CncConnInfo Conn, const char* CncPath, int32_t Mode) {
    return ConnExportFrame(
        gLibCore, ExportId::DeleteB, Conn,
        [&](CLibCore& core, const CncConnRecord& rec) { return core.DeleteB(rec, CncPath, Mode); });
}

// CncPath is only borrowed for the call: the lambda holds a reference to the pointer, and no copy
// of the text is made here.
QELCOMM_API int32_t SelectB(CncConnInfo Conn, const char* CncPath) {
    return ConnExportFrame(
        gLibCore, ExportId::SelectB, Conn,
        [&](CLibCore& core, const CncConnRecord& rec) { return core.SelectB(rec, CncPath); });
}

// Count and Names are passed to the operation as the caller's own pointers, so whatever it writes
// lands directly in the caller's memory.
QELCOMM_API int32_t EnumDriveB(CncConnInfo Conn, int32_t* Count, char* Names) {
    return ConnExportFrame(gLibCore, ExportId::EnumDriveB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.EnumDriveB(rec, Count, Names);
                           });
}

// Drive and InfoKind go in and Usage comes back. A protocol selection that fails leaves Usage
// untouched, so test the return value before reading it.
QELCOMM_API int32_t ReadDriveInfoB(CncConnInfo Conn, const char* Drive, int16_t InfoKind,
                                   DriveUsage* Usage) {
    return ConnExportFrame(gLibCore, ExportId::ReadDriveInfoB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.ReadDriveInfoB(rec, Drive, InfoKind, Usage);
                           });
}

// DirType goes to the operation unchanged, and the frame does not look at it. A value the
// operation rejects has to be reported by the operation itself.
QELCOMM_API int32_t ReadCurrDirB(CncConnInfo Conn, int16_t DirType, CurrDirB* Dirs) {
    return ConnExportFrame(gLibCore, ExportId::ReadCurrDirB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.ReadCurrDirB(rec, DirType, Dirs);
                           });
}

// Gives its answer as text in Path, where ReadProgNumA fills a ProgNumRecord. Options has no
// counterpart there either.
QELCOMM_API int32_t ReadProgNumB(CncConnInfo Conn, int32_t Options, char* Path) {
    return ConnExportFrame(gLibCore, ExportId::ReadProgNumB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.ReadProgNumB(rec, Options, Path);
                           });
}

// The name and code 32 are in the record before the operation starts, so an error from any step
// below is reported under CreateFileB.
QELCOMM_API int32_t CreateFileB(CncConnInfo Conn, const char* CncPath) {
    return ConnExportFrame(
        gLibCore, ExportId::CreateFileB, Conn,
        [&](CLibCore& core, const CncConnRecord& rec) { return core.CreateFileB(rec, CncPath); });
}

// CncPath names the existing file and NewName is handed on after it. Both are strings, so the
// order is not protected by the compiler.
QELCOMM_API int32_t RenameFileB(CncConnInfo Conn, const char* CncPath, const char* NewName) {
    return ConnExportFrame(gLibCore, ExportId::RenameFileB, Conn,
                           [&](CLibCore& core, const CncConnRecord& rec) {
                               return core.RenameFileB(rec, CncPath, NewName);
                           });
}

// The CNC folder comes first and the PC folder second, the reverse of DownloadB and UploadB. Its
// code is 35, not 34, as the row before it, CheckFileNameB, records none.
QELCOMM_API int32_t UploadFolderB(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                  const FolderTransferInfo* Info, const char* ResultFile) {
    return ConnExportFrame(
        gLibCore, ExportId::UploadFolderB, Conn, [&](CLibCore& core, const CncConnRecord& rec) {
            return core.UploadFolderB(rec, CncFolder, PcFolder, Info, ResultFile);
        });
}

// Same arguments as UploadFolderB. Only the id and the method separate them, so a change to one
// signature usually concerns the other too.
QELCOMM_API int32_t UploadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                    const FolderTransferInfo* Info, const char* ResultFile) {
    return ConnExportFrame(
        gLibCore, ExportId::UploadFolderBEx, Conn, [&](CLibCore& core, const CncConnRecord& rec) {
            return core.UploadFolderBEx(rec, CncFolder, PcFolder, Info, ResultFile);
        });
}

// The CNC folder stays first even though it is the destination of a download: the order follows
// the side, not the direction of the transfer.
QELCOMM_API int32_t DownloadFolderB(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                    const FolderTransferInfo* Info, const char* ResultFile) {
    return ConnExportFrame(
        gLibCore, ExportId::DownloadFolderB, Conn, [&](CLibCore& core, const CncConnRecord& rec) {
            return core.DownloadFolderB(rec, CncFolder, PcFolder, Info, ResultFile);
        });
}

// Recorded as "DownloadFolderBEx", with the symbol's own spelling, unlike the single-file
// DownloadBEx, which ends in "EX" in the record.
QELCOMM_API int32_t DownloadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                      const FolderTransferInfo* Info, const char* ResultFile) {
    return ConnExportFrame(
        gLibCore, ExportId::DownloadFolderBEx, Conn, [&](CLibCore& core, const CncConnRecord& rec) {
            return core.DownloadFolderBEx(rec, CncFolder, PcFolder, Info, ResultFile);
        });
}

}  // extern "C"
