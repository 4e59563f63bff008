/*
 * Prepares the data folder and supplies tests that answer from a script. SetUp creates the
 * Language folder that installMessages copies into; messageText reads the same source files, so
 * expected texts follow them. Each scripted test goes through step, which records the call, runs
 * the hook and picks the answer.
 */
#include "support.h"

#include "platform/profile.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace qel::ethdiag::test {

void ProbeEnvTest::SetUp() {
    QelEnvTest::SetUp();
    fs::create_directories(dataFolder() + "/Language");
}

void ProbeEnvTest::installMessages(const std::vector<int>& languages) {
    for (int id : languages) {
        const std::string name = "Ethprobe.exe_" + std::to_string(id) + ".ini";
        fs::copy_file(std::string(QEL_ETHDIAG_LANG_DIR) + "/" + name, dataFolder() + "/Language/" + name,
                      fs::copy_options::overwrite_existing);
    }
}

std::string messageText(int language, int n) {
    const std::string file = std::string(QEL_ETHDIAG_LANG_DIR) + "/Ethprobe.exe_" + std::to_string(language) + ".ini";
    const std::string section = std::to_string(language);
    return qel::profile::readString(file, section, std::to_string(n), "");
}

bool ScriptedTests::Form1_PingTest() {
    const bool ok = step("ping");
    if (duringPing) duringPing();
    // Cleared only after duringPing, so the hook still sees the flags of a running test.
    ctx_.mTesting = false;
    ctx_.mStopRequest = false;
    return ok;
}

bool ScriptedTests::step(const std::string& name) {
    calls.push_back(name);
    if (duringStep) duringStep(name);
    // Takes the first answer under this name and uses it up: ping false, then ping true, fails
    // once and then passes.
    for (auto it = script.begin(); it != script.end(); ++it)
        if (it->first == name) {
            const bool ok = it->second;
            script.erase(it);
            return ok;
        }
    return true;
}

}  // namespace qel::ethdiag::test
