/*
 * Turns the state of a CNC or FTP connection into what a list, its tree and a status bar show:
 * item texts, tree keys and paths, node kinds, column sets and panel texts. The functions keep no
 * state of their own; results depend on the arguments and on the captions fetched through the text
 * callback. Tree keys have the form head, slash, rest, and NcKeyRest cuts off the head so that the
 * path functions can put their own prefix in front. A running program and a list item are brought
 * to the same upper-case or numeric form before IsRunningItem compares them.
 */
#include "window/nclist.h"

#include "foundation/ncoverwrite.h"
#include "platform/textutil.h"

#include <cstdio>

namespace qel::window {

namespace {

// Pads with leading spaces up to width and never cuts: "123" at width 11 gets eight spaces, while
// a longer text comes back unchanged.
std::string rightAligned(std::string digits, std::size_t width) {
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

// Pads to at least two digits, so 7 gives "07" and 123 stays "123". The 16 bytes hold any 32-bit
// value with its sign.
std::string two(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
    return buf;
}

// Only ASCII letters change, whatever the locale, so the bytes of multibyte characters pass
// through intact.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The length test must come first, as the unsigned subtraction would wrap for a tail longer
    // than s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The leading digits of text as a number (0 without any), as a loose numeric read does.
int32_t leadingNumber(const std::string& text) {
    // 64 bits wide, so the multiplication below cannot overflow before the range test sees the
    // result.
    int64_t v = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        v = v * 10 + (text[i] - '0');
        // A number beyond the 32-bit range gives 0, the same result as a text without digits.
        if (v > 0x7fffffff) return 0;
    }
    return any ? static_cast<int32_t>(v) : 0;
}

}  // namespace

// ---- Item texts ----

std::string NcSizeText(const std::string& size) { return size.empty() ? std::string() : rightAligned(size, 11); }

// Zero and negative sizes give a bare "0" without padding; 2048 gives seven spaces and the digits.
std::string FtpSizeText(int64_t size) { return size <= 0 ? std::string("0") : rightAligned(std::to_string(size), 11); }

// Formats without checking ranges: 2024, 3, 7, 9, 5 gives "2024/03/07 09:05".
std::string NcDateText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/", static_cast<int>(year));
    return buf + two(month) + "/" + two(day) + " " + two(hour) + ":" + two(minute);
}

std::string NcDateTextWithSeconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                  int32_t second) {
    return NcDateText(year, month, day, hour, minute) + ":" + two(second);
}

std::string NcPathNoText(int32_t pathNo) { return rightAligned(std::to_string(pathNo), 2); }

NcProgramName NcProgramItemName(const std::string& name) {
    NcProgramName out;
    out.text = upper(name);
    // Zero stands for "no program number", and IsRunningItem never matches an item by that value.
    if (!foundation::parseProgramNumber(out.text, out.number)) out.number = 0;
    return out;
}

RunningProgram RunningFromNumber(int32_t number) {
    RunningProgram r;
    r.any = number != 0;
    r.number = number;
    return r;
}

// Reports a running program only when it lies directly in folder, which must end in "/" to match:
// "/A/B/O12" belongs to "/A/B/" but not to "/A/". A path without a slash or without a last part
// leaves any unset.
RunningProgram RunningFromPath(const std::string& runningPath, const std::string& folder) {
    RunningProgram r;
    const std::size_t slash = runningPath.rfind('/');
    if (slash == std::string::npos) return r;
    if (runningPath.substr(0, slash) + "/" != folder) return r;
    const std::string leaf = runningPath.substr(slash + 1);
    if (leaf.empty()) return r;
    r.any = true;
    // A name that is no program number ("MAIN") is compared by its name.
    if (!foundation::parseProgramNumber(leaf, r.number)) {
        r.number = 0;
        // Upper case, because NcProgramItemName stores the item text that way and the comparison
        // is exact.
        r.name = upper(leaf);
    }
    return r;
}

bool IsRunningItem(const RunningProgram& running, const NcProgramName& item) {
    if (!running.any) return false;
    // A name, when present, decides alone; numbers are compared only for a program that has no
    // name here.
    if (!running.name.empty()) return item.text == running.name;
    return item.number != 0 && item.number == running.number;
}

// ---- Keys and paths ----

std::string NcFolderItemKey(const std::string& listTag, const std::string& name) {
    // Joins with exactly one added slash at most, so the tags "3" and "3/" both give "3/SUB" for
    // the name "SUB".
    return endsWith(listTag, "/") ? listTag + name : listTag + "/" + name;
}

// Cuts at the first slash only: "3/USER/SUB/" gives "USER/SUB/". A key without a slash has an
// empty rest, which NcNodePath turns into "/".
std::string NcKeyRest(const std::string& key) {
    const std::size_t slash = key.find('/');
    return slash == std::string::npos ? std::string() : key.substr(slash + 1);
}

std::string NcNodePath(const std::string& key) { return "/" + NcKeyRest(key); }

std::string NcCncPathFromKey(const std::string& key) { return "//" + NcKeyRest(key); }

