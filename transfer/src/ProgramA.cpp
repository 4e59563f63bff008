// Program-number operations: the engine side of the family-A exports, their two block
// loops and the workers of their jobs.
#include "BlockLoop.h"
#include "LibCore.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace qelcomm {

// The CNC library fills the caller's records directly: the layouts are the same.
static_assert(sizeof(DirAEntry) == sizeof(nox::DirAEntry));
static_assert(offsetof(DirAEntry, Length) == offsetof(nox::DirAEntry, Length));
static_assert(offsetof(DirAEntry, Comment) == offsetof(nox::DirAEntry, Comment));
static_assert(offsetof(DirAEntry, Mdate) == offsetof(nox::DirAEntry, Mdate));
static_assert(offsetof(DirAEntry, Date2) == offsetof(nox::DirAEntry, Date2));
static_assert(sizeof(ProgNumRecord) == sizeof(nox::ProgNums));
static_assert(offsetof(ProgNumRecord, SelectedNumber) == offsetof(nox::ProgNums, current));
static_assert(sizeof(ProgInfoRecord) == sizeof(nox::ProgInfo));

namespace {

const WorkerSpec kDownloadASpec{"DownloadAEx", 7, "DownloadA_Func", 602};
const WorkerSpec kUploadASpec{"UploadAEx", 9, "UploadA_Func", 603};

// The longest PC path the transfers take, in bytes.
constexpr std::size_t kPcFileMax = 259;
// What an upload may carry beyond the memory it comes from: the "%" lines and line ends.
constexpr int64_t kUploadFraming = 64 * 1024;

// The argument checks of the transfers; 1 when they pass, else 0 with kind 3 recorded.
int checkTransferArgs(CErr& err, const char* pcFile, const void* retry) {
    if (!pcFile || !retry) {
        err.SetLibError(Layer::CLibCore, -3);
        return 0;
    }
    if (std::strlen(pcFile) > kPcFileMax) {
        err.SetLibError(Layer::CLibCore, -8);
        return 0;
    }
    return 1;
}

// Entry of a transfer: its name and code, and its PC file as the record's PC name.
int enterTransfer(CErr& err, const char* name, int32_t code, const char* pcFile) {
    err.SetSlot(Layer::CLibCore, name, code);
    return err.SetPcName(pcFile) >= 0 ? 1 : 0;
}

// The upload's range in its job's arguments, behind the retry record; the workers read it
// back with the record.
enum UploadAArg : std::size_t { kUlStart = kRetryNumbers, kUlEnd = kRetryNumbers + 1 };

CJobArgument uploadAJobArgs(int16_t type, const char* pcFile, int32_t startNumber,
                            int32_t endNumber, const UploadRetryInfo& retry) {
    CJobArgument args = TransferJobArgs(type, pcFile, nullptr, retry);
    args.Numbers[kUlStart] = startNumber;
    args.Numbers[kUlEnd] = endNumber;
    return args;
}

}  // namespace

// ---- the loops ----

int CLibCore::DownloadALoop(int16_t type, const char* pcFile, const RetryInfo* retry, CCnc& cnc,
                            bool job, int32_t jobId, CErr& err) {
    LoopRun run{*this, cnc, err, job, jobId};
    DownloadCalls calls;
    calls.BlockSize = 1024;
    calls.ExceptionSite = 570;
    calls.Start = [type](LoopRun& r) {
        return r.Cnc.DwnStart3(type, &r.Err) ? LoopOutcome::Done : LoopOutcome::Failed;
    };
    calls.Block = [](LoopRun& r, int32_t* length, const char* data) {
        return r.Cnc.Download3(length, data, &r.Err);
    };
    calls.End = [](LoopRun& r, CErr* e) { return r.Cnc.DwnEnd3(e); };
    BusyRule busy;
    if (retry) busy = BusyRule{retry->Retries, retry->WaitMs};
    return RunDownloadLoop(run, calls, type, pcFile, busy) == LoopOutcome::Done ? 1 : 0;
}

