// The start-up of a test build of Ethprobe run as its own process: secrets on standard input,
// the start lines, the library check and the message files.
#include "support.h"

#include "foundation/process.h"
#include "foundation/textcodec.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qel::ethdiag::test {
namespace {

using qel::test::ScopedEnv;

// Starts the test build as a child process and judges it by the record file it writes:
// tab-separated lines that open with their kind, under "state" lines that say when they were
// taken. run returns the lines, and section and kind pick from them.
class ProbeStartTest : public ProbeEnvTest {
protected:
    // Runs the test build until its window is loaded; the record file's lines.
    std::vector<std::string> run(std::vector<std::string> args, const std::string& input = "",
                                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
        // Removed before the start, so that a second run in one test cannot read the lines of the
        // first.
        const std::string recordFile = work() + "/record.txt";
        qel::test::makeDirs(work());
        ::unlink(recordFile.c_str());
        std::vector<std::unique_ptr<ScopedEnv>> scoped;
        scoped.push_back(std::make_unique<ScopedEnv>("QEL_TEST_RECORD", recordFile));
        scoped.push_back(std::make_unique<ScopedEnv>("QEL_TEST_CLOSE", "loaded"));
        scoped.push_back(std::make_unique<ScopedEnv>("QEL_TEST_SCRIPTED", "1"));
        for (const auto& [k, v] : env) scoped.push_back(std::make_unique<ScopedEnv>(k, v));
        args.insert(args.begin(), qel::test::binaryFolder() + "/ethprobe_testbuild");
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // The whole input is written before the program exists to read it, so it has to fit in the
        // pipe's buffer; a longer one would block here. With the write end closed before the
        // start, the program meets end of file after the input, or at once when it is empty.
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
        int err = 0;
        const pid_t pid = foundation::Process_StartProcess(args, "", &err, fds[0]);
        ::close(fds[0]);
        EXPECT_NE(pid, 0) << err;
        EXPECT_EQ(qel::test::waitExit(pid), 0);
        std::vector<std::string> lines;
        std::istringstream in(qel::test::fileExists(recordFile) ? qel::test::readFile(recordFile) : "");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    // The record's lines of one kind, from the state recorded at when ("run" or "loaded").
    static std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& when,
                                            const std::string& kind) {
        std::vector<std::string> out;
        // Each state line switches this on or off, and lines ahead of the first one are left out.
        // From "state run", "code A", "state loaded", "code B", asking for loaded and code gives
        // just "B".
        bool in = false;
        for (const auto& l : lines) {
            if (l.rfind("state\t", 0) == 0) in = l == "state\t" + when;
            else if (in && l.rfind(kind + "\t", 0) == 0) out.push_back(l.substr(kind.size() + 1));
        }
        return out;
    }

    static std::vector<std::string> kind(const std::vector<std::string>& lines, const std::string& k) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(k + "\t", 0) == 0) out.push_back(l.substr(k.size() + 1));
        return out;
    }

    // The form in which secrets are handed over: the plain text is put in a zeroed record, encoded
    // in place, and the encoded field is read back out.
    static std::string encode(const std::string& plain) {
        char record[foundation::kCodecRecordSize] = {};
        foundation::TextCodec_PutField(record, foundation::kCodecPlainSize, plain);
        foundation::VexcodeCodec codec;
        EXPECT_EQ(codec.EsEncd(record), 0);
        return foundation::TextCodec_EncodedField(record);
    }
};

TEST_F(ProbeStartTest, SecretsOnStandardInputFillTheBoxes) {
    installMessages({1033});
    const std::string input = "ACCESS_CODE=" + encode("7391") + "\nFTP_PASSWD=" + encode("pw 1") + "\n";
    // /X may be repeated and its values combine: 2 and 8 here bring the same tests as 10 does in
    // the tests below.
    const auto lines = run({"/X", "2", "/X", "8", "/FTP_USER", "u", "/SECRETS_FD", "0", "/LOCALEID", "1033", "host"},
                           input);
    // Tab 0 first, tab 4 last.
    const auto tab = section(lines, "run", "tab");
    ASSERT_EQ(tab.size(), 1u);
    EXPECT_EQ(tab[0].substr(0, 2), "4\t");
    EXPECT_EQ(section(lines, "run", "code"), std::vector<std::string>{"7391\t1\thidden"});
    EXPECT_EQ(section(lines, "run", "ftp"), std::vector<std::string>{"u\tpw 1"});
    EXPECT_EQ(kind(lines, "test"), (std::vector<std::string>{"ping", "cnc", "ftp"}));
    EXPECT_TRUE(kind(lines, "prompt").empty());

    // The same two secrets without /X 8: the password is on the pipe, but the FTP boxes stay empty
    // and tab 0 is selected.
    const auto cncOnly = run({"/X", "2", "/SECRETS_FD", "0", "/LOCALEID", "1033", "host"}, input);
    EXPECT_EQ(section(cncOnly, "run", "tab")[0].substr(0, 2), "0\t");
    EXPECT_EQ(section(cncOnly, "run", "ftp"), std::vector<std::string>{"\t"});
}

