// clsConfIO against a table of fake exports: what crosses the boundary, and how failures
// are reported.
#include "foundation/confio.h"
#include "foundation/loglib.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"

#include "QelConfIO.h"
#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>

namespace qel::foundation {
namespace {

// What the fake exports return and record.
struct FakeStore {
    std::map<std::string, int32_t> results;  // export name -> result (0 when absent)
    // Kept apart from results: this is the code GetErrInfo hands out, so a call can fail while the
    // last error code still reads 0.
    int32_t errCode = 0;
    std::string errMessage;
    // Export names in the order of their calls, added by result(). GetErrInfo does not go through
    // it and leaves no entry.
    std::vector<std::string> calls;
    McnInfoTable info{};
    McnLkCommTable lk{};
    McnFtpCommTable ftp{};
    McnDisplayTable display{};
    ComPositionTable position{};
    int32_t enableCount = 0;
    std::vector<int32_t> enableList;
    uint32_t dupNo = 0;
};
// The fake exports become plain function pointers, which cannot capture anything, so they reach
// the current test's store through this pointer. SetUp sets it and TearDown clears it; the exports
// may be called only in between.
FakeStore* g = nullptr;

// Notes the call and gives the result planned for that name. A name without an entry succeeds with
// 0, so a test lists only the calls that are to fail.
int32_t result(const char* name) {
    g->calls.push_back(name);
    auto it = g->results.find(name);
    return it == g->results.end() ? 0 : it->second;
}

// Stands in for the shared library: exports are found by name and handed out as untyped pointers.
// Their parameter lists must therefore match what clsConfIO casts them to, since the compiler
// cannot check it.
class FakeSource : public ConfIOExportSource {
public:
    FakeSource() {
        // The plus sign turns the lambda into a function pointer, which the cast needs. The other
        // exports are made in the same way.
        exports["GetErrInfo"] = reinterpret_cast<void*>(+[](int32_t* code, char* buf, int32_t len) {
            if (code) *code = g->errCode;
            std::string m = "QelConfIO:" + g->errMessage;
            // One byte is held back for the NUL: with a len of 16, at most 15 bytes of the message
            // are copied and the rest is cut.
            std::size_t n = std::min<std::size_t>(m.size(), static_cast<std::size_t>(len - 1));
            std::memcpy(buf, m.data(), n);
            buf[n] = '\0';
        });
        exports["Initialize"] = reinterpret_cast<void*>(+[]() { return result("Initialize"); });
        exports["GetInstallTable"] = reinterpret_cast<void*>(+[](InstallTable*) { return result("GetInstallTable"); });
        // The table is stored before the result is looked up, so even a write that is to fail
        // leaves its data for the test to see. The machine number is ignored, and there is one
        // table of each sort for all machines.
        exports["SetMcnInfoTable"] = reinterpret_cast<void*>(+[](int32_t, McnInfoTable* p) {
            g->info = *p;
            return result("SetMcnInfoTable");
        });
        exports["SetMcnLkCommTable"] = reinterpret_cast<void*>(+[](int32_t, McnLkCommTable* p) {
            g->lk = *p;
            return result("SetMcnLkCommTable");
        });
        exports["SetMcnFtpCommTable"] = reinterpret_cast<void*>(+[](int32_t, McnFtpCommTable* p) {
            g->ftp = *p;
            return result("SetMcnFtpCommTable");
        });
        exports["SetMcnDisplayTable"] = reinterpret_cast<void*>(+[](int32_t, McnDisplayTable* p) {
            g->display = *p;
            return result("SetMcnDisplayTable");
        });
        // The stored table is handed out even if the result then says failure, so the caller has
        // to go by the return value and not by the data.
        exports["GetMcnInfoTable"] = reinterpret_cast<void*>(+[](int32_t, McnInfoTable* p) {
            *p = g->info;
            return result("GetMcnInfoTable");
        });
        exports["GetMcnLkCommTable"] = reinterpret_cast<void*>(+[](int32_t, McnLkCommTable* p) {
            *p = g->lk;
            return result("GetMcnLkCommTable");
        });
        exports["GetMcnFtpCommTable"] = reinterpret_cast<void*>(+[](int32_t, McnFtpCommTable* p) {
            *p = g->ftp;
            return result("GetMcnFtpCommTable");
        });
        exports["GetMcnDisplayTable"] = reinterpret_cast<void*>(+[](int32_t, McnDisplayTable* p) {
            *p = g->display;
            return result("GetMcnDisplayTable");
        });
        exports["SetComQelPositionTable"] = reinterpret_cast<void*>(+[](ComPositionTable* p) {
            g->position = *p;
            return result("SetComQelPositionTable");
        });
        exports["GetComQelPositionTable"] = reinterpret_cast<void*>(+[](ComPositionTable* p) {
            *p = g->position;
            return result("GetComQelPositionTable");
        });
        exports["GetConfigTable"] = reinterpret_cast<void*>(+[](ConfigTable* p) {
            p->MaxConfMcn = 255;
            return result("GetConfigTable");
        });
        exports["GetEnableMcnNum"] = reinterpret_cast<void*>(+[](int32_t* n) {
            *n = g->enableCount;
            return result("GetEnableMcnNum");
        });
        // The count works both ways: it brings in the room in the list and takes out the number
        // written. With room for one and two machines stored, one is copied and the count becomes
        // 1.
        exports["GetEnableMcnNumList"] = reinterpret_cast<void*>(+[](int32_t* list, uint32_t* count) {
            uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(g->enableList.size()));
            std::copy(g->enableList.begin(), g->enableList.begin() + n, list);
            *count = n;
            return result("GetEnableMcnNumList");
        });
        // 255 is written even when the call is to fail, so a test can tell whether clsConfIO
        // passes on a number from a failed call.
        exports["GetMaxMcnNum"] = reinterpret_cast<void*>(+[](int32_t* n) {
            *n = 255;
            return result("GetMaxMcnNum");
        });
        exports["CheckDuplicateMcnName"] = reinterpret_cast<void*>(
            +[](uint32_t, uint32_t, const char*, uint32_t* dup, char* name) {
                *dup = g->dupNo;
                // The name is filled only when there is a duplicate; otherwise it is an empty text
                // and the number is 0.
                std::strcpy(name, g->dupNo ? "Lathe 4" : "");
                return result("CheckDuplicateMcnName");
            });
    }
    // Null means that the library has no such export, which is a different case from a library
    // that cannot be loaded.
    void* lookup(const char* name) override {
        auto it = exports.find(name);
        return it == exports.end() ? nullptr : it->second;
    }
    // Open to the tests, so that one can erase an export to make it missing.
    std::map<std::string, void*> exports;
};

class ConfIOFakeTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        g = &store;
        logPath = work() + "/QelMain.txt";
        ASSERT_EQ(log.OpenLog(logPath), 0);
        // The log is already open when clsConfIO gets its address, so every failure in a test can
        // be written.
        conf.pSetLog(&log);
    }
    void TearDown() override {
        log.CloseLog();
        g = nullptr;
        QelEnvTest::TearDown();
    }
    // Makes the named export fail with code and the store's message.
    void fail(const char* name, int32_t code, const std::string& message) {
        // Earlier entries stay, so an export named in a former call goes on failing until results
        // is cleared. The code and message are shared and always belong to the latest call.
        store.results[name] = code;
        store.errCode = code;
        store.errMessage = message;
    }
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        return out;
    }

    FakeStore store;
    FakeSource source;
    ScriptedResponder prompt;
    LogLib log;
    std::string logPath;
    // Declared last because it is built from the prompt and the source, and members are
    // constructed in the order of their declaration.
    clsConfIO conf{prompt, &source};
};

