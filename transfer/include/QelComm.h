/* QelComm: the suite's CNC transfer library.
 *
 * Plain C interface over packed little-endian records. Every export reports failure through
 * the library's error record, which the caller copies out as a CommErrInfo with GetErrInfo.
 * Every export but GetErrInfo and CheckFileNameB clears that record on entry, so fetch the
 * error of a failed export before calling another one.
 *
 * Binding: load the library with dlopen(RTLD_NOW | RTLD_LOCAL) and look each export up by
 * name; other libraries of the suite export functions of the same names.
 *
 * Threading: the exports are called from one thread at a time (the main program calls them
 * from its window thread). Long transfers run as jobs on the library's own threads; the
 * caller polls them with GetFileTransResult and frees them with FreeID.
 *
 * Texts are UTF-8, NUL-terminated, owned by the caller. A node name is "address" or
 * "address;access code"; the access code is a secret and never appears in a record.
 */
#ifndef QELCOMM_H
#define QELCOMM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QELCOMM_API __attribute__((visibility("default")))
#else
#define QELCOMM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* The caller's copy of the error record (1056 bytes).
 * ErrKind is written as 16 bits; Reserved (bytes 2-3) is never written, so a caller reading
 * the kind as 32 bits must clear the buffer first. Texts are UTF-8 and NUL-terminated inside
 * their fields. */
typedef struct CommErrInfo {
    int16_t ErrKind;
    uint8_t Reserved[2];
    int32_t UserFuncCode;
    int32_t FuncCode;
    int32_t MainCode;
    int32_t LibCode;
    int32_t SubCode;
    char Message[256];
    char PcName[260];
    char CncName[256];
    char OutFileName[260];
} CommErrInfo;

/* The one rule of a CNC that cannot be talked to, for the library and its callers alike: the
 * CNC library's return code (a kind-1 record's MainCode) of a communication failure (-16:
 * refused, reset, closed, timed out) or of a reply it could not read (-17, after which it has
 * closed the connection). A folder transfer stops at it whatever its flags say and a data-item
 * listing fails with it; a caller asks that CNC nothing more for the work at hand. */
static inline int IsLinkLostCode(int32_t MainCode) { return MainCode == -16 || MainCode == -17; }
/* That failure in an error record (kind 1: the CNC library refused a call). */
static inline int IsLinkLostError(int32_t ErrKind, int32_t MainCode) {
    return ErrKind == 1 && IsLinkLostCode(MainCode);
}

/* The retry rule of the downloads: a busy CNC buffer is repeated after WaitMs ms, at most
 * Retries times in a row when Retries > 0, without limit when 0, never when < 0. */
typedef struct RetryInfo {
    int32_t Retries;
    int32_t WaitMs;
} RetryInfo;

/* The uploads' retry record; bit 0 of Options: an existing PC file may be replaced. */
typedef struct UploadRetryInfo {
    int32_t Options;
    int32_t Retries;
    int32_t WaitMs;
} UploadRetryInfo;

/* The argument of Initialize: the language of the messages (1033, 1041) and the folder of
 * the message files (NUL-terminated; at most 259 bytes are used). */
typedef struct LangInitInfo {
    uint16_t LanguageId;
    uint8_t Reserved[2];
    char MsgFolder[260];
} LangInitInfo;

/* A job's progress, filled by GetFileTransResult (Text is never written). */
typedef struct TransSizeInfo {
    char Text[260];
    int32_t FileBytes;
    int32_t TransBytes;
} TransSizeInfo;

/* One entry of the program directory (DirectoryA). The CNC fills it; how much depends on
 * the listing type: 0 the number, 1 also the comment, 2 also Length, Page and the dates. */
typedef struct DirAEntry {
    int32_t Number;
    int32_t Length;     /* the program's size as the CNC counts it */
    int32_t Page;
    char Comment[52];   /* NUL-padded */
    int16_t Mdate[6];   /* year, month, day, hour, minute; the sixth is not read */
    int16_t Date2[6];
} DirAEntry;

