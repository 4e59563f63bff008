// The file shared between processes: concurrent updates and a fresh reader.
#include "conftest.h"

#include <string>
#include <vector>

using namespace conftest;
using qel::test::binaryFolder;
using qel::test::spawn;
using qel::test::waitExit;

namespace {

std::string helper() { return binaryFolder() + "/configstore_helper"; }

// Appends the raw bytes of a record, padding and unused text bytes included. The helper's dump
// must therefore hold the same records in the same order.
template <class Rec>
void append(std::string& out, const Rec& rec) {
    out.append(reinterpret_cast<const char*>(&rec), sizeof rec);
}

}  // namespace

TEST_F(ConfStoreTest, TwoProcessesUpdatingDifferentMachinesLoseNothing) {
    // Both write into the same sections' neighbourhood at once, key by key.
    pid_t a = spawn({helper(), "write-machine", "1", "6"});
    // Started before the first is waited for, so that the two runs can overlap.
    pid_t b = spawn({helper(), "write-machine", "2", "6"});
    EXPECT_EQ(waitExit(a), 0);
    EXPECT_EQ(waitExit(b), 0);
    // Each process wrote one machine, so a write that put back an old copy of the file would show
    // as a lost field of the other machine.
    for (int mcn : {1, 2}) {
        SCOPED_TRACE(mcn);
        McnInfoTable mi{}, miWant = sampleMcnInfo(mcn);
        McnLkCommTable lk{}, lkWant = sampleLkComm(mcn);
        McnFtpCommTable ftp{}, ftpWant = sampleFtpComm(mcn);
        McnDisplayTable md{}, mdWant = sampleMcnDisplay(mcn);
        ASSERT_EQ(GetMcnInfoTable(mcn, &mi), 0);
        ASSERT_EQ(GetMcnLkCommTable(mcn, &lk), 0);
        ASSERT_EQ(GetMcnFtpCommTable(mcn, &ftp), 0) << lastMessage();
        ASSERT_EQ(GetMcnDisplayTable(mcn, &md), 0);
        // The whole record is compared, so bytes behind the end of a text count as well.
        EXPECT_EQ(std::memcmp(&mi, &miWant, sizeof mi), 0);
        EXPECT_EQ(std::memcmp(&lk, &lkWant, sizeof lk), 0);
        EXPECT_EQ(std::memcmp(&ftp, &ftpWant, sizeof ftp), 0);
        EXPECT_EQ(std::memcmp(&md, &mdWant, sizeof md), 0);
    }
    // Each section once, each key once.
    std::string text = confText();
    for (const char* section : {"[McnInfo_001]", "[McnInfo_002]", "[McnFtpComm_001]",
                                "[McnFtpComm_002]"}) {
        std::size_t first = text.find(section);
        // Must stop here when the section is missing: npos + 1 wraps to 0 and the second search
        // would start at the beginning.
        ASSERT_NE(first, std::string::npos) << section;
        EXPECT_EQ(text.find(section, first + 1), std::string::npos) << section;
    }
}

// A program reads its tables often (every machine at its start) from its cache, and another
// program's save still shows at its next read.
TEST_F(ConfStoreTest, AProgramThatReadsOftenSeesAnotherProgramsSaveAtItsNextRead) {
    // The value 7 marks this process's own save; the helper then stores the sample record with its
    // own TimeOut.
    McnLkCommTable lk = sampleLkComm(3);
    lk.TimeOut = 7;
    ASSERT_EQ(SetMcnLkCommTable(3, &lk), 0);
    for (int i = 0; i < 40; ++i) {
        McnLkCommTable got{};
        ASSERT_EQ(GetMcnLkCommTable(3, &got), 0);
        ASSERT_EQ(got.TimeOut, 7);
    }
    // Waiting for the exit makes sure that the save is complete before the read below.
    EXPECT_EQ(waitExit(spawn({helper(), "write-machine", "3", "1"})), 0);
    McnLkCommTable got{};
    ASSERT_EQ(GetMcnLkCommTable(3, &got), 0);
    EXPECT_EQ(got.TimeOut, sampleLkComm(3).TimeOut);
}

TEST_F(ConfStoreTest, FreshProcessReadsEveryFieldAsWritten) {
    ConfigTable conf = sampleConfig();
    InstallTable inst = sampleInstall(dataFolder());
    ComDisplayTable cd = sampleComDisplay();
    ComPositionTable p1 = samplePosition(10), p2 = samplePosition(-20), p3 = samplePosition(3000);
    ComOptionTable opt = sampleComOption();
    ASSERT_EQ(SetConfigTable(&conf), 0);
    ASSERT_EQ(SetInstallTable(&inst), 0);
    ASSERT_EQ(SetComDisplayTable(&cd), 0);
    ASSERT_EQ(SetComQelPositionTable(&p1), 0);
    ASSERT_EQ(SetComViewerPositionTable(&p2), 0);
    ASSERT_EQ(SetComQelConfPositionTable(&p3), 0);
    ASSERT_EQ(SetComOptionTable(&opt), 0);
    std::string want;
    append(want, conf);
    append(want, inst);
    append(want, cd);
    append(want, p1);
    append(want, p2);
    append(want, p3);
    append(want, opt);
    // The order here, common tables first and then four tables for each of 1, 17 and 255, has to
    // match the arguments and the order of the dump.
    for (int mcn : {1, 17, 255}) {
        McnInfoTable mi = sampleMcnInfo(mcn);
        McnLkCommTable lk = sampleLkComm(mcn);
        McnFtpCommTable ftp = sampleFtpComm(mcn);
        McnDisplayTable md = sampleMcnDisplay(mcn);
        ASSERT_EQ(SetMcnInfoTable(mcn, &mi), 0);
        ASSERT_EQ(SetMcnLkCommTable(mcn, &lk), 0);
        ASSERT_EQ(SetMcnFtpCommTable(mcn, &ftp), 0);
        ASSERT_EQ(SetMcnDisplayTable(mcn, &md), 0);
        append(want, mi);
        append(want, lk);
        append(want, ftp);
        append(want, md);
    }
    const std::string out = work() + "/dump.bin";
    EXPECT_EQ(waitExit(spawn({helper(), "dump", out, "1", "17", "255"})), 0);
    std::string got = qel::test::readFile(out);
    // A difference in size stops the test first; the comparison goes through EXPECT_TRUE, which
    // prints no binary dump on failure.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}
