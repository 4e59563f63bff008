// The transfer dialog's OK and Cancel, the progress display, and the downloads: PC files and
// folders to the CNC over the CNC library or FTP, and files to the memory card's text area.
#include "comm/frmcommcore.h"

#include "comm/dialogbusy.h"
#include "foundation/errcode.h"
#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"
#include "trees/clsftpclient.h"

#include "frmcomm_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace qel::comm {

using foundation::RtError;

namespace {

using namespace detail;

constexpr int32_t kTextFailConnect = 488;
constexpr int32_t kTextCannotConnect = 675;
constexpr int32_t kTextDownloadFailed = 525;
constexpr int32_t kTextStoppedHalfway = 526;
constexpr int32_t kTextCardName = 703;
constexpr int32_t kTextFailedToGet = 421;
constexpr int32_t kPromptYesNoDefaultNo = foundation::kPromptYesNo | foundation::kPromptDefault2;

constexpr int32_t kStateCardFileExists = 3;
// The download question's answer when the CNC did not answer its parameter read.
constexpr int32_t kNoDownload = -1;

FolderTransferInfo folderInfo(int32_t flags, int32_t retries, int32_t waitMs) {
    FolderTransferInfo info{};
    info.Flags = flags;
    info.Retries = retries;
    info.WaitMs = waitMs;
    return info;
}

// The folder that receives an item: the target without its last part. A folder item's
// target ends in the separator, which is not a part of its own.
std::string parentFolder(std::string target) {
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    return folders::withTrailingSlash(foundation::modNcProg_GetParentPath(target, "/"));
}

// Clears a flag when the handler returns, however it returns.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

trees::clsFtpClient& FrmCommCore::ftpClient() {
    trees::clsFtpClient* client = env_.main.mclsFTP();
    if (!client) throw foundation::makeRtError(foundation::kErrObjectNotSet);
    return *client;
}

foundation::NcProgEnv FrmCommCore::ncEnv() {
    return foundation::NcProgEnv{env_.ctx, env_.state, &services_, env_.main.mclsFTP(), &env_.overwrite};
}

int32_t FrmCommCore::errCode(int32_t code, int32_t buttons, const std::string& detail, const RtError* error) {
    foundation::ErrCodeCall call;
    call.code = code;
    call.error = error;
    call.buttons = buttons;
    call.detail = detail;
    return foundation::ErrCode_ShowMessage(env_.ctx, env_.state, env_.state.gDialogCaptions, call);
}

void FrmCommCore::trapBox(const char* routine, const RtError& e) {
    env_.ctx.prompt.show(std::string("Failed to ") + routine + " = " + std::to_string(e.number) + ", " +
                             foundation::ErrText(e, foundation::languageInUse(env_.ctx)),
                         "", foundation::kPromptOk);
}

int32_t FrmCommCore::runTransfer(const char* routine, const std::function<void(int32_t&)>& body) {
    int32_t count = 0;
    try {
        body(count);
    } catch (const RtError& e) {
        trapBox(routine, e);
    } catch (const std::exception& e) {
        trapBox(routine, RtError(0, e.what()));
    }
    Set_Status(0);
    Set_Busy(false);
    return count;
}

void FrmCommCore::transferBox(int32_t textNo, int32_t flags, const std::string& note) {
    env_.ctx.prompt.show(text(textNo) + "\r\n" + (note.empty() ? note : note + "\r\n"),
                         text(kTextConfirm), flags);
}

std::string FrmCommCore::resultFilePath(const char* suffix) const {
    return env_.state.gTempPath + zeroPad(env_.state.gCommMcnNo, 3) + suffix;
}

void FrmCommCore::showFolderResult(int32_t kind, const std::string& resultFile, const std::string& folder,
                                   int32_t flags) {
    foundation::SessionState& st = env_.state;
    st.gResultKind = kind;
    st.gResultFile = resultFile;
    st.gResultFolder = folder;
    st.gResultOptions = flags;
    view_.showResultView();
}

void detail::emptyResultFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw foundation::rtErrorFromErrno(errno);
}

