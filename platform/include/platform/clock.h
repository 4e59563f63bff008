#pragma once
// The time that bounded waits and age checks go by. Code takes a Clock so that tests can
// hand in one of their own and no result depends on how fast the machine is.
#include <chrono>

namespace qel {

class Clock {
public:
    virtual ~Clock() = default;
    // For waits: never jumps.
    virtual std::chrono::steady_clock::time_point monotonicNow() = 0;
    // For ages of files and for seeds taken from the time of day.
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    virtual void sleepFor(std::chrono::nanoseconds d) = 0;
    // The time of day by the clock the kernel stamps file times from (they are never behind
    // it): what a file's times are compared with. By default the time of day.
    virtual std::chrono::system_clock::time_point fileStampNow() { return wallNow(); }
};

// The system's clocks and a real sleep.
Clock& systemClock();

}  // namespace qel