/* ReadProgNumA: the CNC's program numbers, filled by the CNC library as it comes. */
typedef struct ProgNumRecord {
    int32_t Reserved;
    int32_t SelectedNumber;  /* the program the CNC has selected */
    int32_t SecondNumber;
} ProgNumRecord;

/* ReadProgInfoA: program memory in use and free. */
typedef struct ProgInfoRecord {
    int16_t UsedPrograms;
    int16_t FreePrograms;
    int32_t UsedChars;
    int32_t FreeChars;
} ProgInfoRecord;

/* CNC data items (the DataDirectory exports): the kind's entry type and its control path,
 * 0 for data common to all paths. Read as one 32-bit value: PathNo * 65536 + DataType. */
struct DataItemEntry {
    int16_t DataType;
    int16_t PathNo;
};

/* DataDirectory2B's options: Option1 is the mask of the kinds to probe (0x1 tool offsets,
 * 0x2 macro variables, 0x4 work offsets, 0x8 tool management, 0x10 magazine, 0x20 status,
 * 0x40 ... 0x400 further common tables, 0x800 tool sizes); the other three are not read. */
struct DataDirectoryOption {
    int32_t Option1;
    int32_t Option2;
    int32_t Option3;
    int32_t Option4;
};

/* One entry of the memory card's directory, as the CNC fills it. An empty Name marks the
 * end of the card's list. */
struct McdFileEntry {
    int32_t Size;      /* bytes */
    uint8_t Minute;
    uint8_t Hour;
    uint8_t Day;
    uint8_t Month;
    int16_t Year;
    uint16_t Extra;    /* the CNC's own; not read */
    char Name[20];     /* NUL-terminated */
};

/* DownloadMcdFile's options. Retries and WaitMs are carried into the job but not used: a
 * busy card is asked again every millisecond, up to 65536 times in a row. Overwrite 1
 * replaces a card file of the same name; 0 reports it (job state 3) and writes nothing. */
struct McdWriteOption {
    int32_t Retries;
    int32_t WaitMs;
    int32_t Overwrite;
};

#pragma pack(pop)

/* The connection arguments at the head of every export that talks to a CNC, passed by
 * value: node name, TCP port (1-65535), time-out in seconds (also sets a job's wait time)
 * and the path to select. Native alignment; no file or peer stores it. */
typedef struct CncConnInfo {
    const char* NodeName;
    uint16_t TcpPortNo;
    int32_t TimeOut;
    int16_t PathNo;
} CncConnInfo;

/* The records of the other CNC operation families; their layouts come with their
 * operations. */
typedef struct DirBEntry DirBEntry;
typedef struct DirBRequest DirBRequest;
typedef struct DirBCounts DirBCounts;
typedef struct DriveUsage DriveUsage;
typedef struct CurrDirB CurrDirB;
typedef struct FolderTransferInfo FolderTransferInfo;
typedef struct DataItemEntry DataItemEntry;
typedef struct DataDirectoryOption DataDirectoryOption;
typedef struct McdFileEntry McdFileEntry;
typedef struct McdWriteOption McdWriteOption;

/* Folder memory. Texts are NUL-terminated inside their fields. */
#pragma pack(push, 1)
/* One entry of a folder listing (DirectoryB). A program-number file name is widened with
 * leading zeros (4 digits, or 8 with bit 0 of the options); folder names are never changed. */
