// The transfer dialog's rules that need no window: captions and texts by number, folder
// texts and targets, tree keys, the rename OK rule, progress, the card area's refusals,
// placement and the PC lookup.
#include "comm/frmcommcore.h"

#include "frmcomm_internal.h"

#include "foundation/scruty.h"
#include "foundation/struty.h"
#include "platform/textutil.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::comm {
namespace {

using namespace detail;

constexpr const char* kReservedCardName = "VARDAPRG.BIN";

// Cuts blanks only, not tabs; a text of nothing but blanks becomes empty.
std::string trimRight(const std::string& s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The text after the first "/" (nothing when there is none).
std::string afterTopKey(const std::string& key) {
    // The token routine takes the first part off the string it is given, so it works on a copy and
    // its return value is not needed. "3/PRG/SUB" leaves "PRG/SUB".
    std::string rest = key;
    foundation::ScrUty_GetNextToken(rest, "/");
    return rest;
}

}  // namespace

// Each of the three kinds of transfer has three codes 16 apart: 1, 17, 33 here, and the same steps
// from 2 and from 8 below.
bool isDownloadCode(int32_t op) { return op == 1 || op == 17 || op == 33; }
bool isUploadCode(int32_t op) { return op == 2 || op == 18 || op == 34; }
bool isPasteCode(int32_t op) { return op == 8 || op == 24 || op == 40; }
// The operations that work on the source list. Codes 9 and 10 are not among them, because they
// take a typed name.
bool isListOperation(int32_t op) { return isDownloadCode(op) || isUploadCode(op) || isPasteCode(op) || op == 3 || op == 4; }

// Gives text numbers, not texts. Set_Captions leaves a caption alone when its number is 0, so a
// branch fills in only what its operation shows.
CommCaptionTexts commCaptionTexts(int32_t op, int32_t sourceKind, int32_t clipboardMode) {
    CommCaptionTexts t;
    t.cancel = 114;
    if (isDownloadCode(op)) {
        t.caption = 7;
        t.source = 240;
        t.optionFrame = 662;
        t.options = {252, 255, 257, 252, 253, 254};
        t.ok = 116;
    } else if (isUploadCode(op)) {
        t.caption = 8;
        t.source = 241;
        t.paths = 244;
        t.optionFrame = 661;
        t.options = {250, 249, 251, 252, 253, 254};
        t.ok = 117;
    } else if (op == 3) {
        t.caption = 9;
        t.source = 242;
        t.ok = 115;
    } else if (op == 4) {
        t.caption = 10;
        t.source = 243;
        t.ok = 118;
    } else if (isPasteCode(op)) {
        // With source kind 0 the clipboard mode decides between moving (10) and copying (11);
        // kinds 6 and 7 decide it alone, whatever the mode. When neither holds, only the cancel
        // text is set.
        const bool move = (sourceKind == 0 && clipboardMode == 10) || sourceKind == 6;
        const bool copy = (sourceKind == 0 && clipboardMode == 11) || sourceKind == 7;
        if (move) {
            t.caption = 15;
            t.source = 280;
            t.ok = 122;
        } else if (copy) {
            t.caption = 16;
            t.source = 282;
            t.ok = 123;
        }
    } else if (op == 9) {
        t.caption = 18;
        t.source = 285;
        t.destination = 286;
        t.ok = 124;
    } else if (op == 10) {
        t.caption = 576;
        t.captionWithFolderWord = true;
        t.destination = 286;
        t.ok = 125;
    }
    return t;
}

// 0 stands for no text, and Set_Status then empties the line. Numbers 9 and 10 have no text
// either.
int32_t statusTextNumber(int32_t n) {
    switch (n) {
    case 1: return 332;
    case 2: return 333;
    case 3: return 334;
    case 4: return 335;
    case 5: return 343;
    case 6: return 356;
    case 7: return 341;
    case 8: return 340;
    case 11: return 336;
    case 12: return 337;
    case 13: return 338;
    case 14: return 339;
    case 15: return 347;
    case 16: return 360;
    case 17: return 345;
    case 18: return 344;
    case 19: return 348;
    default: return 0;
    }
}

// Paste codes and code 4 have no status of their own here and give 0.
int32_t startStatusOf(int32_t op) {
    if (isDownloadCode(op)) return 1;
    if (isUploadCode(op)) return 2;
    switch (op) {
    case 3: return 3;
    case 9: return 5;
    case 10: return 6;
    default: return 0;
    }
}

// The flag beside each text number tells Show_Message whether to put its value into the text. An
// unknown kind gives nothing, and Show_Message then falls back to a general text.
std::optional<MessageKindText> messageKindText(int32_t kind) {
    switch (kind) {
    case 27: return MessageKindText{411, true};
    case 28: return MessageKindText{410, true};
    case 30: return MessageKindText{392, true};
    case 31: return MessageKindText{393, true};
    case 32: return MessageKindText{394, true};
    case 33: return MessageKindText{395, false};
    case 34: return MessageKindText{396, false};
    case 35: return MessageKindText{397, true};
    case 36: return MessageKindText{398, false};
    case 39: return MessageKindText{399, false};
    case 40: return MessageKindText{674, false};
    case 41: return MessageKindText{673, false};
    case 42: return MessageKindText{677, false};
    default: return std::nullopt;
    }
}

// Drops the leading part of the tree key and puts the root in its place. "3/PRG" gives
// "/home/PRG/" over FTP with root "/home", and "//PRG/" otherwise.
std::string cncFolderText(const std::string& key, bool ftp, const std::string& ftpRoot) {
    const std::string rest = afterTopKey(key);
    if (ftp)
        return folders::withTrailingSlash(rest.empty() ? ftpRoot
                                                       : folders::withTrailingSlash(ftpRoot) + rest);
    return folders::withTrailingSlash("//" + rest);
}

std::string pcFolderText(const std::string& folder) { return folders::withTrailingSlash(folder); }

// FTP is tested first, so it wins over folder memory. For key "3/PRG" and name "A.NC" with root
// "/home" the results are "/home/PRG/A.NC" over FTP, "//PRG/A.NC" with folder memory, and the
// plain "3/PRG/A.NC" otherwise.
std::string downloadTarget(const std::string& destKey, const std::string& name, bool ftp, const std::string& ftpRoot,
                           bool folderMemory) {
    const std::string target = folders::withTrailingSlash(destKey) + name;
    if (ftp) {
        const std::string root = ftpRoot == "/" ? std::string("/") : folders::withTrailingSlash(ftpRoot);
        return root + afterTopKey(target);
    }
    if (folderMemory) return "//" + afterTopKey(target);
    return target;
}

// The way back from cncFolderText: for machine 3, "//PRG/" becomes "3/PRG/", and so does
// "/home/PRG" over FTP with root "/home". The root is cut off by its length without being
// compared, so the path must begin with it and the root must have no final slash.
std::string ftpTreeKey(int32_t mcnNo, const std::string& folderPath, bool ftp, const std::string& ftpRoot,
                       bool upperCase) {
    std::string tail;
    if (!ftp)
        tail = folderPath.empty() ? std::string() : folderPath.substr(1);
    else if (ftpRoot == "/")
        tail = folderPath;
    else
        tail = folderPath.size() > ftpRoot.size() ? folderPath.substr(ftpRoot.size()) : std::string();
    std::string key = folders::withTrailingSlash(std::to_string(mcnNo) + tail);
    return upperCase ? text::asciiUpper(key) : key;
}

// Blanks at the end do not count on either side. For the two families named here "o1" is a new
// name for "O1"; for the others a change of case alone keeps OK off. An empty old name, as for a
// new folder, lets any name that is not blank pass.
bool renameOkEnabled(const std::string& newName, const std::string& oldName, const std::string& family) {
    const std::string n = trimRight(newName);
    if (n.empty()) return false;
    const std::string o = trimRight(oldName);
    if (family == "KR64e" || family == "KR8eV") return n != o;
    return !text::equalsIgnoreCase(n, o);
}

// Never reports more than 99, so a finished count does not show 100 here. Halves go to the even
// number in the default rounding mode: 1 of 8 is 12.5 and gives 12.
int32_t progressPercent(int64_t done, int64_t total) {
    const double p = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    const double r = std::nearbyint(p);
    // Written as a negation so that the NaN of 0 out of 0 also ends at 99 and never reaches the
    // cast, which would be undefined for it.
    if (!(r < 99.0)) return 99;
    if (r < static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// Returns the number of the refusal text, or 0 when the names pass. Folders are refused before any
// name is looked at. The loop stops at the first name that is not a DOS name, so a reserved name
// gives 710 only when it comes before that one.
int32_t cardAreaRefusal(const std::vector<std::string>& names, bool folderMode) {
    if (folderMode) return 705;
    bool failed = false;
    for (const std::string& n : names) {
        if (n == kReservedCardName) return 710;
        if (!foundation::StrUty_IsDosFileName(n)) {
            failed = true;
            break;
        }
    }
    return names.empty() || failed ? 706 : 0;
}

// Two zero offsets mean that no drop point is set, and the given position is returned with the
// flag false. Otherwise the dialog is pulled back at the right and bottom edges: a main window at
// 1000 and 10000 wide, with offset 8000 and a dialog 4000 wide, gives 9000, then 11000 - 4000 =
// 7000.
DialogPlacement anchoredPosition(const TwipsRect& main, double offsetX, double offsetY, double width, double height,
                                 double placedLeft, double placedTop) {
    if (offsetX == 0 && offsetY == 0) return {placedLeft, placedTop, false};
    DialogPlacement p{offsetX + main.left, offsetY + main.top, true};
    if (p.left + width > main.left + main.width) p.left = main.left + main.width - width;
    if (p.top + height > main.top + main.height) p.top = main.top + main.height - height;
    return p;
}

// Uses lstat, so a link is described itself and not what it points to. An empty path or any
// failure gives an entry with found unset.
PcEntry lookupPcEntry(const std::string& path) {
    PcEntry e;
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return e;
    e.found = true;
    if (S_ISDIR(st.st_mode)) {
        e.attributes |= kAttrFolder;
    } else {
        e.size = static_cast<int64_t>(st.st_size);
    }
    // Final slashes go first, so that "/data/.cfg/" is judged by ".cfg". For "/" the leaf ends up
    // empty, which is why it is tested before front() is called.
    std::string leaf = path;
    while (leaf.size() > 1 && leaf.back() == '/') leaf.pop_back();
    if (const std::size_t slash = leaf.rfind('/'); slash != std::string::npos) leaf = leaf.substr(slash + 1);
    if (!leaf.empty() && leaf.front() == '.') e.attributes |= kAttrHidden;
    // Only a refusal for lack of permission marks a file read-only; other failures of access, such
    // as a read-only file system, do not.
    if (!S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) != 0 && errno == EACCES) e.attributes |= kAttrReadOnly;
    // Stands only when no other attribute is set, so a folder never carries it.
    if (e.attributes == 0) e.attributes = kAttrNormal;
    e.modified = static_cast<int64_t>(st.st_mtime);
    return e;
}

}  // namespace qel::comm
