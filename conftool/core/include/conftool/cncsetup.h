#pragma once
// Reads a machine's CNC type, number of control paths and number of program-number digits
// from the CNC itself, over one CNC-library connection that is closed before returning.
#include <array>
#include <cstdint>
#include <string>

namespace qel::conftool {

struct ConfContext;

struct CncSetupInfo {
    std::string NodeName;  // in: address, ";" and the access code (empty when none)
    uint16_t TcpPortNo = 0;
    int32_t TimeOut = 0;
    std::string CncType;  // out: type text of path 1
    int16_t AddInfo = 0;
    int16_t PathNo = 0;
    std::string Series;
    std::string Version;
    int16_t GroupNo = 0;
    std::array<std::string, 15> PathKind;
    std::array<int16_t, 15> AxisCount{};
    std::array<int16_t, 15> PathFlag{};
    int16_t OnumDisits = 0;
    std::string ErrorText;
};

inline constexpr int16_t kSetupReadFailed = 9999;

// 0 when the reading ended normally; otherwise the failing library result or 9999. A
// failure is shown in a box and logged (the access code never: "****" stands for it).
int16_t CncCommConf_ReadCncSetup(ConfContext& ctx, CncSetupInfo& info);

// The node text as boxes and logs may show it: the address, and "****" for a code.
std::string CncCommConf_NodeForDisplay(const std::string& node);

}  // namespace qel::conftool
