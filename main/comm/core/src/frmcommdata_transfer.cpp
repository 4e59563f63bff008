// The CNC data dialog's transfers: update (PC file to CNC) and upload (CNC to PC file) of
// the item in the controls, OK, Upload All, Skip and Cancel, the boxes, the status texts
// and the busy state.
#include "comm/frmcommdatacore.h"

#include "comm/dialogbusy.h"
#include "foundation/maincontext.h"
#include "foundation/ncoverwrite.h"
#include "foundation/promptservice.h"
#include "foundation/scruty.h"
#include "foundation/struty.h"
#include "platform/textutil.h"

#include "frmcomm_internal.h"

namespace qel::comm {

namespace {

using namespace detail;
using C = CommDataControl;

constexpr int32_t kTextUpdating = 653;
constexpr int32_t kTextUploading = 652;
constexpr int32_t kTextUpdated = 655;
constexpr int32_t kTextUploaded = 654;
constexpr int32_t kTextDownloadCanceled = 395;
constexpr int32_t kTextUploadCanceled = 396;
constexpr int32_t kTextFileExists = 664;

constexpr int32_t kStatusUpdating = 11;
constexpr int32_t kStatusUploading = 12;

constexpr int32_t kDetailPcFileExists = -12;
// 600 tries at 100 ms apart make about 60 seconds of waiting.
constexpr int32_t kRetries = 600;
constexpr int32_t kRetryWaitMs = 100;

// The overwrite question of the data dialog names the item only.
constexpr int32_t kOpKindData = 7;
constexpr int32_t kPlaceNameOnly = 0;

}  // namespace

// Returns the number stored with the entry, not its position. The uncertain entry would give -1,
// but OK is disabled while it is selected.
int32_t FrmCommDataCore::selectedDataKind() const {
    return view_.entryData(C::cmbDataType, view_.selectedEntry(C::cmbDataType));
}

// The position is the path number, as Set_Captions fills the list. It is also kept in mPathNo,
// because cmdCAN_Click needs it to name the job to be cancelled.
int32_t FrmCommDataCore::selectedPath() {
    mPathNo = view_.selectedEntry(C::cmbPath);
    return mPathNo;
}

// Returns 1 when the item was sent, -1 when it was cancelled and 0 for any other failure;
// cmdOK_Click chooses the message and the next step by the sign.
int32_t FrmCommDataCore::Comm_Download() {
    foundation::SessionState& st = env_.state;
    int32_t result = 0;
    // Lives until the method returns, so it covers the early return for a Cancel as well as the
    // path through the catch block.
    const DialogBusy busy(*this, kStatusUpdating);
    try {
        const std::string pcFile = st.gCommSourceFolder + std::string(text::trim(view_.fileName()));
        // Type and path are read before the pump, which can run a Cancel click: cmdCAN_Click must
        // already find the path of this item in mPathNo.
        const int32_t kind = selectedDataKind();
        const int32_t path = selectedPath();
        env_.pump.pump();
        // A Cancel taken before the transfer: it does not start.
        if (mCancel) return -1;
        const RetryInfo retry{kRetries, kRetryWaitMs};
        int32_t state = 0, detail = 0;
        const bool ok =
            st.gCncFamily == "KR64e"
                ? env_.comm.QelComm_DownloadFilePathExWaitB(st.gCommMcnNo, path, pcFile, "",
                                                            st.gCommTransId, state, detail, kind, retry)
                : env_.comm.QelComm_DownloadFilePathExWaitA(st.gCommMcnNo, path, pcFile, st.gCommTransId,
                                                            state, detail, kind, retry);
        // A completed item counts even when Cancel came too late to stop it.
        if (ok)
            result = 1;
        else if (state == kStateFailed && detail == kDetailCanceled)
            result = -1;
    } catch (const std::exception& e) {
        reportError("Comm_Download", e);
        result = 0;
    }
    return result;
}

// After a Yes to All only plain files are replaced without a question. A folder of the same name
// is refused, and a hidden or system file is still asked about.
int32_t FrmCommDataCore::askOverwrite(const std::string& pcFile, const std::string& name,
                                      const PcEntry& entry) {
    foundation::NcProgEnv env = ncEnv();
    std::string shown = name;
    if (mOverwriteAll) {
        if (entry.attributes & kAttrFolder) return kAnswerNo;
        if (entry.attributes & (kAttrHidden | kAttrSystem))
            return foundation::modNcProg_ConfirmOverwrite(env, kOpKindData, kPlaceNameOnly,
                                                          entry.attributes, shown, "");
        return kAnswerYes;
    }
    foundation::OverwriteInputs& in = env_.state.overwrite;
    in.gMsgOpKind = kOpKindData;
    in.gMsgDestFile = pcFile;
    in.gMsgDestSize = (entry.attributes & kAttrFolder) ? std::string() : std::to_string(entry.size);
    in.gMsgDestDate = foundation::localeDateTimeText(foundation::ScrUty_FileTimeToDate(entry.modified));
    in.gMsgDestSizeUnit = 1;
    return foundation::modNcProg_ConfirmOverwrite(env, kOpKindData, kPlaceNameOnly, entry.attributes,
                                                  shown, "");
}

// Returns 1, 0 or -1 like Comm_Download. Since 0 covers both a refusal and a failure, the caller
// must set answer to 0 before the call and look at it afterwards: kAnswerNo means go on with the
// next item.
int32_t FrmCommDataCore::Comm_Upload(int32_t& answer) {
    foundation::SessionState& st = env_.state;
    int32_t result = 0;
    const DialogBusy busy(*this, kStatusUploading);
    try {
        const std::string name(text::trim(view_.fileName()));
        // The transfer library writes the file beside its name and renames it into place.
        const std::string pcFile = folders::withTrailingSlash(st.gCommDest[0]) + name;
        const int32_t kind = selectedDataKind();
        const int32_t path = selectedPath();
        // Stays 0 when no entry was found. If a file of that name appears before the transfer
        // writes it, the library can report it as existing instead of replacing it.
        int32_t replace = 0;
        const PcEntry entry = lookupPcEntry(pcFile);
        if (entry.found) {
            answer = askOverwrite(pcFile, name, entry);
            // Yes to All also falls through to replace this item; the flag spares the question for
            // the plain files that follow.
            if (answer == kAnswerYesToAll) mOverwriteAll = true;
            if (answer == kAnswerCancel || answer == kAnswerNo) return 0;
            replace = 1;
        }
        env_.pump.pump();
        if (mCancel) return -1;
        const UploadRetryInfo retry{replace, kRetries, kRetryWaitMs};
        int32_t state = 0, detail = 0;
        // The program number is 0 and the CNC path empty, because the data kind and the path
        // number say what is to be read.
        const bool ok =
            st.gCncFamily == "KR64e"
                ? env_.comm.QelComm_UploadFilePathExWaitB(st.gCommMcnNo, path, "", pcFile,
                                                          st.gCommTransId, state, detail, kind, retry)
                : env_.comm.QelComm_UploadFilePathExWaitA(st.gCommMcnNo, path, 0, pcFile,
                                                          st.gCommTransId, state, detail, kind, retry);
        if (ok) {
            result = 1;
        } else if (state == kStateFailed && detail == kDetailCanceled) {
            result = -1;
        } else if (state == kStateFailed && detail == kDetailPcFileExists) {
            env_.ctx.prompt.show(text(kTextFileExists) + "\r\n", text(kTextConfirm),
                                 foundation::kPromptWarning);
        }
    } catch (const std::exception& e) {
        reportError("Comm_Upload", e);
        result = 0;
    }
    return result;
}

// Accepts only a drop target that has a parent node, and takes its key as the PC folder. False
// means there is no usable target, and the callers then start no transfer.
bool FrmCommDataCore::Get_UploadFolder() {
    foundation::SessionState& st = env_.state;
    const std::optional<foundation::DropTargetNode>& node = st.gDropTargetItem;
    if (!node || node->parentKey.empty()) return false;
    st.gCommDest[0] = node->key;
    Set_Status(0);
    return true;
}

int32_t FrmCommDataCore::Show_Message(int32_t kind, int32_t buttons, int32_t count) {
    // A Cancel whose job then ended by the line lost is told once, by the command's end.
    if ((kind == kDataUpdateCanceled || kind == kDataUploadCanceled) && env_.comm.linkLost()) return 0;
    std::string t;
    switch (kind) {
    case kDataUpdated: t = text(kTextUpdated); break;
    case kDataUploaded: t = text(kTextUploaded); break;
    case kDataUpdateCanceled: t = text(kTextDownloadCanceled); break;
    case kDataUploadCanceled: t = text(kTextUploadCanceled); break;
    default: return 0;
    }
    // Only the texts for completed items carry a number, so callers can pass the -1 of a cancelled
    // transfer as the count without it being shown.
    if (kind == kDataUpdated || kind == kDataUploaded)
        foundation::StrUty_ReplaceSharp(t, std::to_string(count));
    return env_.ctx.prompt.show(t, caption_, buttons | kPromptInformation);
}

void FrmCommDataCore::Set_Status(int32_t n) {
    // Any other code, such as the 0 from Get_UploadFolder, clears the status line.
    const int32_t t = n == kStatusUpdating ? kTextUpdating : n == kStatusUploading ? kTextUploading : 0;
    statusLine_.set(t != 0 ? text(t) : std::string());
}

// While busy, only Cancel can be used. mBusy makes the other buttons' handlers return at once and
// sends a Cancel to the running job instead of closing the dialog.
void FrmCommDataCore::Set_Busy(bool on) {
    if (on) {
        view_.setWaitCursor(true);
        for (C c : {C::txtFileName, C::cmbDataType, C::cmbPath, C::cmdOK, C::cmdAll, C::cmdSkip})
            view_.setEnabled(c, false);
        view_.setEnabled(C::cmdCAN, true);
        mBusy = true;
        return;
    }
    // Opens what the user may edit in this direction, without regard to the item. Set_Data narrows
    // it again when it loads the next one.
    if (isUpload()) {
        view_.setEnabled(C::txtFileName, true);
    } else {
        view_.setEnabled(C::cmbDataType, true);
        view_.setEnabled(C::cmbPath, true);
    }
    for (C c : {C::cmdOK, C::cmdAll, C::cmdSkip}) view_.setEnabled(c, true);
    view_.setWaitCursor(false);
    mBusy = false;
}

// Set_Data gives -1 both at the end of the list and after an error, so either one closes the
// dialog.
void FrmCommDataCore::nextOrClose() {
    if (Set_Data() == -1) view_.closeDialog();
}

// Transfers the one item shown. Success goes on to the next item unless Cancel was pressed
// meanwhile; a cancelled or failed transfer closes the dialog.
void FrmCommDataCore::cmdOK_Click() {
    if (mBusy) return;
    foundation::SessionState& st = env_.state;
    st.gCommTransId = 0;
    try {
        if (!isUpload()) {
            st.gCommDone = false;
            const int32_t r = Comm_Download();
            if (r > 0) {
                Show_Message(kDataUpdated, 0, r);
                // A Cancel that came too late for the transfer still ends the run.
                if (mCancel)
                    view_.closeDialog();
                else
                    nextOrClose();
            } else if (r < 0) {
                Show_Message(kDataUpdateCanceled, 0, r);
                view_.closeDialog();
            } else {
                view_.closeDialog();
            }
            return;
        }
        st.gCommDone = true;
        // This operation takes its PC folder from the drop target. Without a usable one the dialog
        // stays open and nothing is sent.
        if (st.gCommOpCode == 34 && !Get_UploadFolder()) return;
        int32_t answer = 0;
        const int32_t r = Comm_Upload(answer);
        if (r > 0) {
            Show_Message(kDataUploaded, 0, r);
            if (mCancel)
                view_.closeDialog();
            else
                nextOrClose();
        } else if (r < 0) {
            Show_Message(kDataUploadCanceled, 0, r);
            view_.closeDialog();
        } else if (answer == kAnswerNo) {
            nextOrClose();
        } else {
            view_.closeDialog();
        }
    } catch (const std::exception& e) {
        reportError("cmdOK_Click", e);
        view_.closeDialog();
    }
}

// Uploads the item shown and the ones after it without waiting for OK. Set_Data moves the controls
// on after each item, so Comm_Upload always reads the one the loop has reached.
void FrmCommDataCore::cmdAll_Click() {
    if (mBusy || !isUpload()) return;
    foundation::SessionState& st = env_.state;
    st.gCommTransId = 0;
    st.gCommDone = true;
    try {
        if (st.gCommOpCode == 34 && !Get_UploadFolder()) return;
        int32_t n = 0;
        const int last = view_.lstSource().count() - 1;
        // Starts at the item shown, not at the first line: with 5 lines and current_ at 2, it runs
        // through 2, 3 and 4.
        for (int i = current_; i >= 0 && i <= last; ++i) {
            int32_t answer = 0;
            const int32_t r = Comm_Upload(answer);
            if (r > 0) {
                ++n;
                if (mCancel) {
                    Show_Message(kDataUploaded, 0, n);
                    break;
                }
                // A result of -1 after the last item brings up the one message for the whole run,
                // with the total in n.
                if (Set_Data() == -1) Show_Message(kDataUploaded, 0, n);
            } else if (r < 0) {
                Show_Message(kDataUploadCanceled, 0, r);
                break;
            } else if (answer == kAnswerNo) {
                // A refused file is passed over without being counted: 5 items with one No report
                // 4.
                if (Set_Data() == -1) Show_Message(kDataUploaded, 0, n);
            } else {
                break;
            }
        }
    } catch (const std::exception& e) {
        reportError("cmdAll_Click", e);
    }
    view_.closeDialog();
}

// Leaves the item untransferred and loads the next one; skipping the last item closes the dialog.
void FrmCommDataCore::cmdSkip_Click() {
    if (mBusy) return;
    nextOrClose();
}

// Sets the flag first, so a transfer command that is running finds it at its next test. The dialog
// is closed here only when idle; otherwise the running command closes it after its transfer has
// ended.
void FrmCommDataCore::cmdCAN_Click() {
    mCancel = true;
    if (!mBusy) {
        view_.closeDialog();
        return;
    }
    // Taken between two calls (none waits), the flag alone stops the run before the next one.
    const foundation::SessionState& st = env_.state;
    // The job is named by direction, machine and path, and mPathNo holds the path that
    // selectedPath stored for the current transfer.
    env_.comm.cancelWaitingJob(isUpload() ? kTransUpload : kTransDownload, st.gCommMcnNo, mPathNo);
}

}  // namespace qel::comm
