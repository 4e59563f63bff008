#pragma once
// UTF-8 helpers: byte limits that never split a character, and UTF-16LE conversion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel::text {

// The largest length <= maxBytes at which s can be cut without splitting a UTF-8
// character (a cut never ends inside a multi-byte sequence).
std::size_t utf8CutLength(std::string_view s, std::size_t maxBytes);

// s cut to at most maxBytes on a character boundary.
std::string utf8Cut(std::string_view s, std::size_t maxBytes);

// Copies s into a fixed field of fieldSize bytes: at most fieldSize - 1 bytes on a
// character boundary, then a NUL. A fieldSize of 0 writes nothing.
void copyToField(char* field, std::size_t fieldSize, std::string_view s);

// The text of a fixed field up to its first NUL, or the whole field when it has none.
std::string fromField(const char* field, std::size_t fieldSize);

// Conversions; invalid input becomes U+FFFD.
std::string utf16leToUtf8(std::string_view bytes);
std::string utf8ToUtf16le(std::string_view utf8);

// File names are bytes and need not be UTF-8. In UTF-16 a name keeps every valid UTF-8
// character as itself and every other byte b as the lone low surrogate U+DC00 + b, which no
// valid text holds, so the bytes come back unchanged. bytesToUtf16 writes at most
// bytes.size() units to out and returns how many; utf16ToBytes gives a lone surrogate of no
// byte as U+FFFD.
bool isUtf8(std::string_view s);
std::size_t bytesToUtf16(std::string_view bytes, char16_t* out);
std::string utf16ToBytes(std::u16string_view units);

// s without the given characters at either end; by default only the space, as the
// programs' own trimming of fields and command-line parts has always done.
std::string_view trim(std::string_view s, std::string_view blanks = " ");

// ASCII-only case folding, whatever the process locale.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The text as a number when it is decimal digits only (no sign, no blank) and fits 32 bits;
// false, value untouched, for anything else.
bool parseDecimal(std::string_view text, int32_t& value);

}  // namespace qel::text
