/*
 * Overwrites memory that held secrets before it is given back, with counterparts of free, realloc
 * and strdup for malloc blocks.
 */
#include "platform/wipe.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace qel {

void wipe(std::string& secret) {
    if (!secret.empty()) wipe(secret.data(), secret.size());
    secret.clear();
}

void wipe(void* bytes, std::size_t size) {
    // Unlike a plain memset, this is not optimised away when the memory is not read again.
    if (size > 0) ::explicit_bzero(bytes, size);
}

void wipingFree(void* block) {
    if (!block) return;
    wipe(block, ::malloc_usable_size(block));
    std::free(block);
}

void* wipingRealloc(void* block, std::size_t size) {
    if (!block) return std::malloc(size);
    // The C library's realloc would let the old block go as it is.
    const std::size_t had = ::malloc_usable_size(block);
    // Shrinking keeps the block and its size.
    if (size <= had) return block;
    void* moved = std::malloc(size);
    // As with realloc, the old block stays valid and the caller's.
    if (!moved) return nullptr;
    std::memcpy(moved, block, had);
    wipingFree(block);
    return moved;
}

char* wipingStrdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace qel
