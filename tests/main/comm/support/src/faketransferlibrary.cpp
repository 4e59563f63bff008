/*
 * Plays the transfer library from memory: calls are recorded as text, and a test can make them
 * throw or fail by name, or fill in the data they answer with. The exports pass through enter,
 * which does the recording and the scripted failures before any result is written. Transfers move
 * no files; they record their arguments and start a job through startJob. GetFileTransResult then
 * steps through the polls scripted for that job, SetCancel marks it, and FreeID drops it once a
 * poll has ended it. A failed export leaves its error in err_, where GetErrInfo picks it up.
 */
#include "commtest/faketransferlibrary.h"

#include "platform/textutil.h"

#include <algorithm>
#include <cstring>

namespace qel::comm::test {

namespace {

std::string num(int64_t n) { return std::to_string(n); }
std::string str(const char* s) { return s ? s : "(null)"; }

// N is deduced from the array, so the size passed on always matches the field.
template <std::size_t N>
void put(char (&field)[N], const std::string& s) {
    text::copyToField(field, N, s);
}

// Copies the kept items up to the capacity in *count and drops them all.
void copyKept(std::vector<DataItemEntry>& kept, int32_t* count, DataItemEntry* entries) {
    // With 5 items kept and a capacity of 3, the first 3 are copied and *count becomes 3. The
    // other 2 are dropped as well, so a second copy without a new listing yields 0.
    const int32_t n = std::min<int32_t>(*count, static_cast<int32_t>(kept.size()));
    std::copy(kept.begin(), kept.begin() + n, entries);
    *count = n;
    kept.clear();
}

}  // namespace

// The common start of the recorded arguments: node, port, timeout and path, as in
// "cnc1,8193,10,1". Expected call texts in tests depend on this order.
std::string connText(const CncConnInfo& c) {
    return str(c.NodeName) + "," + num(c.TcpPortNo) + "," + num(c.TimeOut) + "," + num(c.PathNo);
}

// ---- scripting --------------------------------------------------------------------------

void FakeTransferLibrary::fail(const std::string& name, FakeError error, int times) {
    // Failures for one name queue up and are used in order. With times 2 the next two calls fail
    // and then the following entry takes over; with 0 or less the entry never runs out and hides
    // those queued behind it.
    failures_[name].push_back(Failure{std::move(error), times});
}

void FakeTransferLibrary::throwOn(const std::string& name, foundation::RtError error) {
    // A second error for the same name replaces the first. It is good for one call, since enter
    // removes it before throwing.
    throws_.insert_or_assign(name, std::move(error));
}

std::vector<std::string> FakeTransferLibrary::callsOf(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
    return out;
}

void FakeTransferLibrary::notify(const std::string& caption, const std::string& text) {
    // Without a handler set, the notification is silently dropped.
    if (notifyFn_) notifyFn_(notifyContext_, caption.c_str(), text.c_str());
}

DirAEntry FakeTransferLibrary::program(int32_t number, const std::string& comment) {
    DirAEntry e;
    std::memset(&e, 0, sizeof e);
    e.Number = number;
    // The length follows from the number, so programs can be told apart in a listing: 1234 gives
    // 100 + 234 = 334.
    e.Length = 100 + number % 1000;
    e.Page = 1;
    put(e.Comment, comment);
    const int16_t date[6] = {2026, 3, 14, 15, 9, 26};
    std::copy(date, date + 6, e.Mdate);
    return e;
}

DirBEntry FakeTransferLibrary::folderEntry(const std::string& name) {
    DirBEntry e;
    std::memset(&e, 0, sizeof e);
    // Kind 0 is what DirectoryInfoB counts as a folder; fileEntry uses 1 and is counted as a file.
    e.DataKind = 0;
    e.Attr = 0x10;
    put(e.Name, name);
    return e;
}

DirBEntry FakeTransferLibrary::fileEntry(const std::string& name, int32_t size, const std::string& comment) {
    DirBEntry e;
    std::memset(&e, 0, sizeof e);
    e.DataKind = 1;
    e.Year = 2026;
    e.Month = 3;
    e.Day = 14;
    e.Hour = 15;
    e.Minute = 9;
    e.Second = 26;
    e.Size = size;
    e.Attr = 0x20;
    put(e.Name, name);
    put(e.Comment, comment);
    // The time field fills its 12 bytes: no NUL.
    std::memcpy(e.OTime, "202603141509", sizeof e.OTime);
    return e;
}

McdFileEntry FakeTransferLibrary::cardFile(const std::string& name, int32_t bytes) {
    McdFileEntry e;
    std::memset(&e, 0, sizeof e);
    e.Size = bytes;
    e.Minute = 9;
    e.Hour = 15;
    e.Day = 14;
    e.Month = 3;
    e.Year = 2026;
    put(e.Name, name);
    return e;
}

// ---- the frame of every export ------------------------------------------------------------

void FakeTransferLibrary::setError(const FakeError& e) {
    // Clearing first keeps fields that FakeError does not carry, and the tail of an earlier longer
    // message, out of the new error.
    std::memset(&err_, 0, sizeof err_);
    err_.ErrKind = e.kind;
    err_.FuncCode = e.funcCode;
    err_.MainCode = e.mainCode;
    err_.LibCode = e.libCode;
    put(err_.Message, e.message);
}

// The order matters: the call is recorded even when it throws or fails, and onCall runs before the
// scripts are looked up, so a hook can still arrange a failure for this very call. A scripted
// throw wins over a scripted failure and leaves the latter queued. True means the export should go
// on and do its work; false means err_ is already set.
bool FakeTransferLibrary::enter(const std::string& name, const std::string& args, bool clear) {
    calls.push_back(name + "(" + args + ")");
    if (clear) std::memset(&err_, 0, sizeof err_);
    if (onCall) onCall(name);
    if (auto t = throws_.find(name); t != throws_.end()) {
        // Copied out because erasing the entry ends the life of the stored error.
        foundation::RtError e = t->second;
        throws_.erase(t);
        throw e;
    }
    auto f = failures_.find(name);
    // A queue stays in the map after its last failure is used up, so an empty one must count as no
    // failure.
    if (f == failures_.end() || f->second.empty()) return true;
    Failure& failure = f->second.front();
    setError(failure.error);
    // An entry with times 2 goes to 1 on the first call and to 0 on the second, when it is
    // removed. Both calls fail.
    if (failure.times > 0 && --failure.times == 0) f->second.pop_front();
    return false;
}

int32_t FakeTransferLibrary::startJob(const std::string& name, const std::string& args) {
    // A start that fails takes no script, so the next successful start gets it. The 0 returned is
    // never a job id, as ids begin at 1.
    if (!enter(name, args)) return 0;
    // Takes the lowest free id: with 1 and 3 in use the new job gets 2, and an id released by
    // FreeID is handed out again.
    int32_t id = 1;
    while (jobs_.count(id)) ++id;
    Job job;
    if (!scripts_.empty()) {
        job.polls = std::move(scripts_.front());
        scripts_.pop_front();
    }
    // Each job needs at least one poll, because GetFileTransResult computes polls.size() - 1.
    // Without a script the job ends at the first poll.
    if (job.polls.empty()) job.polls.push_back(FakePoll::ended());
    jobs_.emplace(id, std::move(job));
    lastJob_ = id;
    return id;
}

// ---- start, end, record -------------------------------------------------------------------

int32_t FakeTransferLibrary::Initialize(const LangInitInfo* Info) {
    // Kept before enter, so a test can inspect the settings even when the call is scripted to
    // fail.
    if (Info) lastInit = *Info;
    const std::string folder = Info ? text::fromField(Info->MsgFolder, sizeof Info->MsgFolder) : "(null)";
    if (!enter("Initialize", (Info ? num(Info->LanguageId) : "(null)") + "," + folder)) return 0;
    // Lets a test return a result of its own choice without an error being set, unlike a failure
    // scripted through fail.
    return initializeResult;
}

int32_t FakeTransferLibrary::Terminate() {
    if (!enter("Terminate", "")) return 0;
    // Drops running jobs too, without asking for FreeID. Scripts not yet taken by a job remain.
    jobs_.clear();
    return 1;
}

int32_t FakeTransferLibrary::GetErrInfo(CommErrInfo* Err) {
    // Passing false keeps enter from clearing the very error this call is meant to report. The
    // error also survives the read, so a second GetErrInfo returns it again.
    if (!enter("GetErrInfo", "", false)) return 0;
    if (!Err) return 0;
    // The kind is written as 16 bits; the reserved bytes after it are left as they were.
    const uint8_t reserved[2] = {Err->Reserved[0], Err->Reserved[1]};
    *Err = err_;
    // Puts the caller's two bytes back after the whole record was copied over them.
    std::memcpy(Err->Reserved, reserved, sizeof reserved);
    return 1;
}

void FakeTransferLibrary::QelComm_SetNotifyHandler(QelComm_NotifyFn fn, void* context) {
    // Recorded directly and not through enter, so it cannot be scripted to fail or throw, and err_
    // keeps its value.
    calls.push_back(std::string("QelComm_SetNotifyHandler(") + (fn ? "handler" : "none") + ")");
    notifyFn_ = fn;
    notifyContext_ = context;
}

// ---- jobs ---------------------------------------------------------------------------------

int32_t FakeTransferLibrary::GetFileTransResult(int32_t JobId, int32_t* TransState, CommErrInfo* Err,
                                                TransSizeInfo* Size) {
    if (!enter("GetFileTransResult", num(JobId))) return 0;
    auto it = jobs_.find(JobId);
    if (it == jobs_.end()) {
        setError({3, 0, 0, -7, "The job id is not in use."});
        return 0;
    }
    Job& job = it->second;
    // Once a job has ended, its last poll is repeated on further calls and the script no longer
    // advances.
    if (!job.ended) {
        // With cancelTakenAtOnce off, the mark set by SetCancel has no effect here and the script
        // plays on, so a job can still end normally after a cancel.
        if (job.cancel && cancelTakenAtOnce) {
            job.last = FakePoll::failed(FakeError::canceled());
        } else {
            // The last poll repeats when the script runs out: three polls are read at 0, 1, 2, 2
            // and so on. A script whose last state is 0 therefore keeps the job running.
            job.last = job.polls[std::min(job.next, job.polls.size() - 1)];
            ++job.next;
        }
        job.ended = job.last.state != 0;
    }
    *TransState = job.last.state;
    if (Size) {
        std::memset(Size, 0, sizeof *Size);
        Size->FileBytes = job.last.fileBytes;
        Size->TransBytes = job.last.transBytes;
    }
    if (Err) {
        std::memset(Err, 0, sizeof *Err);
        if (job.last.state == 2) {
            // err_ serves only to build the record for the caller and is cleared again. The call
            // itself succeeded, so a later GetErrInfo must not report the job's error as its own.
            setError(job.last.error);
            *Err = err_;
            std::memset(&err_, 0, sizeof err_);
        }
    }
    return 1;
}

int32_t FakeTransferLibrary::SetCancel(int32_t JobId) {
    if (!enter("SetCancel", num(JobId))) return 0;
    auto it = jobs_.find(JobId);
    // An unknown id gets the same answer as a job that has ended.
    if (it == jobs_.end() || it->second.ended) {
        setError({100, 0, 0, -9, "The job has already ended."});
        return 0;
    }
    // Only marks the job. It ends at the next GetFileTransResult, so a caller has to poll once
    // more before FreeID accepts it.
    it->second.cancel = true;
    return 1;
}

int32_t FakeTransferLibrary::FreeID(int32_t JobId) {
    if (!enter("FreeID", num(JobId))) return 0;
    auto it = jobs_.find(JobId);
    if (it == jobs_.end()) {
        setError({3, 0, 0, -7, "The job id is not in use."});
        return 0;
    }
    // ended is set only by GetFileTransResult, so a job that was never polled to its end counts as
    // running here, even after SetCancel.
    if (!it->second.ended) {
        setError({100, 0, 0, -11, "The job is still running."});
        return 0;
    }
    jobs_.erase(it);
    return 1;
}

// ---- transfers ----------------------------------------------------------------------------

int32_t FakeTransferLibrary::UploadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile, int32_t StartNumber,
                                       int32_t EndNumber, const UploadRetryInfo* Retry) {
    // Null strings are recorded as "(null)", but Retry is read without a check and must point to a
    // record. The same holds for the option records of the other transfers.
    return startJob("UploadAEx", connText(Conn) + "," + num(Type) + "," + str(PcFile) + "," + num(StartNumber) +
                                     "," + num(EndNumber) + "," + num(Retry->Options) + "," + num(Retry->Retries) +
                                     "," + num(Retry->WaitMs));
}

