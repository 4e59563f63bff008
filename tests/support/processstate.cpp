/*
 * Reads a process's one-letter state from /proc and polls until it is the one wanted.
 */
#include "testsupport/processstate.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace qel::test {

char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The name in parentheses may hold anything: the state follows its last ")".
    const std::size_t at = stat.rfind(") ");
    // "7 (a) b) S 1" gives 'S'; a process that is gone leaves the text empty and gives '?'.
    return at == std::string::npos || at + 2 >= stat.size() ? '?' : stat[at + 2];
}

bool waitForProcessState(pid_t pid, char state, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // The state is read before the clock, so even a zero bound gets one look.
    while (processState(pid) != state) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace qel::test
