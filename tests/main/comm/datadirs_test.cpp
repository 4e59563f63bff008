// The CNC data kinds of each control path: path 1 probed, further paths confirmed on the
// machine's kept handle.
#include "commtest/commfixture.h"

#include <gtest/gtest.h>

namespace qel::comm::test {
namespace {

using foundation::DataTypePath;

// Reduces the items to plain (kind, path) pairs, which compare with == and which gtest can print
// when an expectation fails.
std::vector<std::pair<int, int>> pairs(const std::vector<DataTypePath>& items) {
    std::vector<std::pair<int, int>> out;
    for (const DataTypePath& i : items) out.emplace_back(i.nDataType, i.nPathNo);
    return out;
}

class DataDirsTest : public FakeCommTest {
protected:
    // Path 1 offers kinds 1 and 4 and path 5 offers kind 5. The machine is opened because paths
    // beyond the first are confirmed on the handle kept by the connect; the recorded calls are
    // then cleared so that the tests see only those of the routine they run.
    void SetUp() override {
        FakeCommTest::SetUp();
        lib.dataItems[1] = {{1, 1}, {4, 1}};
        lib.dataItems[5] = {{5, 5}};
        ASSERT_TRUE(comm->QelComm_Open(1));
        lib.calls.clear();
    }
    // A marker no scripted list contains: if it is still there after a call, the routine left the
    // caller's list alone.
    std::vector<DataTypePath> items{{99, 99}};
};

// Seven paths are asked for. Kinds 1 and 4 are repeated for paths 1 to 4, giving 8 items, and path
// 5 is listed by a library call of its own and adds one, hence 9. Paths 6 and 7 add nothing and
// are not even selected: the last cnc_setpath is for path 5.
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
    // Path 3 is refused but path 4 is still tried, so two kinds on paths 1, 2 and 4 make 6. A
    // refused path is no failure, and the log stays empty.
    direct.setpathResults[3] = -1;
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 4, "", items), 6);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{1, 1}, {4, 1}, {1, 2}, {4, 2}, {1, 4}, {4, 4}}));
    // A call that could not be made confirms nothing either.
    direct.setpathResults.clear();
    // With the refusal of path 3 cleared above, only paths 2 and 4 drop out: two kinds on paths 1
    // and 3 make 4.
    direct.setpathThrows = {2, 4};
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 4, "", items), 4);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{1, 1}, {4, 1}, {1, 3}, {4, 3}}));
    EXPECT_TRUE(log().empty());
}

// Kind 12 carries path 0, so it is common to the paths and appears once; kinds 1 and 5 are
// repeated per path. Three paths are asked for but the CNC reports two, so 3 items from the
// library plus 2 for path 2 make 5.
TEST_F(DataDirsTest, FolderMachinesListCommonKindsOnceAndStopAtTheCncsPaths) {
    lib.dataItems[1] = {{12, 0}, {1, 1}, {5, 1}};
    direct.controlledPaths = 2;
    const foundation::clsOptDataDirB options{0x7, 2, 3, 4};
    EXPECT_EQ(comm->QelComm_AllDataDirectory2B(1, 3, "/tmp/l.txt", options, items), 5);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{12, 0}, {1, 1}, {5, 1}, {1, 2}, {5, 2}}));
    EXPECT_EQ(lib.callsOf("DataDirectory2B"),
              std::vector<std::string>{"DataDirectory2B(host;,8193,10,1,3,/tmp/l.txt,7,2,3,4)"});

    // The library's list succeeds here, yet without the CNC's path count the routine returns -1
    // and hands over nothing, not even the items of path 1. The marker is put back first because
    // the run above replaced it.
    direct.sysinfoResult = -8;
    items = {{99, 99}};
    EXPECT_EQ(comm->QelComm_AllDataDirectory2B(1, 3, "/tmp/l.txt", options, items), -1);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{99, 99}}));
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_AllDataDirectory2B(1,3)\\nNOXLIB Function Error "
                                               "[cnc_sysinfo_ex(-8)]"}}));
}

