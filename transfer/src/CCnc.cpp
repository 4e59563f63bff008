/*
 * Drives a CNC through the cnc_* library over one held connection and turns its return codes into
 * simple results, usually 1 for success and 0 for failure. A typical call notes its inputs in the
 * optional CErr, names the library function through begin, makes the call with the shared Handle,
 * and passes the return code to finish. finish keeps that code in LastRc and, when it is not zero,
 * has the error filled and composed. Connect has to succeed before calls that use Handle, and
 * transfers run as a start call, repeated data calls and an end call. Program names are converted
 * between their zero-padded form for callers and their short form for the CNC.
 */
#include "CCnc.h"

#include "CErr.h"
#include "ListedName.h"

#include "platform/textutil.h"
#include "platform/wipe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string.h>
#include <vector>

namespace qelcomm {
namespace {

using qel::text::fromField;

// Writes a text into a fixed field, the rest of the field cleared.
void putField(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    qel::text::copyToField(field, size, text);
}

// The empty test comes first because back() on an empty view is undefined.
bool endsWithSlash(std::string_view s) { return !s.empty() && s.back() == '/'; }

}  // namespace

// The access code is wiped here because a string's own destructor would release the memory with
// the characters still in it.
NodeParts::~NodeParts() { qel::wipe(code); }

// Splits at the first ';', so "host;abc" gives address "host" and code "abc", and "host;a;b" gives
// code "a;b". Both "host" and "host;" end up with kDefaultAccessCode.
void SplitNodeName(std::string_view nodeName, NodeParts& parts) {
    const std::size_t semi = nodeName.find(';');
    parts.address.assign(nodeName.substr(0, semi));
    // The caller may pass parts that still hold an earlier code. Without a ';' nothing is assigned
    // afterwards, so the default below is chosen only because the string is empty after this step.
    qel::wipe(parts.code);
    if (semi != std::string_view::npos) parts.code.assign(nodeName.substr(semi + 1));
    if (parts.code.empty()) parts.code = kDefaultAccessCode;
}

// ---- helpers ----

void CCnc::begin(CErr* err, const char* name, int32_t code) {
    // The code stored here is read back by GetDetailErr as FuncCode, so this has to run before the
    // library call whose failure it should describe.
    if (err) err->SetSlot(Layer::Noxapi2, name, code);
}

// Fills the error from LastRc and the Noxapi2 slot, then asks the library for detail on Handle.
// LibCode and SubCode stay 0 when there is no handle or the detail call itself fails. The result
// of the detail call is not kept in LastRc, so the original return code survives.
void CCnc::GetDetailErr(CErr* err) {
    if (!err) return;
    err->ErrKind = kErrCncLib;
    err->FuncCode = err->SlotCode(Layer::Noxapi2);
    err->MainCode = LastRc;
    err->LibCode = 0;
    err->SubCode = 0;
    if (Handle != 0) {
        nox::Detail d{};
        if (cnc_getdtailerr(Handle, &d) == 0) {
            err->LibCode = d.err_no;
            err->SubCode = d.err_dtno;
        }
    }
}

// Returns 0 in every case so that callers can write "return fail(err)". LastRc must already hold
// the failing code, since GetDetailErr copies it.
int CCnc::fail(CErr* err) {
    if (err) {
        GetDetailErr(err);
        err->Compose();
    }
    return 0;
}

// LastRc is set before fail runs because the error is built from it. It is also updated on success
// and when err is null, so it reflects the latest call.
int CCnc::finish(int16_t rc, CErr* err) {
    LastRc = rc;
    return rc == 0 ? 1 : fail(err);
}

// Normalizes the program number at the end of a path and returns it. With width 4 and pad,
// "DIR/O12" becomes "DIR/O0012" and returns 12; without pad, "DIR/O0012" becomes "DIR/O12". A
// result of zero or below means dst was left untouched: -2 for null, -6 for an overlong path, -3
// for an empty name, -4 for a wrong first character, -5 for a name that is too long or not a
// usable number.
int CCnc::ConvertOnum(const char* src, std::string& dst, int width, bool pad) {
    if (!src) return -2;
    std::string_view path(src);
    if (path.size() > kOnumPathMax) return -6;
    const std::size_t slash = path.rfind('/');
    // The folder part keeps its closing slash, so putting folder and name together again needs no
    // separator. Without a slash the folder is empty and the whole text is the name.
    const std::string_view folder = slash == std::string_view::npos ? std::string_view()
                                                                    : path.substr(0, slash + 1);
    const std::string_view name =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() > kOnumNameMax) return -5;
    // This must stay ahead of the next test, which reads name[0]. A path ending in '/' stops here.
    if (name.empty()) return -3;
    if (name[0] != 'O' && name[0] != ':') return -4;
    const std::string_view digits = name.substr(1);
    for (char c : digits)
        if (c < '0' || c > '9') return -5;
    // More digits than a program number has is not a program number (and would not fit
    // 32 bits).
    if (digits.size() > kOnumDigitsMax) return -5;
    int32_t number = 0;
    for (char c : digits) number = number * 10 + (c - '0');
    // "O" without digits and "O0000" both give 0 and return here, before dst is written.
    if (number <= 0) return number;
    // Going through the number is what drops leading zeros. Padding then only adds digits and
    // never cuts: 12345 with width 4 stays "12345".
    std::string num = std::to_string(number);
    if (pad && width > 0 && num.size() < static_cast<std::size_t>(width))
        num.insert(0, static_cast<std::size_t>(width) - num.size(), '0');
    std::string out(folder);
    out += name[0];
    out += num;
    dst = std::move(out);
    return number;
}

