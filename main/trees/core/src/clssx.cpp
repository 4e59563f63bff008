// The CNC-side folder source over the communication wrappers and the shared INI file.
#include "trees/clssx.h"

#include "comm/commlib.h"
#include "foundation/ncprog.h"
#include "foundation/ncservices.h"
#include "foundation/struty.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>

namespace qel::trees {
namespace {

constexpr const char* kSectionTarget = "TargetNcFolder";
constexpr const char* kSectionPcDirFile = "PcDirFile";
constexpr const char* kDriveProgram = "CNC_MEM";
constexpr const char* kDriveCard = "MEMCARD";

// Element n of a zero-based output array, grown to hold it.
void store(std::vector<std::string>& out, int32_t& n, const std::string& name) {
    // The resize also cuts: an array that came in with five names has one after the first store.
    // If nothing is stored it keeps its old names, so callers must go by the returned count.
    out.resize(static_cast<std::size_t>(n) + 1);
    out[static_cast<std::size_t>(n)] = name;
    ++n;
}

// A listing entry's attribute bit by its kind: folder, file, or nothing a mask selects.
int32_t entryAttribute(int16_t dataKind) {
    if (dataKind == 0) return clsSx::kAttrFolder;
    if (dataKind == 1) return clsSx::kAttrFile;
    return 0;
}

// "YYYY/MM/DD hh:mm:ss", once per listed entry: written by hand where every field fits its
// digits (formatting by pattern costs more than the rest of the entry).
std::string dateText(const foundation::clsDirB& e) {
    const int fields[] = {e.nYear, e.nMonth, e.nDay, e.nHour, e.nMinute, e.nSecond};
    const bool plain = fields[0] >= 0 && fields[0] <= 9999 &&
                       std::all_of(fields + 1, fields + 6, [](int v) { return v >= 0 && v <= 99; });
    if (!plain) {
        // Six ints of up to 11 characters, five separators and the end mark take 72 bytes at most,
        // so odd fields are not cut.
        char buf[80];
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", fields[0], fields[1], fields[2],
                      fields[3], fields[4], fields[5]);
        return buf;
    }
    std::string out = "0000/00/00 00:00:00";
    // Fills the digits from the right over the zeros of the pattern, so a short value keeps its
    // leading zeros: 7 in two digits gives "07".
    auto put = [&out](std::size_t at, int v, int digits) {
        for (int i = digits - 1; i >= 0; --i, v /= 10)
            out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
    };
    put(0, fields[0], 4);
    // Each field is two digits and a separator wide, so month, day, hour, minute and second start
    // at 5, 8, 11, 14 and 17.
    for (int i = 1; i < 6; ++i) put(5 + 3 * static_cast<std::size_t>(i - 1), fields[i], 2);
    return out;
}

}  // namespace

clsSx::clsSx(comm::QelCommLib& comm, foundation::NcProgEnv& env) : comm_(comm), env_(env) {}

// Machine 1 and path 2 give "M001_P02". SearchFile uses the same key to write the wanted folder
// and to look up the listing file, so a change of this form affects both sections.
std::string clsSx::IniKey(int32_t mcnNo, int32_t pathNo) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "M%03d_P%02d", mcnNo, pathNo);
    return buf;
}

// The root stays "/", and an empty path becomes it. Other paths get one more leading slash and a
// final one: "A/B" becomes "/A/B", then "//A/B", then "//A/B/". It must be applied once, since a
// stored path passed in again would gain another slash.
std::string clsSx::StoredFolderPath(const std::string& path) {
    std::string p = path;
    if (p.empty() || p.front() != '/') p.insert(0, "/");
    if (p != "/") p.insert(0, "/");
    if (p.back() != '/') p += '/';
    return p;
}

// An unknown kind gives 0, which no mask selects, so ReadPcDirFile skips its line.
int32_t clsSx::TextKindAttribute(const std::string& kind) {
    if (kind == "00") return kAttrFolder;
    if (kind == "01") return kAttrFile;
    if (kind == "11") return kAttrThird;
    return 0;
}

std::vector<std::string> clsSx::ReadPcDirFile(const std::string& file, int32_t enumAttr) {
    // Each line gives a name only; nothing here treats it as a path.
    std::vector<std::string> names;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first empty line ends the list, and whatever follows it is not read. The CR is taken
        // off before this test, so a line holding just CR LF ends it too.
        if (line.empty()) break;
        std::vector<std::string> fields;
        // A line "00)SUB" gives the kind "00" and the name "SUB"; it is taken when the mask
        // includes folders.
        if (foundation::StrUty_SplitByChars(line, fields, ")") < 1) continue;
        if ((enumAttr & TextKindAttribute(fields[0])) == 0) continue;
        // A selected line without a name still counts, as an empty string, so the result can hold
        // empty names.
        names.push_back(fields.size() > 1 ? fields[1] : std::string());
    }
    return names;
}

