// The FTP client's single-file transfers and server commands.
#include "ftpfixture.h"
#include "platform/tempfiles.h"
#include "trees/putrecord.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <tuple>

namespace qel::trees::test {
namespace {

using qel::test::FtpServerOptions;
using qel::test::fileExists;
using qel::test::readFile;
using qel::test::writeFile;

// Names in the folder that are not the listed ones (temporary files left behind).
std::vector<std::string> strayFiles(const std::string& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> out;
    for (const std::string& name : namesIn(folder))
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    return out;
}

class GetFileTest : public FtpClientTest {
protected:
    void SetUp() override {
        FtpClientTest::SetUp();
        writeFile(serverRoot + "/new.nc", "from the server");
        startServer();
        connected();
    }
    bool get(const std::string& server, const std::string& name, bool search, int32_t option = 0) {
        exists = false;
        return client->GetFile(server, pc + name, 128, exists, search, option, proc, result);
    }
    bool exists = false;
    int32_t proc = -1, result = -1;
};

TEST_F(GetFileTest, WritesANewFileOrReplacesTheOldOne) {
    const mode_t old = ::umask(027);
    EXPECT_TRUE(get("/new.nc", "a.nc", true)) << client->GetLastErrorMsg();
    ::umask(old);
    EXPECT_EQ(readFile(pc + "a.nc"), "from the server");
    EXPECT_EQ(qel::test::fileMode(pc + "a.nc"), 0640u);
    EXPECT_EQ(proc, 0);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(client->GetLastErrorMsg().substr(0, 3), "226");
    EXPECT_TRUE(logHas(">Get File: " + pc + "a.nc <- /new.nc"));

    writeFile(pc + "b.nc", "old contents that are longer");
    EXPECT_TRUE(get("\\new.nc", "b.nc", true));
    EXPECT_EQ(readFile(pc + "b.nc"), "from the server");
    EXPECT_EQ(proc, 1);
    EXPECT_TRUE(exists);
    EXPECT_EQ(strayFiles(pc, {"a.nc", "b.nc"}), std::vector<std::string>{});
}

// This process's descriptors that lead to the file st describes.
int descriptorsOf(const struct stat& st) {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        struct stat held {};
        if (e->d_name[0] != '.' && ::fstat(std::atoi(e->d_name), &held) == 0 && held.st_dev == st.st_dev &&
            held.st_ino == st.st_ino)
            ++n;
    }
    if (d) ::closedir(d);
    return n;
}

TEST_F(GetFileTest, ALargeFileItReplacesIsLetGo) {
    // Large enough to be let go beside the call.
    const std::string incoming(3u << 20, 'n');
    writeFile(serverRoot + "/large.nc", incoming);
    writeFile(pc + "large.nc", std::string(2u << 20, 'o'));
    struct stat old {};
    ASSERT_EQ(::stat((pc + "large.nc").c_str(), &old), 0);

    EXPECT_TRUE(get("/large.nc", "large.nc", true)) << client->GetLastErrorMsg();
    EXPECT_EQ(proc, 1);
    EXPECT_EQ(readFile(pc + "large.nc"), incoming) << "in place when the call returns";
    EXPECT_EQ(strayFiles(pc, {"large.nc"}), std::vector<std::string>{});
    // Gone with the client at the latest, even while it was still being let go.
    client.reset();
    EXPECT_EQ(descriptorsOf(old), 0);
}

TEST_F(GetFileTest, TargetsThatCannotTakeTheFileAreLeftAlone) {
    writeFile(pc + "keep.nc", "mine");
    writeFile(pc + ".hidden.nc", "hidden");
    qel::test::makeDirs(pc + "folder.nc");
    struct Case {
        const char* name;
        int32_t option;
        int32_t proc, result;
        int32_t text;  // of GetLastErrorMsg, 0: empty
    } cases[] = {
        {"keep.nc", clsFtpClient::kOptKeepExisting, 2, 0, 0},
        {".hidden.nc", 0, 1, 100, 668},
        {"folder.nc", 0, 0, 100, 667},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(get("/new.nc", c.name, true, c.option)) << c.name;
        EXPECT_EQ(proc, c.proc) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(client->GetLastErrorMsg(), c.text ? text(c.text) : std::string()) << c.name;
    }
    EXPECT_EQ(readFile(pc + "keep.nc"), "mine");
    EXPECT_EQ(readFile(pc + ".hidden.nc"), "hidden");
    EXPECT_FALSE(logHas(">Get File:")) << "nothing was transferred";
}

TEST_F(GetFileTest, AFailedTransferKeepsTheFileThatWasThere) {
    writeFile(pc + "old.nc", "precious");
    // With and without the look-up: the old file survives either way.
    for (bool search : {true, false}) {
        EXPECT_FALSE(get("/missing.nc", "old.nc", search));
        EXPECT_EQ(result, 4);
        EXPECT_EQ(client->GetLastErrorMsg().rfind(text(527) + " (550", 0), 0u) << client->GetLastErrorMsg();
        EXPECT_EQ(readFile(pc + "old.nc"), "precious");
        EXPECT_EQ(strayFiles(pc, {"old.nc"}), std::vector<std::string>{});
    }
    EXPECT_EQ(values.gFtpFileBytes, 0);
    EXPECT_EQ(values.gFtpTransBytes, 0);
}

TEST_F(GetFileTest, WithoutExistsAnExistingFileIsNotReplaced) {
    client->Exists(false);
    writeFile(pc + "old.nc", "precious");
    EXPECT_FALSE(get("/new.nc", "old.nc", false));
    EXPECT_EQ(result, 4);
    EXPECT_EQ(readFile(pc + "old.nc"), "precious");
    EXPECT_EQ(strayFiles(pc, {"old.nc"}), std::vector<std::string>{});
    EXPECT_TRUE(get("/new.nc", "fresh.nc", false));
}

TEST_F(FtpClientTest, PutFileReplacesAndRefusesAHalfTransfer) {
    FtpServerOptions o;
    o.fail426Data = "cut";
    startServer(o);
    writeFile(serverRoot + "/there.nc", "old");
    writeFile(pc + "up.nc", "new contents");
    clsFtpClient& c = connected(true);
    c.TransferType(clsFtpClient::kTransferAscii);
    EXPECT_TRUE(c.PutFile(pc + "up.nc", "/there.nc")) << c.CommResponse();
    EXPECT_EQ(readFile(serverRoot + "/there.nc"), "new contents");
    EXPECT_TRUE(logHas(">Put File: " + pc + "up.nc -> /there.nc"));

    writeFile(pc + "cut.nc", "cut short by the server");
    EXPECT_FALSE(c.PutFile(pc + "cut.nc", "/cut.nc"));
    EXPECT_NE(c.CommResponse().find("426"), std::string::npos);

    EXPECT_FALSE(c.PutFile(pc + "missing.nc", "/missing.nc"));
    EXPECT_FALSE(fileExists(serverRoot + "/missing.nc"));
    EXPECT_EQ(values.gFtpFileBytes, 0);
}

// A put that does not complete, half way, leaves no file under the target's name and a file
// that was there as it was: its temporary goes, unless the server was lost, which is sent
// nothing more (the temporary stays there under its own hidden name, and so does its record).
// A server that will not rename onto a file gets the new one all the same; a folder of the name
// stays one. Each case a test of its own.
struct UnfinishedPut {
    enum class Cut { None, Cancel, Refused, Lost, Stalled, CancelThenStalled };
    enum class There { Nothing, File, Folder };
    const char* what;
    Cut cut;
    There there;
    bool keepsRenameTarget = false;
};

std::vector<UnfinishedPut> unfinishedPuts() {
    using Cut = UnfinishedPut::Cut;
    using There = UnfinishedPut::There;
    return {
        {"new, whole", Cut::None, There::Nothing},
        {"over a file, whole", Cut::None, There::File},
        {"over a file, on a server that renames onto none", Cut::None, There::File, true},
        {"onto a folder", Cut::None, There::Folder, true},
        {"new, cancelled", Cut::Cancel, There::Nothing},
        {"over a file, cancelled", Cut::Cancel, There::File},
        {"over a file, the server's 426", Cut::Refused, There::File},
        {"new, the line lost", Cut::Lost, There::Nothing},
        {"over a file, the line lost", Cut::Lost, There::File},
        {"over a file, the server stalled", Cut::Stalled, There::File},
        {"over a file, cancelled, then the server stalled", Cut::CancelThenStalled, There::File},
    };
}

class UnfinishedPutTest : public FtpClientTest, public ::testing::WithParamInterface<UnfinishedPut> {};

TEST_P(UnfinishedPutTest, APutThatDoesNotCompleteLeavesNoCutFileUnderItsName) {
    using Cut = UnfinishedPut::Cut;
    using There = UnfinishedPut::There;
    const UnfinishedPut& c = GetParam();
    std::string program = "%\nO0001(LONG)\n";
    for (int n = 0; program.size() < (1 << 20); ++n)
        program += "N" + std::to_string(n) + " G01 X1.5 Y-2.\n";
    writeFile(pc + "O0001.NC", program);
    const std::string commandLog = work() + "/commands.txt";
    const auto isTemporary = [](const std::string& name) {
        return name.size() == 24 && name.rfind(".qelftp-", 0) == 0 && name.substr(20) == ".tmp" &&
               name.find_first_not_of("0123456789abcdef", 8) == 20;
    };
    if (c.there == There::File) writeFile(serverRoot + "/O0001.NC", "the program that was there");
    if (c.there == There::Folder) qel::test::makeDirs(serverRoot + "/O0001.NC");
    FtpServerOptions o;
    o.extraArgs = {"--command-log", commandLog};
    if (c.keepsRenameTarget) o.extraArgs.push_back("--keep-rename-target");
    if (c.cut == Cut::Refused) o.fail426Data = "%\nO0001(LONG)";
    // Slow enough that the cut comes half way.
    if (c.cut != Cut::None && c.cut != Cut::Refused) o.throttle = 128 << 10;
    startServer(o);
    // A stalled server costs one time-out: the put's own; after a Cancel not even that.
    const std::chrono::milliseconds wait(c.cut == Cut::CancelThenStalled ? 20000 : 1500);
    timeouts = {wait, wait, wait};
    clsFtpClient& client = connected(true);
    bool stopped = false;
    bool cut = false;
    pump.onPump = [&](int) {
        if (cut) {
            nowMs += 500;  // the clock goes on while the put finishes
            return;
        }
        if (values.gFtpTransBytes < (64 << 10)) return;
        cut = true;
        switch (c.cut) {
        case Cut::Cancel: client.SetCancel(true); break;
        case Cut::Lost: EXPECT_TRUE(server->takeDown()); break;
        case Cut::Stalled: stopped = server->signal(SIGSTOP); break;
        case Cut::CancelThenStalled:
            client.SetCancel(true);
            stopped = server->signal(SIGSTOP);
            break;
        default: cut = false;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    const bool ok = client.PutFile(pc + "O0001.NC", "/O0001.NC");
    const auto took = std::chrono::steady_clock::now() - started;
    pump.onPump = nullptr;
    client.SetCancel(false);
    if (stopped) server->signal(SIGCONT);
    if (c.cut == Cut::Lost) {
        ASSERT_TRUE(server->bringUp());
    }

    EXPECT_EQ(ok, c.cut == Cut::None && c.there != There::Folder) << client.CommResponse();
    if (c.cut != Cut::None && c.cut != Cut::Refused) {
        EXPECT_TRUE(cut) << "the put was over before it was cut";
    }
    if (ok) {
        EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), program);
    } else if (c.there == There::File) {
        EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "the program that was there");
    } else if (c.there == There::Folder) {
        EXPECT_TRUE(std::filesystem::is_directory(serverRoot + "/O0001.NC"));
    } else {
        EXPECT_FALSE(fileExists(serverRoot + "/O0001.NC"));
    }
    // What else the folder holds: nothing, or after a lost or stalled server at most the
    // temporary, under its own name.
    std::vector<std::string> others;
    for (const std::string& name : namesIn(serverRoot))
        if (name != "O0001.NC") others.push_back(name);
    const bool mayStay =
        c.cut == Cut::Lost || c.cut == Cut::Stalled || c.cut == Cut::CancelThenStalled;
    EXPECT_LE(others.size(), mayStay ? 1u : 0u) << ::testing::PrintToString(others);
    for (const std::string& name : others) EXPECT_TRUE(isTemporary(name)) << name;
    // The journal's record of a name goes with it.
    EXPECT_EQ(leftoverRecords().size(), others.size());
    if (mayStay) {
        // Nothing was sent after the loss (the program's STOR, after the probe of the
        // server's ways): neither a delete nor a connection of its own.
        const std::string all = readFile(commandLog);
        const std::string log = all.substr(all.rfind("STOR"));
        EXPECT_EQ(log.find("DELE"), std::string::npos) << log;
        EXPECT_EQ(log.find("RNFR"), std::string::npos) << log;
        EXPECT_LT(took, std::chrono::milliseconds(c.cut == Cut::CancelThenStalled ? 10000 : 2800))
            << "a second wait on the lost server";
    }
    client.Terminate();
    server.reset();
}

