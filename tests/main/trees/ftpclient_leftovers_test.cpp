// What cut downloads leave on the server, settled by the next start of the connection.
#include "ftpfixture.h"
#include "ftp/ftpgate.h"
#include "platform/tempfiles.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace qel::trees::test {
namespace {

using qel::test::FtpServerOptions;
using qel::test::readFile;
using qel::test::writeFile;
using Clock = std::chrono::steady_clock;

bool temporaryName(const std::string& name) {
    return name.size() == 24 && name.rfind(".qelftp-", 0) == 0 && name.substr(20) == ".tmp";
}

class LeftoverTest : public FtpClientTest {
protected:
    void SetUp() override {
        FtpClientTest::SetUp();
        for (int n = 0; program.size() < (1 << 20); ++n)
            program += "N" + std::to_string(n) + " G01 X1.5\n";
        writeFile(pc + "O0001.NC", program);
    }
    // Anonymous, so the killed client needs no password; perm: the rights, empty for all.
    void startThrottled(std::vector<std::string> extra = {}, std::string perm = {}) {
        FtpServerOptions o;
        o.anonymous = true;
        o.throttle = 128 << 10;  // a put is cut half way
        o.extraArgs = std::move(extra);
        o.perm = std::move(perm);
        startServer(o);
    }
    // The server as the client's records name it: host, port, then the user.
    std::string site() const { return "ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\n"; }
    // The put of O0001.NC to its own name on c, cut by the server's loss once atBytes went; the
    // server back up.
    void putCutByLostLine(clsFtpClient& c, int64_t atBytes) {
        bool cut = false;
        pump.onPump = [&](int) {
            if (!cut && values.gFtpTransBytes >= atBytes) cut = server->takeDown();
        };
        EXPECT_FALSE(c.PutFile(pc + "O0001.NC", "/O0001.NC"));
        pump.onPump = nullptr;
        ASSERT_TRUE(cut);
        ASSERT_TRUE(server->bringUp());
    }
    // A plain store of O0001.NC over older, cut by a lost line once 16 KB went: the older program's
    // copy in the journal, which the put's note names.
    std::string cutPlainStoreOver(const std::string& older) {
        forgetLeftovers();
        writeFile(serverRoot + "/O0001.NC", older);
        clsFtpClient& put = anonymous();
        putCutByLostLine(put, 16 << 10);
        const std::string copy = copyNamedIn(put.ServerHoldsNote());
        EXPECT_NE(copy, "") << put.ServerHoldsNote();
        EXPECT_EQ(readFile(copy), older);
        return copy;
    }
    // The journal's records and copies of earlier cases gone, and the boxes they showed.
    void forgetLeftovers() {
        for (const std::string& record : leftoverRecords()) std::filesystem::remove(record);
        for (bool kept : {false, true})
            for (const std::string& copy : journalCopies(kept)) std::filesystem::remove_all(copy);
        prompt.clear();
    }
    clsFtpClient& anonymous() {
        clsFtpClient& c = newClient(true);
        EXPECT_TRUE(c.Connect("127.0.0.1", "", "", 7)) << c.CommResponse();
        return c;
    }
    // The temporaries in the server's folder that hold some of a put.
    int startedTemporaries() const {
        int n = 0;
        for (const std::string& name : namesIn(serverRoot)) {
            std::error_code ec;
            n += temporaryName(name) && std::filesystem::file_size(serverRoot + "/" + name, ec) > 0;
        }
        return n;
    }
    std::string program = "%\n";
    // The FTP log's texts as one (it writes a long entry in pieces).
    std::string logText() const {
        std::string all;
        for (const std::string& line : logTexts()) all += line;
        return all;
    }
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
        return n;
    }
    // The server as a box names it.
    std::string serverName() const { return "127.0.0.1:" + std::to_string(server->port()); }
    // The platform helper run with args (a journal file for the server: "untold-hang TEXT" what an
    // earlier start left untold, its program killed under its box; "site-record-hang DATA" a record)
    // and killed once it made it; env: its environment.
    void madeByAGoneProcess(const std::string& command, const std::string& argument,
                            const std::map<std::string, std::string>& env = {}) {
        pid_t pid = -1;
        const std::string out = work() + "/gone.out";
        EXPECT_NE(qel::test::spawnUntilReady(
                      {qel::test::binaryFolder() + "/platform_helper", command, site(), argument}, out,
                      pid, env),
                  "");
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
        }
        ::unlink(out.c_str());
    }
};

// Ten downloads cut by a killed server, a stopped one and killed clients (new programs and
// programs over older ones) leave their temporaries; one start of the connection leaves
// nothing on the server but what was there, and no record. (Every start settles: the client
// that cuts seven of them logs in once, before, and the killed ones at once, before any dies.)
TEST_F(LeftoverTest, TenCutDownloadsAndOneStartLeaveNothing) {
    // A file of the temporaries' form that nobody recorded stays.
    std::vector<std::string> kept = {".qelftp-0123456789ab.tmp"};
    writeFile(serverRoot + "/" + kept[0], "planted");
    for (int i = 1; i < 10; i += 2) {
        kept.push_back("O000" + std::to_string(i) + ".NC");
        writeFile(serverRoot + "/" + kept.back(), "older " + kept.back());
    }
    startThrottled();
    const std::chrono::milliseconds wait(1500);
    timeouts = {wait, wait, wait};
    clsFtpClient& client = anonymous();
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const bool killed = i < 4;
        bool cut = false;
        pump.onPump = [&](int) {
            if (values.gFtpTransBytes < (64 << 10) || cut) return;
            cut = killed ? server->takeDown() : server->signal(SIGSTOP);
        };
        EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O000" + std::to_string(i) + ".NC"));
        pump.onPump = nullptr;
        EXPECT_TRUE(cut);
        if (killed) {
            ASSERT_TRUE(server->bringUp());
        } else {
            server->signal(SIGCONT);
        }
    }
    std::vector<pid_t> clients;
    for (int i = 7; i < 10; ++i) {
        pid_t pid = -1;
        EXPECT_EQ(qel::test::spawnUntilReady(
                      {qel::test::binaryFolder() + "/ftp_put_helper", std::to_string(server->port()),
                       pc + "O0001.NC", "/O000" + std::to_string(i) + ".NC"},
                      work() + "/helper" + std::to_string(i) + ".out", pid),
                  "put");
        if (pid > 0) clients.push_back(pid);
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (startedTemporaries() < 11 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : clients) {
        ::kill(pid, SIGKILL);
        EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
    }
    EXPECT_EQ(startedTemporaries(), 11);
    EXPECT_EQ(leftoverRecords().size(), 10u);

    anonymous();
    EXPECT_EQ(namesIn(serverRoot), kept);
    for (std::size_t i = 1; i < kept.size(); ++i)
        EXPECT_EQ(readFile(serverRoot + "/" + kept[i]), "older " + kept[i]);
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// What cannot be settled (the server refuses to delete) stays recorded for the next start, as
// does what is left once the settling has waited one reply time-out in all, against a server that
// answers each command just inside it; the records of another user of the server wait for that
// user's start.
TEST_F(LeftoverTest, WhatCannotBeSettledNowWaitsForTheNextStart) {
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "");
    FtpServerOptions o;
    o.user = kUser;
    o.password = kPassword;
    o.anonymous = true;
    o.throttle = 128 << 10;  // a put is cut half way
    o.extraArgs = {"--fault-file", faults};
    startServer(o);
    const auto login = [&](const std::string& user) -> clsFtpClient& {
        clsFtpClient& c = newClient(true);
        EXPECT_TRUE(c.Connect("127.0.0.1", user, user.empty() ? "" : kPassword, 7)) << c.CommResponse();
        return c;
    };
    // Five puts cut by the lost line, four by one user, one by another (each user's first learns
    // the server's ways); the server will not delete what they left at the starts between them.
    for (int i = 0; i < 5; ++i) {
        putCutByLostLine(login(i != 1 ? kUser : ""), 64 << 10);
        if (i >= 1) writeFile(faults, "refuse-delete\n");
    }
    ASSERT_EQ(startedTemporaries(), 5);
    ASSERT_EQ(namesIn(serverRoot).size(), 5u) << "the probes of the server's ways deleted";
    ASSERT_EQ(leftoverRecords().size(), 5u);

    login(kUser);
    EXPECT_EQ(startedTemporaries(), 5);
    EXPECT_EQ(leftoverRecords().size(), 5u);
    EXPECT_TRUE(logHas("stays until the next start"));

    // Each delete is answered after 1.2 of the 3 s the settling may take.
    const std::chrono::milliseconds reply(3000);
    timeouts = {reply, reply, reply};
    writeFile(faults, "slow 1200 DELE SIZE RNFR RNTO LIST RETR STOR\n");
    const Clock::time_point started = Clock::now();
    login(kUser);
    const Clock::duration took = Clock::now() - started;
    writeFile(faults, "");
    EXPECT_LT(took, reply + std::chrono::seconds(2));
    const std::size_t left = leftoverRecords().size();
    EXPECT_GT(left, 1u) << "all of them settled";
    EXPECT_LT(left, 5u) << "none settled";
    EXPECT_TRUE(logHas("settled at the next start"));

    login(kUser);
    EXPECT_EQ(startedTemporaries(), 1) << "the other user's";
    EXPECT_EQ(leftoverRecords().size(), 1u);
    login("");
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{});
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// One record takes up to four commands (a set-aside program: its size, the folder's listing, the
// name read back, the delete); against a server that answers each just inside the reply time-out
// they share that one time-out with the rest, and the record waits for the next start.
TEST_F(LeftoverTest, ARecordOfManyCommandsWaitsNoLongerThanOneReplyTimeOut) {
    const std::string older = "the older program\n";
    const std::string sent = "%\nO0001(NEW)\nM30\n%\n";
    writeFile(pc + "O0001.NC", sent);
    writeFile(serverRoot + "/O0001.NC", older);
    const std::string faults = work() + "/faults.txt";
    // The put succeeds with the older program set aside, recorded: it will not be deleted now.
    writeFile(faults, "answer RNTO O0001.NC 1 550 exists\nanswer DELE *.old 0 550 Busy.\n");
    startThrottled({"--fault-file", faults});
    ASSERT_TRUE(anonymous().PutFile(pc + "O0001.NC", "/O0001.NC"));
    ASSERT_EQ(namesIn(serverRoot).size(), 2u);
    ASSERT_EQ(leftoverRecords().size(), 1u);

    const std::chrono::milliseconds reply(3000);
    timeouts = {reply, reply, reply};
    writeFile(faults, "slow 1500 DELE SIZE LIST MLSD NLST RETR\n");
    const Clock::time_point started = Clock::now();
    anonymous();
    const Clock::duration took = Clock::now() - started;
    writeFile(faults, "");
    EXPECT_LT(took, reply + std::chrono::seconds(2));
    EXPECT_EQ(namesIn(serverRoot).size(), 2u);
    EXPECT_EQ(leftoverRecords().size(), 1u);

    anonymous();
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), sent);
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
    EXPECT_TRUE(prompt.requests().empty());
}

