// Program-number memory: directory, memory use, numbers, delete, search, download and
// upload of part programs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "impl.h"
#include "noxlib32.h"

namespace cncsim {

namespace proto = nox::proto;

namespace {

// Smallest read size upload() accepts. A smaller request gets code 2 and leaves the read position
// where it was.
constexpr int32_t kMinUploadRoom = 256;

void malformed(CallContext& c) { malformedRequest(c); }

// Parameter 3201 bit 2: a download may replace a program of the same number.
bool overwriteAllowed(CallContext& c, int path) { return (c.sim.parameterValue(path, 3201) & 0x4) != 0; }

// Fills the six slots in the fixed order year, month, day, hour, minute, second, which is the
// layout both date fields of a directory entry use.
void putDate(int16_t out[6], const DateTime& d) {
    out[0] = d.year;
    out[1] = d.month;
    out[2] = d.day;
    out[3] = d.hour;
    out[4] = d.minute;
    out[5] = d.second;
}

// ---- Directory and numbers ----

void onRdProgDir3(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    int32_t top = rd.i32();
    int16_t count = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type) + ",top=" + std::to_string(top) + ",count=" + std::to_string(count);
    if (type < 0 || type > 2) return c.fail(4);
    if (count <= 0) return c.fail(2);
    if (top < 0 || top > c.sim.maxProgramNumber()) return c.fail(3);
    proto::Writer w;
    // The entry count goes in front of the entries but is known only after the loop, so the
    // entries are gathered here first.
    std::string entries;
    int16_t filled = 0;
    for (auto& [number, node] : c.sim.programs(c.s.path)) {
        // Skipping by number rather than by position lets a client page: if one reply ends at 120,
        // the next request passes top=121. This relies on the programs being walked in ascending
        // order.
        if (number < top) continue;
        if (filled >= count) break;
        // Value initialisation zeroes the entry, so fields left out by a lower type go out as zero
        // and the copied comment keeps its terminator.
        nox::DirAEntry e{};
        e.Number = number;
        if (type >= 1) {
            // One byte is held back for the terminating zero; a longer comment is cut.
            std::string comment = node->file.comment.substr(0, sizeof e.Comment - 1);
            std::memcpy(e.Comment, comment.data(), comment.size());
        }
        if (type >= 2) {
            e.Length = static_cast<int32_t>(node->file.bytes.size());
            // Size in units of 256 bytes, rounded up: 256 bytes give 1, 257 give 2, an empty
            // program gives 0.
            e.Page = (e.Length + 255) / 256;
            putDate(e.Mdate, node->file.modified);
            putDate(e.Date2, node->file.created);
        }
        // The struct's raw bytes are the wire format, so a change to its layout changes the reply.
        entries.append(reinterpret_cast<const char*>(&e), sizeof e);
        ++filled;
    }
    w.i16(filled).bytes(entries);
    c.rp.payload = w.take();
}

void onRdProgInfo(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    int16_t length = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type) + ",length=" + std::to_string(length);
    if (type != 0) return c.fail(4);
    // The caller states its buffer size; anything shorter than the whole struct is refused instead
    // of being filled in part.
    if (length < static_cast<int16_t>(sizeof(nox::ProgInfo))) return c.fail(2);
    int32_t files = 0;
    int64_t bytes = 0;
    // Usage is taken for the whole program drive, not only for the session's path as in the
    // directory listing.
    c.sim.storage.usage(kProgramDrive, files, bytes);
    const Capacities& cap = c.sim.cfg.capacity;
    nox::ProgInfo info{};
    info.UsedPrograms = static_cast<int16_t>(std::min<int32_t>(files, 32767));
    // The difference goes below zero when the drive holds more files than the configured capacity.
    // The clamp reports 0 then, and also keeps the value within 16 bits.
    info.FreePrograms = static_cast<int16_t>(std::clamp<int32_t>(cap.programs - files, 0, 32767));
    info.UsedChars = static_cast<int32_t>(bytes);
    info.FreeChars = static_cast<int32_t>(std::max<int64_t>(cap.characters - bytes, 0));
    c.rp.payload.assign(reinterpret_cast<const char*>(&info), sizeof info);
}

