// Transfer jobs: the registration by kind, machine and path, the wait that keeps the window
// live, cancel, free, and the classification of a failed job's end.
#include "comm/commlib.h"

#include "foundation/maincontext.h"

#include "commlib_internal.h"

#include <algorithm>
#include <iterator>

namespace qel::comm {

using foundation::RtError;

namespace {

// The waits between two polls of a running job: short at first, so a short job is seen
// ending a few ms after its worker, then at most five polls a second.
constexpr int32_t kFirstWaitMs = 1;
constexpr int32_t kLongestWaitMs = 200;

constexpr int16_t kErrKindUser = 100;
constexpr int32_t kLibCanceled = -1;
constexpr int32_t kLibPcFileExists = -12;


}  // namespace

std::string QelCommLib::GetKey(int32_t kind, int32_t mcnNo, int32_t pathNo) {
    return std::to_string(kind) + "," + std::to_string(mcnNo) + "," + std::to_string(pathNo);
}

void QelCommLib::Add_ColAsyncTransId(int32_t kind, int32_t mcnNo, int32_t pathNo, int32_t id) {
    try {
        const std::string key = GetKey(kind, mcnNo, pathNo);
        if (st_.gColAsyncTransId.emplace(key, id).second) return;
        // The key is taken: the new job stays unregistered and cannot be cancelled by it.
        report(mcnNo,
               "Add_ColAsyncTransId(" + key + "," + std::to_string(id) + ")\r\n" +
                   foundation::rtErrorText(foundation::kErrDuplicateKey),
               true);
    } catch (const std::exception& e) {
        report(mcnNo, "Add_ColAsyncTransId UnknownError\r\n" + asRtError(e).description, true);
    }
}

bool QelCommLib::Get_ColAsyncTransId(int32_t kind, int32_t mcnNo, int32_t pathNo, int32_t& id, bool remove) {
    try {
        const std::string key = GetKey(kind, mcnNo, pathNo);
        auto it = st_.gColAsyncTransId.find(key);
        if (it != st_.gColAsyncTransId.end()) {
            id = it->second;
            if (remove) st_.gColAsyncTransId.erase(it);
            return true;
        }
        report(mcnNo,
               "Get_ColAsyncTransId(" + key + "," + boolText(remove) + ")\r\n" +
                   foundation::rtErrorText(foundation::kErrInvalidArgument),
               true);
    } catch (const std::exception& e) {
        report(mcnNo, "Get_ColAsyncTransId UnknownError\r\n" + asRtError(e).description, true);
    }
    return false;
}

int32_t QelCommLib::WaitResponse(int32_t id, int32_t& state, CommErrInfo& err) {
    const std::string logName = "WaitResponse(" + std::to_string(id) + ")";
    try {
        int32_t waitMs = 0;
        for (;;) {
            int32_t polled = state;
            TransSizeInfo size{};
            if (lib_.GetFileTransResult(id, &polled, &err, &size) == 0) {
                // The id stays allocated in the library; the caller still unregisters it.
                report(0, reportText(logName, std::nullopt, true), true);
                return state;
            }
            state = polled;
            const int32_t total = st_.gUploadFileBytes != 0 ? st_.gUploadFileBytes : size.FileBytes;
            if (total != 0) st_.progress.report(size.TransBytes, total);
            if (state == 1 || state == 2 || state == 3) {
                QelComm_FreeID(id);
                return state;
            }
            waitMs = waitMs == 0 ? kFirstWaitMs : std::min(waitMs * 2, kLongestWaitMs);
            // The job runs on its own thread: the window is live (Cancel is taken).
            const foundation::BusyScope live(ctx_.busy, true);
            pump_.pump();
            pump_.wait(waitMs);
            pump_.pump();
        }
    } catch (const std::exception& e) {
        report(0, reportText(logName, asRtError(e), false), true);
    }
    return state;
}

void QelCommLib::QelComm_FreeID(int32_t id) {
    const std::string logName = "QelComm_FreeID(" + std::to_string(id) + ")";
    std::optional<RtError> pending;
    try {
        if (lib_.FreeID(id) != 0) return;
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    report(0, reportText(logName, pending, true), true);
}

bool QelCommLib::QelComm_FileTransCancel(int32_t kind, int32_t mcnNo, int32_t pathNo) {
    const std::string word = kind == kTransUpload ? "Upld" : kind == kTransDownload ? "Dwnld" : "";
    const std::string logName = "QelComm_FileTransCancel(" + word + "," + std::to_string(mcnNo) + "," +
                                std::to_string(pathNo) + ")";
    std::optional<RtError> pending;
    try {
        int32_t id = 0;
        if (Get_ColAsyncTransId(kind, mcnNo, pathNo, id, false) && lib_.SetCancel(id) != 0) {
            cancelAsked_ = id;
            return true;
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    report(0, reportText(logName, pending, true), true);
    return false;
}

bool QelCommLib::QelCommLib_CancelDownload(int32_t mcnNo, int32_t pathNo) {
    return QelComm_FileTransCancel(kTransDownload, mcnNo, pathNo);
}

bool QelCommLib::QelCommLib_CancelUpload(int32_t mcnNo, int32_t pathNo) {
    return QelComm_FileTransCancel(kTransUpload, mcnNo, pathNo);
}

bool QelCommLib::cancelWaitingJob(int32_t kind, int32_t mcnNo, int32_t pathNo) {
    // A job is registered only while its wait runs.
    if (st_.gColAsyncTransId.count(GetKey(kind, mcnNo, pathNo)) == 0) return false;
    return QelComm_FileTransCancel(kind, mcnNo, pathNo);
}

bool QelCommLib::QelCommLib_IsCanceledError(const CommErrInfo& err) {
    return err.ErrKind == kErrKindUser && err.LibCode == kLibCanceled;
}

bool QelCommLib::failedBeforeTransfer(const CommErrInfo& err) {
    constexpr int32_t kBefore[] = {kFuncAllocate, kFuncSetPath, kFuncAllocateWithCode,
                                   kFuncReadDriveSize};
    return std::find(std::begin(kBefore), std::end(kBefore), err.FuncCode) != std::end(kBefore);
}

void QelCommLib::markCanceled(CommErrInfo& err) {
    err.ErrKind = kErrKindUser;
    err.LibCode = kLibCanceled;
}

int32_t QelCommLib::QelCommLib_GetErrorDetail(const CommErrInfo& err) {
    if (err.ErrKind != kErrKindUser) return 0;
    if (err.LibCode == kLibPcFileExists) return kLibPcFileExists;
    if (err.LibCode == kLibCanceled) return kDetailCanceled;
    return 0;
}

}  // namespace qel::comm
