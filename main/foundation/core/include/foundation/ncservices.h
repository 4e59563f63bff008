#pragma once
// What the foundation's common routines need of the program's other parts, as narrow
// interfaces: the CNC communication wrappers, the FTP client, the dialogs' captions, the
// main window's lists, and the process-wide values of the session.
#include "foundation/mynoxlib.h"
#include "foundation/scruty.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::foundation {

// One file of the memory card's listing (the name field is padded with NULs).
struct McdFileInfo {
    int32_t Size = 0;
    uint8_t Minute = 0;
    uint8_t Hour = 0;
    uint8_t Day = 0;
    uint8_t Month = 0;
    int16_t Year = 0;
    char Name[20] = {};
};

// One entry of a folder-memory or memory-card listing.
struct clsDirB {
    std::string sName;      // name of the folder or file, without its path
    int16_t nDataKind = 0;  // 1 file, 0 folder
    int32_t lSize = 0;      // in the unit asked for
    int16_t nYear = 0;
    int16_t nMonth = 0;
    int16_t nDay = 0;
    int16_t nHour = 0;
    int16_t nMinute = 0;
    int16_t nSecond = 0;
    int16_t nDummy = 0;     // reserved, never set
    int32_t lDummy2 = 0;    // reserved, never set
    int32_t lAttr = 0;      // the CNC's attribute word
    std::string sComment{};  // a file's comment in parentheses; empty for a folder
    std::string sOTime{};    // the CNC's time field of a file
};

// One program of the number-addressed program directory.
struct ProgDirEntry {
    std::string comment;
    int32_t length = 0;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
};

// The CNC communication wrappers. Each reports its own failures (log line and box).
class CncCommServices {
public:
    virtual ~CncCommServices() = default;
    // The system information of the machine's path; false after a reported failure.
    virtual bool SysInfo(int32_t mcnNo, int32_t pathNo, SYSINFO& info) = 0;
    // Bit bitNo (0-7) of parameter paramNo; false after a failure.
    virtual bool ReadOption(int32_t mcnNo, int32_t pathNo, int32_t paramNo, int32_t bitNo,
                            const std::string& label, bool& value) = 0;
    // The parameter record of paramNo (4 bytes of head, then the data: the byte value of
    // axis 0 at offset 4); false after a failure.
    virtual bool ReadParameterBitByte(int32_t mcnNo, int32_t pathNo, int16_t paramNo, int16_t axis,
                                      std::vector<uint8_t>& buffer) = 0;
    // The drive names; the count (above 0), or -1 after a failure.
    virtual int32_t EnumDrive(int32_t mcnNo, std::vector<std::string>& drives) = 0;
    // Non-zero when a memory card is inserted.
    virtual int16_t McdInsertInfo(int32_t mcnNo, int32_t pathNo) = 0;
    // The memory card's files in listing order.
    virtual const std::vector<McdFileInfo>& gMcdFileTable() const = 0;
    // The directory entry of program progNo (detail 2): 1 when the directory holds it, 0
    // when not, 0 or less after a reported failure of the directory read.
    virtual int32_t GetProgDirEntryA(int32_t mcnNo, int32_t pathNo, int32_t detail, int32_t progNo,
                                     ProgDirEntry& entry) = 0;
    // The folder-memory entry at cncPath (a folder when findFolder, else a file): 1 with
    // the entry, 0 when not found, -1 / -2 after a reported failure.
    virtual int16_t GetFileInfoB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t listType,
                                 bool findFolder, const std::string& cncPath, clsDirB& entry) = 0;
    // The command in progress found the CNC unreachable: a failure above is no answer of
    // the CNC (a missing card, an absent program) and has been reported as the lost line.
    virtual bool linkLost() const { return false; }
};

// The FTP client of the open data-server connection.
class FtpClientServices {
public:
    virtual ~FtpClientServices() = default;
    // 2 binary, 1 text.
    virtual void setTransferType(int32_t type) = 0;

    // Size, attributes and times (local) of the first entry of the path's server folder
    // named like the path's last part: ignoring case, and exactly as well when
    // exactCase. False when none matches.
    struct FileInfo {
        int64_t size = 0;
        int32_t attributes = 0;
        ScrDate creationTime;
        ScrDate lastWriteTime;
        ScrDate lastAccessTime;
    };
    virtual bool getFileInfo2(const std::string& path, FileInfo& info, bool exactCase) = 0;
};

// The captions of the transfer dialog and the PC file operations dialog.
class DialogCaptions {
public:
    virtual ~DialogCaptions() = default;
    virtual std::string commCaption() const = 0;
    virtual std::string fileCaption() const = 0;
};