// Decides which ConvertOnum results are real errors. Only a null or overlong path fails; any other
// text that is not a program number, such as a folder or a plain file name, is passed on unchanged
// as a success. That lets callers send every path through here without testing its kind first.
int CCnc::convertChecked(const char* src, std::string& dst, int width, bool pad, CErr* err) {
    const int r = ConvertOnum(src, dst, width, pad);
    if (r > 0) return 1;
    if (r == -2) {
        if (err) err->SetLibError(Layer::CCnc, -3);
        return 0;
    }
    if (r == -6) {
        if (err) err->SetLibError(Layer::CCnc, -4);
        return 0;
    }
    dst = src;
    return 1;
}

// Gives the padded form shown to callers: "O12" with width 4 becomes "O0012".
int CCnc::InsOnumZero(const char* src, std::string& dst, int width, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) err->SetSlot(Layer::CCnc, "InsOnumZero", 901);
        return convertChecked(src, dst, width, true, err);
    });
}

// Gives the short form sent to the CNC: "O0012" becomes "O12". The slot it sets belongs to the
// CCnc layer, while GetDetailErr reads the Noxapi2 one, so a caller may run begin before this.
int CCnc::DelOnumZero(const char* src, std::string& dst, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) err->SetSlot(Layer::CCnc, "DelOnumZero", 902);
        return convertChecked(src, dst, 0, false, err);
    });
}

// The length limit is applied before the case change, and a null name is treated as an empty one.
std::string CCnc::UpperName(const char* name) {
    return qel::text::asciiUpper(qel::text::utf8Cut(name ? name : "", kUpperNameMax));
}

// Keeps the connection data for later use without opening anything. Only the address part goes
// into NodeName, so the access code is not retained. An overlong address is shortened here,
// whereas connect refuses it.
void CCnc::RememberConnection(const char* nodeName, uint16_t port, int32_t timeout,
                              int16_t path) {
    NodeParts parts;
    SplitNodeName(nodeName ? nodeName : "", parts);
    NodeName = qel::text::utf8Cut(parts.address, kNodeAddressMax);
    TcpPortNo = port;
    TimeOut = timeout;
    PathNo = path;
}

// ---- connection ----

int CCnc::connect(const char* nodeName, uint16_t port, int32_t timeout, uint16_t* dest,
                  CErr* err) {
    // Splitting first means the error record gets the bare address and not the access code that
    // may follow it.
    NodeParts parts;
    SplitNodeName(nodeName ? nodeName : "", parts);
    if (err) {
        err->SetNodeAddress(parts.address);
        err->TcpPortNo = port;
        err->TimeOut = timeout;
    }
    begin(err, "cnc_allclibhndl3", 201);
    if (!nodeName || !dest) {
        if (err) err->SetLibError(Layer::Noxapi2, -3);
        return 0;
    }
    // The whole address is used or none: a cut one would reach another host.
    if (parts.address.empty() || parts.address.size() > kNodeAddressMax) {
        if (err) err->SetLibError(Layer::Noxapi2, -12);
        return 0;
    }
    // The handle arrives in a local, so *dest keeps its old value unless a call succeeds.
    uint16_t h = 0;
    LastRc = cnc_allclibhndl3(parts.address.c_str(), port, timeout, &h);
    // Return code 7 leads to a second attempt with the call that also takes the access code. The
    // slot is renamed first so that a failure is reported against the second call, and LastRc then
    // holds that call's result.
    if (LastRc == 7) {
        begin(err, "cnc_allclibhndls", 204);
        LastRc = cnc_allclibhndls(parts.address.c_str(), port, parts.code.c_str(), timeout, &h);
    }
    if (LastRc == 0) {
        *dest = h;
        return 1;
    }
    // No handle of its own yet: a connection failure carries no detail.
    if (err) {
        // The fields are set by hand instead of through fail, because GetDetailErr would query
        // Handle, which may belong to another connection when AllcLibHndl is the caller.
        err->ErrKind = kErrCncLib;
        err->FuncCode = err->SlotCode(Layer::Noxapi2);
        err->MainCode = LastRc;
        err->LibCode = 0;
        err->SubCode = 0;
        err->Compose();
    }
    return 0;
}

