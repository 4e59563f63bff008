#pragma once
// The window in this process over loopback servers of the test's own: the simulated CNCs and
// data servers it starts, the window test's folders and the configuration of its machines on
// them. The window's run ends before the servers do.
#include "ncwindowfixture.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "foundation/confio.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "platform/profile.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTreeWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qel::window::ui {

// A CNC of the Series 41e with the given number of paths.
inline cncsim::Config series41Cnc(int paths) {
    cncsim::Config config;
    config.paths.assign(static_cast<std::size_t>(paths), cncsim::PathIdentity{});
    for (cncsim::PathIdentity& path : config.paths) path.cnc_type = "41";
    return config;
}

// Runner: the window's run of the test (one of the window sessions).
template <class Runner>
class ServerWindowTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        makeWindowFolders(appData(), work(), dataFolder, appFolder);
        pcFolder = work() + "/pc";
        std::filesystem::create_directories(pcFolder);
    }
    void TearDown() override {
        run.reset();
        // A server the test stopped goes on to its end.
        for (const auto& server : ftpServers) server->signal(SIGCONT);
        ftpServers.clear();
        for (const auto& cnc : sims) cnc->stop();
        sims.clear();
        QelEnvTest::TearDown();
    }

    // A simulated CNC, set up before it starts where a setup is given.
    cncsim::Sim& startSim(cncsim::Config config, cncsim::SimClock clock = {},
                          const cncsim::MachineSetup* setup = nullptr) {
        auto cnc = std::make_unique<cncsim::Sim>(std::move(config), std::move(clock));
        if (setup) cncsim::applySetup(*cnc, *setup);
        cnc->start();
        sims.push_back(std::move(cnc));
        return *sims.back();
    }
    // The simulated CNC of a preset; given more paths than it has, the others copy its first.
    cncsim::Sim& startPreset(const std::string& preset, int paths = 0, cncsim::SimClock clock = {}) {
        cncsim::MachineSetup setup = cncsim::loadPreset(preset, cncsim::defaultPresetFolder());
        while (static_cast<int>(setup.config.paths.size()) < paths)
            setup.config.paths.push_back(setup.config.paths[0]);
        return startSim(setup.config, std::move(clock), &setup);
    }
    qel::test::FtpServer& startFtp(qel::test::FtpServerOptions options) {
        ftpServers.push_back(std::make_unique<qel::test::FtpServer>(std::move(options)));
        return *ftpServers.back();
    }

    // The configuration file of the machines, read afresh; extra goes after the CNC types. The
    // data servers' links are in the store (storeDataServers of ncwindowfixture.h).
    void writeConfig(const std::vector<TestMachine>& machines, int32_t language = 1033,
                     const std::string& extra = "") const {
        std::string text = "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                           "\nLanguage=" + std::to_string(language) + "\nTempPath=/\n[CncTypes]\n" +
                           kCncTypes + extra;
        for (const TestMachine& m : machines) {
            text += section("McnInfo", m.no) + "McnName=" + m.name + "\nCncType=" + m.type +
                    "\nControlPath=" + std::to_string(m.paths) + "\n";
            text += section("McnDisplay", m.no) +
                    "StartupPcFolder=" + (m.pcFolder.empty() ? pcFolder : m.pcFolder) +
                    "\nProgramIconExtension=NC\nStartupDisplayDevice=" + std::to_string(m.device) + "\n";
            text += section("McnLkComm", m.no) + "Enable=" + (m.port ? "1" : "0") +
                    "\nEthernetType=1\nNodeName=127.0.0.1\nTcpPortNo=" +
                    std::to_string(m.port ? m.port : 8193) + "\nTimeOut=" + std::to_string(m.timeOut) +
                    "\nOnumDigits=" + std::to_string(m.digits) + "\nDataFolderName=[DATA]\n";
            if (!m.ftpPort) text += section("McnFtpComm", m.no) + "Enable=0\n";
        }
        qel::test::writeFile(dataFolder + "/Setting/QelConfig.txt", text);
        profile::clearCache();
    }
    // Machines 1 and 2, "Server001" and "Server002", each shown at the start on the data server
    // of its port.
    static std::vector<TestMachine> dataServerMachines(int32_t port1, int32_t port2) {
        std::vector<TestMachine> out;
        for (int32_t mcn : {1, 2})
            out.push_back({.no = mcn,
                           .name = "Server00" + std::to_string(mcn),
                           .paths = 1,
                           .device = 2,
                           .ftpPort = mcn == 1 ? port1 : port2});
        return out;
    }
    void configure(const std::vector<TestMachine>& machines, int32_t language = 1033,
                   const std::string& extra = "") {
        writeConfig(machines, language, extra);
        ASSERT_TRUE(storeDataServers(machines));
    }

    static void choose(FrmQelMain& w, int32_t mcn) {
        const int index = w.cmbSource->findData(mcn);
        ASSERT_GE(index, 0) << mcn;
        w.cmbSource->setCurrentIndex(index);
    }
    static QTreeWidgetItem* node(FrmQelMain& w, const std::string& key) {
        return foundation::ui::findNodeByKey(w.tvwFtp, key);
    }
    // The folder of key opened in the CNC-side tree and clicked: the CNC list shows it.
    static void listFolder(FrmQelMain& w, const std::string& key) {
        w.clsFtpTree->Path(key);
        ASSERT_NE(node(w, key), nullptr) << key;
        w.clsFtpTree_NodeClick(node(w, key));
        ASSERT_EQ(w.lvwNcFile->Tag().toStdString(), key);
    }

    std::string dataFolder, appFolder, pcFolder;
    std::vector<std::unique_ptr<cncsim::Sim>> sims;
    std::vector<std::unique_ptr<qel::test::FtpServer>> ftpServers;
    std::unique_ptr<Runner> run;

private:
    static std::string section(const char* table, int32_t no) {
        char name[64];
        std::snprintf(name, sizeof name, "[%s_%03d]\n", table, no);
        return name;
    }
};

}  // namespace qel::window::ui
