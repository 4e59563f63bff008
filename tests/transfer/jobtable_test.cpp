// The job table on its own: ids, flags, progress, arguments, the lock and the records it
// writes.
#include "transfer_fixture.h"

#include "JobStatusMap.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qelcomm;
using qelcomm::test::TransferTest;

namespace {

// Each test makes its own table on the stack, so ids start again at 1. What the tests share is
// err_, opened for the user function SetCancel with code 80; that is why the expected messages
// begin with "SetCancel:" and carry 80 as their second number.
class JobTableTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        openEnglish(err_, "SetCancel", 80);
    }
    CErr err_;
};

TEST_F(JobTableTest, IdsAreTheLowestFreeOnesAndAFreedIdComesBackFirst) {
    CJobStatusMap table;
    EXPECT_EQ(1, table.CreateID(&err_));
    EXPECT_EQ(2, table.CreateID(&err_));
    EXPECT_EQ(3, table.CreateID(&err_));
    // Removing 2 leaves a hole between 1 and 3. The next CreateID has to fill it and return 2,
    // where a plain counter would go on to 4.
    EXPECT_EQ(1, table.RemoveID(2, &err_));
    EXPECT_EQ(2, table.CreateID(&err_));
    EXPECT_EQ(3, table.Count());
    EXPECT_EQ(0, err_.ErrKind);
}

TEST_F(JobTableTest, NoFreeIdAboveTheHighest) {
    // The second constructor argument is the highest id the table gives out, so here 1, 2 and 3
    // succeed and the fourth request fails.
    CJobStatusMap table(CJobStatusMap::kDefaultLockTimeout, 3);
    for (int32_t want = 1; want <= 3; ++want) EXPECT_EQ(want, table.CreateID(&err_));
    // CreateID reports failure as 0. Ids start at 1, so a caller can tell the two apart.
    EXPECT_EQ(0, table.CreateID(&err_));
    EXPECT_EQ(err_.ErrKind, kErrAsync);
    EXPECT_EQ(err_.LibCode, -2);
    EXPECT_EQ(err_.FuncCode, 803);
    // The numbers in brackets are ErrKind, user function code, FuncCode and LibCode in that order:
    // 100, 80, 803, -2.
    EXPECT_EQ(err_.Message, "SetCancel:(Err.100.80.803.-2)There is no unused identifier ID");
    EXPECT_EQ(3, table.Count());
}

TEST_F(JobTableTest, AJobCountsAsCancelledUntilItsWorkerIsRegistered) {
    CJobStatusMap table;
    const int32_t id = table.CreateID(&err_);
    // -1 is neither of the two flag values, so the checks below also prove that IsCancel wrote its
    // output. Its return value only says whether the call worked; the flag comes back through the
    // pointer.
    int32_t cancel = -1;
    ASSERT_EQ(1, table.IsCancel(id, &cancel, &err_));
    EXPECT_EQ(cancel, 1);
    // Registering token 77 turns the flag from 1 to 0 and also lets GetJobKey find the id from the
    // token.
    ASSERT_EQ(1, table.SetThreadHandle(id, 77, &err_));
    ASSERT_EQ(1, table.IsCancel(id, &cancel, &err_));
    EXPECT_EQ(cancel, 0);
    int32_t found = 0;
    ASSERT_EQ(1, table.GetJobKey(77, &found, &err_));
    EXPECT_EQ(found, id);
    ASSERT_EQ(1, table.SetCancel(id, &err_));
    ASSERT_EQ(1, table.IsCancel(id, &cancel, &err_));
    EXPECT_EQ(cancel, 1);
}

TEST_F(JobTableTest, ProgressAddsBlocksAndRestartsOnANewFile) {
    CJobStatusMap table;
    const int32_t id = table.CreateID(&err_);
    // total and added are passed to SetFileTransSize; fileBytes and transBytes are what the table
    // must report after that call.
    struct Step {
        int32_t total, added, fileBytes, transBytes;
    };
    // The second argument is a block size, not a running total: 0, then 1024, then 1024 + 1024 =
    // 2048. The last step brings a new total of 7000 with 0 added, and the count drops from 2048
    // to 0 instead of carrying over.
    const Step steps[] = {{5000, 0, 5000, 0}, {5000, 1024, 5000, 1024}, {5000, 1024, 5000, 2048},
                          {7000, 0, 7000, 0}};
    for (const Step& s : steps) {
        ASSERT_EQ(1, table.SetFileTransSize(id, s.total, s.added, &err_));
        TransSizeInfo size;
        // The fill pattern marks bytes the call does not write, which is how the check on Text
        // below can tell that this member is left to the caller.
        std::memset(&size, 0x5A, sizeof size);
        int32_t status = -1;
        CommErrInfo info;
        ASSERT_EQ(1, table.GetFileTransResult(id, &status, &info, &size, &err_));
        EXPECT_EQ(size.FileBytes, s.fileBytes);
        EXPECT_EQ(size.TransBytes, s.transBytes);
        EXPECT_EQ(static_cast<unsigned char>(size.Text[0]), 0x5A);  // never written
        // Progress updates leave the job status at 0; in these tests it is SetEndStatus that
        // changes it.
        EXPECT_EQ(status, 0);
    }
}

