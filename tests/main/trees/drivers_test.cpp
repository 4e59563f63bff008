// The put's and settling's drivers against a server and a journal in memory: the rules they keep
// themselves (a name recorded before it is made, a copy kept before the server changes, a record
// never dropped unread) and that they act on the rule of proof, never on a reply alone.
#include "fakeport.h"
#include "knownways.h"
#include "trees/putdriver.h"
#include "trees/settledriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::trees::test {
namespace {

using K = ServerWays::Known;
using Holds = PutPlan::Holds;

const std::string kTarget = "/NC/O0001.NC";
const std::string kOlder = "%\nO0001(OLDER)\nM30\n%\n";
const std::string kSent = "%\nO0001(NEW PROGRAM)\nG00 X0\nM30\n%\n";


bool ownName(const std::string& path) { return path.find("qelftp-") != std::string::npos; }

// A fault that answers every call of verb (on path, where given) with reply.
std::function<std::optional<Reply>(const FakeServer::Call&)> answer(
    std::vector<std::tuple<std::string, std::string, Reply>> answers) {
    return [answers](const FakeServer::Call& c) -> std::optional<Reply> {
        for (const auto& [verb, path, reply] : answers)
            if (c.verb == verb && (path.empty() || c.path == path || c.to == path)) return reply;
        return std::nullopt;
    };
}

struct Server {
    const char* what;
    ServerWays ways;
    std::vector<std::tuple<std::string, std::string, Reply>> faults;
    bool ontoFile = true;
};

// Whatever the server's ways, a name a put makes on it is in the journal before the call that
// makes it goes out, and the journal names the client's own names left there, no more: the record
// of a name the put saw go is dropped.
TEST(PutDriverTest, EveryNameIsRecordedBeforeItIsMadeAndOnlyWhatStaysStaysRecorded) {
    const Reply noRename = refusal(502, "RNFR not implemented.");
    const Reply noDelete = refusal(550, "Permission denied.");
    const Server servers[] = {
        {"a server that renames", {}, {}},
        {"no renames", {}, {{"RNFR", "", noRename}}},
        {"no rename onto a file", {}, {}, false},
        {"no deletes", {}, {{"DELE", "", noDelete}}},
        {"no rename onto a file, no deletes", {}, {{"DELE", "", noDelete}}, false},
        {"ways known: renames, not onto a file", knownWays(K::Unknown, K::Yes, K::No, K::Yes), {}, false},
        {"ways known: no deletes", knownWays(K::Unknown, K::Yes, K::Unknown, K::No), {{"DELE", "", noDelete}}},
    };
    for (const Server& s : servers) {
        for (const bool older : {true, false}) {
            SCOPED_TRACE(std::string(s.what) + (older ? ", over an older program" : ", a new name"));
            FakeServer server;
            FakeJournal journal;
            server.program = journal.program = kSent;
            if (older) server.files[kTarget] = kOlder;
            server.fault = answer(s.faults);
            server.ontoFile = s.ontoFile;
            const auto recorded = [&](const std::string& path) {
                for (const Leftover& left : journal.leftovers())
                    if (left.path == path) return true;
                return false;
            };
            server.before = [&](const FakeServer::Call& c) {
                if (c.verb == "STOR") {
                    EXPECT_TRUE(recorded(c.path)) << "STOR of " << c.path << " unrecorded";
                }
                if (c.verb == "RNFR" && c.to != kTarget) {
                    EXPECT_TRUE(recorded(c.to)) << "rename onto " << c.to << " unrecorded";
                }
            };
            ServerWays ways = s.ways;
            const PutDriver::End end = PutDriver(server, journal, ways, kTarget, false).run();
            EXPECT_TRUE(end.placed) << end.reply;
            EXPECT_EQ(server.files[kTarget], kSent);
            std::vector<std::string> own, ownRecorded;
            for (const auto& [path, bytes] : server.files)
                if (ownName(path)) own.push_back(path);
            for (const Leftover& left : journal.leftovers()) ownRecorded.push_back(left.path);
            EXPECT_EQ(ownRecorded, own);
            EXPECT_LE(own.size(), 1u) << "one file of the client's own names at most";
            // Copies no record names are gone.
            std::size_t named = 0;
            for (const Leftover& left : journal.leftovers()) named += !left.sent.empty() + !left.older.empty();
            EXPECT_EQ(journal.copies.size(), named);
        }
    }
}

// A record that cannot be written stops the step that needs it: nothing is sent, and the reply
// names the journal's folder to mend.
TEST(PutDriverTest, ANameThatCannotBeRecordedIsNotMade) {
    for (const ServerWays& ways : {ServerWays{}, knownWays(K::Unknown, K::Yes), knownWays(K::Unknown, K::No)}) {
        FakeServer server;
        FakeJournal journal;
        server.program = journal.program = kSent;
        server.files[kTarget] = kOlder;
        journal.canRecord = false;
        ServerWays w = ways;
        const PutDriver::End end = PutDriver(server, journal, w, kTarget, false).run();
        EXPECT_FALSE(end.placed);
        EXPECT_EQ(server.count("STOR"), 0);
        EXPECT_EQ(server.count("RNFR"), 0);
        EXPECT_EQ(server.files[kTarget], kOlder);
        EXPECT_NE(end.reply.find("/journal"), std::string::npos) << end.reply;
        EXPECT_TRUE(journal.copies.empty());
    }
}

// On a server without renames the program goes under its own name only over what is proved: the
// older program read back whole at the size the server gives, or the name free by every sign.
TEST(PutDriverTest, APlainStoreGoesOnlyOverWhatIsProved) {
    const ServerWays noRenames = knownWays(K::Unknown, K::No, K::Unknown, K::Yes);
    const Reply refusedRetr = refusal(550, "Permission denied.");
    const struct {
        const char* what;
        bool older;
        std::function<void(FakeServer&)> make;
        bool stores;
    } cases[] = {
        {"the older program read back whole", true, [](FakeServer&) {}, true},
        {"a free name", false, [](FakeServer&) {}, true},
        {"a name the listing leaves out but SIZE gives, RETR refused", true,
         [&](FakeServer& s) {
             s.unlisted.insert(kTarget);
             s.fault = answer({{"RETR", kTarget, refusedRetr}});
         },
         false},
        {"a listing line skipped, RETR refused", true,
         [&](FakeServer& s) {
             s.unlisted.insert(kTarget);
             s.skipLine = true;
             s.sizeKnown = false;
             s.fault = answer({{"RETR", kTarget, refusedRetr}});
         },
         false},
        {"a folder under the name", false, [](FakeServer& s) { s.folders.insert(kTarget); }, false},
        {"a read back cut short and called complete", true, [](FakeServer& s) { s.shortRetr = 5; }, false},
        {"an empty folder answered with 450, RETR refused", false,
         [](FakeServer& s) {
             s.listCode = 450;
             s.sizeKnown = false;
         },
         false},
        {"no size anywhere: the bytes prove nothing", true,
         [](FakeServer& s) {
             s.unlisted.insert(kTarget);
             s.sizeKnown = false;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        FakeJournal journal;
        server.program = journal.program = kSent;
        if (c.older) server.files[kTarget] = kOlder;
        c.make(server);
        ServerWays ways = noRenames;
        const PutDriver::End end = PutDriver(server, journal, ways, kTarget, false).run();
        EXPECT_EQ(server.made("STOR", kTarget), c.stores);
        EXPECT_EQ(end.placed, c.stores) << end.reply;
        if (!c.stores && c.older) {
            EXPECT_EQ(server.files[kTarget], kOlder);
        }
        EXPECT_TRUE(journal.recordsByPath.empty());
        EXPECT_TRUE(journal.copies.empty());
    }
}

// A plain store the server cuts: the older program goes back from its copy, whatever the Cancel
// (its steps in the restoring phase), and is read back before the copy goes.
TEST(PutDriverTest, ACutPlainStoreGetsTheOlderProgramBackFromItsCopy) {
    FakeServer server;
    FakeJournal journal;
    server.program = journal.program = kSent;
    server.files[kTarget] = kOlder;
    int stores = 0;
    server.before = [&](const FakeServer::Call& c) {
        if (c.verb == "STOR" && ++stores == 1) {
            // The older program's copy is on the PC, named by the record, before the server changes.
            ASSERT_EQ(journal.leftovers().size(), 1u);
            const Leftover left = journal.leftovers()[0];
            EXPECT_EQ(left.kind, kLeftPlain);
            EXPECT_EQ(journal.copies[left.older].bytes, kOlder);
            EXPECT_EQ(left.olderProof, proofOf(kOlder));
            EXPECT_EQ(journal.copies[left.sent].bytes, kSent);
            server.cutStore = {{7, refusal(426, "Transfer aborted.")}};
        } else {
            server.cutStore.reset();
        }
    };
    ServerWays ways = knownWays(K::Unknown, K::No, K::Unknown, K::Yes);
    const PutDriver::End end = PutDriver(server, journal, ways, kTarget, false).run();
    EXPECT_FALSE(end.placed);
    EXPECT_EQ(end.holds, Holds::AsBefore);
    EXPECT_NE(end.reply.find("426"), std::string::npos) << end.reply;
    EXPECT_EQ(server.files[kTarget], kOlder);
    EXPECT_TRUE(journal.recordsByPath.empty());
    EXPECT_TRUE(journal.copies.empty());
    std::vector<std::string> phases;
    for (const FakeServer::Call& c : server.calls)
        if (c.verb == "STOR")
            phases.push_back(c.phase == Phase::Transfer ? "transfer" : c.phase == Phase::Restoring ? "restoring" : "finishing");
    EXPECT_EQ(phases, (std::vector<std::string>{"transfer", "restoring"}));
}

// A kept "renames" that the server no longer honours costs one put at most, over a program or onto
// a new name: that put leaves the name as it was and asks again, the next probes and takes the
// plain road; each lesson keeps the command and the reply that taught it.
TEST(PutDriverTest, AKeptRenamesTheServerNoLongerHonoursCostsOnePutAtMost) {
    const Reply failure = refusal(550, "Rename/move failure");
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "over an older program" : "a new name");
        FakeServer server;
        FakeJournal journal;
        server.program = journal.program = kSent;
        if (older) server.files[kTarget] = kOlder;
        server.fault = answer({{"RNFR", "", failure}});
        ServerWays ways = knownWays(K::Yes, K::Yes, K::Unknown, K::Yes);
        ways.renames.asked = "RNFR /NC/.qelftp-0123456789ab.tmp RNTO /NC/.qelftp-0123456789ac.tmp";
        ways.renames.reply = "250 Renamed.";

        const PutDriver::End first = PutDriver(server, journal, ways, kTarget, false).run();
        EXPECT_FALSE(first.placed);
        EXPECT_EQ(server.files.count(kTarget), older ? 1u : 0u);
        if (older) {
            EXPECT_EQ(server.files[kTarget], kOlder);
        }
        EXPECT_EQ(ways.renames.known, K::Unknown) << "asked again";
        EXPECT_TRUE(ways.renames.asked.starts_with("RNFR /NC/")) << ways.renames.asked;
        EXPECT_EQ(ways.renames.reply, failure.text);

        const PutDriver::End second = PutDriver(server, journal, ways, kTarget, false).run();
        EXPECT_TRUE(second.placed) << second.reply;
        EXPECT_EQ(server.files[kTarget], kSent);
        EXPECT_EQ(ways.renames.known, K::No);
        // The probe's own rename taught it: from the probe to a new name of its own.
        EXPECT_TRUE(ways.renames.asked.starts_with("RNFR /NC/.qelftp-")) << ways.renames.asked;
        EXPECT_NE(ways.renames.asked.find(" RNTO /NC/.qelftp-"), std::string::npos) << ways.renames.asked;
        EXPECT_EQ(ways.renames.reply, failure.text);

        const int stores = server.count("STOR"), renames = server.count("RNFR");
        EXPECT_TRUE(PutDriver(server, journal, ways, kTarget, false).run().placed);
        EXPECT_EQ(server.count("STOR"), stores + 1) << "no second probe";
        EXPECT_EQ(server.count("RNFR"), renames);
        for (const auto& [path, bytes] : server.files) EXPECT_FALSE(ownName(path)) << path;
        EXPECT_TRUE(journal.recordsByPath.empty());
    }
}

// Rights may differ by folder of one server: each folder's lessons are its own, so puts into a
// folder that renames and one that does not all go, each by its own road, none failing first.
TEST(PutDriverTest, FoldersOfOneServerWithDifferentRightsAllTakeTheirPuts) {
    FakeServer server;
    FakeJournal journal;
    server.program = journal.program = kSent;
    server.fault = [](const FakeServer::Call& c) -> std::optional<Reply> {
        if (c.verb == "RNFR" && c.path.starts_with("/ro/")) return refusal(550, "Permission denied.");
        return std::nullopt;
    };
    SiteLessons lessons;
    for (const std::string target : {"/rw/O0001.NC", "/ro/O0001.NC", "/rw/O0002.NC", "/ro/O0002.NC"}) {
        SCOPED_TRACE(target);
        server.files[target] = kOlder;
        const std::string folder = SiteLessons::folderOf(target);
        ServerWays ways = lessons.of(folder);
        const std::size_t calls = server.calls.size();
        const PutDriver::End end = PutDriver(server, journal, ways, target, false).run();
        EXPECT_TRUE(end.placed) << end.reply;
        EXPECT_EQ(server.files[target], kSent);
        lessons.keep(folder, ways);
        // The folder that renames keeps its temporary's road.
        bool renamedOnto = false;
        for (std::size_t i = calls; i < server.calls.size(); ++i)
            renamedOnto = renamedOnto || (server.calls[i].verb == "RNFR" && server.calls[i].to == target);
        EXPECT_EQ(renamedOnto, folder == "/rw");
    }
    EXPECT_EQ(lessons.of("/rw").renames.known, K::Yes);
    EXPECT_EQ(lessons.of("/ro").renames.known, K::No);
    SiteLessons kept;
    ASSERT_TRUE(SiteLessons::parse(lessons.text(), kept));
    EXPECT_EQ(kept.of("/ro"), lessons.of("/ro"));
    EXPECT_EQ(kept.of("/rw"), lessons.of("/rw"));
}

// A probe the server would not rename is asked for by its name (SIZE, RETR): a RETR that got its
// 150 before a refusal answered to it (the server refuses renames; no second probe goes without
// the dot); one refused outright by name is a name the server hides (once more without the dot);
// one refused for now, or a read that failed on the PC, tells nothing, and nothing is learned.
TEST(PutDriverTest, AProbeIsJudgedByHowTheServerAnswersToItsName) {
    Reply taken = refusal(451, "Transfer aborted.");
    taken.taken = true;
    Reply local;
    local.local = true;
    local.text = "No space left on device[28, Open,/tmp]";
    const struct {
        const char* what;
        Reply retr;
        bool placed;
        int stores;
        K renames, dot;
    } cases[] = {
        {"its 150, then a refusal", taken, true, 2, K::No, K::Unknown},
        {"refused outright: a hidden name", refusal(550, "No such file."), true, 3, K::No, K::No},
        {"refused for now", refusal(450, "Busy."), false, 1, K::Unknown, K::Unknown},
        {"a read that failed on the PC", local, false, 1, K::Unknown, K::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        FakeJournal journal;
        server.program = journal.program = kSent;
        server.files[kTarget] = kOlder;
        server.sizeKnown = false;
        server.fault = [&](const FakeServer::Call& call) -> std::optional<Reply> {
            if (call.verb == "RNFR") return refusal(550, "Not allowed.");
            if (call.verb == "RETR" && call.path.find("/.qelftp-") != std::string::npos) return c.retr;
            return std::nullopt;
        };
        ServerWays ways;
        const PutDriver::End end = PutDriver(server, journal, ways, kTarget, false).run();
        EXPECT_EQ(end.placed, c.placed) << end.reply;
        EXPECT_EQ(server.files[kTarget], c.placed ? kSent : kOlder);
        EXPECT_EQ(server.count("STOR"), c.stores);
        EXPECT_EQ(ways.renames.known, c.renames);
        EXPECT_EQ(ways.dotNames.known, c.dot);
        for (const auto& [path, bytes] : server.files) EXPECT_FALSE(ownName(path)) << path;
        EXPECT_TRUE(journal.recordsByPath.empty());
    }
}

Leftover asideRecord(FakeJournal& journal) {
    Leftover left;
    left.kind = kLeftAside;
    left.path = "/NC/.qelftp-0123456789ab.old";
    left.target = kTarget;
    Proof proof;
    std::string why;
    left.sent = journal.copyBytes(kSent, proof, why);
    left.sentProof = proof;
    journal.recordsByPath["/journal/aside.rec"] = recordText(left);
    return left;
}

// A set-aside older program is never forgotten: its record goes only where the program is back
// under its name, proved gone, or the user is told where it lies. A 550 to SIZE proves nothing.
TEST(SettleDriverTest, ASetAsideOlderProgramIsNeverForgotten) {
    using N = SettlePlan::NameHolds;
    const Reply size550 = refusal(550, "Could not get file size.");
    const struct {
        const char* what;
        std::function<void(FakeServer&)> make;
        bool stays;            // the record stays
        std::optional<N> told;  // the user is told what the name holds, and where the older one lies
        bool back;             // the older program is back under its name
    } cases[] = {
        {"the name free: put back", [](FakeServer&) {}, false, std::nullopt, true},
        {"the put back refused for now (RNFR 450), SIZE 550 for everything",
         [&](FakeServer& s) { s.fault = answer({{"RNFR", "", refusal(450, "Busy.")}, {"SIZE", "", size550}}); },
         true, std::nullopt, false},
        {"the put back refused outright (RNTO 550), SIZE 550 for everything",
         [&](FakeServer& s) { s.fault = answer({{"RNFR", "", refusal(550, "Cannot rename.")}, {"SIZE", "", size550}}); },
         false, N::Nothing, false},
        {"another's file under the name, SIZE 550 for everything",
         [&](FakeServer& s) {
             s.files[kTarget] = "another user's program";
             s.fault = answer({{"SIZE", "", size550}});
         },
         false, N::Other, false},
        {"a file the server will not send under the name",
         [&](FakeServer& s) {
             s.files[kTarget] = "unreadable";
             s.fault = answer({{"RETR", kTarget, refusal(550, "Permission denied.")}});
         },
         false, N::Other, false},
        {"a folder under the name", [](FakeServer& s) { s.folders.insert(kTarget); }, false, N::Folder, false},
        {"a listing without its final reply, the name refused",
         [&](FakeServer& s) { s.listCode = 450; }, true, std::nullopt, false},
        {"the set-aside name answers to nothing but its listing (SIZE and RETR 550), the put back refused",
         [&](FakeServer& s) {
             s.fault = answer({{"RNFR", "", refusal(550, "No.")},
                               {"SIZE", "", size550},
                               {"RETR", "/NC/.qelftp-0123456789ab.old", refusal(550, "No such file.")}});
         },
         false, N::Nothing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        FakeJournal journal;
        const Leftover left = asideRecord(journal);
        server.files[left.path] = kOlder;
        c.make(server);
        ServerWays ways;
        SettleDriver settling(server, journal, ways);
        EXPECT_TRUE(settling.run());
        EXPECT_EQ(journal.recordsByPath.size(), c.stays ? 1u : 0u);
        ASSERT_EQ(settling.notes().size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(static_cast<int>(settling.notes()[0].told.holds), static_cast<int>(*c.told));
            EXPECT_EQ(settling.notes()[0].aside, left.path);
        }
        EXPECT_EQ(server.files.count(left.path), c.back ? 0u : 1u) << "the older program";
        if (c.back) {
            EXPECT_EQ(server.files[kTarget], kOlder);
        }
    }
}

// A record that cannot be used (damaged, naming what is not the suite's own, a copy of another
// folder, one that does not read whole however much of it survives) sends nothing, is set aside with
// the copies it names, and the user is told with what can be read of it; none throws.
TEST(SettleDriverTest, ARecordThatCannotBeUsedIsSetAsideAndSendsNothing) {
    FakeServer server;
    FakeJournal journal;
    server.files[kTarget] = "a cut of the new program";
    Proof proof;
    std::string why;
    const std::string copy = journal.copyBytes(kOlder, proof, why);
    const std::string digest = proof.digest;
    const std::string plain = "put 2\nkind=plain\npath=" + kTarget + "\ntarget=" + kTarget +
                              "\ntype=binary\nsent=" + copy + "\nsent-proof=" + std::to_string(proof.size) + " " + digest;
    std::string badDigest = plain;
    badDigest.back() = 'z';
    const std::vector<std::string> damaged = {
        badDigest,
        plain + "\nolder=" + copy + "\nolder-proof=" + "12345678901234567890123 " + digest,
        "put 2\nkind=bogus\npath=/NC/.qelftp-0123456789ab.tmp\ntarget=" + kTarget + "\ntype=binary",
        plain + "\nextra=1",
        "temporary\n/NC/O0002.NC\n" + kTarget,
        "",
    };
    for (std::size_t i = 0; i < damaged.size(); ++i)
        journal.recordsByPath["/journal/r" + std::to_string(i) + ".rec"] = damaged[i];
    // And one whose copy lies in another site's folder.
    journal.recordsByPath["/journal/foreign.rec"] = plain + "\nolder=/elsewhere/9-9-01234567-0123456789abcdef.copy";
    journal.copies["/elsewhere/9-9-01234567-0123456789abcdef.copy"] = {kOlder, CopyState::Foreign};
    // And one that does not read whole, though all that a settling needs survives of it (its last
    // line may be cut short).
    Proof sentProof;
    const std::string sent = journal.copyBytes(kSent, sentProof, why);
    const std::string whole = "put 2\nkind=plain\npath=" + kTarget + "\ntarget=" + kTarget +
                              "\ntype=binary\nsent=" + sent + "\nsent-proof=" + std::to_string(sentProof.size) +
                              " " + sentProof.digest + "\nolder=" + copy + "\nolder-proof=" +
                              std::to_string(proof.size) + " " + digest;
    journal.recordsByPath["/journal/whole-but-damaged.rec"] = whole;
    journal.damaged.insert("/journal/whole-but-damaged.rec");
    ServerWays ways;
    SettleDriver settling(server, journal, ways);
    EXPECT_NO_THROW(settling.run());
    EXPECT_TRUE(server.calls.empty());
    EXPECT_TRUE(journal.recordsByPath.empty());
    EXPECT_EQ(journal.aside.size(), damaged.size() + 2);
    ASSERT_EQ(settling.notes().size(), damaged.size() + 2);
    for (const SettleDriver::Note& note : settling.notes()) {
        EXPECT_TRUE(note.unusable);
        EXPECT_TRUE(note.setAside);
        EXPECT_EQ(note.damaged, note.record == "/journal/whole-but-damaged.rec.unread") << note.record;
        if (!note.damaged) continue;
        EXPECT_EQ(note.seen.kind, kLeftPlain);
        EXPECT_EQ(note.seen.target, kTarget);
        EXPECT_EQ(note.seen.sent, sent);
        EXPECT_EQ(note.seen.older, copy);
    }
    EXPECT_EQ(server.files[kTarget], "a cut of the new program");
    EXPECT_FALSE(journal.copies.count(copy)) << "kept out of every clean-up's reach";
    EXPECT_NE(std::find(journal.kept.begin(), journal.kept.end(), copy + ".kept"), journal.kept.end());

    // One that another start sets aside as this one reads it is that start's to tell: no note says
    // it stays.
    FakeJournal shared;
    shared.recordsByPath["/journal/damaged.rec"] = "put 2\nkind=pla";
    shared.damaged.insert("/journal/damaged.rec");
    shared.setAsideMeanwhile.insert("/journal/damaged.rec");
    SettleDriver other(server, shared, ways);
    EXPECT_TRUE(other.run());
    EXPECT_TRUE(other.notes().empty());
    EXPECT_TRUE(shared.recordsByPath.empty());
}

// What a probe's record of an earlier form taught is taken before any call, so a start that runs
// out of time at once makes no second probe at the next put; and a start that may send nothing
// sends nothing.
TEST(SettleDriverTest, AnEarlierProbesWaysAreTakenBeforeAnyCall) {
    FakeServer server;
    FakeJournal journal;
    server.goes = false;
    journal.recordsByPath["/journal/p.rec"] =
        "put 2\nkind=probe\npath=/NC/.qelftp-0123456789ab.tmp\ntarget=" + kTarget + "\ntype=binary\nways=nodot norenames";
    ServerWays ways;
    SettleDriver settling(server, journal, ways);
    EXPECT_FALSE(settling.run());
    EXPECT_TRUE(server.calls.empty());
    EXPECT_EQ(journal.recordsByPath.size(), 1u);
    // Its "nodot" is asked again: the earlier rules drew it from replies that prove nothing.
    EXPECT_EQ(ways.text(), knownWays(K::Unknown, K::No).text());
}

// Settling's read of the program's name counts only at the size the server gives for it: a read
// cut short and called complete changes nothing.
TEST(SettleDriverTest, AReadBackCountsOnlyAtTheSizeTheServerGives) {
    for (const bool shortRead : {true, false}) {
        SCOPED_TRACE(shortRead ? "cut short" : "whole");
        FakeServer server;
        FakeJournal journal;
        Leftover left;
        left.kind = kLeftPlain;
        left.path = left.target = kTarget;
        std::string why;
        left.sent = journal.copyBytes(kSent, left.sentProof, why);
        left.older = journal.copyBytes(kOlder, left.olderProof, why);
        journal.recordsByPath["/journal/plain.rec"] = recordText(left);
        server.files[kTarget] = kSent;  // the whole new program
        if (shortRead) server.shortRetr = 9;
        ServerWays ways;
        SettleDriver settling(server, journal, ways);
        settling.run();
        EXPECT_EQ(server.files[kTarget], kSent) << "the older program stored over the new one";
        EXPECT_EQ(server.count("STOR"), 0);
        EXPECT_EQ(journal.recordsByPath.size(), shortRead ? 1u : 0u);
        EXPECT_EQ(journal.copies.size(), shortRead ? 2u : 0u);
    }
}

// What is told of a record that cannot be used is only what reads of it: each field of its form (the
// present one and the earlier ones), a server path only where it is a plain one, and of a damaged
// record never its last line, which may be cut short.
TEST(PutRecordTest, WhatReadsOfARecordThatCannotBeUsedIsAllThatIsTold) {
    struct Case {
        const char* what;
        std::string data;
        bool cut;
        Leftover seen;
        bool named;
    };
    const std::string copy = "/j/1-2-01234567-0123456789abcdef.copy";
    const Case cases[] = {
        {"the present form", "put 2\nkind=plain\npath=/NC/A\ntarget=/NC/A\ntype=text\nsent=" + copy + "\nolder=/j/o.copy",
         false, {kLeftPlain, "/NC/A", "/NC/A", true, copy, "/j/o.copy", {}, {}, {}}, true},
        {"the present form, a field twice and one of no put's",
         "put 2\nkind=plain\ntarget=/NC/A\ntarget=/NC/B\nbogus=1\nolder=" + copy, false,
         {kLeftPlain, "", "/NC/A", false, "", copy, {}, {}, {}}, true},
        {"damaged: its last line left out", "put 2\nkind=plain\npath=/NC/A\ntarget=/NC/A0", true,
         {kLeftPlain, "/NC/A", "", false, "", "", {}, {}, {}}, false},
        {"damaged, ending in a line break", "put 2\nkind=aside\ntarget=/NC/A\n", true,
         {kLeftAside, "", "/NC/A", false, "", "", {}, {}, {}}, true},
        {"the earlier form, cut", "put\nplain\n/NC/A\n/NC/A\nbinary\n" + copy + "\n/j/o", true,
         {kLeftPlain, "/NC/A", "/NC/A", false, copy, "", {}, {}, {}}, true},
        {"the first form", "temporary\n/NC/.qelftp-0123456789ab.tmp\n/NC/A", false,
         {kLeftTemporary, "/NC/.qelftp-0123456789ab.tmp", "/NC/A", false, "", "", {}, {}, {}}, true},
        {"names that are no plain server paths", "put 2\nkind=plain\npath=/NC/../A\ntarget=/NC/A\x01", false,
         {kLeftPlain, "", "", false, "", "", {}, {}, {}}, false},
        {"nothing", "", true, {}, false},
        {"no record's form", "qelsite 1\nhost=00", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Leftover seen;
        seen.kind = "left over";
        EXPECT_EQ(readLeniently(c.data, c.cut, seen), c.named);
        EXPECT_EQ(seen.kind, c.seen.kind);
        EXPECT_EQ(seen.path, c.seen.path);
        EXPECT_EQ(seen.target, c.seen.target);
        EXPECT_EQ(seen.text, c.seen.text);
        EXPECT_EQ(seen.sent, c.seen.sent);
        EXPECT_EQ(seen.older, c.seen.older);
    }
}

}  // namespace
}  // namespace qel::trees::test
