#pragma once
// The main window of QelMain: its start in a fixed order and its orderly close, the bands,
// trees, lists, splitters and bars it is made of, its menus and toolbar, its saved
// settings, its layout, its screen lock and progress bar, and its status and error
// messages.
#include "comm/commlib.h"
#include "comm/mainwindowservices.h"
#include "fileops/frmfilecore.h"
#include "foundation/busycue.h"
#include "foundation/commain.h"
#include "foundation/confio.h"
#include "foundation/docshelfmod.h"
#include "foundation/instanceguard.h"
#include "foundation/ncprog.h"
#include "foundation/ncservices.h"
#include "foundation/screenlock.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtprompt.h"
#include "trees/clsftpclient.h"
#include "trees/clssx.h"
#include "trees/modftpclient.h"
#include "window/commandmenus.h"
#include "window/dragdrop.h"
#include "window/listinput.h"
#include "window/listmodes.h"
#include "window/nclist.h"
#include "window/messages.h"
#include "window/panes.h"
#include "window/progress.h"
#include "window/splitters.h"
#include "window/toolmenu.h"
#include "window/transferstart.h"
#include "window/ui/filelistview.h"
#include "window/ui/imagelist.h"
#include "window/ui/panelbar.h"

#include <QMainWindow>
#include <QMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractItemView;
class QAbstractNativeEventFilter;
class QAction;
class QActionGroup;
class QComboBox;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMimeData;
class QMenu;
class QMouseEvent;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace qel::foundation {
struct MainContext;
class PromptService;
namespace ui {
class InstanceListener;
}
}  // namespace qel::foundation

namespace qel::window {
class CommandView;
class FtpConnection;
class NcCommands;
}  // namespace qel::window

namespace qel::window::ui {

class Launcher;
class PassiveDrops;
class SplitterBar;

// Points a program built for tests can watch.
struct ShellHooks {
    std::function<void(QWidget*)> shown;      // the window is up
    std::function<void(QWidget*)> activated;  // a later start asked for the window
    std::string instanceScope;                // see InstanceGuard; empty in the program
    std::string processRoot;                  // see ComMainEnv; empty in the program
    std::string ownName;                      // see ComMainEnv; empty in the program
    // Stands for "/" where the user's runtime and temporary folders are looked for (see
    // userfolders::rootsBelow); empty in the program.
    std::string machineRoot;
};

class FrmQelMain : public QMainWindow {
public:
    FrmQelMain(foundation::MainContext& ctx, TransferStart& transfer, ShellHooks hooks = {});
    ~FrmQelMain() override;

    foundation::SessionState& session() { return session_; }
    foundation::MainContext& context() { return ctx_; }

    // ---- Start and close ----

    // The load handler: -1 when the window is up and running; otherwise the exit code of
    // the process, after the start's or the load's own clean-up.
    int Form_Load(foundation::ComMainEnv& env);
    void Build_MainWindow();
    void Build_Trees();
    // The three folder trees: the PC tree, the CNC-side tree and the CNC-memory tree.
    void Setup_SourceTree();
    void Setup_NcTree();
    void Setup_SxTree();
    void Set_ListImageLists();
    void Reset_EntryCounts();
    // Fills the CNC type table from the configuration; false after the error box.
    bool Initialize_CncTypeDispString();
    // Lets pending window messages run (paints, timers) while the window takes no input.
    void Pump_Events();
    void Set_ToolbarVisible(bool flag);
    void Set_StatusBarVisible(bool flag);
    // The splash while the window loads (null before and after).
    foundation::ui::FrmStartup* splash() const { return splash_.get(); }
    // SIGTERM, SIGINT or SIGHUP: the program ends as when its window is closed. An open
    // dialog or box is dismissed first, a running command ends first (it asks the CNC and
    // the server nothing more); during the load the window closes once it is up.
    void requestStop(int sig);
    // A close asked during the start or a command (or its box) is kept: what runs asks the
    // CNC and the server nothing more, a call to the server that waits ends, one to the CNC
    // is waited out, and the window closes once the start or the command is over.
    bool closeIsKept() const;
    void closeAfterCommand();

    // ---- What the communication dialogs use of the window ----

