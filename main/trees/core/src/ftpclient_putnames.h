#pragma once
// The names a put makes on the server beside its program (see clsFtpClient::PutFile). Settling
// checks every recorded name against them. Also the texts both tell what the program's name holds by.
#include "platform/tempfiles.h"

#include <cstdint>
#include <string>

namespace qel::trees::putnames {

// Hidden where the server allows names that start with a dot, and unrelated to the program's
// name, so a long name cannot make them too long, and no program's name however the put ends.
inline constexpr tempfiles::TempName kTemp{".qelftp-", 12, "0123456789abcdef", ".tmp"};
inline constexpr tempfiles::TempName kAside{".qelftp-", 12, "0123456789abcdef", ".old"};
// The same without the dot, for a server that refuses or hides such names.
inline constexpr tempfiles::TempName kPlainTemp{"qelftp-", 12, "0123456789abcdef", ".tmp"};
inline constexpr tempfiles::TempName kPlainAside{"qelftp-", 12, "0123456789abcdef", ".old"};

inline bool isTemp(const std::string& leaf) {
    return tempfiles::isTempName(leaf, kTemp) || tempfiles::isTempName(leaf, kPlainTemp);
}
inline bool isAside(const std::string& leaf) {
    return tempfiles::isTempName(leaf, kAside) || tempfiles::isTempName(leaf, kPlainAside);
}

// A new name of the kind in the folder of a server path.
inline std::string beside(const std::string& path, bool temporary, bool dot) {
    const std::size_t slash = path.rfind('/');
    const tempfiles::TempName& name =
        temporary ? (dot ? kTemp : kPlainTemp) : (dot ? kAside : kPlainAside);
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
           tempfiles::newTempLeaf(name);
}

}  // namespace qel::trees::putnames

namespace qel::trees {

// What the server holds under a program's name where a put or its settling leaves it so.
inline constexpr int32_t kTextHoldsNothing = 790;
inline constexpr int32_t kTextHoldsOlder = 791;
inline constexpr int32_t kTextHoldsSent = 792;
inline constexpr int32_t kTextHoldsCut = 793;
inline constexpr int32_t kTextHoldsOther = 794;
inline constexpr int32_t kTextHoldsFolder = 800;

}  // namespace qel::trees
