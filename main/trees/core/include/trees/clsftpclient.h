#pragma once
// The FTP client of a machine's data-server connection: connection, current folder,
// listings as events, file information, file and folder transfers with result lines,
// server commands, progress and the FTP log. Synchronous on the calling thread.
//
// Server paths use "/"; a "\" in them is taken as "/". PC folders end in "/". Names the
// server lists stay byte strings; a name that cannot be used on the PC is refused before
// it becomes a PC path.
#include "foundation/busycue.h"
#include "foundation/ncservices.h"
#include "foundation/scruty.h"
#include "ftp/ftpgate.h"
#include "ftp/ftpsession.h"
#include "ftp/statuscallback.h"
#include "trees/clserrorlog.h"
#include "trees/modftpclient.h"
#include "trees/observers.h"
#include "trees/putdriver.h"
#include "trees/settledriver.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::foundation {
struct MainContext;
}
namespace qel::comm {
class EventPump;
class ProgressSinks;
}  // namespace qel::comm

namespace qel::trees {

class FileReleaser;

// What a client tells its owners. Every registered observer gets every event in order of
// registration; arguments passed by reference are the owner's way to answer.
class clsFtpClientEvents {
public:
    virtual ~clsFtpClientEvents() = default;
    virtual void Send(int32_t Bytes, const std::string& Response) {}
    virtual void Receive(int32_t Bytes, const std::string& Response) {}
    virtual void BeginEnumFiles(int32_t& FileCnt) {}
    virtual void EnumFile(std::string& szFileName, int64_t& lFileSize, int32_t& Attr, foundation::ScrDate& ftCreate,
                          foundation::ScrDate& ftWrite, foundation::ScrDate& ftAccess) {}
    virtual void EnumFile2(std::string& szFileName, int64_t& lFileSize, int32_t& Attr, std::string& ftCreate,
                           std::string& ftWrite, std::string& ftAccess) {}
    virtual void EndEnumFile(bool& Enumerse) {}
    virtual void SetCurrentDirectories(std::string& strPath, std::vector<std::string>& szGetDir) {}
};

// One entry of SearchFile2.
struct SearchFileRow {
    std::string name;
    int64_t size = 0;
    foundation::ScrDate creationTime;
    foundation::ScrDate lastWriteTime;
    foundation::ScrDate lastAccessTime;
    int32_t attributes = 0;
};

// What a client reaches: the program's objects and values, and where it reports.
struct FtpClientEnv {
    FtpClientEnv(foundation::MainContext& ctx, FtpClientValues& values) : ctx(ctx), values(values) {}

    foundation::MainContext& ctx;     // boxes, texts, the FTP log (gLogFtp)
    FtpClientValues& values;          // the program's shared FTP values
    comm::ProgressSinks* progress = nullptr;  // none: progress is dropped
    // Messages processed while a call waits, at most every ftp::FtpSession::kAbortCheckMs:
    // during a transfer all of them, so the dialog repaints and its Cancel is taken; during
    // any other call all but the user's input, so the window answers the window system and a
    // close is taken; none: no messages are processed.
    comm::EventPump* pump = nullptr;
    // True when the program was asked to end: any running call stops; empty: never.
    std::function<bool()> stopRequested;
    std::function<int64_t()> clockMs;         // milliseconds; empty: the steady clock
    ftp::FtpTimeouts timeouts;
    ftp::FtpLimits limits;
    std::function<ftp::FtpTime()> serverNow;  // present time for listings; empty: local time
    // The gate of the program's commands, which every call on the network passes (see
    // ftp::FtpGate); none: every call goes out.
    ftp::FtpGate* gate = nullptr;
};

class clsFtpClient : public foundation::FtpClientServices, public ftp::StatusReceiver {
public:
    // Option flags, how a target was found, and the results of the transfers.
    enum : int32_t {
        kOptStopOnFailure = 1,
        kOptKeepExisting = 2,
        kOptNoSubfolders = 4,
        kProcNew = 0,
        kProcReplace = 1,
        kProcExists = 2,
        kResultDone = 0,
        kResultPcStep = 2,
        kResultServerStep = 4,
        kResultCannotTake = 100,
        kResultBadFolder = 200,
        kResultCancelled = 300,
    };
    static constexpr int32_t kTransferAscii = 1;
    static constexpr int32_t kTransferBinary = 2;
    static constexpr int32_t kFlagPassive = 0x08000000;
    static constexpr int32_t kProgressIntervalMs = 200;