    // The window's lists, clipboard, icons, FTP client and geometry for the dialogs (its
    // controls already carry the names the dialogs' interface uses).
    comm::MainWindowServices& services() { return *services_; }
    // The data server's connection: its client, gate, log-on and time-outs.
    FtpConnection& ftp() { return *ftp_; }
    // 1 when the data-server connection is usable (revived when it dropped); with bFlag it is
    // opened anew from the selected entry when it cannot be revived. 0: none (released).
    int16_t Comm_Ftp_IsOpen(bool bFlag);
    // The CNC side is connected through the data server (see FtpConnection::connected).
    bool ftpConnected() const;

    // ---- Saved settings ----

    void Load_Settings_ScreenPosition();
    void Load_Setting_Second();
    void Save_Setting();

    // ---- List view modes and sort items ----

    void Set_UpperListMode(int32_t mode);
    void Set_LowerListMode(int32_t mode);
    void Set_UpperSortItem(int32_t item, bool sortNow);
    void Set_LowerSortItem(int32_t item, bool sortNow);
    void Set_UpperAutoArrange(bool on);
    void Set_LowerAutoArrange(bool on);
    int16_t Get_UpperSortColumn(int16_t baseColumn) const;
    int16_t Get_UpperBaseColumn(int16_t listColumn) const;
    int16_t Get_LowerSortColumn(int16_t baseColumn) const;
    int16_t Get_LowerBaseColumn(int16_t listColumn) const;

    // ---- Status and error messages ----

    void Show_StatusMessage(int32_t code);
    int32_t Show_ErrorMessage(int32_t code, int32_t errNo, const std::string& item);

    // ---- Menus and toolbar ----

    void Set_Captions();
    void Hide_UnusedMenus();
    void Set_ToolbarImageList();
    void Init_SourceTree();
    void Clear_SourceTree();
    void Init_NcTree();
    void Clear_NcTree();
    void Build_Toolbar();
    void Init_MainStatusBar();
    void Set_PanelColors();
    // The item of a control array by its index (hidden ones too); null when there is none.
    QAction* menuItem(const std::string& array, int16_t index = -1) const;
    // The pop-up or sub-menu an item opens.
    QMenu* menuOf(const std::string& array, int16_t index = -1) const;
    // Runs the item's Click handler by index, as its menu would.
    void clickMenu(const std::string& array, int16_t index);
    QAction* toolButton(const QString& key) const;
    void tbarMain_ButtonClick(const QString& key);
    // Click handlers of the menus (top items without an index).
    void mnuFile_Click();
    void mnuFileSub_Click(int16_t index);
    void mnuView_Click();
    void mnuViewSub_Click(int16_t index);
    void mnuViewUpper_Click(int16_t index);
    void mnuViewLower_Click(int16_t index);
    void mnuViewUpperArrange_Click(int16_t index);
    void mnuViewLowerArrange_Click(int16_t index);
    void mnuComm_Click();
    void mnuCommSub_Click(int16_t index);
    void mnuCommPath_Click(int16_t index);
    void mnuCommConn_Click(int16_t index);
    void mnuTool_Click();
    void mnuToolSub_Click(int16_t index);
    void mnuHelpSub_Click(int16_t index);
    void mnuPcFileContext_Click();
    void mnuPcFileContextSub_Click(int16_t index);
    void mnuNcFileContext_Click();
    void mnuNcFileContextSub_Click(int16_t index);
    // The list columns and the source's menus.
    void Set_PcListColumns();
    void Set_NcListColumns();
    void Set_MenuBySourceKind();

    // ---- PC file dialog and File menu ----

    // Shows the PC file dialog modally for gPcOpCode; a paste without destination shows its
    // box and no dialog. The caller re-reads the PC side and resets the codes.
    void Show_FrmFile();
    // The file system the PC file dialog works on.
    std::unique_ptr<fileops::PcFs> pcFs = std::make_unique<fileops::PcFs>();

    // ---- Layout and splitters ----

