#pragma once
// QelCommLib: the only place where the main program calls the transfer library. One routine
// per library operation: it builds the connection arguments of the current machine, calls
// the export and, on failure, reports in one fixed way (a line in the main log and a box),
// then returns a false or negative result. Asynchronous transfers are waited for on the
// calling thread while the window stays live.
//
// One per program, beside its MainContext; every routine runs on the window thread.
#include "comm/cncdirect.h"
#include "comm/codedecoder.h"
#include "comm/eventpump.h"
#include "comm/progresssink.h"
#include "comm/transferlibrary.h"

#include "foundation/busycue.h"
#include "foundation/cncdatacol.h"
#include "foundation/ncprog.h"
#include "foundation/ncservices.h"
#include "foundation/rterror.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

namespace qel::foundation {
struct MainContext;
}

namespace qel::comm {

using foundation::clsDirB;

// Connection arguments of the CNC call in progress. NodeName holds the address, ";" and the
// decoded access code only while a routine runs; it is wiped when the routine returns.
struct clsLanlinkParam {
    std::string NodeName;
    uint16_t TcpPortNo = 0;
    int32_t TimeOut = 0;
    int32_t OnumDigits = 0;

    // A configured port: 1-65535, anything else raises the overflow error.
    void setTcpPortNo(int32_t port);
};

// One program of a number-addressed directory.
struct clsDirA {
    int32_t lNumber = 0;
    int32_t lLength = 0;
    int32_t lPage = 0;
    std::string sComment;
    int16_t MdateYear = 0;
    int16_t MdateMonth = 0;
    int16_t MdateDay = 0;
    int16_t MdateHour = 0;
    int16_t MdateMinute = 0;
};

// One data kind found on one path (path 0: common to all paths).
struct clsDataDirA {
    int16_t nType = 0;
    int16_t nPath_No = 0;
};

// Size in bytes of a file of the last folder or memory-card listing.
struct CncFileSize {
    int32_t Size = 0;
    std::string Name;
    bool operator==(const CncFileSize&) const = default;
};

// The module's process-wide values.
struct CommLibState {
    std::optional<clsLanlinkParam> gLanlinkParam;     // from the first Initialize to End
    std::map<std::string, int32_t> gColAsyncTransId;  // job key -> job id
    // machine number -> kept handle; 0 once its connection was found gone (made afresh at
    // its next use)
    std::map<std::string, uint16_t> gColLibHandle;
    CommErrInfo gCommErrInfo{};
    int32_t gCommLanguage = 0;
    std::vector<CncFileSize> gCncFileSizes;               // files of the last listing, one empty entry last
    std::vector<foundation::McdFileInfo> gMcdFileTable;  // card entries by position, sizes in KB
    int32_t gUploadFileBytes = 0;                        // not 0 only during a folder-memory upload
    ProgressSinks progress;                              // the dialog running a transfer
};

// Transfer kinds of the job keys.
inline constexpr int32_t kTransUpload = 11;
inline constexpr int32_t kTransDownload = 21;
// End detail of a cancelled job.
inline constexpr int32_t kDetailCanceled = 393516;

class QelCommLib {
public:
    QelCommLib(foundation::MainContext& ctx, foundation::SessionState& session, TransferLibrary& lib,
               EventPump& pump, CncDirect& direct, CodeDecoder& decoder);
    QelCommLib(const QelCommLib&) = delete;
    QelCommLib& operator=(const QelCommLib&) = delete;
    ~QelCommLib();

    // One command of the program (see runCommand; its dialog and the refresh after it
    // included) holds a CommandScope; scopes nest, the outermost one counts. Once a call of the command finds the CNC
    // unreachable (see isLinkFailureCode), every later routine of the command returns its
    // failure at once: no CNC call, no log line, no box. The routine that met the failure
    // reports it as always.
    struct LinkLoss {
        bool lost = false;
        bool boxShown = false;  // the failing routine showed its box
        std::string line;       // its report, the first one after the failure
        bool canceled = false;  // a Cancel was asked during the failing wait
        // What the one box says of that Cancel: that it was taken and what the CNC holds (see
        // tellCanceled, and a transfer's job that failed before its transfer began); empty:
        // the transfer was cancelled but the CNC never took it.
        std::string canceledText;
    };
    // What the program does around its commands (setCommandEnd); with one set, a routine
    // called outside any command is a command of its own.
    class CommandEnd {
    public:
        virtual ~CommandEnd() = default;
        // The outermost command starts.
        virtual void commandStarts() {}
        // The outermost command is over, its scope closed: whatever runs from here is no
        // part of it. A command that lost the CNC ends with one box (see showLineGone).
        virtual void commandEnded(const LinkLoss& loss) = 0;
        // Asked before each further call to the CNC and before each box: the program takes
        // what it was asked while the call before waited (a close of its window, a stop
        // signal). True once it ends: the command asks the CNC nothing more, and shows
        // nothing.
        virtual bool endAsked() { return false; }
    };
    // The one box of a command that lost the CNC: that the line is gone (after a Cancel: what
    // became of it, see LinkLoss::canceledText), with the failure's report; none when the
    // failure's own box was shown or the program is ending.
    void showLineGone(const LinkLoss& loss);
    class CommandScope {
    public:
        explicit CommandScope(QelCommLib* lib);
        ~CommandScope();
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;
        bool outermost() const { return outermost_; }