    explicit clsFtpClient(FtpClientEnv env);
    ~clsFtpClient() override;
    clsFtpClient(const clsFtpClient&) = delete;
    clsFtpClient& operator=(const clsFtpClient&) = delete;

    void addObserver(clsFtpClientEvents* observer);
    void removeObserver(clsFtpClientEvents* observer);

    // ---- Connection and state ----

    // Logs in; lSourceNo becomes the log's machine number. An open connection is closed
    // first. False for an empty server, a port outside 1-65535, a failed login, or after
    // Terminate. After the login it takes what the journal keeps of what this server taught, by
    // folder (see SiteLessons) and settles what the puts of this user's suite left on this server (host, port
    // and user) that the journal recorded, this process's and those of processes that are gone
    // (see PutFile), by a SettleDriver: a temporary is deleted; a file set aside is deleted only
    // where the program's name holds exactly what the put sent, and put back where the name is
    // proved free; a program's name that a plain STOR left cut (its bytes a beginning of what was
    // sent) gets the older program's copy back, where that copy is proved good, or is deleted
    // where it was free. Where nothing is proved nothing is changed, and where that will not mend
    // itself the user is told what the name holds and where the older program lies. A record that
    // cannot be used (a damaged one too) is set aside with the copies it names, and the user told
    // what can be read of it: the server, the program, which copy is which. What the user is told
    // comes in one box within the screen (the first notes, how many more, and the FTP log, which
    // has them all). What cannot be settled now stays recorded, logged, for the next start. Its
    // calls share one reply time-out (see ftp::FtpSession::SharedWait).
    bool Connect(const std::string& strServer, const std::string& strUserName, const std::string& strPassword,
                 int32_t lSourceNo);
    bool DisConnect();
    // Always false: callers judge the connection by CurrentDir (empty: gone).
    bool IsConnect() const { return false; }
    // Logged on, without a round trip: false before Connect, after a failed one, DisConnect
    // or Terminate (a session the server ended unnoticed still counts).
    bool LoggedOn() const { return session_ && session_->isConnected(); }
    void Terminate();

    int32_t Port() const { return port_; }
    void Port(int32_t lngNewValue) { port_ = lngNewValue; }
    int32_t FtpFlags() const { return flags_; }
    void FtpFlags(int32_t lngNewValue) { flags_ = lngNewValue; }
    int32_t TransferType() const { return transferType_; }
    void TransferType(int32_t enumNewType) { transferType_ = enumNewType; }
    bool Exists() const { return exists_; }
    void Exists(bool booNewExists) { exists_ = booNewExists; }
    bool Reload() const { return reload_; }
    void Reload(bool booNewReload) { reload_ = booNewReload; }
    const std::string& TempPath() const { return tempPath_; }
    void TempPath(const std::string& szTempPath) { tempPath_ = szTempPath; }

    const std::string& GetLastErrorMsg() const { return lastErrorMsg_; }
    const std::string& CommResponse() const { return commResponse_; }
    // The server's last reply as the session holds it (no round trip); when that is not why
    // the last call failed (a time-out, a bound, a cancel, a local failure), the reason
    // with its number: "text [number]".
    std::string Response() const;
    // Read during GetFile, PutFile, GetFolder and PutFolder, also within a file: set, the
    // running transfer ends (result 300) with its temporary file removed (see PutFile).
    void SetCancel(bool bVal) { cancel_ = bVal; }
    bool LogEnabled() const { return logEnabled_; }

    // The command lost the server (or the program ends): its end reports that once, so
    // what follows from the loss shows no box of its own and writes no log line.
    bool serverLost() const { return env_.gate && env_.gate->shut(); }

    void InternetStatusCallBack(ftp::FtpSession* hInternet, uintptr_t dwContext, uint32_t dwInternetStatus,
                                const void* lpvStatusInformation, uint32_t dwStatusInformationLength) override;
    // The progress throttle: counts the bytes of a transfer in progress and reports them
    // at most every 200 ms (the first status of a transfer at once).
    void ReportProgress(int64_t count);