// Both secret fields contain the word SECRET, so one search finds either of them in a box or in
// the log. The icon extension is exactly eight bytes long and leaves no room for a NUL.
clsConfIO_Mcn sampleMachine() {
    clsConfIO_Mcn m;
    m.McnNo = 3;
    m.McnInfo = {"Lathe 3", "KR64e", 2};
    m.McnLkComm.NodeName = "192.168.0.3";
    m.McnLkComm.AccessCode = "AC0DE-SECRET";
    m.McnFtpComm.Username = "operator";
    m.McnFtpComm.Password = "Pw-SECRET-42";
    m.McnDisplay.ProgramIconExtension = "NCPROG01";
    return m;
}

TEST_F(ConfIOFakeTest, TextFieldsAreCutAtTheWidthOnACharacterBoundary) {
    // A text shorter than the field is followed by a NUL and then blanks: Lathe 3 takes 7 bytes,
    // the NUL one and the blanks 56, together 64. A text of 64 bytes or more fills the field and
    // has no NUL. Cutting the three-byte characters at 64 would leave one byte of the 22nd, so
    // that character is dropped whole.
    struct Case {
        std::string name;
        std::string bytes;  // the 64 bytes the store receives
    } cases[] = {
        {std::string(70, 'M'), std::string(64, 'M')},  // cut, no NUL
        {std::string(64, 'M'), std::string(64, 'M')},  // full, no NUL
        {"Lathe 3", std::string("Lathe 3") + '\0' + std::string(56, ' ')},
        // 21 three-byte characters (63 bytes) and one more: the cut keeps 63 and a NUL.
        {[] { std::string s; for (int i = 0; i < 22; ++i) s += "旋"; return s; }(),
         [] { std::string s; for (int i = 0; i < 21; ++i) s += "旋"; return s + '\0'; }()},
        {"", std::string(1, '\0') + std::string(63, ' ')},
    };
    for (const Case& c : cases) {
        clsConfIO_Mcn m = sampleMachine();
        m.McnInfo.McnName = c.name;
        ASSERT_EQ(conf.mSetMcnData(m), 0);
        // The length is given because a full field has no NUL, and reading it as a C string would
        // run past its end.
        EXPECT_EQ(std::string(store.info.McnName, sizeof store.info.McnName), c.bytes) << c.name;
    }
    // Numbers go unchanged; a full-width field keeps all its bytes.
    EXPECT_EQ(store.info.ControlPath, 2);
    EXPECT_EQ(std::string(store.display.ProgramIconExtension, 8), "NCPROG01");
    EXPECT_EQ(std::string(store.info.CncType, 6), std::string("KR64e") + '\0');
}

