/*
 * Turns the text typed into a dialog into a checked number: both range checks read it through
 * readDecimal, so text without digits counts as 0 and is then refused or accepted like a typed 0.
 */
#include "noxlog/dialogvalues.h"

#include <climits>
#include <cstdint>

namespace qel::noxlog {

int readDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capped after each digit, so v cannot overflow however long the text; the cap is INT_MAX
        // + 1 so that a minus sign can still give INT_MIN.
        if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}

std::optional<int> jumpPosition(std::string_view text, int pageStart, int perPage) {
    const int v = readDecimal(text);
    const auto low = static_cast<unsigned>(pageStart + 1);
    const auto high = static_cast<unsigned>(pageStart + perPage);
    if (static_cast<unsigned>(v) < low || static_cast<unsigned>(v) > high) return std::nullopt;
    // With pageStart 100 and perPage 50, 101..150 pass and 120 gives 20.
    return v - pageStart;
}

std::optional<int> recordsPerPage(std::string_view text) {
    const int v = readDecimal(text);
    if (v < 1 || v > 1000) return std::nullopt;
    return v;
}

}  // namespace qel::noxlog
