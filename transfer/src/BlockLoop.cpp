#include "BlockLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qelcomm {
namespace {

// The CNC library's time-out of a connection made without one.
constexpr int64_t kDefaultStallSeconds = 10;

bool isBusy(const CErr& err) { return err.ErrKind == kErrCncLib && err.MainCode == 10; }

// Counts a repetition; true while the rule allows it.
bool retryAllowed(const BusyRule& rule, int32_t& count) {
    if (rule.Retries < 0) return false;
    if (rule.Retries == 0) return true;
    ++count;
    return count <= rule.Retries;
}

void waitBeforeRetry(const BusyRule& rule) {
    if (rule.WaitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule.WaitMs));
}

// The progress counts are 32-bit.
int32_t progressTotal(int64_t bytes) {
    return bytes > INT32_MAX ? INT32_MAX : bytes < 0 ? 0 : static_cast<int32_t>(bytes);
}

// Adds a pass or block to the job's progress. Nothing is reported for 0 bytes: the table
// takes an added count of 0 as the start of a file and would reset what was counted.
int reportAdded(LoopRun& run, int32_t total, uint32_t added, CErr* err) {
    if (added == 0) return 1;
    return run.Core.Jobs().SetFileTransSize(run.JobId, total, static_cast<int32_t>(added), err);
}

int reportStart(LoopRun& run, int32_t total) {
    return run.Core.Jobs().SetFileTransSize(run.JobId, total, 0, &run.Err);
}

// How long a transfer may go without a byte moving: the connection's time-out, or the CNC
// library's own when the connection has none.
std::chrono::milliseconds stallLimitOf(const CCnc& cnc) {
    const int64_t seconds = cnc.TimeOut > 0 ? cnc.TimeOut : kDefaultStallSeconds;
    return std::chrono::milliseconds(seconds * 1000);
}

// A block call the CNC answered with nothing moved is asked again after this pause.
constexpr std::chrono::milliseconds kNothingMovedPause{10};

// The CNC has moved nothing for the stall limit: the failure a call gets whose answer never
// comes in time (kind 1, -16, the time-out stage), on the block call.
void recordStalled(CErr& err) {
    err.ErrKind = kErrCncLib;
    err.FuncCode = err.SlotCode(Layer::Noxapi2);
    err.MainCode = -16;
    err.LibCode = nox::NOX_STAGE_TIMEOUT;
    err.SubCode = ETIMEDOUT;
    err.Compose();
}

// Watches a transfer for blocks that move nothing.
class StallWatch {
public:
    explicit StallWatch(LoopRun& run) : run_(run), limit_(stallLimitOf(run.Cnc)), last_(run.Core.Now()) {}
    // Bytes moved (or a busy answer, which has its own rule): the watch starts again.
    void moved() { last_ = run_.Core.Now(); }
    // Nothing moved: false with the time-out recorded once the limit has passed, else true
    // after a short pause.
    bool nothingMoved() {
        if (run_.Core.Now() - last_ >= limit_) {
            recordStalled(run_.Err);
            return false;
        }
        std::this_thread::sleep_for(kNothingMovedPause);
        return true;
    }

private:
    LoopRun& run_;
    const std::chrono::milliseconds limit_;
    CLibCore::Clock::time_point last_;
};

// Leading characters of a file that the CNC must not see: "%", blank, control, DEL, judged
// on the low seven bits (parity-coded files carry the eighth).
bool leadingFiller(unsigned char b) {
    const unsigned c = b & 0x7Fu;
    return c == '%' || c < 0x21 || c == 0x7F;
}

}  // namespace

void ClearTransferError(CErr& err) {
    err.ErrKind = 0;
    err.FuncCode = err.MainCode = err.LibCode = err.SubCode = 0;
    err.Message.clear();
}

int LoopGoesOn(LoopRun& run) { return !run.InJob || run.Core.CheckCancel(run.JobId, &run.Err); }

std::string TransferFolderOf(const std::string& pcFile) {
    const std::size_t slash = pcFile.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return pcFile.substr(0, slash);
}

// ---- download ----

