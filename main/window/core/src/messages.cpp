/*
 * Builds the texts the window shows: status lines, error boxes and reasons for a lost FTP
 * connection. Wording comes from the caller's text function by number; the code here picks the
 * numbers and fills in the values. For the status line of code 11 it may also query the CNC
 * through the reader, and a failed query shortens the line instead of raising an error. The busy
 * table serves both the writing of a busy text and its later recognition.
 */
#include "window/messages.h"

#include "comm/commlib.h"
#include "foundation/errcode.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"

#include <map>

namespace qel::window {

namespace {

using foundation::StrUty_ReplaceSharp;

constexpr const char* kCR = "\r";
constexpr int32_t kTextListUnread = 753;

// The status codes whose texts say the program is busy ("Please wait a moment."), and their
// texts.
const std::map<int32_t, int32_t>& busyTexts() {
    // StatusSaysBusy walks this same table, so a code added here is also recognised as busy when a
    // box interrupts the command.
    static const std::map<int32_t, int32_t> texts = {
        {1, 311},  {2, 312},  {3, 313},  {4, 316},  {5, 315},  {6, 314},  {20, 321},
        {21, 322}, {22, 323}, {23, 324}, {24, 325}, {25, 326}, {26, 781}, {27, 782}};
    return texts;
}

// Works on its own copy of the text and hands that back, so calls can be nested in an expression.
std::string sharp(std::string text, const std::string& value) {
    StrUty_ReplaceSharp(text, value);
    return text;
}

std::string folderCount(const StatusInputs& in, const TextFn& text) {
    return sharp(text(318), std::to_string(in.ncItemCount));
}

// Code 11 on a number-addressed program memory: no folder count, the selected program and
// the memory use in programs and characters.
std::string numberMemoryText(const StatusInputs& in, const foundation::SessionState& state, const TextFn& text,
                             CncMemoryReader& reader) {
    // Stays empty, since this memory has no folder count: a failed read therefore gives an empty
    // line, and a full one starts with the two separating spaces.
    const std::string a;
    int32_t selected = 0, second = 0;
    if (!reader.ReadProgNumA(in.sourceNo, state.gPathNo, selected, second)) return a;
    const std::string b =
        sharp(text(319), comm::QelCommLib::QelCommLib_FormatProgNumber(in.oNumberDispType, selected));
    int32_t usedProgs = 0, freeProgs = 0, usedChars = 0, freeChars = 0;
    // If this second read fails, the program number already formatted is dropped as well, so the
    // line is never half filled.
    if (!reader.ReadProgInfo(in.sourceNo, state.gPathNo, usedProgs, freeProgs, usedChars, freeChars)) return a;
    const std::string c =
        foundation::StrUty_FillSharps(text(331), {std::to_string(usedProgs), std::to_string(usedChars),
                                                  std::to_string(freeProgs), std::to_string(freeChars)});
    return a + "  " + b + "  " + c;
}

// Unit 2 and any unknown unit share text 329.
int32_t memUnitText(int32_t unit) {
    switch (unit) {
    case 0: return 327;
    case 1: return 328;
    case 3: return 330;
    default: return 329;
    }
}

// Code 11 on a folder-structured memory: the folder count, the selected program and the
// drive's use.
std::string folderMemoryText(const StatusInputs& in, const foundation::SessionState& state, const TextFn& text,
                             CncMemoryReader& reader) {
    // Needs no query to the CNC, so it is what remains on the line when any read below fails.
    const std::string a = folderCount(in, text);
    std::string programPath;
    if (!reader.ReadProgNumB(in.sourceNo, state.gPathNo, programPath)) return a;
    const std::string p = foundation::modNcProg_MemCardToAreaPath(state, programPath);
    std::string b = text(319);
    std::string drive;
    if (state.gCncFamily == "KR64e") {
        StrUty_ReplaceSharp(b, p);
        // The drive is the second part of the CNC-side key ("1/CNC_MEM/..." gives CNC_MEM).
        const std::string& key = state.gNcCurrentKey;
        const auto first = key.find('/');
        // A key without a slash leaves the drive empty, and the memory part is then left out
        // below.
        if (first != std::string::npos) {
            // In "1/CNC_MEM/A/" the slashes are at 1 and 9, so 7 characters from position 2 are
            // taken; without a second slash the rest of the key is.
            const auto second = key.find('/', first + 1);
            drive = key.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        }
    } else {
        // The slash is added so that the parent compares equal to a default folder path ending in
        // one.
        const std::string parent = foundation::modNcProg_GetParentPath(p, "/") + "/";
        const bool inDefault = parent == foundation::modNcProg_GetDefaultNcFolder(state.gCncType, state.gPathNo);
        // A program in the default folder is shown by its name alone, any other with its full
        // path.
        StrUty_ReplaceSharp(b, inDefault ? foundation::modNcProg_GetLeafName(p, "/") : p);
        drive = foundation::modNcProg_GetCncMemDrive(state.gCncType);
    }
    std::string c = text(memUnitText(in.cncMemUnit));
    // Checked before the drive is read: without a drive, or in the text area, there is nothing to
    // ask, and the count and program are still shown.
    if (drive.empty() || foundation::modNcProg_IsMcdTextArea(state)) {
        c.clear();
    } else {
        int32_t w = 0, x = 0, y = 0, z = 0;
        if (!reader.ReadDriveInfo(in.sourceNo, drive, in.cncMemUnit, w, x, y, z)) return a;
        // The texts take y and w as read, then what is left of z and x: w=3, x=10, y=2, z=8 fills
        // in 2, 3, 6 and 7.
        c = foundation::StrUty_FillSharps(
            c, {std::to_string(y), std::to_string(w), std::to_string(z - y), std::to_string(x - w)});
    }
    return a + "  " + b + "  " + c;
}

}  // namespace

std::string StatusMessageText(int32_t code, const StatusInputs& in, const foundation::SessionState& state,
                              const TextFn& text, CncMemoryReader* reader) {
    // Busy codes are settled first and need neither the inputs nor the reader.
    if (auto it = busyTexts().find(code); it != busyTexts().end()) return text(it->second);
    switch (code) {
    case 10:
        return foundation::StrUty_FillSharps(
            text(317), {std::to_string(in.pcPageFileCount), std::to_string(in.pcFileCount)});
    case 12:
    case 11:
        // An empty list of a folder that could not be read is no empty folder.
        if (in.ncListUnread) return text(kTextListUnread);
        // Code 12 stops at the folder count even where a reader is present; code 11 goes on to the
        // CNC only for connection kind 1.
        if (code == 12 || state.gConnKind != 1 || !reader) return folderCount(in, text);
        // Only these two families have folders in their memory; every other one is addressed by
        // program number.
        if (state.gCncFamily != "KR64e" && state.gCncFamily != "KR8eV")
            return numberMemoryText(in, state, text, *reader);
        return folderMemoryText(in, state, text, *reader);
    default:
        return {};
    }
}

bool StatusSaysBusy(const std::string& line, const TextFn& text) {
    // Without this an empty status line would count as busy if one of the texts were empty.
    if (line.empty()) return false;
    for (const auto& [code, number] : busyTexts())
        if (line == text(number)) return true;
    return false;
}

ErrorBox ErrorMessageBox(int32_t code, int32_t errNo, const std::string& item, const TextFn& text,
                         const TextFn& describe) {
    ErrorBox box;
    box.flags = foundation::kPromptWarning;
    const std::string cr2 = std::string(kCR) + kCR;
    // The title used unless a case below sets its own.
    int32_t title = 447;
    std::string body;
    // Called only by the cases that show a system description, so errNo plays no part in the other
    // listed codes; without a describe function the description is empty.
    auto desc = [&] { return describe ? describe(errNo) : std::string(); };
    switch (code) {
    case 8193: body = text(457) + cr2 + text(469) + item; break;
    case 8194: body = text(459); break;
    case 8195: body = text(460) + cr2 + text(470) + item; break;
    case 8196: title = 450; body = text(461) + cr2 + text(449) + item; break;
    case 8197: title = 451; body = text(462) + cr2 + text(449) + item; break;
    case 8198: title = 452; body = text(462) + cr2 + text(449) + item; break;
    case 8199: title = 453; body = text(458) + cr2 + text(471) + item; break;
    case 8200: title = 453; body = desc() + cr2 + text(471) + item; break;
    case 8201: title = 454; body = text(464) + cr2 + text(471) + item; break;
    case 8202: title = 455; body = text(464) + cr2 + text(471) + item; break;
    case 8203: body = desc() + cr2 + text(471) + item; break;
    case 8204: {
        title = 456;
        // The item carries two names here: "A|B" fills A into the first line and B into the
        // second. Without a bar the whole item is the first name and the second stays empty.
        const auto bar = item.find('|');
        const std::string first = bar == std::string::npos ? item : item.substr(0, bar);
        const std::string second = bar == std::string::npos ? std::string() : item.substr(bar + 1);
        body = text(463) + cr2 + text(449) + first + cr2 + text(472) + second;
        break;
    }
    case 8205: body = text(465) + cr2 + desc() + cr2 + text(473) + item; break;
    case 8206: body = text(466) + cr2 + desc() + cr2 + text(473) + item; break;
    case 8207: body = text(467) + cr2 + desc() + cr2 + text(473) + item; break;
    case 8208: body = text(468) + cr2 + desc() + cr2 + text(473) + item; break;
    case 8209: body = text(474) + cr2 + item; break;
    case 8210: body = text(475) + kCR + "McnNo=" + item; break;
    case 8448: body = text(536) + cr2 + text(539) + item; break;
    case 8449: body = text(537) + cr2 + text(540) + item; break;
    case 8450: title = 535; body = text(538); break;
    // An unlisted code still gets a box, with errNo in hexadecimal as the only detail.
    default: body = text(541) + cr2 + text(448) + foundation::ErrCode_HexText(errNo); break;
    }
    // Added to the warning flag, not put in its place; the other codes keep the warning flag
    // alone.
    if (code == 8200 || code == 8204) box.flags |= 5;  // Retry and Cancel
    box.title = text(title);
    box.text = body;
    return box;
}

// Zero means there is no text for the kind; FtpLossReason then falls back on the reason recorded
// with the loss.
int32_t FtpFailureTextNumber(ftp::FtpFailure::Kind kind) {
    switch (kind) {
    case ftp::FtpFailure::None: break;
    case ftp::FtpFailure::Refused: return 760;
    case ftp::FtpFailure::Unreachable: return 761;
    case ftp::FtpFailure::NoConnection: return 762;
    case ftp::FtpFailure::NotResolved: return 763;
    case ftp::FtpFailure::ConnectTimeout: return 764;
    case ftp::FtpFailure::ReplyTimeout: return 765;
    case ftp::FtpFailure::Stalled: return 766;
    case ftp::FtpFailure::ListingTimeout: return 767;
    case ftp::FtpFailure::Closed: return 768;
    case ftp::FtpFailure::LoginRefused: return 769;
    case ftp::FtpFailure::OutOfStep: return 804;
    }
    return 0;
}

std::string FtpLossReason(const ftp::FtpGate::Loss& loss, const TextFn& text) {
    const int32_t n = FtpFailureTextNumber(loss.failure.kind);
    if (n == 0) return loss.reason;
    // The server's own words, taken as they are, where its replies fell out of step.
    if (loss.failure.kind == ftp::FtpFailure::OutOfStep)
        return foundation::StrUty_FillSharps(text(n), {loss.failure.replies});
    // The seconds go in wherever the text has a "#"; a text without one stays as it is.
    return foundation::StrUty_ReplaceAll(text(n), "#", std::to_string(loss.failure.seconds));
}

}  // namespace qel::window
