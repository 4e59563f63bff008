/*
 * Forwards each call to the transfer library's export of the same name, found through exportFn by
 * its text name and called with the type taken from the global declaration. Arguments and return
 * codes pass through unchanged: no member here checks a pointer, retries or interprets a code.
 * Buffers stay the caller's, and Conn travels by value. A new member therefore needs the same name
 * and a matching declaration in QelComm.h, because the macro derives both the lookup text and the
 * function type from that one name.
 */
#include "comm/transferlibrary.h"

// Each member calls the export of its own name; the export's type is the one QelComm.h
// declares (only its type is used: nothing of the library is linked).
#define QEL_EXPORT(name) exportFn<decltype(&::name)>(#name)

namespace qel::comm {

// Expands to exportFn<decltype(&::Initialize)>("Initialize")(Info). The leading :: matters:
// without it the name would mean this member instead of the library's global declaration.
int32_t DlTransferLibrary::Initialize(const LangInitInfo* Info) { return QEL_EXPORT(Initialize)(Info); }

int32_t DlTransferLibrary::Terminate() { return QEL_EXPORT(Terminate)(); }

int32_t DlTransferLibrary::GetErrInfo(CommErrInfo* Err) { return QEL_EXPORT(GetErrInfo)(Err); }

// The one member without a return code, so the caller learns nothing here about the outcome. The
// context pointer is handed over as it is, without taking ownership.
void DlTransferLibrary::QelComm_SetNotifyHandler(QelComm_NotifyFn fn, void* context) {
    QEL_EXPORT(QelComm_SetNotifyHandler)(fn, context);
}

// The job is named by JobId alone, without a Conn; the state, error and size go into the caller's
// three objects.
int32_t DlTransferLibrary::GetFileTransResult(int32_t JobId, int32_t* TransState, CommErrInfo* Err,
                                              TransSizeInfo* Size) {
    return QEL_EXPORT(GetFileTransResult)(JobId, TransState, Err, Size);
}

int32_t DlTransferLibrary::SetCancel(int32_t JobId) { return QEL_EXPORT(SetCancel)(JobId); }

int32_t DlTransferLibrary::FreeID(int32_t JobId) { return QEL_EXPORT(FreeID)(JobId); }

// PcFile precedes the program number range here, and the range is passed on without checking that
// StartNumber is not above EndNumber.
int32_t DlTransferLibrary::UploadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile, int32_t StartNumber,
                                     int32_t EndNumber, const UploadRetryInfo* Retry) {
    return QEL_EXPORT(UploadAEx)(Conn, Type, PcFile, StartNumber, EndNumber, Retry);
}

// The PC file comes before the CNC path. Both are plain character pointers, so the compiler would
// accept them swapped.
int32_t DlTransferLibrary::UploadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                                     const UploadRetryInfo* Retry) {
    return QEL_EXPORT(UploadBEx)(Conn, Type, PcFile, CncPath, Retry);
}

int32_t DlTransferLibrary::UploadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                         const char* CardName, const UploadRetryInfo* Retry) {
    return QEL_EXPORT(UploadMcdFile)(Conn, Type, PcFile, CardName, Retry);
}

// The folder calls take the CNC side first and the PC side second, the reverse of UploadBEx and
// DownloadBEx. Keep this in mind when turning a file call into a folder call.
int32_t DlTransferLibrary::UploadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                           const FolderTransferInfo* Info, const char* ResultFile) {
    return QEL_EXPORT(UploadFolderBEx)(Conn, CncFolder, PcFolder, Info, ResultFile);
}

int32_t DlTransferLibrary::DownloadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                       const RetryInfo* Retry) {
    return QEL_EXPORT(DownloadAEx)(Conn, Type, PcFile, Retry);
}

int32_t DlTransferLibrary::DownloadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                       const char* CncPath, const RetryInfo* Retry) {
    return QEL_EXPORT(DownloadBEx)(Conn, Type, PcFile, CncPath, Retry);
}

// Takes a McdWriteOption where the other file downloads take a RetryInfo, so the option objects
// are not interchangeable.
int32_t DlTransferLibrary::DownloadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                           const char* CardName, const McdWriteOption* Option) {
    return QEL_EXPORT(DownloadMcdFile)(Conn, Type, PcFile, CardName, Option);
}

// Has the same argument order as UploadFolderBEx, CNC folder first, although the data flows the
// other way.
int32_t DlTransferLibrary::DownloadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                             const FolderTransferInfo* Info, const char* ResultFile) {
    return QEL_EXPORT(DownloadFolderBEx)(Conn, CncFolder, PcFolder, Info, ResultFile);
}

// TopNumber and Count are pointers to writable values, so callers should not rely on them keeping
// their contents across the call.
int32_t DlTransferLibrary::DirectoryA(CncConnInfo Conn, int16_t Type, int32_t* TopNumber, int16_t* Count,
                                      DirAEntry* Entries) {
    return QEL_EXPORT(DirectoryA)(Conn, Type, TopNumber, Count, Entries);
}

// Unlike DirectoryA, Count comes before the request, and the start of the listing is described by
// the Request structure.
int32_t DlTransferLibrary::DirectoryB(CncConnInfo Conn, int16_t* Count, DirBRequest* Request, int32_t Options,
                                      DirBEntry* Entries) {
    return QEL_EXPORT(DirectoryB)(Conn, Count, Request, Options, Entries);
}

int32_t DlTransferLibrary::DirectoryInfoB(CncConnInfo Conn, const char* Folder, DirBCounts* Counts) {
    return QEL_EXPORT(DirectoryInfoB)(Conn, Folder, Counts);
}

