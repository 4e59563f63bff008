#pragma once
// The plan of settling one record of what an earlier put left on the server (see PutFile): a
// temporary, a program set aside, or a program's name a plain STOR may have left cut. It knows no
// server: its driver runs the action it names, feeds back what the action found and asks for the
// next, until the record is Done (dropped) or Stays for the next start.
//
// It keeps the rule of proof.h: a name is changed (a temporary or a set-aside program deleted,
// the set-aside program put back, the older program stored back, a cut deleted) only where what it
// holds is proved; a copy on the PC is stored back only where it is proved good, and removed only
// once its bytes are proved back under the name (or the whole new program has the name). Where
// nothing is proved, nothing is changed and every copy and record stays; where that will not
// change by itself, the user is told what the name holds and where the older program lies.
#include "trees/proof.h"

namespace qel::trees {

class SettlePlan {
public:
    enum class Kind {
        Temporary,  // a name of the put's own (its temporary, its probe of the server's ways)
        Aside,      // the older program set aside under a name of the put's own
        Plain,      // the program's own name, which a plain STOR may have left cut
    };
    enum class Action {
        DeleteName,    // DELE of the recorded name (a temporary, or the set-aside program)
        AskName,       // whether the recorded name is still there: a RETR of it that takes no byte
        ReadTarget,    // RETR of the program's name, judged against the record (Result::held)
        ListFolder,    // the folder's listing: what it shows under the program's name (Result::listed)
        PutBack,       // the set-aside program renamed back onto its name
        RestoreOlder,  // STOR of the older program's copy under its name
        DeleteTarget,  // DELE of the program's name, which holds what the put left of itself
        KeepCopy,      // the older program's copy renamed out of every clean-up's reach (".kept")
        Tell,          // a box: what the name holds (told()) and where the older program lies
        Done,          // settled: the record goes, with the copies removeSent and removeOlder name
        Stays,         // the record stays, with every copy, for the next start
    };
    // What an action found: its outcome; ReadTarget also what the name holds, ListFolder what the
    // listing shows there. AskName: Ok there, NoSuchFile gone.
    struct Result {
        Outcome outcome = Outcome::Ok;
        Held held = Held::Unread;
        Listed listed = Listed::Unproved;
    };
    // What the user is told (Tell).
    enum class NameHolds { Nothing, Older, Sent, Cut, Other };
    enum class OlderLies {
        Aside,           // on the server, under the set-aside name
        CopyKept,        // its copy on the PC, renamed out of the clean-ups' reach
        CopyUnreadable,  // its copy on the PC cannot be read (kept as it is)
        CopyNotPlain,    // its copy on the PC is no plain file of the user's own (kept as it is)
        CopyMissing,     // its copy on the PC is gone
        CopyMismatch,    // its copy on the PC is not what the record says (kept, renamed)
        CopyUnchecked,   // the record has nothing to check its copy by (kept, renamed)
    };
    struct Told {
        NameHolds holds = NameHolds::Other;
        OlderLies lies = OlderLies::Aside;
    };

    // sent and older: the states of the copies the record names (None where it names none).
    SettlePlan(Kind kind, CopyState sent, CopyState older);

    Action next() const { return action_; }
    void feed(Result result);

    // At Tell.
    const Told& told() const { return told_; }
    // At Done: whether the copies go with the record (the older one only where it is good and the
    // name holds a whole program; what was sent where it is no more needed and a file of ours).
    bool removeSent() const { return removeSent_; }
    bool removeOlder() const { return removeOlder_; }

private:
    void done(bool olderBack);
    // Tell next (KeepCopy first where the caller sets it), then after.
    void tell(NameHolds holds, OlderLies lies, Action after);
    // The name holds no file (proved), or what the put left of itself.
    void mend(Held held);
    // The name holds a whole program, or another file: the older copy is no more needed.
    void leave(NameHolds holds);
    OlderLies badCopy() const;

    Kind kind_;
    CopyState sent_, older_;
    Action action_;
    bool tellIfThere_ = false;  // AskName: a name still there is told of (else it stays)
    Held held_ = Held::Unread;
    bool verifying_ = false;  // ReadTarget after the older program was stored back
    Told told_;
    Action afterTell_ = Action::Done;
    bool removeSent_ = false;
    bool removeOlder_ = false;
};

const char* toString(SettlePlan::Action action);

}  // namespace qel::trees
