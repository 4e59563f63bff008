/*
 * Converts fixed-size records through libVexcode.so and moves text in and out of their fields. A
 * record holds the plain field first and the encoded one behind it; callers fill a field, run
 * EsEncd or EsDecd, and read the other.
 */
#include "foundation/textcodec.h"

#include "foundation/dynlib.h"
#include "platform/textutil.h"
#include "vexcode.h"

#include <cstring>

namespace qel::foundation {
namespace {

static_assert(sizeof(VexcodeRecord) == kCodecRecordSize, "VexcodeRecord");
// TextCodec_EncodedField finds its field by this offset, so the library's structure must agree
// with it.
static_assert(offsetof(VexcodeRecord, encoded) == kCodecPlainSize, "VexcodeRecord.encoded");

using ConvertFn = int32_t (*)(VexcodeRecord*);

DynamicLibrary& vexcode() {
    static DynamicLibrary lib("libVexcode.so");
    return lib;
}

int32_t call(const char* name, char* record) {
    auto fn = reinterpret_cast<ConvertFn>(vexcode().symbol(name));
    VexcodeRecord r;
    // The caller's char buffer need not be aligned for VexcodeRecord, so the library works on a
    // copy.
    std::memcpy(&r, record, sizeof r);
    const int32_t rc = fn(&r);
    std::memcpy(record, &r, sizeof r);
    return rc;
}

}  // namespace

int32_t VexcodeCodec::EsEncd(char* record) { return call("EsEncd", record); }
int32_t VexcodeCodec::EsDecd(char* record) { return call("EsDecd", record); }

void TextCodec_PutField(char* field, std::size_t size, const std::string& value) {
    if (size == 0) return;
    // One byte is kept for the NUL. "ab" in a field of 5 becomes 'a', 'b', NUL and two blanks.
    const std::size_t k = text::utf8CutLength(value, size - 1);
    std::memcpy(field, value.data(), k);
    field[k] = '\0';
    if (k + 1 < size) std::memset(field + k + 1, ' ', size - k - 1);
}

std::string TextCodec_PlainField(const char* record) { return text::fromField(record, kCodecPlainSize); }

std::string TextCodec_EncodedField(const char* record) {
    return text::fromField(record + kCodecPlainSize, kCodecEncodedSize);
}

}  // namespace qel::foundation
