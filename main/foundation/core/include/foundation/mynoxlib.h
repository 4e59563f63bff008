#pragma once
// Direct calls of the CNC library (libNoxlib32.so, bound by name at the first call) for the
// few short reads the programs make themselves: connect, select a path, read the system
// information, read one parameter byte or bit, disconnect. Each routine returns the
// library's result unchanged; on failure it fills the caller's error record. None shows a
// message or writes a log line; the callers compose those from the record.
//
// A node text may carry the decoded access code after ";". It never leaves LK_Allocate:
// the error record holds the host only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::foundation {

// The last failure of an LK_ routine.
struct LkErrInfo {
    int32_t lLocation = 0;  // location code of the failed call
    int32_t lResult = 0;    // the library's result
    int32_t lDetail = 0;    // first detail code
    int32_t lDetail2 = 0;   // second detail code
    std::string sText;      // the argument text of the failed call
};

// System information of one path as the library fills it (texts are not terminated).
#pragma pack(push, 1)
struct SYSINFO {
    int16_t nAddinfo = 0;  // high byte: position of the series letter
    int16_t nMax_axis = 0;
    char sCnc_type[2] = {};
    char sMt_type[2] = {};
    char sSeries[4] = {};
    char sVersion[4] = {};
    char sAxes[2] = {};
};
#pragma pack(pop)
static_assert(sizeof(SYSINFO) == 18, "SYSINFO");
static_assert(offsetof(SYSINFO, sCnc_type) == 4, "SYSINFO.sCnc_type");
static_assert(offsetof(SYSINFO, sMt_type) == 6, "SYSINFO.sMt_type");
static_assert(offsetof(SYSINFO, sSeries) == 8, "SYSINFO.sSeries");
static_assert(offsetof(SYSINFO, sVersion) == 12, "SYSINFO.sVersion");
static_assert(offsetof(SYSINFO, sAxes) == 16, "SYSINFO.sAxes");

// Location codes.
enum LkLocation : int32_t {
    kLkLocAllocate = 200,
    kLkLocFree = 201,
    kLkLocSetPath = 202,
    kLkLocSysInfo = 204,
    kLkLocRdParam = 212,
    kLkLocAllocateCode = 214,
};

// Connects to node ("host" or "host;code"; an empty or missing code is "0"). Without the
// code first; when the CNC demands one (7), again proving the code.
int16_t LK_Allocate(const std::string& node, uint16_t port, int32_t timeout, uint16_t& handle,
                    LkErrInfo& err);
int16_t LK_Free(uint16_t handle, LkErrInfo& err);
int16_t LK_SetPath(uint16_t handle, int16_t path, LkErrInfo& err);
// A type text "GL" comes back as "65".
int16_t LK_SysInfo(uint16_t handle, SYSINFO& info, LkErrInfo& err);
// The byte value of parameter number (axis 0).
int16_t LK_RdParaByte(uint16_t handle, int16_t number, uint8_t& value, LkErrInfo& err);
// Also sets bit to bit b (0-7) of the byte; bit stays as it was on failure.
int16_t LK_RdParaByteBit(uint16_t handle, int16_t number, uint8_t& value, int16_t b, bool& bit,
                         LkErrInfo& err);

// Fills the record: location, result and text; the detail codes by the location range
// (1-99 errno, 200-299 the handle's CNC detail, 300-399 its PMC detail, else 0).
void LK_SetErrInfo(int32_t location, int32_t result, uint16_t handle, const std::string& text,
                   LkErrInfo& err);

}  // namespace qel::foundation
