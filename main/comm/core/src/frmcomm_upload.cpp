// The transfer dialog's upload: CNC programs, files and folders to a PC folder over the CNC
// library or FTP, asking before an existing PC file is replaced.
#include "comm/frmcommcore.h"

#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "trees/clsftpclient.h"
#include "trees/modftpclient.h"

#include "frmcomm_internal.h"


namespace qel::comm {

using foundation::RtError;

namespace {

using namespace detail;

constexpr int32_t kTextUploadFailed = 527;
constexpr int32_t kTextFileExists = 664;
constexpr int32_t kTextNameUnusable = 722;

// With kStateFailed, this detail code means the PC file was already there. Comm_Upload treats that
// as a kept file in folder mode and as a failure with its own box otherwise.
constexpr int32_t kDetailPcFileExists = -12;

// After "Yes to All": an item replaces only an entry of its own kind, never a hidden one.
int32_t replaceAllAnswer(int32_t attributes, bool folderItem) {
    // Tested before the kind, so a hidden folder is refused even for a folder item: kAttrHidden |
    // kAttrFolder gives No here and never reaches the folder test.
    if (attributes & (kAttrHidden | kAttrSystem)) return kAnswerNo;
    if (attributes & kAttrFolder) return folderItem ? kAnswerYes : kAnswerNo;
    return folderItem ? kAnswerNo : kAnswerYes;
}

}  // namespace

// Fills the destination's details into the session's overwrite inputs before it asks, then picks
// the form of the question. Folder and file items of path memories over Ethernet pass 5 and 4 with
// the full path, FTP passes 3 with the path, and the rest pass 2 with the bare name.
int32_t FrmCommCore::askUploadOverwrite(const std::string& pcPath, const std::string& cncPath,
                                        const std::string& name, bool folderItem, const PcEntry& entry) {
    foundation::SessionState& st = env_.state;
    foundation::OverwriteInputs& in = st.overwrite;
    in.gMsgOpKind = 0;
    in.gMsgDestFile = pcPath;
    in.gMsgDestSize = entry.attributes == kAttrFolder ? std::string() : std::to_string(entry.size);
    in.gMsgDestDate = foundation::localeDateTimeText(foundation::ScrUty_FileTimeToDate(entry.modified));
    in.gMsgDestSizeUnit = 1;
    foundation::NcProgEnv env = ncEnv();
    const std::string& protocol = st.gProtocol;
    const bool pathMemory = st.gCncFamily == "KR64e" || st.gCncFamily == "KR8eV";
    if (protocol == foundation::kProtocolEthernet && pathMemory) {
        in.gMsgSrcSizeUnit = 2;
        // The question gets a local copy, so the caller's path stays as it is whatever the call
        // does to the string.
        std::string path = cncPath;
        return foundation::modNcProg_ConfirmOverwrite2(env, 3, folderItem ? 5 : 4, entry.attributes, path, protocol);
    }
    if (protocol == kProtocolFtp) {
        in.gMsgSrcSizeUnit = 1;
        std::string path = cncPath;
        return foundation::modNcProg_ConfirmOverwrite(env, 3, 3, entry.attributes, path, protocol);
    }
    if (protocol == foundation::kProtocolEthernet) in.gMsgSrcSizeUnit = -1;
    std::string program = name;
    return foundation::modNcProg_ConfirmOverwrite(env, 3, 2, entry.attributes, program, protocol);
}

// Takes each source line through the same steps: name check, PC path, overwrite decision,
// transfer, outcome. The count goes up by one for each item done, and -1 replaces it when the run
// is cancelled. A break that leaves the count alone ends the run with what was done so far.
int32_t FrmCommCore::Comm_Upload() {
    foundation::SessionState& st = env_.state;
    return runTransfer("Comm_Upload", [&](int32_t& count) {
        // Cleared before the first item, so that a Cancel left from an earlier run cannot end this
        // one. The FTP client keeps a flag of its own, which is cleared below for the same reason.
        mCancel = false;
        Set_Busy(true);
        Set_Status(2);
        const bool ftp = ftpRoad();
        if (ftp) ftpClient().SetCancel(false);
        foundation::ListBox& list = view_.lstSource();
        const int n = list.count();
        // Leaves only the lambda: runTransfer gets control back with the count untouched.
        if (n == 0) return;
        Set_Status(12);
        int32_t flags = 0;
        bool stopAtFailure = false;
        int32_t overwrite = 0;
        std::string resultFile;
        bool replaceAll = false;
        if (mFolderMode) {
            stopAtFailure = view_.isChecked(chkOption(1));
            const bool keep = view_.isChecked(chkOption(0));
            // Bit 1 is stop at failure, bit 2 is keep the PC file, and bit 4 is set when option 2
            // is not checked. With no option checked the sum is 4; with options 0 and 1 checked
            // and 2 not, it is 1 + 2 + 4 = 7.
            flags = (stopAtFailure ? 1 : 0) + (keep ? 2 : 0) + (view_.isChecked(chkOption(2)) ? 0 : 4);
            // Fixed for the whole run, because folder mode skips the lookup and the question for
            // the single item further down.
            overwrite = keep ? 0 : 1;
            resultFile = resultFilePath("_FolderUploadResult.ini");
        }
        // Here an item is addressed by its program number; FTP and folder memories use its path
        // instead.
        const bool programMemory = !ftp && !folderMemory();
        for (int i = 0; i < n; ++i) {
            bool fileExists = false;
            view_.selectSourceLine(i);
            const std::string name = list.item(i);
            const std::string cncPath = st.gCommSourceFolder + name;
            std::string pcPath = folders::withTrailingSlash(st.gCommDest[0]) + name;
            const bool folderItem = sourceIsFolder(i);

            // The name comes from the CNC or the server and becomes part of a PC path.
            std::string plain = name;
            // A folder line may end in a slash, which the plain name test should not see: "SUB/"
            // is tested as "SUB". The size test keeps a lone "/" from becoming empty.
            if (folderItem && plain.size() > 1 && plain.back() == '/') plain.pop_back();
            if (!foundation::isPlainName(plain)) {
                env_.ctx.prompt.show(text(kTextNameUnusable) + "\r\n" + name, text(kTextConfirm),
                                     foundation::kPromptCritical);
                // A refused name obeys the stop option like a failed transfer. The continue below
                // jumps over the cancel test at the loop's end, so the test is made here as well.
                if (stopAtFailure) break;
                if (mCancel) {
                    count = -1;
                    break;
                }
                continue;
            }

            int32_t progNo = 0;
            if (programMemory) {
                // Only "O" and digits name a program; anything else must not reach another.
                if (!foundation::parseProgramNumber(name, progNo))
                    throw foundation::makeRtError(foundation::kErrTypeMismatch);
                // Added before the lookup, so that the question is about the file that will really
                // be written. With "NC" as the extension, O0001 becomes O0001.NC.
                if (!st.gCommDest[1].empty() && !folderItem) pcPath += "." + st.gCommDest[1];
            }

            if (!mFolderMode) {
                const PcEntry entry = lookupPcEntry(pcPath);
                if (entry.found) {
                    fileExists = true;
                    // Once Yes to All was given, the entry's attributes decide and no more
                    // questions are shown.
                    const int32_t answer = replaceAll ? replaceAllAnswer(entry.attributes, folderItem)
                                                      : askUploadOverwrite(pcPath, cncPath, name, folderItem, entry);
                    if (answer == kAnswerYesToAll) {
                        replaceAll = true;
                        overwrite = 1;
                    } else if (answer == kAnswerCancel) {
                        // Cancel in the question ends the run but keeps the count of the items
                        // already done; it does not become -1.
                        break;
                    } else if (answer == kAnswerNo) {
                        continue;
                    } else {
                        overwrite = 1;
                    }
                } else {
                    // The variable outlives the item, so a Yes given for an earlier one must be
                    // taken back here. Otherwise a file that appears after the lookup would be
                    // replaced without a question.
                    overwrite = 0;
                }
            }
            if (!nextItemGoes()) {
                count = -1;
                break;
            }

            bool ok = false;
            bool canceled = false;
            // An item that ends without a failure of its own: the PC file kept by the folder
            // option, or by the client.
            bool kept = false;
            // The item's own box when it fails (0: none); a folder's result view.
            int32_t failureText = 0;
            std::string resultFolder;
            if (!ftp) {
                // 600 tries at 100 ms apart make about 60 seconds of waiting; the folder transfer
                // below gets the same numbers.
                const UploadRetryInfo retry{overwrite, 600, 100};
                int32_t state = 0, detail = 0;
                if (folderMemory() && folderItem) {
                    resultFolder = folders::withTrailingSlash(cncPath);
                    FolderTransferInfo info{};
                    info.Flags = flags;
                    info.Retries = 600;
                    info.WaitMs = 100;
                    // The folders of a run share one result file, so it is emptied before each one
                    // to keep the last folder's lines out of the next result view.
                    emptyResultFile(resultFile);
                    ok = env_.comm.QelComm_UploadFolderExWaitB(
                        st.gCommMcnNo, st.gCommPathNo, resultFolder,
                        folders::withTrailingSlash(st.gCommDest[0]), info, resultFile, st.gCommTransId,
                        state, detail);
                } else if (folderMemory()) {
                    ok = env_.comm.QelComm_UploadFilePathExWaitB(st.gCommMcnNo, st.gCommPathNo, cncPath, pcPath,
                                                                 st.gCommTransId, state, detail, 0, retry);
                } else {
                    ok = env_.comm.QelComm_UploadFilePathExWaitA(st.gCommMcnNo, st.gCommPathNo, progNo, pcPath,
                                                                 st.gCommTransId, state, detail, 0, retry);
                }
                canceled = !ok && state == kStateFailed && detail == kDetailCanceled;
                const bool pcFileExists = !ok && state == kStateFailed && detail == kDetailPcFileExists;
                kept = pcFileExists && mFolderMode;
                if (pcFileExists && !mFolderMode) failureText = kTextFileExists;
            } else {
                foundation::NcProgEnv env = ncEnv();
                foundation::modNcProg_SetFtpTransferType(env);
                trees::clsFtpClient& client = ftpClient();
                int32_t proc = 0, result = 0;
                // Set before the outcome is known; the box appears only if the item fails and was
                // not kept.
                failureText = kTextUploadFailed;
                if (folderItem) {
                    resultFolder = folders::withTrailingSlash(cncPath);
                    ok = ftpFolderTransfer(true, resultFolder,
                                           folders::withTrailingSlash(st.gCommDest[0]), flags,
                                           resultFile, proc, result);
                    canceled = !ok && result == trees::clsFtpClient::kResultCancelled;
                } else {
                    trees::FtpClientValues& values = env_.main.ftpValues();
                    // The size comes from the listing already held, and is stored before GetFile
                    // starts.
                    for (const trees::FtpFileEntry& e : values.gFtpFileList)
                        if (e.name == name) {
                            values.gFtpFileBytes = e.size;
                            break;
                        }
                    ok = client.GetFile(cncPath, pcPath, 128, fileExists, mFolderMode, flags, proc, result);
                    kept = !ok && proc == trees::clsFtpClient::kProcExists;
                    // Cancel (or a stop) ended it within the file: no failure to report.
                    canceled = !ok && result == trees::clsFtpClient::kResultCancelled;
                }
            }

            const ItemOutcome outcome = itemOutcome(ok, canceled);
            if (outcome == ItemOutcome::Done) ++count;
            // The line is gone: the failure is told once at the command's end, nothing
            // further is tried or shown.
            if (lineLost()) {
                if (canceled || mCancel) count = -1;
                break;
            }
            if (outcome == ItemOutcome::Failed && !kept && failureText != 0)
                transferBox(failureText, foundation::kPromptCritical);
            // Shown after success and failure alike, and before the cancel and stop tests, so the
            // result of the folder that ends the run is still seen.
            if (!resultFolder.empty()) showFolderResult(0, resultFile, resultFolder, flags);
            if (outcome == ItemOutcome::Cancelled) {
                count = -1;
                break;
            }
            if (outcome == ItemOutcome::Failed && !kept && stopAtFailure) break;
            // A Cancel that came too late for this item still ends the run as cancelled, even
            // though the item was counted above.
            if (mCancel) {
                count = -1;
                break;
            }
        }
    });
}

}  // namespace qel::comm
