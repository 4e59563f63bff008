// CNC data item directories, parameters, tool management and magazine: the C exports against
// the simulated CNC, with the listing files read back byte for byte.
#include "progA_fixture.h"

#include "LibCore.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <utility>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

using Items = std::vector<std::pair<int, int>>;  // (DataType, PathNo)

// As PathNo this value makes the directory exports walk the paths from 1 up to MaxPath, which is
// why they refuse a MaxPath of 0 or -3 together with it.
constexpr int16_t kAllPaths = -1;  // 0xFFFF

// The machine here is the common starting point. A test that needs other data takes a copy of
// machine(), edits it and hands it to sim_.configure before its first export.
class DataDirTest : public ProgATest {
protected:
    // Two paths; the tool offsets on every path, no other kind.
    cncsim::Config machine() const override {
        cncsim::Config c = ProgATest::machine();
        c.paths = {cncsim::PathIdentity{}, cncsim::PathIdentity{}};
        // Set without a path number, the data serves both paths: PathRules reads it back as {1, 1}
        // and {1, 2}. With a third argument, as in TheCopyHandsOutFromTheHeadAndEmptiesTheList, it
        // belongs to that path alone.
        c.setData(1, "G10L10P1R0.\n");
        return c;
    }

    std::string listFile() const { return pcPath("AllDataDirectory.txt"); }

    CncConnInfo connPath(int16_t path, const char* node = "127.0.0.1") const {
        CncConnInfo c = conn(0, node);
        c.PathNo = path;
        return c;
    }

    // Hands out a family's list as (type, path) pairs.
    static Items copy(bool familyB, int32_t capacity = 64) {
        // At least one element, so that the export gets a real buffer even for a capacity of 0.
        std::vector<DataItemEntry> entries(static_cast<std::size_t>(std::max(capacity, 1)));
        // Goes in as the room in entries and comes back as the number handed out. The export
        // empties its list on a successful copy, so a second call without a new directory run in
        // between yields no items.
        int32_t count = capacity;
        const int32_t ok = familyB ? ::CopyDataDirectoryB(&count, entries.data())
                                   : ::CopyDataDirectoryA(&count, entries.data());
        EXPECT_EQ(ok, 1);
        Items out;
        for (int32_t i = 0; i < count; ++i) out.emplace_back(entries[i].DataType, entries[i].PathNo);
        return out;
    }

    // The listing lines of one number-memory path of this machine: tool offsets only.
    static std::string pathA(int path) {
        // In the probe lines the number after the call name is the CNC's return code. Tool offsets
        // (type 1) return 0 and get an end line. Types 4 and 5 have no data on this machine,
        // return 6 and stop at their start line.
        const std::string p = std::to_string(path);
        return "[127.0.0.1_" + p + "]\r\nPATH_1=cnc_setpath,0," + p +
               "\r\nTOFS_1=cnc_upstart3,0,1,0,0\r\nTOFS_2=cnc_upend3,0\r\n"
               "MAC_1=cnc_upstart3,6,4,0,0\r\nWOFS_1=cnc_upstart3,6,5,0,0\r\n";
    }

    void expectNoConnection() {
        // An export that reaches the CNC adds one hello, so this check belongs in a test where
        // nothing has connected successfully before.
        EXPECT_EQ(calls("hello"), 0);
        EXPECT_EQ(sim_.sessions().size(), 0u);
    }
};