void clsSx::raiseDirectories(std::vector<std::string>& names) {
    observers_.raise([&](clsSxEvents& o) { o.SetCurrentDirectories(names); });
}

// Observers get the begin event with a count of 0 and the end event with false, so a failed
// listing still reaches them as a complete pair.
void clsSx::raiseNoListing() {
    int32_t none = 0;
    bool listed = false;
    observers_.raise([&](clsSxEvents& o) { o.BeginEnumFiles(none); });
    observers_.raise([&](clsSxEvents& o) { o.EndEnumFile(listed); });
}

int32_t clsSx::SetCurrentDirectories(const std::string& strPath, std::vector<std::string>& szGetDir) {
    const int32_t n = SearchFile(strPath, szGetDir, kTargetPathNo, kAttrFolder);
    // The event is raised even when the search found nothing; the count was fixed before the
    // observers run.
    raiseDirectories(szGetDir);
    return n;
}

int32_t clsSx::SetCurrentDirectories2(const std::string& strPath, std::vector<std::string>& szGetDir) {
    const int32_t n = SearchFile2(strPath, szGetDir, kAttrFolder);
    raiseDirectories(szGetDir);
    return n;
}

int32_t clsSx::SetDrives(std::vector<std::string>& szGetDir) {
    const int32_t n = SearchDrive(szGetDir);
    raiseDirectories(szGetDir);
    return n;
}

bool clsSx::SetCurrentDrives() { return EnumDrive(); }

int32_t clsSx::SearchFile(const std::string& strPathName, std::vector<std::string>& pstrGetFile, int32_t pathNo,
                          int32_t enumAttr) {
    // The names come from a text file on the PC, not from the CNC's answer. The folder goes into
    // the INI file under the machine and path key, the CNC is asked, and the INI file then names
    // the text file to read under the same key. The path given has no other use here than that INI
    // entry, which is written for the target path alone.
    const std::string folder = StoredFolderPath(strPathName);
    const std::string key = IniKey(mcnNo_, pathNo);
    if (pathNo == kTargetPathNo) foundation::modNcProg_WriteIniString(kSectionTarget, key, folder, iniFilePath_);

    // Only a CNC that answers for the path has its folders read.
    std::vector<comm::clsDirA> programs;
    // The programs returned are not used; a negative result ends the search before the text file
    // is looked up, so a list left there earlier is not shown for a CNC that fails to answer.
    if (comm_.QelComm_AllFileDirectoryA(mcnNo_, pathNo, 2, programs) < 0) return 0;

    int32_t n = 0;
    try {
        const std::string file = foundation::modNcProg_ReadIniString(iniFilePath_, kSectionPcDirFile, "", key);
        if (file.empty()) return 0;
        for (const std::string& name : ReadPcDirFile(file, enumAttr)) store(pstrGetFile, n, name);
    } catch (const std::exception&) {
        // What was stored before the failure stands.
    }
    return n;
}

int32_t clsSx::SearchFile2(const std::string& strPathName, std::vector<std::string>& pstrGetFile,
                           int32_t enumAttr) {
    int32_t n = 0;
    try {
        std::vector<foundation::clsDirB> listing;
        // Unlike SearchFile, this takes the names straight from the CNC and passes the path on
        // unchanged. A failed listing and an empty one both give 0.
        if (comm_.QelComm_AllFileDirectoryB(mcnNo_, headNo_, 0, 0, strPathName, listing) > 0)
            for (const foundation::clsDirB& e : listing)
                if ((entryAttribute(e.nDataKind) & enumAttr) != 0) store(pstrGetFile, n, e.sName);
    } catch (const std::exception&) {
        // The count so far stands.
    }
    return n;
}

int32_t clsSx::SearchDrive(std::vector<std::string>& pstrGetFile) {
    std::vector<std::string> names;
    // A failed reading also gives 0 here; EnumDrive is the one that tells its caller of the
    // failure.
    if (!readDrives(names)) return 0;
    int32_t n = 0;
    for (const std::string& name : names) store(pstrGetFile, n, name);
    return n;
}