// The records of one server (host, port, user) are settled by a start at that server alone: not
// at another port serving the same folder, nor under another name of the same host.
TEST_F(LeftoverTest, RecordsOfAnotherHostOrPortAreNeverSettled) {
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "refuse-delete\n");
    startThrottled({"--fault-file", faults});
    FtpServerOptions same;
    same.root = serverRoot;
    same.anonymous = true;
    qel::test::FtpServer other(same);
    writeFile(faults, "");
    clsFtpClient& c = anonymous();
    // A first put learns the server's ways; the second is cut by the server, which will not
    // delete its temporary.
    writeFile(pc + "O0001.NC", "%\nO0001\nM30\n%\n");
    ASSERT_TRUE(c.PutFile(pc + "O0001.NC", "/O0001.NC")) << c.CommResponse();
    writeFile(faults, "refuse-delete\ncut-store *.tmp 0 426 Transfer aborted.\n");
    writeFile(pc + "O0002.NC", "%\nO0002\nM30\n%\n");
    EXPECT_FALSE(c.PutFile(pc + "O0002.NC", "/O0002.NC"));
    writeFile(faults, "");
    const std::vector<std::string> left = namesIn(serverRoot);
    ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    ASSERT_EQ(leftoverRecords().size(), 1u);

    for (const auto& [host, port] : {std::pair<std::string, uint16_t>{"127.0.0.1", other.port()},
                                     std::pair<std::string, uint16_t>{"localhost", server->port()}}) {
        SCOPED_TRACE(host + ":" + std::to_string(port));
        clsFtpClient& elsewhere = newClient(true);
        elsewhere.Port(port);
        ASSERT_TRUE(elsewhere.Connect(host, "", "", 7)) << elsewhere.CommResponse();
        EXPECT_EQ(namesIn(serverRoot), left);
        EXPECT_EQ(leftoverRecords().size(), 1u);
    }
    anonymous();
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
}

// A record that cannot be used (one naming anything but the suite's own temporary and set-aside
// names in its program's folder, a copy that is not one of this server's in the journal, a damaged
// field, a size beyond 64 bits) changes nothing it names: it is set aside with the copies it names,
// never dropped unread, and the user is told of all of them once, in one box.
TEST_F(LeftoverTest, RecordsThatCannotBeUsedAreSetAsideAndToldOnce) {
    qel::test::makeDirs(serverRoot + "/top");
    qel::test::makeDirs(serverRoot + "/other");
    const std::vector<std::string> kept = {"/top/O0002.NC", "/top/.qelftp-0123456789ab.tmp",
                                           "/other/O0003.NC", "/top/.qelftp-0123456789ab.old"};
    for (const std::string& path : kept) writeFile(serverRoot + path, "a file of the user's");
    writeFile(serverRoot + "/top/.qelftp-0123456789ac.tmp", "left by a download");
    // What a put would send, so a trusted record could take O0002.NC for its own cut.
    writeFile(work() + "/copy", "a file of the user's, and more");
    startThrottled();
    const std::string site = this->site();
    // The same as a copy of another server's in the journal.
    std::string otherCopy;
    const int fd = tempfiles::createSiteCopy(site + "someone", tempfiles::CopyOf::Older, otherCopy);
    ASSERT_GE(fd, 0) << otherCopy;
    ASSERT_EQ(tempfiles::writeAll(fd, readFile(work() + "/copy")), 0);
    ::close(fd);
    const std::string digest(64, 'a');
    const std::string plain = "put 2\nkind=plain\npath=/top/O0002.NC\ntarget=/top/O0002.NC\ntype=binary\nsent=" +
                              work() + "/copy\nsent-proof=30 " + digest;
    const std::vector<std::string> planted = {
        "temporary\n/top/O0002.NC\n/top/O0001.NC",
        "aside\n/top/O0002.NC\n/top/O0001.NC",
        "temporary\n/top/.qelftp-0123456789ab.tmp\n/other/O0003.NC",
        "aside\n/top/../top/.qelftp-0123456789ab.old\n/top/O0002.NC",
        "put\nplain\n/top/O0002.NC\n/top/O0002.NC\nbinary\n" + work() + "/copy\n",
        "put\nplain\n/top/O0002.NC\n/top/O0002.NC\nbinary\n" + otherCopy + "\n",
        "put\ntemporary\n/top/.qelftp-0123456789ab.tmp\n/top/O0001.NC\nbinary\n\n" + work() + "/copy",
        "put\nplain\n/top/O0002.NC\n/top/O0001.NC\nbinary\n\n",
        "temporary\n/top/.qelftp-0123456789ab.tmp",
        "",
        // Damaged fields of the present form.
        plain.substr(0, plain.size() - 1) + "g",
        "put 2\nkind=bogus\npath=/top/.qelftp-0123456789ab.tmp\ntarget=/top/O0001.NC\ntype=binary",
        plain + "\nextra=1",
        "put 2\nkind=plain\npath=/top/O0002.NC\ntarget=/top/O0002.NC\ntype=binary\nsent=" + work() +
            "/copy\nsent-proof=1234567890123456789012345 " + digest,
    };
    for (const std::string& data : planted) ASSERT_NE(tempfiles::recordElsewhere(site, data), "");
    // One that may be settled, so the start did settle.
    ASSERT_NE(
        tempfiles::recordElsewhere(site, "temporary\n/top/.qelftp-0123456789ac.tmp\n/top/O0001.NC"), "");

    anonymous();
    for (const std::string& path : kept)
        EXPECT_EQ(readFile(serverRoot + path), "a file of the user's") << path;
    EXPECT_FALSE(qel::test::fileExists(serverRoot + "/top/.qelftp-0123456789ac.tmp"));
    EXPECT_EQ(readFile(work() + "/copy"), "a file of the user's, and more");
    const std::string otherKept = otherCopy.substr(0, otherCopy.size() - 5) + ".kept";
    EXPECT_TRUE(qel::test::fileExists(otherCopy) || qel::test::fileExists(otherKept))
        << "a copy a record names is never removed";
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
    ASSERT_EQ(prompt.requests().size(), 1u) << "one box for the start";
    // The box tells the first of them, the FTP log every one.
    const std::string told = prompt.requests()[0].text;
    const std::string said = text(801, {serverName(), ""}).substr(0, 60);
    const std::size_t shown = occurrences(told, said);
    EXPECT_GT(shown, 0u) << told;
    EXPECT_EQ(shown == planted.size(), told.find(logPath) == std::string::npos) << told;
    EXPECT_EQ(occurrences(logText(), said), planted.size());

    // Told once: the next start says nothing of them, and changes nothing.
    prompt.clear();
    anonymous();
    EXPECT_TRUE(prompt.requests().empty());
    for (const std::string& path : kept)
        EXPECT_EQ(readFile(serverRoot + path), "a file of the user's") << path;
    EXPECT_TRUE(qel::test::fileExists(otherCopy) || qel::test::fileExists(otherKept));
}

