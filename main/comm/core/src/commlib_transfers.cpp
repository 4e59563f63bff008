// File and folder transfers: each starts a library job, registers it, waits for its end,
// classifies a failure and reports it with two log lines (the report and the direction).
#include "comm/commlib.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"

#include "commlib_internal.h"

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
constexpr int32_t kTextDownloadCanceled = 395;
constexpr int32_t kTextUploadCanceled = 396;

// Length of "//MEMCARD/" (and of "//CF_TEXT/"): what is left is the card file's name.
constexpr std::size_t kCardPrefix = 10;

std::string cardFileName(const std::string& mappedPath) {
    return mappedPath.size() > kCardPrefix ? mappedPath.substr(kCardPrefix) : std::string();
}

// The folder that receives a download: the path itself when it names a folder, else its
// parent with the closing "/".
std::string receivingFolder(const std::string& mappedPath) {
    if (!mappedPath.empty() && mappedPath.back() == '/') return mappedPath;
    return foundation::modNcProg_GetParentPath(mappedPath, "/") + "/";
}

// Sets gUploadFileBytes back to 0 on every way out of an upload.
class UploadBytesReset {
public:
    explicit UploadBytesReset(int32_t& bytes) : bytes_(bytes) {}
    ~UploadBytesReset() { bytes_ = 0; }

private:
    int32_t& bytes_;
};

}  // namespace

bool QelCommLib::runJob(int32_t kind, int32_t mcnNo, int32_t pathNo, int32_t& id, int32_t& state,
                        const std::function<int32_t()>& start) {
    id = start();
    if (id == 0) {
        fetchErrInfo();
        return false;
    }
    Add_ColAsyncTransId(kind, mcnNo, pathNo, id);
    cancelAsked_ = 0;
    WaitResponse(id, state, st_.gCommErrInfo);
    int32_t registered = 0;
    Get_ColAsyncTransId(kind, mcnNo, pathNo, registered, true);
    if (state == 2) {
        noteLinkFailure(isLinkFailure(st_.gCommErrInfo));
        // A Cancel asked while the job waited for a CNC that does not answer is taken when
        // the wait ends: the job ends as cancelled, whatever its record says.
        if (cancelAsked_ == id) {
            markCanceled(st_.gCommErrInfo);
            if (loss_.lost) loss_.canceled = true;
        }
    }
    cancelAsked_ = 0;
    return true;
}

void QelCommLib::reportTransfer(int32_t mcnNo, const TransferReport& r, int32_t detail,
                                const std::optional<RtError>& pending) {
    // The record at hand: the job's, the refused start's, or the last one when the
    // connection arguments were missing.
    std::string line;
    if (pending) {
        line = r.logName + " UnknownError\r\n" + pending->description;
    } else {
        const char* marker = detail == kDetailCanceled       ? " (Canceled) "
                             : detail == kDetailPcFileExists ? " (File Exist) "
                                                             : "";
        line = r.logName + marker + "\r\n" + errMessage();
    }
    const bool canceled = detail == kDetailCanceled;
    if (r.cardText != 0 && !canceled) showBox(text(r.cardText), text(r.cardTitle), foundation::kPromptCritical);
    writeLog(mcnNo, line);
    writeLog(mcnNo, r.direction);
    if (!canceled && !(r.upload && detail == kDetailPcFileExists)) showBox(line);
}

bool QelCommLib::transfer(int32_t kind, int32_t mcnNo, int32_t pathNo, const TransferReport& r, int32_t& id,
                          int32_t& state, int32_t& detail, const std::function<int32_t(const CncConnInfo&)>& start,
                          std::source_location where) {
    CallScope scope(*this, where);
    std::optional<RtError> pending;
    detail = 0;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            if (runJob(kind, mcnNo, pathNo, id, state, [&] { return start(conn); })) {
                if (state == 1) return true;
                if (state != 2) return false;
                // A Cancel whose file was lost before its transfer began (the CNC heard only
                // the connection's requests): the CNC holds what it held, the transfer is
                // simply cancelled.
                if (loss_.canceled && !r.folder && failedBeforeTransfer(st_.gCommErrInfo))
                    loss_.canceledText =
                        text(kind == kTransUpload ? kTextUploadCanceled : kTextDownloadCanceled);
                if (r.upload) {
                    detail = QelCommLib_GetErrorDetail(st_.gCommErrInfo);
                    if (detail == 0) detail = kDetailFailed;
                } else {
                    detail = QelCommLib_IsCanceledError(st_.gCommErrInfo) ? kDetailCanceled : kDetailFailed;
                }
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    reportTransfer(mcnNo, r, detail, pending);
    return false;
}

bool QelCommLib::QelComm_DownloadFilePathExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                                 const std::string& cncPath, int32_t& id, int32_t& state,
                                                 int32_t& detail, int32_t dataKind, const RetryInfo& retry) {
    const bool card = foundation::modNcProg_IsMcdTextArea(session_);
    TransferReport r{"QelComm_DownloadFilePathExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," + pcFile + "," +
                         cncPath + ")",
                     " - [" + pcFile + "]->[" + cncPath + "]"};
    if (card) {
        r.cardText = kTextCardDownloadFailed;
        r.cardTitle = kTextDownloadProgram;
    }
    const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncPath);
    // The card job deletes a partial file it wrote itself, and only that: nothing is
    // deleted here, so a card file the job did not start stays untouched.
    return transfer(kTransDownload, mcnNo, pathNo, r, id, state, detail, [&](const CncConnInfo& conn) {
        const int16_t type = toInt16(dataKind);
        if (card) {
            // The card job reads three values; an existing card file is never replaced here.
            const McdWriteOption option{retry.Retries, retry.WaitMs, 0};
            return lib_.DownloadMcdFile(conn, type, pcFile.c_str(), cardFileName(mapped).c_str(), &option);
        }
        return lib_.DownloadBEx(conn, type, pcFile.c_str(), receivingFolder(mapped).c_str(), &retry);
    });
}