// The program's captions: each dialog sets its own when it loads, so a box is titled with
// the caption of the communication dialog (or PC file dialog) loaded last.
class ProgramDialogCaptions : public DialogCaptions {
public:
    std::string commCaption() const override { return comm_; }
    std::string fileCaption() const override { return file_; }
    void setCommCaption(std::string caption) { comm_ = std::move(caption); }
    void setFileCaption(std::string caption) { file_ = std::move(caption); }

private:
    std::string comm_;
    std::string file_;
};

// One item dropped onto the main window from the desktop.
struct DroppedFile {
    std::string Path;
    bool IsFolder = false;
};

// The tree node that received a drop (the core holds no tree item).
struct DropTargetNode {
    std::string key;
    std::string parentKey;  // empty for a top node
    std::string text;
};

// Source kinds of the main window.
enum SourceKind : int32_t {
    kSourceMachine = 1,
    kSourceMachineAdvanced = 2,
    kSourceDatabase = 3,
    kSourceFolder = 4,
    kSourceFtp = 5,
    kSourceMyComputer = 6,
};

// Memory-card areas of the CNC-side path.
enum McdAreaKind : int16_t { kMcdAreaNone = 0, kMcdAreaText = 1, kMcdAreaFile = 2 };

// The inputs of the overwrite dialog: the caller fills the existing item's side, the kind
// and both units; the overwrite confirmation fills the mode and the new item's side.
struct OverwriteInputs {
    int32_t gMsgMode = 0;    // 0 ask, 1 notice that the item cannot be replaced
    int32_t gMsgOpKind = 0;  // 0-7; 5 create a folder
    std::string gMsgDestFile;
    std::string gMsgDestSize;
    std::string gMsgDestDate;
    std::string gMsgSrcFile;
    std::string gMsgSrcSize;
    std::string gMsgSrcDate;
    int32_t gMsgDestSizeUnit = 0;  // 0 page, 1 byte, 2 KB, 3 MB, other: characters
    int32_t gMsgSrcSizeUnit = 0;
};

// Where a CNC command takes its items from (gCommSourceKind); any other value: the lists'
// selection.
enum CommSourceKind : int16_t {
    kCommFromMenu = 0,     // a menu or a key
    kCommFromShell = 2,    // items dropped from the desktop (gDroppedFiles)
    kCommFromPcDrag = 5,   // dragged from the PC list
    kCommDropMove = 6,     // CNC items dropped for a move
    kCommDropCopy = 7,     // CNC items dropped for a copy
};

// The process-wide values of the main program that the common routines read and write.
struct SessionState {
    // Sources and lists.
    int32_t gSourceKind = 0;
    std::string gSourceFolder;    // folder of a registered folder source
    int32_t gConnKind = 0;        // 1 CNC library, 2 FTP or data server
    std::vector<bool> gSourceListFlags;  // the dialogs' source list: true for a folder

    // The selected machine.
    std::string gCncFamily;
    std::string gCncType;

    // The CNC-memory tree: the name of the open machine's data-folder node; empty when the
    // machine has none.
    std::string gDataFolderName;

    // Communication parameters and the open connection.
    int32_t gCommMcnNo = 0;
    int32_t gCommPathNo = 0;
    int32_t gConnMcnNo = 0;
    int32_t gPathNo = 0;
    bool gCommDialogActive = false;

    // Memory card.
    int16_t gMcdAreaKind = kMcdAreaNone;
    bool gMcdPcMemMode = false;
    bool gNcReloadFlag = false;