// However many records cannot be used, the start tells of each in its one box (the prompt service
// fits the box to the screen), and the FTP log tells every one as told. Told once.
TEST_F(LeftoverTest, ManyUnusableRecordsMakeOneBoxWithEveryNoteAndTheLogHasThemAll) {
    startThrottled();
    constexpr int kRecords = 300;
    for (int i = 0; i < kRecords; ++i)
        ASSERT_NE(tempfiles::recordElsewhere(site(), "temporary\n/top/O" + std::to_string(1000 + i) +
                                                         ".NC\n/top/O0001.NC"),
                  "");
    anonymous();
    ASSERT_EQ(prompt.requests().size(), 1u);
    const std::string told = prompt.requests()[0].text;
    const std::string said = text(801, {serverName(), ""}).substr(0, 60);
    EXPECT_EQ(occurrences(told, said), static_cast<std::size_t>(kRecords));
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, said), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(occurrences(log, ">Connect: telling the user ("), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(occurrences(log, ">Connect: told the user"), 1u) << "once the box is answered";
    // Each note of the box is one the log says was told.
    std::size_t notes = 0;
    for (std::size_t from = 0; from <= told.size(); ++notes) {
        const std::size_t end = std::min(told.find("\r\n\r\n", from), told.size());
        std::string note = told.substr(from, end - from);
        for (std::size_t at; (at = note.find("\r\n")) != std::string::npos;) note.replace(at, 2, " ");
        EXPECT_NE(log.find("): " + note), std::string::npos) << note;
        from = end + 4;
    }
    EXPECT_EQ(notes, static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i)
        EXPECT_NE(log.find("/top/O" + std::to_string(1000 + i) + ".NC"), std::string::npos) << i;
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});

    prompt.clear();
    anonymous();
    EXPECT_TRUE(prompt.requests().empty()) << "told once";
}

// A box of a start that goes unanswered (the program ends under it) is told at the next connection
// to that server, after that connection's own notes under a heading that says so, until one is
// answered; one kept that cannot be read is told as such, once.
TEST_F(LeftoverTest, NotesWhoseBoxWentUnansweredAreToldAtTheNextConnection) {
    startThrottled();
    const auto unusable = [&](int n) {
        ASSERT_NE(tempfiles::recordElsewhere(site(), "temporary\n/top/X" + std::to_string(n) +
                                                         "\n/top/O" + std::to_string(n) + ".NC"),
                  "");
    };
    const auto connect = [&](int32_t answer) {
        prompt.clear();
        // An OK box's own answer is the prompt's default; a script's answer no box took would stay.
        if (answer != foundation::kResultOk) prompt.answer(answer);
        anonymous();
        client.reset();
        return prompt.requests().empty() ? std::string() : prompt.requests()[0].text;
    };
    const std::string heading = text(747, {serverName()});
    ASSERT_NO_FATAL_FAILURE(unusable(1000));
    const std::string first = connect(foundation::kResultCancel);
    ASSERT_NE(first.find("/top/O1000.NC"), std::string::npos) << first;
    EXPECT_EQ(first.find(heading), std::string::npos);
    EXPECT_NE(
        logText().find("went unanswered; the user was not told, and is told at the next connection"),
        std::string::npos);

    // Not answered again, with a note of its own: its own first, the earlier one after the heading,
    // and both again after.
    ASSERT_NO_FATAL_FAILURE(unusable(1001));
    const std::string second = connect(foundation::kResultCancel);
    EXPECT_EQ(occurrences(second, heading), 1u) << second;
    EXPECT_LT(second.find("/top/O1001.NC"), second.find(heading)) << second;
    EXPECT_LT(second.find(heading), second.find("/top/O1000.NC")) << second;
    const std::string third = connect(foundation::kResultOk);
    EXPECT_EQ(third.find(heading), 0u) << third;
    EXPECT_EQ(occurrences(third, heading), 1u) << "one heading, however often it went unanswered";
    EXPECT_EQ(occurrences(third, "/top/O1000.NC"), 1u) << third;
    EXPECT_EQ(occurrences(third, "/top/O1001.NC"), 1u) << third;
    EXPECT_EQ(connect(foundation::kResultOk), "") << "answered: told no more";

    // What was kept, damaged before the next connection: that connection says it cannot be read and
    // where it lies, once.
    ASSERT_NO_FATAL_FAILURE(unusable(1002));
    EXPECT_NE(connect(foundation::kResultCancel).find("/top/O1002.NC"), std::string::npos);
    std::vector<tempfiles::Untold> kept = tempfiles::untoldOf(site());
    ASSERT_EQ(kept.size(), 1u);
    writeFile(kept[0].path, "qeluntold 1\nsite=");
    const std::string damaged = connect(foundation::kResultOk);
    const std::string aside = kept[0].path.substr(0, kept[0].path.size() - 7) + ".untold-unread";
    EXPECT_NE(damaged.find(text(748, {serverName(), aside})), std::string::npos) << damaged;
    EXPECT_EQ(readFile(aside), "qeluntold 1\nsite=") << "kept as it was";
    EXPECT_EQ(connect(foundation::kResultOk), "");
}

// Starts at one server at once each take what an earlier start did not tell before they tell it:
// one of them tells it, and each record's note comes in one box. Where the one box is answered and
// the other start is killed under its box, the next start tells what that box held, each once, and
// nothing of what was answered.
TEST_F(LeftoverTest, StartsAtOnceTellEachNoteOnceAndWhatWasAnsweredNoMore) {
    startThrottled();
    const std::string heading = text(747, {serverName()});
    const auto connect = [&] {
        prompt.clear();
        anonymous();
        client.reset();
        return prompt.requests().empty() ? std::string() : prompt.requests()[0].text;
    };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string earlier = "an earlier start's note " + std::to_string(round);
        const std::string program = "/top/O" + std::to_string(2000 + round) + ".NC";
        madeByAGoneProcess("untold-hang", earlier);
        // A record of a QelMain killed meanwhile, which a start may settle.
        madeByAGoneProcess("site-record-hang",
                           "temporary\n/top/X" + std::to_string(round) + "\n" + program);
        const std::string answered = work() + "/answered" + std::to_string(round),
                          killed = work() + "/killed" + std::to_string(round);
        const std::string helper = qel::test::binaryFolder() + "/ftp_put_helper",
                          port = std::to_string(server->port());
        const pid_t answering = qel::test::spawn({helper, port, "start", answered, "answer"});
        pid_t hanging = -1;
        const std::string shown = qel::test::spawnUntilReady({helper, port, "start", killed, "hang"},
                                                             killed + ".out", hanging);
        EXPECT_EQ(qel::test::waitExit(answering), 0);
        if (shown == "box" && hanging > 0) ::kill(hanging, SIGKILL);
        if (hanging > 0) qel::test::waitExit(hanging);
        const std::string one = readFile(answered), other = readFile(killed);
        EXPECT_EQ(occurrences(one + other, earlier), 1u) << one << "\n--\n" << other;
        EXPECT_EQ(occurrences(one + other, program), 1u) << one << "\n--\n" << other;

        const std::string next = connect();
        EXPECT_EQ(occurrences(next, heading), other.empty() ? 0u : 1u) << next;
        for (const std::string& note : {earlier, program})
            EXPECT_EQ(occurrences(next, note), occurrences(other, note)) << next << "\n--\n" << other;
        EXPECT_EQ(connect(), "") << "answered: told no more";
    }
}

// What a start did not tell before the machine restarted under its box is told at the next connection
// to that server, and no more once answered.
TEST_F(LeftoverTest, WhatWasNotToldBeforeARestartIsToldAtTheNextConnection) {
    startThrottled();
    const std::string boot = work() + "/boot_id";
    writeFile(boot, "00000000-0000-4000-8000-00000000000a\n");
    const char* asan = std::getenv("ASAN_OPTIONS");
    madeByAGoneProcess("untold-hang", "told before a restart?",
                       {{"LD_PRELOAD", QEL_FS_LACKS_LIBRARY},
                        {"QEL_FS_BOOT_ID", boot},
                        {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                             "verify_asan_link_order=0"}});
    anonymous();
    ASSERT_EQ(prompt.requests().size(), 1u);
    const std::string told = prompt.requests()[0].text;
    EXPECT_EQ(told, text(747, {serverName()}) + "\r\ntold before a restart?");
    client.reset();
    prompt.clear();
    anonymous();
    EXPECT_TRUE(prompt.requests().empty()) << "answered: told no more";
}