INSTANTIATE_TEST_SUITE_P(EachCase, UnfinishedPutTest, ::testing::ValuesIn(unfinishedPuts()),
                         [](const auto& info) { return caseName(info.param.what); });

// The lines of a command log that are that command.
int commandsIn(const std::string& log, const std::string& command) {
    int n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) n += line == command;
    return n;
}

// The names of the client's form in a server folder (a temporary, a probe, a program set aside) that no
// record of the journal for the site names: names no start would ever settle.
std::vector<std::string> unrecordedNames(const std::string& folder, const std::string& site) {
    std::set<std::string> recorded;
    for (const tempfiles::SiteRecord& r : tempfiles::recordedElsewhere(site)) {
        Leftover left;
        if (parseRecord(r.data, left).empty()) recorded.insert(left.path);
    }
    std::vector<std::string> out;
    for (const std::string& name : namesIn(folder))
        if (name.find("qelftp-") != std::string::npos && !recorded.count("/" + name)) out.push_back(name);
    return out;
}

// Whatever a server refuses or cuts, a download leaves the program's name with the older program
// (or nothing, where it was new) or the whole new one, says which in its note, and one more start
// of the connection leaves nothing else. What the next start needs on the PC lies in the journal,
// not in the temporary folder, which a reboot may clear before that start.
class HostilePutTest : public FtpClientTest {
public:
    enum class Cut { None, Cancel, Lost };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string faults;  // the server's fault file during the put
        bool older;          // a program has the name
        Cut cut;
        bool ok;
        int32_t note;  // the text of ServerHoldsNote(); 0: empty
        bool text = false;
        // Records that stay: a probe under a name the server hides from every command, which no
        // start can delete, stays recorded (and only it: the server gets no second one).
        std::size_t recordsLeft = 0;
    };
    static inline const std::string kNoRenames = std::string("--perm=") + kNoRenamesPerm;

