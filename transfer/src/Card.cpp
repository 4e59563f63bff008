// Memory card: the four queries, the two transfers (always jobs), their workers and their
// block loops, which are the 2900-byte instances of the loop core on the card calls.
#include "BlockLoop.h"
#include "LibCore.h"

#include "platform/textutil.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace qelcomm {

// The CNC library fills the caller's entries directly: the layouts are the same.
static_assert(sizeof(McdFileEntry) == sizeof(nox::McdFileEntry));
static_assert(offsetof(McdFileEntry, Minute) == offsetof(nox::McdFileEntry, Minute));
static_assert(offsetof(McdFileEntry, Year) == offsetof(nox::McdFileEntry, Year));
static_assert(offsetof(McdFileEntry, Extra) == offsetof(nox::McdFileEntry, Extra));
static_assert(offsetof(McdFileEntry, Name) == offsetof(nox::McdFileEntry, Name));
static_assert(sizeof(McdFileEntry::Name) == sizeof(nox::McdFileEntry::Name));

namespace {

const WorkerSpec kUploadMcdSpec{"UploadMcdFile", 46, "UploadMcd_Func", 605};
const WorkerSpec kDownloadMcdSpec{"DownloadMcdFile", 47, "DownloadMcdFile_Func", 604};

constexpr std::size_t kPcFileMax = 259;
constexpr std::size_t kCardNameMax = kUpperNameMax;  // 241 bytes

// A card that is not ready yet (13) is waited for at the start of a transfer.
constexpr int32_t kNotReady = 13;
constexpr int kNotReadyRepeats = 60;
constexpr std::chrono::milliseconds kNotReadyWait{1000};
// A busy card during a download is asked again every millisecond, up to 65536 times in a
// row; the caller's retry values play no part.
constexpr BusyRule kCardBusy{65536, 1};
// A card whose write has not yet been let go (-1) is asked again this often before a
// clean-up gives up.
constexpr int kCardBusyRepeats = 10;
constexpr std::chrono::milliseconds kCardBusyWait{100};

// Entry of a transfer: its name and code, the PC file and the card name as the record's
// names. 0 when a name could not be stored.
int enterTransfer(CErr& err, const char* name, int32_t code, const char* pcFile,
                  const char* cardName) {
    err.SetSlot(Layer::CLibCore, name, code);
    if (err.SetPcName(pcFile) < 0) return 0;
    return err.SetCncName(cardName) >= 0 ? 1 : 0;
}

// A card download's job arguments: the retry fields of its option as a retry record, and
// Overwrite behind it; the worker reads the option back from them.
enum DownloadMcdArg : std::size_t { kDnOverwrite = kRetryNumbers };

CJobArgument downloadMcdJobArgs(int16_t type, const char* pcFile, const char* cardName,
                                const McdWriteOption& option) {
    CJobArgument args =
        TransferJobArgs(type, pcFile, cardName, RetryInfo{option.Retries, option.WaitMs});
    args.Numbers[kDnOverwrite] = option.Overwrite;
    return args;
}

McdWriteOption downloadMcdOptionOf(const CJobArgument& arg) {
    const RetryInfo retry = RetryOf(arg);
    return McdWriteOption{retry.Retries, retry.WaitMs, arg.Numbers[kDnOverwrite]};
}

// The argument checks the two transfers share; 1 when they pass, else 0 with kind 3.
int checkTransferArgs(CErr& err, int16_t type, const char* pcFile, const char* cardName,
                      const void* options) {
    if (!pcFile || !options) {
        err.SetLibError(Layer::CLibCore, -3);
        return 0;
    }
    if (std::strlen(pcFile) > kPcFileMax) {
        err.SetLibError(Layer::CLibCore, -8);
        return 0;
    }
    // Only a program's name is refused when too long; other names are cut.
    if (cardName && type == 0 && std::strlen(cardName) > kCardNameMax) {
        err.SetLibError(Layer::CLibCore, -4);
        return 0;
    }
    return 1;
}

// The card name the CNC library gets: at most 241 bytes, cut at a character boundary.
std::optional<std::string> cardNameOf(const char* name) {
    if (!name) return std::nullopt;
    return qel::text::utf8Cut(name, kCardNameMax);
}

// Starts a card transfer. A card that answers "not ready" is asked again, a second later,
// up to 60 times; a cancel is looked for before each repetition, so a job never outlives
// the wait of Terminate.
LoopOutcome startWhenReady(LoopRun& run, const std::function<LoopOutcome()>& start) {
    for (int repeats = 0;; ++repeats) {
        const LoopOutcome outcome = start();
        if (outcome != LoopOutcome::Failed) return outcome;
        if (run.Err.ErrKind != kErrCncLib || run.Err.MainCode != kNotReady ||
            repeats >= kNotReadyRepeats)
            return LoopOutcome::Failed;
        ClearTransferError(run.Err);
        std::this_thread::sleep_for(kNotReadyWait);
        if (!LoopGoesOn(run)) return LoopOutcome::Failed;
    }
}

// Whether the card holds a file of that name: 1 yes, 0 no, -1 cannot be told.
int cardFileState(CCnc& cnc, const char* name) {
    uint8_t found = 0;
    if (cnc.ChkMcdFile(name, &found, nullptr)) return 1;
    return cnc.LastRc == 0 ? 0 : -1;
}

// Deletes a card file over an adapter's connection; true when none of that name is left.
// A card still busy with the write of a link just lost is asked again for a while.
bool deleteCardFile(CCnc& cnc, const char* name) {
    for (int attempt = 0;; ++attempt) {
        CErr scratch;  // what the clean-up meets stays out of the transfer's record
        if (cnc.DelMcdFile(name, &scratch)) return true;
        if (scratch.ErrKind == kErrCncLib && scratch.MainCode == -1 && attempt < kCardBusyRepeats) {
            std::this_thread::sleep_for(kCardBusyWait);
            continue;
        }
        return cardFileState(cnc, name) == 0;
    }
}

// Removes what a failed download wrote of a card file: over the download's own connection,
// or, when that link is gone (the library then fails each call at once), over a new one.
// True when no such file remains.
bool removePartialCardFile(LoopRun& run, const char* name, const CncConnRecord* reconnect) {
    if (deleteCardFile(run.Cnc, name)) return true;
    if (!reconnect) return false;
    CCnc fresh;
    CErr scratch;
    const bool connected = CLibCore::ConnectCnc(fresh, *reconnect, &scratch) == 0;
    const bool removed = connected && deleteCardFile(fresh, name);
    fresh.Disconnect(nullptr);
    return removed;
}

}  // namespace