struct DirBEntry {
    int16_t DataKind;  /* 0 folder, 1 file */
    int16_t Year;
    int16_t Month;
    int16_t Day;
    int16_t Hour;
    int16_t Minute;
    int16_t Second;
    int16_t Dummy;
    int32_t Dummy2;
    int32_t Size;      /* in the unit of the request's SizeKind */
    int32_t Attr;      /* the CNC's attribute bits */
    char Name[36];
    char Comment[52];
    char OTime[12];
};
/* One listing call: the folder (ending with "/", at most 209 bytes) and the first entry. */
struct DirBRequest {
    char Path[212];
    int16_t ReqNum;
    int16_t SizeKind;
    int16_t ListType;
    int16_t Reserved;
};
struct DirBCounts {
    int16_t FolderCount;
    int16_t FileCount;
};
struct DriveUsage {
    int32_t UsedSize;
    int32_t TotalSize;
    int32_t UsedCount;
    int32_t TotalCount;
};
struct CurrDirB {
    char ForeDir[212];
    char BackDir[212];
};
/* Folder transfers. Flags bit 0: stop at the first failed entry; bit 1: keep existing PC
 * files (upload); bit 2: do not descend into sub-folders; bit 3: 8-digit program names in
 * the CNC listing (upload). Retries and WaitMs as in RetryInfo. */
struct FolderTransferInfo {
    int32_t Flags;
    int32_t Retries;
    int32_t WaitMs;
};
#pragma pack(pop)

#ifdef __cplusplus
#define QELCOMM_ASSERT(c, m) static_assert(c, m)
#else
#define QELCOMM_ASSERT(c, m) _Static_assert(c, m)
#endif

