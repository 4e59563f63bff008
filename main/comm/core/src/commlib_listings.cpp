// Directory listings: the paged program directory of number-addressed memory, the paged
// folder listing and search of folder memory, and the memory card's listing.
#include "comm/commlib.h"

#include "commlib_internal.h"

#include "foundation/ncprog.h"
#include "platform/textutil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace qel::comm {

using foundation::clsDirB;
using foundation::RtError;

namespace {

// One page of either program directory. The same number is the room offered to the library, the
// size of the page arrays and the test for the last page, so a reply with fewer entries ends the
// listing.
constexpr int16_t kPageEntries = 50;
constexpr int32_t kCardPageEntries = 100;
// Positions of the card table are 16-bit: a card that keeps answering full pages ends here.
constexpr int32_t kCardPages = (std::numeric_limits<int16_t>::max() + 1) / kCardPageEntries;
constexpr const char* kCardProgramFile = "VARDAPRG.BIN";
// The error kind of a failure the CNC library reported, and the CNC's "no data".
constexpr int16_t kErrKindCncLibrary = 1;
constexpr int32_t kCncNoData = 5;


// The array's length is deduced from its type, so a field that fills its whole array without a
// closing NUL is still read within bounds. A plain char pointer does not fit this template.
template <std::size_t N>
std::string field(const char (&f)[N]) {
    return text::fromField(f, N);
}

clsDirA toDirA(const DirAEntry& e) {
    clsDirA d;
    d.lNumber = e.Number;
    d.lLength = e.Length;
    d.lPage = e.Page;
    d.sComment = field(e.Comment);
    d.MdateYear = e.Mdate[0];
    d.MdateMonth = e.Mdate[1];
    d.MdateDay = e.Mdate[2];
    d.MdateHour = e.Mdate[3];
    d.MdateMinute = e.Mdate[4];
    return d;
}

// Turns one folder entry into the record handed to callers. Date, size and comment are taken for
// DataKind 1 alone; other entries keep the defaults of clsDirB there. lSize stays in the unit the
// request asked for and is not converted to bytes here.
clsDirB toDirB(const DirBEntry& e) {
    clsDirB d;
    d.nDataKind = e.DataKind;
    if (e.DataKind == 1) {
        d.nYear = e.Year;
        d.nMonth = e.Month;
        d.nDay = e.Day;
        d.nHour = e.Hour;
        d.nMinute = e.Minute;
        d.nSecond = e.Second;
        d.lSize = e.Size;
        d.sComment = "(" + field(e.Comment) + ")";
        d.sOTime = field(e.OTime);
    }
    d.lAttr = e.Attr;
    d.sName = field(e.Name);
    return d;
}

// A listed size in bytes by the size kind (pages and unknown kinds: 0).
int32_t sizeInBytes(int32_t size, int32_t sizeKind) {
    // Worked out in 64 bits and then clamped, since large sizes overflow 32 bits: size 3 of kind 2
    // gives 3072, while size 3000 of kind 3 gives 3145728000 and is held at 2147483647.
    int64_t factor = sizeKind == 1 ? 1 : sizeKind == 2 ? 1024 : sizeKind == 3 ? 1048576 : 0;
    int64_t bytes = static_cast<int64_t>(size) * factor;
    return static_cast<int32_t>(std::clamp<int64_t>(bytes, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The request of a folder page: the folder with its NUL, then blanks.
DirBRequest folderRequest(const std::string& folder, int32_t sizeKind, int32_t dirType) {
    DirBRequest req;
    std::memset(req.Path, ' ', sizeof req.Path);
    // Cut to one byte less than the field, so that the NUL written at index n still falls inside
    // Path. A longer folder text is shortened, not refused.
    const std::size_t n = text::utf8CutLength(folder, sizeof req.Path - 1);
    std::memcpy(req.Path, folder.data(), n);
    req.Path[n] = '\0';
    // Position of the first entry wanted. walkFolder moves it on by the entries received and
    // leaves the rest of the request as it is.
    req.ReqNum = 0;
    req.SizeKind = toInt16(sizeKind);
    req.ListType = toInt16(dirType);
    req.Reserved = 0;
    return req;
}

}  // namespace

// Reads the folder's counts, then its entries page by page, handing each to visit until it
// returns true. 0 (also for an empty folder), -1 when the counts failed, -2 when a page did
// or was not asked for (goesOut false before it). onCounts sees the file count before the
// first page.
static int32_t walkFolder(TransferLibrary& lib, const CncConnInfo& conn, const std::string& folder,
                          int32_t sizeKind, int32_t dirType, int32_t onumDigits,
                          const std::function<bool()>& goesOut,
                          const std::function<void(int16_t)>& onCounts,
                          const std::function<bool(const DirBEntry&)>& visit) {
    DirBCounts counts{};
    if (lib.DirectoryInfoB(conn, folder.c_str(), &counts) == 0) return -1;
    // Folders and files are counted together because the pages carry both kinds mixed.
    int32_t remaining = static_cast<int32_t>(counts.FolderCount) + counts.FileCount;
    if (remaining < 1) return 0;
    if (onCounts) onCounts(counts.FileCount);
    DirBRequest req = folderRequest(folder, sizeKind, dirType);
    const int32_t options = onumDigits == 8 ? 1 : 0;
    std::array<DirBEntry, kPageEntries> page{};
    for (;;) {
        // Goes in as the room in page and comes back as the entries delivered, so it must be set
        // again before each call.
        int16_t count = kPageEntries;
        if (!goesOut() || lib.DirectoryB(conn, &count, &req, options, page.data()) == 0) return -2;
        // The reply's count becomes the loop bound over page; clamping it keeps a wrong count from
        // reading outside the 50 entries.
        count = std::clamp<int16_t>(count, 0, kPageEntries);
        if (count == 0) return 0;
        for (int16_t i = 0; i < count; ++i)
            if (visit(page[i])) return 0;
        remaining -= count;
        // Either sign ends the walk. With 120 entries the pages bring 50, 50 and 20, and remaining
        // goes 70, 20, 0. With exactly 100 it reaches 0 after the second page, which spares a call
        // for an empty third one.
        if (remaining < 1 || count < kPageEntries) return 0;
        req.ReqNum = static_cast<int16_t>(req.ReqNum + count);
    }
}

// ---- number-addressed program directory -------------------------------------------------

bool QelCommLib::mDirectoryA(const clsLanlinkParam& conn, int16_t pathNo, int16_t dirType, std::vector<clsDirA>& col,
                             int32_t progNo) {
    const std::string logName = "mDirectoryA(" + num(pathNo) + "," + num(dirType) + "," + num(progNo) + ")";
    // A full page ending at the largest program number of the machine is the last one.
    const bool eightDigits = conn.OnumDigits == 8;
    // The result is true for a failure or a stop and false for a finished listing or a program
    // found. After true, col may hold the entries of earlier pages, so the caller must not take it
    // for a whole directory.
    try {
        std::array<DirAEntry, kPageEntries> page{};
        int32_t top = 1;
        for (;;) {
            int16_t count = kPageEntries;
            // The library gets the address of a copy, so top still holds the number asked for when
            // the page is checked for moving forward.
            int32_t first = top;
            if (lib_.DirectoryA(connection(conn, pathNo), dirType, &first, &count, page.data()) == 0) {
                const std::string message = fetchErrInfo();
                writeLog(0, logName + " (-1)\r\n" + message);
                return true;
            }
            count = std::clamp<int16_t>(count, 0, kPageEntries);
            for (int16_t i = 0; i < count; ++i) {
                // Any progNo up to 1 collects the whole directory, 1 included;
                // QelComm_AllFileDirectoryA then picks program 1 out itself. A larger number ends
                // the paging at its first match.
                if (progNo <= 1) {
                    col.push_back(toDirA(page[i]));
                } else if (page[i].Number == progNo) {
                    col.push_back(toDirA(page[i]));
                    return false;
                }
            }
            if (count < kPageEntries) return false;
            // Only a full page gets here, so the last slot of the array holds a delivered entry.
            const int32_t last = page[kPageEntries - 1].Number;
            if ((!eightDigits && last == 9999) || last >= 99999999) return false;
            // A page that does not move forward would be read again without end.
            if (last < top) return false;
            // The program ends: no further page, nothing reported.
            if (!callGoesOut()) return true;
            // A page that ends at 1234 makes the next one start from 1235. The checks above have
            // already returned for 99999999 and more, so the addition cannot overflow.
            top = last + 1;
        }
    } catch (const std::exception& e) {
        writeLog(0, logName + " UnknownError\r\n" + asRtError(e).description);
        return true;
    }
}

// Returns how many programs were delivered, 0 when there is none, or a negative status: -1 when
// the directory could not be read to its end, -98 when the machine's connection parameters were
// not obtained, -99 for an exception. The negative ones are reported here.
int32_t QelCommLib::QelComm_AllFileDirectoryA(int32_t mcnNo, int32_t pathNo, int32_t dirType,
                                              std::vector<clsDirA>& programs, std::optional<int32_t> progNo) {
    CallScope scope(*this);
    const int32_t wanted = progNo.value_or(-1);
    const std::string logName = "QelComm_AllFileDirectoryA(" + num(mcnNo) + "," + num(pathNo) + "," + num(dirType) +
                                "," + num(wanted) + ")";
    int32_t status = 0;
    std::optional<RtError> pending;
    try {
        // Collected apart from the caller's list, so a listing that breaks off halfway does not
        // leave part of a directory in programs.
        std::vector<clsDirA> col;
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            if (mDirectoryA(lanlink(), toInt16(pathNo), toInt16(dirType), col, wanted)) {
                status = -1;
            } else {
                if (col.empty()) return 0;
                // What the directory type delivers of each program.
                auto delivered = [dirType](const clsDirA& o) {
                    // Starts from an empty record, so what the type does not deliver keeps its
                    // default: type 1 adds the comment to the number, type 2 the comment, length
                    // and date. lPage is not passed on for any type.
                    clsDirA d;
                    d.lNumber = o.lNumber;
                    if (dirType == 2) {
                        d.lLength = o.lLength;
                        d.MdateYear = o.MdateYear;
                        d.MdateMonth = o.MdateMonth;
                        d.MdateDay = o.MdateDay;
                        d.MdateHour = o.MdateHour;
                        d.MdateMinute = o.MdateMinute;
                    }
                    if (dirType == 1 || dirType == 2) d.sComment = o.sComment;
                    return d;
                };
                if (wanted < 1) {
                    programs.clear();
                    for (const clsDirA& o : col) programs.push_back(delivered(o));
                    return static_cast<int32_t>(programs.size());
                }
                programs.assign(1, clsDirA{});
                for (const clsDirA& o : col)
                    if (o.lNumber == wanted) {
                        programs[0] = delivered(o);
                        return 1;
                    }
                // Reached when program 1 was asked for and the directory has others but not that
                // one. programs then holds one empty record, so callers must go by the result and
                // not by the list's size.
                return 0;
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
        status = -99;
    }
    // Status is still 0 here only if the connection parameters were not obtained, as the other
    // ways out of the block have returned or set a code.
    if (status == 0) status = -98;
    report(mcnNo, reportText(logName, pending, true), true);
    return status;
}

int32_t QelCommLib::QelCommLib_GetProgDirEntryA(int32_t mcnNo, int32_t pathNo, int32_t dirType, int32_t progNo,
                                                clsDirA& entry) {
    CallScope scope(*this);
    std::vector<clsDirA> programs;
    // No such program and a failed read both give 0 and leave entry as it was; the failure has
    // already been reported by the call.
    if (QelComm_AllFileDirectoryA(mcnNo, pathNo, dirType, programs, progNo) <= 0 || programs.empty()) return 0;
    entry = programs[0];
    return 1;
}

// ---- folder memory ------------------------------------------------------------------------

int32_t QelCommLib::loggedWalk(const std::string& logName, const std::function<int32_t()>& walk) {
    // Runs a folder walk and turns exceptions into -99, so its callers have just a status to look
    // at. Failures are only logged at this level; the public methods above it do the reporting.
    try {
        const int32_t status = walk();
        if (status != 0) {
            const std::string message = fetchErrInfo();
            writeLog(0, logName + " (" + num(status) + ")\r\n" + message);
        }
        return status;
    } catch (const std::exception& e) {
        writeLog(0, logName + " Unknown Error\r\n" + asRtError(e).description);
        return -99;
    }
}

int32_t QelCommLib::mDirectoryB(const clsLanlinkParam& conn, int16_t pathNo, int32_t sizeKind, int32_t dirType,
                                const std::string& folder, std::vector<clsDirB>& col) {
    const std::string logName =
        "mDirectoryB(" + num(pathNo) + "," + num(sizeKind) + "," + num(dirType) + "," + folder + ")";
    return loggedWalk(logName, [&] {
        // Next free slot in gCncFileSizes. Folders go into col but take no slot there, so the two
        // lists do not share an index.
        std::size_t next = 0;
        auto onCounts = [this](int16_t files) {
            // Drops the sizes of the listing before and makes one slot more than there are files:
            // 3 files give 4 slots, the last one left empty. A negative count is taken as 0.
            st_.gCncFileSizes.assign(static_cast<std::size_t>(std::max<int16_t>(files, 0)) + 1, CncFileSize{});
        };
        auto visit = [&](const DirBEntry& e) {
            clsDirB d = toDirB(e);
            if (e.DataKind == 1) {
                // A folder that gained files since its counts were read: grow, one empty entry last.
                if (next + 1 >= st_.gCncFileSizes.size()) st_.gCncFileSizes.resize(next + 2);
                // Bytes here, while d.lSize keeps the requested unit. If a fourth file turns up
                // after 3 were counted, next is 3 with 4 slots, so the table first grows to 5 and
                // slot 4 stays empty. The name is copied before d is moved into col.
                st_.gCncFileSizes[next++] = CncFileSize{sizeInBytes(e.Size, sizeKind), d.sName};
            }
            col.push_back(std::move(d));
            return false;
        };
        auto goesOut = [this] { return callGoesOut(); };
        return walkFolder(lib_, connection(conn, pathNo), folder, sizeKind, dirType, conn.OnumDigits,
                          goesOut, onCounts, visit);
    });
}

int32_t QelCommLib::mDirectorySearchB(const clsLanlinkParam& conn, int16_t pathNo, int32_t sizeKind, int32_t dirType,
                                      const std::string& folderText, std::optional<clsDirB>& entry,
                                      const std::string& fullPath, bool isFolder) {
    const std::string logName = "mDirectorySearchB(" + num(pathNo) + "," + num(sizeKind) + "," + num(dirType) + "," +
                                folderText + "," + fullPath + "," + boolText(isFolder) + ")";
    return loggedWalk(logName, [&] {
        // The folder searched is derived from fullPath; folderText serves the log line alone.
        const std::string folder =
            foundation::modNcProg_AreaToMemCardPath(foundation::modNcProg_GetParentPath(fullPath, "/") + "/");
        const std::string name = foundation::modNcProg_GetLeafName(fullPath, "/");
        // Matched along with the name, so a folder and a file of the same name are not taken for
        // each other.
        const int16_t kind = isFolder ? 0 : 1;
        auto visit = [&](const DirBEntry& e) {
            if (e.DataKind != kind || field(e.Name) != name) return false;
            entry = toDirB(e);
            return true;
        };
        auto goesOut = [this] { return callGoesOut(); };
        // Found or not, a completed walk gives 0, and only entry tells which. No onCounts is
        // passed, so a search leaves the sizes of the last full listing alone.
        return walkFolder(lib_, connection(conn, pathNo), folder, sizeKind, dirType, conn.OnumDigits,
                          goesOut, nullptr, visit);
    });
}

int32_t QelCommLib::QelComm_AllFileDirectoryB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t dirType,
                                              const std::string& folder, std::vector<clsDirB>& col) {
    CallScope scope(*this);
    const std::string logName = "QelComm_AllFileDirectoryB(" + num(mcnNo) + "," + num(pathNo) + "," + num(sizeKind) +
                                "," + num(dirType) + "," + folder + ")";
    // The key leaves out sizeKind and dirType: once a folder has failed within a command, asking
    // for it with other kinds gives the same code at once, without another call to the CNC or a
    // second report.
    const std::string listed = num(mcnNo) + "," + num(pathNo) + "," + folder;
    if (const auto failed = failedListings_.find(listed); failed != failedListings_.end())
        return failed->second;
    // Kept for the rest of the command only.
    auto failedOnce = [&](int32_t code) {
        if (commandDepth_ > 0) failedListings_.emplace(listed, code);
        return code;
    };
    int32_t status = 0;
    try {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(folder);
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const int16_t path = toInt16(pathNo);
            // The session decides which memory is listed. The card listing takes no folder, size
            // kind or directory type, so those arguments have no effect on it.
            status = foundation::modNcProg_IsMcdTextArea(session_)
                         ? QelComm_McdFileInfo(lanlink(), path, col)
                         : mDirectoryB(lanlink(), path, sizeKind, dirType, mapped, col);
            // Both listings append to col without clearing it, so the count includes whatever the
            // caller left in there.
            if (status == 0) return static_cast<int32_t>(col.size());
        }
    } catch (const std::exception& e) {
        report(mcnNo, logName + "\r\n" + asRtError(e).description, true);
        return failedOnce(-99);
    }
    if (status == 0) status = -98;
    report(mcnNo, reportText(logName, std::nullopt, true), true);
    return failedOnce(status);
}

// Returns 1 when found, 0 when the folder was searched without a match, -2 when the search failed,
// and -1 when the connection parameters were not obtained or an exception came from outside the
// walk.
int16_t QelCommLib::QelComm_GetFileInfoB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t dirType,
                                         bool isFolder, const std::string& fullPath, std::optional<clsDirB>& entry) {
    CallScope scope(*this);
    const std::string logName = "QelComm_GetFileInfoB(" + num(mcnNo) + "," + num(pathNo) + "," + num(sizeKind) + "," +
                                num(dirType) + "," + boolText(isFolder) + "," + fullPath + ")";
    int16_t status = -1;
    std::optional<RtError> pending;
    // Only what this search finds counts as found.
    entry.reset();
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            const std::string folderText = foundation::modNcProg_GetParentPath(fullPath, "/") + "/";
            if (mDirectorySearchB(lanlink(), toInt16(pathNo), sizeKind, dirType, folderText, entry, fullPath,
                                  isFolder) == 0)
                return entry ? 1 : 0;
            status = -2;
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    report(mcnNo, reportText(logName, pending, true), true);
    return status;
}

// ---- memory card --------------------------------------------------------------------------

int32_t QelCommLib::QelComm_McdFileInfo(const clsLanlinkParam& conn, int16_t pathNo, std::vector<clsDirB>& col) {
    const std::string logName = "QelComm_McdFileInfo(" + num(pathNo) + ")";
    // Both tables describe the latest card listing, so they are emptied before the first call; a
    // read that fails at once leaves nothing of the previous card behind.
    st_.gCncFileSizes.clear();
    st_.gMcdFileTable.clear();
    try {
        std::size_t kept = 0;
        for (int32_t page = 0; page < kCardPages; ++page) {
            // The program ends: no further page, nothing reported.
            if (page > 0 && !callGoesOut()) return -2;
            std::array<McdFileEntry, kCardPageEntries + 1> entries{};
            std::array<char, (kCardPageEntries + 1) * 64> spare{};
            // The library's answer is the number of entries on the page. Capped at 100, it keeps
            // the loop below inside the array and the positions of one page clear of the next.
            const int32_t result =
                std::min(lib_.GetMcdFileInfo(connection(conn, pathNo), entries.data(), spare.data(), page),
                         kCardPageEntries);
            if (result <= 0) {
                // A page that cannot be read must not pass for the end of the card.
                const std::string message = fetchErrInfo();
                // Except that a CNC may answer "no data" for the first entry of an empty card.
                if (page == 0 && st_.gCommErrInfo.ErrKind == kErrKindCncLibrary &&
                    st_.gCommErrInfo.MainCode == kCncNoData)
                    return 0;
                writeLog(0, logName + " (-2)\r\n" + message);
                return -2;
            }
            // Position on the card of this page's last entry: page 2 with 40 entries gives 239.
            // Both tables are grown to reach it.
            const std::size_t upper = static_cast<std::size_t>(page) * kCardPageEntries + result - 1;
            for (int32_t i = 0; i < result; ++i) {
                const McdFileEntry& e = entries[i];
                const std::string name = field(e.Name);
                // Skipped entries leave a gap in gMcdFileTable, which is indexed by card position,
                // but none in gCncFileSizes, which is packed through kept. With position 3
                // skipped, the file at position 4 goes to slot 4 of the first and slot 3 of the
                // second.
                if (name.empty() || name == kCardProgramFile) continue;
                st_.gCncFileSizes.resize(std::max(st_.gCncFileSizes.size(), upper + 1));
                st_.gCncFileSizes[kept++] = CncFileSize{e.Size, name};
                // Kilobytes, rounded to the nearest (halves to even); never 0.
                int32_t kb = static_cast<int32_t>(std::nearbyint(static_cast<double>(e.Size) / 1024.0));
                // 512 bytes make 0.5, which rounds to 0 and is listed as 1; 2560 bytes make 2.5
                // and are listed as 2. The exact byte size is kept in gCncFileSizes.
                if (kb == 0) kb = 1;
                clsDirB d;
                d.nYear = e.Year;
                d.nMonth = e.Month;
                d.nDay = e.Day;
                d.nHour = e.Hour;
                d.nMinute = e.Minute;
                d.lSize = kb;
                // Marks the entry as a file, the same value folder memory uses, so callers can
                // treat both listings alike.
                d.nDataKind = 1;
                d.sName = name;
                col.push_back(std::move(d));
                foundation::McdFileInfo info;
                info.Size = kb;
                info.Minute = e.Minute;
                info.Hour = e.Hour;
                info.Day = e.Day;
                info.Month = e.Month;
                info.Year = e.Year;
                // Copied as raw bytes and not through field. The length is that of the target, so
                // the library's Name array must be at least as long.
                std::memcpy(info.Name, e.Name, sizeof info.Name);
                st_.gMcdFileTable.resize(std::max(st_.gMcdFileTable.size(), upper + 1));
                st_.gMcdFileTable[static_cast<std::size_t>(page) * kCardPageEntries + i] = info;
            }
            // A page of fewer than 100 entries is the card's last; a full one leads to a further
            // read, up to the limit of kCardPages.
            if (result < kCardPageEntries) break;
        }
    } catch (const std::exception& e) {
        showBox(logName + " UnknownError\r\n" + asRtError(e).description);
    }
    return 0;
}

}  // namespace qel::comm