void onRdPrgNumO8(CallContext& c) {
    const PathState& st = c.sim.pathState(c.s.path);
    nox::ProgNums n{};
    n.main = st.main;
    // The subprogram counts as current only while the path is running; a stopped path reports its
    // main program in both fields.
    n.current = st.running && st.sub != 0 ? st.sub : st.main;
    c.rp.payload.assign(reinterpret_cast<const char*>(&n), sizeof n);
}

// Deletes one program of the session's path. The order of the checks decides the code the client
// sees: a missing number gives 5, the main program or one in use gives 13, and a protected one
// gives 7. Storage is touched only after all of them have passed.
void onDeleteO8(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int32_t number = rd.i32();
    if (!rd.done()) return malformed(c);
    c.rp.args = "number=" + std::to_string(number);
    auto progs = c.sim.programs(c.s.path);
    auto it = progs.find(number);
    if (it == progs.end()) return c.fail(5, 0);
    // The selected main program is refused even when the path is not running.
    if (c.sim.pathState(c.s.path).main == number) return c.fail(13);
    if (c.sim.inUse(Storage::pathFolder(c.s.path) + programName(number))) return c.fail(13);
    if (it->second->file.protect) return c.fail(7);
    c.sim.storage.remove(*Storage::parse(Storage::pathFolder(c.s.path) + programName(number)));
}

void onSearchO8(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int32_t number = rd.i32();
    if (!rd.done()) return malformed(c);
    c.rp.args = "number=" + std::to_string(number);
    PathState& st = c.sim.pathState(c.s.path);
    auto progs = c.sim.programs(c.s.path);
    // Existence is tested before the running state, so an unknown number gives 5 even while the
    // path runs.
    if (progs.find(number) == progs.end()) return c.fail(5, 0);
    if (st.running) return c.fail(13);
    c.sim.setMainNumberLocked(c.s.path, number);
}

// ---- Transfers (3-family by number, 4-family by folder; both carry data kinds) ----

// -1 when the session or its path already has a transfer.
bool transferBusy(CallContext& c) {
    if (c.s.transfer != Transfer::None) return true;
    uint64_t owner = c.sim.pathState(c.s.path).transferOwner;
    // An owner of 0 means the path is free. The two checks differ in scope: the first covers this
    // session's own transfer, the second another session working on the same path.
    return owner != 0 && owner != c.s.id;
}

std::string_view driveOf(const DownloadState& dl) { return dl.card ? kCardDrive : kProgramDrive; }

// Reloads the stored file count and size that the capacity checks work from. It picks the drive
// through dl.card, so that flag must be set before the call. It runs at the start of a download
// and again after each stored program.
void refreshUsage(CallContext& c) {
    int64_t bytes = 0;
    c.sim.storage.usage(driveOf(c.s.dl), c.s.dl.usedCount, bytes);
    c.s.dl.usedChars = bytes;
}

// Opens the session's download; the caller has checked everything else.
void beginDownload(CallContext& c, int16_t type, int family, std::string folder) {
    c.s.transfer = Transfer::Download;
    // A fresh state clears the failure, the end mark and any half-received line left from an
    // earlier download.
    c.s.dl = DownloadState{};
    c.s.dl.type = type;
    c.s.dl.family = family;
    // The path is noted here, and commit() and downloadEnd() use this copy for the overwrite
    // parameter and the data key.
    c.s.dl.path = c.s.path;
    auto p = Storage::parse(folder);
    c.s.dl.card = p && p->drive == kCardDrive;
    c.s.dl.folder = std::move(folder);
    c.s.dl.lastDrain = c.sim.clockNow();
    c.sim.pathState(c.s.path).transferOwner = c.s.id;
    refreshUsage(c);
}

// Data kind `type` on the session's path: probe type 14 stands for the tool-management
// group, so it is present when 12, 13 or 14 is.
bool dataKindPresent(CallContext& c, int16_t type) {
    if (c.sim.dataKind(c.s.path, type)) return true;
    return type == 14 && (c.sim.dataKind(c.s.path, 12) || c.sim.dataKind(c.s.path, 13));
}

