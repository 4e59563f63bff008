#pragma once
// The plain rules of the folder-tree controller: modes, node keys, path forms, how a key
// names a server or CNC folder, the PC folders, the listing state the sources answer into,
// and the drag timers' rules. No widgets; the controller over a tree view applies them.
#include <cstdint>
#include <string>
#include <vector>

namespace qel::trees {

enum DtreeMode : int32_t {
    kDtreeDrive = 1,     // PC folders below "My Computer"
    kDtreeFtp = 2,       // an FTP server, rooted at "/"
    kDtreeSx = 4,        // CNC folders as the source's PC text file lists them
    kDtreeSx2 = 5,       // CNC drives below a top node
    kDtreeSx3 = 6,       // CNC drives below a node of the owner
    kDtreeFtp2 = 7,      // an FTP server below a node of the owner
    kDtreeNormal = 8,    // only the owner's nodes
    kDtreeFtpRoot = 9,   // as 7, the server's root being a folder below "/"
};

inline constexpr const char* kDtreePlaceholder = "...";

// s in upper case (ASCII) when ignoreCase, else s.
std::string DtreeMakeNodeKey(const std::string& s, bool ignoreCase);
// How many characters of line equal ch (a one-character text; 0 for any other).
int32_t DtreeGetCharNums(const std::string& line, const std::string& ch);
// The form in which a mode stores and compares paths: it ends in dirChar, except in modes
// 3 and 8, where it is empty.
std::string DtreeNormalizePath(int32_t mode, const std::string& dirChar, const std::string& text);
// Mode 1: blanks trimmed, each level from the root kept while it exists (lstat), a final
// "/". Names stay as given. A text that is not absolute is taken from the root.
std::string DtreeNormalizePcPath(const std::string& text);
// path with a final dirChar.
std::string DtreeWithFinal(const std::string& path, const std::string& dirChar);
// The folder argument of a listing: path without its final dirChar (unchanged when shorter
// than two characters, so "/" stays "/").
std::string DtreeListingFolder(const std::string& path, const std::string& dirChar);
// The Path walk's cut: prefix up to and including the last dirChar before its final
// character ("" when there is none).
std::string DtreeParentPrefix(const std::string& prefix, const std::string& dirChar);

// The server folder of a folder key: the key itself, except in modes 7 and 9, where the
// key's first level (the owner's node) is replaced by the server's root.
std::string DtreeFtpServerFolder(int32_t mode, const std::string& rootDir, const std::string& key,
                                 const std::string& dirChar);
// The CNC folder of a folder key: the key itself, except in mode 6, where the key's first
// level (the owner's node) is replaced by "//".
std::string DtreeSxCncFolder(int32_t mode, const std::string& key, const std::string& dirChar);

// One level of a login folder: its key (the folder up to and including the separator) and
// its name.
struct DtreeLevel {
    std::string prefix;
    std::string name;
    bool operator==(const DtreeLevel&) const = default;
};
// The levels of folder ("/a/b/" gives /a/ (a) and /a/b/ (b)); the leading separator is the
// top node.
std::vector<DtreeLevel> DtreeLoginLevels(const std::string& folder, const std::string& dirChar);

// What a server says its root is after the client changed to "/": when that reads back as
// another folder, the tree shows the server below its first level, and the login folder is
// given below it.
struct DtreeFtpRoot {
    bool below = false;       // mode 9
    std::string rootDir;      // "/" or the first level of the folder read back
    std::string loginDir;     // the login folder without rootDir's characters
};
DtreeFtpRoot DtreeFtpRootOf(const std::string& readBack, const std::string& loginDir, const std::string& dirChar);

// ---- PC folders ----

inline constexpr int32_t kPcAttrHidden = 2;
inline constexpr int32_t kPcAttrSystem = 4;
inline constexpr int32_t kPcAttrDirectory = 16;

// The attribute bits of a PC entry: folder, and hidden for a name that starts with ".".
int32_t DtreePcAttributes(const std::string& name, bool isFolder);
// The subfolders of folder (links to folders included) that have none of the invalid bits,
// in byte order; with firstOnly at most one. Nothing when the folder cannot be read.
std::vector<std::string> DtreeListPcFolders(const std::string& folder, int32_t invalidAttr, bool firstOnly);

// A top node below "My Computer": its key (a path ending in "/"), text and kind.
struct DtreeTopFolder {
    std::string key;
    std::string text;
    bool drive = true;  // false: an ordinary folder (the home folder)
    bool operator==(const DtreeTopFolder&) const = default;
};
// "/", the home folder and every volume mounted below /media, /run/media or /mnt, each once
// and in that order; a volume's text is its display name, else its folder's name.
std::vector<DtreeTopFolder> DtreePcTopFolders(const std::string& home, const std::vector<DtreeTopFolder>& mounted);

// ---- The sub-folder listing state ----

enum DtreePurpose : int16_t {
    kPurposeNone = 0,
    kPurposeCollect = 1,  // collect the names of all subfolders
    kPurposeCheck = 2,    // find out whether there is one, then give the folder its placeholder
};

// A listing through a source object whose answer comes as an event.
struct DtreePending {
    int16_t purpose = kPurposeNone;
    std::string folder;  // the folder key being listed
};

// Names of a source's listing that may become folder nodes: a name that would address
// another node ("", ".", "..", or one holding "/") is skipped.
bool DtreeIsFolderName(const std::string& name);

// Takes a listing event's names into the pending listing: with purpose 1 each usable name
// is appended to collection; with purpose 2 the first usable name ends the purpose and the
// result is true (the pending folder gets its placeholder). Nothing for other purposes.
bool DtreeTakeNames(DtreePending& pending, const std::vector<std::string>& names,
                    std::vector<std::string>& collection);

// ---- The drag timers ----

// A timer the owner bound; the controller only switches it.
class DtreeTimer {
public:
    virtual ~DtreeTimer() = default;
    virtual void setEnabled(bool on) = 0;
};

// Scrolling near the edges and expanding under a resting cursor, while a drag is over the
// tree. Positions and sizes are twips of the tree view.
class DtreeDragAuto {
public:
    static constexpr double kTopBand = 100;
    static constexpr double kBottomBand = 200;

    void bindScroll(DtreeTimer* timer) { scroll_ = timer; }
    void bindExpand(DtreeTimer* timer) { expand_ = timer; }
    bool scrollBound() const { return scroll_ != nullptr; }
    bool expandBound() const { return expand_ != nullptr; }
    bool anyBound() const { return scroll_ || expand_; }

    // A drag over (x, y) of a view height high, after its event was raised.
    void over(double x, double y, double height, bool hasHighlight);
    // The drag left the view: nothing goes on scrolling or expanding.
    void left();
    // A mouse release or a drop: both timers stop.
    void stop();
    // A drop: the rest point is forgotten.
    void resetRest() { restX_ = restY_ = 0; }

    int16_t direction() const { return direction_; }
    double lastX() const { return lastX_; }
    double lastY() const { return lastY_; }
    double restX() const { return restX_; }
    double restY() const { return restY_; }

private:
    void setScroll(bool on) {
        if (scroll_) scroll_->setEnabled(on);
    }
    void setExpand(bool on) {
        if (expand_) expand_->setEnabled(on);
    }

    DtreeTimer* scroll_ = nullptr;
    DtreeTimer* expand_ = nullptr;
    double lastX_ = 0, lastY_ = 0;
    double restX_ = 0, restY_ = 0;
    int16_t direction_ = 0;
};

}  // namespace qel::trees
