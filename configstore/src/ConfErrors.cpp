/*
 * Makes the store's message texts and numbered names as strings, measuring printf output before
 * writing it.
 */
#include "ConfErrors.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace qel::confstore {

std::string fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

std::string withNumber(std::string_view prefix, int32_t n, int minDigits) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const char* first = digits;
    std::string out(prefix);
    if (*first == '-') out += *first++;
    // 7 with minDigits 3 becomes 007, while 1234 keeps its four digits.
    for (auto len = end - first; len < minDigits; ++len) out += '0';
    out.append(first, static_cast<std::size_t>(end - first));
    return out;
}

}  // namespace qel::confstore
