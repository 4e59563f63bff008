// What the client learns of a data server from its replies, and keeps in the journal's note of the
// server between starts, against the loopback server: no download fails, or takes a weaker road,
// for good on the word of one reply, and folders of one server with different rights all take
// theirs.
#include "ftpfixture.h"
#include "platform/tempfiles.h"
#include "testsupport/commandlog.h"

#include <algorithm>
#include <filesystem>

namespace qel::trees::test {
namespace {

using qel::test::FtpServerOptions;
using qel::test::readFile;
using qel::test::writeFile;

// A server user's rights (--perm) with all but the rename and the delete.
constexpr const char* kNoRenamesNorDeletesPerm = "elramwMT";

class ServerLessonsTest : public FtpClientTest {
protected:
    void SetUp() override {
        FtpClientTest::SetUp();
        writeFile(pc + "O0001.NC", program);
        commandLog = work() + "/commands.txt";
        faults = work() + "/faults.txt";
    }
    // The server with its command log and fault file, and more.
    void start(std::vector<std::string> extra = {}) {
        writeFile(faults, "");
        FtpServerOptions o;
        o.extraArgs = {"--command-log", commandLog, "--fault-file", faults};
        o.extraArgs.insert(o.extraArgs.end(), extra.begin(), extra.end());
        startServer(o);
    }
    // How many of the commands the server saw since mark were command.
    int seen(std::size_t mark, const std::string& command) {
        const std::vector<std::string> lines = qel::test::commandsSeenSince(commandLog, mark, server->port());
        return static_cast<int>(std::count(lines.begin(), lines.end(), command));
    }
    // The names under a server folder that are the client's own.
    std::vector<std::string> ownNames(const std::string& folder = {}) {
        std::vector<std::string> own;
        for (const std::string& name : namesIn(serverRoot + folder))
            if (name.find("qelftp-") != std::string::npos) own.push_back(name);
        return own;
    }

    // The server as the journal names it.
    std::string site() const {
        return "ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\n" + kUser;
    }

