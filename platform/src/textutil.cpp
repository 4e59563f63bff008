/*
 * Converts and cuts text at the byte level: UTF-8 cut at character borders for fixed-size fields,
 * UTF-8 to and from UTF-16, and trimming, case and number helpers that know ASCII only. The two
 * UTF-16 pairs differ in how they treat bad input. utf16leToUtf8 and utf8ToUtf16le work on byte
 * strings and put U+FFFD where a sequence is broken, which loses the original bytes. bytesToUtf16
 * instead carries each unreadable byte as a lone low surrogate, and utf16ToBytes turns it back
 * into that byte. No state is kept between calls.
 */
#include "platform/textutil.h"

#include <cstdint>
#include <cstring>

namespace qel::text {

// "aé" is the three bytes 61 C3 A9. With maxBytes 2, s[2] is the continuation byte A9, so n steps
// back to 1 and only "a" is kept. Reading s[n] stays in range because s is longer than maxBytes
// here.
std::size_t utf8CutLength(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s.size();
    std::size_t n = maxBytes;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::string utf8Cut(std::string_view s, std::size_t maxBytes) {
    return std::string(s.substr(0, utf8CutLength(s, maxBytes)));
}

void copyToField(char* field, std::size_t fieldSize, std::string_view s) {
    if (!field || fieldSize == 0) return;
    // One byte is held back for the terminator, so a field of 8 takes at most 7 bytes of text.
    // Bytes behind the terminator keep their old content.
    std::size_t n = utf8CutLength(s, fieldSize - 1);
    std::memcpy(field, s.data(), n);
    field[n] = '\0';
}

std::string fromField(const char* field, std::size_t fieldSize) {
    const void* nul = std::memchr(field, 0, fieldSize);
    // A field filled to its last byte has no terminator; then the whole field is the text.
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : fieldSize;
    return std::string(field, n);
}

namespace {
// The lead byte carries the length mark and the top bits, each further byte six bits: U+20AC
// becomes E2 82 AC. Surrogates are not checked here, so callers replace lone ones first.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
// Writes the low byte first whatever the byte order of the machine; the unit must fit in 16 bits.
void appendUtf16(std::string& out, uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}
}  // namespace

std::string utf16leToUtf8(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0;
    auto unitAt = [&](std::size_t k) {
        return static_cast<uint32_t>(static_cast<unsigned char>(b[k]) |
                                     (static_cast<unsigned char>(b[k + 1]) << 8));
    };
    // Needs two bytes for a unit, so an odd last byte is dropped.
    while (i + 1 < b.size()) {
        uint32_t u = unitAt(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < b.size()) {
            uint32_t lo = unitAt(i);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                i += 2;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                continue;
            }
        }
        // A surrogate without its partner. The unit after it was only looked at, not consumed, so
        // the next round reads it as usual.
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        appendUtf8(out, u);
    }
    return out;
}

std::string utf8ToUtf16le(std::string_view s) {
    std::string out;
    // The upper bound: an ASCII or replaced byte becomes one unit of two bytes, and longer
    // characters need less per byte.
    out.reserve(s.size() * 2);
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Stays in force for a byte that cannot lead a character, such as a stray 80 or an FF.
        uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len <= s.size()) {
                // Strips the length mark from the lead byte: the mask is 1F for two bytes, 0F for
                // three and 07 for four.
                cp = c & (0xFF >> (len + 1));
                bool good = true;
                for (std::size_t k = 1; k < len; ++k) {
                    unsigned char cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc & 0xC0) != 0x80) {
                        good = false;
                        break;
                    }
                    cp = (cp << 6) | (cc & 0x3F);
                }
                if (!good) {
                    cp = 0xFFFD;
                    // Skips only the lead byte, so the bytes behind it are read afresh: E2 41 42
                    // gives U+FFFD, "A", "B".
                    len = 1;
                }
            } else {
                cp = 0xFFFD;
                len = 1;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            cp -= 0x10000;
            appendUtf16(out, 0xD800 + (cp >> 10));
            appendUtf16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            appendUtf16(out, cp);
        }
    }
    return out;
}

namespace {
// The length of the valid UTF-8 character at s[i] and its code point; 0 when none starts
// there (a stray or cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8CharAt(std::string_view s, std::size_t i, uint32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    // The smallest code point that needs this length. E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    // The caller keeps i below s.size(), so the subtraction cannot wrap.
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses, for example, ED A0 80, which decodes to D800, and F4 90 80 80, which decodes to
    // 0x110000. By now cp has been changed, so it counts only when the result is not 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}
}  // namespace

bool isUtf8(std::string_view s) {
    uint32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8CharAt(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// The caller provides room for bytes.size() units, which is enough because no byte yields more
// than one. No terminator is written; the result is the count.
std::size_t bytesToUtf16(std::string_view bytes, char16_t* out) {
    std::size_t n = 0;
    uint32_t cp = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = utf8CharAt(bytes, i, cp);
        if (len == 0) {
            // Bytes below 80 always decode, so the units made here lie in DC80..DCFF; FF becomes
            // DCFF. Encoded surrogates are refused by utf8CharAt, so valid text never yields such
            // a lone unit and the way back is unambiguous.
            out[n++] = static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    return n;
}

std::string utf16ToBytes(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        // Pairs are tested first, since the low half of a real pair may also lie in DC80..DCFF.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - 0xDC00);
        } else {
            // Other lone surrogates stand for no byte and have no UTF-8 form.
            appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
    }
    return out;
}

std::string_view trim(std::string_view s, std::string_view blanks) {
    std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return s.substr(s.size());  // empty, still inside s
    // Cannot fail to find a character, as the one at b is no blank.
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Bytes from 80 up stay as they are, so UTF-8 text remains intact and the locale plays no part.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Names are mostly compared with themselves as written.
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool parseDecimal(std::string_view text, int32_t& value) {
    // Ten digits are enough for INT32_MAX and keep v far from overflowing; longer text is refused
    // even when it is only leading zeros. Signs and blanks are refused too.
    if (text.empty() || text.size() > 10) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // "2147483647" passes and "2147483648" does not. On failure value is left untouched.
    if (v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace qel::text
