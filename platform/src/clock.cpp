#include "platform/clock.h"

#include <thread>

namespace qel {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point monotonicNow() override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wallNow() override {
        return std::chrono::system_clock::now();
    }
    void sleepFor(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& systemClock() {
    // Never destroyed: worker threads may still wait while static objects go away.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

}  // namespace qel
