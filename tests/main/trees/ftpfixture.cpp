/*
 * Builds the surroundings of an FTP client under test and reads back what the client left behind.
 * SetUp makes the folders, message texts, log and progress scope; a test then starts a server and
 * asks for a client, which is built from the fixture's members as they stand at that moment. The
 * server has to be started first, because a new client takes its port only from a running one.
 * Afterwards the test looks at the journal's files, the log's text, or this process's sockets
 * through /proc. TearDown takes it all apart in a set order and searches the log for the password.
 */
#include "ftpfixture.h"

#include "../foundation/support.h"
#include "foundation/struty.h"
#include "platform/tempfiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <arpa/inet.h>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::trees::test {

// The bytes depend on the offset alone, so a shorter pattern is the start of a longer one and a
// cut or resumed transfer can be compared with a prefix. At offset 1, for example, 7919 >> 3 is
// 989 (0x3DD), of which the low byte 0xDD is kept.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7919) >> 3);
    return s;
}

namespace {

// A few bytes of s from at, printable (other bytes as \xNN).
std::string excerpt(const std::string& s, std::size_t at) {
    std::string out = "\"";
    // At most 16 bytes are shown; with at equal to the size the loop does not run and the result
    // is an empty pair of quotes.
    const std::size_t end = std::min(s.size(), at + 16);
    for (std::size_t i = at; i < end; ++i) {
        // Unsigned, so that bytes from 0x80 up are not negative: they reach the hex branch and
        // print as exactly two digits.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + (end < s.size() ? "\"..." : "\"");
}

}  // namespace

::testing::AssertionResult sameBytes(const char* gotText, const char* wantText, const std::string& got,
                                     const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // When one text is the start of the other, the loop stops at the shorter one's size, and that
    // is the offset reported.
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    // Steps back up to 8 bytes for context without going below zero: a difference at 20 shows both
    // texts from 12, one at 5 shows them from 0.
    const std::size_t from = at < 8 ? 0 : at - 8;
    return ::testing::AssertionFailure()
           << gotText << " (" << got.size() << " bytes) and " << wantText << " (" << want.size()
           << " bytes) differ first at offset " << at << "; from offset " << from << ": "
           << excerpt(got, from) << " against " << excerpt(want, from);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    // A folder that can't be opened gives an empty list, the same as an empty folder.
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    if (d) ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// An apostrophe is dropped without starting a new word, so "the server's file" gives
// "TheServersFile"; any other dropped character makes the next letter a capital.
std::string caseName(const std::string& what) {
    std::string out;
    bool wordStarts = true;
    for (const char ch : what) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c)) {
            out += wordStarts ? static_cast<char>(std::toupper(c)) : ch;
            wordStarts = false;
        } else if (ch != '\'') {
            wordStarts = true;
        }
    }
    return out;
}

void FtpClientTest::SetUp() {
    QelEnvTest::SetUp();
    const std::string data = appData() + "/Varda/Qelport";
    foundation::test::installMessageFiles(data);
    foundation::Resource2_InitResource(ctx, 1033, data, "QelMain.exe");
    serverRoot = work() + "/server";
    pc = work() + "/pc/";
    qel::test::makeDirs(serverRoot);
    qel::test::makeDirs(pc);
    qel::test::makeDirs(work() + "/Log");
    logPath = work() + "/Log/FtpClient.txt";
    ctx.gLogFtp = std::make_unique<foundation::LogLib>();
    // A failed ASSERT leaves SetUp here, with scope_ still empty; GoogleTest runs TearDown even
    // so, which therefore has to cope with a half-built fixture.
    ASSERT_EQ(ctx.gLogFtp->OpenLog(logPath), 0);
    ctx.gLogFtpOpened = true;
    scope_ = std::make_unique<comm::ProgressSinks::Scope>(sinks, sink);
}

void FtpClientTest::TearDown() {
    // The client goes first, while the log, the server and the progress scope it works with still
    // exist. The log is closed before it is read, so the password search sees all that was
    // written.
    client.reset();
    if (ctx.gLogFtp) ctx.gLogFtp->CloseLog();
    EXPECT_EQ(qel::test::readFile(logPath).find(kPassword), std::string::npos) << "the FTP log holds the password";
    server.reset();
    scope_.reset();
    QelEnvTest::TearDown();
}

void FtpClientTest::startServer(qel::test::FtpServerOptions options) {
    options.root = serverRoot;
    // The test user is filled in only where the options name no user and don't ask for anonymous
    // access; a password given without a user is replaced too.
    if (options.user.empty() && !options.anonymous) {
        options.user = kUser;
        options.password = kPassword;
    }
    server = std::make_unique<qel::test::FtpServer>(std::move(options));
}

void FtpClientTest::startScriptedServer(const std::string& faults, const std::string& commands,
                                        const std::string& firstFaults) {
    // Written before the server starts, so the fault file is there from its first command on.
    qel::test::writeFile(faults, firstFaults);
    qel::test::FtpServerOptions o;
    o.extraArgs = {"--fault-file", faults, "--command-log", commands};
    startServer(o);
}