// ---- the loops ----

int CLibCore::UploadMcdLoop(int16_t type, const char* pcFile, const char* cardName,
                            const UploadRetryInfo* retry, CCnc& cnc, bool job, int32_t jobId,
                            CErr& err) {
    LoopRun run{*this, cnc, err, job, jobId};
    const std::optional<std::string> name = cardNameOf(cardName);
    UploadCalls calls;
    calls.BlockSize = 2900;
    calls.ExceptionSite = 583;
    // A folder at the PC path counts as no file: the exclusive creation then fails.
    calls.RefuseFolder = false;
    // No directory is read: the progress total is 0.
    calls.Start = [&](LoopRun& r) {
        return startWhenReady(r, [&] {
                   return r.Cnc.FileReadStart(type, name ? name->c_str() : nullptr, &r.Err)
                              ? LoopOutcome::Done
                              : LoopOutcome::Failed;
               }) == LoopOutcome::Done;
    };
    calls.Block = [](LoopRun& r, int32_t* length, char* data) {
        return r.Cnc.FileRead(length, data, &r.Err);
    };
    calls.End = [](LoopRun& r, CErr* e) { return r.Cnc.FileReadEnd(e); };
    return RunUploadLoop(run, calls, type, pcFile, retry) == LoopOutcome::Done ? 1 : 0;
}

int CLibCore::DownloadMcdLoop(int16_t type, const char* pcFile, const char* cardName,
                              const McdWriteOption* option, CCnc& cnc, bool job, int32_t jobId,
                              CErr& err, const CncConnRecord* reconnect) {
    LoopRun run{*this, cnc, err, job, jobId};
    const std::optional<std::string> name = cardNameOf(cardName);
    const char* const cncName = name ? name->c_str() : nullptr;
    const bool overwrite = option && option->Overwrite == 1;
    DownloadCalls calls;
    calls.BlockSize = 2900;
    calls.ExceptionSite = 565;
    calls.Start = [&](LoopRun& r) {
        return startWhenReady(r, [&] {
            if (overwrite)
                return r.Cnc.FileWriteStart(type, cncName, &r.Err) ? LoopOutcome::Done
                                                                   : LoopOutcome::Failed;
            switch (r.Cnc.FileWriteStartCheck(type, cncName, &r.Err)) {
            case 0: return LoopOutcome::Done;
            case 1: return LoopOutcome::Exists;
            default: return LoopOutcome::Failed;
            }
        });
    };
    calls.Block = [](LoopRun& r, int32_t* length, const char* data) {
        return r.Cnc.FileWrite(length, data, &r.Err);
    };
    calls.End = [](LoopRun& r, CErr* e) { return r.Cnc.FileWriteEnd(e); };
    // No partial file stays on the card; but only a write this job started is undone: a
    // refused start leaves the card's file of that name alone. A clean-up that cannot be
    // done is what the job reports.
    if (cncName) {
        calls.AfterStartedFailure = [cncName, reconnect](LoopRun& r) {
            if (removePartialCardFile(r, cncName, reconnect)) return;
            if (r.Err.SetCncName(cncName) >= 0) r.Err.SetLibError(Layer::CLibCore, -15);
        };
    }
    switch (RunDownloadLoop(run, calls, type, pcFile, kCardBusy)) {
    case LoopOutcome::Done: return kMcdWritten;
    case LoopOutcome::Exists: return kMcdExists;
    case LoopOutcome::Failed: break;
    }
    return kMcdFailed;
}

