// The FTP transport against the loopback server: statuses of transfers, arguments that
// cannot go on the control connection, a server that never greets, a dropped connection.
#include "ftp/ftpsession.h"
#include "ftpfixture.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qel::trees::test {
namespace {

struct StatusLog {
    std::vector<uint32_t> statuses;
    int64_t bytes31 = 0, bytes41 = 0;
};

void record(ftp::FtpSession*, uintptr_t context, uint32_t status, const void* info, uint32_t length) {
    auto* log = reinterpret_cast<StatusLog*>(context);
    ASSERT_EQ(length, 4u);
    uint32_t count = 0;
    std::memcpy(&count, info, 4);
    log->statuses.push_back(status);
    (status == ftp::kStatusRequestSent ? log->bytes31 : log->bytes41) += count;
}

class FtpSessionTest : public FtpClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FtpSessionTest, StatusesCountEveryByteOfATransferAndNothingElse) {
    startServer();
    const std::string data = pattern(1 << 20);
    qel::test::writeFile(serverRoot + "/in.bin", data);
    ftp::FtpSession s(timeouts);
    s.setPassive(GetParam());
    StatusLog log;
    s.setStatusCallback(&record, reinterpret_cast<uintptr_t>(&log));
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    ASSERT_TRUE(s.createDirectory("/sub"));
    EXPECT_TRUE(log.statuses.empty()) << "login and commands raise none";

    const std::string got = pc + "got.bin";
    int fd = ::open(got.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(s.getFile("/in.bin", fd, false)) << s.lastReply();
    ::close(fd);
    EXPECT_EQ(qel::test::readFile(got), data);
    EXPECT_EQ(log.bytes41, 1 << 20);
    EXPECT_EQ(log.bytes31, 0);
    EXPECT_EQ(s.lastReplyCode(), 226);

    log = {};
    fd = ::open(got.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(s.putFile(fd, 1 << 20, "/sub/out.bin", false)) << s.lastReply();
    ::close(fd);
    EXPECT_EQ(qel::test::readFile(serverRoot + "/sub/out.bin"), data);
    EXPECT_EQ(log.bytes31, 1 << 20);
    EXPECT_EQ(log.bytes41, 0);

    log = {};
    std::vector<ftp::FindData> entries;
    ASSERT_TRUE(s.find("/", entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(log.statuses.empty());
    for (uint32_t st : log.statuses) EXPECT_EQ(st, ftp::kStatusResponseReceived);
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, FtpSessionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_F(FtpClientTest, SessionRefusesLineBreaksWithoutSendingAnything) {
    startServer();
    qel::test::writeFile(serverRoot + "/keep.nc", "x");
    ftp::FtpSession s(timeouts);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
    EXPECT_FALSE(s.createDirectory("a\r\nDELE /keep.nc"));
    EXPECT_EQ(s.lastError(), ftp::kFtpInvalidParameter);
    EXPECT_FALSE(s.renameFile("/keep.nc", std::string("b\0c", 3)));
    EXPECT_FALSE(s.setCurrentDirectory("/\nRMD /"));
    std::vector<ftp::FindData> entries;
    EXPECT_FALSE(s.find("x\r\nDELE /keep.nc", entries));
    EXPECT_TRUE(qel::test::fileExists(serverRoot + "/keep.nc"));
    EXPECT_FALSE(qel::test::fileExists(serverRoot + "/a"));
    // The connection is still usable.
    std::string folder;
    EXPECT_TRUE(s.currentDirectory(folder));
    EXPECT_EQ(folder, "/");

    ftp::FtpSession other(timeouts);
    EXPECT_FALSE(other.connect("127.0.0.1", server->port(), "qel\r\nDELE /keep.nc", kPassword));
    EXPECT_EQ(other.lastError(), ftp::kFtpInvalidParameter);
    EXPECT_FALSE(other.connect("127.0.0.1/x", server->port(), kUser, kPassword));
    EXPECT_FALSE(other.connect("127.0.0.1", 0, kUser, kPassword));
    EXPECT_TRUE(qel::test::fileExists(serverRoot + "/keep.nc"));
}

TEST_F(FtpClientTest, SessionGivesUpOnAServerThatNeverGreets) {
    SilentListener listener;
    ftp::FtpSession s(
        {std::chrono::milliseconds(300), std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
    EXPECT_FALSE(s.connect("127.0.0.1", listener.port(), kUser, kPassword));
    EXPECT_EQ(s.lastError(), ftp::kFtpTimeout);
    EXPECT_FALSE(s.isConnected());
}

TEST_F(FtpClientTest, SessionReopensADroppedConnectionInTheKeptFolder) {
    qel::test::makeDirs(serverRoot + "/sub");
    // Login (USER, PASS, PWD, PWD), then CWD and PWD: the server drops after these.
    qel::test::FtpServerOptions o;
    o.dropAfter = 6;
    startServer(o);
    ftp::FtpSession s(timeouts);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
    ASSERT_TRUE(s.setCurrentDirectory("/sub"));
    std::string folder;
    ASSERT_TRUE(s.currentDirectory(folder)) << s.lastErrorText();
    EXPECT_EQ(folder, "/sub");
    EXPECT_TRUE(s.takeReconnected());
    EXPECT_EQ(s.reconnectReply().substr(0, 3), "250");
    EXPECT_FALSE(s.takeReconnected());
}

}  // namespace
}  // namespace qel::trees::test
