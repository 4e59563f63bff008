// The transfer dialog before OK: load, captions, source list and its refusals, the upload
// destination of a tree drop, option boxes, boxes, status texts, the busy state and the
// rename and new-folder editing rule.
#include "comm/frmcommcore.h"

#include "foundation/errcode.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"

#include "frmcomm_internal.h"

#include <cstdio>
#include <sys/stat.h>

namespace qel::comm {

using foundation::Resource2_GetResString;

namespace {

using namespace detail;

constexpr int32_t kTextFolderWord = 578;
constexpr int32_t kTextPath = 291;
constexpr int32_t kTextCardAreaName = 708;
constexpr int32_t kTextDownloadProgram = 7;
constexpr int32_t kTextUndefined = 446;

// A dropped path's name; a folder given with its final "/" keeps its name.
std::string droppedName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return foundation::modNcProg_GetLeafName(path, "/");
}

// A row is a folder when its tag is "DIR". With no row selected the text is empty and folder is
// false, so the caller's flag is set in either case.
std::string firstSelectedText(const foundation::ListViewItems& view, bool& folder) {
    for (int i = 0; i < view.count(); ++i)
        if (view.selected(i)) {
            folder = view.tag(i) == "DIR";
            return view.text(i);
        }
    folder = false;
    return {};
}

}  // namespace

// The status line writes through a callback that holds this object's address, so the object must
// stay where it was built for as long as the line is used.
FrmCommCore::FrmCommCore(FrmCommEnv env, FrmCommView& view)
    : env_(env), view_(view), services_(env.comm),
      statusLine_(env.ctx.prompt, [this](const std::string& text) { view_.setStatusText(text); }) {}

FrmCommCore::~FrmCommCore() = default;

std::string FrmCommCore::text(int32_t n) const { return Resource2_GetResString(env_.ctx, n); }

// Number 0 means the operation has no text for this control, and the caption it has is kept.
void FrmCommCore::setCaptionText(CommControl c, int32_t n) {
    if (n != 0) view_.setCaption(c, text(n));
}

// This and ftpRoad decide in Set_SourceList whether the CNC side has folders at all; when both are
// false only plain files are collected.
bool FrmCommCore::folderMemory() const { return env_.state.gCncFamily == "KR64e"; }
bool FrmCommCore::ftpRoad() const { return env_.state.gConnKind == 2; }

bool FrmCommCore::lineLost() const { return env_.comm.linkLost() || env_.main.ftpServerLost(); }

// Completion is tested before cancelling, so a cancel that arrives during the last step does not
// turn a finished item into a cancelled one.
FrmCommCore::ItemOutcome FrmCommCore::itemOutcome(bool ok, bool cancelled) const {
    // An item whose transfer completed is on its target, whatever was found lost meanwhile.
    if (ok) return ItemOutcome::Done;
    return cancelled ? ItemOutcome::Cancelled : ItemOutcome::Failed;
}

// An index outside the flags counts as a file, since the flag list may be shorter than the source
// box.
bool FrmCommCore::sourceIsFolder(int i) const {
    const auto& flags = env_.state.gSourceListFlags;
    return i >= 0 && static_cast<std::size_t>(i) < flags.size() && flags[static_cast<std::size_t>(i)];
}

// Arrange_Controls builds on these places: the first option box takes its top from box 0, the
// others their left, and a rename puts its buttons below the hidden list. They therefore have to
// be set before the layout runs.
void FrmCommCore::Set_DesignPositions() {
    foundation::LayoutItem& chk0 = view_.item(CommControl::chkOption0);
    chk0.setLeft(kDesignOptionLeft);
    chk0.setTop(kDesignOptionTop);
    // Shown only by the layout of an upload with folders.
    view_.setVisible(CommControl::chkOption0, false);
    foundation::LayoutItem& list = view_.item(CommControl::lstSource);
    list.setLeft(kDesignListLeft);
    list.setTop(kDesignListTop);
    list.setHeight(kDesignListHeight);
    foundation::LayoutItem& ok = view_.item(CommControl::cmdOK);
    ok.setLeft(kDesignOkLeft);
    ok.setTop(kDesignButtonsTop);
    view_.item(CommControl::cmdCAN).setTop(kDesignButtonsTop);
}