    // ---- The main window ----
    // The installation's folders and the shared INI files (folders end in "/").
    std::string gAppPath;
    std::string gDocwellDirIni;
    std::string gRunguardIni;
    std::string gTarnViewerIni;
    std::string gSharedNcDataRoot;
    // The source shown and the machine's settings taken at a machine switch.
    int32_t gSourceNo = 0;
    int16_t gMcnDispType = 0;       // 1: the advanced mode, refused
    int16_t gONumberDispType = 0;   // 0 four digits, 1 eight, 2 four up to 9999
    std::string gMcnDefFolder;
    std::string gMainExt;
    bool gCncTypeChecked = false;
    int32_t gDbFileCount = 0;
    int32_t gDirEntryCount = 0;
    // The PC list's pages.
    int32_t gPcFileCount = 0;
    int32_t gPcPageFileCount = 0;
    int32_t gPcPageCount = 0;
    int32_t gPcPageNo = 0;
    bool gPcListChanged = false;
    int16_t gPcOpCode = 0;          // the PC file dialog's operation
    std::string gViewFilePath;
    // The CNC side's connection over the CNC memory (the data server's is the window's
    // FtpConnection), and the entry the data server's connection was opened for.
    bool gNcConnected = false;
    std::string gConnEntryName;
    std::string gConnListKey;
    bool gNcDataMode = false;       // the CNC list shows CNC data kinds
    int16_t gDeletableDataKind = 0;
    // The PC and CNC clipboards' sources (their names are InternalClipboard's).
    int32_t gClipboardMode = 0;     // 10 cut, 11 copy
    std::string gClipboardFolder;
    int32_t gClipboardSourceNo = 0;
    int32_t gClipboardPathNo = 0;
    int32_t gClipboardSourceKind = 0;
    int32_t gNcClipboardSourceNo = 0;
    int32_t gNcClipboardPathNo = 0;
    int32_t gNcClipboardSourceKind = 0;
    // The mouse in the list that was last pressed (twips of that list).
    double gListMouseX = 0;
    double gListMouseY = 0;
    // Views of both lists: modes 1-4, sort items 1-7 (kept as stored).
    int32_t gUpperListMode = 0;
    int32_t gUpperSortItem = 0;
    bool gUpperAutoArrange = false;
    int32_t gLowerListMode = 0;
    int32_t gLowerSortItem = 0;
    bool gLowerAutoArrange = false;
    // The user's options (stored) and those set at every start.
    bool gRefreshBeforeSort = false;
    bool gNoMsgPageMove = false;
    int32_t gMaxFileOnePage = 0;    // as stored; see EffectivePageSize
    int32_t gUpperFileListDblClick = 0;
    int32_t gLowerFileListDblClick = 0;
    bool gSpecifyViewer = false;
    std::string gViewerCommand;
    bool gSpecifyEditor = false;
    std::string gEditorCommand;
    bool gNcDispSpeed = false;
    bool gFtpDispSpeed = false;
    bool gShowCommMachinesOnly = false;
    bool gConnectOnSelect = false;

    // Direct CNC-library calls and folder-memory listings.
    LkErrInfo gLkErrInfo;
    int16_t gDirBSizeUnit = 2;  // kilobytes

    // The overwrite dialog's inputs.
    OverwriteInputs overwrite;

    // Folders and options.
    std::string gTempPath;          // private temporary folder, ending in "/"
    bool gFtpTransferType = true;  // common option FtpTransferType: binary FTP transfers

    // ---- The communication dialogs: the prepared command, its results, the open connection ----
    // 1, 17, 33 download; 2, 18, 34 upload (34: dropped on a PC tree node); 3 delete; 4 DNC
    // run; 8, 24, 40 paste; 9 rename; 10 create folder.
    int16_t gCommOpCode = 0;
    // 0: the destination (download: CNC-side folder key; upload: PC folder; rename: new
    // name); 1: the extension of programs uploaded from program memory.
    std::array<std::string, 2> gCommDest;
    // 2 dropped from the desktop (gDroppedFiles); 5 dragged from the PC list; 6 / 7 CNC
    // items dropped for a move / copy; others: the selection of the lists.
    int16_t gCommSourceKind = 0;
    std::vector<DroppedFile> gDroppedFiles;
    bool gFolderTransfer = false;        // the CNC side of the command handles folders
    std::string gNcClipboardFolder;      // folder of the CNC list's Move / Copy
    int32_t gNcClipboardMode = 0;        // 10 move, 11 copy
    std::array<bool, 6> gUploadOptions{true, true, true, true, true, true};
    std::array<bool, 6> gDownloadOptions{true, true, true, true, true, true};
    std::string gCommSourceFolder;       // folder of the dialog's items, ending in the separator
    int32_t gCommTransId = 0;            // job of the transfer in progress
    bool gCommDone = false;              // the CNC side may have changed
    bool gRefreshNcNode = false;         // read the selected CNC-side node again
    double gDialogOffsetX = 0;           // twips from the main window's left of the last drop
    double gDialogOffsetY = 0;           // (both 0 after a menu or keyboard command)
    // The transfer result view: 0 upload / 1 download, the result file, the folder chosen,
    // the option flags.
    int32_t gResultKind = 0;
    std::string gResultFile;
    std::string gResultFolder;
    int32_t gResultOptions = 0;
    std::string gProtocol;               // "Marlo1ETHER" or "FTP"
    std::string gFtpRootDir;
    bool gFtpIgnoreCaseText = false;     // the FTP tree ignores letter case
    std::string gPcFolder;               // the folder the PC list shows (machine and My Computer)
    std::string gNcCurrentKey;           // key of the current CNC-side tree node (its folder)
    bool gMultiPathEnable = false;
    bool gSameFolderForPaths = true;     // all paths share one PC folder
    std::optional<DropTargetNode> gDropTargetItem;
    ProgramDialogCaptions gDialogCaptions;
};

}  // namespace qel::foundation
