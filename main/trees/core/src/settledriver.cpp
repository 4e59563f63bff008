// Settles what earlier puts left (see settledriver.h).
#include "trees/settledriver.h"

namespace qel::trees {
namespace {

// Ends because the text put in holds no line break itself: "a\nb" becomes "a | b".
std::string oneLine(std::string text) {
    for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, " | ");
    return text;
}

}  // namespace

SettleDriver::SettleDriver(ServerPort& server, JournalPort& journal, ServerWays& ways)
    : server_(server), journal_(journal), ways_(ways) {}

// False only when the time or the server ran out before a usable record. True does not mean an
// empty journal: a record whose plan ends in Stays is left in place for the next start.
bool SettleDriver::run() {
    // A list of its own, so dropping records or setting them aside below does not disturb the
    // loop.
    const std::vector<JournalRecord> records = journal_.records();
    // What a probe's record of an earlier form taught, where nothing is known yet; read before any
    // call, so a start that runs out of time still has it.
    if (ways_ == ServerWays{}) {
        for (const JournalRecord& record : records) {
            Leftover left;
            ServerWays taught;
            // The first probe's record whose ways can be read decides; later ones are not looked
            // at.
            if (!record.damaged && parseRecord(record.data, left).empty() && left.kind == kLeftProbe &&
                ServerWays::parse(left.ways, taught)) {
                ways_ = taught;
                break;
            }
        }
    }
    for (const JournalRecord& record : records) {
        Leftover left;
        const std::string wrong = record.damaged ? "it is damaged" : parseRecord(record.data, left);
        // The time is up, or the server lost: nothing more goes to it.
        if (wrong.empty() && !server_.goesOn()) {
            server_.log(">Connect: what earlier downloads left is settled at the next start");
            return false;
        }
        const Fate fate = wrong.empty() ? settle(left) : Fate::Unusable;
        if (fate == Fate::Unusable) {
            // An empty wrong here means the record read well but settle() found one of its copies
            // foreign.
            const std::string why =
                wrong.empty() ? "a copy that is not one of this server's in the journal" : wrong;
            // Never dropped unread: set aside with its copies, and told once with what can be read
            // of it (of a damaged one, the last line may be cut short).
            Note note;
            note.unusable = true;
            note.damaged = record.damaged;
            note.why = why;
            readLeniently(record.data, record.damaged, note.seen);
            bool gone = false;
            note.record = journal_.setAside(record.path, note.keptCopies, gone);
            if (gone) {
                // Another start set it aside as this one read it, and tells the user of it.
                server_.log(">Connect: a record of an earlier download cannot be used, " + why +
                            "; another start set it aside meanwhile: " + record.path);
                continue;
            }
            note.setAside = !note.record.empty();
            // So the note names the file where it lies now, moved or not.
            if (!note.setAside) note.record = record.path;
            server_.log(">Connect: a record of an earlier download cannot be used, " + why + "; " +
                        (note.setAside ? "it is kept as " + note.record : "it stays where it is") +
                        ": " + oneLine(record.data));
            notes_.push_back(std::move(note));
            continue;
        }
        if (fate == Fate::Done) {
            // Only after the whole plan is done: a start that breaks off earlier finds the record
            // again.
            journal_.drop(record.path);
            continue;
        }
        server_.log(">Connect: " + left.path + " stays until the next start");
    }
    return true;
}

