// The FTP password: its stored form in the file, its limit, and damaged stored forms.
#include "conftest.h"

#include "platform/profile.h"
#include "testsupport/fakeclock.h"
#include "testsupport/memoryscan.h"

#include <chrono>
#include <string_view>

using namespace conftest;

namespace {

std::string storedPassword(const std::string& file, int mcn) {
    return qel::profile::readString(file, "McnFtpComm_00" + std::to_string(mcn), "Password", "");
}

int32_t setPassword(int mcn, const std::string& password) {
    McnFtpCommTable ftp = sampleFtpComm(mcn);
    put(ftp.Password, password);
    return SetMcnFtpCommTable(mcn, &ftp);
}

std::string readPassword(int mcn) {
    McnFtpCommTable ftp{};
    EXPECT_EQ(GetMcnFtpCommTable(mcn, &ftp), 0) << lastMessage();
    return get(ftp.Password);
}

}  // namespace

TEST_F(ConfStoreTest, PasswordsUpToFiftyNineCharactersRoundTrip) {
    const std::string cases[] = {
        "",
        "x",
        std::string(59, 'p'),
        "p\xC9\x90w \"quoted\" ;[]=",  // includes the byte the key turns into 0
        "   ",
    };
    for (const std::string& pw : cases) {
        SCOPED_TRACE(pw);
        ASSERT_EQ(setPassword(1, pw), 0) << lastMessage();
        std::string stored = storedPassword(confFile(), 1);
        EXPECT_EQ(stored.size(), 128u);
        EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(readPassword(1), pw);
    }
}

// A read of the FTP table leaves the password in the caller's record alone, and the count of
// the machines enabled, which reads the table of each machine whose link is off, nowhere. The
// process's own memory scanned for it after each; the last machine read holds it, so nothing
// read after covers what a read leaves.
TEST_F(ConfStoreTest, AReadLeavesThePasswordInTheCallersRecordAlone) {
    constexpr int kMcn = 255;
    qel::test::ScanSecret secret;
    qel::test::MemoryScan scan;
    scan.leaveOut(secret);
    // Stored by a process of its own.
    ASSERT_NO_FATAL_FAILURE(qel::test::inChildProcess([&] {
        McnLkCommTable lk = sampleLkComm(kMcn);
        lk.Enable = 0;
        McnFtpCommTable ftp = sampleFtpComm(kMcn);
        put(ftp.Password, secret.text);
        return SetMcnLkCommTable(kMcn, &lk) == 0 && SetMcnFtpCommTable(kMcn, &ftp) == 0;
    }));
    const auto copies = [&] { return scan.count(secret.tail()); };
    ASSERT_EQ(copies(), 0);

    McnFtpCommTable ftp{};
    scan.leaveOut(&ftp, sizeof ftp);
    int32_t rc = -1;
    qel::test::deepDown([&] { rc = GetMcnFtpCommTable(kMcn, &ftp); });
    ASSERT_EQ(rc, 0) << lastMessage();
    EXPECT_TRUE(std::string_view(ftp.Password) == secret.text);
    EXPECT_EQ(copies(), 0);

    int32_t enabled = 0;
    qel::test::deepDown([&] { rc = GetEnableMcnNum(&enabled); });
    ASSERT_EQ(rc, 0) << lastMessage();
    EXPECT_GE(enabled, 1);
    EXPECT_EQ(copies(), 0);
}

TEST_F(ConfStoreTest, PasswordOfSixtyCharactersChangesNothing) {
    ASSERT_EQ(setPassword(3, "old password"), 0);
    const std::string before = confText();

    McnFtpCommTable ftp = sampleFtpComm(3);
    put(ftp.NodeName, "127.0.0.42");
    put(ftp.Password, std::string(60, 'p'));
    EXPECT_EQ(SetMcnFtpCommTable(3, &ftp), 1);
    EXPECT_EQ(lastMessage(),
              "QelConfIO:SetMcnFtpCommTable McnFtpComm_IO EnRndAround:invalid nLength value=4");
    EXPECT_EQ(confText(), before);

    // A field without a NUL is as long as the field, and refused the same way.
    std::memset(ftp.Password, 'q', sizeof ftp.Password);
    EXPECT_EQ(SetMcnFtpCommTable(3, &ftp), 1);
    EXPECT_EQ(confText(), before);

    McnFtpCommTable back{};
    ASSERT_EQ(GetMcnFtpCommTable(3, &back), 0);
    EXPECT_EQ(get(back.NodeName), "ftp3.example");
    EXPECT_EQ(get(back.Password), "old password");
}

TEST_F(ConfStoreTest, StoredFormChangesFromSecondToSecond) {
    // The filler is seeded with the time in seconds.
    qel::test::FakeClock clock;
    qel::confio::SetOptions({&clock});
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(setPassword(2, "same"), 0);
    const std::string first = storedPassword(confFile(), 2);
    clock.advance(std::chrono::milliseconds(800));
    ASSERT_EQ(setPassword(2, "same"), 0);
    EXPECT_EQ(storedPassword(confFile(), 2), first) << "same second, same form";

    clock.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(setPassword(2, "same"), 0);
    const std::string second = storedPassword(confFile(), 2);
    EXPECT_NE(first, second);
    EXPECT_EQ(readPassword(2), "same");

    // The first form still reads back to the password.
    qel::profile::writeString(confFile(), "McnFtpComm_002", "Password", first);
    EXPECT_EQ(readPassword(2), "same");
}

// A stored form changed by hand must not fail the machine's table (which would drop the
// machine from every list): it reads as no password, without reading outside the text.
TEST_F(ConfStoreTest, DamagedStoredFormsReadAsNoPassword) {
    ASSERT_EQ(setPassword(1, "secret"), 0);
    const std::string good = storedPassword(confFile(), 1);
    struct Case {
        std::string stored;
        std::string password;
    } cases[] = {
        {good + "7", "secret"},          // an odd trailing digit is ignored
        {good.substr(0, 126), ""},       // 63 bytes
        {good + "00", ""},               // 65 bytes
        {"", ""},
        {"0123", ""},
        {std::string(128, 'z'), ""},     // no hex at all
        {std::string(128, '0'), ""},     // counts and filler outside the digits
        {good.substr(0, 64) + std::string(64, 'f'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        qel::profile::writeString(confFile(), "McnFtpComm_001", "Password", c.stored);
        McnFtpCommTable ftp{};
        put(ftp.Password, "untouched");
        EXPECT_EQ(GetMcnFtpCommTable(1, &ftp), 0) << lastMessage();
        EXPECT_EQ(get(ftp.Password), c.password);
        EXPECT_EQ(get(ftp.NodeName), "ftp1.example");
        EXPECT_EQ(ftp.FtpPortNo, 1);
    }
}

TEST_F(ConfStoreTest, MissingPasswordKeyReadsTheDefault) {
    qel::test::writeFile(confFile(), "[McnFtpComm_004]\nEnable=1\n");
    EXPECT_EQ(readPassword(4), "qmbok");
}
