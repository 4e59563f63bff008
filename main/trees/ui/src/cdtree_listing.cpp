// The controller's sub-folder listing: PC folders through the file system, FTP folders
// through the client and CNC folders through the CNC-side source, whose answers arrive as
// their listing events.
#include "cdtree_internal.h"

#include "foundation/ncprog.h"
#include "foundation/ncservices.h"
#include "platform/textutil.h"

namespace qel::trees::ui {

using foundation::ui::kNodeTagRole;

namespace {

// Finds the sub-folders of a folder for the current mode, either to collect their names or to
// decide whether the folder gets a placeholder; purpose_ says which. Drive mode answers at once
// from the file system. The FTP and CNC modes note purpose and folder in a pending record, send
// the request, and the listing events then act on that record through takeNames or
// takeFolderEntry. AddDirectoryNodes joins the two uses: it collects the names, adds the new nodes
// and checks the new children.
constexpr const char* kSectionTarget = "TargetNcFolder";

bool isFtpMode(int32_t mode) { return mode == kDtreeFtp || mode == kDtreeFtp2 || mode == kDtreeFtpRoot; }

}  // namespace

// AddDirectoryNodes holds a scope while ListSubFolders and CheckSubFolder open their own inside
// it. Those find a depth above 0 and restore nothing, so the client does not travel back between
// children.
cDTree::ListingScope::ListingScope(cDTree& tree) : tree_(tree), outer_(tree.listingDepth_++ == 0) {
    if (!outer_) return;
    areaKind_ = tree_.env_.state.gMcdAreaKind;
    if (tree_.ftp_ && isFtpMode(tree_.mode_)) ftpFolder_ = tree_.ftp_->CurrentDir();
}

cDTree::ListingScope::~ListingScope() {
    // Lowered ahead of the early return, so that inner scopes balance their count too.
    --tree_.listingDepth_;
    if (!outer_) return;
    tree_.env_.state.gMcdAreaKind = areaKind_;
    // An exception that left a destructor would end the program, so a failed return to the folder
    // is dropped.
    try {
        // A folder that could not be read (no connection) is not gone back to.
        if (!ftpFolder_.empty() && tree_.ftp_) tree_.ftp_->CurrentDir(ftpFolder_);
    } catch (const std::exception&) {
    }
}

// Leaves the names in collection_ and hands the key back normalized; AddDirectoryNodes builds the
// child keys straight from it.
void cDTree::ListSubFolders(std::string& key) {
    ListingScope scope(*this);
    key = DtreeWithFinal(key, dirChar_);
    collection_.clear();
    purpose_ = kPurposeCollect;
    EnumSubFolders(key);
    key = NormalizePath(key);
}

// Takes the key by value because the final separator is added to it, and leaves collection_
// uncleared.
void cDTree::CheckSubFolder(std::string key) {
    ListingScope scope(*this);
    key = DtreeWithFinal(key, dirChar_);
    purpose_ = kPurposeCheck;
    EnumSubFolders(key);
}

void cDTree::EnumSubFolders(const std::string& key) {
    switch (mode_) {
    case kDtreeDrive:
        FileListing_Drive(key);
        break;
    case kDtreeFtp:
    case kDtreeFtp2:
    case kDtreeFtpRoot:
        FileListing_Ftp(key);
        break;
    case kDtreeSx:
        FileListing_Sx(key);
        break;
    case kDtreeSx2:
    case kDtreeSx3:
        FileListing_Sx2(key);
        break;
    default:
        break;
    }
}

// True means the question is settled and the caller must send no request.
bool cDTree::placeholderWithoutAsking(const std::string& path) {
    // Without the subfolder test a new folder simply gets its placeholder.
    if (purpose_ != kPurposeCheck || checkSubDirAtExpand_) return false;
    AddDummyNode(path);
    return true;
}

void cDTree::FileListing_Drive(const std::string& path) {
    const bool check = purpose_ == kPurposeCheck;
    const std::vector<std::string> names = DtreeListPcFolders(path, fileAttrInvalid_, check);
    // For a check one name is enough; the names themselves are dropped.
    if (check) {
        if (!names.empty()) AddDummyNode(path);
        return;
    }
    collection_.insert(collection_.end(), names.begin(), names.end());
}

void cDTree::FileListing_Ftp(const std::string& path) {
    if (placeholderWithoutAsking(path)) return;
    const std::string folder = DtreeFtpServerFolder(mode_, ftpRootDir_, path, dirChar_);
    pendingFtp_.folder = path;
    if (!ftp_) return;
    ftp_->CurrentDir(folder);
    // Set after the change of folder and just before the request, since the listing events act on
    // whatever the record holds when they arrive.
    pendingFtp_.purpose = purpose_;
    std::vector<std::string> names(1);
    ftp_->SetCurrentDirectories(DtreeListingFolder(folder, dirChar_), names);
}

void cDTree::FileListing_Sx(const std::string& path) {
    if (placeholderWithoutAsking(path)) return;
    pendingSx_ = {purpose_, path};
    if (!sx_) return;
    std::vector<std::string> names(1);
    sx_->SetCurrentDirectories(DtreeListingFolder(path, dirChar_), names);
}

// The CNC data folder beside a folder memory's drives holds data kinds, no folders: whatever
// walks to it, opens or refreshes it never lists it as a folder of programs.
bool cDTree::isDataFolder(const std::string& path) const {
    // With topNode_ "//", the name "DATA" and the separator "/", the path "//DATA/" matches;
    // without its final separator it would not.
    const std::string& name = env_.state.gDataFolderName;
    return mode_ == kDtreeSx3 && !name.empty() && path == topNode_ + name + dirChar_;
}

void cDTree::FileListing_Sx2(const std::string& path) {
    if (isDataFolder(path) || placeholderWithoutAsking(path)) return;
    const std::string folder = DtreeSxCncFolder(mode_, path, dirChar_);
    pendingSx_ = {purpose_, path};
    std::vector<std::string> names(1);
    // Must come before the branches below, because the text area test reads the same state. The
    // enclosing ListingScope puts the owner's area kind back.
    foundation::modNcProg_SetMcdAreaKind(env_.state, folder);
    if (!sx_) return;
    // The top has drives below it instead of folders, so it needs a different request. In a text
    // area no request is sent.
    if (path == topNode_)
        sx_->SetDrives(names);
    else if (!foundation::modNcProg_IsMcdTextArea(env_.state))
        sx_->SetCurrentDirectories2(folder, names);
}

void cDTree::takeNames(DtreePending& pending, const std::vector<std::string>& names) {
    // Copied first, since the pending record goes through DtreeTakeNames before the folder is
    // needed.
    const std::string folder = pending.folder;
    if (DtreeTakeNames(pending, names, collection_)) AddDummyNode(folder);
}

void cDTree::takeFolderEntry(DtreePending& pending, const std::string& name, int32_t attr, bool checkAllowed) {
    if (pending.purpose != kPurposeCollect && pending.purpose != kPurposeCheck) return;
    if (!DtreeIsFolderName(name) || (attr & kPcAttrDirectory) == 0) return;
    if (pending.purpose == kPurposeCollect) {
        collection_.push_back(name);
    } else if (checkAllowed) {
        // One placeholder is enough: of three folders in a listing, the first clears the purpose
        // and the other two return at the first test.
        pending.purpose = kPurposeNone;
        AddDummyNode(pending.folder);
    }
}

void cDTree::mclsFTP_SetCurrentDirectories(const std::string&, std::vector<std::string>& szGetDir) {
    takeNames(pendingFtp_, szGetDir);
}

void cDTree::mclsSX_SetCurrentDirectories(std::vector<std::string>& szGetDir) { takeNames(pendingSx_, szGetDir); }

void cDTree::mclsFTP_EnumFile(const std::string& szFileName, int64_t, int32_t Attr) {
    // With checkSubDirAtExpand_ on, an entry event adds no placeholder in the FTP modes; that is
    // left to the names given to takeNames.
    takeFolderEntry(pendingFtp_, szFileName, Attr, !checkSubDirAtExpand_);
}

void cDTree::mclsSx_EnumFile(int32_t, const std::string& szFileName, const std::string&, int32_t Attr) {
    takeFolderEntry(pendingSx_, szFileName, Attr, true);
}

void cDTree::AddDirectoryNodes(std::string& key, bool progress) {
    ListingScope scope(*this);
    ListSubFolders(key);
    // collection_ is shared by the listings, so the loop runs over its own copy.
    const std::vector<std::string> names = collection_;
    const auto count = static_cast<int32_t>(names.size());
    if (progress) raise([&](cDTreeEvents& o) { o.ProgressBarStart(0, count); });
    if (mode_ == kDtreeDrive) SetSysFolderIcons();
    QTreeWidgetItem* parent = nullptr;
    std::string target;
    if (mode_ == kDtreeSx)
        target = foundation::modNcProg_ReadIniString(sxIniFilePath_, kSectionTarget, "", clsSx::IniKey(sxMcnNo_, 1));
    for (int32_t i = 0; i < count; ++i) {
        const std::string childKey = key + names[static_cast<std::size_t>(i)] + dirChar_;
        // A folder already in the tree (a top node, or one listed before) stays where it is.
        if (!findNode(childKey, ftpIgnoreCase_)) {
            // Looked up at the first new child. requireNode throws for an unknown key, so a
            // listing with nothing new does not need the parent at all.
            if (!parent) parent = requireNode(MakeNodeKey(key));
            QTreeWidgetItem* node = addNode(parent, MakeNodeKey(childKey), names[static_cast<std::size_t>(i)],
                                            sysCloseIcon_, sysOpenIcon_);
            if (mode_ == kDtreeSx && text::equalsIgnoreCase(target, "//" + MakeNodeKey(childKey)))
                node->setData(0, kNodeTagRole, 1);
            // Comes after addNode, because AddDummyNode requires the child's node to exist.
            CheckSubFolder(childKey);
        }
        if (progress) raise([&](cDTreeEvents& o) { o.ProgressBarSet(i + 1); });
    }
    // The parent is still null if no child was new, and handlers run in the loop may have removed
    // it.
    if (alive(parent)) sortChildren(parent);
    if (progress) raise([](cDTreeEvents& o) { o.ProgressBarEnd(); });
}

}  // namespace qel::trees::ui