bool QelCommLib::QelComm_DownloadFilePathExWaitA(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                                 int32_t& id, int32_t& state, int32_t& detail, int32_t dataKind,
                                                 const RetryInfo& retry) {
    const TransferReport r{"QelComm_DownloadFilePathExWaitA(" + num(mcnNo) + "," + num(pathNo) + "," + pcFile + ")",
                           " - [" + pcFile + "]"};
    return transfer(kTransDownload, mcnNo, pathNo, r, id, state, detail, [&](const CncConnInfo& conn) {
        return lib_.DownloadAEx(conn, toInt16(dataKind), pcFile.c_str(), &retry);
    });
}

bool QelCommLib::QelComm_DownloadFolderExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncFolder,
                                               const std::string& pcFolder, const FolderTransferInfo& info,
                                               const std::string& resultFile, int32_t& id, int32_t& state,
                                               int32_t& detail) {
    TransferReport r{"QelComm_DownloadFolderExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," +
                         cncFolder + "," + pcFolder + ")",
                     " - [" + pcFolder + "]->[" + cncFolder + "]"};
    r.folder = true;
    const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncFolder);
    return transfer(kTransDownload, mcnNo, pathNo, r, id, state, detail, [&](const CncConnInfo& conn) {
        return lib_.DownloadFolderBEx(conn, mapped.c_str(), pcFolder.c_str(), &info, orNull(resultFile));
    });
}

bool QelCommLib::QelComm_UploadFolderExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncFolder,
                                             const std::string& pcFolder, const FolderTransferInfo& info,
                                             const std::string& resultFile, int32_t& id, int32_t& state,
                                             int32_t& detail) {
    // Only a cancellation is told apart here: the folder job keeps existing PC files itself.
    TransferReport r{"QelComm_UploadFolderExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," + cncFolder +
                         "," + pcFolder + ")",
                     " - [" + cncFolder + "]->[" + pcFolder + "]"};
    r.folder = true;
    const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncFolder);
    return transfer(kTransUpload, mcnNo, pathNo, r, id, state, detail, [&](const CncConnInfo& conn) {
        return lib_.UploadFolderBEx(conn, mapped.c_str(), pcFolder.c_str(), &info, orNull(resultFile));
    });
}

bool QelCommLib::QelComm_UploadFilePathExWaitA(int32_t mcnNo, int32_t pathNo, int32_t progNo,
                                               const std::string& pcFile, int32_t& id, int32_t& state,
                                               int32_t& detail, int32_t dataKind, const UploadRetryInfo& retry) {
    const TransferReport r{"QelComm_UploadFilePathExWaitA(" + num(mcnNo) + "," + num(pathNo) + "," + num(pathNo) +
                               "," + num(progNo) + "," + pcFile + ")",
                           " - [" + pcFile + "]", true};
    return transfer(kTransUpload, mcnNo, pathNo, r, id, state, detail, [&](const CncConnInfo& conn) {
        return lib_.UploadAEx(conn, toInt16(dataKind), pcFile.c_str(), progNo, progNo, &retry);
    });
}

bool QelCommLib::QelComm_UploadFilePathExWaitB(int32_t mcnNo, int32_t pathNo, const std::string& cncPath,
                                               const std::string& pcFile, int32_t& id, int32_t& state,
                                               int32_t& detail, int32_t dataKind, const UploadRetryInfo& retry) {
    UploadBytesReset resetBytes(st_.gUploadFileBytes);
    const bool card = foundation::modNcProg_IsMcdTextArea(session_);
    TransferReport r{"QelComm_UploadFilePathExWaitB(" + num(mcnNo) + "," + num(pathNo) + "," + cncPath + "," +
                         pcFile + ")",
                     " - [" + cncPath + "]->[" + pcFile + "]", true};
    if (card) {
        r.cardText = kTextCardUploadFailed;
        r.cardTitle = kTextUploadProgram;
    }
    const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncPath);
    return transfer(kTransUpload, mcnNo, pathNo, r, id, state, detail, [&](const CncConnInfo& conn) {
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
        const int16_t type = toInt16(dataKind);
        if (card) {
            const UploadRetryInfo copy = retry;
            return lib_.UploadMcdFile(conn, type, pcFile.c_str(), cardFileName(mapped).c_str(), &copy);
        }
        return lib_.UploadBEx(conn, type, pcFile.c_str(), mapped.c_str(), &retry);
    });
}

bool QelCommLib::QelComm_DownloadFilePathExWaitB_Mcd(int32_t mcnNo, int32_t pathNo, const std::string& pcFile,
                                                     const std::string& cardName, int32_t& id, int32_t& state,
                                                     int32_t& detail, int32_t dataKind,
                                                     const McdWriteOption& option) {
    CallScope scope(*this);
    const TransferReport r{"QelComm_DownloadFilePathExWaitB_Mcd(" + num(mcnNo) + "," + num(pathNo) + "," + pcFile +
                               "," + cardName + ")",
                           " - [" + pcFile + "]->[" + cardName + "]", false, kTextCardDownloadFailed,
                           kTextDownloadProgram};
    std::optional<RtError> pending;
    detail = 0;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const CncConnInfo conn = connection(pathNo);
            const int16_t type = toInt16(dataKind);
            if (!runJob(kTransDownload, mcnNo, pathNo, id, state, [&] {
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
    reportTransfer(mcnNo, r, detail, pending);
    return false;
}

}  // namespace qel::comm
