// The FTP client against servers that misbehave: data without end, a trickle that only
// Cancel or a stop ends, a data connection from another address, listings over the cap,
// a server that reads LIST arguments as patterns; and what the client leaves on the PC.
#include "ftp/ftpsession.h"
#include "ftpfixture.h"

#include "platform/tempfiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qel::trees::test {
namespace {

using qel::test::fileExists;
using qel::test::FtpServerOptions;
using qel::test::makeDirs;
using qel::test::readFile;
using qel::test::writeFile;
using Clock = std::chrono::steady_clock;

// A cancel or a stop is taken within this, also inside one file: the check runs every
// 100 ms, at worst once a second while the transfer library waits for a final reply; the
// rest is a busy machine's slack. Without it the transfers below take minutes.
constexpr auto kStopBound = std::chrono::seconds(5);

class HostileTest : public FtpClientTest {
protected:
    bool get(const std::string& server, const std::string& name) {
        bool exists = false;
        return client->GetFile(server, pc + name, 128, exists, true, 0, proc, result);
    }
    // A server whose listing of 400 long names trickles at the given bytes per second.
    void startTricklingServer(int throttle) {
        for (int i = 0; i < 400; ++i)
            writeFile(serverRoot + "/PROGRAM_WITH_A_LONG_NAME_" + std::to_string(i) + ".NC", "x");
        FtpServerOptions o;
        o.throttle = throttle;
        startServer(o);
    }
    int32_t proc = -1, result = -1;
};

TEST_F(HostileTest, AServerThatSendsWithoutEndIsStoppedAtTheFilesSize) {
    // "END.NC" is 10 bytes in the listing and in SIZE; its RETR never ends.
    writeFile(serverRoot + "/END.NC", "0123456789");
    makeDirs(serverRoot + "/dir");
    writeFile(serverRoot + "/dir/END.NC", "0123456789");
    FtpServerOptions o;
    o.endlessPattern = "END.NC";
    startServer(o);
    connected(true);
    writeFile(pc + "END.NC", "the old program");

    struct Case {
        const char* how;
        int64_t listedSize;  // what the caller knows; 0: SIZE asks
        int32_t type;
    } cases[] = {
        {"size from the listing", 10, clsFtpClient::kTransferBinary},
        {"size from SIZE", 0, clsFtpClient::kTransferBinary},
        {"text type", 10, clsFtpClient::kTransferAscii},
    };
    for (const Case& c : cases) {
        client->TransferType(c.type);
        values.gFtpFileBytes = c.listedSize;
        EXPECT_FALSE(get("/END.NC", "END.NC")) << c.how;
        EXPECT_EQ(result, 4) << c.how;
        EXPECT_NE(client->GetLastErrorMsg().find("[12202]"), std::string::npos)
            << c.how << client->GetLastErrorMsg();
        EXPECT_EQ(client->GetLastErrorMsg().find("150"), std::string::npos) << c.how;
        EXPECT_EQ(readFile(pc + "END.NC"), "the old program") << c.how;
        EXPECT_EQ(namesIn(pc), std::vector<std::string>{"END.NC"})
            << c.how << ": nothing left beside it";
    }

    // A folder download takes the size from its listing.
    std::ostringstream out;
    client->TransferType(clsFtpClient::kTransferBinary);
    EXPECT_FALSE(client->GetFolder(out, "/dir/", pc, 0, proc, result));
    EXPECT_NE(out.str().find("/dir/END.NC;0;4;"), std::string::npos) << out.str();
    EXPECT_EQ(namesIn(pc + "dir"), std::vector<std::string>{});
    EXPECT_EQ(client->CurrentDir(), "/dir") << "the connection goes on";
}

// The PC's file system keeps its reserve, whatever size the server states (or none), and the
// reserve scales with the file system, so a small program still fits on a small disk that
// is nearly full. The file systems are simulated: the free space shrinks as the file grows.
TEST_F(HostileTest, TheFreeSpaceReserveHoldsWhateverSizeTheServerStates) {
    // "END.NC" is 10 bytes; "ENDLESS" is a folder, which has no size. Both send without end.
    writeFile(serverRoot + "/END.NC", "0123456789");
    makeDirs(serverRoot + "/ENDLESS");
    const std::string program = "%\nO0001\nG00X0\nM30\n%\n";
    writeFile(serverRoot + "/O0001", program);
    FtpServerOptions o;
    o.endlessPattern = "END*";
    startServer(o);

    constexpr int64_t kMB = 1 << 20;
    constexpr int64_t kUnknown = ftp::FtpSession::kSizeUnknown;
    struct Case {
        const char* what;
        const char* file;
        int64_t stated;
        int64_t fsSize, fsFree;
        int64_t reserve;  // what must stay free; 0: the file fits
    } cases[] = {
        {"a stated size far beyond the free space", "/END.NC", 100ll << 30, 100 * kMB, 3 * kMB, kMB},
        {"no size at all", "/ENDLESS", kUnknown, 100 * kMB, 3 * kMB, kMB},
        {"a large disk keeps 256 MB", "/ENDLESS", kUnknown, 1ll << 40, 258 * kMB, 256 * kMB},
        {"a small program, nearly full small disk", "/O0001", 21, 100 * kMB, kMB + 4096, 0},
        {"the same, its size from SIZE", "/O0001", kUnknown, 300 * kMB, 3 * kMB + 100, 0},
        {"the same, 100 MB free on 5 GB", "/O0001", kUnknown, 5ll << 30, 100 * kMB, 0},
    };
    for (const Case& c : cases) {
        ftp::FtpLimits limits;
        limits.space = simulatedSpace(c.fsSize, c.fsFree);
        ftp::FtpSession s(timeouts, limits);
        ASSERT_TRUE(s.connect("127.0.0.1", server->port(), kUser, kPassword));
        const std::string out = pc + "out";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const bool ok = s.getFile(c.file, fd, false, c.stated);
        ::close(fd);
        const auto written = static_cast<int64_t>(readFile(out).size());
        if (c.reserve == 0) {
            EXPECT_TRUE(ok) << c.what << ": " << s.lastErrorText();
            EXPECT_EQ(readFile(out), program) << c.what;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(s.lastError(), ftp::kFtpFileTooLarge) << c.what;
        EXPECT_NE(s.lastErrorText().find("free space"), std::string::npos)
            << c.what << s.lastErrorText();
        EXPECT_LE(written, c.fsFree - c.reserve) << c.what << ": the reserve holds";
        EXPECT_GT(written, c.fsFree - c.reserve - kMB) << c.what << ": the room above it is used";
    }
}

TEST_F(HostileTest, CancelEndsATricklingTransferWithinAFile) {
    const std::string big = pattern(1 << 20);
    writeFile(serverRoot + "/SLOW.NC", big);
    writeFile(pc + "up.nc", big);
    FtpServerOptions o;
    o.throttle = 2048;
    startServer(o);
    connected(true);
    writeFile(pc + "SLOW.NC", "the old program");

    // The user clicks Cancel once the transfer has moved some data.
    Clock::time_point cancelledAt{};
    pump.onPump = [&](int) {
        if (values.gFtpTransBytes > 0 && cancelledAt == Clock::time_point{}) {
            cancelledAt = Clock::now();
            client->SetCancel(true);
        }
    };
    for (const char* way : {"get", "put"}) {
        client->SetCancel(false);
        cancelledAt = {};
        const Clock::time_point start = Clock::now();
        bool ok = true;
        if (std::string(way) == "get") {
            values.gFtpFileBytes = static_cast<int64_t>(big.size());
            ok = get("/SLOW.NC", "SLOW.NC");
            EXPECT_EQ(result, 300) << way;
            EXPECT_EQ(readFile(pc + "SLOW.NC"), "the old program");
            EXPECT_EQ(namesIn(pc), (std::vector<std::string>{"SLOW.NC", "up.nc"}))
                << "the temporary file is gone";
        } else {
            ok = client->PutFile(pc + "up.nc", "/UP.NC");
        }
        const Clock::time_point end = Clock::now();
        EXPECT_FALSE(ok) << way;
        ASSERT_NE(cancelledAt, Clock::time_point{}) << way << ": no data moved";
        EXPECT_LT(end - cancelledAt, kStopBound) << way;
        EXPECT_LT(end - start, std::chrono::seconds(20)) << way;
        EXPECT_NE(client->CommResponse().find("[12017]"), std::string::npos)
            << way << client->CommResponse();
    }
    // The next call works on a new connection, in the folder it had.
    client->SetCancel(false);
    EXPECT_EQ(client->CurrentDir(), "/");
}

TEST_F(HostileTest, AStopEndsATricklingListingOutsideATransfer) {
    startTricklingServer(2048);
    bool stop = false;
    Clock::time_point stoppedAt{};
    clsFtpClient* c = nullptr;
    {
        client.reset();
        FtpClientEnv env(ctx, values);
        env.timeouts = timeouts;
        env.limits = limits();
        env.stopRequested = [&] {
            if (observer.receives > 0 && !stop) {
                stop = true;
                stoppedAt = Clock::now();
            }
            return stop;
        };
        client = std::make_unique<clsFtpClient>(std::move(env));
        client->Port(server->port());
        client->addObserver(&observer);
        c = client.get();
        ASSERT_TRUE(c->Connect("127.0.0.1", kUser, kPassword, 7));
    }
    // A cancel left set by an earlier transfer does not stop a listing.
    c->SetCancel(true);
    c->EnumFile2();
    const Clock::time_point end = Clock::now();
    ASSERT_TRUE(stop);
    EXPECT_LT(end - stoppedAt, kStopBound);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 0", "End 0"}));
    EXPECT_NE(c->CommResponse().find("[12017]"), std::string::npos) << c->CommResponse();
}

// A listing that trickles just above the stall rate ends within its own bound (the reply
// time-out for the whole listing) with the client's reason, without a stop or a cancel.
TEST_F(HostileTest, ATricklingListingEndsWithinItsBound) {
    startTricklingServer(1536);
    timeouts.reply = std::chrono::seconds(2);
    connected(true);
    const Clock::time_point start = Clock::now();
    client->EnumFile2();
    EXPECT_LT(Clock::now() - start, kStopBound);
    EXPECT_GT(observer.receives, 0) << "the listing had begun";
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 0", "End 0"}));
    const std::string reason = client->CommResponse();
    EXPECT_NE(reason.find("The listing did not end within 2 s. [12002]"), std::string::npos) << reason;
    EXPECT_TRUE(logHas("did not end within 2 s")) << "logged with its reason";
    // The next listing goes on (a new connection: the bound left the old one in mid-transfer).
    EXPECT_EQ(client->CurrentDir(), "/");
}

TEST_F(HostileTest, AnActiveDataConnectionFromAnotherAddressIsRefused) {
    writeFile(serverRoot + "/O0001", "program");
    FtpServerOptions o;
    o.activeSource = "127.0.0.3";
    startServer(o);
    connected(false);
    EXPECT_FALSE(get("/O0001", "O0001"));
    EXPECT_NE(client->GetLastErrorMsg().find("127.0.0.3"), std::string::npos)
        << client->GetLastErrorMsg();
    EXPECT_NE(client->GetLastErrorMsg().find("[12203]"), std::string::npos);
    EXPECT_FALSE(fileExists(pc + "O0001"));
    EXPECT_EQ(namesIn(pc), std::vector<std::string>{});
    client->EnumFile2();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 0", "End 0"}));
    EXPECT_NE(client->CommResponse().find("[12203]"), std::string::npos);
    writeFile(pc + "up.nc", "x");
    EXPECT_FALSE(client->PutFile(pc + "up.nc", "/up.nc"));

    // Passive data connections go to the server's address.
    connected(true);
    EXPECT_TRUE(get("/O0001", "O0001")) << client->GetLastErrorMsg();
    EXPECT_EQ(readFile(pc + "O0001"), "program");
}

TEST_F(HostileTest, PassiveTransfersOnOneConnectionAreNoReconnects) {
    for (int i = 0; i < 5; ++i)
        writeFile(serverRoot + "/O000" + std::to_string(i), "p" + std::to_string(i));
    startServer();
    connected(true);
    for (int i = 0; i < 5; ++i) {
        const std::string name = "O000" + std::to_string(i);
        values.gFtpFileBytes = 2;
        EXPECT_TRUE(get("/" + name, name)) << client->GetLastErrorMsg();
    }
    EXPECT_FALSE(logHas(">Reconnect")) << "five gets over one login";
    EXPECT_EQ(establishedTo(server->port()), 1);
}

TEST_F(HostileTest, AListingOverTheCapNamesTheCap) {
    for (int i = 0; i < 40; ++i) writeFile(serverRoot + "/O" + std::to_string(1000 + i), "x");
    startServer();
    client.reset();
    FtpClientEnv env(ctx, values);
    env.timeouts = timeouts;
    env.limits = limits();
    env.limits.maxListing = 1000;
    client = std::make_unique<clsFtpClient>(std::move(env));
    client->Port(server->port());
    client->addObserver(&observer);
    ASSERT_TRUE(client->Connect("127.0.0.1", kUser, kPassword, 7));
    client->EnumFile2();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"Begin 0", "End 0"}));
    const std::string reason = client->CommResponse();
    EXPECT_NE(reason.find("1000 bytes"), std::string::npos) << reason;
    EXPECT_NE(reason.find("[12201]"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("150"), std::string::npos) << reason;
}

