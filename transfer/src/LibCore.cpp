/*
 * Runs short exports on the calling thread and long jobs on worker threads. StartAsyncJob reserves
 * an id, stores the arguments, launches a worker behind a closed gate, registers its token and
 * only then opens the gate. runWorker finds its id by that token, connects, runs the given loop
 * and stores the outcome. The caller's side keeps the workers in threads_ and their wait times in
 * waits_, and follows or ends jobs through SetCancel, GetFileTransResult, FreeID and Terminate.
 * Both sides share jobs_; a worker has an error record and adapter of its own, so err_ and cnc_
 * stay with the caller.
 */
#include "LibCore.h"

#include "platform/textutil.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

namespace qelcomm {
namespace {

// Worker tokens are never reused, unlike thread ids.
std::atomic<uint64_t> gNextToken{1};

// Clears what a cleared record has no more: kind, codes and message.
void clearError(CErr& err) {
    err.ErrKind = 0;
    err.FuncCode = err.MainCode = err.LibCode = err.SubCode = 0;
    err.Message.clear();
}

}  // namespace

CLibCore gLibCore;

CncConnRecord MakeConnRecord(const CncConnInfo& info) {
    CncConnRecord rec;
    rec.NodeName = info.NodeName;
    rec.TcpPortNo = info.TcpPortNo;
    rec.TimeOut = info.TimeOut;
    rec.Handle = 0;
    rec.PathNo = info.PathNo;
    return rec;
}

CncConnRecord ConnRecordOf(const CJobArgument& arg) {
    CncConnRecord rec;
    rec.NodeName = arg.NodeName.Get();
    rec.TcpPortNo = arg.TcpPortNo;
    rec.TimeOut = arg.TimeOut;
    rec.Handle = 0;
    rec.PathNo = arg.PathNo;
    return rec;
}

namespace {
// Places in CJobArgument::Numbers. TransferJobArgs writes them and RetryOf and UploadRetryOf read
// them back in the worker, so both sides must keep to the same places.
enum RetryNumber : std::size_t { kRetryOptions = 0, kRetryCount = 1, kRetryWait = 2 };

CJobArgument transferTexts(int16_t type, const char* pcFile, const char* cncName) {
    CJobArgument args;
    args.Option = type;
    // Text4 stays not given, so BeginWorker passes null as the output file name of such a job.
    args.Text2.Set(pcFile);
    args.Text3.Set(cncName);
    return args;
}
}  // namespace

CJobArgument TransferJobArgs(int16_t type, const char* pcFile, const char* cncName,
                             const RetryInfo& retry) {
    // Both kinds of retry settings share one layout: 3 retries with a wait of 500 are stored as 0,
    // 3 and 500, and RetryOf reads only the last two.
    return TransferJobArgs(type, pcFile, cncName, UploadRetryInfo{0, retry.Retries, retry.WaitMs});
}

CJobArgument TransferJobArgs(int16_t type, const char* pcFile, const char* cncName,
                             const UploadRetryInfo& retry) {
    CJobArgument args = transferTexts(type, pcFile, cncName);
    args.Numbers[kRetryOptions] = retry.Options;
    args.Numbers[kRetryCount] = retry.Retries;
    args.Numbers[kRetryWait] = retry.WaitMs;
    return args;
}

RetryInfo RetryOf(const CJobArgument& arg) {
    return RetryInfo{arg.Numbers[kRetryCount], arg.Numbers[kRetryWait]};
}

UploadRetryInfo UploadRetryOf(const CJobArgument& arg) {
    return UploadRetryInfo{arg.Numbers[kRetryOptions], arg.Numbers[kRetryCount], arg.Numbers[kRetryWait]};
}

// ---- JobWorker ----

void JobWorker::Launch(std::function<int32_t(uint64_t)> body) {
    // The thread keeps a pointer to this object, so the object must stay in place until Join.
    // Starting a thread can throw std::system_error, which StartAsyncJob handles.
    thread_ = std::thread([this, body = std::move(body)] {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The condition covers a gate opened before the thread gets here, as well as wake-ups
            // without cause.
            gateCv_.wait(lock, [this] { return gateOpen_; });
        }
        int32_t code = kExitFailed;
        try {
            // Called without the mutex, so Done and ExitCode can be asked while the job runs. An
            // exception that left the thread function would end the process, hence the handler.
            code = body(token_);
        } catch (...) {
            code = kExitFailed;
        }
        {
            // Together, so whoever sees the final code also sees the worker done (a free
            // right after a final state must not be refused as still running).
            std::lock_guard<std::mutex> lock(mutex_);
            exitCode_ = code;
            done_ = true;
        }
        doneCv_.notify_all();
    });
}

