#pragma once
// The CNC-library calls the data-folder listings make themselves, on the handle the program
// keeps for a connected machine, and the detail of such a call's failure; and the release of
// such a handle, which may run on a thread of its own. The program form binds libNoxlib32.so
// by name, as the foundation's direct calls do; the transfer library maps the same file, so
// a handle it hands out is valid here.
#include "noxlib32.h"

#include "foundation/dynlib.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qel::comm {

class CncDirect {
public:
    virtual ~CncDirect() = default;
    virtual int16_t cnc_setpath(uint16_t handle, int16_t path) = 0;
    virtual int16_t cnc_sysinfo_ex(uint16_t handle, nox::SysInfoEx* info) = 0;
    virtual int16_t cnc_getdtailerr(uint16_t handle, nox::Detail* detail) = 0;
    virtual int16_t cnc_freelibhndl(uint16_t handle) = 0;
    // The library asks check before each request but a goodbye, whatever road the request
    // takes (the transfer library's calls and jobs included); null removes it.
    virtual void cnc_setendcheck(NoxEndCheck check, void* context) = 0;
};

// A missing library or call throws its RtError at that call.
class DlCncDirect : public CncDirect {
public:
    explicit DlCncDirect(std::string fileName = "libNoxlib32.so") : lib_(std::move(fileName)) {}
    int16_t cnc_setpath(uint16_t handle, int16_t path) override;
    int16_t cnc_sysinfo_ex(uint16_t handle, nox::SysInfoEx* info) override;
    int16_t cnc_getdtailerr(uint16_t handle, nox::Detail* detail) override;
    int16_t cnc_freelibhndl(uint16_t handle) override;
    void cnc_setendcheck(NoxEndCheck check, void* context) override;

private:
    // The call's address, bound at its first use from whichever thread comes first.
    void* bound(void*& slot, const char* name);

    std::mutex mutex_;
    foundation::DynamicLibrary lib_;
    void* setpath_ = nullptr;
    void* sysinfoEx_ = nullptr;
    void* detail_ = nullptr;
    void* free_ = nullptr;
    void* endCheck_ = nullptr;
};

}  // namespace qel::comm