TEST_F(ConfIOFakeTest, FullFieldWithoutNulReadsWhole) {
    // Eight bytes without a NUL fill the field, so a reader looking for the NUL would run on into
    // whatever follows. The number is checked as well, to show that it is not mixed up with the
    // text.
    std::memcpy(store.display.ProgramIconExtension, "ABCDEFGH", 8);
    store.display.StartupDisplayDevice = 2;
    std::memset(store.info.McnName, 'N', sizeof store.info.McnName);
    clsConfIO_Mcn m;
    m.McnNo = 1;
    ASSERT_EQ(conf.mGetMcnData(m), 0);
    EXPECT_EQ(m.McnDisplay.ProgramIconExtension, "ABCDEFGH");
    EXPECT_EQ(m.McnDisplay.StartupDisplayDevice, 2);
    EXPECT_EQ(m.McnInfo.McnName, std::string(64, 'N'));
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(ConfIOFakeTest, LibraryFailureShowsAndLogsTheStoresText) {
    fail("GetInstallTable", 6, "GetInstallTable InstallTable_IO ReadString\nCDataIO::x");
    clsConfIO_Install install;
    EXPECT_EQ(conf.mGetInstallData(install), 6);
    // The text is made of the member's name, a line break, and the code and message fetched
    // through GetErrInfo.
    const std::string text = "clsConfIO:mGetInstallData\r\nErr=6 QelConfIO:GetInstallTable InstallTable_IO ReadString\nCDataIO::x";
    EXPECT_EQ(boxes(), std::vector<std::string>{text});
    EXPECT_EQ(prompt.requests()[0].flags, kPromptOk);
    EXPECT_EQ(conf.pConfErrCode(), 6);
    // In the log, both the CR LF after the member and the single LF inside the message become a
    // backslash and n, so the entry stays on one line.
    EXPECT_EQ(test::logTexts(logPath),
              std::vector<std::string>{"clsConfIO:mGetInstallData\\nErr=6 QelConfIO:GetInstallTable InstallTable_IO ReadString\\nCDataIO::x"});
}

TEST_F(ConfIOFakeTest, FailedCallWhoseLastCodeReadsZeroIsStillAFailure) {
    // The call fails, but the store's last code says 0.
    store.results["GetInstallTable"] = 7;
    // The machine's first table is read successfully and the second fails, so mGetMcnData returns
    // the code of the second.
    store.results["GetMcnLkCommTable"] = 4;
    store.results["GetMaxMcnNum"] = 2;
    store.errCode = 0;
    clsConfIO_Install install;
    EXPECT_EQ(conf.mGetInstallData(install), 7);
    clsConfIO_Mcn m;
    m.McnNo = 1;
    EXPECT_EQ(conf.mGetMcnData(m), 4);
    int32_t max = 0;
    EXPECT_EQ(conf.mGetMcnNum(max), 2);
    // The export wrote 255, but a failed call must leave the caller's number alone.
    EXPECT_EQ(max, 0);
    // One box each for the install data and the machine data; mGetMcnNum reports through its
    // return value only.
    EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(ConfIOFakeTest, MissingExportIsARunTimeErrorWith999) {
    clsConfIO_ComOption option;
    // GetComOptionTable is not among the fake exports. The member catches the error itself and
    // returns 999, which marks a run-time error as against a code from the library.
    EXPECT_EQ(conf.mGetComOption(option), 999);
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "clsConfIO:mGetComOption\r\nCan't find DLL entry point GetComOptionTable in libQelConfIO.so"});
    // No library call has failed yet, so the kept library code is still 0 although the member
    // returned 999.
    EXPECT_EQ(conf.pConfErrCode(), 0);
    EXPECT_EQ(test::logTexts(logPath).size(), 1u);

    // A later run-time error shows the last library text again, as long as it is kept.
    fail("GetInstallTable", 6, "GetInstallTable failed");
    clsConfIO_Install install;
    EXPECT_EQ(conf.mGetInstallData(install), 6);
    prompt.clear();
    EXPECT_EQ(conf.mGetComOption(option), 999);
    // The first box tells of the missing export and the second repeats the kept library text,
    // although that came from another member.
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1], "clsConfIO:mGetComOption\r\nErr=6 QelConfIO:GetInstallTable failed");
}

