// The plan of settling one record (see settleplan.h).
#include "trees/settleplan.h"

namespace qel::trees {
namespace {

SettlePlan::NameHolds holdsOf(Held held) {
    using N = SettlePlan::NameHolds;
    switch (held) {
    case Held::Nothing: return N::Nothing;
    case Held::Older: return N::Older;
    case Held::Sent: return N::Sent;
    case Held::CutOfSent:
    case Held::CutOfOlder: return N::Cut;
    case Held::Other:
    case Held::Unread: break;
    }
    return N::Other;
}

}  // namespace

SettlePlan::SettlePlan(Kind kind, CopyState sent, CopyState older)
    : kind_(kind), sent_(sent), older_(older),
      action_(kind == Kind::Temporary ? Action::DeleteName : Action::ReadTarget) {}

void SettlePlan::done(bool olderBack) {
    // What was sent is of no more use; a copy that is no plain file of ours is left as it is.
    removeSent_ =
        sent_ == CopyState::Good || sent_ == CopyState::Mismatch || sent_ == CopyState::Unchecked;
    removeOlder_ = olderBack && usable(older_);
    action_ = Action::Done;
}

void SettlePlan::tell(NameHolds holds, OlderLies lies, Action after) {
    told_ = {holds, lies};
    afterTell_ = after;
    action_ = Action::Tell;
}

void SettlePlan::ask(Asking why, NameHolds holds) {
    asking_ = why;
    holds_ = holds;
    action_ = Action::AskName;
}

SettlePlan::OlderLies SettlePlan::badCopy() const {
    switch (older_) {
    case CopyState::Unreadable: return OlderLies::CopyUnreadable;
    case CopyState::NotPlain: return OlderLies::CopyNotPlain;
    case CopyState::Missing: return OlderLies::CopyMissing;
    case CopyState::Unchecked: return OlderLies::CopyUnchecked;
    default: break;
    }
    return OlderLies::CopyMismatch;
}

void SettlePlan::mend(Held held) {
    if (older_ == CopyState::None) {
        // A name that was free: what the put left of itself goes; anything else stays.
        if (held == Held::Nothing) {
            done(false);
        } else if (held == Held::CutOfSent) {
            action_ = Action::DeleteTarget;
        } else {
            leave(NameHolds::Other);
        }
        return;
    }
    if (usable(older_)) {
        action_ = Action::RestoreOlder;
        return;
    }
    // The older program cannot go back: nothing is changed, and the user is told. A copy that the
    // user may yet mend (its mode, its place) waits for the next start as it is; one that is not
    // the program read back leaves every clean-up's reach.
    const NameHolds holds = holdsOf(held);
    switch (older_) {
    case CopyState::Unreadable:
    case CopyState::NotPlain: tell(holds, badCopy(), Action::Stays); break;
    case CopyState::Missing: tell(holds, badCopy(), Action::Done); break;
    default:
        tell(holds, badCopy(), Action::Done);
        action_ = Action::KeepCopy;
        break;
    }
}

void SettlePlan::leave(NameHolds holds) {
    const bool whole = holds == NameHolds::Sent || holds == NameHolds::Older;
    if (older_ == CopyState::None || (whole && older_ == CopyState::Missing)) {
        done(false);
    } else if (whole && usable(older_)) {
        done(true);
    } else if (older_ == CopyState::Missing) {
        tell(holds, OlderLies::CopyMissing, Action::Done);
    } else {
        tell(holds, OlderLies::CopyKept, Action::Done);
        action_ = Action::KeepCopy;
    }
}

void SettlePlan::read(const Result& r) {
    const Held held = r.outcome == Outcome::Ok ? r.held : Held::Unread;
    if (held == Held::Unread) {
        action_ = Action::Stays;
        return;
    }
    if (held == Held::Nothing) {
        // The server will not send the name: free only where nothing shows a file there.
        const bool fileThere = r.listed == Listed::File || r.sizeGiven >= 0;
        if (provedFree(r.listed, Held::Nothing, r.sizeGiven)) {
            if (kind_ == Kind::Aside) {
                action_ = Action::PutBack;
            } else {
                mend(Held::Nothing);
            }
        } else if (r.listed == Listed::Folder || fileThere) {
            // A folder, or a file the server will not send (another's): nothing goes onto it.
            const NameHolds holds = r.listed == Listed::Folder ? NameHolds::Folder : NameHolds::Other;
            if (kind_ == Kind::Aside) {
                ask(Asking::ToTell, holds);
            } else {
                leave(holds);
            }
        } else {
            action_ = Action::Stays;
        }
        return;
    }
    if (kind_ == Kind::Aside) {
        if (held == Held::Sent) {
            action_ = Action::DeleteName;
        } else {
            ask(Asking::ToTell, holdsOf(held));
        }
    } else if (held == Held::CutOfSent || held == Held::CutOfOlder) {
        mend(held);
    } else {
        leave(holdsOf(held));
    }
}

void SettlePlan::feed(Result r) {
    const Outcome o = r.outcome;
    const bool stopped = o == Outcome::LineLost || o == Outcome::Cancelled;
    switch (action_) {
    case Action::DeleteName:
        if (o == Outcome::Ok) {
            done(false);
        } else if (stopped) {
            action_ = Action::Stays;
        } else {
            // Refused: still there, or gone since? Only what shows the name tells.
            ask(Asking::AfterDelete, holds_);
        }
        return;
    case Action::PutBack:
        if (o == Outcome::Ok) {
            done(false);
        } else if (stopped) {
            action_ = Action::Stays;
        } else {
            refusedOutright_ = o != Outcome::Passing;
            ask(Asking::AfterPutBack, NameHolds::Nothing);
        }
        return;
    case Action::AskName:
        if (stopped || r.presence == Presence::Unknown) {
            action_ = Action::Stays;
        } else if (r.presence == Presence::Gone) {
            // Nothing is left for the record to point to.
            done(false);
        } else if (asking_ == Asking::ToTell || (asking_ == Asking::AfterPutBack && refusedOutright_)) {
            // The older program lies under the set-aside name and will not go back by itself.
            tell(holds_, OlderLies::Aside, Action::Done);
        } else {
            action_ = Action::Stays;
        }
        return;
    case Action::ReadTarget:
        if (verifying_) {
            if (o == Outcome::Ok && r.held == Held::Older) {
                done(true);
            } else {
                action_ = Action::Stays;
            }
            return;
        }
        read(r);
        return;
    case Action::RestoreOlder:
        if (o == Outcome::Ok) {
            // Its copy goes only once its bytes are read back under the name.
            verifying_ = true;
            action_ = Action::ReadTarget;
        } else {
            action_ = Action::Stays;
        }
        return;
    case Action::DeleteTarget:
        if (o == Outcome::Ok) {
            done(false);
        } else if (o == Outcome::Refused || o == Outcome::StorageRefused) {
            // A cut of the put's own that the server will not delete: the user is told once.
            tell(NameHolds::Cut, OlderLies::None, Action::Done);
        } else {
            action_ = Action::Stays;
        }
        return;
    case Action::KeepCopy: action_ = o == Outcome::Ok ? Action::Tell : Action::Stays; return;
    case Action::Tell:
        if (afterTell_ == Action::Done) {
            done(false);
        } else {
            action_ = afterTell_;
        }
        return;
    case Action::Done:
    case Action::Stays: return;
    }
}

const char* toString(SettlePlan::Action action) {
    using A = SettlePlan::Action;
    switch (action) {
    case A::DeleteName: return "DeleteName";
    case A::AskName: return "AskName";
    case A::ReadTarget: return "ReadTarget";
    case A::PutBack: return "PutBack";
    case A::RestoreOlder: return "RestoreOlder";
    case A::DeleteTarget: return "DeleteTarget";
    case A::KeepCopy: return "KeepCopy";
    case A::Tell: return "Tell";
    case A::Done: return "Done";
    case A::Stays: return "Stays";
    }
    return "?";
}

}  // namespace qel::trees
