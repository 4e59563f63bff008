#include "Tables.h"

#include "ConfErrors.h"
#include "ConfState.h"
#include "DataAttr.h"
#include "EzCrypt.h"

#include "platform/folders.h"
#include "platform/textutil.h"
#include "platform/wipe.h"

#include <cstddef>
#include <cstring>
#include <span>

namespace qel::confstore {
namespace {

enum class Kind { Text, Long };

// How a field's default is found before a read, and fields handled apart from the rest.
enum class Rule {
    Plain,
    McnName,      // "McnName_%03d" with the machine number
    NodeAddress,  // "192.168.0.%d" with the machine number
    HomeFolder,   // the user's home folder with a trailing '/'
    ConfVersion,  // "1.0" on reading the install table
    FtpUser,      // default from the settings store
    Password,     // default from the settings store; scrambled, read and written last
    NotRead,      // the computed common data folder
};

struct FieldDef {
    const char* key;
    Kind kind;
    std::size_t offset;
    int32_t width;
    int32_t maxLength;
    const char* def;
    Rule rule = Rule::Plain;
};

struct TableDef {
    Table table;
    const char* routine;
    const char* section;
    std::span<const FieldDef> fields;
};

constexpr int32_t kLong = 4;

#define TEXT(rec, f, max, def, ...) \
    FieldDef{#f, Kind::Text, offsetof(rec, f), sizeof(rec::f), max, def __VA_OPT__(, ) __VA_ARGS__}
#define LONG(rec, f, def) FieldDef{#f, Kind::Long, offsetof(rec, f), kLong, 0, def}

const FieldDef kMcnInfoFields[] = {
    TEXT(McnInfoTable, McnName, 40, "McnName_%03d", Rule::McnName),
    TEXT(McnInfoTable, CncType, 10, "OTHER"),
    LONG(McnInfoTable, ControlPath, "1"),
};

const FieldDef kMcnLkCommFields[] = {
    LONG(McnLkCommTable, Enable, "0"),
    LONG(McnLkCommTable, EthernetType, "1"),
    TEXT(McnLkCommTable, NodeName, 63, "192.168.0.%d", Rule::NodeAddress),
    LONG(McnLkCommTable, TcpPortNo, "8193"),
    LONG(McnLkCommTable, TimeOut, "10"),
    LONG(McnLkCommTable, OnumDigits, "4"),
    TEXT(McnLkCommTable, DataFolderName, 15, "[DATA]"),
    LONG(McnLkCommTable, IsUseAccessCode, "0"),
    TEXT(McnLkCommTable, AccessCode, 68, ""),
};

const FieldDef kMcnFtpCommFields[] = {
    LONG(McnFtpCommTable, Enable, "0"),
    TEXT(McnFtpCommTable, NodeName, 63, "192.168.0.%d", Rule::NodeAddress),
    TEXT(McnFtpCommTable, UserName, 31, "", Rule::FtpUser),
    TEXT(McnFtpCommTable, Password, 128, "", Rule::Password),
    TEXT(McnFtpCommTable, LoginFolder, 128, ""),
    LONG(McnFtpCommTable, FtpPortNo, "21"),
};

const FieldDef kMcnDisplayFields[] = {
    TEXT(McnDisplayTable, StartupPcFolder, 511, "%c:\\", Rule::HomeFolder),
    TEXT(McnDisplayTable, ProgramIconExtension, 8, ""),
    LONG(McnDisplayTable, StartupDisplayDevice, "0"),
};

const FieldDef kInstallFields[] = {
    TEXT(InstallTable, ConfVersion, 15, "%s", Rule::ConfVersion),
    TEXT(InstallTable, AppVersion, 15, "%s"),
    TEXT(InstallTable, AppFolder, 511, "%s"),
    TEXT(InstallTable, CommonDataFolder, 511, "%s", Rule::NotRead),
    TEXT(InstallTable, ServicePack, 15, "%s"),
    TEXT(InstallTable, OsName, 127, "%s"),
    TEXT(InstallTable, OsSp, 31, "%s"),
    TEXT(InstallTable, PcName, 31, "%s"),
    TEXT(InstallTable, TempPath, 511, "%s"),
    TEXT(InstallTable, UpdateHistory, 511, "%s"),
    LONG(InstallTable, Language, "%d"),
    LONG(InstallTable, UpdateCount, "%d"),
};

// The CNC type section is reached by the exports directly: a count and numbered entries.
const FieldDef kCncTypeFields[] = {
    FieldDef{"Counts", Kind::Long, 0, kLong, 0, "0"},
    FieldDef{"%03d", Kind::Text, 0, 65, 64, ""},
};

const FieldDef kConfigFields[] = {
    LONG(ConfigTable, MaxConfMcn, "255"),
};

const FieldDef kComDisplayFields[] = {
    LONG(ComDisplayTable, DispToolBar, "1"),
    LONG(ComDisplayTable, DispStatusBar, "1"),
    TEXT(ComDisplayTable, SepBarLeft, 12, ""),
    TEXT(ComDisplayTable, FileSepBarTop, 12, ""),
    LONG(ComDisplayTable, UpperFileListMode, "1"),
    LONG(ComDisplayTable, UpperFileListSortItem, "1"),
    LONG(ComDisplayTable, UpperFileListAutoArrange, "1"),
    LONG(ComDisplayTable, LowerFileListMode, "1"),
    LONG(ComDisplayTable, LowerFileListSortItem, "1"),
    LONG(ComDisplayTable, LowerFileListAutoArrange, "1"),
};

const FieldDef kPositionFields[] = {
    TEXT(ComPositionTable, Top, 12, "0"),
    TEXT(ComPositionTable, Left, 12, "0"),
    TEXT(ComPositionTable, Width, 12, "0"),
    TEXT(ComPositionTable, Height, 12, "0"),
};

const FieldDef kComOptionFields[] = {
    LONG(ComOptionTable, RefreshBeforeSort, "0"),
    LONG(ComOptionTable, NoMsgPageMove, "0"),
    LONG(ComOptionTable, MaxFileOnePage, "500"),
    LONG(ComOptionTable, UpperFileListDblClick, "0"),
    LONG(ComOptionTable, SpecifyViewer, "0"),
    TEXT(ComOptionTable, ViewerCommand, 128, "Notepad.exe"),
    LONG(ComOptionTable, SpecifyEditor, "0"),
    TEXT(ComOptionTable, EditorCommand, 128, "Notepad.exe"),
    LONG(ComOptionTable, NcDispSpeed, "1"),
    LONG(ComOptionTable, FtpDispSpeed, "1"),
    LONG(ComOptionTable, FtpTransferType, "0"),
};

#undef TEXT
#undef LONG

const TableDef kMcnInfo{Table::McnInfo, "McnInfo_IO", "McnInfo", kMcnInfoFields};
const TableDef kMcnLkComm{Table::McnLkComm, "McnLkComm_IO", "McnLkComm", kMcnLkCommFields};
const TableDef kMcnFtpComm{Table::McnFtpComm, "McnFtpComm_IO", "McnFtpComm", kMcnFtpCommFields};
const TableDef kMcnDisplay{Table::McnDisplay, "McnDisplay_IO", "McnDisplay", kMcnDisplayFields};
const TableDef kInstall{Table::Install, "InstallTable_IO", "Install", kInstallFields};
const TableDef kCncTypes{Table::CncTypes, "GetCncType_IO", "CncTypes", kCncTypeFields};
const TableDef kConfig{Table::Config, "ConfigTable_IO", "Config", kConfigFields};
const TableDef kComDisplay{Table::ComDisplay, "ComDisplay_IO", "ComDisplay", kComDisplayFields};
const TableDef kComQelPosition{Table::ComQelPosition, "ComQelPosition_IO", "ComQelPosition",
                               kPositionFields};
const TableDef kComViewerPosition{Table::ComViewerPosition, "ComViewerPosition_IO",
                                  "ComViewerPosition", kPositionFields};
const TableDef kComQelConfPosition{Table::ComQelConfPosition, "ComQelConfPositionTable_IO",
                                   "ComQelConfPosition", kPositionFields};
const TableDef kComOption{Table::ComOption, "ComOption_IO", "ComOption", kComOptionFields};

// A failure noticed by the routine itself: passed up without its name added again.
struct OwnError {
    int32_t code;
    std::string message;
};

// Clears the last error, checks the record and the mode, runs the body and puts the
// routine's name in front of what fails below it.
template <class Body>
void tableFrame(const char* name, int32_t IOMode, const void* pConf, Body&& body) {
    lib().lastCode = kOk;
    lib().lastMessage.clear();
    if ((IOMode == kRead || IOMode == kWrite) && !pConf)
        throw ErrInfo{kInvalidArgument, "pConf is NULL"};
    if (IOMode < kDefine || IOMode > kWrite)
        throw ErrInfo{kInvalidIoMode, fmt("%s Invalid IOMode=%d", name, IOMode)};
    try {
        body();
    } catch (const OwnError& e) {
        throw ErrInfo{e.code, e.message};
    } catch (const ErrInfo& e) {
        throw ErrInfo{e.code, fmt("%s %s", name, e.message.c_str())};
    } catch (const CErrInfo& e) {
        throw ErrInfo{codeAfterFileAccess(e), fmt("%s\n%s", name, e.message.c_str())};
    } catch (...) {
        throw ErrInfo{kUnknown, fmt("%s Unknown exception", name)};
    }
}

std::string homeFolderDefault() {
    folders::FolderResult home = folders::homeFolder();
    if (!home.ok() || home.path == "/") return "/";
    return home.path + "/";
}

const char* attributeDefault(const FieldDef& f) {
    switch (f.rule) {
        case Rule::FtpUser: return lib().ftpDefaultUser.c_str();
        case Rule::Password: return lib().ftpDefaultPassword.c_str();
        default: return f.def;
    }
}

// The default passed to a read, or empty for the attribute's own.
std::string readDefault(const FieldDef& f, int32_t McnNo, bool& given) {
    given = true;
    switch (f.rule) {
        case Rule::McnName: return withNumber("McnName_", McnNo, 3);
        case Rule::NodeAddress: return withNumber("192.168.0.", McnNo, 1);
        case Rule::HomeFolder: return homeFolderDefault();
        case Rule::ConfVersion: return "1.0";
        default: given = false; return {};
    }
}

void defineFields(const TableDef& t) {
    TableRefs& refs = lib().tableRefs(t.table);
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        lib().registry.SetDataAttr(refs[i], t.section, f.key, attributeDefault(f), f.maxLength,
                                   f.width);
    }
}

void readFields(const TableDef& t, int32_t McnNo, unsigned char* rec) {
    const TableRefs& refs = lib().tableRefs(t.table);
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        char* field = reinterpret_cast<char*>(rec + f.offset);
        if (f.rule == Rule::Password) continue;
        if (f.rule == Rule::NotRead) {
            text::copyToField(field, static_cast<std::size_t>(f.width), lib().commonDataFolder);
            continue;
        }
        bool given = false;
        std::string def = readDefault(f, McnNo, given);
        if (f.kind == Kind::Text) ReadString(McnNo, refs[i], field, given ? def.c_str() : nullptr);
        else ReadLong(McnNo, refs[i], field, given ? def.c_str() : nullptr);
    }
}

// Every text field is checked before the first write, so a refused record writes nothing.
void checkFields(const TableDef& t, const unsigned char* rec) {
    const TableRefs& refs = lib().tableRefs(t.table);
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        if (f.kind == Kind::Text && f.rule != Rule::Password)
            CheckWriteString(refs[i], reinterpret_cast<const char*>(rec + f.offset));
    }
}

