#pragma once
// The scheduling state of a process of the test's (a server it stopped with SIGSTOP and
// continued): a signal takes effect once the process runs again, which a loaded machine may
// put off.
#include <chrono>
#include <sys/types.h>

namespace qel::test {

// The state letter of /proc/<pid>/stat: R running, S sleeping (waiting for input), T stopped,
// ...; '?' when it cannot be read.
char processState(pid_t pid);
// A bound far above what the change takes, met only when the process never gets there: a loaded
// machine can put a stopped or continued process off for seconds.
inline constexpr std::chrono::milliseconds kProcessStateBound{30000};
// Waits until the process is in state (at most bound); false when it did not get there.
bool waitForProcessState(pid_t pid, char state, std::chrono::milliseconds bound = kProcessStateBound);

}  // namespace qel::test
