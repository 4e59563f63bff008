// Folder memory: drives, usage, current folders, listings, program information, create,
// delete, rename, main program.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "impl.h"
#include "noxlib32.h"
#include "platform/textutil.h"

namespace cncsim {

namespace proto = nox::proto;

namespace {

constexpr std::size_t kMaxFilePath = 241;
constexpr std::size_t kMaxFolderPath = 209;

// An empty text is not a number, so the emptiness test is needed; all_of alone would accept it.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and is
// not read past its end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---- Machine helpers ----

std::string Sim::Impl::mainPathOf(int path) {
    // A main program chosen by path takes precedence over one chosen by number; the number is
    // turned into a path in the path's own folder. Empty means that no main program is set.
    const PathState& st = pathState(path);
    if (!st.mainPath.empty()) return st.mainPath;
    if (st.main > 0) return Storage::pathFolder(path) + programName(st.main);
    return {};
}

// The stored path has to be cleared, because mainPathOf prefers it and would go on reporting the
// old program.
void Sim::Impl::setMainNumberLocked(int path, int32_t number) {
    PathState& st = pathState(path);
    st.main = number;
    st.mainPath.clear();
}

void Sim::Impl::setMainPathLocked(int path, const std::string& cncPath) {
    PathState& st = pathState(path);
    st.mainPath = cncPath;
    // The number is reset first, so a main program outside the path's own folder leaves none
    // behind from an earlier choice.
    st.main = 0;
    // A program of the path's own folder is the number view's main program as well.
    const std::string folder = Storage::pathFolder(path);
    if (startsWith(cncPath, folder)) st.main = programNumberOf(std::string_view(cncPath).substr(folder.size()));
}

// Until a foreground folder is chosen, the path's own folder is the current one; backFolder does
// the same for the background.
std::string Sim::Impl::foreFolder(int path) {
    const PathState& st = pathState(path);
    return st.fore.empty() ? Storage::pathFolder(path) : st.fore;
}

std::string Sim::Impl::backFolder(int path) {
    const PathState& st = pathState(path);
    return st.back.empty() ? Storage::pathFolder(path) : st.back;
}

// The card needs both the configured drive and an inserted card. Names are compared exactly, and
// an unknown drive is simply not visible.
bool Sim::Impl::driveVisible(std::string_view drive) const {
    if (drive == kProgramDrive) return cfg.folder_memory;
    if (drive == kCardDrive) return cfg.card_drive && cfg.card_inserted;
    return false;
}

// Whatever is not the card gets the figures of program memory, so callers check first that the
// drive is visible.
Sim::Impl::DriveCapacity Sim::Impl::capacityOf(std::string_view drive) const {
    if (drive == kCardDrive) return {cfg.capacity.card_bytes, cfg.capacity.card_files};
    return {cfg.capacity.characters, cfg.capacity.programs};
}

// Looks at all paths of the machine, not just the one the session has selected. A folder is in use
// when a main program or a current folder lies in it or below it.
bool Sim::Impl::inUse(const std::string& cncPath) {
    // The trailing slash marks a folder and also makes the prefix test exact: "A/" does not match
    // a neighbour "AB/".
    const bool folder = !cncPath.empty() && cncPath.back() == '/';
    for (int p = 1; p <= pathCount(); ++p) {
        std::string main = mainPathOf(p);
        if (!main.empty() && (folder ? startsWith(main, cncPath) : main == cncPath)) return true;
        if (folder && (startsWith(foreFolder(p), cncPath) || startsWith(backFolder(p), cncPath))) return true;
    }
    return false;
}

// Turns a name given by a client into the form it is stored under, or returns nothing when the
// drive does not allow it. Callers must use the returned name for lookups, since the map compares
// bytes.
std::optional<std::string> normalizeProgramName(CallContext& c, std::string_view name, std::string_view drive) {
    if (drive == kCardDrive) {
        std::string upper = qel::text::asciiUpper(name);
        if (!validCardName(upper)) return std::nullopt;
        return upper;
    }
    if (!Storage::validName(name)) return std::nullopt;
    // "O0012" falls in here: strict_names refuses it, otherwise withoutLeadingZeros supplies the
    // stored form. "O12" and the two-character "O0" pass on unchanged, as does a name for which
    // that call returns nothing.
    if (name.size() >= 3 && name[0] == 'O' && name[1] == '0' && allDigits(name.substr(1))) {
        if (c.sim.cfg.strict_names) return std::nullopt;
        if (auto kept = withoutLeadingZeros(name)) return kept;
    }
    return std::string(name);
}

// Checks length, form, visible drive and last name, but not whether the entry exists. Folder names
// are taken as written; only the name of a file is normalised. Callers answer an empty result with
// 5/1.
std::optional<StoragePath> resolvePath(CallContext& c, std::string_view path) {
    if (path.size() > kMaxFilePath) return std::nullopt;
    auto p = Storage::parse(path);
    if (!p || !c.sim.driveVisible(p->drive)) return std::nullopt;
    if (p->isFolder) {
        if (path.size() > kMaxFolderPath) return std::nullopt;
        return p;
    }
    auto name = normalizeProgramName(c, p->name, p->drive);
    if (!name) return std::nullopt;
    p->name = *name;
    return p;
}

// A folder, whose name part is empty, comes out with a trailing slash, the form inUse relies on to
// tell it from a file.
std::string pathText(const StoragePath& p) {
    std::string out = "//" + p.drive + "/";
    for (const auto& f : p.folders) out += f + "/";
    return out + p.name;
}

namespace {

void malformed(CallContext& c) { malformedRequest(c); }

// The request of a call that takes one folder-memory path: the path, recorded in the
// journal; false (with the reply set) for a malformed request or without folder memory.
bool readFolderPath(CallContext& c, std::string& path) {
    proto::Reader rd(c.rq.payload);
    path = std::string(rd.text());
    if (!rd.done()) {
        malformed(c);
        return false;
    }
    // Recorded before the check for folder memory, so the journal shows the path of a refused call
    // too. A caller that gets false must return without touching the reply.
    c.rp.args = "path=" + path;
    if (!c.sim.cfg.folder_memory) {
        c.fail(1);
        return false;
    }
    return true;
}

// For a file it drops the name, for a folder the last folder: "//D/A/B/" and "//D/A/O1" both give
// "//D/A/". The root of a drive is its own parent.
StoragePath parentOf(const StoragePath& p) {
    StoragePath parent = p;
    parent.isFolder = true;
    parent.name.clear();
    if (p.isFolder && !parent.folders.empty()) parent.folders.pop_back();
    return parent;
}

// A folder path must have at least one folder, as back() on an empty list is undefined; the
// callers refuse a drive's root first.
std::string lastName(const StoragePath& p) { return p.isFolder ? p.folders.back() : p.name; }

// Sizes in the unit of a size kind (0 pages of 256 bytes, 1 bytes, 2 KB, 3 MB), rounded up.
int32_t inUnits(int64_t bytes, int16_t kind) {
    // 300 bytes in pages give (300 + 255) / 256 = 2, and 0 bytes give 0. A kind above 2 is taken
    // as MB, so callers check the range 0 to 3 first.
    const int64_t unit = kind == 0 ? 256 : kind == 1 ? 1 : kind == 2 ? 1024 : 1024 * 1024;
    return static_cast<int32_t>(std::min<int64_t>((bytes + unit - 1) / unit, INT32_MAX));
}

// The file or folder a path names, when its kind agrees with the path's form.
Node* findEntry(CallContext& c, const StoragePath& p) {
    Node* n = c.sim.storage.find(p);
    if (!n) return nullptr;
    // A path without the trailing slash that leads to a folder is treated as not found, so a
    // folder cannot be deleted or renamed by a file path.
    if (!p.isFolder && n->folder) return nullptr;
    return n;
}

// The main flag is relative to the path the session has selected and rests on a comparison of path
// texts, so p has to carry the stored name. Folders have no attributes.
int32_t attributes(CallContext& c, const StoragePath& p, const Node& n) {
    int32_t attr = 0;
    if (!n.folder && n.file.protect) attr |= nox::NOX_ATTR_PROTECTED;
    if (!n.folder && c.sim.mainPathOf(c.s.path) == pathText(p)) attr |= nox::NOX_ATTR_MAIN;
    return attr;
}

void putDate(int16_t out[6], const DateTime& d) {
    out[0] = d.year;
    out[1] = d.month;
    out[2] = d.day;
    out[3] = d.hour;
    out[4] = d.minute;
    out[5] = d.second;
}

int32_t lineCount(const std::string& bytes) {
    // "a\nb" has one newline and an unfinished last line, which makes 2; "a\nb\n" is 2 as well,
    // and an empty text has 0 lines.
    int32_t n = static_cast<int32_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (!bytes.empty() && bytes.back() != '\n') ++n;
    return n;
}

// ---- Drives and current folders ----

void onRdPdfDrive(CallContext& c) {
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    nox::DriveList list{};
    for (std::string_view d : {kProgramDrive, kCardDrive}) {
        if (!c.sim.driveVisible(d)) continue;
        // The count also serves as the next free slot, so a hidden drive leaves no gap in the
        // list.
        qel::text::copyToField(list.names[list.count], sizeof list.names[0], d);
        ++list.count;
    }
    c.rp.payload.assign(reinterpret_cast<const char*>(&list), sizeof list);
}

void onRdPdfInf(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    std::string drive(rd.text());
    int16_t kind = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "drive=" + drive + ",kind=" + std::to_string(kind);
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    // An unknown drive and a card drive without its card get the same answer. This check also has
    // to precede capacityOf, which does not reject unknown names.
    if (!c.sim.driveVisible(drive)) return c.fail(5, 0);
    if (kind < 0 || kind > 3) return c.fail(4);
    int32_t files = 0;
    int64_t bytes = 0;
    c.sim.storage.usage(drive, files, bytes);
    Sim::Impl::DriveCapacity cap = c.sim.capacityOf(drive);
    nox::DriveUsage u{};
    // Used and total size are rounded up in the same unit, so on a coarse unit a nearly empty
    // drive shows at least 1 used.
    u.UsedSize = inUnits(bytes, kind);
    u.TotalSize = inUnits(cap.bytes, kind);
    u.UsedCount = files;
    u.TotalCount = cap.files;
    c.rp.payload.assign(reinterpret_cast<const char*>(&u), sizeof u);
}

void onRdPdfCurDir(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type);
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    if (type != 1 && type != 2) return c.fail(4);
    std::string folder = type == 1 ? c.sim.foreFolder(c.s.path) : c.sim.backFolder(c.s.path);
    // The text goes out without a terminator and is cut to one byte less than the size of the
    // client's field.
    c.rp.payload = folder.substr(0, nox::NOX_CURDIR_SIZE - 1);
}

// ---- Listings ----

// A listed folder: 5/1 for a malformed path or a file path, 5/2 when it is missing.
Node* listedFolder(CallContext& c, const std::string& path) {
    // Sets the failure and returns null in one expression; a caller that gets null just returns.
    // Existence is tested last, so 5/2 implies a well-formed folder path on a visible drive.
    auto p = resolvePath(c, path);
    if (!p || !p->isFolder) return c.fail(5, 1), nullptr;
    Node* n = c.sim.storage.find(*p);
    if (!n || !n->folder) return c.fail(5, 2), nullptr;
    return n;
}

void onRdPdfSubDirN(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    std::string folder(rd.text());
    if (!rd.done()) return malformed(c);
    c.rp.args = "folder=" + folder;
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    Node* n = listedFolder(c, folder);
    if (!n) return;
    nox::DirBCounts counts{};
    int32_t folders = 0, files = 0;
    // The conditional picks which of the two counters is incremented. Only direct children count,
    // not what lies in subfolders.
    for (const auto& [name, child] : n->children) ++(child->folder ? folders : files);
    counts.FolderCount = static_cast<int16_t>(std::min(folders, 32767));
    counts.FileCount = static_cast<int16_t>(std::min(files, 32767));
    c.rp.payload.assign(reinterpret_cast<const char*>(&counts), sizeof counts);
}

// Listing order: folders, then programs by number, then the other files; names in byte order.
std::vector<std::pair<const std::string*, const Node*>> listingOrder(const Node& dir) {
    // The result points into the directory's map and is valid until the folder changes. Folders
    // and other files keep the map's byte order, and the three groups are joined in the first
    // vector.
    std::vector<std::pair<const std::string*, const Node*>> folders, others;
    std::vector<std::pair<int32_t, std::pair<const std::string*, const Node*>>> programs;
    for (const auto& [name, child] : dir.children) {
        if (child->folder) folders.emplace_back(&name, child.get());
        else if (int32_t n = programNumberOf(name); n > 0) programs.push_back({n, {&name, child.get()}});
        else others.emplace_back(&name, child.get());
    }
    // Byte order would put number 10 before number 2, hence the sort by number. Being stable, it
    // leaves names that share a number in byte order.
    std::stable_sort(programs.begin(), programs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& p : programs) folders.push_back(p.second);
    folders.insert(folders.end(), others.begin(), others.end());
    return folders;
}

// The path field of a folder page's request.
std::string requestPath(const nox::DirBRequest& rq) {
    // The listing handler and listedFolderOf both read the field through this, so a fault scoped
    // to a folder sees the same text as the handler.
    return qel::text::fromField(rq.Path, sizeof rq.Path);
}

// Returns a page of a folder's entries, starting at the zero-based index ReqNum. The order is
// worked out anew for each page and no cursor is kept, so a change to the folder between two pages
// can repeat or skip entries.
void onRdPdfAllDir(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t count = rd.i16();
    std::string_view raw = rd.bytes(sizeof(nox::DirBRequest));
    if (!rd.done()) return malformed(c);
    nox::DirBRequest rq;
    // The copy has to wait for done(), which confirms that the full structure arrived; copying
    // also avoids reading it from an unaligned address.
    std::memcpy(&rq, raw.data(), sizeof rq);
    std::string path = requestPath(rq);
    c.rp.args = "count=" + std::to_string(count) + ",path=" + path + ",req=" + std::to_string(rq.ReqNum) +
                ",size=" + std::to_string(rq.SizeKind) + ",list=" + std::to_string(rq.ListType);
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    Node* dir = listedFolder(c, path);
    if (!dir) return;
    if (count <= 0) return c.fail(2);
    if (rq.SizeKind < 0 || rq.SizeKind > 3 || rq.ListType < 0 || rq.ListType > 1) return c.fail(4);
    auto entries = listingOrder(*dir);
    // An index equal to the number of entries is allowed and gives an empty page. With 5 entries
    // and a count of 2, the starts 0, 2, 4 and 5 return 2, 2, 1 and 0 entries.
    if (rq.ReqNum < 0 || static_cast<std::size_t>(rq.ReqNum) > entries.size()) return c.fail(3);
    // The dereference is valid because listedFolder has already parsed the same text successfully.
    const StoragePath folder = *Storage::parse(path);
    std::string out;
    int16_t filled = 0;
    for (std::size_t i = static_cast<std::size_t>(rq.ReqNum); i < entries.size() && filled < count; ++i, ++filled) {
        const std::string& name = *entries[i].first;
        const Node& n = *entries[i].second;
        nox::DirBEntry e{};
        e.DataKind = n.folder ? 0 : 1;
        // A name of 36 bytes fills the field without a NUL.
        std::memcpy(e.Name, name.data(), std::min(name.size(), sizeof e.Name));
        // Each entry needs its own full path, because attributes compares it with the main
        // program's path.
        StoragePath p = folder;
        if (n.folder) {
            p.folders.push_back(name);
        } else {
            p.isFolder = false;
            p.name = name;
        }
        e.Attr = attributes(c, p, n);
        // With list type 0, and for folders in either type, size, dates and comment stay zero from
        // the initialisation.
        if (rq.ListType == 1 && !n.folder) {
            const DateTime& d = n.file.modified;
            e.Year = d.year;
            e.Month = d.month;
            e.Day = d.day;
            e.Hour = d.hour;
            e.Minute = d.minute;
            e.Second = d.second;
            e.Size = inUnits(static_cast<int64_t>(n.file.bytes.size()), rq.SizeKind);
            qel::text::copyToField(e.Comment, sizeof e.Comment, bareComment(n.file.comment));
            char otime[sizeof e.OTime + 8];
            // The remainders hold each part to two digits, which gives 11 characters: 5 March
            // 2024, 07:09 becomes "240305 0709".
            std::snprintf(otime, sizeof otime, "%02d%02d%02d %02d%02d", d.year % 100, d.month % 100, d.day % 100,
                          d.hour % 100, d.minute % 100);
            qel::text::copyToField(e.OTime, sizeof e.OTime, otime);
        }
        out.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    // The number of entries goes first, since the page may hold fewer than the client asked for.
    c.rp.payload = proto::Writer().i16(filled).bytes(out).take();
}

void onRdPdfPrgInf(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    std::string_view raw = rd.bytes(sizeof(nox::PrgInfRequest));
    if (!rd.done()) return malformed(c);
    nox::PrgInfRequest rq;
    std::memcpy(&rq, raw.data(), sizeof rq);
    std::string path = qel::text::fromField(rq.Path, sizeof rq.Path);
    c.rp.args = "path=" + path;
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    auto p = resolvePath(c, path);
    if (!p || p->isFolder) return c.fail(5, 1);
    Node* n = c.sim.storage.find(*p);
    if (!n) return c.fail(5, 2);
    // A file path that leads to a folder is a wrong path here (5/1), while delete and rename,
    // which go through findEntry, answer 5/2.
    if (n->folder) return c.fail(5, 1);
    nox::PrgInfReply r{};
    r.Kind = 1;
    r.Lines = lineCount(n->file.bytes);
    // Sizes beyond 32 bits are reported as INT32_MAX instead of wrapping to a negative number.
    r.Bytes = static_cast<int32_t>(std::min<std::size_t>(n->file.bytes.size(), INT32_MAX));
    qel::text::copyToField(r.Comment, sizeof r.Comment, bareComment(n->file.comment));
    putDate(r.Date, n->file.modified);
    r.Attr = attributes(c, *p, *n);
    c.rp.payload.assign(reinterpret_cast<const char*>(&r), sizeof r);
}

// ---- Changes ----

void onPdfAdd(CallContext& c) {
    std::string path;
    if (!readFolderPath(c, path)) return;
    auto p = resolvePath(c, path);
    // A drive is never made, and the card holds no folders.
    if (!p || (p->isFolder && (p->folders.empty() || p->drive == kCardDrive))) return c.fail(5, 1);
    Node* parent = c.sim.storage.find(parentOf(*p));
    // The parent has to exist already, so a request creates one level at a time.
    if (!parent || !parent->folder) return c.fail(5, 2);
    // Files and folders share one set of names within a folder, so either kind blocks the other.
    if (parent->children.count(lastName(*p))) return c.fail(5, 4);
    // Folders return before the capacity checks, which apply to programs alone.
    if (p->isFolder) {
        c.sim.storage.makeFolders(*p);
        return;
    }
    int32_t files = 0;
    int64_t bytes = 0;
    c.sim.storage.usage(p->drive, files, bytes);
    Sim::Impl::DriveCapacity cap = c.sim.capacityOf(p->drive);
    // The count is tested before the bytes, so a drive full in both respects answers 5/3. The new
    // program is empty, which is why one free byte is enough.
    if (files >= cap.files) return c.fail(5, 3);
    if (bytes >= cap.bytes) return c.fail(8);
    FileData f;
    f.created = f.modified = c.sim.commitTime();
    c.sim.storage.put(*p, f);
}

void onPdfDel(CallContext& c) {
    std::string path;
    if (!readFolderPath(c, path)) return;
    auto p = resolvePath(c, path);
    if (!p || (p->isFolder && p->folders.empty())) return c.fail(5, 1);
    Node* n = findEntry(c, *p);
    if (!n) return c.fail(5, 2);
    // Only an empty folder can be deleted; its contents have to go first. An empty one may still
    // be refused below, when it is the current folder of some path.
    if (n->folder && !n->children.empty()) return c.fail(5, 5);
    // Uses the text of the resolved path, not the client's spelling, because inUse compares with
    // stored paths. It precedes the protection test, so a protected main program answers 5/5.
    if (c.sim.inUse(pathText(*p))) return c.fail(5, 5);
    if (!n->folder && n->file.protect) return c.fail(7);
    if (p->drive == kCardDrive && c.sim.cardFileOpen(p->name)) return c.fail(-1);
    c.sim.storage.remove(*p);
}

void onPdfRename(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    std::string path(rd.text());
    std::string newName(rd.text());
    if (!rd.done()) return malformed(c);
    c.rp.args = "path=" + path + ",name=" + newName;
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    auto p = resolvePath(c, path);
    if (!p || (p->isFolder && p->folders.empty())) return c.fail(5, 1);
    // A new folder name is checked but kept as given, while a program name goes through the same
    // normalising as in the path, so that it can be found again.
    std::optional<std::string> to = p->isFolder ? (Storage::validName(newName) ? std::optional(newName) : std::nullopt)
                                                : normalizeProgramName(c, newName, p->drive);
    if (!to) return c.fail(5, 1);
    Node* n = findEntry(c, *p);
    if (!n) return c.fail(5, 2);
    Node* parent = c.sim.storage.find(parentOf(*p));
    // The entry itself is still in the map, so renaming to the name it already has is refused as
    // existing.
    if (parent->children.count(*to)) return c.fail(5, 4);
    if (c.sim.inUse(pathText(*p))) return c.fail(5, 5);
    // The name changes, the text stays as it is (its header may name the old number).
    auto it = parent->children.find(lastName(*p));
    // The node must be moved out before the erase, which would otherwise destroy it with its
    // contents. Reinserting it under the new key carries a folder's contents and a file's dates
    // along unchanged.
    std::unique_ptr<Node> moved = std::move(it->second);
    parent->children.erase(it);
    parent->children.emplace(*to, std::move(moved));
}

void onPdfSlctMain(CallContext& c) {
    std::string path;
    if (!readFolderPath(c, path)) return;
    // The injected wrong-mode refusal precedes the path checks, so it is given for a missing
    // program as well.
    if (c.fx.mode) return c.fail(12);
    auto p = resolvePath(c, path);
    if (!p || p->isFolder || p->drive != kProgramDrive) return c.fail(5, 1);
    Node* n = c.sim.storage.find(*p);
    if (!n) return c.fail(5, 2);
    if (n->folder) return c.fail(5, 1);
    // Stores the resolved path, so that later comparisons in inUse and attributes match the name
    // in storage.
    c.sim.setMainPathLocked(c.s.path, pathText(*p));
}

void onPdfRdMain(CallContext& c) {
    if (!c.sim.cfg.folder_memory) return c.fail(1);
    // Without a main program the call succeeds with an empty payload.
    c.rp.payload = c.sim.mainPathOf(c.s.path).substr(0, nox::NOX_MAINPATH_SIZE - 1);
}

}  // namespace

// Gives the folder a listing request names, in the client's own spelling and without checking that
// it exists. Other opcodes and malformed requests give an empty text, which a folder scope does
// not match.
std::string listedFolderOf(uint16_t opcode, const std::string& payload) {
    proto::Reader rd(payload);
    if (opcode == op::RdPdfSubDirN) {
        std::string folder(rd.text());
        return rd.done() ? folder : std::string();
    }
    if (opcode == op::RdPdfAllDir) {
        // Skips the entry count that precedes the structure; without this read the structure would
        // be taken from the wrong offset.
        rd.i16();
        std::string_view raw = rd.bytes(sizeof(nox::DirBRequest));
        if (!rd.done()) return {};
        nox::DirBRequest rq;
        std::memcpy(&rq, raw.data(), sizeof rq);
        return requestPath(rq);
    }
    return {};
}

// The table maps an opcode to the function that both decodes its payload and fills the reply, so a
// new call needs its entry here to be reachable through it.
void registerFolderHandlers(std::unordered_map<uint16_t, Handler>& t) {
    t[op::RdPdfDrive] = onRdPdfDrive;
    t[op::RdPdfInf] = onRdPdfInf;
    t[op::RdPdfCurDir] = onRdPdfCurDir;
    t[op::RdPdfSubDirN] = onRdPdfSubDirN;
    t[op::RdPdfAllDir] = onRdPdfAllDir;
    t[op::RdPdfPrgInf] = onRdPdfPrgInf;
    t[op::PdfAdd] = onPdfAdd;
    t[op::PdfDel] = onPdfDel;
    t[op::PdfSlctMain] = onPdfSlctMain;
    t[op::PdfRename] = onPdfRename;
    t[op::PdfRdMain] = onPdfRdMain;
}

}  // namespace cncsim
