// The plain rules of the folder-tree controller.
#include "trees/dtreecore.h"

#include "foundation/ncprog.h"
#include "foundation/scruty.h"
#include "platform/textutil.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace qel::trees {
namespace {

std::string trimBlanks(const std::string& text) { return std::string(text::trim(text)); }

bool endsWith(const std::string& s, const std::string& tail) {
    // An empty tail counts as no match, so with an empty separator DtreeListingFolder returns its
    // path unchanged.
    return !tail.empty() && s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An empty head matches any text, so a loop that strips heads must test for an empty one first.
bool startsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// The text after the first level of key (the part up to and including its first dirChar).
std::string belowFirstLevel(const std::string& key, const std::string& dirChar) {
    std::string rest = key;
    foundation::ScrUty_GetNextToken(rest, dirChar);
    return rest;
}

// "/media/usb/" gives "usb"; the root has no name of its own and gives "/".
std::string lastName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos || p == "/" ? p : p.substr(slash + 1);
}

}  // namespace

std::string DtreeMakeNodeKey(const std::string& s, bool ignoreCase) { return ignoreCase ? text::asciiUpper(s) : s; }

int32_t DtreeGetCharNums(const std::string& line, const std::string& ch) {
    if (ch.size() != 1) return 0;
    return static_cast<int32_t>(std::count(line.begin(), line.end(), ch[0]));
}

std::string DtreeWithFinal(const std::string& path, const std::string& dirChar) {
    return endsWith(path, dirChar) ? path : path + dirChar;
}

// Walks down from the root and keeps the deepest part that exists, so a mistyped path still leads
// somewhere. "/home//x/gone/y" with "gone" missing gives "/home/x/". Doubled slashes are skipped,
// and a text without a leading slash is taken from the root.
std::string DtreeNormalizePcPath(const std::string& text) {
    const std::string t = trimBlanks(text);
    std::string result = "/";
    std::size_t pos = 0;
    while (pos < t.size()) {
        const std::size_t slash = t.find('/', pos);
        const std::string name = t.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? t.size() : slash + 1;
        if (name.empty()) continue;
        const std::string candidate = result + name;
        struct stat st;
        // lstat looks at the name itself, so a link counts as present even when its target is
        // gone.
        if (::lstat(candidate.c_str(), &st) != 0) break;
        result = candidate + "/";
    }
    return result;
}

std::string DtreeNormalizePath(int32_t mode, const std::string& dirChar, const std::string& text) {
    switch (mode) {
    case kDtreeDrive:
        return DtreeNormalizePcPath(text);
    case kDtreeFtp:
    case kDtreeSx2:
    case kDtreeSx3:
    case kDtreeFtp2:
    case kDtreeFtpRoot:
        return DtreeWithFinal(trimBlanks(text), dirChar);
    // Keys of this mode have no leading separator: "//A/B" becomes "A/B/". The test for an empty
    // separator keeps the loop from erasing nothing for ever.
    case kDtreeSx: {
        std::string t = trimBlanks(text);
        while (!dirChar.empty() && startsWith(t, dirChar)) t.erase(0, dirChar.size());
        return DtreeWithFinal(t, dirChar);
    }
    default:
        return {};
    }
}

std::string DtreeListingFolder(const std::string& path, const std::string& dirChar) {
    // A path of one character stays whole, so the root "/" does not become empty, while "/A/"
    // gives "/A".
    if (path.size() < 2 || !endsWith(path, dirChar)) return path;
    return path.substr(0, path.size() - dirChar.size());
}

std::string DtreeParentPrefix(const std::string& prefix, const std::string& dirChar) {
    if (prefix.size() < 2 || dirChar.empty()) return {};
    // The search starts before the final separator, otherwise it would find that one and return
    // the prefix itself. For "/A/B/" it starts at 3, finds the slash at 2 and gives "/A/"; "/A/"
    // gives "/", and "/" has no parent.
    const std::size_t at = prefix.rfind(dirChar, prefix.size() - 2);
    return at == std::string::npos ? std::string() : prefix.substr(0, at + dirChar.size());
}

std::string DtreeFtpServerFolder(int32_t mode, const std::string& rootDir, const std::string& key,
                                 const std::string& dirChar) {
    if (mode != kDtreeFtp2 && mode != kDtreeFtpRoot) return key;
    // In these two modes the first level of the key stands for the root folder, so it is replaced:
    // root "/prg" and key "NC/A/" give "/prg/A/".
    return DtreeWithFinal(rootDir, dirChar) + belowFirstLevel(key, dirChar);
}

std::string DtreeSxCncFolder(int32_t mode, const std::string& key, const std::string& dirChar) {
    if (mode != kDtreeSx3) return key;
    // The first level is dropped here as well: "M1/A/" becomes "//A/".
    return "//" + belowFirstLevel(key, dirChar);
}

std::vector<DtreeLevel> DtreeLoginLevels(const std::string& folder, const std::string& dirChar) {
    std::vector<DtreeLevel> levels;
    if (dirChar.empty()) return levels;
    std::size_t start = 0;  // the separator before the level's name
    // Expects a folder that begins with a separator and ends with one. "/A/B/" gives the prefix
    // "/A/" with the name "A", then "/A/B/" with "B"; without the final slash "B" would get no
    // level. Starting at 1 skips the leading separator.
    for (std::size_t at = folder.find(dirChar, 1); at != std::string::npos; at = folder.find(dirChar, at + 1)) {
        const std::size_t nameStart = start + dirChar.size();
        levels.push_back({folder.substr(0, at + dirChar.size()), folder.substr(nameStart, at - nameStart)});
        start = at;
    }
    return levels;
}

