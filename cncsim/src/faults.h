#pragma once
// Injected faults: each has a kind, a scope (global, opcode, path, session, listed folder) and a trigger
// (always, next n, every n-th, after n bytes, for t ms by the simulator's clock). One pass
// per request (or new connection) decides which fire; counters advance only on the events
// a fault applies to.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cncsim/sim.h"

namespace cncsim {

struct FaultEvent {
    uint16_t opcode = 0;  // 0 for a new connection
    int path = 0;
    uint64_t session = 0;
    uint64_t bytes = 0;   // payload bytes of this request
    std::string folder;   // the folder a listing call names; empty for other calls
};

struct FaultEffects {
    bool refuse = false;     // a new connection is reset at once
    bool stall = false;
    int64_t latencyMs = 0;
    bool drop = false;
    bool corrupt = false;
    int64_t drainRate = -1;  // bytes/s; -1 drains at once
    bool busy = false;
    int64_t partial = -1;    // -1: no limit
    bool stopDownload = false;
    bool truncateUpload = false;
    bool sessionLimit = false;
    bool seriesRefused = false;
    int16_t alarm = 0;       // 15 or 16
    bool closeAfterAccept = false;
    bool cardNotReady = false;
    bool mode = false;
    bool pmcError = false;
    int16_t pmcErrNo = 0;
    int16_t pmcErrDtNo = 0;
};

// Whether a fault kind concerns a request with this opcode (0: a new connection).
bool faultApplies(FaultKind kind, uint16_t opcode);

class FaultSet {
public:
    using Clock = std::chrono::steady_clock;

    explicit FaultSet(SimClock clock = {}) : clock_(std::move(clock)) {}
    void setClock(SimClock clock) { clock_ = std::move(clock); }
    Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }

    FaultId add(const Fault& f);
    void remove(FaultId id);
    void clear();
    std::vector<std::pair<FaultId, Fault>> list() const;

    FaultEffects evaluate(const FaultEvent& ev);
    // True while a RefuseConnect fault with the trigger always or forMs is in force (the
    // listener stays closed). The counted triggers decide per connection, in evaluate.
    bool refusingConnections();

private:
    struct Entry {
        FaultId id = 0;
        Fault fault;
        uint64_t matches = 0;
        uint64_t bytes = 0;
        Clock::time_point until{};
        bool expired = false;
    };
    static bool scopeMatches(const FaultScope& s, const FaultEvent& ev);
    bool fires(Entry& e, const FaultEvent& ev);
    void purge();

    std::vector<Entry> entries_;
    FaultId next_ = 1;
    SimClock clock_;
};

}  // namespace cncsim
