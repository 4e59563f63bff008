// Folder-memory operations: the engine side of the family-B exports, their two block loops
// and the workers of their jobs.
#include "BlockLoop.h"
#include "LibCore.h"

#include "platform/textutil.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

namespace qelcomm {

// The CNC library fills the caller's records directly: the layouts are the same.
static_assert(sizeof(DirBEntry) == sizeof(nox::DirBEntry));
// Equal size alone would let two fields trade places unnoticed, so the offsets are checked as
// well. DirectoryB, DirectoryInfoB and ReadDriveInfoB cast the caller's pointers on the strength
// of these checks; a field changed on one side must change on the other.
static_assert(offsetof(DirBEntry, Size) == offsetof(nox::DirBEntry, Size));
static_assert(offsetof(DirBEntry, Name) == offsetof(nox::DirBEntry, Name));
static_assert(offsetof(DirBEntry, Comment) == offsetof(nox::DirBEntry, Comment));
static_assert(offsetof(DirBEntry, OTime) == offsetof(nox::DirBEntry, OTime));
static_assert(sizeof(DirBRequest) == sizeof(nox::DirBRequest));
static_assert(offsetof(DirBRequest, ReqNum) == offsetof(nox::DirBRequest, ReqNum));
static_assert(offsetof(DirBRequest, ListType) == offsetof(nox::DirBRequest, ListType));
static_assert(sizeof(DirBCounts) == sizeof(nox::DirBCounts));
static_assert(offsetof(DirBCounts, FileCount) == offsetof(nox::DirBCounts, FileCount));
static_assert(sizeof(DriveUsage) == sizeof(nox::DriveUsage));
static_assert(offsetof(DriveUsage, UsedCount) == offsetof(nox::DriveUsage, UsedCount));
// ReadCurrDirB copies a whole NOX_CURDIR_SIZE buffer into this field, so a smaller field would be
// overrun.
static_assert(sizeof(CurrDirB::ForeDir) == nox::NOX_CURDIR_SIZE);

namespace {

const WorkerSpec kDownloadBSpec{"DownloadBEx", 22, "DownloadB_Func", 604};
const WorkerSpec kUploadBSpec{"UploadBEx", 24, "UploadB_Func", 605};

// Length limits, in bytes.
constexpr std::size_t kPcFileMax = 259;
// The limits are inclusive: a path of 241 bytes passes and one of 242 is refused.
constexpr std::size_t kCncPathMax = 241;
// Applies where the path names a folder: DirectoryB, DirectoryInfoB and DeleteB in mode 1.
constexpr std::size_t kCncFolderMax = 209;
constexpr std::size_t kDriveMax = 8;
constexpr std::size_t kRenameNameMax = 32;

// The text must not be null, because strlen reads it at once; callers test for null first.
bool longer(const char* text, std::size_t max) { return std::strlen(text) > max; }

// What an upload may carry beyond the memory it comes from: the "%" lines and line ends.
constexpr int64_t kUploadFraming = 64 * 1024;
// The kind of cnc_rdpdf_inf that counts in bytes.
constexpr int16_t kSizeInBytes = 1;

// The drive of a CNC path "//DRIVE/...", or "" for another form.
std::string driveOf(const std::string& cncPath) {
    // A search limited to position 0 makes this a plain prefix test.
    if (cncPath.rfind("//", 0) != 0) return std::string();
    // The search starts behind the two leading slashes. For "//DATA/SUB/X" it stops at 6, and the
    // four characters from 2 on give "DATA". A path such as "//DATA", with no slash behind the
    // drive, yields an empty text.
    const std::size_t end = cncPath.find('/', 2);
    return end == std::string::npos ? std::string() : cncPath.substr(2, end - 2);
}

// Kind 3 with the method's code as FuncCode; 0 for the caller to return.
int refuse(CErr& err, int32_t code) {
    err.SetLibError(Layer::CLibCore, code);
    return 0;
}

// The CNC path a start call gets: cut to 241 bytes on a character boundary, or none.
struct StartPath {
    // Remembers whether a path was given at all, since a null path and an empty one must reach the
    // start call as different things. A 300-byte path of a type other than 0 passes the argument
    // check and is shortened here to at most 241 bytes.
    explicit StartPath(const char* path) : given(path != nullptr) {
        if (path) text = qel::text::utf8Cut(path, kCncPathMax);
    }
    // The pointer leads into this object's own text, so the object must outlive every call that
    // uses it.
    const char* get() const { return given ? text.c_str() : nullptr; }
    bool given;
    std::string text;
};

// Entry of a transfer: its name and code, its PC file and its CNC path as the record's
// names.
int enterTransfer(CErr& err, const char* name, int32_t code, const char* pcFile,
                  const char* cncPath) {
    // The names are set before the argument checks run, so a refusal that follows finds both paths
    // already in the record. A negative result for the PC name ends the entry before the CNC name
    // is set.
    err.SetSlot(Layer::CLibCore, name, code);
    if (err.SetPcName(pcFile) < 0) return 0;
    return err.SetCncName(cncPath) >= 0 ? 1 : 0;
}

}  // namespace

// ---- the argument checks and the loops ----

int CLibCore::CheckFileTransArgs(int16_t type, const char* pcFile, const char* cncPath,
                                 const void* retry, bool upload, CErr& err) {
    return RunGuarded(&err, upload ? 553 : 564, 0, [&]() -> int {
        // Null is tested before any length is measured. A null CNC path is let through, and the
        // start call then receives null.
        if (!pcFile || !retry) return refuse(err, -3);
        if (longer(pcFile, kPcFileMax)) return refuse(err, -8);
        // Other types are not measured: the loops cut their path.
        if (cncPath && type == 0 && longer(cncPath, kCncPathMax)) return refuse(err, -4);
        return 1;
    });
}

int CLibCore::DownloadBLoop(int16_t type, const char* pcFile, const char* cncPath,
                            const RetryInfo* retry, CCnc& cnc, bool job, int32_t jobId,
                            CErr& err) {
    LoopRun run{*this, cnc, err, job, jobId};
    // Lives in the loop's own frame because the start callback holds a reference to it;
    // RunDownloadLoop has returned before it goes away.
    const StartPath path(cncPath);
    DownloadCalls calls;
    calls.BlockSize = 16384;
    calls.ExceptionSite = 565;
    calls.ProgressStartsAtMeasure = true;
    // The loop works with outcomes, so the adapter's zero or non-zero result is translated here.
    calls.Start = [type, &path](LoopRun& r) {
        return r.Cnc.DwnStart4(type, path.get(), &r.Err) ? LoopOutcome::Done : LoopOutcome::Failed;
    };
    calls.Block = [](LoopRun& r, int32_t* length, const char* data) {
        return r.Cnc.Download4(length, data, &r.Err);
    };
    // The end call writes to the record the loop passes in, not to the run's own, so the loop
    // decides where a failure while closing is kept.
    calls.End = [](LoopRun& r, CErr* e) { return r.Cnc.DwnEnd4(e); };
    BusyRule busy;
    // Without a retry record the rule keeps its default values.
    if (retry) busy = BusyRule{retry->Retries, retry->WaitMs};
    return RunDownloadLoop(run, calls, type, pcFile, busy) == LoopOutcome::Done ? 1 : 0;
}

int CLibCore::UploadBLoop(int16_t type, const char* pcFile, const char* cncPath,
                          const UploadRetryInfo* retry, CCnc& cnc, bool job, int32_t jobId,
                          CErr& err, int32_t total) {
    // The connection and the error record come from the caller: the engine's own for a direct
    // call, the worker context's for a job. The loop must therefore not touch err_ or cnc_.
    LoopRun run{*this, cnc, err, job, jobId};
    const StartPath path(cncPath);
    UploadCalls calls;
    calls.BlockSize = 1024;
    calls.ExceptionSite = 554;
    calls.RefuseFolder = true;
    calls.ProgressStartsAtTotal = true;
    // The total is the caller's: a job's loops run side by side, each with its own.
    calls.Total = [total](LoopRun&, int32_t& out) {
        // Nothing is read from the CNC here, so this step cannot fail. UploadB and UploadB_Func
        // both pass 0.
        out = total;
        return 1;
    };
    // A file never comes to more than its drive holds; other data kinds only to the 32-bit
    // bound.
    if (type == 0 && cncPath) {
        // Set just for type 0 with a path, because the limit is derived from the drive named in
        // that path.
        calls.Limit = [&path](LoopRun& r) -> int64_t {
            const std::string drive = driveOf(path.text);
            // Zeroed first, so that no field holds a chance value if the call fills in only part
            // of the record.
            nox::DriveUsage usage{};
            // The null error pointer keeps a failed size query out of the transfer's record. Such
            // a failure does not stop the upload; it falls back to the 32-bit bound, as does a
            // path without a drive.
            if (drive.empty() || !r.Cnc.RdPdfInf(drive.c_str(), kSizeInBytes, &usage, nullptr))
                return INT32_MAX;
            // Widened to 64 bits before the addition, which could overflow 32 bits on a large
            // drive. A total of 1000000 gives a limit of 1065536; a negative total counts as 0 and
            // leaves just the framing allowance of 65536.
            return static_cast<int64_t>(std::max(0, usage.TotalSize)) + kUploadFraming;
        };
    }
    // The adapter's result goes to the loop as it is, unlike the download's, which is translated
    // first.
    calls.Start = [type, &path](LoopRun& r) { return r.Cnc.UpStart4(type, path.get(), &r.Err); };
    calls.Block = [](LoopRun& r, int32_t* length, char* data) {
        return r.Cnc.Upload4(length, data, &r.Err);
    };
    calls.End = [](LoopRun& r, CErr* e) { return r.Cnc.UpEnd4(e); };
    return RunUploadLoop(run, calls, type, pcFile, retry) == LoopOutcome::Done ? 1 : 0;
}

// ---- the workers ----

int32_t DownloadB_Func(WorkerContext& ctx) {
    // A worker has only its context to go by: the retry values are rebuilt from the job's
    // arguments, Text2 is the PC file and Text3 the CNC path. This order must match what
    // DownloadBEx hands to TransferJobArgs.
    const RetryInfo retry = RetryOf(ctx.Arg);
    return ctx.Core.DownloadBLoop(ctx.Arg.Option, ctx.Arg.Text2.Get(), ctx.Arg.Text3.Get(),
                                  &retry, ctx.Cnc, true, ctx.JobId, ctx.Err)
               ? kJobDone
               : kJobFailed;
}

int32_t UploadB_Func(WorkerContext& ctx) {
    // Reads the upload form of the retry record, which must match the type UploadBEx packed into
    // the arguments.
    const UploadRetryInfo retry = UploadRetryOf(ctx.Arg);
    // A single file: its size is not read beforehand.
    return ctx.Core.UploadBLoop(ctx.Arg.Option, ctx.Arg.Text2.Get(), ctx.Arg.Text3.Get(),
                                &retry, ctx.Cnc, true, ctx.JobId, ctx.Err, 0)
               ? kJobDone
               : kJobFailed;
}

// ---- the engine side of the exports ----

int32_t CLibCore::DirectoryB(const CncConnRecord& rec, int16_t* count, DirBRequest* request,
                             int32_t options, DirBEntry* entries) {
    // The steps keep a fixed order: slot, name, null checks, length, and the connection last. A
    // refused argument therefore never opens a connection.
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DirectoryB", 120);
        // The request's path is a fixed-size field, so it is read with its size as the bound
        // instead of being treated as a C string. A null request gives an empty path here and is
        // refused below.
        const std::string path =
            request ? qel::text::fromField(request->Path, sizeof request->Path) : std::string();
        if (request && err_.SetCncName(path) < 0) return 0;
        if (!count || !request || !entries) return refuse(err_, -3);
        // Measured on the text taken from the field, not on the size of the field.
        if (path.size() > kCncFolderMax) return refuse(err_, -4);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdPdfAllDir(count, reinterpret_cast<nox::DirBRequest*>(request), options,
                                 reinterpret_cast<nox::DirBEntry*>(entries), &err_);
    });
}

