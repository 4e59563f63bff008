#pragma once
// The configuration program's test installation: a data folder with both message files, a
// configuration with an application folder, a small CNC type table and loopback machines.
#include "testsupport/testenv.h"

#include <string>
#include <vector>

namespace qel::conftool::test {

// The CNC type rows of the fixture: S, P and O rows, and rows for the codes "64" and "8".
std::string fixtureCncTypes();

class ConfEnvTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override;

    // Writes the configuration file (install section first); extra is appended.
    void configure(const std::string& extra = "", int maxMcn = 255, int language = 1033);
    std::vector<std::string> confLog() const;
    std::string configText() const;

    std::string dataFolder;
    std::string appFolder;
};

// The texts of a log file's lines (what follows "Code=<n> ").
std::vector<std::string> logTexts(const std::string& path);

// Text n of the English message file.
std::string englishText(int n);

}  // namespace qel::conftool::test
