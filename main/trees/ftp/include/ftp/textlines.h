#pragma once
// The line ends of a text-type transfer (TYPE A): on the wire every line ends in CR LF. Sent, a
// bare LF goes as CR LF and a CR LF stays one line end; received, a CR LF becomes LF. Any other
// CR stays as it is. Text passes in pieces, and a CR LF cut between two is still one line end.
#include <cstddef>
#include <string>
#include <string_view>

namespace qel::ftp {

class TextToWire {
public:
    // Writes the wire's form of the piece to out, which has room for twice its size; returns
    // the bytes written.
    std::size_t convert(std::string_view piece, char* out);

private:
    bool afterCr_ = false;
};

class TextFromWire {
public:
    // Appends the file's form of the piece to out. A CR that ends it waits for the next piece.
    void convert(std::string_view piece, std::string& out);
    // The end of the text: a CR still waiting was a lone one, and goes as it is. True when
    // one was appended.
    bool finish(std::string& out);

private:
    bool pendingCr_ = false;
};

// The whole text's forms.
std::string textToWire(std::string_view text);
std::string textFromWire(std::string_view wire);

}  // namespace qel::ftp