int32_t FakeTransferLibrary::UploadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                                       const UploadRetryInfo* Retry) {
    return startJob("UploadBEx", connText(Conn) + "," + num(Type) + "," + str(PcFile) + "," + str(CncPath) + "," +
                                     num(Retry->Options) + "," + num(Retry->Retries) + "," + num(Retry->WaitMs));
}

int32_t FakeTransferLibrary::UploadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CardName,
                                           const UploadRetryInfo* Retry) {
    return startJob("UploadMcdFile", connText(Conn) + "," + num(Type) + "," + str(PcFile) + "," + str(CardName) +
                                         "," + num(Retry->Options) + "," + num(Retry->Retries) + "," +
                                         num(Retry->WaitMs));
}

int32_t FakeTransferLibrary::UploadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                             const FolderTransferInfo* Info, const char* ResultFile) {
    // Only the flags and the names are recorded: no folder is read and no result file is written.
    return startJob("UploadFolderBEx", connText(Conn) + "," + str(CncFolder) + "," + str(PcFolder) + "," +
                                           num(Info->Flags) + "," + str(ResultFile));
}

int32_t FakeTransferLibrary::DownloadAEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const RetryInfo* Retry) {
    // The retry record for downloads has no options, so the text ends with two numbers where
    // UploadAEx has three.
    return startJob("DownloadAEx", connText(Conn) + "," + num(Type) + "," + str(PcFile) + "," + num(Retry->Retries) +
                                       "," + num(Retry->WaitMs));
}