// Clears what an earlier showing left behind before Setup_Screen runs, because Set_SourceList may
// set mDropRefused again. The flags start with one entry for a file and grow with the list.
void FrmCommCore::Form_Load() {
    mCancel = false;
    mBusy = false;
    mPainted = false;
    mDropRefused = false;
    env_.state.gCommDialogActive = true;
    env_.state.gSourceListFlags.assign(1, false);
    Setup_Screen();
}

// Carries out the refusal that Set_SourceList could only note while loading, by going through the
// cancel button. Returns true when it did so.
bool FrmCommCore::Form_Activate() {
    if (!mDropRefused) return false;
    cmdCAN_Click();
    return true;
}

// The order is fixed. Set_SourceList adds the folder to the label text and uses caption_ for its
// message, so the captions come first; the layout measures the captions and reads mFolderMode, so
// it comes last.
void FrmCommCore::Setup_Screen() {
    Set_Captions();
    Set_SourceList();
    Arrange_Controls();
    const int32_t op = env_.state.gCommOpCode;
    // With nothing in the list there is nothing to start. This only ever turns OK off, so a
    // refusal by Set_SourceList stays in force.
    if (view_.lstSource().count() == 0) view_.setEnabled(CommControl::cmdOK, false);
    // These need a typed name first; txtDestination_Change turns OK on once the name is
    // acceptable.
    if (op == 9 || op == 10) view_.setEnabled(CommControl::cmdOK, false);
    // Selects the first path, which Get_DestinationPath turns into number 1.
    if (op == 34) view_.setPathIndex(0);
}

// Fills only the controls whose text number is not 0 and keeps the form's caption in caption_,
// which later serves as the title of messages.
void FrmCommCore::Set_Captions() {
    const foundation::SessionState& st = env_.state;
    const CommCaptionTexts t = commCaptionTexts(st.gCommOpCode, st.gCommSourceKind, st.gNcClipboardMode);
    setCaptionText(CommControl::cmdCAN, t.cancel);
    if (t.caption != 0) {
        caption_ = text(t.caption);
        if (t.captionWithFolderWord) foundation::StrUty_ReplaceSharp(caption_, text(kTextFolderWord));
        view_.setCaption(CommControl::form, caption_);
    }
    setCaptionText(CommControl::lblSource, t.source);
    setCaptionText(CommControl::lblDestination, t.destination);
    setCaptionText(CommControl::fraOption, t.optionFrame);
    for (int i = 0; i < kOptionCount; ++i) setCaptionText(chkOption(i), t.options[static_cast<std::size_t>(i)]);
    if (t.paths != 0) {
        setCaptionText(CommControl::lblPaths, t.paths);
        // The order of the entries matters: Get_DestinationPath takes the path number as the index
        // plus 1.
        view_.addPathEntry(text(kTextPath) + " 1");
        view_.addPathEntry(text(kTextPath) + " 2");
    }
    setCaptionText(CommControl::cmdOK, t.ok);
    env_.state.gDialogCaptions.setCommCaption(caption_);
}

// Takes the caption already on the label as the leading text, so Set_Captions must have run. The
// text shown may differ from the real folder, as it does for the card area.
void FrmCommCore::sourceLabel(const std::string& folder, const std::string& shown) {
    view_.setFolderCaption(CommControl::lblSource, view_.caption(CommControl::lblSource), shown, folder);
}

