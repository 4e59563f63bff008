#pragma once
// Text helpers: the quoted-field splitter, the "#" placeholder, key-code tests, a
// character splitter and replacers, and the 8.3 file-name test.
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

bool StrUty_IsEditKey(int16_t keyCode);   // backspace or enter
bool StrUty_IsDigitKey(int16_t keyCode);  // '0' to '9'

// Splits at any of the delimiter characters; a delimiter that follows no token adds an
// empty element. Returns the element count.
int16_t StrUty_SplitByChars(const std::string& text, std::vector<std::string>& parts,
                            const std::string& delimiters);

// Every character equal to oldChar becomes the first character of newChar.
std::string StrUty_ReplaceChar(const std::string& text, const std::string& oldChar,
                               const std::string& newChar);

// The text without outer blanks, with search replaced until none is left; when the
// replacement holds the search text (which would never end) in one left-to-right pass.
std::string StrUty_ReplaceAll(const std::string& text, const std::string& search,
                              const std::string& replacement);

// True for a name of letters, digits, "_", "-", "+" and "." in 8.3 form.
bool StrUty_IsDosFileName(const std::string& name);

}  // namespace qel::foundation
