#pragma once
// The viewer's document: all access to the CNC library's ring log files. It reads a file
// under the writers' lock, keeps its 2000 record slots, and lists them newest first.
//
// Results: 0 success, -1 a file that is not exactly 512,256 bytes (or not a regular file),
// -2 a short header read, -3 a clear refused because the file stayed locked, otherwise the
// errno of the failed open (or, for a clear, of the failed write).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "noxringlog.h"

namespace qel::noxlog {

inline constexpr int kResultBadSize = -1;
inline constexpr int kResultShortHeader = -2;
inline constexpr int kResultLocked = -3;

// Lock attempts of one read or clear, one second apart.
inline constexpr int kLockAttempts = 10;

class CNoxlogDoc {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // The log folder is computed here, once. sleep waits between lock attempts (tests
    // inject their own clock).
    explicit CNoxlogDoc(Sleep sleep = {});

    int ReadLogFile(bool* changed, const std::string& fileName);
    // Lists positions first..last (0 = newest) into m_listPage, at most 1000 records, then
    // one entry holding a single blank. Returns the number of records listed.
    int GetRecordPage(int first, int last);
    // Lists every record (at most 2000) into m_listAll.
    int GetAllRecords();
    int ClearLogFile(const std::string& fileName);

    std::vector<std::string> m_listPage;
    std::vector<std::string> m_listAll;
    int m_nLastNextSlot = 0;
    bool m_bLoaded = false;
    std::string m_strLogFolder;
    std::string m_strLogPath;

    static constexpr int kSlotBytes = static_cast<int>(nox::ringfile::kRecordSize) + 1;
    // Slot k (1..2000) of the last full read, NUL-terminated.
    const char* record(int slot) const { return &m_records[static_cast<std::size_t>(slot - 1) * kSlotBytes]; }

    // A slot's text: up to its first NUL, trailing blanks, tabs and line ends removed.
    static std::string recordText(const char* slot);

private:
    bool lockFile(int fd);
    // Calls visit(position, slot) for each record from the newest backwards, wrapping from
    // slot 1 to 2000, up to the first empty slot; visit returns false to stop.
    template <typename Visit>
    void walk(Visit&& visit) const;

    Sleep sleep_;
    std::vector<char> m_records;  // 2000 x 257
    bool recordsValid_ = false;   // m_records holds a full read of lastReadPath_
    std::string lastReadPath_;
};

}  // namespace qel::noxlog
