/*
 * Builds collections of CNC data kinds for a family and a number of paths and checks what can be
 * read back from them. The order of calls is fixed in one helper: construct with a prompt and a
 * text function, initialize with machine number and log, then set path count and family. That last
 * step fills a list of kinds and a list of file entries, which the lookups by index, by name and
 * by type and path then read. Unknown names give empty results silently, a bad index goes to the
 * prompt and the log, and a bad path count goes to the log alone.
 */
#include "foundation/cncdatacol.h"
#include "foundation/loglib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace qel::foundation {
namespace {

class CncDataColTest : public qel::test::QelEnvTest {
protected:
    // The log file lies in the work folder of the base fixture, so the base is set up first and
    // torn down last, after the log is closed.
    void SetUp() override {
        QelEnvTest::SetUp();
        logPath = work() + "/QelMain.txt";
        ASSERT_EQ(log.OpenLog(logPath), 0);
    }
    void TearDown() override {
        log.CloseLog();
        QelEnvTest::TearDown();
    }

    // The text function answers with the number it was asked for, so text685 in a result shows
    // which message a kind uses without any message file.
    std::unique_ptr<clsCncDataCol> make(int32_t machine, int32_t paths, const std::string& family) {
        auto col = std::make_unique<clsCncDataCol>(prompt, [](int32_t n) { return "text" + std::to_string(n); });
        col->pInitialize(machine, &log);
        col->Set_CncDataCol(paths, family);
        return col;
    }

    static std::vector<std::string> names(const clsCncDataCol& col) {
        std::vector<std::string> out;
        for (const auto& e : col.fileEntries()) out.push_back(e->sName);
        return out;
    }