// The new handle goes to the caller's variable and Handle stays as it was. The caller owns it and
// gives it back through FreeLibHndl.
int CCnc::AllcLibHndl(const char* nodeName, uint16_t port, int32_t timeout, uint16_t* handle,
                      CErr* err) {
    return RunGuarded(err, 0, 0, [&] { return connect(nodeName, port, timeout, handle, err); }, false);
}

// Success overwrites Handle without freeing a previous one, so call Disconnect first when a
// connection is open. The unnamed argument is ignored, and node name, port, timeout and path are
// stored only by RememberConnection.
int CCnc::Connect(const char* nodeName, uint16_t port, int32_t timeout, int32_t, CErr* err) {
    return RunGuarded(err, 0, 0, [&] { return connect(nodeName, port, timeout, &Handle, err); }, false);
}

// Only -8 counts as a failure; any other return code is taken as released. Handle is not cleared,
// even if the same value is passed in.
int CCnc::FreeLibHndl(uint16_t handle, CErr* err) {
    if (err) err->Handle = handle;
    begin(err, "cnc_freelibhndl", 202);
    LastRc = cnc_freelibhndl(handle);
    return LastRc == -8 ? fail(err) : 1;
}

// Without a connection this returns 0 and leaves err as it was. On -8 the handle and the
// remembered connection data are kept, so the call can be repeated.
int CCnc::Disconnect(CErr* err) {
    if (Handle == 0) return 0;
    begin(err, "cnc_freelibhndl", 202);
    LastRc = cnc_freelibhndl(Handle);
    if (LastRc == -8) return fail(err);
    Handle = 0;
    NodeName.clear();
    TcpPortNo = -1;
    TimeOut = -1;
    PathNo = -1;
    return 1;
}

// ---- path, identity, program-number memory ----

int CCnc::SetPath(int16_t path, CErr* err) {
    // The path is noted in the error record only; the PathNo member changes in RememberConnection
    // and Disconnect.
    if (err) err->PathNo = path;
    begin(err, "cnc_setpath", 203);
    return finish(cnc_setpath(Handle, path), err);
}

// The data read is dropped, so the caller learns only whether the CNC answered the request.
int CCnc::SysInfo(CErr* err) {
    begin(err, "cnc_sysinfo", 210);
    // The buffer is aligned because the library is handed it as a structure pointer.
    alignas(8) unsigned char buf[32] = {};
    return finish(cnc_sysinfo(Handle, reinterpret_cast<nox::SysInfo*>(buf)), err);
}

// Length and buffer go to the library unchecked, so the caller must supply room that matches the
// length.
int CCnc::RdParam(int16_t number, int16_t axis, int16_t length, void* buffer, CErr* err) {
    if (err) {
        err->ParamNo = number;
        err->AxisNo = axis;
        err->DataLength = length;
    }
    begin(err, "cnc_rdparam", 211);
    return finish(cnc_rdparam(Handle, number, axis, length, buffer), err);
}

int CCnc::RdProgDir3(int16_t type, int32_t* start, int16_t* count, nox::DirAEntry* entries,
                     CErr* err) {
    if (err) {
        err->DataType = type;
        // Start and count are noted before the call because the library receives pointers to them
        // and may change the values.
        err->StartNo = start ? *start : 0;
        err->ReadCount = count ? *count : 0;
    }
    begin(err, "cnc_rdprogdir3", 212);
    return finish(cnc_rdprogdir3(Handle, type, start, count, entries), err);
}

// Opens a download that Download3 feeds and DwnEnd3 closes.
int CCnc::DwnStart3(int16_t type, CErr* err) {
    if (err) err->DataType = type;
    begin(err, "cnc_dwnstart3", 213);
    return finish(cnc_dwnstart3(Handle, type), err);
}

// The length is passed by pointer so the library can report how much it accepted. The caller
// should read it back before choosing the next piece of data.
int CCnc::Download3(int32_t* length, const char* data, CErr* err) {
    begin(err, "cnc_download3", 214);
    return finish(cnc_download3(Handle, length, data), err);
}

int CCnc::DwnEnd3(CErr* err) {
    begin(err, "cnc_dwnend3", 215);
    return finish(cnc_dwnend3(Handle), err);
}

// Opens an upload of the programs from first to last. Upload3 then fetches the data and UpEnd3
// ends it.
int CCnc::UpStart3(int16_t type, int32_t first, int32_t last, CErr* err) {
    if (err) {
        err->DataType = type;
        err->ProgNoFrom = first;
        err->ProgNoTo = last;
    }
    begin(err, "cnc_upstart3", 216);
    return finish(cnc_upstart3(Handle, type, first, last), err);
}

int CCnc::UpEnd3(CErr* err) {
    begin(err, "cnc_upend3", 218);
    return finish(cnc_upend3(Handle), err);
}

int CCnc::Upload3(int32_t* length, char* data, CErr* err) {
    begin(err, "cnc_upload3", 217);
    return finish(cnc_upload3(Handle, length, data), err);
}

