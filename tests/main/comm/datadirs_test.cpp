// The CNC data kinds of each control path: path 1 probed, further paths confirmed on the
// machine's kept handle.
#include "commtest/commfixture.h"

#include <gtest/gtest.h>

namespace qel::comm::test {
namespace {

using foundation::DataTypePath;

std::vector<std::pair<int, int>> pairs(const std::vector<DataTypePath>& items) {
    std::vector<std::pair<int, int>> out;
    for (const DataTypePath& i : items) out.emplace_back(i.nDataType, i.nPathNo);
    return out;
}

class DataDirsTest : public FakeCommTest {
protected:
    void SetUp() override {
        FakeCommTest::SetUp();
        lib.dataItems[1] = {{1, 1}, {4, 1}};
        lib.dataItems[5] = {{5, 5}};
        ASSERT_TRUE(comm->QelComm_Open(1));
        lib.calls.clear();
    }
    std::vector<DataTypePath> items{{99, 99}};
};

TEST_F(DataDirsTest, NumberAddressedMachinesRepeatPathOneAndProbePathFive) {
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 7, "/tmp/AllDataDirectory.txt", items), 9);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{1, 1}, {4, 1}, {1, 2}, {4, 2}, {1, 3}, {4, 3}, {1, 4},
                                                              {4, 4}, {5, 5}}));
    EXPECT_EQ(lib.callsOf("DataDirectoryA"),
              (std::vector<std::string>{"DataDirectoryA(host;,8193,10,1,5,/tmp/AllDataDirectory.txt)",
                                        "DataDirectoryA(host;,8193,10,5,5,/tmp/AllDataDirectory.txt)"}));
    EXPECT_EQ(direct.calls, (std::vector<std::string>{"cnc_setpath(1,2)", "cnc_setpath(1,3)", "cnc_setpath(1,4)",
                                                      "cnc_setpath(1,5)"}));
    EXPECT_TRUE(log().empty());
}

TEST_F(DataDirsTest, APathCountsOnlyWhenTheCncSelectedIt) {
    direct.setpathResults[3] = -1;
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 4, "", items), 6);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{1, 1}, {4, 1}, {1, 2}, {4, 2}, {1, 4}, {4, 4}}));
    // A call that could not be made confirms nothing either.
    direct.setpathResults.clear();
    direct.setpathThrows = {2, 4};
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 4, "", items), 4);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{1, 1}, {4, 1}, {1, 3}, {4, 3}}));
    EXPECT_TRUE(log().empty());
}

TEST_F(DataDirsTest, FolderMachinesListCommonKindsOnceAndStopAtTheCncsPaths) {
    lib.dataItems[1] = {{12, 0}, {1, 1}, {5, 1}};
    direct.controlledPaths = 2;
    const foundation::clsOptDataDirB options{0x7, 2, 3, 4};
    EXPECT_EQ(comm->QelComm_AllDataDirectory2B(1, 3, "/tmp/l.txt", options, items), 5);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{12, 0}, {1, 1}, {5, 1}, {1, 2}, {5, 2}}));
    EXPECT_EQ(lib.callsOf("DataDirectory2B"),
              std::vector<std::string>{"DataDirectory2B(host;,8193,10,1,3,/tmp/l.txt,7,2,3,4)"});

    direct.sysinfoResult = -8;
    items = {{99, 99}};
    EXPECT_EQ(comm->QelComm_AllDataDirectory2B(1, 3, "/tmp/l.txt", options, items), -1);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{99, 99}}));
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_AllDataDirectory2B(1,3)\\nNOXLIB Function Error "
                                               "[cnc_sysinfo_ex(-8)]"}}));
}

TEST_F(DataDirsTest, AMachineWithoutAKeptHandleIsReportedOncePathOneHasItems) {
    ctx->gConfMcn->McnNo = 12;
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(12, 1, "", items), -1);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{99, 99}}));
    EXPECT_EQ(log(), std::vector<LogLine>({{12, "QelComm_AllDataDirectoryA2(12,1)\\nCannot retrieve NOXLIB handle "
                                                "from [12]"}}));
    EXPECT_EQ(prompt.requests().size(), 1u);

    // Without items on path 1 the handle is not needed.
    lib.dataItems[1].clear();
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(12, 1, "", items), 0);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(comm->QelComm_AllDataDirectory2B(12, 1, "", {}, items), 0);
}

TEST_F(DataDirsTest, ALibraryFailureCarriesItsMessage) {
    lib.fail("DataDirectoryA", {3, 0, 0, -9, "The listing file name is too long."});
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 2, "x", items), -1);
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_AllDataDirectoryA2(1,2)\\nThe listing file name is too long."}}));
    lib.throwOn("CopyDataDirectoryA", foundation::makeRtError(foundation::kErrEntryPoint));
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 2, "x", items), -2);
    EXPECT_EQ(log().back(), (LogLine{1, "QelComm_AllDataDirectoryA2(1,2) UnknownError\\nCan't find DLL entry point"}));
}

}  // namespace
}  // namespace qel::comm::test
