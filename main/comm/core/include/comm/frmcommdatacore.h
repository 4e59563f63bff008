#pragma once
// The CNC data dialog without its widgets: one CNC data file at a time (tool offsets, macro
// variables, work offsets, tool management, magazine, ...) between a PC file and the CNC,
// update (PC to CNC, in download order) or upload (CNC to PC, asking before an existing PC
// file is replaced). The window is reached through FrmCommDataView; the Qt dialog is a thin
// form of that view.
#include "comm/frmcommcore.h"

#include "foundation/busyline.h"

#include <cstdint>
#include <exception>
#include <string>

namespace qel::comm {

// The controls of the CNC data dialog (form: the dialog itself).
enum class CommDataControl : int {
    form,
    lblFirst,
    lblFileName,
    txtFileName,
    lblDataType,
    cmbDataType,
    lblPath,
    cmbPath,
    lblLast,
    lstSource,
    cmdOK,
    cmdAll,
    cmdSkip,
    cmdCAN,
    sbarComm,
};

// The dialog's window as the routines see it.
class FrmCommDataView {
public:
    virtual ~FrmCommDataView() = default;

    // Captions (form: the window title), tool tips, visibility, enabled state, focus.
    virtual void setCaption(CommDataControl c, const std::string& text) = 0;
    virtual std::string caption(CommDataControl c) const = 0;
    virtual void setToolTip(CommDataControl c, const std::string& text) = 0;
    // A label's caption followed by a folder, the folder its tool tip; a window may shorten the
    // folder to the label's width.
    virtual void setFolderCaption(CommDataControl c, const std::string& caption,
                                  const std::string& folder) {
        setCaption(c, caption + folder);
        setToolTip(c, folder);
    }
    virtual void setVisible(CommDataControl c, bool visible) = 0;
    virtual bool isVisible(CommDataControl c) const = 0;
    virtual void setEnabled(CommDataControl c, bool enabled) = 0;
    virtual bool isEnabled(CommDataControl c) const = 0;
    virtual void setFocus(CommDataControl c) = 0;

    // txtFileName.
    virtual std::string fileName() const = 0;
    virtual void setFileName(const std::string& text) = 0;

    // The two drop-down lists (cmbDataType, cmbPath): entries with item data, the selection.
    virtual void clearEntries(CommDataControl c) = 0;
    virtual void addEntry(CommDataControl c, const std::string& text, int32_t data) = 0;
    virtual int entryCount(CommDataControl c) const = 0;
    virtual int32_t entryData(CommDataControl c, int index) const = 0;
    virtual int selectedEntry(CommDataControl c) const = 0;
    virtual void selectEntry(CommDataControl c, int index) = 0;

    // The queue and the line in work.
    virtual foundation::ListBox& lstSource() = 0;
    virtual void selectSourceLine(int index) = 0;

    // The status bar's text, repainted at once.
    virtual void setStatusText(const std::string& text) = 0;
    // The hourglass while a transfer runs.
    virtual void setWaitCursor(bool on) = 0;

    // A control in twips, for the layout.
    virtual foundation::LayoutItem& item(CommDataControl c) = 0;

    // Closes the dialog (after the running handler returns).
    virtual void closeDialog() = 0;
};

// Message kinds of Show_Message.
inline constexpr int32_t kDataUpdated = 30;
inline constexpr int32_t kDataUploaded = 31;
inline constexpr int32_t kDataUpdateCanceled = 33;
inline constexpr int32_t kDataUploadCanceled = 34;

// What Ger_FileInfo finds for a data file name (all 0 for a name the catalogue lacks).
struct DataFileInfo {
    int typeIndex = 0;  // entry of cmbDataType
    int pathIndex = 0;  // entry of cmbPath
    bool common = false;
};

class FrmCommDataCore {
public:
    // The environment is the transfer dialog's: program, session, wrappers, pump, main
    // window and overwrite question.
    FrmCommDataCore(FrmCommEnv env, FrmCommDataView& view);
    FrmCommDataCore(const FrmCommDataCore&) = delete;
    FrmCommDataCore& operator=(const FrmCommDataCore&) = delete;

    // The load: flags cleared, the dialog marked open, captions, queue, layout, first item.
    void Form_Load();
    // The first activation: true when the queue is empty and the dialog was closed.
    bool Form_Activate();
    // The control that gets the focus: Skip, else Cancel, else OK (enabled and visible);
    // the form when none is.
    CommDataControl firstFocus() const;

    void Setup_Screen();
    void Set_Captions();
    void Set_SourceList();
    void SourceList_ChangeOrder();
    int Set_Data();
    DataFileInfo Ger_FileInfo(const std::string& name);
    void Set_Controls(const std::string& name, int typeIndex, int pathIndex);
    void Check_OKEnable();
    int32_t Comm_Download();
    int32_t Comm_Upload(int32_t& answer);
    bool Get_UploadFolder();
    int32_t Show_Message(int32_t kind, int32_t buttons, int32_t count);
    void Set_Status(int32_t n);
    void Set_Busy(bool on);
    void Adjust_Screen();

    // ---- Events ----

    void cmdOK_Click();
    void cmdAll_Click();
    void cmdSkip_Click();
    void cmdCAN_Click();

    bool isUpload() const;
    const std::string& windowCaption() const { return caption_; }

    // ---- State ----

    bool mCancel = false;
    bool mBusy = false;
    bool mPainted = false;
    bool mOverwriteAll = false;
    int32_t mPathNo = 0;
    int mRemaining = 0;

private:
    std::string text(int32_t n) const;
    foundation::NcProgEnv ncEnv();
    void reportError(const char* routine, const std::exception& e);
    // The item's data kind and path from the two lists; the path is kept for Cancel.
    int32_t selectedDataKind() const;
    int32_t selectedPath();
    // After a completed item: the next one, or the end of the run.
    void nextOrClose();
    // The overwrite answer for an existing PC file.
    int32_t askOverwrite(const std::string& pcFile, const std::string& name, const PcEntry& entry);

    FrmCommEnv env_;
    FrmCommDataView& view_;
    QelCommServices services_;
    // The status bar: it says what the dialog is busy with, nothing under a box.
    foundation::BusyLine statusLine_;
    std::string caption_;
    int current_ = -1;        // the queue's line in the controls
    bool adjusting_ = false;  // Adjust_Screen is running
};

}  // namespace qel::comm