// The variant for eight-digit program numbers runs, but the slot records the plain name, and so
// the error carries that one. Search and RdPrgNum do the same.
int CCnc::Delete(int32_t program, CErr* err) {
    if (err) err->ProgNo = program;
    begin(err, "cnc_delete", 219);
    return finish(cnc_deleteo8(Handle, program), err);
}

int CCnc::Search(int32_t program, CErr* err) {
    if (err) err->ProgNo = program;
    begin(err, "cnc_search", 220);
    return finish(cnc_searcho8(Handle, program), err);
}

int CCnc::RdPrgNum(nox::ProgNums* out, CErr* err) {
    begin(err, "cnc_rdprgnum", 231);
    return finish(cnc_rdprgnumo8(Handle, out), err);
}

int CCnc::RdProgInfo(int16_t type, int16_t length, nox::ProgInfo* out, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            err->DataType = type;
            err->DataLength = length;
        }
        begin(err, "cnc_rdproginfo", 232);
        // The library may fill up to `length` bytes: never less room than that.
        std::vector<unsigned char> buf(std::max<std::size_t>(32, length > 0 ? length : 0), 0);
        if (!finish(cnc_rdproginfo(Handle, type, length, buf.data()), err)) return 0;
        if (out) {
            nox::ProgInfo info;
            // The bytes are copied out because the vector is not a ProgInfo object. ProgInfo must
            // stay within 32 bytes, as that is all the buffer holds when length is small.
            std::memcpy(&info, buf.data(), sizeof info);
            out->UsedPrograms = info.UsedPrograms;
            out->FreePrograms = info.FreePrograms;
            out->UsedChars = info.UsedChars;
            out->FreeChars = info.FreeChars;
        }
        return 1;
    }, false);
}

// ---- folder memory ----

int CCnc::RdPdfAllDir(int16_t* count, nox::DirBRequest* request, int32_t option,
                      nox::DirBEntry* entries, CErr* err) {
    // Lists a folder, then rewrites the program names in the caller's entries to their padded
    // form. Code that compares or reuses these names therefore sees "O0012" even where the CNC
    // calls the program "O12".
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            err->ReadCount = count ? *count : 0;
            if (request) {
                err->RequestNo = request->ReqNum;
                err->SizeKind = request->SizeKind;
                err->DataType = request->ListType;
                // A name the error record rejects ends the call before the CNC is contacted. With
                // a null err this check does not take place.
                if (err->SetCncName(fromField(request->Path, sizeof request->Path)) < 0)
                    return 0;
            }
        }
        begin(err, "cnc_rdpdf_alldir", 229);
        if (!finish(cnc_rdpdf_alldir(Handle, count, request, entries), err)) return 0;
        if (!count || !entries) return 1;
        // Bit 0 of option selects eight digits instead of four: "O12" becomes "O00000012" or
        // "O0012".
        const int width = (option & 1) ? 8 : 4;
        for (int i = 0; i < *count; ++i) {
            nox::DirBEntry& e = entries[i];
            // Kind 1 marks files; folder names are left alone even when they look like a program
            // number.
            if (e.DataKind != 1) continue;
            const std::string name = fromField(e.Name, sizeof e.Name);
            std::string padded;
            if (!InsOnumZero(name.c_str(), padded, width, err)) return 0;
            // A padded name that would not fit its field stays as the CNC gave it.
            if (padded.size() < sizeof e.Name) putField(e.Name, sizeof e.Name, padded);
        }
        return 1;
    }, false);
}

// Supplies the folder and file totals from which N2_Pdf_Isdir and N2_Pdf_Delall size their
// listings.
int CCnc::RdPdfSubDirN(const char* folder, nox::DirBCounts* counts, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err && err->SetCncName(folder) < 0) return 0;
        begin(err, "cnc_rdpdf_subdirn", 228);
        return finish(cnc_rdpdf_subdirn(Handle, folder, counts), err);
    }, false);
}

// Opens a download to a path, followed by Download4 and DwnEnd4. The path is sent exactly as
// given, without the zero removal that UpStart4 and PdfDel perform.
int CCnc::DwnStart4(int16_t type, const char* cncPath, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            err->DataType = type;
            if (err->SetCncName(cncPath) < 0) return 0;
        }
        begin(err, "cnc_dwnstart4", 221);
        return finish(cnc_dwnstart4(Handle, type, cncPath), err);
    }, false);
}

int CCnc::Download4(int32_t* length, const char* data, CErr* err) {
    begin(err, "cnc_download4", 222);
    return finish(cnc_download4(Handle, length, data), err);
}

int CCnc::DwnEnd4(CErr* err) {
    begin(err, "cnc_dwnend4", 223);
    return finish(cnc_dwnend4(Handle), err);
}

int CCnc::UpStart4(int16_t type, const char* cncPath, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            err->DataType = type;
            if (err->SetCncName(cncPath) < 0) return 0;
        }
        begin(err, "cnc_upstart4", 224);
        // Zeros are removed for type 0 only; other types send the caller's path as it stands.
        if (type != 0) return finish(cnc_upstart4(Handle, type, cncPath), err);
        std::string local;
        if (!DelOnumZero(cncPath, local, err)) return 0;
        return finish(cnc_upstart4(Handle, type, local.c_str()), err);
    }, false);
}