bool FrmCommCore::ftpFolderTransfer(bool upload, const std::string& ncFolder, const std::string& pcFolder,
                                    int32_t flags, const std::string& resultFile, int32_t& proc, int32_t& result) {
    trees::clsFtpClient& client = ftpClient();
    // Truncated first, so a result of an earlier run is never shown for this one; never
    // through a link.
    const int fd = ::open(resultFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw foundation::rtErrorFromErrno(errno);
    std::ostringstream out;
    bool ok = false;
    try {
        const std::string& family = env_.state.gCncFamily;
        ok = upload ? client.GetFolder(out, ncFolder, pcFolder, flags, proc, result)
                    : client.PutFolder(out, ncFolder, pcFolder, flags, proc, result,
                                       family == "KR64e" || family == "KR8eV");
    } catch (...) {
        ::close(fd);
        throw;
    }
    const std::string lines = out.str();
    std::size_t done = 0;
    int err = 0;
    while (done < lines.size()) {
        const ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) throw foundation::rtErrorFromErrno(err);
    return ok;
}

// ---- OK and Cancel ----

bool FrmCommCore::typedNameTaken() {
    const std::string name = view_.text(CommControl::txtDestination);
    if (name.empty()) {
        errCode(8235, foundation::kPromptOk, "0");
        return false;
    }
    // A typed name stays one name of the folder shown, on the CNC or the server.
    return foundation::plainNameTyped(env_.ctx, name, caption_);
}

void FrmCommCore::cmdOK_Click() {
    // A second OK while an operation runs is not taken.
    if (running_ || mBusy) return;
    FlagScope running(running_);
    // A Cancel taken while the checks below wait ends OK before its operation; one taken
    // during an operation that left the dialog open (a rename refused) is over.
    mCancel = false;
    QelCommLib::CommandScope command(&env_.comm);
    ProgressSinks::Scope sink(env_.comm.state().progress, *this);
    foundation::SessionState& st = env_.state;
    const int32_t op = st.gCommOpCode;
    try {
        // A typed name is taken before anything waits: a name refused never shows the work
        // begun, and the user types another.
        if ((op == 9 || op == 10) && !typedNameTaken()) {
            st.gCommDone = false;
            view_.setEnabled(CommControl::cmdOK, false);
            return;
        }
        // Every wait of the operation, the checks of the card and of the connection included,
        // under what it does.
        const DialogBusy busy(*this, startStatusOf(op));
        foundation::NcProgEnv env = ncEnv();
        const int16_t card = foundation::modNcProg_CheckMemCard(env);
        if (card == 1) {
            foundation::modNcProg_SetNcReloadFlag(st, true);
            st.gCommDone = true;
            view_.closeDialog();
            return;
        }
        if (card == -1) {
            view_.closeDialog();
            return;
        }
        st.gCommTransId = 0;
        if (ftpRoad() && env_.main.Comm_Ftp_IsOpen(false) != 1) {
            if (!lineLost())
                env_.ctx.prompt.show(text(kTextCannotConnect) + "\r\n", text(kTextFailConnect), kPromptExclamation);
            view_.closeDialog();
            return;
        }
        if (mCancel) {
            st.gCommDone = false;
            view_.closeDialog();
            return;
        }
        st.gCommDone = true;

        if (isDownloadCode(op)) {
            const int32_t n = foundation::modNcProg_IsMcdTextArea(st) ? Comm_Mcd_Download() : Comm_Download();
            if (lineLost()) {
                // The CNC's failure is the one box of the command.
            } else if (n > 0) {
                Show_Message(mFolderMode ? 40 : 30, foundation::kPromptOk, std::to_string(n));
                st.gCommDone = true;
            } else if (n < 0) {
                Show_Message(33, foundation::kPromptOk, "");
            }
            view_.closeDialog();
        } else if (isUploadCode(op)) {
            if (op == 34 && !Get_DestinationPath()) return;
            const int32_t n = Comm_Upload();
            if (lineLost()) {
                // The CNC's failure is the one box of the command.
            } else if (n > 0) {
                Show_Message(mFolderMode ? 41 : 31, foundation::kPromptOk, std::to_string(n));
                st.gCommDone = true;
            } else if (n < 0) {
                Show_Message(34, foundation::kPromptOk, "");
            }
            view_.closeDialog();
        } else if (op == 3) {
            const int32_t n = Comm_Delete2();
            if (n > 0 && !lineLost()) {
                Show_Message(mDeleteFolderMode ? 42 : 32, foundation::kPromptOk, std::to_string(n));
                st.gCommDone = true;
            }
            view_.closeDialog();
        } else if (op == 9 || op == 10) {
            const int32_t r = op == 9 ? Comm_Rename2() : Comm_MakeDir2();
            if (r > 0) {
                st.gCommDone = true;
                view_.closeDialog();
            } else if (r < 0) {
                // The user types another name and presses OK again.
                st.gCommDone = false;
                view_.setEnabled(CommControl::cmdOK, false);
            } else {
                st.gCommDone = false;
                view_.closeDialog();
            }
        } else if (op == 4 || isPasteCode(op)) {
            env_.ctx.prompt.show("No Support", "", foundation::kPromptOk);
        }
    } catch (const RtError& e) {
        foundation::modNcProg_ShowErrorMessage(env_.ctx, "frmComm", "cmdOK_Click", "", &e);
    } catch (const std::exception& e) {
        const RtError err(0, e.what());
        foundation::modNcProg_ShowErrorMessage(env_.ctx, "frmComm", "cmdOK_Click", "", &err);
    }
}

void FrmCommCore::cmdCAN_Click() {
    mCancel = true;
    foundation::SessionState& st = env_.state;
    if (!mBusy) {
        // OK's checks wait on the CNC or the server: the dialog closes once OK has seen the flag.
        if (running_) return;
        st.gCommDone = false;
        view_.closeDialog();
        return;
    }
    // Taken between two calls (none waits), the flag alone stops the run before the next one.
    if (ftpRoad()) {
        if (trees::clsFtpClient* client = env_.main.mclsFTP()) client->SetCancel(true);
    } else if (isDownloadCode(st.gCommOpCode)) {
        env_.comm.cancelWaitingJob(kTransDownload, st.gCommMcnNo, st.gCommPathNo);
    } else if (isUploadCode(st.gCommOpCode)) {
        env_.comm.cancelWaitingJob(kTransUpload, st.gCommMcnNo, st.gCommPathNo);
    } else if (st.gCommOpCode == 3) {
        // A delete waits on the CNC itself: should the CNC be lost meanwhile, the Cancel is
        // told with that.
        env_.comm.cancelCall();
    }
}

bool FrmCommCore::nextItemGoes() {
    env_.pump.pump();
    return !mCancel;
}

void FrmCommCore::Progress(int64_t lTrnBytes, int64_t lFileBytes) {
    if (lFileBytes == 0) return;
    const int32_t percent = progressPercent(lTrnBytes, lFileBytes);
    if (mStatusNo == 11 || mStatusNo == 12)
        statusLine_.set(text(mStatusNo == 11 ? 336 : 337) + " " + std::to_string(percent) + "%");
}

// ---- Download ----

int32_t FrmCommCore::downloadQuestion() {
    const foundation::SessionState& st = env_.state;
    std::vector<uint8_t> buffer;
    const auto bit2 = [&buffer] { return buffer.size() > 4 && (buffer[4] & 4) != 0; };
    if (!ftpRoad()) {
        if (!services_.ReadParameterBitByte(st.gCommMcnNo, st.gCommPathNo, 3201, 0, buffer))
            return lineLost() ? kNoDownload : 669;
        return bit2() ? 656 : 0;
    }
    if (!folderMemory()) return 0;
    if (!env_.ctx.gConfMcn || env_.ctx.gConfMcn->McnLkComm.Enable != 1) return 671;
    bool present = false;
    if (!services_.ReadOption(st.gCommMcnNo, 1, 9990, 4, "oExp", present))
        return lineLost() ? kNoDownload : 671;
    if (!present) return 0;
    if (!services_.ReadParameterBitByte(st.gCommMcnNo, 1, 906, 0, buffer))
        return lineLost() ? kNoDownload : 671;
    return bit2() ? 670 : 0;
}

int32_t FrmCommCore::Comm_Download() {
    foundation::SessionState& st = env_.state;
    return runTransfer("Comm_Download", [&](int32_t& count) {
        mCancel = false;
        Set_Busy(true);
        Set_Status(1);
        const bool ftp = ftpRoad();
        if (ftp) ftpClient().SetCancel(false);
        foundation::ListBox& list = view_.lstSource();
        const int n = list.count();
        if (n == 0) return;
        Set_Status(11);
        const int32_t question = downloadQuestion();
        // A Cancel taken while the CNC's setting was read: nothing is asked.
        if (mCancel) {
            count = -1;
            return;
        }
        if (question == kNoDownload) return;
        if (question != 0 &&
            env_.ctx.prompt.show(text(question), caption_, kPromptYesNoDefaultNo) != foundation::kResultYes)
            return;
        int32_t flags = 0;
        bool stopAtFailure = false;
        std::string resultFile;
        if (mFolderMode) {
            stopAtFailure = view_.isChecked(chkOption(1));
            flags = (stopAtFailure ? 1 : 0) + (view_.isChecked(chkOption(2)) ? 0 : 4);
            resultFile = resultFilePath("_FolderDownloadResult.ini");
        }
        for (int i = 0; i < n; ++i) {
            view_.selectSourceLine(i);
            const std::string name = list.item(i);
            std::string source = st.gCommSourceFolder + name;
            const std::string target = downloadTarget(st.gCommDest[0], name, ftp, st.gFtpRootDir, folderMemory());
            if (!nextItemGoes()) {
                count = -1;
                break;
            }

            bool ok = false;
            bool canceled = false;
            // The item's own box when it fails (0: none) with its icon; a folder's result view.
            int32_t failureText = 0;
            int32_t failureIcon = foundation::kPromptCritical;
            // The server's reply, then where a program the download would replace lies now.
            std::string failureNote;
            std::string resultFolder;
            if (!ftp) {
                int32_t state = 0, detail = 0;
                if (folderMemory() && sourceIsFolder(i)) {
                    source = folders::withTrailingSlash(source);
                    resultFolder = parentFolder(target);
                    emptyResultFile(resultFile);
                    ok = env_.comm.QelComm_DownloadFolderExWaitB(
                        st.gCommMcnNo, st.gCommPathNo, resultFolder, source, folderInfo(flags, 7500, 8),
                        resultFile, st.gCommTransId, state, detail);
                } else if (folderMemory()) {
                    ok = env_.comm.QelComm_DownloadFilePathExWaitB(st.gCommMcnNo, st.gCommPathNo, source, target,
                                                                   st.gCommTransId, state, detail, 0,
                                                                   RetryInfo{7500, 8});
                } else {
                    ok = env_.comm.QelComm_DownloadFilePathExWaitA(st.gCommMcnNo, st.gCommPathNo, source,
                                                                   st.gCommTransId, state, detail, 0,
                                                                   RetryInfo{600, 100});
                }
                canceled = !ok && state == kStateFailed && detail == kDetailCanceled;
            } else {
                foundation::NcProgEnv env = ncEnv();
                foundation::modNcProg_SetFtpTransferType(env);
                trees::clsFtpClient& client = ftpClient();
                failureText = kTextDownloadFailed;
                if (sourceIsFolder(i)) {
                    source = folders::withTrailingSlash(source);
                    resultFolder = parentFolder(target);
                    int32_t proc = 0, result = 0;
                    ok = ftpFolderTransfer(false, resultFolder, source, flags, resultFile, proc, result);
                    canceled = !ok && result == trees::clsFtpClient::kResultCancelled;
                } else {
                    ok = client.PutFile(source, target);
                    // The server's reply with its own line breaks, and what the name holds now.
                    failureNote = client.CommResponse();
                    if (!client.ServerHoldsNote().empty())
                        failureNote += "\r\n" + client.ServerHoldsNote();
                    // A transfer the server broke off with 426 is not a program on the CNC.
                    if (client.CommResponse().find("426") != std::string::npos) {
                        ok = false;
                        failureText = kTextStoppedHalfway;
                        failureIcon = kPromptExclamation;
                    }
                    // Cancel (or a stop) ended it within the file: no failure to report.
                    canceled = !ok && mCancel;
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
            if (outcome == ItemOutcome::Failed && failureText != 0)
                transferBox(failureText, failureIcon, failureNote);
            if (!resultFolder.empty()) showFolderResult(1, resultFile, resultFolder, flags);
            if (outcome == ItemOutcome::Cancelled) {
                count = -1;
                break;
            }
            if (outcome == ItemOutcome::Failed && stopAtFailure) break;
            if (mCancel) {
                count = -1;
                break;
            }
        }
    });
}

int32_t FrmCommCore::Comm_Mcd_Download() {
    foundation::SessionState& st = env_.state;
    return runTransfer("Comm_Mcd_Download", [&](int32_t& count) {
        mCancel = false;
        Set_Busy(true);
        Set_Status(1);
        Set_Status(11);
        foundation::ListBox& list = view_.lstSource();
        const int n = list.count();
        int32_t state = 0;
        // An empty list sends nothing.
        for (int i = 0; i < n && state != -1; ++i) {
            if (state != 3) state = 0;
            view_.selectSourceLine(i);
            const std::string name = list.item(i);
            std::string source = st.gCommSourceFolder + name;
            int32_t jobState = 0, detail = 0;
            bool ok = false;
            if (state != 3) {
                ok = env_.comm.QelComm_DownloadFilePathExWaitB_Mcd(st.gCommMcnNo, st.gCommPathNo, source, name,
                                                                  st.gCommTransId, jobState, detail, 0,
                                                                  McdWriteOption{600, 100, 0});
                if (jobState == kStateCardFileExists) {
                    foundation::OverwriteInputs& in = st.overwrite;
                    in.gMsgOpKind = 1;
                    in.gMsgDestFile = text(kTextCardName) + name;
                    const int16_t index = foundation::modNcProg_FindMcdFileIndex(services_, name);
                    if (index < 0) {
                        // Not in the card's table: nothing to show rather than another file's data.
                        in.gMsgDestSize = text(kTextFailedToGet);
                        in.gMsgDestDate = text(kTextFailedToGet);
                    } else {
                        const foundation::McdFileInfo& f = services_.gMcdFileTable()[static_cast<std::size_t>(index)];
                        in.gMsgDestSize = std::to_string(f.Size);
                        in.gMsgDestDate = cncDateText(f.Year, f.Month, f.Day, f.Hour, f.Minute);
                    }
                    in.gMsgSrcSizeUnit = 1;
                    in.gMsgDestSizeUnit = 2;
                    foundation::NcProgEnv env = ncEnv();
                    switch (foundation::modNcProg_ConfirmOverwrite2(env, 3, 1, 128, source,
                                                                    foundation::kProtocolEthernet)) {
                    case foundation::kResultYes: state = 2; break;
                    case 1: state = 3; break;
                    case foundation::kResultCancel: state = -1; break;
                    default: state = 1; break;
                    }
                } else {
                    state = jobState == kStateFailed ? 1 : 4;
                }
            }
            if (state == 2 || state == 3) {
                env_.pump.pump();
                jobState = 0;
                detail = 0;
                ok = env_.comm.QelComm_DownloadFilePathExWaitB_Mcd(st.gCommMcnNo, st.gCommPathNo, source, name,
                                                                  st.gCommTransId, jobState, detail, 0,
                                                                  McdWriteOption{600, 100, 1});
            }
            const ItemOutcome outcome =
                itemOutcome(ok, jobState == kStateFailed && detail == kDetailCanceled);
            if (state == 2 || state == 3 || state == 4) {
                if (outcome == ItemOutcome::Done) {
                    ++count;
                } else if (outcome == ItemOutcome::Cancelled) {
                    count = -1;
                    state = -1;
                }
            }
            if (lineLost()) state = -1;
            if (mCancel) {
                count = -1;
                state = -1;
            }
        }
    });
}

}  // namespace qel::comm
