#pragma once
// The transfer library's engine: the one object behind every export. It owns the adapter
// of the synchronous operations, the process error record, the job table and the workers
// of the asynchronous jobs, and offers the PC file services the operations share.
//
// Threads: the exports, and so every member below that is not marked otherwise, run on one
// thread at a time (the main program's window thread). Workers touch the engine only
// through the job table and through the members marked "worker-safe", which work on their
// arguments alone.
#include "CCnc.h"
#include "CErr.h"
#include "JobStatusMap.h"

#include "QelComm.h"
#include "platform/tempfiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qelcomm {

// The engine's copy of a CncConnInfo. NodeName points to the caller's text and is valid
// only during the call.
struct CncConnRecord {
    const char* NodeName = nullptr;
    uint16_t TcpPortNo = 0;
    int32_t TimeOut = 0;
    int32_t Handle = 0;  // 0 in every export
    int16_t PathNo = 0;
};
CncConnRecord MakeConnRecord(const CncConnInfo& info);

// A worker's exit code while its thread function runs.
inline constexpr int32_t kStillActive = 259;
// Exit codes of a worker.
enum WorkerExitCode : int32_t {
    kExitDone = 1,            // end status 1 and the record stored
    kExitFailed = 2,          // end status 2 and the record stored
    kExitNoJob = 3,           // no job for the worker's token; nothing stored
    kExitStoreFailed = 4,     // storing the record or the end status failed
    kExitStoreException = 5,  // an unexpected exception while storing
    kExitNoResult = 6,        // end status 3 (the card download's third outcome)
};
// A job's end status, as a family's block loop reports it.
enum JobStatus : int32_t { kJobDone = 1, kJobFailed = 2, kJobNoResult = 3 };
// TransState of GetFileTransResult.
enum TransStateValue : int32_t { kTransRunning = 0, kTransDone = 1, kTransFailed = 2, kTransNoResult = 3 };

// A job's worker thread. The thread waits at its start gate until the engine opens it;
// its exit code is kStillActive until the thread function returns. The object must not be
// destroyed before the thread has been joined (the destructor joins).
class JobWorker {
public:
    explicit JobWorker(uint64_t token) : token_(token) {}
    ~JobWorker() { Join(); }
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    enum class Wait { Ended, TimedOut, Failed };

    // Starts the thread; it runs body(token) once the gate is open. Throws
    // std::system_error when no thread can be made.
    void Launch(std::function<int32_t(uint64_t)> body);
    // Opens the start gate. Cannot fail; the result keeps the caller's failure branch.
    bool OpenGate();
    // Ended once the thread function has returned; waits at most the time given (a
    // negative time: without limit). A wait cannot fail: Failed is never returned.
    Wait WaitDone(std::chrono::milliseconds timeout);
    bool Done() const;
    int32_t ExitCode() const;
    void Join();
    // The "thread handle" of the job table: unique for the life of the process.
    uint64_t Token() const { return token_; }

private:
    const uint64_t token_;
    mutable std::mutex mutex_;
    std::condition_variable gateCv_;
    std::condition_variable doneCv_;
    bool gateOpen_ = false;
    bool done_ = false;
    int32_t exitCode_ = kStillActive;
    std::thread thread_;
};

// PC file services. Handles are descriptors: -1 is the invalid handle.
using FileHandle = int;
using FindHandle = int;
inline constexpr int kInvalidHandle = -1;

// One entry of a listing or of an exact lookup. Kind and size are judged after following
// a symlink; a dangling link is neither folder nor regular file.
struct FindData {
    std::string Name;  // the entry's own name, without its folder
    bool IsDirectory = false;
    bool IsRegular = false;
    int64_t Size = 0;
    int64_t MTime = 0;  // seconds since the epoch
};

// Open modes of WinCreateFile are open(2) flags; O_CLOEXEC is always added, and a file
// that is created gets mode 0666 less the umask.

