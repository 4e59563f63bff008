// The transfer dialog's delete, rename and create folder, over the CNC library or FTP, with
// the questions that decide whether a run goes on and the folder tree's stale nodes dropped.
#include "comm/frmcommcore.h"

#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"
#include "platform/textutil.h"
#include "trees/clsftpclient.h"

#include "frmcomm_internal.h"

namespace qel::comm {

using foundation::RtError;

namespace {

using namespace detail;

constexpr int32_t kPromptYesNoCancel = 3;
constexpr int32_t kTextProgramsDeleted = 394;
constexpr int32_t kTextProgramsAndFoldersDeleted = 677;
constexpr int32_t kTextDeleteCanceled = 777;
constexpr int32_t kTextDeleteUnanswered = 778;
// The third button, Ignore, is preselected: a bare Enter on the failure question in Comm_MakeDir2
// ends the creation and does not repeat it.
constexpr int32_t kPromptAbortRetryIgnoreDefault3 = foundation::kPromptAbortRetryIgnore | foundation::kPromptDefault3;

}  // namespace

// For a protocol and CNC family that the calling operation has no branch for. Callers return 0
// after it, which makes cmdOK_Click close the dialog with nothing changed.
void FrmCommCore::noSupport(const std::string& routine, const std::string& path) {
    env_.ctx.prompt.show(routine + ": " + path + "\r" + "No Support", text(kTextInformation), kPromptInformation);
}

// The key has to be built from the same parts as the tree's own keys: machine, path ending in the
// separator, road, FTP root and case. Call it only once the folder is really gone or renamed, or
// the tree loses a folder that still exists.
void FrmCommCore::removeTreeNode(const std::string& folderPath, bool upperCase) {
    const foundation::SessionState& st = env_.state;
    // A tree without that node is left as it is.
    env_.main.removeFtpNode(ftpTreeKey(st.gCommMcnNo, folders::withTrailingSlash(folderPath), ftpRoad(),
                                       st.gFtpRootDir, upperCase));
}

// Looks a path up in the CNC's folder memory and, on a hit, leaves size and date in the session's
// overwrite inputs for the question that follows. Only a return of 1 from the lookup is a hit;
// otherwise isFile and the overwrite inputs stay as they were, so read isFile only after true.
bool FrmCommCore::folderMemoryEntry(const std::string& path, bool findFolder, bool& isFile) {
    const foundation::SessionState& st = env_.state;
    foundation::clsDirB entry;
    if (services_.GetFileInfoB(st.gCommMcnNo, st.gCommPathNo, 2, 1, findFolder, path, entry) != 1) return false;
    foundation::OverwriteInputs& in = env_.state.overwrite;
    isFile = entry.nDataKind == 1;
    // A folder has no size or date to show, so both are emptied; otherwise values of an earlier
    // question would remain.
    in.gMsgDestSize = isFile ? std::to_string(entry.lSize) : std::string();
    in.gMsgDestDate = isFile ? cncDateText(entry.nYear, entry.nMonth, entry.nDay, entry.nHour, entry.nMinute,
                                           entry.nSecond)
                             : std::string();
    in.gMsgSrcSizeUnit = 2;
    in.gMsgDestSizeUnit = 2;
    return true;
}

// The FTP counterpart of folderMemoryEntry: true means the path exists and its size and write time
// now stand in the overwrite inputs. On false those inputs are untouched. With exactCase the
// lookup is asked to tell upper from lower case.
bool FrmCommCore::ftpEntry(const std::string& path, bool exactCase, int32_t& attributes) {
    int64_t size = 0;
    foundation::ScrDate created, written, accessed;
    if (!ftpClient().GetFileInfo2(path, size, attributes, created, written, accessed, exactCase)) return false;
    foundation::OverwriteInputs& in = env_.state.overwrite;
    in.gMsgDestSize = std::to_string(size);
    in.gMsgDestDate = foundation::localeDateTimeText(written);
    in.gMsgSrcSizeUnit = 1;
    in.gMsgDestSizeUnit = 1;
    return true;
}

// ---- Delete ----

std::string FrmCommCore::deleteCanceledText(int32_t count, const std::string& name) const {
    // Builds the text from up to three parts: the cancel itself, what was deleted before it, and
    // the item whose delete got no answer. With count 2 and name "O0010" all three appear; with
    // count 0 the middle one is left out.
    std::string t = text(kTextDeleteCanceled);
    if (count > 0) {
        std::string done =
            text(mDeleteFolderMode ? kTextProgramsAndFoldersDeleted : kTextProgramsDeleted);
        foundation::StrUty_ReplaceSharp(done, std::to_string(count));
        t += "\r\n" + done;
    }
    std::string unknown = text(kTextDeleteUnanswered);
    foundation::StrUty_ReplaceSharp(unknown, name);
    return t + "\r\n" + unknown;
}

// Returns how many items were deleted, and cmdOK_Click reports a number above 0. Unlike the
// downloads it gives no -1 for a Cancel: the items already deleted are still counted and told. It
// does not clear mCancel either; cmdOK_Click has done that.
int32_t FrmCommCore::Comm_Delete2() {
    foundation::SessionState& st = env_.state;
    Set_Busy(true);
    Set_Status(3);
    const bool ftp = ftpRoad();
    int32_t count = 0;
    foundation::ListBox& list = view_.lstSource();
    const int n = list.count();
    if (n > 0) Set_Status(13);
    for (int i = 0; i < n; ++i) {
        view_.selectSourceLine(i);
        const std::string name = list.item(i);
        std::string path = st.gCommSourceFolder + name;
        // Pumps the waiting events first, so a Cancel clicked during the previous item is seen
        // before this one is touched.
        if (!nextItemGoes()) break;

        bool ok = false;
        // True only while a folder's question stands without consent. It is set before the
        // question and cleared again once the delete has been tried, so that "kept by the user"
        // can be told from "failed" below, where ok is false for both.
        bool asked = false;
        try {
            std::string plain = name;
            // A folder item ends in the separator, which would not pass as part of a plain name:
            // "SUB/" is checked as "SUB". A lone "/" is left as it is and not turned into an empty
            // name.
            if (sourceIsFolder(i) && plain.size() > 1 && plain.back() == '/') plain.pop_back();
            // A listed name such as ".." would reach outside the folder shown.
            if (!foundation::isPlainName(plain)) {
                ok = false;
            } else if (sourceIsFolder(i) && (ftp || folderMemory())) {
                asked = true;
                // The second button, No, is preselected, since a Yes removes the folder with its
                // contents. Cancel ends the whole run, No only skips this folder.
                const int32_t answer = Show_Message(39, kPromptYesNoCancel | foundation::kPromptDefault2, name);
                if (answer == kAnswerCancel) break;
                if (answer != kAnswerNo) {
                    path = folders::withTrailingSlash(path);
                    ok = ftp ? ftpClient().RemoveDirectoryAll(path)
                             : env_.comm.QelComm_DeleteB(st.gCommMcnNo, st.gCommPathNo, path, 1) != 0;
                    if (ok) removeTreeNode(path, ftp && st.gFtpIgnoreCaseText);
                    asked = false;
                }
            } else if (ftp) {
                ok = ftpClient().DeleteFile(path);
            } else if (folderMemory()) {
                // A card file is named to the CNC by its bare name, a program in folder memory by
                // its full path.
                ok = foundation::modNcProg_IsMcdTextArea(st)
                         ? env_.comm.QelComm_DeleteMcdFile(st.gCommMcnNo, st.gCommPathNo, name) != 0
                         : env_.comm.QelComm_DeleteB(st.gCommMcnNo, st.gCommPathNo, path, 1) != 0;
            } else {
                // Without folder memory a program is addressed by number, not by path. The &&
                // below keeps the initial 0 from being sent when the name does not parse.
                env_.pump.pump();
                int32_t progNo = 0;
                // Only "O" and digits name a program; anything else deletes nothing.
                ok = foundation::parseProgramNumber(name, progNo) &&
                     env_.comm.QelComm_DeleteA(st.gCommMcnNo, st.gCommPathNo, progNo) != 0;
            }
        } catch (const std::exception&) {
            // An exception counts as a failure of this item only, so the questions below still
            // decide whether the run goes on and the status is still cleared at the end.
            ok = false;
            asked = false;
        }

        // The order matters: a kept folder must be sorted out before ok is looked at, and a lost
        // line before any question, since asking whether to go on makes no sense when the CNC is
        // gone.
        if (asked) {
            // A folder the user chose to keep: not counted, not a failure.
        } else if (ok) {
            ++count;
        } else if (lineLost()) {
            // The CNC does not answer: its failure is told, nothing is asked or tried further.
            // A Cancel given while it was asked is told with it, with what the CNC holds.
            if (mCancel) env_.comm.tellCanceled(deleteCanceledText(count, name));
            break;
        } else if (i == n - 1) {
            // After the last item there is nothing left to go on with, so the failure is only
            // told. With three items, a failure at index 0 or 1 asks whether to continue and one
            // at index 2 just shows OK; a single item is never asked about.
            errCode(8239, foundation::kPromptOk, name);
            break;
        } else if (errCode(8212, foundation::kPromptYesNo, name) != foundation::kResultYes) {
            break;
        }
        // A Cancel taken during the call or its question ends the run here, before the next line
        // is selected.
        if (mCancel) break;
    }
    Set_Status(0);
    Set_Busy(false);
    return count;
}

// ---- Rename ----

int32_t FrmCommCore::Comm_Rename2() {
    // Renames the first source item. The result steers cmdOK_Click: 1 is renamed, 0 closes the
    // dialog without success, and -1 keeps it open for another name.
    foundation::SessionState& st = env_.state;
    Set_Busy(true);
    int32_t result = 0;
    const std::string oldName = view_.text(CommControl::txtSource);
    const std::string newName = view_.text(CommControl::txtDestination);
    const bool folderItem = sourceIsFolder(0);
    // Every way out clears the status: a refused name leaves no "starts renaming" behind.
    const auto finish = [this](int32_t r) {
        Set_Status(0);
        Set_Busy(false);
        return r;
    };
    // The typed name was taken before OK's first wait (see typedNameTaken).
    if (oldName.empty()) return finish(0);
    Set_Status(5);

    const std::string folder = folders::withTrailingSlash(lblRenameFile);
    std::string oldPath = folder + oldName;
    std::string newPath = folder + newName;
    Set_Status(19);
    // Set ahead of the check, which adds size and date when it finds an entry, so the question has
    // all its inputs together.
    st.overwrite.gMsgOpKind = 2;
    st.overwrite.gMsgDestFile = newPath;

    const std::string& protocol = st.gProtocol;
    const std::string& family = st.gCncFamily;
    bool exists = false;
    int32_t answer = 0;
    try {
        foundation::NcProgEnv env = ncEnv();
        if (protocol == foundation::kProtocolEthernet && family == "KR64e") {
            if (newName == oldName) {
                errCode(8238, foundation::kPromptOk, "0");
                return finish(-1);
            }
            bool file = false;
            if (folderMemoryEntry(newPath, folderItem, file)) {
                exists = true;
                answer = foundation::modNcProg_ConfirmOverwrite2(env, 2, 4, file ? kAttrNormal : kAttrFolder, oldPath,
                                                                 protocol);
            }
        } else if (protocol == kProtocolFtp) {
            const bool exact = family == "KR64e" || family == "KR8eV";
            // Two families tell upper from lower case, the others do not. Renaming "abc" to "ABC"
            // goes on for KR64e and KR8eV, but is refused as the same name elsewhere.
            if (exact ? newName == oldName : text::equalsIgnoreCase(newName, oldName)) {
                errCode(8238, foundation::kPromptOk, "0");
                return finish(-1);
            }
            int32_t attributes = 0;
            if (ftpEntry(newPath, exact, attributes)) {
                exists = true;
                // A copy is handed over, so oldPath stays as built for the rename below whatever
                // the call does with its argument.
                std::string path = oldPath;
                answer = foundation::modNcProg_ConfirmOverwrite(env, 2, 3, attributes, path, "");
            }
        } else {
            noSupport("Comm_Rename2", oldPath);
            return finish(0);
        }
    } catch (const std::exception&) {
        // A failed check leaves the rename to the CNC or the server.
    }
    // The check found the CNC unreachable: its failure is told, nothing further is tried.
    if (lineLost()) return finish(0);
    // An existing target is never renamed over: each way through this block returns. No lets the
    // user type another name, Cancel closes the dialog, and any other answer only gets the box.
    if (exists) {
        if (answer == kAnswerCancel) return finish(0);
        if (answer == kAnswerNo) return finish(-1);
        env_.ctx.prompt.show("Comm_Rename2: No Support Overwrite\r\n  Source:      " + oldPath +
                                 "\r\n  Destination: " + newPath,
                             text(kTextInformation), kPromptInformation);
        return finish(0);
    }

    env_.pump.pump();
    Set_Status(15);
    bool ok = false;
    try {
        if (protocol == foundation::kProtocolEthernet) {
            if (folderItem) {
                oldPath = folders::withTrailingSlash(oldPath);
                newPath = folders::withTrailingSlash(newPath);
            }
            // This call takes the full old path but the bare new name. The separator added to
            // newPath above therefore serves only the failure question on this road.
            ok = env_.comm.QelComm_RenameFile(st.gCommMcnNo, st.gCommPathNo, oldPath, newName) != 0;
        } else {
            // The new name by its full path too: a bare name lands in whatever folder the
            // client last worked in.
            ok = ftpClient().RenameFile(oldPath, newPath);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) {
        // Only the old node is dropped, and only after success; nothing is added here for the new
        // name.
        if (folderItem) removeTreeNode(oldPath, st.gFtpIgnoreCaseText);
        result = 1;
    } else if (!lineLost()) {
        // Yes returns -1, so the user can try another name. With the line lost this is skipped and
        // result stays 0, as the CNC's failure is told elsewhere.
        result = errCode(8214, foundation::kPromptYesNo, oldPath + "|" + newPath) == foundation::kResultYes ? -1 : 0;
    }
    return finish(result);
}

// ---- Create folder ----

int32_t FrmCommCore::Comm_MakeDir2() {
    // Returns the same codes as Comm_Rename2: 1 created, 0 close the dialog, -1 let the user type
    // another name.
    foundation::SessionState& st = env_.state;
    Set_Busy(true);
    const auto finish = [this](int32_t r) {
        Set_Status(0);
        Set_Busy(false);
        return r;
    };
    // The typed name was taken before OK's first wait (see typedNameTaken).
    const std::string name = view_.text(CommControl::txtDestination);
    Set_Status(6);
    std::string newPath = folders::withTrailingSlash(lblRenameFile) + name;
    Set_Status(19);
    st.overwrite.gMsgOpKind = 5;
    st.overwrite.gMsgDestFile = newPath;

    const std::string& protocol = st.gProtocol;
    const std::string& family = st.gCncFamily;
    bool exists = false;
    try {
        if (protocol == foundation::kProtocolEthernet && family == "KR64e") {
            bool file = false;
            // The kind of entry found is not used here; a hit alone leads to the question.
            exists = folderMemoryEntry(newPath, true, file);
        } else if (protocol == kProtocolFtp) {
            int32_t attributes = 0;
            exists = ftpEntry(newPath, family == "KR64e" || family == "KR8eV", attributes);
        } else {
            noSupport("Comm_MakeDir2", newPath);
            return finish(0);
        }
    } catch (const std::exception&) {
        // A failed check leaves the creation to the CNC or the server.
    }
    if (lineLost()) return finish(0);
    if (exists) {
        foundation::NcProgEnv env = ncEnv();
        std::string none;
        // Unlike in Comm_Rename2, an answer other than Cancel or No goes on to the creation, and
        // the CNC or server decides about the existing name.
        const int32_t answer = foundation::modNcProg_ConfirmOverwrite(env, 5, 0, 0, none, "");
        if (answer == kAnswerCancel) return finish(0);
        if (answer == kAnswerNo) return finish(-1);
    }

    // Only an exception answered with Retry comes round again, with the same name. A plain refusal
    // by the CNC or server leaves the loop through the question about another name.
    for (;;) {
        try {
            env_.pump.pump();
            Set_Status(16);
            bool ok = false;
            if (protocol == foundation::kProtocolEthernet) {
                newPath = folders::withTrailingSlash(newPath);
                ok = env_.comm.QelComm_CreateFile(st.gCommMcnNo, st.gCommPathNo, newPath) != 0;
            } else {
                ok = ftpClient().CreateDirectory(newPath);
            }
            if (ok) return finish(1);
            if (lineLost()) return finish(0);
            return finish(errCode(8236, foundation::kPromptYesNo, newPath) == foundation::kResultYes ? -1 : 0);
        } catch (const RtError& e) {
            const int32_t answer = errCode(8215, kPromptAbortRetryIgnoreDefault3, newPath, &e);
            if (answer == foundation::kResultRetry) continue;
            // Abort and Ignore both give up and close the dialog; an answer that is none of the
            // three buttons keeps it open for another name.
            return finish(answer == foundation::kResultAbort || answer == foundation::kResultIgnore ? 0 : -1);
        } catch (const std::exception& e) {
            // Wrapped with number 0, so that errCode can be given the error's text in the same way
            // as for an RtError.
            const RtError err(0, e.what());
            const int32_t answer = errCode(8215, kPromptAbortRetryIgnoreDefault3, newPath, &err);
            if (answer == foundation::kResultRetry) continue;
            return finish(answer == foundation::kResultAbort || answer == foundation::kResultIgnore ? 0 : -1);
        }
    }
}

}  // namespace qel::comm
