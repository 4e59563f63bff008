/*
 * Puts a C-style communication library behind a virtual interface, so callers do not depend on how
 * its functions are found. A transfer call gives back a job id, and that id is what the state,
 * cancel and release calls take afterwards. Downloads go from the PC to the CNC, uploads from the
 * CNC to the PC. The implementation resolves each function by name on demand and keeps the
 * address, so a call can fail by throwing as well as by its result.
 */
#pragma once
// The transfer library's exports as the main program calls them: one member per export,
// with the library's own types. The program form binds libQelComm.so by name; tests put a
// scripted library in its place.
#include "QelComm.h"

#include "foundation/dynlib.h"

#include <cstdint>
#include <map>
#include <string>

namespace qel::comm {

class TransferLibrary {
public:
    virtual ~TransferLibrary() = default;

    // Start, end, error record, host notices.
    virtual int32_t Initialize(const LangInitInfo* Info) = 0;
    virtual int32_t Terminate() = 0;
    // Takes no job id, unlike GetFileTransResult, which has an error record of its own for the job
    // it is asked about.
    virtual int32_t GetErrInfo(CommErrInfo* Err) = 0;
    // The one member without a result code. The context pointer is untyped, so the handler must
    // cast it back to the very type that was registered.
    virtual void QelComm_SetNotifyHandler(QelComm_NotifyFn fn, void* context) = 0;

    // Jobs.
    virtual int32_t GetFileTransResult(int32_t JobId, int32_t* TransState, CommErrInfo* Err,
                                       TransSizeInfo* Size) = 0;
    // The id must be the one a transfer call returned. If DownloadBEx returned 3, then 3 goes here
    // and to GetFileTransResult and FreeID; a returned 0 names no job and has nothing to cancel or
    // free.
    virtual int32_t SetCancel(int32_t JobId) = 0;
    virtual int32_t FreeID(int32_t JobId) = 0;