int CCnc::Upload4(int32_t* length, char* data, CErr* err) {
    begin(err, "cnc_upload4", 225);
    return finish(cnc_upload4(Handle, length, data), err);
}

int CCnc::UpEnd4(CErr* err) {
    begin(err, "cnc_upend4", 226);
    return finish(cnc_upend4(Handle), err);
}

// Deletes a file or a folder. The error record keeps the path as the caller wrote it, while the
// CNC gets the short form, "O12" for "O0012". A folder path ending in '/' passes through
// unchanged.
int CCnc::PdfDel(const char* cncPath, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err && err->SetCncName(cncPath) < 0) return 0;
        begin(err, "cnc_pdf_del", 227);
        std::string local;
        if (!DelOnumZero(cncPath, local, err)) return 0;
        return finish(cnc_pdf_del(Handle, local.c_str()), err);
    }, false);
}

// Looks an entry up by listing its parent folder. The answer is in *kind: 0 for a folder, 1 for a
// file, 2 for not found. The return value says only whether the lookup worked, so 1 together with
// kind 2 is a normal result.
int CCnc::N2_Pdf_Isdir(const char* cncPath, int16_t* kind, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        // Set before any check, so every early return leaves "not found" behind.
        if (kind) *kind = 2;
        if (err) {
            if (err->SetCncName(cncPath) < 0) return 0;
            err->SetSlot(Layer::CCnc, "N2_Pdf_Isdir", 903);
        }
        if (!cncPath) {
            if (err) err->SetLibError(Layer::CCnc, -3);
            return 0;
        }
        const std::string path(cncPath);
        // A closing slash means the caller expects a folder. "A/B/" is looked up as folder "B" in
        // "A/", and "A/B" as a file "B" in the same parent.
        const bool expectFolder = endsWithSlash(path);
        const std::string working = expectFolder ? path.substr(0, path.size() - 1) : path;
        const std::size_t slash = working.rfind('/');
        if (slash == std::string::npos) {
            if (err) err->SetLibError(Layer::CCnc, -7);
            return 0;
        }
        const std::string parent = working.substr(0, slash + 1);
        const std::string name = working.substr(slash + 1);

        nox::DirBCounts counts{};
        if (!RdPdfSubDirN(parent.c_str(), &counts, err)) return 0;
        // The listing takes its count as a 16-bit value, so the total is capped at 32767 and
        // entries beyond that are not examined.
        const int total = std::min(32767, std::max(0, counts.FolderCount + counts.FileCount));
        if (total == 0) return 1;
        std::vector<nox::DirBEntry> entries;
        try {
            entries.resize(static_cast<std::size_t>(total));
        } catch (const std::bad_alloc&) {
            if (err) err->SetLibError(Layer::CCnc, -41);
            return 0;
        }
        nox::DirBRequest request{};
        putField(request.Path, sizeof request.Path, parent);
        int16_t got = static_cast<int16_t>(total);
        // Option 0 pads listed program names to four digits and the comparison below is exact. A
        // file is therefore found as "O0012" and not as "O12".
        if (!RdPdfAllDir(&got, &request, 0, entries.data(), err)) return 0;
        // The count returned by the library is held against the size of the vector, so a larger
        // one cannot lead past its end.
        for (int i = 0; i < got && i < total; ++i) {
            const nox::DirBEntry& e = entries[i];
            if (fromField(e.Name, sizeof e.Name) != name) continue;
            // An entry with the right name but the wrong kind does not end the search, since one
            // of the expected kind may still follow.
            if (e.DataKind == 0 && expectFolder) {
                if (kind) *kind = 0;
                break;
            }
            if (e.DataKind == 1 && !expectFolder) {
                if (kind) *kind = 1;
                break;
            }
        }
        return 1;
    });
}

