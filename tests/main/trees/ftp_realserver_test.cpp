// The FTP client against a real FTP server (pure-ftpd, which reads what follows LIST as
// options and patterns, and renames onto an existing file), in active and passive mode:
// folders whose names hold blanks, glob characters and UTF-8; byte-exact binary transfers, LF
// line ends kept in text type, a put over a file; the server commands; puts on the server made
// strict about names.
// Skipped, with the reason, where the server cannot run.
#include "ftpfixture.h"
#include "testsupport/realftpserver.h"

#include <filesystem>
#include <random>
#include <sstream>

namespace qel::trees::test {
namespace {

using qel::test::fileExists;
using qel::test::makeDirs;
using qel::test::readFile;
using qel::test::RealFtpServer;
using qel::test::writeFile;

const std::string kProgram = "%\r\nO0001(NC PROGRAM)\r\nG00 X0 Y0\r\nM30\r\n%\r\n";

class RealServerTest : public FtpClientTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FtpClientTest::SetUp();
        const std::string why = RealFtpServer::unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        real = std::make_unique<RealFtpServer>();
        root = real->root();
    }
    void TearDown() override {
        client.reset();
        real.reset();
        FtpClientTest::TearDown();
    }
    // A new client logged in to the server (then `client`); a refused login fails the test
    // where it is asserted, and the test goes no further.
    ::testing::AssertionResult login() {
        clsFtpClient& c = newClient(GetParam());
        c.Port(real->port());
        if (c.Connect("127.0.0.1", RealFtpServer::kUser, RealFtpServer::kPassword, 7))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the server refused the login: " << c.CommResponse();
    }
    bool hasEntry(const std::string& name, int64_t size) const {
        const std::string prefix = "Entry " + name + " " + std::to_string(size) + " ";
        for (const std::string& e : observer.events)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }

    std::unique_ptr<RealFtpServer> real;
    std::string root;
};

TEST_P(RealServerTest, FoldersWithBlanksGlobsAndUtf8NamesListFetchAndGoWhole) {
    const std::vector<std::string> folders = {"NC Programs", "glob[1]", "プログラム"};
    for (const std::string& f : folders) {
        makeDirs(root + "/" + f + "/sub dir");
        writeFile(root + "/" + f + "/O0001", kProgram);
        writeFile(root + "/" + f + "/加工 [2].NC", "three");
        writeFile(root + "/" + f + "/sub dir/x*?.NC", "two");
    }
    real->handOver();
    ASSERT_TRUE(login());
    clsFtpClient& c = *client;
    for (const std::string& f : folders) {
        observer.events.clear();
        c.SetCurrentFiles("/" + f);
        ASSERT_FALSE(observer.events.empty()) << f;
        EXPECT_EQ(observer.events.front(), "Begin 3") << f;
        EXPECT_TRUE(hasEntry("O0001", static_cast<int64_t>(kProgram.size()))) << f;
        EXPECT_TRUE(hasEntry("加工 [2].NC", 5)) << f;
        EXPECT_EQ(observer.events.back(), "End 1") << f;

        std::ostringstream out;
        int32_t proc = 0, result = 0;
        EXPECT_TRUE(c.GetFolder(out, "/" + f + "/", pc, 0, proc, result)) << out.str();
        EXPECT_EQ(readFile(pc + f + "/O0001"), kProgram) << f;
        EXPECT_EQ(readFile(pc + f + "/加工 [2].NC"), "three") << f;
        EXPECT_EQ(readFile(pc + f + "/sub dir/x*?.NC"), "two") << f;

        EXPECT_TRUE(c.RemoveDirectoryAll("/" + f)) << f;
        EXPECT_FALSE(fileExists(root + "/" + f)) << f;
    }
    // And back up, whole.
    ASSERT_TRUE(c.CreateDirectory("/back"));
    std::ostringstream out;
    int32_t proc = 0, result = 0;
    EXPECT_TRUE(c.PutFolder(out, "/back/", pc + "glob[1]/", 0, proc, result, true)) << out.str();
    EXPECT_EQ(readFile(root + "/back/glob[1]/O0001"), kProgram);
    EXPECT_EQ(readFile(root + "/back/glob[1]/sub dir/x*?.NC"), "two");
    EXPECT_TRUE(prompt.requests().empty());
}

