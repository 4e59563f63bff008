#pragma once
// What the data server's client takes for proof of what a program's name holds, for a put and for
// settling what an earlier put left alike (PutPlan, SettlePlan). It overwrites, deletes or puts
// back a file only where what the name holds is proved: by the server's reply to a command naming
// that very file, or by bytes read back and checked against what the client recorded (their size
// and digest) and against the size the server gives for that file. A listing that did not end with
// its final reply, a refused SIZE, a read of another size, a copy that cannot be read or does not
// match its record prove nothing: then nothing is changed, every copy and record is kept, and the
// user is told what lies where. Every conclusion the drivers act on is drawn here or in a plan.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::trees {

// How one call on the server ended, as the session tells it: what happened, judged by nobody yet.
struct Reply {
    bool done = false;       // it succeeded; a transfer with its final 2xx reply
    int code = 0;            // the server's last reply code (0: none came)
    std::string text;        // the server's reply, or why there is none ("text [number]")
    bool lineLost = false;   // the line failed, or the replies fell out of step: nothing more goes to
                             // the server
    bool cancelled = false;  // the user's Cancel ended it
    bool taken = false;      // a transfer the server had taken (its 1xx came): a STOR's data may
                             // stand under the name
    bool local = false;      // nothing was sent: what it needed on the PC failed (text says why)
    bool tooLarge = false;   // a RETR: the file holds more than the read takes
};

// One row of a listing.
struct ListingRow {
    std::string name;
    bool folder = false;
    int64_t size = -1;
    bool nameUnsure = false;  // the listing left open how the name ends
};

// A folder's listing: reply.done where it was read (an empty one too: then rows is empty and
// reply.code is its final reply's, "226" or "450 No files found"); skipped where lines of it
// parsed as no entry.
struct Listing {
    Reply reply;
    std::vector<ListingRow> rows;
    bool skipped = false;
};

// How a step on the server ended.
enum class Outcome {
    Ok,              // done; a listing: a file has the name
    StorageRefused,  // 452, 552, or 550 whose own words say the disk is full or a quota is used up
    Refused,         // any other refusal while the line holds (a name's, a rename's)
    Passing,         // a 4xx refusal: it says nothing that holds beyond this once
    NoSuchFile,      // the server refused that very file (550); a listing: no file has the name
    Folder,          // a listing: a folder has the name
    Unproved,        // nothing proved: a listing without its final reply, a read of another size
    Local,           // not sent: what the step needs on the PC (its record, a copy) is not there
    LineLost,        // nothing more goes to the server
    Cancelled,       // the user's Cancel ended the step
};

// A reply classified by its code and its own words (never those of a name or a path it quotes):
// whole words only.
Outcome classifyReply(bool done, int replyCode, const std::string& reply, bool lineLost, bool cancelled);
// The same for a call's reply (one that sent nothing for a local reason: Local).
Outcome outcomeOf(const Reply& reply);
// A command naming one file (RETR, SIZE of it): a 550 says the server will not give that very file
// (not one that follows a RETR's 1xx: the server had begun to send it).
Outcome outcomeOnFile(const Reply& reply);
const char* toString(Outcome outcome);

// The size and SHA-256 digest (in hex) of a program's bytes, as a record keeps them.
struct Proof {
    int64_t size = -1;
    std::string digest;
    bool known() const { return size >= 0 && digest.size() == 64; }
    bool operator==(const Proof& other) const = default;
};
Proof proofOf(std::string_view bytes);
// The proof of what is left to read from fd, read from its start; 0 or an errno value.
int proofOfFile(int fd, Proof& proof);

// What a copy on the PC that a record names is, for settling: only a good one is used.
enum class CopyState {
    None,        // the record names none
    Good,        // the user's own plain file, linked once, readable, its size and digest as recorded
    Unchecked,   // a record of an earlier form, which has no size and digest to check it by
    Missing,     // nothing under its name
    Unreadable,  // it cannot be read
    NotPlain,    // a link, a folder, a FIFO, another user's, or a file linked twice
    Mismatch,    // its bytes are not what the record says
    Foreign,     // no copy of this server's folder of the journal: the record cannot be used
};

