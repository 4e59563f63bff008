/*
 * Reads and writes the configuration store through the C functions of a shared library, turning
 * their fixed-width records into the classes the program uses. The mGet and mSet methods run their
 * bodies inside member, call exports through cached pointers, and convert text fields with put and
 * get. A failed call commonly goes to libraryFailure, which fetches the store's error, reports it
 * and returns a nonzero code; exceptions end in kRunTimeErrorResult. mInitialize and mTerminate
 * frame the calls and work outside member. mUpdateConfig brings the stored CNC type table up to
 * date step by step.
 */
#include "foundation/confio.h"

#include "foundation/dynlib.h"
#include "foundation/loglib.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/textutil.h"
#include "platform/wipe.h"

#include "QelConfIO.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace qel::foundation {

// The exports the members call, each looked up by name at its first use.
struct clsConfIO::Exports {
// The type comes from the library header's declaration, so a call with wrong arguments does not
// compile. The leading :: picks that global function, not the member being declared. A slot stays
// null until bound fills it, and a name has to be listed here before CONF can use it.
#define QEL_CONF_EXPORT(name) decltype(&::name) name = nullptr;
    QEL_CONF_EXPORT(Initialize)
    QEL_CONF_EXPORT(Terminate)
    QEL_CONF_EXPORT(GetErrInfo)
    QEL_CONF_EXPORT(GetConfigTable)
    QEL_CONF_EXPORT(GetInstallTable)
    QEL_CONF_EXPORT(SetInstallTable)
    QEL_CONF_EXPORT(GetConfVersion)
    QEL_CONF_EXPORT(SetConfVersion)
    QEL_CONF_EXPORT(GetCncTypeCounts)
    QEL_CONF_EXPORT(SetCncTypeCounts)
    QEL_CONF_EXPORT(GetCncTypeInfo)
    QEL_CONF_EXPORT(SetCncTypeInfo)
    QEL_CONF_EXPORT(GetComDisplayTable)
    QEL_CONF_EXPORT(SetComDisplayTable)
    QEL_CONF_EXPORT(GetComQelPositionTable)
    QEL_CONF_EXPORT(SetComQelPositionTable)
    QEL_CONF_EXPORT(GetComViewerPositionTable)
    QEL_CONF_EXPORT(SetComViewerPositionTable)
    QEL_CONF_EXPORT(GetComQelConfPositionTable)
    QEL_CONF_EXPORT(SetComQelConfPositionTable)
    QEL_CONF_EXPORT(GetComOptionTable)
    QEL_CONF_EXPORT(SetComOptionTable)
    QEL_CONF_EXPORT(GetMcnInfoTable)
    QEL_CONF_EXPORT(SetMcnInfoTable)
    QEL_CONF_EXPORT(GetMcnLkCommTable)
    QEL_CONF_EXPORT(SetMcnLkCommTable)
    QEL_CONF_EXPORT(GetMcnFtpCommTable)
    QEL_CONF_EXPORT(SetMcnFtpCommTable)
    QEL_CONF_EXPORT(GetMcnDisplayTable)
    QEL_CONF_EXPORT(SetMcnDisplayTable)
    QEL_CONF_EXPORT(CheckDuplicateMcnName)
    QEL_CONF_EXPORT(GetMaxMcnNum)
    QEL_CONF_EXPORT(GetEnableMcnNum)
    QEL_CONF_EXPORT(GetEnableMcnNumList)
#undef QEL_CONF_EXPORT
};

namespace {

class LibrarySource : public ConfIOExportSource {
public:
    void* lookup(const char* name) override { return lib_.find(name); }

private:
    DynamicLibrary lib_{"libQelConfIO.so"};
};


// A text into a field: cut at the width on a character boundary; a shorter text is
// followed by a NUL and blanks up to the width.
template <std::size_t N>
void put(char (&field)[N], const std::string& value) {
    // For a 12-byte field "12.5" becomes 4 bytes, a NUL and 7 blanks. A value that fills the field
    // gets no NUL, so readers must stop at the width, as get does. A cut that would split a
    // multi-byte character moves back, so the text can end short of the width and then gets its
    // NUL.
    std::size_t k = text::utf8CutLength(value, N);
    std::memcpy(field, value.data(), k);
    if (k < N) {
        field[k] = '\0';
        std::memset(field + k + 1, ' ', N - k - 1);
    }
}

// The text of a field up to its first NUL; a full field without one is taken whole.
template <std::size_t N>
std::string get(const char (&field)[N]) {
    return text::fromField(field, N);
}

// A whole decimal integer (blanks around it allowed), as the version parts are read.
int64_t versionPart(const std::string& part) {
    std::string t(text::trim(part));
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // from_chars refuses a leading plus, so it is skipped here.
    if (b != e && *b == '+') ++b;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec == std::errc::result_out_of_range) throw makeRtError(kErrOverflow);
    // Text left after the digits, or no digits at all, is a type mismatch: "2a" and "" both fail.
    if (ec != std::errc() || p != e || b == e) throw makeRtError(kErrTypeMismatch);
    // A part has to fit 32 bits although it is returned as 64: CalcVersionValue multiplies it by
    // up to 1000000, and that product, at most about 2.1e15, fits in int64_t.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw makeRtError(kErrOverflow);
    return v;
}