    // Transfers (each starts a job and returns its id, 0 when none was started).
    virtual int32_t UploadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile, int32_t StartNumber,
                              int32_t EndNumber, const UploadRetryInfo* Retry) = 0;
    // Names the CNC side by a path, where UploadAEx takes a range of numbers. The PC file stands
    // before the CNC path, and DownloadBEx keeps that order although the data flows the other way.
    virtual int32_t UploadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                              const UploadRetryInfo* Retry) = 0;
    virtual int32_t UploadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CardName,
                                  const UploadRetryInfo* Retry) = 0;
    // Here the CNC folder comes before the PC folder, the reverse of the single-file calls. Both
    // are plain strings, so the compiler accepts them swapped.
    virtual int32_t UploadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                    const FolderTransferInfo* Info, const char* ResultFile) = 0;
    // Has no argument for a CNC path or number, only the PC file; a caller that must choose the
    // CNC path needs DownloadBEx.
    virtual int32_t DownloadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const RetryInfo* Retry) = 0;
    virtual int32_t DownloadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                                const RetryInfo* Retry) = 0;
    // Takes a write option where the other single-file downloads take retry data, so the card path
    // cannot share their argument set-up.
    virtual int32_t DownloadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CardName,
                                    const McdWriteOption* Option) = 0;
    // Same argument order as UploadFolderBEx: the CNC folder is first in both directions, so it is
    // the target here and the source there.
    virtual int32_t DownloadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                      const FolderTransferInfo* Info, const char* ResultFile) = 0;

    // Listings.
    virtual int32_t DirectoryA(CncConnInfo Conn, int16_t Type, int32_t* TopNumber, int16_t* Count,
                               DirAEntry* Entries) = 0;
    // The count is a 16-bit signed value, so one call can report at most 32767 entries; the data
    // item listings below count in 32 bits.
    virtual int32_t DirectoryB(CncConnInfo Conn, int16_t* Count, DirBRequest* Request, int32_t Options,
                               DirBEntry* Entries) = 0;
    virtual int32_t DirectoryInfoB(CncConnInfo Conn, const char* Folder, DirBCounts* Counts) = 0;
    // Has no count argument, unlike DirectoryA and DirectoryB; the listing is asked for by page
    // index instead.
    virtual int32_t GetMcdFileInfo(CncConnInfo Conn, McdFileEntry* Entries, void* Spare, int32_t PageIndex) = 0;

    // CNC data items.
    virtual int32_t DataDirectoryA(CncConnInfo Conn, int16_t MaxPath, int32_t* Count, const char* ListFile) = 0;
    // Takes no connection, so it cannot say which CNC to read: the entries have to come from what
    // the library already holds, and DataDirectoryA, which does take a connection, goes first.
    virtual int32_t CopyDataDirectoryA(int32_t* Count, DataItemEntry* Entries) = 0;
    virtual int32_t DataDirectory2B(CncConnInfo Conn, int16_t MaxPath, int32_t* Count, const char* ListFile,
                                    const DataDirectoryOption* Options) = 0;
    // The counterpart for DataDirectory2B, again without a connection. Both copy calls use the
    // same entry type, so code that reads the entries can serve either.
    virtual int32_t CopyDataDirectoryB(int32_t* Count, DataItemEntry* Entries) = 0;

    // Drives, folders, program numbers, create and rename.
    virtual int32_t EnumDriveB(CncConnInfo Conn, int32_t* Count, char* Names) = 0;
    virtual int32_t ReadDriveInfoB(CncConnInfo Conn, const char* Drive, int16_t InfoKind, DriveUsage* Usage) = 0;
    virtual int32_t ReadCurrDirB(CncConnInfo Conn, int16_t DirType, CurrDirB* Dirs) = 0;
    virtual int32_t ReadProgNumA(CncConnInfo Conn, ProgNumRecord* Result) = 0;
    // The path is written to a bare char pointer with no length beside it, so the caller must
    // provide a buffer large enough for the longest path. The same holds for the names of
    // EnumDriveB.
    virtual int32_t ReadProgNumB(CncConnInfo Conn, int32_t Options, char* Path) = 0;
    virtual int32_t ReadProgInfoA(CncConnInfo Conn, ProgInfoRecord* Result) = 0;
    virtual int32_t CreateFileB(CncConnInfo Conn, const char* CncPath) = 0;
    virtual int32_t RenameFileB(CncConnInfo Conn, const char* CncPath, const char* NewName) = 0;

    // Delete, handle, parameter, tools, magazine, memory card.
    virtual int32_t DeleteA(CncConnInfo Conn, int32_t ProgNumber) = 0;
    virtual int32_t DeleteB(CncConnInfo Conn, const char* CncPath, int32_t Mode) = 0;
    virtual int32_t AllcLibHndl(const char* NodeName, uint16_t TcpPortNo, int32_t TimeOut, uint16_t* Handle) = 0;
    // Takes the handle as 32 bits although AllcLibHndl delivers 16 unsigned bits. The widening
    // keeps the value: 65535 arrives as 65535, not as -1, as long as it is not stored in an
    // int16_t on the way.
    virtual int32_t FreeLibHndl(int32_t Handle) = 0;
    // The buffer is untyped, so Length is all that tells the library how much is wanted; it must
    // agree with what the buffer can hold.
    virtual int32_t ReadParameter(CncConnInfo Conn, int16_t ParamNumber, int16_t Axis, int16_t Length,
                                  void* Buffer) = 0;
    virtual int32_t DeleteToolMngB(CncConnInfo Conn, int16_t Number, int16_t* Count) = 0;
    virtual int32_t DeleteMagazineB(CncConnInfo Conn, void* Data1, void* Data2) = 0;
    // Has no output argument, so the return value is the whole answer; CheckMcdFileName instead
    // reports through Found, apart from its return value.
    virtual int32_t CheckMcdInsertInfo(CncConnInfo Conn) = 0;
    virtual int32_t CheckMcdFileName(CncConnInfo Conn, const char* CardName, uint8_t* Found) = 0;
    virtual int32_t DeleteMcdFile(CncConnInfo Conn, const char* CardName) = 0;
};

// libQelComm.so, loaded at the first call of any export; each export is looked up at its own
// first call. A missing library or export throws its RtError at that call.
class DlTransferLibrary : public TransferLibrary {
public:
    // Constructing with a missing library does not fail; the error comes with the first export
    // used. Another file name can be given to bind a different build with the same exports.
    explicit DlTransferLibrary(std::string fileName = "libQelComm.so") : lib_(std::move(fileName)) {}

