#pragma once
// The plan of one put (a download to the data server): which name the file goes to, which way it
// takes when the server refuses or cuts a step, which names may be left on the server (so the
// journal records each before it is made) and what is put back. It knows no server: its driver
// runs the step it names, feeds the step's outcome back and asks for the next, until Done.
//
// The rule it keeps, however the server refuses or cuts: the program's name holds what it held
// before or the whole new program, and where the line is lost it does so again once the next
// start of the connection has settled what is recorded. A name is changed only where what it
// holds is proved (see proof.h).
//   - The program goes under a temporary name and is renamed onto its name once complete. A
//     server that refuses the temporary's name with a leading dot gets one without the dot.
//   - A server that will not rename onto a file gets that file set aside first; it is put back
//     when the new one cannot take the name, deleted once it has. Where the server will not give
//     it back, the new program stays under its temporary name too. Once a server is known not to
//     rename onto a file, the put looks for the file before it renames.
//   - A refusal for storage (a full disk, a quota) ends the put with the server's reply, and so
//     does any step refused on a server that renames: the name is as it was.
//   - Only a server that refuses renames (or deletes) gets the program under its own name by a
//     plain STOR, and only after the older program's bytes are held on the PC (read back whole: as
//     many as the server gives for its size), or after the name is proved free (see provedFree). The older program is stored back
//     when that STOR does not complete (at once while the line holds, else at the next start);
//     what a STOR under a free name began is deleted once it is read back as a beginning of what
//     was sent.
//   - What the server refuses (names with a dot, renames, renames onto a file, deletes) is learned
//     by the rules of lessons.h, in the folder the put goes to: from an empty temporary stored,
//     renamed and deleted before the first put there, and from the put's own steps; it is kept
//     (the journal keeps it for the server), so each program is sent once and the probe is made
//     once. A lesson a step shows wrong is asked again: the next put probes.
//   - A server that refuses deletes gets no more names of the client's own than the probe it kept:
//     its programs go under their own names by the plain road above.
//   - A folder under the program's name is left as it is: nothing is set aside, read or stored.
#include "trees/lessons.h"
#include "trees/proof.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace qel::trees {

class PutPlan {
public:
    enum class Step {
        StoreProbe,      // STOR of an empty file under a new temporary name (the probe)
        RenameProbe,     // the probe onto a second new temporary name
        AskProbe,        // whether the server answers for the probe that would not rename by its
                         // name (SIZE, a RETR that takes no byte): refused outright, it hides
                         // dot names; neither, the put ends
        DeleteProbe,     // DELE of the probe, under the name it has
        StoreTemp,       // STOR of the program under a new temporary name
        RenameOnto,      // the temporary onto the program's name
        FindTarget,      // what has the program's name (its folder's listing, and SIZE of it)
        SetAside,        // the file under the program's name onto a new set-aside name
        RenameIntoFree,  // the temporary onto the name just freed
        DeleteAside,     // DELE of the file set aside
        PutBack,         // the file set aside back under the program's name
        DeleteTemp,      // DELE of the temporary
        ReadOlder,       // RETR of the program's name, whole (the size the server gives), into a copy
        StorePlain,      // STOR of the program under its own name
        RestoreOlder,    // STOR of the copy of the older program back under its name
        CheckRestore,    // RETR of the program's name: the older program back whole?
        ReadCut,         // RETR of the program's name after a plain STOR under a free name was cut
        DeletePlain,     // DELE of what the plain STOR began under a name that was free
        Done,
    };
    using Outcome = trees::Outcome;
    struct Result {
        Outcome outcome = Outcome::Ok;
        bool taken = false;        // a STOR's data had begun: something may stand under its name
        Held held = Held::Unread;  // CheckRestore, ReadCut: what the bytes read back tell
        Listed listed = Listed::Unproved;  // FindTarget: what the listing shows under the name
        int64_t sizeGiven = -1;            // FindTarget: what SIZE of the name gave (-1: no size)
        // AskProbe: Present where it answers by the name, Gone where it refuses that very name
        // outright (it hides it), else Unknown.
        Presence presence = Presence::Unknown;
        // What the step asked of the server (its command with its names) and the server's reply:
        // the proof of what it teaches.
        std::string asked;
        std::string reply;
    };
    // Names the put may leave on the server: recorded from the step that makes them (next()
    // names it) until a step shows them gone.
    enum class Left { Probe, ProbeRenamed, Temp, Aside, Plain };
    // What the program's name holds once the put is done.
    enum class Holds {
        New,        // the whole new program
        AsBefore,   // what it held before the put (put back, where it was moved); see before()
        Aside,      // nothing: the older program lies under the set-aside name, recorded
        OlderOnPc,  // a cut program: the older program's copy on the PC goes back at the next start
        CutLeft,    // a cut of the new program, removed at the next start (the name was free)
        NextStart,  // as before or the whole new program once the next start has settled
        Other,      // a file the put cannot tell for its own, left as it is
    };
    // What the name held before the put, as far as the put learned.
    enum class Before { Unknown, Program, Nothing, Folder };