// Paths are built by appending "/Log/..." and the like, so a folder is kept without its end slash.
// One slash is taken, so "/data//" still ends in one.
std::string dropOneTrailingSlash(std::string s) {
    if (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

ConfIOExportSource& confIOLibrarySource() {
    // Built at the first call and kept to the end of the program, so function pointers cached by a
    // clsConfIO stay usable while it runs. Instances made without a source share it.
    static LibrarySource source;
    return source;
}

// A given source is not owned and must outlive this object; null selects the shared library
// source. No export is looked up yet.
clsConfIO::clsConfIO(PromptService& prompt, ConfIOExportSource* source)
    : prompt_(prompt), source_(source ? source : &confIOLibrarySource()),
      exports_(std::make_unique<Exports>()) {}

// Defined here because the unique_ptr to Exports needs the complete type, which the header does
// not give.
clsConfIO::~clsConfIO() = default;

template <typename F>
F clsConfIO::bound(F& slot, const char* name) {
    // A missing export throws and leaves the slot null, so the next call looks again. Inside
    // member that becomes a report and kRunTimeErrorResult; callers outside it must catch. The
    // cast is unchecked: the library's signature has to match the header.
    if (!slot) {
        slot = reinterpret_cast<F>(source_->lookup(name));
        if (!slot)
            throw RtError(kErrEntryPoint, std::string("Can't find DLL entry point ") + name + " in " +
                                              source_->libraryName());
    }
    return slot;
}

// One token gives both the slot and the name looked up, so the two cannot drift apart.
#define CONF(name) bound(exports_->name, #name)

// Turns exceptions of the body into one fixed result, after a report under reportName, so callers
// of the public methods need only test for nonzero. Outputs the body had already written stay
// written, which is why several bodies fill a local first.
template <typename Body>
int32_t clsConfIO::member(const std::string& reportName, Body&& body) {
    try {
        return body();
    } catch (const RtError& e) {
        WriteErrLog(reportName, &e);
    } catch (const std::exception& e) {
        RtError rt(kErrInvalidArgument, e.what());
        WriteErrLog(reportName, &rt);
    }
    // A run-time error must not read as success.
    return kRunTimeErrorResult;
}

// GetConfErrInfo has to run first: it fills confErrCode_ and confErrMsg_, which the report and
// failureCode then read. A failing call with result 5 returns 12 when the store's code is 12, and
// 5 when that code is 0.
int32_t clsConfIO::libraryFailure(const std::string& reportName, int32_t result) {
    GetConfErrInfo();
    WriteErrLog(reportName, nullptr);
    return failureCode(result);
}

// The store's last code, or the failed call's own result when that code reads 0: a failed
// call never passes for a success.
int32_t clsConfIO::failureCode(int32_t result) const {
    return confErrCode_ != 0 ? confErrCode_ : result;
}

// Call it straight after the failed export, before another call can change the store's error. Its
// text also replaces lastFailure_, which WriteErrLog replaces in turn when a run-time error is at
// hand.
void clsConfIO::GetConfErrInfo() {
    char buf[512];
    std::memset(buf, ' ', sizeof buf);
    int32_t code = 0;
    CONF(GetErrInfo)(&code, buf, static_cast<int32_t>(sizeof buf));
    confErrMsg_ = get(buf);
    confErrCode_ = code;
    lastFailure_ = confErrMsg_;
}

void clsConfIO::report(const std::string& text) {
    prompt_.show(text, "", kPromptOk);
    if (!log_) return;
    try {
        log_->WriteLog(0, text);
    } catch (const std::exception&) {
        // The box has told the user.
    }
}

// Shows up to two boxes: the run-time error, if there is one, and the store's error, if it has a
// text. With null for current and an empty store text nothing is shown or logged.
void clsConfIO::WriteErrLog(const std::string& reportName, const RtError* current) {
    if (current) lastFailure_ = current->description;
    if (current) report("clsConfIO:" + reportName + "\r\n" + current->description);
    if (!confErrMsg_.empty())
        report("clsConfIO:" + reportName + "\r\nErr=" + std::to_string(confErrCode_) + " " +
               confErrMsg_);
}

// ---- positions ------------------------------------------------------------------------

std::string clsConfIO::positionText(float value) {
    // Shortest text that reads back to the same value, in the C locale; it must leave room
    // for the NUL in the 12-byte field.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, r.ptr);
    // Digits are dropped until 11 characters suffice. The smallest normal float, negated, starts
    // as "-1.1754944e-38" with 14 characters and fits at precision 5 as "-1.1755e-38"; such a
    // value reads back slightly changed.
    for (int precision = 8; s.size() > 11 && precision > 0; --precision) {
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
        s.assign(buf, r.ptr);
    }
    return s;
}

float clsConfIO::positionValue(const std::string& text) {
    std::string t(qel::text::trim(text));
    // An empty field stands for 0, so a record that was never filled reads as a zero position.
    if (t.empty()) return 0;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (*b == '+') ++b;
    float v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec == std::errc::result_out_of_range) throw makeRtError(kErrOverflow);
    // "nan" and "inf" read as numbers here but are none: no place or size.
    if (ec != std::errc() || p != e || !std::isfinite(v)) throw makeRtError(kErrTypeMismatch);
    return v;
}

// record must point to a ComPositionTable, the layout shared by the three pairs of position calls.
// eGet 1 to 4 picks top, left, width and height; another number gives 0. Text that is no number
// throws, to be caught by member in getPosition.
float clsConfIO::GetPosMember(const void* record, int eGet) {
    const auto* rec = static_cast<const ComPositionTable*>(record);
    switch (eGet) {
    case 1: return positionValue(get(rec->Top));
    case 2: return positionValue(get(rec->Left));
    case 3: return positionValue(get(rec->Width));
    case 4: return positionValue(get(rec->Height));
    default:
        WriteErrLog("GetPosMember Invalit eGet=" + std::to_string(eGet), nullptr);
        return 0;
    }
}

int32_t clsConfIO::getPosition(const char* exportName, const std::string& reportName,
                               clsConfIO_ComQelPosition& tClass) {
    return member(reportName, [&] {
        ComPositionTable rec{};
        // The slot is chosen by name and the export is then looked up under the same name. A name
        // that matches neither test takes the GetComQelPositionTable slot, so a new export needs
        // its own test here.
        auto& slot = std::strcmp(exportName, "GetComQelConfPositionTable") == 0 ? exports_->GetComQelConfPositionTable
                     : std::strcmp(exportName, "GetComViewerPositionTable") == 0 ? exports_->GetComViewerPositionTable
                                                                                 : exports_->GetComQelPositionTable;
        if (const int32_t rc = bound(slot, exportName)(&rec)) return libraryFailure(reportName, rc);
        clsConfIO_ComQelPosition out;
        out.Top = GetPosMember(&rec, 1);
        out.Left = GetPosMember(&rec, 2);
        out.Width = GetPosMember(&rec, 3);
        out.Height = GetPosMember(&rec, 4);
        // Assigned only when all four fields have been read, so a bad one leaves the caller's
        // position as it was.
        tClass = out;
        return 0;
    });
}

int32_t clsConfIO::setPosition(const char* exportName, const std::string& reportName,
                               const clsConfIO_ComQelPosition& tClass) {
    return member(reportName, [&] {
        ComPositionTable rec{};
        put(rec.Top, positionText(tClass.Top));
        put(rec.Left, positionText(tClass.Left));
        put(rec.Width, positionText(tClass.Width));
        put(rec.Height, positionText(tClass.Height));
        // The same choice as in getPosition: name and slot must belong together, or a later call
        // through that slot would reach the wrong export.
        auto& slot = std::strcmp(exportName, "SetComQelConfPositionTable") == 0 ? exports_->SetComQelConfPositionTable
                     : std::strcmp(exportName, "SetComViewerPositionTable") == 0 ? exports_->SetComViewerPositionTable
                                                                                 : exports_->SetComQelPositionTable;
        if (const int32_t rc = bound(slot, exportName)(&rec)) return libraryFailure(reportName, rc);
        return 0;
    });
}

int32_t clsConfIO::mGetComQelConfPosition(clsConfIO_ComQelPosition& tClass) {
    return getPosition("GetComQelConfPositionTable", "mGetComQelConfPosition", tClass);
}
int32_t clsConfIO::mSetComQelConfPosition(const clsConfIO_ComQelPosition& tClass) {
    return setPosition("SetComQelConfPositionTable", "mSetComQelConfPosition", tClass);
}
int32_t clsConfIO::mGetComViewerPosition(clsConfIO_ComQelPosition& tClass) {
    return getPosition("GetComViewerPositionTable", "mGetComViewerPosition", tClass);
}
int32_t clsConfIO::mSetComViewerPosition(const clsConfIO_ComQelPosition& tClass) {
    return setPosition("SetComViewerPositionTable", "mSetComViewerPosition", tClass);
}
int32_t clsConfIO::mGetComQelPosition(clsConfIO_ComQelPosition& tClass) {
    return getPosition("GetComQelPositionTable", "mGetComQelPosition", tClass);
}
int32_t clsConfIO::mSetComQelPosition(const clsConfIO_ComQelPosition& tClass) {
    return setPosition("SetComQelPositionTable", "mSetComQelPosition", tClass);
}

// ---- CNC type table ---------------------------------------------------------------------

int32_t clsConfIO::mGetComCncTypeCounts(int32_t& Counts) {
    return member("mGetComCncTypeCounts", [&] {
        // The store writes to a local, so Counts keeps its value when the call fails.
        int32_t n = 0;
        if (const int32_t rc = CONF(GetCncTypeCounts)(&n))
            return libraryFailure("mGetComCncTypeCounts", rc);
        Counts = n;
        return 0;
    });
}

int32_t clsConfIO::mGetComCncTypeInfo(int32_t Index, clsConfIO_CncType& tClass) {
    return member("mGetComCncTypeInfo", [&] {
        // Room for a whole part (an entry keeps at most 64 characters) and its NUL.
        char disp[QELCONF_CNCTYPE_PART_SIZE], reg[QELCONF_CNCTYPE_PART_SIZE],
            type[QELCONF_CNCTYPE_PART_SIZE];
        // Blanks come first, so bytes the store leaves alone read as blanks, not as leftovers of
        // the stack.
        std::memset(disp, ' ', sizeof disp);
        std::memset(reg, ' ', sizeof reg);
        std::memset(type, ' ', sizeof type);
        if (const int32_t rc = CONF(GetCncTypeInfo)(Index, disp, reg, type))
            return libraryFailure("mGetComCncTypeInfo", rc);
        tClass.DispName = get(disp);
        tClass.RegistName = get(reg);
        tClass.CncType = get(type);
        return 0;
    });
}

// ---- machines -----------------------------------------------------------------------

int32_t clsConfIO::mGetMcnNum(int32_t& MaxMcnNum) {
    return member("mGetMcnNum", [&] {
        int32_t n = 0;
        // Unlike its neighbours this one reads the store's error without a report: a failed call
        // brings no box, only the code.
        if (const int32_t rc = CONF(GetMaxMcnNum)(&n)) {
            GetConfErrInfo();
            return failureCode(rc);
        }
        MaxMcnNum = n;
        return 0;
    });
}

int32_t clsConfIO::mGetEnableMcnList(int32_t& EnableMcnNum, std::vector<int32_t>& EnableMcnList) {
    return member("mGetEnableMcnList", [&] {
        ConfigTable config{};
        if (const int32_t rc = CONF(GetConfigTable)(&config))
            return libraryFailure("mGetEnableMcnList", rc);
        clsConfIO_Config local;
        local.MaxConfMcn = config.MaxConfMcn;
        int32_t count = 0;
        if (const int32_t rc = CONF(GetEnableMcnNum)(&count))
            return libraryFailure("mGetEnableMcnList", rc);
        EnableMcnNum = count;
        local.EnableMcnNum = count;
        if (count <= 0) {
            // No machine enabled: the caller's list must not keep an earlier answer.
            EnableMcnList.clear();
            return 0;
        }
        std::vector<int32_t> list(static_cast<std::size_t>(count));
        // Goes in as the room in the list and comes back as the number written. With room for 5
        // and 3 written the list shrinks to 3, and EnableMcnNum is set to the same 3.
        uint32_t filled = static_cast<uint32_t>(count);
        if (const int32_t rc = CONF(GetEnableMcnNumList)(list.data(), &filled))
            return libraryFailure("mGetEnableMcnList", rc);
        if (filled < list.size()) list.resize(filled);
        EnableMcnList = std::move(list);
        EnableMcnNum = static_cast<int32_t>(EnableMcnList.size());
        return 0;
    });
}

int32_t clsConfIO::mCheckDuplicateMcnName(int32_t McnNo, const std::string& McnName,
                                          int32_t& DupMcnNo, std::string& DupMcnName) {
    return member("mCheckDuplicateMcnName(" + std::to_string(McnNo) + "," + McnName + ")", [&] {
        int32_t maxMcn = 0;
        mGetMcnNum(maxMcn);
        uint32_t dup = 0;
        char name[64] = {};
        // rc goes back as it is, without a report or the store's error; both Dup values are set
        // whatever it says. name starts zeroed, so an untouched buffer gives an empty text.
        int32_t rc = CONF(CheckDuplicateMcnName)(static_cast<uint32_t>(McnNo),
                                                 static_cast<uint32_t>(maxMcn), McnName.c_str(),
                                                 &dup, name);
        DupMcnNo = static_cast<int32_t>(dup);
        DupMcnName = get(name);
        return rc;
    });
}

namespace {

// The data server's table of a read, wiped however the read ends: its password is plain.
struct WipedFtpTable {
    McnFtpCommTable table{};
    WipedFtpTable() = default;
    ~WipedFtpTable() { wipe(&table, sizeof table); }
    WipedFtpTable(const WipedFtpTable&) = delete;
    WipedFtpTable& operator=(const WipedFtpTable&) = delete;
};

// The table's password into password, what it held wiped first: no storage it lets go keeps
// the one before.
void takePassword(const McnFtpCommTable& table, std::string& password) {
    // A full field has no NUL, hence strnlen. Assigning straight from the table avoids the
    // temporary string that get would make, which would be freed with the plain password still in
    // it.
    wipe(password);
    password.assign(table.Password, ::strnlen(table.Password, sizeof table.Password));
}

}  // namespace

int32_t clsConfIO::mGetMcnFtpPassword(int32_t McnNo, std::string& password) {
    // Wiped before the read, so a failure does not leave the former password behind.
    wipe(password);
    const std::string name = "mGetMcnFtpPassword(" + std::to_string(McnNo) + ")";
    return member(name, [&] {
        WipedFtpTable ftp;
        if (const int32_t rc = CONF(GetMcnFtpCommTable)(McnNo, &ftp.table))
            return libraryFailure(name, rc);
        takePassword(ftp.table, password);
        return 0;
    });
}

// tClass.McnNo says which machine to read. The four tables are read in turn and each group is
// filled at once, so after a failure the earlier groups are new and the later ones old; use the
// result only when 0 comes back.
int32_t clsConfIO::mGetMcnData(clsConfIO_Mcn& tClass, McnPassword password) {
    const std::string name = "mGetMcnData(" + std::to_string(tClass.McnNo) + ")";
    return member(name, [&] {
        const int32_t no = tClass.McnNo;
        McnInfoTable info{};
        if (const int32_t rc = CONF(GetMcnInfoTable)(no, &info)) return libraryFailure(name, rc);
        tClass.McnInfo.McnName = get(info.McnName);
        tClass.McnInfo.CncType = get(info.CncType);
        tClass.McnInfo.ControlPath = info.ControlPath;

        McnLkCommTable lk{};
        if (const int32_t rc = CONF(GetMcnLkCommTable)(no, &lk)) return libraryFailure(name, rc);
        clsConfIO_McnLkComm& l = tClass.McnLkComm;
        l.Enable = lk.Enable;
        l.EthernetType = lk.EthernetType;
        l.NodeName = get(lk.NodeName);
        l.TcpPortNo = lk.TcpPortNo;
        l.TimeOut = lk.TimeOut;
        l.OnumDigits = lk.OnumDigits;
        l.DataFolderName = get(lk.DataFolderName);
        l.IsUseAccessCode = lk.IsUseAccessCode;
        l.AccessCode = get(lk.AccessCode);

        WipedFtpTable wiped;
        const McnFtpCommTable& ftp = wiped.table;
        if (const int32_t rc = CONF(GetMcnFtpCommTable)(no, &wiped.table))
            return libraryFailure(name, rc);
        clsConfIO_McnFtpComm& f = tClass.McnFtpComm;
        f.Enable = ftp.Enable;
        f.NodeName = get(ftp.NodeName);
        f.Username = get(ftp.UserName);
        // The password is handed over only on request; otherwise what the field held before is
        // wiped, so no password of another machine is left in it.
        if (password == McnPassword::Read)
            takePassword(ftp, f.Password);
        else
            wipe(f.Password);
        f.LoginFolder = get(ftp.LoginFolder);
        f.FtpPortNo = ftp.FtpPortNo;

        McnDisplayTable disp{};
        if (const int32_t rc = CONF(GetMcnDisplayTable)(no, &disp)) return libraryFailure(name, rc);
        tClass.McnDisplay.StartupPcFolder = get(disp.StartupPcFolder);
        tClass.McnDisplay.ProgramIconExtension = get(disp.ProgramIconExtension);
        tClass.McnDisplay.StartupDisplayDevice = disp.StartupDisplayDevice;
        return 0;
    });
}

// Writes the four tables in turn and stops at the first failure; the tables already written stay
// written. The password goes along with the rest, so a record read without McnPassword::Read needs
// its Password filled in first, or the wiped one is stored.
int32_t clsConfIO::mSetMcnData(const clsConfIO_Mcn& tClass) {
    const std::string name = "mSetMcnData(" + std::to_string(tClass.McnNo) + ")";
    return member(name, [&] {
        const int32_t no = tClass.McnNo;
        McnInfoTable info{};
        put(info.McnName, tClass.McnInfo.McnName);
        put(info.CncType, tClass.McnInfo.CncType);
        info.ControlPath = tClass.McnInfo.ControlPath;
        if (const int32_t rc = CONF(SetMcnInfoTable)(no, &info)) return libraryFailure(name, rc);

        const clsConfIO_McnLkComm& l = tClass.McnLkComm;
        McnLkCommTable lk{};
        lk.Enable = l.Enable;
        lk.EthernetType = l.EthernetType;
        put(lk.NodeName, l.NodeName);
        lk.TcpPortNo = l.TcpPortNo;
        lk.TimeOut = l.TimeOut;
        lk.OnumDigits = l.OnumDigits;
        put(lk.DataFolderName, l.DataFolderName);
        lk.IsUseAccessCode = l.IsUseAccessCode;
        put(lk.AccessCode, l.AccessCode);
        if (const int32_t rc = CONF(SetMcnLkCommTable)(no, &lk)) return libraryFailure(name, rc);

        const clsConfIO_McnFtpComm& f = tClass.McnFtpComm;
        McnFtpCommTable ftp{};
        ftp.Enable = f.Enable;
        put(ftp.NodeName, f.NodeName);
        put(ftp.UserName, f.Username);
        put(ftp.Password, f.Password);
        put(ftp.LoginFolder, f.LoginFolder);
        ftp.FtpPortNo = f.FtpPortNo;
        if (const int32_t rc = CONF(SetMcnFtpCommTable)(no, &ftp)) return libraryFailure(name, rc);

        McnDisplayTable disp{};
        put(disp.StartupPcFolder, tClass.McnDisplay.StartupPcFolder);
        put(disp.ProgramIconExtension, tClass.McnDisplay.ProgramIconExtension);
        disp.StartupDisplayDevice = tClass.McnDisplay.StartupDisplayDevice;
        if (const int32_t rc = CONF(SetMcnDisplayTable)(no, &disp)) return libraryFailure(name, rc);
        return 0;
    });
}

// ---- install, display, options ----------------------------------------------------

int32_t clsConfIO::mGetInstallData(clsConfIO_Install& tClass) {
    return member("mGetInstallData", [&] {
        InstallTable rec{};
        if (const int32_t rc = CONF(GetInstallTable)(&rec)) return libraryFailure("mGetInstallData", rc);
        tClass.ConfVersion = get(rec.ConfVersion);
        // The two folders lose their end slash because paths are built by appending to them;
        // comMain_Preprocessing adds "/Log/QelMain.txt". TempPath is kept as stored.
        tClass.AppFolder = dropOneTrailingSlash(get(rec.AppFolder));
        tClass.UserCommonDataFolder = dropOneTrailingSlash(get(rec.CommonDataFolder));
        tClass.AppVersion = get(rec.AppVersion);
        tClass.ServicePack = get(rec.ServicePack);
        tClass.Language = rec.Language;
        tClass.OsName = get(rec.OsName);
        tClass.OsSp = get(rec.OsSp);
        tClass.PcName = get(rec.PcName);
        tClass.TempPath = get(rec.TempPath);
        tClass.UpdateCount = rec.UpdateCount;
        tClass.UpdateHistory = get(rec.UpdateHistory);
        return 0;
    });
}

int32_t clsConfIO::mSetInstallData(const clsConfIO_Install& tClass) {
    return member("mSetInstallData", [&] {
        InstallTable rec{};
        put(rec.ConfVersion, tClass.ConfVersion);
        put(rec.AppFolder, tClass.AppFolder);
        put(rec.CommonDataFolder, tClass.UserCommonDataFolder);
        put(rec.AppVersion, tClass.AppVersion);
        put(rec.ServicePack, tClass.ServicePack);
        rec.Language = tClass.Language;
        put(rec.OsName, tClass.OsName);
        put(rec.OsSp, tClass.OsSp);
        put(rec.PcName, tClass.PcName);
        put(rec.TempPath, tClass.TempPath);
        rec.UpdateCount = tClass.UpdateCount;
        put(rec.UpdateHistory, tClass.UpdateHistory);
        if (const int32_t rc = CONF(SetInstallTable)(&rec)) return libraryFailure("mSetInstallData", rc);
        return 0;
    });
}

int32_t clsConfIO::mGetComDisplay(clsConfIO_ComDisplay& tClass) {
    return member("mGetComDisplay", [&] {
        ComDisplayTable rec{};
        if (const int32_t rc = CONF(GetComDisplayTable)(&rec))
            return libraryFailure("mGetComDisplay", rc);
        // Filled apart from tClass: the two bar positions are texts whose conversion can throw,
        // and then the caller's values stay whole.
        clsConfIO_ComDisplay out;
        out.DispToolBar = rec.DispToolBar;
        out.DispStatusBar = rec.DispStatusBar;
        out.SepBarLeft = positionValue(get(rec.SepBarLeft));
        out.FileSepBarTop = positionValue(get(rec.FileSepBarTop));
        out.UpperFileListMode = rec.UpperFileListMode;
        out.UpperFileListSortItem = rec.UpperFileListSortItem;
        out.UpperFileListAutoArrange = rec.UpperFileListAutoArrange;
        out.LowerFileListMode = rec.LowerFileListMode;
        out.LowerFileListSortItem = rec.LowerFileListSortItem;
        out.LowerFileListAutoArrange = rec.LowerFileListAutoArrange;
        tClass = out;
        return 0;
    });
}

int32_t clsConfIO::mSetComDisplay(const clsConfIO_ComDisplay& tClass) {
    return member("mSetComDisplay", [&] {
        ComDisplayTable rec{};
        rec.DispToolBar = tClass.DispToolBar;
        rec.DispStatusBar = tClass.DispStatusBar;
        put(rec.SepBarLeft, positionText(tClass.SepBarLeft));
        put(rec.FileSepBarTop, positionText(tClass.FileSepBarTop));
        rec.UpperFileListMode = tClass.UpperFileListMode;
        rec.UpperFileListSortItem = tClass.UpperFileListSortItem;
        rec.UpperFileListAutoArrange = tClass.UpperFileListAutoArrange;
        rec.LowerFileListMode = tClass.LowerFileListMode;
        rec.LowerFileListSortItem = tClass.LowerFileListSortItem;
        rec.LowerFileListAutoArrange = tClass.LowerFileListAutoArrange;
        if (const int32_t rc = CONF(SetComDisplayTable)(&rec))
            return libraryFailure("mSetComDisplay", rc);
        return 0;
    });
}

int32_t clsConfIO::mGetComOption(clsConfIO_ComOption& tClass) {
    return member("mGetComOption", [&] {
        ComOptionTable rec{};
        if (const int32_t rc = CONF(GetComOptionTable)(&rec)) return libraryFailure("mGetComOption", rc);
        // No text is converted to a number here, so tClass is filled directly once the call has
        // succeeded.
        tClass.RefreshBeforeSort = rec.RefreshBeforeSort;
        tClass.NoMsgPageMove = rec.NoMsgPageMove;
        tClass.MaxFileOnePage = rec.MaxFileOnePage;
        tClass.UpperFileListDblClick = rec.UpperFileListDblClick;
        tClass.SpecifyViewer = rec.SpecifyViewer;
        tClass.ViewerCommand = get(rec.ViewerCommand);
        tClass.SpecifyEditor = rec.SpecifyEditor;
        tClass.EditorCommand = get(rec.EditorCommand);
        tClass.NcDispSpeed = rec.NcDispSpeed;
        tClass.FtpDispSpeed = rec.FtpDispSpeed;
        tClass.FtpTransferType = rec.FtpTransferType;
        return 0;
    });
}

int32_t clsConfIO::mSetComOption(const clsConfIO_ComOption& tClass) {
    return member("mSetComOption", [&] {
        ComOptionTable rec{};
        rec.RefreshBeforeSort = tClass.RefreshBeforeSort;
        rec.NoMsgPageMove = tClass.NoMsgPageMove;
        rec.MaxFileOnePage = tClass.MaxFileOnePage;
        rec.UpperFileListDblClick = tClass.UpperFileListDblClick;
        rec.SpecifyViewer = tClass.SpecifyViewer;
        put(rec.ViewerCommand, tClass.ViewerCommand);
        rec.SpecifyEditor = tClass.SpecifyEditor;
        put(rec.EditorCommand, tClass.EditorCommand);
        rec.NcDispSpeed = tClass.NcDispSpeed;
        rec.FtpDispSpeed = tClass.FtpDispSpeed;
        rec.FtpTransferType = tClass.FtpTransferType;
        if (const int32_t rc = CONF(SetComOptionTable)(&rec)) return libraryFailure("mSetComOption", rc);
        return 0;
    });
}

// ---- configuration version --------------------------------------------------------

bool clsConfIO::CalcVersionValue(const std::string& text, int32_t& value) {
    // One to three parts become a number that can be compared: "1.2" gives 1002000 and "1.2.3"
    // gives 1002003. The order holds while the second and third parts stay below 1000; "1.1000"
    // equals "2". On false, value is 0. Empty text or a fourth part returns false without a
    // report, a malformed part with one.
    value = 0;
    if (text.empty()) return false;
    try {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t dot; (dot = text.find('.', start)) != std::string::npos; start = dot + 1)
            parts.push_back(text.substr(start, dot - start));
        parts.push_back(text.substr(start));
        if (parts.size() > 3) return false;
        const int64_t weights[] = {1000000, 1000, 1};
        int64_t sum = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            sum += versionPart(parts[i]) * weights[i];
            if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
                throw makeRtError(kErrOverflow);
        }
        value = static_cast<int32_t>(sum);
        return true;
    } catch (const RtError& e) {
        WriteErrLog("CalcVersionValue(" + text + ")", &e);
        value = 0;
        return false;
    }
}