// A common kind is listed once with path 0, a per-path kind once for every path that has it. With
// tool management common and tool sizes on both paths that makes 1 + 2 = 3 items.
TEST_F(DataDirTest, FolderFamilyProbesTheCommonKindsOnceAndTheRestPerPath) {
    cncsim::Config c = machine();
    c.folder_memory = true;
    // Drops the tool offsets inherited from machine(), leaving the two kinds set below as the only
    // data.
    c.data.clear();
    c.setData(12, "T1\nT2\n");  // tool management, common to all paths
    c.setData(43, "S1\n");      // tool sizes, on every path
    sim_.configure(c);

    // The first field selects the kinds to probe: with this value the listing shows tool
    // management and tool sizes and no tool offsets, macros or work offsets.
    DataDirectoryOption options{0x808, 0, 0, 0};
    int32_t count = -1;
    ASSERT_EQ(::DataDirectory2B(connPath(kAllPaths, "127.0.0.1;4711"), 2, &count, listFile().c_str(),
                                &options),
              1)
        << lastErr().Message;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(copy(true), (Items{{12, 0}, {43, 1}, {43, 2}}));

    // Path 1 is selected twice in its section, once ahead of the common kinds and again ahead of
    // the per-path kinds, hence PATH_1 and PATH_2 with the same path number. Path 2 has no common
    // part and needs one line. Tool management is requested from the CNC as 14 but appears in the
    // list as type 12, while tool sizes are 43 in both places.
    const std::string listing = qel::test::readFile(listFile());
    EXPECT_EQ(listing,
              "[127.0.0.1_1]\r\n"
              "PATH_1=cnc_setpath,0,1\r\n"
              "TOOL_MNG_1=cnc_upstart4,0,14,NULL\r\n"
              "TOOL_MNG_2=cnc_upend4,0\r\n"
              "PATH_2=cnc_setpath,0,1\r\n"
              "TOOLSIZE_1=cnc_upstart4,0,43,NULL\r\n"
              "TOOLSIZE_2=cnc_upend4,0\r\n"
              "[127.0.0.1_2]\r\n"
              "PATH_1=cnc_setpath,0,2\r\n"
              "TOOLSIZE_1=cnc_upstart4,0,43,NULL\r\n"
              "TOOLSIZE_2=cnc_upend4,0\r\n");
    // The access code never reaches the file.
    EXPECT_EQ(listing.find("4711"), std::string::npos);
    // The probes name no file.
    for (const auto& j : sim_.journal()) {
        if (j.call == "cnc_upstart4") {
            EXPECT_NE(j.args.find("path=NULL"), std::string::npos) << j.args;
        }
    }
}

// This family asks for tool offsets with cnc_rdtofsinfo, which opens no upload and so has no end
// line. Macros and work offsets are tried with cnc_upstart4 and return 6 here, which leaves them
// out of the list. PATH_2 is written although no common kind was probed after PATH_1.
TEST_F(DataDirTest, DataDirectoryBProbesToolOffsetsMacrosAndWorkOffsets) {
    // Starts at a value no successful run can give, so the count checked below must have been
    // written by the export.
    int32_t count = -1;
    ASSERT_EQ(::DataDirectoryB(connPath(1), 1, &count, listFile().c_str()), 1) << lastErr().Message;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(copy(true), (Items{{1, 1}}));
    EXPECT_EQ(qel::test::readFile(listFile()),
              "[127.0.0.1_1]\r\n"
              "PATH_1=cnc_setpath,0,1\r\n"
              "PATH_2=cnc_setpath,0,1\r\n"
              "TOFS_1=cnc_rdtofsinfo,0\r\n"
              "MAC_1=cnc_upstart4,6,4,NULL\r\n"
              "WOFS_1=cnc_upstart4,6,5,NULL\r\n");
    EXPECT_EQ(calls("cnc_rdtofsinfo"), 1);
    // The refused kinds were cleared: the export ends without an error.
    EXPECT_EQ(lastErr().ErrKind, 0);
}