QELCOMM_ASSERT(sizeof(RetryInfo) == 8, "RetryInfo size");
QELCOMM_ASSERT(offsetof(RetryInfo, WaitMs) == 4, "RetryInfo.WaitMs");
QELCOMM_ASSERT(sizeof(UploadRetryInfo) == 12, "UploadRetryInfo size");
QELCOMM_ASSERT(offsetof(UploadRetryInfo, Retries) == 4, "UploadRetryInfo.Retries");
QELCOMM_ASSERT(offsetof(UploadRetryInfo, WaitMs) == 8, "UploadRetryInfo.WaitMs");
QELCOMM_ASSERT(sizeof(LangInitInfo) == 264, "LangInitInfo size");
QELCOMM_ASSERT(offsetof(LangInitInfo, MsgFolder) == 4, "LangInitInfo.MsgFolder");
QELCOMM_ASSERT(sizeof(TransSizeInfo) == 268, "TransSizeInfo size");
QELCOMM_ASSERT(offsetof(TransSizeInfo, FileBytes) == 260, "TransSizeInfo.FileBytes");
QELCOMM_ASSERT(offsetof(TransSizeInfo, TransBytes) == 264, "TransSizeInfo.TransBytes");
QELCOMM_ASSERT(sizeof(DirAEntry) == 88, "DirAEntry size");
QELCOMM_ASSERT(offsetof(DirAEntry, Length) == 4, "DirAEntry.Length");
QELCOMM_ASSERT(offsetof(DirAEntry, Page) == 8, "DirAEntry.Page");
QELCOMM_ASSERT(offsetof(DirAEntry, Comment) == 12, "DirAEntry.Comment");
QELCOMM_ASSERT(offsetof(DirAEntry, Mdate) == 64, "DirAEntry.Mdate");
QELCOMM_ASSERT(offsetof(DirAEntry, Date2) == 76, "DirAEntry.Date2");
QELCOMM_ASSERT(sizeof(ProgNumRecord) == 12, "ProgNumRecord size");
QELCOMM_ASSERT(offsetof(ProgNumRecord, SelectedNumber) == 4, "ProgNumRecord.SelectedNumber");
QELCOMM_ASSERT(offsetof(ProgNumRecord, SecondNumber) == 8, "ProgNumRecord.SecondNumber");
QELCOMM_ASSERT(sizeof(ProgInfoRecord) == 12, "ProgInfoRecord size");
QELCOMM_ASSERT(offsetof(ProgInfoRecord, FreePrograms) == 2, "ProgInfoRecord.FreePrograms");
QELCOMM_ASSERT(offsetof(ProgInfoRecord, UsedChars) == 4, "ProgInfoRecord.UsedChars");
QELCOMM_ASSERT(offsetof(ProgInfoRecord, FreeChars) == 8, "ProgInfoRecord.FreeChars");
QELCOMM_ASSERT(sizeof(DirBEntry) == 128, "DirBEntry size");
QELCOMM_ASSERT(offsetof(DirBEntry, Year) == 2, "DirBEntry.Year");
QELCOMM_ASSERT(offsetof(DirBEntry, Second) == 12, "DirBEntry.Second");
QELCOMM_ASSERT(offsetof(DirBEntry, Dummy) == 14, "DirBEntry.Dummy");
QELCOMM_ASSERT(offsetof(DirBEntry, Dummy2) == 16, "DirBEntry.Dummy2");
QELCOMM_ASSERT(offsetof(DirBEntry, Size) == 20, "DirBEntry.Size");
QELCOMM_ASSERT(offsetof(DirBEntry, Attr) == 24, "DirBEntry.Attr");
QELCOMM_ASSERT(offsetof(DirBEntry, Name) == 28, "DirBEntry.Name");
QELCOMM_ASSERT(offsetof(DirBEntry, Comment) == 64, "DirBEntry.Comment");
QELCOMM_ASSERT(offsetof(DirBEntry, OTime) == 116, "DirBEntry.OTime");
QELCOMM_ASSERT(sizeof(DirBRequest) == 220, "DirBRequest size");
QELCOMM_ASSERT(offsetof(DirBRequest, ReqNum) == 212, "DirBRequest.ReqNum");
QELCOMM_ASSERT(offsetof(DirBRequest, SizeKind) == 214, "DirBRequest.SizeKind");
QELCOMM_ASSERT(offsetof(DirBRequest, ListType) == 216, "DirBRequest.ListType");
QELCOMM_ASSERT(offsetof(DirBRequest, Reserved) == 218, "DirBRequest.Reserved");
QELCOMM_ASSERT(sizeof(DirBCounts) == 4, "DirBCounts size");
QELCOMM_ASSERT(offsetof(DirBCounts, FileCount) == 2, "DirBCounts.FileCount");
QELCOMM_ASSERT(sizeof(DriveUsage) == 16, "DriveUsage size");
QELCOMM_ASSERT(offsetof(DriveUsage, TotalSize) == 4, "DriveUsage.TotalSize");
QELCOMM_ASSERT(offsetof(DriveUsage, UsedCount) == 8, "DriveUsage.UsedCount");
QELCOMM_ASSERT(offsetof(DriveUsage, TotalCount) == 12, "DriveUsage.TotalCount");
QELCOMM_ASSERT(sizeof(CurrDirB) == 424, "CurrDirB size");
QELCOMM_ASSERT(offsetof(CurrDirB, BackDir) == 212, "CurrDirB.BackDir");
QELCOMM_ASSERT(sizeof(FolderTransferInfo) == 12, "FolderTransferInfo size");
QELCOMM_ASSERT(offsetof(FolderTransferInfo, Retries) == 4, "FolderTransferInfo.Retries");
QELCOMM_ASSERT(offsetof(FolderTransferInfo, WaitMs) == 8, "FolderTransferInfo.WaitMs");
#if defined(__x86_64__) || defined(__aarch64__)
QELCOMM_ASSERT(sizeof(CncConnInfo) == 24, "CncConnInfo size");
QELCOMM_ASSERT(offsetof(CncConnInfo, TcpPortNo) == 8, "CncConnInfo.TcpPortNo");
QELCOMM_ASSERT(offsetof(CncConnInfo, TimeOut) == 12, "CncConnInfo.TimeOut");
QELCOMM_ASSERT(offsetof(CncConnInfo, PathNo) == 16, "CncConnInfo.PathNo");
#endif
QELCOMM_ASSERT(sizeof(struct DataItemEntry) == 4, "DataItemEntry size");
QELCOMM_ASSERT(offsetof(struct DataItemEntry, PathNo) == 2, "DataItemEntry.PathNo");
QELCOMM_ASSERT(sizeof(struct DataDirectoryOption) == 16, "DataDirectoryOption size");
QELCOMM_ASSERT(offsetof(struct DataDirectoryOption, Option2) == 4, "DataDirectoryOption.Option2");
QELCOMM_ASSERT(offsetof(struct DataDirectoryOption, Option3) == 8, "DataDirectoryOption.Option3");
QELCOMM_ASSERT(offsetof(struct DataDirectoryOption, Option4) == 12, "DataDirectoryOption.Option4");
QELCOMM_ASSERT(sizeof(struct McdFileEntry) == 32, "McdFileEntry size");
QELCOMM_ASSERT(offsetof(struct McdFileEntry, Minute) == 4, "McdFileEntry.Minute");
QELCOMM_ASSERT(offsetof(struct McdFileEntry, Hour) == 5, "McdFileEntry.Hour");
QELCOMM_ASSERT(offsetof(struct McdFileEntry, Day) == 6, "McdFileEntry.Day");
QELCOMM_ASSERT(offsetof(struct McdFileEntry, Month) == 7, "McdFileEntry.Month");
QELCOMM_ASSERT(offsetof(struct McdFileEntry, Year) == 8, "McdFileEntry.Year");
QELCOMM_ASSERT(offsetof(struct McdFileEntry, Extra) == 10, "McdFileEntry.Extra");
QELCOMM_ASSERT(offsetof(struct McdFileEntry, Name) == 12, "McdFileEntry.Name");
QELCOMM_ASSERT(sizeof(struct McdWriteOption) == 12, "McdWriteOption size");
QELCOMM_ASSERT(offsetof(struct McdWriteOption, WaitMs) == 4, "McdWriteOption.WaitMs");
QELCOMM_ASSERT(offsetof(struct McdWriteOption, Overwrite) == 8, "McdWriteOption.Overwrite");