// The names and codes a worker writes into its own record: the export's in the User slot,
// its own in the CLibCore slot.
struct WorkerSpec {
    const char* ExportName;
    int32_t ExportCode;
    const char* WorkerName;
    int32_t WorkerCode;
};

class CLibCore;

// What a family's block loop gets in a worker: the job's arguments, the worker's own
// connected adapter, the job id and the worker's own record.
struct WorkerContext {
    CLibCore& Core;
    const CJobArgument& Arg;
    CCnc& Cnc;
    int32_t JobId;
    CErr& Err;
};
// A family's block loop; returns kJobDone, kJobFailed or kJobNoResult (anything else
// counts as kJobFailed). It records its failures in ctx.Err.
using WorkerLoop = std::function<int32_t(WorkerContext& ctx)>;

// The workers of the program-number jobs (602, 603).
int32_t DownloadA_Func(WorkerContext& ctx);
int32_t UploadA_Func(WorkerContext& ctx);
// The workers of the folder-memory jobs (604-607).
int32_t DownloadB_Func(WorkerContext& ctx);
int32_t UploadB_Func(WorkerContext& ctx);
int32_t UploadFolderB_Func(WorkerContext& ctx);
int32_t DownloadFolderB_Func(WorkerContext& ctx);

// The state of one folder transfer, shared by the levels of its walk (FolderWalk.cpp).
struct FolderWalkRun;

