// The cncsim program: ready line, loopback default, clean exit on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "noxlib32.h"
#include "testsupport/testenv.h"

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child startSim(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::string exe = qel::test::binaryFolder() + "/cncsim";
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    EXPECT_EQ(::posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

// The first line of the child's standard output (waits up to 10 s).
std::string readLine(int fd) {
    std::string line;
    char ch;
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
        EXPECT_EQ(::read(c.out, rest, sizeof rest), 0);
        ::close(c.out);
    }
}

TEST_F(CncsimProgram, BadArgumentsExitNonZero) {
    for (auto args : std::vector<std::vector<std::string>>{{"--port", "70000"}, {"--bogus"}, {"--port"}}) {
        Child c = startSim(args);
        EXPECT_EQ(qel::test::waitExit(c.pid), 2);
        ::close(c.out);
    }
}