int32_t CLibCore::DirectoryInfoB(const CncConnRecord& rec, const char* folder,
                                 DirBCounts* counts) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DirectoryInfoB", 127);
        if (err_.SetCncName(folder) < 0) return 0;
        if (!folder || !counts) return refuse(err_, -3);
        if (longer(folder, kCncFolderMax)) return refuse(err_, -4);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdPdfSubDirN(folder, reinterpret_cast<nox::DirBCounts*>(counts), &err_);
    });
}

// Runs the whole transfer before returning, on the engine's own connection and error record; the
// false and 0 mark it as no job.
int32_t CLibCore::DownloadB(const CncConnRecord& rec, int16_t type, const char* pcFile,
                            const char* cncPath, const RetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "DownloadB", 121, pcFile, cncPath)) return 0;
        if (!CheckFileTransArgs(type, pcFile, cncPath, retry, false, err_)) return 0;
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return DownloadBLoop(type, pcFile, cncPath, retry, *cnc_, false, 0, err_);
    });
}

// Arguments are checked before the job is started, so a bad one fails in this call and no job
// comes into being. No connection is opened here; the connection record goes to StartAsyncJob
// instead.
int32_t CLibCore::DownloadBEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                              const char* cncPath, const RetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "DownloadBEx", 122, pcFile, cncPath)) return 0;
        if (!CheckFileTransArgs(type, pcFile, cncPath, retry, false, err_)) return 0;
        // The specification and the worker function belong together: the one names the other.
        return StartAsyncJob(rec, TransferJobArgs(type, pcFile, cncPath, *retry), kDownloadBSpec,
                             DownloadB_Func);
    });
}