    void Arrange_Controls();
    void Apply_SepBarPosition();
    // Widens the trees' column to the names they show, as far as half the window.
    void fitTreesToNames();
    void Apply_FileSepBarPosition();
    const PaneGeometry& panes() const { return layout_.g; }
    const Splitters& splitters() const { return splitters_; }
    SplitterBar* cmdSepBar = nullptr;
    SplitterBar* cmdFileSepBar = nullptr;

    // ---- Screen lock, progress and passive controls ----

    // Runs a CNC command (see NcCommands::run): every CNC command of the window runs
    // through the command class, whatever starts it. waits: what the command waits for on the
    // data server, which every call of it to the server shows.
    bool ncCommand(const std::function<void()>& routine, const std::function<bool()>& check = {},
                   std::optional<foundation::ServerWait> waits = {});

    // Keeps the user out of the window (keys, mouse, drops; the look stays as it is) with
    // the wait pointer; locks nest. Inside a CNC command the last unlock is held until the
    // command is over (see NcCommands::lockScreen).
    void Lock_Screen(bool mode);
    // Drops the renames the lists' clicks asked for: a command came first.
    void cancelLabelEdits();
    const foundation::ScreenLock& screenLock() const { return screenLock_; }
    bool inputBlocked() const { return screenOps_.inputBlocked(); }
    void Progress_Start(int32_t start, int32_t end);
    void Progress_Set(int32_t value);
    void Progress_End();
    const Progress& progress() const { return progress_; }
    void sbarMain_PanelClick(int panel);
    void cmdCdaGetAll_Click(int index);
    int16_t mDragPointer = 0;
    int16_t mDragEffects = 0;
    // Start flags of the command line (see the command-line reader).
    int32_t mStartFlags = 0;
    bool Has_StartFlag(int32_t mask) const { return (mStartFlags & mask) == mask; }

    // ---- Sources, machine switch and CNC connection ----

    // The source the PC side shows: a machine (1-255) or a My Computer folder (4000 + the
    // machine). listKey "MACHINE_LIST" or "MYCOMPUTER"; the source number, 0 when refused.
    int32_t Select_Source(const std::string& text, const std::string& listKey, bool readList);
    bool Set_SourceByNo(int32_t number);
    // True when the folder (or a file of that name) exists; otherwise an error box.
    bool Check_DirectoryExists(const std::string& path);
    // The machine switch of the source combo.
    void cmbSource_Click();
    bool Get_MachineList();
    bool Get_Machine_Path(const std::string& szKeyName, int32_t& lPath);
    // Every machine record of the window is read here (record.McnNo names the machine): its
    // data server's password left out, which only the connection reads, as it opens; the
    // store's result.
    int32_t readMachineRecord(foundation::clsConfIO_Mcn& record);
    int16_t Set_DispONumberType(int32_t lDigits, int32_t lOption);
    void Show_CheckMachineStatus(int32_t mcn, bool& ok);
    // The confirmation box of a code; the button pressed.
    int32_t Show_ConfirmMessage(int32_t code, int32_t buttons, const std::string& value);
    // Connection start and end of the current machine.
    void Comm_NcConnect();
    void Comm_FtpConnect();
    void Comm_ToggleConnection();
    // The trees' set-up and the data-server connection.
    void Add_MachineListNode();
    bool Comm_Ftp_Connect();
    void Open_FtpRootFolder();
    bool Create_NcMemFolderTree();
    // Folder items first (front "DIR") or last (front "").
    void Sort_ListView(FileListView* list, const std::string& front);
    void tNodeClick_Timer();
    void Collapse_NcTree();
    void Collapse_Node(QTreeWidget* tree, QTreeWidgetItem* node);
    // The memory-card check of a command that lists the CNC side: true to go on. A card
    // found missing has the CNC's current folder chosen again (false); a CNC that cannot be
    // reached ends the command as lost, never as a missing card (false).
    bool Check_NcMemCard();
    void Reselect_NcCurrentFolder();
    // The machine-node work of a CNC-side node click (the rest comes with the CNC list).
    void clsFtpTree_NodeClick_New(QTreeWidgetItem* nodX);
    // The command line and the start machine.
    bool Parse_CommandLine(bool apply);
    void Set_StartFlag(int32_t mask) { mStartFlags |= mask; }
    bool Select_StartMachine(int32_t mcnNo);
    // The start machine of the command line is chosen and opened (flag 1 only).
    void Open_StartMachine();
    // The program's arguments as one text; read by the start when it parses them.
    std::string commandLine;
    int32_t mStartMcnNo = 0;
    int32_t mStartPathNo = 0;
    // The source's values of the window.
    std::string gSourceText;
    std::string gSourceTreeNodeKey;  // key of the selected source's machine node
    bool gAtDefaultFolder = false;
    bool gNodeClickByCode = false;  // the window itself issues a CNC-side node click
    bool mResetPathNo = false;      // the path number returns to 1 at the next machine selection
    std::unique_ptr<trees::clsSx> mclsSX;
    // The CNC services the common routines reach; null: the transfer library's.
    foundation::CncCommServices* commServicesOverride = nullptr;
    // The common routines' view of the window's session and CNC services.
    foundation::NcProgEnv ncProgEnv();
    // The node of the current source's machine; null when there is none.
    QTreeWidgetItem* sourceTreeNode() const;
    bool mSourceChosen = false;
    bool mSourceSwitchBusy = false;
    bool comboChanged_ = false;  // the combo's selection changed in this pass of the loop
    std::unique_ptr<foundation::CncCommServices> ownCommServices_;
    std::unique_ptr<foundation::NcProgEnv> sxEnv_;  // what mclsSX reaches, for its lifetime
    // Sources the CNC-side tree may still be bound to: freed once it has let go of them.
    std::vector<std::unique_ptr<trees::clsSx>> retiredSx_;
    // Empties the CNC list and hides its column headers.
    void emptyNcList();
    // Selects a node of the CNC-side tree as the window's own choice (no node click) and
    // shows it as the drop target.
    void selectNcNode(QTreeWidgetItem* node);