protected:
    // For each case: a put over the server as the case makes it, and one more start.
    void run(const std::vector<Case>& cases);
};

void HostilePutTest::run(const std::vector<Case>& cases) {
    std::string program = "%\nO0001(LONG)\n";
    for (int n = 0; program.size() < (1 << 20); ++n)
        program += "N" + std::to_string(n) + " G01 X1.5 Y-2.\n";
    writeFile(pc + "O0001.NC", program);
    const std::string older = "the program that was there\n";
    const std::string faults = work() + "/faults.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        if (c.older) writeFile(serverRoot + "/O0001.NC", older);
        writeFile(faults, c.faults + "\n");
        FtpServerOptions o;
        o.extraArgs = c.args;
        o.extraArgs.insert(o.extraArgs.end(), {"--fault-file", faults});
        if (c.cut != Cut::None) o.throttle = 128 << 10;  // cut half way
        startServer(o);
        clsFtpClient& client = connected(true);
        if (c.text) client.TransferType(clsFtpClient::kTransferAscii);
        bool cut = false;
        pump.onPump = [&](int) {
            if (cut || c.cut == Cut::None || values.gFtpTransBytes < (64 << 10)) return;
            cut = true;
            if (c.cut == Cut::Cancel) client.SetCancel(true);
            if (c.cut == Cut::Lost) {
                EXPECT_TRUE(server->takeDown());
            }
        };
        const bool ok = client.PutFile(pc + "O0001.NC", "/O0001.NC");
        pump.onPump = nullptr;
        client.SetCancel(false);
        EXPECT_EQ(ok, c.ok) << client.CommResponse();
        EXPECT_EQ(cut, c.cut != Cut::None);
        // The note says what the name holds: whole where the text names nothing else.
        const std::string note = client.ServerHoldsNote();
        const std::string want = c.note ? text(c.note, {"/O0001.NC"}) : std::string();
        EXPECT_EQ(note.substr(0, want.find('#')), want.substr(0, want.find('#'))) << note;
        if (c.cut != Cut::Lost) {
            const std::string held = ok ? program : c.older ? older : std::string("(none)");
            EXPECT_PRED_FORMAT2(
                sameBytes,
                fileExists(serverRoot + "/O0001.NC") ? readFile(serverRoot + "/O0001.NC") : "(none)",
                held);
        } else {
            ASSERT_TRUE(server->bringUp());
            if (c.note == 773) {
                const std::string copy = copyNamedIn(note);
                ASSERT_NE(copy, "") << note;
                EXPECT_PRED_FORMAT2(sameBytes, readFile(copy), older);
            }
            std::filesystem::remove_all(root() + "/tmp");
            qel::test::makeDirs(root() + "/tmp");
        }

        // One more start.
        writeFile(faults, "");
        client.Terminate();
        connected(true);
        std::vector<std::string> names;
        for (const std::string& name : namesIn(serverRoot))
            if (!(c.args == std::vector<std::string>{"--hide-dot-names"} &&
                  name.rfind(".qelftp-", 0) == 0))
                names.push_back(name);
        EXPECT_EQ(names,
                  c.older || ok ? std::vector<std::string>{"O0001.NC"} : std::vector<std::string>{});
        if (!names.empty()) {
            EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), ok ? program : older);
        }
        EXPECT_EQ(leftoverRecords().size(), c.recordsLeft);
        if (c.recordsLeft > 0) {
            // A start more leaves no more of them.
            connected(true);
            EXPECT_EQ(leftoverRecords().size(), c.recordsLeft);
        }
        EXPECT_EQ(journalCopies(), std::vector<std::string>{});
        EXPECT_TRUE(prompt.requests().empty());
        server.reset();
    }
}

// On a server that refuses storage, a name with a dot or a rename once, that loses the line, and
// after a Cancel.
TEST_F(HostilePutTest, AServerThatRenamesLeavesTheOlderOrTheNewProgramWhole) {
    run({
        {"452 to the temporary's STOR",
         {},
         "answer STOR *.tmp 2-0 452 Insufficient storage space.",
         true,
         Cut::None,
         false,
         771},
        {"550 Disk full after the temporary's data",
         {},
         "cut-store *.tmp 0 550 Disk full",
         true,
         Cut::None,
         false,
         771},
        {"552 to the STOR on a server refusing dot names",
         {"--refuse-dot-names"},
         "answer STOR qelftp-*.tmp 2-0 552 Quota exceeded.",
         true,
         Cut::None,
         false,
         771},
        {"a rename refused once", {}, "answer RNTO O0001.NC 1 550 File busy", true, Cut::None, true, 0},
        {"the line lost on a server that renames", {}, "", true, Cut::Lost, false, 771},
        {"a Cancel on a server refusing dot names",
         {"--refuse-dot-names"},
         "",
         true,
         Cut::Cancel,
         false,
         771},
        {"dot names hidden", {"--hide-dot-names"}, "", true, Cut::None, true, 0, false, 1},
    });
}

// On a server without renames that cuts the plain store, loses the line during it, or after a
// Cancel: each a test of its own.
std::vector<HostilePutTest::Case> plainStoreCutOrLost() {
    using Cut = HostilePutTest::Cut;
    const std::string noRenames = HostilePutTest::kNoRenames;
    return {
        {"the plain store cut with 426",
         {noRenames},
         "cut-store O0001.NC 1 426 Connection closed; transfer aborted.",
         true,
         Cut::None,
         false,
         791},
        {"the plain store cut with 451",
         {noRenames},
         "cut-store O0001.NC 1 451 Local error.",
         true,
         Cut::None,
         false,
         791},
        {"the plain store of a new name cut with 552",
         {noRenames},
         "cut-store O0001.NC 1 552 Quota exceeded.",
         false,
         Cut::None,
         false,
         790},
        {"the line lost during the plain store",
         {noRenames},
         "",
         true,
         Cut::Lost,
         false,
         773},
        {"the line lost during the plain store of a new name",
         {noRenames},
         "",
         false,
         Cut::Lost,
         false,
         774},
        {"the line lost during a text plain store of a new name",
         {noRenames},
         "",
         false,
         Cut::Lost,
         false,
         774,
         true},
        {"the line lost during a text plain store kept as sent",
         {noRenames, "--wire-text-store"},
         "",
         true,
         Cut::Lost,
         false,
         773,
         true},
        {"a Cancel during the plain store", {noRenames}, "", true, Cut::Cancel, false, 791},
    };
}

class PlainStoreCutOrLostTest : public HostilePutTest,
                                public ::testing::WithParamInterface<HostilePutTest::Case> {};

TEST_P(PlainStoreCutOrLostTest, APlainStoreCutOrLostLeavesTheOlderOrTheNewProgramWhole) {
    run({GetParam()});
}

INSTANTIATE_TEST_SUITE_P(EachCase, PlainStoreCutOrLostTest, ::testing::ValuesIn(plainStoreCutOrLost()),
                         [](const auto& info) { return caseName(info.param.what); });

