#pragma once
// The CNC library's log files the viewer knows, and the folder they lie in.
#include <string>

namespace qel::noxlog {

inline constexpr int kLogFileCount = 11;

// The file name of a log index; an index outside 0..10 takes row 0.
const char* logFileName(int index);

// The common application data folder; false (and an empty folder) when there is none.
bool GetLogBaseFolder(std::string& folder);

// The log folder, with its trailing '/', from the machine-wide "AlternativeDrive" of
// "Software\Varda\Noxlog": 0 or missing gives the CNC library's log folder, 2 gives
// "noxlib/" in the home folder, any other value gives "" (the current folder).
std::string computeLogFolder();

}  // namespace qel::noxlog
