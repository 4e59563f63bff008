// The plan of one put (see putplan.h).
#include "trees/putplan.h"

#include <sstream>
#include <vector>

namespace qel::trees {
namespace {

using Known = ServerWays::Known;

const char* knownText(Known k) { return k == Known::Yes ? "yes" : k == Known::No ? "no" : "unknown"; }

bool knownOf(const std::string& text, Known& k) {
    if (text == "yes") k = Known::Yes;
    else if (text == "no") k = Known::No;
    else if (text == "unknown") k = Known::Unknown;
    else return false;
    return true;
}

}  // namespace

std::string ServerWays::text() const {
    return std::string("dot=") + (dotNames ? "yes" : "no") + " renames=" + knownText(renames) +
           " onto=" + knownText(ontoFile) + " deletes=" + knownText(deletes);
}

bool ServerWays::parse(const std::string& text, ServerWays& ways) {
    // The earlier form, which a probe's record carried.
    for (const bool dot : {true, false}) {
        for (const bool renames : {true, false}) {
            if (text != std::string(dot ? "dot" : "nodot") + (renames ? " renames" : " norenames")) continue;
            ways = {};
            ways.dotNames = dot;
            ways.renames = renames ? Known::Yes : Known::No;
            return true;
        }
    }
    std::istringstream in(text);
    ServerWays read;
    bool seen[4] = {};
    for (std::string field; in >> field;) {
        const std::size_t eq = field.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        Known k = Known::Unknown;
        if (!knownOf(value, k)) return false;
        int at = -1;
        if (key == "dot" && k != Known::Unknown) {
            at = 0;
            read.dotNames = k == Known::Yes;
        } else if (key == "renames") {
            at = 1;
            read.renames = k;
        } else if (key == "onto") {
            at = 2;
            read.ontoFile = k;
        } else if (key == "deletes") {
            at = 3;
            read.deletes = k;
        }
        if (at < 0 || seen[at]) return false;
        seen[at] = true;
    }
    if (!(seen[0] && seen[1] && seen[2] && seen[3])) return false;
    ways = read;
    return true;
}

PutPlan::PutPlan(ServerWays& ways) : ways_(ways), step_(Step::StoreProbe) {
    // A server that refuses deletes keeps the probe it has: no second one. Without renames or
    // deletes known the puts take their roads, whatever else is unknown.
    if (ways_.renames != Known::Unknown || ways_.deletes == Known::No) step_ = mainRoad();
}

PutPlan::Step PutPlan::mainRoad() const {
    return ways_.renames == Known::No || ways_.deletes == Known::No ? Step::FindTarget : Step::StoreTemp;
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

void learnFromDelete(ServerWays& ways, Outcome o) {
    if (o == Outcome::Ok) ways.deletes = Known::Yes;
    else if (o == Outcome::Refused) ways.deletes = Known::No;
}

bool PutPlan::feed(Result r) {
    Outcome o = r.outcome;
    if (o == Outcome::Cancelled) cancelled_ = true;
    // A passing refusal is a refusal, but teaches nothing of the server's ways.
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
        if (step_ == Step::DeleteTemp || step_ == Step::DeleteProbe) learnFromDelete(ways_, passing ? Outcome::Passing : o);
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
        if (o == Outcome::Ok) {
            // A server known not to rename onto a file: the file is looked for first.
            step_ = probe ? Step::RenameProbe
                          : ways_.ontoFile == Known::No ? Step::FindTarget : Step::RenameOnto;
            return false;
        }
        if (o == Outcome::LineLost) {
            end(Holds::AsBefore);
        } else if (r.taken) {
            cleanUpAndEnd(cleanUp, Holds::AsBefore);
        } else {
            // Refused at once (or never sent): nothing has the name.
            left_.erase(made);
            if (o == Outcome::Refused && !passing && ways_.dotNames) {
                ways_.dotNames = false;
                return false;  // the same step again, under a name without the dot
            }
            end(Holds::AsBefore);
        }
        return true;
    }
    case Step::RenameProbe:
        if (o == Outcome::Ok) {
            ways_.renames = Known::Yes;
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
        if (passing) {
            // Busy, or any 4xx: renames stay unknown, and this put takes the temporary's road.
            step_ = Step::DeleteProbe;
        } else if (ways_.dotNames) {
            step_ = Step::AskProbe;
        } else {
            ways_.renames = Known::No;
            step_ = Step::DeleteProbe;
        }
        return false;
    case Step::AskProbe:
        if (stopped) {
            end(Holds::AsBefore);
            return true;
        }
        if (r.presence == Presence::Present) {
            // It shows the probe by its name, and would not rename it.
            ways_.renames = Known::No;
        } else {
            // It hides names with a dot: once more without it (where the probe can go).
            ways_.dotNames = false;
            reprobe_ = true;
        }
        step_ = Step::DeleteProbe;
        return false;
    case Step::DeleteProbe:
        if (stopped) {
            end(Holds::AsBefore);
            return true;
        }
        // A probe under a name the server hides tells nothing of its deletes.
        if (!reprobe_) learnFromDelete(ways_, passing ? Outcome::Passing : o);
        // A probe the server will not delete stays recorded for the next start.
        if (o == Outcome::Ok) left_.erase(probeRenamed_ ? Left::ProbeRenamed : Left::Probe);
        probeRenamed_ = false;
        step_ = reprobe_ ? Step::StoreProbe : mainRoad();
        reprobe_ = false;
        return false;
    case Step::RenameOnto:
        if (o == Outcome::Ok) {
            left_.erase(Left::Temp);
            end(Holds::New);
            return false;
        }
        if (stopped) {
            end(Holds::NextStart);
        } else if (renameTried_) {
            // Looked for first, and no file there: the rename itself is refused. Whether the
            // server renames is asked again at the next put.
            ways_.renames = Known::Unknown;
            cleanUpAndEnd(Step::DeleteTemp, Holds::AsBefore);
        } else {
            renameTried_ = true;
            step_ = Step::FindTarget;
        }
        return true;
    case Step::FindTarget: {
        if (stopped) {
            end(Holds::AsBefore);
            return true;
        }
        const bool present = o == Outcome::Ok && (r.listed == Listed::File || r.sizeGiven >= 0);
        if (ways_.renames == Known::No || ways_.deletes == Known::No) {
            if (refused || o == Outcome::Local) {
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
        } else if (!renameTried_ && o == Outcome::Ok && r.listed != Listed::Folder) {
            // Looked for first: no file, so the rename goes.
            renameTried_ = true;
            step_ = Step::RenameOnto;
        } else {
            // The temporary would not take a name that holds no file: the rename itself is
            // refused, asked again at the next put.
            if (o == Outcome::Ok && r.listed == Listed::Absent) ways_.renames = Known::Unknown;
            cleanUpAndEnd(Step::DeleteTemp, Holds::AsBefore);
        }
        return false;
    }
    case Step::SetAside:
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
    case Step::RenameIntoFree:
        if (o == Outcome::Ok) {
            // A rename onto the file was refused, onto the freed name it went.
            if (renameTried_) ways_.ontoFile = Known::No;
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
        learnFromDelete(ways_, passing ? Outcome::Passing : o);
        if (o == Outcome::Ok) left_.erase(Left::Aside);
        end(Holds::New);
        return false;
    case Step::PutBack:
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