// On a server without renames, a plain store goes only over what is proved: a listing that says
// nothing (450), a read back cut short (226 after a part) or one the server gives no size for
// proves nothing, and nothing is stored over it.
TEST_F(HostilePutTest, APlainStoreGoesOnlyOverWhatIsProved) {
    run({
        {"a listing that says nothing (450), the plain store cut",
         {kNoRenames},
         "answer LIST * 0 450 No files found.\ncut-store O0001.NC 1 426 Connection closed; transfer "
         "aborted.",
         true,
         Cut::None,
         false,
         791},
        {"a listing that says nothing (450) over a new name: nothing is stored",
         {kNoRenames},
         "answer LIST * 0 450 No files found.",
         false,
         Cut::None,
         false,
         771},
        {"a listing that says nothing (450), the line lost during the plain store",
         {kNoRenames},
         "answer LIST * 0 450 No files found.",
         true,
         Cut::Lost,
         false,
         773},
        {"a read back cut short with 226: nothing is stored",
         {kNoRenames},
         "short-retr O0001.NC 0 5",
         true,
         Cut::None,
         false,
         791},
        {"no SIZE and a listing that says nothing: nothing is stored",
         {kNoRenames},
         "answer LIST * 0 450 No files found.\nrefuse-size",
         true,
         Cut::None,
         false,
         791},
    });
}

// A server that refuses renames is told so once per login, by an empty temporary it will not
// rename: each program then goes once, under its own name.
TEST_F(FtpClientTest, EachProgramGoesOnceToAServerThatRefusesRenames) {
    const std::string commandLog = work() + "/commands.txt";
    FtpServerOptions o;
    o.perm = kNoRenamesPerm;
    o.extraArgs = {"--command-log", commandLog};
    startServer(o);
    writeFile(serverRoot + "/O0002.NC", "the older program");
    int64_t total = 0;
    for (int i = 1; i <= 3; ++i) {
        const std::string program = std::string(4000 * i, static_cast<char>('0' + i));
        writeFile(pc + "O000" + std::to_string(i) + ".NC", program);
        total += static_cast<int64_t>(program.size());
    }
    clsFtpClient& client = connected(true);
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "O000" + std::to_string(i) + ".NC";
        EXPECT_TRUE(client.PutFile(pc + name, "/" + name)) << client.CommResponse();
        EXPECT_EQ(readFile(serverRoot + "/" + name), readFile(pc + name));
    }
    EXPECT_EQ(observer.sent, total) << "a program went twice";
    const std::string log = readFile(commandLog);
    EXPECT_EQ(commandsIn(log, "STOR"), 4) << log;  // the probe and the three programs
    EXPECT_EQ(commandsIn(log, "RNFR"), 1) << log;
    EXPECT_EQ(namesIn(serverRoot), (std::vector<std::string>{"O0001.NC", "O0002.NC", "O0003.NC"}));
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
    EXPECT_EQ(journalCopies(), std::vector<std::string>{});
    // A new login, of this client or another, takes what the server taught from the journal: no
    // second probe.
    ASSERT_TRUE(client.Connect("127.0.0.1", kUser, kPassword, 7)) << client.CommResponse();
    EXPECT_TRUE(client.PutFile(pc + "O0001.NC", "/O0001.NC")) << client.CommResponse();
    clsFtpClient& other = connected(true);
    EXPECT_TRUE(other.PutFile(pc + "O0002.NC", "/O0002.NC")) << other.CommResponse();
    EXPECT_EQ(commandsIn(readFile(commandLog), "RNFR"), 1) << readFile(commandLog);
    EXPECT_EQ(commandsIn(readFile(commandLog), "STOR"), 6) << readFile(commandLog);
}

// A Cancel asked while the server has yet to refuse the temporary's name sends nothing more: no
// temporary without the dot, no plain store, on a server that refuses both dot names and renames.
TEST_F(FtpClientTest, ACancelBeforeTheTemporaryIsRefusedNeverStartsThePlainStore) {
    const std::string commandLog = work() + "/commands.txt";
    const std::string faults = work() + "/faults.txt";
    // The refusal of each STOR comes late; the Cancel comes while the first waits for it.
    writeFile(faults, "slow 1500 STOR\n");
    FtpServerOptions o;
    o.perm = kNoRenamesPerm;
    o.extraArgs = {"--refuse-dot-names", "--command-log", commandLog, "--fault-file", faults};
    startServer(o);
    writeFile(serverRoot + "/O0001.NC", "the older program");
    writeFile(pc + "O0001.NC", "the new program");
    clsFtpClient& client = connected(true);
    pump.onPump = [&](int) {
        if (readFile(commandLog).find("STOR") != std::string::npos) client.SetCancel(true);
    };
    EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0001.NC"));
    pump.onPump = nullptr;
    client.SetCancel(false);
    writeFile(faults, "");
    const std::string log = readFile(commandLog);
    EXPECT_EQ(commandsIn(log, "STOR"), 1) << log;
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "the older program");
    connected(true);
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "the older program");
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// Where the journal cannot record a name before it is made (its folder open to others), the step
// that would make it sends nothing: no program goes to the server, on a server that renames and on
// one that does not, and the name keeps the program it had.
TEST_F(FtpClientTest, APutWhoseNamesCannotBeRecordedSendsNothing) {
    const std::string commandLog = work() + "/commands.txt";
    const std::string journal = journalFolder();
    writeFile(pc + "O0001.NC", "%\nO0001(NEW)\nM30\n%\n");
    for (const bool renames : {true, false}) {
        SCOPED_TRACE(renames ? "a server that renames" : "a server that does not");
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        writeFile(serverRoot + "/O0001.NC", "the older program");
        std::filesystem::remove(commandLog);
        FtpServerOptions o;
        o.extraArgs = {"--command-log", commandLog};
        if (!renames) o.perm = kNoRenamesPerm;
        startServer(o);
        clsFtpClient& client = connected(true);
        qel::test::makeDirs(journal);
        ASSERT_EQ(::chmod(journal.c_str(), 0755), 0);
        EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0001.NC"));
        ASSERT_EQ(::chmod(journal.c_str(), 0700), 0);
        EXPECT_NE(client.CommResponse().find("cannot record"), std::string::npos)
            << client.CommResponse();
        // It names the folder to mend, never a name on the server.
        EXPECT_NE(client.CommResponse().find(journal), std::string::npos) << client.CommResponse();
        EXPECT_EQ(client.CommResponse().find("qelftp-"), std::string::npos) << client.CommResponse();
        EXPECT_EQ(commandsIn(readFile(commandLog), "STOR"), 0) << readFile(commandLog);
        EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
        EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "the older program");
        client.Terminate();
        server.reset();
    }
}

// On a server known not to rename, the copy of the older program the put keeps in the journal
// before it stores is what cannot be made there: the journal's own sentence says so, as on every
// other road, and nothing is stored.
TEST_F(FtpClientTest, AJournalThatCannotKeepTheOlderProgramIsToldInItsOwnWords) {
    const std::string commandLog = work() + "/commands.txt";
    FtpServerOptions o;
    o.extraArgs = {"--command-log", commandLog};
    o.perm = kNoRenamesPerm;
    startServer(o);
    writeFile(serverRoot + "/O0001.NC", "the older program");
    writeFile(pc + "O0001.NC", "%\nO0001(NEW)\nM30\n%\n");
    clsFtpClient& client = connected(true);
    // What the folder does is known from a first put.
    ASSERT_TRUE(client.PutFile(pc + "O0001.NC", "/O0002.NC")) << client.CommResponse();
    ASSERT_EQ(lessonsOf("/").renames.known, Known::No);
    const int stores = commandsIn(readFile(commandLog), "STOR");
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(sitesFolder())) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_EQ(::chmod(folders[0].c_str(), 0500), 0);
    {
        const qel::test::FileModesHold modes;
        EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0001.NC"));
    }
    ASSERT_EQ(::chmod(folders[0].c_str(), 0700), 0);
    const std::string said = client.CommResponse();
    EXPECT_NE(said.find("The journal of temporary files " + journalFolder() + " cannot record"), std::string::npos)
        << said;
    EXPECT_EQ(said.find(", Open,"), std::string::npos) << said;
    EXPECT_EQ(commandsIn(readFile(commandLog), "STOR"), stores) << readFile(commandLog);
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "the older program");
}