    const std::string program = "%\nO0001(THE NEW PROGRAM)\nG00 X0\nM30\n%\n";
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    std::string commandLog, faults;
};

// A server whose renames stop between starts ("renames" kept from the start before): the first
// download over a program fails at most, leaves the older program, and asks again; every one after
// goes by the plain road, also at the next start, which makes no second probe.
TEST_F(ServerLessonsTest, AServerThatStoppedRenamingTakesEveryDownloadAfterOneFailureAtMost) {
    const std::string rules = work() + "/renames.txt";
    writeFile(rules, "");
    start({"--refuse-rename", rules});
    for (const char* name : {"/O0001.NC", "/O0002.NC"}) writeFile(serverRoot + name, older);
    EXPECT_TRUE(connected(true).PutFile(pc + "O0001.NC", "/O0001.NC")) << client->CommResponse();
    ASSERT_EQ(lessonsOf("/").renames.known, Known::Yes);
    client->Terminate();

    writeFile(rules, "* 550 Rename/move failure\n");
    writeFile(serverRoot + "/O0001.NC", older);
    clsFtpClient& again = connected(true);
    int failed = 0;
    for (const char* name : {"/O0001.NC", "/O0002.NC", "/O0001.NC"}) {
        SCOPED_TRACE(name);
        if (again.PutFile(pc + "O0001.NC", name)) {
            EXPECT_EQ(readFile(serverRoot + name), program);
        } else {
            ++failed;
            EXPECT_EQ(again.CommResponse(), "550 Rename/move failure");
            EXPECT_EQ(readFile(serverRoot + name), older);
        }
    }
    EXPECT_LE(failed, 1);
    EXPECT_EQ(readFile(serverRoot + "/O0002.NC"), program);
    const Lesson renames = lessonsOf("/").renames;
    EXPECT_EQ(renames.known, Known::No);
    EXPECT_EQ(renames.reply, "550 Rename/move failure");
    again.Terminate();

    writeFile(serverRoot + "/O0002.NC", older);
    const std::size_t mark = qel::test::commandLogMark(commandLog);
    EXPECT_TRUE(connected(true).PutFile(pc + "O0001.NC", "/O0002.NC")) << client->CommResponse();
    EXPECT_EQ(readFile(serverRoot + "/O0002.NC"), program);
    EXPECT_EQ(seen(mark, "STOR"), 1) << "no probe";
    EXPECT_EQ(ownNames(), std::vector<std::string>{});
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// A folder that refuses renames beside one that renames: downloads over programs in both, one
// after another and again at the next start, all go; each folder keeps its own lessons.
TEST_F(ServerLessonsTest, FoldersWithDifferentRightsAllTakeTheirDownloads) {
    qel::test::makeDirs(serverRoot + "/rw");
    qel::test::makeDirs(serverRoot + "/ro");
    start({"--folder-perm", "/ro", kNoRenamesPerm});
    const std::vector<std::string> first = {"/rw/O0001.NC", "/ro/O0001.NC", "/rw/O0002.NC", "/ro/O0002.NC"};
    for (const std::string& name : first) writeFile(serverRoot + name, older);
    clsFtpClient& c = connected(true);
    for (const std::string& name : first) {
        EXPECT_TRUE(c.PutFile(pc + "O0001.NC", name)) << name << ": " << c.CommResponse();
        EXPECT_EQ(readFile(serverRoot + name), program) << name;
    }
    c.Terminate();
    for (const std::string& name : first) writeFile(serverRoot + name, older);
    clsFtpClient& next = connected(true);
    for (const std::string name : {"/ro/O0001.NC", "/rw/O0001.NC", "/ro/O0003.NC"}) {
        EXPECT_TRUE(next.PutFile(pc + "O0001.NC", name)) << name << ": " << next.CommResponse();
        EXPECT_EQ(readFile(serverRoot + name), program) << name;
    }
    EXPECT_EQ(lessonsOf("/rw").renames.known, Known::Yes);
    EXPECT_EQ(lessonsOf("/ro").renames.known, Known::No);
    EXPECT_EQ(lessonsOf("/").renames.known, Known::Unknown) << "a folder never put into";
    for (const char* folder : {"", "/rw", "/ro"}) EXPECT_EQ(ownNames(folder), std::vector<std::string>{}) << folder;
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// A server that refuses deletes keeps the probe of each folder the client downloads into, and no
// other name of the client's: however many folders, at every start (three starts, one download into
// each of thirty folders at each). The journal keeps what each folder taught, so none is probed
// again, and no more records than names left.
TEST_F(ServerLessonsTest, AServerRefusingDeletesKeepsOneNameOfTheClientsInEachFolder) {
    constexpr int kFolders = 30;
    const auto folder = [](int f) { return "/F" + std::to_string(f); };
    for (int f = 0; f < kFolders; ++f) qel::test::makeDirs(serverRoot + folder(f));
    start();
    writeFile(faults, "refuse-delete\n");
    for (int round = 1; round <= 3; ++round) {
        const std::string sent = "%\nO0001(ROUND " + std::to_string(round) + ")\nM30\n%\n";
        writeFile(pc + "O0001.NC", sent);
        clsFtpClient& c = connected(true);
        const std::size_t mark = qel::test::commandLogMark(commandLog);
        for (int f = 0; f < kFolders; ++f) {
            const std::string name = folder(f) + "/O0001.NC";
            EXPECT_TRUE(c.PutFile(pc + "O0001.NC", name)) << name << ": " << c.CommResponse();
            EXPECT_EQ(readFile(serverRoot + name), sent) << name;
        }
        EXPECT_EQ(seen(mark, "STOR"), round == 1 ? 2 * kFolders : kFolders)
            << "probes at round " << round;
        c.Terminate();
    }
    std::size_t left = 0;
    for (int f = 0; f < kFolders; ++f) {
        const std::vector<std::string> own = ownNames(folder(f));
        EXPECT_LE(own.size(), 1u) << folder(f) << ": " << ::testing::PrintToString(own);
        left += own.size();
        EXPECT_EQ(lessonsOf(folder(f)).deletes.known, Known::No) << folder(f);
    }
    EXPECT_LE(leftoverRecords().size(), left);
}

// A folder in daily use stays known however many other folders take downloads between its own,
// while the note holds only the most recent: the next start makes no probe there.
TEST_F(ServerLessonsTest, AFolderInDailyUseIsNotProbedAgain) {
    constexpr int kOthers = 16;
    const auto folder = [](int f) { return "/F" + std::to_string(f); };
    qel::test::makeDirs(serverRoot + "/daily");
    for (int f = 0; f < kOthers; ++f) qel::test::makeDirs(serverRoot + folder(f));
    start();
    clsFtpClient& c = connected(true);
    std::size_t mark = qel::test::commandLogMark(commandLog);
    for (int f = 0; f < kOthers; ++f) {
        EXPECT_TRUE(c.PutFile(pc + "O0001.NC", "/daily/O0001.NC")) << c.CommResponse();
        EXPECT_TRUE(c.PutFile(pc + "O0001.NC", folder(f) + "/O0001.NC")) << c.CommResponse();
    }
    EXPECT_EQ(seen(mark, "STOR"), 2 * kOthers + kOthers + 1)
        << "each program, and one probe in each folder";
    c.Terminate();
    ASSERT_EQ(lessonsOf(folder(0)), ServerWays{}) << "the note holds them all";
    mark = qel::test::commandLogMark(commandLog);
    EXPECT_TRUE(connected(true).PutFile(pc + "O0001.NC", "/daily/O0001.NC")) << client->CommResponse();
    EXPECT_EQ(seen(mark, "STOR"), 1) << "no probe";
}

// A note of the earlier form, which an earlier build kept for the whole server, that claims renames
// and deletes: where folders refuse them, one download fails at most, whatever the starts and the
// folders after it; and what a download proves again of it is kept with its proof, so a folder that
// renames is not probed at a later start.
TEST_F(ServerLessonsTest, ANoteOfTheEarlierFormCostsOneFailedDownloadAtMost) {
    const struct {
        const char* what;
        std::vector<std::string> perms;    // --folder-perm's: a folder, its rights
        std::vector<std::string> folders;  // one download into each, in turn, at every start
    } cases[] = {
        {"a folder refusing renames and deletes, one download a start",
         {"/ro", kNoRenamesNorDeletesPerm},
         {"/ro"}},
        {"folders refusing renames after one that renames",
         {"/ro1", kNoRenamesPerm, "/ro2", kNoRenamesPerm},
         {"/rw", "/ro1", "/ro2"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::filesystem::remove_all(serverRoot);
        for (const std::string& folder : each.folders) qel::test::makeDirs(serverRoot + folder);
        std::vector<std::string> extra;
        for (std::size_t i = 0; i + 1 < each.perms.size(); i += 2)
            extra.insert(extra.end(), {"--folder-perm", each.perms[i], each.perms[i + 1]});
        start(extra);
        ASSERT_TRUE(tempfiles::keepSiteNote(site(), "dot=yes renames=yes onto=yes deletes=yes"));
        int failed = 0;
        for (int i = 0; i < 4; ++i) {
            clsFtpClient& c = connected(true);
            for (const std::string& folder : each.folders) {
                const std::string name = folder + "/O0001.NC";
                SCOPED_TRACE(name + " at start " + std::to_string(i + 1));
                writeFile(serverRoot + name, older);
                const std::size_t mark = qel::test::commandLogMark(commandLog);
                if (c.PutFile(pc + "O0001.NC", name)) {
                    EXPECT_EQ(readFile(serverRoot + name), program);
                } else {
                    ++failed;
                    EXPECT_EQ(readFile(serverRoot + name), older);
                }
                if (folder == "/rw" && i > 0) {
                    EXPECT_EQ(seen(mark, "STOR"), 1) << "no probe";
                }
            }
            c.Terminate();
        }
        EXPECT_LE(failed, 1);
        server.reset();
    }
}

// A folder that refuses every STOR (a user without the right to write there) refuses the hidden
// temporary and the visible one alike: that teaches nothing of names with a dot, so once it takes
// stores, its programs go by hidden names again.
TEST_F(ServerLessonsTest, AFolderThatRefusesEveryStoreTeachesNothingOfDotNames) {
    start();
    writeFile(faults, "answer STOR * 0 553 Could not create file.\n");
    for (int i = 0; i < 2; ++i) {
        clsFtpClient& c = connected(true);
        EXPECT_FALSE(c.PutFile(pc + "O0001.NC", "/O0001.NC"));
        EXPECT_EQ(c.CommResponse(), "553 Could not create file.");
        EXPECT_EQ(lessonsOf("/").dotNames.known, Known::Unknown);
        c.Terminate();
    }
    writeFile(faults, "");
    EXPECT_TRUE(connected(true).PutFile(pc + "O0001.NC", "/O0001.NC")) << client->CommResponse();
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), program);
    const Lesson dot = lessonsOf("/").dotNames;
    EXPECT_EQ(dot.known, Known::Yes);
    EXPECT_TRUE(dot.asked.starts_with("RNFR /.qelftp-")) << dot.asked;
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
}

// A quota refuses the temporary under way and removes what came, so its DELE gets "550": that
// proves nothing of deletes, and the next download that fits, at the next start, still goes by a
// hidden temporary renamed onto the name (not by a read of the older program and a plain STOR).
TEST_F(ServerLessonsTest, AQuotasRefusalTeachesNothingOfDeletes) {
    start();
    writeFile(serverRoot + "/O0001.NC", older);
    clsFtpClient& c = connected(true);
    EXPECT_TRUE(c.PutFile(pc + "O0001.NC", "/O0001.NC")) << c.CommResponse();
    const Lesson deletes = lessonsOf("/").deletes;
    ASSERT_EQ(deletes.known, Known::Yes);
    writeFile(serverRoot + "/O0001.NC", older);
    writeFile(faults, "reset-data STOR *.tmp 0 0 552 Quota exceeded: won't be saved.\n");
    // Larger than a loopback connection buffers, so the refusal meets the program under way.
    writeFile(pc + "large.NC", pattern(12u << 20));
    EXPECT_FALSE(c.PutFile(pc + "large.NC", "/O0001.NC"));
    EXPECT_EQ(c.CommResponse(), "552 Quota exceeded: won't be saved.");
    EXPECT_EQ(lessonsOf("/").deletes, deletes) << "the DELE of what the server removed taught nothing";
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), older);
    c.Terminate();

    writeFile(faults, "");
    // Its start settles the temporary's record: the name is gone.
    clsFtpClient& next = connected(true);
    const std::size_t mark = qel::test::commandLogMark(commandLog);
    EXPECT_TRUE(next.PutFile(pc + "O0001.NC", "/O0001.NC")) << next.CommResponse();
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), program);
    EXPECT_EQ(seen(mark, "RNFR"), 1);
    EXPECT_EQ(seen(mark, "RETR"), 0);
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// On a server without renames that gives no SIZE, a probe whose RETR the server took (its 150)
// before it refused it was answered to by its name: the server refuses renames, and does not hide
// names with a dot, so no second probe goes without the dot.
TEST_F(ServerLessonsTest, AProbeWhoseReadWasTakenAnswersToItsName) {
    start({"--perm", kNoRenamesPerm});
    writeFile(faults, "refuse-size\nanswer-opened RETR .qelftp-* 0 451 Transfer aborted.\n");
    writeFile(serverRoot + "/O0001.NC", older);
    clsFtpClient& c = connected(true);
    const std::size_t mark = qel::test::commandLogMark(commandLog);
    EXPECT_TRUE(c.PutFile(pc + "O0001.NC", "/O0001.NC")) << c.CommResponse();
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), program);
    EXPECT_EQ(seen(mark, "STOR"), 2) << "the probe and the program";
    EXPECT_EQ(lessonsOf("/").renames.known, Known::No);
    EXPECT_EQ(lessonsOf("/").dotNames.known, Known::Unknown);
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
}

// A folder under the program's name: the download says so, on a server that renames and on one
// that does not, and neither the folder nor anything else changes.
TEST_F(ServerLessonsTest, AFolderUnderTheProgramsNameIsToldAsOne) {
    for (const bool renames : {true, false}) {
        SCOPED_TRACE(renames ? "renames" : "no renames");
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot + "/O0001.NC");
        writeFile(serverRoot + "/O0001.NC/inside.NC", older);
        start(renames ? std::vector<std::string>{} : std::vector<std::string>{"--perm", kNoRenamesPerm});
        clsFtpClient& c = connected(true);
        EXPECT_FALSE(c.PutFile(pc + "O0001.NC", "/O0001.NC"));
        EXPECT_EQ(c.CommResponse(), text(800, {"/O0001.NC"}));
        EXPECT_EQ(c.ServerHoldsNote(), "");
        EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
        EXPECT_EQ(namesIn(serverRoot + "/O0001.NC"), std::vector<std::string>{"inside.NC"});
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        c.Terminate();
        server.reset();
    }
}

}  // namespace
}  // namespace qel::trees::test
