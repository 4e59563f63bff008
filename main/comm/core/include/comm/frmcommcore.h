#pragma once
// The transfer dialog without its widgets: the set-up by operation code (captions, source
// list, folder texts, refusals, options), the layout in twips, the operation routines run by
// OK (download, card download, upload, delete, rename, create folder), Cancel, progress,
// status texts, the busy state and the boxes. The window is reached through FrmCommView; the
// Qt dialog is a thin form of that view.
#include "comm/commlib.h"
#include "comm/eventpump.h"
#include "comm/mainwindowservices.h"
#include "comm/progresssink.h"
#include "comm/qelcommservices.h"

#include "foundation/busyline.h"
#include "foundation/ctrluty.h"
#include "foundation/ncoverwrite.h"
#include "foundation/ncprog.h"
#include "foundation/ncservices.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::foundation {
struct MainContext;
}

namespace qel::comm {

// The controls of the transfer dialog (form: the dialog itself).
enum class CommControl : int {
    form,
    lblSource,
    lblDestination,
    lstSource,
    txtSource,
    txtDestination,
    lblPaths,
    cmbPaths,
    fraOption,
    chkOption0,
    chkOption1,
    chkOption2,
    chkOption3,
    chkOption4,
    chkOption5,
    cmdOK,
    cmdCAN,
    sbarComm,
};
inline constexpr int kOptionCount = 6;
inline CommControl chkOption(int i) { return static_cast<CommControl>(static_cast<int>(CommControl::chkOption0) + i); }

// The dialog's window as the routines see it.
class FrmCommView {
public:
    virtual ~FrmCommView() = default;

    // Captions (form: the window title), tool tips, visibility, enabled state.
    virtual void setCaption(CommControl c, const std::string& text) = 0;
    virtual std::string caption(CommControl c) const = 0;
    virtual void setToolTip(CommControl c, const std::string& text) = 0;
    // A label's caption followed by a folder (shown: the folder or a name standing for it), the
    // whole folder its tool tip. A window may shorten the shown folder to the label's width.
    virtual void setFolderCaption(CommControl c, const std::string& caption, const std::string& shown,
                                  const std::string& folder) {
        setCaption(c, caption + shown);
        setToolTip(c, folder);
    }
    virtual void setVisible(CommControl c, bool visible) = 0;
    virtual bool isVisible(CommControl c) const = 0;
    virtual void setEnabled(CommControl c, bool enabled) = 0;
    virtual bool isEnabled(CommControl c) const = 0;

    // The option check boxes.
    virtual bool isChecked(CommControl c) const = 0;
    virtual void setChecked(CommControl c, bool checked) = 0;

    // The text boxes (txtSource, txtDestination).
    virtual std::string text(CommControl c) const = 0;
    virtual void setText(CommControl c, const std::string& text) = 0;
    virtual void selectAllText(CommControl c) = 0;

    // The source list and the line in work.
    virtual foundation::ListBox& lstSource() = 0;
    virtual void selectSourceLine(int index) = 0;

    // The path chooser (never shown).
    virtual void addPathEntry(const std::string& text) = 0;
    virtual int pathIndex() const = 0;
    virtual void setPathIndex(int index) = 0;

    // The status bar's text, repainted at once.
    virtual void setStatusText(const std::string& text) = 0;
    // The hourglass while an operation runs.
    virtual void setWaitCursor(bool on) = 0;

    // A control in twips, for the layout.
    virtual foundation::LayoutItem& item(CommControl c) = 0;
    virtual bool isShown() const = 0;

