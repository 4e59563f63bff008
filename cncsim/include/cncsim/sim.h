#pragma once
// The simulated CNC: a machine model with in-memory storage that serves the CNC library's
// wire protocol on a TCP port, with injectable faults and a journal of every request.
//
// Typical test use:
//
//   cncsim::Sim sim;                       // default machine: 1 path, type "8", M/T " M"
//   uint16_t port = sim.start();           // 127.0.0.1, a free port
//   sim.putProgram(1, 100, "O100(PART)\nG0X0\nM30\n");
//   sim.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Download3),
//                 cncsim::FaultTrigger::nextN(3)});
//   ... call the library against 127.0.0.1:port ...
//   sim.stop();                            // also done by the destructor
//
// All members are thread-safe. Storage paths look like "//CNC_MEM/USER/PATH1/O100"; a
// folder path ends with "/". The memory card is the root of drive "MEMCARD".
//
// Machines can also be read from configuration files and presets: see cncsim/setup.h.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cncsim {

// ---- Configuration ----

enum class ParamType : uint8_t { Byte = 0, Word = 1, Dword = 2 };

struct Parameter {
    ParamType type = ParamType::Byte;
    bool axis = false;            // an axis parameter: values[i] belongs to axis i + 1
    std::vector<int32_t> values;  // one value, or one per axis (missing axes read 0)

    static Parameter byte(int32_t v) { return {ParamType::Byte, false, {v}}; }
    static Parameter word(int32_t v) { return {ParamType::Word, false, {v}}; }
    static Parameter dword(int32_t v) { return {ParamType::Dword, false, {v}}; }
    static Parameter axisValues(ParamType t, std::vector<int32_t> perAxis) { return {t, true, std::move(perAxis)}; }
};

// System information of one path. Texts are padded with blanks (or cut) to their widths
// (type 2, M/T 2, series 4, version 4).
struct PathIdentity {
    int16_t addinfo = 0;    // bit 0: path flag; high byte: series letter position
    int16_t max_axis = 32;  // axes per path (also the axis limit of cnc_rdparam)
    std::string cnc_type = "8";
    std::string mt_type = " M";
    std::string series = "N801";
    std::string version = "01.0";
    int16_t axes = 3;       // shown as text in the system information
    std::string axes_text;  // when not empty: the 2-character axis text as given instead
    int16_t spindles = 1;
};

struct Capacities {
    int32_t programs = 400;          // programs in the whole program memory
    int32_t characters = 1 << 20;    // characters in the whole program memory
    int32_t receive_buffer = 4096;   // download buffer in bytes
    int32_t card_bytes = 8 << 20;    // bytes on the memory card
    int32_t card_files = 1000;       // files on the memory card
};

// Data kinds that all paths share (tool management, magazine, status, customisation and
// the other common tables); every other kind belongs to a path.
bool isCommonDataKind(int kind);

struct DateTime {
    int16_t year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const DateTime&) const = default;
};

// Dates of stored programs. A commit is a program stored by a download or by putProgram.
struct ClockConfig {
    bool fixed = false;  // false: the system clock (local time); true: start + 1 s per commit
    DateTime start;
};

struct Config {
    std::vector<PathIdentity> paths{PathIdentity{}};  // 1 to 15 paths
    int32_t option_bits = 0x1;  // bit 0: library-access option
    std::string access_code;    // empty: no code demanded
    bool eight_digit = false;   // program numbers up to 99999999, else 9999
    // Parameters by (path, number); path 0 applies to every path without its own entry.
    std::map<std::pair<int, int>, Parameter> parameters;
    std::set<int> protected_parameters;  // reading gives 17
    Capacities capacity;
    ClockConfig clock;
    int session_limit = 16;  // HELLO beyond this many sessions gives -8
    // A connection that has not finished its handshake within this time is closed; beyond
    // pending_limit such connections the oldest one is closed for each new one, so
    // half-open connections never lock a well-behaved client out. A session that sends no
    // request for idle_limit_ms is closed too (0: never).
    int64_t handshake_limit_ms = 10000;
    int pending_limit = 64;
    int64_t idle_limit_ms = 300000;

