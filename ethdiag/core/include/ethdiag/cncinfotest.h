#pragma once
// The CNC information test: a CNC-library handle (with the access code when the CNC asks for
// one), the library-access option, the CNC's system information.
#include <cstdint>
#include <string>

namespace qel::ethdiag {

struct ProbeContext;
class ProbeView;

// The CNC library's calls the test makes, bound at the first test.
struct NoxlibCalls {
    int16_t (*allclibhndl3)(const char*, uint16_t, int32_t, uint16_t*) = nullptr;
    int16_t (*allclibhndls)(const char*, uint16_t, const char*, int32_t, uint16_t*) = nullptr;
    int16_t (*freelibhndl)(uint16_t) = nullptr;
    int16_t (*getnoxapi1opt)(uint16_t, int32_t*, int32_t*) = nullptr;
    int16_t (*sysinfo)(uint16_t, void*) = nullptr;
    int16_t (*setpath)(uint16_t, int16_t) = nullptr;
    int16_t (*rdparam)(uint16_t, int16_t, int16_t, int16_t, void*) = nullptr;
    // The PMC read test's calls.
    int16_t (*rdpmcrng)(uint16_t, int16_t, int16_t, uint16_t, uint16_t, uint16_t, void*) = nullptr;
    int16_t (*pmcdtailerr)(uint16_t, void*) = nullptr;
};

// The calls of libNoxlib32.so; null when the library or a call cannot be had.
const NoxlibCalls* Probe_Noxlib();

// The system information as the test reads it.
struct CncSysInfo {
    int16_t addinfo = 0;
    int16_t max_axis = 0;
    char cnc_type[2] = {};
    char mt_type[2] = {};
    char series[4] = {};
    char version[4] = {};
    char axes[2] = {};
};
static_assert(sizeof(CncSysInfo) == 18, "the library's system information record");

// True when the system information was read. lib null: the library is missing. The library's
// calls run on a thread of their own while the window's events run; a request to end the
// program (mEndRequest) stops the wait, and the test fails.
bool Form1_GetCncInfoTest(ProbeContext& ctx, ProbeView& view, const NoxlibCalls* lib);

// The model letter of the additional information: "" for 0, A to Z, else "(n)".
bool GetModelFromSysInfo(int16_t addinfo, std::string& model);

// The option names of the bits of gCncOptionBits (0 to 6), or "none".
void Form1_DisplayNoxapi1Options(ProbeContext& ctx, ProbeView& view);

// A parameter's byte (axis 0, length 6); the library's status.
int16_t Form1_LK_RdParaByte(const NoxlibCalls& lib, uint16_t handle, int16_t number, uint8_t& value);

// What Form1_ReadPathSetup found per path (index 1 to 10).
struct PathSetup {
    std::string mtType[11];
    int32_t flag[11] = {};
    int32_t axes[11] = {};
    int32_t pathCount = 0;
    int32_t param9900 = 0;
};

// Each path's M/T type, flag and axis count.
bool Form1_ReadPathSetup(ProbeContext& ctx, ProbeView& view, const NoxlibCalls& lib, uint16_t handle,
                         PathSetup& setup);

}  // namespace qel::ethdiag