int32_t FakeTransferLibrary::DownloadBEx(CncConnInfo Conn, int16_t Type, const char* PcFile, const char* CncPath,
                                         const RetryInfo* Retry) {
    return startJob("DownloadBEx", connText(Conn) + "," + num(Type) + "," + str(PcFile) + "," + str(CncPath) + "," +
                                       num(Retry->Retries) + "," + num(Retry->WaitMs));
}

int32_t FakeTransferLibrary::DownloadMcdFile(CncConnInfo Conn, int16_t Type, const char* PcFile,
                                             const char* CardName, const McdWriteOption* Option) {
    // The overwrite choice comes last, after retries and wait, unlike the uploads, where the
    // options come before them.
    return startJob("DownloadMcdFile", connText(Conn) + "," + num(Type) + "," + str(PcFile) + "," + str(CardName) +
                                           "," + num(Option->Retries) + "," + num(Option->WaitMs) + "," +
                                           num(Option->Overwrite));
}

int32_t FakeTransferLibrary::DownloadFolderBEx(CncConnInfo Conn, const char* CncFolder, const char* PcFolder,
                                               const FolderTransferInfo* Info, const char* ResultFile) {
    return startJob("DownloadFolderBEx", connText(Conn) + "," + str(CncFolder) + "," + str(PcFolder) + "," +
                                             num(Info->Flags) + "," + str(ResultFile));
}

