#pragma once
// The job table: one record per job id in use, holding the job's arguments, its progress,
// its cancel flag and, after the end, the worker's error record. The thread that calls the
// exports creates, cancels, queries and frees jobs; the workers read their arguments and
// the cancel flag and write their progress and result. Every access takes the table's
// lock; callers only ever get copies.
//
// The lock is a mutex of this process: the table lives in this process's memory only, so
// nothing outside it can hold up (or abandon) the lock.
#include "CErr.h"

#include "QelComm.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qelcomm {

// A text of a job's arguments: null ("not given") or a text. Its bytes are wiped when the
// value is replaced or destroyed, since the node text may carry an access code.
class JobText {
public:
    JobText() = default;
    JobText(const JobText& other);
    JobText& operator=(const JobText& other);
    // No moves: a moved-from short text would leave its bytes behind unwiped.
    ~JobText();

    void Set(const char* text);  // null: not given
    // The text, or nullptr when not given; valid while the value is unchanged.
    const char* Get() const { return text_ ? text_->c_str() : nullptr; }
    bool Given() const { return text_.has_value(); }

private:
    void wipe();
    std::optional<std::string> text_;
};

// The arguments an asynchronous export hands to its worker.
class CJobArgument {
public:
    static constexpr std::size_t kNumberCount = 24;

    // Connection: the fields of the caller's connection record.
    JobText NodeName;
    uint16_t TcpPortNo = 0;
    int32_t TimeOut = 0;
    int32_t Handle = 0;  // the asynchronous exports leave it 0
    int16_t PathNo = 0;
    int32_t Protocol = 0;  // the engine's protocol at the time of the call
    // The worker records text 2 as the PC name, text 3 as the CNC name and text 4 as the
    // output file name; each family says which of its names goes where.
    JobText Text2;
    JobText Text3;
    JobText Text4;
    int16_t Option = 0;
    std::array<int32_t, kNumberCount> Numbers{};
};

// A job's record. The table owns it.
struct CJobInfo {
    CJobArgument Argument;
    int32_t TransBytes = 0;
    int32_t FileBytes = 0;
    CommErrInfo ErrInfo{};   // all zero until the worker stores its record
    int32_t Cancel = 1;      // a job whose worker is not registered counts as cancelled
    int32_t EndStatus = 0;   // 1 ended normally, 2 with an error, 3 without result
    uint64_t ThreadHandle = 0;  // the worker's token; 0 until registered
};

// The language settings that Initialize established, for the workers.
struct LangResourceInfo {
    uint16_t Language = 1033;
    std::string Folder;  // at most 259 bytes
    bool Found = false;
};

class CJobStatusMap {
public:
    static constexpr std::chrono::milliseconds kDefaultLockTimeout{3000};
    static constexpr int32_t kLowestId = 1;
    static constexpr int32_t kDefaultHighestId = 2147483647;

    explicit CJobStatusMap(std::chrono::milliseconds lockTimeout = kDefaultLockTimeout,
                           int32_t highestId = kDefaultHighestId);
    // Frees every record left. Runs after every worker has been joined.
    ~CJobStatusMap();
    CJobStatusMap(const CJobStatusMap&) = delete;
    CJobStatusMap& operator=(const CJobStatusMap&) = delete;

    // Every operation records its name and code in the record's CJobStatusMap slot when a
    // record is given, and on failure the error; with a null record nothing is recorded.
    // Each returns 1 on success and 0 on failure unless said otherwise; a failed operation
    // leaves the table and the out arguments as they were.
    int SetResourceInfo(const LangResourceInfo& info, CErr* err);          // 801
    int GetResourceInfo(LangResourceInfo& info, CErr* err);                // 802
    // 803: the lowest id neither in use nor refused by skip (may be empty); 0 when none is left.
    int32_t CreateID(CErr* err, const std::function<bool(int32_t)>& skip = {});
    int RemoveID(int32_t id, CErr* err);                                   // 804
    // 805. Without the lock the records stay (a worker may still use them): -40, result 0.
    int RemoveAllID(CErr* err);
    int SetCancel(int32_t id, CErr* err);                                  // 806
    int IsCancel(int32_t id, int32_t* cancel, CErr* err);                  // 807
    int SetThreadHandle(int32_t id, uint64_t handle, CErr* err);           // 808
    int GetJobKey(uint64_t handle, int32_t* id, CErr* err);                // 809
    int SetArgument(int32_t id, const CJobArgument& arg, CErr* err);       // 810
    int GetArgument(int32_t id, CJobArgument& arg, CErr* err);             // 811
    int SetErrInfo(int32_t id, const CommErrInfo& info, CErr* err);        // 812
    int SetEndStatus(int32_t id, int32_t status, CErr* err);               // 814
    // 817. status and info are written when not null; size (may be null) gets FileBytes and
    // TransBytes, its text part is left alone.
    int GetFileTransResult(int32_t id, int32_t* status, CommErrInfo* info, TransSizeInfo* size,
                           CErr* err);
    // 818. FileBytes := total; TransBytes := 0 when added is 0, else TransBytes + added.
    int SetFileTransSize(int32_t id, int32_t total, int32_t added, CErr* err);

    // For tests: holds the table's lock while the returned lock lives.
    std::unique_lock<std::timed_mutex> HoldLock() { return std::unique_lock<std::timed_mutex>(mutex_); }
    // For tests: the number of ids in use, read under the lock (-1 when it cannot be had).
    int Count();

private:
    using Map = std::map<int32_t, std::unique_ptr<CJobInfo>>;
    template <class F>
    int run(CErr* err, const char* name, int32_t code, F&& body);
    template <class F>
    int runWithJob(int32_t id, CErr* err, const char* name, int32_t code, F&& body);

    std::timed_mutex mutex_;
    const std::chrono::milliseconds lockTimeout_;
    const int32_t highestId_;
    Map jobs_;
    LangResourceInfo resource_;
};

}  // namespace qelcomm
