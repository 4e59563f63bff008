#pragma once
// What the put's and settling's drivers (PutDriver, SettleDriver) reach: the data server's calls
// they make and the journal's records and copies. Each call returns what happened as a value and
// judges nothing: what a reply proves is told by proof.h and the plans alone. The client adapts its
// session and the journal to these; the drivers' tests stand a fake in for both.
#include "trees/proof.h"
#include "trees/putrecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::trees {

// What a step of a put is to a Cancel: a transfer it ends at once (and one asked before never
// starts); a step that finishes a put (its renames, its clean-up), which a Cancel ends only after a
// grace; storing the older program back and reading it back, which no Cancel ends.
enum class Phase { Transfer, Finishing, Restoring };

class ServerPort {
public:
    virtual ~ServerPort() = default;
    // Each call after this one is of that phase, until the next.
    virtual void phase(Phase phase) = 0;
    // STOR of the program the put sends (in the put's type, counted for the progress).
    virtual Reply storeProgram(const std::string& path) = 0;
    // STOR of bytes in binary (the probe's empty file, the older program's copy).
    virtual Reply storeBytes(const std::string& path, const std::string& bytes) = 0;
    // RETR in binary of at most bound bytes (more: tooLarge); bytes what came.
    virtual Reply retrieve(const std::string& path, int64_t bound, std::string& bytes) = 0;
    virtual Reply rename(const std::string& from, const std::string& to) = 0;
    virtual Reply remove(const std::string& path) = 0;
    // The listing of the folder of path.
    virtual Listing list(const std::string& path) = 0;
    // SIZE; size the number of a 213 reply, else -1.
    virtual Reply size(const std::string& path, int64_t& size) = 0;
    // An absolute server path for path (the connection's folder for a relative one).
    virtual std::string absolute(const std::string& path) = 0;
    // Whether settling may go on sending: time is left of its shared wait and the command still
    // has the server.
    virtual bool goesOn() = 0;
    virtual void log(const std::string& line) = 0;
};

// What the client sees of a name: its folder's listing, SIZE where the listing gives no size, and a
// RETR of at most bound bytes. Gathered, not judged (see proof.h); where the line is lost or the
// call cancelled on the way, retr is that reply and nothing more was asked.
struct NameSeen {
    Listed listed = Listed::Unproved;
    int64_t sizeGiven = -1;  // what SIZE gave (-1: no size, or not asked)
    int64_t given = -1;      // the size the server gives for the file: its listing's, else SIZE's
    Reply retr;
    std::string bytes;
};
NameSeen seeName(ServerPort& server, const std::string& path, int64_t bound);

// A record of the journal, by its file's path.
struct JournalRecord {
    std::string path;
    std::string data;      // of a damaged one, what survives of it
    bool damaged = false;  // it does not read whole: never used, set aside
};

class JournalPort {
public:
    virtual ~JournalPort() = default;
    // Records left before its name is made: the record's path, or "" with why (naming the
    // journal's folder) when it could not be written whole; then the name must not be made.
    virtual std::string record(const Leftover& left, std::string& why) = 0;
    // Drops a record ("" does nothing).
    virtual void drop(const std::string& record) = 0;
    // A new copy of the program the put sends, on disk with its proof before this returns: its
    // path, or "" with why.
    virtual std::string copyProgram(Proof& proof, std::string& why) = 0;
    // The same for bytes: the older program read back (the copy's name says so).
    virtual std::string copyBytes(const std::string& bytes, Proof& proof, std::string& why) = 0;
    // A copy a record names: what it is, with its bytes where it is Good.
    virtual CopyState readCopy(const std::string& path, const Proof& proof, std::string& bytes) = 0;
    // Renames a copy out of every clean-up's reach: its new path, or "".
    virtual std::string keepCopy(const std::string& path) = 0;
    virtual void removeCopy(const std::string& path) = 0;
    // The records of this server that this process made or whose makers are gone.
    virtual std::vector<JournalRecord> records() = 0;
    // Sets a record that cannot be used aside, out of every settling's and clean-up's reach, and
    // the copies it names out of every clean-up's reach (kept: their paths now): its new path, or ""
    // where it could not be (then it stays a record), gone set where nothing was under its name any
    // more (another start set it aside meanwhile, and tells of it).
    virtual std::string setAside(const std::string& record, std::vector<std::string>& kept, bool& gone) = 0;
};

}  // namespace qel::trees