// No entry count goes with Entries, so the caller must supply an array large enough for the page
// it asks for.
int32_t DlTransferLibrary::GetMcdFileInfo(CncConnInfo Conn, McdFileEntry* Entries, void* Spare,
                                          int32_t PageIndex) {
    return QEL_EXPORT(GetMcdFileInfo)(Conn, Entries, Spare, PageIndex);
}

int32_t DlTransferLibrary::DataDirectoryA(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                          const char* ListFile) {
    return QEL_EXPORT(DataDirectoryA)(Conn, MaxPath, Count, ListFile);
}

// Takes no Conn, unlike DataDirectoryA, so nothing in the call says which connection the items
// belong to.
int32_t DlTransferLibrary::CopyDataDirectoryA(int32_t* Count, DataItemEntry* Entries) {
    return QEL_EXPORT(CopyDataDirectoryA)(Count, Entries);
}

int32_t DlTransferLibrary::DataDirectory2B(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                           const char* ListFile, const DataDirectoryOption* Options) {
    return QEL_EXPORT(DataDirectory2B)(Conn, MaxPath, Count, ListFile, Options);
}

// The counterpart for DataDirectory2B, likewise without a Conn; it shares the DataItemEntry type
// with CopyDataDirectoryA.
int32_t DlTransferLibrary::CopyDataDirectoryB(int32_t* Count, DataItemEntry* Entries) {
    return QEL_EXPORT(CopyDataDirectoryB)(Count, Entries);
}

// Names is a bare character buffer with no size argument; its capacity is the caller's
// responsibility.
int32_t DlTransferLibrary::EnumDriveB(CncConnInfo Conn, int32_t* Count, char* Names) {
    return QEL_EXPORT(EnumDriveB)(Conn, Count, Names);
}

int32_t DlTransferLibrary::ReadDriveInfoB(CncConnInfo Conn, const char* Drive, int16_t InfoKind,
                                          DriveUsage* Usage) {
    return QEL_EXPORT(ReadDriveInfoB)(Conn, Drive, InfoKind, Usage);
}

int32_t DlTransferLibrary::ReadCurrDirB(CncConnInfo Conn, int16_t DirType, CurrDirB* Dirs) {
    return QEL_EXPORT(ReadCurrDirB)(Conn, DirType, Dirs);
}

int32_t DlTransferLibrary::ReadProgNumA(CncConnInfo Conn, ProgNumRecord* Result) {
    return QEL_EXPORT(ReadProgNumA)(Conn, Result);
}

// As with EnumDriveB, the size of the Path buffer is not passed on.
int32_t DlTransferLibrary::ReadProgNumB(CncConnInfo Conn, int32_t Options, char* Path) {
    return QEL_EXPORT(ReadProgNumB)(Conn, Options, Path);
}

int32_t DlTransferLibrary::ReadProgInfoA(CncConnInfo Conn, ProgInfoRecord* Result) {
    return QEL_EXPORT(ReadProgInfoA)(Conn, Result);
}

int32_t DlTransferLibrary::CreateFileB(CncConnInfo Conn, const char* CncPath) {
    return QEL_EXPORT(CreateFileB)(Conn, CncPath);
}

int32_t DlTransferLibrary::RenameFileB(CncConnInfo Conn, const char* CncPath, const char* NewName) {
    return QEL_EXPORT(RenameFileB)(Conn, CncPath, NewName);
}

int32_t DlTransferLibrary::DeleteA(CncConnInfo Conn, int32_t ProgNumber) {
    return QEL_EXPORT(DeleteA)(Conn, ProgNumber);
}

int32_t DlTransferLibrary::DeleteB(CncConnInfo Conn, const char* CncPath, int32_t Mode) {
    return QEL_EXPORT(DeleteB)(Conn, CncPath, Mode);
}

// Handle is written as 16 bits while FreeLibHndl takes 32; passing the value on widens it without
// loss.
int32_t DlTransferLibrary::AllcLibHndl(const char* NodeName, uint16_t TcpPortNo, int32_t TimeOut,
                                       uint16_t* Handle) {
    return QEL_EXPORT(AllcLibHndl)(NodeName, TcpPortNo, TimeOut, Handle);
}

int32_t DlTransferLibrary::FreeLibHndl(int32_t Handle) { return QEL_EXPORT(FreeLibHndl)(Handle); }

// Buffer is untyped, so the compiler cannot check it against Length; the caller has to keep the
// two consistent.
int32_t DlTransferLibrary::ReadParameter(CncConnInfo Conn, int16_t ParamNumber, int16_t Axis, int16_t Length,
                                         void* Buffer) {
    return QEL_EXPORT(ReadParameter)(Conn, ParamNumber, Axis, Length, Buffer);
}

int32_t DlTransferLibrary::DeleteToolMngB(CncConnInfo Conn, int16_t Number, int16_t* Count) {
    return QEL_EXPORT(DeleteToolMngB)(Conn, Number, Count);
}

int32_t DlTransferLibrary::DeleteMagazineB(CncConnInfo Conn, void* Data1, void* Data2) {
    return QEL_EXPORT(DeleteMagazineB)(Conn, Data1, Data2);
}

int32_t DlTransferLibrary::CheckMcdInsertInfo(CncConnInfo Conn) {
    return QEL_EXPORT(CheckMcdInsertInfo)(Conn);
}

// There are two separate answers: the return code, and the byte behind Found.
int32_t DlTransferLibrary::CheckMcdFileName(CncConnInfo Conn, const char* CardName, uint8_t* Found) {
    return QEL_EXPORT(CheckMcdFileName)(Conn, CardName, Found);
}

int32_t DlTransferLibrary::DeleteMcdFile(CncConnInfo Conn, const char* CardName) {
    return QEL_EXPORT(DeleteMcdFile)(Conn, CardName);
}

}  // namespace qel::comm