#ifdef __cplusplus
static_assert(sizeof(CommErrInfo) == 1056, "CommErrInfo size");
static_assert(offsetof(CommErrInfo, ErrKind) == 0, "CommErrInfo.ErrKind");
static_assert(offsetof(CommErrInfo, Reserved) == 2, "CommErrInfo.Reserved");
static_assert(offsetof(CommErrInfo, UserFuncCode) == 4, "CommErrInfo.UserFuncCode");
static_assert(offsetof(CommErrInfo, FuncCode) == 8, "CommErrInfo.FuncCode");
static_assert(offsetof(CommErrInfo, MainCode) == 12, "CommErrInfo.MainCode");
static_assert(offsetof(CommErrInfo, LibCode) == 16, "CommErrInfo.LibCode");
static_assert(offsetof(CommErrInfo, SubCode) == 20, "CommErrInfo.SubCode");
static_assert(offsetof(CommErrInfo, Message) == 24, "CommErrInfo.Message");
static_assert(offsetof(CommErrInfo, PcName) == 280, "CommErrInfo.PcName");
static_assert(offsetof(CommErrInfo, CncName) == 540, "CommErrInfo.CncName");
static_assert(offsetof(CommErrInfo, OutFileName) == 796, "CommErrInfo.OutFileName");
#else
_Static_assert(sizeof(CommErrInfo) == 1056, "CommErrInfo size");
_Static_assert(offsetof(CommErrInfo, Message) == 24, "CommErrInfo.Message");
_Static_assert(offsetof(CommErrInfo, OutFileName) == 796, "CommErrInfo.OutFileName");
#endif

/* The library links no window toolkit. The few notices it shows (a missing message file at
 * Initialize) go to this host callback; without one they are written to standard error.
 * The callback may be called from the thread that calls the export; caption and text are
 * UTF-8 and valid only during the call. A null fn removes the handler. */
typedef void (*QelComm_NotifyFn)(void* context, const char* caption, const char* text);
QELCOMM_API void QelComm_SetNotifyHandler(QelComm_NotifyFn fn, void* context);

/* ---- The exports. Results: 1/0 (1 success), a job id (0 on failure) or a count. ---- */

/* Opens the message file of the language (or of 1033) in Info->MsgFolder; 1 when one was
 * opened. Without either file the host gets one notice and the result is 0. */