bool clsSx::readDrives(std::vector<std::string>& names) {
    foundation::SessionState& st = env_.state;
    std::vector<std::string> drives;
    // Nothing is added before this succeeds, so on false the caller's names are untouched.
    // Otherwise the order is the data folder, the CNC's drives in their own order, then the card's
    // text area.
    if (comm_.QelComm_EnumDrive(mcnNo_, drives) < 0) return false;

    if (!st.gDataFolderName.empty()) names.push_back(st.gDataFolderName);
    bool cardDrive = false;
    for (const std::string& drive : drives) {
        if (drive == kDriveProgram) {
            names.push_back(drive);
        } else if (drive == kDriveCard) {
            cardDrive = true;
            // The mode must be set from the option before the next line reads it back, or the name
            // would follow the mode left in the shared state by earlier use.
            foundation::modNcProg_SetPcMemMode(st, foundation::modNcProg_CheckExMemOption(env_));
            names.push_back(foundation::modNcProg_GetPcMemMode(st) ? "PC_MEM" : "CF_BIN");
        }
    }
    // A card the CNC lists as no drive is reached as its text area; the test asks the open
    // connection's machine and path.
    if (!cardDrive && comm_.QelComm_McdInsertInfo(st.gConnMcnNo, st.gPathNo) != 0)
        names.push_back("CF_TEXT");
    return true;
}

bool clsSx::EnumFile2(const std::string& strPath, int32_t sizeKind, int32_t lDirType, int32_t enumAttr) {
    std::vector<foundation::clsDirB> listing;
    int32_t n = comm_.QelComm_AllFileDirectoryB(mcnNo_, headNo_, sizeKind, lDirType, strPath, listing);
    if (n < 1) {
        // An empty folder is reported as a failed listing.
        raiseNoListing();
        // An empty folder returns true although the observers were told false; a negative count
        // returns false.
        return n == 0;
    }
    try {
        std::string select;
        comm_.QelComm_ReadProgNumB(mcnNo_, headNo_, select);
        // The count is that of the whole listing, taken before the mask is applied. With ten
        // entries of which four are folders, a folder mask announces 10 and raises four entries,
        // so observers must not wait for the full number.
        observers_.raise([&](clsSxEvents& o) { o.BeginEnumFiles(n); });
        for (const foundation::clsDirB& e : listing) {
            if ((entryAttribute(e.nDataKind) & enumAttr) == 0) continue;
            // The values are copied afresh for each entry, so nothing an observer writes into them
            // can reach the listing or the next entry.
            int32_t dirType = lDirType;
            std::string name = e.sName;
            std::string size, comment, date;
            // Size, comment and date are filled for files when the directory type is 1; folders
            // and other types send them empty.
            if (e.nDataKind == 1 && lDirType == 1) {
                comment = e.sComment;
                size = std::to_string(e.lSize);
                date = dateText(e);
            }
            int32_t kind = e.nDataKind;
            std::string selected = select;
            observers_.raise(
                [&](clsSxEvents& o) { o.EnumFile2(dirType, name, size, kind, comment, date, selected); });
        }
        bool listed = true;
        observers_.raise([&](clsSxEvents& o) { o.EndEnumFile(listed); });
        return true;
    } catch (const std::exception&) {
        // The listing ends here, without its end event.
        return false;
    }
}

bool clsSx::EnumDrive() {
    // The list at a machine shows what its tree shows below it: the drives as the tree's
    // Create names them.
    std::vector<std::string> names;
    // The drives are read in full before the begin event, so a failure can still be reported as a
    // listing of none.
    if (!readDrives(names)) {
        raiseNoListing();
        return false;
    }
    auto count = static_cast<int32_t>(names.size());
    observers_.raise([&](clsSxEvents& o) { o.BeginEnumFiles(count); });
    for (std::string& name : names) observers_.raise([&](clsSxEvents& o) { o.EnumDrive(name); });
    bool listed = true;
    observers_.raise([&](clsSxEvents& o) { o.EndEnumFile(listed); });
    return true;
}

int16_t clsSx::ReadCurrDir(int32_t lDirType, std::string& szForeDir, std::string& szBackDir) {
    const bool read = comm_.QelComm_ReadCurrDir(mcnNo_, headNo_, lDirType, szForeDir, szBackDir);
    // Both paths are converted whether or not the read succeeded, so on a result of 0 the caller's
    // strings may still have changed.
    szForeDir = foundation::modNcProg_MemCardToAreaPath(env_.state, szForeDir);
    szBackDir = foundation::modNcProg_MemCardToAreaPath(env_.state, szBackDir);
    return read ? 1 : 0;
}

}  // namespace qel::trees
