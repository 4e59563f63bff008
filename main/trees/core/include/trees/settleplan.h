#pragma once
// The plan of settling one record of what an earlier put left on the server (see PutFile): a
// temporary, a program set aside, or a program's name a plain STOR may have left cut. It knows no
// server: its driver (SettleDriver) runs the action it names, feeds back what the action found and
// asks for the next, until the record is Done (dropped) or Stays for the next start.
//
// It keeps the rule of proof.h: a name is changed (a temporary or a set-aside program deleted,
// the set-aside program put back, the older program stored back, a cut deleted) only where what it
// holds is proved; a copy on the PC is stored back only where it is proved good, and removed only
// once its bytes are proved back under the name (or the whole new program has the name). A record
// that is the only pointer to the older program is dropped only where that program is proved back
// under its name, or the user has been told where it lies. Where nothing is proved, nothing is
// changed and every copy and record stays; where that will not change by itself, the user is told
// what the name holds and where the older program lies.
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
        AskName,       // whether the recorded name is still there (Result::presence)
        ReadTarget,    // the program's name: its folder's listing, SIZE where that gives no size,
                       // and a RETR judged against the record (Result::listed, sizeGiven, held)
        PutBack,       // the set-aside program renamed back onto its name
        RestoreOlder,  // STOR of the older program's copy under its name
        DeleteTarget,  // DELE of the program's name, which holds what the put left of itself
        KeepCopy,      // the older program's copy renamed out of every clean-up's reach (".kept")
        Tell,          // what the name holds (told()) and where the older program lies, to the user
        Done,          // settled: the record goes, with the copies removeSent and removeOlder name
        Stays,         // the record stays, with every copy, for the next start
    };
    // What an action found: its outcome; ReadTarget also what the listing shows under the name, the
    // size SIZE gave and what the bytes tell (Ok where held is told); AskName whether the name is
    // there.
    struct Result {
        Outcome outcome = Outcome::Ok;
        Held held = Held::Unread;
        Listed listed = Listed::Unproved;
        int64_t sizeGiven = -1;
        Presence presence = Presence::Unknown;
    };
    // What the user is told (Tell).
    enum class NameHolds { Nothing, Older, Sent, Cut, Other, Folder };
    enum class OlderLies {
        None,            // no older program was there (a name that was free)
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
    // Why the name is asked for.
    enum class Asking {
        AfterDelete,   // a DELE refused: gone since, or still there (then it stays)?
        AfterPutBack,  // the put back refused: still there (then the user is told), or gone?
        ToTell,        // the name holds another file: where the older program lies is told
    };
    void done(bool olderBack);
    // Tell next (KeepCopy first where the caller sets it), then after.
    void tell(NameHolds holds, OlderLies lies, Action after);
    void ask(Asking why, NameHolds holds);
    // The name holds no file (proved), or what the put left of itself.
    void mend(Held held);
    // The name holds a whole program, or another file or a folder: the older copy is no more needed.
    void leave(NameHolds holds);
    // What ReadTarget found.
    void read(const Result& r);
    OlderLies badCopy() const;

    Kind kind_;
    CopyState sent_, older_;
    Action action_;
    Asking asking_ = Asking::AfterDelete;
    NameHolds holds_ = NameHolds::Other;  // what the name holds, where the user may be told
    bool refusedOutright_ = false;        // the put back's refusal was no passing one
    bool verifying_ = false;              // ReadTarget after the older program was stored back
    Told told_;
    Action afterTell_ = Action::Done;
    bool removeSent_ = false;
    bool removeOlder_ = false;
};

const char* toString(SettlePlan::Action action);

}  // namespace qel::trees