QELCOMM_API int32_t Initialize(const LangInitInfo* Info);
/* Cancels and waits for every job, and frees every job id; 1 when all ended. */
QELCOMM_API int32_t Terminate(void);
/* Copies the library's error record; 0 for a null pointer. Does not clear the record. */
QELCOMM_API int32_t GetErrInfo(CommErrInfo* Err);

/* Program-number memory.
 * DirectoryA lists one page: *TopNumber is the first number wanted, *Count the capacity of
 * Entries on entry and the entries filled on return; the next page starts at the last
 * number + 1. The transfers take a PC path of at most 259 bytes. A download sends the file
 * from its first character that is not "%", blank or control up to its first "%" (one is
 * added when there is none). An upload writes a file beside the PC file and gives it the
 * PC file's name only once complete; an existing file is replaced only with bit 0 of
 * Retry->Options, and a failed (or killed) upload leaves it as it was. A program upload ends
 * with a failure once more has come than the CNC's program memory holds, and any transfer
 * once nothing has moved for the connection's time-out. Type 0 is a part program; other
 * types are CNC data kinds. The Ex forms run as jobs. */
QELCOMM_API int32_t DirectoryA(CncConnInfo Conn, int16_t Type, int32_t* TopNumber,
                               int16_t* Count, DirAEntry* Entries);
QELCOMM_API int32_t DownloadA(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              const RetryInfo* Retry);
QELCOMM_API int32_t DownloadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                const RetryInfo* Retry);
QELCOMM_API int32_t UploadA(CncConnInfo Conn, int16_t Type, const char* PcFile,
                            int32_t StartNumber, int32_t EndNumber, const UploadRetryInfo* Retry);
QELCOMM_API int32_t UploadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              int32_t StartNumber, int32_t EndNumber,
                              const UploadRetryInfo* Retry);
QELCOMM_API int32_t DeleteA(CncConnInfo Conn, int32_t ProgNumber);
QELCOMM_API int32_t SelectA(CncConnInfo Conn, int32_t ProgNumber);
QELCOMM_API int32_t ReadProgNumA(CncConnInfo Conn, ProgNumRecord* Result);
QELCOMM_API int32_t ReadProgInfoA(CncConnInfo Conn, ProgInfoRecord* Result);

/* Folder memory: drives and folders addressed by path ("//DRIVE/FOLDER/NAME", a folder
 * ending with "/").
 * DirectoryB lists one page: *Count is the capacity of Entries on entry and the entries
 * filled on return; the next page starts at ReqNum + *Count. DirectoryInfoB gives the totals.
 * The transfers take a PC path of at most 259 bytes; a download's CncPath is the folder that
 * receives the program (NULL: none). With Type 0 a CNC path over 241 bytes is refused; other
 * types are cut there. Downloads and uploads cut, write and bound as the program-number ones
 * do (an upload by the size of its drive).
 * DeleteB Mode 0 deletes the one entry; Mode 1 deletes a folder path with everything in it,
 * and fails (library code -7, naming it) at a listed name that could lead elsewhere, which
 * never goes back to the CNC.
 * EnumDriveB writes "NAME;" per drive into the 192 bytes of Names and a NUL only when there
 * is room: fill the buffer first. ReadCurrDirB: DirType 1 foreground, 2 background, 3 both;
 * any other type fills nothing and still returns 1. ReadProgNumB fills 244 bytes.
 * Program-number names come widened to 4 digits (8 with bit 0 of Options); the CNC calls
 * take them without the zeros. */
QELCOMM_API int32_t DirectoryB(CncConnInfo Conn, int16_t* Count, DirBRequest* Request,
                               int32_t Options, DirBEntry* Entries);
