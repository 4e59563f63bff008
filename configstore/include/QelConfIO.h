#pragma once
// QelConfIO: the suite's configuration store. Every persistent setting lives in one INI file,
// <common data folder>/Setting/QelConfig.txt, and crosses this boundary as a packed
// little-endian record of 32-bit numbers and single-byte (UTF-8) text fields.
//
// Every function that returns a code gives 0 on success, else one of the QELCONF_* codes;
// GetErrInfo then tells what failed. The library serves one thread of a process at a time.
//
// The default FTP user name and password of a machine without stored ones, and the key text
// of the stored password form, are settings of machine scope under
// "Software\Varda\QelConfIO" (FtpDefaultUserName, FtpDefaultPassword, PasswordKeyText),
// read by Initialize; without them the built-in values apply.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QELCONF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QELCONF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define QELCONFIO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Result codes.
#define QELCONF_OK 0
#define QELCONF_NOT_INITIALIZED 1
#define QELCONF_SYSTEM_FAILED 2
#define QELCONF_INVALID_ARGUMENT 3
#define QELCONF_TOO_LONG 4
#define QELCONF_INVALID_IOMODE 5
#define QELCONF_FILE_ACCESS 6
#define QELCONF_INVALID_CNCTYPE 7
#define QELCONF_UNKNOWN 999

// Buffer sizes the callers provide.
#define QELCONF_PATH_SIZE 512         // GetCommonDataFolder
#define QELCONF_VERSION_SIZE 32       // GetConfVersion
#define QELCONF_CNCTYPE_PART_SIZE 65  // each part of GetCncTypeInfo
#define QELCONF_MCNNAME_SIZE 41       // DupMcnName of CheckDuplicateMcnName

#pragma pack(push, 1)

// A text field holds its text and a NUL; a field whose width equals its maximum length
// holds a full-length text without a NUL.

typedef struct McnInfoTable {
    char McnName[64];   // max 40
    char CncType[16];   // max 10
    int32_t ControlPath;
} McnInfoTable;

typedef struct McnLkCommTable {
    int32_t Enable;
    int32_t EthernetType;
    char NodeName[64];  // max 63
    int32_t TcpPortNo;
    int32_t TimeOut;
    int32_t OnumDigits;
    char DataFolderName[16];  // max 15
    int32_t IsUseAccessCode;
    char AccessCode[72];  // max 68, encoded form
} McnLkCommTable;

typedef struct McnFtpCommTable {
    int32_t Enable;
    char NodeName[64];      // max 63
    char UserName[32];      // max 31
    char Password[132];     // plain here, scrambled in the file; at most 59 can be stored
    char LoginFolder[132];  // max 128
    int32_t FtpPortNo;
} McnFtpCommTable;

typedef struct McnDisplayTable {
    char StartupPcFolder[512];     // max 511
    char ProgramIconExtension[8];  // max 8, full width
    int32_t StartupDisplayDevice;
} McnDisplayTable;

typedef struct ConfigTable {
    int32_t MaxConfMcn;
} ConfigTable;

typedef struct InstallTable {
    char ConfVersion[16];  // max 15
    char AppFolder[512];   // max 511
    char CommonDataFolder[512];  // always the computed common data folder
    char AppVersion[16];   // max 15
    char ServicePack[16];  // max 15
    int32_t Language;
    char OsName[128];      // max 127
    char OsSp[32];         // max 31
    char PcName[32];       // max 31
    char TempPath[512];    // max 511
    int32_t UpdateCount;
    char UpdateHistory[512];  // max 511
} InstallTable;

typedef struct ComDisplayTable {
    int32_t DispToolBar;
    int32_t DispStatusBar;
    char SepBarLeft[12];     // max 12, full width
    char FileSepBarTop[12];  // max 12, full width
    int32_t UpperFileListMode;
    int32_t UpperFileListSortItem;
    int32_t UpperFileListAutoArrange;
    int32_t LowerFileListMode;
    int32_t LowerFileListSortItem;
    int32_t LowerFileListAutoArrange;
} ComDisplayTable;

typedef struct ComPositionTable {
    char Top[12];     // max 12, full width
    char Left[12];    // max 12, full width
    char Width[12];   // max 12, full width
    char Height[12];  // max 12, full width
} ComPositionTable;

