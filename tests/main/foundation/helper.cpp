// Helper started by the foundation tests as another process.
//   sleep SECONDS                 stays alive for a while (killed by the test)
//   exit CODE                     ends at once with CODE
//   findsame NAME OUTFILE         writes "<rc> <pid>" of FindSameNameProcess(NAME), the
//                                 search kept below QEL_TEST_PROCESS_ROOT when it is set
//   args OUTFILE ARG...           writes each ARG on a line, then "fds:" and the open
//                                 descriptors above 2
//   hold NAME MARKER [silent]     claims the instance name of NAME (in the scope of
//                                 QEL_TEST_INSTANCE_SCOPE, the lock's folder looked for
//                                 below QEL_TEST_MACHINE_ROOT when it is set), appends "ready"
//                                 ("ready nolock" without the lock) and one "activate" per
//                                 request to MARKER (silent: takes none); "busy" when it runs
//   readonly FOLDER PROGRAM ARG...  runs PROGRAM with FOLDER read-only in a mount namespace
//                                 of its own (needs the right to make one); 5 when it cannot
//   stop MARKER                   installs the stop-signal handlers, appends "ready", then
//                                 "stop <signal>" per request taken from their pipe
#include "foundation/instanceguard.h"
#include "foundation/processlist.h"
#include "foundation/stopsignals.h"
#include "platform/userfolders.h"

#include <cstdlib>

#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using namespace qel::foundation;

namespace {

void append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::app);
    out << text << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "sleep" && argc >= 3) {
        ::sleep(static_cast<unsigned>(std::stoi(argv[2])));
        return 0;
    }
    if (mode == "exit" && argc >= 3) return std::stoi(argv[2]);
    if (mode == "findsame" && argc >= 4) {
        const char* root = std::getenv("QEL_TEST_PROCESS_ROOT");
        ProcessList list(root ? root : "");
        int32_t pid = 0;
        int32_t rc = list.FindSameNameProcess(argv[2], pid);
        append(argv[3], std::to_string(rc) + " " + std::to_string(pid) + "\n");
        return 0;
    }
    if (mode == "args" && argc >= 3) {
        std::string text;
        for (int i = 3; i < argc; ++i) text += std::string(argv[i]) + "\n";
        text += "fds:";
        if (DIR* d = ::opendir("/proc/self/fd")) {
            int own = ::dirfd(d);
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.') continue;
                int fd = std::stoi(e->d_name);
                if (fd > 2 && fd != own) text += " " + std::to_string(fd);
            }
            ::closedir(d);
        }
        append(argv[2], text + "\n");
        return 1;
    }
    if (mode == "hold" && argc >= 4) {
        const char* scope = std::getenv("QEL_TEST_INSTANCE_SCOPE");
        const char* machine = std::getenv("QEL_TEST_MACHINE_ROOT");
        InstanceGuard guard(scope ? scope : "", qel::userfolders::rootsBelow(machine ? machine : ""));
        const InstanceClaim claim = guard.claim(argv[2]);
        if (claim != InstanceClaim::Taken) {
            append(argv[3], claim == InstanceClaim::Running ? "busy\n" : "failed\n");
            return 3;
        }
        std::string marker = argv[3];
        append(marker, guard.lockHeld() ? "ready\n" : "ready nolock\n");
        if (argc >= 5 && std::string(argv[4]) == "silent") {
            ::sleep(60);
            return 0;
        }
        for (int i = 0; i < 600; ++i) {  // at most a minute
            pollfd p{guard.listenFd(), POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) guard.serviceConnections([&] { append(marker, "activate\n"); });
        }
        return 0;
    }
    if (mode == "readonly" && argc >= 4) {
        const char* folder = argv[2];
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return 5;
        ::execv(argv[3], argv + 3);
        return 5;
    }
    if (mode == "stop" && argc >= 3) {
        std::string marker = argv[2];
        if (StopSignals::install() < 0) return 4;
        append(marker, "ready\n");
        for (int i = 0; i < 300; ++i) {  // at most half a minute
            pollfd p{StopSignals::readFd(), POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
                if (int sig = StopSignals::take()) append(marker, "stop " + StopSignals::name(sig) + "\n");
        }
        return 0;
    }
    return 2;
}