    private:
        QelCommLib* lib_;
        bool outermost_ = false;
    };
    // The one entry of a CNC command: its scope opens, check runs (a pre-check such as the
    // memory card's, which shows its own box; false ends the command), then the routine,
    // and the outermost command ends with its one outcome (see CommandEnd). Inside a
    // command that has lost the CNC already, neither runs. False when the routine did not
    // run or the CNC was lost. Without a library (lib null) check and routine just run.
    static bool runCommand(QelCommLib* lib, const std::function<bool()>& check,
                           const std::function<void()>& routine);
    void setCommandEnd(CommandEnd* end) { end_ = end; }
    // Told of every routine that opens a command of its own: a CNC call on a road of the
    // program that no command holds, named by the routine's signature. Tests set it; the
    // program has none.
    using StrayCallHook = std::function<void(const std::string& routine)>;
    static void setStrayCallHook(StrayCallHook hook);
    bool inCommand() const { return commandDepth_ > 0; }
    // Within a command: no further CNC call, since the CNC was found unreachable or the
    // program is ending.
    bool linkLost() const { return loss_.lost || stopped_; }
    // The program ends (a stop signal, its window closed): from now on no routine calls the
    // CNC, writes a failure or shows a box, and the CNC library asks its CNCs nothing more
    // but the goodbye (see endCheck), also inside a call of the transfer library or a job.
    void stopCalls() { stopped_ = true; }
    const LinkLoss& linkLoss() const { return loss_; }
    // What means "the CNC cannot be talked to", for a CNC-library return code: the transfer
    // library's rule (IsLinkLostCode), which its folder walks and listings follow too: the
    // communication failure (refused, reset, closed, time-out, no address: -16) and a reply
    // that cannot be read (-17, after which the library has closed the connection).
    static bool isLinkFailureCode(int32_t mainCode);
    // That failure of the CNC library in an error record.
    static bool isLinkFailure(const CommErrInfo& err);

    CommLibState& state() { return st_; }
    const CommLibState& state() const { return st_; }
    TransferLibrary& library() { return lib_; }

    // ---- Binding, start and end, connection arguments ----

    // Starts the library with the language and the folder of its message files.
    bool QelComm_Initialize(int32_t language, const std::string& languageFolder);
    // Ends the library (which cancels and waits for every job) and forgets handles and jobs.
    void QelComm_End();
    // Fills gLanlinkParam from the current machine (gConfMcn); mcnNo labels the report.
    bool QelComm_GetMcnLkCommParam(int32_t mcnNo);
    bool QelCommLib_DecodeAccessCode(const std::string& code, std::string& decoded);
    // The address: the text before the first ";".
    std::string QelCommLib_CutAccessCode(const std::string& nodeText);
    static std::string QelCommLib_CutAtNull(const std::string& text);

    // ---- Jobs ----

