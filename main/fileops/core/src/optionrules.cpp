/*
 * Holds the rules behind the option dialog without touching a control: values are copied out of
 * the session, the entered texts are checked, and the accepted values are copied back.
 * CheckOptions yields 0 or an error code, which OptionErrorText turns into a message through a
 * lookup the caller supplies. The page limits in the check, the message, the caption and the key
 * filter come from the same two constants, so they cannot drift apart.
 */
#include "fileops/optionrules.h"

#include "foundation/struty.h"

#include <cmath>
#include <cstdlib>

namespace qel::fileops {

// Three fields have other names in the session: gSamePathFolder is gSameFolderForPaths there,
// gListSetupMachinesOnly is gShowCommMachinesOnly, and gClickStartsComm is gConnectOnSelect.
OptionValues OptionValuesOf(const foundation::SessionState& s) {
    OptionValues v;
    v.gRefreshBeforeSort = s.gRefreshBeforeSort;
    v.gNoMsgPageMove = s.gNoMsgPageMove;
    v.gMaxFileOnePage = s.gMaxFileOnePage;
    v.gUpperFileListDblClick = s.gUpperFileListDblClick;
    v.gSpecifyViewer = s.gSpecifyViewer;
    v.gViewerCommand = s.gViewerCommand;
    v.gSpecifyEditor = s.gSpecifyEditor;
    v.gEditorCommand = s.gEditorCommand;
    v.gNcDispSpeed = s.gNcDispSpeed;
    v.gFtpDispSpeed = s.gFtpDispSpeed;
    v.gFtpTransferType = s.gFtpTransferType;
    v.gMultiPathEnable = s.gMultiPathEnable;
    v.gSamePathFolder = s.gSameFolderForPaths;
    v.gListSetupMachinesOnly = s.gShowCommMachinesOnly;
    v.gClickStartsComm = s.gConnectOnSelect;
    v.gLowerFileListDblClick = s.gLowerFileListDblClick;
    return v;
}

// Mirror of OptionValuesOf; a new option has to be added to both or it is lost on the way. Nothing
// is checked here, so CheckOptions belongs before it.
void StoreOptionValues(const OptionValues& v, foundation::SessionState& s) {
    s.gRefreshBeforeSort = v.gRefreshBeforeSort;
    s.gNoMsgPageMove = v.gNoMsgPageMove;
    s.gMaxFileOnePage = v.gMaxFileOnePage;
    s.gUpperFileListDblClick = v.gUpperFileListDblClick;
    s.gSpecifyViewer = v.gSpecifyViewer;
    s.gViewerCommand = v.gViewerCommand;
    s.gSpecifyEditor = v.gSpecifyEditor;
    s.gEditorCommand = v.gEditorCommand;
    s.gNcDispSpeed = v.gNcDispSpeed;
    s.gFtpDispSpeed = v.gFtpDispSpeed;
    s.gFtpTransferType = v.gFtpTransferType;
    s.gMultiPathEnable = v.gMultiPathEnable;
    s.gSameFolderForPaths = v.gSamePathFolder;
    s.gShowCommMachinesOnly = v.gListSetupMachinesOnly;
    s.gConnectOnSelect = v.gClickStartsComm;
    s.gLowerFileListDblClick = v.gLowerFileListDblClick;
}

// Reads the leading number and ignores what follows it: " 12abc" gives 12, and "1e3" gives 1
// because exponents are not collected. Text without a digit gives 0.
int32_t ReadPageCount(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    std::string num;
    if (text[i] == '+' || text[i] == '-') num += text[i++];
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        num += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        num += text[i++];
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            num += text[i++];
            digits = true;
        }
    }
    if (!digits) return 0;
    // Halves go to the even neighbour in the default rounding mode: 12.5 gives 12, 13.5 gives 14.
    const double value = std::nearbyint(std::strtod(num.c_str(), nullptr));
    // Clamped before the cast, since converting a double outside the int32_t range is undefined.
    if (value > 1e9) return 1000000000;
    if (value < -1e9) return -1000000000;
    return static_cast<int32_t>(value);
}

bool FilterNumberKey(int32_t keyCode, std::size_t boxLength) {
    const auto key = static_cast<int16_t>(keyCode);
    // A code that does not fit 16 bits is refused; otherwise 65585 would be cut down to 49 and
    // pass as the key "1".
    if (keyCode != key) return false;
    if (foundation::StrUty_IsEditKey(key)) return true;
    // As many digits as the upper bound has.
    return foundation::StrUty_IsDigitKey(key) && boxLength < std::to_string(kPageSizeMax).size();
}

// Strips spaces only; tabs stay. A text of nothing but spaces becomes empty.
std::string TrimBlanks(const std::string& text) {
    const std::size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// Reports the first failure only, in the order page size, viewer, editor. A command may be blank
// as long as its "specify" flag is off.
int32_t CheckOptions(const OptionInput& in) {
    const int32_t n = ReadPageCount(in.pageText);
    if (n < kPageSizeMin || n > kPageSizeMax) return kErrPageSize;
    if (in.specifyViewer && TrimBlanks(in.viewerCommand).empty()) return kErrViewerCommand;
    if (in.specifyEditor && TrimBlanks(in.editorCommand).empty()) return kErrEditorCommand;
    return 0;
}

std::string OptionErrorText(int32_t error, const std::function<std::string(int32_t)>& text) {
    switch (error) {
    case kErrPageSize:
        return foundation::StrUty_FillSharps(
            text(529), {std::to_string(kPageSizeMin), std::to_string(kPageSizeMax)});
    case kErrViewerCommand: return text(530);
    case kErrEditorCommand: return text(531);
    default: return {};
    }
}

std::string PageSizeCaption(const std::function<std::string(int32_t)>& text) {
    return foundation::StrUty_FillSharps(text(188),
                                         {std::to_string(kPageSizeMin), std::to_string(kPageSizeMax)});
}

// Uses the lightest quoting that works: a path without blanks or quotes is returned as it is, and
// one kind of quote is wrapped in the other.
std::string QuoteProgramPath(const std::string& path) {
    if (path.find_first_of(" \t\"'") == std::string::npos) return path;
    if (path.find('"') == std::string::npos) return "\"" + path + "\"";
    if (path.find('\'') == std::string::npos) return "'" + path + "'";
    // Both kinds: double-quoted runs, each double quote inside single quotes; the splitter
    // joins adjacent quoted runs into one word.
    std::string out;
    // Example: a'b"c is collected as a'b, flushed as "a'b", followed by '"' for the double quote,
    // and ends with "c".
    std::string run;
    auto flush = [&] {
        if (!run.empty()) out += "\"" + run + "\"";
        run.clear();
    };
    for (char c : path) {
        if (c == '"') {
            flush();
            out += "'\"'";
        } else {
            run += c;
        }
    }
    // Writes the part after the last double quote, which no further quote would flush.
    flush();
    return out;
}

}  // namespace qel::fileops