    // ---- Listings and file information ----

    // The current folder by a round trip; "\" become "/". Empty when it cannot be read.
    std::string CurrentDir();
    void CurrentDir(const std::string& strNewDir);
    std::string EnumFile();
    std::string EnumFile2();
    // Lists the folder through the events of EnumFile2. True when it was read, an empty one
    // too; a folder that is not the server's current one afterwards, or whose listing fails,
    // is reported with a box and the log.
    bool SetCurrentFiles(const std::string& strPath);
    int32_t SetCurrentDirectories(const std::string& strPath, std::vector<std::string>& szGetDir);
    int32_t SearchFile(std::vector<std::string>& pstrGetFile, const std::string& strPathName, int32_t enumAttr);
    int32_t SearchFile2(std::vector<SearchFileRow>& GetFileData, const std::string& strPathName, int32_t enumAttr);
    bool GetFileInfo(const std::string& strFileName, int64_t& lngSize, int32_t& enmAttr,
                     foundation::ScrDate& datCreate, foundation::ScrDate& datWrite, foundation::ScrDate& datAccess);
    bool GetFileInfo2(const std::string& szFullPath, int64_t& lngSize, int32_t& enmAttr,
                      foundation::ScrDate& datCreate, foundation::ScrDate& datWrite,
                      foundation::ScrDate& datAccess, bool bFlag);
    int64_t FileSize(const std::string& strPathName);
    int32_t FileAttributes(const std::string& strPathName);
    foundation::ScrDate FileCreationTime(const std::string& strPathName);
    foundation::ScrDate FileLastAccessTime(const std::string& strPathName);
    foundation::ScrDate FileLastWriteTime(const std::string& strPathName);

    static foundation::ScrDate FileTimeToDate(const ftp::FtpTime& time);
    // "yyyy/mm/dd hh:nn:ss".
    static std::string FileTimeToText(const ftp::FtpTime& time);

    // ---- Transfers and server commands ----

    // gFtpFileBytes, set by the caller from the listing, is the file's size and the most
    // that is taken (0: SIZE asks the server; see ftp::FtpSession::getFile). The file is
    // written beside the PC file as ".qelftp-<12 hex digits>.tmp", held locked, flushed to
    // disk and renamed into place (the folder is flushed after, so the name is on disk too);
    // such files that nobody holds (left by a killed program) are removed from a folder
    // before the first download into it. A large file it replaces is freed on a thread of
    // the client's (ended with it), so the call does not wait for that.
    bool GetFile(const std::string& strGetFileName, const std::string& strNewFileName, int32_t enumAttr,
                 bool& bFileExist, bool bFileExistSearch, int32_t lOption, int32_t& lProcNo, int32_t& lResultCode);
    // The file goes to the server under a temporary name in the target's folder
    // (".qelftp-<12 hex digits>.tmp", without the dot where the server refuses or hides such
    // names) and is renamed onto the target once complete; a server that will not rename onto a
    // file gets that file set aside first (".qelftp-<12 hex digits>.old"), put back when the new
    // one cannot take its place and deleted once it has. Only a server that refuses renames gets
    // the file under the target's name by a plain STOR, over what is proved only (see proof.h):
    // the file there read back to the PC whole first, or the name shown free, and the older file
    // stored back when that STOR does not complete; a server that refuses deletes gets its files
    // so too. What the server refuses is learned by folder, from an empty temporary stored, renamed
    // and deleted before the first put there and from the puts' own steps, only from replies that
    // prove it (lessons.h), and kept by the journal for the server. See PutPlan.
    //
    // So the target's name holds what it held, or the whole new file: a refusal for storage (a
    // full disk, a quota), a step refused, a cut transfer or a Cancel leave it as it was (a file
    // set aside the server will not give back aside, the new one under its temporary name); a
    // lost line or the program's end leaves it so once the next Connect to the server has settled
    // what the journal recorded: each name the put may leave on the server is recorded before it
    // is made, with the copies settling needs and their size and digest (kept in the journal,
    // where a reboot leaves them, and on disk before the server is changed); a name that cannot be
    // recorded is not made. After a Cancel the steps that follow the STOR still run, for at most
    // kCancelGraceMs; storing the older file back, and reading it back, run whatever the Cancel.
    // CommResponse() is the reply to the STOR, or to the step the put failed by; where a folder has
    // the target's name, what the server holds there.
    bool PutFile(const std::string& strPutFileName, const std::string& strNewFileName);
    static constexpr int64_t kCancelGraceMs = 2000;
    // After a PutFile that failed: what the target's name holds now, and where an older file
    // lies when it is not there (the text for the box); else empty (also where CommResponse()
    // says it: a folder has the name). Where the put lost the server,
    // the gate takes it too, for the box of the command's end.
    const std::string& ServerHoldsNote() const { return holdsNote_; }
    bool GetFolder(std::ostream& nFileNo, const std::string& szNcPath, const std::string& szPcPath, int32_t lOption,
                   int32_t& lProcNo, int32_t& lResultCode);
    bool PutFolder(std::ostream& nFileNo, const std::string& szNcPath, const std::string& szPcPath, int32_t lOption,
                   int32_t& lProcNo, int32_t& lResultCode, bool bFlag);
    bool RemoveDirectoryAll(const std::string& strPath);
    bool CreateDirectory(const std::string& strNewDirName);
    bool RemoveDirectory(const std::string& strDestDirName);
    bool RenameFile(const std::string& strDestFileName, const std::string& strNewFileName);
    bool DeleteFile(const std::string& strDestFileName);