std::string dataKindStream(CallContext& c, int16_t type) {
    std::string lines;
    // Data stored under type 14 itself takes precedence; only without it are groups 12 and 13
    // joined, in that order, and a group that is absent adds nothing.
    if (const std::string* d = c.sim.dataKind(c.s.path, type)) {
        lines = *d;
    } else if (type == 14) {
        for (int k : {12, 13})
            if (const std::string* g = c.sim.dataKind(c.s.path, k)) lines += *g;
    }
    return "%\n" + lines + "%";
}

void onDwnStart3(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type);
    if (transferBusy(c)) return c.fail(-1);
    // Type 0 means part programs. Any other type is a data kind, which can be downloaded only
    // where that kind already exists on the path.
    if (type != 0 && !dataKindPresent(c, type)) return c.fail(6);
    beginDownload(c, type, 3, Storage::pathFolder(c.s.path));
}

// Folder of a 4-family download: an existing folder of a listed drive (of the card, its root).
std::optional<std::string> downloadFolder(CallContext& c, std::string_view text) {
    auto p = Storage::parse(text);
    if (!p || !p->isFolder || !c.sim.driveVisible(p->drive)) return std::nullopt;
    const Node* n = c.sim.storage.find(*p);
    if (!n || !n->folder) return std::nullopt;
    return std::string(text);
}

void onDwnStart4(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    uint8_t hasFolder = rd.u8();
    std::string_view folder = rd.text();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type) + ",folder=" + (hasFolder ? std::string(folder) : "NULL");
    if (transferBusy(c)) return c.fail(-1);
    if (type != 0) {
        // Data kinds: the folder plays no part.
        if (!dataKindPresent(c, type)) return c.fail(6);
        return beginDownload(c, type, 4, {});
    }
    // Tested after the data kinds, so those still work through this family when folder memory is
    // off.
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    // An absent folder and an unusable one both end in code 5 with detail 1.
    auto target = hasFolder ? downloadFolder(c, folder) : std::nullopt;
    if (!target) return c.fail(5, 1);
    beginDownload(c, type, 4, *target);
}

// The download parser. Each step may fail; the failure stands for the rest of the transfer.
struct Parser {
    CallContext& c;
    DownloadState& dl;

    // Records the failure so that download() can repeat it for later packets, and drops the
    // program being received. Storage is not touched, so programs already committed in the same
    // transfer stay. It returns false so that callers can write "return fail(...)".
    bool fail(int16_t rc, int16_t errNo) {
        dl.failed = true;
        dl.failRc = rc;
        dl.failErrNo = errNo;
        dl.open = false;
        dl.text.clear();
        dl.line.clear();
        c.fail(rc, errNo);
        return false;
    }

    Sim::Impl::DriveCapacity capacity() const { return c.sim.capacityOf(driveOf(dl)); }

    // A card file holds the program as a file does: "%", LF, the text, "%".
    std::string stored(std::string text) const { return dl.card ? "%\n" + text + "%" : text; }
    // Size of the extra bytes stored() adds for a card file: two for "%" and LF, one for the
    // closing "%". The two methods must change together.
    std::size_t framing() const { return dl.card ? 3 : 0; }

    // Tests whether the stored characters, the text so far, extra and the framing exceed the
    // drive's capacity. Filling it exactly is allowed: with 1000 used, 90 in the text and extra
    // 10, a capacity of 1100 still passes.
    bool charsFull(std::size_t extra) const {
        return dl.usedChars + static_cast<int64_t>(dl.text.size() + extra + framing()) >
               capacity().bytes;
    }

    Node* existing() {
        auto p = Storage::parse(dl.folder + dl.name);
        return p ? c.sim.storage.find(*p) : nullptr;
    }

