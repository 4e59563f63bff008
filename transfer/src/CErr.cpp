/*
 * Turns a failed call into an error record and a readable message. A caller first records the
 * call's name and code in a layer slot, with the names and numbers a text may quote, because the
 * error setters take FuncCode from that slot. The setters then fill in kind and codes and run
 * Compose, which joins the slot name, a code suffix and the text that KindText picks from a table
 * or from the system. An exception while composing is replaced by a message formatted without the
 * message reader. GetLastErr copies the finished record into the caller's fixed-size fields.
 */
#include "CErr.h"

#include "MsgFormat.h"
#include "Notify.h"

#include "platform/syserr.h"
#include "platform/textutil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace qelcomm {
namespace {

using qel::text::utf8Cut;

// Wildcard for the detail column. A value of its own is needed because 0 and small negative
// numbers could be real details.
constexpr int kAny = INT_MIN;

// Values a kind-1 text is formatted with.
enum class Vals : uint8_t {
    None,
    DataLength,
    ReadCount,
    ParamNo,
    StartNo,
    RequestNo,
    StartDataCount,
    AxisNo,
    DataType,
    DataTypeSizeKind,
    PcShort,
    ProgRange,
    ProgNo,
    CncShort,
    DriveName,
    CncShortNewName,
    NewName,
    PathNo,
    Node,
    Handle,
    MainCode,
    AccessCode,  // texts 2112 and 2113, joined
    SystemNode,  // the system text of SubCode, then the node
};

// One row of the kind-1 table: return code, the calls it applies to (by their code; an
// empty list is any call), the detail number (kAny: any) and the text.
struct CncRow {
    // Compared with MainCode, the return code of the CNC library call.
    int32_t rc;
    // Ends at the first 0, so 0 cannot be listed as a call code. A list that uses all twelve
    // places, as one row for return code 13 does, has no terminator and ends with the array.
    std::array<int16_t, 12> calls;
    // Compared with LibCode, so that field must hold the library's detail number before a kind-1
    // error is composed.
    int32_t detail;
    // Stays 0 in the SystemNode rows, whose text is built in code and not looked up by number.
    uint16_t text;
    Vals vals;
};

// All zeros, so the first element is 0, which callMatches takes as "any call".
constexpr std::array<int16_t, 12> kAnyCall{};
// Pads a short list with zeros to the fixed width: C({214, 215}) gives 214, 215 and ten zeros. The
// array has twelve places and the copy does not check the count, so a list must not be longer.
constexpr std::array<int16_t, 12> C(std::initializer_list<int16_t> l) {
    std::array<int16_t, 12> a{};
    std::size_t i = 0;
    for (int16_t v : l) a[i++] = v;
    return a;
}

// Call codes: 201 allclibhndl3, 202 freelibhndl, 203 setpath, 204 allclibhndls, 210 sysinfo,
// 211 rdparam, 212 rdprogdir3, 213 dwnstart3, 214 download3, 215 dwnend3, 216 upstart3,
// 217 upload3, 218 upend3, 219 delete, 220 search, 221 dwnstart4, 222 download4, 223 dwnend4,
// 224 upstart4, 225 upload4, 226 upend4, 227 pdf_del, 228 rdpdf_subdirn, 229 rdpdf_alldir,
// 230 pdf_slctmain, 231 rdprgnum, 232 rdproginfo, 233 rdpdf_drive, 234 rdpdf_inf,
// 235 rdpdf_curdir, 236 pdf_rdmain, 237 pdf_add, 238 pdf_rename, 239 rdtofsinfo, 240 deltool,
// 241 delmagazine, 242 rdmcdfinfo, 244-246 fileread, 247 filewrite_start, 248 filewrite,
// 249 filewrite_end, 250 delmcdfile, 251 chkmcdfile, 252 filewrite_start (check),
// 253 rdpdf_prginf. The first matching row wins.
const CncRow kCncRows[] = {
    {0, kAnyCall, kAny, 20, Vals::None},

    {1, C({214, 215}), kAny, 111, Vals::None},
    {1, C({217, 218}), kAny, 112, Vals::None},
    {1, C({219, 220}), kAny, 110, Vals::None},
    {1, C({222, 223}), kAny, 113, Vals::None},
    {1, C({225, 226}), kAny, 114, Vals::None},
    {1, kAnyCall, kAny, 1, Vals::None},

    {2, C({211}), kAny, 123, Vals::DataLength},
    {2, C({212, 229}), kAny, 120, Vals::ReadCount},
    {2, C({214, 215, 222, 223}), kAny, 121, Vals::None},
    {2, C({217, 218, 225, 226}), kAny, 122, Vals::None},
    {2, kAnyCall, kAny, 2, Vals::None},

    {3, C({211}), kAny, 132, Vals::ParamNo},
    {3, C({212}), kAny, 130, Vals::StartNo},
    {3, C({229}), kAny, 133, Vals::RequestNo},
    {3, C({240}), kAny, 134, Vals::StartDataCount},
    {3, kAnyCall, kAny, 3, Vals::None},

    {4, C({211}), kAny, 142, Vals::AxisNo},
    {4, C({212, 213, 216, 221, 224, 234, 235}), kAny, 140, Vals::DataType},
    {4, C({229}), kAny, 141, Vals::DataTypeSizeKind},
    {4, kAnyCall, kAny, 4, Vals::None},

    {5, C({214, 215, 222, 223}), 1, 151, Vals::PcShort},
    {5, C({214, 215, 222, 223}), 2, 152, Vals::PcShort},
    {5, C({214, 215, 222, 223}), 3, 153, Vals::None},
    {5, C({214, 215, 222, 223}), 4, 154, Vals::None},
    {5, C({214, 215, 222, 223}), 5, 155, Vals::None},
    {5, C({216}), 1, 156, Vals::ProgRange},
    {5, C({217, 218}), 2, 157, Vals::ProgRange},
    {5, C({217, 218, 225, 226}), 3, 158, Vals::None},
    {5, C({219, 220}), kAny, 159, Vals::ProgNo},
    {5, C({221}), 1, 1158, Vals::CncShort},
    {5, C({224}), 1, 1157, Vals::CncShort},
    {5, C({225, 226}), 2, 1160, Vals::None},
    {5, C({227}), 1, 1150, Vals::CncShort},
    {5, C({227}), 2, 1151, Vals::CncShort},
    {5, C({227}), 5, 1152, Vals::CncShort},
    {5, C({228, 229}), 1, 1155, Vals::CncShort},
    {5, C({228, 229}), 2, 1156, Vals::CncShort},
    {5, C({230}), 1, 1153, Vals::CncShort},
    {5, C({230}), 2, 1154, Vals::CncShort},
    {5, C({234}), kAny, 1159, Vals::DriveName},
    {5, C({237}), 1, 1150, Vals::CncShort},
    {5, C({237}), 2, 1151, Vals::CncShort},
    {5, C({237}), 3, 153, Vals::None},
    {5, C({237}), 4, 1162, Vals::CncShort},
    {5, C({237}), 5, 1163, Vals::None},
    {5, C({238}), 1, 1164, Vals::CncShortNewName},
    {5, C({238}), 2, 1151, Vals::CncShort},
    {5, C({238}), 4, 1162, Vals::NewName},
    {5, C({238}), 5, 1163, Vals::None},
    {5, C({241}), 21, 1170, Vals::None},
    {5, C({241}), 22, 1171, Vals::None},
    {5, kAnyCall, kAny, 5, Vals::None},

    {6, C({213, 216, 221, 224}), kAny, 160, Vals::DataType},
    {6, kAnyCall, kAny, 6, Vals::None},

    {7, C({204}), kAny, 2112, Vals::AccessCode},
    {7, kAnyCall, kAny, 7, Vals::None},

    {8, C({213, 214, 215, 222, 223, 237}), kAny, 180, Vals::None},
    {8, kAnyCall, kAny, 8, Vals::None},

    {9, C({213, 221}), kAny, 190, Vals::None},
    {9, kAnyCall, kAny, 9, Vals::None},

    {10, C({214, 222}), kAny, 200, Vals::None},
    {10, C({217, 225}), kAny, 201, Vals::None},
    {10, kAnyCall, kAny, 10, Vals::None},

    {11, kAnyCall, kAny, 11, Vals::PathNo},

    {12, C({230}), kAny, 220, Vals::None},
    {12, kAnyCall, kAny, 12, Vals::None},

    {13, C({213, 214, 215, 216, 217, 218, 221, 222, 223, 224, 225, 226}), kAny, 230,
     Vals::DataType},
    {13, kAnyCall, kAny, 13, Vals::None},

    {14, kAnyCall, kAny, 14, Vals::None},
    {15, kAnyCall, kAny, 15, Vals::None},
    {16, kAnyCall, kAny, 16, Vals::None},

    {17, C({211}), kAny, 273, Vals::ParamNo},
    {17, kAnyCall, kAny, 17, Vals::None},

    {-1, C({213}), kAny, 1169, Vals::None},
    {-1, C({216}), kAny, 1168, Vals::None},
    {-1, C({224}), kAny, 1161, Vals::None},
    {-1, kAnyCall, kAny, 21, Vals::None},

    {-2, C({214, 222}), kAny, 1167, Vals::None},
    {-2, C({217, 225}), kAny, 1166, Vals::None},
    {-2, kAnyCall, kAny, 22, Vals::None},

    {-3, kAnyCall, kAny, 23, Vals::None},
    {-5, kAnyCall, kAny, 25, Vals::None},
    {-6, C({212}), kAny, 360, Vals::None},
    {-6, kAnyCall, kAny, 26, Vals::None},
    {-7, kAnyCall, kAny, 27, Vals::None},

    {-8, C({201}), kAny, 380, Vals::Node},
    {-8, C({202}), kAny, 1165, Vals::Handle},
    {-8, kAnyCall, kAny, 28, Vals::None},

    {-9, kAnyCall, kAny, 29, Vals::None},
    {-10, kAnyCall, kAny, 30, Vals::None},
    {-11, kAnyCall, kAny, 31, Vals::None},
    {-15, kAnyCall, kAny, 35, Vals::Node},

    {-16, kAnyCall, 1, 0, Vals::SystemNode},
    {-16, kAnyCall, 2, 0, Vals::SystemNode},
    {-16, kAnyCall, 3, 0, Vals::SystemNode},
    {-16, kAnyCall, 4, 0, Vals::SystemNode},
    {-16, kAnyCall, 5, 0, Vals::SystemNode},
    {-16, kAnyCall, 6, 0, Vals::SystemNode},
    {-16, kAnyCall, 7, 0, Vals::SystemNode},
    {-16, kAnyCall, kAny, 36, Vals::Node},

    {-17, kAnyCall, kAny, 37, Vals::Node},
};

// Tells whether a row applies to a call. A leading 0 accepts every call; otherwise the search
// stops at the first 0, so the padding is not compared and a FuncCode of 0 does not match a row
// that lists calls.
bool callMatches(const std::array<int16_t, 12>& calls, int32_t funcCode) {
    if (calls[0] == 0) return true;
    for (int16_t c : calls) {
        if (c == 0) break;
        if (c == funcCode) return true;
    }
    return false;
}

// Kind-3 and kind-100 rows: code, text, values.
enum class LibVals : uint8_t { None, CncShort, DriveName, NewName, PcShort, OutShort, MaxPathNo, Reader };
// Row shape shared by the kind-3 and kind-100 tables. These rows are found by code alone, without
// looking at the call, so a code may stand only once in each table.
struct LibRow {
    int32_t code;
    uint16_t text;
    LibVals vals;
};

// Several codes share text 2003 and differ only in the name they quote: -4 the CNC name, -5 the
// drive, -6 the new name, -8 the PC name, -9 the output file. Code -13 has no text number because
// its wording comes from the message reader.
const LibRow kLibRows[] = {
    {-1, 2000, LibVals::None},      {-3, 2001, LibVals::None},
    {-4, 2003, LibVals::CncShort},  {-5, 2003, LibVals::DriveName},
    {-6, 2003, LibVals::NewName},   {-7, 1150, LibVals::CncShort},
    {-8, 2003, LibVals::PcShort},   {-9, 2003, LibVals::OutShort},
    {-10, 2002, LibVals::MaxPathNo}, {-11, 1155, LibVals::CncShort},
    {-12, 2013, LibVals::None},     {-13, 0, LibVals::Reader},
    {-14, 2014, LibVals::None},     {-15, 2015, LibVals::CncShort},
    {-16, 2016, LibVals::PcShort},
    {-30, 2004, LibVals::OutShort}, {-31, 2004, LibVals::PcShort},
    {-40, 2005, LibVals::None},     {-41, 2006, LibVals::None},
    {-42, 2007, LibVals::None},     {-43, 2012, LibVals::None},
    {-50, 2008, LibVals::None},     {-51, 2009, LibVals::None},
    {-52, 2010, LibVals::None},     {-53, 2011, LibVals::None},
};

// The same numbers mean other things here than in kLibRows: -4 is text 2103 here and 2003 there.
// asyncText handles only None and PcShort, so a row with another value kind also needs a new case
// there.
const LibRow kAsyncRows[] = {
    {-1, 2102, LibVals::None},    {-2, 2100, LibVals::None},  {-3, 2101, LibVals::None},
    {-4, 2103, LibVals::PcShort}, {-5, 2104, LibVals::PcShort}, {-6, 2105, LibVals::None},
    {-7, 2106, LibVals::None},    {-8, 2107, LibVals::None},  {-9, 2108, LibVals::None},
    {-10, 2109, LibVals::None},   {-11, 2110, LibVals::None}, {-12, 2111, LibVals::PcShort},
};

// Replaces each %d with the next value. Missing values print as 0 and surplus ones are ignored, so
// a wrong count cannot read past the list.
std::string fmt(const char* format, std::initializer_list<int32_t> values) {
    // format is always a literal of this file holding only %d conversions.
    std::string out;
    auto it = values.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(it != values.end() ? *it++ : 0);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

// Clears the codes, texts, names and slots for a new operation, and turns the debug report off.
// The node address, port, time-out, CurFuncCode and the opened message reader are left alone, so
// connection texts can still quote the node afterwards.
void CErr::Reset() {
    ErrKind = 0;
    FuncCode = MainCode = LibCode = SubCode = 0;
    Message.clear();
    PcName.clear();
    CncName.clear();
    OutFileName.clear();
    PcNameShort.clear();
    CncNameShort.clear();
    OutFileNameShort.clear();
    DriveName.clear();
    NewName.clear();
    DebugReport = false;
    for (auto& s : Slots) {
        s.Name.clear();
        s.Code = 0;
    }
    Handle = 0;
}

// Marks entry into a call. Besides the layer's own slot it updates CurFuncCode, the latest call of
// any layer, which the exception messages report as the place of failure. A null name is stored as
// empty.
void CErr::SetSlot(Layer layer, const char* name, int32_t code) {
    ErrLayerSlot& s = Slots[static_cast<int>(layer)];
    s.Name = utf8Cut(name ? name : "", kSlotNameMax);
    s.Code = code;
    CurFuncCode = code;
}

// Records an error of the program's own code. The kind selects the table that is searched, so the
// same libCode gives different texts for kErrLib and kErrAsync. All fields must be set before
// Compose, which reads them to choose text and suffix.
void CErr::SetLibError(Layer layer, int32_t libCode, int32_t kind) {
    ErrKind = kind;
    FuncCode = SlotCode(layer);
    MainCode = 0;
    LibCode = libCode;
    SubCode = 0;
    Compose();
}

// Expects the WinAPI slot to name the failed call already: its code becomes FuncCode, and
// win32Text uses that slot to decide which file name to append.
void CErr::SetSystemError(int errnoValue) {
    ErrKind = kErrSystem;
    FuncCode = SlotCode(Layer::WinAPI);
    MainCode = 0;
    LibCode = errnoValue;
    SubCode = 0;
    Compose();
}

// Replaces the current error with one for an unexpected exception. It does not go through Compose,
// because Compose itself calls it after a failure and the two could then call each other without
// end. A siteCode of 0 keeps the CurFuncCode left by the last SetSlot.
void CErr::SetUnknownException(int32_t siteCode) {
    if (siteCode != 0) CurFuncCode = siteCode;
    // Copied before the fields are overwritten, so the message can still show the error that was
    // pending when the exception came.
    const int32_t oldKind = ErrKind, oldFunc = FuncCode, oldMain = MainCode, oldLib = LibCode,
                  oldSub = SubCode;
    const int32_t user = SlotCode(Layer::User);
    ErrKind = kErrUnknown;
    FuncCode = CurFuncCode;
    MainCode = 0;
    LibCode = -1;
    SubCode = 0;
    // A stack buffer needs no allocation. Seventeen numbers of at most eleven characters plus the
    // fixed text stay well below 512 bytes.
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "Unknown exception(Err.%d.%d.%d.%d)(Func.%d.%d.%d.%d.%d.%d.%d)"
                  "(OldErr.%d.%d.%d.%d.%d.%d)",
                  -1, user, CurFuncCode, -1, Slots[0].Code, Slots[1].Code, Slots[2].Code,
                  Slots[3].Code, Slots[4].Code, Slots[5].Code, Slots[6].Code, oldKind, user,
                  oldFunc, oldMain, oldLib, oldSub);
    // Storing the text may allocate and throw again. The message is then left empty, but the kind
    // and codes set above remain valid.
    try {
        Message = utf8Cut(buf, kMessageMax);
    } catch (...) {
        Message.clear();
    }
}

// Like SetUnknownException but without a site argument: the caller sets CurFuncCode first. The old
// error's codes are not kept in the text.
void CErr::setMemoryException() {
    ErrKind = kErrMemory;
    FuncCode = CurFuncCode;
    MainCode = 0;
    LibCode = -2;
    SubCode = 0;
    char buf[128];
    std::snprintf(buf, sizeof buf, "Memory exception(Err.%d.%d.%d.%d)", -2,
                  SlotCode(Layer::User), CurFuncCode, -2);
    try {
        Message = buf;
    } catch (...) {
        Message.clear();
    }
}

// Copies the record out and returns 1. A null out returns 0 and replaces the pending error with
// library error -3, so the earlier one can no longer be fetched. On success only the CErr slot and
// CurFuncCode change, and a second call gives the same error.
int CErr::GetLastErr(CommErrInfo* out) {
    SetSlot(Layer::CErr, "GetLastErr", 701);
    if (!out) {
        SetLibError(Layer::CErr, -3);
        return 0;
    }
    // The kind goes out as 16 bits, and exactly two bytes of the caller's field are written.
    const int16_t kind = static_cast<int16_t>(ErrKind);
    std::memcpy(&out->ErrKind, &kind, sizeof kind);
    out->UserFuncCode = SlotCode(Layer::User);
    out->FuncCode = FuncCode;
    out->MainCode = MainCode;
    out->LibCode = LibCode;
    out->SubCode = SubCode;
    // The whole field is zeroed first, so a short text leaves no remains of a longer one from an
    // earlier call.
    auto put = [](char* field, std::size_t size, const std::string& text) {
        std::memset(field, 0, size);
        qel::text::copyToField(field, size, text);
    };
    put(out->Message, sizeof out->Message, Message);
    put(out->PcName, sizeof out->PcName, PcName);
    put(out->CncName, sizeof out->CncName, CncName);
    put(out->OutFileName, sizeof out->OutFileName, OutFileName);
    return 1;
}

// Opens the message texts for a language. On failure it records library error -13, whose text is
// the reader's own last error, and returns 0.
int CErr::SetResourceInfo(uint16_t language, const std::string& folder, bool fallback,
                          bool found) {
    SetSlot(Layer::CErr, "SetResourceInfo", 702);
    if (!Reader_.Open(language, folder, kModuleName, fallback, found)) {
        SetLibError(Layer::CErr, -13);
        return 0;
    }
    return 1;
}

// Shortens a long name for use inside a message by keeping its start and end. When a 40-byte ASCII
// name is cut, bytes 0-9, three dots and bytes 24-39 remain, 29 bytes in all. The tail start moves
// forward past UTF-8 continuation bytes, so the end may be shorter than 16 bytes but does not
// begin inside a character.
std::string CErr::ShortForm(const std::string& name) {
    if (name.size() < kShortWhole) return name;
    std::size_t head = qel::text::utf8CutLength(name, 10);
    // Unsigned subtraction: it relies on kShortWhole being at least 16, so that shorter names have
    // already returned above.
    std::size_t tail = name.size() - 16;
    while (tail < name.size() && (static_cast<unsigned char>(name[tail]) & 0xC0) == 0x80) ++tail;
    return name.substr(0, head) + "..." + name.substr(tail);
}

// Returns the byte length of the short form, -2 when memory ran out or -1 for another exception.
// Both failures are already recorded under site 513, so setName passes the result on as it is.
int CErr::shortName(const std::string& name, std::string& out) {
    try {
        out = ShortForm(name);
        return static_cast<int>(out.size());
    } catch (const std::bad_alloc&) {
        // setMemoryException reports whatever CurFuncCode holds, so the site has to be stored
        // before the call.
        CurFuncCode = 513;
        setMemoryException();
        return -2;
    } catch (...) {
        SetUnknownException(513);
        return -1;
    }
}

// Stores a name, cut to maxBytes, together with its short form, so that the two stay in step. The
// result is the length of the short form, not of the name; 0 means a null or empty name, and -1 or
// -2 an exception that has been recorded.
int CErr::setName(const char* name, std::size_t maxBytes, std::string& field,
                  std::string& shortField, int32_t siteCode) {
    try {
        if (!name) {
            field.clear();
            shortField.clear();
            return 0;
        }
        // The short form is made from the cut name, so its tail shows the end of what was stored,
        // not of what was passed.
        field = utf8Cut(name, maxBytes);
        return shortName(field, shortField);
    } catch (const std::bad_alloc&) {
        CurFuncCode = siteCode;
        setMemoryException();
        return -2;
    } catch (...) {
        SetUnknownException(siteCode);
        return -1;
    }
}

// The three name setters differ in limit, target fields and site code: 511, 512 and 514. Site 513
// belongs to the shortening they share.
int CErr::SetPcName(const char* name) { return setName(name, kPcNameMax, PcName, PcNameShort, 511); }
int CErr::SetCncName(const char* name) {
    return setName(name, kCncNameMax, CncName, CncNameShort, 512);
}
int CErr::SetOutFileName(const char* name) {
    return setName(name, kOutFileNameMax, OutFileName, OutFileNameShort, 514);
}

// Unlike the name setters above, this one and the two below catch nothing, so an exception reaches
// the caller.
void CErr::SetNodeAddress(const std::string& address) {
    NodeAddress = utf8Cut(address, kNodeAddressMax);
}
void CErr::SetDriveName(const char* name) { DriveName = utf8Cut(name ? name : "", kDriveNameMax); }
void CErr::SetNewName(const char* name) { NewName = utf8Cut(name ? name : "", kNewNameMax); }

// Gives the system's text for an error number, without trailing white space so that a bracketed
// name can follow directly. The trimming also drops trailing NUL characters, since strchr finds
// the terminator of its set.
std::string CErr::SystemText(int errnoValue) {
    std::string text = qel::systemErrorText(errnoValue);
    while (!text.empty() && std::strchr(" \t\r\n\v\f", text.back())) text.pop_back();
    // The number in this substitute is the constant EINVAL, not errnoValue; the real code still
    // appears in the suffix that Compose adds.
    if (text.empty()) text = fmt("(Error FormatMessage.%d)", {EINVAL});
    return text;
}

// Finds the kind-1 text by return code, call and detail. With MainCode 5 and FuncCode 214, LibCode
// 2 gives text 152 with the short PC name, while LibCode 7 fits none of the detailed rows and
// falls through to the general text 5.
std::string CErr::cncLibText() {
    const CncRow* row = nullptr;
    // The first match ends the search, so within one return code the specific rows must stand
    // before the row for any call, which would otherwise hide them.
    for (const CncRow& r : kCncRows) {
        if (r.rc != MainCode) continue;
        if (!callMatches(r.calls, FuncCode)) continue;
        if (r.detail != kAny && r.detail != LibCode) continue;
        row = &r;
        break;
    }
    LangMsgReader& rd = Reader_;
    // Return codes without a row, such as -4, get a general text that quotes the number.
    if (!row) return MessageText(rd, 1999, {MainCode});
    switch (row->vals) {
    case Vals::None: return MessageText(rd, row->text);
    case Vals::DataLength: return MessageText(rd, row->text, {DataLength});
    case Vals::ReadCount: return MessageText(rd, row->text, {ReadCount});
    case Vals::ParamNo: return MessageText(rd, row->text, {ParamNo});
    case Vals::StartNo: return MessageText(rd, row->text, {StartNo});
    case Vals::RequestNo: return MessageText(rd, row->text, {RequestNo});
    case Vals::StartDataCount: return MessageText(rd, row->text, {StartDataNo, DataCount});
    case Vals::AxisNo: return MessageText(rd, row->text, {AxisNo});
    case Vals::DataType: return MessageText(rd, row->text, {DataType});
    case Vals::DataTypeSizeKind: return MessageText(rd, row->text, {DataType, SizeKind});
    case Vals::PcShort: return MessageText(rd, row->text, {PcNameShort});
    case Vals::ProgRange: return MessageText(rd, row->text, {ProgNoFrom, ProgNoTo});
    case Vals::ProgNo: return MessageText(rd, row->text, {ProgNo});
    case Vals::CncShort: return MessageText(rd, row->text, {CncNameShort});
    case Vals::DriveName: return MessageText(rd, row->text, {DriveName});
    case Vals::CncShortNewName: return MessageText(rd, row->text, {CncNameShort, NewName});
    case Vals::NewName: return MessageText(rd, row->text, {NewName});
    case Vals::PathNo: return MessageText(rd, row->text, {PathNo});
    case Vals::Node: return MessageText(rd, row->text, {NodeAddress, TcpPortNo, TimeOut});
    case Vals::Handle: return MessageText(rd, row->text, {Handle});
    case Vals::MainCode: return MessageText(rd, row->text, {MainCode});
    // The text numbers are fixed here, so changing the text column of the table row alone has no
    // effect.
    case Vals::AccessCode: return MessageText(rd, 2112) + MessageText(rd, 2113);
    case Vals::SystemNode:
        // SubCode is read as a system error number here. The node is appended in code, for example
        // "(cnc1, 5000, 10)" for address, port and time-out, so this text needs no message lookup.
        return SystemText(SubCode) + "(" + NodeAddress + ", " + std::to_string(TcpPortNo) +
               ", " + std::to_string(TimeOut) + ")";
    }
    return std::string();
}

// Builds the system error text and appends the file that the failed call worked on. The choice
// follows the WinAPI slot as it stands now, so that slot must not be overwritten between the
// failure and the composing.
std::string CErr::win32Text() {
    const int32_t api = SlotCode(Layer::WinAPI);
    // The fixed wording applies to call 311 only; the same number from another call goes through
    // SystemText.
    std::string text = (api == 311 && LibCode == kNoMoreFiles) ? std::string("There are no more files.")
                                                               : SystemText(LibCode);
    // The first group quotes the PC file and the second the output file. Other codes, 311 among
    // them, get the bare system text.
    switch (api) {
    case 301: case 302: case 303: case 304: case 305: case 310: case 313: case 314:
        return text + "(" + PcNameShort + ")";
    case 306: case 307: case 308:
        return text + "(" + OutFileNameShort + ")";
    default:
        return text;
    }
}

namespace {
// Takes the row count from the array type, so a table can grow without a separate length to
// maintain. Returns null when the code has no row.
template <std::size_t N>
const LibRow* findLibRow(const LibRow (&rows)[N], int32_t code) {
    for (const LibRow& r : rows)
        if (r.code == code) return &r;
    return nullptr;
}
}  // namespace

// Looks up a kind-3 text. A code without a row gives an empty string, and the message then
// consists of the call name and the suffix with the number.
std::string CErr::libText() {
    const LibRow* row = findLibRow(kLibRows, LibCode);
    if (!row) return std::string();
    LangMsgReader& rd = Reader_;
    switch (row->vals) {
    case LibVals::None: return MessageText(rd, row->text);
    case LibVals::CncShort: return MessageText(rd, row->text, {CncNameShort});
    case LibVals::DriveName: return MessageText(rd, row->text, {DriveName});
    case LibVals::NewName: return MessageText(rd, row->text, {NewName});
    case LibVals::PcShort: return MessageText(rd, row->text, {PcNameShort});
    case LibVals::OutShort: return MessageText(rd, row->text, {OutFileNameShort});
    case LibVals::MaxPathNo: return MessageText(rd, row->text, {MaxPathNo});
    // Has to be read before another message lookup, which would replace the reader's last error.
    case LibVals::Reader: return rd.LastError();
    }
    return std::string();
}

// The kind-100 counterpart of libText, with its own table; a code without a row again gives an
// empty string.
std::string CErr::asyncText() {
    const LibRow* row = findLibRow(kAsyncRows, LibCode);
    if (!row) return std::string();
    if (row->vals == LibVals::PcShort) return MessageText(Reader_, row->text, {PcNameShort});
    return MessageText(Reader_, row->text);
}

// Chooses the text source by ErrKind. Unknown and memory exceptions give an empty string here
// because their setters write Message directly.
std::string CErr::KindText() {
    switch (ErrKind) {
    case kErrCncLib: return cncLibText();
    case kErrSystem: return win32Text();
    case kErrLib: return libText();
    case kErrAsync: return asyncText();
    default: return std::string();
    }
}

// Formats the error numbers. Only kind 1 shows MainCode and SubCode; SetLibError and
// SetSystemError set both to 0, so the four-number form loses nothing. Despite its name, the
// result stands before the kind text in the message.
std::string CErr::SuffixText() {
    const int32_t user = SlotCode(Layer::User);
    switch (ErrKind) {
    case kErrCncLib:
        return MessageText(Reader_, 100, {ErrKind, user, FuncCode, MainCode, LibCode, SubCode});
    case kErrSystem:
    case kErrLib:
    case kErrAsync:
        return MessageText(Reader_, 101, {ErrKind, user, FuncCode, LibCode});
    default:
        return std::string();
    }
}

// Rebuilds Message from the current fields and returns its length in bytes, or -1 after an
// exception. Exceptions do not leave it: each is recorded by SetUnknownException, which also
// changes ErrKind, so after -1 the record describes the exception and not the original error.
int CErr::Compose() {
    try {
        Message.clear();
        // The kind text comes first: the suffix lookup replaces the reader's last error,
        // which the text of a failed opening quotes.
        std::string kindText;
        // The text and the suffix have their own handlers so that the site code tells which step
        // failed.
        try {
            kindText = KindText();
        } catch (...) {
            // The site is worked out before SetUnknownException overwrites ErrKind.
            const int32_t site = ErrKind == kErrCncLib  ? 507
                                 : ErrKind == kErrSystem ? 508
                                 : ErrKind == kErrLib    ? 506
                                                         : 515;
            SetUnknownException(site);
            return -1;
        }
        std::string suffix;
        try {
            suffix = SuffixText();
        } catch (...) {
            SetUnknownException(509);
            return -1;
        }
        // For a user call named Connect the message starts with "Connect:", then come the suffix
        // and the kind text.
        std::string all = Slot(Layer::User).Name + ":" + suffix + kindText;
        // An overlong message loses its end, so the call name and the codes at the front are the
        // last to be cut.
        Message = utf8Cut(all, kMessageMax);
        return static_cast<int>(Message.size());
    } catch (...) {
        // Covers the joining and cutting. Running out of memory is also reported as an unknown
        // exception here, since there is no separate handler for it.
        SetUnknownException(505);
        return -1;
    }
}

// Reports the calls of all layers and the message through Notify, but only while DebugReport is
// set. Reset clears that flag, so it has to be set again for each new record.
void CErr::CheckException() {
    if (!DebugReport) return;
    // Indexed by the same number as Slots, so the order must follow the Layer values and change
    // together with them.
    static const char* const kLabels[kLayerCount] = {"User ",          "CLibCore ", "CErr ",
                                                     "CJobStatusMap ", "CCnc ",     "Noxapi2 ",
                                                     "WinAPI "};
    std::string text;
    // A code of 0 marks a layer that was not entered since the last Reset, and it gets no line. A
    // used slot gives a line such as "CErr GetLastErr".
    for (int i = 0; i < kLayerCount; ++i)
        if (Slots[i].Code > 0) text += std::string(kLabels[i]) + Slots[i].Name + "\n";
    text += Message;
    Notify("CheckException", text);
}

}  // namespace qelcomm
