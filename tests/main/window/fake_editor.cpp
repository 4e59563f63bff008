// A stand-in editor for the launcher tests: records its working folder and each argument
// (one line each) to QEL_TEST_RECORD, then, while the file named by QEL_FAKE_EDITOR_HOLD
// does not exist, stays running (at most 20 s), and records "end" as it ends.
#include "testsupport/recordfile.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    char cwd[4096] = {};
    std::string text = std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    for (int i = 1; i < argc; ++i) text += "arg=" + qel::test::escapedRecord(argv[i]) + "\n";
    qel::test::appendRecord(text);
    const char* hold = std::getenv("QEL_FAKE_EDITOR_HOLD");
    if (hold && *hold) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(hold) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    qel::test::appendRecord("end\n");
    return 0;
}