    // Folder memory: drives and folders (cnc_rdpdf_*, cnc_pdf_*, the 4-family program
    // transfers). Off: those calls answer 1 (4-family data kinds still work).
    bool folder_memory = false;
    // While inserted, the card is drive "MEMCARD" of the folder memory: listed, and its root
    // takes the folder calls and the 4-family transfers (a program downloaded there is a
    // card file "%", LF, its text, "%"; a card file uploads as it is stored).
    bool card_drive = false;
    bool card_inserted = false;  // without a card the card calls answer 1
    int16_t empty_card_rc = 0;   // 5: reading entry 1 of an empty card answers 5
    bool strict_names = false;   // a program name "O0012" is malformed (else it means O12)
    // CNC data other than programs, as LF-ended text lines without "%", by (path, kind).
    // Common kinds (isCommonDataKind) live under path 0; a path kind under path 0 applies to
    // every path without an entry of its own. A kind without an entry is absent (6).
    std::map<std::pair<int, int>, std::string> data;
    int32_t magazines = 1;  // magazine numbers 1..magazines (cnc_delmagazine)
    int16_t pots = 100;     // pot numbers 1..pots

    void setParameter(int number, Parameter p, int path = 0) { parameters[{path, number}] = std::move(p); }
    void setData(int kind, std::string lines, int path = 0) { data[{path, kind}] = std::move(lines); }
};

// ---- Storage ----

struct FileData {
    std::string bytes;
    std::string comment;
    DateTime created;
    DateTime modified;
    bool protect = false;
};

// ---- Faults ----

enum class FaultKind {
    RefuseConnect,   // connections are refused: with always and forMs the listener is
                     // closed while the fault lasts (the system refuses the connect); with
                     // the counted triggers each connection it fires on is reset at once
    CloseAfterAccept,// a new connection is accepted and closed at once
    Stall,           // the request is never answered (until the session ends)
    Latency,         // the reply waits `value` ms
    Drain,           // the download buffer drains `value` bytes/s instead of at once
    Busy,            // download3/upload3 answer 10 and move nothing
    Partial,         // a download takes at most `value` bytes per call
    Drop,            // the connection is closed instead of answering
    SessionLimit,    // HELLO answers -8
    SeriesRefused,   // HELLO answers -15
    CorruptReply,    // the reply's magic is damaged
    StopDownload,    // download3 answers -2 and drops the open program
    TruncateUpload,  // upload3 answers -2 before the final "%"
    Alarm,           // every call but the handshake and BYE answers 15
    Emergency,       // ... answers 16
    CardNotReady,    // card calls answer 13 (cnc_chkmcdfile with found 0)
    Mode,            // cnc_pdf_slctmain answers 12
    PmcError,        // pmc_rdpmcrng answers -16 with detail (value, value2); the
                     // connection stays
};
// Busy, Partial, Drain, StopDownload and TruncateUpload concern both transfer families
// (3 and 4); Busy also cnc_fileread/cnc_filewrite and Partial also cnc_filewrite.

struct FaultScope {
    // Folder: the listing calls (cnc_rdpdf_subdirn, cnc_rdpdf_alldir) of the folder named
    // exactly so ("//CNC_MEM/USER/PATH1/"), as a CNC that refuses to read that one folder.
    enum class Kind { Global, Opcode, Path, Session, Folder };
    Kind kind = Kind::Global;
    uint32_t value = 0;  // the opcode, path number or session id
    std::string folder;  // Folder

    static FaultScope global() { return {}; }
    static FaultScope opcode(uint16_t op) { return {Kind::Opcode, op, {}}; }
    static FaultScope path(int p) { return {Kind::Path, static_cast<uint32_t>(p), {}}; }
    static FaultScope session(uint64_t id) { return {Kind::Session, static_cast<uint32_t>(id), {}}; }
    static FaultScope listedFolder(std::string path) { return {Kind::Folder, 0, std::move(path)}; }
};

struct FaultTrigger {
    enum class Kind {
        Always,      // every matching request
        NextN,       // the next n matching requests, then the fault is gone
        EveryNth,    // matching requests n, 2n, 3n, ...
        AfterBytes,  // every matching request once n payload bytes (in + out) have passed
        ForMs,       // every matching request for n ms from now (by the simulator's
                     // clock), then the fault is gone
    };
    Kind kind = Kind::Always;
    uint64_t n = 0;

    static FaultTrigger always() { return {}; }
    static FaultTrigger nextN(uint64_t n) { return {Kind::NextN, n}; }
    static FaultTrigger everyNth(uint64_t n) { return {Kind::EveryNth, n}; }
    static FaultTrigger afterBytes(uint64_t n) { return {Kind::AfterBytes, n}; }
    static FaultTrigger forMs(uint64_t ms) { return {Kind::ForMs, ms}; }
};

