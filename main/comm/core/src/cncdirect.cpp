#include "comm/cncdirect.h"

namespace qel::comm {

int16_t DlCncDirect::cnc_setpath(uint16_t handle, int16_t path) {
    if (!setpath_) setpath_ = lib_.symbol("cnc_setpath");
    return reinterpret_cast<decltype(&::cnc_setpath)>(setpath_)(handle, path);
}

int16_t DlCncDirect::cnc_sysinfo_ex(uint16_t handle, nox::SysInfoEx* info) {
    if (!sysinfoEx_) sysinfoEx_ = lib_.symbol("cnc_sysinfo_ex");
    return reinterpret_cast<decltype(&::cnc_sysinfo_ex)>(sysinfoEx_)(handle, info);
}

int16_t DlCncDirect::cnc_getdtailerr(uint16_t handle, nox::Detail* detail) {
    if (!detail_) detail_ = lib_.symbol("cnc_getdtailerr");
    return reinterpret_cast<decltype(&::cnc_getdtailerr)>(detail_)(handle, detail);
}

}  // namespace qel::comm
