#pragma once
// A data server and a journal in memory, as the put's and settling's drivers reach them through
// their ports: the files of one folder, the calls made in order, faults by call, and the journal's
// records and copies. No network, no file system.
#include "trees/serverport.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::trees::test {

// A reply the fake gives.
Reply okReply(int code = 250);
Reply refusal(int code, const std::string& text = "");
Reply lostLine();

class FakeServer : public ServerPort {
public:
    // One call as the server sees it: "STOR /x", "RNFR /a /b" (a rename), "DELE /x", "RETR /x",
    // "SIZE /x", "LIST /", with the phase it ran in.
    struct Call {
        std::string verb, path, to;
        Phase phase;
    };
    std::map<std::string, std::string> files;  // absolute path -> bytes
    std::set<std::string> folders;             // absolute paths of folders in the listings
    std::vector<Call> calls;
    std::vector<std::string> logged;
    // A fault: a reply in place of the call (its effect none), or none to do the call.
    std::function<std::optional<Reply>(const Call&)> fault;
    // Listing: names it leaves out, and lines it skips (as a parse would).
    std::set<std::string> unlisted;
    bool skipLine = false;
    int listCode = 226;
    bool sizeKnown = true;  // SIZE answers "213 n"; else 502
    bool ontoFile = true;   // a rename replaces a file under the new name; else refused (550)
    // A STOR that is cut: the file keeps this many bytes and the call fails with reply (taken).
    std::optional<std::pair<std::size_t, Reply>> cutStore;
    // A RETR cut short yet "complete" (226): this many bytes.
    std::optional<std::size_t> shortRetr;
    std::string program;  // what storeProgram sends
    bool goes = true;     // goesOn
    std::function<void(const Call&)> before;  // told before each call is done

    int count(const std::string& verb) const;
    bool made(const std::string& verb, const std::string& path) const;

    void phase(Phase phase) override { phase_ = phase; }
    Reply storeProgram(const std::string& path) override { return store(path, program); }
    Reply storeBytes(const std::string& path, const std::string& bytes) override { return store(path, bytes); }
    Reply retrieve(const std::string& path, int64_t bound, std::string& bytes) override;
    Reply rename(const std::string& from, const std::string& to) override;
    Reply remove(const std::string& path) override;
    Listing list(const std::string& path) override;
    Reply size(const std::string& path, int64_t& size) override;
    std::string absolute(const std::string& path) override { return path; }
    bool goesOn() override { return goes; }
    void log(const std::string& line) override { logged.push_back(line); }

private:
    Reply store(const std::string& path, const std::string& bytes);
    // Records the call; a fault's reply where one applies.
    std::optional<Reply> call(const std::string& verb, const std::string& path, const std::string& to = {});
    Phase phase_ = Phase::Finishing;
};

class FakeJournal : public JournalPort {
public:
    struct Copy {
        std::string bytes;
        CopyState state = CopyState::Good;  // what readCopy finds where the bytes match
    };
    std::map<std::string, std::string> recordsByPath;  // path -> data
    std::map<std::string, Copy> copies;                // path -> copy
    std::set<std::string> aside;                       // records set aside
    std::set<std::string> damaged;                     // records that do not read whole
    std::set<std::string> setAsideMeanwhile;           // records another start sets aside first
    std::vector<std::string> kept;                     // copies kept out of reach
    bool canRecord = true;
    std::string program;  // what copyProgram copies

    // The data of the records now, in order of their paths.
    std::vector<Leftover> leftovers() const;

    std::string record(const Leftover& left, std::string& why) override;
    void drop(const std::string& record) override { recordsByPath.erase(record); }
    std::string copyProgram(Proof& proof, std::string& why) override { return copyBytes(program, proof, why); }
    std::string copyBytes(const std::string& bytes, Proof& proof, std::string& why) override;
    CopyState readCopy(const std::string& path, const Proof& proof, std::string& bytes) override;
    std::string keepCopy(const std::string& path) override;
    void removeCopy(const std::string& path) override { copies.erase(path); }
    std::vector<JournalRecord> records() override;
    std::string setAside(const std::string& record, std::vector<std::string>& keptCopies, bool& gone) override;

private:
    int next_ = 0;
};

}  // namespace qel::trees::test