    // Stores the open program, if there is one. It runs when the next header arrives and at the
    // closing "%", so a program reaches storage only as a whole. With nothing open it succeeds
    // without doing anything.
    bool commit() {
        if (!dl.open) return true;
        dl.open = false;
        const std::string target = dl.folder + dl.name;
        Node* old = existing();
        FileData f;
        if (old) {
            if (old->folder || !overwriteAllowed(c, dl.path)) return fail(5, 4);
            if (c.sim.inUse(target)) return fail(5, 5);
            if (old->file.protect) return fail(7, 0);
            if (dl.card && c.sim.cardFileOpen(dl.name)) return fail(-1, 0);
            f.created = old->file.created;
            int64_t oldSize = static_cast<int64_t>(old->file.bytes.size());
            // The old file's size is taken off because the new text replaces it. With 1000 used,
            // an old size of 300 and a new size of 350 in program memory, the result is 1050,
            // which passes at a capacity of 1050.
            if (dl.usedChars - oldSize + static_cast<int64_t>(dl.text.size() + framing()) >
                capacity().bytes)
                return fail(8, 0);
        } else {
            // Only a new file needs a free slot; a replacement leaves the count unchanged.
            if (dl.usedCount >= capacity().files) return fail(5, 3);
            if (charsFull(0)) return fail(8, 0);
        }
        f.bytes = stored(std::move(dl.text));
        f.comment = dl.comment;
        f.modified = c.sim.commitTime();
        // A replacement keeps the creation date copied from the old file above; a new program gets
        // the same time for both dates.
        if (!old) f.created = f.modified;
        c.sim.storage.put(*Storage::parse(target), f);
        dl.text.clear();
        // The next program in this transfer must be measured against usage that includes the one
        // just stored.
        refreshUsage(c);
        return true;
    }

    static bool blank(const std::string& line) {
        return std::all_of(line.begin(), line.end(), [](char ch) { return ch == ' ' || ch == '\t'; });
    }

    // The file name a header line opens, or nullopt when the line is no header. A header
    // that cannot name a program fails the transfer (fail() has been called; name empty).
    std::optional<std::string> headerName(const std::string& ln) {
        bool numbered = ln.size() >= 2 && (ln[0] == 'O' || ln[0] == ':') && ln[1] >= '0' && ln[1] <= '9';
        // The comma expression calls fail() and then returns an empty string, not nullopt. Callers
        // must therefore check dl.failed before they use the result.
        if (numbered) {
            // Folder memory in strict mode refuses a number written with leading zeros.
            if (dl.family == 4 && c.sim.cfg.strict_names && ln[1] == '0') return fail(5, 1), std::string();
            int64_t number = 0;
            for (std::size_t i = 1; i < ln.size() && ln[i] >= '0' && ln[i] <= '9'; ++i) {
                number = number * 10 + (ln[i] - '0');
                // Checking after each digit stops a long run of digits early, before the sum could
                // overflow.
                if (number > c.sim.maxProgramNumber()) return fail(5, 1), std::string();
            }
            if (number <= 0) return fail(5, 1), std::string();
            dl.number = static_cast<int32_t>(number);
            return programName(dl.number);
        }
        // "<NAME>" names a program of any name (folder memory only).
        if (dl.family == 4 && !ln.empty() && ln[0] == '<') {
            std::size_t close = ln.find('>');
            if (close == std::string::npos) return fail(5, 1), std::string();
            auto name = normalizeProgramName(c, ln.substr(1, close - 1), driveOf(dl));
            if (!name) return fail(5, 1), std::string();
            dl.number = programNumberOf(*name);
            return *name;
        }
        return std::nullopt;
    }

