#pragma once
// Inside of the simulator: machine state, sessions, the handler table. Everything below is
// guarded by Sim::Impl::mu; handlers run with it held and never sleep.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cncsim/sim.h"
#include "faults.h"
#include "noxproto/wire.h"
#include "storage.h"

namespace cncsim {

using SteadyClock = std::chrono::steady_clock;

// An open program download: the bytes are parsed as they are accepted.
struct DownloadState {
    int16_t type = 0;          // 0 programs, else the data kind
    int family = 3;            // 3 or 4: the calls that continue it
    int path = 1;              // the path at the start: a later setpath does not move it
    std::string folder;        // programs go into this folder
    bool card = false;         // the folder is the card's: each program is a card file
    std::string name;          // the open program's file name
    std::string line;          // the line being received
    bool open = false;         // a program header was seen
    int32_t number = 0;
    std::string text;          // the program so far (LF-ended lines)
    std::string comment;
    bool ended = false;        // "%" seen: nothing more is taken
    bool failed = false;
    int16_t failRc = 0;
    int16_t failErrNo = 0;
    double fill = 0;           // bytes in the receive buffer (drain fault only)
    SteadyClock::time_point lastDrain{};
    int32_t usedCount = 0;  // use of the folder's drive at the last commit
    int64_t usedChars = 0;
};

struct UploadState {
    int family = 3;
    std::string stream;
    std::size_t pos = 0;
    bool empty = false;
};

enum class CardTransfer { None, Read, Write };

// An open card file transfer (cnc_fileread_* or cnc_filewrite_*).
struct CardState {
    CardTransfer mode = CardTransfer::None;
    std::string name;      // upper-case card file name
    std::size_t pos = 0;   // read position
};

enum class Transfer { None, Download, Upload };

struct Session {
    uint64_t id = 0;
    int fd = -1;
    uint16_t handle = 0;
    int path = 1;
    bool ready = false;        // handshake done
    bool awaitingAuth = false;
    std::string nonce;
    uint32_t nextSequence = 1;
    uint64_t requests = 0;
    bool killed = false;       // closeSession / stop / a time limit: the loop ends
    bool ended = false;        // removed from the table
    bool held = false;         // a reply held back by a stall or latency fault
    bool released = false;     // releaseHeld: a latency's reply goes now
    SteadyClock::time_point opened{};      // by the simulator's clock
    SteadyClock::time_point lastRequest{};
    Transfer transfer = Transfer::None;
    DownloadState dl;
    UploadState ul;
    CardState card;
    int32_t mcdLast = 0;       // card entry last read by cnc_rdmcdfinfo (0: none)
};

struct PathState {
    int32_t main = 0;          // number view of the main program
    std::string mainPath;      // folder-memory main program; "" = the number view's
    std::string fore, back;    // current folders; "" = the path's program folder
    bool running = false;
    int32_t sub = 0;
    uint64_t transferOwner = 0;  // session holding the path's transfer
};

struct Request {
    uint16_t opcode = 0;
    uint32_t sequence = 0;
    std::string payload;
};

struct Response {
    int16_t rc = 0;
    int16_t err_no = 0;
    int16_t err_dtno = 0;
    std::string payload;
    std::string args;     // for the journal
    bool close = false;   // close the connection after the reply
};

struct CallContext;
using Handler = void (*)(CallContext&);

struct Sim::Impl {
    mutable std::mutex mu;
    mutable std::condition_variable cv;  // session count changes, stop, kills

    Config cfg;
    SimClock clock;  // empty: the steady clock
    Storage storage;
    std::map<int, PathState> paths;
    uint64_t commits = 0;  // fixed clock: start + commits seconds
    FaultSet faults;

    std::map<uint64_t, std::shared_ptr<Session>> sessions;
    uint64_t nextSession = 1;
    std::deque<JournalEntry> journal;
    uint64_t journalIndex = 0;

    std::unordered_map<uint16_t, Handler> handlers;

    uint64_t cardOwner = 0;    // session with the open card transfer
    // True while a card transfer has this card file (upper-case name) open.
    bool cardFileOpen(const std::string& name) const;
    std::vector<uint8_t> pmc = std::vector<uint8_t>(kPmcAreas * kPmcAreaBytes, 0);

    // Listener and threads.
    std::string bindAddress = "127.0.0.1";
    uint16_t boundPort = 0;
    int listenFd = -1;
    int parkedFd = -1;  // while refusing: the port, bound but not listening
    bool down = false;  // taken down (Sim::down): refusing, its sessions closed
    bool started = false;
    bool stopping = false;
    int wakePipe[2] = {-1, -1};
    std::thread acceptor;
    std::map<uint64_t, std::thread> threads;
    std::vector<uint64_t> finished;

