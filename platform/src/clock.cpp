#include "platform/clock.h"

#include <new>
#include <thread>
#include <time.h>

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
    std::chrono::system_clock::time_point fileStampNow() override {
        // The coarse clock: a finer one runs ahead of the stamps made in its last tick.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    }
};

}  // namespace

Clock& systemClock() {
    // Never destroyed: worker threads may still wait while static objects go away. Made in
    // static storage, not on the heap: a library holding a copy can be unloaded, and would
    // leave its clock behind.
    alignas(SystemClock) static unsigned char storage[sizeof(SystemClock)];
    static SystemClock* clock = new (storage) SystemClock;
    return *clock;
}

}  // namespace qel