// A put of a command that lost the server sends nothing and takes that for the lost line, not for
// a refusal: it teaches nothing of the server, whose ways the journal keeps as the first put learned.
TEST_F(FtpClientTest, APutAfterTheCommandLostTheServerTeachesNothingOfIt) {
    startServer();
    writeFile(pc + "O0001.NC", "%\nO0001\nM30\n%\n");
    ftp::FtpGate commands;
    gate = &commands;
    clsFtpClient& client = connected(true);
    const std::string site = "ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\n" + kUser;
    commands.begin();
    ASSERT_TRUE(client.PutFile(pc + "O0001.NC", "/O0001.NC")) << client.CommResponse();
    std::string taught;
    ASSERT_TRUE(tempfiles::siteNote(site, taught));
    ASSERT_TRUE(server->takeDown());
    EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0002.NC"));
    EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0003.NC"));
    EXPECT_TRUE(commands.end().lost);
    std::string after;
    EXPECT_TRUE(tempfiles::siteNote(site, after));
    EXPECT_EQ(after, taught);
    client.Terminate();
    gate = nullptr;
}

// A passing refusal (4xx) of the probe's rename teaches nothing of the server: the put takes the
// temporary's road, and what its own rename did is what the next put goes by.
TEST_F(FtpClientTest, APassingRefusalOfTheProbesRenameTeachesNothing) {
    const std::string commandLog = work() + "/commands.txt";
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "answer RNTO .qelftp-*.tmp 1 450 Busy, try later.\n");
    FtpServerOptions o;
    o.extraArgs = {"--command-log", commandLog, "--fault-file", faults};
    startServer(o);
    writeFile(serverRoot + "/O0001.NC", "the older program");
    writeFile(pc + "O0001.NC", "%\nO0001(NEW)\nM30\n%\n");
    clsFtpClient& client = connected(true);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(client.PutFile(pc + "O0001.NC", "/O0001.NC")) << client.CommResponse();
        EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "%\nO0001(NEW)\nM30\n%\n");
        // The probe's rename and the temporary's, then the temporary's alone.
        EXPECT_EQ(commandsIn(readFile(commandLog), "RNFR"), i + 1) << readFile(commandLog);
        const Lesson renames = lessonsOf("/").renames;
        EXPECT_EQ(renames.known, Known::Yes);
        EXPECT_TRUE(renames.asked.ends_with(" RNTO /O0001.NC")) << renames.asked;
        EXPECT_EQ(renames.reply.substr(0, 4), "250 ") << renames.reply;
    }
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// A Cancel while a put finishes (its renames, its listing, its clean-up) takes effect once its grace
// has run out: one grace from the Cancel over all the steps after the STOR, never a new one for each
// step. On a server that will not rename onto a file the steps after the STOR are the rename onto the
// name (refused), the listing, the older program's rename aside, the new one's rename onto the name and
// the delete of the older one. The Cancel comes once the first rename went out; from there the clock
// moves only as each later rename or delete goes out, by half the grace: each step alone stays within
// a grace of its own, the steps together do not, so the grace runs out just before the delete.
TEST_F(FtpClientTest, ACancelWhileAPutFinishesHasOneGraceOverAllItsSteps) {
    const std::string commandLog = work() + "/commands.txt";
    FtpServerOptions o;
    o.extraArgs = {"--command-log", commandLog, "--keep-rename-target"};
    startServer(o);
    writeFile(serverRoot + "/O0001.NC", "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n");
    writeFile(pc + "O0001.NC", "%\nO0001(NEW)\nM30\n%\n");
    clsFtpClient& client = connected(true);
    // A first put, to a free name, learns the server's ways: the put under test sends one STOR.
    ASSERT_TRUE(client.PutFile(pc + "O0001.NC", "/O0002.NC")) << client.CommResponse();
    const std::size_t before = readFile(commandLog).size();
    // The commands of the put under test after its STOR.
    const auto finishing = [&] {
        const std::string log = readFile(commandLog).substr(before);
        const std::size_t stor = log.find("STOR\n");
        return stor == std::string::npos ? std::string() : log.substr(stor + 5);
    };
    const auto renamesAndDeletes = [&] {
        const std::string log = finishing();
        return commandsIn(log, "RNFR") + commandsIn(log, "DELE");
    };
    const int64_t cancelledAt = nowMs;
    bool cancelled = false;
    pump.onPump = [&](int) {
        const int steps = renamesAndDeletes();
        if (!cancelled && steps > 0) {
            cancelled = true;
            client.SetCancel(true);
        }
        if (cancelled) nowMs = cancelledAt + (steps - 1) * (clsFtpClient::kCancelGraceMs / 2);
    };
    // The new program took the name before the grace ran out.
    EXPECT_TRUE(client.PutFile(pc + "O0001.NC", "/O0001.NC")) << client.CommResponse();
    pump.onPump = nullptr;
    client.SetCancel(false);
    ASSERT_TRUE(cancelled) << "no Cancel while the put finished";
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "%\nO0001(NEW)\nM30\n%\n");
    const std::string log = finishing();
    // The steps within the grace went out: the listing, both renames.
    EXPECT_EQ(commandsIn(log, "LIST"), 1) << log;
    EXPECT_EQ(commandsIn(log, "RNFR"), 3) << log;
    // The grace ran out before the last step: the older program stays aside, recorded.
    EXPECT_EQ(commandsIn(log, "DELE"), 0) << log;
    EXPECT_EQ(namesIn(serverRoot).size(), 3u);
    EXPECT_EQ(unrecordedNames(serverRoot, "ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\n" + kUser),
              std::vector<std::string>{});
}

// A server that refuses a program under way resets its data connection and sends its refusal: a
// quota's "552" after the reset (the part removed), a full disk's "451" before it (the part kept).
// The put fails with the server's reply, not as a lost line: right after it the program's name holds
// the older program and no temporary stays, on a server that renames and on one that does not.
TEST_F(FtpClientTest, AStoreRefusedUnderWayLeavesTheOlderProgramAtOnce) {
    struct Case {
        const char* what;
        bool renames;
        const char* fault;
        const char* reply;
        int32_t note;
    } cases[] = {
        {"quota, renaming", true, "reset-data STOR *.tmp 0 100 552 Quota exceeded: won't be saved.",
         "552 Quota exceeded: won't be saved.", 771},
        {"full disk, renaming", true, "reply-reset-data STOR *.tmp 0 451 Failure writing to local file.",
         "451 Failure writing to local file.", 771},
        {"quota, no renames", false,
         "reset-data STOR O0001.NC 1 100 552 Quota exceeded: won't be saved.",
         "552 Quota exceeded: won't be saved.", 791},
        {"full disk, no renames", false,
         "reply-reset-data STOR O0001.NC 1 451 Failure writing to local file.",
         "451 Failure writing to local file.", 791},
    };
    // Larger than a loopback connection buffers, so the refusal meets the program under way.
    const std::string program = pattern(12u << 20);
    writeFile(pc + "O0001.NC", program);
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    const std::string faults = work() + "/faults.txt";
    for (const Case& c : cases) {
        for (const bool passive : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (passive ? ", passive" : ", active"));
            std::filesystem::remove_all(serverRoot);
            qel::test::makeDirs(serverRoot);
            writeFile(serverRoot + "/O0001.NC", older);
            writeFile(faults, std::string(c.fault) + "\n");
            FtpServerOptions o;
            o.extraArgs = {"--fault-file", faults};
            if (!c.renames) o.perm = kNoRenamesPerm;
            startServer(o);
            ftp::FtpGate commands;
            gate = &commands;
            clsFtpClient& client = connected(passive);
            commands.begin();
            EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0001.NC"));
            EXPECT_EQ(client.CommResponse(), c.reply);
            EXPECT_FALSE(commands.end().lost) << "taken for a lost line";
            const std::string note = client.ServerHoldsNote();
            const std::string said = text(c.note, {"/O0001.NC"});
            EXPECT_EQ(note.substr(0, said.find('#')), said.substr(0, said.find('#'))) << note;
            EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
            EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), older);
            // A record of a temporary the server removed itself goes at the next start.
            client.Terminate();
            clsFtpClient& again = connected(passive);
            EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
            EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
            again.Terminate();
            gate = nullptr;
            server.reset();
        }
    }
}

