#pragma once
// A system error code as one line of text.
#include <cstdint>
#include <string>

namespace qel::foundation {

class FmtErrMsg {
public:
    // The calling thread's last system error (errno).
    int32_t mGetLastError() const;

    // "ERROR: " + code + " - " + its text: a network text for 2100-2999 where the table
    // has one, else the system's text, else "Unknown error <code>". Never shows a box.
    std::string Decode(int32_t lCode) const;
};

}  // namespace qel::foundation