// A start whose own notes cannot be kept (more than the most a kept text holds) and whose box goes
// unanswered loses nothing an earlier start left untold: the next connection tells it, once.
TEST_F(LeftoverTest, WhatAnEarlierStartDidNotTellOutlivesAStartThatCannotKeepItsOwn) {
    startThrottled();
    madeByAGoneProcess("untold-hang", "an earlier start's note");
    // Notes of records whose programs have names so long that they hold more than can be kept.
    const std::string longName(100000, 'N');
    for (int i = 0; i < 44; ++i)
        ASSERT_NE(
            tempfiles::recordElsewhere(site(), "temporary\n/top/X" + std::to_string(i) + "\n/top/" +
                                                   std::to_string(i) + longName + ".NC"),
            "");
    prompt.answer(foundation::kResultCancel);
    anonymous();
    client.reset();
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_GT(prompt.requests()[0].text.size(), tempfiles::kMostUntoldBytes);
    EXPECT_EQ(occurrences(prompt.requests()[0].text, "an earlier start's note"), 1u);
    EXPECT_TRUE(logHas("what the user is told cannot be kept until it is read"));
    prompt.clear();
    anonymous();
    client.reset();
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, text(747, {serverName()}) + "\r\nan earlier start's note");
}

// What a start tells of records that cannot be used is of the journal and the PC: its box comes
// however the line fared meanwhile, the server lost while settling (a reply that closes the
// connection) or the program ending then, and each note the FTP log says was told is in it.
TEST_F(LeftoverTest, AStartThatLosesTheServerWhileSettlingStillShowsWhatItTold) {
    const std::string faults = work() + "/faults.txt";
    startThrottled({"--fault-file", faults});
    const struct {
        const char* what;
        std::string fault;
        bool stop;  // the program ends at the settling's first wait on the server
    } cases[] = {
        {"the server closes the connection",
         "answer DELE *.tmp 0 421 Service closing control connection.", false},
        {"the program ends", "", true},
    };
    constexpr int kUnusable = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLeftovers();
        const std::size_t toldBefore = occurrences(logText(), ">Connect: telling the user (");
        const std::size_t unansweredBefore =
            occurrences(logText(), "went unanswered; the user was not told");
        // A record that may be settled, whose settling goes to the server, among some that cannot be
        // used.
        writeFile(serverRoot + "/.qelftp-0123456789ac.tmp", "left by a download");
        ASSERT_NE(tempfiles::recordElsewhere(site(), "temporary\n/.qelftp-0123456789ac.tmp\n/O0001.NC"),
                  "");
        for (int i = 0; i < kUnusable; ++i)
            ASSERT_NE(tempfiles::recordElsewhere(
                          site(), "temporary\n/top/O" + std::to_string(1000 + i) + ".NC\n/top/O0001.NC"),
                      "");
        writeFile(faults, c.fault + "\n");
        ftp::FtpGate command;
        gate = &command;
        command.begin();
        // Once the login is through (the client keeps its reply), at a wait of the settling.
        pump.onPumpWithoutInput = [&](int) {
            if (c.stop && client && !client->CommResponse().empty()) command.stop();
        };
        // The program's end takes the box away: the prompt service answers Cancel.
        if (c.stop) prompt.answer(foundation::kResultCancel);
        clsFtpClient& started = anonymous();
        pump.onPumpWithoutInput = nullptr;
        EXPECT_TRUE(started.serverLost());
        EXPECT_EQ(prompt.requests().size(), 1u);
        const std::string said = text(801, {serverName(), ""}).substr(0, 60);
        if (!prompt.requests().empty())
            EXPECT_EQ(occurrences(prompt.requests()[0].text, said), static_cast<std::size_t>(kUnusable));
        EXPECT_EQ(occurrences(logText(), ">Connect: telling the user (") - toldBefore,
                  static_cast<std::size_t>(kUnusable));
        // A box the program's end takes away (its result then Cancel, which an OK box has no button
        // for) is not told in the log as told.
        EXPECT_EQ(occurrences(logText(), "went unanswered; the user was not told") - unansweredBefore,
                  c.stop ? 1u : 0u);
        command.end();
        client.reset();
        gate = nullptr;
    }
}

// After a plain store over an older program cut by a lost line, the older program's copy is never
// removed while the name may hold a cut of it, however its record is found: a journal that moved
// still puts the older program back; a record that cannot be used, one damaged inside or out (as a
// crash or a disk leaves it, or anything else under its name: a folder, a link, a FIFO), keeps its
// copy out of every clean-up's reach and the cut as it is, and says once, in a box that names the
// server and the program as far as the record still reads, which kept copy is the older program
// whatever the damage, and that the server may hold a cut under its name (under the name it was
// being sent to, where the record no longer tells that name).
enum class Harm {
    JournalMoved, DigestNotHex, UnknownKind, ExtraField, SizeBeyond64Bits, CopyElsewhere,
    // The record's file itself.
    CutTo600, CutToNothing, LastBytesZeroed, DataNotHex, SiteNotHex, EndCut, OuterField, OverBound,
    FirstLineByte, DataKeyByte, CutToHalf, MiddleZeroed,
    // Something else under the record's name.
    EmptyFolder, FolderOfIt, LinkToNothing, LinkToWhole, LinkToDamaged, Fifo,
};
// How much of the record the box tells: its program and which copy is the older program, its
// program only, or nothing.
enum class Reads { All, Program, Nothing };
struct HarmCase {
    const char* what;
    Harm harm;
    Reads reads;
};
const HarmCase kHarms[] = {
    {"the journal's folder moved", Harm::JournalMoved, Reads::All},
    {"a digest byte that is no hex digit", Harm::DigestNotHex, Reads::All},
    {"a kind no put makes", Harm::UnknownKind, Reads::All},
    {"a field no put writes", Harm::ExtraField, Reads::All},
    {"a size of 25 digits", Harm::SizeBeyond64Bits, Reads::All},
    {"the older program's copy in another server's folder", Harm::CopyElsewhere, Reads::All},
    {"the record cut to 600 bytes", Harm::CutTo600, Reads::Program},
    {"the record cut to nothing", Harm::CutToNothing, Reads::Nothing},
    {"the record's last 100 bytes zeroed", Harm::LastBytesZeroed, Reads::All},
    {"a byte near the end of its data that is no hex digit", Harm::DataNotHex, Reads::All},
    {"a byte of its site that is no hex digit", Harm::SiteNotHex, Reads::All},
    {"its end line cut", Harm::EndCut, Reads::All},
    {"a field of no record's", Harm::OuterField, Reads::All},
    {"the record over the bound a reader takes", Harm::OverBound, Reads::All},
    {"a bad byte in its first line", Harm::FirstLineByte, Reads::Nothing},
    {"a bad byte in its frame", Harm::DataKeyByte, Reads::Nothing},
    {"the record cut to half", Harm::CutToHalf, Reads::Program},
    {"100 bytes in its middle zeroed", Harm::MiddleZeroed, Reads::Program},
    {"an empty folder under its name", Harm::EmptyFolder, Reads::Nothing},
    {"a folder holding it under its name", Harm::FolderOfIt, Reads::Nothing},
    {"a link leading nowhere under its name", Harm::LinkToNothing, Reads::Nothing},
    {"a link to it whole under its name", Harm::LinkToWhole, Reads::Nothing},
    {"a link to it damaged under its name", Harm::LinkToDamaged, Reads::Nothing},
    {"a FIFO under its name", Harm::Fifo, Reads::Nothing},
};

class HarmedRecordTest : public LeftoverTest, public ::testing::WithParamInterface<HarmCase> {};

