#pragma once
// What the data server's client learns of a server's folders from the replies to a put's own
// commands, and the rules it learns by (PutPlan asks them; nothing else draws a lesson).
//
// A lesson is drawn only from a reply that proves it:
//   - a DELE done teaches that the folder deletes; one refused of a name proved present, that it
//     does not;
//   - a rename done teaches that the folder renames (from a name with a dot: that it takes such
//     names and answers to them; onto a file proved there: that a rename replaces a file); one
//     refused from a name proved present to a new name of the put's own, that it does not;
//   - a rename onto a file proved there that is refused, where the same rename then goes onto the
//     name once it is freed, teaches that a rename does not replace a file;
//   - a name with a dot refused (its STOR, or every command naming it) where the same put then has
//     one without the dot taken in its place teaches that the folder refuses names with a dot.
// What is taken for proof of a name: it is present where a STOR of it completed, a rename onto it
// was done, or a listing, SIZE or a read of it shows it; a name with a dot only where the folder is
// known to answer to such names or that very name was answered to (a server may take such names
// and hide them from every command). A new name of the put's own (random, never made before) the
// put may take as free. A name is shown free by a listing that ended with its final reply and a
// SIZE that gave no size.
// A refusal for storage (452, 552, a full disk, a quota), a passing (4xx) refusal, a refusal of a
// name not proved present, a lost line, a Cancel and a step not sent teach nothing.
//
// Every part of what is learned has an unknown state, and each part known is kept with its proof:
// the command asked, with its names, and the server's reply. Where a later reply shows the
// opposite of a part known, or casts doubt on it (a rename refused onto a name shown free where
// renames are known), that part is asked again: it is unknown, and the next put probes. So no put
// fails, or takes a weaker road, for good on the word of one reply.
//
// Rights may differ by folder of one server: the lessons are kept by folder (SiteLessons), in the
// journal's note of the server, which holds the most recent folders' lessons and those of every
// folder where a file of the client's names stays (forgotten, the next put there would probe, and
// leave one more).
#include "trees/proof.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qel::trees {

enum class Known { Unknown, Yes, No };
const char* toString(Known known);

// One part of what a folder taught, with its proof ("" where it has none: unknown, or read from a
// note of an earlier form, which kept none).
struct Lesson {
    Known known = Known::Unknown;
    std::string asked;  // the command that taught it, with its names: "DELE /NC/.qelftp-….tmp"
    std::string reply;  // the server's reply to it
    bool operator==(const Lesson& other) const = default;
};

// What a folder of a server taught: whether it takes names that start with a dot and answers to
// them, whether it renames, whether a rename replaces a file under the new name, whether it
// deletes.
struct ServerWays {
    using Known = trees::Known;
    Lesson dotNames;
    Lesson renames;
    Lesson ontoFile;
    Lesson deletes;
    bool operator==(const ServerWays& other) const = default;

    // "dot=yes renames=no onto=unknown deletes=no": what is known, without its proof.
    std::string text() const;
    // A note of an earlier form, kept for the whole server without proof: "dot=yes renames=no
    // onto=unknown deletes=no", or "dot renames" / "nodot norenames" (a probe's record). A "no" of
    // dot names or deletes is read as unknown: the earlier rules drew those from replies that prove
    // nothing (a folder refusing every STOR, a DELE of a name the server had removed itself).
    // False on anything else.
    static bool parse(const std::string& text, ServerWays& ways);
};

// How a name a command names is proved to be when the put asks (see above).
enum class NameIs {
    Unproved,  // nothing shows what it holds
    Present,   // proved present
    OwnNew,    // a new name of the put's own, which it may take as free
    Free,      // shown free by its listing and SIZE (not the put's own)
    File,      // a file proved there
    Folder,    // a folder its listing shows
};