    // ---- Tool, Help and View menus, the options dialog and the viewer ----

    // The options dialog's follow-up as the Tool menu runs it after the dialog.
    void Apply_OptionsFollowUp(const OptionsBefore& before);

    // ---- Mouse, keys and drag and drop of the lists and trees ----

    // Mouse and focus of the two lists; positions in twips of the list.
    void lvwFile_GotFocus();
    void lvwNcFile_GotFocus();
    void lvwFile_Click();
    void lvwNcFile_Click();
    void lvwFile_DblClick();
    void lvwNcFile_DblClick();
    // index counts from 1.
    void lvwFile_ColumnClick(int16_t index);
    void lvwNcFile_ColumnClick(int16_t index);
    // The end of an in-place rename of the selected CNC item; true cancels (the old name
    // stays).
    bool lvwNcFile_AfterLabelEdit(const std::string& newText);
    // Whether an in-place rename may start now: only on a data-server folder.
    bool lvwNcFile_CanEditLabel() const;
    // Buttons 1 left, 2 right, 4 middle; Shift 1 shift, 2 control, 4 alt.
    void lvwFile_MouseDown(int16_t button, int16_t shift, double x, double y);
    void lvwNcFile_MouseDown(int16_t button, int16_t shift, double x, double y);
    void lvwFile_MouseUp(int16_t button, int16_t shift, double x, double y);
    void lvwNcFile_MouseUp(int16_t button, int16_t shift, double x, double y);
    // True when a drag ran.
    bool lvwFile_MouseMove(int16_t button, int16_t shift, double x, double y);
    bool lvwNcFile_MouseMove(int16_t button, int16_t shift, double x, double y);
    // True when the key was one of the list's own (the list does not see it then).
    bool lvwFile_KeyDown(int16_t keyCode, int16_t shift);
    bool lvwNcFile_KeyDown(int16_t keyCode, int16_t shift);
    void Deselect_AllItems(FileListView* list);
    // The context menus as pop-ups at a point of the screen.
    void Popup_PcFileContext(const QPoint& globalPos);
    void Popup_NcFileContext(const QPoint& globalPos);
    // What a drag brings: our own texts only from our own running drag.
    DragData Get_DragData(const QMimeData* data) const;
    // The drag the window runs: its data and where it started.
    const QMimeData* mDragMime = nullptr;
    bool mListJustFocused = false;
    bool gInListDblClick = false;  // a double click on a file item is being handled
    bool mPcDragging = false;
    bool mNcDragging = false;
    int16_t mPcDragSelKind = 0;
    // Tests record the commands the lists and drops start in place of running them.
    struct CommandDoubles {
        std::function<void()> download;
        std::function<void()> upload;
        std::function<void()> fileDialog;
        std::function<void(int16_t)> pcContext;
        std::function<void(int16_t)> ncContext;
        std::function<void()> screenRefresh;
        std::function<int16_t(int16_t&)> deletableCheck;
        // A list's drag, given its data, in place of the system's drag and drop.
        std::function<void(const QMimeData&)> listDrag;
    };
    CommandDoubles commandDoubles;
    static constexpr const char* kMimeDragText = "application/x-qel-dragtext";

