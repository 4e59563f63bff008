/*
 * Starts child programs for the tests, watches them through the files they write, and prepares or
 * reads files on disk. Startup is detected by polling: a child's output file is reread until an
 * expected text appears or time runs out. A started simulator stays running and belongs to the
 * caller, who must end and reap it. The one state kept between calls is the counter behind the
 * unique names.
 */
#include "support.h"

#include "testsupport/testenv.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qel::foundation::test {

std::vector<std::string> logTexts(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(qel::test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        // The search for the blank starts one past the match, since the match itself begins with a
        // blank. "10:00 Code=5 Started" matches at 5, finds the next blank at 12 and yields
        // "Started"; a line lacking either part is kept whole.
        std::size_t code = line.find(" Code=");
        std::size_t text = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
        out.push_back(text == std::string::npos ? line : line.substr(text + 1));
    }
    return out;
}

void installMessageFiles(const std::string& dataFolder) {
    std::filesystem::create_directories(dataFolder + "/Language");
    for (const char* name : {"QelMain.exe_1033.ini", "QelMain.exe_1041.ini"})
        std::filesystem::copy_file(std::string(QEL_FOUNDATION_LANG_DIR) + "/" + name,
                                   dataFolder + "/Language/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
}

SimProcess startSimulator(const std::string& preset, const std::string& outputFile) {
    SimProcess sim;
    // Port 0 lets the system pick a free port, so the real number has to be read from the ready
    // line.
    sim.pid = qel::test::spawn({qel::test::binaryFolder() + "/cncsim", "--preset", preset, "--port", "0"}, {},
                               {outputFile});
    const std::string ready = "cncsim listening on 127.0.0.1:";
    if (waitForText(outputFile, ready, 10000)) {
        const std::string out = qel::test::readFile(outputFile);
        sim.port = static_cast<uint16_t>(std::stoi(out.substr(out.find(ready) + ready.size())));
    } else {
        ::kill(sim.pid, SIGKILL);
        // Reaps the killed child, so no zombie is left and its pid can be dropped.
        qel::test::waitExit(sim.pid);
        sim.pid = -1;
    }
    return sim;
}

int finishWithin(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A child ended by SIGTERM (15) gives 143.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // An interrupted wait is retried; another error, such as no such child, gives -1 without a
        // kill.
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            qel::test::waitExit(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string uniqueScope() {
    static int counter = 0;
    // Process 4321 gets "test4321-1", then "test4321-2".
    return "test" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::string helperPath() { return qel::test::binaryFolder() + "/foundation_test_helper"; }

bool waitForText(const std::string& path, const std::string& needle, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With a timeout of zero the file is not read at all.
    while (std::chrono::steady_clock::now() < end) {
        if (qel::test::readFile(path).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace qel::foundation::test