// Deletes a folder with its whole content, depth first, and the folder itself last. The first
// failure stops the work, and whatever was deleted by then stays deleted.
int CCnc::N2_Pdf_Delall(const char* folder, CErr* err) {
    return RunGuarded(err, 0, 0, [&]() -> int {
        if (err) {
            if (err->SetCncName(folder) < 0) return 0;
            err->SetSlot(Layer::CCnc, "N2_Pdf_Delall", 904);
        }
        if (!folder) {
            if (err) err->SetLibError(Layer::CCnc, -3);
            return 0;
        }
        std::string dir(folder);
        if (dir.find('/') == std::string::npos) {
            if (err) err->SetLibError(Layer::CCnc, -7);
            return 0;
        }
        // The slash lets entry names be appended directly and marks the path as a folder for the
        // final PdfDel.
        if (!endsWithSlash(dir)) dir += '/';

        nox::DirBCounts counts{};
        if (!RdPdfSubDirN(dir.c_str(), &counts, err)) return 0;
        // The total is read once, before anything is deleted, and sets the number of rounds: 250
        // entries are handled as 100, 100 and 50.
        int remaining = std::max(0, counts.FolderCount + counts.FileCount);
        while (remaining > 0) {
            const int batch = std::min(remaining, 100);
            std::vector<nox::DirBEntry> entries;
            try {
                entries.resize(static_cast<std::size_t>(batch));
            } catch (const std::bad_alloc&) {
                if (err) err->SetLibError(Layer::CCnc, -41);
                return 0;
            }
            // Every batch lists from the first entry: the previous batch is gone.
            nox::DirBRequest request{};
            putField(request.Path, sizeof request.Path, dir);
            int16_t got = static_cast<int16_t>(batch);
            if (!RdPdfAllDir(&got, &request, 0, entries.data(), err)) return 0;
            for (int i = 0; i < got && i < batch; ++i) {
                const nox::DirBEntry& e = entries[i];
                std::string name;
                if (!ListedNameOf(e.Name, sizeof e.Name, name)) {
                    // Never sent back: a failure of the delete, naming what was listed.
                    if (err && err->SetCncName(dir + PrintableName(name)) >= 0) {
                        err->SetSlot(Layer::CCnc, "N2_Pdf_Delall", 904);
                        err->SetLibError(Layer::CCnc, -7);
                    }
                    return 0;
                }
                if (e.DataKind == 0) {
                    // The recursive call empties and removes the subfolder, so it no longer
                    // appears in the next batch's listing.
                    if (!N2_Pdf_Delall((dir + name + "/").c_str(), err)) return 0;
                } else if (e.DataKind == 1) {
                    // The listed name is in padded form here; PdfDel turns it back into the short
                    // one before it reaches the CNC.
                    if (!PdfDel((dir + name).c_str(), err)) return 0;
                }
            }
            // Counting down by the batch size and not by the number listed guarantees that the
            // loop ends, even if the CNC returns fewer entries or none.
            remaining -= batch;
        }
        return PdfDel(dir.c_str(), err);
    });
}

int CCnc::PdfSlctMain(const char* cncPath, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err && err->SetCncName(cncPath) < 0) return 0;
        begin(err, "cnc_pdf_slctmain", 230);
        return finish(cnc_pdf_slctmain(Handle, cncPath), err);
    }, false);
}

// The count is handed over as the CNC reported it, so it can exceed the number of names that
// WriteDriveNames was able to write.
int CCnc::RdPdfDrive(int32_t* count, char* names, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        begin(err, "cnc_rdpdf_drive", 233);
        nox::DriveList list{};
        if (!finish(cnc_rdpdf_drive(Handle, &list), err)) return 0;
        if (count) *count = list.count;
        if (names) WriteDriveNames(list, names);
        return 1;
    }, false);
}

// Joins the names with a ';' after each one, so "CNC_MEM" and "DATA_SV" give "CNC_MEM;DATA_SV;"
// and the result 16. The returned length does not include the NUL.
std::size_t CCnc::WriteDriveNames(const nox::DriveList& list, char* names) {
    // Whole names only, never past the caller's 192 bytes; the NUL when there is room.
    std::string text;
    // The reported count is limited to 16 before it is used as an index into the list.
    const int n = std::clamp<int>(list.count, 0, 16);
    for (int i = 0; i < n; ++i) {
        const std::string name = fromField(list.names[i], sizeof list.names[i]);
        // The extra 1 is for the ';'. A text that fills the field exactly is accepted, and then no
        // NUL follows, so readers must respect the field size.
        if (text.size() + name.size() + 1 > kDriveNamesField) break;
        text += name;
        text += ';';
    }
    std::memcpy(names, text.data(), text.size());
    if (text.size() < kDriveNamesField) names[text.size()] = '\0';
    return text.size();
}

// The library writes straight into the caller's buffer, whose size is not checked here.
int CCnc::RdPdfCurDir(int16_t type, char* folder, CErr* err) {
    if (err) err->DataType = type;
    begin(err, "cnc_rdpdf_curdir", 235);
    return finish(cnc_rdpdf_curdir(Handle, type, folder), err);
}

int CCnc::RdPdfInf(const char* drive, int16_t type, nox::DriveUsage* out, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            err->SetDriveName(drive);
            err->DataType = type;
        }
        begin(err, "cnc_rdpdf_inf", 234);
        return finish(cnc_rdpdf_inf(Handle, drive, type, out), err);
    }, false);
}

// Reads the path of the main program and pads its number to eight digits when bit 0 of option is
// set, otherwise to four.
int CCnc::PdfRdMain(int32_t option, char* path, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        begin(err, "cnc_pdf_rdmain", 236);
        char buf[kMainPathField] = {};
        if (!finish(cnc_pdf_rdmain(Handle, buf), err)) return 0;
        const std::string text = fromField(buf, sizeof buf);
        std::string padded;
        if (!InsOnumZero(text.c_str(), padded, (option & 1) ? 8 : 4, err)) return 0;
        // The caller's buffer must be kMainPathField bytes long, since the whole field is cleared.
        // If padding would leave no room for the NUL, the path is returned as the CNC gave it.
        if (path) putField(path, kMainPathField, padded.size() < kMainPathField ? padded : text);
        return 1;
    }, false);
}