std::string FtpServerFolder(const std::string& key, const std::string& rootDir) {
    std::string root;
    // A plain "/" is kept as it is, and an empty rootDir also ends up as "/" through the last
    // branch.
    if (rootDir == "/") root = "/";
    else if (endsWith(rootDir, "/")) root = rootDir;
    else root = rootDir + "/";
    std::string path = root + NcKeyRest(key);
    // Drops the final slash except for the root itself: root "/pub" with key "3/nc/" gives
    // "/pub/nc", but "/" stays "/".
    if (path.size() > 1 && endsWith(path, "/")) path.pop_back();
    return path;
}

// ---- Chosen nodes ----

NcNodeChoice ClassifyNcNode(bool hasParent, const std::string& tag, const std::string& key, int32_t connKind,
                            const std::string& dataFolderName, const std::string& cncFamily) {
    // The order of the tests matters: a node without a parent is the root whatever its tag, and a
    // tag that is a number from 1 to 255 is a machine whatever the connection kind.
    if (!hasParent) return {NcNodeKind::Root, 0};
    int32_t m = 0;
    if (text::parseDecimal(tag, m) && m >= 1 && m <= 255) return {NcNodeKind::Machine, m};
    switch (connKind) {
    case 1: {
        // The slash is added when absent so that the data folder is recognised with or without it
        // in the key.
        const std::string rest = NcKeyRest(endsWith(key, "/") ? key : key + "/");
        if (rest == dataFolderName + "/") return {NcNodeKind::DataFolder, 0};
        // The path number is read from the first part of the rest: key "3/2/" gives 2, and a part
        // without leading digits gives 0.
        if (cncFamily != "KR64e") return {NcNodeKind::Path, leadingNumber(rest.substr(0, rest.find('/')))};
        return {NcNodeKind::NcMemFolder, 0};
    }
    case 2:
        return {NcNodeKind::FtpFolder, 0};
    default:
        return {NcNodeKind::None, 0};
    }
}

bool NcPasteOnNodeAllowed(bool hasParent, int32_t connKind, const std::string& cncFamily, const std::string& key) {
    if (!hasParent) return false;
    // Below the root, every connection kind but 1 accepts a paste; the family and folder tests
    // apply to kind 1 alone.
    if (connKind != 1) return true;
    if (cncFamily != "KR64e") return false;
    const std::string rest = NcKeyRest(key);
    // rfind with position 0 is a prefix test, so "3/MEMCARD/A/" is refused while "3/USER/MEMCARD/"
    // is accepted.
    return !rest.empty() && rest.rfind("MEMCARD/", 0) != 0 && rest.rfind("DATA_SV/", 0) != 0;
}

// ---- Columns ----

NcColumnSet NcListColumnSet(const NcColumnInputs& in, const TextFn& text) {
    NcColumnSet set;
    auto col = [&](int32_t n, double u, bool right = false) { set.columns.push_back({text(n), u, right}); };
    // Codes other than 0, 1 and 3 all take caption 236.
    const std::string unit = text(in.cncMemUnit == 0 ? 234 : in.cncMemUnit == 1 ? 235 : in.cncMemUnit == 3 ? 237 : 236);
    auto memorySize = [&] { set.columns.push_back({text(228) + "(" + unit + ")", 1.5, true}); };
    // The index goes unchecked into the arrange entries, so a new call must stay within their
    // size.
    auto show = [&](int index, int32_t caption) { set.arrange[static_cast<size_t>(index)] = {true, caption}; };
    const bool kr27e = in.cncFamily == "KR27e";

    // Connection kinds 2 and 3 are settled before the machine number is looked at, so they get
    // their columns even when connMcnNo is 0.
    if (in.connKind == 2) {
        set.kase = NcColumnCase::Ftp;
        col(223, 2.5);
        col(225, 1.5);
        // The unit is fixed to caption 235 here; cncMemUnit plays no part in this case.
        set.columns.push_back({text(228) + "(" + text(235) + ")", 1.5, true});
        col(229, 2.5);
        show(0, 69), show(2, 71), show(5, 74), show(6, 75);
    } else if (in.connKind == 3) {
        set.kase = NcColumnCase::DataFolder;
        col(223, 2.5);
        col(225, 2.75);
        std::string pathNo = text(631);
        // Drops the last byte of the caption, not a whole multibyte character. The test is needed
        // because pop_back on an empty string is undefined.
        if (!pathNo.empty()) pathNo.pop_back();
        set.columns.push_back({pathNo, 1.5, false});
        show(0, 69), show(2, 71), show(3, 672);
    } else if (in.connMcnNo == 0) {
        set.kase = NcColumnCase::NoConnection;
        show(0, 69);
        set.itemsEnabled = false;
    } else if (in.mcdTextArea) {
        // Set together with textArea in this branch and the last one; the three cases above leave
        // both at their defaults.
        set.setsTextArea = true;
        set.textArea = true;
        if (in.cncFamily == "KR64e") {
            set.kase = NcColumnCase::CardTextKR64e;
            col(223, 2.5);
            col(225, 1.5);
            memorySize();
            col(229, 2.5);
            show(0, 69), show(2, 71), show(5, 74), show(6, 75);
        } else if (in.cncFamily == "KR8eV") {
            set.kase = NcColumnCase::CardTextKR8eV;
            col(227, 2);
            memorySize();
            col(229, 2.5);
            show(0, 73), show(5, 74), show(6, 75);
        } else {
            set.kase = NcColumnCase::CardTextOther;
            col(227, 2);
            col(232, 1.5, true);
            // KR27e goes without column 229, and the matching arrange entry 6 must be left out by
            // the same condition below.
            if (!kr27e) col(229, 2.5);
            show(0, 73), show(5, 74);
            if (!kr27e) show(6, 75);
        }
    } else {
        set.setsTextArea = true;
        set.textArea = false;
        if (in.cncFamily == "KR64e") {
            set.kase = NcColumnCase::MemoryKR64e;
            col(223, 2);
            col(225, 1.5);
            col(231, 2.5);
            memorySize();
            col(229, 2.5);
            show(0, 69), show(2, 71), show(3, 76), show(5, 74), show(6, 75);
        } else if (in.cncFamily == "KR8eV") {
            set.kase = NcColumnCase::MemoryKR8eV;
            col(227, 2);
            col(231, 2.5);
            memorySize();
            col(229, 2.5);
            show(0, 73), show(3, 76), show(5, 74), show(6, 75);
        } else {
            set.kase = NcColumnCase::MemoryOther;
            col(227, 2);
            col(231, 2.5);
            col(232, 1.5, true);
            if (!kr27e) col(229, 2.5);
            show(0, 73), show(3, 76), show(5, 74);
            if (!kr27e) show(6, 75);
        }
    }
    return set;
}

