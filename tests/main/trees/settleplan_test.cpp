// Settling a record of what an earlier put left, against tables of what each action finds: which
// actions follow, whether the record goes or stays, which copies go with it, and what the user is
// told. And what a read back proves. No server.
#include "trees/proof.h"
#include "trees/settleplan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::trees {
namespace {

using Action = SettlePlan::Action;
using Kind = SettlePlan::Kind;
using R = SettlePlan::Result;
using N = SettlePlan::NameHolds;
using L = SettlePlan::OlderLies;
using C = CopyState;

// These four set only an Outcome and leave the other members at their defaults, which is enough
// wherever the plan needs to know no more than how an action went.
const R ok{Outcome::Ok};
const R refused{Outcome::Refused};
// Kept apart from an outright refusal because the plan ends differently. After PutBack, `refused`
// leads through AskName to Tell and Done, while `passing` ends in Stays after the same AskName, so
// the record is there to be tried again. DeleteTarget splits the same way: refused is told and
// closed, passing stays.
const R passing{Outcome::Passing};
// The scripts that feed this end in Stays at once, whether the action was DeleteName, AskName or
// ReadTarget. A refused DeleteName is followed by AskName; a lost one is not.
const R lost{Outcome::LineLost};
// What ReadTarget finds: the bytes read back under the program's name, judged against the record
// (their size the one the server gives)...
const R sent{Outcome::Ok, Held::Sent};
// Closes a Plain record in two places: on the first read, when the older program was never
// replaced, and on the second read after RestoreOlder, where it is the proof that the store back
// arrived whole.
const R older{Outcome::Ok, Held::Older};
// The same finding leads to three different actions. An Aside record asks for the set-aside name
// and tells; a Plain record with a good older copy stores that copy back; a Plain record with no
// older copy deletes the cut.
const R cutOfSent{Outcome::Ok, Held::CutOfSent};
// On a first read this calls for RestoreOlder, but on the read that follows RestoreOlder it ends
// in Stays. The plan therefore makes one attempt to store back and does not loop on a server that
// keeps cutting the file.
const R cutOfOlder{Outcome::Ok, Held::CutOfOlder};
// Bytes that match neither program belong to somebody else, so no script deletes or overwrites the
// name after this finding; at most the older copy is kept and the user told.
const R other{Outcome::Ok, Held::Other};
const R unread{Outcome::Ok, Held::Unread};  // a read of another size than the server gives
// ...or the server refusing to send the name, with what its folder's listing and SIZE show there.
const R freeName{Outcome::Ok, Held::Nothing, Listed::Absent};
// Differs from `freeName` in the listing alone, yet PutBack and RestoreOlder follow only the
// proved absence. Here the plan ends in Stays without a second action.
const R refusedUnlisted{Outcome::Ok, Held::Nothing, Listed::Unproved};  // "450 No files found"
const R refusedListed{Outcome::Ok, Held::Nothing, Listed::File};        // another's file
// The fourth value is the size the server gives. Any size contradicts the listing's Absent, so the
// plan treats the name as held by another file (N::Other) and not as free.
const R refusedSized{Outcome::Ok, Held::Nothing, Listed::Absent, 20};   // left out, SIZE "213 20"
const R folder{Outcome::Ok, Held::Nothing, Listed::Folder};
// AskName: whether the recorded name is still there.
const R present{Outcome::Ok, Held::Unread, Listed::Unproved, -1, Presence::Present};
// The values before Presence are spelled out because it comes last by position; -1 in the size's
// place means that no size was given. Gone closes a record without telling, since there is no
// set-aside program left to point the user to.
const R gone{Outcome::Ok, Held::Unread, Listed::Unproved, -1, Presence::Gone};
// Unlike `gone`, this ends in Stays wherever it is fed: closing the record on a guess would lose
// the only note of where the older program lies.
const R unknown{Outcome::Ok, Held::Unread, Listed::Unproved, -1, Presence::Unknown};

// One row is a whole conversation with a plan: the state it starts from, each action it must ask
// for with the answer it gets, and what must hold when it has no more to ask.
struct Case {
    const char* what;
    Kind kind;
    // The states of the two copies when settling starts. They steer the plan as much as the
    // server's answers do: after the same `cutOfSent`, a Good older copy is stored back, a
    // Mismatch is kept aside and told, and an Unreadable one is told and left with its record.
    C sent, older;
    // Order counts, and the list must be complete: an action missing from it shows up as a wrong
    // `end`.
    std::vector<std::pair<Action, R>> script;
    Action end;  // Done or Stays
    // Rows that end in Stays leave both flags false, because a record that stays still needs its
    // copies. `removeOlder` is true only where the older copy is Good and the last read found the
    // sent or the older program whole under the name; a copy that went through KeepCopy is not
    // removed.
    bool removeSent = false, removeOlder = false;
    // Set exactly in the rows whose script holds a Tell; empty means that the user must hear
    // nothing.
    std::optional<SettlePlan::Told> told = {};
};

// Drives SettlePlan as its caller would, by turns of next() and feed(), with the answers taken
// from a table. A new finding or action needs a row for each kind of record it can meet, since the
// same answer means different things to Temporary, Aside and Plain.
TEST(SettlePlanTest, EachFindingLeadsToOneActionAndNothingChangesWithoutProof) {
    // A Temporary starts with DeleteName, as nothing depends on its content; Aside and Plain start
    // with ReadTarget, because what lies under the program's name decides the rest. Example: Plain
    // with both copies Good reads `cutOfSent`, is told to RestoreOlder, reads again, finds
    // `older`, and ends in Done with both copies to remove. Had the second read given
    // `cutOfOlder`, it would end in Stays and remove neither.
    const Case cases[] = {
        // A temporary, or the probe of the server's ways.
        {"a temporary deleted", Kind::Temporary, C::None, C::None, {{Action::DeleteName, ok}}, Action::Done},
        {"a temporary the server will not delete stays",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, refused}, {Action::AskName, present}},
         Action::Stays},
        {"a temporary gone since",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, refused}, {Action::AskName, gone}},
         Action::Done},
        {"a temporary nobody can tell of (a 550 to SIZE alone, say)",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, refused}, {Action::AskName, unknown}},
         Action::Stays},
        {"the line lost at the delete",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, lost}},
         Action::Stays},
        {"the line lost while asking",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, refused}, {Action::AskName, lost}},
         Action::Stays},

        // A program set aside.
        {"the name holds what was sent: the set-aside program deleted",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, sent}, {Action::DeleteName, ok}},
         Action::Done,
         true},
        {"the name holds what was sent, the set-aside program will not go",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, sent}, {Action::DeleteName, refused}, {Action::AskName, present}},
         Action::Stays},
        {"the name holds what was sent, the set-aside program gone since",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, sent}, {Action::DeleteName, refused}, {Action::AskName, gone}},
         Action::Done,
         true},
        {"the name holds what was sent, nothing tells of the set-aside program: stays",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, sent}, {Action::DeleteName, refused}, {Action::AskName, unknown}},
         Action::Stays},
        {"the name free: put back",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, freeName}, {Action::PutBack, ok}},
         Action::Done,
         true},
        {"the name refused, a listing without its final reply: nothing",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, refusedUnlisted}},
         Action::Stays},
        {"the name left out of the listing, but SIZE gives its size: not free, told",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, refusedSized}, {Action::AskName, present}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Other, L::Aside}},
        {"a read back of another size than the server gives: nothing",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, unread}},
         Action::Stays},
        {"the put back refused outright: told where the older program lies",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, freeName}, {Action::PutBack, refused}, {Action::AskName, present}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Nothing, L::Aside}},
        {"the put back refused for now (4xx): stays for the next start",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, freeName}, {Action::PutBack, passing}, {Action::AskName, present}},
         Action::Stays},
        {"the put back refused, nothing tells of the set-aside program (a 550 to SIZE alone): stays",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, freeName}, {Action::PutBack, refused}, {Action::AskName, unknown}},
         Action::Stays},
        {"the put back refused, the set-aside program gone since",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, freeName}, {Action::PutBack, refused}, {Action::AskName, gone}},
         Action::Done,
         true},
        {"another file under the name: told where the older program lies",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, other}, {Action::AskName, present}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Other, L::Aside}},
        {"another file, nothing tells of the set-aside program: stays, never forgotten",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, other}, {Action::AskName, unknown}},
         Action::Stays},
        {"a cut of what was sent under the name",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, cutOfSent}, {Action::AskName, present}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Cut, L::Aside}},
        {"a file the server will not send under the name",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, refusedListed}, {Action::AskName, present}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Other, L::Aside}},
        {"a folder under the name is no free name: told",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, folder}, {Action::AskName, present}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Folder, L::Aside}},
        {"another file, and the set-aside program gone since: nothing to tell",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, other}, {Action::AskName, gone}},
         Action::Done,
         true},
        {"a record of an earlier form: what was sent is not known",
         Kind::Aside,
         C::None,
         C::None,
         {{Action::ReadTarget, other}, {Action::AskName, present}, {Action::Tell, ok}},
         Action::Done,
         false,
         false,
         SettlePlan::Told{N::Other, L::Aside}},
        {"the read back lost", Kind::Aside, C::Good, C::None, {{Action::ReadTarget, lost}}, Action::Stays},

        // A plain store over an older program.
        {"the whole new program under the name: both copies go",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, sent}},
         Action::Done,
         true,
         true},
        {"the older program under the name: both copies go",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, older}},
         Action::Done,
         true,
         true},
        {"a cut of what was sent: the older program back, read back, its copy goes",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, cutOfSent}, {Action::RestoreOlder, ok}, {Action::ReadTarget, older}},
         Action::Done,
         true,
         true},
        {"a cut of the older program: stored back again",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, cutOfOlder}, {Action::RestoreOlder, ok}, {Action::ReadTarget, older}},
         Action::Done,
         true,
         true},
        {"stored back, but read back cut: the copy stays",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, cutOfSent}, {Action::RestoreOlder, ok}, {Action::ReadTarget, cutOfOlder}},
         Action::Stays},
        {"a read back of another size than the server gives: nothing",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, unread}},
         Action::Stays},
        {"the older program's STOR refused: stays",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, cutOfSent}, {Action::RestoreOlder, refused}},
         Action::Stays},
        {"a free name (proved): the older program back",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, freeName}, {Action::RestoreOlder, ok}, {Action::ReadTarget, older}},
         Action::Done,
         true,
         true},
        {"the name refused, a listing without its final reply: nothing",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, refusedUnlisted}},
         Action::Stays},
        {"the name left out of the listing, but SIZE gives its size: no store over it",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, refusedSized}, {Action::KeepCopy, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Other, L::CopyKept}},
        {"a folder under the name: no store onto it, the copy kept, told",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, folder}, {Action::KeepCopy, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Folder, L::CopyKept}},
        {"another file under the name: the copy kept, told",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, other}, {Action::KeepCopy, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Other, L::CopyKept}},
        {"another file, the copy cannot be renamed: stays",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, other}, {Action::KeepCopy, refused}},
         Action::Stays},

        // A copy of the older program that cannot be used is never stored back nor removed.
        {"an unreadable copy: told, stays",
         Kind::Plain,
         C::Good,
         C::Unreadable,
         {{Action::ReadTarget, cutOfSent}, {Action::Tell, ok}},
         Action::Stays,
         false,
         false,
         SettlePlan::Told{N::Cut, L::CopyUnreadable}},
        {"a copy that is a link, a folder, another user's or linked twice: told, stays",
         Kind::Plain,
         C::Good,
         C::NotPlain,
         {{Action::ReadTarget, cutOfSent}, {Action::Tell, ok}},
         Action::Stays,
         false,
         false,
         SettlePlan::Told{N::Cut, L::CopyNotPlain}},
        {"a copy gone: told",
         Kind::Plain,
         C::Good,
         C::Missing,
         {{Action::ReadTarget, cutOfSent}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Cut, L::CopyMissing}},
        {"a copy cut, emptied or swapped: kept out of reach, told",
         Kind::Plain,
         C::Good,
         C::Mismatch,
         {{Action::ReadTarget, cutOfSent}, {Action::KeepCopy, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Cut, L::CopyMismatch}},
        {"a record of an earlier form over a free name: the copy kept, told",
         Kind::Plain,
         C::Unchecked,
         C::Unchecked,
         {{Action::ReadTarget, freeName}, {Action::KeepCopy, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Nothing, L::CopyUnchecked}},
        {"the whole new program under the name, a swapped copy: kept, told",
         Kind::Plain,
         C::Good,
         C::Mismatch,
         {{Action::ReadTarget, sent}, {Action::KeepCopy, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Sent, L::CopyKept}},
        {"the whole new program under the name, the copy gone",
         Kind::Plain,
         C::Good,
         C::Missing,
         {{Action::ReadTarget, sent}},
         Action::Done,
         true},

        // A plain store under a free name.
        {"a cut of what was sent deleted",
         Kind::Plain,
         C::Good,
         C::None,
         {{Action::ReadTarget, cutOfSent}, {Action::DeleteTarget, ok}},
         Action::Done,
         true},
        {"a cut the server refuses to delete outright: told once",
         Kind::Plain,
         C::Good,
         C::None,
         {{Action::ReadTarget, cutOfSent}, {Action::DeleteTarget, refused}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Cut, L::None}},
        {"a cut the server will not delete for now (4xx) stays",
         Kind::Plain,
         C::Good,
         C::None,
         {{Action::ReadTarget, cutOfSent}, {Action::DeleteTarget, passing}},
         Action::Stays},
        {"the name free since", Kind::Plain, C::Good, C::None, {{Action::ReadTarget, freeName}}, Action::Done, true},
        {"another file under the name is left alone",
         Kind::Plain,
         C::Good,
         C::None,
         {{Action::ReadTarget, other}},
         Action::Done,
         true},
        {"a copy of what was sent that is a link is left as it is",
         Kind::Plain,
         C::NotPlain,
         C::None,
         {{Action::ReadTarget, other}},
         Action::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh plan for each row, since a plan carries its progress from one feed() to the
        // next.
        SettlePlan plan(c.kind, c.sent, c.older);
        std::optional<SettlePlan::Told> told;
        for (std::size_t i = 0; i < c.script.size(); ++i) {
            const auto& [action, result] = c.script[i];
            // Checked before the answer is fed: an answer to a different action would drive the
            // plan somewhere the row does not describe. The ASSERT leaves the whole test, so rows
            // after a failing one do not run; the trace above names the row.
            ASSERT_STREQ(toString(plan.next()), toString(action)) << "action " << i;
            // Taken while Tell is the pending action, which is when a caller needs it, and before
            // feed() moves the plan on.
            if (action == Action::Tell) told = plan.told();
            plan.feed(result);
        }
        // With the script used up, the plan must have reached Done or Stays; one more action asked
        // for here fails the row.
        ASSERT_STREQ(toString(plan.next()), toString(c.end));
        EXPECT_EQ(plan.removeSent(), c.removeSent);
        EXPECT_EQ(plan.removeOlder(), c.removeOlder);
        // An ASSERT because the lines below read both optionals while testing only `told`; past
        // this point either both hold a value or neither does.
        ASSERT_EQ(told.has_value(), c.told.has_value());
        if (told) {
            // Cast to int so that a failure prints plain numbers for these enums.
            EXPECT_EQ(static_cast<int>(told->holds), static_cast<int>(c.told->holds));
            EXPECT_EQ(static_cast<int>(told->lies), static_cast<int>(c.told->lies));
        }
    }
}

// What the bytes read back under a name prove against what a put sent (in the forms a server keeps
// a text transfer in) and the older program's recorded size and digest.
TEST(ProofTest, BytesReadBackAreJudgedByEveryByteNeverBySizeAlone) {
    // 19 bytes with four line ends. The older program has the same length and shares the first 8
    // bytes, up to and including the bracket, so neither size nor a short beginning can tell the
    // two apart.
    const std::string sentBytes = "%\nO0001(NEW)\nM30\n%\n";
    const std::string olderBytes = "%\nO0001(OLD)\nM30\n%\n";  // the same size
    Expected binary;
    // False gives the bytes as they are, as the one form to match; true, used for `text` below,
    // also admits the form with CR LF line ends.
    binary.sent = storedForms(sentBytes, false);
    binary.olderProof = proofOf(olderBytes);
    binary.older = olderBytes;
    Expected text = binary;
    text.sent = storedForms(sentBytes, true);
    Expected olderByProofOnly = binary;
    // Leaves the size and digest but not the bytes. A digest can confirm the whole older program,
    // but not a beginning of it, so the 9-byte beginning judged against this is Other, while a
    // beginning judged against `binary` can be CutOfOlder.
    olderByProofOnly.older.clear();
    Expected nothingKnown;
    std::string oneByteOff = sentBytes;
    // Index 7 is the opening bracket, so the length stays 19 and a judgement by size alone would
    // wrongly call this Sent.
    oneByteOff[7] = 'M';
    const struct {
        const char* what;
        std::string bytes;
        // Passed with empty bytes in its row. Empty bytes alone count as a beginning of what was
        // sent (CutOfSent), so the flag has to be looked at first to give Other.
        bool tooLarge;
        // Points to one of the Expected values above. The 5-byte row shows the order of judging:
        // those bytes begin both programs, and the sent one wins.
        const Expected* against;
        Held held;
    } cases[] = {
        {"what was sent", sentBytes, false, &binary, Held::Sent},
        {"what was sent, kept in the wire's form", "%\r\nO0001(NEW)\r\nM30\r\n%\r\n", false, &text,
         Held::Sent},
        {"what was sent, kept with LF", sentBytes, false, &text, Held::Sent},
        {"another program of the same size, one byte off", oneByteOff, false, &binary, Held::Other},
        {"the older program", olderBytes, false, &binary, Held::Older},
        {"the older program, by its recorded digest alone", olderBytes, false, &olderByProofOnly,
         Held::Older},
        {"a beginning of what was sent", sentBytes.substr(0, 5), false, &binary, Held::CutOfSent},
        {"nothing at all", "", false, &binary, Held::CutOfSent},
        {"a beginning of the older program", olderBytes.substr(0, 9), false, &olderByProofOnly,
         Held::Other},
        {"a beginning of the older program, its copy good", "%\nO0001(OL", false, &binary,
         Held::CutOfOlder},
        {"more than either", sentBytes + "x", false, &binary, Held::Other},
        {"more than the read takes", "", true, &binary, Held::Other},
        {"anything, nothing known", sentBytes, false, &nothingKnown, Held::Other},
    };
    // EXPECT here, so every row is judged even after one fails.
    for (const auto& c : cases)
        EXPECT_STREQ(toString(judge(c.bytes, c.tooLarge, *c.against)), toString(c.held)) << c.what;

    // The bound is the longest form worth reading: 19 bytes for the plain form, and 19 + 4 = 23
    // for the text forms, where each of the four line ends may have gained a CR. A smaller bound
    // would make a whole program stored with CR LF look too large.
    EXPECT_EQ(readBound(binary), static_cast<int64_t>(sentBytes.size()));
    EXPECT_EQ(readBound(text), static_cast<int64_t>(sentBytes.size() + 4));
    // Pins the digest to a fixed value, so that a change in how it is computed or written shows
    // here; digests already recorded would otherwise stop matching.
    EXPECT_EQ(proofOf("abc").digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// What a read back proves takes the size the server gives for that very file: a transfer the server
// ends early and calls complete proves nothing.
TEST(ProofTest, AReadBackCountsOnlyAtTheSizeTheServerGives) {
    const std::string sentBytes = "%\nO0001(NEW)\nM30\n%\n";
    Expected e;
    e.sent = storedForms(sentBytes, false);
    // 19, the size a server gives when it holds the whole program; the rows set it against reads
    // of 19 and of 5 bytes.
    const int64_t whole = static_cast<int64_t>(sentBytes.size());
    Reply done;
    done.done = true;
    done.code = 226;
    Reply refused550;
    refused550.code = 550;
    refused550.text = "550 No such file";
    // The copied text still begins with 550, so the Passing expected for this reply has to come
    // from the code.
    Reply refused450 = refused550;
    refused450.code = 450;
    Reply opened550 = refused550;  // its 150 came first: the server was sending the file
    opened550.taken = true;
    Reply tooLarge;
    tooLarge.tooLarge = true;
    Reply lost;
    lost.lineLost = true;
    const struct {
        const char* what;
        Reply retr;
        std::string bytes;
        // -1 when the server gives no size. Without one even the complete bytes are only Unread,
        // because nothing shows that the transfer ran to its end.
        int64_t given;
        Held held;
        // An Outcome, not to be confused with the size of the same name above, which fills the
        // `given` column.
        Outcome whole;  // readOutcome
    } cases[] = {
        {"the whole, at the size given", done, sentBytes, whole, Held::Sent, Outcome::Ok},
        {"a beginning, where the server gives that size", done, sentBytes.substr(0, 5), 5, Held::CutOfSent,
         Outcome::Ok},
        {"a beginning, where the server gives more (a transfer ended early)", done, sentBytes.substr(0, 5),
         whole, Held::Unread, Outcome::Unproved},
        {"the whole, where the server gives no size", done, sentBytes, -1, Held::Unread, Outcome::Unproved},
        {"more than the read takes", tooLarge, "", whole, Held::Other, Outcome::Unproved},
        {"the server refuses that very file", refused550, "", -1, Held::Nothing, Outcome::NoSuchFile},
        {"a passing refusal", refused450, "", -1, Held::Unread, Outcome::Passing},
        {"a refusal after its 150 is no refused file", opened550, "", -1, Held::Unread, Outcome::Refused},
        {"the line lost", lost, "", whole, Held::Unread, Outcome::LineLost},
    };
    for (const auto& c : cases) {
        // Both judge the same read, but only heldByRead knows what was expected. Five bytes at a
        // given size of 5 are a complete read (Ok) of a cut program (CutOfSent). The same five
        // bytes at a given size of 19 are Unread and Unproved; calling them a cut would let a plan
        // delete or overwrite a file that may be whole.
        EXPECT_STREQ(toString(heldByRead(c.retr, c.bytes, c.given, e)), toString(c.held)) << c.what;
        EXPECT_STREQ(toString(readOutcome(c.retr, c.bytes, c.given)), toString(c.whole)) << c.what;
    }
}

// A name is free, or one of the client's own gone, only where every sign agrees: a listing that
// ended with its final reply and left no line open shows nothing there, the server refuses to send
// that very file, and SIZE gives no size. A 550 to SIZE alone proves nothing.
TEST(ProofTest, AFreeNameAndAGoneOneNeedEverySign) {
    // Marks the reply as done whatever the code, so the 450 row shows that an ended reply is not
    // enough: the code must also say that the listing succeeded.
    const auto listing = [](int code, std::vector<ListingRow> rows, bool skipped) {
        Listing l;
        l.reply.done = true;
        l.reply.code = code;
        l.rows = std::move(rows);
        l.skipped = skipped;
        return l;
    };
    const ListingRow program{"O0001.NC", false, 20};
    const ListingRow other{"O0002.NC", false, 30};
    const ListingRow folder{"O0001.NC", true, 0};
    ListingRow unsure = other;
    // The row reads O0002.NC, but with its name in doubt it could be the very name looked for, so
    // it must spoil the proof of absence.
    unsure.nameUnsure = true;
    Listing failed;
    failed.reply.code = 550;
    const struct {
        const char* what;
        Listing listing;
        Listed listed;
        // The size the call must leave behind: the row's 20 for a file, and -1 for a folder even
        // though its row carries 0, as a 0 would pass for an empty file.
        int64_t size;
    } listings[] = {
        {"the name's row", listing(226, {other, program}, false), Listed::File, 20},
        {"a folder's row", listing(226, {folder}, false), Listed::Folder, -1},
        {"no row, the listing whole", listing(226, {other}, false), Listed::Absent, -1},
        {"an empty folder", listing(226, {}, false), Listed::Absent, -1},
        {"\"450 No files found\"", listing(450, {}, false), Listed::Unproved, -1},
        {"a line skipped (the name's, maybe)", listing(226, {other}, true), Listed::Unproved, -1},
        {"a row whose name is left open", listing(226, {unsure}, false), Listed::Unproved, -1},
        {"the name's row beside a skipped line", listing(226, {program}, true), Listed::File, 20},
        {"a listing that failed", failed, Listed::Unproved, -1},
    };
    for (const auto& c : listings) {
        int64_t size = -1;
        // A matching row is evidence by itself, so File stands even beside a skipped line; a
        // skipped line or an unsure name matters only when no row matches, and then turns Absent
        // into Unproved.
        EXPECT_EQ(static_cast<int>(listedUnder(c.listing, "O0001.NC", size)), static_cast<int>(c.listed))
            << c.what;
        EXPECT_EQ(size, c.size) << c.what;
    }

    // The one combination that proves a free name. The calls below each change a single sign and
    // must fail, so no sign can be dropped from the check unnoticed.
    EXPECT_TRUE(provedFree(Listed::Absent, Held::Nothing, -1));
    EXPECT_FALSE(provedFree(Listed::Folder, Held::Nothing, -1)) << "a folder is no free name";
    EXPECT_FALSE(provedFree(Listed::Unproved, Held::Nothing, -1));
    EXPECT_FALSE(provedFree(Listed::File, Held::Nothing, -1));
    EXPECT_FALSE(provedFree(Listed::Absent, Held::Unread, -1));
    EXPECT_FALSE(provedFree(Listed::Absent, Held::Nothing, 20)) << "SIZE says a file is there";
    // 0 is a size and only -1 means none, so the check must not treat zero as missing.
    EXPECT_FALSE(provedFree(Listed::Absent, Held::Nothing, 0)) << "SIZE says an empty file is there";

    // Hides the file-level `sent`, which is a plan result; in this test the name means a server
    // reply.
    Reply sent;  // a RETR that took no byte of an empty file
    sent.done = true;
    Reply more;  // the file holds bytes
    more.tooLarge = true;
    Reply noSuch;
    noSuch.code = 550;
    Reply busy;
    busy.code = 450;
    Reply opened;  // its 150 came, then the refusal
    opened.code = 550;
    opened.taken = true;
    // The reverse weighing of provedFree: one sign is enough for Present, while Gone needs the
    // listing, the refused read and the missing size together. Whatever lies between is Unknown,
    // which a plan answers with Stays.
    const struct {
        const char* what;
        Listed listed;
        Reply retr;
        // As above, 0 counts as a size: the row "sized" is Present although the listing and the
        // read both point to absence.
        int64_t size;
        Presence presence;
    } asked[] = {
        {"read", Listed::Unproved, sent, -1, Presence::Present},
        {"bytes beyond the read", Listed::Absent, more, -1, Presence::Present},
        {"listed", Listed::File, noSuch, -1, Presence::Present},
        {"sized", Listed::Absent, noSuch, 0, Presence::Present},
        {"its 150, then a refusal", Listed::Absent, opened, -1, Presence::Present},
        {"every sign of none", Listed::Absent, noSuch, -1, Presence::Gone},
        {"refused, the listing without its final reply", Listed::Unproved, noSuch, -1, Presence::Unknown},
        {"a passing refusal", Listed::Absent, busy, -1, Presence::Unknown},
    };
    for (const auto& c : asked)
        EXPECT_STREQ(toString(presenceOf(c.listed, c.retr, c.size)), toString(c.presence)) << c.what;
}

}  // namespace
}  // namespace qel::trees