// ---- listings -----------------------------------------------------------------------------

int32_t FakeTransferLibrary::DirectoryA(CncConnInfo Conn, int16_t Type, int32_t* TopNumber, int16_t* Count,
                                        DirAEntry* Entries) {
    if (!enter("DirectoryA", connText(Conn) + "," + num(Type) + "," + num(*TopNumber) + "," + num(*Count)))
        return 0;
    // *Count is the capacity on entry and the number filled on return. With programs 1, 5 and 9, a
    // top number of 5 and room for 10, the result is 5 and 9. Programs come in stored order and
    // are not sorted, so a test that pages by number should list them in ascending order.
    int16_t n = 0;
    for (const DirAEntry& e : programs)
        if (e.Number >= *TopNumber && n < *Count) Entries[n++] = e;
    *Count = n;
    return 1;
}

int32_t FakeTransferLibrary::DirectoryInfoB(CncConnInfo Conn, const char* Folder, DirBCounts* Counts) {
    if (!enter("DirectoryInfoB", connText(Conn) + "," + str(Folder))) return 0;
    auto it = folders.find(str(Folder));
    // An unknown folder is an error, while a known folder without entries succeeds with both
    // counts 0.
    if (it == folders.end()) {
        setError({1, 0, 5, 0, "The folder does not exist."});
        return 0;
    }
    Counts->FolderCount = static_cast<int16_t>(
        std::count_if(it->second.begin(), it->second.end(), [](const DirBEntry& e) { return e.DataKind == 0; }));
    // Whatever is not kind 0 counts as a file: three entries with one folder among them give 1 and
    // 2.
    Counts->FileCount = static_cast<int16_t>(it->second.size() - Counts->FolderCount);
    return 1;
}

