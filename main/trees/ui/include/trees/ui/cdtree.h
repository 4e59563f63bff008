#pragma once
// The folder-tree controller: drives one tree view over PC folders, an FTP server or the
// drives and folders of a CNC, filling folder nodes lazily (a folder that may hold
// subfolders has one placeholder child "..." until it is listed), selecting folders by
// path, and turning the view's clicks, keys, expansion and drag and drop into its own
// events for the owner.
//
// Nodes carry their key and tag in the program's tree roles, so the owner's own nodes and
// the controller's live in one tree. Everything runs on the window thread.
#include "foundation/ui/ncprogui.h"
#include "trees/clsftpclient.h"
#include "trees/clssx.h"
#include "trees/dtreecore.h"
#include "trees/observers.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractItemView;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QTimer;

namespace qel::foundation {
struct MainContext;
struct SessionState;
}  // namespace qel::foundation
namespace qel::comm {
class EventPump;
}

namespace qel::trees::ui {

// The owner's images by key.
class ImageList {
public:
    bool contains(const QString& key) const { return icons_.contains(key); }
    void add(const QString& key, const QIcon& icon) { icons_.insert(key, icon); }
    QIcon icon(const QString& key) const { return icons_.value(key); }
    int count() const { return static_cast<int>(icons_.size()); }

private:
    QHash<QString, QIcon> icons_;
};

// The control that starts a drag from the tree: it gets the data the tree prepared.
class DragSource {
public:
    virtual ~DragSource() = default;
    virtual void startDrag(QMimeData* data) = 0;
};

// What the controller tells its owner, synchronously. Arguments passed by reference are
// the owner's way to answer. Positions are twips of the tree view; buttons 1 left, 2 right,
// 4 middle; Shift 1 shift, 2 control, 4 alt; effects 0 none, 1 copy, 2 move.
class cDTreeEvents {
public:
    virtual ~cDTreeEvents() = default;
    virtual void Change(const std::string& strPath) {}
    virtual void OLEDragDrop(const QMimeData*& Data, int32_t& Effect, int16_t& Button, int16_t& Shift, float& x,
                             float& y) {}
    // State: 0 entered, 1 left, 2 over.
    virtual void OLEDragOver(const QMimeData*& Data, int32_t& Effect, int16_t& Button, int16_t& Shift, float& x,
                             float& y, int16_t& State) {}
    virtual void ProgressBarStart(int32_t lMin, int32_t lMax) {}
    virtual void ProgressBarSet(int32_t lValue) {}
    virtual void ProgressBarEnd() {}
    virtual void BeforeAddDriveAtCreate() {}
    virtual void NodeClick(QTreeWidgetItem*& nodX) {}
    virtual void DblClick(QTreeWidgetItem*& nodX) {}
    virtual void KeyDownBeforeRefresh(int16_t& KeyCode, int16_t& Shift, bool& bRefresh) {}
    virtual void KeyDownAfterRefresh(int16_t& KeyCode, int16_t& Shift) {}
    virtual void Expand(std::string& strPath) {}
    // Declared for the owners; never raised.
    virtual void Collapse() {}
    virtual void LostFocus() {}
};

// A source handed to Create: an FTP client, a CNC-side source, or none.
struct cDTreeSource {
    cDTreeSource() = default;
    cDTreeSource(std::nullptr_t) {}
    cDTreeSource(clsFtpClient* client) : ftp(client) {}
    cDTreeSource(clsSx* source) : sx(source) {}
    clsFtpClient* ftp = nullptr;
    clsSx* sx = nullptr;
};

// What the controller reaches.
struct cDTreeEnv {
    cDTreeEnv(foundation::MainContext& ctx, foundation::SessionState& state) : ctx(ctx), state(state) {}