TEST_P(HarmedRecordTest, ACopyIsNeverRemovedWhileTheNameMayHoldACutOfIt) {
    const HarmCase& c = GetParam();
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    startThrottled({}, kNoRenamesPerm);
    const std::string state = root() + "/state";
    std::string copy;
    ASSERT_NO_FATAL_FAILURE(copy = cutPlainStoreOver(older));
    const std::string name = serverRoot + "/O0001.NC";
    const std::string cut = readFile(name);
    ASSERT_LT(cut.size(), program.size());
    std::vector<tempfiles::SiteRecord> records = tempfiles::recordedElsewhere(site());
    ASSERT_EQ(records.size(), 1u);
    std::string data = records[0].data;
    std::string copyNow = copy;
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = data.find(from);
        ASSERT_NE(at, std::string::npos) << data;
        data.replace(at, from.size(), to);
    };
    std::string file = readFile(records[0].path);
    const std::size_t dataAt = file.find("\ndata=") + 6, siteAt = file.find("\nsite=") + 6;
    ASSERT_GT(file.size(), 600u);
    switch (c.harm) {
    case Harm::JournalMoved: break;
    case Harm::DigestNotHex: data.back() = 'x'; break;
    case Harm::UnknownKind: replace("kind=plain", "kind=plainer"); break;
    case Harm::ExtraField: data += "\nnote=1"; break;
    case Harm::SizeBeyond64Bits: replace("older-proof=", "older-proof=1234567890123456789012345"); break;
    case Harm::CopyElsewhere: {
        // The copy moved into another server's folder, where that server's clean-up might take it.
        std::string elsewhere;
        const int fd = tempfiles::createSiteCopy(site() + "elsewhere", tempfiles::CopyOf::Older, elsewhere);
        ASSERT_GE(fd, 0);
        ::close(fd);
        std::filesystem::rename(copy, elsewhere);
        replace(copy, elsewhere);
        copyNow = elsewhere;
        break;
    }
    case Harm::CutTo600: file.resize(600); break;
    case Harm::CutToNothing: file.clear(); break;
    case Harm::LastBytesZeroed: std::fill(file.end() - 100, file.end(), '\0'); break;
    case Harm::DataNotHex: file[file.size() - 8] = 'g'; break;
    case Harm::SiteNotHex: file[siteAt + 3] = 'x'; break;
    case Harm::EndCut: file.resize(file.size() - 4); break;
    case Harm::OuterField: file.insert(dataAt - 5, "note=1\n"); break;
    case Harm::OverBound: file.insert(file.size() - 5, std::string(300 << 10, '2')); break;
    case Harm::FirstLineByte: file[3] = 'X'; break;
    case Harm::DataKeyByte: file[dataAt - 3] = 'X'; break;
    case Harm::CutToHalf: file.resize(file.size() / 2); break;
    case Harm::MiddleZeroed: std::fill(file.begin() + file.size() / 2 - 50, file.begin() + file.size() / 2 + 50, '\0'); break;
    case Harm::EmptyFolder:
    case Harm::FolderOfIt:
    case Harm::LinkToNothing:
    case Harm::LinkToWhole:
    case Harm::LinkToDamaged:
    case Harm::Fifo: break;
    }
    const std::string& at = records[0].path;
    if (c.harm >= Harm::EmptyFolder) {
        const std::string elsewhere = work() + "/elsewhere.rec";
        qel::test::makeDirs(work());
        ASSERT_EQ(::unlink(at.c_str()), 0);
        if (c.harm == Harm::EmptyFolder || c.harm == Harm::FolderOfIt) ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
        if (c.harm == Harm::FolderOfIt) writeFile(at + "/record", file);
        if (c.harm == Harm::LinkToWhole || c.harm == Harm::LinkToDamaged)
            writeFile(elsewhere, c.harm == Harm::LinkToWhole ? file : file.substr(0, file.size() / 2));
        if (c.harm >= Harm::LinkToNothing && c.harm <= Harm::LinkToDamaged) {
            ASSERT_EQ(::symlink((c.harm == Harm::LinkToNothing ? work() + "/nothing" : elsewhere).c_str(), at.c_str()),
                      0);
        }
        if (c.harm == Harm::Fifo) ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    } else if (c.harm >= Harm::CutTo600) {
        writeFile(records[0].path, file);
    } else if (c.harm != Harm::JournalMoved) {
        tempfiles::dropElsewhere(records[0].path);
        ASSERT_NE(tempfiles::recordElsewhere(site(), data), "");
    }
    const std::string moved = root() + "/state-moved";
    std::unique_ptr<qel::test::ScopedEnv> movedEnv;
    if (c.harm == Harm::JournalMoved) {
        std::filesystem::rename(state, moved);
        movedEnv = std::make_unique<qel::test::ScopedEnv>("XDG_STATE_HOME", moved);
    }

    prompt.clear();
    anonymous();
    if (c.harm == Harm::JournalMoved) {
        EXPECT_PRED_FORMAT2(sameBytes, readFile(name), older) << "back from the moved journal";
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_EQ(journalCopies(), std::vector<std::string>{});
        EXPECT_TRUE(prompt.requests().empty());
        movedEnv.reset();
        std::filesystem::rename(moved, state);
        return;
    }
    EXPECT_PRED_FORMAT2(sameBytes, readFile(name), cut);
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
    // The older program's bytes are on the PC still, out of every clean-up's reach (one of
    // another server's folder is named by the record set aside), and the box says where.
    const std::string keptCopy =
        c.harm == Harm::CopyElsewhere ? copyNow : copyNow.substr(0, copyNow.size() - 5) + ".kept";
    ASSERT_TRUE(qel::test::fileExists(keptCopy)) << keptCopy;
    EXPECT_EQ(readFile(keptCopy), older);
    ASSERT_EQ(prompt.requests().size(), 1u);
    const std::string told = prompt.requests()[0].text;
    EXPECT_NE(told.find(keptCopy), std::string::npos) << told;
    EXPECT_NE(told.find(serverName()), std::string::npos) << told;
    EXPECT_EQ(told.find(text(c.harm >= Harm::CutTo600 ? 783 : 801, {serverName(), ""}).substr(0, 60)), 0u)
        << told;
    // Which kept copy is the older program, whatever the damage: where the record does not say,
    // the copy's own name does.
    EXPECT_NE(told.find(c.reads == Reads::Nothing ? text(744, {keptCopy}) : text(786, {"/O0001.NC", keptCopy})),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find(text(803, {""}).substr(0, 20)), std::string::npos) << "no copy left unsaid: " << told;
    EXPECT_EQ(told.find(text(788, {"/O0001.NC"})) != std::string::npos, c.reads != Reads::Nothing)
        << told;
    EXPECT_EQ(told.find(text(742)) != std::string::npos, c.reads == Reads::Nothing) << told;
    // Where the record no longer names the program, the kept copy of what was sent still shows
    // that a download was under way, and what it may have left under the name it went to.
    std::string sentKept;
    for (const std::string& kept : journalCopies(true))
        if (tempfiles::copyOf(kept) == tempfiles::CopyOf::Sent) sentKept = kept;
    ASSERT_NE(sentKept, "") << "the program sent, kept";
    EXPECT_EQ(told.find(text(746, {sentKept})) != std::string::npos, c.reads == Reads::Nothing)
        << told;
    prompt.clear();
    for (int start = 0; start < 2; ++start) {
        anonymous();
        EXPECT_TRUE(prompt.requests().empty()) << "told once";
        EXPECT_EQ(readFile(keptCopy), older);
        EXPECT_PRED_FORMAT2(sameBytes, readFile(name), cut);
    }
}

INSTANTIATE_TEST_SUITE_P(EachHarm, HarmedRecordTest, ::testing::ValuesIn(kHarms),
                         [](const auto& info) { return caseName(info.param.what); });

// A record another start sets aside while this one settles (between this start's reading of the
// records and its set-aside of that one) is that start's to tell: this one tells nothing of it, and
// never that it stays, damaged or whole but of no use. Left alone, it is set aside and told.
TEST_F(LeftoverTest, ARecordAnotherStartSetsAsideMeanwhileIsThatStartsToTell) {
    const std::string faults = work() + "/faults.txt", commands = work() + "/commands.txt";
    writeFile(faults, "");
    startThrottled({"--fault-file", faults, "--command-log", commands});
    const struct {
        const char* what;
        bool damaged;
        bool moved;  // by another start, while the delete of the record read before it is held
    } cases[] = {
        {"a damaged record, moved meanwhile", true, true},
        {"a record of no use, moved meanwhile", false, true},
        {"a damaged record, left alone", true, false},
    };
    // A record under a name that sorts as given (its random part).
    const auto sortedAs = [](const std::string& record, char digit) {
        const std::string moved =
            record.substr(0, record.size() - 4 - 16) + std::string(16, digit) + ".rec";
        std::filesystem::rename(record, moved);
        return moved;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLeftovers();
        writeFile(commands, "");
        // A record that may be settled, read first: its delete goes to the server.
        writeFile(serverRoot + "/.qelftp-0123456789ac.tmp", "left by a download");
        sortedAs(tempfiles::recordElsewhere(site(), "temporary\n/.qelftp-0123456789ac.tmp\n/O0001.NC"),
                 '0');
        const std::string last =
            sortedAs(tempfiles::recordElsewhere(site(), "temporary\n/top/O0002.NC\n/top/O0001.NC"), 'f');
        if (c.damaged) std::filesystem::resize_file(last, std::filesystem::file_size(last) / 2);
        writeFile(faults, "hold DELE\n");
        bool released = false;
        const auto meanwhile = [&](int) {
            if (released || readFile(commands).find("DELE\n") == std::string::npos) return;
            std::vector<std::string> kept;
            if (c.moved) EXPECT_NE(tempfiles::setRecordAside(site(), last, kept), "");
            writeFile(faults, "");
            released = true;
        };
        pump.onPump = meanwhile;
        pump.onPumpWithoutInput = meanwhile;
        anonymous();
        pump.onPump = nullptr;
        pump.onPumpWithoutInput = nullptr;
        EXPECT_TRUE(released);
        EXPECT_FALSE(qel::test::fileExists(serverRoot + "/.qelftp-0123456789ac.tmp"));
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_TRUE(qel::test::fileExists(last.substr(0, last.size() - 4) + ".unread"));
        if (c.moved) {
            EXPECT_TRUE(prompt.requests().empty()) << prompt.requests()[0].text;
            EXPECT_TRUE(logHas("another start set it aside meanwhile: " + last));
        } else {
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_EQ(prompt.requests()[0].text.find(text(783, {serverName(), ""}).substr(0, 60)), 0u)
                << prompt.requests()[0].text;
        }
    }
}

