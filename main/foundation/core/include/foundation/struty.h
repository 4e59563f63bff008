#pragma once
// Text helpers: the quoted-field splitter, the "#" placeholder, key-code tests, a
// character splitter and replacers, and the 8.3 file-name test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::foundation {

// The next field of text up to separator; double quotes enclose a field (a doubled quote
// inside stands for one). text keeps what follows the separator. errorText is set empty,
// or to a description when the cut failed (the result is then empty).
std::string StrUty_Get_NextKey2(std::string& text, const std::string& separator, std::string& errorText);

// Replaces the first "#" of text by value.
void StrUty_ReplaceSharp(std::string& text, const std::string& value);

// The text with its "#" marks filled by values in order: the n-th "#" of text takes values[n].
// What a value holds is never looked into, so a "#" inside a value (a server path) stays as it
// is and takes nothing. A "#" beyond the values stays "#"; values beyond the marks are unused.
std::string StrUty_FillSharps(const std::string& text, const std::vector<std::string>& values);

bool StrUty_IsEditKey(int16_t keyCode);   // backspace or enter
bool StrUty_IsDigitKey(int16_t keyCode);  // '0' to '9'

// Splits at any of the delimiter characters; a delimiter that follows no token adds an
// empty element. Returns the element count.
int16_t StrUty_SplitByChars(const std::string& text, std::vector<std::string>& parts,
                            const std::string& delimiters);

// Every character equal to oldChar becomes the first character of newChar.
std::string StrUty_ReplaceChar(const std::string& text, const std::string& oldChar,
                               const std::string& newChar);

// How StrUty_ReplaceAll ended. The rule need not end ("aab" with "ab" -> "bbaa" grows for
// ever); a text that never ends, or whose rewriting would pass the limits below, gives the
// result of one left-to-right pass instead (every occurrence of search in the trimmed text
// replaced once).
enum class ReplaceAllEnd {
    Ended,     // no occurrence left: the rule's result
    Endless,   // the rule was proved never to end
    TooLarge,  // the text would grow past kReplaceAllMaxLength or the work past kReplaceAllMaxWork
};
inline constexpr std::size_t kReplaceAllMaxLength = std::size_t{4} << 20;  // characters
inline constexpr uint64_t kReplaceAllMaxWork = uint64_t{1} << 28;          // characters moved

// The text without outer blanks, then as long as search occurs its first occurrence
// replaced (searching again from the start each time). An empty search changes nothing.
std::string StrUty_ReplaceAll(const std::string& text, const std::string& search,
                              const std::string& replacement);
std::string StrUty_ReplaceAll(const std::string& text, const std::string& search,
                              const std::string& replacement, ReplaceAllEnd& how);

// True for a name of letters, digits, "_", "-", "+" and "." in 8.3 form.
bool StrUty_IsDosFileName(const std::string& name);

}  // namespace qel::foundation
