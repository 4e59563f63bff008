// QelMain's start: process start to the window shown and unlocked (the test build, closed as
// soon as it is up), against a bare Qt program that shows an empty main window and quits.
// Prints the medians of 10 alternating runs in milliseconds and their ratio.
//   bench_window_start            the measurement (needs qelmain_testbuild beside it)
//   bench_window_start --bare     the bare program itself
#include "benchsupport/jobset.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 1.5;

int bare(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.resize(800, 600);
    w.show();
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    return QApplication::exec();
}

// Milliseconds from the start of argv until it ended; -1 when it failed.
double timed(const std::vector<std::string>& argv) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bare(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string bin = qel::bench::executableFolder();
    const std::string root = qel::bench::privateFolder("bench_start");
    if (root.empty()) return 1;
    // A fresh installation: the configuration, the message files and the log folder.
    qel::bench::installQelMain(root, {bin + "/Language", QEL_MAIN_LANG_DIR});
    // The program refuses to run under another name than its own.
    fs::create_directories(root + "/bin");
    const std::string program = root + "/bin/QelMain";
    fs::copy_file(bin + "/qelmain_testbuild", program);
    ::setenv("QEL_TEST_CLOSE", "shown", 1);
    ::setenv("QEL_TEST_INSTANCE_SCOPE", ("bench" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("LD_LIBRARY_PATH", bin.c_str(), 1);

    std::vector<double> ours, base;
    for (int run = 0; run < 10; ++run) {
        const double a = timed({program});
        const double b = timed({bin + "/bench_window_start", "--bare"});
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a start failed\n");
            fs::remove_all(root);
            return 1;
        }
        ours.push_back(a);
        base.push_back(b);
    }
    const double a = qel::bench::median(ours), b = qel::bench::median(base);
    const double ratio = b > 0 ? a / b : 0.0;
    std::printf(
        "QelMain start to the window shown: %.1f ms (bare Qt main window: %.1f ms), ratio %.2f\n", a, b,
        ratio);
    std::printf("goal: QelMain's start <= %.1fx the bare window's: ratio %.2f  %s\n", kGoal, ratio,
                ratio <= kGoal ? "met" : "NOT MET");
    fs::remove_all(root);
    return 0;
}