// Two QelMains killed during plain stores over older programs, their records then lost (cut to
// nothing): one start sets both aside, and each note of its box names the copies that record's
// QelMain made, no other, and that a cut of what it sent may lie on the server.
TEST_F(LeftoverTest, EachLostRecordsNoteNamesOnlyItsOwnCopies) {
    startThrottled({}, kNoRenamesPerm);
    const std::vector<std::string> targets = {"/O0001.NC", "/O0002.NC"};
    std::vector<pid_t> puts;
    for (const std::string& target : targets) {
        writeFile(serverRoot + target, "the older program " + target + "\n");
        pid_t pid = -1;
        // Each logged in (and done settling) before the other is killed.
        ASSERT_EQ(qel::test::spawnUntilReady({qel::test::binaryFolder() + "/ftp_put_helper",
                                              std::to_string(server->port()), pc + "O0001.NC", target},
                                             work() + "/helper" + target.substr(1) + ".out", pid),
                  "put");
        puts.push_back(pid);
    }
    // Killed once each name holds a part of the new program.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    const auto cut = [&] {
        std::error_code ec;
        return std::all_of(targets.begin(), targets.end(), [&](const std::string& target) {
            return std::filesystem::file_size(serverRoot + target, ec) >= (64u << 10) && !ec;
        });
    };
    while (!cut() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const pid_t pid : puts) {
        ::kill(pid, SIGKILL);
        EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
    }
    ASSERT_TRUE(cut());
    const std::vector<std::string> records = leftoverRecords();
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(journalCopies().size(), 4u) << "what each sent, and each older program";
    for (const std::string& record : records) writeFile(record, "");

    anonymous();
    ASSERT_EQ(prompt.requests().size(), 1u);
    const std::string told = prompt.requests()[0].text;
    EXPECT_EQ(told.find(text(803, {""}).substr(0, 20)), std::string::npos) << told;
    const std::vector<std::string> kept = journalCopies(true);
    ASSERT_EQ(kept.size(), 4u);
    std::vector<std::string> notes;
    for (std::size_t from = 0; from <= told.size();) {
        const std::size_t at = std::min(told.find("\r\n\r\n", from), told.size());
        notes.push_back(told.substr(from, at - from));
        from = at + 4;
    }
    ASSERT_EQ(notes.size(), 2u) << told;
    for (const std::string& record : records) {
        const std::string aside = record.substr(0, record.size() - 4) + ".unread";
        const auto note = std::find_if(notes.begin(), notes.end(), [&](const std::string& n) {
            return n.find(aside) != std::string::npos;
        });
        ASSERT_NE(note, notes.end()) << aside << "\n" << told;
        for (const std::string& copy : kept) {
            const bool own = tempfiles::sameMaker(copy, record);
            EXPECT_EQ(note->find(copy) != std::string::npos, own) << copy << "\n" << *note;
            if (own && tempfiles::copyOf(copy) == tempfiles::CopyOf::Sent) {
                EXPECT_NE(note->find(text(746, {copy})), std::string::npos) << *note;
            }
        }
    }
}

// A program set aside by a put is never forgotten at the next start, whatever the server answers:
// put back where its name is proved free; where the put back is refused outright, another's file or
// a folder holds the name, the user is told where it lies (once); where it is refused for now or
// nothing is proved, its record stays for the next start. A 550 to SIZE proves nothing of it.
TEST_F(LeftoverTest, ASetAsideProgramIsNeverForgotten) {
    const std::string older = "the older program\n";
    const std::string sent = "%\nO0001(NEW)\nM30\n%\n";
    // In a folder whose name holds "#": the box's texts are filled by position.
    const std::string folder = "/cell#2";
    const std::string target = folder + "/O0001.NC";
    const std::string aside = folder + "/.qelftp-0123456789ab.old";
    const std::string faults = work() + "/faults.txt";
    writeFile(faults, "");
    startThrottled({"--fault-file", faults});
    const struct {
        const char* what;
        std::string faults;
        std::function<void()> nameHolds;
        int32_t told;  // what the name holds, as told; 0: nothing is told, the record stays
    } cases[] = {
        {"the put back refused for now, SIZE 550 for everything",
         "answer RNFR .qelftp-*.old 0 450 Busy.\nanswer SIZE * 0 550 Could not get file size.", [] {}, 0},
        {"the put back refused outright, SIZE 550 for everything",
         "answer RNTO O0001.NC 0 550 Cannot rename.\nanswer SIZE * 0 550 Could not get file size.", [] {}, 790},
        {"another's file under the name, SIZE 550 for everything",
         "answer SIZE * 0 550 Could not get file size.",
         [&] { writeFile(serverRoot + target, "another user's program"); }, 794},
        {"a folder under the name", "", [&] { qel::test::makeDirs(serverRoot + target); }, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLeftovers();
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot + folder);
        writeFile(serverRoot + aside, older);
        c.nameHolds();
        std::string copy;
        const int fd = tempfiles::createSiteCopy(site(), tempfiles::CopyOf::Older, copy);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tempfiles::writeAll(fd, sent), 0);
        ::close(fd);
        const Proof proof = proofOf(sent);
        ASSERT_NE(tempfiles::recordElsewhere(site(), "put 2\nkind=aside\npath=" + aside +
                                                         "\ntarget=" + target + "\ntype=binary\nsent=" + copy +
                                                         "\nsent-proof=" + std::to_string(proof.size) + " " +
                                                         proof.digest),
                  "");
        writeFile(faults, c.faults + "\n");
        anonymous();
        writeFile(faults, "");
        EXPECT_EQ(readFile(serverRoot + aside), older) << "the older program where it was";
        if (c.told == 0) {
            EXPECT_TRUE(prompt.requests().empty());
            EXPECT_EQ(leftoverRecords().size(), 1u);
            // The next start, the server willing, puts it back.
            anonymous();
            EXPECT_EQ(readFile(serverRoot + target), older);
            EXPECT_FALSE(qel::test::fileExists(serverRoot + aside));
            EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].text,
                  text(c.told, {target}) + "\r\n" + text(775, {target, aside}));
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        prompt.clear();
        anonymous();
        EXPECT_TRUE(prompt.requests().empty()) << "told once";
        EXPECT_EQ(readFile(serverRoot + aside), older);
    }
}

// On a server without renames, a name that a reply says holds a file is never taken for free: its
// listing leaving it out, or a line of the listing skipped, while the server refuses to send it,
// stores nothing over it.
TEST_F(LeftoverTest, ANameAReplySaysHoldsAFileIsNeverStoredOver) {
    const std::string older = "a program of 20 by.\n";
    ASSERT_EQ(older.size(), 20u);
    const std::string listing = work() + "/listing.txt";
    const std::string faults = work() + "/faults.txt";
    const struct {
        const char* what;
        std::string listing;
        std::string faults;
    } cases[] = {
        {"left out of the listing, SIZE 213 20, RETR refused",
         "-rw-r--r-- 1 owner group 5 Jan 01 2026 other.nc\r\n",
         "answer RETR O0001.NC 0 550 Permission denied."},
        {"its line skipped, no SIZE, RETR refused",
         "-rw-r--r-- 1 owner group 5 Jan 01 2026 other.nc\r\nthis line names O0001.NC in no form\r\n",
         "refuse-size\nanswer RETR O0001.NC 0 550 Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        writeFile(serverRoot + "/O0001.NC", older);
        writeFile(listing, c.listing);
        writeFile(faults, c.faults + "\n");
        startThrottled({"--listing", listing, "--fault-file", faults}, kNoRenamesPerm);
        clsFtpClient& client = anonymous();
        EXPECT_FALSE(client.PutFile(pc + "O0001.NC", "/O0001.NC"));
        EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), older);
        EXPECT_NE(client.CommResponse().find("550"), std::string::npos) << client.CommResponse();
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_EQ(journalCopies(), std::vector<std::string>{});
    }
}

