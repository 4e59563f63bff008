#pragma once
// The input rules of the machine entry's boxes: key filters over typed text and the rules
// applied when a box is left. Lengths count UTF-8 bytes.
#include <cstdint>
#include <string>

namespace qel::conftool {

inline constexpr char32_t kKeyBackspace = 8;
inline constexpr char32_t kKeyTab = 9;

// Each filter answers whether the typed character key may join the box's present text.
// Characters below 32 other than backspace stand for control keys (Ctrl+V and the like).
bool KeyPress_Length(char32_t key, const std::string& text, int maxLen);
bool KeyPress_NumRange(char32_t key, const std::string& text, int maxLen);
bool KeyPress_HostRange(char32_t key, const std::string& text);
bool KeyPress_TabSpace(char32_t key);
// The UTF-8 bytes of key.
std::string KeyPress_Utf8(char32_t key);

// The leave rules: true (cancel) keeps the focus in the box. Validate_NumRange replaces an
// out-of-range number by the nearest limit in text.
bool Validate_Null(const std::string& text);
bool Validate_NumRange(std::string& text, int32_t min, int32_t max);

// Text without leading and trailing blanks.
std::string Rules_Trim(const std::string& text);

// A text read as a number the way the number boxes hold it (digits only; an empty or
// non-numeric text is 0, a value beyond 32 bits the nearest limit).
int64_t Rules_NumberValue(const std::string& text);

}  // namespace qel::conftool