    // Handles one complete line of a program download. A header closes the previous program and
    // opens the next; any other line joins the open program.
    bool line(const std::string& ln) {
        if (blank(ln)) return true;
        auto name = headerName(ln);
        // Must come before the test of name, since a refused header also returns a value.
        if (dl.failed) return false;
        if (!name) {
            if (!dl.open) return fail(5, 1);  // data before a header
            // The extra 1 is the LF appended below.
            if (charsFull(ln.size() + 1)) return fail(8, 0);
            dl.text += ln;
            dl.text += '\n';
            return true;
        }
        // The previous program is stored before dl.name changes, because commit() builds its
        // target from that name.
        if (!commit()) return false;
        dl.name = *name;
        // Refuses a new program at its header when no slot is left, rather than after all its text
        // has come. commit() tests the count again.
        if (!existing() && dl.usedCount >= capacity().files) return fail(5, 3);
        dl.open = true;
        dl.comment = headerComment(ln);
        // The header line is part of the stored text, so an upload gives it back.
        dl.text = ln + "\n";
        if (charsFull(0)) return fail(8, 0);
        return true;
    }

    // A data kind: lines up to "%", stored at the end of the download.
    bool dataLine(const std::string& ln) {
        if (blank(ln)) return true;
        if (dl.text.size() + ln.size() + 1 > static_cast<std::size_t>(c.sim.cfg.capacity.characters))
            return fail(8, 0);
        dl.text += ln;
        dl.text += '\n';
        return true;
    }

    bool takeLine() {
        std::string ln;
        // The swap leaves dl.line empty for the next line before this one is handled, and gives
        // the handler a string that fail() does not clear.
        ln.swap(dl.line);
        return dl.type == 0 ? line(ln) : dataLine(ln);
    }

    // Bytes that need a decision of their own; everything else is plain program text.
    static bool special(unsigned char b) { return b < 0x20 || b >= 0x7F || b == '%'; }

    // Takes the accepted bytes; false after a failure.
    bool feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (dl.ended) return true;  // nothing after "%" is taken
            // Runs of plain text go into the line at once.
            std::size_t j = i;
            while (j < bytes.size() && !special(static_cast<unsigned char>(bytes[j]))) ++j;
            if (j > i) {
                dl.line.append(bytes.data() + i, j - i);
                // A line that can never fit is refused before it grows without bound.
                if (charsFull(dl.line.size())) return fail(8, 0);
                i = j;
                continue;
            }
            auto b = static_cast<unsigned char>(bytes[i++]);
            // Dropping CR makes CR LF and a plain LF give the same stored text.
            if (b == '\r') continue;
            if (b == '%') {
                dl.ended = true;
                // The last line may lack its LF, so it has to be processed before the program is
                // committed.
                if (!dl.line.empty() && !takeLine()) return false;
                return dl.type == 0 ? commit() : true;
            }
            if (b == '\n') {
                if (!takeLine()) return false;
                continue;
            }
            if (b == '\t') {
                dl.line += '\t';
                continue;
            }
            return fail(5, 1);  // a control byte, DEL, or a byte of 0x80 or more
        }
        return true;
    }
};

// Takes one packet for both families: it checks the state, works out how many bytes the receive
// buffer accepts, feeds only those to the parser and replies with their count. The client has to
// send the remaining bytes again.
void download(CallContext& c, int family) {
    proto::Reader rd(c.rq.payload);
    int32_t offered = rd.i32();
    std::string_view data = rd.rest();
    if (rd.failed()) return malformed(c);
    c.rp.args = "length=" + std::to_string(offered);
    if (c.s.transfer != Transfer::Download || c.s.dl.family != family) return c.fail(1);
    DownloadState& dl = c.s.dl;
    if (offered <= 0) return c.fail(2);
    // A failed transfer answers every further valid packet with the same code until it is ended.
    if (dl.failed) return c.fail(dl.failRc, dl.failErrNo);
    if (c.fx.stopDownload) {
        Parser{c, dl}.fail(-2, 0);
        return;
    }
    // Returns before the buffer or the parser changes, so the client can repeat the same packet.
    if (c.fx.busy) return c.fail(10);
    // The stated length may differ from the bytes that actually came; the smaller one counts.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(offered), data.size());
    // Receive buffer: drains at once unless a drain fault slows it.
    const double capacity = std::max(1, c.sim.cfg.capacity.receive_buffer);
    auto now = c.sim.clockNow();
    // A negative rate means no drain fault is set, so the buffer is empty for each packet.
    if (c.fx.drainRate < 0) {
        dl.fill = 0;
    } else {
        double elapsed = std::chrono::duration<double>(now - dl.lastDrain).count();
        // With a capacity of 1000, a fill of 900, a rate of 100 per second and 2 seconds elapsed,
        // the fill drops to 700. That leaves room for 300, so a packet of 500 bytes has 300
        // accepted.
        dl.fill = std::max(0.0, dl.fill - elapsed * static_cast<double>(c.fx.drainRate));
    }
    dl.lastDrain = now;
    auto room = static_cast<std::size_t>(std::max(0.0, std::floor(capacity - dl.fill)));
    std::size_t accept = std::min(n, room);
    // A negative value switches this limit off. A value of 0 accepts nothing, which the client
    // sees as code 10.
    if (c.fx.partial >= 0) accept = std::min<std::size_t>(accept, static_cast<std::size_t>(c.fx.partial));
    if (accept == 0) return c.fail(10);
    if (c.fx.drainRate >= 0) dl.fill += static_cast<double>(accept);
    // The parser has already put its code into the reply, so nothing is added here.
    if (!Parser{c, dl}.feed(data.substr(0, accept))) return;
    c.rp.payload = proto::Writer().i32(static_cast<int32_t>(accept)).take();
}