std::size_t indexOf(const TableDef& t, Rule rule) {
    for (std::size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].rule == rule) return i;
    return t.fields.size();
}

// Writes every field in one replacement of the file, the stored password (when given) last,
// so a record is on disk whole or not at all. A failure of the file is reported as by the
// first field's routine, which is where it used to meet it.
void writeFields(const TableDef& t, int32_t McnNo, const unsigned char* rec,
                 const std::string* storedPassword = nullptr) {
    const TableRefs& refs = lib().tableRefs(t.table);
    CDataIO& io = lib().dataIO;
    CDataIO::Batch batch(io);
    const char* firstRoutine = nullptr;
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        if (f.rule == Rule::Password) continue;
        if (f.kind == Kind::Text) {
            WriteString(McnNo, refs[i], reinterpret_cast<const char*>(rec + f.offset));
        } else {
            int32_t value = 0;
            std::memcpy(&value, rec + f.offset, sizeof value);
            WriteLong(McnNo, refs[i], value);
        }
        if (!firstRoutine) firstRoutine = f.kind == Kind::Text ? "WriteString" : "WriteLong";
    }
    if (storedPassword) {
        const CDataAttr* cp = refs[indexOf(t, Rule::Password)];
        io.WriteMcn(McnNo, cp->Section.c_str(), cp->Key.c_str(), storedPassword->c_str());
    }
    try {
        batch.Commit();
    } catch (const CErrInfo& e) {
        if (e.refused || !firstRoutine) throw;
        throw ErrInfo{codeAfterFileAccess(e), fmt("%s\n%s", firstRoutine, e.message.c_str())};
    }
}

