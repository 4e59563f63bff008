// The status line's code 11 against the simulated CNC: a number-addressed memory, a
// folder-structured one, and a read that fails.
#include "window/commmemoryreader.h"

#include "commtest/commfixture.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qel::window {
namespace {

// Waits by sleeping; there is no window to keep live.
class SleepPump : public comm::EventPump {
public:
    // Both pump calls do nothing because the test has no event queue; only wait() has to spend
    // real time.
    void pump() override {}
    void pumpWithoutInput() override {}
    void wait(int32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

class StatusCncTest : public comm::test::CommTest {
protected:
    // The session is ended while the simulator still runs, and only then is the simulator stopped.
    // Either pointer may be null here: the failed-read test resets comm itself.
    void TearDown() override {
        if (comm) comm->QelComm_End();
        if (sim) sim->stop();
        CommTest::TearDown();
    }

    // The simulator has to start before setMachine, since start() returns the port the machine
    // entry needs. Each call replaces sim and makes a new comm, so a test may switch presets.
    void startPreset(const std::string& name) {
        const cncsim::MachineSetup setup = cncsim::loadPreset(name, cncsim::defaultPresetFolder());
        sim = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*sim, setup);
        setMachine("127.0.0.1", sim->start());
        makeComm(lib, pump, direct);
        state.gConnKind = 1;
        state.gPathNo = 1;
        // Any preset but KR64e runs as family KR41e, so "plain" does too.
        state.gCncFamily = name == "KR64e" ? "KR64e" : "KR41e";
        state.gNcCurrentKey = "1/CNC_MEM/USER/PATH1/";
        in.sourceNo = 1;
        // This count is handed in rather than read from the CNC; it gives the 3 of "3 Files in
        // Folder".
        in.ncItemCount = 3;
        in.cncMemUnit = 2;
    }

    std::string line() {
        CommMemoryReader reader(*comm);
        return StatusMessageText(11, in, state, [this](int32_t n) { return text(n); }, &reader);
    }

    comm::DlTransferLibrary lib;
    SleepPump pump;
    comm::DlCncDirect direct;
    std::unique_ptr<cncsim::Sim> sim;
    foundation::SessionState state;
    StatusInputs in;
};

// The line must begin with two spaces and the O of the program number, which leaves no place for a
// count before it.
TEST_F(StatusCncTest, ANumberAddressedMemoryShowsTheSelectedProgramAndItsUseWithoutAFolderCount) {
    startPreset("plain");
    const std::string s = line();
    EXPECT_EQ(s.rfind("  O", 0), 0u) << s;
    EXPECT_NE(s.find(" Selected  Use "), std::string::npos) << s;
    EXPECT_NE(s.find(" Char.  Free "), std::string::npos) << s;
    EXPECT_EQ(s.find("Files in Folder"), std::string::npos) << s;
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(StatusCncTest, AFolderMemoryShowsTheFolderCountTheProgramPathAndTheDriveInKilobytes) {
    startPreset("KR64e");
    const std::string s = line();
    EXPECT_EQ(s.rfind("3 Files in Folder/  ", 0), 0u) << s;
    EXPECT_NE(s.find(" Selected  Use "), std::string::npos) << s;
    EXPECT_NE(s.find(" KB  Free "), std::string::npos) << s;
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(StatusCncTest, AFailedReadHasItsBoxAndLeavesTheCountOrNothing) {
    for (const char* preset : {"plain", "KR64e"}) {
        SCOPED_TRACE(preset);
        startPreset(preset);
        // Stopped only after comm was made against it, so the read inside line() is what fails.
        // Clearing the prompt next makes sure a box found later comes from that read.
        sim->stop();
        prompt.clear();
        const std::string s = line();
        // The folder count survives because it comes from the inputs; the number-addressed line
        // has no such part and stays empty.
        EXPECT_EQ(s, std::string(preset) == "plain" ? "" : "3 Files in Folder/");
        EXPECT_FALSE(prompt.requests().empty());
        // Ended and dropped here so the next preset starts without the old session.
        comm->QelComm_End();
        comm.reset();
    }
}

}  // namespace
}  // namespace qel::window
