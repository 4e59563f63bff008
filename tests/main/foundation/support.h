#pragma once
// Small helpers shared by the foundation tests.
#include <string>
#include <vector>

namespace qel::foundation::test {

// The texts of a log file's lines (what follows "Code=<n> ").
std::vector<std::string> logTexts(const std::string& path);

// Copies the program's message files into <dataFolder>/Language/.
void installMessageFiles(const std::string& dataFolder);

// The test helper program beside the test executables.
std::string helperPath();

// Waits (up to timeoutMs) until the file's contents hold needle.
bool waitForText(const std::string& path, const std::string& needle, int timeoutMs = 5000);

}  // namespace qel::foundation::test