// The direct counterpart of UploadBEx. The final 0 handed to the loop is the total, which is not
// determined beforehand.
int32_t CLibCore::UploadB(const CncConnRecord& rec, int16_t type, const char* pcFile,
                          const char* cncPath, const UploadRetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "UploadB", 123, pcFile, cncPath)) return 0;
        if (!CheckFileTransArgs(type, pcFile, cncPath, retry, true, err_)) return 0;
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return UploadBLoop(type, pcFile, cncPath, retry, *cnc_, false, 0, err_, 0);
    });
}

int32_t CLibCore::UploadBEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                            const char* cncPath, const UploadRetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "UploadBEx", 124, pcFile, cncPath)) return 0;
        if (!CheckFileTransArgs(type, pcFile, cncPath, retry, true, err_)) return 0;
        // Dereferencing retry is allowed only because CheckFileTransArgs has refused a null one.
        return StartAsyncJob(rec, TransferJobArgs(type, pcFile, cncPath, *retry), kUploadBSpec,
                             UploadB_Func);
    });
}

// Mode 0 deletes the path directly. Mode 1 first asks the CNC what the path is and may then delete
// through the folder call.
int32_t CLibCore::DeleteB(const CncConnRecord& rec, const char* cncPath, int32_t mode) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DeleteB", 125);
        if (err_.SetCncName(cncPath) < 0) return 0;
        if (!cncPath) return refuse(err_, -3);
        if (mode != 0 && mode != 1) return refuse(err_, -12);
        // The mode picks the limit, so it has to be validated first. A path of 220 bytes passes in
        // mode 0 but is refused with -4 in mode 1.
        if (longer(cncPath, mode == 0 ? kCncPathMax : kCncFolderMax)) return refuse(err_, -4);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        if (mode == 1) {
            // Starts at a value other than 0, so the folder call below is reached only when the
            // CNC itself reports 0.
            int16_t kind = 2;
            // If the kind cannot be determined, the method stops before anything is deleted.
            if (!cnc_->N2_Pdf_Isdir(cncPath, &kind, &err_)) return 0;
            // Any other kind falls through to the same call that mode 0 uses.
            if (kind == 0) return cnc_->N2_Pdf_Delall(cncPath, &err_);
        }
        return cnc_->PdfDel(cncPath, &err_);
    });
}