// ---- the workers ----

int32_t UploadMcd_Func(WorkerContext& ctx) {
    const UploadRetryInfo retry = UploadRetryOf(ctx.Arg);
    return ctx.Core.UploadMcdLoop(ctx.Arg.Option, ctx.Arg.Text2.Get(), ctx.Arg.Text3.Get(),
                                  &retry, ctx.Cnc, true, ctx.JobId, ctx.Err)
               ? kJobDone
               : kJobFailed;
}

int32_t DownloadMcdFile_Func(WorkerContext& ctx) {
    const McdWriteOption option = downloadMcdOptionOf(ctx.Arg);
    const CncConnRecord reconnect = ConnRecordOf(ctx.Arg);
    switch (ctx.Core.DownloadMcdLoop(ctx.Arg.Option, ctx.Arg.Text2.Get(), ctx.Arg.Text3.Get(),
                                     &option, ctx.Cnc, true, ctx.JobId, ctx.Err, &reconnect)) {
    case CLibCore::kMcdWritten: return kJobDone;
    case CLibCore::kMcdExists: return kJobNoResult;
    default: return kJobFailed;
    }
}

// ---- the engine side of the exports ----

int32_t CLibCore::CheckMcdInsertInfo(const CncConnRecord& rec) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdMcdInsertInfo(&err_);
    });
}

int32_t CLibCore::GetMcdFileInfo(const CncConnRecord& rec, McdFileEntry* entries,
                                 int32_t pageIndex) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        // The queries record nothing in the CLibCore slot: the check is the export's own.
        if (!entries) {
            err_.SetLibError(Layer::User, -3);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->RdMcdFInfo(reinterpret_cast<nox::McdFileEntry*>(entries), 0, pageIndex, &err_);
    });
}

int32_t CLibCore::CheckMcdFileName(const CncConnRecord& rec, const char* cardName,
                                   uint8_t* found) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!cardName || !found) {
            err_.SetLibError(Layer::User, -3);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->ChkMcdFile(cardName, found, &err_);
    });
}

int32_t CLibCore::DeleteMcdFile(const CncConnRecord& rec, const char* cardName) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DeleteMcdFile", 146);
        if (err_.SetCncName(cardName) < 0) return 0;
        if (!cardName) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        if (std::strlen(cardName) > kCardNameMax) {
            err_.SetLibError(Layer::CLibCore, -4);
            return 0;
        }
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return cnc_->DelMcdFile(cardName, &err_);
    });
}

int32_t CLibCore::UploadMcdFile(const CncConnRecord& rec, int16_t type, const char* pcFile,
                                const char* cardName, const UploadRetryInfo* retry) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "UploadMcdFile", 144, pcFile, cardName)) return 0;
        if (!checkTransferArgs(err_, type, pcFile, cardName, retry)) return 0;
        return StartAsyncJob(rec, TransferJobArgs(type, pcFile, cardName, *retry), kUploadMcdSpec,
                             UploadMcd_Func);
    });
}

int32_t CLibCore::DownloadMcdFile(const CncConnRecord& rec, int16_t type, const char* pcFile,
                                  const char* cardName, const McdWriteOption* option) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterTransfer(err_, "DownloadMcdFile", 145, pcFile, cardName)) return 0;
        if (!checkTransferArgs(err_, type, pcFile, cardName, option)) return 0;
        if (option->Overwrite != 0 && option->Overwrite != 1) {
            err_.SetLibError(Layer::CLibCore, -12);
            return 0;
        }
        return StartAsyncJob(rec, downloadMcdJobArgs(type, pcFile, cardName, *option),
                             kDownloadMcdSpec, DownloadMcdFile_Func);
    });
}

}  // namespace qelcomm