// Fills the source box and, index by index, gSourceListFlags, which tells folders from files. The
// names come from the PC side for codes 1, 4, 17 and 33, from the CNC clipboard for a paste of
// source kind 0, and from the CNC view otherwise; code 10 lists nothing and only labels its
// destination.
void FrmCommCore::Set_SourceList() {
    foundation::SessionState& st = env_.state;
    MainWindowServices& main = env_.main;
    foundation::ListBox& list = view_.lstSource();
    const int32_t op = st.gCommOpCode;
    view_.setText(CommControl::txtSource, "");
    view_.setText(CommControl::txtDestination, "");
    // Both start false because the collecting calls below report folders through them, and the
    // layout reads mFolderMode.
    mFolderMode = false;
    mDeleteFolderMode = false;

    if (op == 1 || op == 4 || op == 17 || op == 33) {
        std::vector<std::string> examined;
        std::string folder;
        if (st.gCommSourceKind == 2) {
            const foundation::DroppedSource drop =
                foundation::modNcProg_DroppedSource(st.gDroppedFiles, st.gFolderTransfer);
            folder = pcFolderText(drop.folder);
            st.gCommSourceFolder = folder;
            sourceLabel(folder, folder);
            list.clear();
            // Nothing to list: the dialog closes with the box, when it is shown.
            if (foundation::modNcProg_RefuseDroppedSource(env_.ctx, drop, caption_)) {
                mDropRefused = true;
                return;
            }
            for (const foundation::DroppedFile& d : drop.items) {
                const std::string name = droppedName(d.Path);
                // The index is taken before the entry is added, so name and flag share it. The
                // flags are lengthened when needed, as Form_Load leaves only one.
                const std::size_t at = static_cast<std::size_t>(list.count());
                // A folder is listed as "PARTS/", a file as "PARTS". The plain name is what goes
                // to the card area check.
                list.addItem(d.IsFolder ? name + "/" : name);
                if (st.gSourceListFlags.size() < at + 1) st.gSourceListFlags.resize(at + 1, false);
                st.gSourceListFlags[at] = d.IsFolder;
                // Folders need no name check: cardAreaRefusal turns the whole drop down as soon as
                // mFolderMode is true.
                if (d.IsFolder) mFolderMode = true;
                else examined.push_back(name);
            }
        } else {
            folder = pcFolderText(st.gPcFolder);
            st.gCommSourceFolder = folder;
            if (st.gFolderTransfer)
                foundation::modNcProg_CollectSelectionWithFolders(main.lvwFile(), list, st.gSourceListFlags, "",
                                                                  mFolderMode);
            else
                foundation::modNcProg_CollectSelectedFiles(main.lvwFile(), list, st.gSourceListFlags, "");
            sourceLabel(folder, folder);
            // The names to check are read from the selected rows of the view, not from the source
            // box.
            const foundation::ListViewItems& pcList = main.lvwFile();
            for (int i = 0; i < pcList.count(); ++i)
                if (pcList.selected(i)) examined.push_back(pcList.text(i));
        }
        // Runs after both PC branches have filled the list, since the card area takes neither
        // folders nor names outside its rules.
        if (foundation::modNcProg_IsMcdTextArea(st)) {
            const int32_t refusal = cardAreaRefusal(examined, mFolderMode);
            if (refusal != 0) {
                env_.ctx.prompt.show(text(refusal), text(kTextDownloadProgram), foundation::kPromptCritical);
                // Cleared so that Arrange_Controls leaves out the option frame and places the
                // buttons directly below the list. The names stay listed, but OK is off.
                mFolderMode = false;
                view_.setEnabled(CommControl::cmdOK, false);
            }
        }
        return;
    }

    // The source is the folder remembered in the clipboard, not the one open now. Pastes of other
    // source kinds go on to the CNC view below.
    if (isPasteCode(op) && st.gCommSourceKind == 0) {
        const std::string folder = cncFolderText(st.gNcClipboardFolder, ftpRoad(), st.gFtpRootDir);
        st.gCommSourceFolder = folder;
        foundation::modNcProg_CopyListBoxNames(st, main.lstNcFile(), list, main.gNcClipboardFlags(), "/", "");
        sourceLabel(folder, folder);
        return;
    }

    // A new folder has no source, so the current CNC folder goes on the destination label.
    if (op == 10) {
        if (folderMemory() || ftpRoad()) {
            const std::string folder = cncFolderText(st.gNcCurrentKey, ftpRoad(), st.gFtpRootDir);
            st.gCommSourceFolder = folder;
            view_.setFolderCaption(CommControl::lblDestination,
                                   view_.caption(CommControl::lblDestination), folder, folder);
        }
    } else {
        const bool transferLike = isUploadCode(op) || isPasteCode(op);
        if (folderMemory() || ftpRoad()) {
            const std::string folder = cncFolderText(st.gNcCurrentKey, ftpRoad(), st.gFtpRootDir);
            st.gCommSourceFolder = folder;
            if (transferLike) {
                if (st.gFolderTransfer)
                    foundation::modNcProg_CollectSelectionWithFolders(main.lvwNcFile(), list, st.gSourceListFlags, "",
                                                                      mFolderMode);
                else
                    foundation::modNcProg_CollectSelectedFiles(main.lvwNcFile(), list, st.gSourceListFlags, "");
            } else {
                // Delete and rename take in folders whatever gFolderTransfer says. The result goes
                // to mDeleteFolderMode, so mFolderMode stays false and no option frame appears.
                foundation::modNcProg_CollectSelectionWithFolders(main.lvwNcFile(), list, st.gSourceListFlags, "",
                                                                  mDeleteFolderMode);
            }
            sourceLabel(folder, foundation::modNcProg_IsMcdTextArea(st) ? text(kTextCardAreaName) : folder);
        } else {
            // Without folders on the CNC side there is no source folder to name, and the label
            // keeps its plain caption.
            st.gCommSourceFolder.clear();
            foundation::modNcProg_CollectSelectedFiles(main.lvwNcFile(), list, st.gSourceListFlags, "");
        }
        // Transfers end here; lblRenameFile below is set only for delete, rename and new folder.
        if (transferLike) return;
        if (op == 9 && list.count() >= 1) {
            bool folder = false;
            // Only the first selected row is renamed. Its folder flag is written to entry 0, where
            // sourceIsFolder(0) finds it, whatever the collecting call left there.
            const std::string name = firstSelectedText(main.lvwNcFile(), folder);
            view_.setText(CommControl::txtSource, name);
            if (st.gSourceListFlags.empty()) st.gSourceListFlags.resize(1, false);
            st.gSourceListFlags[0] = folder;
            view_.selectAllText(CommControl::txtSource);
        }
    }
    lblRenameFile = st.gCommSourceFolder;
}