    // ---- Controls ----

    QWidget* pctToolBarBase = nullptr;
    QComboBox* cmbSource = nullptr;
    QToolBar* tbarMain = nullptr;
    QWidget* pctLabelBase = nullptr;
    PanelBar* sbarSource = nullptr;
    PanelBar* sbarFile = nullptr;
    QTreeWidget* tvwSource = nullptr;
    FileListView* lvwFile = nullptr;
    QSlider* sldPage = nullptr;
    QWidget* pctNcFileBase = nullptr;
    PanelBar* sbarConnMcn = nullptr;
    PanelBar* sbarNcFile = nullptr;
    QTreeWidget* tvwFtp = nullptr;
    FileListView* lvwNcFile = nullptr;
    QWidget* pctStatusBarBase = nullptr;
    QProgressBar* pbarMain = nullptr;
    PanelBar* sbarMain = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* frDmyComm = nullptr;
    QComboBox* cmbDmyComm = nullptr;
    QLineEdit* txtDmyComm = nullptr;
    QPushButton* cmdSetDmyComm = nullptr;
    QPushButton* cmdCdaGetAll = nullptr;
    QLabel* Label1 = nullptr;
    QTimer* tNodeClick = nullptr;
    foundation::InternalClipboard clipboard;  // lstFile and lstNcFile

    // ---- Image lists ----

    ImageList imglstToolBars;
    ImageList imglstIcons;
    ImageList imglstSmallIcons;
    ImageList imglstSources;
    std::string strOpenIcon;
    std::string strCloseIcon;

    // ---- Folder trees and the data server's connection ----

private:
    // Made before the trees and ended after them: the clients they are bound to outlive them.
    std::unique_ptr<FtpConnection> ftp_;

public:
    std::unique_ptr<trees::ui::cDTree> clsDTree;    // the PC tree on tvwSource
    std::unique_ptr<trees::ui::cDTree> clsFtpTree;  // the CNC-side tree on tvwFtp
    std::unique_ptr<trees::ui::cDTree> clsSxTree;   // the CNC-memory folder tree
    std::string mUploadTempFolder;

    // ---- PC side: source tree events, PC list and its pages, selection and drops, PC
    // status bar and refresh, page slider ----

    // Reads one page of the current source's folder into lvwFile (0: the first page);
    // relist false pages through the last listing.
    void Read_PcFileList(int32_t page, bool relist);
    // Records of the listing (the folder listed afresh with relist), negative on failure.
    int32_t Get_FileListNum2(bool relist);
    void Show_PcPageInfo(bool showNumbers);
    // The item count after the addition; -1 when nothing was added.
    int32_t Add_FileListCommon(const std::string& name, const std::string& extension, int64_t size,
                               const std::string& date, const std::string& time, const std::string& attributes,
                               int32_t connKind);
    int32_t Get_ListSelectionKind(const FileListView* list) const;
    bool Check_FileSelected(const FileListView* list) const;
    std::string Get_SelectedPcIcon() const;
    std::string Get_SelectedPcFilePath() const;
    // Fills files from a desktop drop (local file URLs only); 0 none found, 1 files, 2 files
    // and folders, 3 folders.
    // vanished (when given): the local paths dropped when none of them was found.
    int32_t Get_DraggedFiles(const QMimeData* data, std::vector<foundation::DroppedFile>& files,
                             std::vector<std::string>* vanished = nullptr) const;
    void Set_PcStatusBar(bool show);
    void Refresh_PcSide(bool toFirstPage);
    void Refresh_BothSides();
    void Refresh_PcTreeNode();
    // The PC tree's events.
    void clsDTree_NodeClick(QTreeWidgetItem* nodX);
    void clsDTree_KeyDownBeforeRefresh(int16_t& KeyCode, int16_t& Shift, bool& bRefresh);
    // The page slider: a press (button 1 left; y in twips of the slider) and a change.
    void sldPage_MouseDown(int16_t button, double yTwips);
    void sldPage_Change();
    bool mSldMouseDown = false;


