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

const R ok{Outcome::Ok};
const R refused{Outcome::Refused};
const R lost{Outcome::LineLost};
const R none{Outcome::NoSuchFile};  // 550 to a command naming that very file
// What a read back of the program's name tells.
const R sent{Outcome::Ok, Held::Sent};
const R older{Outcome::Ok, Held::Older};
const R cutOfSent{Outcome::Ok, Held::CutOfSent};
const R cutOfOlder{Outcome::Ok, Held::CutOfOlder};
const R other{Outcome::Ok, Held::Other};
// What a listing shows under the program's name.
const R absent{Outcome::Ok, Held::Unread, Listed::Absent};
const R listedFile{Outcome::Ok, Held::Unread, Listed::File};
const R unproved{Outcome::Ok, Held::Unread, Listed::Unproved};

struct Case {
    const char* what;
    Kind kind;
    C sent, older;
    std::vector<std::pair<Action, R>> script;
    Action end;  // Done or Stays
    bool removeSent = false, removeOlder = false;
    std::optional<SettlePlan::Told> told = {};
};

TEST(SettlePlanTest, EachFindingLeadsToOneActionAndNothingChangesWithoutProof) {
    const Case cases[] = {
        // A temporary, or the probe of the server's ways.
        {"a temporary deleted",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, ok}},
         Action::Done},
        {"a temporary the server will not delete stays",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, refused}, {Action::AskName, ok}},
         Action::Stays},
        {"a temporary gone since",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, refused}, {Action::AskName, none}},
         Action::Done},
        {"a temporary nobody can tell of",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, refused}, {Action::AskName, refused}},
         Action::Stays},
        {"the line lost at the delete",
         Kind::Temporary,
         C::None,
         C::None,
         {{Action::DeleteName, lost}},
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
         {{Action::ReadTarget, sent}, {Action::DeleteName, refused}, {Action::AskName, ok}},
         Action::Stays},
        {"the name holds what was sent, the set-aside program gone since",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, sent}, {Action::DeleteName, refused}, {Action::AskName, none}},
         Action::Done,
         true},
        {"the name free: put back",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, none}, {Action::ListFolder, absent}, {Action::PutBack, ok}},
         Action::Done,
         true},
        {"the name refused, a listing without its final reply: nothing",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, none}, {Action::ListFolder, unproved}},
         Action::Stays},
        {"the name free, the put back refused: stays",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, none},
          {Action::ListFolder, absent},
          {Action::PutBack, refused},
          {Action::AskName, ok}},
         Action::Stays},
        {"the name free, the set-aside program gone since",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, none},
          {Action::ListFolder, absent},
          {Action::PutBack, refused},
          {Action::AskName, none}},
         Action::Done,
         true},
        {"another file under the name: told where the older program lies",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, other}, {Action::AskName, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Other, L::Aside}},
        {"a cut of what was sent under the name",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, cutOfSent}, {Action::AskName, ok}, {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Cut, L::Aside}},
        {"a file the server will not send under the name",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, none},
          {Action::ListFolder, listedFile},
          {Action::AskName, ok},
          {Action::Tell, ok}},
         Action::Done,
         true,
         false,
         SettlePlan::Told{N::Other, L::Aside}},
        {"another file, and the set-aside program gone since: nothing to tell",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, other}, {Action::AskName, none}},
         Action::Done,
         true},
        {"a record of an earlier form: what was sent is not known",
         Kind::Aside,
         C::None,
         C::None,
         {{Action::ReadTarget, other}, {Action::AskName, ok}, {Action::Tell, ok}},
         Action::Done,
         false,
         false,
         SettlePlan::Told{N::Other, L::Aside}},
        {"the read back lost",
         Kind::Aside,
         C::Good,
         C::None,
         {{Action::ReadTarget, lost}},
         Action::Stays},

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
         {{Action::ReadTarget, none},
          {Action::ListFolder, absent},
          {Action::RestoreOlder, ok},
          {Action::ReadTarget, older}},
         Action::Done,
         true,
         true},
        {"the name refused, a listing without its final reply: nothing",
         Kind::Plain,
         C::Good,
         C::Good,
         {{Action::ReadTarget, none}, {Action::ListFolder, unproved}},
         Action::Stays},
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
        {"a copy that is a link, a folder or linked twice: told, stays",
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
         {{Action::ReadTarget, none},
          {Action::ListFolder, absent},
          {Action::KeepCopy, ok},
          {Action::Tell, ok}},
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
        {"a cut the server will not delete stays",
         Kind::Plain,
         C::Good,
         C::None,
         {{Action::ReadTarget, cutOfSent}, {Action::DeleteTarget, refused}},
         Action::Stays},
        {"the name free since",
         Kind::Plain,
         C::Good,
         C::None,
         {{Action::ReadTarget, none}, {Action::ListFolder, absent}},
         Action::Done,
         true},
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
        SettlePlan plan(c.kind, c.sent, c.older);
        std::optional<SettlePlan::Told> told;
        for (std::size_t i = 0; i < c.script.size(); ++i) {
            const auto& [action, result] = c.script[i];
            ASSERT_STREQ(toString(plan.next()), toString(action)) << "action " << i;
            if (action == Action::Tell) told = plan.told();
            plan.feed(result);
        }
        ASSERT_STREQ(toString(plan.next()), toString(c.end));
        EXPECT_EQ(plan.removeSent(), c.removeSent);
        EXPECT_EQ(plan.removeOlder(), c.removeOlder);
        ASSERT_EQ(told.has_value(), c.told.has_value());
        if (told) {
            EXPECT_EQ(static_cast<int>(told->holds), static_cast<int>(c.told->holds));
            EXPECT_EQ(static_cast<int>(told->lies), static_cast<int>(c.told->lies));
        }
    }
}

// What the bytes read back under a name prove against what a put sent (in the forms a server keeps
// a text transfer in) and the older program's recorded size and digest.
TEST(ProofTest, BytesReadBackAreJudgedByEveryByteNeverBySizeAlone) {
    const std::string sentBytes = "%\nO0001(NEW)\nM30\n%\n";
    const std::string olderBytes = "%\nO0001(OLD)\nM30\n%\n";  // the same size
    Expected binary;
    binary.sent = storedForms(sentBytes, false);
    binary.olderProof = proofOf(olderBytes);
    binary.older = olderBytes;
    Expected text = binary;
    text.sent = storedForms(sentBytes, true);
    Expected olderByProofOnly = binary;
    olderByProofOnly.older.clear();
    Expected nothingKnown;
    std::string oneByteOff = sentBytes;
    oneByteOff[7] = 'M';
    const struct {
        const char* what;
        std::string bytes;
        bool tooLarge;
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
    for (const auto& c : cases)
        EXPECT_STREQ(toString(judge(c.bytes, c.tooLarge, *c.against)), toString(c.held)) << c.what;

    EXPECT_EQ(readBound(binary), static_cast<int64_t>(sentBytes.size()));
    EXPECT_EQ(readBound(text), static_cast<int64_t>(sentBytes.size() + 4));
    EXPECT_EQ(proofOf("abc").digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A free name: a listing that ended with its final reply shows no file, and the server
    // refused that very file.
    EXPECT_TRUE(provedFree(Listed::Absent, Held::Nothing));
    EXPECT_TRUE(provedFree(Listed::Folder, Held::Nothing));
    EXPECT_FALSE(provedFree(Listed::Unproved, Held::Nothing));
    EXPECT_FALSE(provedFree(Listed::File, Held::Nothing));
    EXPECT_FALSE(provedFree(Listed::Absent, Held::Unread));
}

}  // namespace
}  // namespace qel::trees
