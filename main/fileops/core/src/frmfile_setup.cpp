// The PC file dialog's frame: captions and the source list by operation code, the execution
// guard and what OK and Cancel lead to, the first focus, the resize rules and the new name's
// check.
#include "fileops/frmfilecore.h"

#include "platform/folders.h"
#include "platform/textutil.h"

#include "foundation/maincontext.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qel::fileops {

using foundation::SessionState;

namespace {

constexpr int32_t kTextCancel = 114;

// Strips spaces only; tabs and leading blanks stay.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

bool isPastePcOp(int32_t opCode) {
    return opCode == kPcOpPasteHere || opCode == kPcOpPasteOnItem || opCode == kPcOpPasteOnNode;
}

// Gives the text numbers for one operation, in the order caption, source label, destination label,
// OK button, option frame, three options. A 0 means the control keeps its present caption. A paste
// that is neither moving nor copying gets all zeros.
FileCaptionTexts fileCaptionTexts(int32_t opCode, bool moving, bool copying) {
    switch (opCode) {
    case kPcOpDelete: return {17, 284, 0, 115, 287, {173, 174, 175}};
    case kPcOpRename: return {18, 285, 286, 124, 288, {176, 177, 178}};
    case kPcOpCreateFolder: return {19, 0, 286, 125, 0, {0, 0, 0}};
    default: break;
    }
    if (isPastePcOp(opCode)) {
        if (moving) return {15, 280, 281, 122, 0, {0, 0, 0}};
        if (copying) return {16, 282, 283, 123, 0, {0, 0, 0}};
    }
    return {};
}

// Pads to at least three digits: 7 gives "007M" and 1234 gives "1234M". The longest 32-bit value
// takes 12 characters plus the terminator, so 16 bytes are enough.
std::string runguardKey(int32_t connMcnNo) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03dM", static_cast<int>(connMcnNo));
    return buf;
}

// Empty stays empty, because callers test for that to mean no folder; every other path gets the
// closing slash that lets names be appended.
std::string pcFolderText(const std::string& folder) {
    return folder.empty() ? folder : folders::withTrailingSlash(folder);
}

// True for a name that is not blank and differs by more than case or trailing spaces. "A.TXT "
// against "a.txt" gives false. With an empty old name, as when creating a folder, any nonblank
// name will do.
bool fileRenameOkEnabled(const std::string& newName, const std::string& oldName) {
    const std::string n = trimRight(newName);
    return !n.empty() && text::asciiLower(n) != text::asciiLower(trimRight(oldName));
}

// The status line keeps a callback holding this, so the object has to stay at one address while
// the status line is in use.
FrmFileCore::FrmFileCore(FrmFileEnv env, FrmFileView& view)
    : env_(env), view_(view),
      statusLine_(env.ctx.prompt, [this](const std::string& text) { view_.setStatusText(text); }) {}

std::string FrmFileCore::text(int32_t n) const { return foundation::Resource2_GetResString(env_.ctx, n); }

void FrmFileCore::logMain(const std::string& line) {
    if (env_.ctx.gLogMain) env_.ctx.gLogMain->WriteLog(env_.state.gConnMcnNo, line);
}

// The clipboard mode counts only for a paste from the menu. A drop carries its own kind, so a
// leftover mode 10 does not turn a dropped copy into a move.
bool FrmFileCore::isMovingPaste() const {
    const SessionState& s = env_.state;
    return (s.gCommSourceKind == foundation::kCommFromMenu && s.gClipboardMode == 10) ||
           s.gCommSourceKind == foundation::kCommDropMove;
}

bool FrmFileCore::isCopyingPaste() const {
    const SessionState& s = env_.state;
    return (s.gCommSourceKind == foundation::kCommFromMenu && s.gClipboardMode == 11) ||
           s.gCommSourceKind == foundation::kCommDropCopy;
}