struct Fault {
    FaultKind kind = FaultKind::Stall;
    FaultScope scope;
    FaultTrigger trigger;
    int64_t value = 0;  // Latency ms, Drain bytes/s, Partial bytes, PmcError err_no
    int64_t value2 = 0; // PmcError err_dtno
};

using FaultId = uint64_t;

// ---- Sessions and journal ----

struct SessionInfo {
    uint64_t id = 0;
    uint16_t handle = 0;   // the library's handle number (from HELLO)
    int path = 1;
    bool ready = false;    // handshake done
    std::string transfer;  // "", "download" or "upload"
    uint64_t requests = 0;
    bool held = false;     // a reply is held back by a stall or latency fault
};

struct JournalEntry {
    uint64_t index = 0;
    uint64_t session = 0;
    uint16_t handle = 0;
    int path = 0;
    uint16_t opcode = 0;
    std::string call;  // "cnc_setpath", ...
    std::string args;  // "path=2", ... (never an access code or proof)
    int16_t rc = 0;
    int16_t err_no = 0;
    int16_t err_dtno = 0;
    uint32_t bytes_in = 0;   // request payload bytes
    uint32_t bytes_out = 0;  // reply payload bytes
};

// Opcode numbers for fault scopes (the same as the wire's).
namespace op {
inline constexpr uint16_t Hello = 0x0001, Auth = 0x0002, Bye = 0x0003;
inline constexpr uint16_t SetPath = 0x0010, SysInfo = 0x0011, SysInfoEx = 0x0012, GetOption = 0x0013,
                          RdParam = 0x0014;
inline constexpr uint16_t RdProgDir3 = 0x0020, RdProgInfo = 0x0021, RdPrgNumO8 = 0x0022, DeleteO8 = 0x0023,
                          SearchO8 = 0x0024;
inline constexpr uint16_t DwnStart3 = 0x0030, Download3 = 0x0031, DwnEnd3 = 0x0032, UpStart3 = 0x0033,
                          Upload3 = 0x0034, UpEnd3 = 0x0035;
inline constexpr uint16_t RdPdfDrive = 0x0040, RdPdfInf = 0x0041, RdPdfCurDir = 0x0042, RdPdfSubDirN = 0x0043,
                          RdPdfAllDir = 0x0044, RdPdfPrgInf = 0x0045, PdfAdd = 0x0046, PdfDel = 0x0047,
                          PdfSlctMain = 0x0048, PdfRename = 0x0049, PdfRdMain = 0x004A;
inline constexpr uint16_t DwnStart4 = 0x0050, Download4 = 0x0051, DwnEnd4 = 0x0052, UpStart4 = 0x0053,
                          Upload4 = 0x0054, UpEnd4 = 0x0055;
inline constexpr uint16_t CanMcdFInfo = 0x0060, RdMcdFInfo = 0x0061, FileReadStart = 0x0062, FileRead = 0x0063,
                          FileReadEnd = 0x0064, FileWriteStart = 0x0065, FileWrite = 0x0066,
                          FileWriteEnd = 0x0067, ChkMcdFile = 0x0068, DelMcdFile = 0x0069;
inline constexpr uint16_t RdTofsInfo = 0x0070, DelTool = 0x0071, DelMagazine = 0x0072, PmcRdPmcRng = 0x0080;
}  // namespace op

// PMC memory: 13 address types (G F Y X A R T K C D M N E) of this many bytes each.
inline constexpr int kPmcAreas = 13;
inline constexpr int kPmcAreaBytes = 10000;

// A short summary of the storage (control port "storage").
struct StorageSummary {
    std::string drive;
    int32_t folders = 0;
    int32_t files = 0;
    int64_t bytes = 0;
};

// ---- Time ----

// The time the simulator's timed behaviour follows: forMs faults, the drain fault's rate,
// the handshake and idle limits. Empty: the steady clock.
using SimClock = std::function<std::chrono::steady_clock::time_point()>;

// A clock that moves only when told, for tests of timed behaviour on any machine.
class ManualClock {
public:
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns_.load())));
    }
    void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
    // A SimClock reading this clock; the clock must outlive its users.
    SimClock source() const {
        return [this] { return now(); };
    }

private:
    std::atomic<int64_t> ns_{std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count()};
};

// ---- The simulator ----

class Sim {
public:
    explicit Sim(Config config = {}, SimClock clock = {});
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // Starts listening; returns the bound port. Throws std::runtime_error on failure.
    uint16_t start(const std::string& bindAddress = "127.0.0.1", uint16_t port = 0);
    // Closes every session and the listener; waits for their threads. Idempotent.
    void stop();
    uint16_t port() const;
    bool running() const;
    // Away and back without letting the port go, so no other program can take it meanwhile:
    // down() closes every session (waiting for them, at most 5 s) and has the system refuse
    // connections, as for a CNC that is switched off; up() listens again. Storage, faults and
    // journal stay.
    void down();
    void up();

