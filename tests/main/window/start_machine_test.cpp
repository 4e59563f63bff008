// The start machine of QelMain's command line, each case in its own process against the
// simulated CNC: the machine and path opened, an unknown machine, a path the machine lacks,
// a malformed value and the usage box.
#include "commtest/commfixture.h"
#include "platform/profile.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "support.h"
#include "testsupport/recordfile.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

namespace qel::window {
namespace {

namespace fs = std::filesystem;
using qel::test::readFile;

class StartMachineTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        const std::string data = appData() + "/Varda/Qelport";
        comm::test::installMessageFiles(data);
        fs::create_directories(data + "/Setting");
        const std::string app = work() + "/app";
        fs::create_directories(app + "/Log");
        fs::create_directories(work() + "/pc");
        cncsim::MachineSetup setup = cncsim::loadPreset("KR41e", cncsim::defaultPresetFolder());
        setup.config.paths.push_back(setup.config.paths[0]);
        sim = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*sim, setup);
        const int port = sim->start();
        qel::test::writeFile(
            data + "/Setting/QelConfig.txt",
            "[Install]\nConfVersion=1.5\nAppFolder=" + app + "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=2\n"
            "000=Other@OTHER@OTHER\n001=Series 41e@KR41e@41\n[McnInfo_001]\nMcnName=Lathe\nCncType=KR41e\n"
            "ControlPath=2\n[McnDisplay_001]\nStartupPcFolder=" + work() + "/pc\nStartupDisplayDevice=1\n"
            "[McnLkComm_001]\nEnable=1\nNodeName=127.0.0.1\nTcpPortNo=" + std::to_string(port) +
            "\nTimeOut=5\nOnumDigits=4\n");
        profile::clearCache();
        record = work() + "/record.txt";
    }
    void TearDown() override {
        if (sim) sim->stop();
        QelEnvTest::TearDown();
    }

    // Runs QelMain with the arguments until its window is up, then closes it; the boxes
    // and the state it recorded.
    struct Result {
        int rc = -1;
        std::vector<std::string> boxes;
        std::string state;  // source, path, connected
        bool shown = false;
    };
    Result run(const std::vector<std::string>& args) {
        fs::remove(record);
        // The program runs only under its own name.
        const std::string program = work() + "/bin/QelMain";
        if (!qel::test::fileExists(program)) {
            fs::create_directories(work() + "/bin");
            fs::copy_file(qel::test::binaryFolder() + "/qelmain_testbuild", program);
        }
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = qel::test::spawn(argv, {{"QEL_TEST_RECORD", record},
                                                  {"QEL_TEST_CLOSE", "shown"},
                                                  {"QEL_TEST_INSTANCE_SCOPE", foundation::test::uniqueScope()},
                                                  {"QEL_TEST_TRANSFER", "library"},
                                                  {"QT_QPA_PLATFORM", "offscreen"},
                                                  {"LD_LIBRARY_PATH", qel::test::binaryFolder()}});
        Result r;
        r.rc = foundation::test::finishWithin(pid, 30000);
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("prompt\t", 0) == 0) r.boxes.push_back(line.substr(line.rfind('\t') + 1));
            if (line.rfind("state\t", 0) == 0) r.state = line.substr(6);
            if (line == "shown") r.shown = true;
        }
        return r;
    }

    std::unique_ptr<cncsim::Sim> sim;
    std::string record;
};

TEST_F(StartMachineTest, TheCommandLineChoosesTheStartMachineAndItsPath) {
    struct Case {
        std::vector<std::string> args;
        std::string state;
        std::string box;  // the first box, or empty for none
    } cases[] = {
        {{"/OPENCOMM=1,2"}, "1\t2\t1", ""},
        {{"/OPENCOMM", "1"}, "1\t1\t1", ""},  // "/OPENCOMM 1" as written
        {{"/OPENCOMM=1,7"}, "1\t1\t1", ""},   // a path the machine lacks: path 1
        {{"/OPENCOMM=9"}, "0\t0\t0", "Specified McnNo=9 is not exist."},
        {{"/OPENCOMM=1x"}, "0\t0\t0", ""},
        {{"/USAGE", "/OPENCOMM=1"}, "0\t0\t0", "NcProg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = run(c.args);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.shown);
        EXPECT_EQ(r.state, c.state);
        if (c.box.empty()) {
            EXPECT_TRUE(r.boxes.empty()) << r.boxes.front();
        } else {
            ASSERT_FALSE(r.boxes.empty());
            EXPECT_EQ(r.boxes.front().rfind(c.box, 0), 0u) << r.boxes.front();
        }
    }
    // Every run ended its CNC sessions.
    EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace qel::window
