// The configuration file as shop-floor PCs have it: files that cannot be read or may not be
// written, a writer that holds the lock and does not let go, writers killed half-way.
#include "conftest.h"

#include "testsupport/fakeclock.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace conftest;
using namespace std::chrono_literals;
using qel::test::kNobody;
using qel::test::kNoGroup;

namespace {

class FileAccessTest : public ConfStoreTest {
protected:
    // Lets another user reach the Setting folder (the test's folders are private).
    void openFoldersToOthers() {
        for (const std::string& f : {root(), appData(), appData() + "/Varda", dataFolder(),
                                     settingFolder()})
            ::chmod(f.c_str(), 0755);
    }
    std::optional<uid_t> asNobody() const {
        return qel::test::canChangeUser() ? std::optional<uid_t>(kNobody) : std::nullopt;
    }
    // The temporary files of writers that died before they renamed them into place.
    int leftovers() const {
        int n = 0;
        DIR* dir = ::opendir(settingFolder().c_str());
        while (struct dirent* e = dir ? ::readdir(dir) : nullptr)
            n += std::string_view(e->d_name).rfind(".QelConfig.txt.", 0) == 0;
        if (dir) ::closedir(dir);
        return n;
    }
};

bool startsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

}  // namespace

// Only a missing file means defaults; one that is there but cannot be read fails every
// read and write with the file-access code and the system's text.
TEST_F(FileAccessTest, AFileThatCannotBeReadIsAFailureNotDefaults) {
    McnInfoTable mi = sampleMcnInfo(1);

    qel::test::makeDirs(confFile());  // a folder in its place
    McnInfoTable back{};
    EXPECT_EQ(GetMcnInfoTable(1, &back), 6);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetMcnInfoTable McnInfo_IO ReadString\nCDataIO::ReadMcn("
                             "1,McnInfo,McnName) GetPrivateProfileString Error\n21:" +
                                 std::string(std::strerror(EISDIR)) + ": " + confFile());
    EXPECT_EQ(SetMcnInfoTable(1, &mi), 6);
    int32_t n = 0;
    EXPECT_EQ(GetEnableMcnNum(&n), 6);
    ::rmdir(confFile().c_str());

    // Another user's private file.
    ASSERT_EQ(SetMcnInfoTable(1, &mi), 0);
    openFoldersToOthers();
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root to read as another user";
    const std::string before = confText();
    EXPECT_EQ(qel::test::runInChild(
                  [&] {
                      McnInfoTable r{};
                      if (GetMcnInfoTable(1, &r) != 6) return 1;
                      if (lastMessage().find(std::strerror(EACCES)) == std::string::npos) return 2;
                      McnInfoTable w = sampleMcnInfo(2);
                      return SetMcnInfoTable(1, &w) == 6 ? 0 : 3;
                  },
                  kNobody),
              0);
    EXPECT_EQ(confText(), before);
}

TEST_F(FileAccessTest, AFileItsUserMayNotWriteIsNotRewritten) {
    McnInfoTable mi = sampleMcnInfo(1);
    ASSERT_EQ(SetMcnInfoTable(1, &mi), 0);
    ::chmod(confFile().c_str(), 0400);
    if (qel::test::canChangeUser()) {
        // The user owns the file and its folder, so only the file's mode forbids the write.
        for (const std::string& f : {settingFolder(), confFile(), confFile() + ".lock"})
            ASSERT_EQ(::chown(f.c_str(), kNobody, kNoGroup), 0) << f;
        openFoldersToOthers();
        if (!qel::test::reachableBy(settingFolder(), kNobody))
            GTEST_SKIP() << "another user cannot reach the test's folder: a folder above it is closed";
    }
    const std::string before = confText();
    EXPECT_EQ(qel::test::runInChild(
                  [&] {
                      McnInfoTable w = sampleMcnInfo(9);
                      if (SetMcnInfoTable(1, &w) != 6) return 1;
                      if (!startsWith(lastMessage(), "QelConfIO:SetMcnInfoTable McnInfo_IO "
                                                     "WriteString\nCDataIO::WriteMcn(1,McnInfo,"))
                          return 2;
                      if (lastMessage().find(std::strerror(EACCES)) == std::string::npos) return 3;
                      McnInfoTable r{};
                      if (GetMcnInfoTable(1, &r) != 0) return 4;
                      return std::memcmp(&r, &mi, sizeof r) == 0 ? 0 : 5;
                  },
                  asNobody()),
              0);
    EXPECT_EQ(confText(), before);
}

