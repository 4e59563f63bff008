#pragma once
// The one download loop and the one upload loop behind every file transfer of the library.
// A family's loop is an instance of these: its block size, its start, block and end calls of
// the adapter, and where its progress starts. The rules they share live here once: the
// leading-character drop and the cut at the first "%" of a download, the "%" added to a
// file without one, partial acceptance, the busy retry, the stall limit, the cancel checks,
// the progress reports, and an upload's file written beside its target.
//
// A loop runs on one thread with one adapter and one record: the caller's (a synchronous
// export) or the worker's own (a job). In a job it touches shared state only through the
// job table.
#include "LibCore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qelcomm {

// Who runs a loop: the engine (for the job table), the connected adapter, the record every
// failure goes to, and the job (InJob false: no cancel checks, no progress).
struct LoopRun {
    CLibCore& Core;
    CCnc& Cnc;
    CErr& Err;
    bool InJob = false;
    int32_t JobId = 0;
};

// The busy rule of a block call that the CNC answers with code 10: Retries > 0 allows that
// many repetitions in a row (the count restarts after every block that succeeds), 0 without
// limit, < 0 none. Each repetition waits WaitMs first; the wait is not interrupted.
struct BusyRule {
    int32_t Retries = -1;
    int32_t WaitMs = 0;
};

enum class LoopOutcome {
    Done,    // transferred and ended
    Exists,  // the start found the target present and nothing was written (no error)
    Failed,  // the error is in the run's record
};

// Clears the record's kind, codes and message before a repetition of a refused call.
void ClearTransferError(CErr& err);

// In a job: 1 when the job may go on, 0 when it was cancelled (100/-1 recorded). Outside a
// job always 1. For start calls that wait and repeat.
int LoopGoesOn(LoopRun& run);

// Sends a PC file to the CNC.
//   - Type 0 measures the file first (its exact path; a size beyond 32 bits counts as
//     INT32_MAX) and, in a job, reports each read pass (total, bytes read); a pass of 0
//     bytes is not reported.
//   - The file is opened only if it is a regular file (301, EINVAL otherwise).
//   - The data sent is a line feed, the file from its first byte that is not "%", blank,
//     control or DEL (judged on the low seven bits, in the first read only), up to and
//     including the first "%" after it; a "%" is sent after the last byte of a file
//     without one.
//   - A block the CNC takes nothing of is offered again after a short pause; once nothing
//     has moved for the connection's time-out (10 s without one) the transfer fails as a
//     call whose answer never came: kind 1, -16, time-out stage. A busy answer keeps its
//     own rule.
//   - The CNC's end call is made after a failure too (without a record, so the first
//     error stands).
struct DownloadCalls {
    std::size_t BlockSize = 1024;
    int32_t ExceptionSite = 570;          // CurFuncCode of an unexpected exception
    bool ProgressStartsAtMeasure = false;  // report (size, 0) right after measuring
    // Starts the CNC side: Done (started), Exists or Failed (recorded).
    std::function<LoopOutcome(LoopRun&)> Start;
    // Offers *length bytes; on success *length holds the bytes the CNC took.
    std::function<int(LoopRun&, int32_t* length, const char* data)> Block;
    // Ends the CNC side; err is null in the clean-up of a failure.
    std::function<int(LoopRun&, CErr* err)> End;
    // Optional: runs in the clean-up of a failure that came after a successful start. It
    // replaces the record only when the clean-up itself fails.
    std::function<void(LoopRun&)> AfterStartedFailure;
};
LoopOutcome RunDownloadLoop(LoopRun& run, const DownloadCalls& calls, int16_t type,
                            const char* pcFile, const BusyRule& busy);

// Receives CNC data into a PC file.
//   - A folder at the path fails with 100/-5 (RefuseFolder; else as a file that cannot be
//     made, 301), an existing file with 100/-12 unless bit 0 of options allows replacing it.
//   - The data goes into a transfer file beside the target (CreateTransferTemp, 301), which
//     is flushed and renamed onto the target (313; replacing it only with bit 0) once the
//     CNC's side has ended. Any failure deletes the transfer file: the target is never cut
//     or lost, also when the process dies. Transfer files of dead uploads in the folder are
//     removed first.
//   - Blocks are written as they come; the CNC's end answer (-2) ends the transfer when
//     the last block ended with "%", and fails it otherwise. A block that would take the
//     data beyond the limit is not written: kind 3, -14. Blocks of nothing follow the stall
//     rule of the download.
//   - Type 0 in a job reports each block (total, block bytes); a block of 0 bytes is not
//     reported.
struct UploadCalls {
    std::size_t BlockSize = 1024;
    int32_t ExceptionSite = 568;
    bool RefuseFolder = true;
    bool ProgressStartsAtTotal = false;  // report (total, 0) before the start
    // Type 0 only, after the cancel check that follows the creation: the progress total.
    // Empty: 0. Returns 0 with the error recorded.
    std::function<int(LoopRun&, int32_t& total)> Total;
    // Optional: the most bytes the CNC can hold of this data (asked after Total; it records
    // nothing). Empty: the 32-bit progress bound, which also caps any answer.
    std::function<int64_t(LoopRun&)> Limit;
    std::function<int(LoopRun&)> Start;
    // Asks for at most *length bytes; on success *length holds the bytes received.
    std::function<int(LoopRun&, int32_t* length, char* data)> Block;
    std::function<int(LoopRun&, CErr* err)> End;
};
LoopOutcome RunUploadLoop(LoopRun& run, const UploadCalls& calls, int16_t type,
                          const char* pcFile, int32_t options, const BusyRule& busy);
// The same with the caller's retry record; none means options 0 and no busy retry.
LoopOutcome RunUploadLoop(LoopRun& run, const UploadCalls& calls, int16_t type,
                          const char* pcFile, const UploadRetryInfo* retry);

// The folder of an upload's transfer file: the part of the path before its last "/" ("/"
// for a file in the root, "" - the current folder - for a name without "/").
std::string TransferFolderOf(const std::string& pcFile);

}  // namespace qelcomm
