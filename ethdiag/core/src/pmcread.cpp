/*
 * Reads a range of PMC data through the library and turns the outcome into lines for display, and
 * supplies the dialog's captions and number formats. A read yields one data line per byte and a
 * result line, or only a result line with the error codes.
 */
#include "ethdiag/pmcread.h"

#include "ethdiag/cmdline.h"
#include "ethdiag/probecontext.h"

#include "platform/textutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qel::ethdiag {

namespace {

struct CaptionText {
    int32_t n;
    const char* english;
    const char* japanese;
};

constexpr CaptionText kCaptions[] = {
    {136, "PMC read length error, maximum=", "PMC読取長さエラー 最大="},
    {137, "PMC Addr.", "PMCｱﾄﾞﾚｽ"},
    {138, "StartNo", "開始番号"},
    {139, "Length", "ﾃﾞｰﾀ長"},
    {140, "Test", "ﾃｽﾄ回数"},
    {141, "Read Int.", "読取周期"},
    {142, "Result Data", "読取 PMCﾃﾞｰﾀ"},
    {143, "Result (OK/ERR)", "読取結果 (OK/ERR)"},
    {144, "Read(&R)", "読取(&R)"},
    {145, "Stop(&S)", "停止(&S)"},
    {146, "Close(&X)", "終了(&X)"},
};

// The library's detail record.
struct PmcDetail {
    int16_t err_no = 0;
    int16_t err_dtno = 0;
};
// pmcdtailerr fills this record through a pointer, so its size must match what the library writes.
static_assert(sizeof(PmcDetail) == 4, "the library's detail record");

}  // namespace

// Pads to four digits without cutting longer numbers: 5 gives "0005", 12345 stays whole.
std::string Pmc_Number(int64_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(n));
    return buffer;
}

// Text that does not parse gives 0, even when 0 lies outside min to max, so callers must be ready
// for it.
int64_t Pmc_BoxNumber(const std::string& text, int64_t min, int64_t max) {
    return Probe_ParseNumber(std::string(text::trim(text)), min, max).value_or(0);
}

std::string Pmc_Caption(const ProbeContext& ctx, int32_t n) {
    for (const CaptionText& c : kCaptions)
        if (c.n == n) return ctx.message(n, c.english, c.japanese);
    return ctx.text(n);
}

std::string Pmc_LengthErrorText(const ProbeContext& ctx) {
    return Pmc_Caption(ctx, 136) + std::to_string(kPmcMaxBytes);
}

PmcReadOutcome frmPmcTest_ReadOnce(const NoxlibCalls& lib, uint16_t handle, int16_t addressType, uint16_t first,
                                   int32_t count, int32_t n) {
    PmcReadOutcome out;
    // The header's four 16-bit fields, then room for the most bytes a read takes.
    uint8_t buffer[8 + kPmcMaxBytes] = {};
    // Never beyond the buffer, whatever the caller passes.
    count = std::clamp(count, 1, kPmcMaxBytes);
    // The end of the range is inclusive: first 100 and count 10 give 109. The length passed along
    // also covers the 8 header bytes, here 18.
    const uint16_t last = static_cast<uint16_t>(first + count - 1);
    const int16_t rc = lib.rdpmcrng(handle, addressType, 0, first, last, static_cast<uint16_t>(count + 8), buffer);
    if (rc == 0) {
        out.ok = true;
        out.dataLines.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            char hex[8];
            // Data starts after the header. The hex text has no leading zero, so a byte of 10
            // shows as "A".
            std::snprintf(hex, sizeof hex, "%X", buffer[8 + i]);
            out.dataLines.push_back(Pmc_Number(i) + "\t" + hex);
        }
        out.resultLine = Pmc_Number(n) + " OK";
    } else if (rc == -16) {
        // Only a return of -16 asks the library for its detail record; other errors show the bare
        // code.
        PmcDetail detail;
        lib.pmcdtailerr(handle, &detail);
        out.resultLine = Pmc_Number(n) + " ERR Ret=-16," + std::to_string(detail.err_no) + "," +
                         std::to_string(detail.err_dtno);
    } else {
        out.resultLine = Pmc_Number(n) + " ERR Ret=" + std::to_string(rc);
    }
    return out;
}

}  // namespace qel::ethdiag
