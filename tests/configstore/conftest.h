/*
 * Gives the store tests fixed records to write and compare, short readers for the library's last
 * error, and fixtures that wrap a test in Initialize and Terminate. The record builders start from
 * a zeroed struct and fill its text through put, so two calls with the same argument give the same
 * field values, and a record read back can be compared byte for byte. The fixtures build their
 * paths on the environment's application data folder, make the Setting folder before Initialize
 * unless told not to, and reset the library's options afterwards.
 */
#pragma once
// Shared helpers of the configuration store tests: the fixture, the last error, and the
// sample records that the tests and the helper program write and compare.
#include "QelConfIO.h"
#include "QelConfIO.hpp"
#include "testsupport/testenv.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace conftest {

inline std::string lastMessage() {
    char buf[4096];
    GetErrInfo(nullptr, buf, sizeof buf);
    return buf;
}

inline int32_t lastCode() {
    // Starts at -1, so a call that stored no code would not pass for success, which is 0.
    int32_t code = -1;
    GetErrInfo(&code, nullptr, 0);
    return code;
}

// Copies text into a fixed field, padding with NULs; a text as long as the field has none.
template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
    // The whole field is cleared first because tests compare records with memcmp, so the bytes
    // behind the text count too. Text beyond N bytes is dropped without an error.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

template <std::size_t N>
std::string get(const char (&field)[N]) {
    // strnlen stops at N, so a field filled to its last byte, which has no NUL, is not read past
    // its end.
    return std::string(field, strnlen(field, N));
}

// Records with a value in every field that differs from its default.
inline McnInfoTable sampleMcnInfo(int mcn) {
    McnInfoTable t{};
    put(t.McnName, "Drehmaschine \xE6\x97\x8B\xE7\x9B\xA4 " + std::to_string(mcn));
    put(t.CncType, "KR64e");
    t.ControlPath = 2;
    return t;
}

inline McnLkCommTable sampleLkComm(int mcn) {
    McnLkCommTable t{};
    t.Enable = 1;
    t.EthernetType = 2;
    put(t.NodeName, "127.0.0." + std::to_string(mcn));
    t.TcpPortNo = 65535;
    t.TimeOut = 30;
    t.OnumDigits = 8;
    put(t.DataFolderName, "//CNC_MEM/DATA");
    t.IsUseAccessCode = 1;
    put(t.AccessCode, "3F9A0C77E1" + std::to_string(mcn));
    return t;
}

inline McnFtpCommTable sampleFtpComm(int mcn) {
    McnFtpCommTable t{};
    t.Enable = 1;
    put(t.NodeName, "ftp" + std::to_string(mcn) + ".example");
    put(t.UserName, " operator " + std::to_string(mcn));
    // The quote, equals sign, semicolon and hash can have a meaning in INI files, so they test
    // that the value is stored and read as plain text.
    put(t.Password, "s3cret=\"" + std::to_string(mcn) + "\" ;#");
    put(t.LoginFolder, "/ncprog/line " + std::to_string(mcn) + "/");
    t.FtpPortNo = 1;
    return t;
}

inline McnDisplayTable sampleMcnDisplay(int mcn) {
    McnDisplayTable t{};
    put(t.StartupPcFolder, "/srv/nc programs/" + std::to_string(mcn));
    put(t.ProgramIconExtension, "ABCDEFGH");  // full width, no NUL
    t.StartupDisplayDevice = 3;
    return t;
}

inline ConfigTable sampleConfig() { return ConfigTable{7}; }

inline InstallTable sampleInstall(const std::string& commonDataFolder) {
    InstallTable t{};
    put(t.ConfVersion, "1.7");
    put(t.AppFolder, "/opt/qelport");
    put(t.CommonDataFolder, commonDataFolder);
    put(t.AppVersion, "1.3.0.0");
    put(t.ServicePack, "SP2");
    t.Language = 1041;
    put(t.OsName, "Debian GNU/Linux 12");
    put(t.OsSp, "-");
    put(t.PcName, "cell-07");
    put(t.TempPath, "/var/tmp/qelport");
    t.UpdateCount = 3;
    put(t.UpdateHistory, "1.1;1.2;1.3");
    return t;
}

inline ComDisplayTable sampleComDisplay() {
    ComDisplayTable t{};
    t.DispToolBar = 0;
    t.DispStatusBar = 0;
    put(t.SepBarLeft, "123456789012");
    put(t.FileSepBarTop, "-4200");
    t.UpperFileListMode = 3;
    t.UpperFileListSortItem = 4;
    t.UpperFileListAutoArrange = 0;
    t.LowerFileListMode = 2;
    t.LowerFileListSortItem = -1;
    t.LowerFileListAutoArrange = 0;
    return t;
}

// A base of 10 gives Top 10, Left 11 and Height -10, so swapped fields show up, and different
// bases keep the three position tables apart.
inline ComPositionTable samplePosition(int base) {
    ComPositionTable t{};
    put(t.Top, std::to_string(base));
    put(t.Left, std::to_string(base + 1));
    put(t.Width, "123456789012");
    put(t.Height, std::to_string(-base));
    return t;
}

inline ComOptionTable sampleComOption() {
    ComOptionTable t{};
    t.RefreshBeforeSort = 1;
    t.NoMsgPageMove = 1;
    t.MaxFileOnePage = 1000;
    t.UpperFileListDblClick = 2;
    t.SpecifyViewer = 1;
    put(t.ViewerCommand, "/usr/bin/less -R");
    t.SpecifyEditor = 1;
    put(t.EditorCommand, "gedit --new-window");
    t.NcDispSpeed = 0;
    t.FtpDispSpeed = 0;
    t.FtpTransferType = 1;
    return t;
}

// The fixture of tests that start with an initialised library. The Setting folder exists
// unless a test asks otherwise before SetUp.
class ConfStoreTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        if (createSettingFolder_) qel::test::makeDirs(settingFolder());
        ASSERT_EQ(Initialize(), 0) << lastMessage();
    }
    void TearDown() override {
        Terminate();
        // Options live outside the fixture, and a test may have set a clock that is one of its own
        // locals; the reset keeps that pointer from reaching the next test.
        qel::confio::SetOptions({});
        QelEnvTest::TearDown();
    }
    std::string dataFolder() const { return appData() + "/Varda/Qelport"; }
    std::string settingFolder() const { return dataFolder() + "/Setting"; }
    std::string confFile() const { return settingFolder() + "/QelConfig.txt"; }
    std::string confText() const { return qel::test::readFile(confFile()); }

    bool createSettingFolder_ = true;
};

class NoSettingFolderTest : public ConfStoreTest {
protected:
    // The framework constructs the fixture before it calls SetUp, so the flag is already false
    // when SetUp reads it.
    NoSettingFolderTest() { createSettingFolder_ = false; }
};

}  // namespace conftest
