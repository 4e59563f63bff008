// cncsim: the simulated CNC as a program. Prints its ready lines, serves until SIGINT,
// SIGTERM or the control port's "stop", then exits 0.
//
//   cncsim [--config FILE | --preset NAME] [--port N] [--bind ADDR] [--control-port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "cncsim/control.h"
#include "cncsim/setup.h"
#include "cncsim/sim.h"

namespace {

// Turns the command line into a machine setup, starts the simulator and, if asked for, its control
// server, then waits for a signal to stop both. Signals are blocked before any thread starts, so
// that SIGINT and SIGTERM are left for the main thread. A bad command line exits with 2, a failed
// load or start with 1.
void usage() {
    std::fprintf(stderr,
                 "usage: cncsim [--config FILE | --preset NAME] [--port N] [--bind ADDR] [--control-port N]\n");
}

// The whole text must be a number from 0 to 65535: "80x" fails because parsing stops at the x, and
// empty text because nothing was parsed. On failure the port is left unchanged.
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
    std::string configFile, preset;
    bool control = false;
    uint16_t controlPort = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--port" && more) {
            if (!parsePort(argv[++i], port)) return usage(), 2;
        } else if (a == "--bind" && more) {
            bind = argv[++i];
        } else if (a == "--config" && more && configFile.empty() && preset.empty()) {
            // Reached only while both names are empty, so a second --config, or one beside
            // --preset, ends in the usage text.
            configFile = argv[++i];
        } else if (a == "--preset" && more && configFile.empty() && preset.empty()) {
            preset = argv[++i];
        } else if (a == "--control-port" && more) {
            if (!parsePort(argv[++i], controlPort)) return usage(), 2;
            control = true;
        } else {
            usage();
            return 2;
        }
    }

    cncsim::MachineSetup setup;
    try {
        if (!configFile.empty()) setup = cncsim::loadMachineFile(configFile, cncsim::defaultPresetFolder());
        else if (!preset.empty()) setup = cncsim::loadPreset(preset, cncsim::defaultPresetFolder());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cncsim: %s\n", e.what());
        return 1;
    }
    for (const auto& w : setup.warnings) std::fprintf(stderr, "cncsim: %s\n", w.c_str());

    // Every thread inherits the blocked set; the main thread takes the signals with sigwait.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a connection its peer has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    cncsim::Sim sim;
    cncsim::applySetup(sim, setup);
    std::unique_ptr<cncsim::ControlServer> controlServer;
    uint16_t bound = 0;
    try {
        if (control) {
            cncsim::ControlServer::Hooks hooks;
            // The hook keeps references to sim and setup, both declared before the control server
            // and so destroyed after it.
            hooks.reset = [&sim, &setup] {
                sim.resetStorage();
                cncsim::applySetup(sim, setup);
            };
            // Sent to the process itself, the signal wakes the sigwait below, so a stop from the
            // control port takes the same way out as one from outside.
            hooks.stop = [] { ::kill(::getpid(), SIGTERM); };
            controlServer = std::make_unique<cncsim::ControlServer>(sim, hooks);
            controlPort = controlServer->start(controlPort);
        }
        // Returns the port really bound, which differs from the one asked for when that was 0.
        bound = sim.start(bind, port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (control) std::printf("cncsim control on 127.0.0.1:%u\n", static_cast<unsigned>(controlPort));
    // An IPv6 address is bracketed to set it apart from the port: "::1" is shown as "[::1]:8193".
    std::string shown = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    std::printf("cncsim listening on %s:%u\n", shown.c_str(), static_cast<unsigned>(bound));
    // Output to a pipe is buffered, so without this a program waiting for the ready lines would
    // not see them.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&set, &sig);
    if (controlServer) controlServer->stop();
    sim.stop();
    return 0;
}