TEST_F(DataDirsTest, AMachineWithoutAKeptHandleIsReportedOncePathOneHasItems) {
    // Only machine 1 was opened, so machine 12 has a configuration but no kept handle. Asking for
    // a single path does not avoid the need for one.
    ctx->gConfMcn->McnNo = 12;
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(12, 1, "", items), -1);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{99, 99}}));
    EXPECT_EQ(log(), std::vector<LogLine>({{12, "QelComm_AllDataDirectoryA2(12,1)\\nCannot retrieve NOXLIB handle "
                                                "from [12]"}}));
    EXPECT_EQ(prompt.requests().size(), 1u);

    // Without items on path 1 the handle is not needed.
    lib.dataItems[1].clear();
    // The count is 0, but the list does not come back empty: it holds one {0, 0} entry in place of
    // the marker. Callers must go by the count, not by the size of the list.
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(12, 1, "", items), 0);
    EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(comm->QelComm_AllDataDirectory2B(12, 1, "", {}, items), 0);
}

// An error the library reports gives -1 and its own text; an exception out of the call gives -2
// and the "UnknownError" form. The second run gets as far as the copy, so the scripted failure of
// DataDirectoryA no longer applies to it.
TEST_F(DataDirsTest, ALibraryFailureCarriesItsMessage) {
    lib.fail("DataDirectoryA", {3, 0, 0, -9, "The listing file name is too long."});
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 2, "x", items), -1);
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_AllDataDirectoryA2(1,2)\\nThe listing file name is too long."}}));
    lib.throwOn("CopyDataDirectoryA", foundation::makeRtError(foundation::kErrEntryPoint));
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 2, "x", items), -2);
    EXPECT_EQ(log().back(), (LogLine{1, "QelComm_AllDataDirectoryA2(1,2) UnknownError\\nCan't find DLL entry point"}));
}