int32_t CLibCore::SelectB(const CncConnRecord& rec, const char* cncPath) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "SelectB", 126);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->PdfSlctMain(cncPath, &err_);
    });
}

int32_t CLibCore::EnumDriveB(const CncConnRecord& rec, int32_t* count, char* names) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "EnumDriveB", 128);
        // No buffer size is passed in, so the caller must provide room for the full names text.
        if (!count || !names) return refuse(err_, -3);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        // The adapter writes at most the 192 bytes of the names text.
        return cnc_->RdPdfDrive(count, names, &err_);
    });
}

int32_t CLibCore::ReadDriveInfoB(const CncConnRecord& rec, const char* drive, int16_t infoKind,
                                 DriveUsage* usage) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "ReadDriveInfoB", 129);
        if (!drive || !usage) return refuse(err_, -3);
        // Recorded before the length check, so a drive name refused with -5 has already been
        // handed to the record.
        err_.SetDriveName(drive);
        if (longer(drive, kDriveMax)) return refuse(err_, -5);
        const std::string name(drive);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdPdfInf(name.c_str(), infoKind, reinterpret_cast<nox::DriveUsage*>(usage),
                              &err_);
    });
}

int32_t CLibCore::ReadCurrDirB(const CncConnRecord& rec, int16_t dirType, CurrDirB* dirs) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "ReadCurrDirB", 130);
        if (!dirs) return refuse(err_, -3);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        char folder[nox::NOX_CURDIR_SIZE];
        // Reads one folder into the local buffer and copies it out only on success, so a failed
        // read leaves the caller's field as it was.
        auto read = [&](int16_t type, char* into) -> int {
            // Both reads of case 3 share this buffer; clearing it keeps remains of the first
            // folder out of the second field.
            std::memset(folder, 0, sizeof folder);
            if (!cnc_->RdPdfCurDir(type, folder, &err_)) return 0;
            // Copies the whole buffer, including the zeros behind the text.
            if (into) std::memcpy(into, folder, sizeof folder);
            return 1;
        };
        switch (dirType) {
        case 3:
            // The background folder is read first, and if that fails the foreground one is not
            // asked for. If only the second read fails, the result is 0 although BackDir has
            // already been filled.
            return read(2, dirs->BackDir) && read(1, dirs->ForeDir) ? 1 : 0;
        case 1:
            return read(1, dirs->ForeDir);
        case 2:
            return read(2, dirs->BackDir);
        default:
            // Asked for nothing: the call is made, its outcome goes nowhere.
            read(dirType, nullptr);
            // A dirType outside 1 to 3 thus yields 1 once connected, with the caller's record
            // untouched.
            return 1;
        }
    });
}

