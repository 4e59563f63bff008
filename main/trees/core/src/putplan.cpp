// The plan of one put (see putplan.h).
#include "trees/putplan.h"

#include <sstream>
#include <vector>

namespace qel::trees {
namespace {

using Command = Asked::Command;

}  // namespace

PutPlan::PutPlan(ServerWays& ways)
    : ways_(ways), step_(Step::StoreProbe), dot_(ways.dotNames.known != Known::No) {
    // A server that refuses deletes keeps the probe it has: no second one. Without renames or
    // deletes known the puts take their roads, whatever else is unknown.
    if (ways_.renames.known != Known::Unknown || ways_.deletes.known == Known::No) step_ = mainRoad();
}

PutPlan::Step PutPlan::mainRoad() const {
    return ways_.renames.known == Known::No || ways_.deletes.known == Known::No ? Step::FindTarget
                                                                                : Step::StoreTemp;
}

void PutPlan::learnFrom(Asked asked, const Result& r) {
    asked.words = r.asked;
    learn(ways_, asked, r.outcome, r.reply);
}

void PutPlan::learnPending(const Pending& p) { learn(ways_, p.asked, p.outcome, p.reply); }

NameIs PutPlan::madeWhole(bool dotted) const {
    return !dotted || ways_.dotNames.known == Known::Yes ? NameIs::Present : NameIs::Unproved;
}

NameIs PutPlan::probeIs() const {
    if (!probeWhole_) return NameIs::Unproved;
    // Renamed onto its second name, or answered to by its name.
    if (probeRenamed_ || probeAnswered_) return NameIs::Present;
    return madeWhole(probeDotted_);
}

NameIs PutPlan::tempIs() const { return tempWhole_ ? madeWhole(tempDotted_) : NameIs::Unproved; }

void PutPlan::dotlessAnswered(Command command) {
    if (!dotRefused_ || dotRefused_->asked.command != command) return;
    Pending p = *dotRefused_;
    p.asked.then = Asked::Then::WentWithoutDot;
    learnPending(p);
    dotRefused_.reset();
}

PutPlan::Step PutPlan::next() {
    switch (step_) {
    case Step::StoreProbe: left_.insert(Left::Probe); break;
    case Step::RenameProbe: left_.insert(Left::ProbeRenamed); break;
    case Step::StoreTemp: left_.insert(Left::Temp); break;
    case Step::SetAside: left_.insert(Left::Aside); break;
    case Step::StorePlain: left_.insert(Left::Plain); break;
    default: break;
    }
    return step_;
}

void PutPlan::end(Holds holds) {
    holds_ = holds;
    step_ = Step::Done;
}

void PutPlan::cleanUpAndEnd(Step cleanUp, Holds holds) {
    holds_ = holds;
    step_ = cleanUp;
    ending_ = true;
}

bool PutPlan::feed(Result r) {
    Outcome o = r.outcome;
    if (o == Outcome::Cancelled) cancelled_ = true;
    // A passing refusal is a refusal, but teaches nothing of the server's ways (lessons.h judges
    // every lesson by the outcome as it came).
    const bool passing = o == Outcome::Passing;
    if (passing) o = Outcome::Refused;
    // A step that finds nothing by its own measure was refused.
    const bool finds = step_ == Step::FindTarget || step_ == Step::AskProbe ||
                       step_ == Step::ReadOlder || step_ == Step::ReadCut;
    if (((o == Outcome::NoSuchFile || o == Outcome::Unproved) && !finds) || o == Outcome::Folder)
        o = Outcome::Refused;
    const bool refused = o == Outcome::Refused || o == Outcome::StorageRefused;
    const bool stopped = o == Outcome::LineLost || o == Outcome::Cancelled;
    if (ending_) {
        if (step_ == Step::DeleteTemp) learnFrom({Command::Delete, {}, tempDotted_, tempIs()}, r);
        if (step_ == Step::DeleteProbe) learnFrom({Command::Delete, {}, probeDotted_, probeIs()}, r);
        if (o == Outcome::Ok) {
            if (step_ == Step::DeleteTemp) left_.erase(Left::Temp);
            if (step_ == Step::DeleteProbe)
                left_.erase(probeRenamed_ ? Left::ProbeRenamed : Left::Probe);
        }
        step_ = Step::Done;
        return false;
    }
    switch (step_) {
    case Step::StoreProbe:
    case Step::StoreTemp: {
        const bool probe = step_ == Step::StoreProbe;
        const Left made = probe ? Left::Probe : Left::Temp;
        const Step cleanUp = probe ? Step::DeleteProbe : Step::DeleteTemp;
        (probe ? probeDotted_ : tempDotted_) = dot_;
        // A name without the dot taken where one with it was refused.
        if (!dot_ && (o == Outcome::Ok || r.taken)) dotlessAnswered(Command::Store);
        if (o == Outcome::Ok) {
            (probe ? probeWhole_ : tempWhole_) = true;
            // A server known not to rename onto a file: the file is looked for first.
            step_ = probe ? Step::RenameProbe
                          : ways_.ontoFile.known == Known::No ? Step::FindTarget : Step::RenameOnto;
            return false;
        }
        if (o == Outcome::LineLost) {
            end(Holds::AsBefore);
        } else if (r.taken) {
            cleanUpAndEnd(cleanUp, Holds::AsBefore);
        } else {
            // Refused at once (or never sent): nothing has the name.
            left_.erase(made);
            if (r.outcome == Outcome::Refused && dot_) {
                // The same step again, under a name without the dot; what the refusal teaches waits
                // for that name to be taken.
                dotRefused_ = Pending{{Command::Store, r.asked, true}, r.outcome, r.reply};
                dot_ = false;
                return false;
            }
            end(Holds::AsBefore);
        }
        return true;
    }
    case Step::RenameProbe: {
        const Asked asked{Command::Rename, {}, probeDotted_, probeIs(), NameIs::OwnNew};
        if (o == Outcome::Ok) {
            learnFrom(asked, r);
            if (!probeDotted_) dotlessAnswered(Command::Rename);
            left_.erase(Left::Probe);
            probeRenamed_ = true;
            step_ = Step::DeleteProbe;
            return false;
        }
        if (stopped) {
            end(Holds::AsBefore);
            return true;
        }
        left_.erase(Left::ProbeRenamed);
        if (o == Outcome::Local) {
            cleanUpAndEnd(Step::DeleteProbe, Holds::AsBefore);
            return true;
        }
        if (passing || asked.name == NameIs::Present) {
            // Busy, or any 4xx: renames stay unknown, and this put takes the temporary's road.
            learnFrom(asked, r);
            step_ = Step::DeleteProbe;
        } else {
            // A name with a dot, which the server may hide: whether it answers to it tells.
            probeRenameRefused_ = Pending{asked, r.outcome, r.reply};
            probeRenameRefused_->asked.words = r.asked;
            step_ = Step::AskProbe;
        }
        return false;
    }
    case Step::AskProbe:
        if (stopped) {
            end(Holds::AsBefore);
            return true;
        }
        if (r.presence == Presence::Present) {
            // It answers to the probe by its name, and would not rename it.
            probeAnswered_ = true;
            if (probeRenameRefused_) {
                Pending p = *probeRenameRefused_;
                p.asked.name = NameIs::Present;
                learnPending(p);
            }
        } else if (r.presence != Presence::Gone) {
            // Nothing told (a refusal for now, a read that failed on the PC): nothing is learned,
            // and without a road this put ends; the next asks again.
            probeRenameRefused_.reset();
            cleanUpAndEnd(Step::DeleteProbe, Holds::AsBefore);
            return true;
        } else {
            // It hides names with a dot: once more without it (where the probe can go); that
            // teaches once the server answers to the name without the dot.
            if (probeRenameRefused_) {
                dotRefused_ = *probeRenameRefused_;
                dotRefused_->asked.name = NameIs::Unproved;
            }
            dot_ = false;
            reprobe_ = true;
        }
        probeRenameRefused_.reset();
        step_ = Step::DeleteProbe;
        return false;
    case Step::DeleteProbe:
        if (stopped) {
            end(Holds::AsBefore);
            return true;
        }
        // A probe under a name the server hides tells nothing of its deletes (it is no name proved
        // present).
        learnFrom({Command::Delete, {}, probeDotted_, probeIs()}, r);
        if (!probeDotted_ && o == Outcome::Ok) dotlessAnswered(Command::Rename);
        // A probe the server will not delete stays recorded for the next start.
        if (o == Outcome::Ok) left_.erase(probeRenamed_ ? Left::ProbeRenamed : Left::Probe);
        probeRenamed_ = probeWhole_ = probeAnswered_ = false;
        step_ = reprobe_ ? Step::StoreProbe : mainRoad();
        reprobe_ = false;
        return false;
    case Step::RenameOnto: {
        const Asked asked{Command::Rename, {}, tempDotted_, tempIs(),
                          renameTried_ ? targetIs_ : NameIs::Unproved};
        if (o == Outcome::Ok) {
            learnFrom(asked, r);
            left_.erase(Left::Temp);
            end(Holds::New);
            return false;
        }
        if (stopped) {
            end(Holds::NextStart);
        } else if (renameTried_) {
            // Looked for first, and no file there: the rename itself is refused, which casts doubt
            // on renames known.
            learnFrom(asked, r);
            cleanUpAndEnd(Step::DeleteTemp, Holds::AsBefore);
        } else {
            // Onto a file, or a name that is free? The listing tells.
            ontoRefused_ = Pending{asked, r.outcome, r.reply};
            ontoRefused_->asked.words = r.asked;
            renameTried_ = true;
            step_ = Step::FindTarget;
        }
        return true;
    }
    case Step::FindTarget: {
        if (stopped) {
            end(Holds::AsBefore);
            return true;
        }
        // A listed folder is a folder, whatever SIZE gives for it.
        const bool folder = o == Outcome::Ok && r.listed == Listed::Folder;
        const bool present = o == Outcome::Ok && !folder && (r.listed == Listed::File || r.sizeGiven >= 0);
        targetIs_ = folder                                             ? NameIs::Folder
                    : present                                          ? NameIs::File
                    : o == Outcome::Ok && r.listed == Listed::Absent ? NameIs::Free
                                                                       : NameIs::Unproved;
        if (folder) before_ = Before::Folder;
        if (ways_.renames.known == Known::No || ways_.deletes.known == Known::No) {
            if (refused || o == Outcome::Local || folder) {
                end(Holds::AsBefore);
                return true;
            }
            // Whatever the listing shows, the name itself is read: its bytes held, or the name
            // proved free, is what lets the STOR go.
            listed_ = o == Outcome::Ok ? r.listed : Listed::Unproved;
            sizeGiven_ = r.sizeGiven;
            if (present) before_ = Before::Program;
            step_ = Step::ReadOlder;
            return false;
        }
        // A file there is set aside; a free name, or one a folder has, keeps what it has.
        if (present) {
            older_ = true;
            before_ = Before::Program;
            step_ = Step::SetAside;
        } else if (!renameTried_ && o == Outcome::Ok && !folder) {
            // Looked for first: no file, so the rename goes.
            renameTried_ = true;
            step_ = Step::RenameOnto;
        } else {
            // The temporary would not take a name that holds no file: the rename itself is
            // refused, which casts doubt on renames known.
            if (ontoRefused_ && targetIs_ == NameIs::Free) {
                Pending p = *ontoRefused_;
                p.asked.name = tempIs();
                p.asked.to = NameIs::Free;
                learnPending(p);
            }
            cleanUpAndEnd(Step::DeleteTemp, Holds::AsBefore);
        }
        return false;
    }
    case Step::SetAside: {
        asideDotted_ = dot_;
        // From a file the listing or SIZE shows to a new name of the put's own.
        learnFrom({Command::Rename, {}, false, targetIs_ == NameIs::File ? NameIs::Present : NameIs::Unproved,
                   NameIs::OwnNew},
                  r);
        if (o == Outcome::Ok) {
            step_ = Step::RenameIntoFree;
            return false;
        }
        if (stopped) {
            end(Holds::NextStart);
        } else {
            left_.erase(Left::Aside);
            cleanUpAndEnd(Step::DeleteTemp, Holds::AsBefore);
        }
        return true;
    }
    case Step::RenameIntoFree:
        // Onto the name the set-aside just freed.
        learnFrom({Command::Rename, {}, tempDotted_, tempIs(), NameIs::Free}, r);
        if (o == Outcome::Ok) {
            // A rename onto the file was refused, onto the freed name it went.
            if (ontoRefused_) {
                Pending p = *ontoRefused_;
                p.asked.name = tempIs();
                p.asked.to = NameIs::File;
                p.asked.then = Asked::Then::WentOntoFreed;
                learnPending(p);
            }
            left_.erase(Left::Temp);
            step_ = Step::DeleteAside;
            return false;
        }
        if (stopped) {
            end(Holds::NextStart);
        } else {
            step_ = Step::PutBack;
        }
        return true;
    case Step::DeleteAside:
        // The new program has the name; a file set aside that stays is recorded.
        learnFrom({Command::Delete, {}, asideDotted_, madeWhole(asideDotted_)}, r);
        if (o == Outcome::Ok) left_.erase(Left::Aside);
        end(Holds::New);
        return false;
    case Step::PutBack:
        learnFrom({Command::Rename, {}, asideDotted_, madeWhole(asideDotted_)}, r);
        if (o == Outcome::Ok) {
            left_.erase(Left::Aside);
            cleanUpAndEnd(Step::DeleteTemp, Holds::AsBefore);
            return false;
        }
        // The older program stays aside, and the new one under its temporary name: neither goes.
        end(stopped ? Holds::NextStart : Holds::Aside);
        return true;
    default: return plainFed(o, r);
    }
}

// The plain road's steps (a server that refuses renames or deletes).
bool PutPlan::plainFed(Outcome o, const Result& r) {
    switch (step_) {
    case Step::ReadOlder:
        if (o == Outcome::Ok) {
            older_ = true;
            before_ = Before::Program;
            step_ = Step::StorePlain;
            return false;
        }
        if (o == Outcome::NoSuchFile && provedFree(listed_, Held::Nothing, sizeGiven_)) {
            before_ = Before::Nothing;
            step_ = Step::StorePlain;
            return false;
        }
        // Nothing proved (a read cut short, a name the listing leaves open, a size the server gives
        // for a file it will not send): nothing is stored. Bytes came, though: a program has the name.
        if (o == Outcome::Unproved) before_ = Before::Program;
        end(Holds::AsBefore);
        return true;
    case Step::StorePlain:
        if (o == Outcome::Ok) {
            left_.erase(Left::Plain);
            end(Holds::New);
            return false;
        }
        if (o == Outcome::LineLost) {
            end(older_ ? Holds::OlderOnPc : Holds::CutLeft);
        } else if (!r.taken) {
            // Refused at once, or never sent: the name holds what it held.
            left_.erase(Left::Plain);
            end(Holds::AsBefore);
        } else {
            step_ = older_ ? Step::RestoreOlder : Step::ReadCut;
        }
        return true;
    case Step::RestoreOlder:
        if (o == Outcome::Ok) {
            step_ = Step::CheckRestore;
        } else {
            end(Holds::OlderOnPc);
        }
        return false;
    case Step::CheckRestore:
        if (o == Outcome::Ok && r.held == Held::Older) {
            left_.erase(Left::Plain);
            end(Holds::AsBefore);
        } else {
            end(Holds::OlderOnPc);
        }
        return false;
    case Step::ReadCut:
        if (o == Outcome::Ok && provedOwnCut(r.held)) {
            step_ = Step::DeletePlain;
        } else if (o == Outcome::Ok && r.held == Held::Nothing) {
            // The server let go of it itself.
            left_.erase(Left::Plain);
            end(Holds::AsBefore);
        } else {
            end(o == Outcome::Ok && r.held == Held::Other ? Holds::Other : Holds::CutLeft);
        }
        return false;
    case Step::DeletePlain:
        // What ReadCut read back as the put's own.
        learnFrom({Command::Delete, {}, false, NameIs::Present}, r);
        if (o == Outcome::Ok) {
            left_.erase(Left::Plain);
            end(Holds::AsBefore);
        } else {
            end(Holds::CutLeft);
        }
        return false;
    default: break;
    }
    return false;
}

const char* toString(PutPlan::Step step) {
    using S = PutPlan::Step;
    switch (step) {
    case S::StoreProbe: return "StoreProbe";
    case S::RenameProbe: return "RenameProbe";
    case S::AskProbe: return "AskProbe";
    case S::DeleteProbe: return "DeleteProbe";
    case S::StoreTemp: return "StoreTemp";
    case S::RenameOnto: return "RenameOnto";
    case S::FindTarget: return "FindTarget";
    case S::SetAside: return "SetAside";
    case S::RenameIntoFree: return "RenameIntoFree";
    case S::DeleteAside: return "DeleteAside";
    case S::PutBack: return "PutBack";
    case S::DeleteTemp: return "DeleteTemp";
    case S::ReadOlder: return "ReadOlder";
    case S::StorePlain: return "StorePlain";
    case S::RestoreOlder: return "RestoreOlder";
    case S::CheckRestore: return "CheckRestore";
    case S::ReadCut: return "ReadCut";
    case S::DeletePlain: return "DeletePlain";
    case S::Done: return "Done";
    }
    return "?";
}

}  // namespace qel::trees