// The routine of a table without special fields.
void plainTable(const TableDef& t, int32_t McnNo, int32_t IOMode, void* pConf) {
    auto* rec = static_cast<unsigned char*>(pConf);
    tableFrame(t.routine, IOMode, pConf, [&] {
        if (IOMode == kDefine) {
            defineFields(t);
        } else if (IOMode == kRead) {
            readFields(t, McnNo, rec);
        } else {
            checkFields(t, rec);
            writeFields(t, McnNo, rec);
        }
    });
}

}  // namespace

void McnInfo_IO(int32_t McnNo, int32_t IOMode, McnInfoTable* pConf) {
    plainTable(kMcnInfo, McnNo, IOMode, pConf);
}

void McnLkComm_IO(int32_t McnNo, int32_t IOMode, McnLkCommTable* pConf) {
    plainTable(kMcnLkComm, McnNo, IOMode, pConf);
}

void McnDisplay_IO(int32_t McnNo, int32_t IOMode, McnDisplayTable* pConf) {
    plainTable(kMcnDisplay, McnNo, IOMode, pConf);
}

void McnFtpComm_IO(int32_t McnNo, int32_t IOMode, McnFtpCommTable* pConf) {
    const TableDef& t = kMcnFtpComm;
    CEzCrypt crypt(lib().scrambleKeyText, lib().clock());
    auto* rec = reinterpret_cast<unsigned char*>(pConf);
    tableFrame(t.routine, IOMode, pConf, [&] {
        if (IOMode == kDefine) {
            defineFields(t);
            return;
        }
        const CDataAttr* cp = lib().tableRefs(t.table)[indexOf(t, Rule::Password)];
        if (!cp) throw OwnError{kInvalidArgument, fmt("%s cp is NULL", t.routine)};
        auto scrambleFailed = [&] {
            return OwnError{crypt.LastCode(), fmt("%s %s", t.routine, crypt.LastMessage().c_str())};
        };
        if (IOMode == kWrite) {
            // The password is scrambled before anything is written, so a password that
            // cannot be stored leaves the machine's entry as it was.
            checkFields(t, rec);
            std::string password = text::fromField(pConf->Password, sizeof pConf->Password);
            std::string stored;
            if (crypt.Scramble(password, stored) != CEzCrypt::kOk) throw scrambleFailed();
            writeFields(t, McnNo, rec, &stored);
        } else {
            readFields(t, McnNo, rec);
            char buf[CDataIO::kReadBufferSize];
            // The plain password passes through here on its way into the record only.
            struct WipedText {
                std::string text;
                ~WipedText() { wipe(text); }
            } plain;
            std::string& password = plain.text;
            if (!lib().dataIO.ReadMcnIfPresent(McnNo, cp->Section.c_str(), cp->Key.c_str(), buf)) {
                // An absent key reads as the default, which must be one a write could store
                // (the scrambler then says why not).
                std::string storedDefault;
                if (!CEzCrypt::Wrappable(cp->Default) &&
                    crypt.Scramble(cp->Default, storedDefault) != CEzCrypt::kOk)
                    throw scrambleFailed();
                password = cp->Default;
            } else if (crypt.Unscramble(buf, password) != CEzCrypt::kOk) {
                // A stored form changed by hand is no reason to fail the whole machine (and
                // drop it from every list): it reads as no password.
                password.clear();
            }
            std::size_t n = std::min<std::size_t>(password.size(), 128);
            std::memcpy(pConf->Password, password.data(), n);
            pConf->Password[n] = '\0';
        }
    });
}

