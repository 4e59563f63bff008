#pragma once
// Keeps the window live while a CNC operation or a call to the data server waits on the
// calling thread.
#include <cstdint>

namespace qel::comm {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Processes the window messages that are pending now.
    virtual void pump() = 0;
    // The same, but the user's input is dropped as a modal loop drops it: only the dialog that
    // runs the wait (the topmost modal window; its Cancel) takes it, every other window drops
    // it as a locked window does. Paints, timers, queued calls and the window system's
    // requests (a close, its check that the program still answers) go on. For a wait between
    // the calls of a command, where no other input may act.
    virtual void pumpWithoutInput() = 0;
    // Waits about ms milliseconds while window messages go on being processed.
    virtual void wait(int32_t ms) = 0;
};

}  // namespace qel::comm