    foundation::MainContext& ctx;      // boxes and texts
    foundation::SessionState& state;   // data folder, memory-card area
    comm::EventPump* pump = nullptr;   // SetTickCount's pump; none: nothing is pumped
    std::function<int64_t()> clockMs;  // SetTickCount's clock; empty: the steady clock
    // The sources Create makes when it is given none and has none bound.
    std::function<std::unique_ptr<clsFtpClient>()> newFtpClient;
    std::function<std::unique_ptr<clsSx>()> newSx;
    // The owner's runner: the work of the controller that may reach its source (building,
    // moving to a path, listing a folder, opening a branch) runs through it as one command of
    // the owner's. It answers false when the work did not run or its command lost the CNC.
    // Empty: the work just runs.
    std::function<bool(const std::function<void()>&)> runCommand;
};

class cDTree : public QObject {
public:
    // Errors of the view that reach the caller.
    static constexpr int32_t kErrElementNotFound = 35601;

    static constexpr const char* kMimeDragKind = "application/x-qel-dragkind";
    static constexpr const char* kIconDrive = "ICON:drive";
    static constexpr const char* kIconFolder = "ICON:folder";
    static constexpr const char* kIconFolderOpen = "ICON:folder-open";

    explicit cDTree(cDTreeEnv env);
    ~cDTree() override;
    cDTree(const cDTree&) = delete;
    cDTree& operator=(const cDTree&) = delete;

    void addObserver(cDTreeEvents* observer) { observers_.add(observer); }
    void removeObserver(cDTreeEvents* observer) { observers_.remove(observer); }

    // Lets pending window messages be processed, then the milliseconds of a steady clock.
    int64_t SetTickCount();

    // ---- Bound objects ----

    QTreeWidget* TreeView() const { return tree_; }
    void TreeView(QTreeWidget* ctlNewTreeView);
    ImageList* GetImageList() const { return images_; }
    void SetImageList(ImageList* ctlNewImageList);
    QAbstractItemView* ListView() const { return listView_; }
    void ListView(QAbstractItemView* ctlNewListView) { listView_ = ctlNewListView; }
    clsFtpClient* FtpClient() const { return ftp_; }
    clsSx* SxSource() const { return sx_; }

    // ---- Building and moving ----

    // Builds the mode's first nodes; false without a bound view or image list, in a mode
    // without a source, or over an FTP client that is not logged on (with the box that the
    // connection failed): the FTP modes are given a client logged on by its owner, which
    // keeps the log-on. A node whose key is already in the tree is reused.
    bool Create(cDTreeSource mcls, std::string& strLoginDir, int32_t lSourceNo);
    // The placeholder child of the node of strPath; a missing node is an RtError.
    void AddDummyNode(const std::string& strPath);
    std::string Path() const { return path_; }
    // Selects the folder, listing and expanding along the way.
    void Path(const std::string& strNewPath);
    // Lists one folder node again (adding what is new) and selects it.
    void Path2(const std::string& strNewPath);
    const std::string& DefPath() const { return defPath_; }
    void DefPath(const std::string& strNewPath) { defPath_ = strNewPath; }
    // Create again, then Path to the stored path.
    void Refresh();
    void Terminate();

    // The control-path nodes 1 to lHeadNum below nodX.
    void CreatePath(QTreeWidgetItem* nodX, int32_t lHeadNum);
    // The data-folder node below nodX.
    void CreateDataFolder(QTreeWidgetItem* nodX);
    // The closed and open folder icons in the list under stable keys: flags with 0x2 give the
    // open one. The path is not read.
    static void AddFolderIconToImageList(ImageList& ctlImageList, const std::string& strPathName,
                                         std::string& strOpenIcon, std::string& strCloseIcon, int32_t uFlagsOpen,
                                         int32_t uFlagsclose);
    int32_t GetCharNums(const std::string& szDestLine, const std::string& Char) const {
        return DtreeGetCharNums(szDestLine, Char);
    }
    std::string NormalizePath(const std::string& text) const { return DtreeNormalizePath(mode_, dirChar_, text); }
    std::string MakeNodeKey(const std::string& s) const { return DtreeMakeNodeKey(s, ftpIgnoreCase_); }

    // ---- Modes ----

