#pragma once
// The one guard for names that come from a listing - of the CNC's folders or of a PC
// folder - before they become part of a path, a name sent back to the CNC or a result line.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace qelcomm {

// A name that stands for one entry of its folder: not "", "." or "..", and without "/",
// "\" or a control character (a line break or an escape would also break the one line a
// result file has per entry).
inline bool IsSafeListedName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The name of a fixed field as listed (up to its NUL, or the whole field) into name; true
// when it ends within its field and passes the guard.
inline bool ListedNameOf(const char* field, std::size_t size, std::string& name) {
    const void* nul = std::memchr(field, 0, size);
    name.assign(field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size);
    return nul != nullptr && IsSafeListedName(name);
}

// A name as it may be shown or written in a line: control characters become "?".
inline std::string PrintableName(std::string_view name) {
    std::string out(name);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) ch = '?';
    }
    return out;
}

}  // namespace qelcomm