int CCnc::PdfAdd(std::string& cncPath, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err && err->SetCncName(cncPath) < 0) return 0;
        begin(err, "cnc_pdf_add", 237);
        // An equal size is refused too, because the closing NUL needs a place. The test uses the
        // path as given, before zeros are removed.
        if (cncPath.size() >= kPdfPathField) {
            if (err) err->SetLibError(Layer::Noxapi2, -4);
            return 0;
        }
        std::string local;
        if (!DelOnumZero(cncPath.c_str(), local, err)) return 0;
        // The caller's string is replaced before the CNC call, so it holds the short form even
        // when that call fails.
        cncPath = local;
        return finish(cnc_pdf_add(Handle, cncPath.c_str()), err);
    }, false);
}

// Renames a file or folder and writes the names actually sent back into both arguments. Renaming
// "DIR/O0012" to "O0034" sends "DIR/O12" and "O34".
int CCnc::PdfRename(std::string& cncPath, std::string& newName, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            if (err->SetCncName(cncPath) < 0) return 0;
            err->SetNewName(newName.c_str());
        }
        begin(err, "cnc_pdf_rename", 238);
        if (cncPath.size() >= kPdfPathField) {
            if (err) err->SetLibError(Layer::Noxapi2, -4);
            return 0;
        }
        if (newName.size() >= kPdfNewNameField) {
            if (err) err->SetLibError(Layer::Noxapi2, -6);
            return 0;
        }
        std::string local;
        if (!DelOnumZero(cncPath.c_str(), local, err)) return 0;
        cncPath = local;
        // A folder's new name is sent as given, because digits after an 'O' are not a program
        // number there.
        if (!endsWithSlash(cncPath)) {
            std::string name;
            if (!DelOnumZero(newName.c_str(), name, err)) return 0;
            newName = name;
        }
        return finish(cnc_pdf_rename(Handle, cncPath.c_str(), newName.c_str()), err);
    }, false);
}

// ---- tools and magazine ----

int CCnc::RdTofsInfo(void* out, CErr* err) {
    begin(err, "cnc_rdtofsinfo", 239);
    return finish(cnc_rdtofsinfo(Handle, out), err);
}

int CCnc::DelTool(int16_t first, int16_t* count, CErr* err) {
    if (err) {
        err->StartDataNo = first;
        // Noted before the call, because the library gets a pointer to the count and may change
        // it.
        err->DataCount = count ? *count : 0;
    }
    begin(err, "cnc_deltool", 240);
    return finish(cnc_deltool(Handle, first, count), err);
}

int CCnc::DelMagazine(void* a, void* b, CErr* err) {
    begin(err, "cnc_delmagazine", 241);
    return finish(cnc_delmagazine(Handle, a, b), err);
}

// ---- program information and probe ----

int CCnc::RdPdfPrgInf(nox::PrgInfRequest* request, nox::PrgInfReply* reply, CErr* err) {
    begin(err, "cnc_rdpdf_prginf", 253);
    return finish(cnc_rdpdf_prginf(Handle, request, reply), err);
}

// Probes the CNC with a request for one program. No error record is involved, but LastRc is
// overwritten with the probe's return code.
int CCnc::IsPdfSupported() {
    nox::PrgInfRequest request{};
    nox::PrgInfReply reply{};
    // Five characters are copied without a NUL; the zeroed request supplies the end of the text.
    std::memcpy(request.Path, "O9999", 5);
    request.Value2 = 1;
    LastRc = cnc_rdpdf_prginf(Handle, &request, &reply);
    // Only "no such function" says the CNC has no folder memory; any other answer,
    // a data error for the probe name included, means it has.
    return (LastRc == 1 || LastRc == -7) ? 0 : 1;
}

// ---- memory card ----

int CCnc::RdMcdInsertInfo(CErr* err) {
    cnc_canmcdfinfo(Handle);
    begin(err, "cnc_rdmcdfinfo", 242);
    nox::McdFileEntry entry{};
    LastRc = cnc_rdmcdfinfo(Handle, 1, &entry);
    int result = 1;
    // Code 5 is accepted like 0. The error detail is fetched before the closing cnc_canmcdfinfo,
    // as a further library call could replace the detail of this failure.
    if (LastRc != 0 && LastRc != 5) result = fail(err);
    cnc_canmcdfinfo(Handle);
    return result;
}

