/*
 * Counts the copies of a byte string in this process's own memory. The mappings listed in
 * /proc/self/maps are read through /proc/self/mem into a fixed buffer, chunk by chunk, and
 * searched there. Ranges given to leaveOut() beforehand do not count, among them the scan's own
 * two buffers, which would otherwise show copies made by the scan itself. A random secret gives a
 * needle that no other data holds by chance, and a check can run in a forked child.
 */
#include "testsupport/memoryscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::test {
namespace {

constexpr std::size_t kChunk = 4 << 20;
constexpr std::size_t kMaps = 2 << 20;
// A sanitizer's shadow of the address space is terabytes of reserved pages that hold no data
// of the program's; no mapping the program stores in comes near this size.
constexpr uintptr_t kLargestScanned = uintptr_t{1} << 40;

char* mapped(std::size_t size) {
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::runtime_error("mmap failed");
    return static_cast<char*>(at);
}

// The whole file into buffer (NUL-terminated); false when it does not fit or cannot be read.
bool readInto(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + done, size - 1 - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
        if (done == size - 1) break;
    }
    ::close(fd);
    buffer[done] = '\0';
    // A file of exactly size - 1 bytes counts as too big, since nothing tells whether more would
    // follow.
    return done < size - 1;
}

}  // namespace

ScanSecret::ScanSecret() {
    // Room for all 48 letters at once: growing on the way would leave parts of the secret behind
    // in freed memory.
    text.reserve(64);
    std::random_device random;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Both bounds are inclusive: 62 letters and the NUL make sizeof 63, so the last index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int i = 0; i < 48; ++i) text.push_back(kLetters[pick(random)]);
}

MemoryScan::MemoryScan() : chunk_(mapped(kChunk)), maps_(mapped(kMaps)) {
    leaveOut(chunk_, kChunk);
    leaveOut(maps_, kMaps);
}

MemoryScan::~MemoryScan() {
    ::munmap(chunk_, kChunk);
    ::munmap(maps_, kMaps);
}

void MemoryScan::leaveOut(const void* at, std::size_t size) {
    if (leftCount_ == kLeftOut) throw std::logic_error("too many ranges left out");
    const auto begin = reinterpret_cast<uintptr_t>(at);
    // Each range takes two slots, its begin and the address just past its end.
    left_[2 * leftCount_] = begin;
    left_[2 * leftCount_ + 1] = begin + size;
    ++leftCount_;
}

bool MemoryScan::leftOut(uintptr_t at) const {
    for (std::size_t i = 0; i < leftCount_; ++i)
        if (at >= left_[2 * i] && at < left_[2 * i + 1]) return true;
    return false;
}

// Returns -1 when the scan cannot be made, so 0 really means that no copy was found.
int MemoryScan::count(std::string_view needle) const {
    if (needle.empty() || !readInto("/proc/self/maps", maps_, kMaps)) return -1;
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return -1;
    int found = 0;
    for (char* line = maps_; *line;) {
        char* next = std::strchr(line, '\n');
        if (next) *next = '\0';
        unsigned long begin = 0, end = 0;
        char perms[5] = {};
        const bool readable = std::sscanf(line, "%lx-%lx %4s", &begin, &end, perms) == 3 &&
                              perms[0] == 'r' && !std::strstr(line, "[vvar]") &&
                              !std::strstr(line, "[vsyscall]");
        // Moves on before the skip below, as the loop header does not advance.
        line = next ? next + 1 : line + std::strlen(line);
        if (!readable || end - begin > kLargestScanned) continue;
        // Chunks overlap by the needle's length less one: a copy across two is seen once.
        for (uintptr_t at = begin; at < end;) {
            const std::size_t want = std::min<uintptr_t>(kChunk, end - at);
            const ssize_t got = ::pread(mem, chunk_, want, static_cast<off_t>(at));
            // Also ends the mapping when pread fails: -1 is less than the size only because the
            // comparison is signed.
            if (got < static_cast<ssize_t>(needle.size())) break;
            const auto n = static_cast<std::size_t>(got);
            const char* const stop = chunk_ + n;
            for (const char* p = chunk_; p + needle.size() <= stop; ++p) {
                p = static_cast<const char*>(
                    ::memmem(p, static_cast<std::size_t>(stop - p), needle.data(), needle.size()));
                if (!p) break;
                // A copy is judged by the address of its first byte in the process, not in the
                // buffer.
                if (!leftOut(at + static_cast<uintptr_t>(p - chunk_))) ++found;
            }
            if (n < want || at + n >= end) break;
            // With a needle of 48 bytes, a full chunk of 4194304 advances by 4194257.
            at += n - (needle.size() - 1);
        }
    }
    ::close(mem);
    return found;
}

void inChildProcess(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    if (child == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace qel::test