TEST_F(DataDirTest, NumberFamilyWritesOnlyTheStartLineOfARefusedKind) {
    cncsim::Config c = machine();
    // One path keeps the journal short: three kinds, each with one start and one end.
    c.paths.resize(1);
    c.data.clear();
    c.setData(1, "G10L10P1R0.\n");    // tool offsets
    c.setData(5, "G10L2P1X0Y0Z0\n");  // work offsets; no macro variables
    sim_.configure(c);
    // The journal is compared as a whole sequence further down, so it has to begin with this
    // export.
    sim_.clearJournal();

    int32_t count = -1;
    ASSERT_EQ(::DataDirectoryA(connPath(1), 1, &count, listFile().c_str()), 1) << lastErr().Message;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(copy(false), (Items{{1, 1}, {5, 1}}));
    EXPECT_EQ(qel::test::readFile(listFile()),
              "[127.0.0.1_1]\r\n"
              "PATH_1=cnc_setpath,0,1\r\n"
              "TOFS_1=cnc_upstart3,0,1,0,0\r\n"
              "TOFS_2=cnc_upend3,0\r\n"
              "MAC_1=cnc_upstart3,6,4,0,0\r\n"
              "WOFS_1=cnc_upstart3,0,5,0,0\r\n"
              "WOFS_2=cnc_upend3,0\r\n");
    // The refused start is still ended at the CNC.
    std::vector<std::string> seen;
    // The return code is kept for starts only. The sequence reads as tool offsets 0, macros 6,
    // work offsets 0, each followed by its end. The listing differs on purpose: it has no MAC_2
    // line even though that end was sent.
    for (const auto& j : sim_.journal())
        if (j.call == "cnc_upstart3" || j.call == "cnc_upend3")
            seen.push_back(j.call + (j.call == "cnc_upstart3" ? "/" + std::to_string(j.rc) : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"cnc_upstart3/0", "cnc_upend3", "cnc_upstart3/6",
                                              "cnc_upend3", "cnc_upstart3/0", "cnc_upend3"}));
    EXPECT_EQ(lastErr().ErrKind, 0);
}