// Resets the run state before anything is filled. The flags start with one false entry because
// creating a folder never refills them, and it leaves element 0 readable.
void FrmFileCore::Form_Load() {
    mCancelRequested = false;
    mBusy = false;
    mFocusPlaced = false;
    mUnloaded = false;
    env_.state.gCommDialogActive = false;
    env_.state.gSourceListFlags.assign(1, false);
    Initialize_Form();
}

// Captions come first because filling the list reads the label captions to add the folder to them.
// The button states come last, since they depend on the list.
void FrmFileCore::Initialize_Form() {
    Set_Captions();
    Fill_SourceList();
    Arrange_Controls();
    // Laying out the controls may leave the form unloaded, and then no control is touched any
    // more.
    if (mUnloaded) return;
    if (view_.lstSource().count() == 0) view_.setEnabled(FileControl::cmdOK, false);
    switch (env_.state.gPcOpCode) {
    case kPcOpDelete: view_.setChecked(optOption(2), true); break;
    case kPcOpRename:
        view_.setChecked(optOption(0), true);
        // The new name is still empty at this point; txtDestination_KeyUp enables OK once the
        // typed name qualifies.
        view_.setEnabled(FileControl::cmdOK, false);
        break;
    case kPcOpCreateFolder: view_.setEnabled(FileControl::cmdOK, false); break;
    default: break;
    }
}

void FrmFileCore::Set_Captions() {
    using C = FileControl;
    const FileCaptionTexts t = fileCaptionTexts(env_.state.gPcOpCode, isMovingPaste(), isCopyingPaste());
    if (t.caption) {
        view_.setCaption(C::form, text(t.caption));
        // Error boxes take their title from these shared captions, so they follow the current
        // operation too.
        env_.state.gDialogCaptions.setFileCaption(text(t.caption));
    }
    if (t.source) view_.setCaption(C::lblSource, text(t.source));
    if (t.destination) view_.setCaption(C::lblDestination, text(t.destination));
    if (t.ok) view_.setCaption(C::cmdOK, text(t.ok));
    if (t.optionFrame) view_.setCaption(C::fraOption, text(t.optionFrame));
    for (int i = 0; i < 3; ++i)
        if (t.options[i]) view_.setCaption(optOption(i), text(t.options[i]));
    view_.setCaption(C::cmdCAN, text(kTextCancel));
    view_.setCaption(C::lblSourcePath, "");
    view_.setCaption(C::lblDestinationPath, "");
}