TEST_F(JobTableTest, ProgressStaysAtTheEndOfItsRange) {
    CJobStatusMap table;
    const int32_t id = table.CreateID(&err_);
    ASSERT_EQ(1, table.SetFileTransSize(id, INT32_MAX, INT32_MAX - 10, &err_));
    // INT32_MAX - 10 + 1000 would pass the 32-bit limit by 990, and signed overflow is undefined
    // in C++. The table has to stop at INT32_MAX.
    ASSERT_EQ(1, table.SetFileTransSize(id, INT32_MAX, 1000, &err_));
    TransSizeInfo size{};
    int32_t status = 0;
    CommErrInfo info;
    ASSERT_EQ(1, table.GetFileTransResult(id, &status, &info, &size, &err_));
    EXPECT_EQ(size.TransBytes, INT32_MAX);
}

TEST_F(JobTableTest, ResultWithoutProgressRecordAndTheStoredRecord) {
    CJobStatusMap table;
    const int32_t id = table.CreateID(&err_);
    // Zeroed first because the whole record is compared with memcmp below, including the part of
    // Message behind the text.
    CommErrInfo stored = {};
    stored.ErrKind = 1;
    stored.UserFuncCode = 7;
    stored.FuncCode = 214;
    std::strcpy(stored.Message, "DownloadAEx:stored");
    ASSERT_EQ(1, table.SetErrInfo(id, stored, &err_));
    ASSERT_EQ(1, table.SetEndStatus(id, 2, &err_));
    int32_t status = 0;
    CommErrInfo info;
    // No byte of the stored record is 0xAA, so a byte that GetFileTransResult failed to copy would
    // show up in the comparison.
    std::memset(&info, 0xAA, sizeof info);
    // The size record is optional: with a null pointer the call still succeeds and delivers status
    // and error record.
    ASSERT_EQ(1, table.GetFileTransResult(id, &status, &info, nullptr, &err_));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(0, std::memcmp(&info, &stored, sizeof info));
}

TEST_F(JobTableTest, UnknownTokenAndUnknownIdLeaveTheOutputsAlone) {
    CJobStatusMap table;
    const int32_t id = table.CreateID(&err_);
    // Token 5 is registered so that the search for 6 fails for want of a match and not because the
    // table has no tokens.
    ASSERT_EQ(1, table.SetThreadHandle(id, 5, &err_));

    int32_t found = 1234;
    // An unknown token is reported differently from an unknown id: kind 3 with -42 here, kind 100
    // with -3 for the calls below.
    EXPECT_EQ(0, table.GetJobKey(6, &found, &err_));
    EXPECT_EQ(found, 1234);
    EXPECT_EQ(err_.ErrKind, kErrLib);
    EXPECT_EQ(err_.LibCode, -42);
    EXPECT_EQ(err_.FuncCode, 809);
    EXPECT_EQ(err_.Message, "SetCancel:(Err.3.80.809.-42)Identifier ID is not found");

    // Every operation that takes an id: 100/-3 with its own code, outputs untouched.
    int32_t out = 99;
    CommErrInfo info;
    std::memset(&info, 0xAA, sizeof info);
    TransSizeInfo size;
    std::memset(&size, 0xAA, sizeof size);
    CJobArgument arg;
    arg.Option = 42;
    const CommErrInfo zero = {};
    // Each entry pairs the FuncCode expected in the error record with a call on id 9, while the
    // table holds only id 1. The lambdas capture by reference, so all calls share out, info, size
    // and arg, and one set of checks after the loop covers them. A new operation that takes an id
    // belongs in this list.
    const std::vector<std::pair<int32_t, std::function<int(CErr*)>>> calls = {
        {804, [&](CErr* e) { return table.RemoveID(9, e); }},
        {806, [&](CErr* e) { return table.SetCancel(9, e); }},
        {807, [&](CErr* e) { return table.IsCancel(9, &out, e); }},
        {808, [&](CErr* e) { return table.SetThreadHandle(9, 1, e); }},
        {810, [&](CErr* e) { return table.SetArgument(9, arg, e); }},
        {811, [&](CErr* e) { return table.GetArgument(9, arg, e); }},
        {812, [&](CErr* e) { return table.SetErrInfo(9, zero, e); }},
        {814, [&](CErr* e) { return table.SetEndStatus(9, 1, e); }},
        {817, [&](CErr* e) { return table.GetFileTransResult(9, &out, &info, &size, e); }},
        {818, [&](CErr* e) { return table.SetFileTransSize(9, 1, 1, e); }},
    };
    for (const auto& [code, call] : calls) {
        // Every call gets a fresh record. The user slot is set again after Reset because the
        // expected message takes its name and its 80 from there.
        err_.Reset();
        err_.SetSlot(Layer::User, "SetCancel", 80);
        EXPECT_EQ(0, call(&err_)) << code;
        EXPECT_EQ(err_.ErrKind, kErrAsync) << code;
        EXPECT_EQ(err_.LibCode, -3) << code;
        EXPECT_EQ(err_.FuncCode, code);
        EXPECT_EQ(err_.Message, "SetCancel:(Err.100.80." + std::to_string(code) +
                                    ".-3)Invalid identifier ID was specified");
        // The same failure with no record records nothing anywhere.
        CErr untouched;
        // The error record may be null; the call must still return 0.
        EXPECT_EQ(0, call(nullptr)) << code;
        EXPECT_EQ(untouched.ErrKind, 0);
    }
    EXPECT_EQ(out, 99);
    EXPECT_EQ(arg.Option, 42);
    EXPECT_EQ(static_cast<unsigned char>(info.Message[0]), 0xAA);
    EXPECT_EQ(size.FileBytes, static_cast<int32_t>(0xAAAAAAAA));
    // The failed RemoveID(9) must not have taken away the job that does exist.
    EXPECT_EQ(1, table.Count());
}