// Writes the target of a tree drop to gCommDest[0] and returns true. Without a drop node, or with
// one that has no parent key, it returns false at once and leaves the destination and the status
// alone.
bool FrmCommCore::Get_DestinationPath() {
    foundation::SessionState& st = env_.state;
    const std::optional<foundation::DropTargetNode>& node = st.gDropTargetItem;
    if (!node || node->parentKey.empty()) return false;
    bool result = false;
    // The drop was on a machine itself, so its default folder is the target.
    if (node->parentKey == "MACHINE_LIST") {
        foundation::McnDisplayInfo info;
        foundation::modNcProg_GetMcnDisplayInfo(env_.ctx, st.gCommMcnNo, info);
        std::string folder = info.sDefFolder;
        // Each path has its own subfolder named by two digits: the second entry has index 1, so n
        // is 2 and a default folder "/nc" becomes "/nc/02".
        if (st.gMultiPathEnable && !st.gSameFolderForPaths) {
            const int n = view_.pathIndex() + 1;
            char digits[16];
            std::snprintf(digits, sizeof digits, "%02d", n);
            folder = pcFolderText(folder) + digits;
            // One level; an existing folder (or any other failure) is left to the transfer.
            ::mkdir(folder.c_str(), 0777);
        }
        st.gCommDest[0] = folder;
        result = true;
    } else if (node->parentKey == "DBFILE_LIST" || node->parentKey == "DIR_LIST") {
        // These list nodes are no target. The key is shown in a message and the result stays
        // false.
        env_.ctx.prompt.show("Get_DestinationPath = " + node->parentKey, "", foundation::kPromptOk);
    } else {
        // A node further down already carries its full key, which serves as the target unchanged.
        st.gCommDest[0] = node->key;
        result = true;
    }
    Set_Status(0);
    return result;
}

