/* Noxlib32: the CNC communication library (cnc_ and pmc_ calls over TCP).
 *
 * Every call returns a signed 16-bit code (0 = success; the codes are listed below).
 * Records are packed little-endian; text fields are single-byte and NUL-terminated
 * unless said otherwise. In C++ the records live in namespace nox, so they do not clash
 * with the transfer library's records of the same names and layouts.
 */
#ifndef NOXLIB32_H
#define NOXLIB32_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define NOX_STATIC_ASSERT(c, m) static_assert(c, m)
namespace nox {
#else
#include <stddef.h>
#include <stdint.h>
#define NOX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Return codes. */
enum {
    EW_OK = 0,
    EW_FUNC = 1,      /* transfer call without start; feature absent; no card */
    EW_LENGTH = 2,    /* length or count */
    EW_NUMBER = 3,    /* number (parameter, program, range) */
    EW_ATTRIB = 4,    /* type or axis */
    EW_DATA = 5,      /* data; err_no of the detail says which */
    EW_NOOPT = 6,     /* data kind absent */
    EW_PROT = 7,      /* access code demanded/refused, or program protected */
    EW_OVRFLOW = 8,   /* characters full */
    EW_BUFFER = 10,   /* buffer full (download) or empty (upload) */
    EW_PATH = 11,     /* no such path */
    EW_MODE = 12,     /* mode (folder, card and log issue) */
    EW_REJECT = 13,   /* rejected (main program, running, card not ready) */
    EW_ALARM = 15,
    EW_STOP = 16,     /* emergency stop */
    EW_PASSWD = 17,   /* parameter protected */
    EW_BUSY = -1,     /* a transfer is already open on the path or the session */
    EW_RESET = -2,    /* no more data, or download stopped */
    EW_HANDLE = -8,   /* unknown handle, handle table full, session limit */
    EW_VERSION = -15, /* series refused */
    EW_UNEXP = -16,   /* communication; detail err_no = stage, err_dtno = errno */
    EW_PROTOCOL = -17 /* malformed reply */
};

/* Stages of a communication failure (err_no of the detail after EW_UNEXP). */
enum {
    NOX_STAGE_RESOLVE = 1,
    NOX_STAGE_CONNECT = 2,
    NOX_STAGE_SEND = 3,
    NOX_STAGE_RECEIVE = 4,
    NOX_STAGE_TIMEOUT = 5,
    NOX_STAGE_CLOSED = 6,
    NOX_STAGE_SOCKET = 7,
    NOX_STAGE_ENDED = 8 /* the calling program ends: nothing was asked (err_dtno ECANCELED) */
};

#pragma pack(push, 1)

/* Detail of the last failure. */
typedef struct Detail {
    int16_t err_no;
    int16_t err_dtno;
} Detail;
NOX_STATIC_ASSERT(sizeof(Detail) == 4, "Detail");
NOX_STATIC_ASSERT(offsetof(Detail, err_dtno) == 2, "Detail.err_dtno");

/* System information of the selected path (texts are not terminated). */
typedef struct SysInfo {
    int16_t addinfo;     /* bit 0: path flag; high byte: series letter position */
    int16_t max_axis;
    char cnc_type[2];
    char mt_type[2];
    char series[4];
    char version[4];
    char axes[2];
} SysInfo;
NOX_STATIC_ASSERT(sizeof(SysInfo) == 18, "SysInfo");
NOX_STATIC_ASSERT(offsetof(SysInfo, max_axis) == 2, "SysInfo.max_axis");
NOX_STATIC_ASSERT(offsetof(SysInfo, cnc_type) == 4, "SysInfo.cnc_type");
NOX_STATIC_ASSERT(offsetof(SysInfo, mt_type) == 6, "SysInfo.mt_type");
NOX_STATIC_ASSERT(offsetof(SysInfo, series) == 8, "SysInfo.series");
NOX_STATIC_ASSERT(offsetof(SysInfo, version) == 12, "SysInfo.version");
NOX_STATIC_ASSERT(offsetof(SysInfo, axes) == 16, "SysInfo.axes");

/* Extended system information. */
typedef struct SysInfoEx {
    int16_t max_axis;      /* axes per path */
    int16_t max_spdl;      /* spindles */
    int16_t max_path;      /* 15 */
    int16_t reserved1[4];
    int16_t ctrl_path;     /* controlled paths */
    int16_t reserved2[8];
} SysInfoEx;
NOX_STATIC_ASSERT(sizeof(SysInfoEx) == 32, "SysInfoEx");
NOX_STATIC_ASSERT(offsetof(SysInfoEx, max_spdl) == 2, "SysInfoEx.max_spdl");
NOX_STATIC_ASSERT(offsetof(SysInfoEx, max_path) == 4, "SysInfoEx.max_path");
NOX_STATIC_ASSERT(offsetof(SysInfoEx, ctrl_path) == 14, "SysInfoEx.ctrl_path");

/* Option bits of cnc_getnoxapi1opt: bit 0 is the library-access option. */
enum { NOX_OPT_LIBRARY_ACCESS = 0x1 };

/* Parameter record of cnc_rdparam: 4 bytes of head, then one value (axis 0 or n) or
 * 32 values (axis -1). type: low byte 0 byte, 1 word, 2 dword; high byte 1 = axis
 * parameter. The caller's length says how much of the record may be written. */
typedef struct ParamRecord {
    int16_t datano;
    int16_t type;
    union {
        int8_t cdata;
        int16_t idata;
        int32_t ldata;
        int8_t cdatas[32];
        int16_t idatas[32];
        int32_t ldatas[32];
    } u;
} ParamRecord;
NOX_STATIC_ASSERT(sizeof(ParamRecord) == 132, "ParamRecord");
NOX_STATIC_ASSERT(offsetof(ParamRecord, type) == 2, "ParamRecord.type");
NOX_STATIC_ASSERT(offsetof(ParamRecord, u) == 4, "ParamRecord.u");

enum { NOX_PARAM_BYTE = 0, NOX_PARAM_WORD = 1, NOX_PARAM_DWORD = 2, NOX_PARAM_AXIS = 0x100 };

/* One entry of the program-number directory. Length in characters;
 * Page = ceil(Length / 256); Mdate = year, month, day, hour, minute, second of the last
 * change; Date2 = the same for the creation. */
typedef struct DirAEntry {
    int32_t Number;
    int32_t Length;
    int32_t Page;
    char Comment[52];
    int16_t Mdate[6];
    int16_t Date2[6];
} DirAEntry;
NOX_STATIC_ASSERT(sizeof(DirAEntry) == 88, "DirAEntry");
NOX_STATIC_ASSERT(offsetof(DirAEntry, Length) == 4, "DirAEntry.Length");
NOX_STATIC_ASSERT(offsetof(DirAEntry, Page) == 8, "DirAEntry.Page");
NOX_STATIC_ASSERT(offsetof(DirAEntry, Comment) == 12, "DirAEntry.Comment");
NOX_STATIC_ASSERT(offsetof(DirAEntry, Mdate) == 64, "DirAEntry.Mdate");
NOX_STATIC_ASSERT(offsetof(DirAEntry, Date2) == 76, "DirAEntry.Date2");

/* Program memory use (cnc_rdproginfo type 0): the first 12 bytes of the caller's buffer. */
typedef struct ProgInfo {
    int16_t UsedPrograms;
    int16_t FreePrograms;
    int32_t UsedChars;
    int32_t FreeChars;
} ProgInfo;
NOX_STATIC_ASSERT(sizeof(ProgInfo) == 12, "ProgInfo");
NOX_STATIC_ASSERT(offsetof(ProgInfo, FreePrograms) == 2, "ProgInfo.FreePrograms");
NOX_STATIC_ASSERT(offsetof(ProgInfo, UsedChars) == 4, "ProgInfo.UsedChars");
NOX_STATIC_ASSERT(offsetof(ProgInfo, FreeChars) == 8, "ProgInfo.FreeChars");

/* Program numbers: current (running sub-program, else main) and main. */
typedef struct ProgNums {
    int32_t reserved;
    int32_t current;
    int32_t main;
} ProgNums;
NOX_STATIC_ASSERT(sizeof(ProgNums) == 12, "ProgNums");
NOX_STATIC_ASSERT(offsetof(ProgNums, current) == 4, "ProgNums.current");
NOX_STATIC_ASSERT(offsetof(ProgNums, main) == 8, "ProgNums.main");

/* ---- Folder memory ---- */

/* One entry of a folder listing. Attr bit 0 protected, bit 1 main program of the
 * session's path; OTime "YYMMDD hhmm". */
typedef struct DirBEntry {
    int16_t DataKind; /* 0 folder, 1 file */
    int16_t Year;
    int16_t Month;
    int16_t Day;
    int16_t Hour;
    int16_t Minute;
    int16_t Second;
    int16_t Dummy;
    int32_t Dummy2;
    int32_t Size;
    int32_t Attr;
    char Name[36];
    char Comment[52];
    char OTime[12];
} DirBEntry;
NOX_STATIC_ASSERT(sizeof(DirBEntry) == 128, "DirBEntry");
NOX_STATIC_ASSERT(offsetof(DirBEntry, Second) == 12, "DirBEntry.Second");
NOX_STATIC_ASSERT(offsetof(DirBEntry, Dummy2) == 16, "DirBEntry.Dummy2");
NOX_STATIC_ASSERT(offsetof(DirBEntry, Size) == 20, "DirBEntry.Size");
NOX_STATIC_ASSERT(offsetof(DirBEntry, Attr) == 24, "DirBEntry.Attr");
NOX_STATIC_ASSERT(offsetof(DirBEntry, Name) == 28, "DirBEntry.Name");
NOX_STATIC_ASSERT(offsetof(DirBEntry, Comment) == 64, "DirBEntry.Comment");
NOX_STATIC_ASSERT(offsetof(DirBEntry, OTime) == 116, "DirBEntry.OTime");

enum { NOX_ATTR_PROTECTED = 0x1, NOX_ATTR_MAIN = 0x2 };

/* Request of one listing call. SizeKind 0 pages, 1 bytes, 2 KB, 3 MB. */
typedef struct DirBRequest {
    char Path[212];
    int16_t ReqNum;
    int16_t SizeKind;
    int16_t ListType;
    int16_t Reserved;
} DirBRequest;
NOX_STATIC_ASSERT(sizeof(DirBRequest) == 220, "DirBRequest");
NOX_STATIC_ASSERT(offsetof(DirBRequest, ReqNum) == 212, "DirBRequest.ReqNum");
NOX_STATIC_ASSERT(offsetof(DirBRequest, SizeKind) == 214, "DirBRequest.SizeKind");
NOX_STATIC_ASSERT(offsetof(DirBRequest, ListType) == 216, "DirBRequest.ListType");
NOX_STATIC_ASSERT(offsetof(DirBRequest, Reserved) == 218, "DirBRequest.Reserved");

typedef struct DirBCounts {
    int16_t FolderCount;
    int16_t FileCount;
} DirBCounts;
NOX_STATIC_ASSERT(sizeof(DirBCounts) == 4, "DirBCounts");
NOX_STATIC_ASSERT(offsetof(DirBCounts, FileCount) == 2, "DirBCounts.FileCount");

typedef struct DriveUsage {
    int32_t UsedSize;
    int32_t TotalSize;
    int32_t UsedCount;
    int32_t TotalCount;
} DriveUsage;
NOX_STATIC_ASSERT(sizeof(DriveUsage) == 16, "DriveUsage");
NOX_STATIC_ASSERT(offsetof(DriveUsage, TotalSize) == 4, "DriveUsage.TotalSize");
NOX_STATIC_ASSERT(offsetof(DriveUsage, UsedCount) == 8, "DriveUsage.UsedCount");
NOX_STATIC_ASSERT(offsetof(DriveUsage, TotalCount) == 12, "DriveUsage.TotalCount");

/* Drive list: names of at most 11 characters, NUL-terminated in 12 bytes. */
typedef struct DriveList {
    int16_t count;
    int16_t pad;
    char names[16][12];
} DriveList;
NOX_STATIC_ASSERT(sizeof(DriveList) == 196, "DriveList");
NOX_STATIC_ASSERT(offsetof(DriveList, names) == 4, "DriveList.names");

/* Sizes of the text buffers of cnc_rdpdf_curdir and cnc_pdf_rdmain. */
enum { NOX_CURDIR_SIZE = 212, NOX_MAINPATH_SIZE = 244 };

/* Program information request: both 16-bit values are ignored. */
typedef struct PrgInfRequest {
    char Path[244];
    int16_t Value1;
    int16_t Value2;
    int16_t pad;
} PrgInfRequest;
NOX_STATIC_ASSERT(sizeof(PrgInfRequest) == 250, "PrgInfRequest");
NOX_STATIC_ASSERT(offsetof(PrgInfRequest, Value1) == 244, "PrgInfRequest.Value1");
NOX_STATIC_ASSERT(offsetof(PrgInfRequest, Value2) == 246, "PrgInfRequest.Value2");

typedef struct PrgInfReply {
    int16_t Kind;      /* 1 */
    int16_t pad1;
    int32_t Lines;
    int32_t pad2;
    int32_t Bytes;
    char Comment[52];
    int16_t Date[6];
    int32_t Attr;
} PrgInfReply;
NOX_STATIC_ASSERT(sizeof(PrgInfReply) == 84, "PrgInfReply");
NOX_STATIC_ASSERT(offsetof(PrgInfReply, Lines) == 4, "PrgInfReply.Lines");
NOX_STATIC_ASSERT(offsetof(PrgInfReply, Bytes) == 12, "PrgInfReply.Bytes");
NOX_STATIC_ASSERT(offsetof(PrgInfReply, Comment) == 16, "PrgInfReply.Comment");
NOX_STATIC_ASSERT(offsetof(PrgInfReply, Date) == 68, "PrgInfReply.Date");
NOX_STATIC_ASSERT(offsetof(PrgInfReply, Attr) == 80, "PrgInfReply.Attr");

/* ---- Memory card ---- */

/* One card directory entry; an empty Name marks the end of the list. */
typedef struct McdFileEntry {
    int32_t Size;
    uint8_t Minute;
    uint8_t Hour;
    uint8_t Day;
    uint8_t Month;
    int16_t Year;
    uint16_t Extra; /* 0 */
    char Name[20];
} McdFileEntry;
NOX_STATIC_ASSERT(sizeof(McdFileEntry) == 32, "McdFileEntry");
NOX_STATIC_ASSERT(offsetof(McdFileEntry, Minute) == 4, "McdFileEntry.Minute");
NOX_STATIC_ASSERT(offsetof(McdFileEntry, Month) == 7, "McdFileEntry.Month");
NOX_STATIC_ASSERT(offsetof(McdFileEntry, Year) == 8, "McdFileEntry.Year");
NOX_STATIC_ASSERT(offsetof(McdFileEntry, Extra) == 10, "McdFileEntry.Extra");
NOX_STATIC_ASSERT(offsetof(McdFileEntry, Name) == 12, "McdFileEntry.Name");

/* ---- Tools, magazine, PMC ---- */

typedef struct ToolOffsetInfo {
    int16_t one;      /* 1 */
    int16_t offsets;  /* number of offsets */
    int32_t reserved; /* 0 */
} ToolOffsetInfo;
NOX_STATIC_ASSERT(sizeof(ToolOffsetInfo) == 8, "ToolOffsetInfo");
NOX_STATIC_ASSERT(offsetof(ToolOffsetInfo, offsets) == 2, "ToolOffsetInfo.offsets");
NOX_STATIC_ASSERT(offsetof(ToolOffsetInfo, reserved) == 4, "ToolOffsetInfo.reserved");

/* Head of the pmc_rdpmcrng buffer; the bytes follow it (length = 8 + bytes). */
typedef struct PmcHeader {
    int16_t type_a;   /* address type 0-12 (G F Y X A R T K C D M N E) */
    int16_t type_d;   /* data type, 0 = bytes */
    uint16_t datano_s;
    uint16_t datano_e;
} PmcHeader;
NOX_STATIC_ASSERT(sizeof(PmcHeader) == 8, "PmcHeader");
NOX_STATIC_ASSERT(offsetof(PmcHeader, type_d) == 2, "PmcHeader.type_d");
NOX_STATIC_ASSERT(offsetof(PmcHeader, datano_s) == 4, "PmcHeader.datano_s");
NOX_STATIC_ASSERT(offsetof(PmcHeader, datano_e) == 6, "PmcHeader.datano_e");

#pragma pack(pop)

#ifdef __cplusplus
} /* namespace nox */
#define NOX_REC(x) ::nox::x
extern "C" {
#else
#define NOX_REC(x) x
#endif

#if defined(__GNUC__)
#define NOX_API __attribute__((visibility("default")))
#else
#define NOX_API
#endif

/* ---- Connection ---- */

/* Connects without an access code. timeout_s <= 0 means 10 s (connect and every reply).
 * 7: the CNC demands an access code (use cnc_allclibhndls). */
NOX_API int16_t cnc_allclibhndl3(const char* addr, uint16_t port, int32_t timeout_s, uint16_t* h);
/* Connects proving the access code (the code itself never crosses the network).
 * 7: refused. */
NOX_API int16_t cnc_allclibhndls(const char* addr, uint16_t port, const char* code,
                                 int32_t timeout_s, uint16_t* h);
/* Ends the session (waits for the CNC's answer, once the calling program ends for at most
 * 1 s: the connection's close tells the CNC the rest); 0 also for a broken handle, -8 for an
 * unknown one. */
NOX_API int16_t cnc_freelibhndl(uint16_t h);
/* Detail of the handle's last failure, else (0, 0). h = 0: the calling thread's last failed
 * connection. */
NOX_API int16_t cnc_getdtailerr(uint16_t h, NOX_REC(Detail)* detail);

/* The calling program's end. Once it ends, the library asks its CNCs nothing more but the
 * goodbye: check is asked before each request, on the thread about to make it and while the
 * library holds that handle (so it must not call the library on that handle); nonzero: the
 * program ends, and the call returns -16 with the detail (NOX_STAGE_ENDED, ECANCELED) without a
 * word to the CNC (a connect connects nothing), but for the goodbye (cnc_freelibhndl), which
 * still goes out and is waited on for at most 1 s; a goodbye already waiting asks the check
 * again every 100 ms and is waited on for at most 1 s once the program ends. The check may run
 * on several threads at once. Null removes it. Replacing or removing the check returns only once no call of another
 * thread is inside the old one, so its context may be freed then; a check may call the library
 * (on another handle) and may replace or remove itself. It must not be replaced or removed
 * while holding anything the check waits for. */
typedef int (*NoxEndCheck)(void* context);
NOX_API void cnc_setendcheck(NoxEndCheck check, void* context);

/* ---- Identity and parameters ---- */

NOX_API int16_t cnc_setpath(uint16_t h, int16_t path);
NOX_API int16_t cnc_sysinfo(uint16_t h, NOX_REC(SysInfo)* info);
NOX_API int16_t cnc_sysinfo_ex(uint16_t h, NOX_REC(SysInfoEx)* info);
NOX_API int16_t cnc_getnoxapi1opt(uint16_t h, int32_t* reserved, int32_t* bits);
/* buffer: a ParamRecord of at least `length` bytes; nothing past `length` is written. */
NOX_API int16_t cnc_rdparam(uint16_t h, int16_t number, int16_t axis, int16_t length, void* buffer);

/* ---- Program-number memory ---- */

/* Programs >= *top, ascending, at most *count; *count := entries filled. type 0 numbers,
 * 1 adds comments, 2 adds length, page and dates. */
NOX_API int16_t cnc_rdprogdir3(uint16_t h, int16_t type, int32_t* top, int16_t* count,
                               NOX_REC(DirAEntry)* entries);
/* type 0, length >= 12: a ProgInfo at the start of the buffer; nothing past `length`. */
NOX_API int16_t cnc_rdproginfo(uint16_t h, int16_t type, int16_t length, void* buffer);
NOX_API int16_t cnc_rdprgnumo8(uint16_t h, NOX_REC(ProgNums)* nums);
NOX_API int16_t cnc_deleteo8(uint16_t h, int32_t number);
NOX_API int16_t cnc_searcho8(uint16_t h, int32_t number);

/* Download: *length in = offered bytes, out = accepted bytes (10 when the buffer is full). */
NOX_API int16_t cnc_dwnstart3(uint16_t h, int16_t type);
NOX_API int16_t cnc_download3(uint16_t h, int32_t* length, const char* data);
NOX_API int16_t cnc_dwnend3(uint16_t h);
/* Upload: *length in = room (at least 256), out = bytes delivered; -2 after the end. */
NOX_API int16_t cnc_upstart3(uint16_t h, int16_t type, int32_t first, int32_t last);
NOX_API int16_t cnc_upload3(uint16_t h, int32_t* length, char* data);
NOX_API int16_t cnc_upend3(uint16_t h);

/* ---- Folder memory ---- */

NOX_API int16_t cnc_rdpdf_drive(uint16_t h, NOX_REC(DriveList)* drives);
NOX_API int16_t cnc_rdpdf_inf(uint16_t h, const char* drive, int16_t kind, NOX_REC(DriveUsage)* usage);
/* folder: NOX_CURDIR_SIZE bytes; type 1 foreground, 2 background. */
NOX_API int16_t cnc_rdpdf_curdir(uint16_t h, int16_t type, char* folder);
NOX_API int16_t cnc_rdpdf_subdirn(uint16_t h, const char* folder, NOX_REC(DirBCounts)* counts);
NOX_API int16_t cnc_rdpdf_alldir(uint16_t h, int16_t* count, NOX_REC(DirBRequest)* request,
                                 NOX_REC(DirBEntry)* entries);
NOX_API int16_t cnc_rdpdf_prginf(uint16_t h, NOX_REC(PrgInfRequest)* request,
                                 NOX_REC(PrgInfReply)* reply);
NOX_API int16_t cnc_pdf_add(uint16_t h, const char* path);
NOX_API int16_t cnc_pdf_del(uint16_t h, const char* path);
NOX_API int16_t cnc_pdf_slctmain(uint16_t h, const char* path);
NOX_API int16_t cnc_pdf_rename(uint16_t h, const char* path, const char* new_name);
/* path: NOX_MAINPATH_SIZE bytes. */
NOX_API int16_t cnc_pdf_rdmain(uint16_t h, char* path);

NOX_API int16_t cnc_dwnstart4(uint16_t h, int16_t type, const char* folder);
NOX_API int16_t cnc_download4(uint16_t h, int32_t* length, const char* data);
NOX_API int16_t cnc_dwnend4(uint16_t h);
NOX_API int16_t cnc_upstart4(uint16_t h, int16_t type, const char* path);
NOX_API int16_t cnc_upload4(uint16_t h, int32_t* length, char* data);
NOX_API int16_t cnc_upend4(uint16_t h);

/* ---- Memory card ---- */

NOX_API int16_t cnc_canmcdfinfo(uint16_t h);
/* n >= 1: entry n; -1: the entry after the handle's last read. */
NOX_API int16_t cnc_rdmcdfinfo(uint16_t h, int32_t n, NOX_REC(McdFileEntry)* entry);
NOX_API int16_t cnc_fileread_start(uint16_t h, int16_t type, const char* name);
NOX_API int16_t cnc_fileread(uint16_t h, int32_t* length, char* data);
NOX_API int16_t cnc_fileread_end(uint16_t h);
/* mode 0: an existing file is refused; mode 1: replaced. */
NOX_API int16_t cnc_filewrite_start(uint16_t h, int16_t type, const char* name, int16_t mode);
NOX_API int16_t cnc_filewrite(uint16_t h, int32_t* length, const char* data);
NOX_API int16_t cnc_filewrite_end(uint16_t h);
NOX_API int16_t cnc_chkmcdfile(uint16_t h, const char* name, uint8_t* found);
NOX_API int16_t cnc_delmcdfile(uint16_t h, const char* name);

/* ---- Tools, magazine, PMC ---- */

/* info: a ToolOffsetInfo. */
NOX_API int16_t cnc_rdtofsinfo(uint16_t h, void* info);
NOX_API int16_t cnc_deltool(uint16_t h, int16_t first, int16_t* count);
/* a: int32_t magazine (or -10 all); b: int16_t first pot, last pot (-10 all). */
NOX_API int16_t cnc_delmagazine(uint16_t h, void* a, void* b);
/* buffer: PmcHeader followed by the bytes; length = 8 + bytes. */
NOX_API int16_t pmc_rdpmcrng(uint16_t h, int16_t adr_type, int16_t data_type, uint16_t first,
                             uint16_t last, uint16_t length, void* buffer);
NOX_API int16_t pmc_getdtailerr(uint16_t h, NOX_REC(Detail)* detail);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NOXLIB32_H */
