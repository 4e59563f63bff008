/*
 * Forwards direct CNC calls to library entry points, each looked up by name on first use and kept
 * in its own slot for later calls.
 */
#include "comm/cncdirect.h"

namespace qel::comm {

void* DlCncDirect::bound(void*& slot, const char* name) {
    // The lock covers the lookup and the slot, not the call made through the returned pointer, so
    // a slow CNC request does not hold up another thread's lookup.
    const std::lock_guard lock(mutex_);
    if (!slot) slot = lib_.symbol(name);
    return slot;
}

int16_t DlCncDirect::cnc_setpath(uint16_t handle, int16_t path) {
    return reinterpret_cast<decltype(&::cnc_setpath)>(bound(setpath_, "cnc_setpath"))(handle, path);
}

int16_t DlCncDirect::cnc_sysinfo_ex(uint16_t handle, nox::SysInfoEx* info) {
    return reinterpret_cast<decltype(&::cnc_sysinfo_ex)>(bound(sysinfoEx_, "cnc_sysinfo_ex"))(handle, info);
}

int16_t DlCncDirect::cnc_getdtailerr(uint16_t handle, nox::Detail* detail) {
    return reinterpret_cast<decltype(&::cnc_getdtailerr)>(bound(detail_, "cnc_getdtailerr"))(handle, detail);
}

int16_t DlCncDirect::cnc_freelibhndl(uint16_t handle) {
    return reinterpret_cast<decltype(&::cnc_freelibhndl)>(bound(free_, "cnc_freelibhndl"))(handle);
}

void DlCncDirect::cnc_setendcheck(NoxEndCheck check, void* context) {
    reinterpret_cast<decltype(&::cnc_setendcheck)>(bound(endCheck_, "cnc_setendcheck"))(check, context);
}

}  // namespace qel::comm
