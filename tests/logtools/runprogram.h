/*
 * Runs a child process with its standard output and error sent to two temporary files, waits for
 * it to end, then reads both files back and deletes them. Since the output goes to files, a child
 * that writes a lot can't stall on a full pipe while the caller waits.
 */
#pragma once
// Runs a program (found on PATH when the name has no '/') with an argument vector and
// collects its exit status and output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/testenv.h"

extern char** environ;

namespace noxlogtest {

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

inline Finished runProgram(const std::vector<std::string>& argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string outPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/run-out-XXXXXX";
    std::string errPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/run-err-XXXXXX";
    const int outFd = ::mkstemp(outPath.data());
    const int errFd = ::mkstemp(errPath.data());
    Finished f;
    if (outFd < 0 || errFd < 0) {
        // The caller gets status -1 with empty texts, and the test is already marked as failed.
        ADD_FAILURE() << "no temporary files";
        return f;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    // It returns the error number itself, and pid is meaningful only when that is 0. An empty argv
    // throws at at(0).
    const int rc = ::posix_spawnp(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    if (rc == 0) {
        f.status = qel::test::waitExit(pid);
    } else {
        ADD_FAILURE() << "cannot start " << argv[0];
    }
    f.out = qel::test::readFile(outPath);
    f.err = qel::test::readFile(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return f;
}

}  // namespace noxlogtest