typedef struct ComOptionTable {
    int32_t RefreshBeforeSort;
    int32_t NoMsgPageMove;
    int32_t MaxFileOnePage;
    int32_t UpperFileListDblClick;
    int32_t SpecifyViewer;
    char ViewerCommand[512];  // max 128
    int32_t SpecifyEditor;
    char EditorCommand[512];  // max 128
    int32_t NcDispSpeed;
    int32_t FtpDispSpeed;
    int32_t FtpTransferType;
} ComOptionTable;

#pragma pack(pop)

QELCONF_STATIC_ASSERT(sizeof(McnInfoTable) == 84, "McnInfoTable size");
QELCONF_STATIC_ASSERT(offsetof(McnInfoTable, McnName) == 0, "McnInfoTable.McnName");
QELCONF_STATIC_ASSERT(offsetof(McnInfoTable, CncType) == 64, "McnInfoTable.CncType");
QELCONF_STATIC_ASSERT(offsetof(McnInfoTable, ControlPath) == 80, "McnInfoTable.ControlPath");

QELCONF_STATIC_ASSERT(sizeof(McnLkCommTable) == 176, "McnLkCommTable size");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, Enable) == 0, "McnLkCommTable.Enable");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, EthernetType) == 4, "McnLkCommTable.EthernetType");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, NodeName) == 8, "McnLkCommTable.NodeName");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, TcpPortNo) == 72, "McnLkCommTable.TcpPortNo");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, TimeOut) == 76, "McnLkCommTable.TimeOut");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, OnumDigits) == 80, "McnLkCommTable.OnumDigits");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, DataFolderName) == 84, "McnLkCommTable.DataFolderName");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, IsUseAccessCode) == 100, "McnLkCommTable.IsUseAccessCode");
QELCONF_STATIC_ASSERT(offsetof(McnLkCommTable, AccessCode) == 104, "McnLkCommTable.AccessCode");

QELCONF_STATIC_ASSERT(sizeof(McnFtpCommTable) == 368, "McnFtpCommTable size");
QELCONF_STATIC_ASSERT(offsetof(McnFtpCommTable, Enable) == 0, "McnFtpCommTable.Enable");
QELCONF_STATIC_ASSERT(offsetof(McnFtpCommTable, NodeName) == 4, "McnFtpCommTable.NodeName");
QELCONF_STATIC_ASSERT(offsetof(McnFtpCommTable, UserName) == 68, "McnFtpCommTable.UserName");
QELCONF_STATIC_ASSERT(offsetof(McnFtpCommTable, Password) == 100, "McnFtpCommTable.Password");
QELCONF_STATIC_ASSERT(offsetof(McnFtpCommTable, LoginFolder) == 232, "McnFtpCommTable.LoginFolder");
QELCONF_STATIC_ASSERT(offsetof(McnFtpCommTable, FtpPortNo) == 364, "McnFtpCommTable.FtpPortNo");

QELCONF_STATIC_ASSERT(sizeof(McnDisplayTable) == 524, "McnDisplayTable size");
QELCONF_STATIC_ASSERT(offsetof(McnDisplayTable, StartupPcFolder) == 0, "McnDisplayTable.StartupPcFolder");
QELCONF_STATIC_ASSERT(offsetof(McnDisplayTable, ProgramIconExtension) == 512, "McnDisplayTable.ProgramIconExtension");
QELCONF_STATIC_ASSERT(offsetof(McnDisplayTable, StartupDisplayDevice) == 520, "McnDisplayTable.StartupDisplayDevice");

QELCONF_STATIC_ASSERT(sizeof(ConfigTable) == 4, "ConfigTable size");
QELCONF_STATIC_ASSERT(offsetof(ConfigTable, MaxConfMcn) == 0, "ConfigTable.MaxConfMcn");

QELCONF_STATIC_ASSERT(sizeof(InstallTable) == 2296, "InstallTable size");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, ConfVersion) == 0, "InstallTable.ConfVersion");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, AppFolder) == 16, "InstallTable.AppFolder");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, CommonDataFolder) == 528, "InstallTable.CommonDataFolder");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, AppVersion) == 1040, "InstallTable.AppVersion");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, ServicePack) == 1056, "InstallTable.ServicePack");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, Language) == 1072, "InstallTable.Language");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, OsName) == 1076, "InstallTable.OsName");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, OsSp) == 1204, "InstallTable.OsSp");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, PcName) == 1236, "InstallTable.PcName");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, TempPath) == 1268, "InstallTable.TempPath");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, UpdateCount) == 1780, "InstallTable.UpdateCount");
QELCONF_STATIC_ASSERT(offsetof(InstallTable, UpdateHistory) == 1784, "InstallTable.UpdateHistory");

