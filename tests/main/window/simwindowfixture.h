#pragma once
// The window in this process over one simulated CNC: the window test's folders, the CNC the
// test starts and the window's run, the run ended before the CNC stops.
#include "serverwindowfixture.h"

#include <string>

namespace qel::window::ui {

class SimWindowTest : public ServerWindowTest<Session> {
protected:
    void startSim(const cncsim::Config& config) { sim = &ServerWindowTest::startSim(config); }
    // The configuration of the given machine entries.
    void configure(const std::string& machines) const {
        writeWindowConfig(dataFolder, appFolder, machines);
    }

    cncsim::Sim* sim = nullptr;  // the CNC started
};

}  // namespace qel::window::ui