// Reads one page of up to 100 card entries and returns how many were found, or 0 on failure. The
// array must have room for 100. A failure midway also returns 0, although earlier entries have
// already been written. The unnamed argument is ignored.
int CCnc::RdMcdFInfo(nox::McdFileEntry* entries, int32_t, int32_t page, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        cnc_canmcdfinfo(Handle);
        begin(err, "cnc_rdmcdfinfo", 242);
        // Pages count from 0 and entries from 1, so page 2 starts at entry 201. The 64-bit product
        // keeps a large page number from overflowing before it is clamped.
        const int64_t first64 = static_cast<int64_t>(page) * 100 + 1;
        const int32_t first = static_cast<int32_t>(std::clamp<int64_t>(first64, INT32_MIN, INT32_MAX));
        nox::McdFileEntry entry{};
        if (!finish(cnc_rdmcdfinfo(Handle, first, &entry), err)) return 0;
        if (entries) entries[0] = entry;
        int count = 1;
        while (count < 100) {
            // Cleared each time so that a name left from the previous entry cannot hide the empty
            // name that ends the list.
            entry = nox::McdFileEntry{};
            // The start number -1 asks for the entry after the last one read, so these calls
            // depend on the numbered read above.
            if (!finish(cnc_rdmcdfinfo(Handle, -1, &entry), err)) return 0;
            if (entry.Name[0] == '\0') break;
            if (entries) entries[count] = entry;
            ++count;
        }
        return count;
    }, false);
}

// Opens a card file for FileRead, with FileReadEnd to close it.
int CCnc::FileReadStart(int16_t type, const char* name, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            err->DataType = type;
            if (err->SetCncName(name) < 0) return 0;
        }
        begin(err, "cnc_fileread_start", 244);
        return finish(cnc_fileread_start(Handle, type, name), err);
    }, false);
}

int CCnc::FileRead(int32_t* length, char* data, CErr* err) {
    begin(err, "cnc_fileread", 245);
    return finish(cnc_fileread(Handle, length, data), err);
}

int CCnc::FileReadEnd(CErr* err) {
    begin(err, "cnc_fileread_end", 246);
    return finish(cnc_fileread_end(Handle), err);
}

int CCnc::FileWriteStart(int16_t type, const char* name, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        if (err) {
            err->DataType = type;
            if (err->SetCncName(name) < 0) return 0;
        }
        begin(err, "cnc_filewrite_start", 247);
        // The type is only recorded: the card takes every file as type 0.
        return finish(cnc_filewrite_start(Handle, 0, name, 1), err);
    }, false);
}

// Tries to open a card file for writing with 0 as the last argument, where FileWriteStart passes
// 1. Here 0 is the good result and leaves the write open for FileWrite and FileWriteEnd. The
// result is 1 for return code 5 with detail 1 or 3, without composing an error, and 2 for other
// failures.
int CCnc::FileWriteStartCheck(int16_t type, const char* name, CErr* err) {
    return RunGuarded(err, 0, 2, [&] {
        if (err) {
            err->DataType = type;
            if (err->SetCncName(name) < 0) return 2;
        }
        begin(err, "cnc_filewrite_start", 252);
        LastRc = cnc_filewrite_start(Handle, 0, name, 0);
        if (LastRc == 0) return 0;
        if (LastRc == 5) {
            nox::Detail d{};
            if (cnc_getdtailerr(Handle, &d) == 0 && (d.err_no == 1 || d.err_no == 3)) return 1;
        }
        fail(err);
        return 2;
    }, false);
}

int CCnc::FileWrite(int32_t* length, const char* data, CErr* err) {
    begin(err, "cnc_filewrite", 248);
    return finish(cnc_filewrite(Handle, length, data), err);
}

// Ends a write opened by FileWriteStart or by a FileWriteStartCheck that returned 0. Its result
// needs checking as well, since the library can still report a failure at this point.
int CCnc::FileWriteEnd(CErr* err) {
    begin(err, "cnc_filewrite_end", 249);
    return finish(cnc_filewrite_end(Handle), err);
}

// Returns 1 only when the library succeeds and reports 1. A return of 0 can be a plain "no", with
// no error composed, or a real failure that went through fail, so callers must consult LastRc or
// err to tell them apart.
int CCnc::ChkMcdFile(const char* name, uint8_t* result, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        cnc_canmcdfinfo(Handle);
        begin(err, "cnc_chkmcdfile", 251);
        const std::string upper = UpperName(name);
        uint8_t found = 0;
        LastRc = cnc_chkmcdfile(Handle, upper.c_str(), &found);
        // The library's answer is handed over before the return code is judged, so *result is
        // written on failure too.
        if (result) *result = found;
        if (LastRc == 0 && found == 1) return 1;
        if ((LastRc == 0 && found == 0) || (LastRc == 13 && (found == 0 || found == 1))) return 0;
        return fail(err);
    }, false);
}

int CCnc::DelMcdFile(const char* name, CErr* err) {
    return RunGuarded(err, 0, 0, [&] {
        // The card is given the upper-case, length-limited name, while the error record below
        // keeps the name as the caller wrote it.
        const std::string upper = UpperName(name);
        if (err) {
            if (err->SetCncName(name) < 0) return 0;
        }
        begin(err, "cnc_delmcdfile", 250);
        return finish(cnc_delmcdfile(Handle, upper.c_str()), err);
    }, false);
}

}  // namespace qelcomm