QELCONF_STATIC_ASSERT(sizeof(ComDisplayTable) == 56, "ComDisplayTable size");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, DispToolBar) == 0, "ComDisplayTable.DispToolBar");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, DispStatusBar) == 4, "ComDisplayTable.DispStatusBar");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, SepBarLeft) == 8, "ComDisplayTable.SepBarLeft");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, FileSepBarTop) == 20, "ComDisplayTable.FileSepBarTop");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, UpperFileListMode) == 32, "ComDisplayTable.UpperFileListMode");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, UpperFileListSortItem) == 36, "ComDisplayTable.UpperFileListSortItem");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, UpperFileListAutoArrange) == 40, "ComDisplayTable.UpperFileListAutoArrange");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, LowerFileListMode) == 44, "ComDisplayTable.LowerFileListMode");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, LowerFileListSortItem) == 48, "ComDisplayTable.LowerFileListSortItem");
QELCONF_STATIC_ASSERT(offsetof(ComDisplayTable, LowerFileListAutoArrange) == 52, "ComDisplayTable.LowerFileListAutoArrange");

QELCONF_STATIC_ASSERT(sizeof(ComPositionTable) == 48, "ComPositionTable size");
QELCONF_STATIC_ASSERT(offsetof(ComPositionTable, Top) == 0, "ComPositionTable.Top");
QELCONF_STATIC_ASSERT(offsetof(ComPositionTable, Left) == 12, "ComPositionTable.Left");
QELCONF_STATIC_ASSERT(offsetof(ComPositionTable, Width) == 24, "ComPositionTable.Width");
QELCONF_STATIC_ASSERT(offsetof(ComPositionTable, Height) == 36, "ComPositionTable.Height");

QELCONF_STATIC_ASSERT(sizeof(ComOptionTable) == 1060, "ComOptionTable size");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, RefreshBeforeSort) == 0, "ComOptionTable.RefreshBeforeSort");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, NoMsgPageMove) == 4, "ComOptionTable.NoMsgPageMove");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, MaxFileOnePage) == 8, "ComOptionTable.MaxFileOnePage");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, UpperFileListDblClick) == 12, "ComOptionTable.UpperFileListDblClick");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, SpecifyViewer) == 16, "ComOptionTable.SpecifyViewer");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, ViewerCommand) == 20, "ComOptionTable.ViewerCommand");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, SpecifyEditor) == 532, "ComOptionTable.SpecifyEditor");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, EditorCommand) == 536, "ComOptionTable.EditorCommand");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, NcDispSpeed) == 1048, "ComOptionTable.NcDispSpeed");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, FtpDispSpeed) == 1052, "ComOptionTable.FtpDispSpeed");
QELCONF_STATIC_ASSERT(offsetof(ComOptionTable, FtpTransferType) == 1056, "ComOptionTable.FtpTransferType");

// ---- library frame --------------------------------------------------------------------

// Computes the folders and defines the field registry; creates no folder and no file.
// Every other function below needs it, except Terminate, GetErrInfo, GetCommonDataFolder,
// GetCommonDataFolder2 and GetDllVersion.
QELCONFIO_API int32_t Initialize(void);
QELCONFIO_API void Terminate(void);
// "QelConfIO:" and the last message, cut to MsgBufLen - 1 bytes; either pointer may be null.
QELCONFIO_API void GetErrInfo(int32_t* LastCode, char* MsgBuf, int32_t MsgBufLen);
// path: QELCONF_PATH_SIZE bytes.
QELCONFIO_API int32_t GetCommonDataFolder(char* path);
QELCONFIO_API int32_t GetCommonDataFolder2(char* path, int32_t PathLen);
QELCONFIO_API int32_t GetConfDBPath(char* szConfDBPath, int32_t PathLen);
QELCONFIO_API int32_t GetLanguage(void);
QELCONFIO_API int32_t CreateInstallerInfo(void);
QELCONFIO_API int32_t GetDllVersion(int32_t* pv1, int32_t* pv2, int32_t* pv3, int32_t* pv4);

