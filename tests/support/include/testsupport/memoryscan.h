#pragma once
// Counts where given bytes stand in the process's own readable memory (/proc/self/maps and
// /proc/self/mem), for tests that a secret is held in no more places than it should be. A count
// allocates nothing on the heap (its buffers are mapped apart and left out of it), so it can
// neither make a copy of what it reads nor reuse a block that was let go with one in it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qel::test {

// A secret of a test's own: 48 random letters and digits, in storage that never moves (leave
// it out of the count). A block let go loses its first bytes to the allocator's own
// bookkeeping, never its last: the second half (tail) tells a copy let go unwiped too, and what
// is left of a line the secret was sent in.
struct ScanSecret {
    ScanSecret();
    std::string_view tail() const { return std::string_view(text).substr(24); }
    std::string text;
};

class MemoryScan {
public:
    MemoryScan();
    ~MemoryScan();
    MemoryScan(const MemoryScan&) = delete;
    MemoryScan& operator=(const MemoryScan&) = delete;

    // A range the count leaves out (the test's own copy); at most kLeftOut of them.
    void leaveOut(const void* at, std::size_t size);
    void leaveOut(const ScanSecret& secret) { leaveOut(secret.text.data(), secret.text.capacity()); }
    // How often needle stands in readable memory outside the ranges left out; -1 when the
    // memory cannot be read.
    int count(std::string_view needle) const;

    static constexpr std::size_t kLeftOut = 8;

private:
    bool leftOut(uintptr_t at) const;

    char* chunk_ = nullptr;  // what is read of the memory
    char* maps_ = nullptr;   // the list of mappings
    std::array<uintptr_t, 2 * kLeftOut> left_{};
    std::size_t leftCount_ = 0;
};

// Runs work in a child process and waits for it: the copies work makes of a secret (a store's,
// as it writes it) are no part of this process. Fails the test unless work returns true.
void inChildProcess(const std::function<bool()>& work);

// Runs work 64 KB further down the stack than its caller: what work leaves in its frames there
// outlives a count's own frames, which reach far less deep.
template <class Work>
void deepDown(Work&& work) {
    volatile char pad[64 << 10];
    pad[0] = 0;
    work();
    pad[sizeof pad - 1] = pad[0];
}

}  // namespace qel::test
