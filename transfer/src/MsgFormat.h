#pragma once
// Numbered message texts and their checked formatting.
//
// Message files are data: a text read from one is never used as a raw printf format. The
// compiled-in English table fixes each number's conversions; a file text is formatted only
// when it holds nothing but %d, %s and %% and its conversions equal the built-in ones.
// Otherwise the built-in text is formatted.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelcomm {

class LangMsgReader;

// One value for a message: a 32-bit number (%d) or a text (%s).
struct MsgArg {
    bool isText = false;
    int32_t number = 0;
    std::string_view text;

    MsgArg(int32_t n) : number(n) {}                                     // NOLINT
    MsgArg(int16_t n) : number(n) {}                                     // NOLINT
    MsgArg(uint16_t n) : number(n) {}                                    // NOLINT
    MsgArg(std::string_view s) : isText(true), text(s) {}                // NOLINT
    MsgArg(const std::string& s) : isText(true), text(s) {}              // NOLINT
    MsgArg(const char* s) : isText(true), text(s ? s : "") {}            // NOLINT
};

struct BuiltinMessage {
    uint16_t number;
    const char* text;
};

// The English (1033) texts, by ascending number; the message files carry the same keys.
std::span<const BuiltinMessage> BuiltinMessages();
// The built-in text of a number, or nullptr.
const char* BuiltinText(uint16_t number);

// The conversions of a text as a string of 'd' and 's' ("%%" contributes nothing), or
// nullopt when it holds any other conversion, a flag, a width, a precision or a lone '%'.
std::optional<std::string> Conversions(std::string_view text);

// Substitutes the values into a text whose conversions were checked. A text value under %d
// gives 0 and a number under %s its decimal form; a missing value gives 0 or "".
std::string SubstituteChecked(std::string_view text, std::span<const MsgArg> args);

// The message text of a number with its values:
//  - the file text when its conversions equal the built-in ones, else the built-in text,
//    formatted with the values;
//  - a text without conversions in the built-in table is used unchanged;
//  - when the reader has no text, its bracketed error, verbatim; texts 100 and 101 (the
//    suffix formats) take their built-in form instead.
std::string MessageText(LangMsgReader& reader, uint16_t number,
                        std::initializer_list<MsgArg> args = {});

}  // namespace qelcomm
