// File and folder transfers: each starts a library job, registers it, waits for its end,
// classifies a failure and reports it with two log lines (the report and the direction).
#include "comm/commlib.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "platform/textutil.h"

#include <cstring>
#include <functional>

namespace qel::comm {

using foundation::RtError;

namespace {

constexpr int32_t kDetailFailed = -1;
constexpr int32_t kDetailPcFileExists = -12;
constexpr int32_t kDetailCardRefused = 1;
constexpr int32_t kDetailCardFailed = 2;

// Texts of the memory card's text area.
constexpr int32_t kTextDownloadProgram = 7;
constexpr int32_t kTextUploadProgram = 8;
constexpr int32_t kTextCardUploadFailed = 704;
constexpr int32_t kTextCardDownloadFailed = 707;

// Length of "//MEMCARD/" (and of "//CF_TEXT/"): what is left is the card file's name.
constexpr std::size_t kCardPrefix = 10;

std::string num(int32_t n) { return std::to_string(n); }

std::string cardFileName(const std::string& mappedPath) {
    return mappedPath.size() > kCardPrefix ? mappedPath.substr(kCardPrefix) : std::string();
}

// The folder that receives a download: the path itself when it names a folder, else its
// parent with the closing "/".
std::string receivingFolder(const std::string& mappedPath) {
    if (!mappedPath.empty() && mappedPath.back() == '/') return mappedPath;
    return foundation::modNcProg_GetParentPath(mappedPath, "/") + "/";
}

const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// What a failed transfer reports: the log name, the line that shows its direction and,
// on the card's text area, the extra box.
struct TransferReport {
    std::string logName;
    std::string direction;
    int32_t cardText = 0;
    int32_t cardTitle = 0;
};

// Sets gUploadFileBytes back to 0 on every way out of an upload.
class UploadBytesReset {
public:
    explicit UploadBytesReset(int32_t& bytes) : bytes_(bytes) {}
    ~UploadBytesReset() { bytes_ = 0; }

private:
    int32_t& bytes_;
};

}  // namespace

// Starts the job and, when it started, registers it, waits for its end and unregisters it.
// False when the library refused the start; gCommErrInfo then holds its reason.
static bool runJob(QelCommLib& comm, int32_t kind, int32_t mcnNo, int32_t pathNo, int32_t& id, int32_t& state,
                   const std::function<int32_t()>& start) {
    id = start();
    if (id == 0) {
        CommErrInfo& err = comm.state().gCommErrInfo;
        std::memset(&err, 0, sizeof err);
        comm.library().GetErrInfo(&err);
        return false;
    }
    comm.Add_ColAsyncTransId(kind, mcnNo, pathNo, id);
    comm.WaitResponse(id, state, comm.state().gCommErrInfo);
    int32_t registered = 0;
    comm.Get_ColAsyncTransId(kind, mcnNo, pathNo, registered, true);
    return true;
}

// The report of a failed transfer from the record at hand (the job's, the refused start's, or
// the last one when the connection arguments were missing).
static std::string transferText(const std::string& logName, int32_t detail, const std::optional<RtError>& pending,
                                const CommErrInfo& err) {
    if (pending) return logName + " UnknownError\r\n" + pending->description;
    const char* marker = detail == kDetailCanceled ? " (Canceled) " : detail == kDetailPcFileExists ? " (File Exist) " : "";
    return logName + marker + "\r\n" + text::fromField(err.Message, sizeof err.Message);
}

bool QelCommLib::QelComm_DownloadFilePathExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                                 const std::string& cncPath, int32_t& id, int32_t& state,
                                                 int32_t& detail, int32_t dataKind, const RetryInfo& retry) {
    CallScope scope(*this);
    const std::string logName = "QelComm_DownloadFilePathExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," + pcFile +
                                "," + cncPath + ")";
    const bool card = foundation::modNcProg_IsMcdTextArea(session_);
    std::optional<RtError> pending;
    detail = 0;
    try {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncPath);
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            const int16_t type = toInt16(dataKind);
            bool started = false;
            if (card) {
                // The card job reads three values; an existing card file is never replaced here.
                const std::string cardName = cardFileName(mapped);
                const McdWriteOption option{retry.Retries, retry.WaitMs, 0};
                started = runJob(*this, kTransDownload, mcnNo, pathNo, id, state, [&] {
                    return lib_.DownloadMcdFile(conn, type, pcFile.c_str(), cardName.c_str(), &option);
                });
            } else {
                const std::string folder = receivingFolder(mapped);
                started = runJob(*this, kTransDownload, mcnNo, pathNo, id, state, [&] {
                    return lib_.DownloadBEx(conn, type, pcFile.c_str(), folder.c_str(), &retry);
                });
            }
            if (started) {
                if (state == 1) return true;
                if (state != 2) return false;
                // The card job deletes a file it started itself; nothing more to clean here.
                detail = QelCommLib_IsCanceledError(st_.gCommErrInfo) ? kDetailCanceled : kDetailFailed;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string report = transferText(logName, detail, pending, st_.gCommErrInfo);
    const bool shown = detail != kDetailCanceled;
    if (card && shown)
        showBox(text(kTextCardDownloadFailed), text(kTextDownloadProgram), foundation::kPromptCritical);
    writeLog(mcnNo, report);
    writeLog(mcnNo, " - [" + pcFile + "]->[" + cncPath + "]");
    if (shown) showBox(report);
    return false;
}

bool QelCommLib::QelComm_DownloadFilePathExWaitA(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                                 int32_t& id, int32_t& state, int32_t& detail, int32_t dataKind,
                                                 const RetryInfo& retry) {
    CallScope scope(*this);
    const std::string logName =
        "QelComm_DownloadFilePathExWaitA(" + num(mcnNo) + "," + num(pathNo) + "," + pcFile + ")";
    std::optional<RtError> pending;
    detail = 0;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            const int16_t type = toInt16(dataKind);
            if (runJob(*this, kTransDownload, mcnNo, pathNo, id, state,
                       [&] { return lib_.DownloadAEx(conn, type, pcFile.c_str(), &retry); })) {
                if (state == 1) return true;
                if (state != 2) return false;
                detail = QelCommLib_IsCanceledError(st_.gCommErrInfo) ? kDetailCanceled : kDetailFailed;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string report = transferText(logName, detail, pending, st_.gCommErrInfo);
    writeLog(mcnNo, report);
    writeLog(mcnNo, " - [" + pcFile + "]");
    if (detail != kDetailCanceled) showBox(report);
    return false;
}

bool QelCommLib::QelComm_DownloadFolderExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncFolder,
                                               const std::string& pcFolder, const FolderTransferInfo& info,
                                               const std::string& resultFile, int32_t& id, int32_t& state,
                                               int32_t& detail) {
    CallScope scope(*this);
    const std::string logName = "QelComm_DownloadFolderExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," +
                                cncFolder + "," + pcFolder + ")";
    std::optional<RtError> pending;
    detail = 0;
    try {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncFolder);
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            if (runJob(*this, kTransDownload, mcnNo, pathNo, id, state, [&] {
                    return lib_.DownloadFolderBEx(conn, mapped.c_str(), pcFolder.c_str(), &info, orNull(resultFile));
                })) {
                if (state == 1) return true;
                if (state != 2) return false;
                detail = QelCommLib_IsCanceledError(st_.gCommErrInfo) ? kDetailCanceled : kDetailFailed;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string report = transferText(logName, detail, pending, st_.gCommErrInfo);
    writeLog(mcnNo, report);
    writeLog(mcnNo, " - [" + pcFolder + "]->[" + cncFolder + "]");
    if (detail != kDetailCanceled) showBox(report);
    return false;
}

bool QelCommLib::QelComm_UploadFolderExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncFolder,
                                             const std::string& pcFolder, const FolderTransferInfo& info,
                                             const std::string& resultFile, int32_t& id, int32_t& state,
                                             int32_t& detail) {
    CallScope scope(*this);
    const std::string logName = "QelComm_UploadFolderExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," + cncFolder +
                                "," + pcFolder + ")";
    std::optional<RtError> pending;
    detail = 0;
    try {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncFolder);
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            if (runJob(*this, kTransUpload, mcnNo, pathNo, id, state, [&] {
                    return lib_.UploadFolderBEx(conn, mapped.c_str(), pcFolder.c_str(), &info, orNull(resultFile));
                })) {
                if (state == 1) return true;
                if (state != 2) return false;
                detail = QelCommLib_IsCanceledError(st_.gCommErrInfo) ? kDetailCanceled : kDetailFailed;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string report = transferText(logName, detail, pending, st_.gCommErrInfo);
    writeLog(mcnNo, report);
    writeLog(mcnNo, " - [" + cncFolder + "]->[" + pcFolder + "]");
    if (detail != kDetailCanceled) showBox(report);
    return false;
}

bool QelCommLib::QelComm_UploadFilePathExWaitA(int32_t mcnNo, int32_t pathNo, int32_t progNo,
                                               const std::string& pcFile, int32_t& id, int32_t& state,
                                               int32_t& detail, int32_t dataKind, const UploadRetryInfo& retry) {
    CallScope scope(*this);
    const std::string logName = "QelComm_UploadFilePathExWaitA(" + num(mcnNo) + "," + num(pathNo) + "," +
                                num(pathNo) + "," + num(progNo) + "," + pcFile + ")";
    std::optional<RtError> pending;
    detail = 0;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            const int16_t type = toInt16(dataKind);
            if (runJob(*this, kTransUpload, mcnNo, pathNo, id, state,
                       [&] { return lib_.UploadAEx(conn, type, pcFile.c_str(), progNo, progNo, &retry); })) {
                if (state == 1) return true;
                if (state != 2) return false;
                detail = QelCommLib_GetErrorDetail(st_.gCommErrInfo);
                if (detail == 0) detail = kDetailFailed;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string report = transferText(logName, detail, pending, st_.gCommErrInfo);
    writeLog(mcnNo, report);
    writeLog(mcnNo, " - [" + pcFile + "]");
    if (detail != kDetailCanceled && detail != kDetailPcFileExists) showBox(report);
    return false;
}

bool QelCommLib::QelComm_UploadFilePathExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncPath,
                                               const std::string& pcFile, int32_t& id, int32_t& state,
                                               int32_t& detail, int32_t dataKind, const UploadRetryInfo& retry) {
    CallScope scope(*this);
    UploadBytesReset resetBytes(st_.gUploadFileBytes);
    const std::string logName = "QelComm_UploadFilePathExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," + cncPath +
                                "," + pcFile + ")";
    const bool card = foundation::modNcProg_IsMcdTextArea(session_);
    std::optional<RtError> pending;
    detail = 0;
    try {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncPath);
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            // The size the last listing gave for the file stands in for the library's total.
            st_.gUploadFileBytes = 0;
            if (dataKind == 0) {
                const std::string name = foundation::modNcProg_GetLeafName(mapped, "/");
                for (const CncFileSize& f : st_.gCncFileSizes)
                    if (f.Name == name) {
                        st_.gUploadFileBytes = f.Size;
                        break;
                    }
            }
            const CncConnInfo conn = connection(pathNo);
            const int16_t type = toInt16(dataKind);
            bool started = false;
            if (card) {
                const std::string cardName = cardFileName(mapped);
                const UploadRetryInfo copy = retry;
                started = runJob(*this, kTransUpload, mcnNo, pathNo, id, state, [&] {
                    return lib_.UploadMcdFile(conn, type, pcFile.c_str(), cardName.c_str(), &copy);
                });
            } else {
                started = runJob(*this, kTransUpload, mcnNo, pathNo, id, state, [&] {
                    return lib_.UploadBEx(conn, type, pcFile.c_str(), mapped.c_str(), &retry);
                });
            }
            if (started) {
                if (state == 1) return true;
                if (state != 2) return false;
                detail = QelCommLib_GetErrorDetail(st_.gCommErrInfo);
                if (detail == 0) detail = kDetailFailed;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string report = transferText(logName, detail, pending, st_.gCommErrInfo);
    if (card && detail != kDetailCanceled)
        showBox(text(kTextCardUploadFailed), text(kTextUploadProgram), foundation::kPromptCritical);
    writeLog(mcnNo, report);
    writeLog(mcnNo, " - [" + cncPath + "]->[" + pcFile + "]");
    if (detail != kDetailCanceled && detail != kDetailPcFileExists) showBox(report);
    return false;
}

bool QelCommLib::QelComm_DownloadFilePathExWaitB_Mcd(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                                     const std::string& cardName, int32_t& id, int32_t& state,
                                                     int32_t& detail, int32_t dataKind,
                                                     const McdWriteOption& option) {
    CallScope scope(*this);
    const std::string logName = "QelComm_DownloadFilePathExWaitB_Mcd(" + num(mcnNo) + "," + num(pathNo) + "," +
                                pcFile + "," + cardName + ")";
    std::optional<RtError> pending;
    detail = 0;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            const int16_t type = toInt16(dataKind);
            if (!runJob(*this, kTransDownload, mcnNo, pathNo, id, state, [&] {
                    return lib_.DownloadMcdFile(conn, type, pcFile.c_str(), cardName.c_str(), &option);
                })) {
                detail = kDetailCardRefused;
            } else {
                // State 3: a card file of that name exists and nothing was written.
                if (state == 1 || state == 3) return true;
                if (state == 2)
                    detail = QelCommLib_IsCanceledError(st_.gCommErrInfo) ? kDetailCanceled : kDetailCardFailed;
                if (detail <= 0) return false;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    // The card job removes a partial file it wrote itself, and only that: a failed or
    // refused job leaves a card file it did not start untouched.
    const std::string report = transferText(logName, detail, pending, st_.gCommErrInfo);
    const bool shown = detail != kDetailCanceled;
    if (shown) showBox(text(kTextCardDownloadFailed), text(kTextDownloadProgram), foundation::kPromptCritical);
    writeLog(mcnNo, report);
    writeLog(mcnNo, " - [" + pcFile + "]->[" + cardName + "]");
    if (shown) showBox(report);
    return false;
}

}  // namespace qel::comm