void onDownload3(CallContext& c) { download(c, 3); }
void onDownload4(CallContext& c) { download(c, 4); }

// Closes a download of the given family. Programs were stored as they came, so only a data kind is
// written here. The transfer is released in every case, even when the reply is an error.
void downloadEnd(CallContext& c, int family) {
    if (c.s.transfer != Transfer::Download || c.s.dl.family != family) return c.fail(1);
    DownloadState& dl = c.s.dl;
    bool ended = dl.ended && !dl.failed;
    if (ended && dl.type != 0) {
        // A data kind is replaced as a whole once its "%" has come.
        c.sim.cfg.data[c.sim.dataKey(dl.path, dl.type)] = dl.text;
    }
    // Both flags are copied first because dl refers to session state that the release below acts
    // on.
    const bool sawEnd = dl.ended;
    const bool refused = dl.failed;
    c.sim.releaseTransferLocked(c.s);  // an open program without "%" is dropped
    // The end reports a refusal the CNC gave, also one at the closing "%", as it reports a
    // transfer that never came to its "%".
    if (refused || !sawEnd) c.fail(5, 0);
}

void onDwnEnd3(CallContext& c) { downloadEnd(c, 3); }
void onDwnEnd4(CallContext& c) { downloadEnd(c, 4); }

// The whole stream is built at the start and kept in the session, so changes to the programs
// during the transfer do not alter what is read.
void beginUpload(CallContext& c, int family, std::string stream, bool empty) {
    UploadState ul;
    ul.family = family;
    ul.stream = std::move(stream);
    ul.empty = empty;
    c.s.transfer = Transfer::Upload;
    c.s.ul = std::move(ul);
    c.sim.pathState(c.s.path).transferOwner = c.s.id;
}

void onUpStart3(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    int32_t first = rd.i32();
    int32_t last = rd.i32();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type) + ",first=" + std::to_string(first) + ",last=" + std::to_string(last);
    if (transferBusy(c)) return c.fail(-1);
    if (type != 0) {
        // Data kinds: the range plays no part.
        if (!dataKindPresent(c, type)) return c.fail(6);
        return beginUpload(c, 3, dataKindStream(c, type), false);
    }
    // Both ends of the range are inclusive, and first may equal last to fetch a single program.
    if (first < 1 || first > last || last > c.sim.maxProgramNumber()) return c.fail(5, 1);
    std::string stream = "%\n";
    bool any = false;
    for (auto& [number, node] : c.sim.programs(c.s.path)) {
        if (number < first || number > last) continue;
        stream += node->file.bytes;
        any = true;
    }
    stream += "%";
    // A range without programs still starts a transfer; each valid read then fails with code 5,
    // detail 2, until the client ends it.
    beginUpload(c, 3, std::move(stream), !any);
}

