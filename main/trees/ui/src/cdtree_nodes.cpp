// The controller's state, bound objects, modes, nodes and paths.
#include "cdtree_internal.h"

#include "comm/eventpump.h"
#include "foundation/maincontext.h"
#include "foundation/ncservices.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/deferredicon.h"
#include "foundation/ui/uitext.h"
#include "platform/folderlist.h"
#include "platform/folders.h"
#include "platform/textutil.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QScrollBar>
#include <QStorageInfo>
#include <QStyle>

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

namespace qel::trees::ui {

using foundation::RtError;
using foundation::ui::kNodeImageRole;
using foundation::ui::kNodeKeyRole;
using foundation::ui::kNodeSelectedImageRole;
using foundation::ui::kNodeTagRole;
using foundation::ui::qs;
using foundation::ui::str;

namespace {

// Binds the view, the image list, the FTP client and the CNC source to the controller, and builds
// and walks the nodes for the chosen mode. Create makes the top nodes and puts placeholders under
// folders not yet listed. Path then goes down level by level, swapping a placeholder for the real
// sub-folders through AddDirectoryNodes. Both need a view and an image list, and the mode has to
// be set before them because it decides keys and sources. Nodes are found by key through index_,
// which also tells whether a kept pointer is still in the tree.
constexpr int32_t kTextPath = 291;
constexpr int32_t kTextConnectTitle = 488;
constexpr int32_t kTextConnectFailed = 675;
constexpr int32_t kIconFlagOpen = 0x2;  // the open state of a folder icon

// The mounted volumes by their folders' bytes, each shown by its label where it has one, else
// by its folder.
std::vector<DtreeTopFolder> mountedVolumes() {
    std::vector<DtreeTopFolder> out;
    for (const std::string& folder : folders::mountedVolumes()) {
        std::string label;
        // Qt finds a volume only by a folder name it can spell.
        if (text::isUtf8(folder)) {
            const QStorageInfo volume(qs(folder));
            // QStorageInfo reports the volume that contains a path. If "/mnt/usb" is no longer a
            // mount point, the root comes back as "/", and the comparison keeps that volume's
            // label off this entry.
            if (volume.isValid() && volume.rootPath() == qs(folder)) label = str(volume.name());
        }
        out.push_back({folder, label.empty() ? folder : label, true});
    }
    return out;
}

std::string currentFolder() {
    std::error_code ec;
    // The error_code form does not throw when the working folder has been deleted; path_ then
    // starts empty.
    const std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

// Runs step; a failure is skipped so that the next step runs.
template <typename Step>
void skipping(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

// The system's pictures are made when first drawn: the style reads every size of each.
QIcon folderIcon(bool open) {
    if (open)
        return foundation::ui::deferredIcon(
            [] { return QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon); });
    return foundation::ui::deferredIcon(
        [] { return QFileIconProvider().icon(QFileIconProvider::Folder); });
}

QIcon driveIcon() {
    return foundation::ui::deferredIcon(
        [] { return QFileIconProvider().icon(QFileIconProvider::Drive); });
}

}  // namespace

cDTree::cDTree(cDTreeEnv env) : env_(std::move(env)) {
    path_ = currentFolder();
    // Both observers exist before a source is bound, because bindFtp and bindSx register their raw
    // pointers.
    ftpObserver_ = std::make_unique<FtpObserver>(*this);
    sxObserver_ = std::make_unique<SxObserver>(*this);
    SetModeDrive();
}

cDTree::~cDTree() {
    Terminate();
    // Terminate leaves the CNC source bound, so its observer is taken off here, while the observer
    // object still exists.
    if (sx_) sx_->removeObserver(sxObserver_.get());
}

int64_t cDTree::SetTickCount() {
    // Pumping lets other events run inside this call, so a caller must expect the tree to have
    // changed. The time is read afterwards and includes the wait.
    if (env_.pump) env_.pump->pump();
    if (env_.clockMs) return env_.clockMs();
    // A steady clock has no fixed starting point; the value serves for differences and is not
    // moved by a change of the system time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string cDTree::text(int32_t n) const { return foundation::Resource2_GetResString(env_.ctx, n); }

void cDTree::showBox(const std::string& message, int32_t flags) { env_.ctx.prompt.show(message, "", flags); }

// ---- Bound objects ----

void cDTree::TreeView(QTreeWidget* ctlNewTreeView) {
    // Detached first, while tree_ still names the old view.
    detachView();
    tree_ = ctlNewTreeView;
    attachView();
    // Create returns false until both view and image list are set, so the two setters may come in
    // either order and the second one builds.
    if (createAtSet_) {
        std::string login;
        Create(nullptr, login, 0);
    }
}

void cDTree::SetImageList(ImageList* ctlNewImageList) {
    images_ = ctlNewImageList;
    // Must precede Create, which gives the icon names set here to the nodes.
    SetSysFolderIcons();
    if (createAtSet_) {
        std::string login;
        Create(nullptr, login, 0);
    }
}

void cDTree::SetSysFolderIcons() {
    if (!images_) return;
    // Bit 0x2 selects the open picture: 0x101 has it clear and yields the closed folder, 0x103 has
    // it set and yields the open one.
    AddFolderIconToImageList(*images_, {}, sysOpenIcon_, sysCloseIcon_, 0x101, 0x103);
}

void cDTree::AddFolderIconToImageList(ImageList& ctlImageList, const std::string&, std::string& strOpenIcon,
                                      std::string& strCloseIcon, int32_t uFlagsOpen, int32_t uFlagsclose) {
    auto load = [&ctlImageList](int32_t flags) {
        const bool open = (flags & kIconFlagOpen) != 0;
        const QString key = open ? kIconFolderOpen : kIconFolder;
        // AddDirectoryNodes comes through here for each PC folder it lists, so a picture already
        // present is kept.
        if (!ctlImageList.contains(key)) ctlImageList.add(key, folderIcon(open));
        return key.toStdString();
    };
    // The first flags name the closed icon, the second the open one.
    strCloseIcon = load(uFlagsOpen);
    strOpenIcon = load(uFlagsclose);
}

std::string cDTree::CurrentDir() const { return ftp_ ? ftp_->CurrentDir() : std::string(); }

// A given client replaces the bound one; with none given, the bound client stays or one is made by
// the factory. A source that holds just a CNC object is a type mismatch.
void cDTree::bindFtp(const cDTreeSource& mcls) {
    if (mcls.sx && !mcls.ftp) throw foundation::makeRtError(foundation::kErrTypeMismatch);
    if (mcls.ftp) {
        // The same client again changes nothing. This also keeps a client the controller owns from
        // being destroyed by unbindFtp and then used.
        if (mcls.ftp == ftp_) return;
        unbindFtp();
        ftp_ = mcls.ftp;
    } else if (!ftp_) {
        if (!env_.newFtpClient) throw foundation::makeRtError(foundation::kErrInvalidArgument);
        ownFtp_ = env_.newFtpClient();
        ftp_ = ownFtp_.get();
    } else {
        return;
    }
    ftp_->addObserver(ftpObserver_.get());
}

void cDTree::unbindFtp() {
    if (!ftp_) return;
    // The observer comes off before ownFtp_ is reset, as ftp_ may point to that very object.
    ftp_->removeObserver(ftpObserver_.get());
    ftp_ = nullptr;
    ownFtp_.reset();
}

void cDTree::bindSx(const cDTreeSource& mcls) {
    if (mcls.ftp && !mcls.sx) throw foundation::makeRtError(foundation::kErrTypeMismatch);
    clsSx* next = mcls.sx;
    std::unique_ptr<clsSx> made;
    if (!next) {
        if (sx_) return;
        if (!env_.newSx) throw foundation::makeRtError(foundation::kErrInvalidArgument);
        // Held in a local until the switch, so a factory that throws leaves the current binding as
        // it was.
        made = env_.newSx();
        next = made.get();
    }
    if (next == sx_) return;
    // The old source must still exist here. The assignment to ownSx_ below destroys it if the
    // controller owned it, and leaves ownSx_ empty when the new source belongs to the caller.
    if (sx_) sx_->removeObserver(sxObserver_.get());
    sx_ = next;
    ownSx_ = std::move(made);
    sx_->addObserver(sxObserver_.get());
}

void cDTree::Terminate() {
    // Disconnects a borrowed client as well as an owned one, and has to come before unbindFtp
    // clears the pointer.
    if (ftp_) ftp_->DisConnect();
    unbindFtp();
    detachView();
    images_ = nullptr;
    listView_ = nullptr;
}

// ---- Modes ----

void cDTree::SetModeDrive() {
    mode_ = kDtreeDrive;
    dirChar_ = "/";
    // topNode_ serves twice: as the key of the top node and, in createNodes, as the name of its
    // image.
    topNode_ = "MYCOMPUTER";
    topNodeText_ = "Drives";
}

// Leaves topNode_ and its text as they stand, so after SetModeDrive they keep the drive values
// until they are set anew.
void cDTree::SetModeFtp() {
    mode_ = kDtreeFtp;
    dirChar_ = "/";
}

void cDTree::SetModeSx() {
    mode_ = kDtreeSx;
    dirChar_ = "/";
}

void cDTree::SetModeSx2() {
    mode_ = kDtreeSx2;
    dirChar_ = "/";
    topNode_ = "//";
}

void cDTree::SetModeSx3() {
    mode_ = kDtreeSx3;
    dirChar_ = "/";
}

void cDTree::SetModeFtp2() {
    mode_ = kDtreeFtp2;
    dirChar_ = "/";
}

void cDTree::SetModeNormal() {
    mode_ = kDtreeNormal;
    dirChar_ = "/";
}

// ---- Properties ----

std::string cDTree::FixedNodesKey(int32_t n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= fixedNodesKey_.size())
        throw foundation::makeRtError(foundation::kErrSubscript);
    return fixedNodesKey_[static_cast<std::size_t>(n)];
}

void cDTree::FixedNodesKey(int32_t n, const std::string& key) {
    if (n < 0) throw foundation::makeRtError(foundation::kErrSubscript);
    // The list ends at the entry just written: writing entry 1 of a list of four drops entries 2
    // and 3. recordFixedNode writes at the running count and so appends.
    fixedNodesKey_.resize(static_cast<std::size_t>(n) + 1);
    fixedNodesKey_[static_cast<std::size_t>(n)] = key;
}

void cDTree::recordFixedNode(const std::string& key) {
    FixedNodesKey(fixedNodesNums_, key);
    ++fixedNodesNums_;
}

// ---- Nodes ----

std::string cDTree::keyOf(const QTreeWidgetItem* node) const {
    return node ? node->data(0, kNodeKeyRole).toByteArray().toStdString() : std::string();
}

// Compares the pointer without following it, so it may be asked about a node that has been deleted
// in the meantime.
bool cDTree::alive(const QTreeWidgetItem* node) const { return node && index_ && index_->alive(node); }

QTreeWidgetItem* cDTree::findNode(const std::string& key, bool ignoreCase) const {
    if (!index_) return nullptr;
    return ignoreCase ? index_->findIgnoringCase(keyBytes(key)) : index_->find(keyBytes(key));
}

// For nodes that must be there, such as the parent of a new child; findNode is the form for a key
// that may be missing.
QTreeWidgetItem* cDTree::requireNode(const std::string& key) const {
    QTreeWidgetItem* node = findNode(key);
    if (!node) throw RtError(kErrElementNotFound, "Element not found");
    return node;
}

QTreeWidgetItem* cDTree::addNode(QTreeWidgetItem* parent, const std::string& key, const std::string& text,
                                 const std::string& image, const std::string& selectedImage) {
    if (!tree_) throw foundation::makeRtError(foundation::kErrInvalidArgument);
    // A key already in the tree keeps its node: building again adds only what is new.
    if (QTreeWidgetItem* existing = findNode(key)) return existing;
    auto* node = new QTreeWidgetItem;
    // Key, text and icons are set while the item is outside the tree. The index then sees one
    // insertion with the key in place instead of a change for each role.
    node->setData(0, kNodeKeyRole, keyBytes(key));
    node->setText(0, qs(text));
    setImage(node, image, selectedImage);
    (parent ? parent : tree_->invisibleRootItem())->addChild(node);
    // The tree owns the item from here on; the caller's pointer lasts as long as the node does.
    return node;
}

void cDTree::setImage(QTreeWidgetItem* node, const std::string& image, const std::string& selectedImage) {
    // Both names are stored on the node, so that showIcon can choose again when the current item
    // changes.
    node->setData(0, kNodeImageRole, QString::fromStdString(image));
    node->setData(0, kNodeSelectedImageRole, QString::fromStdString(selectedImage));
    showIcon(node, tree_ && node == tree_->currentItem());
}

void cDTree::showIcon(QTreeWidgetItem* node, bool current) {
    QString key = node->data(0, kNodeImageRole).toString();
    const QString selected = node->data(0, kNodeSelectedImageRole).toString();
    if (current && !selected.isEmpty()) key = selected;
    const QIcon icon = images_ && !key.isEmpty() ? images_->icon(key) : QIcon();
    // Setting an icon reports a data change, which also runs the index, so an equal icon is not
    // set again. Two empty icons compare equal.
    if (node->icon(0).cacheKey() != icon.cacheKey()) node->setIcon(0, icon);
}

void cDTree::removeNode(QTreeWidgetItem* node) {
    // Deleting a node can move the current item, and that must not be reported as a click. The
    // index drops the node and its children through the model's signal, so pointers to them end
    // here.
    QuietScope quiet(quiet_);
    delete node;
}

bool cDTree::hasPlaceholder(const QTreeWidgetItem* node, bool ignoreCase) const {
    if (!node || node->childCount() == 0) return false;
    // Looks at the first child alone, the place where AddDummyNode puts the placeholder.
    const QString first = node->child(0)->text(0);
    return first.compare(kDtreePlaceholder, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

void cDTree::sortChildren(QTreeWidgetItem* node) {
    if (node) node->sortChildren(0, Qt::AscendingOrder);
}

void cDTree::selectQuietly(QTreeWidgetItem* node) {
    if (!tree_ || !node) return;
    QuietScope quiet(quiet_);
    tree_->setCurrentItem(node);
}

void cDTree::selectVisibly(QTreeWidgetItem* node) {
    selectQuietly(node);
    // A selected folder is shown: its parents open (and report their expansion). Only up and
    // down: the view would also go back to the column's start sideways, where the names of
    // deep folders are out of sight; the owner keeps the sideways place.
    if (!alive(node)) return;
    QScrollBar* sideways = tree_->horizontalScrollBar();
    const int kept = sideways->value();
    tree_->scrollToItem(node);
    sideways->setValue(kept);
}

void cDTree::AddDummyNode(const std::string& strPath) {
    // A top node whose tag equals its own key is fixed and gets no placeholder.
    if (strPath == topNode_ && tagNodeFixed_ == topNode_) return;
    QTreeWidgetItem* parent = requireNode(MakeNodeKey(strPath));
    // The placeholder's key is built from its folder's key, so a folder has at most one and a
    // repeated call ends at the next test.
    const std::string key = MakeNodeKey(strPath + kDtreePlaceholder + dirChar_);
    if (findNode(key)) return;
    auto* node = new QTreeWidgetItem;
    node->setData(0, kNodeKeyRole, keyBytes(key));
    node->setText(0, kDtreePlaceholder);
    // First, so that a node listed before (and built again) is listed again when it is next
    // expanded or walked.
    parent->insertChild(0, node);
}

void cDTree::addTopLevelNode(const DtreeTopFolder& folder, bool placeholder) {
    const std::string image = folder.drive ? kIconDrive : kIconFolder;
    if (images_ && !images_->contains(QString::fromStdString(image)))
        images_->add(QString::fromStdString(image), folder.drive ? driveIcon() : folderIcon(false));
    // An empty topNode_ puts the folder at the root of the view. Otherwise the top node must have
    // been added before, or requireNode throws.
    QTreeWidgetItem* parent = topNode_.empty() ? nullptr : requireNode(MakeNodeKey(topNode_));
    addNode(parent, MakeNodeKey(folder.key), folder.text, image, {});
    if (placeholder) AddDummyNode(folder.key);
}

void cDTree::addTopLevelNode(const std::string& name, bool placeholder) {
    // In the kDtreeSx2 mode a drive named "C1" gets the key "//C1/", whatever topNode_ holds; in
    // the other modes the name follows the top node's key.
    const std::string key = mode_ == kDtreeSx2 ? "//" + name + "/" : MakeNodeKey(topNode_) + name + "/";
    QTreeWidgetItem* parent = topNode_.empty() ? nullptr : requireNode(MakeNodeKey(topNode_));
    addNode(parent, MakeNodeKey(key), name, sysCloseIcon_, {});
    if (placeholder) AddDummyNode(key);
}

void cDTree::addLoginPathNodes(const std::string& folder) {
    // createNodes adds the root node first; without it this throws.
    QTreeWidgetItem* parent = requireNode(dirChar_);
    for (const DtreeLevel& level : DtreeLoginLevels(folder, dirChar_)) {
        parent = addNode(parent, MakeNodeKey(level.prefix), level.name, sysCloseIcon_, sysOpenIcon_);
        // Levels on the login path get a placeholder beside the child already known, so their
        // other folders are still listed when they are opened.
        AddDummyNode(MakeNodeKey(level.prefix));
    }
}

// The result is false on both ways out, so createNodes can return it directly.
bool cDTree::failedConnect() {
    // A command that lost the server says so once, at its end.
    if (ftp_ && ftp_->serverLost()) return false;
    env_.ctx.prompt.show(text(kTextConnectFailed) + "\r\n", text(kTextConnectTitle),
                         foundation::kPromptOk | foundation::kPromptWarning);
    return false;
}

// The work refers to its caller's local variables, so a runner has to finish it before it returns.
bool cDTree::asCommand(const std::function<void()>& work) {
    if (!env_.runCommand) {
        work();
        return true;
    }
    return env_.runCommand(work);
}

bool cDTree::Create(cDTreeSource mcls, std::string& strLoginDir, int32_t lSourceNo) {
    // Stays false if the runner does not carry out the work.
    bool created = false;
    asCommand([&] { created = createNodes(mcls, strLoginDir, lSourceNo); });
    return created;
}

bool cDTree::createNodes(cDTreeSource mcls, std::string& strLoginDir, int32_t lSourceNo) {
    if (!tree_ || !images_) return false;
    raise([](cDTreeEvents& o) { o.BeforeAddDriveAtCreate(); });
    switch (mode_) {
    case kDtreeDrive: {
        if (!topNode_.empty()) {
            QTreeWidgetItem* top = addNode(nullptr, MakeNodeKey(topNode_), topNodeText_, topNode_, {});
            top->setData(0, kNodeTagRole, QString::fromStdString(tagNodeFixed_));
            recordFixedNode(topNode_);
        }
        for (const DtreeTopFolder& folder :
             DtreePcTopFolders(folders::homeFolder().path, mountedVolumes()))
            addTopLevelNode(folder, true);
        return true;
    }
    case kDtreeFtp: {
        bindFtp(mcls);
        // bindFtp may just have made a client that has no connection yet; that ends here with the
        // message and no nodes.
        if (!ftp_->LoggedOn()) return failedConnect();
        QTreeWidgetItem* top = addNode(nullptr, dirChar_, topNodeText_, topNode_, {});
        top->setData(0, kNodeTagRole, QString::fromStdString(tagNodeFixed_));
        recordFixedNode(dirChar_);
        strLoginDir = ftp_->CurrentDir();
        // A login at the root needs just the placeholder. Anywhere deeper, the levels down to the
        // login folder become nodes, so that the folder can be shown without listing the way to
        // it.
        if (strLoginDir != dirChar_)
            addLoginPathNodes(strLoginDir + dirChar_);
        else
            AddDummyNode(dirChar_);
        return true;
    }
    case kDtreeSx: {
        bindSx(mcls);
        const std::string key = MakeNodeKey(topNode_) + dirChar_;
        addNode(nullptr, key, topNodeText_, topNode_, {});
        recordFixedNode(key);
        AddDummyNode(key);
        return true;
    }
    case kDtreeSx2: {
        bindSx(mcls);
        const std::string key = MakeNodeKey(topNode_);
        addNode(nullptr, key, topNodeText_, topNode_, {});
        recordFixedNode(key);
        std::vector<std::string> names;
        const int32_t n = sx_->SearchDrive(names);
        // Bounded by the reported count and by the names received, as the two may differ; empty
        // names are passed over.
        for (int32_t i = 0; i < n && i < static_cast<int32_t>(names.size()); ++i)
            if (!names[static_cast<std::size_t>(i)].empty()) addTopLevelNode(names[static_cast<std::size_t>(i)], true);
        // With no drive found, the placeholder makes a later expansion ask again, and
        // FileListing_Sx2 then requests the drives for the top path.
        if (n < 1) AddDummyNode(key);
        return true;
    }
    case kDtreeSx3: {
        bindSx(mcls);
        std::vector<std::string> names;
        const int32_t n = sx_->SearchDrive(names);
        for (int32_t i = 0; i < n && i < static_cast<int32_t>(names.size()); ++i) {
            const std::string& name = names[static_cast<std::size_t>(i)];
            // The data folder gets no placeholder, in line with isDataFolder, which keeps it from
            // being listed.
            addTopLevelNode(name, name != env_.state.gDataFolderName);
        }
        return true;
    }
    case kDtreeFtp2:
    case kDtreeFtpRoot: {
        bindFtp(mcls);
        if (!ftp_->LoggedOn()) return failedConnect();
        // The login folder has to be read before the change to the root. Reading the folder again
        // after that change tells where the server really went, and DtreeFtpRootOf compares the
        // two.
        strLoginDir = ftp_->CurrentDir();
        ftp_->CurrentDir(dirChar_);
        const DtreeFtpRoot root = DtreeFtpRootOf(ftp_->CurrentDir(), strLoginDir, dirChar_);
        ftpRootDir_ = root.rootDir;
        if (root.below) {
            // The listing code passes the mode to DtreeFtpServerFolder, so it must change together
            // with ftpRootDir_. A later Create in this mode comes through the same case.
            mode_ = kDtreeFtpRoot;
            strLoginDir = root.loginDir;
        }
        std::string key;
        // Source number 3 gives the key "3/". With 0 the current item is used, and without a
        // current item there is nothing to mark. AddDummyNode throws if the key has no node.
        if (lSourceNo != 0)
            key = std::to_string(lSourceNo) + dirChar_;
        else if (tree_->currentItem())
            key = keyOf(tree_->currentItem());
        else
            return true;
        AddDummyNode(key);
        return true;
    }
    default:
        return false;
    }
}

void cDTree::Path(const std::string& strNewPath) {
    asCommand([&] { toPath(strNewPath); });
}

void cDTree::toPath(const std::string& strNewPath) {
    if (!tree_ || !images_) return;
    std::string p = NormalizePath(strNewPath);
    // In "//C1/a/" the walk must begin with the prefix "//". Starting at 0 would try "/" first,
    // which is not a level of such a path; from 1 the prefixes are "//", "//C1/" and "//C1/a/".
    const std::size_t start = mode_ == kDtreeSx2 || mode_ == kDtreeSx3 ? 1 : 0;
    const int32_t n = GetCharNums(p, dirChar_);
    raise([&](cDTreeEvents& o) { o.ProgressBarStart(0, n); });
    int32_t counter = 0;
    for (std::size_t i = start; i < p.size(); ++i) {
        if (p.compare(i, dirChar_.size(), dirChar_) != 0) continue;
        const std::string prefix = p.substr(0, i + dirChar_.size());
        QTreeWidgetItem* node = findNode(MakeNodeKey(prefix));
        if (!node) {
            skipping([&] { showBox("Failed to create folder = " + prefix, foundation::kPromptOk); });
            // The walk stops at the missing level and falls back to the prefix before it, which is
            // then selected and remembered in path_.
            p = DtreeParentPrefix(prefix, dirChar_);
            break;
        }
        if (hasPlaceholder(node, true)) {
            // The placeholder goes before the listing, so that the real folders replace it. If the
            // listing fails, the level stays empty and the next prefix is reported as missing.
            removeNode(node->child(0));
            skipping([&] {
                std::string key = keyOf(node);
                AddDirectoryNodes(key, false);
            });
            ++counter;
            raise([&](cDTreeEvents& o) { o.ProgressBarSet(counter); });
        }
        skipping([&] {
            if (alive(node)) sortChildren(node);
        });
    }
    // Looked up afresh by key, because p may have been shortened and handlers may have changed the
    // tree. A null target passes through selectVisibly without effect.
    QTreeWidgetItem* target = findNode(MakeNodeKey(p));
    selectVisibly(target);
    DropHighlight(tree_ ? tree_->currentItem() : nullptr);
    // The counter rises just for levels that had to be listed, so the bar is brought to its full
    // count here.
    raise([&](cDTreeEvents& o) { o.ProgressBarSet(n); });
    skipping([&] {
        if (alive(target)) target->setExpanded(true);
    });
    path_ = p;
    raise([](cDTreeEvents& o) { o.ProgressBarEnd(); });
}

void cDTree::Path2(const std::string& strNewPath) {
    asCommand([&] { toPath2(strNewPath); });
}

// Goes straight to the node without walking its parents; an unknown path is merely remembered for
// Refresh.
void cDTree::toPath2(const std::string& strNewPath) {
    if (!tree_ || !images_) return;
    const std::string p = NormalizePath(strNewPath);
    QTreeWidgetItem* node = findNode(MakeNodeKey(p));
    if (node) {
        skipping([&] {
            if (hasPlaceholder(node, true)) removeNode(node->child(0));
        });
        skipping([&] {
            std::string key = keyOf(node);
            // Lists the folder even when it had no placeholder, so new sub-folders appear.
            // Children already there keep their nodes, and none are removed.
            AddDirectoryNodes(key, false);
        });
        if (alive(node)) {
            sortChildren(node);
            selectVisibly(node);
            DropHighlight(tree_ ? tree_->currentItem() : nullptr);
            skipping([&] {
                if (alive(node) && !node->isExpanded()) node->setExpanded(true);
            });
        }
    }
    path_ = p;
}

void cDTree::Refresh() {
    if (!tree_ || !images_) return;
    asCommand([&] {
        std::string login;
        // Calls createNodes and toPath directly, so that both run inside one command. The null
        // source keeps the one already bound, and nodes already present stay.
        createNodes(nullptr, login, 0);
        toPath(path_);
    });
}

void cDTree::CreatePath(QTreeWidgetItem* nodX, int32_t lHeadNum) {
    if (!nodX || !tree_) return;
    const std::string caption = text(kTextPath);
    // Numbers start at 1: a count of 2 adds children ending in "1/" and "2/", and a count below 1
    // adds none.
    for (int32_t i = 1; i <= lHeadNum; ++i) {
        const std::string number = std::to_string(i);
        addNode(nodX, MakeNodeKey(keyOf(nodX) + number + dirChar_), caption + number, sysCloseIcon_, sysOpenIcon_);
    }
}

void cDTree::CreateDataFolder(QTreeWidgetItem* nodX) {
    if (!nodX || !tree_) return;
    // Expanding can run handlers that list or remove nodes, hence the alive test before nodX is
    // used again.
    nodX->setExpanded(true);
    if (!alive(nodX)) return;
    const std::string& name = env_.state.gDataFolderName;
    // The key must keep the form of parent key, name and separator, the form isDataFolder compares
    // with. A second call finds the key and adds nothing.
    addNode(nodX, keyOf(nodX) + name + dirChar_, name, sysCloseIcon_, sysOpenIcon_);
}

}  // namespace qel::trees::ui
