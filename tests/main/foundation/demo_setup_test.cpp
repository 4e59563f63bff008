// The demonstration installation of the run command against the simulated CNC it starts:
// QelMain's CNC type check passes for machine 1 and for the machine type of every preset,
// an installation of the earlier tool is mended, and nothing changes while QelMain or
// QelConf runs. The tests' build of the demo setup looks for them in the test's own scope;
// the user's build reads none of the tests' variables.
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/mynoxlib.h"
#include "foundation/ncprog.h"
#include "platform/profile.h"

#include "ncfakes.h"
#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qel::foundation {
namespace {

using qel::test::readFile;

// The system information read from the simulated CNC through the CNC library, as the
// transfer library's call does for the real program.
class SimulatorComm : public test::FakeComm {
public:
    uint16_t port = 0;
    bool SysInfo(int32_t mcnNo, int32_t pathNo, SYSINFO& info) override {
        LkErrInfo err;
        uint16_t h = 0;
        if (LK_Allocate("127.0.0.1", port, 5, h, err) != 0) return false;
        const bool ok = LK_SetPath(h, static_cast<int16_t>(pathNo), err) == 0 && LK_SysInfo(h, info, err) == 0;
        LK_Free(h, err);
        return ok;
    }
};

class DemoSetupTest : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        configFile = appData() + "/Varda/Qelport/Setting/QelConfig.txt";
    }
    void TearDown() override {
        for (pid_t pid : sims) {
            ::kill(pid, SIGTERM);
            qel::test::waitExit(pid);
        }
        ProgramTest::TearDown();
    }

    uint16_t simulator(const std::string& preset) {
        test::SimProcess sim = test::startSimulator(preset, work() + "/sim-" + preset + ".txt");
        if (sim.pid > 0) sims.push_back(sim.pid);
        EXPECT_NE(sim.port, 0) << preset;
        return sim.port;
    }

    // The tests' build, whose start rules keep to this test (its instance scope and lock folders).
    int setup(const std::vector<std::string>& args, const char* program = "qel_demo_setup_testbuild") {
        std::vector<std::string> argv{qel::test::binaryFolder() + "/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::finishWithin(qel::test::spawn(argv, {}, {work() + "/setup.txt"}), 20000);
    }
    // The build the run command starts.
    int userSetup(const std::vector<std::string>& args) { return setup(args, "qel_demo_setup"); }

    // The installation's CNC type table and machine 1, read as QelMain reads them.
    void readInstallation(clsConfIO_Mcn& machine) {
        profile::clearCache();
        clsConfIO conf(prompt);
        ASSERT_EQ(conf.mInitialize(), 0);
        ctx->gCncTypeCol = std::make_unique<CncTypeCol>(prompt);
        int32_t count = 0;
        ASSERT_EQ(conf.mGetComCncTypeCounts(count), 0);
        for (int32_t i = 0; i < count; ++i) {
            clsConfIO_CncType row;
            ASSERT_EQ(conf.mGetComCncTypeInfo(i, row), 0);
            ctx->gCncTypeCol->pSetRegDispTable(row.RegistName, row.DispName, row.CncType);
        }
        machine.McnNo = 1;
        ASSERT_EQ(conf.mGetMcnData(machine), 0);
        conf.mTerminate();
    }

    bool typeCheck(uint16_t port, const std::string& key) {
        SimulatorComm comm;
        comm.port = port;
        NcProgEnv checkEnv{*ctx, state, &comm, nullptr};
        return modNcProg_Check_CncType(checkEnv, 1, key);
    }

    std::string configFile;
    std::vector<pid_t> sims;
};

