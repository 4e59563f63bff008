#pragma once
// A scripted transfer library for the tests of the main program's CNC communication: CNC
// contents and failures set by the test, jobs that run through scripted polls with their
// progress, and a log of every call. Like the real library it clears its error record on
// entry to every export but GetErrInfo, refuses to free the id of a running job, and ends a
// cancelled job at its next poll with kind 100, code -1.
#include "comm/transferlibrary.h"

#include "foundation/rterror.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel::comm::test {

// An error record as the library leaves it; by default a failure the CNC answered.
struct FakeError {
    int16_t kind = 1;
    int32_t funcCode = 0;
    int32_t mainCode = 5;
    int32_t libCode = 0;
    std::string message = "Data error";

    // The CNC cannot be reached (the CNC library's communication failure, here a refused
    // connection).
    static FakeError linkLost() { return {1, 0, -16, 2, "Connection refused (127.0.0.1)"}; }
    static FakeError canceled() { return {100, 0, 0, -1, "The transfer was canceled."}; }
    static FakeError pcFileExists() { return {100, 0, 0, -12, "The PC file already exists."}; }
};

// One answer of GetFileTransResult for a job.
struct FakePoll {
    int32_t state = 1;  // 0 running, 1 ended normally, 2 ended with an error, 3 ended without result
    int32_t fileBytes = 0;
    int32_t transBytes = 0;
    FakeError error{};  // the job's record with state 2

    static FakePoll running(int32_t done = 0, int32_t total = 0) { return {0, total, done, {}}; }
    static FakePoll ended(int32_t done = 0, int32_t total = 0) { return {1, total, done, {}}; }
    static FakePoll failed(FakeError e = {}) { return {2, 0, 0, std::move(e)}; }
};

class FakeTransferLibrary : public TransferLibrary {
public:
    // ---- what the test sets ----

    // The next `times` calls of the export fail (result 0, or job id 0) with the record;
    // times < 0: every call.
    void fail(const std::string& name, FakeError error = {}, int times = 1);
    // The next call of the export throws the run-time error (as a missing export would).
    void throwOn(const std::string& name, foundation::RtError error);
    // Called with the export's name on entry to every export (after the call is logged).
    std::function<void(const std::string&)> onCall;

    // The polls of the next jobs, one script per started job; a job's last poll repeats.
    // A job without a script ends normally at its first poll.
    void scriptJob(std::vector<FakePoll> polls) { scripts_.push_back(std::move(polls)); }

    // False: a Cancel is not taken at the next poll; the job runs its script to the end, as
    // one waiting for a CNC that does not answer does.
    bool cancelTakenAtOnce = true;

    int32_t initializeResult = 1;
    // Program-number directory, in number order.
    std::vector<DirAEntry> programs;
    // Folder memory: the entries of each folder path ("//CNC_MEM/USER/").
    std::map<std::string, std::vector<DirBEntry>> folders;
    // Memory card, in listing order (pages of 100).
    std::vector<McdFileEntry> card;
    bool cardInserted = true;
    // CNC data items found by a probe of each path.
    std::map<int16_t, std::vector<DataItemEntry>> dataItems;
    // Drives: the text written into the caller's buffer, and the count.
    std::string driveNames = "CNC_MEM;MEMCARD;";
    int32_t driveCount = 2;
    DriveUsage driveUsage{};
    std::string foreFolder;
    std::string backFolder;
    ProgNumRecord progNums{};
    std::string mainProgramPath;
    ProgInfoRecord progInfo{};
    // Parameter records by number (head and data); a missing one reads as zeros.
    std::map<int16_t, std::vector<uint8_t>> parameters;
    uint16_t nextHandle = 1;

    // ---- what the test reads ----

    // Every call in order: "Name(args)", the connection written as "node,port,timeout,path".
    std::vector<std::string> calls;
    std::vector<std::string> callsOf(const std::string& name) const;
    // The LangInitInfo of the last Initialize, as it came.
    LangInitInfo lastInit{};
    // Job ids the library still holds.
    bool holds(int32_t id) const { return jobs_.count(id) != 0; }
    int32_t lastJobId() const { return lastJob_; }
    // Calls the registered notice handler, as the library does.
    void notify(const std::string& caption, const std::string& text);

    // Entries for the listings.
    static DirAEntry program(int32_t number, const std::string& comment = "");
    static DirBEntry folderEntry(const std::string& name);
    static DirBEntry fileEntry(const std::string& name, int32_t size, const std::string& comment = "");
    static McdFileEntry cardFile(const std::string& name, int32_t bytes);

    // ---- the exports ----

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
    struct Job {
        std::vector<FakePoll> polls;
        std::size_t next = 0;
        bool ended = false;
        bool cancel = false;
        FakePoll last;
    };
    struct Failure {
        FakeError error;
        int times = 1;
    };

    // Logs the call, clears the record, runs onCall, then throws or reports a scripted
    // failure: false when the export must fail.
    bool enter(const std::string& name, const std::string& args, bool clear = true);
    void setError(const FakeError& e);
    int32_t startJob(const std::string& name, const std::string& args);

    CommErrInfo err_{};
    std::map<std::string, std::deque<Failure>> failures_;
    std::map<std::string, foundation::RtError> throws_;
    std::deque<std::vector<FakePoll>> scripts_;
    std::map<int32_t, Job> jobs_;
    int32_t lastJob_ = 0;
    std::vector<DataItemEntry> keptA_;
    std::vector<DataItemEntry> keptB_;
    QelComm_NotifyFn notifyFn_ = nullptr;
    void* notifyContext_ = nullptr;
};

// "node,port,timeout,path" of a connection, as the call log writes it.
std::string connText(const CncConnInfo& c);

}  // namespace qel::comm::test
