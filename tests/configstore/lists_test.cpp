// The duplicate-name check, the enabled-machine list and the CNC type table.
#include "conftest.h"
#include "QelConfIO.hpp"

#include "platform/profile.h"

#include <vector>

using namespace conftest;

namespace {

void setName(int32_t mcn, const std::string& name) {
    McnInfoTable mi = sampleMcnInfo(mcn);
    put(mi.McnName, name);
    ASSERT_EQ(SetMcnInfoTable(mcn, &mi), 0) << lastMessage();
}

// One of the two flags set to 1 is enough for the enabled count; 0 in both leaves the machine out.
void setLinks(int32_t mcn, int32_t lkEnable, int32_t ftpEnable) {
    McnLkCommTable lk = sampleLkComm(mcn);
    McnFtpCommTable ftp = sampleFtpComm(mcn);
    lk.Enable = lkEnable;
    ftp.Enable = ftpEnable;
    ASSERT_EQ(SetMcnLkCommTable(mcn, &lk), 0) << lastMessage();
    ASSERT_EQ(SetMcnFtpCommTable(mcn, &ftp), 0) << lastMessage();
}

}  // namespace

TEST_F(ConfStoreTest, CheckDuplicateMcnName) {
    setName(1, "Mill one");
    setName(2, "Lathe");
    setName(4, "Mill four");
    struct Case {
        // The search covers machines 1 to max and leaves out target. With target 2 and max 3,
        // machine 4 is out of reach, so its name counts as free.
        uint32_t target, max;
        const char* name;
        uint32_t dup;
    } cases[] = {
        {2, 5, "Mill four", 4},
        {4, 5, "Mill four", 0},    // the target itself is skipped
        {2, 5, "MILL FOUR", 0},    // case counts
        {1, 1, "Mill one", 0},     // only the target in range
        {2, 3, "Mill four", 0},    // beyond the maximum
        {1, 5, "McnName_003", 3},  // a machine without a stored name has its default name
        {1, 5, "Lathe", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 99, so a case that wants 0 proves that the call writes 0 itself and does
        // not just leave the variable alone.
        uint32_t dup = 99;
        char dupName[QELCONF_MCNNAME_SIZE];
        // Filled without a NUL, so the comparison below passes only if the call copies the name
        // together with its terminator.
        std::memset(dupName, 'x', sizeof dupName);
        EXPECT_EQ(CheckDuplicateMcnName(c.target, c.max, c.name, &dup, dupName), 0);
        EXPECT_EQ(dup, c.dup);
        if (c.dup != 0) {
            EXPECT_STREQ(dupName, c.name);
        }
    }
    uint32_t dup = 0;
    EXPECT_EQ(CheckDuplicateMcnName(1, 5, "Lathe", &dup, nullptr), 0);
    EXPECT_EQ(dup, 2u);

    // Each row breaks one argument and keeps the rest valid, so the expected text does not depend
    // on the order in which the arguments are checked.
    struct Bad {
        uint32_t target, max;
        const char* name;
        uint32_t* dup;
        const char* text;
    } bad[] = {{0, 5, "x", &dup, "TargetMcnNo < 1"},
               {1, 0, "x", &dup, "MaxMcnNo < 1"},
               {1, 5, nullptr, &dup, "McnName is NULL"},
               {1, 5, "x", nullptr, "DupMcnNo is NULL"}};
    for (const Bad& b : bad) {
        EXPECT_EQ(CheckDuplicateMcnName(b.target, b.max, b.name, b.dup, nullptr), 3);
        EXPECT_EQ(lastMessage(), std::string("QelConfIO:CheckDuplicateMcnName ") + b.text);
    }
}

// GetEnableMcnNum walks the machines and remembers the enabled ones; GetEnableMcnNumList hands out
// what was remembered, so the count has to run first.
TEST_F(ConfStoreTest, EnabledMachines) {
    int32_t lists[8];
    uint32_t counts = 8;
    // Nothing is remembered before the first count.
    ASSERT_EQ(GetEnableMcnNumList(lists, &counts), 0);
    EXPECT_EQ(counts, 0u);

    ConfigTable conf{3};
    ASSERT_EQ(SetConfigTable(&conf), 0);
    setLinks(1, 1, 0);
    setLinks(2, 0, 1);
    setLinks(3, 0, 0);
    setLinks(4, 1, 1);  // beyond MaxConfMcn
    int32_t n = -1;
    ASSERT_EQ(GetEnableMcnNum(&n), 0) << lastMessage();
    EXPECT_EQ(n, 2);

    // Room for exactly the two machines, for too few, for more than enough and for none. Too
    // little room is not an error: the list is cut to the lowest numbers and the returned count
    // says how many were written.
    struct Case {
        uint32_t capacity;
        std::vector<int32_t> want;
    } cases[] = {{2, {1, 2}}, {1, {1}}, {8, {1, 2}}, {0, {}}};
    for (const Case& c : cases) {
        counts = c.capacity;
        // Marks the array so that a write past the returned count shows. With room for 8 and two
        // machines, entry 2 must still hold -1.
        std::fill(std::begin(lists), std::end(lists), -1);
        ASSERT_EQ(GetEnableMcnNumList(lists, &counts), 0);
        ASSERT_EQ(counts, c.want.size());
        EXPECT_EQ(std::vector<int32_t>(lists, lists + counts), c.want);
        EXPECT_EQ(lists[counts], -1);
    }

    // A larger maximum counts the machines up to it.
    conf.MaxConfMcn = 300;
    ASSERT_EQ(SetConfigTable(&conf), 0);
    setLinks(300, 0, 1);
    ASSERT_EQ(GetEnableMcnNum(&n), 0);
    EXPECT_EQ(n, 4);
    counts = 8;
    ASSERT_EQ(GetEnableMcnNumList(lists, &counts), 0);
    EXPECT_EQ(std::vector<int32_t>(lists, lists + counts), (std::vector<int32_t>{1, 2, 4, 300}));

    EXPECT_EQ(GetEnableMcnNumList(nullptr, &counts), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetEnableMcnNumList Lists is NULL");
    EXPECT_EQ(GetEnableMcnNumList(lists, nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetEnableMcnNumList ListCounts is NULL");
    EXPECT_EQ(GetEnableMcnNum(nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetEnableMcnNum EnableMcnNum is NULL");

    // After Terminate the list is empty again.
    Terminate();
    ASSERT_EQ(Initialize(), 0);
    // Starting the store does not count machines, so room for 8 still yields 0 entries until
    // GetEnableMcnNum runs again.
    counts = 8;
    ASSERT_EQ(GetEnableMcnNumList(lists, &counts), 0);
    EXPECT_EQ(counts, 0u);
}

// The damaged entry sits between two enabled machines, so a count that stops there and one that
// fails as a whole would both be noticed.
TEST_F(ConfStoreTest, ADamagedPasswordHidesNoMachine) {
    ConfigTable conf{3};
    ASSERT_EQ(SetConfigTable(&conf), 0);
    setLinks(1, 1, 0);
    setLinks(3, 0, 1);
    // Machine 2 uses no Ethernet link, and its stored password was edited by hand.
    qel::test::writeFile(confFile(), confText() + "[McnFtpComm_002]\nPassword=0123\n");
    int32_t n = -1;
    ASSERT_EQ(GetEnableMcnNum(&n), 0) << lastMessage();
    // Machine 1 counts by its first link and machine 3 by FTP. Machine 2 has a section with a
    // password alone, so its Enable falls back to the default 0.
    EXPECT_EQ(n, 2);
    int32_t lists[4];
    uint32_t counts = 4;
    ASSERT_EQ(GetEnableMcnNumList(lists, &counts), 0);
    EXPECT_EQ(std::vector<int32_t>(lists, lists + counts), (std::vector<int32_t>{1, 3}));
}

TEST_F(ConfStoreTest, CncTypeCounts) {
    ASSERT_EQ(SetCncTypeCounts(9999), 0);
    int32_t counts = 0;
    ASSERT_EQ(GetCncTypeCounts(&counts), 0);
    EXPECT_EQ(counts, 9999);
    for (int32_t bad : {10000, -1}) {
        EXPECT_EQ(SetCncTypeCounts(bad), 3);
        EXPECT_EQ(lastMessage(), "QelConfIO:SetCncTypeCounts Counts is invalid data " + std::to_string(bad));
    }
    EXPECT_EQ(GetCncTypeCounts(nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetCncTypeCounts Counts is NULL");
}

// An entry is split at its first two @ signs, and whatever follows the second belongs to the type.
// So One@Two@Three@Four gives Three@Four as type, and @@ is a valid entry with three empty parts.
TEST_F(ConfStoreTest, CncTypeEntriesAsStoredByHand) {
    qel::test::writeFile(confFile(),
                         "[CncTypes]\n"
                         "001=Series 64e Lathe@KX64e-T@T\n"
                         "002=A@B\n"
                         "003=One@Two@Three@Four\n"
                         "004=NoSeparator\n"
                         "005=" + std::string(60, 'd') + "@" + std::string(10, 'r') + "@T\n"
                         "006=@@\n");
    // In the messages pos1 stands for a missing first separator and pos2 for a missing second one.
    // Entry 5 keeps 60 characters, the @ and three more, 64 in all, so its second @ is lost. Entry
    // 9 is not in the file and is handled as an empty text.
    struct Case {
        int32_t no;
        int32_t code;
        const char* disp;
        const char* regist;
        const char* type;
        std::string message;
    } cases[] = {
        {1, 0, "Series 64e Lathe", "KX64e-T", "T", ""},
        {2, 7, "", "", "", "GetCncTypeInfo Invalid format pos2[A@B]"},
        {3, 0, "One", "Two", "Three@Four", ""},
        {4, 7, "", "", "", "GetCncTypeInfo Invalid format pos1[NoSeparator]"},
        // Only the first 64 characters of an entry are kept.
        {5, 7, "", "", "", "GetCncTypeInfo Invalid format pos2[" + std::string(60, 'd') + "@rrr]"},
        {6, 0, "", "", "", ""},
        {9, 7, "", "", "", "GetCncTypeInfo Invalid format pos1[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no);
        char d[QELCONF_CNCTYPE_PART_SIZE], r[QELCONF_CNCTYPE_PART_SIZE], t[QELCONF_CNCTYPE_PART_SIZE];
        EXPECT_EQ(GetCncTypeInfo(c.no, d, r, t), c.code);
        // The marker text shows that a failed read through the C++ form leaves the caller's record
        // as it was.
        qel::confio::CncTypeInfo info{"before", "before", "before"};
        EXPECT_EQ(qel::confio::GetCncTypeInfo(c.no, info), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(d, c.disp);
            EXPECT_STREQ(r, c.regist);
            EXPECT_STREQ(t, c.type);
            EXPECT_EQ(info.DispName, c.disp);
            EXPECT_EQ(info.RegistName, c.regist);
            EXPECT_EQ(info.CncType, c.type);
        } else {
            EXPECT_EQ(lastMessage(), "QelConfIO:" + c.message);
            EXPECT_EQ(info.DispName, "before");
        }
    }
}

// All checks run before the write: the parts first, then the joined text. Code 4 means too long;
// code 3 covers a null part, a separator in one of the first two parts and a line break.
TEST_F(ConfStoreTest, SetCncTypeInfoWritesOnlyWhatReadsBack) {
    ASSERT_EQ(SetCncTypeInfo(1, "A", "B", "C"), 0) << lastMessage();
    EXPECT_EQ(qel::profile::readString(confFile(), "CncTypes", "001", ""), "A@B@C");

    // A joined entry of exactly 64 characters reads back whole through both interfaces.
    const std::string disp(31, 'D'), regist(30, 'R'), type = "T";
    // With the two separators this makes 31 + 1 + 30 + 1 + 1 = 64, the longest entry that a read
    // does not cut.
    ASSERT_EQ(SetCncTypeInfo(12, disp.c_str(), regist.c_str(), type.c_str()), 0);
    qel::confio::CncTypeInfo info;
    ASSERT_EQ(qel::confio::GetCncTypeInfo(12, info), 0);
    EXPECT_EQ(info.DispName, disp);
    EXPECT_EQ(info.RegistName, regist);
    EXPECT_EQ(info.CncType, type);

    const std::string before = confText();
    // 64 characters pass the limit of a single part, yet A@B@ in front makes 68 for the joined
    // entry. 65 characters already fail as a part.
    const std::string p64(64, 'p'), p65(65, 'p');
    struct Case {
        const char* disp;
        const char* regist;
        const char* type;
        int32_t code;
        std::string message;
    } cases[] = {
        {nullptr, "B", "C", 3, "DispName is NULL"},
        {"A", nullptr, "C", 3, "RegistName is NULL"},
        {"A", "B", nullptr, 3, "CncType is NULL"},
        {p65.c_str(), "B", "C", 4, "[CncTypes] 002 DispName is too long > 64"},
        {"A", p65.c_str(), "C", 4, "[CncTypes] 002 RegistName is too long > 64"},
        {"A", "B", p65.c_str(), 4, "[CncTypes] 002 CncType is too long > 64"},
        {"A@1", "B", "C", 3, "[CncTypes] 002 DispName contains @"},
        {"A", "B@1", "C", 3, "[CncTypes] 002 RegistName contains @"},
        {"A", "B", p64.c_str(), 4, "[CncTypes] 002 is too long > 64"},
        {"A", "B", "C\r\n004=X@Y@Z", 3, "[CncTypes] 002 has a line break"},
    };
    // The last row would add an entry 004 of its own to the section if its line break reached the
    // file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SetCncTypeInfo(2, c.disp, c.regist, c.type), c.code);
        EXPECT_EQ(lastMessage(), "QelConfIO:SetCncTypeInfo " + c.message);
    }
    EXPECT_EQ(confText(), before);
    // An "@" in the type code stays part of it.
    ASSERT_EQ(SetCncTypeInfo(3, "A", "B", "C@D"), 0);
    ASSERT_EQ(qel::confio::GetCncTypeInfo(3, info), 0);
    EXPECT_EQ(info.CncType, "C@D");
}
