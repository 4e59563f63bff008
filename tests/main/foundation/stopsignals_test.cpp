// The stop-signal handlers in a helper process: the first signal is a request read from the
// pipe, a further one ends the process, and a signal ignored at the start stays ignored.
#include "foundation/stopsignals.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <csignal>

namespace qel::foundation {
namespace {

class StopSignalsTest : public qel::test::QelEnvTest {
protected:
    pid_t start(const std::string& marker) {
        pid_t pid = qel::test::spawn({test::helperPath(), "stop", marker});
        EXPECT_TRUE(test::waitForText(marker, "ready"));
        return pid;
    }
};

TEST_F(StopSignalsTest, FirstSignalIsARequestAndAFurtherOneEndsTheProcess) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(StopSignals::name(sig));
        const std::string marker = work() + "/" + std::to_string(sig) + ".txt";
        pid_t pid = start(marker);
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_TRUE(test::waitForText(marker, "stop " + StopSignals::name(sig)));
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGTERM);
        EXPECT_EQ(qel::test::readFile(marker), "ready\nstop " + StopSignals::name(sig) + "\n");
    }
}

TEST_F(StopSignalsTest, HangupIgnoredAtTheStartStaysIgnored) {
    // As under nohup: the helper inherits the ignored disposition.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &old), 0);
    const std::string marker = work() + "/nohup.txt";
    pid_t pid = 0;
    try {
        pid = start(marker);
    } catch (...) {
        ::sigaction(SIGHUP, &old, nullptr);
        throw;
    }
    ::sigaction(SIGHUP, &old, nullptr);

    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    // Had the hang-up counted, this would be the second signal and end the process.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(test::waitForText(marker, "stop SIGTERM"));
    EXPECT_EQ(qel::test::readFile(marker), "ready\nstop SIGTERM\n");
    ::kill(pid, SIGKILL);
    qel::test::waitExit(pid);
}

}  // namespace
}  // namespace qel::foundation