    static std::string GetKey(int32_t kind, int32_t mcnNo, int32_t pathNo);
    void Add_ColAsyncTransId(int32_t kind, int32_t mcnNo, int32_t pathNo, int32_t id);
    bool Get_ColAsyncTransId(int32_t kind, int32_t mcnNo, int32_t pathNo, int32_t& id, bool remove);
    // The job's wait, free and cancel open no call scope: they ask the library's job table,
    // not the CNC, about a job a transfer started, inside that transfer's scope (the wait and
    // the free) or its dialog's command (the cancel).
    // Polls the job until it ends and frees its id; returns the final state. Between polls
    // the window is pumped and the wait grows from 1 ms to 200 ms.
    int32_t WaitResponse(int32_t id, int32_t& state, CommErrInfo& err);
    void QelComm_FreeID(int32_t id);
    bool QelComm_FileTransCancel(int32_t kind, int32_t mcnNo, int32_t pathNo);
    bool QelCommLib_CancelDownload(int32_t mcnNo, int32_t pathNo);
    bool QelCommLib_CancelUpload(int32_t mcnNo, int32_t pathNo);
    // A dialog's Cancel: the job of the key is asked to stop while one waits (as the two
    // above); a Cancel taken between two calls finds none and asks nothing, reports nothing:
    // the dialog's own flag stops its run before it asks more.
    bool cancelWaitingJob(int32_t kind, int32_t mcnNo, int32_t pathNo);
    // A dialog's Cancel while a call blocks on the CNC with no job to stop (a delete): should
    // that call find the line lost, its own box is left to the command's end, which tells
    // the Cancel with the failure. Taken between two calls it does nothing.
    void cancelCall() {
        if (callDepth_ > 0) cancelDuringCall_ = true;
    }
    // What the box at the command's end says of a Cancel that came with the line lost (its
    // own box not yet shown): that the Cancel was taken and what the CNC holds.
    void tellCanceled(const std::string& text);
    static bool QelCommLib_IsCanceledError(const CommErrInfo& err);
    // Makes the record a cancelled job's.
    static void markCanceled(CommErrInfo& err);
    // The failure in the record came from a call a transfer's job makes before the transfer
    // starts (the connection, the path's selection, the drive's size): the CNC heard nothing of
    // the transfer itself. Any other call, or none named, may have begun it.
    static bool failedBeforeTransfer(const CommErrInfo& err);
    // 0, -12 (the PC file exists) or 393516 (cancelled).
    static int32_t QelCommLib_GetErrorDetail(const CommErrInfo& err);

    // ---- File and folder transfers (true only when the job ended normally) ----