// Collects what the operation will work on: the list lines, a folder flag for each, and the source
// folder. The workers later read all three, so list and flags must keep the same order.
void FrmFileCore::Fill_SourceList() {
    using C = FileControl;
    SessionState& s = env_.state;
    const int32_t op = s.gPcOpCode;
    view_.setText(C::txtSource, "");
    view_.setText(C::txtDestination, "");
    mSourceHasFolder = false;

    // A menu paste takes its names and folder from the clipboard; a drop takes the rows selected
    // in the file view and the current PC folder.
    const bool menuPaste = isPastePcOp(op) && s.gCommSourceKind == foundation::kCommFromMenu;
    // An empty folder is no folder here: on this system it would be the root.
    const std::string folder = pcFolderText(menuPaste ? s.gClipboardFolder : s.gPcFolder);
    gSourceFolderPath = folder;

    foundation::ListBox& list = view_.lstSource();
    const foundation::ListViewItems& lvw = env_.main.lvwFile();
    std::vector<bool> flags;
    auto showFolderIn = [&](C label) { view_.setFolderCaption(label, view_.caption(label), folder); };
    if (isPastePcOp(op)) {
        if (menuPaste) {
            const foundation::ListBox& clip = env_.pc.lstFile();
            flags.assign(static_cast<std::size_t>(clip.count()), false);
            foundation::modNcProg_CopyListBoxNames(s, clip, list, flags, "/", "");
        } else {
            foundation::modNcProg_CollectSelectedFiles(lvw, list, flags, "");
        }
        s.gSourceListFlags = flags;
        // Keeps at least one element, which the rename branch below relies on when it writes
        // element 0.
        if (s.gSourceListFlags.empty()) s.gSourceListFlags.assign(1, false);
        showFolderIn(C::lblSource);
        // This label doubles as storage: Run_FileRename and Run_FolderCreate pass it on as the
        // folder to work in.
        lblRenameFile = folder;
        return;
    }
    if (op == kPcOpCreateFolder) {
        showFolderIn(C::lblDestination);
    } else if (op == kPcOpDelete || op == kPcOpRename) {
        bool hasFolder = false;
        // Delete and rename accept folders as well, so this collector also reports whether the
        // selection holds one, which later picks the closing message.
        foundation::modNcProg_CollectSelectionWithFolders(lvw, list, flags, "", hasFolder);
        mSourceHasFolder = hasFolder;
        s.gSourceListFlags = flags;
        if (s.gSourceListFlags.empty()) s.gSourceListFlags.assign(1, false);
        showFolderIn(C::lblSource);
    }
    if (op == kPcOpRename) {
        // Rename works on the focused row, which need not be the first selected one. Flag 0 is
        // therefore set again from that row's tag; otherwise a file could be treated as a folder,
        // or the reverse. With no valid focus the old name stays empty.
        const int focused = env_.pc.lvwFileFocused();
        if (focused >= 0 && focused < lvw.count()) {
            view_.setText(C::txtSource, lvw.text(focused));
            s.gSourceListFlags.at(0) = lvw.tag(focused) == "DIR";
            view_.selectAllText(C::txtSource);
        }
    }
    lblRenameFile = folder;
}

// Runs the operation and turns its result into what the user sees. Above 0 something changed and
// the PC list is marked for it, 0 closes the dialog, and below 0 delete, rename and create stay
// open while a paste closes anyway.
void FrmFileCore::cmdOK_Click() {
    SessionState& s = env_.state;
    const std::string key = runguardKey(s.gConnMcnNo);
    // The guard is read at each click, before any work. For machine 7 the key is "007M", and only
    // the exact value "1" stops the operation.
    if (foundation::modNcProg_ReadIniString(s.gRunguardIni, "Execution", "", key) == "1") {
        logMain("frmFile: machine " + std::to_string(s.gConnMcnNo) +
                " is marked busy by the data-collection product; nothing was done");
        view_.closeDialog();
        return;
    }
    const int32_t op = s.gPcOpCode;
    int r = 0;
    switch (op) {
    case kPcOpDelete:
        r = Run_FileDelete();
        if (r > 0) {
            if (mSourceHasFolder)
                Show_FileOpMessage(129, 0, r);
            else
                Show_FileOpMessage(29, 0, r);
            s.gPcListChanged = true;
        }
        if (r >= 0) view_.closeDialog();
        return;
    case kPcOpRename:
    case kPcOpCreateFolder:
        r = op == kPcOpRename ? Run_FileRename() : Run_FolderCreate();
        if (r > 0) s.gPcListChanged = true;
        if (r >= 0)
            view_.closeDialog();
        else
            view_.setEnabled(FileControl::cmdOK, false);
        return;
    default: break;
    }
    if (!isPastePcOp(op)) return;
    if (isMovingPaste()) {
        r = Run_FileMove();
        // Cleared whatever the outcome, so names cut once are not offered again after a partial or
        // failed move.
        env_.pc.clearLstFile();
        if (r > 0) {
            Show_FileOpMessage(27, 0, r);
            s.gPcListChanged = true;
        }
        view_.closeDialog();
    } else if (isCopyingPaste()) {
        r = Run_FileCopy();
        if (r > 0) {
            Show_FileOpMessage(28, 0, r);
            // Copies dropped into a subfolder do not add rows to the current folder, so a paste on
            // an item leaves the mark false. A move always marks it, because files have left their
            // place.
            s.gPcListChanged = op == kPcOpPasteHere ||
                               (op == kPcOpPasteOnNode && s.gCommSourceKind == foundation::kCommFromMenu);
        }
        view_.closeDialog();
    }
}

