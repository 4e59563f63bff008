#pragma once
// The window in this process with the program's transfer library, over machines of the
// simulated CNC: the machine entries of the configuration, and what the connection start
// does for a machine on the CNC memory.
#include "window/ui/frmqelmain.h"
#include "windowsession.h"

#include "comm/commlib.h"
#include "comm/ui/transferstart.h"
#include "commtest/commfixture.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/ui/ncprogui.h"
#include "platform/profile.h"
#include "testsupport/testenv.h"
#include "trees/ui/cdtree.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qel::window::ui {

// The folders of a window test: the data folder with the message files and its Setting
// folder, the application folder with its Log folder.
inline void makeWindowFolders(const std::string& appData, const std::string& work, std::string& dataFolder,
                              std::string& appFolder) {
    dataFolder = appData + "/Varda/Qelport";
    comm::test::installMessageFiles(dataFolder);
    std::filesystem::create_directories(dataFolder + "/Setting");
    appFolder = work + "/app";
    std::filesystem::create_directories(appFolder + "/Log");
}

inline const char* const kCncTypes =
    "Counts=5\n000=Other@OTHER@OTHER\n001=Series 41e@KR41e@41\n002=Series 27e@KR27e@27e\n"
    "003=Series 8e-V@KR8eV@8eV\n004=Series 64e@KR64e@64\n";

inline std::string machine(int n, const std::string& name, const std::string& type, int paths,
                           uint16_t port, int digits = 4, int timeOut = 10) {
    char nnn[8];
    std::snprintf(nnn, sizeof nnn, "%03d", n);
    return std::string("[McnInfo_") + nnn + "]\nMcnName=" + name + "\nCncType=" + type +
           "\nControlPath=" + std::to_string(paths) + "\n[McnLkComm_" + nnn +
           "]\nEnable=1\nEthernetType=1\nNodeName=127.0.0.1\nTcpPortNo=" + std::to_string(port) +
           "\nTimeOut=" + std::to_string(timeOut) + "\nOnumDigits=" + std::to_string(digits) +
           "\nDataFolderName=[DATA]\n";
}

// The configuration file of a window test with the given machine entries, read afresh.
inline void writeWindowConfig(const std::string& dataFolder, const std::string& appFolder,
                              const std::string& machines) {
    qel::test::writeFile(dataFolder + "/Setting/QelConfig.txt",
                         "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                             "\nLanguage=1033\nTempPath=/\n[CncTypes]\n" + kCncTypes + machines);
    profile::clearCache();
}

// A machine of a window test's configuration: on a simulated CNC (port), on a data server
// (ftpPort), on both or on neither.
struct TestMachine {
    int32_t no = 1;
    std::string name = "Lathe";
    std::string type = "KR41e";
    int32_t paths = 2;
    int32_t port = 0;        // the CNC library's; 0: its link off
    int32_t digits = 8;      // of a program number
    int32_t device = 1;      // shown at the start: 1 the CNC, 2 the data server
    std::string pcFolder{};  // the PC folder at the start; empty: the test's
    int32_t ftpPort = 0;     // the data server's; 0: none
    std::string ftpUser = "op";
    std::string ftpPassword = "pw";
    std::string ftpLogin{};
    int32_t timeOut = 5;  // seconds
};

// Each data server's link (its password too) at 127.0.0.1 stored through the store, as the
// configuration program stores it, into the configuration written; false when the store
// failed. Runs in a child process too, where a test keeps the password's copies out of its own.
inline bool storeDataServers(const std::vector<TestMachine>& machines) {
    if (std::none_of(machines.begin(), machines.end(), [](const TestMachine& m) { return m.ftpPort; }))
        return true;
    profile::clearCache();
    foundation::ScriptedResponder quiet;
    foundation::clsConfIO io(quiet);
    bool ok = io.mInitialize() == 0;
    for (const TestMachine& m : machines) {
        if (!ok || !m.ftpPort) continue;
        foundation::clsConfIO_Mcn rec;
        rec.McnNo = m.no;
        ok = io.mGetMcnData(rec) == 0;
        rec.McnFtpComm.Enable = 1;
        rec.McnFtpComm.NodeName = "127.0.0.1";
        rec.McnFtpComm.Username = m.ftpUser;
        rec.McnFtpComm.Password = m.ftpPassword;
        rec.McnFtpComm.LoginFolder = m.ftpLogin;
        rec.McnFtpComm.FtpPortNo = m.ftpPort;
        ok = ok && io.mSetMcnData(rec) == 0;
    }
    io.mTerminate();
    profile::clearCache();
    return ok;
}

// The configuration of machine 1 alone, on its data server at 127.0.0.1:port, where it
// starts with the PC folder pc; the login's password goes through the store.
inline void writeDataServerMachine(const std::string& dataFolder, const std::string& appFolder,
                                   const std::string& pc, uint16_t port, const std::string& user,
                                   const std::string& password) {
    writeWindowConfig(dataFolder, appFolder,
                      "[McnInfo_001]\nMcnName=M01\nCncType=KR41e\nControlPath=1\n"
                      "[McnDisplay_001]\nStartupPcFolder=" +
                          pc +
                          "\nStartupDisplayDevice=2\n[McnLkComm_001]\nEnable=0\nEthernetType=1\n"
                          "NodeName=127.0.0.1\nTcpPortNo=8193\nTimeOut=1\nOnumDigits=8\n"
                          "DataFolderName=[DATA]\n");
    ASSERT_TRUE(
        storeDataServers({{.no = 1, .ftpPort = port, .ftpUser = user, .ftpPassword = password}}));
}

// One run of the window in this process, with the program's transfer library.
struct Session : ProgramTransfer, WindowSession {
    Session() : WindowSession(program) {}
};

inline QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const std::string& key, const std::string& text,
                                const std::string& tag = "") {
    auto* node = new QTreeWidgetItem(parent);
    node->setText(0, QString::fromStdString(text));
    node->setData(0, foundation::ui::kNodeKeyRole, QString::fromStdString(key));
    node->setData(0, foundation::ui::kNodeTagRole, QString::fromStdString(tag));
    return node;
}