class CLibCore {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::chrono::milliseconds LockTimeout = CJobStatusMap::kDefaultLockTimeout;
        int32_t HighestId = CJobStatusMap::kDefaultHighestId;
        // The time the transfers' stall limit follows; empty: the steady clock.
        std::function<Clock::time_point()> Now;
    };

    CLibCore();
    explicit CLibCore(const Options& options);
    // Ends every job as Terminate does, joins every worker still alive (without limit),
    // then frees the table.
    ~CLibCore();
    CLibCore(const CLibCore&) = delete;
    CLibCore& operator=(const CLibCore&) = delete;

    CErr& Err() { return err_; }
    Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }  // worker-safe
    CJobStatusMap& Jobs() { return jobs_; }  // worker-safe
    CCnc* Cnc() { return cnc_.get(); }
    // The adapter of the synchronous operations, made for the selected protocol when
    // missing (normally SetProtocol made it on entry); null with the error recorded.
    CCnc* EngineCnc();
    int32_t Protocol() const { return protocol_; }

    // ---- protocol and connection ----

    // 601: stores the protocol and makes sure the adapter exists. 0 with -43 for a
    // protocol other than 1, or -41 when the adapter cannot be made.
    int SetProtocol(int32_t protocol);
    // Creates an adapter in cnc unless there is one (worker-safe). 559 on an exception.
    static int CreateCnc(int32_t protocol, std::unique_ptr<CCnc>& cnc, CErr* err);
    // Connects and selects the path (worker-safe): 0 connected, -2 no node text (-3),
    // 1 connection failed, 2 path selection failed (the handle is open: disconnect),
    // -1 an unexpected exception (560, 561). Remembers the address only.
    static int ConnectCnc(CCnc& cnc, const CncConnRecord& rec, CErr* err);

    // ---- engine sides of the exports this frame defines ----

    int32_t Initialize(const LangInitInfo* info);                   // 101
    int32_t Terminate();                                            // 102
    int32_t GetErrInfo(CommErrInfo* out);                           // 199
    int32_t AllcLibHndl(const char* nodeName, uint16_t port, int32_t timeout,
                        uint16_t* handle);                          // 183
    int32_t FreeLibHndl(int32_t handle);                            // 184
    int32_t SetCancel(int32_t id);                                  // 180
    int32_t GetFileTransResult(int32_t id, int32_t* state, CommErrInfo* out,
                               TransSizeInfo* size);                // 181
    int32_t FreeID(int32_t id);                                     // 182

    // ---- CNC data item directories (engine codes 139-141, 162, 163). A directory export
    // probes the CNC and keeps the items found in its family's list; the copy export of the
    // family hands them out from the head and empties the list. ----

    int32_t DataDirectoryA(const CncConnRecord& rec, int16_t maxPath, int32_t* count,
                           const char* listFile);
    int32_t CopyDataDirectoryA(int32_t* count, DataItemEntry* entries);
    int32_t DataDirectoryB(const CncConnRecord& rec, int16_t maxPath, int32_t* count,
                           const char* listFile);
    int32_t DataDirectory2B(const CncConnRecord& rec, int16_t maxPath, int32_t* count,
                            const char* listFile, const DataDirectoryOption* options);
    int32_t CopyDataDirectoryB(int32_t* count, DataItemEntry* entries);

    // ---- parameters, tool management and magazine (185, 142, 143): one adapter call
    // each, the caller's values passed through unchanged. ----

    int32_t ReadParameter(const CncConnRecord& rec, int16_t paramNumber, int16_t axis,
                          int16_t length, void* buffer);
    int32_t DeleteToolMngB(const CncConnRecord& rec, int16_t number, int16_t* count);
    int32_t DeleteMagazineB(const CncConnRecord& rec, void* data1, void* data2);

    // ---- memory card (144-146; the three queries record nothing in the CLibCore slot).
    // The transfers always run as jobs. ----

    int32_t CheckMcdInsertInfo(const CncConnRecord& rec);
    int32_t GetMcdFileInfo(const CncConnRecord& rec, McdFileEntry* entries, int32_t pageIndex);
    int32_t UploadMcdFile(const CncConnRecord& rec, int16_t type, const char* pcFile,
                          const char* cardName, const UploadRetryInfo* retry);
    int32_t DownloadMcdFile(const CncConnRecord& rec, int16_t type, const char* pcFile,
                            const char* cardName, const McdWriteOption* option);
    int32_t DeleteMcdFile(const CncConnRecord& rec, const char* cardName);
    int32_t CheckMcdFileName(const CncConnRecord& rec, const char* cardName, uint8_t* found);

    // The card block loops (worker-safe): the 2900-byte instances of the loop core on the
    // card calls. The card name is cut to 241 bytes; null hands over no name. The upload
    // gives 1 or 0; the download gives kMcdWritten, kMcdExists or kMcdFailed.
    int UploadMcdLoop(int16_t type, const char* pcFile, const char* cardName,
                      const UploadRetryInfo* retry, CCnc& cnc, bool job, int32_t jobId,
                      CErr& err);
    enum McdDownloadResult : int { kMcdWritten = 0, kMcdExists = 1, kMcdFailed = 2 };
    // A failed download deletes what it wrote of the card file; when its link is gone, over
    // a connection of its own to reconnect (none: no second try). A clean-up that cannot be
    // done is the failure then: kind 3, -15, naming the card file.
    int DownloadMcdLoop(int16_t type, const char* pcFile, const char* cardName,
                        const McdWriteOption* option, CCnc& cnc, bool job, int32_t jobId,
                        CErr& err, const CncConnRecord* reconnect = nullptr);

    // ---- program-number operations (engine codes 105-111, 160, 161). Each connects the
    // engine's adapter after its argument checks and disconnects before it returns; the
    // Ex forms start a job instead and return its id. ----

    int32_t DirectoryA(const CncConnRecord& rec, int16_t type, int32_t* topNumber,
                       int16_t* count, DirAEntry* entries);
    int32_t DownloadA(const CncConnRecord& rec, int16_t type, const char* pcFile,
                      const RetryInfo* retry);
    int32_t DownloadAEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                        const RetryInfo* retry);
    int32_t UploadA(const CncConnRecord& rec, int16_t type, const char* pcFile,
                    int32_t startNumber, int32_t endNumber, const UploadRetryInfo* retry);
    int32_t UploadAEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                      int32_t startNumber, int32_t endNumber, const UploadRetryInfo* retry);
    int32_t DeleteA(const CncConnRecord& rec, int32_t progNumber);
    int32_t SelectA(const CncConnRecord& rec, int32_t progNumber);
    int32_t ReadProgNumA(const CncConnRecord& rec, ProgNumRecord* result);
    int32_t ReadProgInfoA(const CncConnRecord& rec, ProgInfoRecord* result);

    // The program-number block loops (worker-safe): the 1024-byte instances of the loop
    // core on the 3-family calls. The adapter is connected; job false: no cancel checks and
    // no progress. 1 on success, 0 with the error in err.
    int DownloadALoop(int16_t type, const char* pcFile, const RetryInfo* retry, CCnc& cnc,
                      bool job, int32_t jobId, CErr& err);
    int UploadALoop(int16_t type, const char* pcFile, int32_t startNumber, int32_t endNumber,
                    const UploadRetryInfo* retry, CCnc& cnc, bool job, int32_t jobId, CErr& err);

    // ---- folder-memory operations (engine codes 120-133). The same course as the
    // program-number operations. ----

    int32_t DirectoryB(const CncConnRecord& rec, int16_t* count, DirBRequest* request,
                       int32_t options, DirBEntry* entries);
    int32_t DirectoryInfoB(const CncConnRecord& rec, const char* folder, DirBCounts* counts);
    int32_t DownloadB(const CncConnRecord& rec, int16_t type, const char* pcFile,
                      const char* cncPath, const RetryInfo* retry);
    int32_t DownloadBEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                        const char* cncPath, const RetryInfo* retry);
    int32_t UploadB(const CncConnRecord& rec, int16_t type, const char* pcFile,
                    const char* cncPath, const UploadRetryInfo* retry);
    int32_t UploadBEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                      const char* cncPath, const UploadRetryInfo* retry);
    int32_t DeleteB(const CncConnRecord& rec, const char* cncPath, int32_t mode);
    int32_t SelectB(const CncConnRecord& rec, const char* cncPath);
    int32_t EnumDriveB(const CncConnRecord& rec, int32_t* count, char* names);
    int32_t ReadDriveInfoB(const CncConnRecord& rec, const char* drive, int16_t infoKind,
                           DriveUsage* usage);
    int32_t ReadCurrDirB(const CncConnRecord& rec, int16_t dirType, CurrDirB* dirs);
    int32_t ReadProgNumB(const CncConnRecord& rec, int32_t options, char* path);
    int32_t CreateFileB(const CncConnRecord& rec, const char* cncPath);
    int32_t RenameFileB(const CncConnRecord& rec, const char* cncPath, const char* newName);

    // The argument checks of the four transfers (worker-safe): -3, -8, then -4 for a CNC
    // path over 241 bytes with type 0. upload selects the exception site (553, else 564).
    static int CheckFileTransArgs(int16_t type, const char* pcFile, const char* cncPath,
                                  const void* retry, bool upload, CErr& err);
    // The folder-memory block loops (worker-safe): the 16384-byte download and 1024-byte
    // upload instances of the loop core on the 4-family calls. The CNC path is cut to 241
    // bytes; null hands over no path. The upload reports total as the job's total.
    int DownloadBLoop(int16_t type, const char* pcFile, const char* cncPath,
                      const RetryInfo* retry, CCnc& cnc, bool job, int32_t jobId, CErr& err);
    int UploadBLoop(int16_t type, const char* pcFile, const char* cncPath,
                    const UploadRetryInfo* retry, CCnc& cnc, bool job, int32_t jobId, CErr& err,
                    int32_t total);

    // ---- folder transfers (engine codes 135-138) ----

    int32_t UploadFolderB(const CncConnRecord& rec, const char* cncFolder, const char* pcFolder,
                          const FolderTransferInfo* info, const char* resultFile);
    int32_t UploadFolderBEx(const CncConnRecord& rec, const char* cncFolder,
                            const char* pcFolder, const FolderTransferInfo* info,
                            const char* resultFile);
    int32_t DownloadFolderB(const CncConnRecord& rec, const char* cncFolder,
                            const char* pcFolder, const FolderTransferInfo* info,
                            const char* resultFile);
    int32_t DownloadFolderBEx(const CncConnRecord& rec, const char* cncFolder,
                              const char* pcFolder, const FolderTransferInfo* info,
                              const char* resultFile);

    // A whole folder transfer on a connected adapter (worker-safe): creates or empties the
    // result file (none when null), works out the top target, walks, closes. 1 when every
    // entry succeeded or was kept, else 0 with the error in err.
    int UploadFolderRun(const char* cncFolder, const char* pcFolder,
                        const FolderTransferInfo& info, const char* resultFile, CCnc& cnc,
                        bool job, int32_t jobId, CErr& err);
    int DownloadFolderRun(const char* cncFolder, const char* pcFolder,
                          const FolderTransferInfo& info, const char* resultFile, CCnc& cnc,
                          bool job, int32_t jobId, CErr& err);
    // One level of a walk and everything below it: 1 when every entry of the subtree
    // succeeded, else 0; stopAll tells the parent to stop the whole transfer.
    int UploadFolderWalk(const std::string& cncFolder, const std::string& pcFolder,
                         FolderWalkRun& run, bool& stopAll);
    int DownloadFolderWalk(const std::string& cncFolder, const std::string& pcFolder,
                           FolderWalkRun& run, bool& stopAll);
    // One line "path;status;kind;message" + CR LF (308); nothing without a file. CR and LF
    // inside the path or the message become blanks.
    static int WriteResultLine(FileHandle h, const std::string& cncPath, int16_t status,
                               int16_t kind, const std::string& message, CErr& err);

    // ---- jobs ----

    // The common start of every asynchronous export. The family has written its name and
    // code into the CLibCore slot and checked its arguments; args holds the family's texts,
    // option and numbers. The connection and the protocol are filled in here. Returns the
    // job id, or 0 with the error in the engine's record (a job id already taken is
    // released again).
    int32_t StartAsyncJob(const CncConnRecord& conn, const CJobArgument& args,
                          const WorkerSpec& spec, WorkerLoop loop);
    // Opens a worker's start gate; a null worker counts as started.
    int StartJob(JobWorker* worker, CErr* err);
    // The wait time of a connection time-out in ms: time-out x 1000 + 5000 when above 0,
    // else 30000; at most INT32_MAX.
    static int32_t WaitTime(int32_t timeout);
    void SetJobWaitTime(int32_t id, int32_t timeout);
    // Cancels, opens the gate and waits up to the job's wait time. A null worker: 1.
    int CancelAndWaitJob(int32_t id, JobWorker* worker, CErr* err);
    // Releases the worker of the id (joined when it has ended, else kept until the engine
    // is destroyed) and leaves the id's thread-map entry without a worker. 1.
    int ReleaseJobThread(int32_t id, CErr* err);
    // The worker's exit code (kStillActive while it runs); 100/-3 for an id not in the
    // thread map, 100/-8 for an entry without a worker.
    int GetJobExitCode(int32_t id, int32_t* exitCode);
    // Worker-safe: 1 when the job may go on; 0 when it was cancelled (100/-1) or the flag
    // cannot be read.
    int CheckCancel(int32_t id, CErr* err);

    // The worker frame's steps (worker-safe).
    void InitWorkerErrInfo(CErr& err);
    int BeginWorker(int32_t id, CJobArgument& arg, std::unique_ptr<CCnc>& cnc, int32_t& status,
                    CErr& err);
    // Disconnects and destroys the adapter and stores the record and the status; returns 0,
    // kExitStoreFailed or kExitStoreException.
    int32_t EndWorker(int32_t id, int32_t status, std::unique_ptr<CCnc>& cnc, CErr& err);

    // ---- PC file services (worker-safe). Each writes its name and code into the
    // record's WinAPI slot and on failure records kind 2 with errno; "may be null" records
    // accept null and then record nothing. ----

    // 301/306. Returns the descriptor, or -1.
    static FileHandle WinCreateFile(const char* name, int openFlags, int32_t code, CErr* err);
    // 302/307. -1: 1 without a call. Record may be null.
    static int WinCloseHandle(FileHandle h, int32_t code, CErr* err);
    // 303. -1: 1 with 0 bytes and no call. Reads until the length or the end of the file.
    static int WinReadFile(FileHandle h, void* buffer, uint32_t length, uint32_t* bytesRead,
                           int32_t code, CErr* err);
    // 304/308. -1: 1 without a call. Partial writes are continued; a write that makes no
    // progress is the short write: kind 3, -30 for 308, else -31.
    static int WinWriteFile(FileHandle h, const void* buffer, uint32_t length, int32_t code,
                            CErr* err);
    static int WinDeleteFile(const char* name, CErr* err);                        // 305, may be null
    // 309. 1 when the worker has ended; -52 on time-out. A negative time waits without
    // limit. Record may be null.
    static int WinWaitForSingleObject(JobWorker* worker, int32_t milliseconds, CErr* err);
    // 310. A last component "*" lists its folder as the system gives it ("." and ".."
    // included); any other path is one exact name, never a pattern. Returns the search
    // handle with the first entry, or -1.
    static FindHandle WinFindFirstFile(const char* pattern, FindData* data, CErr* err);
    // 311. The end of the listing is kind 2 with kNoMoreFiles. Record may be null.
    static int WinFindNextFile(FindHandle h, FindData* data, CErr* err);
    static int WinFindClose(FindHandle h, CErr* err);                             // 312, may be null
    // 313. Never replaces an existing target. Record may be null.
    static int WinMoveFile(const char* from, const char* to, CErr* err);
    static int WinCreateDirectory(const char* name, CErr* err);                   // 314, may be null
    // 310 ("FindFirstFile"): the size of the entry at exactly this path, symlinks followed;
    // never a pattern, so no other file can answer for it.
    static int WinGetFileSize(const char* path, int64_t* size, CErr* err);
    // Opens a file for reading (code given, "CreateFile") without blocking, and refuses
    // anything but a regular file (after symlinks) with EINVAL: a FIFO or a device never
    // holds up a transfer. Returns the descriptor, or -1.
    static FileHandle WinOpenRegularFile(const char* name, int32_t code, CErr* err);
    // 313 ("MoveFile"), replacing the target in one step: only for a placeholder the caller
    // made itself (MakeTempName). Record may be null.
    static int WinMoveFileOnto(const char* from, const char* to, CErr* err);
    static int WinGetExitCodeThread(JobWorker* worker, int32_t* exitCode, CErr* err);  // 315

    // The kind of a PC path (trailing "/" ignored): 2 folder, 1 file, 0 not there (the
    // record's kind, codes and message cleared). Only "not there" (ENOENT, ENOTDIR) gives 0;
    // any other failure returns 0 with its kind-2 record (310).
    static int GetPathKind(const char* path, int16_t* kind, CErr* err);
    // Creates "<folder>/QelCommXXXXXX" exclusively (mode 0600) and returns its name; the
    // file stays as a placeholder the caller owns. No folder: the current one. When none
    // can be made, an empty name. Returns 1.
    static int MakeTempName(const char* folder, std::string& name, CErr* err);

    // The file an upload writes beside its target: unnamed where the file system allows, else
    // "<folder>/QelCommXXXXXX.tmp" created exclusively and recorded in the user's journal of
    // temporaries, so a later upload removes it once its writer is gone (mode 0666 less the
    // umask). Returns its descriptor (the file's own); 301 on failure.
    static FileHandle CreateTransferTemp(const std::string& folder, qel::tempfiles::Pending& file,
                                         CErr* err);
    // Removes the transfer files of the folder whose writers are gone. Records nothing.
    static void RemoveStaleTransferTemps(const std::string& folder);
    // Puts a complete transfer file into place: flushed to disk (302), given the target's name
    // (313; a file there is replaced only when replace is set), the folder flushed after. A
    // failure leaves the target untouched and the transfer file gone; the file is closed in
    // any case.
    static int CommitTransferTemp(qel::tempfiles::Pending& file, const std::string& target, bool replace,
                                  CErr* err);
    // True for a name CreateTransferTemp makes.
    static bool IsTransferTempName(std::string_view name);

    // ---- for tests ----
    std::size_t ThreadMapSize() const { return threads_.size(); }
    std::size_t LingeringCount() const { return lingering_.size(); }

