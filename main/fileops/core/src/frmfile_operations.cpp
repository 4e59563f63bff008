// The PC file dialog's operations: delete the listed files and folders, rename one item,
// create a folder, and paste the listed files by copying or moving them, with their
// questions, overwrite confirmations, status texts and numbered error boxes.
#include "fileops/frmfilecore.h"

#include "platform/folders.h"
#include "platform/textutil.h"

#include "foundation/errcode.h"
#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/rterror.h"
#include "foundation/scruty.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace qel::fileops {

namespace {

// Answers shared by the question boxes and the overwrite confirmation. Only the overwrite question
// in the paste loop looks at kAnswerYesToAll.
constexpr int32_t kAnswerYesToAll = 1;
constexpr int32_t kAnswerCancel = 2;
constexpr int32_t kAnswerYes = 6;
constexpr int32_t kAnswerNo = 7;

constexpr int32_t kButtonsOk = 0;
constexpr int32_t kButtonsYesNo = 4;
constexpr int32_t kButtonsYesNoCancel = 3;
// Added to a button set rather than used alone: the delete questions pass 3 + 256 = 259,
// Yes/No/Cancel with the second button preselected, so a hasty Enter answers No.
constexpr int32_t kSecondDefault = 256;

// Attributes that keep an existing entry from being replaced: hidden, system, folder.
constexpr int32_t kCannotReplaceMask = 0x16;

// The inputs locked from the start of a worker to its end, on every way out.
class LockScope {
public:
    explicit LockScope(FrmFileCore& core) : core_(core) { core_.Lock_FileOpControls(true); }
    ~LockScope() { core_.Lock_FileOpControls(false); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    FrmFileCore& core_;
};

// Compares device and inode, so two spellings of one entry match. Trailing slashes come off first
// because lstat on "link/" would follow the link to its folder. If either path cannot be read the
// answer is false.
bool sameEntry(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::lstat(folders::withoutTrailingSlashes(a).c_str(), &sa) == 0 &&
           ::lstat(folders::withoutTrailingSlashes(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The path as spelled on disk, ending in "/"; the path itself when the spelling found does
// not name the same entry (the lookup drops what it cannot find, which would be a parent).
std::string actualPathOf(const std::string& path) {
    // The path must still exist here, so callers resolve it before they rename or delete the
    // entry.
    const std::string actual = foundation::ScrUty_GetActualPath(path);
    if (sameEntry(actual, path)) return actual;
    return folders::withoutTrailingSlashes(path) + "/";
}

}  // namespace

// An err of 0 means there is no system error to show, and a null pointer is passed in its place.
// The result is the button pressed, which callers compare with the kAnswer values.
int32_t FrmFileCore::errorBox(int32_t code, int err, int32_t buttons, const std::string& detail) {
    const foundation::RtError error = foundation::rtErrorFromErrno(err);
    return foundation::ErrCode_ShowMessage(env_.ctx, env_.state, env_.state.gDialogCaptions,
                                           {code, err ? &error : nullptr, buttons, detail});
}

// Fills the shared overwrite inputs, then asks. opKind is 2 for rename, 3 for copy, 4 for move and
// 5 for a new folder. The entry is the one already at dest, so its size and date must come from a
// fresh lstat.
int32_t FrmFileCore::askOverwrite(int32_t opKind, const std::string& dest, const comm::PcEntry& entry,
                                  const std::string& source) {
    foundation::OverwriteInputs& in = env_.state.overwrite;
    in.gMsgOpKind = opKind;
    in.gMsgDestFile = dest;
    in.gMsgDestSize = std::to_string(entry.size);
    in.gMsgDestDate = foundation::localeDateTimeText(foundation::ScrUty_FileTimeToDate(entry.modified));
    // A new folder has no source file, so kind 5 leaves the size units alone and below passes no
    // place and no attributes.
    if (opKind != 5) {
        in.gMsgDestSizeUnit = 1;
        in.gMsgSrcSizeUnit = 1;
    }
    foundation::NcProgEnv env{env_.ctx, env_.state, nullptr, nullptr, &env_.overwrite};
    std::string path = source;
    if (opKind == 5)
        return foundation::modNcProg_ConfirmOverwrite(env, opKind, foundation::kPlaceNone, 0, path, "");
    return foundation::modNcProg_ConfirmOverwrite(env, opKind, foundation::kPlacePc, entry.attributes, path, "");
}

// ---- Paste ----

int FrmFileCore::Run_FileCopy() { return paste(false); }

int FrmFileCore::Run_FileMove() { return paste(true); }

// Works out the destination folder from the operation code, then hands over to the shared loop.
// Returns the number of files pasted, 0 when there was nothing to do, or -1 when source and
// destination are the same folder.
int FrmFileCore::paste(bool move) {
    const foundation::SessionState& s = env_.state;
    Show_FileOpStatus(move ? 10 : 11);
    std::string dest;
    switch (s.gPcOpCode) {
    case kPcOpPasteHere: dest = pcFolderText(env_.main.lvwFile().viewTag()); break;
    case kPcOpPasteOnItem: {
        const std::optional<foundation::DropTargetNode> item = pasteTarget();
        // The inner call supplies the separator and the outer one the closing slash: a view tag
        // "/data" and an item "jobs" give "/data/jobs/". Without a target dest stays empty and the
        // paste ends quietly below.
        if (item) dest = pcFolderText(pcFolderText(env_.main.lvwFile().viewTag()) + item->text);
        break;
    }
    case kPcOpPasteOnNode: {
        const std::optional<foundation::DropTargetNode> node = pasteTarget();
        // Unlike the item case, a missing tree node is reported before leaving.
        if (!node) {
            errorBox(move ? 8227 : 8220, 0, kButtonsOk, {});
            Show_FileOpStatus(0);
            return 0;
        }
        dest = pcFolderText(node->key);
        Set_DestinationCaption(node->text);
        break;
    }
    default: break;
    }
    // No folder on either side: nothing to do.
    if (dest.empty() || gSourceFolderPath.empty()) {
        Show_FileOpStatus(0);
        return 0;
    }
    // Compared as files and not as text, so a folder reached under a second spelling or through a
    // link is also refused.
    if (env_.fs.sameFile(dest, gSourceFolderPath)) {
        errorBox(move ? 8228 : 8221, 0, kButtonsOk, {});
        Show_FileOpStatus(0);
        return -1;
    }
    const int r = move ? File_Move_Normal(dest) : File_Copy_Normal(dest);
    Show_FileOpStatus(0);
    return r;
}

int FrmFileCore::File_Copy_Normal(const std::string& destFolder) { return copyOrMove(destFolder, false); }

int FrmFileCore::File_Move_Normal(const std::string& destFolder) { return copyOrMove(destFolder, true); }

// Both folder arguments must already end in "/", since item names are appended directly. Returns
// how many files were really copied or moved; skipped and failed ones are not counted.
int FrmFileCore::copyOrMove(const std::string& destFolder, bool move) {
    foundation::ListBox& list = view_.lstSource();
    const int n = list.count();
    if (n == 0 || gSourceFolderPath.empty()) return 0;
    LockScope lock(*this);
    const std::vector<bool>& flags = env_.state.gSourceListFlags;
    if (!move) Show_FileOpStatus(24);
    int done = 0;
    bool replaceAll = false;
    for (int i = 0; i < n; ++i) {
        view_.selectSourceLine(i);
        // A true flag marks a folder, and paste handles files only. An index beyond the flags
        // counts as a file.
        if (static_cast<std::size_t>(i) < flags.size() && flags[static_cast<std::size_t>(i)]) continue;
        const std::string item = list.item(i);
        const std::string source = gSourceFolderPath + item;
        const std::string dest = destFolder + item;
        if (move) Show_FileOpStatus(24);
        // One file reached by both names (a link): copying it onto itself would cut it.
        if (env_.fs.sameFile(source, dest)) continue;

        bool replace = false;
        const comm::PcEntry existing = env_.fs.lstat(dest);
        if (existing.found) {
            if (replaceAll) {
                // After Yes to all nothing more is asked, so protected entries are passed over
                // silently. Attributes 0x21 & 0x16 give 0 and the file is replaced; 0x12 & 0x16
                // give 0x12 and it is skipped.
                if (existing.attributes & kCannotReplaceMask) continue;
            } else {
                const int32_t answer = askOverwrite(move ? 4 : 3, dest, existing, source);
                // Cancel ends the whole run but keeps the count so far, while No skips just this
                // file.
                if (answer == kAnswerCancel) break;
                if (answer == kAnswerNo) continue;
                // Set before the mask test, so the answer holds for later files even when this
                // entry itself cannot be replaced.
                if (answer == kAnswerYesToAll) replaceAll = true;
                // A notice has no Yes: only a plain file is ever replaced.
                if (existing.attributes & kCannotReplaceMask) continue;
            }
            replace = true;
        }

        // Lets waiting events run, so a click on Cancel can set mCancelRequested between files.
        env_.pump.pump();
        int err = 0;
        if (move) {
            Show_FileOpStatus(20);
            // One rename over the old file: when it fails the old file is still there.
            err = replace ? env_.fs.rename(source, dest) : env_.fs.renameNoReplace(source, dest);
        } else {
            Show_FileOpStatus(21);
            err = copyFileInto(env_.fs, source, dest, replace);
        }
        if (err == 0) {
            ++done;
            // The cancel request is looked at after the finished file has been counted, so it
            // never interrupts a copy halfway.
            if (mCancelRequested) break;
            continue;
        }
        const std::string detail = source + "|" + dest;
        // On the last line there is nothing left to continue with, so the box has only OK. With
        // three files, a failure at i = 1 asks whether to go on, and one at i = 2 just reports.
        if (i == n - 1) {
            errorBox(move ? 8241 : 8240, err, kButtonsOk, detail);
            break;
        }
        if (errorBox(move ? 8233 : 8222, err, kButtonsYesNo, detail) != kAnswerYes) break;
    }
    return done;
}

// ---- Delete ----

int FrmFileCore::File_Delete_Normal() {
    foundation::ListBox& list = view_.lstSource();
    const int n = list.count();
    if (n == 0 || gSourceFolderPath.empty()) return 0;
    LockScope lock(*this);
    bool confirmEach = false;
    if (n >= 2) {
        const int32_t answer = Show_FileOpMessage(20, kButtonsYesNoCancel + kSecondDefault, std::string());
        if (answer == kAnswerCancel) return 0;
        confirmEach = answer == kAnswerYes;
    }
    const std::vector<bool>& flags = env_.state.gSourceListFlags;
    int done = 0;
    for (int i = 0; i < n; ++i) {
        view_.selectSourceLine(i);
        const std::string item = list.item(i);
        const std::string path = gSourceFolderPath + item;
        if (confirmEach) {
            const int32_t answer = Show_FileOpMessage(21, kButtonsYesNoCancel, item);
            if (answer == kAnswerNo) continue;
            if (answer == kAnswerCancel) break;
        }
        env_.pump.pump();
        Show_FileOpStatus(22);
        // Folder flags run parallel to the list lines; a missing flag means a file, which goes to
        // unlink.
        const bool folder = static_cast<std::size_t>(i) < flags.size() && flags[static_cast<std::size_t>(i)];
        int err = 0;
        bool failed = false;
        if (!folder) {
            err = env_.fs.unlink(path);
            failed = err != 0;
        } else {
            // A folder takes everything in it along, so it is asked about even when the user
            // declined item by item questions. With confirmEach set, a folder is therefore asked
            // about twice.
            const int32_t answer = Show_FileOpMessage(39, kButtonsYesNoCancel + kSecondDefault, item);
            if (answer == kAnswerNo) continue;
            if (answer == kAnswerCancel) break;
            // The folder delete returns only success or failure, so a vanished folder is detected
            // first to give the error box a real cause. Other folder failures reach the box with
            // err still 0.
            if (!env_.fs.lstat(path).found) {
                err = ENOENT;
                failed = true;
            } else {
                const std::string actual = actualPathOf(path);
                failed = !foundation::modNcProg_DeleteFolderAll(env_.ctx, actual);
                // The tree node goes only after the folder is gone, and is looked up by the
                // spelling resolved before the deletion.
                if (!failed) env_.pc.removeSourceNode(actual);
            }
        }
        if (!failed) {
            ++done;
            if (mCancelRequested) break;
            continue;
        }
        if (i == n - 1) {
            errorBox(8239, err, kButtonsOk, item);
            break;
        }
        if (errorBox(8212, err, kButtonsYesNo, item) != kAnswerYes) break;
    }
    return done;
}

// ---- Rename ----

int FrmFileCore::Run_FileRename() {
    const std::string oldName = view_.text(FileControl::txtSource);
    const std::string newName = view_.text(FileControl::txtDestination);
    int r = 0;
    if (newName.empty()) {
        errorBox(8235, 0, kButtonsOk, {});
        r = -1;
    } else if (!foundation::plainNameTyped(env_.ctx, newName, view_.caption(FileControl::form))) {
        r = -1;
    } else if (text::equalsIgnoreCase(newName, oldName)) {
        errorBox(8238, 0, kButtonsOk, {});
        r = -1;
    } else {
        // Started only once the name is taken: a refusal never shows it begun.
        Show_FileOpStatus(13);
        r = File_Rename_Normal(lblRenameFile);
    }
    Show_FileOpStatus(0);
    return r;
}

// Takes the names from the two text boxes and the folder from the caller. Any empty part returns 0
// before the inputs are locked.
int FrmFileCore::File_Rename_Normal(const std::string& folder) {
    const std::string oldName = view_.text(FileControl::txtSource);
    const std::string newName = view_.text(FileControl::txtDestination);
    if (oldName.empty() || newName.empty() || folder.empty()) return 0;
    LockScope lock(*this);
    const std::string oldPath = pcFolderText(folder) + oldName;
    const std::string newPath = pcFolderText(folder) + newName;
    Show_FileOpStatus(24);
    // Shared by the check beforehand and the late collision below. Nothing is ever overwritten
    // here: Cancel gives 0 and closes the dialog, any other answer gives -1 for another try.
    auto notice = [&](const comm::PcEntry& entry) {
        return askOverwrite(2, newPath, entry, oldPath) == kAnswerCancel ? 0 : -1;
    };
    if (const comm::PcEntry existing = env_.fs.lstat(newPath); existing.found) return notice(existing);

    env_.pump.pump();
    Show_FileOpStatus(23);
    // Resolved while the old name still exists; the same text later finds the tree node to remove.
    const std::string actual = actualPathOf(oldPath);
    // Never over a name that turned up since the check.
    const int err = env_.fs.renameNoReplace(folders::withoutTrailingSlashes(actual), newPath);
    // The name was free a moment ago, so the entry is read again to show the size and date of what
    // is there now.
    if (err == EEXIST || err == ENOTEMPTY) return notice(env_.fs.lstat(newPath));
    if (err != 0)
        return errorBox(8214, err, kButtonsYesNo, oldPath + "|" + newPath) == kAnswerYes ? -1 : 0;
    // Flag 0 tells whether the renamed item is a folder; only then can the tree hold a node under
    // its old path.
    if (!env_.state.gSourceListFlags.empty() && env_.state.gSourceListFlags[0]) env_.pc.removeSourceNode(actual);
    return 1;
}

// ---- Create folder ----

int FrmFileCore::Run_FolderCreate() {
    int r = 0;
    const int32_t kind = env_.state.gSourceKind;
    const std::string name = view_.text(FileControl::txtDestination);
    if (name.empty()) {
        errorBox(8235, 0, kButtonsOk, {});
        r = -1;
    } else if (!foundation::plainNameTyped(env_.ctx, name, view_.caption(FileControl::form))) {
        r = -1;
    } else if (kind == foundation::kSourceMachine || kind == foundation::kSourceFtp ||
               kind == foundation::kSourceMyComputer) {
        // Started only once the name is taken: a refusal never shows it begun.
        Show_FileOpStatus(15);
        r = Folder_Create_Normal(lblRenameFile);
    }
    Show_FileOpStatus(0);
    return r;
}

int FrmFileCore::Folder_Create_Normal(const std::string& folder) {
    const std::string name = view_.text(FileControl::txtDestination);
    if (name.empty() || folder.empty()) return 0;
    LockScope lock(*this);
    const std::string path = pcFolderText(folder) + name;
    Show_FileOpStatus(24);
    // No source path is given because nothing is being replaced. As in rename, Cancel closes and
    // any other answer returns to the name.
    auto notice = [&](const comm::PcEntry& entry) { return askOverwrite(5, path, entry, {}) == kAnswerCancel ? 0 : -1; };
    if (const comm::PcEntry existing = env_.fs.lstat(path); existing.found) return notice(existing);
    env_.pump.pump();
    Show_FileOpStatus(25);
    const int err = env_.fs.mkdir(path);
    // mkdir itself refuses a taken name, so an entry created after the check above ends in the
    // same notice and not in an error box.
    if (err == EEXIST) return notice(env_.fs.lstat(path));
    if (err != 0) return errorBox(8236, err, kButtonsYesNo, path) == kAnswerYes ? -1 : 0;
    return 1;
}

}  // namespace qel::fileops
