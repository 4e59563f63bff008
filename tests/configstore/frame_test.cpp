// The library frame: initialisation, the not-initialised state, the last error, the folder
// and version exports.
#include "conftest.h"

#include <functional>
#include <vector>

using namespace conftest;
using qel::test::QelEnvTest;

namespace {

// One export under test. The name must be the export's exact spelling, because the expected error
// text is built from it.
struct NamedCall {
    const char* name;
    std::function<int32_t()> call;
};

// Every export that needs Initialize, called with valid arguments.
std::vector<NamedCall> exportsNeedingInit() {
    // Static, because the lambdas run after this function has returned; static locals also need no
    // capture. The calls share these buffers, so the tests look at the status and not at the
    // contents.
    static McnInfoTable mi;
    static McnLkCommTable lk;
    static McnFtpCommTable ftp;
    static McnDisplayTable md;
    static ConfigTable conf;
    static InstallTable inst;
    static ComDisplayTable cd;
    static ComPositionTable pos;
    static ComOptionTable opt;
    static char text[1024];
    static char a[65], b[65], c[65];
    static int32_t n;
    static uint32_t un;
    static int32_t list[4];
    conf.MaxConfMcn = 5;
    // The list is kept by hand, so an export is covered only once it has an entry. The result of
    // GetLanguage is ignored and the last code read in its place. GetEnableMcnNumList takes the
    // capacity through un, which is set to 4, the size of list, on each call, since
    // CheckDuplicateMcnName is handed the same variable.
    return {
        {"GetMcnInfoTable", [] { return GetMcnInfoTable(1, &mi); }},
        {"SetMcnInfoTable", [] { return SetMcnInfoTable(1, &mi); }},
        {"GetMcnLkCommTable", [] { return GetMcnLkCommTable(1, &lk); }},
        {"SetMcnLkCommTable", [] { return SetMcnLkCommTable(1, &lk); }},
        {"GetMcnFtpCommTable", [] { return GetMcnFtpCommTable(1, &ftp); }},
        {"SetMcnFtpCommTable", [] { return SetMcnFtpCommTable(1, &ftp); }},
        {"GetMcnDisplayTable", [] { return GetMcnDisplayTable(1, &md); }},
        {"SetMcnDisplayTable", [] { return SetMcnDisplayTable(1, &md); }},
        {"GetConfigTable", [] { return GetConfigTable(&conf); }},
        {"SetConfigTable", [] { return SetConfigTable(&conf); }},
        {"GetInstallTable", [] { return GetInstallTable(&inst); }},
        {"SetInstallTable", [] { return SetInstallTable(&inst); }},
        {"GetComDisplayTable", [] { return GetComDisplayTable(&cd); }},
        {"SetComDisplayTable", [] { return SetComDisplayTable(&cd); }},
        {"GetComQelPositionTable", [] { return GetComQelPositionTable(&pos); }},
        {"SetComQelPositionTable", [] { return SetComQelPositionTable(&pos); }},
        {"GetComViewerPositionTable", [] { return GetComViewerPositionTable(&pos); }},
        {"SetComViewerPositionTable", [] { return SetComViewerPositionTable(&pos); }},
        {"GetComQelConfPositionTable", [] { return GetComQelConfPositionTable(&pos); }},
        {"SetComQelConfPositionTable", [] { return SetComQelConfPositionTable(&pos); }},
        {"GetComOptionTable", [] { return GetComOptionTable(&opt); }},
        {"SetComOptionTable", [] { return SetComOptionTable(&opt); }},
        {"GetConfVersion", [] { return GetConfVersion(text); }},
        {"SetConfVersion", [] { return SetConfVersion("1.0"); }},
        {"GetCncTypeCounts", [] { return GetCncTypeCounts(&n); }},
        {"SetCncTypeCounts", [] { return SetCncTypeCounts(1); }},
        {"GetCncTypeInfo", [] { return GetCncTypeInfo(1, a, b, c); }},
        {"SetCncTypeInfo", [] { return SetCncTypeInfo(1, "A", "B", "C"); }},
        {"CheckDuplicateMcnName", [] { return CheckDuplicateMcnName(1, 2, "x", &un, text); }},
        {"GetConfDBPath", [] { return GetConfDBPath(text, sizeof text); }},
        {"GetLanguage", [] { GetLanguage(); return lastCode(); }},
        {"CreateInstallerInfo", [] { return CreateInstallerInfo(); }},
        {"GetMaxMcnNum", [] { return GetMaxMcnNum(&n); }},
        {"GetEnableMcnNum", [] { return GetEnableMcnNum(&n); }},
        {"GetEnableMcnNumList", [] { un = 4; return GetEnableMcnNumList(list, &un); }},
    };
}

}  // namespace

// Uses the plain environment fixture, since ConfStoreTest would already have initialised the
// library. The state is process-wide, so this also relies on earlier tests in the same process
// having called Terminate.
TEST_F(QelEnvTest, EveryExportNeedingInitializeFailsBeforeIt) {
    for (const NamedCall& c : exportsNeedingInit()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(lastCode(), 1);
        // The name appears twice: GetConfigTable gives "QelConfIO:GetConfigTable
        // GetConfigTable:Not Initialized".
        EXPECT_EQ(lastMessage(),
                  std::string("QelConfIO:") + c.name + " " + c.name + ":Not Initialized");
    }
}