// A server that reads what follows LIST as options and a pattern: folders whose names hold
// a blank or a glob character list, download and go whole all the same.
TEST_F(HostileTest, FoldersWithBlanksAndGlobCharactersListWhole) {
    for (const char* folder : {"NC Programs", "glob[1]", "star*dir"}) {
        makeDirs(serverRoot + "/top/" + folder + "/sub");
        writeFile(serverRoot + "/top/" + folder + "/O0001", "one");
        writeFile(serverRoot + "/top/" + folder + "/sub/O0002", "two");
    }
    FtpServerOptions o;
    o.bareListOnly = true;
    startServer(o);
    connected(true);
    ASSERT_EQ(client->CurrentDir(), "/");
    for (const char* folder : {"NC Programs", "glob[1]", "star*dir"}) {
        const std::string server = std::string("/top/") + folder;
        observer.events.clear();
        client->SetCurrentFiles(server);
        ASSERT_EQ(observer.events.size(), 4u) << folder;
        EXPECT_EQ(observer.events[1].rfind("Entry O0001 3 128", 0), 0u) << folder;
        EXPECT_EQ(observer.events[2].rfind("Entry sub ", 0), 0u) << folder;

        // Listing by path keeps the folder the caller set.
        std::vector<std::string> names;
        EXPECT_EQ(client->SearchFile(names, server + "/sub/*", 128), 1) << folder;
        EXPECT_EQ(client->CurrentDir(), server) << folder;

        std::ostringstream out;
        int32_t p = 0, r = 0;
        EXPECT_TRUE(client->GetFolder(out, server + "/", pc, 0, p, r)) << out.str();
        EXPECT_EQ(readFile(pc + folder + "/O0001"), "one");
        EXPECT_EQ(readFile(pc + folder + "/sub/O0002"), "two");
        EXPECT_TRUE(client->RemoveDirectoryAll(server)) << folder;
        EXPECT_FALSE(fileExists(serverRoot + server)) << folder;
    }
    EXPECT_TRUE(prompt.requests().empty());
}