TEST_F(ProbeStartTest, UndecodableSecretsLeaveTheBoxesEmptyAndTheRunStarts) {
    installMessages({1033});
    // 64 runs no further test here, but the code line ends in "clear"; with 10 alone, in
    // SecretsFdThatIsNoPipeIsLeftAlone, it ends in "hidden".
    const auto lines = run({"/X", "10", "/X", "64", "/SECRETS_FD", "0", "/LOCALEID", "1033", "host"},
                           "ACCESS_CODE=not!valid\nFTP_PASSWD=zz\n");
    EXPECT_EQ(section(lines, "run", "code"), std::vector<std::string>{"\t0\tclear"});
    EXPECT_EQ(section(lines, "run", "ftp"), std::vector<std::string>{"\t"});
    EXPECT_EQ(kind(lines, "prompt"), (std::vector<std::string>{"0\tEthprobe\t" + messageText(1033, 153),
                                                               "0\tEthprobe\t" + messageText(1033, 154)}));
    EXPECT_EQ(kind(lines, "test"), (std::vector<std::string>{"ping", "cnc", "ftp"}));
}

// /SECRETS_FD naming what is no pipe handed over: the program leaves it alone, runs without
// secrets, says so in one line, and still ends in order on SIGTERM.
TEST_F(ProbeStartTest, SecretsFdThatIsNoPipeIsLeftAlone) {
    installMessages({1033});
    const std::string code = encode("4321"), password = encode("pw-9");
    const std::string data = "ACCESS_CODE=" + code + "\n";
    const std::string file = work() + "/secrets.txt";
    qel::test::writeFile(file, data);
    // The lowest numbers not open here are, in the program, its own first descriptors: the
    // event loop's and its signal pipe's ends.
    int lowestClosed = 3;
    while (::fcntl(lowestClosed, F_GETFD) >= 0) ++lowestClosed;

    // How to tell that the program read nothing: a file's offset is shared with the child, so a
    // read there would move it here too; a socket must still hold its bytes; a closed number has
    // nothing to check.
    enum class Unread { Nothing, Offset, Data };
    struct Case {
        const char* name;
        int fd;
        Unread unread;
    };
    int sv[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(::write(sv[0], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    const int fileFd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fileFd, 0);
    std::vector<Case> cases = {
        {"socket", sv[1], Unread::Data},
        {"regular file", fileFd, Unread::Offset},
        {"closed descriptor", 900, Unread::Nothing},
    };
    // The socket pair and the file were opened after the count, so they can hold some of these
    // numbers here: from 3 with nothing open above it, the pair takes 3 and 4 and the file 5.
    // Being close-on-exec again by then, they are closed in the program all the same.
    for (int fd = lowestClosed; fd < lowestClosed + 4; ++fd)
        cases.push_back({"closed descriptor", fd, Unread::Nothing});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.fd));
        // Handed down to the program as it is.
        if (c.unread != Unread::Nothing) ::fcntl(c.fd, F_SETFD, 0);
        const std::string recordFile = work() + "/record.txt", output = work() + "/output.txt";
        ::unlink(recordFile.c_str());
        ::unlink(output.c_str());
        // Not run(), which gives the program a pipe and waits for it to close itself: here it
        // stays open until SIGTERM. The encoded password and code are on the command line as well,
        // yet the boxes are expected to stay empty.
        const pid_t pid = qel::test::spawn(
            {qel::test::binaryFolder() + "/ethprobe_testbuild", "/X", "10", "/FTP_USER", "u",
             "/FTP_PASSWD", password, "/SECRETS_FD", std::to_string(c.fd), "/LOCALEID", "1033",
             "host;" + code},
            {{"QEL_TEST_RECORD", recordFile}, {"QEL_TEST_SCRIPTED", "1"}, {"QEL_TEST_NO_ICMP", "1"}},
            {output, false});
        // Put back at once, or the later cases would inherit the descriptor, and a number listed
        // as closed would be open.
        if (c.unread != Unread::Nothing) ::fcntl(c.fd, F_SETFD, FD_CLOEXEC);
        const auto loaded = [&] {
            return qel::test::fileExists(recordFile) &&
                   qel::test::readFile(recordFile).find("state\tloaded\n") != std::string::npos;
        };
        // At most 500 waits of 20 ms, about 10 seconds, and less when the window loads sooner.
        for (int i = 0; i < 500 && !loaded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(loaded());
        ::kill(pid, SIGTERM);
        if (const int end = qel::test::waitExitWithin(pid, 10000); end != 0) {
            ADD_FAILURE() << "no orderly end on SIGTERM: " << end;
            continue;
        }

        std::vector<std::string> lines;
        std::istringstream in(qel::test::readFile(recordFile));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // No secrets: empty boxes, no box about one that cannot be decoded, and the run.
        EXPECT_EQ(section(lines, "run", "code"), std::vector<std::string>{"\t0\thidden"});
        EXPECT_EQ(section(lines, "run", "ftp"), std::vector<std::string>{"u\t"});
        EXPECT_TRUE(kind(lines, "prompt").empty());
        EXPECT_EQ(kind(lines, "test"), (std::vector<std::string>{"ping", "cnc", "ftp"}));
        // One line says so, with no secret in it.
        std::vector<std::string> said;
        std::istringstream out(qel::test::readFile(output));
        for (std::string l; std::getline(out, l);)
            if (l.find("SECRETS_FD") != std::string::npos) said.push_back(l);
        EXPECT_EQ(said.size(), 1u);
        if (!said.empty()) {
            EXPECT_NE(said[0].find("/SECRETS_FD " + std::to_string(c.fd) + " is not a pipe"),
                      std::string::npos);
        }
        // The search covers the whole output, not just the line found above, for the encoded and
        // the plain form of both secrets.
        for (const std::string& secret : {code, password, std::string("4321"), std::string("pw-9")})
            EXPECT_EQ(qel::test::readFile(output).find(secret), std::string::npos) << secret;
        // Nothing was taken from what it named.
        if (c.unread == Unread::Offset) {
            EXPECT_EQ(::lseek(c.fd, 0, SEEK_CUR), 0);
        }
        if (c.unread == Unread::Data) {
            // Has to be larger than the data, as one call must return all of it. MSG_DONTWAIT
            // makes an emptied socket fail with -1 instead of blocking the test.
            char buf[128];
            EXPECT_EQ(::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT), static_cast<ssize_t>(data.size()));
        }
    }
    ::close(sv[0]);
    ::close(sv[1]);
    ::close(fileFd);
}

