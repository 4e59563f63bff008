// Runs one put's plan (see putdriver.h).
#include "trees/putdriver.h"

#include "ftpclient_putnames.h"

#include <utility>

namespace qel::trees {
namespace {

// Carries out one put against the server: run() takes the next step from the plan, runStep() turns
// it into server and journal calls, and feed() hands the result back so that the plan can choose
// what follows. A name the put is about to make is recorded in the journal before the server is
// asked for it, and dropGone() drops the record once the plan no longer counts that name as left.
// Names, copies and proofs gathered in one step serve later ones, so the steps depend on the
// plan's order. last_ carries the latest reply or local error to the log and the end report.
std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The phase can go back: a put that probes shows Transfer for StoreProbe, Finishing for the
// probe's rename and delete, then Transfer again for StoreTemp.
Phase phaseOf(PutPlan::Step step) {
    using S = PutPlan::Step;
    switch (step) {
    case S::StoreProbe:
    case S::StoreTemp:
    case S::ReadOlder:
    case S::StorePlain: return Phase::Transfer;
    case S::RestoreOlder:
    case S::CheckRestore: return Phase::Restoring;
    default: break;
    }
    return Phase::Finishing;
}

}  // namespace

PutDriver::PutDriver(ServerPort& server, JournalPort& journal, ServerWays& ways, std::string target,
                     bool text)
    : server_(server), journal_(journal), target_(std::move(target)), text_(text), plan_(ways) {}

// The conditions mirror make(): Aside and Plain records name the sent copy, only a Plain record
// names the older one. A copy still named by a record must outlive this object.
PutDriver::~PutDriver() {
    // Copies no record names are of no use.
    if (!records_.count(Left::Aside) && !records_.count(Left::Plain)) removeCopy(sent_);
    if (!records_.count(Left::Plain)) removeCopy(older_);
}

void PutDriver::removeCopy(std::string& path) {
    if (!path.empty()) journal_.removeCopy(path);
    path.clear();
}

// Sets last_ as a side effect; steps that keep a reply for later copy it from there right after
// this call.
PutPlan::Result PutDriver::result(const Reply& reply) {
    last_ = reply.text;
    PutPlan::Result r{outcomeOf(reply), reply.taken};
    r.reply = reply.text;
    return r;
}

// Adds the command as it was asked, with absolute paths, for the plan to learn from; a rename
// reads "RNFR <from> RNTO <to>".
PutPlan::Result PutDriver::result(const Reply& reply, const std::string& verb, const std::string& path,
                                  const std::string& to) {
    PutPlan::Result r = result(reply);
    r.asked = verb + " " + server_.absolute(path) + (to.empty() ? "" : " RNTO " + server_.absolute(to));
    return r;
}

PutPlan::Result PutDriver::local(const std::string& why) {
    last_ = why;
    return {Outcome::Local};
}

// Must succeed before the server is asked to make the name. On failure the reason is in last_,
// names_ and records_ stay as they were, and callers return Local without sending the step's
// command.
bool PutDriver::make(Left left, const std::string& path, const char* kind) {
    Leftover record;
    record.kind = kind;
    record.path = server_.absolute(path);
    record.target = target_;
    record.text = text_;
    if (left == Left::Aside || left == Left::Plain) {
        record.sent = sent_;
        record.sentProof = sentProof_;
    }
    if (left == Left::Plain) {
        record.older = older_;
        record.olderProof = olderProof_;
    }
    std::string why;
    const std::string written = journal_.record(record, why);
    if (written.empty()) {
        last_ = why;
        return false;
    }
    names_[left] = path;
    records_[left] = written;
    return true;
}

// Run after feed(), which is where the plan lets go of names. After a probe's rename succeeds, for
// instance, the Probe record goes and the ProbeRenamed one stays until the delete succeeds.
void PutDriver::dropGone() {
    for (auto it = records_.begin(); it != records_.end();) {
        if (plan_.left().count(it->first)) {
            ++it;
            continue;
        }
        journal_.drop(it->second);
        it = records_.erase(it);
    }
}

// Has to come before make() for Aside and Plain, since make() writes sent_ and its proof into
// those records. Once a copy exists, further calls change nothing.
bool PutDriver::keepSent() {
    if (!sent_.empty()) return true;
    // On disk, with its size and digest, before the server is changed (its name goes to disk with
    // the record that names it).
    std::string why;
    sent_ = journal_.copyProgram(sentProof_, why);
    if (!sent_.empty()) return true;
    last_ = why;
    server_.log(">Put File: cannot keep a copy of the program for " + target_ + "\r\n" + why);
    return false;
}

PutPlan::Result PutDriver::findTarget() {
    const Listing listing = server_.list(target_);
    if (!listing.reply.done) return result(listing.reply);
    PutPlan::Result r{Outcome::Ok};
    int64_t listedSize = -1;
    r.listed = listedUnder(listing, leafOf(target_), listedSize);
    last_ = listing.reply.text;
    // SIZE of that very name, where the listing gives no size: a reply that says a file is there
    // counts against the name being free.
    if (r.listed != Listed::File || listedSize < 0) {
        // Only a lost line or a Cancel ends the step here; any other failed SIZE just leaves the
        // size unknown, and the outcome stays Ok.
        const Reply sized = server_.size(target_, r.sizeGiven);
        if (sized.lineLost || sized.cancelled) return result(sized);
    }
    // Kept for readOlder(). A file listed with 512 bytes gives 512 without asking SIZE; one listed
    // without a size takes what SIZE gave.
    given_ = listedSize >= 0 ? listedSize : r.sizeGiven;
    return r;
}

PutPlan::Result PutDriver::readOlder() {
    // As many bytes as the server gives for that very file; where it gives none, a RETR that takes
    // no byte tells whether it will send the name at all (bytes then prove nothing).
    std::string bytes;
    const Reply retr = server_.retrieve(target_, given_ >= 0 ? given_ : 0, bytes);
    PutPlan::Result r = result(retr);
    r.outcome = readOutcome(retr, bytes, given_);
    // The counts go into last_ because that text becomes the reason for the failed put, e.g. 300
    // bytes read back where the server gives 512.
    if (r.outcome == Outcome::Unproved) {
        last_ += " (" + std::to_string(bytes.size()) + (retr.tooLarge ? " bytes and more" : " bytes") +
                 " read back, the server gives " +
                 (given_ < 0 ? std::string("no size") : std::to_string(given_) + " bytes") + " for " +
                 target_ + ")";
    }
    if (r.outcome != Outcome::Ok) return r;
    // In binary, so it goes back byte for byte; beside the records, where a reboot keeps it.
    std::string why;
    older_ = journal_.copyBytes(bytes, olderProof_, why);
    // Without this copy the older program could not be restored, so the plan ends on Local before
    // anything is stored over it.
    if (older_.empty()) return local(why);
    return r;
}

PutPlan::Result PutDriver::readName(const Expected& expected) {
    const NameSeen seen = seeName(server_, target_, readBound(expected));
    const Held held = heldByRead(seen.retr, seen.bytes, seen.given, expected);
    last_ = seen.retr.text;
    // A failed RETR can still settle what the name holds; its own outcome counts only when the
    // verdict is Unread. Otherwise the step is Ok and the plan decides by held.
    return {held == Held::Unread ? outcomeOnFile(seen.retr) : Outcome::Ok, false, held};
}

PutPlan::Result PutDriver::runStep(Step step) {
    const bool dot = plan_.dotNames();
    server_.phase(phaseOf(step));
    switch (step) {
    case Step::StoreProbe: {
        const std::string probe = putnames::beside(target_, true, dot);
        if (!make(Left::Probe, probe, kLeftProbe)) return {Outcome::Local};
        return result(server_.storeBytes(probe, {}), "STOR", probe);
    }
    case Step::RenameProbe: {
        const std::string to = putnames::beside(target_, true, dot);
        // Both probe names stay recorded during the rename, since a line lost midway leaves open
        // which of them the server has.
        if (!make(Left::ProbeRenamed, to, kLeftProbe)) return {Outcome::Local};
        return result(server_.rename(names_[Left::Probe], to), "RNFR", names_[Left::Probe], to);
    }
    case Step::AskProbe: {
        // By its name alone: SIZE, and a RETR that takes no byte of the empty probe.
        int64_t size = -1;
        const Reply sized = server_.size(names_[Left::Probe], size);
        if (sized.lineLost || sized.cancelled) return result(sized);
        std::string bytes;
        const Reply retr = server_.retrieve(names_[Left::Probe], 0, bytes);
        PutPlan::Result r = result(retr);
        // A refused RETR is an answer here, not a failure: the step is Ok and presence carries the
        // finding. Unknown makes the plan end the put after trying to delete the probe.
        r.outcome = retr.lineLost || retr.cancelled ? outcomeOf(retr) : Outcome::Ok;
        r.presence = answersToName(retr, size) ? Presence::Present
                     : refusesName(retr, size)   ? Presence::Gone
                                                 : Presence::Unknown;
        return r;
    }
    case Step::DeleteProbe: {
        const std::string& probe = names_[plan_.probeRenamed() ? Left::ProbeRenamed : Left::Probe];
        return result(server_.remove(probe), "DELE", probe);
    }
    case Step::StoreTemp: {
        const std::string temp = putnames::beside(target_, true, dot);
        if (!make(Left::Temp, temp, kLeftTemporary)) return {Outcome::Local};
        const PutPlan::Result r = result(server_.storeProgram(temp), "STOR", temp);
        // Later renames and deletes overwrite last_, while a put that succeeds reports the reply
        // to its STOR.
        stored_ = last_;
        return r;
    }
    case Step::RenameOnto: return result(server_.rename(names_[Left::Temp], target_), "RNFR", names_[Left::Temp], target_);
    case Step::FindTarget: return findTarget();
    case Step::SetAside: {
        const std::string aside = putnames::beside(target_, false, dot);
        if (!keepSent() || !make(Left::Aside, aside, kLeftAside)) return {Outcome::Local};
        return result(server_.rename(target_, aside), "RNFR", target_, aside);
    }
    // Same command as RenameOnto, but the name was just freed by SetAside, so the plan draws other
    // lessons from it and answers a refusal with PutBack.
    case Step::RenameIntoFree:
        return result(server_.rename(names_[Left::Temp], target_), "RNFR", names_[Left::Temp], target_);
    case Step::DeleteAside: return result(server_.remove(names_[Left::Aside]), "DELE", names_[Left::Aside]);
    case Step::PutBack: {
        const PutPlan::Result r = result(server_.rename(names_[Left::Aside], target_), "RNFR", names_[Left::Aside], target_);
        // Kept apart from the first failure, which is the refused RenameIntoFree and fills
        // end.reply.
        if (r.outcome != Outcome::Ok) putBackReply_ = last_;
        return r;
    }
    case Step::DeleteTemp: return result(server_.remove(names_[Left::Temp]), "DELE", names_[Left::Temp]);
    case Step::ReadOlder: return readOlder();
    case Step::StorePlain: {
        if (!keepSent() || !make(Left::Plain, target_, kLeftPlain)) return {Outcome::Local};
        const PutPlan::Result r = result(server_.storeProgram(target_), "STOR", target_);
        stored_ = last_;
        return r;
    }
    case Step::RestoreOlder: {
        // The older program goes back whatever the Cancel: only the program's end stops it. Its
        // copy, which a record names now, only while it is the user's own plain file as recorded.
        std::string bytes;
        const CopyState copy = journal_.readCopy(older_, olderProof_, bytes);
        // Local makes the plan end with the older program held on the PC, and the target is not
        // written again.
        if (copy != CopyState::Good)
            return local("The copy of the older program " + older_ + " cannot be used.");
        return result(server_.storeBytes(target_, bytes));
    }
    case Step::CheckRestore: {
        Expected expected;
        // Only the older proof is set: the plan drops the Plain record only when the read shows
        // the older program.
        expected.olderProof = olderProof_;
        return readName(expected);
    }
    case Step::ReadCut: {
        // Deleted only where it is read back as what this put sent, or a beginning of it; what was
        // sent is taken from its copy, which a record names now, only while it is as recorded.
        std::string bytes;
        if (journal_.readCopy(sent_, sentProof_, bytes) != CopyState::Good)
            return local("The copy of what was sent " + sent_ + " cannot be used.");
        Expected expected;
        expected.sent = storedForms(bytes, text_);
        return readName(expected);
    }
    case Step::DeletePlain: return result(server_.remove(target_), "DELE", target_);
    case Step::Done: break;
    }
    return {Outcome::Refused};
}

PutDriver::End PutDriver::run() {
    bool failed = false;
    std::string why;
    // next() also marks what the step may leave behind, so it is called exactly once per step,
    // before the step runs.
    for (Step step; (step = plan_.next()) != Step::Done;) {
        const PutPlan::Result r = runStep(step);
        const ServerWays before = plan_.ways();
        // feed() returns true when a step fails the put or its first road. Only the first reason
        // is kept, as cleanup steps then overwrite last_.
        if (plan_.feed(r) && !failed) {
            failed = true;
            why = last_;
        }
        if (r.outcome != Outcome::Ok && step != Step::FindTarget)
            server_.log(">Put File: " + std::string(toString(step)) + " for " + target_ + ": " +
                        toString(r.outcome) + "\r\n" + last_);
        if ((step == Step::ReadCut || step == Step::CheckRestore) && r.outcome == Outcome::Ok)
            server_.log(">Put File: " + target_ + " read back: " + toString(r.held));
        if (before != plan_.ways())
            server_.log(">Put File: what the server's folder of " + target_ + " taught: " +
                        changes(before, plan_.ways()));
        dropGone();
    }
    End end;
    end.placed = plan_.placed();
    end.target = target_;
    end.cancelled = plan_.cancelled();
    end.holds = plan_.holds();
    end.before = plan_.before();
    // placed is checked first because failed can be set on a put that succeeds: RenameOnto is
    // refused, then the file is set aside and RenameIntoFree goes through.
    end.reply = end.placed ? stored_ : failed ? why : last_;
    if (end.holds == PutPlan::Holds::Aside) {
        end.aside = server_.absolute(names_[Left::Aside]);
        if (plan_.left().count(Left::Temp)) end.temp = server_.absolute(names_[Left::Temp]);
        end.putBackReply = putBackReply_;
    }
    // The Plain record still stands in this case, so the destructor leaves the copy this path
    // names.
    if (end.holds == PutPlan::Holds::OlderOnPc) end.olderCopy = older_;
    return end;
}

}  // namespace qel::trees
