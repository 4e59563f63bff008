/*
 * Holds the job records in an ordered map and lets one thread at a time work on them. The table's
 * operations, Count aside, hand a lambda to run, which notes the operation's name and code, takes
 * the lock within the time-out and turns an exception into the result 0. Operations on a single
 * job go through runWithJob, which looks the record up under that same lock. A record enters by
 * CreateID and leaves by RemoveID, RemoveAllID or the destructor. JobText, the text type of the
 * job arguments, wipes its buffer before giving it back.
 */
#include "JobStatusMap.h"

#include "platform/wipe.h"

#include <climits>
#include <new>
#include <string.h>

namespace qelcomm {
namespace {

// Takes the table's lock within the time-out.
bool lockWithin(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds timeout) {
#if defined(__SANITIZE_THREAD__)
    // The thread checker of this tool chain cannot follow the steady-clock lock that
    // try_lock_for uses; the wall-clock form is the one it understands.
    return lock.try_lock_until(std::chrono::system_clock::now() + timeout);
#else
    return lock.try_lock_for(timeout);
#endif
}

}  // namespace

// ---- JobText ----

JobText::JobText(const JobText& other) : text_(other.text_) {}

JobText& JobText::operator=(const JobText& other) {
    // wipe() empties text_ before the copy is made, so without this test an assignment to itself
    // would lose the text.
    if (this != &other) {
        wipe();
        text_ = other.text_;
    }
    return *this;
}

JobText::~JobText() { wipe(); }

void JobText::Set(const char* text) {
    // The old text goes first, so the argument must not point into this object's own buffer, as
    // the result of its own Get() would.
    wipe();
    // An empty string is still a given text; only null leaves text_ without a value.
    if (text) text_.emplace(text);
}

void JobText::wipe() {
    if (!text_) return;
    // Every byte the buffer may have held, not only the current length.
    text_->resize(text_->capacity());
    // Resizing up to the capacity does not reallocate, so data() is still the buffer that held the
    // text. reset() has to come last, since it gives that buffer back.
    qel::wipe(text_->data(), text_->size());
    text_.reset();
}

// ---- the table ----

CJobStatusMap::CJobStatusMap(std::chrono::milliseconds lockTimeout, int32_t highestId)
    : lockTimeout_(lockTimeout), highestId_(highestId < kLowestId ? kLowestId : highestId) {}

CJobStatusMap::~CJobStatusMap() { jobs_.clear(); }

// The body runs with the lock held and the mutex is not recursive, so a body must not call another
// operation of the table.
template <class F>
int CJobStatusMap::run(CErr* err, const char* name, int32_t code, F&& body) {
    // Set before the lock is tried, so that a time-out is reported under the operation's own name
    // and code.
    if (err) err->SetSlot(Layer::CJobStatusMap, name, code);
    std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
    try {
        if (!lockWithin(lock, lockTimeout_)) {
            if (err) err->SetLibError(Layer::CJobStatusMap, -40);
            return 0;
        }
        return body();
    } catch (...) {
        if (err) err->SetUnknownException();
        return 0;
    }
}

// Lookup and body share one locked step, so the record cannot be removed between them. An entry
// without a record is treated like an unknown id: -3.
template <class F>
int CJobStatusMap::runWithJob(int32_t id, CErr* err, const char* name, int32_t code, F&& body) {
    return run(err, name, code, [&]() -> int {
        auto it = jobs_.find(id);
        if (it == jobs_.end() || !it->second) {
            if (err) err->SetLibError(Layer::CJobStatusMap, -3, kErrAsync);
            return 0;
        }
        return body(*it->second);
    });
}

int CJobStatusMap::SetResourceInfo(const LangResourceInfo& info, CErr* err) {
    return run(err, "SetResourceInfo", 801, [&] {
        resource_ = info;
        return 1;
    });
}

int CJobStatusMap::GetResourceInfo(LangResourceInfo& info, CErr* err) {
    return run(err, "GetResourceInfo", 802, [&] {
        info = resource_;
        return 1;
    });
}

int32_t CJobStatusMap::CreateID(CErr* err, const std::function<bool(int32_t)>& skip) {
    // The result 0 can mean failure because ids start at 1. As skip is called under the lock, it
    // must not use the table.
    return run(err, "CreateID", 803, [&]() -> int {
        // The lowest free id: ids are kept in order, so the first gap is the answer.
        int64_t next = kLowestId;
        // With ids 1, 2 and 4 in use, 1 and 2 match and are passed over; at 3 the iterator stands
        // on 4, so 3 is free. The counter has 64 bits because stepping past a highest id of
        // 2147483647 would overflow 32.
        auto it = jobs_.begin();
        for (; next <= highestId_; ++next) {
            while (it != jobs_.end() && it->first < next) ++it;
            if (it != jobs_.end() && it->first == next) continue;
            if (skip && skip(static_cast<int32_t>(next))) continue;
            break;
        }
        if (next > highestId_) {
            if (err) err->SetLibError(Layer::CJobStatusMap, -2, kErrAsync);
            return 0;
        }
        try {
            jobs_.emplace(static_cast<int32_t>(next), std::make_unique<CJobInfo>());
        } catch (const std::bad_alloc&) {
            if (err) err->SetLibError(Layer::CJobStatusMap, -41);
            return 0;
        }
        return static_cast<int32_t>(next);
    });
}

int CJobStatusMap::RemoveID(int32_t id, CErr* err) {
    return run(err, "RemoveID", 804, [&]() -> int {
        // Looks the id up without runWithJob, so that an entry holding no record can be removed as
        // well.
        auto it = jobs_.find(id);
        if (it == jobs_.end()) {
            if (err) err->SetLibError(Layer::CJobStatusMap, -3, kErrAsync);
            return 0;
        }
        jobs_.erase(it);
        return 1;
    });
}

int CJobStatusMap::RemoveAllID(CErr* err) {
    // Without the lock a worker may be using a record: leave them all to the destructor,
    // which runs once every worker has been joined.
    return run(err, "RemoveAllID", 805, [&] {
        jobs_.clear();
        return 1;
    });
}

int CJobStatusMap::SetCancel(int32_t id, CErr* err) {
    return runWithJob(id, err, "SetCancel", 806, [&](CJobInfo& job) {
        // Only raises the flag: the worker has to ask for it, and nothing is interrupted here.
        job.Cancel = 1;
        return 1;
    });
}

int CJobStatusMap::IsCancel(int32_t id, int32_t* cancel, CErr* err) {
    return runWithJob(id, err, "IsCancel", 807, [&](CJobInfo& job) {
        if (cancel) *cancel = job.Cancel;
        return 1;
    });
}

int CJobStatusMap::SetThreadHandle(int32_t id, uint64_t handle, CErr* err) {
    return runWithJob(id, err, "SetThreadHandle", 808, [&](CJobInfo& job) {
        job.ThreadHandle = handle;
        // A new record starts out cancelled, and registering its worker lifts that. A cancel set
        // earlier is lost here, so the handle has to be stored before the worker is let go.
        job.Cancel = 0;
        return 1;
    });
}

int CJobStatusMap::GetJobKey(uint64_t handle, int32_t* id, CErr* err) {
    return run(err, "GetJobKey", 809, [&]() -> int {
        // Searches record by record. A handle of 0 would match a job that is not registered yet;
        // real tokens start at 1.
        for (const auto& entry : jobs_) {
            if (entry.second && entry.second->ThreadHandle == handle) {
                if (id) *id = entry.first;
                return 1;
            }
        }
        if (err) err->SetLibError(Layer::CJobStatusMap, -42);
        return 0;
    });
}

int CJobStatusMap::SetArgument(int32_t id, const CJobArgument& arg, CErr* err) {
    return runWithJob(id, err, "SetArgument", 810, [&](CJobInfo& job) {
        job.Argument = arg;
        return 1;
    });
}

int CJobStatusMap::GetArgument(int32_t id, CJobArgument& arg, CErr* err) {
    return runWithJob(id, err, "GetArgument", 811, [&](CJobInfo& job) {
        arg = job.Argument;
        return 1;
    });
}

int CJobStatusMap::SetErrInfo(int32_t id, const CommErrInfo& info, CErr* err) {
    return runWithJob(id, err, "SetErrInfo", 812, [&](CJobInfo& job) {
        job.ErrInfo = info;
        return 1;
    });
}

int CJobStatusMap::SetEndStatus(int32_t id, int32_t status, CErr* err) {
    return runWithJob(id, err, "SetEndStatus", 814, [&](CJobInfo& job) {
        job.EndStatus = status;
        return 1;
    });
}

int CJobStatusMap::GetFileTransResult(int32_t id, int32_t* status, CommErrInfo* info,
                                      TransSizeInfo* size, CErr* err) {
    return runWithJob(id, err, "GetFileTransResult", 817, [&](CJobInfo& job) {
        // Status, error record and sizes are copied under one lock and so belong to the same
        // moment.
        if (status) *status = job.EndStatus;
        if (info) *info = job.ErrInfo;
        if (size) {
            size->FileBytes = job.FileBytes;
            size->TransBytes = job.TransBytes;
        }
        return 1;
    });
}

int CJobStatusMap::SetFileTransSize(int32_t id, int32_t total, int32_t added, CErr* err) {
    return runWithJob(id, err, "SetFileTransSize", 818, [&](CJobInfo& job) {
        job.FileBytes = total;
        if (added == 0) {
            job.TransBytes = 0;
        } else {
            // The counts are 32-bit: a sum beyond their range stays at its end.
            const int64_t sum = static_cast<int64_t>(job.TransBytes) + added;
            // With 2147483000 bytes counted, adding 1000 gives 2147484000, which is above
            // 2147483647, so the count stays at 2147483647.
            job.TransBytes = static_cast<int32_t>(
                sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum);
        }
        return 1;
    });
}

int CJobStatusMap::Count() {
    std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
    // -1 keeps a lock that could not be had apart from an empty table, which gives 0.
    if (!lockWithin(lock, lockTimeout_)) return -1;
    return static_cast<int>(jobs_.size());
}

}  // namespace qelcomm
