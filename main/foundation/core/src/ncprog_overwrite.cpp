// Overwrite confirmation: notice or question, the new item's size and time, the dialog.
#include "foundation/ncoverwrite.h"

#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/scruty.h"

#include <charconv>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <sys/stat.h>

namespace qel::foundation {
namespace {

// Resource numbers for Resource2_GetResString, which fetches the texts for the language in use.
constexpr int32_t kTextFailedToGet = 421;
constexpr int32_t kTextCardTextArea = 703;
constexpr std::size_t kCardAreaPrefixLength = 10;  // "//CF_TEXT/"

struct SizeAndDate {
    std::string size;
    std::string date;
};

// The same text fills both fields, so the dialog shows the failure where the size and the date
// would stand.
SizeAndDate failed(MainContext& ctx) {
    std::string t = Resource2_GetResString(ctx, kTextFailedToGet);
    return {t, t};
}

// The width is a minimum: 7 with width 2 gives "07", while 2024 with width 2 keeps all four
// digits.
std::string zeroPad(int value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. The weekday
// and day of the year stay 0, because nothing here normalises the result.
std::tm toTm(const ScrDate& d) {
    std::tm t{};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_hour = d.hour;
    t.tm_min = d.minute;
    t.tm_sec = d.second;
    // A negative value means it is unknown whether daylight saving time applies.
    t.tm_isdst = -1;
    return t;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A calendar date and time that exists (the CNC's fields are not trusted blindly).
bool isValidDate(const ScrDate& d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it is used as an index into days below.
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    // February gets its extra day here: 29 is accepted for 2024 and refused for 2023.
    int max = days[d.month - 1] + (d.month == 2 && isLeap(d.year) ? 1 : 0);
    return d.day <= max && d.hour >= 0 && d.hour < 24 && d.minute >= 0 && d.minute < 60 && d.second >= 0 &&
           d.second < 60;
}

// stat follows links, so a link shows the size and time of its target. What is not a regular file
// shows size 0 but still has a date.
SizeAndDate lookupPc(MainContext& ctx, const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return failed(ctx);
    int64_t size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return {std::to_string(size), localeDateTimeText(ScrUty_FileTimeToDate(static_cast<int64_t>(st.st_mtime)))};
}

// A missing client and a failed query both end in the failure text; unlike a missing comm object
// in the other lookups, neither throws.
SizeAndDate lookupFtp(NcProgEnv& env, const std::string& path) {
    const std::string& family = env.state.gCncFamily;
    const bool exactCase = family == "KR64e" || family == "KR8eV";
    FtpClientServices::FileInfo info;
    if (!env.ftp || !env.ftp->getFileInfo2(path, info, exactCase)) return failed(env.ctx);
    return {std::to_string(info.size), localeDateTimeText(info.lastWriteTime)};
}

// Looks the program up by the number in its name. A name without a number is answered before the
// connection is needed, so it gives the failure text even when env.comm is null.
SizeAndDate lookupProgram(NcProgEnv& env, const std::string& path) {
    int32_t number = 0;
    // A name whose tail is no number cannot be in the program directory.
    if (!parseProgramNumber(path, number)) return failed(env.ctx);
    if (!env.comm) throw makeRtError(kErrObjectNotSet);
    ProgDirEntry entry;
    if (env.comm->GetProgDirEntryA(env.state.gCommMcnNo, env.state.gCommPathNo, 2, number, entry) <= 0)
        return failed(env.ctx);
    // The date stays empty until a usable one is found, so an entry with a bad or missing date
    // still shows its length.
    SizeAndDate out{std::to_string(entry.length), {}};
    // A zero year, month or day counts as no date. The entry's time is used to the minute, so the
    // seconds are set to 0.
    if (env.state.gCncFamily != "KR27e" && entry.year != 0 && entry.month != 0 && entry.day != 0) {
        ScrDate d{entry.year, entry.month, entry.day, entry.hour, entry.minute, 0};
        if (isValidDate(d)) out.date = localeDateTimeText(d);
    }
    return out;
}

SizeAndDate lookupCard(NcProgEnv& env, const std::string& path) {
    if (!env.comm) throw makeRtError(kErrObjectNotSet);
    // Cuts the area prefix: "//CF_TEXT/A.TXT" becomes "A.TXT". A path of ten characters or fewer
    // gives an empty name.
    std::string name = path.size() > kCardAreaPrefixLength ? path.substr(kCardAreaPrefixLength) : std::string();
    int16_t index = modNcProg_FindMcdFileIndex(*env.comm, name);
    // A name missing from the card's table has no size or date to show.
    if (index < 0) return failed(env.ctx);
    const McdFileInfo& f = env.comm->gMcdFileTable()[static_cast<std::size_t>(index)];
    // A fixed form independent of the locale and without seconds, such as "2024/03/07 09:05".
    return {std::to_string(f.Size), zeroPad(f.Year, 4) + "/" + zeroPad(f.Month, 2) + "/" + zeroPad(f.Day, 2) +
                                        " " + zeroPad(f.Hour, 2) + ":" + zeroPad(f.Minute, 2)};
}

// May change the caller's path: for KR8eV the default folder is put in front and stays there after
// the return. Passing the same string in again would add the folder a second time.
SizeAndDate lookupFolderMemory(NcProgEnv& env, int32_t place, std::string& path, bool cardRules) {
    SessionState& st = env.state;
    // This comes first so that a card path reaches lookupCard with its prefix intact and without a
    // default folder in front.
    if (cardRules && modNcProg_IsMcdTextArea(st)) return lookupCard(env, path);
    bool findFolder = false;
    if (st.gCncFamily == "KR8eV")
        path = modNcProg_GetDefaultNcFolder(st.gCncType, st.gCommPathNo) + path;
    else
        findFolder = place == kPlaceFolderMemoryFolder;
    if (!env.comm) throw makeRtError(kErrObjectNotSet);
    clsDirB entry;
    if (env.comm->GetFileInfoB(st.gCommMcnNo, st.gCommPathNo, st.gDirBSizeUnit, 1, findFolder, path, entry) <= 0)
        return failed(env.ctx);
    // An entry of another kind was found but has nothing to show, so both fields stay empty
    // instead of carrying the failure text.
    if (entry.nDataKind != 1) return {};
    return {std::to_string(entry.lSize), zeroPad(entry.nYear, 4) + "/" + zeroPad(entry.nMonth, 2) + "/" +
                                             zeroPad(entry.nDay, 2) + " " + zeroPad(entry.nHour, 2) + ":" +
                                             zeroPad(entry.nMinute, 2) + ":" + zeroPad(entry.nSecond, 2)};
}

// Chooses the source by place. Empty fields mean that no lookup applies, the failure text means
// that one was tried. Only the folder memory branch can change path.
SizeAndDate lookup(NcProgEnv& env, int32_t place, std::string& path, const std::string& protocol,
                   bool cardRules) {
    switch (place) {
    case kPlacePc: return lookupPc(env.ctx, path);
    case kPlaceFtp: return lookupFtp(env, path);
    case kPlaceCncProgram:
    case kPlaceFolderMemoryFile:
    case kPlaceFolderMemoryFolder: {
        // The CNC is queried over Ethernet only; with another protocol the question is still
        // asked, with size and date blank.
        if (protocol != kProtocolEthernet) return {};
        const std::string& family = env.state.gCncFamily;
        if (family == "KR64e" || family == "KR8eV") return lookupFolderMemory(env, place, path, cardRules);
        return lookupProgram(env, path);
    }
    default: return {};
    }
}

// The Asking object lives until show has returned or thrown, so the prompt's watchers hear both
// the start and the end of the question.
int32_t ask(NcProgEnv& env) {
    if (!env.overwriteDialog) throw makeRtError(kErrObjectNotSet);
    // A question of its own, but the user is asked as by a box.
    const PromptService::Asking asking(env.ctx.prompt);
    return env.overwriteDialog->show(env.state.overwrite);
}

// The inputs live in the session state and outlast a call, so the fields are cleared lest the
// previous item's name, size and date remain.
void setNotice(OverwriteInputs& in) {
    in.gMsgMode = 1;
    in.gMsgSrcFile.clear();
    in.gMsgSrcSize.clear();
    in.gMsgSrcDate.clear();
}

}  // namespace

// In the classic form, 7 March 2024 at 09:05 reads "03/07/24 09:05:00".
std::string localeDateTimeText(const std::tm& local) {
    std::ostringstream os;
    try {
        os.imbue(std::locale(""));
    } catch (const std::exception&) {
        // An unknown locale name in the environment: the classic form.
    }
    // put_time takes its format from the stream's locale, so imbue has to come before it.
    os << std::put_time(&local, "%x %X");
    return os.str();
}

std::string localeDateTimeText(const ScrDate& local) { return localeDateTimeText(toTm(local)); }

// Skips the first character without checking it and reads the rest as decimal: "O0012" gives 12.
// On false, number keeps its old value.
bool parseProgramNumber(const std::string& name, int32_t& number) {
    if (name.size() < 2) return false;
    const char* b = name.data() + 1;
    const char* e = name.data() + name.size();
    // from_chars would accept a leading minus sign; this loop refuses it.
    for (const char* p = b; p != e; ++p)
        if (*p < '0' || *p > '9') return false;
    int32_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    // Digits alone are not enough: "O3000000000" does not fit into 32 bits and is refused here.
    if (ec != std::errc() || p != e) return false;
    number = v;
    return true;
}

// Shows the notice for operation kinds 2 and 5 and for hidden, system or folder items, otherwise
// the question with size and date. It returns the dialog's answer, and path may come back changed
// by the lookup.
int32_t modNcProg_ConfirmOverwrite(NcProgEnv& env, int32_t opKind, int32_t place, int32_t attributes,
                                   std::string& path, const std::string& protocol) {
    OverwriteInputs& in = env.state.overwrite;
    if (opKind == 5 || opKind == 2 || (attributes & (kAttrHidden | kAttrSystem | kAttrFolder)) != 0) {
        setNotice(in);
        return ask(env);
    }
    in.gMsgMode = 0;
    // Copied before the lookup, which may put a folder in front of path; the dialog shows the name
    // as it was passed in.
    in.gMsgSrcFile = path;
    SizeAndDate found = lookup(env, place, path, protocol, false);
    in.gMsgSrcSize = found.size;
    in.gMsgSrcDate = found.date;
    return ask(env);
}

// Differs from modNcProg_ConfirmOverwrite in two ways: in folder memory a folder may be confirmed
// against a folder, and the card text area has its own name and lookup.
int32_t modNcProg_ConfirmOverwrite2(NcProgEnv& env, int32_t opKind, int32_t place, int32_t attributes,
                                    std::string& path, const std::string& protocol) {
    OverwriteInputs& in = env.state.overwrite;
    bool notice = false;
    if (opKind == 5 || opKind == 2) {
        notice = true;
    } else if (place == kPlaceFolderMemoryFile || place == kPlaceFolderMemoryFolder) {
        // A folder replaces only a folder, a file only a file.
        if (attributes & (kAttrHidden | kAttrSystem))
            notice = true;
        else if (attributes & kAttrFolder)
            notice = place != kPlaceFolderMemoryFolder;
        else
            notice = place != kPlaceFolderMemoryFile;
    } else {
        // Outside folder memory a folder always leads to the notice.
        notice = (attributes & (kAttrHidden | kAttrSystem | kAttrFolder)) != 0;
    }
    if (notice) {
        setNotice(in);
        return ask(env);
    }
    in.gMsgMode = 0;
    // Only the displayed name loses the prefix. path keeps it, because lookupCard cuts the same
    // ten characters itself.
    if (modNcProg_IsMcdTextArea(env.state) && place != kPlacePc)
        in.gMsgSrcFile = Resource2_GetResString(env.ctx, kTextCardTextArea) +
                         (path.size() > kCardAreaPrefixLength ? path.substr(kCardAreaPrefixLength) : std::string());
    else
        in.gMsgSrcFile = path;
    SizeAndDate found = lookup(env, place, path, protocol, true);
    in.gMsgSrcSize = found.size;
    in.gMsgSrcDate = found.date;
    return ask(env);
}

}  // namespace qel::foundation
