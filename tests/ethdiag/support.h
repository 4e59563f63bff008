#pragma once
// The diagnosis program's test installation: the suite's data folder with both message files
// (or only some), and tests that only record that they ran.
#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"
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
    bool Form1_ServerApiTest() override {
        const bool scripted = step("api");
        return serverApi ? serverApi() : scripted;
    }
    bool Form1_FtpConnectTest() override { return step("ftp"); }

    std::vector<std::string> calls;
    // Answers by test name, used in order.
    std::vector<std::pair<std::string, bool>> script;
    // Runs inside the ping test, before it ends (a second press, a close).
    std::function<void()> duringPing;
    // Runs inside every test, given its name, before it answers.
    std::function<void(const std::string&)> duringStep;
    // The server API test itself, in place of the script's answer.
    std::function<bool()> serverApi;

private:
    bool step(const std::string& name);
    ProbeContext& ctx_;
};

// The window as the tests see it: lines in a vector, the boxes as plain members.
class FakeView : public ProbeView {
public:
    void AddToList(const std::string& line) override {
        if (lines.size() > 1000) lines.clear();
        lines.push_back(line);
    }
    void ClearList() override { lines.clear(); }
    void processEvents() override {
        ++events;
        if (onEvents) onEvents();
    }
    void setWaitCursor(bool on) override { waitCursor = on; }
    void Form1_SetBusy(bool on) override {
        busy = on;
        if (on) ++busyCount;
    }
    std::string addressText() const override { return address; }
    std::string pingCountText() const override { return pingCount; }
    std::string tcpPortText() const override { return tcpPort; }
    std::string timeoutText() const override { return timeout; }
    bool accessCodeChecked() const override { return useCode; }
    std::string accessCodeText() const override { return code; }
    std::string ftpUserText() const override { return ftpUser; }
    std::string ftpPasswordText() const override { return ftpPassword; }
    void setPingCaption(const std::string& caption) override { captions.push_back(caption); }
    void setQ7ApiCaption(const std::string& caption) override { apiCaptions.push_back(caption); }
    void addAddressToHistory() override { history.push_back(address); }

    std::vector<std::string> lines;
    std::vector<std::string> captions;
    std::vector<std::string> apiCaptions;
    std::vector<std::string> history;
    std::function<void()> onEvents;
    int events = 0;
    bool waitCursor = false;
    bool busy = false;
    int busyCount = 0;
    std::string address, pingCount = "4", tcpPort = "8193", timeout = "5", code, ftpUser, ftpPassword;
    bool useCode = false;
};

}  // namespace qel::ethdiag::test
