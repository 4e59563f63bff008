// The cncsim program: ready line, loopback default, clean exit on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>

#include "noxlib32.h"
#include "readsetup.h"
#include "testsupport/testenv.h"

namespace {

// Runs the cncsim executable as a child process and judges it from outside, by its standard
// output, its exit status, CNC library calls and commands on the control port. startSim puts the
// child's output on a pipe, and the ready lines read from there give the ports that the clients
// connect to. A test therefore has to read those lines before it can connect.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child startSim(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output goes into the pipe. Both original descriptors are closed in the
    // child, so descriptor 1 is its one write end and end of file follows its exit.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::string exe = qel::test::binaryFolder() + "/cncsim";
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must not change before the spawn. The list has
    // to end with a null pointer.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    EXPECT_EQ(::posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // The parent's write end is closed by now; left open, it would make a read after the child's
    // exit block instead of returning 0. The caller closes this read end.
    c.out = fds[0];
    return c;
}

// The first line of the child's standard output (waits up to 10 s).
std::string readLine(int fd) {
    std::string line;
    char ch;
    // Reading byte by byte leaves what follows the newline to the next call, which readReady needs
    // for its second line. The 10 s start anew for each byte; a time-out, end of file or 200
    // characters end the line with what has come so far.
    while (line.size() < 200) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        if (::read(fd, &ch, 1) != 1 || ch == '\n') break;
        line += ch;
    }
    return line;
}

class CncsimProgram : public qel::test::QelEnvTest {};

}  // namespace

TEST_F(CncsimProgram, ReadyLineServesAndStopsOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // Port 0 lets the system pick a free port; the ready line tells which.
        Child c = startSim({"--port", "0"});
        std::string line = readLine(c.out);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(cncsim listening on 127\.0\.0\.1:(\d+))"))) << line;
        int port = std::stoi(m[1]);
        ASSERT_GT(port, 0);

        uint16_t h = 0;
        ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", static_cast<uint16_t>(port), 5, &h), 0);
        nox::SysInfo si{};
        EXPECT_EQ(cnc_sysinfo(h, &si), 0);
        EXPECT_EQ(std::string(si.cnc_type, 2), "8 ");
        EXPECT_EQ(cnc_freelibhndl(h), 0);

        ::kill(c.pid, sig);
        EXPECT_EQ(qel::test::waitExit(c.pid), 0);
        // Exactly one line was printed.
        char rest[64];
        // This does not block: the child has exited and no write end is left open, so an empty
        // pipe reads as 0.
        EXPECT_EQ(::read(c.out, rest, sizeof rest), 0);
        ::close(c.out);
    }
}

TEST_F(CncsimProgram, BadArgumentsExitNonZero) {
    // A port above 65535, an unknown option and an option without its value count as wrong usage,
    // status 2.
    for (auto args : std::vector<std::vector<std::string>>{{"--port", "70000"}, {"--bogus"}, {"--port"}}) {
        Child c = startSim(args);
        EXPECT_EQ(qel::test::waitExit(c.pid), 2);
        ::close(c.out);
    }
}

namespace {

// A line client of the control port.
std::string controlCommand(uint16_t port, const std::string& cmd) {
    const int fd = qel::test::connectLoopback(port);
    if (fd < 0) return "no connection";
    std::string line = cmd + "\n";
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply = readLine(fd);
    ::close(fd);
    return reply;
}

// A port still 0 means that its line was missing or did not match, so callers check both before
// use.
struct Ready {
    uint16_t control = 0;
    uint16_t port = 0;
};

// Reads the two ready lines of a simulator started with a control port.
Ready readReady(int out) {
    Ready r;
    std::smatch m;
    std::string first = readLine(out);
    if (std::regex_match(first, m, std::regex(R"(cncsim control on 127\.0\.0\.1:(\d+))")))
        r.control = static_cast<uint16_t>(std::stoi(m[1]));
    std::string second = readLine(out);
    // The last part of the address is left open because ControlPortStaysOnLoopback binds the CNC
    // to 127.0.0.2.
    if (std::regex_match(second, m, std::regex(R"(cncsim listening on 127\.0\.0\.\d+:(\d+))")))
        r.port = static_cast<uint16_t>(std::stoi(m[1]));
    return r;
}

}  // namespace

TEST_F(CncsimProgram, PresetsAndConfigFilesReadAsTheirMachines) {
    const std::string file = work() + "/three.ini";
    // Both settings are needed: readCncSetup takes the number of paths from parameter 9901 and
    // then selects each with cnc_setpath, so the machine must have that many.
    qel::test::writeFile(file, "[machine]\npreset = KR64e\npaths = 3\n[parameters]\n9901 = 3\n");
    struct Case {
        std::vector<std::string> args;
        const char* type;
        int paths, digits;
    } cases[] = {
        {{"--preset", "KR64e"}, "64", 2, 8},
        {{"--preset", "KR8eV"}, "8eV", 1, 4},
        {{"--preset", "KR41e"}, "41", 1, 8},
        {{"--config", file}, "64", 3, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", "0", "--control-port", "0"});
        Child child = startSim(args);
        Ready r = readReady(child.out);
        ASSERT_NE(r.control, 0);
        ASSERT_NE(r.port, 0);
        auto s = simtest::readCncSetup(r.port);
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.paths, c.paths);
        EXPECT_EQ(s.digits, c.digits);
        EXPECT_EQ(controlCommand(r.control, "stop"), "OK");
        EXPECT_EQ(qel::test::waitExit(child.pid), 0);
        ::close(child.out);
    }
}

TEST_F(CncsimProgram, ControlPortStaysOnLoopback) {
    // The CNC on another loopback address; the control port on 127.0.0.1 all the same.
    Child child = startSim({"--preset", "plain", "--port", "0", "--bind", "127.0.0.2", "--control-port", "0"});
    Ready r = readReady(child.out);
    ASSERT_NE(r.control, 0);
    ASSERT_NE(r.port, 0);
    uint16_t h = 0;
    ASSERT_EQ(cnc_allclibhndl3("127.0.0.2", r.port, 5, &h), 0);
    EXPECT_EQ(controlCommand(r.control, "set alarm"), "OK id=1");
    EXPECT_EQ(cnc_setpath(h, 1), 15);
    EXPECT_EQ(controlCommand(r.control, "clear all"), "OK");
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    EXPECT_EQ(controlCommand(r.control, "sessions"), "OK 1");
    cnc_freelibhndl(h);
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(qel::test::waitExit(child.pid), 0);
    ::close(child.out);
}

TEST_F(CncsimProgram, BadMachinesExitWithAReason) {
    const std::string bad = work() + "/bad.ini";
    qel::test::writeFile(bad, "[machine]\npaths = 99\n");
    // Status 1 stands for a machine that cannot be set up, 2 for wrong usage. The same bad.ini
    // gives 1 alone and 2 next to --preset, since the two options exclude each other.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--config", bad, "--port", "0"}, 1},
        {{"--config", work() + "/none.ini", "--port", "0"}, 1},
        {{"--preset", "NOSUCH", "--port", "0"}, 1},
        {{"--preset", "../plain", "--port", "0"}, 1},
        {{"--preset", "KR64e", "--config", bad}, 2},
        {{"--control-port", "70000"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        Child child = startSim(c.args);
        EXPECT_EQ(qel::test::waitExit(child.pid), c.status);
        char buf[8];
        EXPECT_EQ(::read(child.out, buf, sizeof buf), 0);  // no ready line
        ::close(child.out);
    }
}