// count is the new number of rows and row the index of the added one, counted from 0: 13 rows, new
// row 12. The count is raised first because the row lies beyond the old count. An exception passes
// through to member in mUpdateConfig.
int32_t clsConfIO::addCncTypeRow(const std::string& reportName, int32_t count, int32_t row,
                                 const std::string& disp, const std::string& reg,
                                 const std::string& type) {
    if (const int32_t rc = CONF(SetCncTypeCounts)(count)) return libraryFailure(reportName, rc);
    if (const int32_t rc = CONF(SetCncTypeInfo)(row, disp.c_str(), reg.c_str(), type.c_str()))
        return libraryFailure(reportName, rc);
    return 0;
}

int32_t clsConfIO::mUpdate_CncTypes_1_1_to_1_2() {
    const std::string name = "mUpdate_CncTypes_1_1_to_1_2";
    // Grows the table to rows 0 to 11; row 1 is then renamed and row 11 filled.
    if (const int32_t rc = CONF(SetCncTypeCounts)(12)) return libraryFailure(name, rc);
    clsConfIO_CncType row1;
    // Row 1 is read so that only its display name changes; its other two texts go back as they
    // were. mGetComCncTypeInfo has already reported a failure of its own.
    if (int32_t rc = mGetComCncTypeInfo(1, row1)) return rc;
    if (const int32_t rc =
            CONF(SetCncTypeInfo)(1, "Series 8e-B/C", row1.RegistName.c_str(), row1.CncType.c_str()))
        return libraryFailure(name, rc);
    if (const int32_t rc = CONF(SetCncTypeInfo)(11, "Series 8e-V", "KR8eV", "8eV"))
        return libraryFailure(name, rc);
    return 0;
}