// The kept handle's connection gone (the CNC closed it, for whatever reason): both routines
// make the handle afresh once and go on; a failure is reported only when the new one fails
// too or cannot be made. A CNC that let the call time out or answered what cannot be read is
// not asked again in the command. The next command makes the handle afresh and lists.
TEST_F(DataDirsTest, AKeptHandleWhoseConnectionIsGoneIsMadeAfreshOnceBeforeAFailure) {
    using Gone = FakeCncDirect::Gone;
    constexpr int16_t kTimedOut = 5, kClosed = 6;
    const std::string allocate = "AllcLibHndl(host;,8193,10)";
    struct Case {
        const char* what;
        std::map<uint16_t, Gone> gone;  // handle 1 is the one kept since the connect
        // Makes the allocation that follows the loss fail, so the box carries the connect error
        // instead of the failed direct call.
        bool refuseNew;
        // The expected frees and allocations in order. Only a closed connection leads to a new
        // allocation; after a time-out or an unreadable reply the handle is just freed.
        std::vector<std::string> handleCalls;
        int callsUntilFailure;  // direct calls of a failing routine
        std::string failure;    // the report after the log name ("CALL": the direct call)
    } cases[] = {
        {"closed", {{1, {-16, kClosed}}}, false, {"FreeLibHndl(1)", allocate}, 0, ""},
        {"closed, the new one too",
         {{1, {-16, kClosed}}, {2, {-16, kClosed}}},
         false,
         {"FreeLibHndl(1)", allocate, "FreeLibHndl(2)"},
         2,
         "NOXLIB Function Error [CALL(-16)]"},
        {"closed, no new one",
         {{1, {-16, kClosed}}},
         true,
         {"FreeLibHndl(1)", allocate},
         1,
         "Connection refused (127.0.0.1)"},
        {"timed out",
         {{1, {-16, kTimedOut}}},
         false,
         {"FreeLibHndl(1)"},
         1,
         "NOXLIB Function Error [CALL(-16)]"},
        {"unreadable reply",
         {{1, {-17, 0}}},
         false,
         {"FreeLibHndl(1)"},
         1,
         "NOXLIB Function Error [CALL(-17)]"},
    };
    struct Routine {
        const char* name;
        const char* call;
        // cnc_sysinfo_ex is asked once for the whole list, cnc_setpath once for each path after
        // the first, so twice for three paths.
        int callsWhenListed;  // direct calls on a handle that works
        std::function<int32_t()> run;
        std::vector<std::pair<int, int>> listed;
    } routines[] = {
        {"QelComm_AllDataDirectory2B(1,3)",
         "cnc_sysinfo_ex",
         1,
         [&] {
             // Each routine sets up its own machine data on every run, because the two need
             // different lists and share one scripted library.
             lib.dataItems[1] = {{12, 0}, {1, 1}, {5, 1}};
             direct.controlledPaths = 2;
             return comm->QelComm_AllDataDirectory2B(1, 3, "", {0x7, 0, 0, 0}, items);
         },
         {{12, 0}, {1, 1}, {5, 1}, {1, 2}, {5, 2}}},
        {"QelComm_AllDataDirectoryA2(1,3)",
         "cnc_setpath",
         2,
         [&] {
             lib.dataItems[1] = {{1, 1}, {4, 1}};
             return comm->QelComm_AllDataDirectoryA2(1, 3, "", items);
         },
         {{1, 1}, {4, 1}, {1, 2}, {4, 2}, {1, 3}, {4, 3}}},
    };
    auto handleCalls = [&] {
        std::vector<std::string> out;
        for (const std::string& c : lib.calls)
            if (c.rfind("AllcLibHndl", 0) == 0 || c.rfind("FreeLibHndl", 0) == 0) out.push_back(c);
        return out;
    };
    for (const Routine& r : routines) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.what);
            // Reconnecting with the handle counter at 1 makes the kept handle number 1 again,
            // which the cases' maps rely on. The losses and the refused allocation are scripted
            // only after the open, or the connect itself would meet them.
            comm->QelComm_Close(1);
            lib.nextHandle = 1;
            ASSERT_TRUE(comm->QelComm_Open(1));
            lib.calls.clear();
            direct.calls.clear();
            direct.gone = c.gone;
            prompt.clear();
            if (c.refuseNew) lib.fail("AllcLibHndl", FakeError::linkLost());
            items = {{99, 99}};
            {
                // The lost link is remembered for the length of a command, so the inner block ends
                // this one before the next begins.
                QelCommLib::CommandScope command(comm.get());
                const int32_t count = r.run();
                EXPECT_EQ(handleCalls(), c.handleCalls);
                if (c.failure.empty()) {
                    EXPECT_EQ(count, static_cast<int32_t>(r.listed.size()));
                    EXPECT_EQ(pairs(items), r.listed);
                    // One call more than on a working handle: the one that met the closed
                    // connection, repeated on the new handle. That is 2 for the folder routine and
                    // 3 for the other.
                    EXPECT_EQ(direct.calls.size(), static_cast<std::size_t>(r.callsWhenListed + 1));
                    EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
                    EXPECT_FALSE(comm->linkLost());
                    // The handle was already replaced here, so the next command would allocate
                    // nothing and the check below does not apply.
                    continue;
                }
                EXPECT_EQ(count, -1);
                EXPECT_EQ(pairs(items), (std::vector<std::pair<int, int>>{{99, 99}}));
                // Nothing after the call that failed.
                EXPECT_EQ(direct.calls.size(), static_cast<std::size_t>(c.callsUntilFailure));
                std::string failure = c.failure;
                // Puts in the routine's own direct call; the connect error has no placeholder and
                // stays as it is.
                if (const auto at = failure.find("CALL"); at != std::string::npos)
                    failure.replace(at, 4, r.call);
                EXPECT_EQ(boxTexts(), std::vector<std::string>{std::string(r.name) + "\r\n" + failure});
                EXPECT_TRUE(comm->linkLost());
            }
            // The next command: the CNC keeps its connections again.
            direct.gone.clear();
            lib.calls.clear();
            prompt.clear();
            QelCommLib::CommandScope command(comm.get());
            EXPECT_EQ(r.run(), static_cast<int32_t>(r.listed.size()));
            EXPECT_EQ(pairs(items), r.listed);
            EXPECT_EQ(handleCalls(), std::vector<std::string>{allocate});
            EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
        }
    }
    // A machine whose handle was given back stays connected, and closes without a word.
    direct.gone[comm->state().gColLibHandle.at("1")] = {-16, kTimedOut};
    prompt.clear();
    // Cleared before the failure, so the count at the end covers both the failing call and the
    // close.
    lib.calls.clear();
    EXPECT_EQ(comm->QelComm_AllDataDirectoryA2(1, 3, "", items), -1);
    EXPECT_TRUE(comm->QelComm_IsOpen(1));
    prompt.clear();
    EXPECT_TRUE(comm->QelComm_Close(1));
    EXPECT_FALSE(comm->QelComm_IsOpen(1));
    EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(lib.callsOf("FreeLibHndl").size(), 1u);  // at the failure, not again
}

}  // namespace
}  // namespace qel::comm::test
