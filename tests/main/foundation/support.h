#pragma once
// Small helpers shared by the foundation tests.
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::foundation::test {

// The texts of a log file's lines (what follows "Code=<n> ").
std::vector<std::string> logTexts(const std::string& path);

// Copies the program's message files into <dataFolder>/Language/.
void installMessageFiles(const std::string& dataFolder);

// The test helper program beside the test executables.
std::string helperPath();

// An instance-name scope of this test process alone (see InstanceGuard).
std::string uniqueScope();

// The simulated CNC program with a preset on a free loopback port; port 0 when it did not
// report its port in time (it is killed then).
struct SimProcess {
    pid_t pid = -1;
    uint16_t port = 0;
};
SimProcess startSimulator(const std::string& preset, const std::string& outputFile);

// Waits for a child up to timeoutMs: its exit status (128 + signal when killed), or -1 after
// killing it when it does not end in time.
int finishWithin(pid_t pid, int timeoutMs);

// Waits (up to timeoutMs) until the file's contents hold needle.
bool waitForText(const std::string& path, const std::string& needle, int timeoutMs = 5000);

}  // namespace qel::foundation::test
