#include "platform/wipe.h"

#include <cstring>

namespace qel {

void wipe(std::string& secret) {
    if (!secret.empty()) wipe(secret.data(), secret.size());
    secret.clear();
}

void wipe(void* bytes, std::size_t size) {
    if (size > 0) ::explicit_bzero(bytes, size);
}

}  // namespace qel