// Binary moves every byte; text type keeps LF on the PC: an LF program comes back
// byte-identical, a CR LF program comes back with one LF per line.
TEST_P(RealServerTest, TransfersAreByteExactAndTextKeepsLfLineEnds) {
    std::mt19937 random(7);
    std::string blob(8 << 20, '\0');
    for (char& ch : blob) ch = static_cast<char>(random());
    blob += "\r\n\n\r";
    std::string lfProgram = "%\n";
    for (int n = 0; lfProgram.size() < 13000; ++n)
        lfProgram += "N" + std::to_string(n) + " G01 X1.5 Y-2.\n";
    lfProgram += "M30\n%\n";
    std::string lfForm = kProgram;
    for (std::size_t at; (at = lfForm.find('\r')) != std::string::npos;) lfForm.erase(at, 1);
    writeFile(pc + "blob.bin", blob);
    writeFile(pc + "empty", "");
    writeFile(pc + "prog.nc", kProgram);
    writeFile(pc + "lf.nc", lfProgram);
    ASSERT_TRUE(login());
    clsFtpClient& c = *client;

    struct Case {
        std::string file;
        int32_t type;
        std::string back;
    } cases[] = {{"blob.bin", clsFtpClient::kTransferBinary, blob},
                 {"empty", clsFtpClient::kTransferBinary, ""},
                 {"lf.nc", clsFtpClient::kTransferAscii, lfProgram},
                 {"prog.nc", clsFtpClient::kTransferAscii, lfForm},
                 {"prog.nc", clsFtpClient::kTransferBinary, kProgram},
                 {"blob.bin", clsFtpClient::kTransferBinary, blob}};
    for (const Case& k : cases) {
        c.TransferType(k.type);
        ASSERT_TRUE(c.PutFile(pc + k.file, "/" + k.file)) << k.file << c.CommResponse();
        if (k.type == clsFtpClient::kTransferBinary) {
            EXPECT_EQ(readFile(root + "/" + k.file), readFile(pc + k.file)) << k.file;
        }
        bool exists = false;
        int32_t proc = 0, result = 0;
        values.gFtpFileBytes = 0;
        ASSERT_TRUE(c.GetFile("/" + k.file, pc + k.file + ".back", 128, exists, true, 0, proc, result))
            << k.file << c.GetLastErrorMsg();
        EXPECT_EQ(readFile(pc + k.file + ".back"), k.back) << k.file << " type " << k.type;
        ::unlink((pc + k.file + ".back").c_str());
    }
    // A put goes to a temporary and is renamed onto its target, which this server replaces:
    // the second puts of a name replaced the first, and nothing else is left.
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"blob.bin", "empty", "lf.nc", "prog.nc"}));
}

TEST_P(RealServerTest, ServerCommandsAndTheFolderCallersSee) {
    makeDirs(root + "/top/NC Programs");
    writeFile(root + "/top/O0001", kProgram);
    real->handOver();
    ASSERT_TRUE(login());
    clsFtpClient& c = *client;
    c.CurrentDir("/top");
    ASSERT_EQ(c.CurrentDir(), "/top");
    EXPECT_TRUE(c.CreateDirectory("/top/NC Programs/made [1]"));
    EXPECT_TRUE(c.RenameFile("/top/O0001", "/top/NC Programs/made [1]/O 0002"));
    std::vector<std::string> names;
    EXPECT_EQ(c.SearchFile(names, "/top/NC Programs/made [1]/*", 128), 1);
    EXPECT_EQ(names, std::vector<std::string>{"O 0002"});
    EXPECT_EQ(c.CurrentDir(), "/top") << "a listing by path leaves the folder";
    int64_t size = 0;
    int32_t attributes = 0;
    foundation::ScrDate a, b, d;
    EXPECT_TRUE(c.GetFileInfo2("/top/NC Programs/made [1]", size, attributes, a, b, d, true));
    EXPECT_NE(attributes & 16, 0);
    EXPECT_FALSE(c.RemoveDirectory("/top/NC Programs/made [1]")) << "not empty";
    EXPECT_TRUE(c.DeleteFile("/top/NC Programs/made [1]/O 0002"));
    EXPECT_TRUE(c.RemoveDirectory("/top/NC Programs/made [1]"));
    EXPECT_FALSE(fileExists(root + "/top/NC Programs/made [1]"));
    EXPECT_FALSE(fileExists(root + "/top/O0001"));
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, RealServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// A server strict about names refuses the temporary (-x: no names that start with a dot, -X:
// nor reading them) or renames (-G): a new program and one over an older program still arrive
// whole under their names, and nothing else is left.
class StrictRealServerTest : public FtpClientTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StrictRealServerTest, TakesANewAndAReplacingProgram) {
    const std::string why = RealFtpServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    RealFtpServer real({GetParam()});
    writeFile(real.root() + "/O0002.NC", "the older program");
    real.handOver();
    writeFile(pc + "O0001.NC", kProgram);
    clsFtpClient& c = newClient(true);
    c.Port(real.port());
    ASSERT_TRUE(c.Connect("127.0.0.1", RealFtpServer::kUser, RealFtpServer::kPassword, 7))
        << c.CommResponse();
    for (const char* name : {"O0001.NC", "O0002.NC"}) {
        EXPECT_TRUE(c.PutFile(pc + "O0001.NC", std::string("/") + name))
            << name << ": " << c.CommResponse();
        EXPECT_EQ(readFile(real.root() + "/" + name), kProgram) << name;
    }
    EXPECT_EQ(namesIn(real.root()), (std::vector<std::string>{"O0001.NC", "O0002.NC"}));
    c.Terminate();
}