// The next start deletes an older program a put set aside only where the program's name holds
// exactly what the put sent (in the form the server keeps a text transfer in, too); where the name
// holds anything else the older program stays aside and the user is told where it lies; where the
// name is free it is put back. A record of the earlier form, which names nothing the put sent, puts
// back but never deletes.
TEST_F(LeftoverTest, ASetAsideProgramIsDeletedOnlyWhereTheNameHoldsWhatThePutSent) {
    enum class Then { Unchanged, Cut, Emptied, Replaced, SameSize, Removed };
    struct Case {
        const char* what;
        Then then;
        bool text = false;
        bool earlierForm = false;
        bool noSize = false;  // the server answers SIZE with 502
    };
    const std::string older = "the older program\n";
    const std::string sent = "%\r\nO0001(NEW)\r\nG00 X0\r\nM30\r\n%\r\n";
    writeFile(pc + "O0001.NC", sent);
    const std::string faults = work() + "/faults.txt";
    for (const Case& c :
         {Case{"the name holds what the put sent", Then::Unchanged},
          Case{"the same, sent in text type", Then::Unchanged, true},
          Case{"the name holds a cut of it", Then::Cut},
          Case{"the name holds an empty file", Then::Emptied},
          Case{"the name holds another program", Then::Replaced},
          Case{"the name holds another program of the same size, one byte different", Then::SameSize},
          Case{"the name is free", Then::Removed},
          Case{"the name is free, on a server without SIZE", Then::Removed, false, false, true},
          Case{"the name holds another program, on a server without SIZE", Then::Replaced, false, false,
               true},
          Case{"a record of the earlier form, the name taken", Then::Unchanged, false, true},
          Case{"a record of the earlier form, the name free", Then::Removed, false, true}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        forgetLeftovers();
        writeFile(serverRoot + "/O0001.NC", older);
        // No rename onto the program at first, and no delete of what is set aside: the put
        // succeeds with the older program aside, recorded.
        writeFile(faults, "answer RNTO O0001.NC 1 550 exists\nanswer DELE *.old 0 550 Busy.\n");
        startThrottled({"--fault-file", faults});
        std::string aside;
        if (c.earlierForm) {
            aside = ".qelftp-0123456789ab.old";
            writeFile(serverRoot + "/" + aside, older);
            writeFile(serverRoot + "/O0001.NC", sent);
            ASSERT_NE(tempfiles::recordElsewhere(site(), "aside\n/" + aside + "\n/O0001.NC"), "");
        } else {
            clsFtpClient& put = anonymous();
            if (c.text) put.TransferType(clsFtpClient::kTransferAscii);
            ASSERT_TRUE(put.PutFile(pc + "O0001.NC", "/O0001.NC")) << put.CommResponse();
            for (const std::string& name : namesIn(serverRoot))
                if (name != "O0001.NC") aside = name;
            ASSERT_EQ(aside.size(), 24u);
            ASSERT_EQ(leftoverRecords().size(), 1u);
        }
        writeFile(faults, c.noSize ? "refuse-size\n" : "");
        const std::string name = serverRoot + "/O0001.NC";
        const std::string held = readFile(name);
        switch (c.then) {
        case Then::Unchanged: break;
        case Then::Cut: writeFile(name, held.substr(0, held.size() / 2)); break;
        case Then::Emptied: writeFile(name, ""); break;
        case Then::Replaced: writeFile(name, "another program\n"); break;
        case Then::SameSize: {
            std::string other = held;
            other[other.size() / 2] ^= 1;
            writeFile(name, other);
            break;
        }
        case Then::Removed: std::filesystem::remove(name); break;
        }
        const std::string then = c.then == Then::Removed ? older : readFile(name);

        anonymous();
        const bool deleted = c.then == Then::Unchanged && !c.earlierForm;
        const bool told = c.then != Then::Removed && !deleted;
        const std::vector<std::string> both = {aside, "O0001.NC"};
        EXPECT_EQ(namesIn(serverRoot), told ? both : std::vector<std::string>{"O0001.NC"});
        EXPECT_EQ(readFile(name), then);
        if (told) {
            EXPECT_EQ(readFile(serverRoot + "/" + aside), older);
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_NE(prompt.requests()[0].text.find("/" + aside), std::string::npos)
                << prompt.requests()[0].text;
        } else {
            EXPECT_TRUE(prompt.requests().empty());
        }
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_EQ(journalCopies(), std::vector<std::string>{});
        server.reset();
    }
}

// After a plain store cut by a lost line, the next start touches the program's name only where it
// holds a beginning of what was sent: another file there stays, and so does the copy of the older
// program on the PC, which the user is told of, out of the journal's clean-ups.
TEST_F(LeftoverTest, APlainStoreCutIsSettledOnlyWhereTheNameHoldsItsBeginning) {
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "over an older program" : "a new name");
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        forgetLeftovers();
        if (older) writeFile(serverRoot + "/O0001.NC", "the older program\n");
        startThrottled({}, kNoRenamesPerm);
        ASSERT_NO_FATAL_FAILURE(putCutByLostLine(anonymous(), 64 << 10));
        writeFile(serverRoot + "/O0001.NC", "another program\n");

        anonymous();
        EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
        EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), "another program\n");
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_EQ(journalCopies(), std::vector<std::string>{});
        const std::vector<std::string> kept = journalCopies(true);
        if (older) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(readFile(kept[0]), "the older program\n");
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_NE(prompt.requests()[0].text.find(kept[0]), std::string::npos)
                << prompt.requests()[0].text;
        } else {
            EXPECT_EQ(kept, std::vector<std::string>{});
            EXPECT_TRUE(prompt.requests().empty());
        }
        server.reset();
    }
}

// A QelMain killed during the plain store over an older program, and the temporary folder cleared
// before the next start (a reboot): that start puts the older program back from its copy in the
// journal, and leaves nothing else, on the server or the PC.
TEST_F(LeftoverTest, AKilledPlainStoreGetsTheOlderProgramBackAfterTheTemporaryFolderIsCleared) {
    const std::string older = "the older program\n";
    writeFile(serverRoot + "/O0001.NC", older);
    startThrottled({}, kNoRenamesPerm);
    pid_t pid = -1;
    ASSERT_EQ(qel::test::spawnUntilReady({qel::test::binaryFolder() + "/ftp_put_helper",
                                          std::to_string(server->port()), pc + "O0001.NC", "/O0001.NC"},
                                         work() + "/helper.out", pid),
              "put");
    // Killed once the name holds a part of the new program.
    const std::string name = serverRoot + "/O0001.NC";
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    for (std::error_code ec; Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (std::filesystem::file_size(name, ec) >= (64u << 10) && !ec) break;
    ::kill(pid, SIGKILL);
    EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
    const std::string cut = readFile(name);
    ASSERT_GE(cut.size(), 64u << 10);
    ASSERT_LT(cut.size(), program.size());
    ASSERT_EQ(journalCopies().size(), 2u) << "what was sent, and the older program";
    std::filesystem::remove_all(root() + "/tmp");
    qel::test::makeDirs(root() + "/tmp");

    anonymous();
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
    EXPECT_PRED_FORMAT2(sameBytes, readFile(name), older);
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
    EXPECT_EQ(journalCopies(), std::vector<std::string>{});
    EXPECT_TRUE(prompt.requests().empty());
}

// A record of the earlier form names its copies but has no size and digest to prove them by: the
// next start changes nothing under the name, stores no copy back, keeps the older program's copy
// out of every clean-up's reach and says where.
TEST_F(LeftoverTest, ARecordOfTheEarlierFormChangesNothingWithoutProof) {
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    startThrottled();
    const std::string site = this->site();
    std::string sent, olderCopy;
    for (auto [path, bytes] : {std::pair<std::string*, const std::string*>{&sent, &program},
                               std::pair<std::string*, const std::string*>{&olderCopy, &older}}) {
        const int fd = tempfiles::createSiteCopy(site, tempfiles::CopyOf::Older, *path);
        ASSERT_GE(fd, 0) << *path;
        ASSERT_EQ(tempfiles::writeAll(fd, *bytes), 0);
        ::close(fd);
    }
    // The name holds a beginning of what was sent, as a cut plain store leaves it.
    const std::string cut = program.substr(0, 4096);
    writeFile(serverRoot + "/O0001.NC", cut);
    ASSERT_NE(tempfiles::recordElsewhere(
                  site, "put\nplain\n/O0001.NC\n/O0001.NC\nbinary\n" + sent + "\n" + olderCopy),
              "");

    anonymous();
    EXPECT_EQ(readFile(serverRoot + "/O0001.NC"), cut);
    EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
    const std::vector<std::string> kept = journalCopies(true);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), older);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_NE(prompt.requests()[0].text.find(kept[0]), std::string::npos) << prompt.requests()[0].text;
}

// What becomes of the older program's copy on the PC after a plain store over it was cut by a
// lost line (see the tests below).
enum class Damage { Unreadable, Deleted, Emptied, Cut, Swapped, Linked, Fifo, Folder, LinkedTwice };
struct DamageCase {
    const char* what;
    Damage damage;
    int32_t lies;  // the box's text of where the older program lies
    bool stays;    // the record stays for the next start
};