// After a refused put the session is in step: the next listing shows the older program on the
// server once, and the next put of the PC's program (in pc) is taken.
void nextListingAndPutInStep(clsFtpClient& client, ftp::FtpGate& commands, RecordingObserver& observer,
                             const std::string& pc, const std::string& older) {
    commands.begin();
    observer.events.clear();
    EXPECT_TRUE(client.SetCurrentFiles("/")) << client.CommResponse();
    const std::string listed = "Entry O0001.NC " + std::to_string(older.size()) + " ";
    EXPECT_EQ(std::count_if(observer.events.begin(), observer.events.end(),
                            [&](const std::string& e) { return e.rfind(listed, 0) == 0; }),
              1)
        << ::testing::PrintToString(observer.events);
    EXPECT_TRUE(client.PutFile(pc + "O0001.NC", "/O0001.NC")) << client.CommResponse();
    EXPECT_EQ(client.CommResponse().substr(0, 1), "2") << client.CommResponse();
    EXPECT_FALSE(commands.end().lost);
}

// A store's data connection reset, and then the server's refusal followed in the same segment by the
// start of another reply: the put is refused in the server's words and the rest of that connection
// goes with it. The next listing and put read the server's own replies: the listing shows the older
// program, the put places the new one, and at no time does a name of the client's stand on the server
// without its record.
TEST_F(FtpClientTest, AfterARefusalThatStartsAnotherReplyTheNextListingAndPutReadTheirOwnReplies) {
    const std::string program = pattern(12u << 20);
    writeFile(pc + "O0001.NC", program);
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    const std::string faults = work() + "/faults.txt";
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        writeFile(serverRoot + "/O0001.NC", older);
        writeFile(faults, "reset-data STOR *.tmp 0 0 552 Quota exceeded.\\r\\n552-and more to come\n");
        FtpServerOptions o;
        o.extraArgs = {"--fault-file", faults};
        startServer(o);
        const std::string site = "ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\n" + kUser;
        ftp::FtpGate commands;
        gate = &commands;
        clsFtpClient& client = connected(passive);
        commands.begin();
        EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0001.NC"));
        EXPECT_EQ(client.CommResponse(), "552 Quota exceeded.");
        EXPECT_FALSE(commands.end().lost) << "taken for a lost line";
        EXPECT_EQ(unrecordedNames(serverRoot, site), std::vector<std::string>{});
        writeFile(faults, "");

        ASSERT_NO_FATAL_FAILURE(nextListingAndPutInStep(client, commands, observer, pc, older));
        EXPECT_EQ(unrecordedNames(serverRoot, site), std::vector<std::string>{});
        EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
        EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), program);
        // The record of the refused temporary, which the server removed itself, goes at the next start.
        client.Terminate();
        gate = nullptr;
        connected(passive).Terminate();
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_EQ(journalCopies(), std::vector<std::string>{});
        EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
        EXPECT_TRUE(prompt.requests().empty());
        server.reset();
    }
}

// A store's data connection reset, then the server's refusal in any of the forms servers send it:
// with another reply in the same segment, after one or two more preliminary replies, with bare LF line
// ends, over several lines. The put is refused in the words of the server's final reply, and what the
// server sent beyond it no later command takes for its own: the next listing shows the older program
// and the next put places the new one. On a server that renames and on one that does not, for a
// program a connection buffers whole (the transfer library reads the refusal itself) and one it
// cannot (the reset meets the program under way); each form on both roads as a test of its own.
struct RefusalTail {
    const char* what;
    const char* wire;  // the bytes after the reset, as the fault takes them
    const char* told;
};
const RefusalTail kRefusalTails[] = {
    {"552 and 226 in one segment", "552 Quota exceeded.\\r\\n226 Transfer complete.\\r\\n",
     "552 Quota exceeded."},
    {"150 and 552 in one segment", "150 Still here.\\r\\n552 Quota exceeded.\\r\\n",
     "552 Quota exceeded."},
    {"552, and 226 a moment later", "552 Quota exceeded.\\r\\n\\p226 Transfer complete.\\r\\n",
     "552 Quota exceeded."},
    {"two 150 apart, then 552", "150 a\\r\\n\\p150 b\\r\\n\\p552 Quota exceeded.\\r\\n",
     "552 Quota exceeded."},
    {"552 ending in a bare LF", "552 Quota exceeded.\\n", "552 Quota exceeded."},
    {"552 and 226 ending in bare LFs", "552 Quota exceeded.\\n226 Transfer complete.\\n",
     "552 Quota exceeded."},
    {"150 and 552 ending in bare LFs", "150 Still here.\\n552 Quota exceeded.\\n",
     "552 Quota exceeded."},
    {"a multi-line refusal with LF line ends", "552-Quota exceeded.\\n552 Nothing was saved.\\n",
     "552-Quota exceeded.\r\n552 Nothing was saved."},
    {"a multi-line refusal with LF line ends in pieces, then 226",
     "552-Quota exceeded.\\n\\p552-Nothing was\\p saved.\\n552 Ask the administrator.\\n226 "
     "Transfer complete.\\n",
     "552-Quota exceeded.\r\n552-Nothing was saved.\r\n552 Ask the administrator."},
};

class RefusalTailTest : public FtpClientTest,
                        public ::testing::WithParamInterface<std::tuple<std::size_t, bool>> {};

