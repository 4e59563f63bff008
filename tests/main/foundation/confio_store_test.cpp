// clsConfIO against the configuration store library as built, over fixture files.
#include "foundation/confio.h"
#include "foundation/loglib.h"
#include "foundation/promptservice.h"

#include "platform/profile.h"
#include "platform/wipe.h"
#include "support.h"
#include "testsupport/memoryscan.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::foundation {
namespace {

using qel::test::readFile;
using qel::test::writeFile;

// Eleven CNC type rows as a configuration file of version 1.1 holds them.
const char* const kRows11 =
    "[CncTypes]\n"
    "Counts=11\n"
    "000=Other@OTHER@OTHER\n"
    "001=Series 8e-B@KX8eB@8e\n"
    "002=Series 64e@KR64e@64e\n"
    "003=Series 41e@KR41e@41e\n"
    "004=Series 27e@KR27e@27e\n"
    "005=Series 23e@KR27@27\n"
    "006=Series 8e-K@KR8@8\n"
    "007=Series 46e@KR46e@46\n"
    "008=Series 48e@KR48e@48\n"
    "009=Series 52e@KX52e@52\n"
    "010=Pavor QXe@QXe@QXe\n";

// Gives each test a configuration file in its own environment folder, a scripted prompt that
// records the message boxes, an open log and a clsConfIO. Tests call start() to put a fixture on
// disk and initialize conf. They then check results through conf, through key(), which reads the
// file past conf, and through boxes().
class ConfIOStoreTest : public qel::test::QelEnvTest {
protected:
    // The log is opened here but handed to conf only in start(), so a test that skips start() runs
    // conf without a log.
    void SetUp() override {
        QelEnvTest::SetUp();
        dataFolder = appData() + "/Varda/Qelport";
        configFile = dataFolder + "/Setting/QelConfig.txt";
        std::filesystem::create_directories(dataFolder + "/Setting");
        logPath = work() + "/QelMain.txt";
        ASSERT_EQ(log.OpenLog(logPath), 0);
    }
    // conf is terminated while the log it was given is still open, and the base class cleans up
    // last. This also runs after tests that never initialized conf or have already terminated it,
    // so mTerminate has to accept both.
    void TearDown() override {
        conf.mTerminate();
        log.CloseLog();
        QelEnvTest::TearDown();
    }
    // An empty fixture writes nothing, so a file already on disk stays as it is and is read as
    // found. The profile cache is cleared between the write and mInitialize, so that conf does not
    // start from entries cached for earlier contents.
    void start(const std::string& fixture = "") {
        if (!fixture.empty()) writeFile(configFile, fixture);
        profile::clearCache();
        ASSERT_EQ(conf.mInitialize(), 0);
        conf.pSetLog(&log);
    }
    // Copies the text of the requests made so far, in order. The list grows through a test, so a
    // check for one box also says that no earlier step showed one.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        return out;
    }
    // The marker returned for a missing key lets a test tell an absent row from one that is
    // present but empty.
    std::string key(const std::string& section, const std::string& name) const {
        return profile::readString(configFile, section, name, "<absent>");
    }

    std::string dataFolder, configFile, logPath;
    ScriptedResponder prompt;
    LogLib log;
    // Declared after prompt because it is constructed from it. Members are destroyed in reverse
    // order, so conf also goes before the log whose address start() passed to it.
    clsConfIO conf{prompt};
};

