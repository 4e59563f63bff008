#pragma once
// Vexcode: the reversible text encoding the suite uses to keep access codes and FTP
// passwords out of plain sight (in the configuration file and on command lines).
// It is obfuscation, not encryption; files holding its output are protected by their mode.
//
// The encoded text uses only letters, digits, '-' and '_' (no NUL, no blank). A plain text
// of n bytes (1 to 63) encodes to ceil((n + 3) * 4 / 3) characters: a salt byte and a
// two-byte check ride along, six bits a character. So an 8-digit access code takes 15
// characters and the longest text 88; the empty text encodes to itself.
#include <stdint.h>

#define VEXCODE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// The conversion record: plain text at 0 (64 bytes), encoded text at 64 (128 bytes).
// Input fields are read up to their first NUL; the output is written NUL-terminated.
typedef struct VexcodeRecord {
    char plain[64];
    char encoded[128];
} VexcodeRecord;

// 0 on success; 1 when the input cannot be converted (a decode of text that is not an
// encoding, an output that does not fit, a settings store holding the key that cannot be
// read); 2 for a null record.
VEXCODE_API int32_t EsEncd(VexcodeRecord* record);
VEXCODE_API int32_t EsDecd(VexcodeRecord* record);

#ifdef __cplusplus
}

#include <optional>
#include <string>
#include <string_view>

namespace qel::vexcode {
constexpr std::size_t kMaxPlainBytes = 63;
// nullopt for a text over 63 bytes or holding a NUL, or when the key cannot be read.
VEXCODE_API std::optional<std::string> encode(std::string_view plain);
// nullopt for a text that is not an encoding, or when the key cannot be read.
VEXCODE_API std::optional<std::string> decode(std::string_view encoded);
}  // namespace qel::vexcode
#endif