TEST_P(RefusalTailTest, AfterARefusalInAnyFormTheNextListingAndPutReadTheirOwnReplies) {
    const RefusalTail& tail = kRefusalTails[std::get<0>(GetParam())];
    const bool passive = std::get<1>(GetParam());
    const std::string small = "%\nO0001(NEW)\nM30\n%\n";
    // Larger than a loopback connection buffers, so the reset meets the program under way.
    const std::string large = pattern(12u << 20);
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    const std::string faults = work() + "/faults.txt";
    for (const bool renames : {true, false}) {
        for (const std::string* program : {&small, &large}) {
            SCOPED_TRACE(std::string(renames ? "renaming" : "no renames") +
                         (program == &large ? ", under way" : ", whole"));
            writeFile(pc + "O0001.NC", *program);
            // A journal of its own: a server of an earlier case may have had the same port, and
            // what it taught (renames refused) would be this one's lessons.
            std::filesystem::remove_all(journalFolder());
            std::filesystem::remove_all(serverRoot);
            qel::test::makeDirs(serverRoot);
            writeFile(serverRoot + "/O0001.NC", older);
            // Without renames the program's own STOR, and only the first: the older program is
            // stored back after it.
            writeFile(faults, std::string("reset-data-wire STOR ") + (renames ? "*.tmp 0" : "O0001.NC 1") +
                                  " 0 " + tail.wire + "\n");
            FtpServerOptions o;
            o.extraArgs = {"--fault-file", faults};
            if (!renames) o.perm = kNoRenamesPerm;
            startServer(o);
            const std::string site = "ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\n" + kUser;
            ftp::FtpGate commands;
            gate = &commands;
            clsFtpClient& client = connected(passive);
            commands.begin();
            EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0001.NC"));
            EXPECT_EQ(client.CommResponse(), tail.told);
            EXPECT_FALSE(commands.end().lost) << "taken for a lost line";
            EXPECT_EQ(unrecordedNames(serverRoot, site), std::vector<std::string>{});
            EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
            EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), older);
            writeFile(faults, "");

            ASSERT_NO_FATAL_FAILURE(nextListingAndPutInStep(client, commands, observer, pc, older));
            EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
            EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), *program);
            client.Terminate();
            gate = nullptr;
            // The record of the refused temporary, which the server removed itself, goes at the
            // next start.
            connected(passive).Terminate();
            EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
            EXPECT_EQ(journalCopies(), std::vector<std::string>{});
            for (const auto& request : prompt.requests()) ADD_FAILURE() << "a box: " << request.text;
            prompt.clear();
            server.reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachForm, RefusalTailTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kRefusalTails)),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return caseName(kRefusalTails[std::get<0>(info.param)].what) +
                                    (std::get<1>(info.param) ? "Passive" : "Active");
                         });

// Servers that send lines no command asked for: the greeting twice, "250 OK." with every reply, with the
// login's reply only, a PWD's reply twice, each in the reply's segment after or before it or in a segment
// of its own after it, and a server that sends a keep-alive line 30 ms after every reply. Whatever the
// timing, a delete of a missing file, a new folder where one is, a rename of a missing file and a removal
// of a missing folder never end done (a NOOP after each shows whose reply the command took); a listing
// that ends done holds the folder's entries, and a put over a program leaves the older program or the
// whole new one under its name (once the next start has settled what a lost line left), never a cut, and
// ends done only with the new one there. A server without such lines refuses those calls, in its own
// words, and does them where they can be done.
TEST_F(FtpClientTest, OnServersThatSendStrayLinesNoCallEndsDoneOnAnotherCommandsReply) {
    const char* const servers[] = {
        "",
        "stray-banner after",
        "stray-banner before",
        "stray-banner apart",
        "stray-every after",
        "stray-every before",
        "stray-every apart",
        "stray-login after",
        "stray-login before",
        "stray-login apart",
        "stray-pwd after",
        "stray-pwd before",
        "stray-pwd apart",
        "keep-alive 30",
    };
    const std::string program = pattern(256 << 10);
    writeFile(pc + "O0001.NC", program);
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    const std::string faults = work() + "/faults.txt";
    for (const char* const fault : servers) {
        const bool plain = fault[0] == '\0';
        SCOPED_TRACE(plain ? "no stray line" : fault);
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot + "/folder");
        writeFile(serverRoot + "/folder/O0001.NC", older);
        writeFile(serverRoot + "/O0001.NC", older);
        std::filesystem::remove_all(journalFolder());
        writeFile(faults, "");
        FtpServerOptions o;
        o.extraArgs = {"--fault-file", faults};
        startServer(o);
        ftp::FtpGate commands;
        gate = &commands;
        clsFtpClient& client = connected(true);
        writeFile(faults, std::string(fault) + "\n");
        const auto command = [&](const std::function<bool()>& call) {
            commands.begin();
            const bool done = call();
            commands.end();
            return done;
        };
        const std::vector<std::pair<const char*, std::function<bool()>>> refused = {
            {"DELE of a missing file", [&] { return client.DeleteFile("/missing.nc"); }},
            {"MKD of an existing folder", [&] { return client.CreateDirectory("/folder"); }},
            {"RNFR of a missing file", [&] { return client.RenameFile("/missing.nc", "/other.nc"); }},
            {"RMD of a missing folder", [&] { return client.RemoveDirectory("/missing"); }},
        };
        // Twice: the second time on a connection the first may have had to open anew.
        for (int round = 0; round < 2; ++round) {
            for (const auto& [what, call] : refused) {
                EXPECT_FALSE(command(call)) << what << ": " << client.CommResponse();
                if (plain) {
                    EXPECT_EQ(client.CommResponse().substr(0, 4), "550 ") << what;
                }
            }
            std::vector<std::string> names;
            int32_t listed = 0;
            command([&] {
                listed = client.SearchFile(names, "/folder/*", ftp::kAttrNormal | ftp::kAttrDirectory);
                return listed > 0;
            });
            EXPECT_TRUE(listed == 0 || names == std::vector<std::string>{"O0001.NC"})
                << ::testing::PrintToString(names);
            EXPECT_TRUE(listed == 1 || !plain) << client.CommResponse();
            const bool put = command([&] { return client.PutFile(pc + "O0001.NC", "/O0001.NC"); });
            const std::string held = readFile(serverRoot + "/O0001.NC");
            if (put) {
                EXPECT_PRED_FORMAT2(sameBytes, held, program);
            } else if (held != program) {
                EXPECT_EQ(held, older) << client.CommResponse();
            }
            writeFile(serverRoot + "/O0001.NC", older);
        }
        if (plain) {
            // Done where they can be, each telling its command's own reply.
            EXPECT_TRUE(command([&] { return client.CreateDirectory("/made"); }))
                << client.CommResponse();
            EXPECT_EQ(client.CommResponse().substr(0, 4), "257 ");
            EXPECT_TRUE(command([&] { return client.RenameFile("/folder/O0001.NC", "/made/O0002.NC"); }))
                << client.CommResponse();
            EXPECT_EQ(client.CommResponse().substr(0, 4), "250 ");
            EXPECT_EQ(readFile(serverRoot + "/made/O0002.NC"), older);
            EXPECT_TRUE(command([&] { return client.DeleteFile("/made/O0002.NC"); }))
                << client.CommResponse();
            EXPECT_EQ(client.CommResponse().substr(0, 4), "250 ");
            EXPECT_TRUE(command([&] { return client.RemoveDirectory("/made"); }))
                << client.CommResponse();
            EXPECT_EQ(client.CommResponse().substr(0, 4), "250 ");
            EXPECT_FALSE(fileExists(serverRoot + "/made"));
            writeFile(serverRoot + "/folder/O0001.NC", older);
        }
        // The next start, in step, settles what a lost line left: the older program stays.
        writeFile(faults, "");
        client.Terminate();
        gate = nullptr;
        connected(true).Terminate();
        EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), older);
        EXPECT_EQ(namesIn(serverRoot), (std::vector<std::string>{"O0001.NC", "folder"}));
        EXPECT_EQ(namesIn(serverRoot + "/folder"), std::vector<std::string>{"O0001.NC"});
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        prompt.clear();
        server.reset();
    }
}

