#pragma once
// A clock for tests: time moves only when the code under test sleeps or the test says so,
// so a bounded wait ends at once and every run sees the same times.
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace qel::test {

class FakeClock final : public qel::Clock {
public:
    static constexpr std::chrono::system_clock::time_point kStart{
        std::chrono::seconds(1'700'000'000)};

    // Starts at a fixed time of day unless given one.
    explicit FakeClock(std::chrono::system_clock::time_point wall = kStart) : wall_(wall) {}

    std::chrono::steady_clock::time_point monotonicNow() override {
        return std::chrono::steady_clock::time_point(elapsed());
    }
    std::chrono::system_clock::time_point wallNow() override {
        return wall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed());
    }
    void sleepFor(std::chrono::nanoseconds d) override { elapsedNs_ += d.count(); }

    void advance(std::chrono::nanoseconds d) { elapsedNs_ += d.count(); }

private:
    std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(elapsedNs_.load()); }
    std::chrono::system_clock::time_point wall_;
    std::atomic<int64_t> elapsedNs_{0};
};

}  // namespace qel::test