// ---- common tables --------------------------------------------------------------------

QELCONFIO_API int32_t GetConfigTable(ConfigTable* pConf);
QELCONFIO_API int32_t SetConfigTable(ConfigTable* pConf);
QELCONFIO_API int32_t GetInstallTable(InstallTable* pConf);
QELCONFIO_API int32_t SetInstallTable(InstallTable* pConf);
// Version: QELCONF_VERSION_SIZE bytes; at most 31 characters are stored.
QELCONFIO_API int32_t GetConfVersion(char* Version);
QELCONFIO_API int32_t SetConfVersion(const char* Version);
QELCONFIO_API int32_t GetCncTypeCounts(int32_t* Counts);
QELCONFIO_API int32_t SetCncTypeCounts(int32_t Counts);
// Each buffer: QELCONF_CNCTYPE_PART_SIZE bytes (an entry keeps at most 64 characters).
QELCONFIO_API int32_t GetCncTypeInfo(int32_t CncTypeNo, char* DispName, char* RegistName,
                                     char* CncType);
// The joined entry "DispName@RegistName@CncType" may have at most 64 characters, and the
// first two parts no "@".
QELCONFIO_API int32_t SetCncTypeInfo(int32_t CncTypeNo, const char* DispName,
                                     const char* RegistName, const char* CncType);
QELCONFIO_API int32_t GetComDisplayTable(ComDisplayTable* pConf);
QELCONFIO_API int32_t SetComDisplayTable(ComDisplayTable* pConf);
QELCONFIO_API int32_t GetComQelPositionTable(ComPositionTable* pConf);
QELCONFIO_API int32_t SetComQelPositionTable(ComPositionTable* pConf);
QELCONFIO_API int32_t GetComViewerPositionTable(ComPositionTable* pConf);
QELCONFIO_API int32_t SetComViewerPositionTable(ComPositionTable* pConf);
QELCONFIO_API int32_t GetComQelConfPositionTable(ComPositionTable* pConf);
QELCONFIO_API int32_t SetComQelConfPositionTable(ComPositionTable* pConf);
QELCONFIO_API int32_t GetComOptionTable(ComOptionTable* pConf);
QELCONFIO_API int32_t SetComOptionTable(ComOptionTable* pConf);

// ---- machine tables (machine numbers from 1) ------------------------------------------

QELCONFIO_API int32_t GetMcnInfoTable(int32_t McnNo, McnInfoTable* pConf);
QELCONFIO_API int32_t SetMcnInfoTable(int32_t McnNo, McnInfoTable* pConf);
QELCONFIO_API int32_t GetMcnLkCommTable(int32_t McnNo, McnLkCommTable* pConf);
QELCONFIO_API int32_t SetMcnLkCommTable(int32_t McnNo, McnLkCommTable* pConf);
QELCONFIO_API int32_t GetMcnFtpCommTable(int32_t McnNo, McnFtpCommTable* pConf);
QELCONFIO_API int32_t SetMcnFtpCommTable(int32_t McnNo, McnFtpCommTable* pConf);
QELCONFIO_API int32_t GetMcnDisplayTable(int32_t McnNo, McnDisplayTable* pConf);
QELCONFIO_API int32_t SetMcnDisplayTable(int32_t McnNo, McnDisplayTable* pConf);

// Finds another machine (1..MaxMcnNo, not TargetMcnNo) named McnName (case counts);
// DupMcnNo is 0 when there is none. DupMcnName: QELCONF_MCNNAME_SIZE bytes, or null.
QELCONFIO_API int32_t CheckDuplicateMcnName(uint32_t TargetMcnNo, uint32_t MaxMcnNo,
                                            const char* McnName, uint32_t* DupMcnNo,
                                            char* DupMcnName);
QELCONFIO_API int32_t GetMaxMcnNum(int32_t* MaxMcnNum);
// Counts the machines with the Ethernet or the FTP link in use and remembers them.
QELCONFIO_API int32_t GetEnableMcnNum(int32_t* EnableMcnNum);
// ListCounts: the capacity of Lists on entry, the number copied on return.
QELCONFIO_API int32_t GetEnableMcnNumList(int32_t* Lists, uint32_t* ListCounts);

#ifdef __cplusplus
}
#endif
