#pragma once
// The diagnosis program's test installation: the suite's data folder with both message files
// (or only some), and tests that only record that they ran.
#include "ethdiag/probecontext.h"
#include "ethdiag/runner.h"

#include "testsupport/testenv.h"

#include <functional>
#include <string>
#include <vector>

namespace qel::ethdiag::test {

class ProbeEnvTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override;

    // The suite's data folder.
    std::string dataFolder() const { return appData() + "/Varda/Qelport"; }
    // Copies the message files of the languages given into the data folder's Language folder.
    void installMessages(const std::vector<int>& languages);
};

// Text n of a message file of the source tree.
std::string messageText(int language, int n);

// Tests that record their calls and answer from a script (true when the script runs out).
// The ping test clears mTesting and mStopRequest at its end, as the real one does.
class ScriptedTests : public ProbeTests {
public:
    explicit ScriptedTests(ProbeContext& ctx) : ctx_(ctx) {}
    bool Form1_PingTest() override;
    bool Form1_GetCncInfoTest() override { return step("cnc"); }
    bool Form1_ServerApiTest() override { return step("api"); }
    bool Form1_FtpConnectTest() override { return step("ftp"); }

    std::vector<std::string> calls;
    // Answers by test name, used in order.
    std::vector<std::pair<std::string, bool>> script;
    // Runs inside the ping test, before it ends (a second press, a close).
    std::function<void()> duringPing;

private:
    bool step(const std::string& name);
    ProbeContext& ctx_;
};

}  // namespace qel::ethdiag::test