    // Replaces the configuration; storage and sessions stay (folders of new paths appear).
    void configure(const Config& config);
    Config config() const;

    // Storage. Paths are "//DRIVE/F/NAME" (folders end with "/"). putFile creates missing
    // folders; names are checked as the CNC checks them (1-32 printable characters, none of
    // / \ * ? ; or blank). Returns false on a bad path.
    bool putFile(const std::string& path, const FileData& data);
    std::optional<FileData> file(const std::string& path) const;
    bool removeFile(const std::string& path);
    bool makeFolder(const std::string& path);
    // Names in a folder in byte order; sub-folders end with "/". Empty when missing.
    std::vector<std::string> list(const std::string& folder) const;

    // Program-number view of path p: the "O<n>" files of //CNC_MEM/USER/PATH<p>/. The text
    // is stored as given (the CNC stores the header line and LF-ended lines, no "%"); the
    // comment is taken from the header's first "(...)".
    bool putProgram(int path, int32_t number, const std::string& text, bool protect = false);
    std::optional<std::string> program(int path, int32_t number) const;
    std::vector<int32_t> programNumbers(int path) const;
    void setMainProgram(int path, int32_t number);
    int32_t mainProgram(int path) const;
    // A running path refuses searcho8 with 13; subprogram (non-zero) becomes the current
    // program reported by rdprgnumo8.
    void setRunning(int path, bool running, int32_t subprogram = 0);

    // An entry stored exactly as given, without the CNC's name checks: names the CNC
    // refuses ("", ".", "..", "a/b", "a\\b", 33 to 36 bytes, ...) for tests of the callers'
    // guards. The folder must exist; false otherwise, or when the name is taken.
    bool putRawEntry(const std::string& folder, const std::string& name, const FileData& data,
                     bool isFolder = false);

    // Folder memory of a path: the main program by its full path ("" = none; a file of the
    // path's program folder also sets the number view's main program), and the foreground
    // and background folders (both //CNC_MEM/USER/PATH<p>/ at first).
    void setMainPath(int path, const std::string& cncPath);
    std::string mainPath(int path) const;
    void setCurrentFolders(int path, const std::string& fore, const std::string& back);

    // Memory card files (the root of //MEMCARD/). Names are 1-19 characters the CNC
    // accepts, compared without case and stored upper-case; false for a bad name.
    bool putCardFile(const std::string& name, const FileData& data);
    std::optional<FileData> cardFile(const std::string& name) const;
    std::vector<std::string> cardFiles() const;  // in the card's listing order

    // Data kinds (see Config::data): the lines, or nullopt when the kind is absent.
    void setData(int kind, const std::string& lines, int path = 0);
    std::optional<std::string> data(int kind, int path = 0) const;
    void removeData(int kind, int path = 0);

    // Parameters of the running machine (see Config::setParameter).
    void setParameter(int number, const Parameter& p, int path = 0);
    void protectParameter(int number, bool on = true);

    // PMC bytes of an address type (0-12); false / empty outside the area.
    bool setPmc(int area, int offset, const std::string& bytes);
    std::string pmc(int area, int offset, int count) const;

    // Empties the storage (drives, folders, programs, card files), the PMC and the paths'
    // main programs and current folders; the configuration (data kinds included) stays.
    void resetStorage();
    // Folders, files and bytes per drive.
    std::vector<StorageSummary> storageSummary() const;

    // Faults.
    FaultId addFault(const Fault& fault);
    void removeFault(FaultId id);
    void clearFaults();
    // The faults in force now: timed ones that have run out are gone (and the listener
    // follows at once).
    std::vector<std::pair<FaultId, Fault>> faults() const;

    // Sessions (connections that are open now).
    std::vector<SessionInfo> sessions() const;
    // Waits until exactly `count` sessions are open; false on time-out.
    bool waitForSessionCount(std::size_t count, std::chrono::milliseconds timeout) const;
    void closeSession(uint64_t id);
    void closeAllSessions();
    // The replies a latency fault holds back now go at once (a stall's stay held), so a test
    // ends the wait on its own event rather than on the clock.
    void releaseHeld();

    // Journal: one entry per request, oldest first (the last 200000 are kept).
    std::vector<JournalEntry> journal() const;
    void clearJournal();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace cncsim