int32_t FakeTransferLibrary::DirectoryB(CncConnInfo Conn, int16_t* Count, DirBRequest* Request, int32_t Options,
                                        DirBEntry* Entries) {
    const std::string folder = text::fromField(Request->Path, sizeof Request->Path);
    if (!enter("DirectoryB", connText(Conn) + "," + folder + "," + num(Request->ReqNum) + "," +
                                 num(Request->SizeKind) + "," + num(Request->ListType) + "," + num(Options)))
        return 0;
    auto it = folders.find(folder);
    if (it == folders.end()) {
        setError({1, 0, 5, 0, "The folder does not exist."});
        return 0;
    }
    int16_t n = 0;
    // ReqNum is a zero-based start, and a negative one is taken as 0. With 5 entries, ReqNum 3 and
    // room for 10, entries 3 and 4 are copied and *Count becomes 2. A start past the end succeeds
    // with 0.
    for (std::size_t i = std::max<int16_t>(Request->ReqNum, 0); i < it->second.size() && n < *Count; ++i)
        Entries[n++] = it->second[i];
    *Count = n;
    return 1;
}

int32_t FakeTransferLibrary::GetMcdFileInfo(CncConnInfo Conn, McdFileEntry* Entries, void*, int32_t PageIndex) {
    if (!enter("GetMcdFileInfo", connText(Conn) + "," + num(PageIndex))) return 0;
    int32_t n = 0;
    // Pages hold 100 files and count from 0, so Entries needs room for 100. With 250 files, page 2
    // starts at 200 and returns 50.
    for (std::size_t i = static_cast<std::size_t>(PageIndex) * 100; i < card.size() && n < 100; ++i)
        Entries[n++] = card[i];
    if (n == 0) {
        // Past the end the first entry still counts, with an empty name.
        std::memset(&Entries[0], 0, sizeof Entries[0]);
        // Keeps 0 as the sign of a failed call, so a caller must recognize the end by the empty
        // name.
        n = 1;
    }
    return n;
}

int32_t FakeTransferLibrary::DataDirectoryA(CncConnInfo Conn, int16_t MaxPath, int32_t* Count, const char* ListFile) {
    if (!enter("DataDirectoryA", connText(Conn) + "," + num(MaxPath) + "," + str(ListFile))) return 0;
    // Takes a copy for this path and reports its size, so the caller can provide room before
    // CopyDataDirectoryA hands the items over. ListFile is recorded but not written.
    keptA_ = dataItems[Conn.PathNo];
    *Count = static_cast<int32_t>(keptA_.size());
    return 1;
}

int32_t FakeTransferLibrary::CopyDataDirectoryA(int32_t* Count, DataItemEntry* Entries) {
    if (!enter("CopyDataDirectoryA", num(*Count))) return 0;
    copyKept(keptA_, Count, Entries);
    return 1;
}

