// The exported functions: each clears the last error, checks its arguments and the
// initialisation, does its work through the table routines and turns any failure into
// its code and a message with its own name in front.
#include "QelConfIO.h"
#include "QelConfIO.hpp"

#include "ConfErrors.h"
#include "ConfState.h"
#include "EzCrypt.h"
#include "Tables.h"

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/textutil.h"
#include "platform/wipe.h"

#include <qel_version.h>

#include <algorithm>
#include <cstring>

namespace qel::confstore {

// Created at the first call, so the state is there even for a caller that runs while other statics
// are still being set up.
LibState& lib() {
    static LibState state;
    return state;
}

namespace {

constexpr const char* kLibraryName = "QelConfIO";
// The two "@" signs count as well, which leaves at most 62 bytes for the three parts together.
constexpr std::size_t kCncTypeKept = 64;      // characters of a CNC type entry kept on reading
constexpr std::size_t kCncTypePartMax = 64;   // characters of one part on writing
constexpr std::size_t kVersionMax = 31;       // characters of the version text

void clearLastError() {
    lib().lastCode = kOk;
    lib().lastMessage.clear();
}

void setLastError(int32_t code, std::string message) {
    lib().lastCode = code;
    lib().lastMessage = std::move(message);
}

// The name is in the text already and runExport adds it again, so the message reads "GetLanguage
// GetLanguage:Not Initialized".
void checkInitialized(const char* name) {
    if (!lib().initialized) throw ErrInfo{kNotInitialized, fmt("%s:Not Initialized", name)};
}

// The frame of an export: any failure becomes the last error with the export's name.
// Every export reads from one look at the file (nested exports share it).
template <class Body>
int32_t runExport(const char* name, Body&& body) {
    // There is one last error for the whole library, so an export called from within another wipes
    // what was there. Code that goes on after a nested failure has to take over its code and
    // message at once.
    clearLastError();
    CDataIO::SnapshotScope snapshot(lib().dataIO);
    try {
        body();
    } catch (const ErrInfo& e) {
        setLastError(e.code, fmt("%s %s", name, e.message.c_str()));
    } catch (const CErrInfo& e) {
        // Reached by the exports that call dataIO directly; the field routines have already turned
        // such failures into ErrInfo.
        setLastError(codeAfterFileAccess(e), fmt("%s\n%s", name, e.message.c_str()));
    } catch (...) {
        setLastError(kUnknown, fmt("%s Unknown exception", name));
    }
    // Read from the state and not from a local, so an error that the body left there without
    // throwing is returned too.
    return lib().lastCode;
}

// The suite's data folder; name is the one the messages carry.
std::string computeCommonDataFolder(const char* name) {
    folders::FolderResult r = folders::suiteDataFolder();
    if (!r.ok()) throw ErrInfo{kSystemFailed, fmt("%s:SHGetFolderPath=%d", name, r.error)};
    return r.path;
}

// Copies text with at most size - 1 bytes (never half a character) and a NUL.
void copyOut(char* buf, int32_t size, std::string_view text) {
    // With a size of 0 not even the NUL would fit, and a negative size would become a huge one in
    // the cast; both write nothing.
    if (size >= 1) text::copyToField(buf, static_cast<std::size_t>(size), text);
}

void checkMcnNo(int32_t McnNo) {
    if (McnNo < 1) throw ErrInfo{kInvalidArgument, "McnNo < 1"};
}

void resetRegistry() {
    // Clear frees every attribute, so the references are nulled along with it; a table routine
    // would otherwise follow a pointer to freed memory.
    lib().registry.Clear();
    for (TableRefs& refs : lib().refs) refs.fill(nullptr);
}

void defineAllTables() {
    McnInfo_IO(0, kDefine, nullptr);
    McnLkComm_IO(0, kDefine, nullptr);
    McnFtpComm_IO(0, kDefine, nullptr);
    McnDisplay_IO(0, kDefine, nullptr);
    InstallTable_IO(kDefine, nullptr);
    GetCncType_IO(kDefine, nullptr);
    ConfigTable_IO(kDefine, nullptr);
    // This routine reports through its return value and the last error. Throwing the pair again
    // lets Initialize undo the definitions as it does for any other failure.
    if (ComDisplay_IO(kDefine, nullptr) != kOk) throw ErrInfo{lib().lastCode, lib().lastMessage};
    ComQelPosition_IO(kDefine, nullptr);
    ComViewerPosition_IO(kDefine, nullptr);
    ComQelConfPositionTable_IO(kDefine, nullptr);
    ComOption_IO(kDefine, nullptr);
}

// The built-in FTP defaults and the password key text are settings with built-in defaults.
// A store that exists but cannot be read stops the start: its key text would otherwise be
// replaced by the built-in one and every password saved from then on scrambled with it.
void loadSettings() {
    using settings::Scope;
    profile::Status status;
    // The status is looked at after each setting, so the first one that cannot be read ends the
    // start before the next is tried.
    auto read = [&](const char* name, std::string_view def) {
        std::string value = settings::getString(Scope::Machine, kSettingsKey, name, def, &status);
        if (!status.ok())
            throw ErrInfo{kFileAccess, fmt("settings %s", profile::statusText(status).c_str())};
        return value;
    };
    lib().ftpDefaultUser = read(kSettingFtpUser, kBuiltInFtpDefault);
    lib().ftpDefaultPassword = read(kSettingFtpPassword, kBuiltInFtpDefault);
    lib().scrambleKeyText = read(kSettingKeyText, CEzCrypt::kDefaultKeyText);
}

template <class Rec, class Body>
int32_t tableExport(const char* name, Rec* pConf, Body&& body) {
    // The record is checked before the initialisation: a null pConf gives code 3 even when
    // Initialize was never called.
    return runExport(name, [&] {
        if (!pConf) throw ErrInfo{kInvalidArgument, "pConf is NULL"};
        checkInitialized(name);
        body();
    });
}

template <class Rec, class Routine>
int32_t mcnTableExport(const char* name, int32_t McnNo, Rec* pConf, int32_t IOMode,
                       Routine routine) {
    return tableExport(name, pConf, [&] {
        // The machine number is checked last, so 0 gives code 3 only once the record and the
        // initialisation have passed; before Initialize the same call gives 1.
        checkMcnNo(McnNo);
        routine(McnNo, IOMode, pConf);
    });
}

// A common display failure ends in its routine, which leaves the last error itself.
int32_t comDisplayExport(const char* name, ComDisplayTable* pConf, int32_t IOMode) {
    // Takes the routine's own result; a failure thrown before the routine returns leaves it at
    // kOk.
    int32_t code = kOk;
    runExport(name, [&] {
        if (!pConf) throw ErrInfo{kInvalidArgument, "pConf is NULL"};
        checkInitialized(name);
        code = ComDisplay_IO(IOMode, pConf);
    });
    // A code returned by the routine comes first. If it is kOk, the last error decides, which
    // covers a null pConf, a missing Initialize and anything thrown.
    return code != kOk ? code : lib().lastCode;
}

struct CncTypeParts {
    std::string disp, regist, type;
};

CncTypeParts readCncTypeEntry(int32_t CncTypeNo) {
    const CDataAttr* cp = CncTypeEntryAttr();
    if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
    // Entry 7 is stored under the key "007". The attribute supplies only the section and the
    // default, since one attribute serves all entries.
    std::string key = fmt("%03d", CncTypeNo);
    char buf[CDataIO::kReadBufferSize];
    lib().dataIO.ReadCommon(cp->Section.c_str(), key.c_str(), buf, cp->Default.c_str());
    // The cut comes before the split, so a longer entry loses the end of its last part, or is
    // refused when its second "@" lies beyond the cut.
    std::string kept = text::utf8Cut(buf, kCncTypeKept);
    std::size_t first = kept.find('@');
    if (first == std::string::npos)
        throw ErrInfo{kInvalidCncType, fmt("Invalid format pos1[%s]", kept.c_str())};
    // Only the first two "@" separate: "a@b@c@d" gives "a", "b" and "c@d", and "@@" gives three
    // empty parts. An entry such as "a@b" ends here with code 7.
    std::size_t second = kept.find('@', first + 1);
    if (second == std::string::npos)
        throw ErrInfo{kInvalidCncType, fmt("Invalid format pos2[%s]", kept.c_str())};
    return {kept.substr(0, first), kept.substr(first + 1, second - first - 1),
            kept.substr(second + 1)};
}

}  // namespace

}  // namespace qel::confstore