TEST_F(ConfIOStoreTest, EveryTableReadsTheFixtureAndRoundTrips) {
    start(
        "[Install]\nConfVersion=1.5\nAppFolder=/opt/qelport/\nAppVersion=1.3.0\nServicePack=SP1\n"
        "Language=1041\nOsName=Debian 12\nOsSp=-\nPcName=shop-pc\nTempPath=/tmp/q\nUpdateCount=2\n"
        "UpdateHistory=1.2;1.3\n"
        "[ComQelPosition]\nTop=120\nLeft=240.5\nWidth=9600\nHeight=7200\n"
        "[ComDisplay]\nDispToolBar=0\nSepBarLeft=3015.5\nFileSepBarTop=\nLowerFileListMode=3\n"
        "[ComOption]\nMaxFileOnePage=200\nViewerCommand=mousepad --new\n"
        "[McnInfo_002]\nMcnName=Lathe 2\nCncType=KR64e\nControlPath=2\n"
        "[McnDisplay_002]\nProgramIconExtension=NCPROG01\nStartupDisplayDevice=1\n");

    clsConfIO_Install install;
    ASSERT_EQ(conf.mGetInstallData(install), 0);
    EXPECT_EQ(install.ConfVersion, "1.5");
    EXPECT_EQ(install.AppFolder, "/opt/qelport");
    // This value is not in the fixture: it is the folder above Setting, where the configuration
    // file was found.
    EXPECT_EQ(install.UserCommonDataFolder, dataFolder);
    EXPECT_EQ(install.Language, 1041);
    EXPECT_EQ(install.UpdateHistory, "1.2;1.3");

    clsConfIO_ComQelPosition pos;
    ASSERT_EQ(conf.mGetComQelPosition(pos), 0);
    EXPECT_EQ(pos.Top, 120.0f);
    EXPECT_EQ(pos.Left, 240.5f);
    EXPECT_EQ(pos.Width, 9600.0f);
    clsConfIO_ComDisplay display;
    ASSERT_EQ(conf.mGetComDisplay(display), 0);
    EXPECT_EQ(display.DispToolBar, 0);
    EXPECT_EQ(display.SepBarLeft, 3015.5f);
    // The key is present with nothing after the equals sign. It reads as zero and the call still
    // succeeds.
    EXPECT_EQ(display.FileSepBarTop, 0.0f);
    EXPECT_EQ(display.LowerFileListMode, 3);
    clsConfIO_ComOption option;
    ASSERT_EQ(conf.mGetComOption(option), 0);
    EXPECT_EQ(option.MaxFileOnePage, 200);
    EXPECT_EQ(option.ViewerCommand, "mousepad --new");

    clsConfIO_Mcn m;
    // The number selects the record and must be set before the call: 2 reads the sections ending
    // in _002.
    m.McnNo = 2;
    ASSERT_EQ(conf.mGetMcnData(m), 0);
    EXPECT_EQ(m.McnInfo.McnName, "Lathe 2");
    EXPECT_EQ(m.McnInfo.ControlPath, 2);
    EXPECT_EQ(m.McnLkComm.NodeName, "192.168.0.2");  // the store's default
    // The fixture has neither McnLkComm_002 nor McnFtpComm_002, so both port numbers are defaults
    // as well. A missing section does not make the read fail.
    EXPECT_EQ(m.McnLkComm.TcpPortNo, 8193);
    EXPECT_EQ(m.McnFtpComm.FtpPortNo, 21);
    EXPECT_EQ(m.McnDisplay.ProgramIconExtension, "NCPROG01");  // full field, no NUL
    EXPECT_EQ(m.McnDisplay.StartupDisplayDevice, 1);

    // Write every table with new values and read them back through a fresh object.
    install.AppVersion = "1.3.1";
    install.TempPath = "/var/tmp/qel";
    install.UpdateCount = 3;
    ASSERT_EQ(conf.mSetInstallData(install), 0);
    // The initializers run Top, Left, Width, Height. The fractions used here are exact in binary,
    // such as 10.25 and 7.5, so the comparisons after the round trip can ask for equality instead
    // of a tolerance.
    clsConfIO_ComQelPosition viewer{10.25f, 20, 640, 480}, confPos{-5, 7.5f, 800, 600};
    ASSERT_EQ(conf.mSetComViewerPosition(viewer), 0);
    ASSERT_EQ(conf.mSetComQelConfPosition(confPos), 0);
    pos.Height = 7200.75f;
    ASSERT_EQ(conf.mSetComQelPosition(pos), 0);
    display.FileSepBarTop = 1880.25f;
    display.UpperFileListSortItem = 4;
    ASSERT_EQ(conf.mSetComDisplay(display), 0);
    // Quotes around only part of the value, with a blank inside and one after them, must come back
    // unchanged. Losing the leading quote would split the path at its blank.
    option.EditorCommand = "\"/opt/my editor/ed\" -n";
    option.FtpTransferType = 1;
    ASSERT_EQ(conf.mSetComOption(option), 0);
    // A character outside ASCII checks that the name survives the file's encoding in both
    // directions.
    m.McnInfo.McnName = "Lathe Ⅱ";
    m.McnLkComm = {1, 1, "127.0.0.1", 8194, 12, 8, "[DATA2]", 1, "ENCODED-ACCESS"};
    // A password of 59 characters is accepted here, while RefusedPasswordIsReportedWithoutItsText
    // shows that 60 are refused. The pair fixes the limit from both sides.
    m.McnFtpComm = {1, "127.0.0.1", "operator", std::string(59, 'p'), "/PROG", 2121};
    m.McnDisplay = {"/home/op/nc", "ABCDEFGH", 2};
    ASSERT_EQ(conf.mSetMcnData(m), 0);

    // Opened while conf is still initialized on the same file. start() is not used, so this object
    // has no log and the profile cache is not cleared first.
    clsConfIO again(prompt);
    ASSERT_EQ(again.mInitialize(), 0);
    clsConfIO_Install install2;
    ASSERT_EQ(again.mGetInstallData(install2), 0);
    EXPECT_EQ(install2.AppVersion, "1.3.1");
    EXPECT_EQ(install2.TempPath, "/var/tmp/qel");
    EXPECT_EQ(install2.UpdateCount, 3);
    // Not changed by the test, but written back with the rest of the record. It was read without
    // its trailing slash, so it is stored that way now.
    EXPECT_EQ(install2.AppFolder, "/opt/qelport");
    clsConfIO_ComQelPosition v2, c2, p2;
    ASSERT_EQ(again.mGetComViewerPosition(v2), 0);
    ASSERT_EQ(again.mGetComQelConfPosition(c2), 0);
    ASSERT_EQ(again.mGetComQelPosition(p2), 0);
    EXPECT_EQ(v2.Top, 10.25f);
    EXPECT_EQ(c2.Left, 7.5f);
    EXPECT_EQ(c2.Top, -5.0f);
    EXPECT_EQ(p2.Height, 7200.75f);
    clsConfIO_ComDisplay d2;
    ASSERT_EQ(again.mGetComDisplay(d2), 0);
    EXPECT_EQ(d2.FileSepBarTop, 1880.25f);
    EXPECT_EQ(d2.UpperFileListSortItem, 4);
    clsConfIO_ComOption o2;
    ASSERT_EQ(again.mGetComOption(o2), 0);
    EXPECT_EQ(o2.EditorCommand, option.EditorCommand);
    EXPECT_EQ(o2.FtpTransferType, 1);
    clsConfIO_Mcn m2;
    m2.McnNo = 2;
    ASSERT_EQ(again.mGetMcnData(m2), 0);
    EXPECT_EQ(m2.McnInfo.McnName, "Lathe Ⅱ");
    EXPECT_EQ(m2.McnLkComm.NodeName, "127.0.0.1");
    EXPECT_EQ(m2.McnLkComm.TcpPortNo, 8194);
    EXPECT_EQ(m2.McnLkComm.DataFolderName, "[DATA2]");
    EXPECT_EQ(m2.McnLkComm.AccessCode, "ENCODED-ACCESS");
    EXPECT_EQ(m2.McnFtpComm.Username, "operator");
    EXPECT_EQ(m2.McnFtpComm.Password, std::string(59, 'p'));
    EXPECT_EQ(m2.McnFtpComm.LoginFolder, "/PROG");
    EXPECT_EQ(m2.McnFtpComm.FtpPortNo, 2121);
    EXPECT_EQ(m2.McnDisplay.StartupPcFolder, "/home/op/nc");
    EXPECT_EQ(m2.McnDisplay.ProgramIconExtension, "ABCDEFGH");
    EXPECT_EQ(m2.McnDisplay.StartupDisplayDevice, 2);
    // TearDown terminates only conf, so this second object has to be ended here.
    again.mTerminate();

    // Positions are stored with a decimal point.
    EXPECT_EQ(key("ComQelPosition", "Height"), "7200.75");
    EXPECT_TRUE(prompt.requests().empty());
}

