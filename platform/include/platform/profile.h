#pragma once
// INI ("profile") files: read one key, write one key, shared safely between processes.
//
// Reading: section and key match without regard to ASCII case, the first match wins,
// blanks at both ends of a value are dropped, and a value wrapped in a matching pair of
// quotes loses them (so " M" survives as "\" M\""). A missing file, section or key gives
// the default. Files may be UTF-8 (with or without BOM) or UTF-16LE with BOM; values come
// back as UTF-8.
//
// Writing: creates the file but never its folder; appends a missing section at the end of
// the file and a missing key at the end of its section; replaces a present key in place;
// every other byte of the file stays as it was. Each write locks a companion file
// ("<file>.lock"), rewrites the file beside itself and renames it into place, so concurrent
// writers never lose an update and a crash never leaves a torn file.
//
// A section, key or value holding CR, LF or NUL (or a key holding '=', a section holding
// ']') is refused with EINVAL and the file is left unchanged: such text would add or
// override other keys. Callers map that to their own "invalid value" code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::profile {

// The whole value (UTF-8), or the default.
std::string readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def);

// Like the Windows call: copies at most bufSize - 1 bytes (never splitting a UTF-8
// character) and a NUL into buf; returns the number of bytes copied without the NUL.
// A bufSize of 0 copies nothing.
std::size_t readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, char* buf, std::size_t bufSize);

// The value's leading decimal number (see parseLeadingInt32), or def when absent.
int32_t readInt(const std::string& file, std::string_view section, std::string_view key,
                int32_t def);

// Optional blanks, optional sign, digits; no digits give 0. Numbers beyond 32 bits
// saturate at INT32_MIN / INT32_MAX instead of wrapping.
int32_t parseLeadingInt32(std::string_view text);

// True when the file holds the section / the key (after the same matching as reads).
bool hasSection(const std::string& file, std::string_view section);
bool hasKey(const std::string& file, std::string_view section, std::string_view key);

// Section names in file order (first occurrence of each), and the key/value pairs of one
// section in file order (first occurrence of each key).
std::vector<std::string> sectionNames(const std::string& file);
std::vector<std::pair<std::string, std::string>> sectionEntries(const std::string& file,
                                                                std::string_view section);

// 0 on success, else an errno value (EINVAL for refused text, ENOENT for a missing folder,
// and whatever the file system reports).
int writeString(const std::string& file, std::string_view section, std::string_view key,
                std::string_view value);

// True when the text may be written as a value (no CR, LF or NUL).
bool isWritableValue(std::string_view value);

// Drops the parsed-file cache (tests; normally the cache checks the file on every read).
void clearCache();

}  // namespace qel::profile