    ScriptedResponder prompt;
    LogLib log;
    std::string logPath;
};

TEST_F(CncDataColTest, FamiliesGiveTheirKindsAndFileNames) {
    using V = std::vector<std::string>;
    // KR64e with two paths gives 16 files from 12 kinds: four kinds have a file for each path,
    // eight have one common file. An empty family or a path count of 0 gives no files.
    struct Case {
        const char* family;
        int32_t paths;
        V files;
        int32_t option1;
    } cases[] = {
        {"KR64e", 2,
         V{"TOOLOFST.TXT", "TOOLOFST.P-2", "MACRO.TXT", "MACRO.P-2", "EXT_WKZ.TXT", "EXT_WKZ.P-2",
           "TOOL_MNG.TXT", "MAGAZINE.TXT", "STATUS.TXT", "CUSTOMIZ.TXT", "DISPCSTM.TXT",
           "POSNAME.TXT", "POINTPOS.TXT", "TOOLGEOM.TXT", "TOOLSIZE.TXT", "TOOLSIZE.P-2"},
         4095},
        {"KR41e", 1, V{"TOOLOFST.DAT", "MACROVAR.DAT", "WORK-G54.DAT"}, 7},
        {"QXe", 1, V{"TOOLOFST.DAT", "MACROVAR.DAT"}, 3},
        {"KR8eV", 1, V{"TOOLOFST.TXT", "MACRO.TXT", "EXT_WKZ.TXT"}, 7},
        {"KR64E", 1, V{"TOOLOFST.DAT", "MACROVAR.DAT", "WORK-G54.DAT"}, 7},  // exact key
        {"", 2, V{}, 0},
        {"KR64e", 0, V{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + "/" + std::to_string(c.paths));
        auto col = make(1, c.paths, c.family);
        EXPECT_EQ(names(*col), c.files);
        clsOptDataDirB opt;
        col->pOptDataDirB(opt);
        // The value has one low bit set for each kind in use: 12 kinds give 4095, three give 7,
        // two give 3, and none gives 0.
        EXPECT_EQ(opt.lOption1, c.option1);
        EXPECT_EQ(opt.lOption2 | opt.lOption3 | opt.lOption4, 0);
    }
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(CncDataColTest, KindListAndFileEntriesCarryTheKindsFields) {
    auto col = make(3, 2, "KR64e");
    ASSERT_EQ(col->pGetStnDataCnt(), 12);
    clsCncDataInfo info;
    // Indexes start at 1, so 4 is the fourth kind of the family. An entry in the list of kinds has
    // the bare name, without an extension.
    ASSERT_TRUE(col->pGetStnDataInfoFromIndex(4, info));
    EXPECT_EQ(info.nType, 12);
    EXPECT_EQ(info.sName, "TOOL_MNG");
    EXPECT_EQ(info.sTypeDisp, "text685");
    EXPECT_EQ(info.nPathNo, 0);
    EXPECT_TRUE(info.bCommon);
    EXPECT_TRUE(info.bDelete);
    EXPECT_EQ(info.nDownOrder, 2);

    // A file entry has the full file name and its own path number. The lookup ignores case, but
    // the name comes back as stored.
    ASSERT_TRUE(col->pGetDataInfoFromDataName("toolofst.p-2", info));
    EXPECT_EQ(info.sName, "TOOLOFST.P-2");
    EXPECT_EQ(info.nType, 1);
    EXPECT_EQ(info.nPathNo, 2);
    EXPECT_FALSE(info.bCommon);
    EXPECT_EQ(info.sTypeDisp, "text641");

    // A common kind is filed under path 0 only, so asking for it with path 1 finds nothing.
    EXPECT_EQ(col->pGetDataNameFromTypePath(12, 1), "");
    EXPECT_EQ(col->pGetDataNameFromTypePath(12, 0), "TOOL_MNG.TXT");
    EXPECT_EQ(col->pGetDataNameFromTypePath(43, 2), "TOOLSIZE.P-2");
    EXPECT_EQ(col->pGetTypeDispFromDataName("MAGAZINE.txt"), "text686");
    EXPECT_EQ(col->pGetDownOrderFromDataName("toolgeom.txt"), 1);
    EXPECT_EQ(col->pGetDownOrderFromDataName("Tool_Mng.Txt"), 2);
    EXPECT_EQ(col->pGetDownOrderFromDataName("magazine.txt"), 3);
    // Unknown names and keys are silent.
    EXPECT_EQ(col->pGetDownOrderFromDataName("O1234"), 0);
    EXPECT_EQ(col->pGetTypeDispFromDataName("O1234"), "");
    EXPECT_FALSE(col->pGetDataInfoFromDataName("O1234", info));
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_EQ(col->pErrorMessage(), "");
}

TEST_F(CncDataColTest, TenthPathIsNamedP10) {
    // The suffix stays three characters long: P-9 for path 9, then P10 without the hyphen. Three
    // kinds with ten paths make the 30 entries.
    auto col = make(1, 10, "KR41e");
    EXPECT_EQ(col->pGetDataNameFromTypePath(1, 9), "TOOLOFST.P-9");
    EXPECT_EQ(col->pGetDataNameFromTypePath(1, 10), "TOOLOFST.P10");
    EXPECT_EQ(col->pGetDataNameFromTypePath(5, 10), "WORK-G54.P10");
    EXPECT_EQ(col->fileEntries().size(), 30u);
}

TEST_F(CncDataColTest, IndexOutOfRangeIsReported) {
    auto col = make(4, 1, "QXe");
    clsCncDataInfo info;
    // QXe has two kinds, so 3 is the first index past the end, and 0 lies before the first.
    EXPECT_FALSE(col->pGetStnDataInfoFromIndex(3, info));
    EXPECT_FALSE(col->pGetStnDataInfoFromIndex(0, info));
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[0].text, "clsCncDataCol:pGetStnDataInfoFromIndex(3)\r\nSubscript out of range");
    // The prompt keeps both reports in order, while pErrorMessage holds just the latest one.
    EXPECT_EQ(col->pErrorMessage(), "clsCncDataCol:pGetStnDataInfoFromIndex(0)\r\nSubscript out of range");
    // The log is closed for reading the file and opened again below, so that TearDown finds it
    // open as usual. In the file the line break of the message stands as a backslash and n, which
    // keeps the entry on one line.
    log.CloseLog();
    std::string file = qel::test::readFile(logPath);
    EXPECT_NE(file.find("McnNo=4 Class=1 Code=0 clsCncDataCol:pGetStnDataInfoFromIndex(3)\\nSubscript out of range\n"),
              std::string::npos);
    ASSERT_EQ(log.OpenLog(logPath), 0);
}

TEST_F(CncDataColTest, PathCountOutsideOneToTenIsClampedAndLogged) {
    // 40000 is cut to 10 paths, which gives three kinds times ten files, and nothing exists for
    // path 11.
    auto many = make(5, 40000, "KR41e");
    EXPECT_EQ(many->fileEntries().size(), 30u);
    EXPECT_EQ(many->pGetDataNameFromTypePath(1, 10), "TOOLOFST.P10");
    EXPECT_EQ(many->pGetDataNameFromTypePath(1, 11), "");
    auto negative = make(6, -3, "KR41e");
    EXPECT_TRUE(negative->fileEntries().empty());
    // Ten is the highest count allowed and must not be logged, so the log below holds two entries
    // and not three.
    auto fine = make(7, 10, "KR41e");

    std::vector<std::string> texts = test::logTexts(logPath);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "clsCncDataCol:Set_CncDataCol(40000,KR41e) ControlPath out of range, 10 used");
    EXPECT_EQ(texts[1], "clsCncDataCol:Set_CncDataCol(-3,KR41e) ControlPath out of range, 0 used");
    EXPECT_NE(qel::test::readFile(logPath).find("McnNo=5 "), std::string::npos);
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(CncDataColTest, DisplayTextsComeFromTheMessageFile) {
    test::installMessageFiles(work() + "/data");
    MainContext ctx(prompt);
    Resource2_InitResource(ctx, 1041, work() + "/data", "QelMain.exe");
    clsCncDataCol col(prompt, Resource2_TextFn(ctx));
    col.pInitialize(1, &log);
    col.Set_CncDataCol(1, "KR41e");
    EXPECT_EQ(col.pGetTypeDispFromDataName("TOOLOFST.DAT"), "工具ｵﾌｾｯﾄ");
    EXPECT_EQ(col.pGetTypeDispFromDataName("WORK-G54.DAT"), "ﾜｰｸ原点ｵﾌｾｯﾄ");
}

}  // namespace
}  // namespace qel::foundation