QELCOMM_API int32_t DirectoryInfoB(CncConnInfo Conn, const char* Folder, DirBCounts* Counts);
QELCOMM_API int32_t DownloadB(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              const char* CncPath, const RetryInfo* Retry);
QELCOMM_API int32_t DownloadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                const char* CncPath, const RetryInfo* Retry);
QELCOMM_API int32_t UploadB(CncConnInfo Conn, int16_t Type, const char* PcFile,
                            const char* CncPath, const UploadRetryInfo* Retry);
QELCOMM_API int32_t UploadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile,
                              const char* CncPath, const UploadRetryInfo* Retry);
QELCOMM_API int32_t DeleteB(CncConnInfo Conn, const char* CncPath, int32_t Mode);
QELCOMM_API int32_t SelectB(CncConnInfo Conn, const char* CncPath);
QELCOMM_API int32_t EnumDriveB(CncConnInfo Conn, int32_t* Count, char* Names);
QELCOMM_API int32_t ReadDriveInfoB(CncConnInfo Conn, const char* Drive, int16_t InfoKind,
                                   DriveUsage* Usage);
QELCOMM_API int32_t ReadCurrDirB(CncConnInfo Conn, int16_t DirType, CurrDirB* Dirs);
QELCOMM_API int32_t ReadProgNumB(CncConnInfo Conn, int32_t Options, char* Path);
QELCOMM_API int32_t CreateFileB(CncConnInfo Conn, const char* CncPath);
QELCOMM_API int32_t RenameFileB(CncConnInfo Conn, const char* CncPath, const char* NewName);
/* Does nothing: returns 0 and leaves the error record alone. */
QELCOMM_API int32_t CheckFileNameB(int32_t Arg1, int32_t Arg2);

/* Folder trees. The upload copies CncFolder (ending with "/") into PcFolder as a sub-folder
 * of the same name, the download PcFolder into CncFolder. ResultFile (NULL: none) is created
 * or emptied and gets one line per folder and file, "path;status;kind;message" + CR LF:
 * status 0 new, 1 replaced, 2 kept or existing; kind 0 for success, else the error's kind
 * and message. Control characters (CR and LF among them) inside a path or a message are
 * written as blanks. The result is 1 when every entry succeeded or was kept. CNC listing
 * names that would leave the target or break a line ("", ".", "..", with "/", "\" or a
 * control character, or without an end) are failed entries. The download follows no link
 * out of PcFolder and enters no folder twice: such an entry is a failed entry (library code
 * -16). A lost link (IsLinkLostError) stops the whole transfer, whatever Flags say; the
 * entry that stops a whole transfer has its line too. */
QELCOMM_API int32_t UploadFolderB(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                  const FolderTransferInfo* Info, const char* ResultFile);
QELCOMM_API int32_t UploadFolderBEx(CncConnInfo Conn, const char* CncFolder,
                                    const char* PcFolder, const FolderTransferInfo* Info,
                                    const char* ResultFile);
QELCOMM_API int32_t DownloadFolderB(CncConnInfo Conn, const char* CncFolder,
                                    const char* PcFolder, const FolderTransferInfo* Info,
                                    const char* ResultFile);
QELCOMM_API int32_t DownloadFolderBEx(CncConnInfo Conn, const char* CncFolder,
                                      const char* PcFolder, const FolderTransferInfo* Info,
                                      const char* ResultFile);

/* CNC data items: which data kinds a CNC offers, and on which paths, found by probing each
 * kind. Conn.PathNo -1 (0xFFFF) probes paths 1 to MaxPath; any other path number that one
 * path (0: path 1). *Count gets the number of items found; fetch them with the copy export
 * of the same family, which copies at most *Count (in: capacity) items from the head, sets
 * *Count to the number copied and empties the list (what does not fit is dropped).
 * ListFile (NULL: none, at most 259 bytes) is created anew with one line per probe, INI
 * form, CR LF: "[address_path]", "PATH_n=cnc_setpath,rc,path" and a line per call of each
 * probe with its return code; the section names the address only, never an access code.
 * A kind the CNC refuses is only written to the file; a lost link (IsLinkLostError) fails
 * the export. */