void InstallTable_IO(int32_t IOMode, InstallTable* pConf) {
    const TableDef& t = kInstall;
    auto* rec = reinterpret_cast<unsigned char*>(pConf);
    tableFrame(t.routine, IOMode, pConf, [&] {
        if (IOMode == kDefine) {
            defineFields(t);
        } else if (IOMode == kRead) {
            readFields(t, 0, rec);
        } else {
            // The common data folder is always the computed one, also in the caller's record.
            text::copyToField(pConf->CommonDataFolder, sizeof pConf->CommonDataFolder,
                              lib().commonDataFolder);
            checkFields(t, rec);
            writeFields(t, 0, rec);
        }
    });
}

void GetCncType_IO(int32_t IOMode, void* pConf) {
    tableFrame(kCncTypes.routine, IOMode, pConf, [&] {
        if (IOMode == kDefine) defineFields(kCncTypes);
    });
}

void ConfigTable_IO(int32_t IOMode, ConfigTable* pConf) { plainTable(kConfig, 0, IOMode, pConf); }

int32_t ComDisplay_IO(int32_t IOMode, ComDisplayTable* pConf) {
    // A failure ends here: the message starts with this routine's name, not the export's.
    try {
        plainTable(kComDisplay, 0, IOMode, pConf);
        return kOk;
    } catch (const ErrInfo& e) {
        lib().lastCode = e.code;
        lib().lastMessage = e.message;
        return e.code;
    }
}

void ComQelPosition_IO(int32_t IOMode, ComPositionTable* pConf) {
    plainTable(kComQelPosition, 0, IOMode, pConf);
}

void ComViewerPosition_IO(int32_t IOMode, ComPositionTable* pConf) {
    plainTable(kComViewerPosition, 0, IOMode, pConf);
}

void ComQelConfPositionTable_IO(int32_t IOMode, ComPositionTable* pConf) {
    plainTable(kComQelConfPosition, 0, IOMode, pConf);
}

void ComOption_IO(int32_t IOMode, ComOptionTable* pConf) {
    plainTable(kComOption, 0, IOMode, pConf);
}

const CDataAttr* CncTypeCountsAttr() { return lib().tableRefs(Table::CncTypes)[0]; }
const CDataAttr* CncTypeEntryAttr() { return lib().tableRefs(Table::CncTypes)[1]; }
const CDataAttr* ConfVersionAttr() {
    return lib().tableRefs(Table::Install)[indexOf(kInstall, Rule::ConfVersion)];
}

}  // namespace qel::confstore