// What the connection start does for a machine on the CNC memory: the current machine,
// its tree node with the path and data-folder nodes, and its entry in the source list.
inline QTreeWidgetItem* connectMachine(Session& run, int mcn, int path = 1, bool multiPath = false) {
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    auto record = std::make_unique<foundation::clsConfIO_Mcn>();
    record->McnNo = mcn;
    EXPECT_EQ(run.ctx.gConfIO->mGetMcnData(*record), 0);
    s.gSourceNo = s.gConnMcnNo = mcn;
    s.gSourceKind = 1;
    s.gNcConnected = true;
    s.gConnKind = 1;
    s.gPathNo = path;
    s.gMultiPathEnable = multiPath;
    s.gDataFolderName = record->McnLkComm.DataFolderName;
    s.gCncType = record->McnInfo.CncType;
    s.gCncFamily = foundation::modNcProg_GetCncFamily(s.gCncType);
    s.gONumberDispType = record->McnLkComm.OnumDigits == 8 ? 1 : 0;
    run.ctx.gCncDataCol =
        std::make_unique<foundation::clsCncDataCol>(run.prompt, foundation::Resource2_TextFn(run.ctx));
    run.ctx.gCncDataCol->pInitialize(mcn, nullptr);
    run.ctx.gCncDataCol->Set_CncDataCol(record->McnInfo.ControlPath, s.gCncFamily);
    const QString name = QString::fromStdString(record->McnInfo.McnName);
    const int paths = record->McnInfo.ControlPath;
    run.ctx.gConfMcn = std::move(record);
    // The connection start keeps a library handle for the machine.
    if (comm::QelCommLib* comm = run.program.comm()) w.ncCommand([&] { comm->QelComm_Open(mcn); });
    {
        const QSignalBlocker block(w.cmbSource);
        if (w.cmbSource->findText(name) < 0) w.cmbSource->addItem(name);
        w.cmbSource->setCurrentIndex(w.cmbSource->findText(name));
    }
    QTreeWidgetItem* top = w.tvwFtp->topLevelItem(0);
    QTreeWidgetItem* node = foundation::ui::findNodeByKey(w.tvwFtp, std::to_string(mcn) + "/");
    if (!node) node = addNode(top, std::to_string(mcn) + "/", name.toStdString(), std::to_string(mcn));
    if (s.gCncFamily != "KR64e") {
        w.clsFtpTree->SetModeNormal();
        w.clsFtpTree->CreateDataFolder(node);
        if (paths >= 2) w.clsFtpTree->CreatePath(node, paths);
    }
    const QSignalBlocker block(w.tvwFtp);
    w.tvwFtp->setCurrentItem(node);
    s.gNcCurrentKey = node->data(0, foundation::ui::kNodeKeyRole).toString().toStdString();
    return node;
}

}  // namespace qel::window::ui