bool JobWorker::OpenGate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Changed under the mutex: otherwise the change could fall between the worker's test and
        // its sleep, and the wake-up would be lost. Opening twice does no harm, which
        // CancelAndWaitJob and Join rely on.
        gateOpen_ = true;
    }
    gateCv_.notify_all();
    return true;
}

JobWorker::Wait JobWorker::WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A negative time-out waits without limit; zero only asks whether the worker has ended.
    if (timeout.count() < 0) {
        doneCv_.wait(lock, [this] { return done_; });
        return Wait::Ended;
    }
    return doneCv_.wait_for(lock, timeout, [this] { return done_; }) ? Wait::Ended
                                                                      : Wait::TimedOut;
}

int32_t JobWorker::ExitCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exitCode_;
}

bool JobWorker::Done() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

void JobWorker::Join() {
    // True for a worker that was never launched or is already joined, so Join may be called again.
    if (!thread_.joinable()) return;
    // A worker that never got its gate opened would wait for ever.
    OpenGate();
    thread_.join();
}

// ---- construction ----

CLibCore::CLibCore() : CLibCore(Options{}) {}

CLibCore::CLibCore(const Options& options)
    : now_(options.Now), jobs_(options.LockTimeout, options.HighestId) {}

CLibCore::~CLibCore() {
    // Nothing can read the record any more: end the jobs without recording.
    terminateJobs(nullptr);
    for (auto& lingering : lingering_) lingering.Worker->Join();
    lingering_.clear();
    // The adapter holds no connection between exports: it is deleted without disconnecting.
}

// ---- protocol and connection ----

int CLibCore::SetProtocol(int32_t protocol) {
    return RunGuarded(&err_, 0, 0, [&] {
        err_.SetSlot(Layer::CLibCore, "SetProtocol", 601);
        // Stored before it is tested: after a refused protocol, jobs started later fail in their
        // worker with the same -43.
        protocol_ = protocol;
        return CreateCnc(protocol, cnc_, &err_);
    });
}

CCnc* CLibCore::EngineCnc() {
    // The adapter is made on first use. A null result comes with the error already in err_.
    if (!cnc_ && !CreateCnc(protocol_, cnc_, &err_)) return nullptr;
    return cnc_.get();
}

int CLibCore::CreateCnc(int32_t protocol, std::unique_ptr<CCnc>& cnc, CErr* err) {
    try {
        if (protocol != 1) {
            if (err) err->SetLibError(Layer::CLibCore, -43);
            return 0;
        }
        // An adapter that exists is kept. The workers pass an empty pointer and so get one of
        // their own.
        if (!cnc) cnc = std::make_unique<CCnc>();
        return 1;
    } catch (const std::bad_alloc&) {
        if (err) err->SetLibError(Layer::CLibCore, -41);
        return 0;
    } catch (...) {
        if (err) {
            err->SetUnknownException(559);
            err->CheckException();
        }
        return 0;
    }
}

