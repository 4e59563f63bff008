/*
 * Converts text between LF line ends and the wire's CR LF, in pieces of any size: each converter
 * remembers a CR that ended the last piece.
 */
#include "ftp/textlines.h"

namespace qel::ftp {

// out needs room for twice the piece, since every character may be an LF that gains a CR.
std::size_t TextToWire::convert(std::string_view piece, char* out) {
    std::size_t n = 0;
    for (const char c : piece) {
        if (c == '\n' && !afterCr_) out[n++] = '\r';
        out[n++] = c;
        afterCr_ = c == '\r';
    }
    return n;
}

void TextFromWire::convert(std::string_view piece, std::string& out) {
    for (const char c : piece) {
        if (pendingCr_ && c != '\n') out += '\r';
        pendingCr_ = c == '\r';
        if (!pendingCr_) out += c;
    }
}

bool TextFromWire::finish(std::string& out) {
    if (!pendingCr_) return false;
    pendingCr_ = false;
    out += '\r';
    return true;
}

std::string textToWire(std::string_view text) {
    std::string wire(2 * text.size(), '\0');
    wire.resize(TextToWire().convert(text, wire.data()));
    return wire;
}

std::string textFromWire(std::string_view wire) {
    std::string text;
    TextFromWire lines;
    lines.convert(wire, text);
    lines.finish(text);
    return text;
}

}  // namespace qel::ftp
