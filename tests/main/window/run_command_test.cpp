// The run command as a user starts it twice: while the first session runs, the second
// changes nothing and starts no simulated CNC; Ctrl+C in the first one's terminal ends
// QelMain in order, then its simulated CNC. The script runs on a build folder of links to
// the programs here, with the test builds of QelMain and of the demo setup under their own
// names. The script's programs inherit the test's instance-name scope, so a real QelMain of
// the same user changes nothing here.
#include "platform/profile.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace qel::foundation {
namespace {

namespace fs = std::filesystem;
using qel::test::readFile;

class RunCommandTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        build = work() + "/build";
        const std::string bin = build + "/bin";
        fs::create_directories(bin);
        for (const auto& entry : fs::directory_iterator(qel::test::binaryFolder())) {
            const std::string name = entry.path().filename();
            if (name != "QelMain" && name != "qel_demo_setup")
                fs::create_symlink(entry.path(), bin + "/" + name);
        }
        fs::copy_file(qel::test::binaryFolder() + "/qelmain_testbuild", bin + "/QelMain");
        fs::copy_file(qel::test::binaryFolder() + "/qel_demo_setup_testbuild", bin + "/qel_demo_setup");
        data = appData() + "/Varda/Qelport";
        record = work() + "/record.txt";
    }
    void TearDown() override {
        for (pid_t pid : scripts) {
            ::kill(-pid, SIGKILL);
            qel::test::waitExit(pid);
        }
        QelEnvTest::TearDown();
    }

    // The script in its own process group, as a terminal runs it.
    pid_t run(const std::string& output) {
        pid_t pid = qel::test::spawn({"/bin/bash", std::string(QEL_SOURCE_DIR) + "/scripts/run.sh", "--no-build"},
                                     {{"QEL_BUILD_DIR", build},
                                      {"QEL_TEST_RECORD", record},
                                      {"QEL_TEST_TRANSFER", "library"},
                                      {"QT_QPA_PLATFORM", "offscreen"},
                                      {"LD_LIBRARY_PATH", build + "/bin"}},
                                     {output, true});
        scripts.push_back(pid);
        return pid;
    }
    int finish(pid_t pid) {
        std::erase(scripts, pid);
        return test::finishWithin(pid, 60000);
    }

    std::string config() const { return data + "/Setting/QelConfig.txt"; }
    bool simulatorServes(int port) {
        int fd = qel::test::connectLoopback(static_cast<uint16_t>(port));
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

    // The child of parent that runs the program name, or 0.
    static pid_t childNamed(pid_t parent, const std::string& name) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pidText = entry.path().filename();
            if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = readFile(entry.path().string() + "/stat");
            // "pid (comm) state ppid ...": the name may hold blanks, the part after ")" not.
            const auto close = stat.rfind(')');
            if (close == std::string::npos ||
                stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) != name)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent) return static_cast<pid_t>(std::stoi(pidText));
        }
        return 0;
    }

    std::string build, data, record;
    std::vector<pid_t> scripts;
};

TEST_F(RunCommandTest, SecondRunChangesNothingAndCtrlCEndsTheFirstInOrder) {
    const std::string firstOut = work() + "/first.txt", secondOut = work() + "/second.txt";
    pid_t first = run(firstOut);
    ASSERT_TRUE(test::waitForText(record, "shown", 60000)) << readFile(firstOut);
    profile::clearCache();
    const int port = std::stoi(profile::readString(config(), "McnLkComm_001", "TcpPortNo", "0"));
    ASSERT_GT(port, 0);
    EXPECT_TRUE(simulatorServes(port));
    // The simulated CNC of the demonstration, and QelMain asked to open machine 1, path 1.
    EXPECT_NE(readFile(firstOut).find("scripts/demo/cncsim.ini"), std::string::npos) << readFile(firstOut);
    EXPECT_NE(readFile(record).find("args\t/OPENCOMM=1,1\n"), std::string::npos) << readFile(record);
    // ... and it is up with machine 1, path 1 connected over the CNC memory, without a box.
    EXPECT_NE(readFile(record).find("state\t1\t1\t1\n"), std::string::npos) << readFile(record);
    EXPECT_EQ(readFile(record).find("prompt\t"), std::string::npos) << readFile(record);
    const std::string before = readFile(config());

    EXPECT_EQ(finish(run(secondOut)), 3);
    const std::string said = readFile(secondOut);
    EXPECT_NE(said.find("QelMain is already running"), std::string::npos) << said;
    EXPECT_EQ(said.find("Simulated CNC"), std::string::npos) << said;
    EXPECT_EQ(readFile(config()), before);
    EXPECT_TRUE(simulatorServes(port));

    // The simulated CNC runs in a session of its own, out of the terminal's signals.
    const pid_t sim = childNamed(first, "cncsim");
    ASSERT_GT(sim, 0);
    EXPECT_EQ(::getsid(sim), sim);
    EXPECT_NE(::getpgid(sim), first);

    // Ctrl+C reaches every process of the terminal's group: QelMain ends in order while the
    // simulated CNC still serves, and only then the simulated CNC.
    ASSERT_EQ(::kill(-first, SIGINT), 0);
    EXPECT_EQ(finish(first), 0) << readFile(firstOut);
    const auto log = test::logTexts(data + "/App/Log/QelMain.txt");
    const auto stop = std::find(log.begin(), log.end(), "Ending on SIGTERM");
    ASSERT_NE(stop, log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(std::vector<std::string>(stop + 1, log.end()),
              (std::vector<std::string>{"Window settings saved", "Transfer library ended",
                                        "Folder trees released",
                                        "======= QelMain.exe is terminated ========"}));
    EXPECT_EQ(test::logTexts(data + "/App/Log/FtpClient.txt").back(), "======= FptClient Log is terminated ========");
    profile::clearCache();
    EXPECT_NE(profile::readString(config(), "ComQelPosition", "Width", ""), "");
    EXPECT_FALSE(simulatorServes(port));
}

}  // namespace
}  // namespace qel::foundation
