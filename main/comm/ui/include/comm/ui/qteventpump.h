#pragma once
// The window thread's event pump for the job wait and the data server's calls: pending events
// are processed at once, and a wait runs a local event loop, so repaints and the Cancel
// buttons go on working while a CNC operation waits, and the window answers the window system
// while a call to the data server waits.
#include "comm/eventpump.h"

namespace qel::comm::ui {

class QtEventPump : public EventPump {
public:
    void pump() override;
    void pumpWithoutInput() override;
    void wait(int32_t ms) override;
};

}  // namespace qel::comm::ui
