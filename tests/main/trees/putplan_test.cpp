// The plan of a put against tables of the outcomes a server gives each step: which steps follow,
// what the program's name holds at the end, which names stay recorded, what the connection
// learned. No server.
#include "trees/putplan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::trees {
namespace {

using Step = PutPlan::Step;
using Outcome = PutPlan::Outcome;
using Holds = PutPlan::Holds;
using Left = PutPlan::Left;
using Renames = ServerWays::Renames;
using R = PutPlan::Result;

// The results a script hands back to the plan. The second member, where given as true, says the
// step ended after it had begun, so something may lie on the server under the name; left out or
// false, there is nothing to clear away or restore.
const R ok{Outcome::Ok};
const R refused{Outcome::Refused};                  // at once: nothing made
// The flag changes the path, not only the wording: a dotted StoreTemp that is refused is tried
// once more without the dot, while one that is cut goes to DeleteTemp. For StorePlain over an
// older program, cut calls for RestoreOlder.
const R cut{Outcome::Refused, true};                // 426, 451 after the data
const R storage{Outcome::StorageRefused};           // 452, 552, "550 Disk full" at once
const R storageCut{Outcome::StorageRefused, true};  // the same after the data
// Needs no flag: once the line is gone no further step can be sent, so each script ends at it and
// the names in doubt stay recorded. StoreTemp lost, for one, leaves Left::Temp.
const R lost{Outcome::LineLost};
// Still lets the plan clear up: after a cancelled StoreTemp comes DeleteTemp, after a cancelled
// StorePlain over an older program comes RestoreOlder.
const R cancelled{Outcome::Cancelled, true};    // the call ended by the Cancel
const R notStarted{Outcome::Cancelled, false};  // a Cancel asked before the transfer
// An answer to a question rather than a failure. From FindTarget it means the program's name is
// free; from SizeProbe, after a refused RenameProbe, it means the server hides the dotted probe,
// so the refusal proves nothing about renames.
const R none{Outcome::NoSuchFile};
// Given by FindTarget alone. With renames the put ends there by DeleteTemp, since a folder is not
// set aside; without them StorePlain is still sent, with no ReadOlder before it, and the server's
// refusal ends the put.
const R folder{Outcome::Folder};

// One put from start to end: what is known before it, the reply to each step, and what must be
// true once the plan says Done.
struct Case {
    const char* what;
    // Decides the first step: with nothing known the plan begins at StoreProbe, with renames known
    // to work at StoreTemp, with renames known to be refused at FindTarget.
    ServerWays ways;
    // In the order the plan must ask for them. The same step may come twice, as StoreProbe or
    // StoreTemp does when the dotted name is refused and the one without the dot is tried, so this
    // is a list and not a map by step.
    std::vector<std::pair<Step, R>> script;
    // What the program's own name holds, judged apart from the names left over: a put can end in
    // Holds::New and still have Left::Aside recorded, when the older file set aside could not be
    // deleted.
    Holds holds;
    std::set<Left> left;  // still recorded at the end
    int why;              // the step whose reply the put fails by; -1: none
    // What the connection must know afterwards. It can differ from the start even when the put
    // fails: a dotted StoreTemp refused, then a Cancel, still leaves dot names known as refused.
    ServerWays after = {};
};

// Also the expected end of a probe broken off by storage, a lost line or a Cancel: such a probe
// teaches nothing, so a put that starts from what is left here probes again.
constexpr ServerWays kUnknown{};
// The first member says names with a dot are taken, the second whether renames are. The rows for a
// server that refuses the dot spell out {false, Renames::Yes} instead.
constexpr ServerWays kRenames{true, Renames::Yes};
constexpr ServerWays kNoRenames{true, Renames::No};

// A std::string is compared by its characters, where EXPECT_EQ on two C strings would compare
// addresses; a failure then also shows the step by name instead of as a number.
std::string stepName(Step s) { return toString(s); }

// The script takes the server's place: for each entry the plan is asked for its next step, that
// step is checked against the script, and the scripted result is fed back. The plan alone chooses
// the path, so a wrong turn shows at the first step that differs.
TEST(FtpPutPlanTest, EachStepsOutcomesLeadWhereTheOlderProgramStaysWhole) {
    // To read a row, follow the script with the index in mind, as the number near its end counts
    // steps from 0. In "the plain store cut", FindTarget is 0, ReadOlder 1 and StorePlain 2, so
    // the put fails by 2, although RestoreOlder follows and succeeds.
    const Case cases[] = {
        // What the server refuses, learned once from an empty probe.
        {"a server that renames",
         kUnknown,
         {{Step::StoreProbe, ok},
          {Step::RenameProbe, ok},
          {Step::DeleteProbe, ok},
          {Step::StoreTemp, ok},
          {Step::RenameOnto, ok}},
         Holds::New,
         {},
         -1,
         kRenames},
        {"dot names refused: the probe and the program go without the dot",
         kUnknown,
         {{Step::StoreProbe, refused},
          {Step::StoreProbe, ok},
          {Step::RenameProbe, ok},
          {Step::DeleteProbe, ok},
          {Step::StoreTemp, ok},
          {Step::RenameOnto, ok}},
         Holds::New,
         {},
         -1,
         {false, Renames::Yes}},
        {"dot names hidden: the probe again without the dot",
         kUnknown,
         {{Step::StoreProbe, ok},
          {Step::RenameProbe, refused},
          {Step::SizeProbe, none},
          {Step::DeleteProbe, refused},
          {Step::StoreProbe, ok},
          {Step::RenameProbe, ok},
          {Step::DeleteProbe, ok},
          {Step::StoreTemp, ok},
          {Step::RenameOnto, ok}},
         Holds::New,
         {},
         -1,
         {false, Renames::Yes}},
        {"renames refused: a new program goes once, under its own name",
         kUnknown,
         {{Step::StoreProbe, ok},
          {Step::RenameProbe, refused},
          {Step::SizeProbe, ok},
          {Step::DeleteProbe, ok},
          {Step::FindTarget, none},
          {Step::StorePlain, ok}},
         Holds::New,
         {},
         -1,
         kNoRenames},
        {"the probe refused for storage",
         kUnknown,
         {{Step::StoreProbe, storage}},
         Holds::AsBefore,
         {},
         0,
         kUnknown},
        {"the line lost during the probe",
         kUnknown,
         {{Step::StoreProbe, lost}},
         Holds::AsBefore,
         {Left::Probe},
         0,
         kUnknown},
        {"a Cancel during the probe sends no program",
         kUnknown,
         {{Step::StoreProbe, cancelled}, {Step::DeleteProbe, ok}},
         Holds::AsBefore,
         {},
         0,
         kUnknown},

        // A server that renames.
        {"the temporary's STOR refused for storage",
         kRenames,
         {{Step::StoreTemp, storage}},
         Holds::AsBefore,
         {},
         0,
         kRenames},
        {"the temporary's STOR refused for storage after the data",
         kRenames,
         {{Step::StoreTemp, storageCut}, {Step::DeleteTemp, ok}},
         Holds::AsBefore,
         {},
         0,
         kRenames},
        {"the temporary's STOR cut by the server",
         kRenames,
         {{Step::StoreTemp, cut}, {Step::DeleteTemp, refused}},
         Holds::AsBefore,
         {Left::Temp},
         0,
         kRenames},
        {"the temporary's dot name refused: once more without the dot",
         kRenames,
         {{Step::StoreTemp, refused}, {Step::StoreTemp, ok}, {Step::RenameOnto, ok}},
         Holds::New,
         {},
         -1,
         {false, Renames::Yes}},
        {"a temporary without the dot refused",
         {false, Renames::Yes},
         {{Step::StoreTemp, refused}},
         Holds::AsBefore,
         {},
         0,
         {false, Renames::Yes}},
        {"a Cancel during the temporary's STOR",
         kRenames,
         {{Step::StoreTemp, cancelled}, {Step::DeleteTemp, ok}},
         Holds::AsBefore,
         {},
         0,
         kRenames},
        {"a Cancel before the temporary is refused starts nothing more",
         kRenames,
         {{Step::StoreTemp, refused}, {Step::StoreTemp, notStarted}},
         Holds::AsBefore,
         {},
         1,
         {false, Renames::Yes}},
        {"the line lost during the temporary's STOR",
         kRenames,
         {{Step::StoreTemp, lost}},
         Holds::AsBefore,
         {Left::Temp},
         0,
         kRenames},
        {"the rename refused onto a free name: no plain store",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, none},
          {Step::DeleteTemp, ok}},
         Holds::AsBefore,
         {},
         1,
         kRenames},
        {"the rename refused where a folder has the name",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, folder},
          {Step::DeleteTemp, ok}},
         Holds::AsBefore,
         {},
         1,
         kRenames},
        {"no rename onto a file: the file set aside, then deleted",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, ok},
          {Step::SetAside, ok},
          {Step::RenameIntoFree, ok},
          {Step::DeleteAside, ok}},
         Holds::New,
         {},
         1,
         kRenames},
        {"the file set aside that will not go stays recorded",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, ok},
          {Step::SetAside, ok},
          {Step::RenameIntoFree, ok},
          {Step::DeleteAside, refused}},
         Holds::New,
         {Left::Aside},
         1,
         kRenames},
        {"the file that will not go aside stays",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, ok},
          {Step::SetAside, refused},
          {Step::DeleteTemp, ok}},
         Holds::AsBefore,
         {},
         1,
         kRenames},
        {"the new one refused the freed name: the older one put back",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, ok},
          {Step::SetAside, ok},
          {Step::RenameIntoFree, refused},
          {Step::PutBack, ok},
          {Step::DeleteTemp, ok}},
         Holds::AsBefore,
         {},
         1,
         kRenames},
        {"the older one not given back lies aside, recorded",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, ok},
          {Step::SetAside, ok},
          {Step::RenameIntoFree, refused},
          {Step::PutBack, refused},
          {Step::DeleteTemp, ok}},
         Holds::Aside,
         {Left::Aside},
         1,
         kRenames},
        {"the line lost at the rename",
         kRenames,
         {{Step::StoreTemp, ok}, {Step::RenameOnto, lost}},
         Holds::NextStart,
         {Left::Temp},
         1,
         kRenames},
        {"the line lost with the older one aside",
         kRenames,
         {{Step::StoreTemp, ok},
          {Step::RenameOnto, refused},
          {Step::FindTarget, ok},
          {Step::SetAside, lost}},
         Holds::NextStart,
         {Left::Temp, Left::Aside},
         1,
         kRenames},

        // A server that refuses renames: the plain store.
        {"over an older program, read back first",
         kNoRenames,
         {{Step::FindTarget, ok}, {Step::ReadOlder, ok}, {Step::StorePlain, ok}},
         Holds::New,
         {},
         -1,
         kNoRenames},
        {"the older program that cannot be read back is not replaced",
         kNoRenames,
         {{Step::FindTarget, ok}, {Step::ReadOlder, refused}},
         Holds::AsBefore,
         {},
         1,
         kNoRenames},
        {"the plain store cut: the older program stored back",
         kNoRenames,
         {{Step::FindTarget, ok},
          {Step::ReadOlder, ok},
          {Step::StorePlain, cut},
          {Step::RestoreOlder, ok}},
         Holds::AsBefore,
         {},
         2,
         kNoRenames},
        {"the plain store refused for storage after the data: stored back",
         kNoRenames,
         {{Step::FindTarget, ok},
          {Step::ReadOlder, ok},
          {Step::StorePlain, storageCut},
          {Step::RestoreOlder, ok}},
         Holds::AsBefore,
         {},
         2,
         kNoRenames},
        {"the plain store refused at once changes nothing",
         kNoRenames,
         {{Step::FindTarget, ok}, {Step::ReadOlder, ok}, {Step::StorePlain, storage}},
         Holds::AsBefore,
         {},
         2,
         kNoRenames},
        {"a Cancel during the plain store: stored back",
         kNoRenames,
         {{Step::FindTarget, ok},
          {Step::ReadOlder, ok},
          {Step::StorePlain, cancelled},
          {Step::RestoreOlder, ok}},
         Holds::AsBefore,
         {},
         2,
         kNoRenames},
        {"a Cancel before the plain store starts it not",
         kNoRenames,
         {{Step::FindTarget, ok}, {Step::ReadOlder, ok}, {Step::StorePlain, notStarted}},
         Holds::AsBefore,
         {},
         2,
         kNoRenames},
        {"the older program not stored back goes back at the next start",
         kNoRenames,
         {{Step::FindTarget, ok},
          {Step::ReadOlder, ok},
          {Step::StorePlain, cut},
          {Step::RestoreOlder, lost}},
         Holds::OlderOnPc,
         {Left::Plain},
         2,
         kNoRenames},
        {"the line lost during the plain store over an older program",
         kNoRenames,
         {{Step::FindTarget, ok}, {Step::ReadOlder, ok}, {Step::StorePlain, lost}},
         Holds::OlderOnPc,
         {Left::Plain},
         2,
         kNoRenames},
        {"the plain store of a new name cut: what it began deleted",
         kNoRenames,
         {{Step::FindTarget, none}, {Step::StorePlain, cut}, {Step::DeletePlain, ok}},
         Holds::AsBefore,
         {},
         1,
         kNoRenames},
        {"a cut the server will not delete goes at the next start",
         kNoRenames,
         {{Step::FindTarget, none}, {Step::StorePlain, cut}, {Step::DeletePlain, refused}},
         Holds::CutLeft,
         {Left::Plain},
         1,
         kNoRenames},
        {"the line lost during the plain store of a new name",
         kNoRenames,
         {{Step::FindTarget, none}, {Step::StorePlain, lost}},
         Holds::CutLeft,
         {Left::Plain},
         1,
         kNoRenames},
        {"a folder of the name: the STOR the server refuses changes nothing",
         kNoRenames,
         {{Step::FindTarget, folder}, {Step::StorePlain, refused}},
         Holds::AsBefore,
         {},
         1,
         kNoRenames},
        {"a listing that fails sends no program",
         kNoRenames,
         {{Step::FindTarget, refused}},
         Holds::AsBefore,
         {},
         0,
         kNoRenames},
    };
    // The steps that bring a name of the put's into being, with the record each needs. RenameOnto
    // is not among them: it moves the temporary, already recorded since StoreTemp, onto the
    // program's name.
    const std::map<Step, Left> making = {{Step::StoreProbe, Left::Probe},
                                         {Step::RenameProbe, Left::ProbeRenamed},
                                         {Step::StoreTemp, Left::Temp},
                                         {Step::SetAside, Left::Aside},
                                         {Step::StorePlain, Left::Plain}};
    for (const Case& c : cases) {
        // The rows share their checks, so a failure has to carry the row's description to be
        // traced to it.
        SCOPED_TRACE(c.what);
        // A copy of the row's own value, which is const. The plan is built on this variable and
        // its lessons are read back from it below, so it must outlive the plan.
        ServerWays ways = c.ways;
        PutPlan plan(ways);
        int why = -1;
        bool cancel = false;
        // A script with too many steps fails inside the loop, where the plan already says Done;
        // one with too few fails after it, where the plan still asks for another.
        for (std::size_t i = 0; i < c.script.size(); ++i) {
            const auto& [step, result] = c.script[i];
            const Step next = plan.next();
            // Stops the whole test, later rows included: once the paths part, the scripted result
            // would answer a different step and the checks after it would mean nothing.
            ASSERT_EQ(stepName(next), stepName(step)) << "step " << i;
            // Checked after next() and before feed(), because the record must exist while the
            // command is under way. If the line drops during StoreTemp, nothing later could add
            // the name, and the temporary would stay on the server unknown.
            if (making.count(step)) {
                EXPECT_TRUE(plan.left().count(making.at(step)))
                    << "the name is recorded before " << stepName(step) << " makes it";
            }
            // Kept across steps, since the clearing up after a Cancel succeeds: in cancelled
            // StoreTemp, then DeleteTemp ok, the last result says nothing of the Cancel, yet the
            // plan must still report it.
            cancel = cancel || result.outcome == Outcome::Cancelled;
            // feed() must stand first in the condition: it moves the plan on, and with the
            // operands swapped no result would be fed once a reason was found. Only the first step
            // that claims to be the reason counts, so a refused DeleteTemp after a cut StoreTemp
            // does not replace it.
            if (plan.feed(result) && why < 0) why = static_cast<int>(i);
        }
        ASSERT_EQ(stepName(plan.next()), "Done");
        // Cast to int so that a failure prints a number, which an enum class does not do by
        // itself.
        EXPECT_EQ(static_cast<int>(plan.holds()), static_cast<int>(c.holds));
        // Holds::New is the one end that counts as placed. After a line lost at RenameOnto the new
        // program may well be there, but that is not known, so placed() must be false.
        EXPECT_EQ(plan.placed(), c.holds == Holds::New);
        // Compares the whole set, so a name recorded too long fails just as one dropped too early
        // does.
        EXPECT_EQ(plan.left(), c.left);
        // A reason does not mean the put failed: where RenameOnto is refused but the file is then
        // set aside, the end is Holds::New with reason 1. A dotted name refused and tried again
        // without the dot gives no reason.
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(plan.cancelled(), cancel);
        EXPECT_EQ(ways.dotNames, c.after.dotNames);
        // A refused RenameOnto must not unlearn renames: the rows expect Renames::Yes even where
        // SetAside is refused as well. Only a refused RenameProbe whose file SizeProbe then finds
        // turns it to Renames::No.
        EXPECT_EQ(static_cast<int>(ways.renames), static_cast<int>(c.after.renames));
    }
}

