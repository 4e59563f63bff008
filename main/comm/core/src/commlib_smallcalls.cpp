// Single facts read from a CNC and single names changed on it: drives, drive usage, current
// folders, program numbers, program memory, create and rename; the program-number text.
#include "comm/commlib.h"

#include "foundation/ncprog.h"
#include "platform/textutil.h"

#include "commlib_internal.h"

#include <cstring>

namespace qel::comm {

namespace {

// EnumDriveB gets the buffer without its size, so this must not be smaller than what the library
// writes; the same holds for kMainPathBytes and ReadProgNumB.
constexpr std::size_t kDriveNamesBytes = 192;
constexpr std::size_t kMainPathBytes = 244;


// "NAME;NAME;" (blanks around it, a NUL or none at its end) as its names.
std::vector<std::string> splitDrives(const char* buffer, std::size_t size) {
    std::string names(text::trim(text::fromField(buffer, size)));
    // A blank answer means no drives; without this return the loop would yield one empty name.
    if (names.empty()) return {};
    // The closing ";" would otherwise add an empty name at the end. Only one is dropped, so an
    // empty name between two separators stays in the list.
    if (!names.empty() && names.back() == ';') names.pop_back();
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = names.find(';', start);
        // "A;BC;" arrives here as "A;BC": the first pass finds ";" at 1 and takes "A", the second
        // starts at 2, finds none, takes the rest, "BC", and ends the loop.
        out.push_back(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

}  // namespace

// Returns the count the library gave, not the size of the list, or -1 on failure, which keeps a
// failed call apart from a CNC with zero drives. On failure drives keeps its old content.
int32_t QelCommLib::QelComm_EnumDrive(int32_t mcnNo, std::vector<std::string>& drives) {
    int32_t count = 0;
    std::vector<std::string> names;
    const int32_t rc = patternCall(mcnNo, "QelComm_EnumDrive(" + num(mcnNo) + ")", mcnNo, true, [&] {
        char buffer[kDriveNamesBytes];
        // Blanks rather than zeros, so whatever the library leaves unwritten is trimmed away in
        // splitDrives.
        std::memset(buffer, ' ', sizeof buffer);
        int32_t n = 0;
        const int32_t r = lib_.EnumDriveB(connection(1), &n, buffer);
        // These library calls answer nonzero for success and 0 for failure, the reverse of the LK_
        // calls.
        if (r != 0) {
            count = n;
            names = splitDrives(buffer, sizeof buffer);
        }
        return r;
    });
    if (rc == 0) return -1;
    drives = std::move(names);
    return count;
}

// The four outputs are written only on success; after false they hold what the caller put there.
bool QelCommLib::QelComm_ReadDriveInfo(int32_t mcnNo, const std::string& drive, int32_t infoType, int32_t& used,
                                       int32_t& total, int32_t& usedFiles, int32_t& possibleFiles) {
    const std::string logName =
        "QelComm_ReadDriveInfo(" + num(mcnNo) + "," + drive + "," + num(infoType) + ")";
    DriveUsage usage{};
    const int32_t rc = patternCall(mcnNo, logName, mcnNo, true, [&] {
        // The library gets the mapped drive name, while the log line keeps the name as the caller
        // gave it.
        const std::string mapped = foundation::modNcProg_AreaToMemCardDrive(drive);
        return lib_.ReadDriveInfoB(connection(1), mapped.c_str(), toInt16(infoType), &usage);
    });
    if (rc == 0) return false;
    used = usage.UsedSize;
    total = usage.TotalSize;
    usedFiles = usage.UsedCount;
    possibleFiles = usage.TotalCount;
    return true;
}

bool QelCommLib::QelComm_ReadCurrDir(int32_t mcnNo, int32_t pathNo, int32_t dirType, std::string& fore,
                                     std::string& back) {
    const std::string logName =
        "QelComm_ReadCurrDir(" + num(mcnNo) + "," + num(pathNo) + "," + num(dirType) + ")";
    CurrDirB dirs{};
    const int32_t rc = patternCall(mcnNo, logName, mcnNo, true, [&] {
        return lib_.ReadCurrDirB(connection(pathNo), toInt16(dirType), &dirs);
    });
    if (rc == 0) return false;
    // The size goes along with each field, so the conversion knows where the array ends.
    fore = text::fromField(dirs.ForeDir, sizeof dirs.ForeDir);
    back = text::fromField(dirs.BackDir, sizeof dirs.BackDir);
    return true;
}

// Passes on the result of patternCall: 0 is failure and leaves both numbers untouched.
int32_t QelCommLib::QelComm_ReadProgNumA(int32_t mcnNo, int32_t pathNo, int32_t& running, int32_t& main) {
    ProgNumRecord rec{};
    const int32_t rc = patternCall(mcnNo, "QelComm_ReadProgNumA(" + num(mcnNo) + "," + num(pathNo) + ")", mcnNo,
                                   true, [&] { return lib_.ReadProgNumA(connection(pathNo), &rec); });
    if (rc != 0) {
        running = rec.SelectedNumber;
        main = rec.SecondNumber;
    }
    return rc;
}

int32_t QelCommLib::QelComm_ReadProgNumB(int32_t mcnNo, int32_t pathNo, std::string& mainPath) {
    char buffer[kMainPathBytes];
    std::memset(buffer, ' ', sizeof buffer);
    const int32_t rc = patternCall(mcnNo, "QelComm_ReadProgNumB(" + num(mcnNo) + "," + num(pathNo) + ")", mcnNo,
                                   true, [&] {
                                       // Only a setting of exactly 8 digits gives 1; every other
                                       // value gives 0.
                                       const int32_t eightDigits = lanlink().OnumDigits == 8 ? 1 : 0;
                                       return lib_.ReadProgNumB(connection(pathNo), eightDigits, buffer);
                                   });
    if (rc != 0) mainPath = text::fromField(buffer, sizeof buffer);
    return rc;
}

// As with the program numbers, 0 means failure and the four outputs then stay unchanged.
int32_t QelCommLib::QelComm_ReadProgInfo(int32_t mcnNo, int32_t pathNo, int32_t& registered, int32_t& free,
                                         int32_t& usedMemory, int32_t& freeMemory) {
    ProgInfoRecord rec{};
    const int32_t rc = patternCall(mcnNo, "QelComm_ReadProgInfo(" + num(mcnNo) + "," + num(pathNo) + ")", mcnNo,
                                   true, [&] { return lib_.ReadProgInfoA(connection(pathNo), &rec); });
    if (rc != 0) {
        registered = rec.UsedPrograms;
        free = rec.FreePrograms;
        usedMemory = rec.UsedChars;
        freeMemory = rec.FreeChars;
    }
    return rc;
}

int32_t QelCommLib::QelComm_CreateFile(int32_t mcnNo, int32_t pathNo, const std::string& cncPath) {
    const std::string logName = "QelComm_CreateFile(" + num(mcnNo) + "," + num(pathNo) + "," + cncPath + ")";
    return patternCall(mcnNo, logName, mcnNo, true, [&] {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncPath);
        return lib_.CreateFileB(connection(pathNo), mapped.c_str());
    });
}

// Only cncPath is mapped to the card form; newName reaches the library as given.
int32_t QelCommLib::QelComm_RenameFile(int32_t mcnNo, int32_t pathNo, const std::string& cncPath,
                                       const std::string& newName) {
    const std::string logName =
        "QelComm_RenameFile(" + num(mcnNo) + "," + num(pathNo) + "," + cncPath + "," + newName + ")";
    return patternCall(mcnNo, logName, mcnNo, true, [&] {
        const std::string mapped = foundation::modNcProg_AreaToMemCardPath(cncPath);
        return lib_.RenameFileB(connection(pathNo), mapped.c_str(), newName.c_str());
    });
}

std::string QelCommLib::QelCommLib_FormatProgNumber(int16_t dispType, int32_t progNo) {
    std::size_t digits = 4;
    // Type 1 pads to eight digits, type 2 only outside 1 to 9999, and other types to four. With
    // type 2, 9999 gives "O9999", 10000 gives "O00010000" and 0 gives "O00000000".
    if (dispType == 1 || (dispType == 2 && (progNo < 1 || progNo > 9999))) digits = 8;
    // Widened before the sign is turned, because the lowest int32_t has no positive counterpart in
    // 32 bits.
    const int64_t magnitude = progNo < 0 ? -static_cast<int64_t>(progNo) : progNo;
    std::string n = std::to_string(magnitude);
    // The width is a minimum: 12345 with type 0 stays "O12345". The test also keeps the unsigned
    // subtraction from wrapping.
    if (n.size() < digits) n.insert(0, digits - n.size(), '0');
    // The sign stands outside the padded width: -12 with type 0 gives "O-0012".
    return std::string("O") + (progNo < 0 ? "-" : "") + n;
}

}  // namespace qel::comm