private:
    int terminateJobs(CErr* err);
    int32_t runWorker(uint64_t token, const WorkerSpec& spec, const WorkerLoop& loop);
    void reapLingering();
    void cleanUpStart(int32_t id, JobWorker* worker);

    std::function<Clock::time_point()> now_;
    std::unique_ptr<CCnc> cnc_;
    std::map<int32_t, std::unique_ptr<JobWorker>> threads_;
    std::map<int32_t, int32_t> waits_;
    CJobStatusMap jobs_;
    CErr err_;
    int32_t protocol_ = 0;
    // Workers that Terminate gave up waiting for, with the id each was started under; joined
    // when the engine is destroyed. Such an id is not handed out again while its worker
    // runs: the worker would take a later job's cancel flag, progress and result for its own.
    struct LingeringWorker {
        int32_t Id;
        std::unique_ptr<JobWorker> Worker;
    };
    std::vector<LingeringWorker> lingering_;
    // The items of the last data directory of each family, for its copy export.
    std::vector<DataItemEntry> dataItemsA_;
    std::vector<DataItemEntry> dataItemsB_;
};

// The connection a job's arguments hold; valid while the arguments are unchanged.
CncConnRecord ConnRecordOf(const CJobArgument& arg);

// A file transfer's job arguments and their reading in its worker: Option = the type,
// Text2 = the PC file, Text3 = the CNC's name of the file (null: not given), and the
// caller's retry record in the first numbers (a family keeps more behind it).
inline constexpr std::size_t kRetryNumbers = 3;
CJobArgument TransferJobArgs(int16_t type, const char* pcFile, const char* cncName,
                             const RetryInfo& retry);
CJobArgument TransferJobArgs(int16_t type, const char* pcFile, const char* cncName,
                             const UploadRetryInfo& retry);
RetryInfo RetryOf(const CJobArgument& arg);
UploadRetryInfo UploadRetryOf(const CJobArgument& arg);

// The library's one engine, built when the library is loaded.
extern CLibCore gLibCore;

// The workers of the memory-card jobs (605 upload, 604 download).
int32_t UploadMcd_Func(WorkerContext& ctx);
int32_t DownloadMcdFile_Func(WorkerContext& ctx);

// Pairs a connection with CCnc::Disconnect (no record) on every path out of the scope.
class CncConnection {
public:
    // With the engine's adapter and record (the synchronous operations).
    CncConnection(CLibCore& core, const CncConnRecord& rec);
    // With a worker's adapter and record.
    CncConnection(CCnc& cnc, const CncConnRecord& rec, CErr* err);
    ~CncConnection();
    CncConnection(const CncConnection&) = delete;
    CncConnection& operator=(const CncConnection&) = delete;

    bool Connected() const { return result_ == 0; }
    int Result() const { return result_; }  // as CLibCore::ConnectCnc

private:
    CCnc* cnc_;
    int result_;
};

}  // namespace qelcomm