// Returns the answer of the prompt. A known kind gets the information sign added to the caller's
// buttons and the dialog's caption as title; an unknown one gets the general text, its own title
// and the buttons as given.
int32_t FrmCommCore::Show_Message(int32_t kind, int32_t buttons, const std::string& value) {
    if (const std::optional<MessageKindText> k = messageKindText(kind)) {
        std::string t = text(k->text);
        if (k->sharp) foundation::StrUty_ReplaceSharp(t, value);
        return env_.ctx.prompt.show(t, caption_, buttons | kPromptInformation);
    }
    return env_.ctx.prompt.show(text(kTextUndefined), text(kTextConfirm), buttons);
}

// The number is kept even when it has no text, so mStatusNo and an empty line can go together.
void FrmCommCore::Set_Status(int32_t n) {
    const int32_t t = statusTextNumber(n);
    statusLine_.set(t != 0 ? text(t) : std::string());
    mStatusNo = n;
}

// Locks OK and the input controls of the current operation while a job runs. cmdCAN is not
// switched here. Turning busy off enables OK without looking at the name or the list again.
void FrmCommCore::Set_Busy(bool on) {
    const int32_t op = env_.state.gCommOpCode;
    if (on) view_.setWaitCursor(true);
    view_.setEnabled(CommControl::cmdOK, !on);
    if (isListOperation(op)) {
        view_.setEnabled(CommControl::lstSource, !on);
    } else if (op == 9) {
        view_.setEnabled(CommControl::txtSource, !on);
        view_.setEnabled(CommControl::txtDestination, !on);
    } else if (op == 10) {
        view_.setEnabled(CommControl::txtDestination, !on);
    }
    if (!on) view_.setWaitCursor(false);
    mBusy = on;
}

// The saved options are indexed like the boxes, so box i always shows entry i. All are loaded,
// including those the layout keeps hidden.
void FrmCommCore::Load_UploadOptions() {
    for (int i = 0; i < kOptionCount; ++i)
        view_.setChecked(chkOption(i), env_.state.gUploadOptions[static_cast<std::size_t>(i)]);
}

void FrmCommCore::Load_DownloadOptions() {
    for (int i = 0; i < kOptionCount; ++i)
        view_.setChecked(chkOption(i), env_.state.gDownloadOptions[static_cast<std::size_t>(i)]);
}

// Only rename and new folder tie OK to the typed name. The test keeps a change of this box from
// touching OK in other operations, for which Set_SourceList empties it too. For a new folder
// txtSource is empty, so any name that is not blank will do.
void FrmCommCore::txtDestination_Change() {
    const int32_t op = env_.state.gCommOpCode;
    if (op != 9 && op != 10) return;
    view_.setEnabled(CommControl::cmdOK, renameOkEnabled(view_.text(CommControl::txtDestination),
                                                         view_.text(CommControl::txtSource), env_.state.gCncFamily));
}

// The name box gets the focus only when it can take it, that is enabled and visible; in all other
// cases it goes to cmdCAN, so Enter does not start a job by accident.
CommControl FrmCommCore::firstFocus() const {
    const int32_t op = env_.state.gCommOpCode;
    if ((op == 9 || op == 10) && view_.isEnabled(CommControl::txtDestination) &&
        view_.isVisible(CommControl::txtDestination))
        return CommControl::txtDestination;
    return CommControl::cmdCAN;
}

}  // namespace qel::comm