    // "\" become "/".
    static std::string ToFtpPath(const std::string& path);

    // ---- The foundation's view of the client ----
    void setTransferType(int32_t type) override { TransferType(type); }
    bool getFileInfo2(const std::string& path, FileInfo& info, bool exactCase) override;

private:
    // Marks a transfer in progress for its lifetime.
    struct TransferScope {
        explicit TransferScope(int& depth) : depth_(depth) { ++depth_; }
        ~TransferScope() { --depth_; }
        TransferScope(const TransferScope&) = delete;
        TransferScope& operator=(const TransferScope&) = delete;
        int& depth_;
    };

    // Keeps the session's outcome as the last response; the transfer library's own text of a
    // failure goes to the log only.
    void storeResponse();
    void logLibraryText();
    // The session's abort check: messages and Cancel during a transfer, messages without
    // the user's input during any other call, the stop request always.
    bool shouldAbort();
    // True when the session's last call ended by the cancel.
    bool wasCancelled() const;
    // Whether a Cancel asked for ends the running call now: at once, except while a put
    // finishes (its rename or its clean-up), which it ends once its grace has run out.
    bool cancelTakesEffect();
    // The drivers' ports over the session and the journal (see serverport.h).
    class SessionPort;
    class SiteJournal;
    // After a put that failed: whether its file may be on the server, in part.
    bool putMayHaveMade() const;
    // Connect's settling of what earlier puts left (see Connect).
    void settleLeftovers();
    // The journal keeps what the server taught, where it changed from before and its note no longer
    // says it.
    void keepLessons(const SiteLessons& before);
    // The texts the user is told, filled with names by position.
    std::string filled(int32_t n, const std::vector<std::string>& values) const;
    std::string putNote(const PutDriver::End& end) const;
    std::string settleNote(const SettleDriver::Note& note) const;
    // The session's last call found the server lost: nothing more is sent to it.
    bool lineFailed() const;
    int64_t nowMs() const;
    // The same, setting the result code 300.
    bool cancelledNow(int32_t& lResultCode) const;
    void removeStaleTemporaries(const std::string& folder);
    void logOperation(const std::string& label);
    void writeLog(const std::string& text);
    void logSkippedLines();
    void noteReconnect();
    std::string text(int32_t n) const;
    bool changeDir(const std::string& folder);
    // A listing with its log entry ("" and "*": the current folder).
    bool findEntries(const std::string& label, const std::string& path, std::vector<ftp::FindData>& entries);
    bool listAll(const std::string& label, std::vector<ftp::FindData>& entries);
    // After a listing that failed: true when it found the folder empty rather than unreadable.
    bool listedNothing() const;
    bool prcGetFileInfo(const std::string& path, ftp::FindData& entry);
    bool findFirst(const std::string& label, const std::string& path, ftp::FindData& entry);
    template <typename Event>
    void raise(Event&& event) {
        observers_.raise(std::forward<Event>(event));
    }
    // At the start of a transfer: no bytes yet, the next status reports at once.
    void resetTransferValues();
    // At its end: no transfer in progress.
    void endTransferValues();
    void pump();
    int32_t box(const std::string& text, const std::string& title, int32_t flags);
    void serverBox(const std::string& text, const std::string& title, int32_t flags);
    bool ascii() const { return transferType_ == kTransferAscii; }
    bool pathIsWrong(const std::string& label, const std::string& path);
    // "Fail to read file list" (the listings' text).
    static constexpr int32_t kTextListFailed = 666;
    bool getFileBody(const std::string& server, const std::string& pc, bool& bFileExist, bool bFileExistSearch,
                     int32_t lOption, int32_t& lProcNo, int32_t& lResultCode);
    bool getFolderBody(std::ostream& out, const std::string& szNcPath, const std::string& szPcPath,
                       int32_t lOption, int32_t& lProcNo, int32_t& lResultCode);
    bool putFolderBody(std::ostream& out, const std::string& szNcPath, const std::string& szPcPath,
                       int32_t lOption, int32_t& lProcNo, int32_t& lResultCode, bool bFlag);
    bool removeAll(const std::string& folder);
    // The start of a folder transfer: the outcome reset, pending messages processed. False
    // after the box and result code 200 when a folder argument does not end in "/".
    bool startFolder(const std::string& nc, const std::string& pc, int32_t& lProcNo, int32_t& lResultCode);
    // A listing as events: BeginEnumFiles, one report per entry, EndEnumFile; the sizes
    // and names after each report go into list when it is given; read (when given) says
    // whether the folder was read, an empty one too.
    std::string enumerate(const std::string& label,
                          const std::function<FtpFileEntry(ftp::FindData&)>& report,
                          std::vector<FtpFileEntry>* list, bool* read = nullptr);
    std::string enumFile2(bool* read);
    // Runs a server command waiting for what, keeps and logs the reply.
    bool serverCommand(foundation::ServerWait what, const std::string& label,
                       const std::function<bool(ftp::FtpSession&)>& send);
    // Runs a folder transfer; an unexpected error is shown as "Failed to do " + name.
    bool guarded(const char* name, const std::function<bool()>& body);
    bool writeResult(std::ostream& out, const std::string& path, int32_t proc, int32_t result,
                     const std::string& message);