TEST_F(ConfIOFakeTest, FailingMachineWriteShowsNoSecret) {
    fail("SetMcnFtpCommTable", 3, "SetMcnFtpCommTable McnFtpComm_IO CEzCrypt too long");
    clsConfIO_Mcn m = sampleMachine();
    EXPECT_EQ(conf.mSetMcnData(m), 3);
    // The tables before the failing one were written.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"SetMcnInfoTable", "SetMcnLkCommTable", "SetMcnFtpCommTable"}));
    ASSERT_EQ(boxes().size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this checks how the text
    // begins.
    EXPECT_EQ(boxes()[0].rfind("clsConfIO:mSetMcnData(3)\r\nErr=3 ", 0), 0u);

    // A run-time error in the same member tells no more.
    source.exports.erase("SetMcnDisplayTable");
    // With the planned failure gone, the first three writes succeed and the run gets as far as the
    // erased fourth export.
    store.results.clear();
    EXPECT_EQ(conf.mSetMcnData(m), 999);

    // The file is read with the log closed, and the log is opened again at the end for TearDown.
    log.CloseLog();
    std::string logged = qel::test::readFile(logPath);
    for (const std::string& shown : boxes()) {
        EXPECT_EQ(shown.find("SECRET"), std::string::npos) << shown;
    }
    EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
    // Makes sure that the failures were logged at all; an empty log would also contain no secret.
    EXPECT_NE(logged.find("mSetMcnData(3)"), std::string::npos);
    ASSERT_EQ(log.OpenLog(logPath), 0);
}

TEST_F(ConfIOFakeTest, NoEnabledMachineEmptiesTheList) {
    store.enableCount = 2;
    store.enableList = {1, 4};
    int32_t count = -1;
    std::vector<int32_t> list;
    ASSERT_EQ(conf.mGetEnableMcnList(count, list), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 4}));

    // The list still holds 1 and 4 from the first call, so an empty list afterwards shows that old
    // entries are cleared when no machine is enabled.
    store.enableCount = 0;
    store.enableList.clear();
    ASSERT_EQ(conf.mGetEnableMcnList(count, list), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(ConfIOFakeTest, DuplicateCheckAndMachineCountReportNothing) {
    store.dupNo = 4;
    int32_t dup = 0;
    std::string name;
    EXPECT_EQ(conf.mCheckDuplicateMcnName(2, "Lathe 4", dup, name), 0);
    EXPECT_EQ(dup, 4);
    EXPECT_EQ(name, "Lathe 4");

    fail("CheckDuplicateMcnName", 3, "CheckDuplicateMcnName TargetMcnNo < 1");
    // The failure comes back as a return value and no box is shown, so it is up to the caller to
    // tell the user.
    EXPECT_EQ(conf.mCheckDuplicateMcnName(0, "x", dup, name), 3);
    fail("GetMaxMcnNum", 1, "GetMaxMcnNum GetMaxMcnNum:Not Initialized");
    int32_t max = 0;
    EXPECT_EQ(conf.mGetMcnNum(max), 1);
    // The code and message are still fetched from the library, and the caller can ask for them
    // after the call.
    EXPECT_EQ(conf.pConfErrCode(), 1);
    EXPECT_EQ(conf.pConfErrMsg(), "QelConfIO:GetMaxMcnNum GetMaxMcnNum:Not Initialized");
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(ConfIOFakeTest, InitializeFetchesTheErrorWithoutABox) {
    EXPECT_EQ(conf.mInitialize(), 0);
    fail("Initialize", 2, "Initialize GetCommonDataFolder:SHGetFolderPath=-1");
    // A library failure here is returned as a code, with its text kept for pConfErrMsg, and no box
    // is shown.
    EXPECT_EQ(conf.mInitialize(), 2);
    EXPECT_EQ(conf.pConfErrMsg(), "QelConfIO:Initialize GetCommonDataFolder:SHGetFolderPath=-1");
    EXPECT_TRUE(prompt.requests().empty());
}

// A source whose library cannot be loaded.
class MissingLibrary : public ConfIOExportSource {
public:
    // Throws where a missing export would give null, so the member under test has to cope with an
    // exception from the lookup itself.
    void* lookup(const char*) override { throw RtError(kErrFileNotFound, "File not found: libQelConfIO.so"); }
};

TEST_F(ConfIOFakeTest, MissingLibraryIsARunTimeErrorNeverACrash) {
    MissingLibrary missing;
    // This object is given no log, so its members have to manage without one.
    clsConfIO none(prompt, &missing);
    // The members differ here: mInitialize lets the error through to its caller, mGetInstallData
    // turns it into a box and 999, and mTerminate lets nothing out. Code that calls mInitialize
    // must be ready to catch.
    EXPECT_THROW(none.mInitialize(), RtError);
    clsConfIO_Install install;
    EXPECT_EQ(none.mGetInstallData(install), 999);
    EXPECT_EQ(boxes(), std::vector<std::string>{"clsConfIO:mGetInstallData\r\nFile not found: libQelConfIO.so"});
    EXPECT_NO_THROW(none.mTerminate());
}

// ---- positions and versions ---------------------------------------------------------

TEST(ConfIOText, PositionTextsRoundTrip) {
    // The list mixes whole numbers, negative ones, large ones and fractions such as 0.1 that
    // binary cannot hold exactly.
    for (float v : {0.0f, 1234.5f, -15.0f, 0.1f, 7680.0f, 1e7f, 123456789.0f, -0.03125f, 99999.99f}) {
        std::string t = clsConfIO::positionText(v);
        EXPECT_LE(t.size(), 11u) << t;
        EXPECT_EQ(t.find(','), std::string::npos) << t;
        // Compared without a tolerance: the text must have enough digits to give back the very
        // same float, within 11 characters.
        EXPECT_EQ(clsConfIO::positionValue(t), v) << t;
    }
    // Only the length is checked. Eight significant digits with sign, point and exponent, as in
    // -1.1754944e-38, take 14 characters, so this value cannot fit in 11 without losing digits.
    EXPECT_LE(clsConfIO::positionText(-1.17549435e-38f).size(), 11u);
    EXPECT_EQ(clsConfIO::positionValue(""), 0.0f);
    EXPECT_EQ(clsConfIO::positionValue(" 12 "), 12.0f);
    EXPECT_EQ(clsConfIO::positionValue("+3.5"), 3.5f);
    // The comma is refused and not taken as the end of the number, which would give 12.
    EXPECT_THROW(clsConfIO::positionValue("12,5"), RtError);
    // Texts that are no number, those the number reader takes for one included.
    for (const char* t : {"abc", "nan", "NaN", "-nan", "inf", "-Infinity"}) {
        // A plain try is used because the error number has to be checked as well as the type.
        // Without an exception the next statement is reached and records the failure.
        try {
            clsConfIO::positionValue(t);
            ADD_FAILURE() << t << " read as a number";
        } catch (const RtError& e) {
            EXPECT_EQ(e.number, kErrTypeMismatch) << t;
        }
    }
}

// A comma-decimal locale for the C library, compiled into a private folder (skipped where
// the locale sources are not installed).
bool useCommaLocale(const std::string& folder) {
    std::string target = folder + "/de_DE.UTF-8";
    pid_t pid = qel::test::spawn({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", target});
    if (qel::test::waitExit(pid) > 1) return false;  // 1 means warnings only
    ::setenv("LOCPATH", folder.c_str(), 1);
    // The C library looks for locales in LOCPATH, so that is set first. Null means that the locale
    // could not be loaded, and the test is then skipped.
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST_F(ConfIOFakeTest, PositionsAreStoredWithAPointWhateverTheLocale) {
    if (!qel::test::fileExists("/usr/bin/localedef") || !useCommaLocale(work()))
        GTEST_SKIP() << "no comma-decimal locale can be made here";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Proves that the comma is really in force. Otherwise the checks below would pass without
    // showing anything about the locale.
    ASSERT_STREQ(probe, "1,5");

    clsConfIO_ComQelPosition pos{1234.5f, -20.25f, 7680.0f, 0.1f};
    ASSERT_EQ(conf.mSetComQelPosition(pos), 0);
    // Both directions are covered: the stored text must have a point, and reading it back under
    // the same locale must give the same floats.
    EXPECT_EQ(std::string(store.position.Top), "1234.5");
    EXPECT_EQ(std::string(store.position.Left), "-20.25");
    clsConfIO_ComQelPosition back;
    ASSERT_EQ(conf.mGetComQelPosition(back), 0);
    EXPECT_EQ(back.Top, pos.Top);
    EXPECT_EQ(back.Left, pos.Left);
    EXPECT_EQ(back.Width, pos.Width);
    EXPECT_EQ(back.Height, pos.Height);
    // The locale belongs to the whole process, so later tests would go on printing commas without
    // this.
    std::setlocale(LC_ALL, "C");
}

TEST_F(ConfIOFakeTest, PositionThatIsNoNumberFailsTheMember) {
    // The first text is a good number and the second is not, so the member fails halfway through
    // the four fields.
    std::strcpy(store.position.Top, "12");
    std::strcpy(store.position.Left, "wide");
    clsConfIO_ComQelPosition pos{1, 2, 3, 4};
    EXPECT_EQ(conf.mGetComQelPosition(pos), 999);
    EXPECT_EQ(boxes(), std::vector<std::string>{"clsConfIO:mGetComQelPosition\r\nType mismatch"});
    // Still 1 and not 12: the results reach the caller only when all four texts could be read.
    EXPECT_EQ(pos.Top, 1.0f);  // nothing copied

    // Empty texts read as 0.
    std::memset(&store.position, 0, sizeof store.position);
    ASSERT_EQ(conf.mGetComQelPosition(pos), 0);
    EXPECT_EQ(pos.Top, 0.0f);
    EXPECT_EQ(pos.Height, 0.0f);
}

TEST_F(ConfIOFakeTest, VersionValues) {
    // A version becomes first part times 1000000, plus second times 1000, plus third, and missing
    // parts count as 0: 2.0.3 gives 2000003 and 1.4 gives 1004000. An empty text or four parts
    // just return false, while a part that is no number shows a box. So does 3000.0, whose
    // 3000000000 is more than an int32_t can hold.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
        bool reported;
    } cases[] = {
        {"1.1", true, 1001000, false},   {"1.4", true, 1004000, false},
        {"2.0.3", true, 2000003, false}, {"1", true, 1000000, false},
        {"1.2.7", true, 1002007, false}, {"", false, 0, false},
        {"1.2.3.4", false, 0, false},    {"1.x", false, 0, true},
        {"1.", false, 0, true},          {"3000.0", false, 0, true},
    };
    for (const Case& c : cases) {
        prompt.clear();
        // Set to -1 so that the 0 expected after a failure must have been written by the call.
        int32_t value = -1;
        EXPECT_EQ(conf.CalcVersionValue(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(prompt.requests().size(), c.reported ? 1u : 0u) << c.text;
    }
    prompt.clear();
    int32_t value;
    conf.CalcVersionValue("1.x", value);
    EXPECT_EQ(boxes(), std::vector<std::string>{"clsConfIO:CalcVersionValue(1.x)\r\nType mismatch"});
}

}  // namespace
}  // namespace qel::foundation