int32_t CLibCore::ReadProgNumB(const CncConnRecord& rec, int32_t options, char* path) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "ReadProgNumB", 131);
        if (!path) return refuse(err_, -3);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->PdfRdMain(options, path, &err_);
    });
}

int32_t CLibCore::CreateFileB(const CncConnRecord& rec, const char* cncPath) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "CreateFileB", 132);
        // Given the caller's text before the copy below is rewritten, so the name is recorded as
        // it was passed in.
        if (err_.SetCncName(cncPath) < 0) return 0;
        if (!cncPath) return refuse(err_, -3);
        if (longer(cncPath, kCncPathMax)) return refuse(err_, -4);
        // The adapter rewrites the path in place.
        std::string path(cncPath);
        // The copy is made before connecting, and the caller's own text is never modified.
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->PdfAdd(path, &err_);
    });
}

int32_t CLibCore::RenameFileB(const CncConnRecord& rec, const char* cncPath,
                              const char* newName) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "RenameFileB", 133);
        if (err_.SetCncName(cncPath) < 0) return 0;
        // Both pointers are tested before the new name is recorded and measured.
        if (!cncPath || !newName) return refuse(err_, -3);
        err_.SetNewName(newName);
        if (longer(cncPath, kCncPathMax)) return refuse(err_, -4);
        // The limit covers the new name alone: 32 bytes pass, 33 are refused with -6. When both
        // texts are too long, the path's -4 is the one reported.
        if (longer(newName, kRenameNameMax)) return refuse(err_, -6);
        // The adapter rewrites both in place.
        std::string path(cncPath);
        std::string name(newName);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->PdfRename(path, name, &err_);
    });
}

}  // namespace qelcomm
