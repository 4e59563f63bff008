/*
 * Text helpers for cutting fields, filling "#" marks, splitting, replacing and checking names.
 * They keep no state between calls; StrUty_Get_NextKey2 instead shortens the caller's text, so
 * repeated calls walk through a line. Both forms of StrUty_ReplaceAll end in replaceAllRule.
 */
#include "foundation/struty.h"

#include "platform/textutil.h"
#include "replaceall.h"

#include <exception>

namespace qel::foundation {
namespace {

bool isDosChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+' || c == '.';
}

}  // namespace

// Takes the next field off text, with quotes protecting separators: "," on the text "a,b",c
// (quotes included) gives a,b and leaves c. A quote left open runs to the end of the text.
std::string StrUty_Get_NextKey2(std::string& text, const std::string& separator, std::string& errorText) {
    errorText.clear();
    std::size_t i = 0;
    try {
        std::string field;
        bool quoted = false;
        bool ended = false;
        while (i < text.size()) {
            char c = text[i];
            if (!quoted) {
                if (c == '"') {
                    quoted = true;
                    ++i;
                } else if (!separator.empty() && text.compare(i, separator.size(), separator) == 0) {
                    i += separator.size();
                    ended = true;
                    break;
                } else {
                    field += c;
                    ++i;
                }
            } else if (c == '"') {
                // Inside quotes a doubled quote stands for one, so "x""y" reads as x"y; a single
                // one closes the quoted part.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                } else {
                    quoted = false;
                    ++i;
                }
            } else {
                field += c;
                ++i;
            }
        }
        // i already stands behind the separator here. If none was found, the field was the last
        // one and text becomes empty.
        text = ended ? text.substr(i) : std::string();
        return field;
    } catch (const std::exception&) {
        errorText = "Get_NextKey2(" + text + ") Index=" + std::to_string(i + 1) + "\r\n";
        return {};
    }
}

// Fills the first "#" only. A value that itself contains "#" is hit by the next call on the same
// text; StrUty_FillSharps avoids this.
void StrUty_ReplaceSharp(std::string& text, const std::string& value) {
    std::size_t at = text.find('#');
    if (at != std::string::npos) text.replace(at, 1, value);
}

// Scans only the original text, never the inserted values: "#/#" with "1#" and "2" gives "1#/2".
// Marks beyond the last value stay, and surplus values are ignored.
std::string StrUty_FillSharps(const std::string& text, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0, from = 0;
    for (std::size_t at = text.find('#'); at != std::string::npos && next < values.size();
         at = text.find('#', from)) {
        out.append(text, from, at - from);
        out += values[next++];
        from = at + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

bool StrUty_IsEditKey(int16_t keyCode) { return keyCode == 8 || keyCode == 13; }

// 48 to 57 are the character codes of '0' to '9'.
bool StrUty_IsDigitKey(int16_t keyCode) { return keyCode >= 48 && keyCode <= 57; }

int16_t StrUty_SplitByChars(const std::string& text, std::vector<std::string>& parts,
                            const std::string& delimiters) {
    parts.clear();
    bool open = false;
    for (char c : text) {
        if (delimiters.find(c) != std::string::npos) {
            // The delimiter right after a part only closes it; a further one adds an empty part.
            // So "a,,b" gives "a", "", "b", and ",a" gives "", "a", but "a," gives just "a".
            if (open)
                open = false;
            else
                parts.emplace_back();
        } else {
            if (!open) {
                parts.emplace_back();
                open = true;
            }
            parts.back() += c;
        }
    }
    return static_cast<int16_t>(parts.size());
}

std::string StrUty_ReplaceChar(const std::string& text, const std::string& oldChar,
                               const std::string& newChar) {
    std::string out = text;
    // Works on bytes: an oldChar of several bytes, such as a non-ASCII letter in UTF-8, changes
    // nothing, and only the first byte of newChar is used.
    if (oldChar.size() != 1 || newChar.empty()) return out;
    for (char& c : out)
        if (c == oldChar[0]) c = newChar[0];
    return out;
}

std::string StrUty_ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement,
                              ReplaceAllEnd& how) {
    // Trimming comes first, so blanks at either end of text can never take part in a match.
    return replaceAllRule(std::string(qel::text::trim(text)), search, replacement, how);
}

std::string StrUty_ReplaceAll(const std::string& text, const std::string& search,
                              const std::string& replacement) {
    ReplaceAllEnd how;
    return StrUty_ReplaceAll(text, search, replacement, how);
}

bool StrUty_IsDosFileName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!isDosChar(c)) return false;
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) return name.size() <= 8;
    if (name.find('.', dot + 1) != std::string::npos) return false;
    // At most 8 characters before the dot and 3 after: "README.TXT" has its dot at 6, and 10 - 6 -
    // 1 = 3.
    return dot <= 8 && name.size() - dot - 1 <= 3;
}

}  // namespace qel::foundation
