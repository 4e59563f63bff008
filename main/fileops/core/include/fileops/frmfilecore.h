#pragma once
// The PC file dialog without its widgets: deletes the selected items of the PC list, renames
// one, creates a folder, and pastes files into a PC folder by moving or copying them. The
// set-up by operation code (captions, source list, operation folder), the layout in twips,
// the execution guard and the dispatch of OK, Cancel, the boxes and status texts, and the
// operations themselves. The window is reached through FrmFileView; the Qt dialog is a thin
// form of that view.
#include "fileops/pcfs.h"

#include "comm/eventpump.h"
#include "comm/frmcommcore.h"
#include "comm/mainwindowservices.h"

#include "foundation/busyline.h"
#include "foundation/ctrluty.h"
#include "foundation/ncoverwrite.h"
#include "foundation/ncprog.h"
#include "foundation/ncservices.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel::foundation {
struct MainContext;
}

namespace qel::fileops {

// Operation codes of the dialog (gPcOpCode).
enum PcOpCode : int16_t {
    kPcOpNone = 0,
    kPcOpDelete = 3,
    kPcOpRename = 4,
    kPcOpCreateFolder = 5,
    kPcOpPasteHere = 12,     // into the folder the PC list shows
    kPcOpPasteOnItem = 28,   // into a folder item of the PC list
    kPcOpPasteOnNode = 44,   // into a node of the PC tree
};
bool isPastePcOp(int32_t opCode);

// The controls of the dialog (form: the dialog itself).
enum class FileControl : int {
    form,
    lblSource,
    lblSourcePath,
    lstSource,
    txtSource,
    lblDestination,
    txtDestination,
    lblDestinationPath,
    fraOption,
    optOption0,
    optOption1,
    optOption2,
    cmdOK,
    cmdCAN,
    sbarFile,
};
inline FileControl optOption(int i) {
    return static_cast<FileControl>(static_cast<int>(FileControl::optOption0) + i);
}

// The dialog's window as the routines see it.
class FrmFileView {
public:
    virtual ~FrmFileView() = default;

    // Captions (form: the window title), tool tips, visibility, enabled state.
    virtual void setCaption(FileControl c, const std::string& text) = 0;
    virtual std::string caption(FileControl c) const = 0;
    virtual void setToolTip(FileControl c, const std::string& text) = 0;
    // A label's caption followed by a folder, the whole folder its tool tip. A window may
    // shorten the folder to the label's width.
    virtual void setFolderCaption(FileControl c, const std::string& caption, const std::string& folder) {
        setCaption(c, caption + folder);
        setToolTip(c, folder);
    }
    virtual void setVisible(FileControl c, bool visible) = 0;
    virtual bool isVisible(FileControl c) const = 0;
    virtual void setEnabled(FileControl c, bool enabled) = 0;
    virtual bool isEnabled(FileControl c) const = 0;
    // The option buttons.
    virtual void setChecked(FileControl c, bool checked) = 0;
    virtual bool isChecked(FileControl c) const = 0;

    // The text boxes.
    virtual std::string text(FileControl c) const = 0;
    virtual void setText(FileControl c, const std::string& text) = 0;
    virtual void selectAllText(FileControl c) = 0;

    // The source list and the line in work.
    virtual foundation::ListBox& lstSource() = 0;
    virtual void selectSourceLine(int index) = 0;

    // The status bar's text, repainted at once.
    virtual void setStatusText(const std::string& text) = 0;

    // A control in twips, for the layout.
    virtual foundation::LayoutItem& item(FileControl c) = 0;
    virtual bool isShown() const = 0;