TEST_F(JobTableTest, ArgumentTextsKeepNotGivenApartFromEmpty) {
    CJobStatusMap table;
    const int32_t id = table.CreateID(&err_);
    CJobArgument in;
    in.NodeName.Set("127.0.0.1;1234");
    in.TcpPortNo = 40000;
    in.TimeOut = 10;
    in.PathNo = 2;
    in.Protocol = 1;
    // Text2, Text3 and Text4 cover the three cases: not given (null), given but empty, and given
    // with content.
    in.Text2.Set(nullptr);
    in.Text3.Set("");
    in.Text4.Set("/out/list.txt");
    in.Option = -5;
    // Gives -7, -4, -1, 2 and so on. All values differ and some are negative, so a shifted,
    // swapped or unsigned copy would be noticed.
    for (std::size_t i = 0; i < in.Numbers.size(); ++i) in.Numbers[i] = static_cast<int32_t>(i * 3 - 7);
    ASSERT_EQ(1, table.SetArgument(id, in, &err_));

    CJobArgument out;
    // With old text already in the target, GetArgument must actively put it back to null; skipping
    // a text that was not given would leave "stale" behind.
    out.Text2.Set("stale");
    ASSERT_EQ(1, table.GetArgument(id, out, &err_));
    EXPECT_STREQ(out.NodeName.Get(), "127.0.0.1;1234");
    EXPECT_EQ(out.TcpPortNo, 40000);  // above the signed 16-bit range
    EXPECT_EQ(out.TimeOut, 10);
    EXPECT_EQ(out.PathNo, 2);
    EXPECT_EQ(out.Protocol, 1);
    EXPECT_EQ(out.Text2.Get(), nullptr);
    ASSERT_NE(out.Text3.Get(), nullptr);
    EXPECT_STREQ(out.Text3.Get(), "");
    EXPECT_STREQ(out.Text4.Get(), "/out/list.txt");
    EXPECT_EQ(out.Option, -5);
    EXPECT_EQ(out.Numbers, in.Numbers);
}

TEST_F(JobTableTest, ResourceSettingsGoInAndOutWhole) {
    CJobStatusMap table;
    // A new table starts with language 1033 (US English), no folder and Found false. The null
    // error pointer shows that the record is optional here too.
    LangResourceInfo initial;
    ASSERT_EQ(1, table.GetResourceInfo(initial, nullptr));
    EXPECT_EQ(initial.Language, 1033);
    EXPECT_EQ(initial.Folder, "");
    EXPECT_FALSE(initial.Found);
    ASSERT_EQ(1, table.SetResourceInfo({1041, "/lang", true}, &err_));
    LangResourceInfo got;
    ASSERT_EQ(1, table.GetResourceInfo(got, &err_));
    EXPECT_EQ(got.Language, 1041);
    EXPECT_EQ(got.Folder, "/lang");
    EXPECT_TRUE(got.Found);
}