QELCOMM_API int32_t DataDirectoryA(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                   const char* ListFile);
QELCOMM_API int32_t CopyDataDirectoryA(int32_t* Count, DataItemEntry* Entries);
QELCOMM_API int32_t DataDirectoryB(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                   const char* ListFile);
QELCOMM_API int32_t DataDirectory2B(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                    const char* ListFile, const DataDirectoryOption* Options);
QELCOMM_API int32_t CopyDataDirectoryB(int32_t* Count, DataItemEntry* Entries);

/* Parameters, tool management and magazine: one request each, the values passed to the CNC
 * unchanged. ReadParameter writes the CNC's record of at most Length bytes into Buffer (the
 * data byte of a byte parameter is at offset 4). */
QELCOMM_API int32_t ReadParameter(CncConnInfo Conn, int16_t ParamNumber, int16_t Axis,
                                  int16_t Length, void* Buffer);
QELCOMM_API int32_t DeleteToolMngB(CncConnInfo Conn, int16_t Number, int16_t* Count);
QELCOMM_API int32_t DeleteMagazineB(CncConnInfo Conn, void* Data1, void* Data2);

/* Memory card. CheckMcdInsertInfo: 1 when a card is inserted and readable. GetMcdFileInfo
 * fills one page of up to 100 entries (PageIndex from 0; Entries must hold 100) and returns
 * how many, 0 on failure; read the next page while a page comes back full. The first entry
 * always counts, so an empty card or a page past the end gives 1 entry with an empty name.
 * Spare is not touched. CheckMcdFileName: 1 with *Found 1 when the card holds the file; 0
 * without an error when it does not or the card is not ready. CheckMcdFileName and
 * DeleteMcdFile hand the name to the card upper-cased (ASCII letters only). The transfers
 * refuse a CardName over 241 bytes with Type 0 and cut it there for other types.
 * UploadMcdFile and DownloadMcdFile always run as jobs. The upload writes PcFile as UploadA
 * does (an existing file is replaced only with bit 0 of Retry->Options, and left as it was
 * on failure); the card file must end with "%". The download sends PcFile as DownloadA does;
 * with Option->Overwrite 0 an existing card file ends the job in state 3 with nothing
 * written, and a failure after the write started deletes the partial card file, over a new
 * connection when the link is gone; a partial file that cannot be deleted is the job's
 * error (library code -15, naming the card file). Both wait up to 60 s for a card that is
 * not ready, and can be cancelled meanwhile. */
QELCOMM_API int32_t CheckMcdInsertInfo(CncConnInfo Conn);
QELCOMM_API int32_t GetMcdFileInfo(CncConnInfo Conn, McdFileEntry* Entries, void* Spare,
                                   int32_t PageIndex);
QELCOMM_API int32_t UploadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                  const char* CardName, const UploadRetryInfo* Retry);
QELCOMM_API int32_t DownloadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                    const char* CardName, const McdWriteOption* Option);
QELCOMM_API int32_t DeleteMcdFile(CncConnInfo Conn, const char* CardName);
QELCOMM_API int32_t CheckMcdFileName(CncConnInfo Conn, const char* CardName, uint8_t* Found);

/* Jobs. TransState: 0 running, 1 ended normally, 2 ended with an error (see Err),
 * 3 ended without result. */
QELCOMM_API int32_t SetCancel(int32_t JobId);
QELCOMM_API int32_t GetFileTransResult(int32_t JobId, int32_t* TransState, CommErrInfo* Err,
                                       TransSizeInfo* Size);
QELCOMM_API int32_t FreeID(int32_t JobId);

/* A CNC-library handle for the caller's own calls, released with FreeLibHndl (only the low
 * 16 bits of Handle are used). */
QELCOMM_API int32_t AllcLibHndl(const char* NodeName, uint16_t TcpPortNo, int32_t TimeOut,
                                uint16_t* Handle);
QELCOMM_API int32_t FreeLibHndl(int32_t Handle);

#ifdef __cplusplus
}
#endif

#endif /* QELCOMM_H */