// A plain store over an older program cut by a lost line, its older program's copy damaged as the
// case says, and one more start: each case a test of its own.
class DamagedCopyTest : public LeftoverTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    void run();
};

void DamagedCopyTest::run() {
    const DamageCase& c = GetParam();
    const std::string older = "%\nO0001(THE OLDER PROGRAM)\nM30\n%\n";
    const std::string outside = work() + "/outside";
    writeFile(outside, older);
    startThrottled({}, kNoRenamesPerm);
    std::string copy;
    ASSERT_NO_FATAL_FAILURE(copy = cutPlainStoreOver(older));
    const std::string name = serverRoot + "/O0001.NC";
    const std::string held = readFile(name);
    ASSERT_LT(held.size(), program.size());
    const std::string twice = work() + "/twice";
    switch (c.damage) {
    case Damage::Unreadable: ASSERT_EQ(::chmod(copy.c_str(), 0), 0); break;
    case Damage::Deleted: std::filesystem::remove(copy); break;
    case Damage::Emptied: writeFile(copy, ""); break;
    case Damage::Cut: writeFile(copy, older.substr(0, 9)); break;
    case Damage::Swapped: writeFile(copy, "%\nO0002(ANOTHER PROGRAM)\nM30\n%\n"); break;
    case Damage::Linked:
        std::filesystem::remove(copy);
        ASSERT_EQ(::symlink(outside.c_str(), copy.c_str()), 0);
        break;
    case Damage::Fifo:
        std::filesystem::remove(copy);
        ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
        break;
    case Damage::Folder:
        std::filesystem::remove(copy);
        qel::test::makeDirs(copy);
        break;
    case Damage::LinkedTwice:
        std::filesystem::remove(twice);
        ASSERT_EQ(::link(copy.c_str(), twice.c_str()), 0);
        break;
    }
    const std::string kept = copy.substr(0, copy.size() - 5) + ".kept";
    const bool renamed = c.lies == 798;

    {
        // Held to the files' modes as any user is, where the test runs as root.
        const qel::test::FileModesHold modes;
        anonymous();
    }
    EXPECT_PRED_FORMAT2(sameBytes, readFile(name), held);
    EXPECT_EQ(namesIn(serverRoot), std::vector<std::string>{"O0001.NC"});
    ASSERT_EQ(prompt.requests().size(), 1u);
    const std::string lies = text(c.lies, {"/O0001.NC", renamed ? kept : copy});
    EXPECT_EQ(prompt.requests()[0].text, text(793, {"/O0001.NC"}) + "\r\n" + lies);
    EXPECT_EQ(leftoverRecords().size(), c.stays ? 1u : 0u);
    // The copy as the damage left it, where it was or kept.
    std::error_code ec;
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(copy, ec)),
              c.damage != Damage::Deleted && !renamed);
    EXPECT_EQ(std::filesystem::exists(kept), renamed);
    if (renamed) {
        EXPECT_NE(readFile(kept), older);
    }
    EXPECT_EQ(readFile(outside), older);
    if (c.damage == Damage::LinkedTwice) {
        EXPECT_EQ(readFile(twice), older);
    }

    if (c.damage == Damage::Unreadable) {
        // Mended, it goes back, and goes.
        ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
        prompt.clear();
        anonymous();
        EXPECT_EQ(readFile(name), older);
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_EQ(journalCopies(), std::vector<std::string>{});
        EXPECT_TRUE(prompt.requests().empty());
    }
}

// After a plain store over an older program cut by a lost line, the older program's copy on the PC
// goes back only where it is the user's own plain file, linked once, readable, and holds what was
// read back (its size and digest as recorded). Otherwise nothing is changed: the name keeps the cut,
// the copy is neither stored back nor removed, and a box says what the name holds and where the
// older program lies. A copy the user may mend keeps its record: mended, the next start puts the
// older program back; nothing it names is followed or opened meanwhile.
class MendableCopyTest : public DamagedCopyTest {};
TEST_P(MendableCopyTest, ACopyTheUserMayMendIsNeitherPutBackNorRemovedAndWaits) { run(); }
const DamageCase kMendable[] = {
    {"a copy that cannot be read", Damage::Unreadable, 795, true},
    {"a link to the older program's bytes", Damage::Linked, 796, true},
    {"a FIFO", Damage::Fifo, 796, true},
    {"a folder", Damage::Folder, 796, true},
    {"a copy linked elsewhere too", Damage::LinkedTwice, 796, true},
};
INSTANTIATE_TEST_SUITE_P(EachDamage, MendableCopyTest, ::testing::ValuesIn(kMendable),
                         [](const auto& info) { return caseName(info.param.what); });

// A copy that is gone, or is not what was read back, is never put back: one there leaves every
// clean-up's reach (".kept"), the user is told, and its record goes.
class CopyNotAsRecordedTest : public DamagedCopyTest {};
TEST_P(CopyNotAsRecordedTest, ACopyNotAsRecordedIsNeverPutBackAndIsKeptOutOfReach) { run(); }
const DamageCase kNotAsRecorded[] = {
    {"a copy deleted", Damage::Deleted, 797, false},
    {"a copy emptied", Damage::Emptied, 798, false},
    {"a copy cut", Damage::Cut, 798, false},
    {"a copy that holds another file's bytes", Damage::Swapped, 798, false},
};
INSTANTIATE_TEST_SUITE_P(EachDamage, CopyNotAsRecordedTest, ::testing::ValuesIn(kNotAsRecorded),
                         [](const auto& info) { return caseName(info.param.what); });

// A server that refuses every delete gets at most one file of the client's own names, whatever
// else it refuses: four starts, each with a download over a program, leave the probe of its ways at
// most, and one record; what the probe taught is kept for the server, so no start probes again, also
// one whose settling runs out of time. A start whose deletes go through leaves none.
TEST_F(LeftoverTest, StartsOnAServerRefusingDeletesLeaveOneOwnFileAndOneRecordAtMost) {
    const std::string faults = work() + "/faults.txt";
    const std::string commandLog = work() + "/commands.txt";
    writeFile(pc + "P.NC", "%\nO0009\nM30\n%\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string perm;
        std::string faults;
    } cases[] = {
        {"no renames", {}, kNoRenamesPerm, "refuse-delete"},
        {"no renames, SIZE 550 for everything", {}, kNoRenamesPerm,
         "refuse-delete\nanswer SIZE * 0 550 Could not get file size."},
        {"renames, but never onto a file", {"--keep-rename-target"}, "", "refuse-delete"},
        {"renames, SIZE 550 for everything", {}, "", "refuse-delete\nanswer SIZE * 0 550 Could not get file size."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        forgetLeftovers();
        std::filesystem::remove_all(serverRoot);
        qel::test::makeDirs(serverRoot);
        writeFile(faults, c.faults + "\n");
        writeFile(commandLog, "");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--fault-file", faults, "--command-log", commandLog});
        startThrottled(args, c.perm);
        const auto own = [&] {
            std::vector<std::string> names;
            for (const std::string& name : namesIn(serverRoot))
                if (name.find("qelftp-") != std::string::npos) names.push_back(name);
            return names;
        };
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            const std::string target = "/O000" + std::to_string(i % 2) + ".NC";
            writeFile(serverRoot + target, "the older program " + std::to_string(i));
            if (i == 3) {
                // A start whose settling runs out of time takes what the server taught all the same.
                timeouts = {std::chrono::milliseconds(10000), std::chrono::milliseconds(1000),
                            std::chrono::milliseconds(10000)};
                writeFile(faults, c.faults + "\nslow 1500 DELE LIST\n");
            }
            clsFtpClient& client = anonymous();
            timeouts = {std::chrono::milliseconds(10000), std::chrono::milliseconds(10000),
                        std::chrono::milliseconds(10000)};
            writeFile(faults, c.faults + "\n");
            EXPECT_TRUE(client.PutFile(pc + "P.NC", target)) << client.CommResponse();
            EXPECT_EQ(readFile(serverRoot + target), "%\nO0009\nM30\n%\n");
            EXPECT_LE(own().size(), 1u) << ::testing::PrintToString(own());
            EXPECT_LE(leftoverRecords().size(), 1u);
        }
        // One probe in all: the STORs are the four programs' and the probe's.
        int stores = 0;
        std::istringstream log(readFile(commandLog));
        for (std::string line; std::getline(log, line);) stores += line == "STOR";
        EXPECT_EQ(stores, 5) << readFile(commandLog);
        writeFile(faults, "");
        anonymous();
        EXPECT_EQ(own(), std::vector<std::string>{});
        EXPECT_EQ(leftoverRecords(), std::vector<std::string>{});
        EXPECT_TRUE(prompt.requests().empty());
    }
}

}  // namespace
}  // namespace qel::trees::test