    int32_t DtreeMode() const { return mode_; }
    void SetModeDrive();
    void SetModeFtp();
    void SetModeSx();
    void SetModeSx2();
    void SetModeSx3();
    void SetModeFtp2();
    void SetModeNormal();
    const std::string& DirChar() const { return dirChar_; }

    // ---- Properties ----

    int32_t FixedNodesNums() const { return fixedNodesNums_; }
    void FixedNodesNums(int32_t value) { fixedNodesNums_ = value; }
    // Entry n; beyond the list an RtError (subscript). Setting entry n keeps the entries up
    // to n and drops those above.
    std::string FixedNodesKey(int32_t n) const;
    void FixedNodesKey(int32_t n, const std::string& key);
    const std::vector<std::string>& FixedNodesKeys() const { return fixedNodesKey_; }
    const std::string& DriveTreeTopNode() const { return topNode_; }
    void DriveTreeTopNode(const std::string& value) { topNode_ = value; }
    const std::string& DriveTreeTopNodeText() const { return topNodeText_; }
    void DriveTreeTopNodeText(const std::string& value) { topNodeText_ = value; }
    bool CreateAtSetImageList() const { return createAtSet_; }
    void CreateAtSetImageList(bool value) { createAtSet_ = value; }
    const std::string& FtpRootDir() const { return ftpRootDir_; }
    bool FtpIgnoreCase() const { return ftpIgnoreCase_; }
    void FtpIgnoreCase(bool value) { ftpIgnoreCase_ = value; }
    int32_t SxMcnNo() const { return sxMcnNo_; }
    void SxMcnNo(int32_t value) { sxMcnNo_ = value; }
    int32_t SxHeadNo() const { return sxHeadNo_; }
    void SxHeadNo(int32_t value) { sxHeadNo_ = value; }
    const std::string& SxIniFilePath() const { return sxIniFilePath_; }
    void SxIniFilePath(const std::string& value) { sxIniFilePath_ = value; }
    const std::string& SxIniKeyName() const { return sxIniKeyName_; }
    void SxIniKeyName(const std::string& value) { sxIniKeyName_ = value; }
    void DnDDwnld(DragSource* source) { dragSource_ = source; }
    void ListViewValid(bool value) { listViewValid_ = value; }
    const std::string& TagNodeFixed() const { return tagNodeFixed_; }
    void TagNodeFixed(const std::string& value) { tagNodeFixed_ = value; }
    const std::string& SysOpenFolderIcon() const { return sysOpenIcon_; }
    const std::string& SysCloseFolderIcon() const { return sysCloseIcon_; }
    void CheckSubDirAtExpand(bool value) { checkSubDirAtExpand_ = value; }
    void FileAttrInvalid(int32_t value) { fileAttrInvalid_ = value; }
    void HitFlag(bool value) { hitFlag_ = value; }
    int16_t MouseDownButton() const { return mouseDownButton_; }
    QTreeWidgetItem* TvwHitNode() const { return hitNode_; }
    QTreeWidgetItem* TvwPreSelectedNode() const { return preSelectedNode_; }
    // The FTP client's current folder; empty without a client.
    std::string CurrentDir() const;
    static std::string Version() { return "0.9.20"; }

    // The node shown as the drop target (none: nullptr).
    QTreeWidgetItem* DropHighlight() const { return dropHighlight_; }
    void DropHighlight(QTreeWidgetItem* node);
    // The kind of the last drag started here: 0 none yet, 1 from PC folders, 2 from FTP.
    int32_t DragKind() const { return dragKind_; }
    // The drag kind a drag's data carries; false when it carries none.
    static bool DragKindOf(const QMimeData* data, int32_t& kind);

    // ---- The view's handlers, callable like methods ----

    void mctlTreeView_Collapse(QTreeWidgetItem* node);
    void mctlTreeView_Expand(QTreeWidgetItem* node);
    void mctlTreeView_KeyDown(int16_t& KeyCode, int16_t& Shift);

    // ---- The sources' listing events ----

