// The rules by which the client learns what a data server's folders refuse, against tables of
// replies: what each proves, what a later reply does to a lesson known, and the note that keeps the
// lessons by folder between starts. No server.
#include "trees/lessons.h"

#include "platform/textutil.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qel::trees {
namespace {

using C = Asked::Command;
using P = Teaching::Topic;

std::string told(const std::vector<Teaching>& teachings) {
    std::string out;
    for (const Teaching& t : teachings)
        out += std::string(out.empty() ? "" : " ") + toString(t.topic) + "=" + toString(t.shows) +
               (t.proves ? "" : "?");
    return out;
}

// Each row a reply to one of a put's commands and what it teaches ("renames=no?" a doubt only).
TEST(LessonsTest, AReplyTeachesOnlyWhatItProves) {
    const NameIs present = NameIs::Present, unproved = NameIs::Unproved;
    const Asked::Then dotless = Asked::Then::WentWithoutDot, onto = Asked::Then::WentOntoFreed;
    const struct {
        const char* what;
        Asked asked;
        Outcome outcome;
        const char* teaches;
    } cases[] = {
        {"a DELE done", {C::Delete, "", false, unproved}, Outcome::Ok, "deletes=yes"},
        {"a DELE refused of a name proved present", {C::Delete, "", false, present}, Outcome::Refused,
         "deletes=no"},
        // A quota's refusal after the data: the server removed what came, and says so to the DELE.
        {"a DELE refused of a name whose STOR did not complete", {C::Delete, "", false, unproved},
         Outcome::Refused, ""},
        {"a DELE refused for now (4xx)", {C::Delete, "", false, present}, Outcome::Passing, ""},
        {"a DELE whose line was lost", {C::Delete, "", false, present}, Outcome::LineLost, ""},
        {"a DELE cancelled", {C::Delete, "", false, present}, Outcome::Cancelled, ""},
        {"a DELE not sent", {C::Delete, "", false, present}, Outcome::Local, ""},

        {"a rename done", {C::Rename, "", false, present, NameIs::OwnNew}, Outcome::Ok, "renames=yes"},
        {"a rename of a name with a dot done", {C::Rename, "", true, unproved, NameIs::OwnNew}, Outcome::Ok,
         "renames=yes dot=yes"},
        {"a rename onto a file done", {C::Rename, "", false, present, NameIs::File}, Outcome::Ok,
         "renames=yes onto=yes"},
        {"a rename refused from a name proved present to a new name of the put's own",
         {C::Rename, "", false, present, NameIs::OwnNew}, Outcome::Refused, "renames=no"},
        {"a rename refused of a name with a dot the server may hide",
         {C::Rename, "", true, unproved, NameIs::OwnNew}, Outcome::Refused, ""},
        {"a rename refused onto a name shown free, not the put's own",
         {C::Rename, "", false, present, NameIs::Free}, Outcome::Refused, "renames=no?"},
        {"a rename refused onto a file", {C::Rename, "", false, present, NameIs::File}, Outcome::Refused, ""},
        {"a rename refused onto a file, which then went onto the name once freed",
         {C::Rename, "", false, present, NameIs::File, onto}, Outcome::Refused, "onto=no"},
        {"a rename of a name with a dot refused onto a file, which then went onto the name once freed",
         {C::Rename, "", true, present, NameIs::File, onto}, Outcome::Refused, "onto=no"},
        {"a rename refused onto a folder", {C::Rename, "", false, present, NameIs::Folder}, Outcome::Refused,
         ""},
        {"a rename refused onto a name nothing was shown of", {C::Rename, "", false, present, unproved},
         Outcome::Refused, ""},
        {"a rename refused for now (4xx)", {C::Rename, "", false, present, NameIs::OwnNew}, Outcome::Passing,
         ""},
        {"a rename refused in words of a quota", {C::Rename, "", false, present, NameIs::OwnNew},
         Outcome::StorageRefused, ""},

        {"a STOR done of a name with a dot (a server may hide it all the same)", {C::Store, "", true},
         Outcome::Ok, ""},
        {"a STOR refused of a name with a dot, where the one without it was then taken",
         {C::Store, "", true, unproved, unproved, dotless}, Outcome::Refused, "dot=no"},
        {"a STOR refused of a name with a dot, where the one without it was refused too",
         {C::Store, "", true}, Outcome::Refused, ""},
        {"a STOR of a name with a dot refused for storage", {C::Store, "", true, unproved, unproved, dotless},
         Outcome::StorageRefused, ""},
        {"a STOR of a name with a dot refused for now (4xx)", {C::Store, "", true, unproved, unproved, dotless},
         Outcome::Passing, ""},
        {"a name with a dot answered to by no command, where the one without it was then",
         {C::Rename, "", true, unproved, NameIs::OwnNew, dotless}, Outcome::Refused, "dot=no"},
    };
    for (const auto& c : cases) EXPECT_EQ(told(teaches(c.asked, c.outcome)), c.teaches) << c.what;
}

// A part known is taken with the first proof of it; a proof of the opposite, or a doubt, asks it
// again, with what asked it again.
TEST(LessonsTest, ALessonShownOtherwiseIsAskedAgain) {
    const Lesson unknown;
    const Lesson yes{Known::Yes, "RNFR /NC/.qelftp-a.tmp RNTO /NC/.qelftp-b.tmp", "250 Renamed."};
    const Lesson no{Known::No, "RNFR /NC/.qelftp-a.tmp RNTO /NC/.qelftp-b.tmp", "550 Not allowed."};
    // Known from a note of an earlier form, which kept no proof.
    const Lesson unprovedYes{Known::Yes}, unprovedNo{Known::No};
    const Teaching showsYes{P::Renames, Known::Yes}, showsNo{P::Renames, Known::No};
    const Teaching doubt{P::Renames, Known::No, false};
    const std::string words = "RNFR /NC/O1.NC RNTO /NC/.qelftp-c.old", reply = "550 Rename/move failure";
    const struct {
        const char* what;
        Lesson known;
        Teaching teaching;
        Lesson after;
    } cases[] = {
        {"learned", unknown, showsNo, {Known::No, words, reply}},
        {"shown again: the first proof stays", yes, showsYes, yes},
        {"a rename refused where renames are known", yes, showsNo, {Known::Unknown, words, reply}},
        {"a rename done where renames are known refused", no, showsYes, {Known::Unknown, words, reply}},
        {"doubted where known", yes, doubt, {Known::Unknown, words, reply}},
        {"a doubt teaches nothing where nothing is known", unknown, doubt, unknown},
        {"a doubt of what is known the other way", no, doubt, no},
        {"known without proof, shown again: proved", unprovedYes, showsYes, {Known::Yes, words, reply}},
        {"known without proof, shown otherwise", unprovedYes, showsNo, {Known::Unknown, words, reply}},
        {"a doubt is no proof of what it agrees with", unprovedNo, doubt, unprovedNo},
    };
    for (const auto& c : cases) EXPECT_EQ(taught(c.known, c.teaching, words, reply), c.after) << c.what;

    // Both in one: a kept "renames=yes" that a refused set-aside contradicts.
    ServerWays ways;
    ways.renames = yes;
    ways.deletes = {Known::Yes, "DELE /NC/.qelftp-d.tmp", "250 Deleted."};
    learn(ways, {C::Rename, words, false, NameIs::Present, NameIs::OwnNew}, Outcome::Refused, reply);
    EXPECT_EQ(ways.text(), "dot=unknown renames=unknown onto=unknown deletes=yes");
    EXPECT_EQ(changes(ServerWays{}, ways),
              "renames=unknown (" + words + ": " + reply + "); deletes=yes (DELE /NC/.qelftp-d.tmp: 250 Deleted.)");
}

ServerWays someWays(const std::string& folder, const std::string& reply) {
    ServerWays ways;
    ways.dotNames = {Known::Yes, "RNFR " + folder + "/.qelftp-0123456789ab.tmp RNTO " + folder +
                                     "/.qelftp-0123456789ac.tmp",
                     "250 Rename successful."};
    ways.renames = ways.dotNames;
    ways.deletes = {Known::No, "DELE " + folder + "/.qelftp-0123456789ac.tmp", reply};
    return ways;
}

// The note keeps, by folder, each part known with its proof, whatever bytes a reply or a name
// holds, and reads back the earlier forms, whose lessons have no proof.
TEST(LessonsTest, TheNoteKeepsEachFoldersLessonsWithTheirProof) {
    SiteLessons lessons;
    const std::string odd = "/NC/tab\there/100%/\xE3\x83\x97\xE3\x83\xAD";
    lessons.keep("/NC", someWays("/NC", "550-Deleting is not allowed.\r\n550 Ask the admin."));
    lessons.keep(odd, someWays(odd, "550 %41 is no escape"));
    ServerWays refused;
    refused.renames = {Known::No, "RNFR /ro/O1.NC RNTO /ro/.qelftp-0123456789ab.old", "550 Permission denied."};
    refused.dotNames = {Known::No, "STOR /ro/.qelftp-0123456789ab.tmp", "553 Prohibited file name."};
    lessons.keep("/ro", refused);
    ServerWays unknownOnly;  // asked again: nothing of it is kept
    unknownOnly.renames = {Known::Unknown, "RNFR /x/a RNTO /x/b", "550 No."};
    lessons.keep("/x", unknownOnly);

    SiteLessons read;
    ASSERT_TRUE(SiteLessons::parse(lessons.text(), read)) << lessons.text();
    EXPECT_EQ(read.text(), lessons.text());
    for (const std::string& folder : {std::string("/NC"), odd, std::string("/ro")})
        EXPECT_EQ(read.of(folder), lessons.of(folder)) << folder;
    EXPECT_EQ(read.of("/x"), ServerWays{});
    EXPECT_EQ(read.of("/elsewhere"), ServerWays{}) << "a folder never put into";
    EXPECT_EQ(lessons.text().find('\r'), std::string::npos);

    // The earlier forms, for the whole server; their "no" of dot names and deletes asked again.
    const struct {
        const char* text;
        const char* ways;
    } earlier[] = {
        {"dot=yes renames=no onto=unknown deletes=no", "dot=yes renames=no onto=unknown deletes=unknown"},
        {"dot=no renames=yes onto=no deletes=yes", "dot=unknown renames=yes onto=no deletes=yes"},
        {"dot renames", "dot=yes renames=yes onto=unknown deletes=unknown"},
        {"nodot norenames", "dot=unknown renames=no onto=unknown deletes=unknown"},
    };
    for (const auto& e : earlier) {
        SiteLessons old;
        ASSERT_TRUE(SiteLessons::parse(e.text, old)) << e.text;
        EXPECT_EQ(old.of("/any").text(), e.ways) << e.text;
        // Without proof, nothing of it is kept past the connection that read it.
        old.keep("/any", old.of("/any"));
        EXPECT_EQ(old.text(), "lessons 1\n") << e.text;
    }

    const std::string good = "lessons 1\nfolder\t/NC\nrenames\tno\tRNFR /NC/a RNTO /NC/b\t550 No.\n";
    SiteLessons some;
    ASSERT_TRUE(SiteLessons::parse(good, some));
    EXPECT_EQ(some.of("/NC").renames.reply, "550 No.");
    for (const std::string& bad : std::vector<std::string>{
             std::string("lessons 1\nrenames\tno\tRNFR /NC/a RNTO /NC/b\t550 No.\n"),  // no folder
             good.substr(0, good.size() - 1),                                       // cut short
             good + "renames\tyes\tRNFR /NC/c RNTO /NC/d\t250 Yes.\n",               // twice
             good + "folder\t/NC\n",                                                // a folder twice
             "lessons 1\nfolder\t/NC\nrenames\tunknown\tRNFR /NC/a RNTO /NC/b\t550 No.\n",
             "lessons 1\nfolder\t/NC\nrenames\tno\t\t550 No.\n",      // no proof
             "lessons 1\nfolder\t/NC\nrenames\tno\tRNFR %G1\t550 No.\n",  // no escape
             "lessons 1\nfolder\t/NC\nrenames\tno\tRNFR /a\t550 No.\textra\n",
             "lessons 1\nfolder\t/NC\nmoves\tno\tRNFR /a\t550 No.\n",
             "lessons 2\nfolder\t/NC\n",
             "dot=yes renames=no onto=unknown",
             "dot=unknown renames=no onto=unknown deletes=no",
             "dot renames onto nodeletes",
             "",
         }) {
        SiteLessons out = some;
        EXPECT_FALSE(SiteLessons::parse(bad, out)) << bad;
        EXPECT_EQ(out, some) << "left as it was";
    }
}

// A part a note of the earlier form held for the whole server: proved again by a put, the folder
// keeps it with that proof; shown otherwise, it is asked again in every folder.
TEST(LessonsTest, WhatANoteOfTheEarlierFormHeldIsProvedOrAskedAgain) {
    SiteLessons lessons;
    ASSERT_TRUE(SiteLessons::parse("dot=yes renames=yes onto=yes deletes=yes", lessons));
    ServerWays rw = lessons.of("/rw");
    const std::string renamed = "RNFR /rw/.qelftp-0123456789ab.tmp RNTO /rw/O1.NC";
    learn(rw, {C::Rename, renamed, true, NameIs::Present, NameIs::File}, Outcome::Ok, "250 Renamed.");
    lessons.keep("/rw", rw);
    EXPECT_EQ(lessons.of("/rw").renames, (Lesson{Known::Yes, renamed, "250 Renamed."}));
    EXPECT_EQ(lessons.of("/rw").ontoFile, (Lesson{Known::Yes, renamed, "250 Renamed."}));
    EXPECT_EQ(lessons.of("/ro").renames.known, Known::Yes) << "nothing shown otherwise yet";
    lessons.keep("/untaught", lessons.of("/untaught"));  // a put that taught nothing

    ServerWays ro = lessons.of("/ro");
    learn(ro,
          {C::Rename, "RNFR /ro/O1.NC RNTO /ro/.qelftp-0123456789ab.old", false, NameIs::Present,
           NameIs::OwnNew},
          Outcome::Refused, "550 Permission denied.");
    lessons.keep("/ro", ro);
    EXPECT_EQ(lessons.of("/ro").renames.known, Known::Unknown);
    for (const char* folder : {"/elsewhere", "/untaught"})
        EXPECT_EQ(lessons.of(folder).text(), "dot=yes renames=unknown onto=yes deletes=yes") << folder;
    EXPECT_EQ(lessons.of("/rw").renames.known, Known::Yes) << "proved there";

    SiteLessons read;
    ASSERT_TRUE(SiteLessons::parse(lessons.text(), read)) << lessons.text();
    EXPECT_EQ(read.of("/rw").text(), "dot=yes renames=yes onto=yes deletes=unknown")
        << "kept with proof";
    EXPECT_EQ(read.of("/ro"), ServerWays{});
}

// Which folders a note keeps, most recent first: "k1" for folder /1 where a file of the client's
// names stays (its DELE refused), "o1" for one where none does.
std::string foldersKept(const SiteLessons& lessons) {
    SiteLessons read;
    if (!SiteLessons::parse(lessons.text(), read)) return "unreadable";
    std::string out;
    std::size_t at = 0;
    const std::string text = lessons.text();
    while ((at = text.find("folder\t/", at)) != std::string::npos) {
        at += 8;
        const std::string folder = text.substr(at - 1, text.find('\n', at) - at + 1);
        out += std::string(out.empty() ? "" : " ") +
               (read.of(folder).deletes.known == Known::No ? "k" : "o") + folder.substr(1);
    }
    return out;
}

// A folder's lessons with every proof as long as the note keeps it: two folders of them take the
// share of the folders where no file stays, a third does not.
ServerWays longWays(const std::string& folder, bool fileStays) {
    const std::string asked(SiteLessons::kProofBytes, 'a'), reply(SiteLessons::kProofBytes, 'r');
    ServerWays ways;
    ways.dotNames = ways.renames = ways.ontoFile = {Known::Yes, asked, reply};
    ways.deletes = {fileStays ? Known::No : Known::Yes, "DELE " + folder + "/" + asked, reply};
    return ways;
}

// The note keeps the most recent folders: of those where no file of the client's names stays, as
// many as their share holds; of those where one stays (forgotten, the next put there would leave
// another), every one within what the journal keeps. A folder put into is the most recent, its
// lessons changed or not.
TEST(LessonsTest, TheNoteKeepsTheMostRecentFoldersAndEveryOneWhereAFileStays) {
    const struct {
        const char* what;
        const char* kept;   // in turn: "k1" folder /1 where a file stays, "o1" where none does
        const char* holds;  // what the note holds then, most recent first
    } cases[] = {
        {"the least recent go first", "o1 o2 o3", "o3 o2"},
        {"a folder kept again is the most recent, its lessons unchanged", "o1 o2 o1 o3", "o3 o1"},
        {"a folder where a file stays outlasts the others", "k1 o2 o3 o4", "o4 o3 k1"},
        {"however many of them", "k1 k2 k3 k4 k5 k6 k7 o8 k9", "k9 o8 k7 k6 k5 k4 k3 k2 k1"},
        {"one whose file went (a DELE done) is one of the others again", "k1 o2 o3 o1", "o1 o3"},
    };
    for (const auto& c : cases) {
        SiteLessons lessons;
        std::istringstream in(c.kept);
        for (std::string one; in >> one;)
            lessons.keep("/" + one.substr(1), longWays("/" + one.substr(1), one[0] == 'k'));
        EXPECT_EQ(foldersKept(lessons), c.holds) << c.what;
    }
    SiteLessons two;
    two.keep("/1", longWays("/1", false));
    two.keep("/2", longWays("/2", false));
    ASSERT_LE(two.text().size(), SiteLessons::kMostBytesOfOthers);

    // Within what the journal keeps, whatever stays.
    SiteLessons lessons;
    const int many = static_cast<int>(SiteLessons::kMostBytes / two.text().size()) * 2 + 10;
    for (int i = 0; i < many; ++i) {
        const std::string folder = "/" + std::to_string(i);
        lessons.keep(folder, longWays(folder, true));
        ASSERT_LE(lessons.text().size(), SiteLessons::kMostBytes) << i;
        ASSERT_NE(lessons.of(folder), ServerWays{}) << "the folder just kept stays";
    }
    EXPECT_NE(lessons.of("/" + std::to_string(many - 2)), ServerWays{});
    EXPECT_EQ(lessons.of("/0"), ServerWays{}) << "the least recent went";
    SiteLessons read;
    ASSERT_TRUE(SiteLessons::parse(lessons.text(), read));
    EXPECT_EQ(read.text(), lessons.text());
}

// Each proof's command and reply is cut to its bound on a character boundary.
TEST(LessonsTest, AProofIsCutOnACharacterBoundary) {
    std::string longReply = "550 " + std::string(300, 'x') + std::string(40, '\0');
    for (int i = 0; i < 200; ++i) longReply += "\xE3\x83\x97";  // 3 bytes each
    SiteLessons lessons;
    lessons.keep("/NC", someWays("/NC", longReply));
    const Lesson& deletes = lessons.of("/NC").deletes;
    EXPECT_EQ(deletes.reply, longReply.substr(0, SiteLessons::kProofBytes));
    SiteLessons read;
    ASSERT_TRUE(SiteLessons::parse(lessons.text(), read));
    EXPECT_EQ(read.of("/NC"), lessons.of("/NC"));

    // A multi-byte character across the bound.
    const std::string cutAt = "550 " + std::string(SiteLessons::kProofBytes - 5, 'y') + "\xE3\x83\x97";
    SiteLessons one;
    one.keep("/NC", someWays("/NC", cutAt));
    EXPECT_EQ(one.of("/NC").deletes.reply, cutAt.substr(0, SiteLessons::kProofBytes - 1));
    EXPECT_TRUE(text::isUtf8(one.of("/NC").deletes.reply));
}

TEST(LessonsTest, AFolderIsTheServerPathUpToItsLastName) {
    EXPECT_EQ(SiteLessons::folderOf("/O0001.NC"), "/");
    EXPECT_EQ(SiteLessons::folderOf("/NC/O0001.NC"), "/NC");
    EXPECT_EQ(SiteLessons::folderOf("/NC/sub/O0001.NC"), "/NC/sub");
}

}  // namespace
}  // namespace qel::trees
