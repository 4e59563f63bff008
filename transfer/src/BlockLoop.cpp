#include "qelcomm/BlockLoop.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <vector>

namespace qelcomm {
namespace {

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

std::string BackupFolderOf(const std::string& pcFile) {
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

    // Nothing here records: the error of the failure stands.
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
                            sendLength = pending;
                            continue;
                        }
                        sendFailed = true;
                        break;
                    }
                    accepted = static_cast<std::size_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(sendLength)));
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
    } catch (const RecordedError&) {
        return fail();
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
    bool fileCreated = false;
    bool backupMade = false;
    std::string backup;

    // Puts the PC side back as it was; records nothing.
    auto cleanUp = [&]() noexcept {
        try {
            if (calls.End) calls.End(run, nullptr);
        } catch (...) {
        }
        CLibCore::WinCloseHandle(file, 302, nullptr);
        file = kInvalidHandle;
        if (fileCreated) CLibCore::WinDeleteFile(pcFile, nullptr);
        // Never over a file someone else has put there meanwhile: the backup then stays
        // under its own name.
        if (backupMade) CLibCore::WinMoveFile(backup.c_str(), pcFile, nullptr);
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
        if (kind == 2 && calls.RefuseFolder) {
            err.SetLibError(Layer::CLibCore, -5, kErrAsync);
            return LoopOutcome::Failed;
        }
        if (kind == 1) {
            if ((options & 1) == 0) {
                err.SetLibError(Layer::CLibCore, -12, kErrAsync);
                return LoopOutcome::Failed;
            }
            // The backup is a rename in the file's own folder (so on its own file system),
            // onto a placeholder made exclusively: no name is predicted or taken from another.
            const std::string folder = BackupFolderOf(pcFile);
            if (!CLibCore::MakeTempName(folder.c_str(), backup, &err)) return LoopOutcome::Failed;
            if (!CLibCore::WinMoveFileOnto(pcFile, backup.c_str(), &err)) {
                if (!backup.empty()) CLibCore::WinDeleteFile(backup.c_str(), nullptr);
                err.CheckException();
                return LoopOutcome::Failed;
            }
            backupMade = true;
        }

        file = CLibCore::WinCreateFile(pcFile, O_WRONLY | O_CREAT | O_EXCL, 301, &err);
        if (file == kInvalidHandle) return fail();
        fileCreated = true;
        if (!LoopGoesOn(run)) return fail();

        const bool progress = type == 0 && run.InJob;
        int32_t total = 0;
        if (type == 0 && calls.Total && !calls.Total(run, total)) return fail();
        if (progress && calls.ProgressStartsAtTotal && !reportStart(run, total)) return fail();

        if (!calls.Start(run)) return fail();

        const std::size_t size = std::max<std::size_t>(calls.BlockSize, 1);
        std::vector<char> buffer(size);
        char* const buf = buffer.data();
        bool endsWithPercent = false;
        int32_t retries = 0;
        for (;;) {
            if (!LoopGoesOn(run)) return fail();
            int32_t length = static_cast<int32_t>(size);
            if (calls.Block(run, &length, buf)) {
                const auto got = static_cast<uint32_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(size)));
                endsWithPercent = got > 0 && buf[got - 1] == '%';
                retries = 0;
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
                continue;
            }
            return fail();
        }

        ClearTransferError(err);
        if (!LoopGoesOn(run)) return fail();
        if (!calls.End(run, &err)) return fail();
        const FileHandle h = file;
        file = kInvalidHandle;
        if (!CLibCore::WinCloseHandle(h, 302, &err)) return fail();
        if (backupMade) CLibCore::WinDeleteFile(backup.c_str(), nullptr);
        return LoopOutcome::Done;
    } catch (const RecordedError&) {
        return fail();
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