TEST_F(DemoSetupTest, MachineOnePassesTheTypeCheckAgainstTheRunCommandsSimulator) {
    const uint16_t port = simulator("KR64e");  // as the run command starts it
    ASSERT_EQ(setup({"--port", std::to_string(port)}), 0) << readFile(work() + "/setup.txt");
    clsConfIO_Mcn machine;
    readInstallation(machine);
    EXPECT_EQ(machine.McnLkComm.NodeName, "127.0.0.1");
    EXPECT_EQ(machine.McnLkComm.TcpPortNo, port);
    EXPECT_EQ(machine.McnInfo.CncType, "KR64e");
    EXPECT_TRUE(typeCheck(port, machine.McnInfo.CncType));
    // As many program-number digits as the run command's simulated CNC reports: its
    // configuration names a preset with eight-digit numbers.
    EXPECT_EQ(machine.McnLkComm.OnumDigits, 8);
    const std::string demo = readFile(std::string(QEL_SOURCE_DIR) + "/scripts/demo/cncsim.ini");
    ASSERT_NE(demo.find("\npreset = KR64e\n"), std::string::npos) << demo;
    EXPECT_NE(readFile(std::string(QEL_SOURCE_DIR) + "/cncsim/presets/KR64e.ini").find("\neight_digit = 1\n"),
              std::string::npos);
    // Its PC folder holds a few programs and a subfolder; its list opens on the CNC memory.
    const std::string pcFolder = appData() + "/Varda/Qelport/Demo/PC/";
    EXPECT_EQ(machine.McnDisplay.StartupPcFolder, pcFolder);
    EXPECT_EQ(machine.McnDisplay.ProgramIconExtension, "NC");
    EXPECT_EQ(machine.McnDisplay.StartupDisplayDevice, 1);
    EXPECT_NE(readFile(pcFolder + "O0010.NC").find("O0010"), std::string::npos);
    // Each ends at its "%", as one sent down and back up again comes back.
    for (const char* name : {"O0010.NC", "O0020.NC", "O0030.NC", "Fixtures/O9001.NC"}) {
        const std::string text = readFile(pcFolder + name);
        EXPECT_TRUE(!text.empty() && text.back() == '%') << name;
    }
    EXPECT_TRUE(qel::test::fileExists(pcFolder + "Fixtures/O9001.NC"));
    EXPECT_TRUE(prompt.requests().empty()) << prompt.requests().front().text;

    // Every preset's machine type is known to the installation's table by its own key.
    const std::pair<const char*, const char*> presets[] = {{"KR41e", "KR41e"}, {"KR8eV", "KR8eV"}, {"plain", "KR8"}};
    for (const auto& [preset, key] : presets) {
        SCOPED_TRACE(preset);
        EXPECT_TRUE(typeCheck(simulator(preset), key));
        EXPECT_TRUE(prompt.requests().empty()) << prompt.requests().front().text;
    }
}

TEST_F(DemoSetupTest, InstallationOfTheEarlierToolIsMendedAndOnlyThePortChanges) {
    ASSERT_EQ(setup({"--port", "8193"}), 0);
    // The earlier tool wrote type codes no CNC reports: "64e" and "41e".
    auto rowEnd = [](const std::string& text, const std::string& row) {
        const auto at = text.find(row);
        const auto end = at == std::string::npos ? at : at + row.size();
        return end < text.size() && (text[end] == '\r' || text[end] == '\n') ? end : std::string::npos;
    };
    std::string text = readFile(configFile);
    for (const char* row : {"@KR64e@64", "@KR41e@41"}) {
        const auto end = rowEnd(text, row);
        ASSERT_NE(end, std::string::npos) << row;
        text.insert(end, "e");
    }
    // And it had the store's default of four program-number digits.
    const auto digits = text.find("OnumDigits=8");
    ASSERT_NE(digits, std::string::npos);
    text.replace(digits, 12, "OnumDigits=4");
    qel::test::writeFile(configFile, text);

    const uint16_t port = simulator("KR64e");
    ASSERT_EQ(setup({"--port", std::to_string(port)}), 0) << readFile(work() + "/setup.txt");
    clsConfIO_Mcn machine;
    readInstallation(machine);
    EXPECT_EQ(machine.McnLkComm.TcpPortNo, port);
    EXPECT_EQ(machine.McnLkComm.OnumDigits, 8);  // set on an earlier installation too
    EXPECT_TRUE(typeCheck(port, "KR64e"));
    EXPECT_NE(rowEnd(readFile(configFile), "@KR41e@41"), std::string::npos);
}