// Returns 0 when connected, 1 when connecting failed, 2 when the path could not be set, -1 after
// an exception and -2 without a node name. After 2 the connection is still open, and the owner of
// the adapter has to disconnect it.
int CLibCore::ConnectCnc(CCnc& cnc, const CncConnRecord& rec, CErr* err) {
    int32_t site = 560;
    try {
        if (!rec.NodeName) {
            if (err) err->SetLibError(Layer::CLibCore, -3);
            return -2;
        }
        if (!cnc.Connect(rec.NodeName, rec.TcpPortNo, rec.TimeOut, rec.Handle, err)) return 1;
        // Tells an exception while setting the path (561) from one while connecting (560).
        site = 561;
        if (!cnc.SetPath(rec.PathNo, err)) return 2;
        cnc.RememberConnection(rec.NodeName, rec.TcpPortNo, rec.TimeOut, rec.PathNo);
        return 0;
    } catch (...) {
        if (err) {
            err->SetUnknownException(site);
            err->CheckException();
        }
        return -1;
    }
}

CncConnection::CncConnection(CLibCore& core, const CncConnRecord& rec)
    : cnc_(core.EngineCnc()), result_(-1) {
    // Without an adapter the result stays -1, and the destructor has nothing to disconnect.
    if (cnc_) result_ = CLibCore::ConnectCnc(*cnc_, rec, &core.Err());
}

CncConnection::CncConnection(CCnc& cnc, const CncConnRecord& rec, CErr* err)
    : cnc_(&cnc), result_(CLibCore::ConnectCnc(cnc, rec, err)) {}

CncConnection::~CncConnection() {
    // Also runs when connecting failed or the path was refused. The null record keeps the error of
    // the work from being replaced.
    if (cnc_) cnc_->Disconnect(nullptr);
}

// ---- the frame's own exports ----

int32_t CLibCore::Initialize(const LangInitInfo* info) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "Initialize", 101);
        if (!info) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        // The folder field need not hold a NUL: read at most its 260 bytes, keep 259.
        const std::size_t length = ::strnlen(info->MsgFolder, sizeof info->MsgFolder);
        const std::string folder =
            qel::text::utf8Cut(std::string_view(info->MsgFolder, length), sizeof info->MsgFolder - 1);
        const int opened = err_.SetResourceInfo(info->LanguageId, folder, true, false);
        // The workers get the outcome whether or not a file was found.
        LangResourceInfo resource;
        // The language after the fallback, not the requested one: workers open their reader
        // without looking for the file, so they must be told which one was chosen.
        resource.Language = err_.Reader().LanguageInUse();
        resource.Folder = folder;
        resource.Found = err_.Reader().Found();
        // Nothing is recorded here; the opening of the message file alone decides the result.
        jobs_.SetResourceInfo(resource, nullptr);
        return opened ? 1 : 0;
    });
}

int32_t CLibCore::Terminate() {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "Terminate", 102);
        return terminateJobs(&err_);
    });
}

int CLibCore::terminateJobs(CErr* err) {
    reapLingering();
    int result = 1;
    for (auto& entry : threads_) {
        // Only the first failure is recorded: once result is 0, the later steps get a null record
        // but are still carried out. The workers are waited for one after the other, each up to
        // its own wait time.
        if (!CancelAndWaitJob(entry.first, entry.second.get(), result == 1 ? err : nullptr))
            result = 0;
        // Empties the map entry without erasing it, so the loop's iterator stays valid. A worker
        // that is still running moves to lingering_.
        if (!ReleaseJobThread(entry.first, result == 1 ? err : nullptr)) result = 0;
    }
    threads_.clear();
    waits_.clear();
    if (!jobs_.RemoveAllID(result == 1 ? err : nullptr)) result = 0;
    return result;
}

void CLibCore::reapLingering() {
    for (auto it = lingering_.begin(); it != lingering_.end();) {
        // Only ended workers are joined, so this pass does not wait for a running job.
        if (it->Worker->Done()) {
            it->Worker->Join();
            it = lingering_.erase(it);
        } else {
            ++it;
        }
    }
}