clsFtpClient& FtpClientTest::newClient(bool passive) {
    // The old client is destroyed before its successor is built, so references from earlier calls
    // dangle. Time-outs and gate are read here and must be set before the call, whereas the clock
    // reads nowMs each time, so a test can move time under a living client.
    client.reset();
    FtpClientEnv env(ctx, values);
    env.progress = &sinks;
    env.pump = &pump;
    env.clockMs = [this] { return nowMs; };
    env.timeouts = timeouts;
    env.limits = limits();
    env.gate = gate;
    client = std::make_unique<clsFtpClient>(std::move(env));
    if (server) client->Port(server->port());
    if (passive) client->FtpFlags(clsFtpClient::kFlagPassive);
    client->addObserver(&observer);
    return *client;
}

clsFtpClient& FtpClientTest::connected(bool passive) {
    clsFtpClient& c = newClient(passive);
    // A failed login marks the test as failed but doesn't stop it; the caller still gets the
    // client.
    EXPECT_TRUE(c.Connect("127.0.0.1", kUser, kPassword, 7)) << c.CommResponse();
    return c;
}

ftp::FtpLimits FtpClientTest::limits() const {
    // A download never fills the disk here: a file system of 1 TB (so a reserve of 256 MB)
    // with 64 MB free above the reserve when the download starts.
    ftp::FtpLimits l;
    l.space = simulatedSpace(1ll << 40, (256ll << 20) + (64ll << 20));
    return l;
}

std::function<bool(int, int64_t&, int64_t&)> simulatedSpace(int64_t size, int64_t free) {
    return [size, free](int fd, int64_t& freeNow, int64_t& sizeNow) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        sizeNow = size;
        // Free space shrinks as the file grows: with 320 MB at the start, a file of 64 MB leaves
        // 256 MB. Bytes the file held before a resumed download count as well.
        freeNow = free - static_cast<int64_t>(st.st_size);
        return true;
    };
}

std::string FtpClientTest::journalFolder() const {
    const char* state = std::getenv("XDG_STATE_HOME");
    // An empty XDG_STATE_HOME counts as unset.
    return (state && *state ? std::string(state) : root() + "/state") + "/Varda/Qelport/temporaries";
}

std::string FtpClientTest::sitesFolder() const { return journalFolder() + "/sites/"; }

ServerWays FtpClientTest::lessonsOf(const std::string& folder, uint16_t port, const std::string& user) const {
    // The note is looked up by this exact text, one part to a line. Port 0 reads the port of the
    // fixture's server, which must then be running.
    const std::string site =
        "ftp\n127.0.0.1\n" + std::to_string(port ? port : server->port()) + "\n" + user;
    std::string note;
    SiteLessons lessons;
    if (!tempfiles::siteNote(site, note) || !SiteLessons::parse(note, lessons)) return {};
    return lessons.of(folder);
}

std::string FtpClientTest::copyNamedIn(const std::string& note) const {
    const std::size_t at = note.find(sitesFolder());
    if (at == std::string::npos) return "";
    const std::size_t end = note.find(".copy", at);
    // The 5 is the length of ".copy", which stays in the path; without that ending the rest of the
    // note is returned.
    return note.substr(at, end == std::string::npos ? std::string::npos : end + 5 - at);
}

namespace {

std::vector<std::string> filesEndingIn(const std::string& folder, const std::string& extension) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms keep a missing folder from throwing: it gives an empty list, and an
    // error on the way ends the walk with what was found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == extension) out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<std::string> FtpClientTest::leftoverRecords() const {
    return filesEndingIn(sitesFolder(), ".rec");
}

std::vector<std::string> FtpClientTest::journalCopies(bool kept) const {
    return filesEndingIn(sitesFolder(), kept ? ".kept" : ".copy");
}

std::vector<std::string> FtpClientTest::logTexts() const { return foundation::test::logTexts(logPath); }

bool FtpClientTest::logHas(const std::string& needle) const {
    // The log writes a long entry in pieces of 60 bytes, one line each: the texts are read
    // as one, so an entry is found whatever its length (a PC path under any temporary
    // folder).
    std::string all;
    for (const std::string& line : logTexts()) all += line;
    return all.find(needle) != std::string::npos;
}

std::string FtpClientTest::text(int32_t n) { return foundation::Resource2_GetResString(ctx, n); }

std::string FtpClientTest::text(int32_t n, const std::vector<std::string>& names) {
    return foundation::StrUty_FillSharps(text(n), names);
}

int establishedTo(uint16_t port) {
    // Only this process's sockets: on a busy machine another program's accepted socket can
    // have a far end with the same port number.
    std::set<std::string> mine;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        // Cuts the inode out of the link's text: "socket:[12345]" has 14 characters, so 5 are
        // taken from offset 8, giving "12345". A descriptor whose link can't be read is skipped.
        if (!ec && target.rfind("socket:[", 0) == 0) mine.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // header
    int count = 0;
    char wanted[8];
    // The kernel's table writes ports as four upper-case hex digits, so port 2121 is looked for as
    // ":0849".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, txrx, timer, retr, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> txrx >> timer >> retr >> uid >> timeout >> inode;
        // State 01 is an established connection. Only the far end's port is compared, not its
        // address, and the table lists IPv4 sockets only.
        if (remote.size() > 5 && remote.compare(remote.size() - 5, 5, wanted) == 0 && state == "01" &&
            mine.count(inode) != 0)
            ++count;
    }
    return count;
}

int openNetSockets() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string().rfind("socket:[", 0) != 0 || ec)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        socklen_t len = sizeof domain;
        // Asking for the domain leaves out Unix sockets, whose links in /proc look the same.
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 &&
            (domain == AF_INET || domain == AF_INET6))
            ++count;
    }
    return count;
}

}  // namespace qel::trees::test