DtreeFtpRoot DtreeFtpRootOf(const std::string& readBack, const std::string& loginDir, const std::string& dirChar) {
    DtreeFtpRoot r;
    r.rootDir = readBack;
    r.loginDir = loginDir;
    if (readBack == dirChar) return r;
    r.below = true;
    r.rootDir = foundation::modNcProg_GetCncDriveName(readBack);
    // The root is cut off by its length, without comparing the text. The min keeps substr from
    // throwing when the login folder is shorter than the root; what is left is then empty.
    r.loginDir = loginDir.substr(std::min(r.rootDir.size(), loginDir.size()));
    return r;
}

// ---- PC folders ----

int32_t DtreePcAttributes(const std::string& name, bool isFolder) {
    int32_t attr = isFolder ? kPcAttrDirectory : 0;
    if (!name.empty() && name[0] == '.') attr |= kPcAttrHidden;
    return attr;
}

// A folder that cannot be opened gives an empty list, the same as one without sub-folders. With
// firstOnly the reading stops at the first match, which answers whether there is any; that name is
// the first read, not the first in sorted order.
std::vector<std::string> DtreeListPcFolders(const std::string& folder, int32_t invalidAttr, bool firstOnly) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    const std::string base = DtreeWithFinal(folder, "/");
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // A link to a folder is listed as the folder.
        const bool isFolder = ::stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const int32_t attr = DtreePcAttributes(name, isFolder);
        // An entry whose stat failed, such as a link without its target, has no directory bit and
        // is left out here.
        if ((attr & kPcAttrDirectory) == 0 || (attr & invalidAttr) != 0) continue;
        names.push_back(name);
        if (firstOnly) break;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<DtreeTopFolder> DtreePcTopFolders(const std::string& home, const std::vector<DtreeTopFolder>& mounted) {
    std::vector<DtreeTopFolder> out;
    auto add = [&out](DtreeTopFolder f) {
        // The first entry with a key wins, so a home of "/" does not show the root twice.
        for (const DtreeTopFolder& o : out)
            if (o.key == f.key) return;
        out.push_back(std::move(f));
    };
    add({"/", "/", true});
    if (!home.empty() && home.front() == '/') add({DtreeWithFinal(home, "/"), lastName(home), false});
    for (const DtreeTopFolder& m : mounted) {
        // The final slash comes first so that the prefix tests and the search for duplicates
        // compare keys of one form: "/media/usb" becomes "/media/usb/" and, without a text, is
        // shown as "usb".
        const std::string key = DtreeWithFinal(m.key, "/");
        if (!startsWith(key, "/media/") && !startsWith(key, "/run/media/") && !startsWith(key, "/mnt/")) continue;
        if (key == "/media/" || key == "/run/media/") continue;
        add({key, m.text.empty() ? lastName(key) : m.text, true});
    }
    return out;
}

// ---- The sub-folder listing state ----

bool DtreeIsFolderName(const std::string& name) { return foundation::isPlainName(name); }

bool DtreeTakeNames(DtreePending& pending, const std::vector<std::string>& names,
                    std::vector<std::string>& collection) {
    // Collecting appends the valid names and returns false. Checking returns true at the first
    // valid name and clears the purpose, so further names for the same request are ignored.
    if (pending.purpose != kPurposeCollect && pending.purpose != kPurposeCheck) return false;
    for (const std::string& name : names) {
        if (!DtreeIsFolderName(name)) continue;
        if (pending.purpose == kPurposeCollect) {
            collection.push_back(name);
            continue;
        }
        pending.purpose = kPurposeNone;
        return true;
    }
    return false;
}

// ---- The drag timers ----

void DtreeDragAuto::over(double x, double y, double height, bool hasHighlight) {
    if (!anyBound()) return;
    lastX_ = x;
    lastY_ = y;
    // The edges themselves do not scroll: y at 0 or at the full height falls through to the last
    // branch, as does a position outside.
    if (y > 0 && y < kTopBand) {
        direction_ = -1;
        setScroll(true);
        setExpand(false);
    } else if (y > height - kBottomBand && y < height) {
        direction_ = 1;
        setScroll(true);
        setExpand(false);
    } else {
        direction_ = 0;
        setScroll(false);
        if (!expand_) return;
        if (!hasHighlight) {
            setExpand(false);
        } else if (x == restX_ && y == restY_) {
            // Expanding starts when the same point is reported twice in a row over a highlighted
            // node. The first report at (10, 50) stores the point and stops the timer, the second
            // starts it, and a move to (11, 50) stops it again.
            setExpand(true);
        } else {
            setExpand(false);
            restX_ = x;
            restY_ = y;
        }
    }
}

void DtreeDragAuto::left() {
    // stop() leaves the direction as it was, so it is cleared here.
    direction_ = 0;
    stop();
}

void DtreeDragAuto::stop() {
    setScroll(false);
    setExpand(false);
}

}  // namespace qel::trees