LoopOutcome RunDownloadLoop(LoopRun& run, const DownloadCalls& calls, int16_t type,
                            const char* pcFile, const BusyRule& busy) {
    CErr& err = run.Err;
    FileHandle file = kInvalidHandle;
    bool started = false;

    // Nothing here records (only a clean-up that cannot be done replaces the record): the
    // error of the failure stands.
    auto cleanUp = [&]() noexcept {
        try {
            if (calls.End) calls.End(run, nullptr);
        } catch (...) {
        }
        CLibCore::WinCloseHandle(file, 302, nullptr);
        file = kInvalidHandle;
        try {
            if (started && calls.AfterStartedFailure) calls.AfterStartedFailure(run);
        } catch (...) {
        }
    };
    auto fail = [&]() {
        cleanUp();
        err.CheckException();
        return LoopOutcome::Failed;
    };

    try {
        err.DataType = type;
        const std::size_t size = std::max<std::size_t>(calls.BlockSize, 2);
        const bool progress = type == 0 && run.InJob;

        int32_t total = 0;
        if (type == 0) {
            int64_t bytes = 0;
            if (!CLibCore::WinGetFileSize(pcFile, &bytes, &err)) return fail();
            total = progressTotal(bytes);
            if (progress && calls.ProgressStartsAtMeasure && !reportStart(run, total)) return fail();
        }

        file = CLibCore::WinOpenRegularFile(pcFile, 301, &err);
        if (file == kInvalidHandle) return fail();
        if (!LoopGoesOn(run)) return fail();

        switch (calls.Start(run)) {
        case LoopOutcome::Done:
            started = true;
            break;
        case LoopOutcome::Exists:
            // Nothing written: end the CNC side and leave without an error.
            if (calls.End) calls.End(run, nullptr);
            CLibCore::WinCloseHandle(file, 302, nullptr);
            file = kInvalidHandle;
            return LoopOutcome::Exists;
        case LoopOutcome::Failed:
            return fail();
        }

        std::vector<char> buffer(size);
        char* const buf = buffer.data();
        std::size_t pending = 0;     // bytes at the start of the buffer still to be sent
        std::size_t readSize = size; // what the next read may add behind them
        bool firstDone = false, endOfFile = false, endMark = false, finished = false;
        int32_t retries = 0;
        StallWatch stall(run);

        while (!finished) {
            // Read pass.
            uint32_t got = 0;
            std::size_t newFrom = pending;
            if (!firstDone) {
                buf[0] = '\n';
                if (!CLibCore::WinReadFile(file, buf + 1, static_cast<uint32_t>(size - 1), &got, 303, &err))
                    return fail();
                std::size_t skip = 0;
                while (skip < got && leadingFiller(static_cast<unsigned char>(buf[1 + skip]))) ++skip;
                std::memmove(buf + 1, buf + 1 + skip, got - skip);
                pending = 1 + (got - skip);
                newFrom = 1;
                firstDone = true;
            } else {
                if (!CLibCore::WinReadFile(file, buf + pending, static_cast<uint32_t>(readSize), &got, 303, &err))
                    return fail();
                pending += got;
            }
            if (got == 0) endOfFile = true;

            // The first "%" of the new bytes ends what is sent.
            if (const void* mark = std::memchr(buf + newFrom, '%', pending - newFrom)) {
                endMark = true;
                pending = static_cast<std::size_t>(static_cast<const char*>(mark) - buf) + 1;
            }

            // Send loop.
            bool sendFailed = false;
            std::size_t sendLength = pending;
            for (;;) {
                if (!LoopGoesOn(run)) {
                    sendFailed = true;
                    break;
                }
                std::size_t accepted = 0;
                if (!(endOfFile && sendLength == 0)) {
                    int32_t length = static_cast<int32_t>(sendLength);
                    if (!calls.Block(run, &length, buf)) {
                        if (isBusy(err) && retryAllowed(busy, retries)) {
                            ClearTransferError(err);
                            waitBeforeRetry(busy);
                            stall.moved();
                            sendLength = pending;
                            continue;
                        }
                        sendFailed = true;
                        break;
                    }
                    accepted = static_cast<std::size_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(sendLength)));
                    if (accepted > 0) {
                        stall.moved();
                    } else if (!stall.nothingMoved()) {
                        sendFailed = true;
                        break;
                    }
                }
                retries = 0;
                pending -= accepted;
                if (pending == 0) {
                    if (endMark) {
                        finished = true;
                        break;
                    }
                    if (endOfFile) {
                        // The file had no end mark: the CNC gets one of ours.
                        buf[0] = '%';
                        endMark = true;
                        pending = sendLength = 1;
                        continue;
                    }
                    readSize = size;
                    break;
                }
                std::memmove(buf, buf + accepted, pending);
                // The next read adds as many bytes as the CNC took, behind the rest. A block
                // the CNC took nothing of is offered again: a read of 0 bytes would pass for
                // the end of the file.
                if (!endMark && !endOfFile && accepted > 0) {
                    readSize = accepted;
                    break;
                }
                sendLength = pending;
            }

            // Progress of this pass: the bytes read, dropped leading ones included.
            if (progress && !reportAdded(run, total, got, sendFailed ? nullptr : &err) && !sendFailed)
                return fail();
            if (sendFailed) return fail();
        }

        if (!LoopGoesOn(run)) return fail();  // a cancel now fails although all was sent
        if (!calls.End(run, &err)) return fail();
        const FileHandle h = file;
        file = kInvalidHandle;
        if (!CLibCore::WinCloseHandle(h, 302, &err)) return fail();
        return LoopOutcome::Done;
    } catch (...) {
        cleanUp();
        err.SetUnknownException(calls.ExceptionSite);
        err.CheckException();
        return LoopOutcome::Failed;
    }
}

// ---- upload ----