    explicit Impl(SimClock simClock);

    // Server (server.cpp).
    uint16_t start(const std::string& address, uint16_t port);
    void stop();
    void acceptLoop();
    // Starts a session on an accepted connection.
    void admitLocked(int cfd);
    void sessionLoop(std::shared_ptr<Session> s);
    // Binds the address and port (a free one for 0) and listens.
    bool openListener();
    // Parks or reopens the listener as the RefuseConnect faults and down say.
    void syncListenerLocked();
    void takeDown();
    void bringUp();
    void endSessionLocked(Session& s);  // drops its transfer, removes it
    void journalLocked(const Session& s, const Request& rq, const Response& rp, int path);

    // The simulator's clock (timed faults, drain, session time limits).
    SteadyClock::time_point clockNow() const { return clock ? clock() : SteadyClock::now(); }
    // Closes the connections past their handshake or idle limit.
    void enforceSessionLimitsLocked();
    // Makes the session's loop end: its socket is shut down, so a blocked read returns.
    void killLocked(Session& s);

    // Machine helpers (sim.cpp).
    int32_t maxProgramNumber() const { return cfg.eight_digit ? 99999999 : 9999; }
    int pathCount() const { return static_cast<int>(cfg.paths.size()); }
    PathState& pathState(int p) { return paths[p]; }
    DateTime now();             // the date of a stored program (fixed clock or local time)
    DateTime commitTime();
    const Parameter* parameter(int path, int number) const;
    int32_t parameterValue(int path, int number, int32_t fallback = 0) const;
    std::map<int32_t, Node*> programs(int path);
    void applyConfigLocked();
    void releaseTransferLocked(Session& s);
    void releaseCardLocked(Session& s);

    // Folder memory helpers (handlers_folders.cpp).
    std::string mainPathOf(int path);            // the main program's full path, or ""
    void setMainNumberLocked(int path, int32_t number);
    void setMainPathLocked(int path, const std::string& cncPath);
    std::string foreFolder(int path);
    std::string backFolder(int path);
    bool driveVisible(std::string_view drive) const;
    // What a drive holds at most: bytes and files.
    struct DriveCapacity {
        int64_t bytes = 0;
        int32_t files = 0;
    };
    DriveCapacity capacityOf(std::string_view drive) const;
    // True when some path's main program or current folder is at or below this path.
    bool inUse(const std::string& cncPath);

    // Data kinds (handlers_data.cpp): the stored lines of a kind for a path, or nullptr.
    std::string* dataKind(int path, int kind);
    std::pair<int, int> dataKey(int path, int kind) const;
};

struct CallContext {
    Sim::Impl& sim;
    Session& s;
    const Request& rq;
    Response& rp;
    const FaultEffects& fx;

    void fail(int16_t rc, int16_t errNo = 0, int16_t errDtNo = 0) {
        rp.rc = rc;
        rp.err_no = errNo;
        rp.err_dtno = errDtNo;
    }
};

// Handler registration, one function per group of calls.
void registerSessionHandlers(std::unordered_map<uint16_t, Handler>& table);
void registerIdentityHandlers(std::unordered_map<uint16_t, Handler>& table);
void registerProgramHandlers(std::unordered_map<uint16_t, Handler>& table);
void registerFolderHandlers(std::unordered_map<uint16_t, Handler>& table);
// The folder a listing request names (cnc_rdpdf_subdirn, cnc_rdpdf_alldir), as it names it;
// empty for any other request or one that cannot be read.
std::string listedFolderOf(uint16_t opcode, const std::string& payload);
void registerCardHandlers(std::unordered_map<uint16_t, Handler>& table);
void registerDataHandlers(std::unordered_map<uint16_t, Handler>& table);

// Folder-memory name rules (handlers_folders.cpp). A file name as the CNC takes it: strict
// mode refuses a program name with leading zeros ("O0012"), lenient mode reads it as O12;
// card names are upper-case and at most 19 characters. nullopt when malformed.
std::optional<std::string> normalizeProgramName(CallContext& c, std::string_view name,
                                                std::string_view drive = kProgramDrive);
// A path on a listed drive, its final name normalised; nullopt when malformed.
std::optional<StoragePath> resolvePath(CallContext& c, std::string_view path);
std::string pathText(const StoragePath& p);

// Answers a request whose payload does not parse: -17, connection closed.
inline void malformedRequest(CallContext& c) {
    c.fail(-17, 5);
    c.rp.close = true;
}

}  // namespace cncsim