// ---- The CNC status bar ----

NcStatusPanels NcStatusBarPanels(const NcStatusInputs& in, const TextFn& text) {
    NcStatusPanels out;
    const std::string nodePath = NcNodePath(in.ncCurrentKey);
    std::string label, source = in.sourceText, type, path;
    if (in.connKind == 2) {
        out.panel4Visible = true;
        label = text(in.sourceKind == 5 ? 136 : 135) + ":";
        type = in.sourceKind == 5 ? text(220) + in.protocol + " " : in.displayName + " ";
        type += "(" + text(in.ftpBinary ? 212 : 211) + ")";
        // One "/" between a root folder that ends in one and the node path.
        if (in.ftpRootDir == "/") path = nodePath;
        else if (endsWith(in.ftpRootDir, "/")) path = in.ftpRootDir.substr(0, in.ftpRootDir.size() - 1) + nodePath;
        else path = in.ftpRootDir + nodePath;
    } else {
        label = in.mcdTextArea ? text(703) : in.mcdBinArea ? text(709) : text(216);
        if (in.multiPathEnable && in.protocol != "RP" && !in.protocol.empty() && in.cncFamily != "KR64e") {
            std::string pathLabel = text(221);
            // Only the first "#" is replaced: a caption "Path#" with path 2 becomes "Path2". A
            // caption without one is appended unchanged.
            if (const std::size_t sharp = pathLabel.find('#'); sharp != std::string::npos)
                pathLabel.replace(sharp, 1, std::to_string(in.pathNo));
            source += " " + pathLabel;
        }
        if (in.ncDataMode) {
            // Strips the first and last character, so "/DATA/" gives "DATA". The length test keeps
            // size() - 2 from wrapping for a lone "/".
            path = nodePath.size() >= 2 ? nodePath.substr(1, nodePath.size() - 2) : std::string();
            out.panel4Visible = true;
        } else if (in.cncFamily != "KR64e") {
            out.panel4Visible = false;
        } else {
            // nodePath already starts with a slash, so the result has the "//" form of
            // NcCncPathFromKey.
            path = in.mcdTextArea ? std::string() : "/" + nodePath;
            out.panel4Visible = true;
        }
        type = in.displayName;
    }
    out.panel = {label, source + " ", type + " ", path};
    out.tooltip = path;
    // Without details only the first two panels keep their text; panel4Visible stays as decided
    // above.
    if (!in.details) {
        out.panel[2].clear();
        out.panel[3].clear();
        out.tooltip.clear();
    }
    return out;
}

// binary is the mode to show afterwards. The parenthesised captions must be built just as
// NcStatusBarPanels builds them, or nothing is found and the text comes back unchanged.
std::string NcSwapTransferType(const std::string& panel3, bool binary, const TextFn& text) {
    const std::string textForm = "(" + text(211) + ")";
    const std::string binForm = "(" + text(212) + ")";
    const std::string& from = binary ? textForm : binForm;
    const std::string& to = binary ? binForm : textForm;
    std::string out = panel3;
    // The search resumes behind the inserted text, so a replacement is never examined again and
    // the loop ends.
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
        out.replace(at, from.size(), to);
    return out;
}

}  // namespace qel::window