INSTANTIATE_TEST_SUITE_P(Options, StrictRealServerTest, ::testing::Values("-x", "-X", "-G"),
                         [](const auto& info) {
                             return std::string(info.param[1] == 'G'   ? "NoRenames"
                                                : info.param[1] == 'x' ? "NoDotNamesWritten"
                                                                       : "NoDotNames");
                         });

// The real server strict about names, without renames or short of room: a download refused for
// storage, ended by a Cancel or cut by the line lost leaves the older program whole (or, where the
// name was free, nothing) once one more start has settled what it left, and nothing else, also
// where the temporary folder was cleared before that start (a reboot): the copies settling needs
// lie in the journal.
enum class Cut { None, Cancel, Lost };
struct Hostile {
    const char* name;
    std::vector<std::string> options;  // -T 128: uploads at 128 KB/s, so a cut comes half way
    bool older;
    Cut cut;
    bool olderOnPc = false;  // the older program's copy is what puts it back
    int32_t note = 771;      // the text of what the put says the name holds
};
const Hostile kHostile[] = {
    {"NoDotNamesWrittenCancel", {"-x", "-T", "128"}, true, Cut::Cancel},
    {"NoDotNamesWrittenLineLost", {"-x", "-T", "128"}, true, Cut::Lost},
    {"NoDotNamesLineLost", {"-X", "-T", "128"}, true, Cut::Lost},
    {"NoRenamesCancel", {"-G", "-T", "128"}, true, Cut::Cancel, false, 791},
    {"NoRenamesLineLost", {"-G", "-T", "128"}, true, Cut::Lost, true, 773},
    {"NoRenamesLineLostNewName", {"-G", "-T", "128"}, false, Cut::Lost, false, 774},
    {"QuotaExceeded", {"-n", "1000:1"}, true, Cut::None},
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileRealServerTest : public FtpClientTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileRealServerTest, ADownloadThatDoesNotCompleteLeavesTheOlderProgramAfterOneMoreStart) {
    const std::string why = RealFtpServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    const Hostile& c = GetParam();
    std::string program = "%\r\nO0001(LONG)\r\n";
    for (int n = 0; program.size() < (3u << 19); ++n)
        program += "N" + std::to_string(n) + " G01 X1.5 Y-2.\r\n";
    const std::string older = "%\r\nO0001(THE OLDER PROGRAM)\r\nM30\r\n%\r\n";
    RealFtpServer real(c.options);
    if (c.older) writeFile(real.root() + "/O0001.NC", older);
    real.handOver();
    writeFile(pc + "O0001.NC", program);
    const auto login = [&]() -> clsFtpClient& {
        clsFtpClient& c = newClient(true);
        c.Port(real.port());
        EXPECT_TRUE(c.Connect("127.0.0.1", RealFtpServer::kUser, RealFtpServer::kPassword, 7))
            << c.CommResponse();
        return c;
    };
    clsFtpClient& put = login();
    bool cut = false;
    pump.onPump = [&](int) {
        if (cut || c.cut == Cut::None || values.gFtpTransBytes < (64 << 10)) return;
        cut = true;
        if (c.cut == Cut::Cancel) put.SetCancel(true);
        if (c.cut == Cut::Lost) {
            EXPECT_TRUE(real.cutSessions());
        }
    };
    EXPECT_FALSE(put.PutFile(pc + "O0001.NC", "/O0001.NC")) << put.CommResponse();
    pump.onPump = nullptr;
    EXPECT_EQ(cut, c.cut != Cut::None);
    if (c.cut != Cut::Lost && c.older) {
        EXPECT_EQ(readFile(real.root() + "/O0001.NC"), older);
    }
    // What the put says the name holds, in full up to what it names on the PC.
    const std::string note = put.ServerHoldsNote();
    const std::string said = text(c.note, {"/O0001.NC"});
    EXPECT_EQ(note.substr(0, said.find('#')), said.substr(0, said.find('#')));
    const std::string copy = copyNamedIn(note);
    EXPECT_EQ(!copy.empty(), c.olderOnPc) << note;
    if (!copy.empty()) {
        EXPECT_EQ(readFile(copy), older) << note;
    }
    std::filesystem::remove_all(root() + "/tmp");
    qel::test::makeDirs(root() + "/tmp");

    login();
    std::vector<std::string> names;
    for (const std::string& name : namesIn(real.root()))
        if (name != ".ftpquota") names.push_back(name);
    EXPECT_EQ(names, c.older ? std::vector<std::string>{"O0001.NC"} : std::vector<std::string>{});
    if (c.older) {
        EXPECT_PRED_FORMAT2(sameBytes, readFile(real.root() + "/O0001.NC"), older);
    }
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
    client.reset();  // before its server
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRealServerTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// The real server refuses a program that does not fit while it comes: for the user's quota (its
// entry in the user database, the quotas on) it resets the data connection, removes what came and
// sends "552"; on a full disk (a small file system under its root) it sends "451". Either way the
// download fails with that reply, not as a lost line, and right after it the program's name holds
// the older program and no temporary stays, on the server that renames and on one that does not
// (-G). Several times over, active and passive: the reply and the reset race.
struct Refusing {
    const char* name;
    bool quota;  // else a full disk
    bool renames;
};

void PrintTo(const Refusing& r, std::ostream* os) { *os << r.name; }

class RefusingRealServerTest : public FtpClientTest, public ::testing::WithParamInterface<Refusing> {};

TEST_P(RefusingRealServerTest, AProgramThatDoesNotFitIsRefusedAndTheOlderStays) {
    const Refusing& c = GetParam();
    std::string why = RealFtpServer::unavailable();
    if (why.empty() && !c.quota) why = RealFtpServer::smallDiskUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    RealFtpServer::Setup setup;
    if (c.quota) {
        setup.options = {"-n", "1000:100"};
        setup.quotaBytes = 256 << 10;
    } else {
        setup.diskBytes = 256 << 10;
    }
    if (!c.renames) setup.options.push_back("-G");
    RealFtpServer real(setup);
    const std::string older = "%\r\nO0001(THE OLDER PROGRAM)\r\nM30\r\n%\r\n";
    writeFile(real.root() + "/O0001.NC", older);
    real.handOver();
    // Far more than a connection buffers, so the refusal meets the program under way.
    writeFile(pc + "O0001.NC", pattern(12u << 20));
    const std::string code = c.quota ? "552" : "451";
    for (const bool passive : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(passive ? "passive" : "active") + ", round " +
                         std::to_string(round));
            ftp::FtpGate commands;
            gate = &commands;
            clsFtpClient& put = newClient(passive);
            put.Port(real.port());
            ASSERT_TRUE(put.Connect("127.0.0.1", RealFtpServer::kUser, RealFtpServer::kPassword, 7))
                << put.CommResponse();
            commands.begin();
            EXPECT_FALSE(put.PutFile(pc + "O0001.NC", "/O0001.NC"));
            EXPECT_EQ(put.CommResponse().substr(0, 3), code) << put.CommResponse();
            EXPECT_FALSE(commands.end().lost) << "taken for a lost line: " << put.CommResponse();
            std::vector<std::string> names;
            for (const std::string& name : namesIn(real.root()))
                if (name != ".ftpquota") names.push_back(name);
            EXPECT_EQ(names, std::vector<std::string>{"O0001.NC"});
            EXPECT_PRED_FORMAT2(sameBytes, readFile(real.root() + "/O0001.NC"), older);
            // The DELE of a temporary the server removed itself teaches nothing of deletes.
            EXPECT_NE(lessonsOf("/", real.port(), RealFtpServer::kUser).deletes.known, Known::No);
            client.reset();
            gate = nullptr;
        }
    }
}

const Refusing kRefusing[] = {
    {"QuotaRenames", true, true},
    {"QuotaNoRenames", true, false},
    {"DiskFullRenames", false, true},
    {"DiskFullNoRenames", false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusingRealServerTest, ::testing::ValuesIn(kRefusing),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::trees::test
