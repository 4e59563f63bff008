#pragma once
// INI ("profile") files: read keys from one version of a file, write keys under a lock,
// shared safely between processes.
//
// Reading: section and key match without regard to ASCII case, the first match wins,
// blanks at both ends of a value are dropped, and a value wrapped in a matching pair of
// quotes loses them (so " M" survives as "\" M\""). A line ends at LF, CR LF or a lone CR.
// A missing file, section or key gives the default. Files may be UTF-8 (with or without
// BOM) or UTF-16LE with BOM; values come back as UTF-8. Readers take no lock: writers
// replace the file by rename, so every read sees one whole version.
//
// Writing: creates the file but never its folder; appends a missing section at the end of
// the file and a missing key at the end of its section; replaces a present key in place;
// every other byte of the file stays as it was. A write locks a companion file
// ("<file>.lock"), waiting for another writer at most a bounded time, rewrites the file
// beside itself and renames it into place, so concurrent writers never lose an update and a
// killed writer never leaves a torn file. The replacement keeps the file's mode and owner; a
// file that is a symbolic link is written through to its target.
//
// A section, key or value holding CR, LF or NUL, a key holding '=' or starting with '[' or
// ';', a section holding ']' (or a blank name) is refused with EINVAL and the file is left
// unchanged: such text would add, hide or override other keys. Callers map that to their
// own "invalid value" code.
#include "platform/clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <time.h>
#include <utility>
#include <vector>

namespace qel::profile {

// How long a writer waits for another writer's lock before it gives up. A writer's
// leftovers older than this are its own dead writers' and are removed.
inline constexpr std::chrono::milliseconds kLockWaitLimit{3000};

// The outcome of a read or write of the file: 0 or an errno value, and, where the system's
// text alone does not say it, what the failure concerns.
struct Status {
    int error = 0;
    std::string detail;
    bool ok() const { return error == 0; }
};

// One version of a parsed file. Memory is the file's text plus a small record for each
// section and key it holds; blank and other lines cost nothing.
class Snapshot {
public:
    Snapshot();  // of a file that does not exist
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Parses decoded (UTF-8) text.
    static std::shared_ptr<const Snapshot> parse(std::string text);

    bool exists() const { return exists_; }
    // The decoded text it was parsed from.
    std::string_view text() const { return text_; }
    // The value of the first key of the first section so named, or nullopt.
    std::optional<std::string_view> find(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    // The same in two steps, for many keys of one section: a section's number in this
    // snapshot (nullopt when absent), then a key of it.
    std::optional<uint32_t> sectionId(std::string_view section) const;
    std::optional<std::string_view> find(uint32_t sectionId, std::string_view key) const;
    // Section names in file order (first occurrence of each), and the key/value pairs of one
    // section in file order (first occurrence of each key).
    std::vector<std::string> sectionNames() const;
    std::vector<std::pair<std::string, std::string>> sectionEntries(std::string_view section) const;

private:
    struct Index;
    static constexpr uint32_t kScanLimit = 16;
    std::string text_;
    std::unique_ptr<Index> index_;
    bool exists_ = false;
};

// How long a version of a file is served from the cache at most before the file is read again
// and compared: a change that no time of the file shows (a second store through a mapping
// whose page is still dirty) is seen within this time.
inline constexpr std::chrono::milliseconds kRereadEvery{1000};

// The file as it is now: a snapshot that does not exist when the file is missing; null with
// status set when it exists but cannot be opened or read or is no regular file. One stat
// when the process has read this version less than kRereadEvery before, unless the file
// changed too recently for its times to tell one version from the next; else it is read again
// (and parsed only when its text differs).
std::shared_ptr<const Snapshot> load(const std::string& file, Status& status);

// The clock the read cache goes by (null: the system's): its monotonic time spaces the
// re-reads, its file-stamp time is what the file's times are compared with. For tests.
void setReadClock(Clock* clock);

// True when a file read from readBegan on (by the kernel's coarse clock, CLOCK_REALTIME_COARSE)
// and found with these times holds what was read for as long as its identity, size and times
// stay the same. Every change sets the change time (which no program can set) to that clock's
// time or later, cut down to the file system's step (1 ns to 2 s, which the time itself shows),
// so a change time a step older than the read moves with any later change. A write stamps
// both times alike before its bytes land (through a mapping at its first store, which may run
// well after), so such a stamp proves the bytes only once it is 2 s older than the read; a
// later change time alone (a rename into place, a change of mode or times) follows the last
// byte of the writers that replace files whole. Stores through a mapping after its first one
// set no time until the page is written back: only reading again shows them (kRereadEvery).
bool timesProveContents(const timespec& mtime, const timespec& ctime, const timespec& readBegan);

// One key to write.
struct Change {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

struct WriteOptions {
    std::chrono::milliseconds lockWait = kLockWaitLimit;
    Clock* clock = nullptr;  // null: the system's clock
};

// Writes every change under one lock, in one replacement of the file (nothing is written
// when one is refused or the file cannot be had). A later change of the same key wins.
// Fails where the file exists and the caller may not write it, and with EWOULDBLOCK (the
// lock file in the detail) when another writer holds the lock longer than the wait.
Status write(const std::string& file, std::span<const Change> changes,
             const WriteOptions& options = {});

// "<errno>:<the system's text>", and ": <detail>" when there is one: how a failure is shown.
std::string statusText(const Status& status);

// ---- one-key conveniences ----
// A missing file, section or key reads as absent. A file that exists but cannot be read
// (see load) reads as absent too, but is no missing file: with status given, *status then
// holds its error and the file (else it is cleared), so that the caller can report it and
// leave the file alone. Writes never replace a file they cannot read (see write).

// The whole value (UTF-8), or the default.
std::string readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, Status* status = nullptr);

// Like the Windows call: copies at most bufSize - 1 bytes (never splitting a UTF-8
// character) and a NUL into buf; returns the number of bytes copied without the NUL.
// A bufSize of 0 copies nothing.
std::size_t readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, char* buf, std::size_t bufSize, Status* status = nullptr);

// The value's leading decimal number (see parseLeadingInt32), or def when absent.
int32_t readInt(const std::string& file, std::string_view section, std::string_view key, int32_t def,
                Status* status = nullptr);

// Optional blanks, optional sign, digits; no digits give 0. Numbers beyond 32 bits
// saturate at INT32_MIN / INT32_MAX instead of wrapping.
int32_t parseLeadingInt32(std::string_view text);

// True when the file holds the section / the key (after the same matching as reads).
bool hasSection(const std::string& file, std::string_view section, Status* status = nullptr);
bool hasKey(const std::string& file, std::string_view section, std::string_view key,
            Status* status = nullptr);

std::vector<std::string> sectionNames(const std::string& file, Status* status = nullptr);
std::vector<std::pair<std::string, std::string>> sectionEntries(const std::string& file,
                                                                std::string_view section,
                                                                Status* status = nullptr);

// 0 on success, else an errno value (EINVAL for refused text, ENOENT for a missing folder,
// and whatever the file system reports).
int writeString(const std::string& file, std::string_view section, std::string_view key,
                std::string_view value);

// True when the text may be written as a value (no CR, LF or NUL).
bool isWritableValue(std::string_view value);

// Drops the parsed-file cache (tests and benchmarks; the cache checks the file on every load).
void clearCache();

}  // namespace qel::profile