    // In these declarations override makes the compiler reject a signature that differs from the
    // base. It cannot check the library's side, so a changed export needs the base, this class and
    // the function type used for the lookup changed together.
    int32_t Initialize(const LangInitInfo* Info) override;
    int32_t Terminate() override;
    int32_t GetErrInfo(CommErrInfo* Err) override;
    void QelComm_SetNotifyHandler(QelComm_NotifyFn fn, void* context) override;
    int32_t GetFileTransResult(int32_t JobId, int32_t* TransState, CommErrInfo* Err, TransSizeInfo* Size) override;
    int32_t SetCancel(int32_t JobId) override;
    int32_t FreeID(int32_t JobId) override;
    int32_t UploadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile, int32_t StartNumber, int32_t EndNumber,
                      const UploadRetryInfo* Retry) override;
    int32_t UploadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                      const UploadRetryInfo* Retry) override;
    int32_t UploadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CardName,
                          const UploadRetryInfo* Retry) override;
    int32_t UploadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                            const FolderTransferInfo* Info, const char* ResultFile) override;
    int32_t DownloadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const RetryInfo* Retry) override;
    int32_t DownloadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                        const RetryInfo* Retry) override;
    int32_t DownloadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CardName,
                            const McdWriteOption* Option) override;
    int32_t DownloadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                              const FolderTransferInfo* Info, const char* ResultFile) override;
    int32_t DirectoryA(CncConnInfo Conn, int16_t Type, int32_t* TopNumber, int16_t* Count,
                       DirAEntry* Entries) override;
    int32_t DirectoryB(CncConnInfo Conn, int16_t* Count, DirBRequest* Request, int32_t Options,
                       DirBEntry* Entries) override;
    int32_t DirectoryInfoB(CncConnInfo Conn, const char* Folder, DirBCounts* Counts) override;
    int32_t GetMcdFileInfo(CncConnInfo Conn, McdFileEntry* Entries, void* Spare, int32_t PageIndex) override;
    int32_t DataDirectoryA(CncConnInfo Conn, int16_t MaxPath, int32_t* Count, const char* ListFile) override;
    int32_t CopyDataDirectoryA(int32_t* Count, DataItemEntry* Entries) override;
    int32_t DataDirectory2B(CncConnInfo Conn, int16_t MaxPath, int32_t* Count, const char* ListFile,
                            const DataDirectoryOption* Options) override;
    int32_t CopyDataDirectoryB(int32_t* Count, DataItemEntry* Entries) override;
    int32_t EnumDriveB(CncConnInfo Conn, int32_t* Count, char* Names) override;
    int32_t ReadDriveInfoB(CncConnInfo Conn, const char* Drive, int16_t InfoKind, DriveUsage* Usage) override;
    int32_t ReadCurrDirB(CncConnInfo Conn, int16_t DirType, CurrDirB* Dirs) override;
    int32_t ReadProgNumA(CncConnInfo Conn, ProgNumRecord* Result) override;
    int32_t ReadProgNumB(CncConnInfo Conn, int32_t Options, char* Path) override;
    int32_t ReadProgInfoA(CncConnInfo Conn, ProgInfoRecord* Result) override;
    int32_t CreateFileB(CncConnInfo Conn, const char* CncPath) override;
    int32_t RenameFileB(CncConnInfo Conn, const char* CncPath, const char* NewName) override;
    int32_t DeleteA(CncConnInfo Conn, int32_t ProgNumber) override;
    int32_t DeleteB(CncConnInfo Conn, const char* CncPath, int32_t Mode) override;
    int32_t AllcLibHndl(const char* NodeName, uint16_t TcpPortNo, int32_t TimeOut, uint16_t* Handle) override;
    int32_t FreeLibHndl(int32_t Handle) override;
    int32_t ReadParameter(CncConnInfo Conn, int16_t ParamNumber, int16_t Axis, int16_t Length,
                          void* Buffer) override;
    int32_t DeleteToolMngB(CncConnInfo Conn, int16_t Number, int16_t* Count) override;
    int32_t DeleteMagazineB(CncConnInfo Conn, void* Data1, void* Data2) override;
    int32_t CheckMcdInsertInfo(CncConnInfo Conn) override;
    int32_t CheckMcdFileName(CncConnInfo Conn, const char* CardName, uint8_t* Found) override;
    int32_t DeleteMcdFile(CncConnInfo Conn, const char* CardName) override;

private:
    // The export's address, looked up at its first use and kept.
    template <typename Fn>
    Fn exportFn(const char* name) {
        // operator[] adds a null entry for a name not seen before, and the reference lets the next
        // line fill that entry in place.
        void*& slot = symbols_[name];
        // If the lookup throws, the entry stays null and the next call tries again. After a
        // success, a second call for the same name skips the lookup.
        if (!slot) slot = lib_.symbol(name);
        // Nothing verifies Fn against the export: a wrong parameter or return type compiles and
        // gives undefined behaviour at the call.
        return reinterpret_cast<Fn>(slot);
    }

    // Declared before symbols_, so it is destroyed after it; the kept addresses are valid only
    // while the library stays loaded.
    foundation::DynamicLibrary lib_;
    // Keyed by the text of the name, not the pointer, so equal literals from different places
    // share one entry.
    std::map<std::string, void*> symbols_;
};

}  // namespace qel::comm
