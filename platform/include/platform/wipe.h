#pragma once
// Memory that held a secret (an access code, a password, a decoded record) is overwritten
// before it is let go, in a way the compiler does not drop.
#include <cstddef>
#include <string>

namespace qel {

// Overwrites the text's bytes, then empties it.
void wipe(std::string& secret);
// Overwrites size bytes at bytes.
void wipe(void* bytes, std::size_t size);

}  // namespace qel