TEST_F(JobTableTest, RemoveAllEmptiesTheTable) {
    CJobStatusMap table;
    // Clearing a table that is already empty counts as success.
    EXPECT_EQ(1, table.RemoveAllID(&err_));
    table.CreateID(&err_);
    table.CreateID(&err_);
    EXPECT_EQ(1, table.RemoveAllID(&err_));
    EXPECT_EQ(0, table.Count());
    // Numbering starts again at 1 after the table is cleared.
    EXPECT_EQ(1, table.CreateID(&err_));
}

TEST_F(JobTableTest, AHeldLockFailsEveryOperationAndKeepsTheTable) {
    // A short lock timeout keeps the test quick, since the operations below all run into it:
    // fifteen waits of 20 ms come to about 0.3 s.
    CJobStatusMap table(std::chrono::milliseconds(20));
    const int32_t id = table.CreateID(&err_);
    ASSERT_EQ(1, table.SetThreadHandle(id, 9, &err_));
    ASSERT_EQ(1, table.SetFileTransSize(id, 100, 10, &err_));

    int32_t out = 55;
    CommErrInfo info = {};
    TransSizeInfo size = {};
    CJobArgument arg;
    LangResourceInfo res;
    const CommErrInfo zero = {};
    // These calls use the existing id and token, so the lock is the only reason to fail. The
    // setters carry values unlike the stored ones (token 10 for 9, total 1 for 100), so a change
    // that slipped through would show in the checks after the block.
    const std::vector<std::pair<int32_t, std::function<int(CErr*)>>> calls = {
        {801, [&](CErr* e) { return table.SetResourceInfo({1041, "/x", true}, e); }},
        {802, [&](CErr* e) { return table.GetResourceInfo(res, e); }},
        {803, [&](CErr* e) { return table.CreateID(e); }},
        {804, [&](CErr* e) { return table.RemoveID(id, e); }},
        {805, [&](CErr* e) { return table.RemoveAllID(e); }},
        {806, [&](CErr* e) { return table.SetCancel(id, e); }},
        {807, [&](CErr* e) { return table.IsCancel(id, &out, e); }},
        {808, [&](CErr* e) { return table.SetThreadHandle(id, 10, e); }},
        {809, [&](CErr* e) { return table.GetJobKey(9, &out, e); }},
        {810, [&](CErr* e) { return table.SetArgument(id, arg, e); }},
        {811, [&](CErr* e) { return table.GetArgument(id, arg, e); }},
        {812, [&](CErr* e) { return table.SetErrInfo(id, zero, e); }},
        {814, [&](CErr* e) { return table.SetEndStatus(id, 2, e); }},
        {817, [&](CErr* e) { return table.GetFileTransResult(id, &out, &info, &size, e); }},
        {818, [&](CErr* e) { return table.SetFileTransSize(id, 1, 0, e); }},
    };
    {
        // The calls come from the same thread that called HoldLock and must still fail. The block
        // ends the lock's life before the checks below, which need the table themselves.
        auto lock = table.HoldLock();
        for (const auto& [code, call] : calls) {
            err_.Reset();
            err_.SetSlot(Layer::User, "SetCancel", 80);
            EXPECT_EQ(0, call(&err_)) << code;
            EXPECT_EQ(err_.ErrKind, kErrLib) << code;
            EXPECT_EQ(err_.LibCode, -40) << code;
            EXPECT_EQ(err_.FuncCode, code);
            // The table's own layer slot holds the same code that FuncCode reports.
            EXPECT_EQ(err_.Slot(Layer::CJobStatusMap).Code, code);
            EXPECT_EQ(err_.Message, "SetCancel:(Err.3.80." + std::to_string(code) +
                                        ".-40)The lock of exclusive control failed");
        }
    }
    // Nothing changed: the one job is there with its flag, token and progress.
    EXPECT_EQ(out, 55);
    EXPECT_EQ(1, table.Count());
    int32_t cancel = -1;
    ASSERT_EQ(1, table.IsCancel(id, &cancel, &err_));
    EXPECT_EQ(cancel, 0);
    int32_t found = 0;
    ASSERT_EQ(1, table.GetJobKey(9, &found, &err_));
    EXPECT_EQ(found, id);
    int32_t status = -1;
    ASSERT_EQ(1, table.GetFileTransResult(id, &status, &info, &size, &err_));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size.FileBytes, 100);
    EXPECT_EQ(size.TransBytes, 10);
    LangResourceInfo now;
    ASSERT_EQ(1, table.GetResourceInfo(now, &err_));
    // Still the default, although call 801 offered 1041.
    EXPECT_EQ(now.Language, 1033);
}

}  // namespace
