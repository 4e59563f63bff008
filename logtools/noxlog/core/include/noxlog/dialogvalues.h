#pragma once
// How the Jump and Page dialogs read and check what was typed.
#include <optional>
#include <string_view>

namespace qel::noxlog {

// A decimal number as C reads one: leading blanks and a sign, digits up to the first other
// character, 0 when there are none. Beyond the int range it stops at INT_MIN / INT_MAX.
int readDecimal(std::string_view text);

// The Jump dialog: the record number typed must lie in pageStart + 1 .. pageStart + perPage
// (compared as unsigned numbers, so a negative one is out); gives its 1-based position on
// the page.
std::optional<int> jumpPosition(std::string_view text, int pageStart, int perPage);

// The Page dialog: records per page, 1..1000.
std::optional<int> recordsPerPage(std::string_view text);

}  // namespace qel::noxlog