TEST_F(ProbeStartTest, StartLinesWithoutAnEchoSocket) {
    installMessages({1033});
    const auto lines = run({"/LOCALEID", "1033"}, "", {{"QEL_TEST_NO_ICMP", "1"}});
    const auto list = section(lines, "loaded", "line");
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0], "szDescription:POSIX sockets");
    EXPECT_EQ(list[1], "szSystemStatus:Running");
    EXPECT_EQ(list[2].rfind("iMaxSockets:", 0), 0u);
    // 12 is the length of "iMaxSockets:". The number depends on the system, so only its range is
    // checked.
    const int maxSockets = std::stoi(list[2].substr(12));
    EXPECT_GT(maxSockets, 0);
    EXPECT_LE(maxSockets, 32767);
    // The largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
    EXPECT_EQ(list[3], "iMaxUdpDg:65507");
    EXPECT_EQ(list[4], "lpVendorInfo:0");
    EXPECT_EQ(list[5], "-----");
    EXPECT_EQ(list[6], "ICMPCreateFile Error");
    EXPECT_EQ(list[7], "-----");
    // No target: no test ran.
    EXPECT_TRUE(kind(lines, "test").empty());
    // One state line, the loaded one read above: without a target the "run" state is not recorded.
    EXPECT_TRUE(kind(lines, "state").size() == 1);
}

TEST_F(ProbeStartTest, LibraryCheckHidesTabs) {
    installMessages({1033});
    // Tabs 2 and 3 are always hidden; Rigware's absence takes nothing else with it.
    auto lines = run({"/LOCALEID", "1033", "/X", "1"});
    // The second column has a digit for each tab, 1 for shown: 11001 leaves out tabs 2 and 3.
    EXPECT_EQ(section(lines, "loaded", "tab"), std::vector<std::string>{"0\t11001\tall\t-\ttop"});
    qel::test::makeDirs(work() + "/nolib");
    lines = run({"/LOCALEID", "1033"}, "", {{"QEL_TEST_NOXLIB_DIR", work() + "/nolib"}});
    // With an empty library folder tab 1 goes as well, and the remaining columns turn to "-".
    EXPECT_EQ(section(lines, "loaded", "tab"), std::vector<std::string>{"0\t10001\t-\t-\t-"});
}

TEST_F(ProbeStartTest, CaptionsFromTheMessageFiles) {
    installMessages({1033, 1041});
    // The three runs build on each other, as one more file is deleted before each later one: first
    // the Japanese texts, then the English ones without a box, then bare message numbers in
    // brackets.
    auto lines = run({"/LOCALEID", "1041"});
    EXPECT_EQ(section(lines, "loaded", "caption"),
              std::vector<std::string>{messageText(1041, 0) + "\t&Ping\t" + messageText(1041, 6)});

    ::unlink((dataFolder() + "/Language/Ethprobe.exe_1041.ini").c_str());
    lines = run({"/LOCALEID", "1041"});
    EXPECT_EQ(section(lines, "loaded", "caption"), std::vector<std::string>{"Ethernet diagnosis\t&Ping\tFTP(&5)"});
    EXPECT_TRUE(kind(lines, "prompt").empty());

    ::unlink((dataFolder() + "/Language/Ethprobe.exe_1033.ini").c_str());
    lines = run({"/LOCALEID", "1041"});
    EXPECT_EQ(section(lines, "loaded", "caption"), std::vector<std::string>{"(0)\t(12)\t(6)"});
    const auto prompts = kind(lines, "prompt");
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts[0].find("0\tEthprobe\tLoading language data is failed"), 0u) << prompts[0];
}

}  // namespace
}  // namespace qel::ethdiag::test
