// A stop signal while the FTP connection test reads a listing a server trickles: the test
// ends and the program ends in order, well before the listing would have.
#include "support.h"

#include "testsupport/ftpserver.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace qel::ethdiag::test {
namespace {

using Clock = std::chrono::steady_clock;

// The listing below takes about 20 s at the server's pace; the program ends within this.
constexpr auto kStopBound = std::chrono::seconds(5);

class FtpStopTest : public ProbeEnvTest {};

// One server and one command log serve all three signals in turn. Each round waits for two proofs
// before it sends the signal, the record's "ftp" line and a new LIST in the log, so the signal
// falls while the listing is being read.
TEST_F(FtpStopTest, AStopSignalEndsATricklingFtpTestInOrder) {
    installMessages({1033});
    const std::string root = work() + "/root";
    qel::test::makeDirs(root);
    // The number of long names is what makes the listing bulky enough for the throttle to stretch
    // it.
    for (int i = 0; i < 600; ++i)
        qel::test::writeFile(root + "/PROGRAM_WITH_A_LONG_NAME_" + std::to_string(i) + ".NC", "x");
    qel::test::FtpServerOptions options;
    options.root = root;
    options.user = "op";
    options.password = "pw-Secret1";
    options.throttle = 2048;
    const std::string commandLog = work() + "/commands.txt";
    options.extraArgs = {"--command-log", commandLog};
    qel::test::FtpServer server(options);
    // The listings the server has been asked for.
    auto listings = [&] {
        // The log may not exist before the first command, which counts as no listings.
        const std::string log = qel::test::fileExists(commandLog) ? qel::test::readFile(commandLog) : "";
        int n = 0;
        // Only a whole line of LIST counts: the character before it must be a newline or the start
        // of the log. The step of 5 is the length of the match with its newline.
        for (std::size_t at = 0; (at = log.find("LIST\n", at)) != std::string::npos; at += 5)
            if (at == 0 || log[at - 1] == '\n') ++n;
        return n;
    };
    const std::string recordFile = work() + "/record.txt";

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::unlink(recordFile.c_str());
        // The log grows over the rounds, so a new listing shows only against the count taken
        // before this start.
        const int listedBefore = listings();
        const pid_t pid = qel::test::spawn({qel::test::binaryFolder() + "/ethprobe_testbuild"},
                                           {{"QEL_TEST_RECORD", recordFile},
                                            {"QEL_TEST_NO_ICMP", "1"},
                                            {"QEL_TEST_FTP_PORT", std::to_string(server.port())},
                                            {"QEL_TEST_FTP_USER", "op"},
                                            {"QEL_TEST_FTP_PASSWORD", "pw-Secret1"}});
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 500; ++i) {
            if (qel::test::fileExists(recordFile) &&
                qel::test::readFile(recordFile).find("ftp\n") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(qel::test::readFile(recordFile).find("ftp\n"), std::string::npos)
            << "the FTP test started";
        // The server has the listing's command: the program is reading the listing.
        for (int i = 0; i < 500 && listings() == listedBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(listings(), listedBefore) << "the listing began";
        // Zero means the child still runs. A pid here would mean it ended before any signal and
        // has now been reaped.
        ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "still in the test";
        const Clock::time_point sent = Clock::now();
        ::kill(pid, sig);
        int status = -1;
        pid_t done = 0;
        // Polling up to 30 s keeps a hanging program from blocking the suite; the stricter 5 s
        // bound is checked below.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               Clock::now() - sent < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto took = Clock::now() - sent;
        if (done == 0) {
            ::kill(pid, SIGKILL);
            // Reaps the killed child, so that no zombie is left when FAIL returns.
            qel::test::waitExit(pid);
            FAIL() << "no end on signal " << sig;
        }
        // A signal's default action would end the process without an exit status, so this holds
        // only if the program handled the signal and left by itself.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " ended it without order";
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
        EXPECT_LT(took, kStopBound) << sig;
    }
}

}  // namespace
}  // namespace qel::ethdiag::test