    // ---- CNC side: program list, data-folder list, CNC status bar, CNC-side tree events ----

    // The program directory of machine gSourceNo, path gPathNo, by the CNC family.
    void Comm_ReadDirectory();
    void Comm_Directory_KR8eV(int32_t mcnNo, int32_t pathNo);
    // One program item; running tells which item is marked as the running program.
    void Add_NcFileList(int32_t level, const std::string& name, const std::string& comment, const std::string& size,
                        const std::string& date, const RunningProgram& running);
    // One item of a folder-memory listing (Attr 0 a folder or drive, 1 a file).
    void Add_NcFileListSxEx(int32_t DirType, const std::string& szFileName, const std::string& szComment,
                            const std::string& szSize, const std::string& szDate, int32_t Attr,
                            const std::string& szSelect);
    // The CNC data kinds of machine gSourceNo; the list is in data mode afterwards.
    void Comm_DataFolder();
    void Add_NcDataFileList(const foundation::DataFileName& item);
    void Set_NcStatusBar(const std::string& cncType, const std::string& protocol, bool details);
    void ChangeFtpTransferTypeDisplay();
    void Change_PathNo(int32_t pathNo, bool rereadPc);
    void Refresh_NcSide();
    void Refresh_FtpNode();
    void Refresh_NcMemNode();
    // A chosen node of the CNC-side tree (also run directly after the window rebuilt it).
    void clsFtpTree_NodeClick(QTreeWidgetItem* nodX);
    void List_NcMemFolder(QTreeWidgetItem* node);
    void List_FtpFolder(QTreeWidgetItem* node, bool bRoot);
    void clsFtpTree_KeyDownBeforeRefresh(int16_t& KeyCode, int16_t& Shift, bool& bRefresh);
    void clsFtpTree_Expand(const std::string& strPath);
    // F5 and Refresh: the memory-card check, then the trees and both lists rebuilt, keeping
    // the source, PC folder and CNC-side node; one CNC command.
    void ScreenRefresh();
    // The CNC list's sinks of the listing events; a source the window lists through
    // registers them (registering twice has no effect).
    trees::clsFtpClientEvents& ncFtpListEvents();
    trees::clsSxEvents& ncSxListEvents();


private:
    void Setup_PcSide();
    void Bind_PcTreeEvents();
    void Setup_PageSlider();
    void setPageSlider(int32_t max, int32_t value);
    class PcTreeEvents;
    std::shared_ptr<PcTreeEvents> pcTreeEvents_;  // shared: complete only in its own file
    bool mSldChanging_ = false;

public:
    // ---- Commands: download, upload, delete, paste, create folder, rename, CNC data;
    // the context menus' and the Communication menu's items; the viewer and the editor ----

