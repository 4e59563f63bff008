#pragma once
// The layout of the library's ring log "NOXLIBETH.LOG", shared by the library, which writes
// it, and the log tools, which read and clear it.
//
// File: 2001 blocks of 256 bytes (512,256 bytes). Block 0 holds the next slot (16-bit LE,
// 1..2000) and blanks; blocks 1..2000 hold one record each, space-padded. A record never
// starts with a blank (a blank first byte marks an empty slot).
//
// Every writer and reader takes flock(LOCK_EX) on the whole file for the time of one
// access; a writer waits at most 20 ms for it and otherwise drops its record.
#include <cstddef>

namespace nox::ringfile {

inline constexpr std::size_t kRecordSize = 256;
inline constexpr int kSlots = 2000;
inline constexpr std::size_t kFileSize = kRecordSize * (kSlots + 1);
inline constexpr const char* kFileName = "NOXLIBETH.LOG";

// The log level: a DWORD in the per-user settings store.
inline constexpr const char* kLevelKey = "Software\\Varda\\NoxlibEth";
inline constexpr const char* kLevelName = "NoxLevel";

}  // namespace nox::ringfile
