/*
 * Formats an error code as one line of number and text, taking the text from a small network table
 * or from the system.
 */
#include "foundation/fmterrmsg.h"

#include "platform/syserr.h"

#include <cerrno>

namespace qel::foundation {
namespace {

struct NetText {
    int32_t code;
    const char* text;
};

// The network service texts our programs can meet.
constexpr NetText kNetTexts[] = {
    {2102, "The workstation driver is not installed."},
    {2103, "The server could not be located."},
    {2114, "The Server service is not started."},
    {2138, "The Workstation service has not been started."},
    {2250, "The network connection could not be found."},
};

}  // namespace

// Must be called straight after the failure, before another call changes errno.
int32_t FmtErrMsg::mGetLastError() const { return errno; }

std::string FmtErrMsg::Decode(int32_t lCode) const {
    std::string text;
    if (lCode >= 2100 && lCode <= 2999)
        for (const NetText& t : kNetTexts)
            if (t.code == lCode) text = t.text;
    // Codes from 2100 to 2999 without a row also come here. 2250 has one and gives "ERROR: 2250 -
    // The network connection could not be found."
    if (text.empty()) text = systemErrorText(lCode);
    if (text.empty()) text = "Unknown error " + std::to_string(lCode);
    return "ERROR: " + std::to_string(lCode) + " - " + text;
}

}  // namespace qel::foundation