    void Comm_Download();
    void Comm_UploadFiles();
    void Comm_DeletePrograms();
    void Comm_DncRun();
    void Comm_Paste();
    void Comm_CreateFolder();
    void Comm_RenameItem();
    void Comm_DeleteCncData(int16_t nType);
    // The count of selected items with the text of the last one; -2 after an error.
    int16_t Check_ItemSelectedName(const FileListView& list, std::string& text);
    // 1 with the kind when the one selected CNC data item may be deleted; otherwise the
    // selection count, -1 (not deletable) or -2 (unknown name, error).
    int16_t Check_DeletableCncData(int16_t& nType);
    void Edit_SelectedFile();
    void View_SelectedFile();
    void Edit_File(const std::string& file);
    void View_File(const std::string& file);
    void View_FileInViewer(const std::string& file);
    void View_FileWithViewer(const std::string& file);
    // What the three menus read of the window when they open.
    CommandMenuInputs Get_CommandMenuInputs();
    // The modal dialogs of the commands; tests put doubles in. Unset, the transfer dialogs
    // show over the transfer library, the PC file dialog shows over the PC side and the
    // viewer gives back the screen lock. Every opening of the PC file dialog adds its
    // operation code to frmFileCalls.
    struct CommandDialogs {
        std::function<void()> frmComm;
        std::function<void()> frmCommData;
        std::function<void()> frmFile;
        std::function<void()> frmView;
    };
    CommandDialogs commandDialogs;
    std::vector<int16_t> frmFileCalls;
    // Programs started for the user that have not ended yet.
    int runningLaunches() const { return static_cast<int>(launches_.size()); }

private:
    void Show_FrmView();
    void Refresh_FtpIgnoreCase();
    // The CNC list's commands start from the folder the list shows.
    void Take_NcListFolder();
    void Launch_File(const std::vector<std::string>& words, const std::string& file, int32_t errorCode);
    std::vector<Launcher*> launches_;  // children of the window

public:
    // The memory-card guard in the form the menus and lists call it.
    void Check_MemCardBeforeRefresh(bool& answer);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createServices();
    void Terminate_Trees();
    std::unique_ptr<trees::ui::cDTree> newTree(bool cncSide);
    void createMenus();
    void placeControls();
    WindowFrame frameTwips() const;
    SplitterContext splitterContext() const;
    void applyProgressBar();
    void closeSplash();
    void failureExit();
    void Form_QueryUnload();
    void Form_Unload();
    void activateFromLaterStart();
    void closeWhenNoDialog();
    void waitCommandThenClose();
    void watchCloseUnderBoxes();
    void onMenuAboutToShow(const std::string& array, int16_t index);
    void onMenuTriggered(const std::string& array, int16_t index);
    bool handleKey(QKeyEvent* event);
    void logMain(const std::string& line);
    std::string text(int32_t n) const;


    foundation::MainContext& ctx_;
    TransferStart& transfer_;
    ShellHooks hooks_;
    foundation::SessionState session_;
    foundation::ui::QtScreenOps screenOps_;
    foundation::ui::QtBusyCue busyCue_;  // the program's cue over calls that block
    foundation::ScreenLock screenLock_;
    foundation::DocshelfModule docshelf_;
    std::unique_ptr<foundation::ui::FrmStartup> splash_;
    std::unique_ptr<foundation::ui::InstanceListener> listener_;
    // The window system's close of the window, seen while a box of a command on the data
    // server blocks it (the close is then no event of the window's).
    std::unique_ptr<QAbstractNativeEventFilter> closeWatch_;
    foundation::InstanceGuard* guard_ = nullptr;
    PassiveDrops* passiveDrops_ = nullptr;
    class Services;
    std::unique_ptr<comm::MainWindowServices> services_;
    class PcSideOfWindow;
    std::unique_ptr<fileops::PcSide> pcSide_;

    PaneLayout layout_;
    Splitters splitters_;
    Progress progress_;
    SortDirections mUpperSortAscending;
    SortDirections mLowerSortAscending;

    std::map<std::string, QMap<int, QAction*>> menuItems_;
    std::map<std::string, QMap<int, QMenu*>> menus_;
    QMap<QString, QAction*> toolButtons_;

    // CNC side: the listing sinks, the column set-up's memory, the keys of the listing.
    class NcListEvents;
    std::shared_ptr<NcListEvents> ncListEvents_;  // shared: its type is complete only where it is made
    NcColumnMemory ncColumnMemory_;
    NcListedKeys ncListedKeys_;
    // The program folds the CNC tree: the tree's click on the folded node is no choice.
    bool collapsingNcTree_ = false;
    void Attach_NcSideEvents();
    // The CNC list is listed afresh: no keys handed out yet, and nothing read until a listing
    // says so (see NcCommands::Listing).
    void clearNcList();
    void walkToNcNode(const std::string& key);
    void reachNcNode(const std::string& key);
    void logSkippedName(const std::string& name);
    // The common error box of a routine for the exception being handled.
    void reportNcError(const std::string& routine);
    // The address part of the CNC side's link, for log lines.
    std::string ncAddress() const;