// What a listing of its folder shows under a program's name.
enum class Listed {
    File,      // a file
    Folder,    // a folder
    Absent,    // nothing, in a listing that ended with its final reply and left no line open
    Unproved,  // nothing to tell by: the listing did not end with its final reply, or failed
};
// What a listing that was read shows under leaf; size set for a file.
Listed listedUnder(const Listing& listing, const std::string& leaf, int64_t& size);

// What a program's name holds, by what a RETR of that very name gave.
enum class Held {
    Nothing,     // the server refused to send it (550)
    Sent,        // the whole of what a put sent, in a form the server keeps it in
    Older,       // the whole older program: its size and digest as recorded
    CutOfSent,   // a beginning of what was sent (nothing at all too)
    CutOfOlder,  // a beginning of the older program
    Other,       // anything else, more than either too
    Unread,      // nothing to tell by: the read failed otherwise, was cut, or was not tried
};
const char* toString(Held held);

// What a read back is judged against: the forms a put's bytes take on the server (none where its
// copy is no good), and the older program: its recorded proof, and its bytes where its copy is good.
struct Expected {
    std::vector<std::string> sent;
    Proof olderProof;
    std::string older;  // empty where its copy is no good
};
// The forms a put's bytes take on the server: as sent in binary; in text type the wire's form (each
// bare LF as CR LF), which a server keeps as it came or with its line ends as LF.
std::vector<std::string> storedForms(const std::string& sent, bool text);
// The most bytes a read back needs to tell what the name holds.
int64_t readBound(const Expected& expected);
// What the bytes read back (or more than readBound: tooLarge) tell.
Held judge(const std::string& bytes, bool tooLarge, const Expected& expected);
// What a RETR of the name tells, given the size the server gives for that very file (its
// listing's, else its SIZE's; -1: none): bytes count only where they are that size, since a server
// may end a transfer early and still say it is complete.
Held heldByRead(const Reply& retr, const std::string& bytes, int64_t given, const Expected& expected);
// A RETR meant to bring a file whole: Ok where it did, NoSuchFile where the server refused that very
// file, Unproved where bytes came but not as many as the server gives (or it gives none), else the
// reply's outcome.
Outcome readOutcome(const Reply& retr, const std::string& bytes, int64_t given);

// The rules both plans decide by.
// A name holds no file where a listing that ended with its final reply shows none there, the
// server refused to send that very file, and no SIZE of it gave a size (a reply that says the name
// holds a file counts against it).
bool provedFree(Listed listed, Held read, int64_t sizeGiven);
// Whether one of the client's own names is still there, by its folder's listing, a RETR of it that
// takes no byte, and SIZE of it: Present where anything shows it (the listing, a size, the RETR
// taken), Gone only where it is proved free, else Unknown.
enum class Presence { Present, Gone, Unknown };
Presence presenceOf(Listed listed, const Reply& retr, int64_t sizeGiven);
const char* toString(Presence presence);
// Whether the server answers for a name by that very name (a RETR of it that was taken, SIZE of it),
// whatever its listings show: a server may list names it hides from every command.
bool answersToName(const Reply& retr, int64_t sizeGiven);
// Whether the server refuses a name by that very name: SIZE of it gave no size and a RETR of it was
// refused outright (a refusal for now, or a read that failed on the PC, says nothing).
bool refusesName(const Reply& retr, int64_t sizeGiven);
// A name holds what a put left of itself where its bytes are a beginning of what was sent, or all
// of it.
bool provedOwnCut(Held read);
// A copy is stored back or relied on only where it is proved good.
bool usable(CopyState copy);

}  // namespace qel::trees
