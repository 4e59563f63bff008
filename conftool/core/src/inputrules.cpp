/*
 * Rules for text typed into entry fields. Except for KeyPress_Utf8, which encodes a character, the
 * KeyPress functions judge one key against the text already there and return true to let it in.
 * The Validate functions judge the whole text and return true when it is blank or had to be
 * changed. Lengths are counted in UTF-8 bytes, not in characters.
 */
#include "conftool/inputrules.h"

#include "platform/textutil.h"

#include <charconv>
#include <limits>

namespace qel::conftool {

namespace {

bool isControl(char32_t key) { return key < 32 && key != kKeyBackspace; }

}  // namespace

// The leading byte shows the length and each further byte carries six bits: 0xE9 gives 0xC3 0xA9.
std::string KeyPress_Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Backspace passes even when the field is full, or the user could not shorten the text. With
// maxLen 5 and 4 bytes present, a two-byte character is refused although one byte is free.
bool KeyPress_Length(char32_t key, const std::string& text, int maxLen) {
    if (key == kKeyBackspace) return true;
    if (static_cast<int>(text.size()) >= maxLen) return false;
    // A character whose bytes would pass the limit is dropped as a whole.
    if (!isControl(key) && static_cast<int>(text.size() + KeyPress_Utf8(key).size()) > maxLen) return false;
    return true;
}

bool KeyPress_NumRange(char32_t key, const std::string& text, int maxLen) {
    if (!KeyPress_Length(key, text, maxLen)) return false;
    return key == kKeyBackspace || (key >= '0' && key <= '9');
}

bool KeyPress_HostRange(char32_t key, const std::string& text) {
    if (key == kKeyBackspace) return true;
    if (text.size() >= 63) return false;
    return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9') || key == '.' ||
           key == '-';
}

bool KeyPress_TabSpace(char32_t key) { return key != kKeyTab && key != ' '; }

std::string Rules_Trim(const std::string& text) { return std::string(qel::text::trim(text)); }

bool Validate_Null(const std::string& text) { return Rules_Trim(text).empty(); }

// Reads the number at the start and ignores what follows: "12ab" gives 12. Blank text, "ab" and
// "+5" give 0, because from_chars takes no plus sign. A value such as 3000000000 is cut to
// 2147483647, so the result fits an int32_t.
int64_t Rules_NumberValue(const std::string& text) {
    const std::string t = Rules_Trim(text);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<int32_t>::max();
    if (ec != std::errc()) return 0;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return v;
}

// Blank text returns true and stays blank. A number outside the range is replaced by the nearer
// limit: with 1 to 99, "150" becomes "99" and the result is true.
bool Validate_NumRange(std::string& text, int32_t min, int32_t max) {
    if (Rules_Trim(text).empty()) return true;
    const int64_t v = Rules_NumberValue(text);
    if (v < min) {
        text = std::to_string(min);
        return true;
    }
    if (v > max) {
        text = std::to_string(max);
        return true;
    }
    return false;
}

}  // namespace qel::conftool
