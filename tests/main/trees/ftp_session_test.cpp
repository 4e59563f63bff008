// The FTP transport against the loopback server: statuses of transfers, arguments that
// cannot go on the control connection, a server that never greets, a dropped connection,
// the text type's line ends and the type after a failed transfer, listings of folders that
// cannot be entered or left, a transfer whose final reply never comes or comes around a reset
// of its data connection, bytes a server sends past a reply, lines no command asked for, the
// server's end after a reply, and data connections from the control port or reset before they
// were taken.
#include "ftp/ftpsession.h"
#include "ftpfixture.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qel::trees::test {
namespace {

using qel::test::fileExists;
using qel::test::writeFile;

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
    EXPECT_PRED_FORMAT2(sameBytes, qel::test::readFile(got), data);
    EXPECT_EQ(log.bytes41, 1 << 20);
    EXPECT_EQ(log.bytes31, 0);
    EXPECT_EQ(s.lastReplyCode(), 226);

    log = {};
    fd = ::open(got.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(s.putFile(fd, 1 << 20, "/sub/out.bin", false)) << s.lastReply();
    ::close(fd);
    EXPECT_PRED_FORMAT2(sameBytes, qel::test::readFile(serverRoot + "/sub/out.bin"), data);
    EXPECT_EQ(log.bytes31, 1 << 20);
    EXPECT_EQ(log.bytes41, 0);

    log = {};
    std::vector<ftp::FindData> entries;
    ASSERT_TRUE(s.find("/", entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(log.statuses.empty());
    for (uint32_t st : log.statuses) EXPECT_EQ(st, ftp::kStatusResponseReceived);
}

// Larger than what the kernel buffers of a loopback connection hold (a few MB), so the server's
// reset after its first data meets a transfer still under way; a RETR's faults let 8 MB go first.
constexpr std::size_t kLargeFile = 16u << 20;

// The server refuses a transfer under way: it resets the data connection and sends its final reply
// (a quota's "552" a while after the reset, or a full disk's "451" first and the reset after it).
// The reply is read after the transfer library ended the transfer: the call is the server's
// refusal with its code and words, not a lost line, and the next call logs in anew.
TEST_P(FtpSessionTest, AReplyAroundTheDataConnectionsResetIsARefusal) {
    struct Case {
        const char* what;
        const char* fault;
        bool put;
        int code;
        const char* words;
    } cases[] = {
        {"a STOR reset, then 552",
         "reset-data STOR BIG.BIN 0 200 552 Quota exceeded: BIG.BIN won't be saved.", true, 552,
         "552 Quota exceeded: BIG.BIN won't be saved."},
        {"451, then a STOR reset", "reply-reset-data STOR BIG.BIN 0 451 Failure writing to local file.",
         true, 451, "451 Failure writing to local file."},
        {"a RETR reset, then 451", "reset-data RETR BIG.BIN 0 0 451 Read error.", false, 451,
         "451 Read error."},
        {"550, then a RETR reset", "reply-reset-data RETR BIG.BIN 0 550 Cannot read the file.", false,
         550, "550 Cannot read the file."},
        // In one segment with the refusal: what follows it is no reply of any later call.
        {"a STOR reset, then 552 and the start of another reply",
         "reset-data STOR BIG.BIN 0 0 552 Quota exceeded.\\r\\n552-and more to come", true, 552,
         "552 Quota exceeded."},
        {"a STOR reset, then 552 and another whole reply",
         "reset-data STOR BIG.BIN 0 0 552 Quota exceeded.\\r\\n226 Transfer complete.", true, 552,
         "552 Quota exceeded."},
        {"a RETR reset, then a second 150 and 451",
         "reset-data RETR BIG.BIN 0 0 150 Here it comes again.\\r\\n451 Read error.", false, 451,
         "451 Read error."},
    };
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "");
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    const std::string data = pattern(kLargeFile);
    writeFile(pc + "big.bin", data);
    writeFile(serverRoot + "/small.nc", "a program");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(serverRoot + "/BIG.BIN");
        if (!c.put) writeFile(serverRoot + "/BIG.BIN", data);
        writeFile(faults, std::string(c.fault) + "\n");
        ftp::FtpGate commands;
        ftp::FtpSession s(timeouts);
        s.setPassive(GetParam());
        s.setGate(&commands);
        ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
        commands.begin();
        const int fd =
            c.put ? ::open((pc + "big.bin").c_str(), O_RDONLY | O_CLOEXEC)
                  : ::open((pc + "got.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const bool ok = c.put ? s.putFile(fd, static_cast<int64_t>(kLargeFile), "/BIG.BIN", false)
                              : s.getFile("/BIG.BIN", fd, false, static_cast<int64_t>(kLargeFile));
        ::close(fd);
        EXPECT_FALSE(ok);
        EXPECT_EQ(s.lastError(), ftp::kFtpExtendedError) << s.lastErrorText();
        EXPECT_EQ(s.lastReplyCode(), c.code);
        EXPECT_EQ(s.lastReply(), c.words);
        EXPECT_EQ(s.lastErrorText(), c.words);
        EXPECT_TRUE(s.replyIsReason());
        EXPECT_TRUE(s.transferTaken());
        EXPECT_EQ(s.lastFailure(), ftp::FtpFailure{});
        EXPECT_FALSE(commands.shut()) << "taken for a lost line";
        EXPECT_FALSE(commands.end().lost);
        if (c.put) {
            // The quota's refusal removed the part; the full disk's kept it.
            const bool reset = std::string(c.fault).rfind("reset-data", 0) == 0;
            EXPECT_EQ(fileExists(serverRoot + "/BIG.BIN"), !reset);
        }
        // The connection went: the next call logs in anew, and the calls after it read their own
        // replies.
        writeFile(faults, "");
        std::string folder;
        EXPECT_TRUE(s.currentDirectory(folder)) << s.lastErrorText();
        EXPECT_TRUE(s.takeReconnected());
        EXPECT_EQ(folder, "/");
        EXPECT_EQ(s.lastReplyCode(), 257) << s.lastReply();
        std::vector<ftp::FindData> entries;
        EXPECT_TRUE(s.find("/small.nc", entries)) << s.lastErrorText();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].size, 9);
        EXPECT_EQ(s.lastReplyCode(), 226) << s.lastReply();
        const int small = ::open((serverRoot + "/small.nc").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(s.putFile(small, 9, "/again.nc", false)) << s.lastErrorText();
        ::close(small);
        EXPECT_EQ(s.lastReplyCode(), 226) << s.lastReply();
        EXPECT_EQ(qel::test::readFile(serverRoot + "/again.nc"), "a program");
    }
}

// A server that resets a STOR's data connection and never answers: the wait for its final reply
// ends with the reply wait, and the call is a lost line as before. A Cancel, or the program's stop,
// while the call waits for that reply ends it at once.
TEST_P(FtpSessionTest, AResetWithoutAReplyIsALostLineAndItsWaitEndsWithACancel) {
    enum class Stop { None, Cancel, ProgramEnds };
    const std::string faults = work() + "/faults.txt";
    const std::string commands = work() + "/commands.txt";
    startScriptedServer(faults, commands, "reset-data STOR BIG.BIN 0 0 -\n");
    writeFile(pc + "big.bin", pattern(kLargeFile));
    using Clock = std::chrono::steady_clock;
    for (const Stop stop : {Stop::None, Stop::Cancel, Stop::ProgramEnds}) {
        SCOPED_TRACE(static_cast<int>(stop));
        std::filesystem::remove(commands);
        // Without a stop, a short reply wait; with one, a wait it must not come near.
        ftp::FtpTimeouts t = {std::chrono::seconds(60), std::chrono::seconds(60),
                              std::chrono::seconds(60)};
        if (stop == Stop::None) t.reply = std::chrono::seconds(1);
        ftp::FtpGate gate;
        ftp::FtpSession s(t);
        s.setPassive(GetParam());
        s.setGate(&gate);
        ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
        gate.begin();
        // The stop comes once the server reset the data connection and the transfer library let
        // go of the transfer (the data connection is closed): while the call waits for the reply.
        const int socketsBefore = openNetSockets();
        bool waiting = false;
        s.setAbortCheck([&] {
            if (stop == Stop::None || waiting) return waiting;
            waiting = qel::test::readFile(commands).find("RESET") != std::string::npos &&
                      openNetSockets() <= socketsBefore;
            if (waiting && stop == Stop::ProgramEnds) {
                gate.stop();
                return false;
            }
            return waiting;
        });
        const int fd = ::open((pc + "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
        const Clock::time_point started = Clock::now();
        EXPECT_FALSE(s.putFile(fd, static_cast<int64_t>(kLargeFile), "/BIG.BIN", false));
        const auto took = Clock::now() - started;
        ::close(fd);
        EXPECT_EQ(waiting, stop != Stop::None);
        if (stop == Stop::None) {
            EXPECT_EQ(s.lastError(), ftp::kFtpConnectionAborted) << s.lastErrorText();
            EXPECT_EQ(s.lastFailure().kind, ftp::FtpFailure::Closed);
            EXPECT_TRUE(gate.shut()) << "a lost line";
            // Bounds, not goals: the reply wait of 1 s against the other waits of 60 s.
            EXPECT_LT(took, std::chrono::seconds(30));
        } else {
            EXPECT_EQ(s.lastError(), ftp::kFtpCancelled) << s.lastErrorText();
            EXPECT_EQ(s.lastFailure().kind, ftp::FtpFailure::None);
            EXPECT_EQ(gate.shut(), stop == Stop::ProgramEnds);
            EXPECT_FALSE(gate.end().lost);
            EXPECT_LT(took, std::chrono::seconds(30)) << "the reply wait was waited out";
        }
        EXPECT_TRUE(s.transferTaken());
        EXPECT_EQ(openNetSockets(), socketsBefore - 1) << "the control connection is closed";
    }
}

// A server that resets a STOR's data connection and then says nothing: the line counts as lost after a
// wait of its own (kReplyAfterResetMs), well within a reply wait of 8 s (every server answers a reset
// at once). The bound is the behaviour: an upper bound with a margin, the reply wait far beyond it.
TEST_P(FtpSessionTest, SilenceAfterAResetIsALostLineWithoutWaitingTheReplyWait) {
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "reset-data STOR BIG.BIN 0 0 -\n");
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    writeFile(pc + "big.bin", pattern(kLargeFile));
    ftp::FtpGate gate;
    ftp::FtpSession s({std::chrono::seconds(10), std::chrono::seconds(8), std::chrono::seconds(60)});
    s.setPassive(GetParam());
    s.setGate(&gate);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    gate.begin();
    const int fd = ::open((pc + "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.putFile(fd, static_cast<int64_t>(kLargeFile), "/BIG.BIN", false));
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    EXPECT_LT(took, std::chrono::seconds(3)) << "the reply wait was waited out";
    EXPECT_EQ(s.lastError(), ftp::kFtpConnectionAborted) << s.lastErrorText();
    EXPECT_EQ(s.lastFailure().kind, ftp::FtpFailure::Closed);
    EXPECT_TRUE(s.transferTaken());
    EXPECT_TRUE(gate.end().lost);

    // The next command opens the line again, and its calls read their own replies.
    writeFile(faults, "");
    gate.begin();
    std::string folder;
    EXPECT_TRUE(s.currentDirectory(folder)) << s.lastErrorText();
    EXPECT_TRUE(s.takeReconnected());
    EXPECT_EQ(s.lastReplyCode(), 257) << s.lastReply();
    writeFile(pc + "small.nc", "a program");
    const int small = ::open((pc + "small.nc").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(s.putFile(small, 9, "/again.nc", false)) << s.lastErrorText();
    ::close(small);
    EXPECT_EQ(s.lastReplyCode(), 226) << s.lastReply();
    EXPECT_EQ(qel::test::readFile(serverRoot + "/again.nc"), "a program");
    EXPECT_FALSE(gate.end().lost);
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, FtpSessionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// A command answered with more than its reply: what follows the final reply, in the same segment or a
// moment later, is no reply of the calls after it. The connection goes, and the next call reads its own
// reply on a new one. Bytes the call meets after its reply make it out of step: neither done nor refused.
// Bytes that come once the call is over are met by the next call (unless the call was still under way
// as they came). A reply in step, in pieces and with bare LF line ends, keeps the connection.
TEST_F(FtpClientTest, BytesAfterACommandsReplyAreNoReplyOfTheCallsAfterIt) {
    enum class Call { Done, OutOfStep, DoneUnlessUnderWay };
    struct Case {
        const char* what;
        const char* wire;  // the answer to DELE, as the fault takes it
        const char* reply;
        Call call;
        bool reconnects;
    } cases[] = {
        {"another reply in the same segment", "250 Deleted.\\r\\n226 Transfer complete.\\r\\n",
         "250 Deleted.", Call::OutOfStep, true},
        {"another reply a moment later", "250 Deleted.\\r\\n\\p226 Transfer complete.\\r\\n",
         "250 Deleted.", Call::DoneUnlessUnderWay, true},
        {"bare LF line ends, another reply after", "250 Deleted.\\n226 Transfer complete.\\n",
         "250 Deleted.", Call::OutOfStep, true},
        {"the start of a line a moment later", "250 Deleted.\\r\\n\\p22", "250 Deleted.",
         Call::DoneUnlessUnderWay, true},
        {"a multi-line reply with bare LF line ends, in pieces", "250-Dele\\pted\\n\\p250 as asked.\\n",
         "250-Deleted\r\n250 as asked.", Call::Done, false},
    };
    const std::string faults = work() + "/faults.txt";
    const std::string commands = work() + "/commands.txt";
    startScriptedServer(faults, commands);
    writeFile(serverRoot + "/keep.nc", "a program");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ftp::FtpSession s(timeouts);
        ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
        const std::size_t mark = qel::test::readFile(commands).size();
        writeFile(faults, std::string("answer-wire DELE gone.nc 0 ") + c.wire + "\n");
        const bool done = s.deleteFile("/gone.nc");
        EXPECT_EQ(s.lastReply(), c.reply);
        if (c.call == Call::Done) {
            EXPECT_TRUE(done) << s.lastErrorText();
        }
        if (c.call == Call::OutOfStep) {
            EXPECT_FALSE(done);
        }
        if (!done) {
            EXPECT_EQ(s.lastError(), ftp::kFtpConnectionAborted) << s.lastErrorText();
            EXPECT_EQ(s.lastFailure(), ftp::FtpFailure(ftp::FtpFailure::OutOfStep, 0, c.reply));
            EXPECT_EQ(s.lastErrorText(), ftp::failureText(s.lastFailure()));
        }
        writeFile(faults, "");
        // Once all of it went out.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (qel::test::readFile(commands).find("WIRE", mark) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(qel::test::readFile(commands).find("WIRE", mark), std::string::npos);

        std::string folder;
        EXPECT_TRUE(s.currentDirectory(folder)) << s.lastErrorText();
        EXPECT_EQ(s.lastReplyCode(), 257) << s.lastReply();
        EXPECT_EQ(folder, "/");
        EXPECT_EQ(s.takeReconnected(), c.reconnects);
        std::vector<ftp::FindData> entries;
        EXPECT_TRUE(s.find("/keep.nc", entries)) << s.lastErrorText();
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(s.lastReplyCode(), 226) << s.lastReply();
        EXPECT_FALSE(s.renameFile("/gone.nc", "/went.nc"));
        EXPECT_EQ(s.lastReplyCode(), 550) << s.lastReply();
    }
}

// Servers that send lines no command asked for: the greeting twice, "250 OK." with every reply, with
// the login's reply only, a PWD's reply twice; each in the reply's segment after it or before it. A call
// that hears such a line fails, saying that the server's replies fell out of step, in the server's words:
// it is neither done nor the server's refusal, and the connection goes. A connection that greets or logs
// in so never starts; on one already logged in, only the calls the server answers so are out of step,
// and the others stay the server's own: refused where it refuses (no such file, a folder that exists),
// done where it does them. A server without stray lines refuses and does the same.
TEST_F(FtpClientTest, ACallThatHearsMoreThanItAskedForIsNeitherDoneNorRefused) {
    enum class Stray { None, Greeting, EveryReply, Login, Pwd };
    struct Server {
        const char* fault;
        Stray stray;
    } servers[] = {
        {"", Stray::None},
        {"stray-banner after", Stray::Greeting},
        {"stray-banner before", Stray::Greeting},
        {"stray-every after", Stray::EveryReply},
        {"stray-every before", Stray::EveryReply},
        {"stray-login after", Stray::Login},
        {"stray-login before", Stray::Login},
        {"stray-pwd after", Stray::Pwd},
        {"stray-pwd before", Stray::Pwd},
    };
    ftp::FtpSession* s = nullptr;
    struct Call {
        const char* what;
        std::function<bool()> call;
        bool refused;  // by a server in step
        bool pwd;      // a PWD
    } calls[] = {
        {"DELE of a missing file", [&] { return s->deleteFile("/missing.nc"); }, true, false},
        {"MKD of an existing folder", [&] { return s->createDirectory("/folder"); }, true, false},
        {"RNFR of a missing file", [&] { return s->renameFile("/missing.nc", "/other.nc"); }, true,
         false},
        {"a listing",
         [&] {
             std::vector<ftp::FindData> entries;
             const bool listed = s->find("/folder/*", entries);
             EXPECT_TRUE(!listed || (entries.size() == 1 && entries[0].name == "O0001.NC"))
                 << "done without the folder's entries";
             return listed;
         },
         false, false},
        {"DELE of a file", [&] { return s->deleteFile("/gone.nc"); }, false, false},
        {"MKD of a new folder", [&] { return s->createDirectory("/made"); }, false, false},
        {"RNFR and RNTO of a file", [&] { return s->renameFile("/was.nc", "/is.nc"); }, false, false},
        {"PWD",
         [&] {
             std::string folder;
             return s->currentDirectory(folder) && folder == "/";
         },
         false, true},
    };
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "");
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    qel::test::makeDirs(serverRoot + "/folder");
    writeFile(serverRoot + "/folder/O0001.NC", "a program");
    const auto outOfStep = [&](const std::string& what) {
        EXPECT_EQ(s->lastError(), ftp::kFtpConnectionAborted) << what << ": " << s->lastErrorText();
        EXPECT_EQ(s->lastFailure().kind, ftp::FtpFailure::OutOfStep) << what;
        EXPECT_NE(s->lastFailure().replies, "") << what;
        EXPECT_EQ(s->lastErrorText(), ftp::failureText(s->lastFailure())) << what;
        EXPECT_FALSE(s->replyIsReason()) << what;
    };
    for (const Server& server : servers) {
        SCOPED_TRACE(server.fault[0] ? server.fault : "no stray line");
        std::filesystem::remove_all(serverRoot + "/made");
        std::filesystem::remove(serverRoot + "/is.nc");
        writeFile(serverRoot + "/gone.nc", "a program");
        writeFile(serverRoot + "/was.nc", "a program");
        // From the connection's start.
        ftp::FtpSession starting(timeouts);
        s = &starting;
        writeFile(faults, std::string(server.fault) + "\n");
        const bool started = starting.connect("127.0.0.1", this->server->port(), kUser, kPassword);
        EXPECT_EQ(started, server.stray == Stray::None);
        if (!started) outOfStep("the start");
        // Each call on a connection logged in before.
        for (const Call& call : calls) {
            writeFile(faults, "");
            ftp::FtpSession session(timeouts);
            s = &session;
            ASSERT_TRUE(session.connect("127.0.0.1", this->server->port(), kUser, kPassword))
                << session.lastErrorText();
            writeFile(faults, std::string(server.fault) + "\n");
            const bool stray =
                server.stray == Stray::EveryReply || (server.stray == Stray::Pwd && call.pwd);
            ftp::FtpGate command;
            session.setGate(&command);
            command.begin();
            const bool done = call.call();
            const ftp::FtpGate::Loss loss = command.end();
            EXPECT_EQ(done, !stray && !call.refused) << call.what << ": " << session.lastErrorText();
            // Out of step, nothing more of the command goes to the server, as after a lost line.
            EXPECT_EQ(loss.lost, stray) << call.what;
            if (stray) {
                outOfStep(call.what);
                EXPECT_EQ(loss.failure, session.lastFailure()) << call.what;
                EXPECT_EQ(loss.reason, session.lastErrorText()) << call.what;
            } else if (call.refused) {
                EXPECT_EQ(session.lastError(), ftp::kFtpExtendedError)
                    << call.what << ": " << session.lastErrorText();
                EXPECT_EQ(session.lastReplyCode(), 550) << call.what << ": " << session.lastReply();
                EXPECT_TRUE(session.replyIsReason()) << call.what;
                EXPECT_EQ(session.lastFailure(), ftp::FtpFailure{}) << call.what;
            }
        }
        if (server.stray != Stray::EveryReply) {
            EXPECT_FALSE(fileExists(serverRoot + "/gone.nc"));
            EXPECT_TRUE(std::filesystem::is_directory(serverRoot + "/made"));
            EXPECT_EQ(qel::test::readFile(serverRoot + "/is.nc"), "a program");
        }
    }
}

// A call that changes the server sends a NOOP after its command (after the RNTO of a rename, never
// between RNFR and RNTO), and is done only where the command's reply is a success and the NOOP's a
// positive completion; it tells the command's reply. A NOOP answered otherwise (a 5xx too), or a
// command's reply that is no success, is out of step: neither done nor the server's refusal. A refused
// command stays the server's refusal, and no NOOP follows it. A PWD is in step only where its reply is
// a 257: a start answered otherwise keeps no folder, and a later PWD leaves the kept one. A 257 that
// names no folder in quotes is a server's own way: the start keeps the root, a later PWD the folder
// kept.
TEST_F(FtpClientTest, ACallThatChangesTheServerIsDoneOnlyWhereTheNoopAfterItIsAnsweredInStep) {
    const std::string faults = work() + "/faults.txt";
    const std::string commands = work() + "/commands.txt";
    startScriptedServer(faults, commands);
    writeFile(serverRoot + "/gone.nc", "a program");
    writeFile(serverRoot + "/was.nc", "a program");
    qel::test::makeDirs(serverRoot + "/folder");
    ftp::FtpSession plain(timeouts);
    ftp::FtpSession* s = &plain;
    ASSERT_TRUE(plain.connect("127.0.0.1", server->port(), kUser, kPassword)) << plain.lastErrorText();
    // The commands the server saw during call, but those of a connection's start and its way back into
    // the kept folder (a refusal may cost the connection).
    const auto seen = [&](const std::function<bool()>& call, bool& done) {
        const std::size_t mark = qel::test::readFile(commands).size();
        done = call();
        std::istringstream log(qel::test::readFile(commands).substr(mark));
        std::vector<std::string> words;
        for (std::string word; std::getline(log, word);)
            if (word != "CONNECT" && word != "USER" && word != "PASS" && word != "PWD" && word != "CWD")
                words.push_back(word);
        return words;
    };
    using Words = std::vector<std::string>;
    struct InStep {
        const char* what;
        std::function<bool()> call;
        Words commands;
        int code;  // of the reply the call tells; 0: refused with 550
    } inStep[] = {
        {"MKD", [&] { return s->createDirectory("/made"); }, {"MKD", "NOOP"}, 257},
        {"RNFR and RNTO",
         [&] { return s->renameFile("/was.nc", "/is.nc"); },
         {"RNFR", "RNTO", "NOOP"},
         250},
        {"DELE", [&] { return s->deleteFile("/gone.nc"); }, {"DELE", "NOOP"}, 250},
        {"RMD", [&] { return s->removeDirectory("/made"); }, {"RMD", "NOOP"}, 250},
        {"DELE refused", [&] { return s->deleteFile("/gone.nc"); }, {"DELE"}, 0},
        {"RNFR refused", [&] { return s->renameFile("/gone.nc", "/is.nc"); }, {"RNFR"}, 0},
        {"MKD refused", [&] { return s->createDirectory("/folder"); }, {"MKD"}, 0},
    };
    for (const InStep& c : inStep) {
        bool done = false;
        EXPECT_EQ(seen(c.call, done), c.commands) << c.what;
        EXPECT_EQ(done, c.code != 0) << c.what << ": " << plain.lastErrorText();
        EXPECT_EQ(plain.lastReplyCode(), c.code ? c.code : 550) << c.what << ": " << plain.lastReply();
        EXPECT_EQ(plain.lastError(), c.code ? ftp::kFtpOk : ftp::kFtpExtendedError) << c.what;
        EXPECT_TRUE(plain.replyIsReason()) << c.what;
    }
    EXPECT_EQ(namesIn(serverRoot), (Words{"folder", "is.nc"}));

    struct OutOfStep {
        const char* what;
        const char* fault;
        std::function<bool()> call;
        const char* said;  // among the replies the call heard
    } outOfStep[] = {
        {"NOOP answered 500", "answer NOOP * 0 500 Unknown command.",
         [&] { return s->createDirectory("/made"); }, "500 Unknown command."},
        {"NOOP answered 550", "answer NOOP * 0 550 No.", [&] { return s->deleteFile("/gone.nc"); },
         "550 No."},
        {"DELE answered 350", "answer DELE gone.nc 0 350 Pending.",
         [&] { return s->deleteFile("/gone.nc"); }, "350 Pending."},
        {"RNTO answered 350", "answer RNTO is.nc 0 350 Pending.",
         [&] { return s->renameFile("/was.nc", "/is.nc"); }, "350 Pending."},
        {"PWD answered 250", "answer PWD * 0 250 OK.",
         [&] {
             std::string folder;
             return s->currentDirectory(folder);
         },
         "250 OK."},
        {"a start whose PWD is answered 250", "answer PWD * 0 250 OK.",
         [&] { return s->connect("127.0.0.1", server->port(), kUser, kPassword); }, "250 OK."},
    };
    for (const OutOfStep& c : outOfStep) {
        writeFile(serverRoot + "/gone.nc", "a program");
        writeFile(serverRoot + "/was.nc", "a program");
        writeFile(faults, "");
        ftp::FtpSession session(timeouts);
        s = &session;
        ASSERT_TRUE(session.connect("127.0.0.1", server->port(), kUser, kPassword)) << c.what;
        writeFile(faults, std::string(c.fault) + "\n");
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(session.lastError(), ftp::kFtpConnectionAborted)
            << c.what << ": " << session.lastErrorText();
        EXPECT_EQ(session.lastFailure().kind, ftp::FtpFailure::OutOfStep) << c.what;
        EXPECT_NE(session.lastFailure().replies.find(c.said), std::string::npos)
            << c.what << ": " << session.lastFailure().replies;
        EXPECT_EQ(session.lastErrorText(), ftp::failureText(session.lastFailure())) << c.what;
        EXPECT_FALSE(session.replyIsReason()) << c.what;
        // The folder kept is the one the server named last.
        EXPECT_EQ(session.keptDirectory(), session.isConnected() ? "/" : "") << c.what;
        std::filesystem::remove_all(serverRoot + "/made");
        std::filesystem::remove(serverRoot + "/is.nc");
    }
    // A 257 naming no folder in quotes.
    writeFile(faults, "answer PWD * 0 257 The folder.\n");
    ftp::FtpSession unquoted(timeouts);
    ASSERT_TRUE(unquoted.connect("127.0.0.1", server->port(), kUser, kPassword))
        << unquoted.lastErrorText();
    EXPECT_EQ(unquoted.keptDirectory(), "/");
    EXPECT_TRUE(unquoted.setCurrentDirectory("/folder")) << unquoted.lastErrorText();
    EXPECT_EQ(unquoted.keptDirectory(), "/");
    unquoted.disconnect();
    // A PWD refused is the server's refusal.
    writeFile(faults, "answer PWD * 0 550 Not now.\n");
    ftp::FtpSession refused(timeouts);
    EXPECT_FALSE(refused.connect("127.0.0.1", server->port(), kUser, kPassword));
    EXPECT_EQ(refused.lastError(), ftp::kFtpExtendedError) << refused.lastErrorText();
    EXPECT_EQ(refused.lastReply(), "550 Not now.");
    EXPECT_EQ(refused.lastFailure(), ftp::FtpFailure{});
}

// A reply and then the server's end of the connection (its "421", closing): the end is no byte after
// the reply, so the call is the server's closing, never out of step, whether the end came before the
// reply was read or after. Enough rounds that either shows.
TEST_F(FtpClientTest, TheServersEndAfterItsReplyIsNoByteAfterIt) {
    const std::string faults = work() + "/faults.txt";
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults};
    writeFile(faults, "");
    startServer(o);
    std::map<std::string, int> told;
    for (int round = 0; round < 150; ++round) {
        writeFile(faults, "");
        ftp::FtpSession s(timeouts);
        ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
        writeFile(faults, "reply-421\n");
        std::string folder;
        EXPECT_FALSE(s.currentDirectory(folder));
        ++told[s.lastErrorText()];
    }
    EXPECT_EQ(told, (std::map<std::string, int>{{"The server closed the connection.", 150}}));
}

// A store whose data all went, then a preliminary reply in place of its final one, with a line of no
// reply after it in the same segment, and the refusal a moment later. To read on, the transfer library
// is made to hand on what it holds by a command of its own, whose reply may then come before the
// server's refusal: a reply that began past what the library held is never taken for the transfer's.
// Its final reply cannot be told from that one, so the line counts as lost, and the next command
// opens it again.
TEST_F(FtpClientTest, AReplyThatMayBeAnotherCommandsIsNeverTakenForATransfersFinalOne) {
    const std::string faults = work() + "/faults.txt";
    writeFile(faults,
              "reset-data-wire STOR SMALL.NC 0 0 150 Still here.\\r\\nno reply\\r\\n\\p552 Quota "
              "exceeded.\\r\\n\n");
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    writeFile(pc + "small.nc", "a program");
    ftp::FtpGate gate;
    ftp::FtpSession s(timeouts);
    s.setPassive(true);
    s.setGate(&gate);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    gate.begin();
    int fd = ::open((pc + "small.nc").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(s.putFile(fd, 9, "/SMALL.NC", false));
    ::close(fd);
    EXPECT_EQ(s.lastError(), ftp::kFtpConnectionAborted) << s.lastErrorText();
    EXPECT_EQ(s.lastReplyCode(), 150) << s.lastReply();
    EXPECT_TRUE(gate.end().lost);

    writeFile(faults, "");
    gate.begin();
    fd = ::open((pc + "small.nc").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(s.putFile(fd, 9, "/SMALL.NC", false)) << s.lastErrorText();
    ::close(fd);
    EXPECT_TRUE(s.takeReconnected());
    EXPECT_EQ(s.lastReplyCode(), 226) << s.lastReply();
    EXPECT_FALSE(gate.end().lost);
    EXPECT_EQ(qel::test::readFile(serverRoot + "/SMALL.NC"), "a program");
}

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

// A kept connection that ends under a call that changes the server, once its command was answered and
// before the NOOP's reply: the command may have been done, so it is not sent again on a new connection
// (where a delete would then be refused); the call fails as a lost line.
TEST_F(FtpClientTest, ACallThatChangesTheServerGoesOutOnceOnceItsCommandWasAnswered) {
    const std::string commands = work() + "/commands.txt";
    qel::test::FtpServerOptions o;
    // Login (USER, PASS, PWD, PWD), then DELE: the server drops after these.
    o.dropAfter = 5;
    o.extraArgs = {"--command-log", commands};
    startServer(o);
    writeFile(serverRoot + "/gone.nc", "a program");
    ftp::FtpSession s(timeouts);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    EXPECT_FALSE(s.deleteFile("/gone.nc"));
    EXPECT_EQ(s.lastError(), ftp::kFtpConnectionAborted) << s.lastErrorText();
    EXPECT_EQ(s.lastFailure().kind, ftp::FtpFailure::Closed) << s.lastErrorText();
    EXPECT_FALSE(fileExists(serverRoot + "/gone.nc"));
    const std::string log = qel::test::readFile(commands);
    EXPECT_EQ(log.find("DELE"), log.rfind("DELE")) << log;
}

// Opens path for reading or for a new file.
int openIn(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
int openOut(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

TEST_F(FtpClientTest, TextTypePutSendsEachLineEndAsOneCrLf) {
    // The server stores what came on the wire.
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--wire-text-store"};
    startServer(o);
    std::string longCrLf;
    while (longCrLf.size() < 600000) longCrLf += "N" + std::to_string(longCrLf.size()) + " G01 X1\r\n";
    std::string longLf = longCrLf;
    for (std::size_t at; (at = longLf.find('\r')) != std::string::npos;) longLf.erase(at, 1);
    struct Case {
        const char* what;
        std::string file, wire;
    } cases[] = {
        {"bare LF", "%\nO1\nM30\n%\n", "%\r\nO1\r\nM30\r\n%\r\n"},
        {"CR LF stays one line end", "%\r\nO1\r\nM30\r\n%\r\n", "%\r\nO1\r\nM30\r\n%\r\n"},
        {"mixed, a lone CR, no last line end", "A\r\nB\nC\rD", "A\r\nB\r\nC\rD"},
        {"LF at the start", "\n\nA", "\r\n\r\nA"},
        // More than one read: a CR LF may be cut between two.
        {"long, CR LF", longCrLf, longCrLf},
        {"long, LF", longLf, longCrLf},
    };
    for (bool passive : {false, true}) {
        ftp::FtpSession s(timeouts);
        s.setPassive(passive);
        ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
        for (const Case& c : cases) {
            qel::test::writeFile(pc + "in.nc", c.file);
            const int fd = openIn(pc + "in.nc");
            EXPECT_TRUE(s.putFile(fd, static_cast<int64_t>(c.file.size()), "/OUT.NC", true))
                << c.what << s.lastReply();
            ::close(fd);
            EXPECT_EQ(qel::test::readFile(serverRoot + "/OUT.NC"), c.wire)
                << c.what << ", passive " << passive;
        }
        // Binary moves every byte as it is, right after a text transfer.
        const std::string blob = "\n\r\n\r" + pattern(5000);
        qel::test::writeFile(pc + "in.bin", blob);
        const int fd = openIn(pc + "in.bin");
        EXPECT_TRUE(s.putFile(fd, static_cast<int64_t>(blob.size()), "/OUT.BIN", false));
        ::close(fd);
        EXPECT_EQ(qel::test::readFile(serverRoot + "/OUT.BIN"), blob);
    }
}

// A binary transfer that fails before its data connection sets no type; the next binary
// transfer still goes out in TYPE I, to a server that turns CR LF into LF in text type.
TEST_F(FtpClientTest, ABinaryUploadAfterAFailedOneIsByteExact) {
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--refuse-passive", "1"};
    startServer(o);
    std::string blob = pattern(1000);
    for (int i = 0; i < 10; ++i) blob += "\r\n";
    qel::test::writeFile(pc + "blob.bin", blob);
    qel::test::writeFile(pc + "prog.nc", "%\nO1\n%\n");
    ftp::FtpSession s(timeouts);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
    // A text transfer (active) leaves the server in TYPE A.
    int fd = openIn(pc + "prog.nc");
    ASSERT_TRUE(s.putFile(fd, 8, "/PROG.NC", true)) << s.lastErrorText();
    ::close(fd);
    // Passive: EPSV and PASV are refused, so this one fails before it starts.
    s.setPassive(true);
    fd = openIn(pc + "blob.bin");
    EXPECT_FALSE(s.putFile(fd, static_cast<int64_t>(blob.size()), "/FAILED.BIN", false));
    ::close(fd);
    EXPECT_FALSE(qel::test::fileExists(serverRoot + "/FAILED.BIN"));
    // The server takes them again now.
    for (const char* name : {"/BLOB.BIN", "/AGAIN.BIN"}) {
        fd = openIn(pc + "blob.bin");
        ASSERT_TRUE(s.putFile(fd, static_cast<int64_t>(blob.size()), name, false))
            << name << s.lastErrorText();
        ::close(fd);
        EXPECT_EQ(qel::test::readFile(serverRoot + name), blob) << name;
    }
    EXPECT_FALSE(s.takeReconnected()) << "all on one connection";
}

// A listing goes into its folder and back. A folder that cannot be entered fails that
// listing (or that change of folder) only, on the same connection; a way back that fails
// is reported, and the kept folder stays kept until the server is back in it.
TEST_F(FtpClientTest, ListingsOfFoldersThatCannotBeEnteredOrLeft) {
    for (const char* folder : {"/A", "/B", "/NO"}) qel::test::makeDirs(serverRoot + folder);
    qel::test::writeFile(serverRoot + "/B/O0002", "x");
    qel::test::FtpServerOptions o;
    o.refuseCwd = {"/NO"};
    startServer(o);
    ftp::FtpSession s(timeouts);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
    ASSERT_TRUE(s.setCurrentDirectory("/A"));
    std::vector<ftp::FindData> entries;

    for (const char* pattern : {"/MISSING/*", "/NO/*", "/B/MISSING/", "cd /MISSING", "cd /NO"}) {
        const std::string p = pattern;
        if (p.starts_with("cd "))
            EXPECT_FALSE(s.setCurrentDirectory(p.substr(3))) << pattern;
        else
            EXPECT_FALSE(s.find(pattern, entries)) << pattern;
        EXPECT_EQ(s.lastError(), ftp::kFtpExtendedError) << pattern;
        EXPECT_EQ(s.lastReplyCode(), 550) << pattern;
        EXPECT_TRUE(s.isConnected());
        ASSERT_TRUE(s.find("/B/*", entries)) << pattern << ": the next listing works";
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_FALSE(s.takeReconnected()) << pattern << ": no new login";
        std::string folder;
        EXPECT_TRUE(s.currentDirectory(folder));
        EXPECT_EQ(folder, "/A") << pattern;
    }

    // The kept folder goes away on the server: the way back after a listing fails.
    std::filesystem::remove(serverRoot + "/A");
    EXPECT_FALSE(s.find("/B/*", entries));
    EXPECT_EQ(s.lastError(), ftp::kFtpExtendedError);
    EXPECT_EQ(s.lastReplyCode(), 550) << s.lastReply();
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(s.keptDirectory(), "/A");
    EXPECT_TRUE(s.isConnected());
    // Said once: further listings stand on their own while the server stays out of it.
    EXPECT_TRUE(s.find("/B/*", entries)) << s.lastErrorText();
    EXPECT_EQ(entries.size(), 1u);
    std::string folder = "untouched";
    EXPECT_FALSE(s.currentDirectory(folder)) << "not a silent folder: " << folder;
    EXPECT_EQ(s.lastReplyCode(), 550);
    EXPECT_EQ(s.keptDirectory(), "/A");
    // Back again: the server is brought into it, on the same connection.
    qel::test::makeDirs(serverRoot + "/A");
    EXPECT_TRUE(s.currentDirectory(folder)) << s.lastErrorText();
    EXPECT_EQ(folder, "/A");
    EXPECT_FALSE(s.takeReconnected());
}

// The server sends a file's data and then nothing more, not even its final reply. A cancel
// while the get waits for that reply ends it, and so does the reply's time-out; either way
// the old connection is closed when the call returns (the transfer library would keep it,
// only shut down) and the next call starts at once on a new one rather than waiting out a
// reply time-out on the old one.
TEST_F(FtpClientTest, AfterAGetWithoutItsFinalReplyTheNextCallStartsAtOnce) {
    qel::test::makeDirs(serverRoot + "/sub");
    const std::string program = "%\nO1\n%\n";
    qel::test::writeFile(serverRoot + "/sub/MUTE.NC", program);
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--mute-after", "MUTE.NC"};
    startServer(o);
    using Clock = std::chrono::steady_clock;
    for (bool cancel : {true, false}) {
        for (bool passive : {false, true}) {
            const std::string how =
                std::string(cancel ? "cancelled" : "timed out") + (passive ? ", passive" : "");
            ftp::FtpTimeouts t = timeouts;
            if (!cancel) t.reply = std::chrono::seconds(2);
            const int socketsBefore = openNetSockets();
            ftp::FtpSession s(t);
            s.setPassive(passive);
            ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
            ASSERT_TRUE(s.setCurrentDirectory("/sub"));
            // Cancel once all the data is in and half a second more has passed.
            const int fd = openOut(pc + "mute.nc");
            Clock::time_point dataIn{};
            if (cancel) {
                s.setAbortCheck([&] {
                    struct stat st {};
                    if (dataIn == Clock::time_point{} && ::fstat(fd, &st) == 0 && st.st_size == 7)
                        dataIn = Clock::now();
                    return dataIn != Clock::time_point{} &&
                           Clock::now() - dataIn > std::chrono::milliseconds(500);
                });
            }
            EXPECT_FALSE(s.getFile("/sub/MUTE.NC", fd, false, 7)) << how;
            ::close(fd);
            EXPECT_EQ(qel::test::readFile(pc + "mute.nc"), program) << how;
            EXPECT_EQ(s.lastError(), cancel ? ftp::kFtpCancelled : ftp::kFtpTimeout)
                << how << s.lastErrorText();
            // The control connection is gone, not kept shut down for the next call to find.
            EXPECT_EQ(openNetSockets(), socketsBefore) << how;
            s.setAbortCheck({});

            const Clock::time_point start = Clock::now();
            std::vector<ftp::FindData> entries;
            EXPECT_TRUE(s.find("", entries)) << how << s.lastErrorText();
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << how;
            ASSERT_EQ(entries.size(), 1u) << how;
            EXPECT_EQ(entries[0].name, "MUTE.NC");
            EXPECT_TRUE(s.takeReconnected()) << how << ": a new connection, back in the kept folder";
            EXPECT_EQ(s.keptDirectory(), "/sub");
        }
    }
}

// Calls that share one wait end with it, a listing and a transfer too, whatever each would wait
// on its own; one started after it sends nothing; the gate hears of no lost server; and the
// session goes on once the wait is over. The server holds its replies until the test releases
// them, so only the shared wait can end the calls: its own words tell it from the calls' own
// time-outs, which would tell the gate of a lost server.
TEST_F(FtpClientTest, CallsThatShareOneWaitEndWithIt) {
    const std::string faults = work() + "/faults.txt";
    qel::test::writeFile(faults, "hold LIST RETR DELE\n");
    qel::test::writeFile(serverRoot + "/in.nc", "a program");
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    ftp::FtpGate commands;
    ftp::FtpSession s(timeouts);  // each call may wait 10 s on its own
    s.setGate(&commands);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    commands.begin();
    const std::string got = pc + "got.nc";
    const int fd = ::open(got.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<std::function<bool()>> calls = {
        [&] {
            std::vector<ftp::FindData> entries;
            return s.find("/", entries);
        },
        [&] { return s.getFile("/in.nc", fd, false, 9); },
        [&] { return s.deleteFile("/in.nc"); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const ftp::FtpSession::SharedWait wait(s, std::chrono::milliseconds(700));
        EXPECT_FALSE(calls[i]());
        EXPECT_EQ(s.lastError(), ftp::kFtpTimeout);
        EXPECT_EQ(s.lastErrorText(), "No reply within the time left for it.");
        EXPECT_FALSE(wait.timeLeft());
        EXPECT_FALSE(commands.shut()) << "no sign of a lost server";
        // After it: nothing sent, so nothing came back and the transfer library had no word.
        EXPECT_FALSE(s.deleteFile("/in.nc"));
        EXPECT_EQ(s.lastErrorText(), "No reply within the time left for it.");
        EXPECT_EQ(s.lastReply(), "");
        EXPECT_EQ(s.lastErrorDetail(), "");
    }
    EXPECT_FALSE(commands.end().lost);
    ::close(fd);
    qel::test::writeFile(faults, "");
    EXPECT_TRUE(s.deleteFile("/in.nc")) << s.lastErrorText();
    EXPECT_FALSE(qel::test::fileExists(serverRoot + "/in.nc"));
}

// A passive reply that names the server's control port (the server takes the data connection on
// its control listener): the connection whose peer is that port is still the data connection, closed
// once a program is sent, so each store ends with the server's reply.
TEST_F(FtpClientTest, APassiveReplyNamingTheControlPortStillStores) {
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--passive-on-control-port"};
    startServer(o);
    const std::string data = pattern(1 << 20);
    writeFile(pc + "up.bin", data);
    ftp::FtpSession s(timeouts);
    s.setPassive(true);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    for (const char* name : {"/one.bin", "/two.bin"}) {
        SCOPED_TRACE(name);
        const int fd = ::open((pc + "up.bin").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(s.putFile(fd, 1 << 20, name, false)) << s.lastErrorText();
        ::close(fd);
        EXPECT_EQ(s.lastReplyCode(), 226) << s.lastReply();
        EXPECT_PRED_FORMAT2(sameBytes, qel::test::readFile(serverRoot + name), data);
    }
    const int fd = ::open((pc + "back.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_TRUE(s.getFile("/two.bin", fd, false, 1 << 20)) << s.lastErrorText();
    ::close(fd);
    EXPECT_PRED_FORMAT2(sameBytes, qel::test::readFile(pc + "back.bin"), data);
    std::vector<ftp::FindData> entries;
    EXPECT_TRUE(s.find("/", entries)) << s.lastErrorText();
    EXPECT_EQ(entries.size(), 2u);
}

// In active mode a server that refuses a transfer resets its data connection, after none or some of
// a download's bytes, and sends its refusal at the same moment: however the reset, the reply and the
// data connection's acceptance race, every transfer tells the server's refusal, never a data
// connection from an unknown address. Bytes that came over a connection reset before it was taken
// are never a transfer that went well, even whole and answered "226".
TEST_F(FtpClientTest, ActiveTransfersResetWithARefusalTellTheServersRefusal) {
    struct Case {
        const char* fault;
        bool put;
        bool refused;  // else: not taken for the transfer
    } cases[] = {
        {"reset-refuse RETR O0001.NC 0 552 Quota exceeded.", false, true},
        {"reset-refuse-sent RETR O0001.NC 0 5 552 Quota exceeded.", false, true},
        {"reset-refuse-sent RETR O0001.NC 0 1000 552 Quota exceeded.", false, true},
        // The data connection's end came before its reset: its bytes read to their end.
        {"reset-refuse-ended RETR O0001.NC 0 1000 552 Quota exceeded.", false, true},
        {"reset-refuse STOR O0001.NC 0 552 Quota exceeded.", true, true},
        // The reset a moment after the preliminary reply, racing the data connection's acceptance.
        {"reset-refuse-late RETR O0001.NC 0 0 552 Quota exceeded.", false, true},
        {"reset-refuse-late RETR O0001.NC 0 1000 552 Quota exceeded.", false, true},
        {"reset-refuse-late STOR O0001.NC 0 0 552 Quota exceeded.", true, true},
        // The whole file, ended and reset before it was taken, then "226": whose bytes they are
        // cannot be told.
        {"reset-refuse-ended RETR O0001.NC 0 100000 226 Transfer complete.", false, false},
    };
    std::string program = "%\nO0001\n";
    for (int n = 1; program.size() < 4000; ++n) program += "N" + std::to_string(n) + " G01 X1. Y1.\n";
    program += "M30\n%\n";
    writeFile(serverRoot + "/O0001.NC", program);
    writeFile(pc + "up.nc", program);
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "");
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    ftp::FtpSession s(timeouts);
    s.setPassive(false);
    ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword)) << s.lastErrorText();
    const auto size = static_cast<int64_t>(program.size());
    // Enough rounds that a race lost now and then shows.
    constexpr int kRounds = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        writeFile(faults, std::string(c.fault) + "\n");
        int told = 0;
        std::map<std::string, int> otherwise;
        for (int i = 0; i < kRounds; ++i) {
            const int fd =
                c.put ? ::open((pc + "up.nc").c_str(), O_RDONLY | O_CLOEXEC)
                      : ::open((pc + "got.nc").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const bool ok = c.put ? s.putFile(fd, size, "/O0001.NC", false)
                                  : s.getFile("/O0001.NC", fd, false, size);
            ::close(fd);
            const bool asExpected =
                !ok &&
                (c.refused ? s.lastError() == ftp::kFtpExtendedError && s.replyIsReason() &&
                                 s.lastReplyCode() == 552 && s.lastReply() == "552 Quota exceeded."
                           : s.lastError() == ftp::kFtpForeignDataPeer && !s.replyIsReason());
            if (asExpected)
                ++told;
            else
                ++otherwise[std::string(ok ? "success " : "") + std::to_string(s.lastError()) + " " +
                            s.lastErrorText() + " / " + s.lastReply()];
        }
        EXPECT_EQ(told, kRounds) << ::testing::PrintToString(otherwise);
    }
    EXPECT_EQ(qel::test::readFile(serverRoot + "/O0001.NC"), program) << "no store went through";
}

}  // namespace
}  // namespace qel::trees::test