    // Closes the dialog (after the running handler returns).
    virtual void closeDialog() = 0;
    // Shows the transfer result view modally over the session's result inputs.
    virtual void showResultView() = 0;
};

// What the routines reach besides their window.
struct FrmCommEnv {
    foundation::MainContext& ctx;
    foundation::SessionState& state;
    QelCommLib& comm;
    EventPump& pump;
    MainWindowServices& main;
    foundation::OverwriteDialog& overwrite;
};

// ---- Rules of the set-up ----

inline constexpr const char* kProtocolFtp = "FTP";

bool isDownloadCode(int32_t opCode);  // 1, 17, 33
bool isUploadCode(int32_t opCode);    // 2, 18, 34
bool isPasteCode(int32_t opCode);     // 8, 24, 40
// Download, upload, delete, DNC run and paste: the codes with a source list.
bool isListOperation(int32_t opCode);

// The text numbers of the captions of an operation code (0: left as it is). A paste is a
// move or a copy by its origin; any other paste, and a code outside the table, gets only
// the Cancel caption.
struct CommCaptionTexts {
    int32_t caption = 0;
    int32_t source = 0;
    int32_t destination = 0;
    int32_t optionFrame = 0;
    int32_t paths = 0;
    std::array<int32_t, kOptionCount> options{};
    int32_t ok = 0;
    int32_t cancel = 0;
    bool captionWithFolderWord = false;  // "Create #" with "Folder" for "#"
};
CommCaptionTexts commCaptionTexts(int32_t opCode, int32_t sourceKind, int32_t clipboardMode);

// Text number of status n; 0 for a number without text.
int32_t statusTextNumber(int32_t n);
// The status an operation starts with, which the dialog says from OK's first wait on; 0 for
// an operation that says nothing.
int32_t startStatusOf(int32_t opCode);

// The completion and question boxes: text number, and whether "#" takes the value.
struct MessageKindText {
    int32_t text = 0;
    bool sharp = false;
};
std::optional<MessageKindText> messageKindText(int32_t kind);

// A CNC-side key or folder as the folder the routines use: the part after the first "/"
// under "//" (CNC library) or under the FTP root, ending in "/".
std::string cncFolderText(const std::string& key, bool ftp, const std::string& ftpRoot);
// A PC folder ending in "/" ("/" for an empty one).
std::string pcFolderText(const std::string& folder);
// The CNC path a downloaded item goes to: the destination key and the name, its first
// part (the top node's key) replaced by "//" (CNC library) or the FTP root.
std::string downloadTarget(const std::string& destKey, const std::string& name, bool ftp,
                           const std::string& ftpRoot, bool folderMemory);
// The folder tree's key of a CNC-side folder path.
std::string ftpTreeKey(int32_t mcnNo, const std::string& folderPath, bool ftp, const std::string& ftpRoot,
                       bool upperCase);
// Whether OK may be pressed for the typed name: not blank, and not the old name (letter
// case counts on the families whose names keep it). Trailing blanks never count.
bool renameOkEnabled(const std::string& newName, const std::string& oldName, const std::string& family);
// The progress percentage shown: nearest, halves to even, never above 99.
int32_t progressPercent(int64_t done, int64_t total);
// What the memory card's text area refuses of the names in order: 0 none, 705 folders,
// 710 the reserved name, 706 a name that is not 8.3 (or no name at all).
int32_t cardAreaRefusal(const std::vector<std::string>& names, bool folderMode);

// Where a dialog opened by a drop goes: at the offset from the main window's corner, kept
// inside the main window. placed: where it went near the owner. Returns its position.
struct DialogPlacement {
    double left = 0;
    double top = 0;
    bool move = false;  // false: it stays where it was placed
};
DialogPlacement anchoredPosition(const TwipsRect& main, double offsetX, double offsetY, double width, double height,
                             double placedLeft, double placedTop);

// The PC entry at a path, as a directory search reports it.
struct PcEntry {
    bool found = false;
    int32_t attributes = 0;  // 16 folder, 2 hidden (a leading "."), 1 read-only, else 128
    int64_t size = 0;
    int64_t modified = 0;    // seconds since 1970 (UTC)
};
PcEntry lookupPcEntry(const std::string& path);

// Design positions of the controls the layout leaves where they are (twips).
inline constexpr double kDesignOptionLeft = 120;
inline constexpr double kDesignOptionTop = 240;
inline constexpr double kDesignListLeft = 200;
inline constexpr double kDesignListTop = 360;
inline constexpr double kDesignListHeight = 1320;
inline constexpr double kDesignOkLeft = 2280;
inline constexpr double kDesignButtonsTop = 3120;

// ---- The dialog ----

class FrmCommCore : public ProgressSink {
public:
    FrmCommCore(FrmCommEnv env, FrmCommView& view);
    ~FrmCommCore() override;
    FrmCommCore(const FrmCommCore&) = delete;
    FrmCommCore& operator=(const FrmCommCore&) = delete;

    // Puts the controls the layout may leave alone at their design positions and states.
    void Set_DesignPositions();
    // The load: flags cleared, the dialog marked open, captions, source list, layout.
    void Form_Load();
    // The first showing: a refused desktop drop (its box shown by the load) closes the
    // dialog as Cancel would, so no empty dialog stays behind the box. True when it closed.
    bool Form_Activate();
    // Where the loaded dialog goes after it was placed near the owner (placedLeft/Top).
    DialogPlacement Place_Form(double placedLeft, double placedTop, double width, double height);

    void Setup_Screen();
    void Set_Captions();
    void Set_SourceList();
    void Arrange_Controls();
    bool Get_DestinationPath();
    int32_t Show_Message(int32_t kind, int32_t buttons, const std::string& value);
    void Set_Status(int32_t n);
    void Set_Busy(bool on);
    void Load_UploadOptions();
    void Load_DownloadOptions();

    // ---- Events ----

