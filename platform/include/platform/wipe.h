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

// The allocator of a library that keeps secrets in blocks of its own (set as its allocator
// where it takes one), over malloc: every block it lets go is overwritten first, its whole
// usable size, and so is the block a realloc leaves behind when it moves the bytes.
void wipingFree(void* block);
// As realloc. A block that has room for size bytes stays where it is; a grown one moves.
void* wipingRealloc(void* block, std::size_t size);
char* wipingStrdup(const char* text);

}  // namespace qel