using namespace qel::confstore;

extern "C" {

// Sets the file path, loads the settings and defines the tables, in this order. The initialized
// flag is set last, so after a failure the other exports still answer with code 1 and Initialize
// can be called again.
QELCONFIO_API int32_t Initialize(void) {
    clearLastError();
    // A repeated call succeeds without reading the settings again; changed settings are picked up
    // only after Terminate.
    if (lib().initialized) return kOk;
    std::string folder;
    try {
        folder = computeCommonDataFolder("GetCommonDataFolder");
    } catch (const ErrInfo& e) {
        // This step runs outside runExport and adds the names itself, so an error 5 reads
        // "Initialize GetCommonDataFolder GetCommonDataFolder:SHGetFolderPath=5".
        setLastError(e.code, fmt("Initialize GetCommonDataFolder %s", e.message.c_str()));
        return lib().lastCode;
    }
    return runExport("Initialize", [&] {
        lib().commonDataFolder = folder;
        lib().dataIO.SetPath(qel::folders::join(folder, "Setting/QelConfig.txt"));
        // Loaded before the tables are defined, so a definition that uses the FTP defaults from
        // the state finds them filled.
        loadSettings();
        resetRegistry();
        try {
            defineAllTables();
        } catch (...) {
            // A half-finished definition is emptied before the error goes on, so no references to
            // some of the tables remain beside null ones.
            resetRegistry();
            throw;
        }
        // Drops anything a definition routine left in the last error, so a start that succeeds
        // returns 0.
        clearLastError();
        lib().initialized = true;
    });
}

// Frees the attributes, so pointers to them end here. The path, the loaded settings and the
// options stay in the state; the next Initialize sets the first two anew.
QELCONFIO_API void Terminate(void) {
    clearLastError();
    resetRegistry();
    // After a new start the list stays empty until GetEnableMcnNum has run again.
    lib().enabledMcn.clear();
    lib().initialized = false;
}

// Leaves the last error in place, so it can be asked more than once, and either pointer may be
// null. With no error the text is just "QelConfIO:".
QELCONFIO_API void GetErrInfo(int32_t* LastCode, char* MsgBuf, int32_t MsgBufLen) {
    try {
        if (MsgBuf) copyOut(MsgBuf, MsgBufLen, fmt("%s:%s", kLibraryName, lib().lastMessage.c_str()));
        if (LastCode) *LastCode = lib().lastCode;
    } catch (...) {
        if (MsgBuf) copyOut(MsgBuf, MsgBufLen, "QelConfIO:GetErrInfo Unknown exception");
        if (LastCode) *LastCode = kUnknown;
    }
}

QELCONFIO_API int32_t GetCommonDataFolder(char* path) {
    // Works without Initialize, as the folder is worked out anew on each call. No size is passed,
    // so path must have room for QELCONF_PATH_SIZE bytes.
    return runExport("GetCommonDataFolder", [&] {
        if (!path) throw ErrInfo{kInvalidArgument, "path is NULL"};
        copyOut(path, QELCONF_PATH_SIZE, computeCommonDataFolder("GetCommonDataFolder"));
    });
}

QELCONFIO_API int32_t GetCommonDataFolder2(char* path, int32_t PathLen) {
    return runExport("GetCommonAppDataFolder", [&] {
        if (!path) throw ErrInfo{kInvalidArgument, "path is NULL"};
        // PathLen counts the NUL: with 10, a longer folder is cut to at most 9 bytes and the call
        // still returns 0.
        if (PathLen < 1) throw ErrInfo{kInvalidArgument, fmt("PathLen is invalid %d", PathLen)};
        copyOut(path, PathLen, computeCommonDataFolder("GetCommonAppDataFolder"));
    });
}

QELCONFIO_API int32_t GetConfDBPath(char* szConfDBPath, int32_t PathLen) {
    return runExport("GetConfDBPath", [&] {
        // Checked before the arguments here, so a null buffer before Initialize gives code 1 and
        // not 3.
        checkInitialized("GetConfDBPath");
        if (!szConfDBPath) throw ErrInfo{kInvalidArgument, "szConfDBPath = NULL"};
        if (PathLen < 1) throw ErrInfo{kInvalidArgument, fmt("PathLen is invalid %d", PathLen)};
        copyOut(szConfDBPath, PathLen, lib().dataIO.Path());
    });
}

// Returns the language itself and not an error code. A failure gives 0, which only GetErrInfo can
// tell from a stored language 0.
QELCONFIO_API int32_t GetLanguage(void) {
    InstallTable rec{};
    int32_t language = 0;
    runExport("GetLanguage", [&] {
        checkInitialized("GetLanguage");
        InstallTable_IO(kRead, &rec);
        language = rec.Language;
    });
    return language;
}

QELCONFIO_API int32_t CreateInstallerInfo(void) {
    InstallTable rec{};
    return runExport("CreateInstallerInfo", [&] {
        checkInitialized("CreateInstallerInfo");
        InstallTable_IO(kRead, &rec);
        // Writes back what was just read, including the defaults that stood in for absent keys, so
        // the file then holds those values itself.
        InstallTable_IO(kWrite, &rec);
    });
}

QELCONFIO_API int32_t GetDllVersion(int32_t* pv1, int32_t* pv2, int32_t* pv3, int32_t* pv4) {
    return runExport("GetDllVersion", [&] {
        // All four pointers are checked before the first is written, so a refused call changes
        // none of them. No Initialize is needed.
        if (!pv1) throw ErrInfo{kInvalidArgument, "pv1 is NULL"};
        if (!pv2) throw ErrInfo{kInvalidArgument, "pv2 is NULL"};
        if (!pv3) throw ErrInfo{kInvalidArgument, "pv3 is NULL"};
        if (!pv4) throw ErrInfo{kInvalidArgument, "pv4 is NULL"};
        *pv1 = QEL_VERSION_MAJOR;
        *pv2 = QEL_VERSION_MINOR;
        *pv3 = QEL_VERSION_PATCH;
        *pv4 = QEL_VERSION_TWEAK;
    });
}

// ---- common tables ----------------------------------------------------------------------

QELCONFIO_API int32_t GetConfigTable(ConfigTable* pConf) {
    return tableExport("GetConfigTable", pConf, [&] { ConfigTable_IO(kRead, pConf); });
}

QELCONFIO_API int32_t SetConfigTable(ConfigTable* pConf) {
    return runExport("SetConfigTable", [&] {
        if (!pConf) throw ErrInfo{kInvalidArgument, "pConf is NULL"};
        // Comes before the initialisation check, so a maximum of 0 gives code 3 even before
        // Initialize.
        if (pConf->MaxConfMcn < 1) throw ErrInfo{kInvalidArgument, "Invalid MaxConfMcn"};
        checkInitialized("SetConfigTable");
        ConfigTable_IO(kWrite, pConf);
    });
}

QELCONFIO_API int32_t GetInstallTable(InstallTable* pConf) {
    return tableExport("GetInstallTable", pConf, [&] { InstallTable_IO(kRead, pConf); });
}

QELCONFIO_API int32_t SetInstallTable(InstallTable* pConf) {
    return tableExport("SetInstallTable", pConf, [&] { InstallTable_IO(kWrite, pConf); });
}

QELCONFIO_API int32_t GetConfVersion(char* Version) {
    return runExport("GetConfVersion", [&] {
        checkInitialized("GetConfVersion");
        if (!Version) throw ErrInfo{kInvalidArgument, "Version is NULL"};
        const CDataAttr* cp = ConfVersionAttr();
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        char buf[CDataIO::kReadBufferSize];
        // A value can take up to 1023 bytes with its NUL, so it is read into buf first and then
        // cut to the size of the caller's buffer.
        lib().dataIO.ReadCommon(cp->Section.c_str(), cp->Key.c_str(), buf, cp->Default.c_str());
        copyOut(Version, QELCONF_VERSION_SIZE, buf);
    });
}

QELCONFIO_API int32_t SetConfVersion(const char* Version) {
    return runExport("SetConfVersion", [&] {
        checkInitialized("SetConfVersion");
        if (!Version) throw ErrInfo{kInvalidArgument, "Version is NULL"};
        const CDataAttr* cp = ConfVersionAttr();
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        // 31 bytes pass and 32 fail with code 4, before anything is written.
        if (std::strlen(Version) > kVersionMax)
            throw ErrInfo{kTooLong, fmt("[%s] %s is too long > %zu", cp->Section.c_str(),
                                        cp->Key.c_str(), kVersionMax)};
        // WriteCommon would refuse a line break with the same code; checking here gives a message
        // without the file layer's text.
        if (!qel::profile::isWritableValue(Version))
            throw ErrInfo{kInvalidArgument,
                          fmt("[%s] %s has a line break", cp->Section.c_str(), cp->Key.c_str())};
        lib().dataIO.WriteCommon(cp->Section.c_str(), cp->Key.c_str(), Version);
    });
}

QELCONFIO_API int32_t GetCncTypeCounts(int32_t* Counts) {
    return runExport("GetCncTypeCounts", [&] {
        checkInitialized("GetCncTypeCounts");
        if (!Counts) throw ErrInfo{kInvalidArgument, "Counts is NULL"};
        const CDataAttr* cp = CncTypeCountsAttr();
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        char buf[CDataIO::kReadBufferSize];
        lib().dataIO.ReadCommon(cp->Section.c_str(), cp->Key.c_str(), buf, cp->Default.c_str());
        *Counts = qel::profile::parseLeadingInt32(buf);
    });
}

QELCONFIO_API int32_t SetCncTypeCounts(int32_t Counts) {
    return runExport("SetCncTypeCounts", [&] {
        checkInitialized("SetCncTypeCounts");
        // The limits themselves are allowed: 0 and 9999 pass, -1 and 10000 give code 3.
        if (Counts < 0 || Counts > 9999)
            throw ErrInfo{kInvalidArgument, fmt("Counts is invalid data %d", Counts)};
        const CDataAttr* cp = CncTypeCountsAttr();
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        lib().dataIO.WriteCommon(cp->Section.c_str(), cp->Key.c_str(),
                                 std::to_string(Counts).c_str());
    });
}

QELCONFIO_API int32_t GetCncTypeInfo(int32_t CncTypeNo, char* DispName, char* RegistName,
                                     char* CncType) {
    return runExport("GetCncTypeInfo", [&] {
        checkInitialized("GetCncTypeInfo");
        if (!DispName) throw ErrInfo{kInvalidArgument, "DispName is NULL"};
        if (!RegistName) throw ErrInfo{kInvalidArgument, "RegistName is NULL"};
        if (!CncType) throw ErrInfo{kInvalidArgument, "CncType is NULL"};
        // The entry is read and split before the first buffer is touched, so a malformed entry
        // leaves all three as they were.
        CncTypeParts parts = readCncTypeEntry(CncTypeNo);
        // The kept entry has at most 64 bytes, so every part fits its 65-byte buffer.
        copyOut(DispName, QELCONF_CNCTYPE_PART_SIZE, parts.disp);
        copyOut(RegistName, QELCONF_CNCTYPE_PART_SIZE, parts.regist);
        copyOut(CncType, QELCONF_CNCTYPE_PART_SIZE, parts.type);
    });
}

QELCONFIO_API int32_t SetCncTypeInfo(int32_t CncTypeNo, const char* DispName,
                                     const char* RegistName, const char* CncType) {
    return runExport("SetCncTypeInfo", [&] {
        checkInitialized("SetCncTypeInfo");
        const CDataAttr* cp = CncTypeEntryAttr();
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        const char* section = cp->Section.c_str();
        std::string key = fmt("%03d", CncTypeNo);
        struct Part {
            const char* text;
            const char* name;
        } parts[] = {{DispName, "DispName"}, {RegistName, "RegistName"}, {CncType, "CncType"}};
        // The null checks must be done for all three parts before fmt joins them below, since it
        // prints each with %s.
        for (const Part& p : parts) {
            if (!p.text) throw ErrInfo{kInvalidArgument, fmt("%s is NULL", p.name)};
            // Limits one part by itself. A 64-byte part passes here but fails below, as the two
            // separators bring the joined entry to at least 66.
            if (std::strlen(p.text) > kCncTypePartMax)
                throw ErrInfo{kTooLong, fmt("[%s] %s %s is too long > %zu", section, key.c_str(),
                                            p.name, kCncTypePartMax)};
        }
        // An "@" in the first two parts, or an entry longer than a read keeps, would not
        // read back as written.
        for (const Part& p : {parts[0], parts[1]}) {
            // CncType is left out because the reader splits at the first two "@" only: "a@b@c@d"
            // reads back with "c@d" as its last part.
            if (std::strchr(p.text, '@'))
                throw ErrInfo{kInvalidArgument,
                              fmt("[%s] %s %s contains @", section, key.c_str(), p.name)};
        }
        std::string joined = fmt("%s@%s@%s", DispName, RegistName, CncType);
        // Parts of 20, 20 and 22 bytes join to exactly 64 and pass; one byte more gives code 4.
        if (joined.size() > kCncTypeKept)
            throw ErrInfo{kTooLong,
                          fmt("[%s] %s is too long > %zu", section, key.c_str(), kCncTypeKept)};
        if (!qel::profile::isWritableValue(joined))
            throw ErrInfo{kInvalidArgument, fmt("[%s] %s has a line break", section, key.c_str())};
        lib().dataIO.WriteCommon(section, key.c_str(), joined.c_str());
    });
}

QELCONFIO_API int32_t GetComDisplayTable(ComDisplayTable* pConf) {
    return comDisplayExport("GetComDisplayTable", pConf, kRead);
}

QELCONFIO_API int32_t SetComDisplayTable(ComDisplayTable* pConf) {
    return comDisplayExport("SetComDisplayTable", pConf, kWrite);
}

// The three position tables share the record type ComPositionTable, so the compiler does not
// notice a record handed to the wrong one of these exports.
QELCONFIO_API int32_t GetComQelPositionTable(ComPositionTable* pConf) {
    return tableExport("GetComQelPositionTable", pConf, [&] { ComQelPosition_IO(kRead, pConf); });
}

QELCONFIO_API int32_t SetComQelPositionTable(ComPositionTable* pConf) {
    return tableExport("SetComQelPositionTable", pConf, [&] { ComQelPosition_IO(kWrite, pConf); });
}

QELCONFIO_API int32_t GetComViewerPositionTable(ComPositionTable* pConf) {
    return tableExport("GetComViewerPositionTable", pConf,
                       [&] { ComViewerPosition_IO(kRead, pConf); });
}

QELCONFIO_API int32_t SetComViewerPositionTable(ComPositionTable* pConf) {
    return tableExport("SetComViewerPositionTable", pConf,
                       [&] { ComViewerPosition_IO(kWrite, pConf); });
}

QELCONFIO_API int32_t GetComQelConfPositionTable(ComPositionTable* pConf) {
    return tableExport("GetComQelConfPositionTable", pConf,
                       [&] { ComQelConfPositionTable_IO(kRead, pConf); });
}

QELCONFIO_API int32_t SetComQelConfPositionTable(ComPositionTable* pConf) {
    return tableExport("SetComQelConfPositionTable", pConf,
                       [&] { ComQelConfPositionTable_IO(kWrite, pConf); });
}

QELCONFIO_API int32_t GetComOptionTable(ComOptionTable* pConf) {
    return tableExport("GetComOptionTable", pConf, [&] { ComOption_IO(kRead, pConf); });
}

QELCONFIO_API int32_t SetComOptionTable(ComOptionTable* pConf) {
    return tableExport("SetComOptionTable", pConf, [&] { ComOption_IO(kWrite, pConf); });
}

// ---- machine tables ---------------------------------------------------------------------

QELCONFIO_API int32_t GetMcnInfoTable(int32_t McnNo, McnInfoTable* pConf) {
    // The getter and setter of a machine table pass the same routine and differ only in the mode,
    // so both refuse a number below 1 with code 3 before the routine runs.
    return mcnTableExport("GetMcnInfoTable", McnNo, pConf, kRead, McnInfo_IO);
}

QELCONFIO_API int32_t SetMcnInfoTable(int32_t McnNo, McnInfoTable* pConf) {
    return mcnTableExport("SetMcnInfoTable", McnNo, pConf, kWrite, McnInfo_IO);
}

QELCONFIO_API int32_t GetMcnLkCommTable(int32_t McnNo, McnLkCommTable* pConf) {
    return mcnTableExport("GetMcnLkCommTable", McnNo, pConf, kRead, McnLkComm_IO);
}

QELCONFIO_API int32_t SetMcnLkCommTable(int32_t McnNo, McnLkCommTable* pConf) {
    return mcnTableExport("SetMcnLkCommTable", McnNo, pConf, kWrite, McnLkComm_IO);
}

QELCONFIO_API int32_t GetMcnFtpCommTable(int32_t McnNo, McnFtpCommTable* pConf) {
    return mcnTableExport("GetMcnFtpCommTable", McnNo, pConf, kRead, McnFtpComm_IO);
}

QELCONFIO_API int32_t SetMcnFtpCommTable(int32_t McnNo, McnFtpCommTable* pConf) {
    return mcnTableExport("SetMcnFtpCommTable", McnNo, pConf, kWrite, McnFtpComm_IO);
}

QELCONFIO_API int32_t GetMcnDisplayTable(int32_t McnNo, McnDisplayTable* pConf) {
    return mcnTableExport("GetMcnDisplayTable", McnNo, pConf, kRead, McnDisplay_IO);
}

QELCONFIO_API int32_t SetMcnDisplayTable(int32_t McnNo, McnDisplayTable* pConf) {
    return mcnTableExport("SetMcnDisplayTable", McnNo, pConf, kWrite, McnDisplay_IO);
}

// Finds the lowest-numbered machine other than TargetMcnNo that has this name. The return value
// tells only whether the search worked: no match also gives 0, so callers must look at DupMcnNo,
// which is then 0.
QELCONFIO_API int32_t CheckDuplicateMcnName(uint32_t TargetMcnNo, uint32_t MaxMcnNo,
                                            const char* McnName, uint32_t* DupMcnNo,
                                            char* DupMcnName) {
    CDataIO::SnapshotScope snapshot(lib().dataIO);
    // The arguments are checked in a frame of their own because the second frame's name prints
    // McnName, which must not be null by then.
    int32_t code = runExport("CheckDuplicateMcnName", [&] {
        if (TargetMcnNo == 0) throw ErrInfo{kInvalidArgument, "TargetMcnNo < 1"};
        if (MaxMcnNo == 0) throw ErrInfo{kInvalidArgument, "MaxMcnNo < 1"};
        if (!McnName) throw ErrInfo{kInvalidArgument, "McnName is NULL"};
        if (!DupMcnNo) throw ErrInfo{kInvalidArgument, "DupMcnNo is NULL"};
        checkInitialized("CheckDuplicateMcnName");
    });
    if (code != kOk) return code;
    std::string name = fmt("CheckDuplicateMcnName(%d,%d,%s)", static_cast<int32_t>(TargetMcnNo),
                           static_cast<int32_t>(MaxMcnNo), McnName);
    return runExport(name.c_str(), [&] {
        *DupMcnNo = 0;
        // Machine numbers are signed 32-bit in the file's section names.
        const uint32_t last = std::min<uint32_t>(MaxMcnNo, INT32_MAX);
        // last is at most 2147483647, so i can step past it and the loop ends. With a MaxMcnNo of
        // 4294967295 used as it is, i would wrap to 0 and go on.
        for (uint32_t i = 1; i <= last; ++i) {
            // The machine being named is passed over, so it may keep the name it already has.
            if (i == TargetMcnNo) continue;
            McnInfoTable rec{};
            McnInfo_IO(static_cast<int32_t>(i), kRead, &rec);
            // Compared byte for byte, so "Mill" and "MILL" are different names.
            if (std::strcmp(McnName, rec.McnName) == 0) {
                *DupMcnNo = i;
                // DupMcnName is optional. When given, it must have room for the whole name and its
                // NUL, since no size is passed.
                if (DupMcnName) std::memcpy(DupMcnName, rec.McnName, std::strlen(rec.McnName) + 1);
                break;
            }
        }
    });
}

QELCONFIO_API int32_t GetMaxMcnNum(int32_t* MaxMcnNum) {
    CDataIO::SnapshotScope snapshot(lib().dataIO);
    int32_t code = runExport("GetMaxMcnNum", [&] {
        checkInitialized("GetMaxMcnNum");
        if (!MaxMcnNum) throw ErrInfo{kInvalidArgument, "MaxMcnNum = NULL"};
    });
    if (code != kOk) return code;
    ConfigTable conf{};
    // A nested export sets the last error under its own name, so a failure here reads
    // "GetConfigTable ..." and the maximum is given as 0.
    code = GetConfigTable(&conf);
    *MaxMcnNum = code == kOk ? conf.MaxConfMcn : 0;
    return code;
}

// Counts the machines from 1 to MaxConfMcn whose McnLkComm or McnFtpComm record has Enable set.
// Their numbers are kept in rising order for GetEnableMcnNumList, which hands out what the latest
// call found.
QELCONFIO_API int32_t GetEnableMcnNum(int32_t* EnableMcnNum) {
    // Every machine is counted from one version of the file.
    CDataIO::SnapshotScope snapshot(lib().dataIO);
    int32_t code = runExport("GetEnableMcnNum", [&] {
        checkInitialized("GetEnableMcnNum");
        if (!EnableMcnNum) throw ErrInfo{kInvalidArgument, "EnableMcnNum is NULL"};
    });
    if (code != kOk) return code;
    *EnableMcnNum = 0;
    // The nested export has already left its code and message. The code is kept and only this name
    // is added, as in "GetEnableMcnNum GetConfigTable ...".
    auto passOn = [](int32_t failed) {
        setLastError(failed, fmt("GetEnableMcnNum %s", lib().lastMessage.c_str()));
        return failed;
    };
    int32_t max = 0;
    if ((code = GetMaxMcnNum(&max)) != kOk) return passOn(code);
    // Cleared only once the maximum is known, so a failure before this point keeps the previous
    // list. A failure later on leaves the machines found so far, in the list and in the count
    // alike.
    lib().enabledMcn.clear();
    // The counter has 64 bits so that it can step past a maximum of 2147483647 without overflow.
    for (int64_t n = 1; n <= max; ++n) {
        const int32_t i = static_cast<int32_t>(n);
        McnLkCommTable lk{};
        if ((code = GetMcnLkCommTable(i, &lk)) != kOk) return passOn(code);
        bool enabled = lk.Enable != 0;
        // The second table is read only when the first has its switch off, so a machine with both
        // switches on is counted once.
        if (!enabled) {
            McnFtpCommTable ftp{};
            // The code is looked at only after the wipe, so a read that fails halfway leaves no
            // password in memory either. The record starts zeroed, so its Enable can be read even
            // then.
            code = GetMcnFtpCommTable(i, &ftp);
            enabled = ftp.Enable != 0;
            // Only the switch was wanted: the password read with it goes at once.
            qel::wipe(&ftp, sizeof ftp);
            if (code != kOk) return passOn(code);
        }
        if (enabled) {
            lib().enabledMcn.push_back(i);
            *EnableMcnNum = static_cast<int32_t>(lib().enabledMcn.size());
        }
    }
    clearLastError();
    return kOk;
}

// Must follow GetEnableMcnNum; before that, or after Terminate, the list is empty and the count
// comes back as 0.
QELCONFIO_API int32_t GetEnableMcnNumList(int32_t* Lists, uint32_t* ListCounts) {
    return runExport("GetEnableMcnNumList", [&] {
        checkInitialized("GetEnableMcnNumList");
        if (!Lists) throw ErrInfo{kInvalidArgument, "Lists is NULL"};
        if (!ListCounts) throw ErrInfo{kInvalidArgument, "ListCounts is NULL"};
        const std::vector<int32_t>& list = lib().enabledMcn;
        // ListCounts holds the room in Lists on entry and the number copied on return. With room
        // for 3 and five machines enabled, the first 3 are copied and the call returns 0, so a
        // list that comes back full may have been cut.
        std::size_t n = std::min<std::size_t>(*ListCounts, list.size());
        std::copy_n(list.begin(), n, Lists);
        *ListCounts = static_cast<uint32_t>(n);
    });
}

}  // extern "C"

namespace qel::confio {

QELCONFIO_API int32_t GetCncTypeInfo(int32_t CncTypeNo, CncTypeInfo& info) {
    return runExport("GetCncTypeInfo", [&] {
        checkInitialized("GetCncTypeInfo");
        // Split into a local first: a failure throws from here, before info is assigned.
        CncTypeParts parts = readCncTypeEntry(CncTypeNo);
        info = {std::move(parts.disp), std::move(parts.regist), std::move(parts.type)};
    });
}

// Can be called before Initialize and leaves the last error alone.
QELCONFIO_API void SetOptions(const Options& options) {
    // The clock is kept in two places, the state and the file object's write options. Both must be
    // set together, or a write would wait by another clock than the rest of the store uses.
    lib().clockInUse = options.clock;
    lib().dataIO.SetWriteOptions({options.lockWait, options.clock});
}

}  // namespace qel::confio
