/*
 * Moves single fields between a caller's record and the configuration file, and creates the
 * attributes that say where a field lives. SetDataAttr and the field routines run in one shared
 * frame that turns whatever is thrown into ErrInfo with the routine's name in front. Reads fetch
 * the text through lib().dataIO into a local buffer, then cut or parse it into the record; string
 * writes check the text before handing it on. The routines borrow attributes owned by the
 * registry, so these must be defined first and not be cleared while in use.
 */
#include "DataAttr.h"

#include "ConfErrors.h"
#include "ConfState.h"
#include "DataIO.h"

#include "platform/profile.h"
#include "platform/textutil.h"

#include <cstring>

namespace qel::confstore {
namespace {

// Runs one field routine body, putting the routine's name in front of what fails.
template <class Body>
void fieldRoutine(const char* name, Body&& body) {
    try {
        body();
    } catch (const ErrInfo& e) {
        throw ErrInfo{e.code, fmt("%s %s", name, e.message.c_str())};
    } catch (const CErrInfo& e) {
        // A system failure, code 2, from the file layer leaves here as 6, while a refused line
        // break keeps its code 3.
        throw ErrInfo{codeAfterFileAccess(e), fmt("%s\n%s", name, e.message.c_str())};
    } catch (...) {
        throw ErrInfo{kUnknown, fmt("%s Unknown exception", name)};
    }
}

// The text of a record field: up to its first NUL, or the whole field when it has none.
std::string_view fieldText(const CDataAttr& cp, const char* Buff) {
    // With Width 32 the search stops after 32 bytes even if no NUL is there; only a Width of 0
    // relies on the text ending in one.
    std::size_t width = cp.Width > 0 ? static_cast<std::size_t>(cp.Width) : std::strlen(Buff);
    const void* nul = std::memchr(Buff, '\0', width);
    return {Buff, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - Buff) : width};
}

void checkText(const CDataAttr& cp, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(cp.MaxLength))
        throw ErrInfo{kTooLong, fmt("[%s] %s is too long > %d", cp.Section.c_str(), cp.Key.c_str(),
                                    cp.MaxLength)};
    if (!profile::isWritableValue(text))
        throw ErrInfo{kInvalidArgument,
                      fmt("[%s] %s has a line break", cp.Section.c_str(), cp.Key.c_str())};
}

void readRaw(int32_t McnNo, const CDataAttr& cp, char* buf, const char* Default) {
    CDataIO& io = lib().dataIO;
    // Zero and negative numbers go to the common section here, because ReadMcn itself refuses 0.
    if (McnNo >= 1) io.ReadMcn(McnNo, cp.Section.c_str(), cp.Key.c_str(), buf, Default);
    else io.ReadCommon(cp.Section.c_str(), cp.Key.c_str(), buf, Default);
}

void writeRaw(int32_t McnNo, const CDataAttr& cp, const char* value) {
    CDataIO& io = lib().dataIO;
    if (McnNo >= 1) io.WriteMcn(McnNo, cp.Section.c_str(), cp.Key.c_str(), value);
    else io.WriteCommon(cp.Section.c_str(), cp.Key.c_str(), value);
}

}  // namespace

void FieldRegistry::SetDataAttr(CDataAttr*& ref, const char* Section, const char* Key,
                                const char* Default, int32_t MaxLength, int32_t Width) {
    constexpr std::size_t kMax = CDataIO::kMaxNameLength;
    fieldRoutine("SetDataAttr", [&] {
        if (!Section) throw ErrInfo{kInvalidArgument, "Section is NULL"};
        if (std::strlen(Section) > kMax)
            throw ErrInfo{kTooLong, fmt("Section[%s] is too long > %zu", Section, kMax)};
        if (!Key) throw ErrInfo{kInvalidArgument, "Key is NULL"};
        if (std::strlen(Key) > kMax)
            throw ErrInfo{kTooLong, fmt("Key[%s] is too long > %zu", Key, kMax)};
        if (!Default) throw ErrInfo{kInvalidArgument, "Default is NULL"};
        // Built only after every check has passed, so a refused definition leaves the map and ref
        // as they were.
        auto attr = std::make_unique<CDataAttr>(CDataAttr{Section, Key, Default, MaxLength, Width});
        CDataAttr* raw = attr.get();
        // The id is the map's size before the insert: "0" for the first attribute, "11" for the
        // twelfth. Entries leave only through Clear, so ids do not collide.
        map_.emplace(std::to_string(map_.size()), std::move(attr));
        ref = raw;
    });
}

const CDataAttr* FieldRegistry::Find(const std::string& id) const {
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second.get();
}

void ReadString(int32_t McnNo, const CDataAttr* cp, char* Buff, const char* Default) {
    fieldRoutine("ReadString", [&] {
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        if (!Buff) throw ErrInfo{kInvalidArgument, "Buff is NULL"};
        char buf[CDataIO::kReadBufferSize];
        readRaw(McnNo, *cp, buf, Default ? Default : cp->Default.c_str());
        // At most MaxLength bytes, never half a character; NULs up to the maximum and one
        // after it, unless the field ends there.
        std::size_t max = static_cast<std::size_t>(cp->MaxLength);
        // With MaxLength 8, a 12-byte text gives n = 8, or less if byte 8 would split a character.
        std::size_t n = text::utf8CutLength(buf, max);
        std::memcpy(Buff, buf, n);
        std::memset(Buff + n, 0, max - n);
        // With maximum 32 and Width 33 the NUL goes to index 32; in a field 32 wide that index
        // already belongs to what follows.
        if (!cp->FullWidth()) Buff[max] = '\0';
    });
}

void ReadLong(int32_t McnNo, const CDataAttr* cp, void* Buff, const char* Default) {
    fieldRoutine("ReadLong", [&] {
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        if (!Buff) throw ErrInfo{kInvalidArgument, "Buff is NULL"};
        char buf[CDataIO::kReadBufferSize];
        readRaw(McnNo, *cp, buf, Default ? Default : cp->Default.c_str());
        int32_t value = profile::parseLeadingInt32(buf);
        // Copied bytewise, so Buff may have any alignment.
        std::memcpy(Buff, &value, sizeof value);
    });
}

void CheckWriteString(const CDataAttr* cp, const char* Buff) {
    fieldRoutine("WriteString", [&] {
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        if (!Buff) throw ErrInfo{kInvalidArgument, "Buff is NULL"};
        checkText(*cp, fieldText(*cp, Buff));
    });
}

void WriteString(int32_t McnNo, const CDataAttr* cp, const char* Buff) {
    fieldRoutine("WriteString", [&] {
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        if (!Buff) throw ErrInfo{kInvalidArgument, "Buff is NULL"};
        std::string_view text = fieldText(*cp, Buff);
        checkText(*cp, text);
        // A full-width field has no NUL of its own, so a terminated copy is made for the C-string
        // call.
        writeRaw(McnNo, *cp, std::string(text).c_str());
    });
}

void WriteLong(int32_t McnNo, const CDataAttr* cp, int32_t value) {
    fieldRoutine("WriteLong", [&] {
        if (!cp) throw ErrInfo{kInvalidArgument, "cp is NULL"};
        writeRaw(McnNo, *cp, std::to_string(value).c_str());
    });
}

}  // namespace qel::confstore
