#pragma once
// Which system the program runs on. The tests of particular Windows versions are all false
// here; the name comes from uname.
#include <string>

namespace qel::conftool {

class OsVersionInfo {
public:
    void Initialize() {}
    void Terminate() {}
    bool IsWinNt351() { return false; }
    bool IsWinNt40() { return false; }
    bool IsWin95() { return false; }
    bool IsWin2000() { return false; }
    bool IsWinXP() { return false; }
    bool IsVista() { return false; }
    // System name, release "major.minor", " Running ", machine: "Linux 6.1 Running x86_64".
    std::string GetVersionName();
};

}  // namespace qel::conftool