    bool QelComm_UploadFilePathExWaitA(int32_t mcnNo, int32_t pathNo, int32_t progNo, const std::string& pcFile,
                                       int32_t& id, int32_t& state, int32_t& detail, int32_t dataKind,
                                       const UploadRetryInfo& retry);
    bool QelComm_UploadFilePathExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncPath,
                                       const std::string& pcFile, int32_t& id, int32_t& state, int32_t& detail,
                                       int32_t dataKind, const UploadRetryInfo& retry);
    bool QelComm_UploadFolderExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncFolder,
                                     const std::string& pcFolder, const FolderTransferInfo& info,
                                     const std::string& resultFile, int32_t& id, int32_t& state, int32_t& detail);
    bool QelComm_DownloadFilePathExWaitA(int32_t mcnNo, int32_t pathNo, const std::string& pcFile, int32_t& id,
                                         int32_t& state, int32_t& detail, int32_t dataKind, const RetryInfo& retry);
    bool QelComm_DownloadFilePathExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                         const std::string& cncPath, int32_t& id, int32_t& state, int32_t& detail,
                                         int32_t dataKind, const RetryInfo& retry);
    // Always the memory card; state 3 (a card file of that name exists) counts as success.
    bool QelComm_DownloadFilePathExWaitB_Mcd(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                             const std::string& cardName, int32_t& id, int32_t& state,
                                             int32_t& detail, int32_t dataKind, const McdWriteOption& option);
    bool QelComm_DownloadFolderExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncFolder,
                                       const std::string& pcFolder, const FolderTransferInfo& info,
                                       const std::string& resultFile, int32_t& id, int32_t& state, int32_t& detail);

    // ---- Directory listings ----

    // The programs (numbers; comments for type 1 and 2; lengths and dates for type 2), or
    // with progNo >= 1 that one program. The count, or -1, -98, -99.
    int32_t QelComm_AllFileDirectoryA(int32_t mcnNo, int32_t pathNo, int32_t dirType, std::vector<clsDirA>& programs,
                                      std::optional<int32_t> progNo = std::nullopt);
    // 1 with the program in entry, 0 when it was not found or the listing failed.
    int32_t QelCommLib_GetProgDirEntryA(int32_t mcnNo, int32_t pathNo, int32_t dirType, int32_t progNo,
                                        clsDirA& entry);
    // True on failure.
    bool mDirectoryA(const clsLanlinkParam& conn, int16_t pathNo, int16_t dirType, std::vector<clsDirA>& col,
                     int32_t progNo);
    // The folder's entries appended to col; the count of col, or -1, -2, -98, -99. Within one
    // command a folder whose listing failed fails again at once, with no call, log line or box.
    int32_t QelComm_AllFileDirectoryB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t dirType,
                                      const std::string& folder, std::vector<clsDirB>& col);
    int32_t mDirectoryB(const clsLanlinkParam& conn, int16_t pathNo, int32_t sizeKind, int32_t dirType,
                        const std::string& folder, std::vector<clsDirB>& col);
    // 1 with the entry, 0 when not found, -1 without connection arguments, -2 on failure.
    int16_t QelComm_GetFileInfoB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t dirType, bool isFolder,
                                 const std::string& fullPath, std::optional<clsDirB>& entry);
    // The card's files appended to col; 0, or -2 when a page could not be read.
    int32_t QelComm_McdFileInfo(const clsLanlinkParam& conn, int16_t pathNo, std::vector<clsDirB>& col);
    int32_t mDirectorySearchB(const clsLanlinkParam& conn, int16_t pathNo, int32_t sizeKind, int32_t dirType,
                              const std::string& folderText, std::optional<clsDirB>& entry,
                              const std::string& fullPath, bool isFolder);

    // ---- CNC data folders (count of items, -1 on a failure, -2 on a run-time error) ----

    int32_t QelComm_AllDataDirectoryA2(int32_t mcnNo, int16_t pathCount, const std::string& listFile,
                                       std::vector<foundation::DataTypePath>& items);
    int32_t QelComm_AllDataDirectory2B(int32_t mcnNo, int16_t pathCount, const std::string& listFile,
                                       const foundation::clsOptDataDirB& options,
                                       std::vector<foundation::DataTypePath>& items);

    // ---- Drives, current folder, program numbers, create and rename ----

    // The drive count, or -1.
    int32_t QelComm_EnumDrive(int32_t mcnNo, std::vector<std::string>& drives);
    bool QelComm_ReadDriveInfo(int32_t mcnNo, const std::string& drive, int32_t infoType, int32_t& used,
                               int32_t& total, int32_t& usedFiles, int32_t& possibleFiles);
    bool QelComm_ReadCurrDir(int32_t mcnNo, int32_t pathNo, int32_t dirType, std::string& fore, std::string& back);
    int32_t QelComm_ReadProgNumA(int32_t mcnNo, int32_t pathNo, int32_t& running, int32_t& main);
    int32_t QelComm_ReadProgNumB(int32_t mcnNo, int32_t pathNo, std::string& mainPath);
    int32_t QelComm_ReadProgInfo(int32_t mcnNo, int32_t pathNo, int32_t& registered, int32_t& free,
                                 int32_t& usedMemory, int32_t& freeMemory);
    int32_t QelComm_CreateFile(int32_t mcnNo, int32_t pathNo, const std::string& cncPath);
    int32_t QelComm_RenameFile(int32_t mcnNo, int32_t pathNo, const std::string& cncPath,
                               const std::string& newName);
    // "O" and 4 or 8 digits.
    static std::string QelCommLib_FormatProgNumber(int16_t dispType, int32_t progNo);

    // ---- Delete, handles, parameter and memory card ----

    bool QelComm_Open(int32_t mcnNo);
    bool QelComm_IsOpen(int32_t mcnNo) const;
    bool QelComm_Close(int32_t mcnNo);
    // The machine's kept handle given back as QelComm_Close does, but without waiting for
    // the CNC: the goodbye goes on a thread of its own, so a CNC that stopped answering costs
    // a window that leaves it nothing. False when no handle is kept. The goodbyes still on
    // their way are waited for at the end of the library (each at most its time-out).
    bool giveBackHandle(int32_t mcnNo);
    // The goodbyes not yet over; waitForGoodbyes waits for them.
    int goodbyesUnderway() const;
    void waitForGoodbyes();
    int32_t QelComm_DeleteA(int32_t mcnNo, int32_t pathNo, int32_t progNo);
    int32_t QelComm_DeleteB(int32_t mcnNo, int32_t pathNo, const std::string& cncPath, int32_t mode);
    int32_t QelComm_AllcLibHndl(int32_t mcnNo, uint16_t& handle, bool showMessage);
    int32_t QelComm_FreeLibHndl(uint16_t handle, bool showMessage);
    // The parameter record (4 bytes of head, then a byte per axis) in buffer.
    bool QelComm_ReadParameter_BitByte(int32_t mcnNo, int32_t pathNo, int16_t paramNo, int16_t axis,
                                       std::vector<uint8_t>& buffer);
    int32_t QelComm_DeleteToolMngB(int32_t mcnNo, int32_t pathNo, int16_t number, int16_t& count);
    int32_t QelComm_DeleteMagazineB(int32_t mcnNo, int32_t pathNo, int32_t& magazine,
                                    std::array<int16_t, 2>& pots);
    // Non-zero when a card is inserted; silent unless the access code was refused.
    int32_t QelComm_McdInsertInfo(int32_t mcnNo, int32_t pathNo);
    bool QelComm_CheckMcdFile(int32_t mcnNo, int16_t pathNo, const std::string& cardName, uint8_t& flag);
    int32_t QelComm_DeleteMcdFile(int32_t mcnNo, int32_t pathNo, const std::string& cardName);

    // ---- System information and option bits (direct CNC-library calls) ----

    bool QelComm_SysInfo(int32_t mcnNo, int32_t pathNo, foundation::SYSINFO& info);
    // The parameter and bit numbers go to the CNC library as 16-bit values.
    bool QelComm_ReadOption(int32_t mcnNo, int32_t pathNo, int32_t paramNo, int32_t bitNo,
                            const std::string& optionName, bool& present);