void onUpStart4(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    uint8_t hasPath = rd.u8();
    std::string_view path = rd.text();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type) + ",path=" + (hasPath ? std::string(path) : "NULL");
    if (transferBusy(c)) return c.fail(-1);
    if (type != 0) {
        if (!dataKindPresent(c, type)) return c.fail(6);
        return beginUpload(c, 4, dataKindStream(c, type), false);
    }
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    auto p = hasPath ? resolvePath(c, path) : std::nullopt;
    const Node* n = p && !p->isFolder ? c.sim.storage.find(*p) : nullptr;
    if (!n || n->folder) return c.fail(5, 1);
    // Card files come as they are stored; programs as "%", LF, the text, "%".
    if (p->drive == kCardDrive) return beginUpload(c, 4, n->file.bytes, false);
    std::string stream = "%\n" + n->file.bytes;
    // Puts the closing "%" on a line of its own when the stored text does not end in LF.
    if (!n->file.bytes.empty() && n->file.bytes.back() != '\n') stream += '\n';
    beginUpload(c, 4, stream + "%", false);
}

// Hands out the next piece of the stream and moves the position on. A stream of 600 bytes read
// with room for 256 gives 256, 256 and 88 bytes, and the read after that returns -2.
void upload(CallContext& c, int family) {
    proto::Reader rd(c.rq.payload);
    int32_t room = rd.i32();
    if (!rd.done()) return malformed(c);
    c.rp.args = "length=" + std::to_string(room);
    if (c.s.transfer != Transfer::Upload || c.s.ul.family != family) return c.fail(1);
    if (room < kMinUploadRoom) return c.fail(2);
    UploadState& ul = c.s.ul;
    if (ul.empty) return c.fail(5, 2);
    if (c.fx.busy) return c.fail(10);
    std::size_t end = ul.stream.size();
    // With this fault the end lies one byte early, so the client reads up to the "%" and then gets
    // -2 without having seen it.
    if (c.fx.truncateUpload && end > 0 && ul.stream.back() == '%') end -= 1;  // never the final "%"
    if (ul.pos >= end) return c.fail(-2, 0);
    // The piece is limited by the client's room, by what is left and by the largest payload a
    // reply can carry.
    std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(room), end - ul.pos, proto::kMaxPayload});
    c.rp.payload = ul.stream.substr(ul.pos, n);
    ul.pos += n;
}

void onUpload3(CallContext& c) { upload(c, 3); }
void onUpload4(CallContext& c) { upload(c, 4); }

// Ending is allowed at any point, also before the whole stream has been read.
void uploadEnd(CallContext& c, int family) {
    if (c.s.transfer != Transfer::Upload || c.s.ul.family != family) return c.fail(1);
    c.sim.releaseTransferLocked(c.s);
}

void onUpEnd3(CallContext& c) { uploadEnd(c, 3); }
void onUpEnd4(CallContext& c) { uploadEnd(c, 4); }

}  // namespace

// Maps each operation code to its handler. The 3- and 4-family entries share the same transfer
// code and differ in how a transfer starts and in the family number they pass on.
void registerProgramHandlers(std::unordered_map<uint16_t, Handler>& t) {
    t[op::RdProgDir3] = onRdProgDir3;
    t[op::RdProgInfo] = onRdProgInfo;
    t[op::RdPrgNumO8] = onRdPrgNumO8;
    t[op::DeleteO8] = onDeleteO8;
    t[op::SearchO8] = onSearchO8;
    t[op::DwnStart3] = onDwnStart3;
    t[op::Download3] = onDownload3;
    t[op::DwnEnd3] = onDwnEnd3;
    t[op::UpStart3] = onUpStart3;
    t[op::Upload3] = onUpload3;
    t[op::UpEnd3] = onUpEnd3;
    t[op::DwnStart4] = onDwnStart4;
    t[op::Download4] = onDownload4;
    t[op::DwnEnd4] = onDwnEnd4;
    t[op::UpStart4] = onUpStart4;
    t[op::Upload4] = onUpload4;
    t[op::UpEnd4] = onUpEnd4;
}

}  // namespace cncsim
