#pragma once
// What the test programs (test builds of the suite's programs and stand-ins for them) write
// for their tests: lines appended to the file named by QEL_TEST_RECORD, control characters
// written as \r, \n and \t so one record stays one line. Header only: no test framework.
#include <cstdlib>
#include <fstream>
#include <string>

namespace qel::test {

inline std::string escapedRecord(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Appends text (one or more whole lines) in one write, so programs side by side do not mix
// their lines. Nothing without QEL_TEST_RECORD.
inline void appendRecord(const std::string& text) {
    const char* path = std::getenv("QEL_TEST_RECORD");
    if (!path || !*path) return;
    std::ofstream out(path, std::ios::app);
    out << text << std::flush;
}

}  // namespace qel::test