LoopOutcome RunUploadLoop(LoopRun& run, const UploadCalls& calls, int16_t type,
                          const char* pcFile, int32_t options, const BusyRule& busy) {
    CErr& err = run.Err;
    FileHandle file = kInvalidHandle;
    qel::tempfiles::Pending temp;

    // The target is never touched before the transfer is complete: a failure only takes the
    // file beside it away. Records nothing.
    auto cleanUp = [&]() noexcept {
        try {
            if (calls.End) calls.End(run, nullptr);
        } catch (...) {
        }
        temp.discard();
        file = kInvalidHandle;
    };
    auto fail = [&]() {
        cleanUp();
        err.CheckException();
        return LoopOutcome::Failed;
    };

    try {
        err.DataType = type;

        int16_t kind = 0;
        if (!CLibCore::GetPathKind(pcFile, &kind, &err)) return LoopOutcome::Failed;
        if (kind == 2) {
            if (calls.RefuseFolder) {
                err.SetLibError(Layer::CLibCore, -5, kErrAsync);
                return LoopOutcome::Failed;
            }
            // A folder counts as no file: the new file cannot be made under its name.
            err.SetSlot(Layer::WinAPI, "CreateFile", 301);
            err.SetSystemError(EEXIST);
            return fail();
        }
        const bool mayReplace = (options & 1) != 0;
        if (kind == 1 && !mayReplace) {
            err.SetLibError(Layer::CLibCore, -12, kErrAsync);
            return LoopOutcome::Failed;
        }
        struct stat st {};
        if (kind == 0 && ::lstat(pcFile, &st) == 0) {
            // A link that leads nowhere: never followed, and the new file cannot take its name.
            err.SetSlot(Layer::WinAPI, "CreateFile", 301);
            err.SetSystemError(EEXIST);
            return fail();
        }

        // The data goes into a file of its own beside the target (so on its file system),
        // which takes the target's name only once it is complete. What a dead upload left
        // there goes first.
        const std::string folder = TransferFolderOf(pcFile);
        CLibCore::RemoveStaleTransferTemps(folder);
        file = CLibCore::CreateTransferTemp(folder, temp, &err);
        if (file == kInvalidHandle) return fail();
        if (!LoopGoesOn(run)) return fail();

        const bool progress = type == 0 && run.InJob;
        int32_t total = 0;
        if (type == 0 && calls.Total && !calls.Total(run, total)) return fail();
        if (progress && calls.ProgressStartsAtTotal && !reportStart(run, total)) return fail();
        // Never more than the CNC's memory holds, nor than the 32-bit progress counts.
        int64_t limit = calls.Limit ? calls.Limit(run) : INT32_MAX;
        limit = std::clamp<int64_t>(limit, 0, INT32_MAX);

        if (!calls.Start(run)) return fail();

        const std::size_t size = std::max<std::size_t>(calls.BlockSize, 1);
        std::vector<char> buffer(size);
        char* const buf = buffer.data();
        bool endsWithPercent = false;
        int32_t retries = 0;
        int64_t received = 0;
        StallWatch stall(run);
        for (;;) {
            if (!LoopGoesOn(run)) return fail();
            int32_t length = static_cast<int32_t>(size);
            if (calls.Block(run, &length, buf)) {
                const auto got = static_cast<uint32_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(size)));
                endsWithPercent = got > 0 && buf[got - 1] == '%';
                retries = 0;
                if (got == 0) {
                    if (!stall.nothingMoved()) return fail();
                    continue;
                }
                stall.moved();
                if (received + got > limit) {
                    err.SetLibError(Layer::CLibCore, -14);
                    return fail();
                }
                received += got;
                if (!CLibCore::WinWriteFile(file, buf, got, 304, &err)) return fail();
                if (progress && !reportAdded(run, total, got, &err)) return fail();
                continue;
            }
            if (err.ErrKind != kErrCncLib) return fail();
            if (err.MainCode == -2) {
                if (endsWithPercent) break;  // the CNC has sent everything
                return fail();
            }
            if (err.MainCode == 10 && retryAllowed(busy, retries)) {
                ClearTransferError(err);
                waitBeforeRetry(busy);
                stall.moved();
                continue;
            }
            return fail();
        }

        ClearTransferError(err);
        if (!LoopGoesOn(run)) return fail();
        if (!calls.End(run, &err)) return fail();
        file = kInvalidHandle;
        if (!CLibCore::CommitTransferTemp(temp, pcFile, mayReplace, &err)) return fail();
        return LoopOutcome::Done;
    } catch (...) {
        cleanUp();
        err.SetUnknownException(calls.ExceptionSite);
        err.CheckException();
        return LoopOutcome::Failed;
    }
}

LoopOutcome RunUploadLoop(LoopRun& run, const UploadCalls& calls, int16_t type,
                          const char* pcFile, const UploadRetryInfo* retry) {
    BusyRule busy;
    int32_t options = 0;
    if (retry) {
        busy = BusyRule{retry->Retries, retry->WaitMs};
        options = retry->Options;
    }
    return RunUploadLoop(run, calls, type, pcFile, options, busy);
}

}  // namespace qelcomm
