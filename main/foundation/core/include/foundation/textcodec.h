#pragma once
// The code-conversion calls (EsEncd / EsDecd of libVexcode.so) over the 192-byte record:
// plain text at 0 (64 bytes), encoded text at 64 (128 bytes). An input field holds the
// text cut on a character boundary, a NUL and blanks up to its end; the output is read up
// to its first NUL.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::foundation {

inline constexpr std::size_t kCodecRecordSize = 192;
inline constexpr std::size_t kCodecPlainSize = 64;
inline constexpr std::size_t kCodecEncodedSize = 128;

class TextCodec {
public:
    virtual ~TextCodec() = default;
    // 0 on success. A library or export that cannot be had throws RtError.
    virtual int32_t EsEncd(char* record) = 0;
    virtual int32_t EsDecd(char* record) = 0;
};

// The library itself, bound by name at the first call.
class VexcodeCodec : public TextCodec {
public:
    int32_t EsEncd(char* record) override;
    int32_t EsDecd(char* record) override;
};

// Writes text into a field of size bytes: at most size - 1 bytes on a character boundary,
// a NUL, then blanks.
void TextCodec_PutField(char* field, std::size_t size, const std::string& text);

// The record's plain or encoded field up to its first NUL (the whole field without one).
std::string TextCodec_PlainField(const char* record);
std::string TextCodec_EncodedField(const char* record);

}  // namespace qel::foundation
