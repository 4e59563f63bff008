#pragma once
// The window in this process over one simulated CNC: the window test's folders, the CNC the
// test starts and the window's run, the run ended before the CNC stops.
#include "ncwindowfixture.h"

#include "cncsim/sim.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel::window::ui {

// A CNC of the Series 41e with the given number of paths.
inline cncsim::Config series41Cnc(int paths) {
    cncsim::Config config;
    config.paths.assign(static_cast<std::size_t>(paths), cncsim::PathIdentity{});
    for (cncsim::PathIdentity& path : config.paths) path.cnc_type = "41";
    return config;
}

class SimWindowTest : public test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        makeWindowFolders(appData(), work(), dataFolder, appFolder);
    }
    void TearDown() override {
        run.reset();
        if (sim) sim->stop();
        QelEnvTest::TearDown();
    }

    void startSim(const cncsim::Config& config) {
        sim = std::make_unique<cncsim::Sim>(config);
        sim->start();
    }
    // The configuration of the given machine entries.
    void configure(const std::string& machines) const {
        writeWindowConfig(dataFolder, appFolder, machines);
    }

    std::unique_ptr<Session> run;
    std::unique_ptr<cncsim::Sim> sim;
    std::string dataFolder, appFolder;
};

}  // namespace qel::window::ui