    void mclsFTP_SetCurrentDirectories(const std::string& strPath, std::vector<std::string>& szGetDir);
    void mclsSX_SetCurrentDirectories(std::vector<std::string>& szGetDir);
    void mclsFTP_EnumFile(const std::string& szFileName, int64_t lFileSize, int32_t Attr);
    void mclsSx_EnumFile(int32_t DirType, const std::string& szFileName, const std::string& szSize, int32_t Attr);

    // ---- Timers ----

    // The owner's timers: each gets its interval (default 100, 500 and 100 ms) and is
    // stopped. The owner connects their time-outs to the three routines below.
    void SetDragScrollTimer(QTimer* Timer, std::optional<int32_t> vInterval = std::nullopt);
    void SetDragExpandTimer(QTimer* Timer, std::optional<int32_t> vInterval = std::nullopt);
    void SetNodeClickTimer(QTimer* Timer, std::optional<int32_t> vInterval = std::nullopt);
    void ScrollTimer();
    void ExpandTimer();
    // Reports the pending click when the selection still shows its node (the owner stops
    // the timer first).
    void NodeClickTimer();
    // Forgets the click waiting for the timer: the selection moved without one.
    void CancelNodeClick() { pendingClick_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Index;
    class TimerSwitch;
    class ListingScope;
    struct FtpObserver;
    struct SxObserver;

    template <typename Event>
    void raise(Event&& event) {
        observers_.raise(std::forward<Event>(event));
    }

    std::string text(int32_t n) const;
    void showBox(const std::string& message, int32_t flags);
    // The work through the owner's runner (see cDTreeEnv::runCommand).
    bool asCommand(const std::function<void()>& work);
    bool createNodes(cDTreeSource mcls, std::string& strLoginDir, int32_t lSourceNo);
    void toPath(const std::string& strNewPath);
    void toPath2(const std::string& strNewPath);
    void expand(QTreeWidgetItem* node, const std::string& key);
    // A branch whose listing lost the CNC: closed again with its placeholder, so it is never
    // shown as a folder without subfolders.
    void closeUnread(const std::string& key);
    // The node of key; with ignoreCase also one whose key differs only in case.
    QTreeWidgetItem* findNode(const std::string& key, bool ignoreCase = false) const;
    QTreeWidgetItem* requireNode(const std::string& key) const;
    std::string keyOf(const QTreeWidgetItem* node) const;
    bool alive(const QTreeWidgetItem* node) const;
    // The node of key below parent (nullptr: the root level), or the one already there.
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const std::string& key, const std::string& text,
                             const std::string& image, const std::string& selectedImage);
    void setImage(QTreeWidgetItem* node, const std::string& image, const std::string& selectedImage);
    void showIcon(QTreeWidgetItem* node, bool current);
    void removeNode(QTreeWidgetItem* node);
    bool hasPlaceholder(const QTreeWidgetItem* node, bool ignoreCase) const;
    void sortChildren(QTreeWidgetItem* node);
    // Selects node without reporting a click.
    void selectQuietly(QTreeWidgetItem* node);
    // The same, and the node is made visible.
    void selectVisibly(QTreeWidgetItem* node);
    void recordFixedNode(const std::string& key);

    void bindFtp(const cDTreeSource& mcls);
    void bindSx(const cDTreeSource& mcls);
    void unbindFtp();
    bool failedConnect();
    void addTopLevelNode(const DtreeTopFolder& folder, bool placeholder);
    void addTopLevelNode(const std::string& name, bool placeholder);
    void addLoginPathNodes(const std::string& folder);
    void SetSysFolderIcons();

    // The sub-folder listing.
    void ListSubFolders(std::string& key);
    void CheckSubFolder(std::string key);
    void EnumSubFolders(const std::string& key);
    // The FTP and CNC listers' test without the source: true when it gave the placeholder.
    bool placeholderWithoutAsking(const std::string& path);
    void FileListing_Drive(const std::string& path);
    void FileListing_Ftp(const std::string& path);
    void FileListing_Sx(const std::string& path);
    void FileListing_Sx2(const std::string& path);
    bool isDataFolder(const std::string& path) const;
    void AddDirectoryNodes(std::string& key, bool progress);
    void takeNames(DtreePending& pending, const std::vector<std::string>& names);
    void takeFolderEntry(DtreePending& pending, const std::string& name, int32_t attr, bool checkAllowed);