// The order of the checks is part of the contract: a null record gives 3 even before
// initialisation, while the exports in the second group give 1 for a null pointer in that state.
TEST_F(QelEnvTest, TableExportsCheckTheRecordBeforeInitialisation) {
    EXPECT_EQ(GetMcnInfoTable(1, nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetMcnInfoTable pConf is NULL");
    EXPECT_EQ(GetComDisplayTable(nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetComDisplayTable pConf is NULL");
    // These check initialisation first.
    EXPECT_EQ(GetMaxMcnNum(nullptr), 1);
    EXPECT_EQ(GetConfDBPath(nullptr, 10), 1);
}

TEST_F(QelEnvTest, InitializeTwiceAndAgainAfterTerminate) {
    EXPECT_EQ(Initialize(), 0);
    // A second call is accepted and not counted: the single Terminate below is enough to undo
    // both.
    EXPECT_EQ(Initialize(), 0);
    ConfigTable conf{};
    EXPECT_EQ(GetConfigTable(&conf), 0);
    // No file exists, so this is the registry's default.
    EXPECT_EQ(conf.MaxConfMcn, 255);

    Terminate();
    EXPECT_EQ(GetConfigTable(&conf), 1);
    Terminate();  // any state
    EXPECT_EQ(Initialize(), 0);
    EXPECT_EQ(GetConfigTable(&conf), 0);
    McnInfoTable mi{};
    EXPECT_EQ(GetMcnInfoTable(9, &mi), 0);
    // Built from the default McnName_%03d with machine number 9.
    EXPECT_STREQ(mi.McnName, "McnName_009");
    Terminate();
}

TEST_F(QelEnvTest, InitializeCreatesNeitherFolderNorFile) {
    ASSERT_EQ(Initialize(), 0);
    McnInfoTable mi{};
    EXPECT_EQ(GetMcnInfoTable(1, &mi), 0);
    // Testing the topmost folder covers the Setting folder and the file beneath it too.
    EXPECT_FALSE(qel::test::fileExists(appData() + "/Varda"));
    Terminate();
}

TEST_F(ConfStoreTest, GetErrInfoAfterSuccessAndWithShortBuffer) {
    ConfigTable conf{};
    ASSERT_EQ(GetConfigTable(&conf), 0);
    int32_t code = -1;
    char buf[64];
    // The x fill makes any byte that GetErrInfo leaves alone visible.
    std::memset(buf, 'x', sizeof buf);
    GetErrInfo(&code, buf, sizeof buf);
    EXPECT_EQ(code, 0);
    // After a success only the library prefix remains, with no text behind it.
    EXPECT_STREQ(buf, "QelConfIO:");

    EXPECT_EQ(SetCncTypeCounts(10000), 3);
    std::memset(buf, 'x', sizeof buf);
    // A size of 10 leaves room for nine characters and the NUL: QelConfIO is kept, the colon is
    // cut, and byte 10 stays x.
    GetErrInfo(&code, buf, 10);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(std::string(buf), std::string("QelConfIO:SetCncTypeCounts").substr(0, 9));
    EXPECT_EQ(buf[9], '\0');
    EXPECT_EQ(buf[10], 'x');

    // Either pointer may be null, and reading the error does not change it.
    GetErrInfo(nullptr, nullptr, 0);
    GetErrInfo(&code, nullptr, 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:SetCncTypeCounts Counts is invalid data 10000");
}

TEST_F(ConfStoreTest, FolderExports) {
    char path[QELCONF_PATH_SIZE];
    EXPECT_EQ(GetCommonDataFolder(path), 0);
    EXPECT_EQ(std::string(path), dataFolder());

    EXPECT_EQ(GetCommonDataFolder(nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetCommonDataFolder path is NULL");

    char small[5];
    // Five bytes hold four characters and the NUL; a path cut to fit still returns 0.
    EXPECT_EQ(GetCommonDataFolder2(small, sizeof small), 0);
    EXPECT_EQ(std::string(small), dataFolder().substr(0, 4));
    EXPECT_EQ(GetCommonDataFolder2(nullptr, 5), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetCommonAppDataFolder path is NULL");

    EXPECT_EQ(GetConfDBPath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), confFile());
    EXPECT_EQ(GetConfDBPath(nullptr, 5), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetConfDBPath szConfDBPath = NULL");
}

TEST_F(QelEnvTest, GetDllVersionNeedsNoInitialisation) {
    // Starting at -1 proves that the two parts that are 0 are really written.
    int32_t v[4] = {-1, -1, -1, -1};
    EXPECT_EQ(GetDllVersion(&v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(GetDllVersion(&v[0], &v[1], nullptr, &v[3]), 3);
    // The message counts the pointers from one, so the null third argument is pv3.
    EXPECT_EQ(lastMessage(), "QelConfIO:GetDllVersion pv3 is NULL");
}

TEST_F(ConfStoreTest, FileIsCreatedByTheFirstWriteWithOwnerOnlyMode) {
    EXPECT_FALSE(qel::test::fileExists(confFile()));
    ConfigTable conf{12};
    ASSERT_EQ(SetConfigTable(&conf), 0) << lastMessage();
    EXPECT_EQ(qel::test::fileMode(confFile()), 0600u);
    // Only the section and key that were written appear; defaults are not copied into the file.
    EXPECT_EQ(confText(), "[Config]\nMaxConfMcn=12\n");
}