int32_t clsConfIO::mUpdate_CncTypes_1_2_to_1_3() {
    return addCncTypeRow("mUpdate_CncTypes_1_2_to_1_3", 13, 12, "Series 69e", "KR69e", "69");
}

int32_t clsConfIO::mUpdate_CncTypes_1_3_to_1_4() {
    return addCncTypeRow("mUpdate_CncTypes_1_3_to_1_4", 14, 13, "Pavor Motion e", "ZENTO", "QX");
}

int32_t clsConfIO::mUpdate_CncTypes_1_4_to_1_5() {
    return addCncTypeRow("mUpdate_CncTypes_1_4_to_1_5", 15, 14, "Series 8e-W", "KR8eW", "8eW");
}

int32_t clsConfIO::mUpdateConfig() {
    return member("mUpdateConfig", [&] {
        char buf[QELCONF_VERSION_SIZE];
        std::memset(buf, ' ', sizeof buf);
        if (const int32_t rc = CONF(GetConfVersion)(buf)) return libraryFailure("mUpdateConfig", rc);
        std::string current = get(buf);

        struct Step {
            const char* from;
            const char* to;
            int32_t (clsConfIO::*rewrite)();
        };
        // Must stay in ascending order, with each target matching the next start, since one pass
        // of the loop runs them all.
        const Step steps[] = {
            {"1.1", "1.2", &clsConfIO::mUpdate_CncTypes_1_1_to_1_2},
            {"1.2", "1.3", &clsConfIO::mUpdate_CncTypes_1_2_to_1_3},
            {"1.3", "1.4", &clsConfIO::mUpdate_CncTypes_1_3_to_1_4},
            {"1.4", "1.5", &clsConfIO::mUpdate_CncTypes_1_4_to_1_5},
        };
        for (const Step& step : steps) {
            int32_t from = 0, to = 0, cur = 0;
            // An unreadable version is a failure, never a success.
            if (!CalcVersionValue(step.from, from) || !CalcVersionValue(step.to, to) ||
                !CalcVersionValue(current, cur))
                throw RtError(kErrTypeMismatch, "ConfVersion=[" + current + "] is no version");
            // "1.3" skips two steps and runs the last two. A version in between, such as "1.1.5"
            // with 1001005, still falls in the first step's range of 1001000 up to 1002000.
            // Versions below 1.1 or from 1.5 on run no step and give 0.
            if (from <= cur && cur < to) {
                if (int32_t rc = (this->*step.rewrite)()) {
                    // The step has already reported under its own name; this adds the name of the
                    // whole update.
                    WriteErrLog("mUpdateConfig", nullptr);
                    return rc;
                }
                // The version is stored after each step, so after a later failure the next call
                // resumes from the last finished one. The steps write fixed counts and rows, so
                // repeating one sets the same rows again.
                if (const int32_t rc = CONF(SetConfVersion)(step.to))
                    return libraryFailure("mUpdateConfig", rc);
                current = step.to;
            }
        }
        return 0;
    });
}

// ---- library frame -----------------------------------------------------------------

int32_t clsConfIO::mInitialize() {
    // Runs outside member: a missing library function throws RtError to the caller, which
    // comMain_Preprocessing catches. A failed call is not shown here; its code and text are kept
    // for the caller to report.
    int32_t rc = CONF(Initialize)();
    if (rc) GetConfErrInfo();
    return rc;
}

void clsConfIO::mTerminate() {
    // Called on the way out even when mInitialize failed, so a missing export must not throw from
    // here.
    try {
        CONF(Terminate)();
    } catch (const RtError&) {
        // A library that never loaded has nothing to terminate.
    }
}

}  // namespace qel::foundation