    // The view's events.
    void attachView();
    void detachView();
    void dropView();
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onItemClicked(QTreeWidgetItem* item);
    void NodeClick(QTreeWidgetItem* node);
    void prune(QTreeWidgetItem* node);
    void mouseDown(int16_t button, const QPoint& pos);
    void mouseUp();
    void mouseMove(int16_t buttons, const QPoint& pos);
    void dragOver(QDragMoveEvent* event, int16_t state);
    void dragLeave();
    void drop(QDropEvent* event);
    QTreeWidgetItem* nodeAtTwips(double x, double y) const;
    double twipsX(int px) const;
    double twipsY(int px) const;
    void forget(QTreeWidgetItem* node);

    cDTreeEnv env_;
    ObserverList<cDTreeEvents> observers_;
    QPointer<QTreeWidget> tree_;
    ImageList* images_ = nullptr;
    QAbstractItemView* listView_ = nullptr;
    std::unique_ptr<Index> index_;
    clsFtpClient* ftp_ = nullptr;
    std::unique_ptr<clsFtpClient> ownFtp_;
    clsSx* sx_ = nullptr;
    std::unique_ptr<clsSx> ownSx_;
    std::unique_ptr<FtpObserver> ftpObserver_;
    std::unique_ptr<SxObserver> sxObserver_;

    int32_t mode_ = kDtreeDrive;
    std::string dirChar_ = "/";
    std::string path_;
    std::string defPath_;
    int32_t fixedNodesNums_ = 0;
    std::vector<std::string> fixedNodesKey_{std::string()};
    std::string topNode_ = "MYCOMPUTER";
    std::string topNodeText_ = "Drives";
    bool createAtSet_ = false;
    std::string ftpRootDir_;
    bool ftpIgnoreCase_ = false;
    int32_t sxMcnNo_ = 0;
    int32_t sxHeadNo_ = 0;
    std::string sxIniFilePath_;
    std::string sxIniKeyName_;
    DragSource* dragSource_ = nullptr;
    bool listViewValid_ = false;
    std::string tagNodeFixed_ = "NODE_FIXED";
    std::string sysOpenIcon_, sysCloseIcon_;
    bool checkSubDirAtExpand_ = true;
    int32_t fileAttrInvalid_ = 0;

    // Listing state.
    int listingDepth_ = 0;
    std::vector<std::string> collection_;
    int16_t purpose_ = kPurposeNone;
    DtreePending pendingFtp_;
    DtreePending pendingSx_;

    // Interaction state.
    bool hitFlag_ = true;
    bool deferClick_ = false;
    QTreeWidgetItem* pendingClick_ = nullptr;
    QTreeWidgetItem* hitNode_ = nullptr;
    QTreeWidgetItem* preSelectedNode_ = nullptr;
    QTreeWidgetItem* dropHighlight_ = nullptr;
    QTreeWidgetItem* clickedWhileCurrent_ = nullptr;
    int16_t mouseDownButton_ = 0;
    QPoint pressPos_;
    bool dragStarted_ = false;
    int32_t dragKind_ = 0;
    QTimer* nodeClickTimer_ = nullptr;
    QTimer* scrollTimer_ = nullptr;
    QTimer* expandTimer_ = nullptr;
    std::unique_ptr<TimerSwitch> scrollSwitch_;
    std::unique_ptr<TimerSwitch> expandSwitch_;
    DtreeDragAuto drag_;
    int quiet_ = 0;  // selections of the controller's own are no clicks
};

// The Windows key code of a Qt key (F5 116, arrows 37-40, letters and digits as their
// upper-case character); 0 for a key without one.
int16_t vkFromQtKey(int key);
// Shift 1, control 2, alt 4.
int16_t shiftFromQt(Qt::KeyboardModifiers modifiers);

}  // namespace qel::trees::ui
