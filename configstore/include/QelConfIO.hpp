#pragma once
// C++ additions to the configuration store's C interface.
#include "QelConfIO.h"

#include "platform/clock.h"
#include "platform/profile.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace qel::confio {

// One row of the CNC type table.
struct CncTypeInfo {
    std::string DispName;
    std::string RegistName;
    std::string CncType;
};

// GetCncTypeInfo with the parts as strings, so no part is cut by a caller's buffer.
// Same codes and messages (under the name "GetCncTypeInfo") as the C function; on failure
// info is left as it was.
QELCONFIO_API int32_t GetCncTypeInfo(int32_t CncTypeNo, CncTypeInfo& info);

// How the store goes by time; programs keep the defaults, tests set their own.
struct Options {
    // The time of day that seeds the password filler, the wait for another writer's lock
    // and the age of a dead writer's leftovers; null for the system's clock. It must
    // outlive its use by the store.
    qel::Clock* clock = nullptr;
    // How long a write waits for another writer's lock before it fails with code 6.
    std::chrono::milliseconds lockWait = qel::profile::kLockWaitLimit;
};

// Takes effect at the next call and holds until changed, across Terminate.
QELCONFIO_API void SetOptions(const Options& options);

}  // namespace qel::confio