    // Mouse, keys and drag and drop.
    class TreeDrops;
    struct PostedDrop;
    void bindListInput(FileListView* list);
    bool listEvent(FileListView* list, QObject* watched, QEvent* event);
    // The last left press on a list: on which row (-1 none), whether the mouse moved since
    // (never a click then), whether a drag ran, and whether the row was selected before.
    struct ListPress {
        int row = -1;
        bool moved = false;
        bool dragged = false;
        bool wasSelected = false;
    };
    ListPress listPress_;
    void clickOneRow(FileListView* list, QAbstractItemView* view, const QMouseEvent* release);
    DragData listDragData(const QDropEvent* event) const;
    void listDragOver(FileListView* list, QDragMoveEvent* event);
    void listDrop(FileListView* list, QDropEvent* event);
    bool startListDrag(bool pcSide, double x, double y);
    void postDrop(const PostedDrop& drop);
    void runPostedDrop(const PostedDrop& drop);
    DragState dragState() const;
    void treeHighlightsToSelection(bool source, bool ftp);
    void runPcContext(int16_t index);
    void runNcContext(int16_t index);
    void popupAtFirstSelected(FileListView* list, bool pcSide, bool cornerWithoutSelection);
    QPoint listToGlobal(FileListView* list, double x, double y) const;
    void setDialogOffset(FileListView* list, double x, double y);
    std::unique_ptr<trees::ui::cDTreeEvents> treeDrops_;
    std::unique_ptr<trees::ui::cDTreeEvents> ftpTreeDrops_;
    std::unique_ptr<QObject> listInput_;
    void attachTreeDrops();
    bool memCardReady();

    // The CNC commands: how they run, their lock, their busy cue, the listing's outcome and
    // their end (window/nccommands.h), over the window's view for them.
    class CommandsView;
    std::unique_ptr<CommandView> newCommandView();
    std::unique_ptr<FtpConnection> newFtpConnection();
    std::unique_ptr<CommandView> commandView_;
    std::unique_ptr<NcCommands> commands_;
    // The rebuild of F5 without its memory-card check (the check itself calls it).
    void refreshScreen();
    // The CNC tree's branch below the listed machine while F5 lists it anew.
    class KeptNcBranch;
    // The commands' routines, each run as one command (see ncCommand), and what they share:
    // the dialogs, the CNC side read again afterwards, and the connection start and end.
    void downloadRoutine();
    void uploadRoutine();
    void deleteRoutine();
    void dncRoutine();
    void pasteRoutine();
    void createFolderRoutine();
    void renameRoutine();
    void deleteCncDataRoutine(int16_t nType);
    void pathChangeRoutine(int32_t pathNo, bool rereadPc);
    void ncConnectRoutine();
    void ftpConnectRoutine();
    void toggleConnectionRoutine();
    void machineSwitchRoutine();
    void showFrmComm();
    void showFrmCommData();
    void rereadNcSide();
    void rereadDestinationNode(QTreeWidget* tree, trees::ui::cDTree* dtree);
    bool confirmConnectionEnd(bool held, int32_t code, const std::function<void()>& close);
    void ensureMachineRecord(int32_t mcn);
    bool checkCncTypeOnce(int32_t mcn, const std::string& type);
    QTreeWidgetItem* showConnectionState(bool connected, bool statusBar, const std::string& type,
                                         const std::string& protocol, int32_t mcn);
    void showDataServerButtons();
    void showDataServerClosed();
    bool changePathBusy_ = false;

    bool built_ = false;
    bool loading_ = false;  // Form_Load runs
    bool loaded_ = false;
    bool unloaded_ = false;
    bool transferStarted_ = false;
    bool stopRequested_ = false;
    bool treesBuilt_ = false;
};

// The program: the prompt service is installed first, then the window loads and the event
// loop runs until the window closes. A QApplication must exist.
// commandLine: the program's arguments as one text (CmdLineOpt::commandLineFromArgs).
int QelMain_Run(foundation::PromptService& prompt, TransferStart& transfer, ShellHooks hooks = {},
                const std::string& commandLine = {});

}  // namespace qel::window::ui