// A suspended program that holds the lock makes a writer fail after a bounded wait, naming
// the lock file, and holds up no reader.
TEST_F(FileAccessTest, AWriterHoldingTheLockFailsOtherWritersButNoReader) {
    McnInfoTable mi = sampleMcnInfo(1);
    ASSERT_EQ(SetMcnInfoTable(1, &mi), 0);
    const std::string before = confText();
    pid_t holder = qel::test::holdFlock(confFile() + ".lock");
    ASSERT_GT(holder, 0);

    qel::test::FakeClock clock;
    qel::confio::SetOptions({&clock, 3000ms});
    McnInfoTable other = sampleMcnInfo(5);
    EXPECT_EQ(SetMcnInfoTable(1, &other), 6);
    const std::string msg = lastMessage();
    EXPECT_TRUE(startsWith(msg, "QelConfIO:SetMcnInfoTable McnInfo_IO WriteString\nCDataIO::"
                                "WriteMcn(1,McnInfo,McnName,"))
        << msg;
    EXPECT_NE(msg.find(confFile() + ".lock"), std::string::npos) << msg;
    EXPECT_EQ(confText(), before);

    // A reader in a fresh process is not held up (a hang would end it by its alarm).
    EXPECT_EQ(qel::test::runInChild(
                  [&] {
                      McnInfoTable r{};
                      if (GetMcnInfoTable(1, &r) != 0) return 1;
                      return std::memcmp(&r, &mi, sizeof r) == 0 ? 0 : 2;
                  },
                  std::nullopt, 0, 30),
              0);

    ::kill(holder, SIGKILL);
    qel::test::waitExit(holder);
    qel::confio::SetOptions({});
    EXPECT_EQ(SetMcnInfoTable(1, &other), 0) << lastMessage();
}

// Writers killed at any point leave every table as one save or the other, never a mix, and
// the next writer clears away what dead writers left once it is older than the lock's wait.
TEST_F(FileAccessTest, KilledWritersLeaveWholeRecordsAndNoLitter) {
    struct Save {
        McnInfoTable mi;
        McnLkCommTable lk;
        McnFtpCommTable ftp;
        McnDisplayTable md;
    };
    auto save = [](int mcn, bool second) {
        Save s{sampleMcnInfo(mcn), sampleLkComm(mcn), sampleFtpComm(mcn), sampleMcnDisplay(mcn)};
        if (second) {
            put(s.mi.McnName, "renamed " + std::to_string(mcn));
            put(s.mi.CncType, "KR27");
            s.mi.ControlPath = 1;
            s.lk.Enable = 0;
            put(s.lk.NodeName, "127.0.1." + std::to_string(mcn));
            s.lk.TimeOut = 99;
            put(s.lk.AccessCode, "");
            s.ftp.Enable = 0;
            put(s.ftp.UserName, "second");
            put(s.ftp.Password, "other password");
            s.ftp.FtpPortNo = 2121;
            put(s.md.StartupPcFolder, "/second/");
            put(s.md.ProgramIconExtension, "NC");
            s.md.StartupDisplayDevice = 1;
        }
        return s;
    };
    auto write = [](int mcn, const Save& s) {
        Save w = s;
        return SetMcnInfoTable(mcn, &w.mi) == 0 && SetMcnLkCommTable(mcn, &w.lk) == 0 &&
               SetMcnFtpCommTable(mcn, &w.ftp) == 0 && SetMcnDisplayTable(mcn, &w.md) == 0;
    };
    const int machines[] = {1, 2};
    for (int mcn : machines) ASSERT_TRUE(write(mcn, save(mcn, false))) << lastMessage();

    auto oneOf = [&](int mcn, auto getter, auto member) {
        Save got{};
        if (getter(mcn, &(got.*member)) != 0) return false;
        const Save a = save(mcn, false), b = save(mcn, true);
        return std::memcmp(&(got.*member), &(a.*member), sizeof(got.*member)) == 0 ||
               std::memcmp(&(got.*member), &(b.*member), sizeof(got.*member)) == 0;
    };

    std::mt19937 rng(20240611);  // fixed: every run kills at the same offsets
    for (int round = 0; round < 100; ++round) {
        pid_t writer = ::fork();
        if (writer == 0) {
            for (unsigned i = 0;; ++i)
                for (int mcn : machines) write(mcn, save(mcn, (i + round) % 2 == 1));
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(rng));
        ::kill(writer, SIGKILL);
        qel::test::waitExit(writer);
        for (int mcn : machines) {
            SCOPED_TRACE("round " + std::to_string(round) + ", machine " + std::to_string(mcn));
            ASSERT_TRUE(oneOf(mcn, GetMcnInfoTable, &Save::mi)) << lastMessage();
            ASSERT_TRUE(oneOf(mcn, GetMcnLkCommTable, &Save::lk)) << lastMessage();
            ASSERT_TRUE(oneOf(mcn, GetMcnFtpCommTable, &Save::ftp)) << lastMessage();
            ASSERT_TRUE(oneOf(mcn, GetMcnDisplayTable, &Save::md)) << lastMessage();
        }
    }

    // An hour later by the store's clock, the next write removes every leftover.
    qel::test::FakeClock later(std::chrono::system_clock::now() + 1h);
    qel::confio::SetOptions({&later});
    ASSERT_TRUE(write(1, save(1, false))) << lastMessage();
    EXPECT_EQ(leftovers(), 0);
}