int32_t FakeTransferLibrary::DataDirectory2B(CncConnInfo Conn, int16_t MaxPath, int32_t* Count,
                                             const char* ListFile, const DataDirectoryOption* Options) {
    if (!enter("DataDirectory2B", connText(Conn) + "," + num(MaxPath) + "," + str(ListFile) + "," +
                                      num(Options->Option1) + "," + num(Options->Option2) + "," +
                                      num(Options->Option3) + "," + num(Options->Option4)))
        return 0;
    // Reads the same dataItems as DataDirectoryA but keeps its own copy, so fetching one list does
    // not empty the other.
    keptB_ = dataItems[Conn.PathNo];
    *Count = static_cast<int32_t>(keptB_.size());
    return 1;
}

int32_t FakeTransferLibrary::CopyDataDirectoryB(int32_t* Count, DataItemEntry* Entries) {
    if (!enter("CopyDataDirectoryB", num(*Count))) return 0;
    copyKept(keptB_, Count, Entries);
    return 1;
}

// ---- drives, folders, numbers -------------------------------------------------------------

int32_t FakeTransferLibrary::EnumDriveB(CncConnInfo Conn, int32_t* Count, char* Names) {
    if (!enter("EnumDriveB", connText(Conn))) return 0;
    // Written without a NUL when the names fill the buffer, as the library does.
    const std::size_t n = std::min<std::size_t>(driveNames.size(), 192);
    // Names must have room for 192 bytes. driveCount is set separately and is not derived from the
    // names, so a test has to keep the two in step.
    std::memcpy(Names, driveNames.data(), n);
    if (n < 192) Names[n] = '\0';
    *Count = driveCount;
    return 1;
}

int32_t FakeTransferLibrary::ReadDriveInfoB(CncConnInfo Conn, const char* Drive, int16_t InfoKind,
                                            DriveUsage* Usage) {
    if (!enter("ReadDriveInfoB", connText(Conn) + "," + str(Drive) + "," + num(InfoKind))) return 0;
    *Usage = driveUsage;
    return 1;
}

int32_t FakeTransferLibrary::ReadCurrDirB(CncConnInfo Conn, int16_t DirType, CurrDirB* Dirs) {
    if (!enter("ReadCurrDirB", connText(Conn) + "," + num(DirType))) return 0;
    // Type 1 fills the foreground folder, 2 the background folder and 3 both. A field not asked
    // for stays as the caller left it, and any other type succeeds without writing.
    if (DirType == 1 || DirType == 3) put(Dirs->ForeDir, foreFolder);
    if (DirType == 2 || DirType == 3) put(Dirs->BackDir, backFolder);
    return 1;
}

int32_t FakeTransferLibrary::ReadProgNumA(CncConnInfo Conn, ProgNumRecord* Result) {
    if (!enter("ReadProgNumA", connText(Conn))) return 0;
    *Result = progNums;
    return 1;
}

int32_t FakeTransferLibrary::ReadProgNumB(CncConnInfo Conn, int32_t Options, char* Path) {
    if (!enter("ReadProgNumB", connText(Conn) + "," + num(Options))) return 0;
    // The caller's buffer must hold 244 bytes, as a bare pointer carries no size to check.
    text::copyToField(Path, 244, mainProgramPath);
    return 1;
}

int32_t FakeTransferLibrary::ReadProgInfoA(CncConnInfo Conn, ProgInfoRecord* Result) {
    if (!enter("ReadProgInfoA", connText(Conn))) return 0;
    *Result = progInfo;
    return 1;
}

int32_t FakeTransferLibrary::CreateFileB(CncConnInfo Conn, const char* CncPath) {
    // Creating, renaming and deleting are only recorded. folders, programs and card stay as they
    // are, so a test that expects a changed listing has to change them itself, for example from
    // onCall.
    return enter("CreateFileB", connText(Conn) + "," + str(CncPath)) ? 1 : 0;
}

int32_t FakeTransferLibrary::RenameFileB(CncConnInfo Conn, const char* CncPath, const char* NewName) {
    return enter("RenameFileB", connText(Conn) + "," + str(CncPath) + "," + str(NewName)) ? 1 : 0;
}

// ---- delete, handle, parameter, card ------------------------------------------------------