// Tells apart refusals that send the plan different ways: a dotted StoreTemp refused for storage
// ends the put, while one merely refused is tried again without the dot.
TEST(FtpPutPlanTest, RepliesAreClassifiedByWhatTheyRefuse) {
    const struct {
        bool done;
        // The code settles 452 and 552 by itself, but 550 covers many causes and is decided by the
        // words after it.
        int code;
        // With 550, "Disk full", "Quota exceeded" and "No space left on device" count as storage,
        // while "File busy" and "Permission denied." stay plain refusals.
        const char* reply;
        // Both outrank the reply: a 552 that arrives with the Cancel set is Cancelled, not
        // StorageRefused, and a 421 with the line lost is LineLost, not Refused.
        bool lost, cancelled;
        // Says nothing of whether data had gone: 426 is just Refused here, and the part of the
        // result that tells a cut from a refusal at once is set apart from this.
        Outcome outcome;
    } cases[] = {
        {true, 226, "226 Transfer complete.", false, false, Outcome::Ok},
        {false, 452, "452 Insufficient storage space.", false, false, Outcome::StorageRefused},
        {false, 552, "552 Exceeded storage allocation.", false, false, Outcome::StorageRefused},
        {false, 550, "550 Disk full", false, false, Outcome::StorageRefused},
        {false, 550, "550 Quota exceeded", false, false, Outcome::StorageRefused},
        {false, 550, "550 No space left on device", false, false, Outcome::StorageRefused},
        {false, 550, "550 File busy", false, false, Outcome::Refused},
        {false, 550, "550 Permission denied.", false, false, Outcome::Refused},
        {false, 553, "553 Prohibited file name: .qelftp-0123456789ab.tmp", false, false,
         Outcome::Refused},
        {false, 426, "426 Connection closed; transfer aborted.", false, false, Outcome::Refused},
        {false, 421, "421 Service not available.", true, false, Outcome::LineLost},
        {false, 552, "552 Exceeded storage allocation.", false, true, Outcome::Cancelled},
    };
    // One side is made a std::string so the names are compared by content; the reply is printed
    // because several rows share code 550.
    for (const auto& c : cases)
        EXPECT_EQ(std::string(toString(PutPlan::classify(c.done, c.code, c.reply, c.lost, c.cancelled))),
                  toString(c.outcome))
            << c.reply;
}

}  // namespace
}  // namespace qel::trees