int32_t CLibCore::GetErrInfo(CommErrInfo* out) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "GetErrInfo", 199);
        if (out) return err_.GetLastErr(out);
        err_.SetLibError(Layer::CLibCore, -3);
        err_.CheckException();
        err_.SetSlot(Layer::User, "GetErrInfo", 99);
        switch (err_.ErrKind) {
        case kErrCncLib:
        case kErrSystem:
        case kErrLib:
        case kErrAsync:
            err_.Compose();
            break;
        default:
            break;
        }
        return 0;
    });
}

int32_t CLibCore::AllcLibHndl(const char* nodeName, uint16_t port, int32_t timeout,
                              uint16_t* handle) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "AllcLibHndl", 183);
        if (!nodeName || !handle) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        CCnc* cnc = EngineCnc();
        if (!cnc) return 0;
        return cnc->AllcLibHndl(nodeName, port, timeout, handle, &err_);
    });
}

int32_t CLibCore::FreeLibHndl(int32_t handle) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "FreeLibHndl", 184);
        CCnc* cnc = EngineCnc();
        if (!cnc) return 0;
        // Library handles have 16 bits, so higher bits are dropped: 65541 (0x10005) frees handle
        // 5.
        return cnc->FreeLibHndl(static_cast<uint16_t>(handle & 0xFFFF), &err_);
    });
}

int32_t CLibCore::SetCancel(int32_t id) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "SetCancel", 180);
        int32_t code = 0;
        if (!GetJobExitCode(id, &code)) return 0;
        // Only a running job can be cancelled; one that has ended gives -9. The flag takes effect
        // when the worker next calls CheckCancel.
        if (code == kStillActive) return jobs_.SetCancel(id, &err_);
        err_.SetLibError(Layer::CLibCore, -9, kErrAsync);
        return 0;
    });
}

int32_t CLibCore::GetFileTransResult(int32_t id, int32_t* state, CommErrInfo* out,
                                     TransSizeInfo* size) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "GetFileTransResult", 181);
        if (!state || !out || !size) {
            err_.SetLibError(Layer::CLibCore, -3);
            return 0;
        }
        // Gives the progress of a running job and turns away an unknown id. The status is not
        // asked for, since the state comes from the exit code.
        if (!jobs_.GetFileTransResult(id, nullptr, out, size, &err_)) return 0;
        int32_t code = 0;
        if (!GetJobExitCode(id, &code)) return 0;
        if (code != kStillActive) {
            // The worker stores its record before its exit code is set: once the code is
            // seen, a second copy is certain to be the final record and progress.
            if (!jobs_.GetFileTransResult(id, nullptr, out, size, &err_)) return 0;
        }
        switch (code) {
        case kStillActive: *state = kTransRunning; break;
        case kExitDone: *state = kTransDone; break;
        case kExitFailed: *state = kTransFailed; break;
        case kExitNoResult: *state = kTransNoResult; break;
        default: {
            *state = kTransFailed;
            // A fresh record in place of the worker's, named after the exit code.
            bool copied = false;
            try {
                CErr fresh;
                // Takes over the opened message file, so that the new record's message can be
                // composed in the language in use.
                fresh.Reader() = err_.Reader();
                char name[32];
                // At most 23 bytes with the final NUL: 10 for the opening text, 11 for
                // -2147483648, 1 for the bracket.
                std::snprintf(name, sizeof name, "(ExitCode=%d)", code);
                fresh.SetSlot(Layer::User, name, 0);
                fresh.ErrKind = kErrAsync;
                fresh.LibCode = -10;
                fresh.Compose();
                copied = fresh.GetLastErr(out) == 1;
            } catch (...) {
                copied = false;
            }
            if (!copied) {
                // The fresh record could not be built or copied, so the fields are filled by hand
                // with the same kind and -10, and the texts are left empty.
                const int16_t kind = kErrAsync;
                std::memcpy(&out->ErrKind, &kind, sizeof kind);
                out->UserFuncCode = out->FuncCode = out->MainCode = out->SubCode = 0;
                out->LibCode = -10;
                std::memset(out->Message, 0, sizeof out->Message);
                std::memset(out->PcName, 0, sizeof out->PcName);
                std::memset(out->CncName, 0, sizeof out->CncName);
                std::memset(out->OutFileName, 0, sizeof out->OutFileName);
            }
            break;
        }
        }
        return 1;
    });
}

