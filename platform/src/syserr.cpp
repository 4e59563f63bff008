#include "platform/syserr.h"

#include <cstring>
#include <string>

namespace qel {
namespace {
// strerror_r comes in two forms; both are handled so the code builds with either.
[[maybe_unused]] const char* pick(int rc, const char* buf) { return rc == 0 ? buf : ""; }
[[maybe_unused]] const char* pick(const char* msg, const char*) { return msg ? msg : ""; }
}  // namespace

std::string systemErrorText(int err) {
    char buf[256] = {0};
    std::string text = pick(strerror_r(err, buf, sizeof buf), buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace qel
