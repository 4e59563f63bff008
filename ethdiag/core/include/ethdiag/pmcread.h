#pragma once
// One read of the PMC read test: a range of one PMC address kind read through the CNC
// library, its bytes as list lines and its result line.
#include "ethdiag/cncinfotest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::ethdiag {

struct ProbeContext;

// The address kinds in the order of their library numbers.
inline constexpr const char* kPmcAddressKinds[13] = {"G", "F", "Y", "X", "A", "R", "T", "K", "C", "D", "M", "N", "E"};
// The most bytes one read takes.
inline constexpr int32_t kPmcMaxBytes = 8000;

struct PmcReadOutcome {
    bool ok = false;
    std::vector<std::string> dataLines;  // on success: "0000\t1F", ...
    std::string resultLine;              // "0001 OK", "0001 ERR Ret=-16,5,7", ...
};

// Read n (counted from 1) of count bytes (1 to kPmcMaxBytes) of kind addressType from first.
PmcReadOutcome frmPmcTest_ReadOnce(const NoxlibCalls& lib, uint16_t handle, int16_t addressType, uint16_t first,
                                   int32_t count, int32_t n);

// n in four digits at least.
std::string Pmc_Number(int64_t n);

// A box's text as a number within [min, max]; anything else, a blank box included, is 0.
int64_t Pmc_BoxNumber(const std::string& text, int64_t min, int64_t max);

// The length error's text by the caption language: text 136 followed by the maximum.
std::string Pmc_LengthErrorText(const ProbeContext& ctx);

// The window's captions by gLanguageMode: texts 137 to 146 (the message file's for -1).
std::string Pmc_Caption(const ProbeContext& ctx, int32_t n);

}  // namespace qel::ethdiag