    // Classifies a step's end from what the session says of it (see classifyReply).
    static Outcome classify(bool done, int replyCode, const std::string& reply, bool lineLost,
                            bool cancelled) {
        return classifyReply(done, replyCode, reply, lineLost, cancelled);
    }

    // ways: what the folder of the program's name taught, updated as the steps teach (lessons.h).
    explicit PutPlan(ServerWays& ways);

    // The step to run; a step that makes a name adds it to left() first.
    Step next();
    // The outcome of the step next() named. True when it is why the put fails (the first such
    // reply is the put's).
    bool feed(Result result);

    // Whether a new name of the step next() named, and of a STOR, starts with a dot.
    bool dotNames() const { return dot_; }
    // DeleteProbe's name: the second one once the probe was renamed.
    bool probeRenamed() const { return probeRenamed_; }
    const std::set<Left>& left() const { return left_; }

    bool placed() const { return holds_ == Holds::New; }
    const ServerWays& ways() const { return ways_; }
    bool cancelled() const { return cancelled_; }
    Holds holds() const { return holds_; }
    Before before() const { return before_; }

private:
    // An ask whose lesson waits for what a later step shows.
    struct Pending {
        Asked asked;
        Outcome outcome;
        std::string reply;
    };
    Step mainRoad() const;
    // Takes in what a step's outcome teaches of the ask (its words and reply are the step's).
    void learnFrom(Asked asked, const Result& result);
    void learnPending(const Pending& pending);
    // A name of the put's own made whole is present, where one with a dot is a name the folder
    // is known to answer to.
    NameIs madeWhole(bool dotted) const;
    NameIs probeIs() const;
    NameIs tempIs() const;
    // The name without a dot that took the place of one refused was answered to by command.
    void dotlessAnswered(Asked::Command command);
    void end(Holds holds);
    // Ends after a DELE of the temporary (or the probe).
    void cleanUpAndEnd(Step cleanUp, Holds holds);
    bool plainFed(Outcome o, const Result& r);

    ServerWays& ways_;
    Step step_;
    bool dot_;                     // the names this put makes start with a dot
    bool probeDotted_ = false;     // the probe's name starts with a dot
    bool probeWhole_ = false;      // the probe's STOR completed
    bool probeAnswered_ = false;   // the server answered to the probe by its name (AskProbe)
    bool tempDotted_ = false;
    bool tempWhole_ = false;       // the temporary's STOR completed
    bool asideDotted_ = false;
    NameIs targetIs_ = NameIs::Unproved;  // what FindTarget showed of the program's name
    // A name with a dot refused, until one without the dot is taken in its place.
    std::optional<Pending> dotRefused_;
    // The probe's rename refused before the probe was proved present (AskProbe tells).
    std::optional<Pending> probeRenameRefused_;
    // The rename onto the program's name refused, until the same rename goes onto it once freed.
    std::optional<Pending> ontoRefused_;
    std::set<Left> left_;
    Holds holds_ = Holds::AsBefore;
    Before before_ = Before::Unknown;
    Listed listed_ = Listed::Unproved;
    int64_t sizeGiven_ = -1;
    bool older_ = false;
    bool renameTried_ = false;  // RenameOnto was refused once: FindTarget looks after it
    bool cancelled_ = false;
    bool probeRenamed_ = false;
    bool reprobe_ = false;  // the probe goes again without the dot once it is deleted
    // What the put ends with after the clean-up step that runs now; none: it goes on.
    bool ending_ = false;
};

const char* toString(PutPlan::Step step);

}  // namespace qel::trees