int CLibCore::UploadALoop(int16_t type, const char* pcFile, int32_t startNumber,
                          int32_t endNumber, const UploadRetryInfo* retry, CCnc& cnc, bool job,
                          int32_t jobId, CErr& err) {
    LoopRun run{*this, cnc, err, job, jobId};
    UploadCalls calls;
    calls.BlockSize = 1024;
    calls.ExceptionSite = 568;
    calls.RefuseFolder = true;
    // The total is the CNC's length of the programs in the range. The range's size is a
    // 32-bit count; only a range of 1 to 32767 numbers fits one directory request. Any other
    // range is left to the CNC's start, and the total is 0.
    calls.Total = [startNumber, endNumber](LoopRun& r, int32_t& total) -> int {
        total = 0;
        const int64_t count = static_cast<int64_t>(endNumber) - startNumber + 1;
        if (count < 1 || count > 32767) return 1;
        std::vector<nox::DirAEntry> entries;
        try {
            entries.resize(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            r.Err.SetLibError(Layer::CLibCore, -41);
            return 0;
        }
        int32_t top = startNumber;
        int16_t filled = static_cast<int16_t>(count);
        if (!r.Cnc.RdProgDir3(2, &top, &filled, entries.data(), &r.Err)) return 0;
        // The CNC fills the page with the programs from the start on, also those beyond
        // the range's end: only the range's own count.
        int64_t sum = 0;
        const std::size_t n = std::min<std::size_t>(filled > 0 ? filled : 0, entries.size());
        for (std::size_t i = 0; i < n; ++i)
            if (entries[i].Number >= startNumber && entries[i].Number <= endNumber)
                sum += entries[i].Length;
        total = sum > INT32_MAX ? INT32_MAX : sum < 0 ? 0 : static_cast<int32_t>(sum);
        return 1;
    };
    // Programs never come to more than the program memory holds (its use and its room,
    // with the "%" lines around them); other data kinds only to the 32-bit bound.
    if (type == 0) {
        calls.Limit = [](LoopRun& r) -> int64_t {
            nox::ProgInfo info{};
            if (!r.Cnc.RdProgInfo(0, sizeof info, &info, nullptr)) return INT32_MAX;
            return static_cast<int64_t>(std::max(0, info.UsedChars)) + std::max(0, info.FreeChars) +
                   kUploadFraming;
        };
    }
    calls.Start = [type, startNumber, endNumber](LoopRun& r) {
        return r.Cnc.UpStart3(type, startNumber, endNumber, &r.Err);
    };
    calls.Block = [](LoopRun& r, int32_t* length, char* data) {
        return r.Cnc.Upload3(length, data, &r.Err);
    };
    calls.End = [](LoopRun& r, CErr* e) { return r.Cnc.UpEnd3(e); };
    return RunUploadLoop(run, calls, type, pcFile, retry) == LoopOutcome::Done ? 1 : 0;
}

// ---- the workers ----

int32_t DownloadA_Func(WorkerContext& ctx) {
    const RetryInfo retry = RetryOf(ctx.Arg);
    return ctx.Core.DownloadALoop(ctx.Arg.Option, ctx.Arg.Text2.Get(), &retry, ctx.Cnc, true,
                                  ctx.JobId, ctx.Err)
               ? kJobDone
               : kJobFailed;
}

int32_t UploadA_Func(WorkerContext& ctx) {
    const UploadRetryInfo retry = UploadRetryOf(ctx.Arg);
    return ctx.Core.UploadALoop(ctx.Arg.Option, ctx.Arg.Text2.Get(), ctx.Arg.Numbers[kUlStart],
                                ctx.Arg.Numbers[kUlEnd], &retry, ctx.Cnc, true, ctx.JobId,
                                ctx.Err)
               ? kJobDone
               : kJobFailed;
}

// ---- the engine side of the exports ----

int32_t CLibCore::DirectoryA(const CncConnRecord& rec, int16_t type, int32_t* topNumber,
                             int16_t* count, DirAEntry* entries) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DirectoryA", 105);
        if (!topNumber || !count || !entries) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdProgDir3(type, topNumber, count, reinterpret_cast<nox::DirAEntry*>(entries),
                                &err_);
    });
}

int32_t CLibCore::DownloadA(const CncConnRecord& rec, int16_t type, const char* pcFile,
                            const RetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "DownloadA", 106, pcFile)) return 0;
        if (!checkTransferArgs(err_, pcFile, retry)) return 0;
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return DownloadALoop(type, pcFile, retry, *cnc_, false, 0, err_);
    });
}

int32_t CLibCore::DownloadAEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                              const RetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "DownloadAEx", 107, pcFile)) return 0;
        if (!checkTransferArgs(err_, pcFile, retry)) return 0;
        return StartAsyncJob(rec, TransferJobArgs(type, pcFile, nullptr, *retry), kDownloadASpec,
                             DownloadA_Func);
    });
}

int32_t CLibCore::UploadA(const CncConnRecord& rec, int16_t type, const char* pcFile,
                          int32_t startNumber, int32_t endNumber, const UploadRetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "UploadA", 108, pcFile)) return 0;
        if (!checkTransferArgs(err_, pcFile, retry)) return 0;
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return UploadALoop(type, pcFile, startNumber, endNumber, retry, *cnc_, false, 0, err_);
    });
}

int32_t CLibCore::UploadAEx(const CncConnRecord& rec, int16_t type, const char* pcFile,
                            int32_t startNumber, int32_t endNumber,
                            const UploadRetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "UploadAEx", 109, pcFile)) return 0;
        if (!checkTransferArgs(err_, pcFile, retry)) return 0;
        return StartAsyncJob(rec, uploadAJobArgs(type, pcFile, startNumber, endNumber, *retry),
                             kUploadASpec, UploadA_Func);
    });
}

int32_t CLibCore::DeleteA(const CncConnRecord& rec, int32_t progNumber) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DeleteA", 110);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->Delete(progNumber, &err_);
    });
}

int32_t CLibCore::SelectA(const CncConnRecord& rec, int32_t progNumber) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "SelectA", 111);
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->Search(progNumber, &err_);
    });
}

int32_t CLibCore::ReadProgNumA(const CncConnRecord& rec, ProgNumRecord* result) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "ReadProgNumA", 160);
        if (!result) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdPrgNum(reinterpret_cast<nox::ProgNums*>(result), &err_);
    });
}

int32_t CLibCore::ReadProgInfoA(const CncConnRecord& rec, ProgInfoRecord* result) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "ReadProgInfoA", 161);
        if (!result) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdProgInfo(0, 12, reinterpret_cast<nox::ProgInfo*>(result), &err_);
    });
}

}  // namespace qelcomm