int32_t FakeTransferLibrary::DeleteA(CncConnInfo Conn, int32_t ProgNumber) {
    return enter("DeleteA", connText(Conn) + "," + num(ProgNumber)) ? 1 : 0;
}

int32_t FakeTransferLibrary::DeleteB(CncConnInfo Conn, const char* CncPath, int32_t Mode) {
    return enter("DeleteB", connText(Conn) + "," + str(CncPath) + "," + num(Mode)) ? 1 : 0;
}

int32_t FakeTransferLibrary::AllcLibHndl(const char* NodeName, uint16_t TcpPortNo, int32_t TimeOut,
                                         uint16_t* Handle) {
    if (!enter("AllcLibHndl", str(NodeName) + "," + num(TcpPortNo) + "," + num(TimeOut))) return 0;
    *Handle = nextHandle++;
    return 1;
}

int32_t FakeTransferLibrary::FreeLibHndl(int32_t Handle) { return enter("FreeLibHndl", num(Handle)) ? 1 : 0; }

int32_t FakeTransferLibrary::ReadParameter(CncConnInfo Conn, int16_t ParamNumber, int16_t Axis, int16_t Length,
                                           void* Buffer) {
    if (!enter("ReadParameter",
               connText(Conn) + "," + num(ParamNumber) + "," + num(Axis) + "," + num(Length)))
        return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    // The buffer is zeroed over its full length first: a 4-byte value read with length 8 is
    // followed by 4 zero bytes, and a parameter that was not set reads as zeros with success. A
    // negative length writes nothing.
    std::memset(out, 0, static_cast<std::size_t>(std::max<int16_t>(Length, 0)));
    if (auto it = parameters.find(ParamNumber); it != parameters.end())
        std::memcpy(out, it->second.data(), std::min<std::size_t>(it->second.size(), std::max<int16_t>(Length, 0)));
    return 1;
}

int32_t FakeTransferLibrary::DeleteToolMngB(CncConnInfo Conn, int16_t Number, int16_t* Count) {
    return enter("DeleteToolMngB", connText(Conn) + "," + num(Number) + "," + num(*Count)) ? 1 : 0;
}

int32_t FakeTransferLibrary::DeleteMagazineB(CncConnInfo Conn, void* Data1, void* Data2) {
    int32_t magazine = 0;
    int16_t pots[2] = {0, 0};
    // Data1 must hold a 32-bit number and Data2 two 16-bit ones. memcpy reads them without
    // assuming how the untyped pointers are aligned.
    std::memcpy(&magazine, Data1, sizeof magazine);
    std::memcpy(pots, Data2, sizeof pots);
    return enter("DeleteMagazineB", connText(Conn) + "," + num(magazine) + "," + num(pots[0]) + "," + num(pots[1]))
               ? 1
               : 0;
}

int32_t FakeTransferLibrary::CheckMcdInsertInfo(CncConnInfo Conn) {
    if (!enter("CheckMcdInsertInfo", connText(Conn))) return 0;
    if (cardInserted) return 1;
    // Set after enter has cleared err_, so GetErrInfo reports the missing card.
    setError({1, 0, 1, 0, "No memory card is inserted."});
    return 0;
}

int32_t FakeTransferLibrary::CheckMcdFileName(CncConnInfo Conn, const char* CardName, uint8_t* Found) {
    if (!enter("CheckMcdFileName", connText(Conn) + "," + str(CardName))) return 0;
    // Both names are compared in upper case, so "o100.nc" finds "O100.NC".
    const std::string wanted = text::asciiUpper(str(CardName));
    for (const McdFileEntry& e : card)
        if (text::asciiUpper(text::fromField(e.Name, sizeof e.Name)) == wanted) {
            *Found = 1;
            return 1;
        }
    *Found = 0;
    // Not found returns 0 just like a failure, but err_ was cleared by enter and stays empty.
    // *Found is written only when the call was not scripted to fail.
    return 0;
}

int32_t FakeTransferLibrary::DeleteMcdFile(CncConnInfo Conn, const char* CardName) {
    return enter("DeleteMcdFile", connText(Conn) + "," + str(CardName)) ? 1 : 0;
}

}  // namespace qel::comm::test
