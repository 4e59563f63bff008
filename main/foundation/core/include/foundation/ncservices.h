#pragma once
// What the foundation's common routines need of the program's other parts, as narrow
// interfaces: the CNC communication wrappers, the FTP client, the dialogs' captions, the
// main window's lists, and the process-wide values of the session.
#include "foundation/mynoxlib.h"

#include <cstdint>
#include <string>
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
};

// The FTP client of the open data-server connection.
class FtpClientServices {
public:
    virtual ~FtpClientServices() = default;
    // 2 binary, 1 text.
    virtual void setTransferType(int32_t type) = 0;
};

// The captions of the transfer dialog and the PC file operations dialog.
class DialogCaptions {
public:
    virtual ~DialogCaptions() = default;
    virtual std::string commCaption() const = 0;
    virtual std::string fileCaption() const = 0;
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

// The process-wide values of the main program that the common routines read and write.
struct SessionState {
    // Sources and lists.
    int32_t gSourceKind = 0;
    std::string gMcnPcFolder;     // PC folder of the current machine source
    std::string gSourceFolder;    // folder of a registered folder source
    std::string gPcTreeFolder;    // folder of the PC tree
    int32_t gConnKind = 0;        // 1 CNC library, 2 FTP or data server
    std::string gNcCurrentFolder; // current folder of the CNC side
    std::vector<bool> gSourceListFlags;  // the dialogs' source list: true for a folder

    // The selected machine.
    std::string gCncFamily;
    std::string gCncType;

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

    // Direct CNC-library calls and folder-memory listings.
    LkErrInfo gLkErrInfo;
    int16_t gDirBSizeUnit = 2;  // kilobytes

    // Folders and options.
    std::string gTempPath;          // private temporary folder, ending in "/"
    bool gFtpTransferTypeOption = true;  // common option FtpTransferType is not 0 (binary)
};

}  // namespace qel::foundation