    void cmdOK_Click();
    void cmdCAN_Click();
    // After each change of txtDestination's text.
    void txtDestination_Change();
    // The control that gets the focus on the first paint.
    CommControl firstFocus() const;
    // The dialog's size or position changed.
    void Form_Resize();
    void Form_Moved();

    // ---- Operation routines ----

    int32_t Comm_Download();
    int32_t Comm_Mcd_Download();
    int32_t Comm_Upload();
    int32_t Comm_Delete2();
    int32_t Comm_Rename2();
    int32_t Comm_MakeDir2();

    // The progress of the transfer in progress.
    void Progress(int64_t lTrnBytes, int64_t lFileBytes);
    void progress(int64_t done, int64_t total) override { Progress(done, total); }

    // ---- State ----

    bool mCancel = false;
    bool mBusy = false;
    bool mPainted = false;
    bool mDropRefused = false;
    bool mFolderMode = false;
    bool mDeleteFolderMode = false;
    int32_t mStatusNo = 0;
    bool mResizable = false;
    double mLeft = 0, mTop = 0;
    double mMinWidth = 0, mMinHeight = 0;
    double mListRightGap = 0, mListBottomGap = 0, mOkBottomGap = 0, mBarBottomGap = 0;
    // The folder of the item to rename or of the new folder (the hidden label's caption).
    std::string lblRenameFile;

    const std::string& windowCaption() const { return caption_; }

private:
    std::string text(int32_t n) const;
    // The name typed for a rename or a new folder can be used; false after its box.
    bool typedNameTaken();
    void setCaptionText(CommControl c, int32_t n);
    void sourceLabel(const std::string& folder, const std::string& shown);
    bool folderMemory() const;
    bool ftpRoad() const;
    // The command lost its line: the CNC, or the data server (see ftp::FtpGate). Its end
    // shows the one box of that; the dialog shows none of its own.
    bool lineLost() const;
    // How one item of a transfer run ended, in both directions and on both roads: done (its
    // transfer completed, also when the line was found lost meanwhile), cancelled (the run
    // ends), or failed (the item's own box, if it has one). Once the line is lost (the CNC or
    // the data server found unreachable) the run ends after the item is counted, with no box
    // of the item's: the command's end shows the one box.
    enum class ItemOutcome { Done, Cancelled, Failed };
    ItemOutcome itemOutcome(bool ok, bool cancelled) const;
    trees::clsFtpClient& ftpClient();
    foundation::NcProgEnv ncEnv();
    int32_t errCode(int32_t code, int32_t buttons, const std::string& detail,
                    const foundation::RtError* error = nullptr);
    bool sourceIsFolder(int i) const;
    int32_t downloadQuestion();
    // Before each item of a run: the window's messages go through (a Cancel given meanwhile
    // is taken there, or was taken as the call before returned); false once Cancel was
    // pressed, and the run stops before it asks anything more.
    bool nextItemGoes();
    void showFolderResult(int32_t kind, const std::string& resultFile, const std::string& folder, int32_t flags);
    std::string resultFilePath(const char* suffix) const;
    void noSupport(const std::string& routine, const std::string& path);
    // A delete whose Cancel came while the CNC was lost: the Cancel taken, what was deleted
    // before and that the CNC may or may not still hold the item under way.
    std::string deleteCanceledText(int32_t count, const std::string& name) const;
    void removeTreeNode(const std::string& folderPath, bool upperCase);
    void trapBox(const char* routine, const foundation::RtError& e);
    // The frame of a transfer run: the body counts; a run-time error ends it with the
    // routine's box; the status bar is emptied and the busy state left.
    int32_t runTransfer(const char* routine, const std::function<void(int32_t& count)>& body);
    // A box of the FTP road: the text, a line break (and the note with one), titled "Confirm".
    void transferBox(int32_t textNo, int32_t flags, const std::string& note = {});
    // The existing entry of a rename or a new folder into the overwrite inputs: folder
    // memory (sizes in KB) or the FTP server (bytes). False when there is none.
    bool folderMemoryEntry(const std::string& path, bool findFolder, bool& isFile);
    bool ftpEntry(const std::string& path, bool exactCase, int32_t& attributes);
    // A folder transfer over FTP into the result file.
    bool ftpFolderTransfer(bool upload, const std::string& ncFolder, const std::string& pcFolder, int32_t flags,
                           const std::string& resultFile, int32_t& proc, int32_t& result);
    int32_t askUploadOverwrite(const std::string& pcPath, const std::string& cncPath, const std::string& name,
                               bool folderItem, const PcEntry& entry);

    FrmCommEnv env_;
    FrmCommView& view_;
    QelCommServices services_;
    // The status bar: it says what the dialog is busy with, nothing under a box.
    foundation::BusyLine statusLine_;
    std::string caption_;
    bool running_ = false;  // OK's handler is on the stack
};

}  // namespace qel::comm