// One slash is removed, not all of them: a stored value ending in two comes back ending in one,
// and a value without any is left alone.
TEST_F(ConfIOStoreTest, InstallFoldersLoseOneTrailingSlash) {
    struct Case {
        const char* stored;
        const char* read;
    } cases[] = {{"/opt/qelport/", "/opt/qelport"}, {"/opt/qelport//", "/opt/qelport/"}, {"/opt/q", "/opt/q"}};
    start();
    for (const Case& c : cases) {
        // Written straight to the file after mInitialize, so each read must take the current entry
        // and not a value remembered from initialization.
        ASSERT_EQ(profile::writeString(configFile, "Install", "AppFolder", c.stored), 0);
        clsConfIO_Install install;
        ASSERT_EQ(conf.mGetInstallData(install), 0);
        EXPECT_EQ(install.AppFolder, c.read) << c.stored;
    }
}

TEST_F(ConfIOStoreTest, CncTypeRowsComeBackWhole) {
    // 30 + 20 + 12 characters and two separators: 64, the most an entry keeps.
    const std::string disp = "Series 8e-B/C long display nm.";
    const std::string reg = "KX8eBC-registry-key1";
    const std::string type = "TYPECODE-012";
    start(std::string("[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n001=") + disp + "@" + reg + "@" + type + "\n");
    int32_t count = 0;
    ASSERT_EQ(conf.mGetComCncTypeCounts(count), 0);
    EXPECT_EQ(count, 2);
    clsConfIO_CncType row;
    ASSERT_EQ(conf.mGetComCncTypeInfo(1, row), 0);
    EXPECT_EQ(row.DispName, disp);
    EXPECT_EQ(row.RegistName, reg);
    EXPECT_EQ(row.CncType, type);

    // A malformed row is the store's code 7, shown and logged.
    EXPECT_EQ(conf.mGetComCncTypeInfo(5, row), 7);
    ASSERT_EQ(boxes().size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix. The library's own wording after it is left open.
    EXPECT_EQ(boxes()[0].rfind("clsConfIO:mGetComCncTypeInfo\r\nErr=7 QelConfIO:", 0), 0u);
}

TEST_F(ConfIOStoreTest, UpdateConfigRaisesTheVersionStepByStep) {
    // Each case starts from the same eleven rows, so the rows found afterwards show which steps
    // ran. From 1.3 only 013 and 014 are added and 011 and 012 stay absent; 1.2.7 is raised like
    // 1.2. Versions 1.0 and 1.5 return success without a change.
    struct Case {
        const char* version;
        int32_t result;
        const char* finalVersion;
        std::vector<const char*> rowsWritten;  // of 011..014
    } cases[] = {
        {"1.1", 0, "1.5", {"011", "012", "013", "014"}},
        {"1.3", 0, "1.5", {"013", "014"}},
        {"1.2.7", 0, "1.5", {"012", "013", "014"}},
        {"1.0", 0, "1.0", {}},
        {"1.5", 0, "1.5", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string fixture = std::string("[Install]\nConfVersion=") + c.version + "\n" + kRows11;
        start(fixture);
        ASSERT_EQ(conf.mUpdateConfig(), c.result);
        EXPECT_EQ(key("Install", "ConfVersion"), c.finalVersion);
        for (const char* row : {"011", "012", "013", "014"}) {
            // The list holds char pointers, and comparing those directly would compare addresses.
            // Turning one side into a std::string compares the characters.
            bool expected = std::find_if(c.rowsWritten.begin(), c.rowsWritten.end(),
                                         [&](const char* r) { return std::string(r) == row; }) != c.rowsWritten.end();
            EXPECT_EQ(key("CncTypes", row) != "<absent>", expected) << row;
        }
        // Comparing the whole file also proves that neither the version nor Counts was rewritten,
        // which the checks of single keys would not show.
        if (c.rowsWritten.empty()) {
            EXPECT_EQ(readFile(configFile), fixture);
        }
        // start() initializes the same object again in the next round, so this round's
        // initialization is closed first.
        conf.mTerminate();
    }

    // From 1.1: fifteen rows, row 1 renamed with its own key and code.
    start(std::string("[Install]\nConfVersion=1.1\n") + kRows11);
    ASSERT_EQ(conf.mUpdateConfig(), 0);
    int32_t count = 0;
    ASSERT_EQ(conf.mGetComCncTypeCounts(count), 0);
    EXPECT_EQ(count, 15);
    clsConfIO_CncType row;
    ASSERT_EQ(conf.mGetComCncTypeInfo(1, row), 0);
    // The fixture's row 1 is Series 8e-B with KX8eB and 8e. Only the display name changes, and the
    // other two parts stay as they were.
    EXPECT_EQ(row.DispName, "Series 8e-B/C");
    EXPECT_EQ(row.RegistName, "KX8eB");
    EXPECT_EQ(row.CncType, "8e");
    const std::vector<std::vector<std::string>> added = {{"Series 8e-V", "KR8eV", "8eV"},
                                                         {"Series 69e", "KR69e", "69"},
                                                         {"Pavor Motion e", "ZENTO", "QX"},
                                                         {"Series 8e-W", "KR8eW", "8eW"}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(conf.mGetComCncTypeInfo(11 + i, row), 0);
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro's arguments at the commas inside them.
        EXPECT_EQ((std::vector<std::string>{row.DispName, row.RegistName, row.CncType}), added[static_cast<std::size_t>(i)]);
    }
    EXPECT_TRUE(prompt.requests().empty());
}

// An empty version is an error, unlike 1.0, which returns 0 and changes nothing. Only a nonzero
// result is required, and the file must stay identical, so no step may write before the version
// has been read.
TEST_F(ConfIOStoreTest, EmptyVersionFailsAndLeavesTheTableAlone) {
    const std::string fixture = std::string("[Install]\nConfVersion=\n") + kRows11;
    start(fixture);
    EXPECT_NE(conf.mUpdateConfig(), 0);
    EXPECT_EQ(readFile(configFile), fixture);
}

TEST_F(ConfIOStoreTest, EnabledMachinesAndDuplicateNames) {
    start(
        "[Config]\nMaxConfMcn=3\n"
        "[McnLkComm_001]\nEnable=1\n[McnFtpComm_002]\nEnable=1\n"
        "[McnInfo_001]\nMcnName=Mill\n[McnInfo_003]\nMcnName=Lathe\n");
    int32_t count = 0;
    // Starts with four stale entries, so the call has to replace the contents and the length, not
    // just fill in the front.
    std::vector<int32_t> list = {9, 9, 9, 9};
    ASSERT_EQ(conf.mGetEnableMcnList(count, list), 0);
    // One enabled connection is enough: machine 1 has it in McnLkComm and machine 2 in McnFtpComm.
    // Machine 3 has a name but no Enable key, so it is not counted.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 2}));

    int32_t dup = -1;
    std::string name = "stale";
    // The first argument is the machine being named, which is left out of the search. For machine
    // 2 the name is found at 3; for machine 3 the only match is itself, so the result is 0.
    EXPECT_EQ(conf.mCheckDuplicateMcnName(2, "Lathe", dup, name), 0);
    EXPECT_EQ(dup, 3);
    EXPECT_EQ(name, "Lathe");
    EXPECT_EQ(conf.mCheckDuplicateMcnName(3, "Lathe", dup, name), 0);
    EXPECT_EQ(dup, 0);
    // Names are compared with regard to case, so lathe does not collide with Lathe.
    EXPECT_EQ(conf.mCheckDuplicateMcnName(2, "lathe", dup, name), 0);
    EXPECT_EQ(dup, 0);
    EXPECT_EQ(conf.mCheckDuplicateMcnName(0, "Lathe", dup, name), 3);  // the store's code, no box
    EXPECT_TRUE(prompt.requests().empty());

    ASSERT_EQ(profile::writeString(configFile, "McnLkComm_001", "Enable", "0"), 0);
    ASSERT_EQ(profile::writeString(configFile, "McnFtpComm_002", "Enable", "0"), 0);
    ASSERT_EQ(conf.mGetEnableMcnList(count, list), 0);
    EXPECT_EQ(count, 0);
    // With nothing enabled the call still succeeds, and it must empty the list that held 1 and 2.
    EXPECT_TRUE(list.empty());
}

// A read of a machine's data-server password leaves it where it was asked for and nowhere else:
// alone in the caller's text, in the record only where the record was read with it; what the
// store passes it through on its way (its table, the unscrambling, the count of the machines
// enabled) is wiped. The process's own memory scanned for it after each read.
TEST_F(ConfIOStoreTest, AReadLeavesThePasswordOnlyWhereItWasAskedFor) {
    // The last machine the count of the machines enabled reads: nothing read after it covers
    // what that count leaves.
    constexpr int32_t kMcn = 255;
    qel::test::ScanSecret secret;
    qel::test::MemoryScan scan;
    // The expected text has to exist in this process for the comparisons, so its own storage is
    // excluded. Otherwise the count could not start at 0.
    scan.leaveOut(secret);
    // Stored by a process of its own.
    ASSERT_NO_FATAL_FAILURE(qel::test::inChildProcess([&] {
        profile::clearCache();
        ScriptedResponder quiet;
        clsConfIO io(quiet);
        clsConfIO_Mcn m;
        m.McnNo = kMcn;
        // The record is read before it is changed, so the write that follows carries valid values
        // in the fields this test does not set.
        bool ok = io.mInitialize() == 0 && io.mGetMcnData(m) == 0;
        // Its data server alone: the count of the machines enabled reads its table.
        m.McnLkComm.Enable = 0;
        m.McnFtpComm.Enable = 1;
        m.McnFtpComm.Password = secret.text;
        ok = ok && io.mSetMcnData(m) == 0;
        io.mTerminate();
        return ok;
    }));
    // Called without a fixture, so the file stored by the child process is kept.
    start();
    // A copy is recognised by the end of the secret, so one whose beginning has been overwritten
    // still counts.
    const auto copies = [&] { return scan.count(secret.tail()); };
    ASSERT_EQ(copies(), 0);

    std::string alone;
    int32_t rc = -1;
    qel::test::deepDown([&] { rc = conf.mGetMcnFtpPassword(kMcn, alone); });
    ASSERT_EQ(rc, 0);
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print the password in the
    // test's output.
    EXPECT_TRUE(alone == secret.text);
    EXPECT_EQ(copies(), 1);
    // Wiping the caller's text brings the count to 0, which proves that the one copy found was
    // this one.
    wipe(alone);
    EXPECT_EQ(copies(), 0);

    clsConfIO_Mcn m;
    m.McnNo = kMcn;
    qel::test::deepDown([&] { rc = conf.mGetMcnData(m, clsConfIO::McnPassword::LeftOut); });
    ASSERT_EQ(rc, 0);
    // The rest of the data server's record is still read when the password is left out, so an
    // empty password does not mean the machine has no server.
    EXPECT_EQ(m.McnFtpComm.Enable, 1);
    EXPECT_TRUE(m.McnFtpComm.Password.empty());
    EXPECT_EQ(copies(), 0);
    qel::test::deepDown([&] { rc = conf.mGetMcnData(m); });
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(m.McnFtpComm.Password == secret.text);
    EXPECT_EQ(copies(), 1);
    // Read again with it: the record's copy replaces the one it held.
    qel::test::deepDown([&] { rc = conf.mGetMcnData(m); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(copies(), 1);
    // Read again without it: what the record held goes.
    qel::test::deepDown([&] { rc = conf.mGetMcnData(m, clsConfIO::McnPassword::LeftOut); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(copies(), 0);

    int32_t count = 0;
    std::vector<int32_t> list;
    qel::test::deepDown([&] { rc = conf.mGetEnableMcnList(count, list); });
    ASSERT_EQ(rc, 0);
    // Only the last machine was enabled, so a count of 1 shows that the walk reached its table.
    // Without that, finding no copies afterwards would prove nothing.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(copies(), 0);
}

TEST_F(ConfIOStoreTest, RefusedPasswordIsReportedWithoutItsText) {
    start();
    clsConfIO_Mcn m;
    m.McnNo = 2;
    // Fills the record with valid values first, so that the overlong password is the reason for
    // the refusal.
    ASSERT_EQ(conf.mGetMcnData(m), 0);
    // Carries the same marker word as the password, so one search below covers both fields.
    m.McnLkComm.AccessCode = "ACCESS-SECRET-CODE";
    m.McnFtpComm.Password = "SECRET" + std::string(54, 'x');  // 60: more than the store keeps
    int32_t rc = conf.mSetMcnData(m);
    EXPECT_NE(rc, 0);
    // The exact code is left open, but the return value, pConfErrCode() and the number in the box
    // must agree.
    EXPECT_EQ(rc, conf.pConfErrCode());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].rfind("clsConfIO:mSetMcnData(2)\r\nErr=" + std::to_string(rc) + " QelConfIO:", 0), 0u);
    log.CloseLog();
    std::string logged = readFile(logPath);
    // The doubled backslash is meant: the log holds the line break of the box as a backslash and
    // an n, which keeps the entry on one line.
    EXPECT_NE(logged.find("clsConfIO:mSetMcnData(2)\\nErr="), std::string::npos);
    for (const std::string& text : {boxes()[0], logged}) {
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    // Opened again so that TearDown finds the log in the state SetUp left it.
    ASSERT_EQ(log.OpenLog(logPath), 0);
}

// start() is left out on purpose, so conf has neither a store nor a log. The call must return code
// 1 and still show its box, whose complete text is compared here.
TEST_F(ConfIOStoreTest, MembersBeforeInitializeReportCodeOne) {
    clsConfIO_ComOption option;
    EXPECT_EQ(conf.mGetComOption(option), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "clsConfIO:mGetComOption\r\nErr=1 QelConfIO:GetComOptionTable GetComOptionTable:Not Initialized");
}

}  // namespace
}  // namespace qel::foundation
