#pragma once
// The simulated CNC's control port: faults, sessions, journal and storage from a script.
// It listens on 127.0.0.1 only, whatever address the CNC itself serves.
//
// One command per line; every command gets one line "OK ..." or "ERR <reason>", except
// the list commands, whose "OK <n>" is followed by n lines.
//
//   set <kind> [scope=global|op:<call or number>|path:<n>|session:<id>|folder:<folder>]
//              [trigger=always|next:<n>|every:<n>|after:<bytes>|for:<ms>]
//              [value=<n>] [value2=<n>]                          -> OK id=<fault id>
//   clear <id>|all                                               -> OK
//   list                                                         -> OK <n> + faults
//   sessions                                                     -> OK <n> + sessions
//   journal [<n>]                                                -> OK <n> + the last n
//                                                                   requests (20 by default)
//   storage                                                      -> OK <n> + drives
//   reset      sessions closed, faults and journal cleared, the machine as it started
//   down       sessions closed and connections refused, the port kept (as Sim::down)
//   up         connections taken again on that port
//   stop       the program ends after the reply
//
// Fault kinds: refuse close_after_accept stall latency drain busy partial drop
// session_limit series corrupt stop_download truncate_upload alarm emergency card_not_ready
// mode pmc_error (value: latency ms, drain bytes/s, partial bytes, PMC err_no; value2: PMC
// err_dtno).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cncsim/sim.h"

namespace cncsim {

// Names of fault kinds as the control port writes them.
std::string faultKindName(FaultKind kind);
std::optional<FaultKind> parseFaultKind(const std::string& name);

class ControlServer {
public:
    struct Hooks {
        std::function<void()> reset;  // "reset" (after sessions, faults and journal are cleared)
        std::function<void()> stop;   // "stop" (after the reply has been sent)
    };

    ControlServer(Sim& sim, Hooks hooks = {});
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free port. Returns the bound port; throws
    // std::runtime_error on failure.
    uint16_t start(uint16_t port = 0);
    void stop();

    // Runs one command line; the reply with its line ends.
    std::string execute(const std::string& line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cncsim