// Carries out one step and returns what SettlePlan::feed needs to choose the next. The note is the
// same for all steps of a record, so Tell can name the copy that KeepCopy made before it.
SettlePlan::Result SettleDriver::act(SettlePlan::Action action, const SettlePlan& plan,
                                     const Leftover& left, const Expected& expected,
                                     const std::string& older, Note& note) {
    using Action = SettlePlan::Action;
    switch (action) {
    case Action::DeleteName: {
        const Reply reply = server_.remove(left.path);
        if (reply.done) server_.log(">Connect: deleted " + left.path + ", left by an earlier download");
        return {outcomeOf(reply)};
    }
    case Action::AskName: {
        // Only the presence counts for this step, so the bound is 0 and the bytes are not looked
        // at.
        const NameSeen seen = seeName(server_, left.path, 0);
        SettlePlan::Result r;
        // A refused retrieval is an answer too, which presenceOf weighs; only a lost line or a
        // cancel leaves the question open.
        r.outcome = seen.retr.lineLost || seen.retr.cancelled ? outcomeOf(seen.retr) : Outcome::Ok;
        r.presence = presenceOf(seen.listed, seen.retr, seen.sizeGiven);
        server_.log(">Connect: " + left.path + ": " + toString(r.presence) + "\r\n" + seen.retr.text);
        return r;
    }
    case Action::ReadTarget: {
        const NameSeen seen = seeName(server_, left.target, readBound(expected));
        SettlePlan::Result r;
        r.held = heldByRead(seen.retr, seen.bytes, seen.given, expected);
        // The reply's own outcome matters only when the content could not be judged; the plan then
        // lets the record stay.
        r.outcome = r.held == Held::Unread ? outcomeOnFile(seen.retr) : Outcome::Ok;
        // For Held::Nothing the plan needs these two: a name the server will not send counts as
        // free only where neither shows a file.
        r.listed = seen.listed;
        r.sizeGiven = seen.sizeGiven;
        server_.log(">Connect: " + left.target + " read back: " + toString(r.held) + "\r\n" + seen.retr.text);
        return r;
    }
    case Action::PutBack: {
        // The plan comes here only after a ReadTarget that proved the target free, so the rename
        // does not land on another file.
        const Reply reply = server_.rename(left.path, left.target);
        if (reply.done) server_.log(">Connect: put back " + left.path + " -> " + left.target);
        return {outcomeOf(reply)};
    }
    case Action::RestoreOlder: {
        // Success is not the end: the plan reads the target again and gives up the copy only when
        // the older program is found there.
        const Reply reply = server_.storeBytes(left.target, older);
        if (reply.done)
            server_.log(">Connect: put back the older program under " + left.target + " from " + left.older);
        return {outcomeOf(reply)};
    }
    case Action::DeleteTarget: {
        const Reply reply = server_.remove(left.target);
        if (reply.done) server_.log(">Connect: deleted " + left.target + ", cut by an earlier download");
        return {outcomeOf(reply)};
    }
    case Action::KeepCopy:
        note.copy = journal_.keepCopy(left.older);
        // An empty name means no copy was kept. Local then makes the plan stay, so the user is not
        // told of a copy that does not exist.
        return {note.copy.empty() ? Outcome::Local : Outcome::Ok};
    case Action::Tell:
        // Read before feed() moves the plan on.
        note.told = plan.told();
        note.target = left.target;
        note.aside = left.path;
        // No copy made by KeepCopy: the journal's own one is named, if the record has any.
        if (note.copy.empty()) note.copy = left.older;
        server_.log(">Connect: " + left.target + " is left as it is, the user is told");
        notes_.push_back(note);
        return {};
    case Action::Done:
    case Action::Stays: break;
    }
    return {};
}

// Checks the record's copies, then runs its plan to the end. It does not touch the record itself;
// run() does that by the Fate returned.
SettleDriver::Fate SettleDriver::settle(const Leftover& left) {
    std::string sent, older;
    const CopyState sentState = left.sent.empty() ? CopyState::None : journal_.readCopy(left.sent, left.sentProof, sent);
    const CopyState olderState =
        left.older.empty() ? CopyState::None : journal_.readCopy(left.older, left.olderProof, older);
    // Before any call to the server, so an unusable record has changed nothing there.
    if (sentState == CopyState::Foreign || olderState == CopyState::Foreign) return Fate::Unusable;
    Expected expected;
    if (usable(sentState)) expected.sent = storedForms(sent, left.text);
    // Given even where the copy itself cannot be used.
    expected.olderProof = left.olderProof;
    if (usable(olderState)) expected.older = older;
    // parseRecord lets four kinds through, so what is left here is a temporary name or a probe's;
    // both are simply deleted.
    const SettlePlan::Kind kind = left.kind == kLeftAside   ? SettlePlan::Kind::Aside
                                  : left.kind == kLeftPlain ? SettlePlan::Kind::Plain
                                                            : SettlePlan::Kind::Temporary;
    SettlePlan plan(kind, sentState, olderState);
    Note note;
    // Each result fed in sets what next() gives. A plain name holding a cut of what was sent, with
    // a usable older copy, goes ReadTarget, RestoreOlder, ReadTarget, Done.
    for (SettlePlan::Action a;
         (a = plan.next()) != SettlePlan::Action::Done && a != SettlePlan::Action::Stays;)
        plan.feed(act(a, plan, left, expected, older, note));
    // The copies stay with the record, as the next start needs them.
    if (plan.next() == SettlePlan::Action::Stays) return Fate::Stays;
    // The copies go before run() drops the record, so a stop in between leaves a record without
    // copies rather than copies that no record names.
    if (plan.removeSent()) journal_.removeCopy(left.sent);
    if (plan.removeOlder()) journal_.removeCopy(left.older);
    return Fate::Done;
}

}  // namespace qel::trees