TEST_F(DemoSetupTest, NothingChangesWhileQelMainOrQelConfRuns) {
    ASSERT_EQ(setup({"--port", "8193"}), 0);
    const std::string before = readFile(configFile);
    EXPECT_EQ(setup({"--check"}), 0);
    for (const char* program : {"QelMain", "QelConf"}) {
        SCOPED_TRACE(program);
        // The name in this test's scope, which the program it starts inherits.
        InstanceGuard running(qel::test::instanceScope(), qel::test::lockRoots());
        ASSERT_EQ(running.claim(program), InstanceClaim::Taken);
        std::filesystem::remove(work() + "/setup.txt");
        EXPECT_EQ(setup({"--check"}), 3);
        EXPECT_EQ(readFile(work() + "/setup.txt"), std::string(program) + "\n");
        EXPECT_EQ(setup({"--port", "9000"}), 3);
        EXPECT_EQ(readFile(configFile), before);
        EXPECT_NE(readFile(work() + "/setup.txt").find(std::string(program) + " is running"), std::string::npos);
    }
    EXPECT_EQ(setup({"--check"}), 0);
}

// Makes the calling process's machine folders and names its own: a mount namespace whose /tmp
// and /run/user are empty (the folders kept where they are) and a network namespace, whose
// abstract socket names no other process sees. False where that cannot be had.
bool machineOfOwn(const std::vector<std::string>& keep) {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // Opened in the new namespace, so that they may be bound there once covered.
    std::vector<int> kept;
    for (const std::string& folder : keep) {
        kept.push_back(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (kept.back() < 0) return false;
    }
    for (const char* folder : {"/tmp", "/run/user"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec) &&
            ::mount("tmpfs", folder, "tmpfs", 0,
                    std::string(folder) == "/tmp" ? "mode=1777" : "mode=0755") != 0)
            return false;
    }
    for (std::size_t i = 0; i < keep.size(); ++i) {
        std::error_code ec;
        if (std::filesystem::exists(keep[i], ec)) continue;
        std::filesystem::create_directories(keep[i], ec);
        const std::string from = "/proc/self/fd/" + std::to_string(kept[i]);
        if (ec || ::mount(from.c_str(), keep[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return false;
    }
    return true;
}

// The tests' variables name this test's scope and lock folders: the user's build does not look
// there, but where the user's own programs hold their names. Run where those are the test's own
// (machineOfOwn), so no program of the machine's counts.
TEST_F(DemoSetupTest, TheUsersBuildLooksOnlyForTheUsersOwnPrograms) {
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root for a mount and a network namespace";
    ASSERT_EQ(setup({"--port", "8193"}), 0) << readFile(work() + "/setup.txt");
    const std::string before = readFile(configFile);
    ASSERT_FALSE(qel::test::instanceScope().empty());
    ASSERT_FALSE(qel::test::machineRoot().empty());
    const std::string steps = work() + "/steps.txt";
    const int rc = qel::test::runInChild(
        [&] {
            if (!machineOfOwn({root(), qel::test::binaryFolder()})) return 90;
            auto step = [&](const std::string& what, int code) {
                std::ofstream(steps, std::ios::app) << what << " " << code << "\n";
            };
            {
                // QelMain of this test's scope, where the variables point.
                InstanceGuard testsOwn(qel::test::instanceScope(), qel::test::lockRoots());
                if (testsOwn.claim("QelMain") != InstanceClaim::Taken) return 91;
                step("tests' QelMain: check", userSetup({"--check"}));
            }
            // QelConf of the user's own name.
            InstanceGuard usersOwn;
            if (usersOwn.claim("QelConf") != InstanceClaim::Taken) return 92;
            std::filesystem::remove(work() + "/setup.txt");
            step("user's QelConf: check", userSetup({"--check"}));
            step("user's QelConf: port", userSetup({"--port", "9000"}));
            return 0;
        },
        std::nullopt, qel::test::kNoGroup, 50);
    if (rc == 90) GTEST_SKIP() << "no mount and network namespace of a child's own here";
    ASSERT_EQ(rc, 0) << readFile(steps);
    EXPECT_EQ(readFile(steps),
              "tests' QelMain: check 0\n"
              "user's QelConf: check 3\n"
              "user's QelConf: port 3\n");
    EXPECT_EQ(readFile(configFile), before);
    const std::string said = readFile(work() + "/setup.txt");
    EXPECT_EQ(said.rfind("QelConf\n", 0), 0u) << said;
    EXPECT_NE(said.find("QelConf is running"), std::string::npos) << said;
}

}  // namespace
}  // namespace qel::foundation