// During a run this only raises the flag; the worker stops after its current item and the OK
// handler decides about closing. Clearing the clipboard list is harmless to that run, which works
// from its own copy in lstSource.
void FrmFileCore::cmdCAN_Click() {
    mCancelRequested = true;
    if (isPastePcOp(env_.state.gPcOpCode) && isMovingPaste()) env_.pc.clearLstFile();
    if (!mBusy) view_.closeDialog();
}

// Picks the first usable control for the operation, with the form as the last resort. Delete
// starts on Cancel, so Enter does not delete by accident. A paste with an empty list has OK
// disabled and falls to Cancel.
FileControl FrmFileCore::firstFocus() const {
    using C = FileControl;
    const int32_t op = env_.state.gPcOpCode;
    auto enabled = [&](C c) { return view_.isVisible(c) && view_.isEnabled(c); };
    if (isPastePcOp(op)) {
        if (enabled(C::cmdOK)) return C::cmdOK;
        if (enabled(C::cmdCAN)) return C::cmdCAN;
    } else if (op == kPcOpRename || op == kPcOpCreateFolder) {
        if (enabled(C::txtDestination)) return C::txtDestination;
        if (enabled(C::cmdCAN)) return C::cmdCAN;
    } else if (op == kPcOpDelete) {
        if (enabled(C::cmdCAN)) return C::cmdCAN;
    }
    return C::form;
}

void FrmFileCore::txtDestination_KeyUp() {
    const int32_t op = env_.state.gPcOpCode;
    if (op != kPcOpRename && op != kPcOpCreateFolder) return;
    view_.setEnabled(FileControl::cmdOK, fileRenameOkEnabled(view_.text(FileControl::txtDestination),
                                                             view_.text(FileControl::txtSource)));
}

// Remembers the last position so that Form_Resize can put the window back.
void FrmFileCore::Form_Moved() {
    foundation::LayoutItem& form = view_.item(FileControl::form);
    mLastLeft = form.left();
    mLastTop = form.top();
}

void FrmFileCore::Form_Resize() {
    using C = FileControl;
    if (!view_.isShown()) return;
    foundation::LayoutItem& form = view_.item(C::form);
    // A fixed form is put back to its last position and minimum size, and its contents need no new
    // layout.
    if (!mResizable) {
        form.setLeft(mLastLeft);
        form.setTop(mLastTop);
        form.setWidth(mMinWidth);
        form.setHeight(mMinHeight);
        return;
    }
    if (form.width() < mMinWidth) {
        // Dragging the left edge inward moves the form as well as narrowing it, so the position is
        // restored along with the width. The top edge below is treated the same way.
        form.setLeft(mLastLeft);
        form.setWidth(mMinWidth);
    }
    if (form.height() < mMinHeight) {
        form.setTop(mLastTop);
        form.setHeight(mMinHeight);
    }
    foundation::LayoutItem& list = view_.item(C::lstSource);
    foundation::LayoutItem& ok = view_.item(C::cmdOK);
    foundation::LayoutItem& bar = view_.item(C::sbarFile);
    // The form must have its final size by now, because every control is placed from the inner
    // size minus a fixed gap. An inner height of 300 with a button gap of 60 puts OK at 240, and
    // Cancel copies that.
    list.setWidth(form.innerWidth() - mListWidthGap);
    list.setHeight(form.innerHeight() - mListHeightGap);
    bar.setWidth(form.innerWidth());
    bar.setTop(form.innerHeight() - mStatusBottomGap);
    ok.setTop(form.innerHeight() - mButtonBottomGap);
    view_.item(C::cmdCAN).setTop(ok.top());
    Fit_CaptionLabels();
}

}  // namespace qel::fileops
