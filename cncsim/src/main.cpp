// cncsim: the simulated CNC as a program. Prints one ready line, serves until SIGINT or
// SIGTERM, then exits 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string>

#include "cncsim/sim.h"

namespace {

void usage() { std::fprintf(stderr, "usage: cncsim [--port N] [--bind ADDR]\n"); }

bool parsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || end == text || v < 0 || v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = 8193;
    std::string bind = "127.0.0.1";  // loopback unless asked otherwise
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            if (!parsePort(argv[++i], port)) {
                usage();
                return 2;
            }
        } else if (a == "--bind" && i + 1 < argc) {
            bind = argv[++i];
        } else {
            usage();
            return 2;
        }
    }

    // Every thread inherits the blocked set; the main thread takes the signals with sigwait.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    cncsim::Sim sim;
    uint16_t bound = 0;
    try {
        bound = sim.start(bind, port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::string shown = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    std::printf("cncsim listening on %s:%u\n", shown.c_str(), static_cast<unsigned>(bound));
    std::fflush(stdout);

    int sig = 0;
    sigwait(&set, &sig);
    sim.stop();
    return 0;
}