// An NC program of the given size with LF line ends, lines of differing lengths.
std::string lfProgram(std::size_t size) {
    std::string p = "%\n";
    for (int n = 0; p.size() < size; ++n)
        p += "N" + std::to_string(n) + " G01 X" + std::to_string(n % 97) + "\n";
    return p + "M30\n%\n";
}

// Large texts are compared by sameBytes: a difference is told by the sizes and the first
// offset, in a few lines, however many lines the texts hold.
TEST(SameBytes, LargeTextsThatDifferAreToldBySizesAndTheFirstOffset) {
    const std::string want = lfProgram(700000);
    EXPECT_PRED_FORMAT2(sameBytes, want, want);
    std::string got = want;
    got[500000] = '\r';
    got.resize(got.size() - 3);
    const ::testing::AssertionResult r = sameBytes("got", "want", got, want);
    ASSERT_FALSE(r);
    const std::string m = r.message();
    EXPECT_NE(m.find("got (" + std::to_string(got.size()) + " bytes) and want (" +
                     std::to_string(want.size()) + " bytes) differ first at offset 500000"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("\\r"), std::string::npos) << m;
    EXPECT_LT(m.size(), 300u) << m;
    // One a prefix of the other: the offset is the shorter one's end.
    EXPECT_NE(std::string(sameBytes("a", "b", want.substr(0, 10), want).message()).find("offset 10;"),
              std::string::npos);
}

// Text type keeps this platform's LF on the PC and CR LF on the wire: what was put comes back
// as it was in LF form, and the server (which stores its own line ends) got every line once.
TEST_F(HostileTest, TextTypeKeepsLfOnThePcAndBinaryStaysExactAfterIt) {
    const std::string lf = "%\nO0001(LF PROGRAM)\nG00 X0\nM30\n%\n";
    struct Case {
        const char* what;
        std::string put;
        std::string back;  // what a get of the server's copy gives
    } cases[] = {
        {"LF", lf, lf},
        {"CR LF", "%\r\nO0001(LF PROGRAM)\r\nG00 X0\r\nM30\r\n%\r\n", lf},
        {"a lone CR stays", "A\rB\nC\rD", "A\rB\nC\rD"},
        // Larger than one chunk: line ends fall on chunk boundaries both ways.
        {"a long LF program", lfProgram(700000), lfProgram(700000)},
    };
    std::string blob = pattern(70000);
    blob += "\r\n\n\r";
    writeFile(pc + "blob.bin", blob);
    startServer();
    for (bool passive : {false, true}) {
        connected(passive);
        for (const Case& c : cases) {
            const std::string how = std::string(c.what) + (passive ? ", passive" : ", active");
            writeFile(pc + "prog.nc", c.put);
            client->TransferType(clsFtpClient::kTransferAscii);
            ASSERT_TRUE(client->PutFile(pc + "prog.nc", "/PROG.NC")) << how << client->CommResponse();
            // The server keeps its own line ends: one LF per line arrived.
            EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/PROG.NC"), c.back) << how;
            values.gFtpFileBytes = 0;
            ASSERT_TRUE(get("/PROG.NC", "back.nc")) << how << client->GetLastErrorMsg();
            EXPECT_PRED_FORMAT2(sameBytes, readFile(pc + "back.nc"), c.back) << how;
            ::unlink((pc + "back.nc").c_str());
        }
        // A lone CR as the last byte the server sends stays too.
        writeFile(serverRoot + "/CR.NC", "X\rY\nZ\r");
        ASSERT_TRUE(get("/CR.NC", "cr.nc")) << client->GetLastErrorMsg();
        EXPECT_EQ(readFile(pc + "cr.nc"), "X\rY\nZ\r");
        ::unlink((pc + "cr.nc").c_str());

        // Binary after text: every byte as it is, both ways.
        client->TransferType(clsFtpClient::kTransferBinary);
        ASSERT_TRUE(client->PutFile(pc + "blob.bin", "/BLOB.BIN"));
        EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/BLOB.BIN"), blob);
        values.gFtpFileBytes = static_cast<int64_t>(blob.size());
        ASSERT_TRUE(get("/BLOB.BIN", "blob.back")) << client->GetLastErrorMsg();
        EXPECT_PRED_FORMAT2(sameBytes, readFile(pc + "blob.back"), blob);
        ::unlink((pc + "blob.back").c_str());
    }
}

TEST_F(HostileTest, ALaterSessionRemovesWhatAKilledDownloadLeftAndNoFileOfAnyoneElse) {
    // A server file named as the client's temporaries are, fetched into the PC folder, and a
    // user's file of such a name.
    writeFile(serverRoot + "/.qelftp-0123456789ab.tmp", "fetched");
    writeFile(serverRoot + "/O0001", "program");
    writeFile(pc + ".qelftp-00000000cafe.tmp", "the user's");
    startServer();
    connected();
    values.gFtpFileBytes = 7;
    ASSERT_TRUE(get("/.qelftp-0123456789ab.tmp", ".qelftp-0123456789ab.tmp"))
        << client->GetLastErrorMsg();

    // A download killed while it wrote, where its file had a name (no unnamed files there).
    pid_t pid = -1;
    const std::string folder = pc.substr(0, pc.size() - 1);
    const std::string left = qel::test::spawnUntilReady(
        {qel::test::binaryFolder() + "/platform_helper", "pending-hang", folder, "named"},
        root() + "/helper.out", pid);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
    ASSERT_EQ(left.rfind(pc + ".qelftp-", 0), 0u) << left;
    EXPECT_TRUE(fileExists(left));

    // Two later sessions download into the folder.
    for (const char* name : {"O0001", "O0002"}) {
        connected();
        values.gFtpFileBytes = 7;
        EXPECT_TRUE(get("/O0001", name)) << client->GetLastErrorMsg();
    }
    EXPECT_EQ(namesIn(pc), (std::vector<std::string>{".qelftp-00000000cafe.tmp",
                                                     ".qelftp-0123456789ab.tmp", "O0001", "O0002"}));
    EXPECT_EQ(readFile(pc + ".qelftp-0123456789ab.tmp"), "fetched");
    EXPECT_EQ(readFile(pc + ".qelftp-00000000cafe.tmp"), "the user's");
    EXPECT_TRUE(logHas("stale temporary file removed"));
}

TEST_F(HostileTest, ADownloadWhereLocksFailSucceedsAndLeavesNoTemporary) {
    if (!std::getenv("QEL_TEST_LOCKS_FAIL")) {
        // Once more in a process of its own in which every flock fails (ENOLCK), as on a
        // network file system without its lock service.
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        const std::string out = root() + "/child.out";
        // A sanitizer build's runtime would refuse a library loaded before it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
        const pid_t child = qel::test::spawn(
            {std::string(self, static_cast<std::size_t>(n)),
             "--gtest_filter=HostileTest.ADownloadWhereLocksFailSucceedsAndLeavesNoTemporary"},
            {{"LD_PRELOAD", QEL_FLOCK_FAILS_LIBRARY},
             {"QEL_TEST_LOCKS_FAIL", "1"},
             {"ASAN_OPTIONS", asanOptions}},
            {.outputFile = out});
        EXPECT_EQ(qel::test::waitExitWithin(child, 60000), 0) << readFile(out);
        EXPECT_NE(readFile(out).find("[  PASSED  ] 1 test"), std::string::npos) << readFile(out);
        return;
    }
    const int probe = ::open((root() + "/probe").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), -1) << "the preload library is in force";
    EXPECT_EQ(errno, ENOLCK);
    ::close(probe);

    writeFile(serverRoot + "/O0001", "program");
    startServer();
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        tempfiles::allowUnnamed(!named);
        connected();
        for (int i = 0; i < 3; ++i) {  // a new file, then the same replaced
            values.gFtpFileBytes = 7;
            EXPECT_TRUE(get("/O0001", "O0001")) << client->GetLastErrorMsg();
        }
        EXPECT_EQ(readFile(pc + "O0001"), "program");
        EXPECT_EQ(namesIn(pc), std::vector<std::string>{"O0001"});
        ::unlink((pc + "O0001").c_str());
    }
    tempfiles::allowUnnamed(true);
}

TEST_F(HostileTest, ACallFromInsideTheTransfersPumpIsRefusedAndTheTransferGoesOn) {
    const std::string data = pattern(300000);
    writeFile(serverRoot + "/BIG.NC", data);
    startServer();
    connected(true);
    // The first pump is the transfer's own, inside its call to the server.
    std::string nested = "not called";
    pump.onPump = [&](int) {
        if (nested == "not called") nested = client->CurrentDir();
    };
    values.gFtpFileBytes = static_cast<int64_t>(data.size());
    EXPECT_TRUE(get("/BIG.NC", "BIG.NC")) << client->GetLastErrorMsg();
    EXPECT_EQ(nested, "");
    EXPECT_PRED_FORMAT2(sameBytes, readFile(pc + "BIG.NC"), data);
    EXPECT_EQ(client->CurrentDir(), "/");
}

}  // namespace
}  // namespace qel::trees::test