private:
    // The outermost routine shows the wait pointer while it runs (its live waits and boxes
    // show the normal one) and wipes the connection text when it returns.
    // Outside any command, with a CommandEnd set, the routine is a command of its own.
    class CallScope {
    public:
        explicit CallScope(QelCommLib& lib, std::source_location where = std::source_location::current());
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        QelCommLib& lib_;
        foundation::BusyCue* busy_ = nullptr;
        std::optional<CommandScope> command_;
    };

    // The connection arguments of gLanlinkParam for pathNo (outside 16 bits: overflow).
    CncConnInfo connection(int32_t pathNo) const;
    CncConnInfo connection(const clsLanlinkParam& conn, int16_t pathNo) const;
    const clsLanlinkParam& lanlink() const;

    // GetErrInfo into gCommErrInfo; its message.
    std::string fetchErrInfo();
    std::string errMessage() const;
    // The report text of the pattern: the log name, then the run-time error's description or
    // (fetched first when fetch) the library's message.
    std::string reportText(const std::string& logName, const std::optional<foundation::RtError>& pending,
                           bool fetch);
    // Log line and (when box) the box, OK only.
    void report(int32_t logMcn, const std::string& text, bool box);
    void writeLog(int32_t mcnNo, const std::string& text);
    void showBox(const std::string& text, const std::string& title = {}, int32_t flags = 0);
    std::string text(int32_t n);
    // The pattern of the small wrappers: the connection arguments of mcnNo, one call; a zero
    // result or a run-time error is reported (log line of logMcn, box when box). The call's
    // result, 0 on failure. This body and the shared ones below open their call scope in
    // their wrapper's name (where: by default the caller's).
    template <typename Call>
    int32_t patternCall(int32_t mcnNo, const std::string& logName, int32_t logMcn, bool box, Call&& call,
                        std::source_location where = std::source_location::current());
    // What a failed file or folder transfer reports: its log name, the line that shows its
    // direction and, on the memory card's text area, the extra box (text and title).
    struct TransferReport {
        std::string logName;
        std::string direction;
        bool upload = false;  // an existing PC file ends it with a detail of its own, not shown
        int32_t cardText = 0;
        int32_t cardTitle = 0;
        bool folder = false;  // a folder's job: its files go one after the other
    };
    // Starts the job (start gets the connection arguments), registers it, waits for its end
    // and classifies a failure, which is reported. True only when the job ended normally.
    bool transfer(int32_t kind, int32_t mcnNo, int32_t pathNo, const TransferReport& r, int32_t& id,
                  int32_t& state, int32_t& detail, const std::function<int32_t(const CncConnInfo&)>& start,
                  std::source_location where = std::source_location::current());
    // Starts the job and, when it started, registers it, waits for it and unregisters it.
    // False when the library refused the start; gCommErrInfo then holds its reason.
    bool runJob(int32_t kind, int32_t mcnNo, int32_t pathNo, int32_t& id, int32_t& state,
                const std::function<int32_t()>& start);
    void reportTransfer(int32_t mcnNo, const TransferReport& r, int32_t detail,
                        const std::optional<foundation::RtError>& pending);
    // Runs a paged folder walk; a failure (its status) or a run-time error (-99) is logged
    // under logName with machine 0 and no box.
    int32_t loggedWalk(const std::string& logName, const std::function<int32_t()>& walk);
    // The data-kind listings' common frame: path 1 probed and copied (up to capacity items),
    // the machine's kept handle found, then further(items so far, own report text) adds the
    // other paths through keptHandleCall and returns false after a failure (without an own
    // text the library's record is reported). The caller's items are replaced only on
    // success; logName gives the report's name once the paths are known.
    int32_t dataDirectory(int32_t mcnNo, int32_t capacity, std::vector<foundation::DataTypePath>& items,
                          const std::function<int32_t(const CncConnInfo&, int32_t&)>& probe,
                          const std::function<int32_t(int32_t&, DataItemEntry*)>& copy,
                          const std::function<bool(std::vector<clsDataDirA>&, std::string&)>& further,
                          const std::function<std::string()>& logName,
                          std::source_location where = std::source_location::current());
    // A direct call on the machine's kept handle (its entry exists). A connection the CNC
    // closed, for whatever reason, is made afresh once and the call made again; a broken
    // handle is given back at once, and one the CNC let time out is made afresh only at its
    // next use, so a silent CNC is not asked again in the same command. False when no handle
    // could be made (the library's record says why); otherwise rc is the call's result.
    bool keptHandleCall(int32_t mcnNo, const std::function<int16_t(uint16_t)>& call, int16_t& rc);
    // A short read through the direct CNC-library calls on a handle of its own: allocate,
    // select the path, read, free; a failure reported with the call's result.
    bool readDirect(int32_t mcnNo, int32_t pathNo, const std::string& logName, const std::string& readName,
                    bool boxOnRefusal, const std::function<int16_t(uint16_t, foundation::LkErrInfo&)>& read,
                    std::source_location where = std::source_location::current());

    // Notes a link failure of the command in progress (none outside a command).
    void noteLinkFailure(bool failed);
    // The program ends: asked of it (see CommandEnd::endAsked) unless known already.
    bool ending();
    // The CNC library's check before each request and each goodbye (which, once the program
    // ends, it waits on briefly), on whatever thread makes it (installed from the start to the
    // end of the transfer library): the program ends once a stop signal came (its handler's
    // flag), stopCalls was called or the transfer library's end began (so the goodbyes still
    // waiting then are waited on briefly); on the window's thread inside a routine, what the program
    // was asked while the request before waited (a close, the signal's notice) is taken first
    // (see ending), so a close given during one call of the transfer library stops its further
    // requests, and the program says it ends when it does.
    static int endCheck(void* self);
    // Takes the check back from the CNC library: it must not ask a wrapper that is gone.
    void dropEndCheck();
    // A call goes out to the CNC now: false once the command lost the CNC or the program
    // ends. Each call of a routine that makes several passes here.
    bool callGoesOut() { return !linkLost() && !ending(); }

    foundation::MainContext& ctx_;
    foundation::SessionState& session_;
    TransferLibrary& lib_;
    EventPump& pump_;
    CncDirect& direct_;
    CodeDecoder& decoder_;
    CommLibState st_;
    int callDepth_ = 0;
    int commandDepth_ = 0;
    LinkLoss loss_;
    // The folders whose listing failed in the outermost command, with the failure (by
    // machine, path and folder): the tree and the list both read a folder, and a CNC that
    // refused it once is not asked again in the same command (see QelComm_AllFileDirectoryB).
    std::map<std::string, int32_t> failedListings_;
    CommandEnd* end_ = nullptr;
    // Set for the routines that start after the link was lost: they stay silent.
    bool muted_ = false;
    // Read by the CNC library's check on the transfer library's threads too.
    std::atomic<bool> stopped_{false};
    // From QelComm_End on: the CNC library is asked nothing more but goodbyes.
    std::atomic<bool> closing_{false};
    // The window's thread, the one that may take what the program was asked (see endCheck),
    // and whether it is taking it now.
    const std::thread::id windowThread_;
    bool takingEnd_ = false;
    bool endCheckSet_ = false;
    // The job a Cancel was asked for: whatever its end, it ends as cancelled.
    int32_t cancelAsked_ = 0;
    // A Cancel was asked while the outermost routine's call blocked (see cancelCall).
    bool cancelDuringCall_ = false;
    // The goodbyes of handles given back without waiting (see giveBackHandle).
    class Goodbyes;
    std::unique_ptr<Goodbyes> goodbyes_;
};

// The pending run-time error of a routine's error trap, from any exception.
foundation::RtError asRtError(const std::exception& e);
// value as a 16-bit number; outside -32768..32767 the overflow error.
int16_t toInt16(int32_t value);

}  // namespace qel::comm