    FtpClientEnv env_;
    std::unique_ptr<ftp::FtpSession> session_;
    ObserverList<clsFtpClientEvents> observers_;

    int32_t transferType_ = kTransferBinary;
    bool exists_ = true;
    bool reload_ = true;
    int32_t port_ = 21;
    int32_t flags_ = 0;
    std::string tempPath_;
    bool cancel_ = false;
    std::string lastErrorMsg_;
    std::string commResponse_;
    clsErrorLog log_;
    bool logEnabled_ = false;
    std::optional<int64_t> lastProgressTime_;  // none: the next status reports at once
    int64_t currentProgressTime_ = 0;
    // Nesting depth of GetFile, PutFile, GetFolder and PutFolder.
    int inTransfer_ = 0;
    bool putCancelled_ = false;             // the last PutFile's STOR ended by the cancel
    std::string holdsNote_;                 // see ServerHoldsNote
    SiteLessons lessons_;                   // what the server of this login taught (the journal's)
    std::string noteText_;                  // the journal's note of it, as read or last kept
    bool restoring_ = false;                // a put stores the older file back
    // The server of the last login, as the journal's records name it: host, port, user.
    std::string site_;
    bool finishingPut_ = false;             // a put's rename or clean-up runs
    std::optional<int64_t> graceEnd_;       // when a Cancel seen while it runs takes effect
    std::set<std::string> cleanedFolders_;  // folders whose stale temporary files are gone
    std::unique_ptr<FileReleaser> releaser_;  // large PC files a download replaced
};

}  // namespace qel::trees