// A stray positive line ahead of the reply to a put's rename that the server refuses (the rename onto
// the program's name, or the one into the name its older program was set aside from) is taken for the
// rename's reply, and leaves the refusal to the NOOP after it: the rename is out of step, a lost line.
// The put neither ends done nor deletes the older program, and the next start settles what it left:
// the name holds the older program again. Keep-alive lines besides, at whatever step they land (every
// 20 ms: a put on loopback is over within a few such), change nothing of that, and alone they leave the
// older program or the whole new one. The same servers without the stray line place the program, or
// refuse it in their own words and keep the older program.
TEST_F(FtpClientTest, APutWhoseRenameIsAnsweredOutOfStepNeitherEndsDoneNorDeletesTheOlderProgram) {
    // On a server that keeps a rename's target, the first RNTO onto the name is the rename onto it,
    // which it refuses; the second the rename into the freed name; the third the older one put back.
    const std::string onto = "stray-before RNTO O0001.NC 1";
    const std::string intoFreed = "stray-before RNTO O0001.NC 2-2";
    const std::string intoFreedRefused = "answer RNTO O0001.NC 2-2 550 Rename refused.";
    const std::string keepAlive = "keep-alive-every 20";
    enum class Put { Done, Refused, OutOfStep, NotDone, Either };
    const struct {
        const char* what;
        bool keepsTarget;
        std::vector<std::string> faults;
        Put put;
    } cases[] = {
        {"a server that renames onto the name", false, {}, Put::Done},
        {"a server that keeps a rename's target: the older program set aside", true, {}, Put::Done},
        {"the rename into the freed name refused: the older program put back", true, {intoFreedRefused},
         Put::Refused},
        {"a stray line before the refused rename onto the name", true, {onto}, Put::OutOfStep},
        {"a stray line before the refused rename into the freed name", true, {intoFreedRefused, intoFreed},
         Put::OutOfStep},
        {"keep-alives", true, {keepAlive}, Put::Either},
        {"a stray line before the refused rename onto the name, and keep-alives", true, {onto, keepAlive},
         Put::NotDone},
        {"a stray line before the refused rename into the freed name, and keep-alives", true,
         {intoFreedRefused, intoFreed, keepAlive}, Put::NotDone},
    };
    const std::string program = pattern(64 << 10);
    writeFile(pc + "O0001.NC", program);
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    const std::string faults = work() + "/faults.txt";
    const std::string commands = work() + "/commands.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        writeFile(serverRoot + "/O0001.NC", older);
        std::filesystem::remove_all(journalFolder());
        writeFile(faults, "");
        writeFile(commands, "");
        FtpServerOptions o;
        o.extraArgs = {"--fault-file", faults, "--command-log", commands};
        if (c.keepsTarget) o.extraArgs.push_back("--keep-rename-target");
        startServer(o);
        ftp::FtpGate putCommand;
        gate = &putCommand;
        clsFtpClient& client = connected(true);
        std::string lines;
        for (const std::string& fault : c.faults) lines += fault + "\n";
        writeFile(faults, lines);
        putCommand.begin();
        const bool put = client.PutFile(pc + "O0001.NC", "/O0001.NC");
        const ftp::FtpGate::Loss loss = putCommand.end();
        // Nothing more goes to the server meanwhile: what the put left is as it left it.
        if (put) {
            EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), program);
        } else {
            bool kept = false;
            for (const std::string& name : namesIn(serverRoot))
                kept = kept || readFile(serverRoot + "/" + name) == older;
            EXPECT_TRUE(kept) << "no file on the server holds the older program: "
                              << ::testing::PrintToString(namesIn(serverRoot));
        }
        switch (c.put) {
        case Put::Done:
            EXPECT_TRUE(put) << client.CommResponse();
            EXPECT_EQ(client.CommResponse().substr(0, 4), "226 ");
            break;
        case Put::Refused:
            EXPECT_FALSE(put);
            EXPECT_FALSE(loss.lost) << loss.reason;
            EXPECT_EQ(client.CommResponse().substr(0, 4), "550 ") << client.CommResponse();
            EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), older);
            break;
        case Put::OutOfStep:
            EXPECT_FALSE(put);
            EXPECT_TRUE(loss.lost);
            EXPECT_EQ(loss.failure.kind, ftp::FtpFailure::OutOfStep) << loss.reason;
            break;
        case Put::NotDone: EXPECT_FALSE(put); break;
        case Put::Either: break;
        }
        // The line went.
        if (c.put == Put::OutOfStep || c.put == Put::NotDone) {
            EXPECT_NE(readFile(commands).find("STRAY"), std::string::npos);
        }
        // The next start, in step, settles what the put left.
        writeFile(faults, "");
        client.Terminate();
        gate = nullptr;
        connected(true).Terminate();
        if (put) {
            EXPECT_PRED_FORMAT2(sameBytes, readFile(serverRoot + "/O0001.NC"), program);
        } else {
            EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), older);
        }
        EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        prompt.clear();
        server.reset();
    }
}

// The transfer library complains of the address of an active data connection it sets up, and the
// step goes on: its text is no call's failure, so a put that succeeds logs none of it, also where a
// step failed after it (the read back of a name that is free, on a server without renames).
TEST_F(FtpClientTest, APutLogsNoLibraryTextOfAStepThatWentOn) {
    writeFile(pc + "O0001.NC", "%\nO0001(NEW)\nM30\n%\n");
    for (const bool renames : {true, false}) {
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        writeFile(serverRoot + "/O0002.NC", "the older program");
        FtpServerOptions o;
        if (!renames) o.perm = kNoRenamesPerm;
        startServer(o);
        for (const bool passive : {false, true}) {
            SCOPED_TRACE(std::string(renames ? "renames" : "no renames") +
                         (passive ? ", passive" : ", active"));
            clsFtpClient& client = connected(passive);
            const std::string fresh = passive ? "/O0003.NC" : "/O0004.NC";
            for (const std::string& name : {fresh, std::string("/O0002.NC")}) {
                EXPECT_TRUE(client.PutFile(pc + "O0001.NC", name)) << name << client.CommResponse();
                EXPECT_EQ(readFile(serverRoot + name), readFile(pc + "O0001.NC")) << name;
            }
            client.Terminate();
        }
        server.reset();
    }
    EXPECT_FALSE(logHas("inet_ntop"));
    // The read back of the free name failed, and its own words are logged.
    EXPECT_TRUE(logHas(">Put File: ReadOlder for /O0004.NC: NoSuchFile"));
}

TEST_F(FtpClientTest, ServerCommandsAreLoggedAndLineBreaksNeverSent) {
    writeFile(serverRoot + "/old.nc", "x");
    startServer();
    clsFtpClient& c = connected();
    EXPECT_TRUE(c.CreateDirectory("\\made"));
    EXPECT_TRUE(c.RenameFile("/old.nc", "/made/new.nc"));
    EXPECT_TRUE(fileExists(serverRoot + "/made/new.nc"));
    EXPECT_FALSE(c.RemoveDirectory("/made"));
    EXPECT_TRUE(c.DeleteFile("/made/new.nc"));
    EXPECT_TRUE(c.RemoveDirectory("/made"));
    EXPECT_FALSE(fileExists(serverRoot + "/made"));
    for (const char* line : {">Create Dir: /made", ">Rename File: /old.nc -> /made/new.nc",
                             ">Delete File: /made/new.nc", ">Remove Dir: /made"})
        EXPECT_TRUE(logHas(line)) << line;

    writeFile(serverRoot + "/keep.nc", "x");
    EXPECT_FALSE(c.CreateDirectory("evil\r\nDELE /keep.nc"));
    EXPECT_FALSE(c.DeleteFile(std::string("/keep.nc\0x", 10)));
    EXPECT_FALSE(c.RenameFile("/keep.nc", "/a\nb"));
    EXPECT_TRUE(fileExists(serverRoot + "/keep.nc"));
    EXPECT_FALSE(fileExists(serverRoot + "/evil"));
    EXPECT_EQ(c.CurrentDir(), "/") << "the connection goes on";
}

}  // namespace
}  // namespace qel::trees::test
