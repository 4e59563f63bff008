#pragma once
// Settles what earlier puts left on a server, as the journal recorded it: each record by a
// SettlePlan, run against the server and the journal through their ports. A record that cannot be
// used (damaged, one that does not read whole, naming what is not the suite's own, or a copy outside
// this server's folder of the journal) is set aside with the copies it names, and the user is told
// once, with what can be read of it; none is dropped unread. What the user is told comes back as
// notes, for one box.
#include "trees/putplan.h"
#include "trees/serverport.h"
#include "trees/settleplan.h"

#include <string>
#include <vector>

namespace qel::trees {

class SettleDriver {
public:
    // What the user is told of one record.
    struct Note {
        bool unusable = false;  // a record that cannot be used, set aside (record, keptCopies, why)
        bool damaged = false;   // of those, one that does not read whole
        Leftover seen;          // what can be read of it (readLeniently), "" where nothing
        SettlePlan::Told told;  // else: what the name holds and where the older program lies
        std::string target;     // the program's name on the server
        std::string aside;      // the set-aside name on the server
        std::string copy;       // the older program's copy on the PC (kept: its kept name)
        std::string record;     // the set-aside record; where it could not be set aside, where it stays
        bool setAside = false;
        std::vector<std::string> keptCopies;
        std::string why;
    };

    // ways: the server's; where nothing is known of it, what a probe's record of an earlier form
    // tells.
    SettleDriver(ServerPort& server, JournalPort& journal, ServerWays& ways);

    // Settles every record while the server goes on; false when some were left for the next start
    // because the time or the server ran out.
    bool run();
    const std::vector<Note>& notes() const { return notes_; }

private:
    enum class Fate { Done, Stays, Unusable };
    Fate settle(const Leftover& left);
    SettlePlan::Result act(SettlePlan::Action action, const SettlePlan& plan, const Leftover& left,
                           const Expected& expected, const std::string& older, Note& note);

    ServerPort& server_;
    JournalPort& journal_;
    ServerWays& ways_;
    std::vector<Note> notes_;
};

}  // namespace qel::trees