TEST_F(DataDirTest, PathRules) {
    struct Case {
        const char* what;
        int16_t pathNo;
        int16_t maxPath;
        std::string listing;
        Items items;
    };
    // MaxPath matters only for all paths: with a single path and MaxPath 5 there is still one
    // section. In the last case paths 1 to 3 are tried on a two-path CNC; selecting path 3 returns
    // 11, its section ends with that line, and the export still succeeds with two items.
    const Case cases[] = {
        {"one path of several", 2, 5, pathA(2), {{1, 2}}},
        {"path 0 is path 1", 0, 5, pathA(1), {{1, 1}}},
        {"all paths, one beyond the CNC's", kAllPaths, 3,
         pathA(1) + pathA(2) + "[127.0.0.1_3]\r\nPATH_1=cnc_setpath,11,3\r\n", {{1, 1}, {1, 2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int32_t count = -1;
        ASSERT_EQ(::DataDirectoryA(connPath(k.pathNo), k.maxPath, &count, listFile().c_str()), 1)
            << lastErr().Message;
        // The return code 11 for the path beyond the CNC's must not be left behind as the error of
        // a successful export.
        EXPECT_EQ(lastErr().ErrKind, 0);
        EXPECT_EQ(count, static_cast<int32_t>(k.items.size()));
        EXPECT_EQ(qel::test::readFile(listFile()), k.listing);
        // Copying here also empties the list, so the items compared after the second run can only
        // come from that run.
        EXPECT_EQ(copy(false), k.items);

        // Without a listing file: the same items, and no file.
        ASSERT_EQ(0, ::unlink(listFile().c_str()));
        ASSERT_EQ(::DataDirectoryA(connPath(k.pathNo), k.maxPath, &count, nullptr), 1)
            << lastErr().Message;
        EXPECT_EQ(copy(false), k.items);
        // The first run's file was unlinked above, so a file found here would have been created by
        // the run that was given no name.
        EXPECT_FALSE(qel::test::fileExists(listFile()));
        EXPECT_EQ(lastErr().OutFileName[0], '\0');
    }
}

TEST_F(DataDirTest, RefusedArgumentsConnectNothing) {
    // Fills the name up to exactly 260 characters: the folder, one separator and the rest in L.
    // With a folder of 20 characters that is 20 + 1 + 239. The error record can hold 259, so this
    // is the shortest name that no longer fits.
    const std::string tooLong = pcPath(std::string(260 - pc_.size() - 1, 'L'));
    ASSERT_EQ(tooLong.size(), 260u);
    int32_t count = 0;
    DataDirectoryOption options{0x7, 0, 0, 0};
    // The call is stored as a lambda and run inside the loop, so the error read afterwards belongs
    // to that case. FuncCode is UserFuncCode plus 100 in these rows and tells the export: 162 for
    // DataDirectoryA, 139 for DataDirectoryB, 141 for DataDirectory2B.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t libCode, funcCode, userCode;
        const char* message;
    };
    const Case cases[] = {
        {"all paths with MaxPath 0", [&] { return ::DataDirectoryA(connPath(kAllPaths), 0, &count, nullptr); },
         -10, 162, 62, "The max path number (0) is wrong."},
        {"all paths with MaxPath -3 (B)",
         [&] { return ::DataDirectory2B(connPath(kAllPaths), -3, &count, nullptr, &options); }, -10, 141,
         41, "The max path number (-3) is wrong."},
        {"a listing file of 260 characters",
         [&] { return ::DataDirectoryA(connPath(1), 1, &count, tooLong.c_str()); }, -9, 162, 62,
         "A file/folder name is too long."},
        {"null Count", [&] { return ::DataDirectoryB(connPath(1), 1, nullptr, nullptr); }, -3, 139, 39,
         "Check whether the arguments are NULL"},
        {"null Options", [&] { return ::DataDirectory2B(connPath(1), 1, &count, nullptr, nullptr); }, -3,
         141, 41, "Check whether the arguments are NULL"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call(), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, k.libCode);
        EXPECT_EQ(e.FuncCode, k.funcCode);
        EXPECT_EQ(e.UserFuncCode, k.userCode);
        EXPECT_NE(std::string(e.Message).find(k.message), std::string::npos) << e.Message;
    }
    // Checked once after the loop, which covers all the cases together because none of them may
    // connect.
    expectNoConnection();
    EXPECT_FALSE(qel::test::fileExists(tooLong));
}

TEST_F(DataDirTest, ALostLinkDuringAProbeFailsTheExport) {
    // A connection that fails leaves the list of an earlier run alone.
    int32_t count = -1;
    ASSERT_EQ(::DataDirectoryA(connPath(kAllPaths), 2, &count, nullptr), 1) << lastErr().Message;
    ASSERT_EQ(count, 2);
    CncConnInfo refused = connPath(1);
    // Replaces the simulator's port so that the connection attempt itself fails. Neither the
    // listing file nor the list may be touched before a connection stands.
    refused.TcpPortNo = 1;
    EXPECT_EQ(::DataDirectoryA(refused, 1, &count, listFile().c_str()), 0);
    EXPECT_EQ(lastErr().ErrKind, 1);
    EXPECT_FALSE(qel::test::fileExists(listFile()));
    EXPECT_EQ(copy(false), (Items{{1, 1}, {1, 2}}));

    // Either way of losing the CNC (IsLinkLostError) ends the probes.
    for (const LinkLoss& c : kLinkLosses) {
        SCOPED_TRACE(c.what);
        // Refills the list, which the copy at the end of the previous round emptied. Without this
        // the final check would pass even if the failing export had not cleared anything.
        ASSERT_EQ(::DataDirectoryA(connPath(kAllPaths), 2, &count, nullptr), 1) << lastErr().Message;
        // Armed only after the good run above, because it hits the next cnc_upstart3 whoever sends
        // it. That is now the tool offset probe, the first kind on path 1.
        sim_.addFault(
            {c.fault, cncsim::FaultScope::opcode(cncsim::op::UpStart3), cncsim::FaultTrigger::nextN(1)});
        EXPECT_EQ(::DataDirectoryA(connPath(1), 1, &count, listFile().c_str()), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 1);
        EXPECT_EQ(e.MainCode, c.mainCode);
        EXPECT_EQ(e.UserFuncCode, 62);
        EXPECT_STREQ(e.OutFileName, listFile().c_str());
        // The file stays as far as it was written: the failed probe's line is its last.
        EXPECT_EQ(qel::test::readFile(listFile()),
                  "[127.0.0.1_1]\r\nPATH_1=cnc_setpath,0,1\r\nTOFS_1=cnc_upstart3," +
                      std::to_string(c.mainCode) + ",1,0,0\r\n");
        // The list was emptied once connected.
        EXPECT_EQ(copy(false), Items{});
    }
}

// The order is connect, create the file, probe. A file that cannot be created therefore ends the
// export before the first cnc_upstart3, as a system error of kind 2 and with the caller's count
// unchanged.
TEST_F(DataDirTest, AListingFileThatCannotBeCreatedFailsTheExport) {
    // The folder in between is never made, so creating the file gives ENOENT.
    const std::string missing = pcPath("missing/AllDataDirectory.txt");
    int32_t count = -1;
    EXPECT_EQ(::DataDirectoryA(connPath(1), 1, &count, missing.c_str()), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 2);
    EXPECT_EQ(e.FuncCode, 306);
    EXPECT_EQ(e.LibCode, ENOENT);
    EXPECT_STREQ(e.OutFileName, missing.c_str());
    EXPECT_EQ(count, -1);
    EXPECT_EQ(calls("cnc_upstart3"), 0);
}

TEST_F(DataDirTest, TheCopyHandsOutFromTheHeadAndEmptiesTheList) {
    cncsim::Config c = machine();
    c.setData(4, "#100=1\n", 1);     // macro variables on path 1 only
    c.setData(5, "G10L2P1X0\n");     // work offsets on both
    sim_.configure(c);
    int32_t count = -1;
    ASSERT_EQ(::DataDirectoryA(connPath(kAllPaths), 2, &count, nullptr), 1) << lastErr().Message;
    // Path 1 has types 1, 4 and 5, path 2 has types 1 and 5, listed path by path.
    ASSERT_EQ(count, 5);

    DataItemEntry entries[3];
    // Room is given as 2 in an array of three, so the last entry is a guard that must keep the
    // fill pattern.
    std::memset(entries, 0xCD, sizeof entries);
    int32_t room = 2;
    EXPECT_EQ(::CopyDataDirectoryA(&room, nullptr), 0);
    EXPECT_EQ(lastErr().LibCode, -3);
    EXPECT_EQ(lastErr().FuncCode, 163);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(::CopyDataDirectoryA(nullptr, entries), 0);
    EXPECT_EQ(lastErr().LibCode, -3);

    // Still all five: the refused copies left the list alone. Two fit.
    ASSERT_EQ(::CopyDataDirectoryA(&room, entries), 1);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(entries[0].DataType, 1);
    EXPECT_EQ(entries[0].PathNo, 1);
    EXPECT_EQ(entries[1].DataType, 4);
    EXPECT_EQ(entries[1].PathNo, 1);
    // Four initialisers for one entry. If the struct grew, the remaining bytes here would be zero
    // and the comparison with the 0xCD fill would fail.
    const unsigned char untouched[sizeof(DataItemEntry)] = {0xCD, 0xCD, 0xCD, 0xCD};
    EXPECT_EQ(std::memcmp(&entries[2], untouched, sizeof untouched), 0);
    // As one 32-bit value: PathNo * 65536 + DataType.
    uint32_t raw = 0;
    // Checks the byte layout callers may rely on: on a little-endian machine DataType is the low
    // half and PathNo the high half, so {4, 1} reads as 65540.
    std::memcpy(&raw, &entries[1], sizeof raw);
    EXPECT_EQ(raw, 1u * 65536u + 4u);
    // The rest was dropped.
    EXPECT_EQ(copy(false), Items{});

    // The other family's list is its own.
    ASSERT_EQ(::DataDirectoryB(connPath(2), 1, &count, nullptr), 1) << lastErr().Message;
    // Runs after the B export and on another path, so a list shared by both families would show up
    // as path 1 items in the B copy.
    ASSERT_EQ(::DataDirectoryA(connPath(1), 1, &count, nullptr), 1) << lastErr().Message;
    EXPECT_EQ(copy(true), (Items{{1, 2}, {5, 2}}));
    EXPECT_EQ(copy(false), (Items{{1, 1}, {4, 1}, {5, 1}}));
}

// ---- parameters, tools and magazine ----

class ParamToolTest : public ProgATest {
protected:
    cncsim::Config machine() const override {
        cncsim::Config c = ProgATest::machine();
        c.setParameter(3201, cncsim::Parameter::byte(0x5A));
        c.setParameter(3202, cncsim::Parameter::byte(0x01));
        c.protected_parameters.insert(3202);
        c.setData(12, "1,T1\n2,T2\n3,T3\n");
        // The rows start with the magazine number, then the pot: magazine 1 has two pots filled
        // and magazine 2 has one.
        c.setData(13, "1,1,T1\n1,2,T2\n2,1,T3\n");
        c.magazines = 2;
        return c;
    }
};

TEST_F(ParamToolTest, ReadParameterHandsTheCncsRecordThrough) {
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    // A length of 5 ends just behind the value, which sits at offset 4. Byte 5 keeps the 0xEE fill
    // and proves that nothing was written past the length.
    ASSERT_EQ(::ReadParameter(conn(), 3201, 0, 5, buffer), 1) << lastErr().Message;
    EXPECT_EQ(buffer[4], 0x5A);
    // Only the length asked for is written.
    EXPECT_EQ(buffer[5], 0xEE);

    EXPECT_EQ(::ReadParameter(conn(), 3202, 0, 5, buffer), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 17);
    EXPECT_EQ(e.UserFuncCode, 85);
    EXPECT_NE(std::string(e.Message).find("Specified parameter (3202) cannot be read because the data is protected"),
              std::string::npos)
        << e.Message;
}

TEST_F(ParamToolTest, ToolAndMagazineTablesAreDeleted) {
    int16_t toolCount = 1;
    // With -10 as the tool number the whole table goes, although the count passed in is 1 and
    // three tools are registered. The data item itself remains, as an empty text.
    ASSERT_EQ(::DeleteToolMngB(conn(), -10, &toolCount), 1) << lastErr().Message;
    EXPECT_EQ(sim_.data(12), std::optional<std::string>(""));

    int32_t magazine = 1;
    // In the place of a pot number -10 takes every pot of the given magazine: rows 1,1 and 1,2
    // disappear and 2,1 stays.
    int16_t pots[2] = {-10, 0};
    ASSERT_EQ(::DeleteMagazineB(conn(), &magazine, pots), 1) << lastErr().Message;
    EXPECT_EQ(sim_.data(13), std::optional<std::string>("2,1,T3\n"));

    // There are two magazines, so 99 is refused. The refusal comes from the CNC as a kind 1 error,
    // which is why this call too counts as a connection in the three hellos below.
    magazine = 99;
    EXPECT_EQ(::DeleteMagazineB(conn(), &magazine, pots), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 5);
    EXPECT_EQ(e.UserFuncCode, 43);
    EXPECT_NE(std::string(e.Message).find("A magazine number is incorrect"), std::string::npos) << e.Message;
    EXPECT_EQ(sim_.data(13), std::optional<std::string>("2,1,T3\n"));
    EXPECT_EQ(calls("hello"), 3);
}

TEST_F(ParamToolTest, NullPointersAreRefusedBeforeConnecting) {
    int32_t magazine = 1;
    int16_t pots[2] = {-10, 0};
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t funcCode, userCode;
    };
    // Both pointers of DeleteMagazineB give the same codes, so the record tells which export was
    // called but not which argument was null.
    const Case cases[] = {
        {"ReadParameter, null Buffer", [&] { return ::ReadParameter(conn(), 3201, 0, 5, nullptr); }, 185, 85},
        {"DeleteToolMngB, null Count", [&] { return ::DeleteToolMngB(conn(), -10, nullptr); }, 142, 42},
        {"DeleteMagazineB, null Data1", [&] { return ::DeleteMagazineB(conn(), nullptr, pots); }, 143, 43},
        {"DeleteMagazineB, null Data2", [&] { return ::DeleteMagazineB(conn(), &magazine, nullptr); }, 143, 43},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call(), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, -3);
        EXPECT_EQ(e.FuncCode, k.funcCode);
        EXPECT_EQ(e.UserFuncCode, k.userCode);
    }
    EXPECT_EQ(calls("hello"), 0);
    EXPECT_EQ(sim_.data(12), std::optional<std::string>("1,T1\n2,T2\n3,T3\n"));
}

}  // namespace