    // Closes the dialog (after the running handler returns).
    virtual void closeDialog() = 0;
};

// What the dialog needs of the PC side of the main window beyond the dialogs' services.
class PcSide {
public:
    virtual ~PcSide() = default;
    // The focused item of the PC list; -1 for none.
    virtual int lvwFileFocused() const = 0;
    // The selected node of the PC tree (parentKey empty for a top node).
    virtual std::optional<foundation::DropTargetNode> tvwSourceSelected() const = 0;
    // Removes the PC tree's node of key; false when there is none.
    virtual bool removeSourceNode(const std::string& key) = 0;
    // The PC clipboard: full paths of the files cut or copied.
    virtual const foundation::ListBox& lstFile() const = 0;
    virtual void clearLstFile() = 0;
};

// What the routines reach besides their window.
struct FrmFileEnv {
    foundation::MainContext& ctx;
    foundation::SessionState& state;
    comm::MainWindowServices& main;
    PcSide& pc;
    PcFs& fs;
    comm::EventPump& pump;
    foundation::OverwriteDialog& overwrite;
};

// ---- Rules of the set-up ----

// The text numbers of the captions of an operation (0: left as it is).
struct FileCaptionTexts {
    int32_t caption = 0;
    int32_t source = 0;
    int32_t destination = 0;
    int32_t ok = 0;
    int32_t optionFrame = 0;
    int32_t options[3] = {0, 0, 0};
};
// moving / copying: the kind of a paste (neither: a paste that does nothing).
FileCaptionTexts fileCaptionTexts(int32_t opCode, bool moving, bool copying);

// Text number of status code n; 0 (the empty text) for any other code.
int32_t fileStatusTextNumber(int32_t code);

// Title, text and icon of a message kind; the undefined kind gives text 446.
struct FileMessageTexts {
    int32_t title = 0;  // 0: the dialog's caption
    int32_t text = 0;
    int32_t icon = 0;
};
FileMessageTexts fileMessageTexts(int32_t kind);

// The busy mark of the data-collection product: the key of the machine in use ("012M",
// "000M" with no connection).
std::string runguardKey(int32_t connMcnNo);

// A PC folder as the operations use it: ending in "/"; empty stays empty (no folder).
std::string pcFolderText(const std::string& folder);

// Whether OK may be pressed for a typed name: not blank and differing from the old name
// beyond letter case; trailing blanks never count.
bool fileRenameOkEnabled(const std::string& newName, const std::string& oldName);

// ---- The dialog ----

class FrmFileCore {
public:
    FrmFileCore(FrmFileEnv env, FrmFileView& view);

    // ---- Frame ----

    // Start-up: captions, source list and operation folder, layout, initial states. After a
    // paste without destination the dialog is closed (unloaded() is then true).
    void Form_Load();
    bool unloaded() const { return mUnloaded; }
    void cmdOK_Click();
    void cmdCAN_Click();
    // The control that gets the first focus (form: none).
    FileControl firstFocus() const;
    // Records where the dialog is (placed, or moved by the user).
    void Form_Moved();
    void Form_Resize();
    void txtDestination_KeyUp();

    // A paste moves (menu with clipboard mode 10, or a drop for a move) or copies.
    bool isMovingPaste() const;
    bool isCopyingPaste() const;

    // ---- Layout, boxes, status, lock ----

    void Arrange_Controls();
    int32_t Show_FileOpMessage(int32_t kind, int32_t buttons, const std::string& argument);
    int32_t Show_FileOpMessage(int32_t kind, int32_t buttons, int count);
    void Show_FileOpStatus(int32_t code);
    void Lock_FileOpControls(bool lock);
    int Run_FileDelete();

    // ---- Operations: above 0 the count done, 0 nothing done, below 0 refused ----

    int Run_FileCopy();
    int Run_FileMove();
    int File_Copy_Normal(const std::string& destFolder);
    int File_Move_Normal(const std::string& destFolder);
    int File_Delete_Normal();
    int Run_FileRename();
    int File_Rename_Normal(const std::string& folder);
    int Run_FolderCreate();
    int Folder_Create_Normal(const std::string& folder);
    void Set_DestinationCaption(const std::string& text);

    // ---- State ----

    bool mCancelRequested = false;
    bool mBusy = false;
    bool mFocusPlaced = false;
    bool mSourceHasFolder = false;
    bool mInArrange = false;
    bool mResizable = false;
    bool mUnloaded = false;
    double mMinWidth = 0;
    double mMinHeight = 0;
    double mListWidthGap = 0;
    double mListHeightGap = 0;
    double mButtonBottomGap = 0;
    double mStatusBottomGap = 0;
    double mLastLeft = 0;
    double mLastTop = 0;
    // The width the layout gave the caption labels (the whole caption with its folder).
    double mCaptionLabelWidth = 0;
    // The folder that holds the items, ending in "/"; empty: no folder, nothing is done.
    std::string gSourceFolderPath;
    // The folder rename and create folder act in (a label never shown).
    std::string lblRenameFile;

private:
    // The caption labels, one of which shows the folder, reach no further than the dialog's
    // width less their margin on either side: a longer folder is shortened there rather than
    // cut at the dialog's edge.
    void Fit_CaptionLabels();
    void Initialize_Form();
    void Set_Captions();
    void Fill_SourceList();
    // The destination of a paste: a tree node (12, 44) or a list item (28); none when the
    // paste has nowhere to go.
    std::optional<foundation::DropTargetNode> pasteTarget() const;
    int paste(bool move);
    int copyOrMove(const std::string& destFolder, bool move);
    std::string text(int32_t n) const;
    int32_t errorBox(int32_t code, int err, int32_t buttons, const std::string& detail);
    int32_t askOverwrite(int32_t opKind, const std::string& dest, const comm::PcEntry& entry,
                         const std::string& source);
    void logMain(const std::string& line);

    FrmFileEnv env_;
    FrmFileView& view_;
    // The status bar: it says what the dialog is busy with, nothing under a box.
    foundation::BusyLine statusLine_;
};

}  // namespace qel::fileops