// A command of a put, as its lesson is judged.
struct Asked {
    enum class Command { Store, Rename, Delete };
    Command command = Command::Store;
    std::string words;    // the command with its names, as the proof keeps it
    bool dotted = false;  // STOR: its name starts with a dot; rename: the name renamed does
    NameIs name = NameIs::Unproved;  // rename: the name renamed; DELE: the name deleted
    NameIs to = NameIs::Unproved;    // rename: the new name
    // What the same ask, changed in one point, did next: one without the dot was taken in the
    // place of a name with it; the same rename went onto the name once it was freed.
    enum class Then { Nothing, WentWithoutDot, WentOntoFreed };
    Then then = Then::Nothing;
};

// What one reply teaches of one part.
struct Teaching {
    enum class Topic { DotNames, Renames, OntoFile, Deletes };
    Topic topic = Topic::Renames;
    Known shows = Known::Unknown;  // Yes or No
    // A proof: taken where the part is unknown. Else a doubt: it only asks again a part known as
    // the opposite of what it shows.
    bool proves = true;
    bool operator==(const Teaching& other) const = default;
};
const char* toString(Teaching::Topic topic);

// The rules above: what the outcome of an ask teaches (nothing: empty).
std::vector<Teaching> teaches(const Asked& asked, Outcome outcome);
// What is known of a part once a teaching is taken in: a proof where nothing is known (with the
// ask's words and reply); the same again keeps the first proof, and is the proof of a part known
// without one (from a note of an earlier form); the opposite of what is known, or a doubt of it,
// asks it again (unknown, with the ask that did so for the log).
Lesson taught(const Lesson& known, const Teaching& teaching, const std::string& words,
              const std::string& reply);
// Both in one: ways after the outcome of an ask, whose reply is reply.
void learn(ServerWays& ways, const Asked& asked, Outcome outcome, const std::string& reply);
// The part of ways a teaching speaks of.
Lesson& topicOf(ServerWays& ways, Teaching::Topic topic);
// The parts that differ from before to after, for the log: "renames=no (RNFR /a RNTO /b: 550 No.)".
std::string changes(const ServerWays& before, const ServerWays& after);

// What a server taught, by folder: the journal's note of the server.
class SiteLessons {
public:
    // The journal keeps at most this much of a server's note (tempfiles::kMostSiteNoteBytes).
    static constexpr std::size_t kMostBytes = 256 * 1024;
    // The folders where no file of the client's names stays take at most this much of the note,
    // the most recent first; the others stay within kMostBytes.
    static constexpr std::size_t kMostBytesOfOthers = 4096;
    // Each proof's command and reply is kept cut to this, on a character boundary.
    static constexpr std::size_t kProofBytes = 240;

    // The folder of a server path (absolute): "/NC" for "/NC/O0001.NC", "/" for "/O0001.NC".
    static std::string folderOf(const std::string& path);

    // What is known of a folder: its own lessons, else what an earlier form taught of the server.
    ServerWays of(const std::string& folder) const;
    // Keeps what a put into folder left known (its proofs cut to kProofBytes), that folder first,
    // at every put into it. The least recent folders go where the note would not hold them all:
    // first those where no file of the client's names stays (one whose DELE the folder refused),
    // whose lessons cost no name on the server when asked again. A part the folder took from an
    // earlier form's note that the put shows otherwise is asked again in every folder.
    void keep(const std::string& folder, const ServerWays& ways);

    // The note's text: for each folder, most recent first, the parts known with their proof;
    // lessons without proof are not kept past the connection that read them.
    std::string text() const;
    // Reads a note: this form, or an earlier one (into earlier); false on anything else.
    static bool parse(const std::string& text, SiteLessons& lessons);

    // What a note of an earlier form taught of the whole server, for the folders with no lessons
    // of their own (settling fills it from a probe's record of an earlier form where it is empty).
    ServerWays earlier;

    bool operator==(const SiteLessons& other) const = default;

private:
    std::vector<std::pair<std::string, ServerWays>> folders_;  // most recent first
};

}  // namespace qel::trees
