#pragma once
// Keeps the window live while a CNC operation waits on the calling thread.
#include <cstdint>

namespace qel::comm {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Processes the window messages that are pending now.
    virtual void pump() = 0;
    // Waits about ms milliseconds while window messages go on being processed.
    virtual void wait(int32_t ms) = 0;
};

}  // namespace qel::comm
