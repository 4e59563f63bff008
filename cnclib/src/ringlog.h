#pragma once
// The library's diagnostic log: the fixed-size ring file "NOXLIBETH.LOG" in the CNC
// library's log folder, and the log level from the per-user settings store.
//
// File: 2001 blocks of 256 bytes (512,256 bytes). Block 0 holds the next slot (16-bit LE,
// 1..2000) and blanks; blocks 1..2000 hold one record each, space-padded. A record never
// starts with a blank (a blank first byte marks an empty slot for the viewer).
//
// Levels: 0 nothing; 1 connects, disconnects and failures; 2 every call with its result;
// 3 also sizes and the first 16 data bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "noxringlog.h"

namespace nox::lib::ringlog {

using nox::ringfile::kFileName;
using nox::ringfile::kFileSize;
using nox::ringfile::kLevelKey;
using nox::ringfile::kLevelName;
using nox::ringfile::kRecordSize;
using nox::ringfile::kSlots;

// The level from the settings store: missing 1, anything above 3 acts as 3. Also becomes
// the level of calls that have no connection (lastLevel).
int readLevel();
int lastLevel();

// The record text: "YYYY/MM/DD hh:mm:ss.mmm P=pid T=tid H=handle call(args) rc=N" and the
// extra text; CR, LF, TAB and NUL become blanks; cut to 256 bytes and padded with blanks.
std::string formatRecord(uint16_t handle, std::string_view call, std::string_view args, int16_t rc,
                         std::string_view extra);

// " size=N data=..." with the first 16 bytes: printable ASCII as it is, others as \xHH.
std::string dataExtra(const char* data, std::size_t size);

// Writes one record into the ring file. Never fails the caller: a record that cannot be
// written (no folder, a file of another size, the file locked for more than 20 ms) is
// dropped.
void writeRecord(const std::string& record);

}  // namespace nox::lib::ringlog