int32_t CLibCore::FreeID(int32_t id) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "FreeID", 182);
        auto it = threads_.find(id);
        if (it != threads_.end() && it->second) {
            // A wait of 0 only asks. The error -52 becomes the asynchronous error -11, job still
            // running; other errors stay as they were set.
            if (!WinWaitForSingleObject(it->second.get(), 0, &err_)) {
                if (err_.ErrKind == kErrLib && err_.LibCode == -52)
                    err_.SetLibError(Layer::CLibCore, -11, kErrAsync);
                return 0;
            }
            if (!ReleaseJobThread(id, &err_)) return 0;
            threads_.erase(id);
            waits_.erase(id);
        }
        // Comes last, since a running worker needs its record and the id is free for reuse from
        // here on. If the lock cannot be had, the thread entry is already gone, and a second
        // FreeID comes straight to this step.
        return jobs_.RemoveID(id, &err_);
    });
}

// ---- jobs ----

int32_t CLibCore::WaitTime(int32_t timeout) {
    // Turns seconds into milliseconds with 5 seconds on top: 10 gives 15000. Zero and negative
    // values give 30000; from 2147479 on, the sum exceeds 32 bits and is held at 2147483647.
    if (timeout <= 0) return 30000;
    const int64_t ms = static_cast<int64_t>(timeout) * 1000 + 5000;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

void CLibCore::SetJobWaitTime(int32_t id, int32_t timeout) { waits_[id] = WaitTime(timeout); }

int CLibCore::StartJob(JobWorker* worker, CErr* err) {
    if (!worker) return 1;
    if (!worker->OpenGate()) {
        if (err) err->SetLibError(Layer::CLibCore, -51);
        return 0;
    }
    return 1;
}

int CLibCore::CancelAndWaitJob(int32_t id, JobWorker* worker, CErr* err) {
    return RunGuarded(err, 556, 0, [&]() -> int {
        if (!worker) return 1;
        // The flag is raised before the gate opens, so a worker that has not begun meets it in
        // BeginWorker and ends early. With the gate still closed, the wait below would run out for
        // nothing.
        jobs_.SetCancel(id, nullptr);
        StartJob(worker, nullptr);
        auto it = waits_.find(id);
        const int32_t wait = it != waits_.end() ? it->second : 30000;
        return WinWaitForSingleObject(worker, wait, err);
    });
}

int CLibCore::ReleaseJobThread(int32_t id, CErr* err) {
    return RunGuarded(err, 557, 0, [&]() -> int {
        auto it = threads_.find(id);
        if (it == threads_.end() || !it->second) return 1;
        // The entry stays in threads_ without a worker; GetJobExitCode then answers -8, and -3 for
        // an id that has no entry.
        std::unique_ptr<JobWorker> worker = std::move(it->second);
        if (worker->Done()) {
            worker->Join();
        } else {
            // Still running: destroying it now would end the process, and at unloading the
            // worker would run unloaded code. It is joined when the engine is destroyed.
            lingering_.push_back(LingeringWorker{id, std::move(worker)});
        }
        return 1;
    });
}

int CLibCore::GetJobExitCode(int32_t id, int32_t* exitCode) {
    return RunGuarded(&err_, 578, 0, [&]() -> int {
        auto it = threads_.find(id);
        if (it == threads_.end()) {
            err_.SetLibError(Layer::CLibCore, -3, kErrAsync);
            return 0;
        }
        if (!it->second) {
            err_.SetLibError(Layer::CLibCore, -8, kErrAsync);
            return 0;
        }
        return WinGetExitCodeThread(it->second.get(), exitCode, &err_);
    });
}

int CLibCore::CheckCancel(int32_t id, CErr* err) {
    return RunGuarded(err, 558, 0, [&]() -> int {
        // Starts at 1, and a flag that cannot be read also gives 0: in doubt the worker stops
        // rather than runs on.
        int32_t cancel = 1;
        if (!jobs_.IsCancel(id, &cancel, err)) return 0;
        if (cancel) {
            if (err) err->SetLibError(Layer::CLibCore, -1, kErrAsync);
            return 0;
        }
        return 1;
    });
}

void CLibCore::cleanUpStart(int32_t id, JobWorker* worker) {
    // Nothing here records: the error of the failed step stands.
    if (!CancelAndWaitJob(id, worker, nullptr)) return;
    if (worker && !ReleaseJobThread(id, nullptr)) return;
    // Reached only when no worker is running. If one does not end in time, its record stays, and
    // so the id is not handed out again.
    jobs_.RemoveID(id, nullptr);
}

int32_t CLibCore::StartAsyncJob(const CncConnRecord& conn, const CJobArgument& args,
                                const WorkerSpec& spec, WorkerLoop loop) {
    int32_t id = 0;
    JobWorker* worker = nullptr;
    try {
        // A parked worker still writes its result under its old id. If a new job got that id, the
        // late result would land in the new job's record.
        id = jobs_.CreateID(&err_, [this](int32_t candidate) {
            for (const auto& lingering : lingering_)
                if (lingering.Id == candidate && !lingering.Worker->Done()) return true;
            return false;
        });
        if (id == 0) return 0;

        CJobArgument arg(args);
        arg.NodeName.Set(conn.NodeName);
        arg.TcpPortNo = conn.TcpPortNo;
        arg.TimeOut = conn.TimeOut;
        arg.Handle = 0;
        arg.PathNo = conn.PathNo;
        // Fixed at the start, so a later SetProtocol does not change a job under way.
        arg.Protocol = protocol_;
        // The arguments must be in the table before the gate opens, because BeginWorker reads them
        // from there.
        if (!jobs_.SetArgument(id, arg, &err_)) {
            cleanUpStart(id, nullptr);
            return 0;
        }

        auto made = std::make_unique<JobWorker>(gNextToken.fetch_add(1));
        try {
            // spec and loop go into the thread by value, since this call may return before the
            // worker uses them.
            made->Launch([this, spec, loop = std::move(loop)](uint64_t token) {
                return runWorker(token, spec, loop);
            });
        } catch (const std::system_error&) {
            err_.SetLibError(Layer::CLibCore, -50);
            cleanUpStart(id, nullptr);
            return 0;
        }
        // May find an empty entry that an earlier failed start left behind; it is simply filled
        // again.
        auto& slot = threads_[id];
        if (slot) lingering_.push_back(LingeringWorker{id, std::move(slot)});  // never destroy a live thread
        slot = std::move(made);
        worker = slot.get();

        SetJobWaitTime(id, conn.TimeOut);
        // The token comes first: a worker let go earlier might not find its job by it, and
        // registering also clears the cancel flag that new records carry.
        if (!jobs_.SetThreadHandle(id, worker->Token(), &err_) || !StartJob(worker, &err_)) {
            // If the token could not be stored, the worker finds no job once the gate opens and
            // ends by itself, so the wait in the clean-up is short.
            cleanUpStart(id, worker);
            return 0;
        }
        return id;
    } catch (...) {
        err_.SetUnknownException(555);
        err_.CheckException();
    }
    // worker is null until threads_ owns the thread, so only the steps already taken are undone.
    if (id != 0) cleanUpStart(id, worker);
    return 0;
}

// ---- the worker frame ----

void CLibCore::InitWorkerErrInfo(CErr& err) {
    try {
        LangResourceInfo resource;
        if (!jobs_.GetResourceInfo(resource, nullptr)) resource = LangResourceInfo{};
        // Without fallback the worker neither searches for the file nor notifies the host; it
        // takes over the outcome that Initialize stored.
        err.SetResourceInfo(resource.Language, resource.Folder, false, resource.Found);
    } catch (...) {
    }
    // An error left by opening the reader must not end up in the job's result.
    clearError(err);
}

int CLibCore::BeginWorker(int32_t id, CJobArgument& arg, std::unique_ptr<CCnc>& cnc,
                          int32_t& status, CErr& err) {
    status = kJobFailed;
    const int ok = RunGuarded(&err, 562, 0, [&]() -> int {
        // Asked before anything else, so a job cancelled at the start makes no connection.
        if (!CheckCancel(id, &err)) return 0;
        if (!jobs_.GetArgument(id, arg, &err)) return 0;
        // The names are recorded before connecting, so that the record of a failed connection
        // carries them too.
        if (err.SetPcName(arg.Text2.Get()) < 0) return 0;
        if (err.SetCncName(arg.Text3.Get()) < 0) return 0;
        if (err.SetOutFileName(arg.Text4.Get()) < 0) return 0;
        if (!CreateCnc(arg.Protocol, cnc, &err)) return 0;
        // On failure cnc may already hold an adapter, even a connected one; EndWorker disconnects
        // it.
        return ConnectCnc(*cnc, ConnRecordOf(arg), &err) == 0 ? 1 : 0;
    });
    if (ok) status = kJobDone;
    return ok;
}

int32_t CLibCore::EndWorker(int32_t id, int32_t status, std::unique_ptr<CCnc>& cnc, CErr& err) {
    try {
        if (cnc) {
            // Done before the result is stored, so the connection is closed by the time the caller
            // sees the job ended.
            cnc->Disconnect(nullptr);
            cnc.reset();
        }
        CommErrInfo info;
        std::memset(&info, 0, sizeof info);
        bool stored = err.GetLastErr(&info) == 1;
        if (stored) stored = jobs_.SetErrInfo(id, info, nullptr) == 1;
        // The status is stored even when the record could not be.
        if (jobs_.SetEndStatus(id, status, nullptr) != 1) stored = false;
        // A failed store is reported through the exit code, for which GetFileTransResult then
        // builds a record of its own.
        return stored ? 0 : kExitStoreFailed;
    } catch (...) {
        return kExitStoreException;
    }
}

int32_t CLibCore::runWorker(uint64_t token, const WorkerSpec& spec, const WorkerLoop& loop) {
    CErr err;
    std::unique_ptr<CCnc> cnc;
    CJobArgument arg;
    int32_t status = kJobFailed;
    int32_t id = 0;
    try {
        err.SetSlot(Layer::User, spec.ExportName, spec.ExportCode);
        err.SetSlot(Layer::CLibCore, spec.WorkerName, spec.WorkerCode);
    } catch (...) {
    }
    InitWorkerErrInfo(err);
    try {
        // Without an id there is no record to write to, so EndWorker is skipped and only the exit
        // code tells of the failure.
        if (!jobs_.GetJobKey(token, &id, &err)) return kExitNoJob;
        if (BeginWorker(id, arg, cnc, status, err)) {
            WorkerContext ctx{*this, arg, *cnc, id, err};
            status = loop ? loop(ctx) : kJobFailed;
            // A loop may report done or no result; other values count as failed, as does an empty
            // loop.
            if (status != kJobDone && status != kJobNoResult) status = kJobFailed;
        } else {
            status = kJobFailed;
        }
    } catch (...) {
        err.SetUnknownException();
        status = kJobFailed;
    }
    if (id == 0) return kExitNoJob;
    int32_t exitCode = status == kJobDone       ? kExitDone
                       : status == kJobNoResult ? kExitNoResult
                                                : kExitFailed;
    // Also reached after an exception in the loop, so the connection is closed and the error
    // stored then as well.
    const int32_t stored = EndWorker(id, status, cnc, err);
    // Outranks the job's own outcome: even a finished transfer is shown as failed when its record
    // could not be stored.
    if (stored != 0) exitCode = stored;
    return exitCode;
}

}  // namespace qelcomm
