// INI files: parsing into compact snapshots, a per-process cache of them, and locked writes
// that replace the file whole.
#include "platform/profile.h"

#include "platform/folders.h"
#include "platform/syserr.h"
#include "platform/tempfiles.h"
#include "platform/textutil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace qel::profile {
namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

// Offsets into a snapshot's text are 32-bit; a larger file is refused as too big.
constexpr std::size_t kMaxFileSize = std::numeric_limits<uint32_t>::max() - 1;

// ---- lines --------------------------------------------------------------------------

struct Line {
    std::size_t begin;  // first byte of the line
    std::size_t end;    // one past the last byte before the line break
    std::size_t next;   // first byte of the following line
};

// Walks the lines of a text. A line ends at LF, CR LF or a lone CR. The next LF and CR are
// remembered, so a text of nothing but one kind of break is still walked in linear time.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : t_(text) {}

    bool next(Line& line) {
        if (pos_ >= t_.size()) return false;
        if (!started_ || lf_ < pos_) lf_ = find('\n');
        if (!started_ || cr_ < pos_) cr_ = find('\r');
        started_ = true;
        std::size_t end = std::min(lf_, cr_);
        line.begin = pos_;
        line.end = end;
        if (end == t_.size()) line.next = end;
        else if (t_[end] == '\r' && end + 1 < t_.size() && t_[end + 1] == '\n') line.next = end + 2;
        else line.next = end + 1;
        pos_ = line.next;
        return true;
    }

private:
    std::size_t find(char c) const {
        const void* p = std::memchr(t_.data() + pos_, c, t_.size() - pos_);
        return p ? static_cast<std::size_t>(static_cast<const char*>(p) - t_.data()) : t_.size();
    }

    std::string_view t_;
    std::size_t pos_ = 0;
    std::size_t lf_ = 0, cr_ = 0;
    bool started_ = false;
};

constexpr std::string_view kBlanks = " \t\r";

std::string_view trim(std::string_view s) { return text::trim(s, kBlanks); }

bool isQuote(char c) { return c == '"' || c == '\''; }

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && isQuote(v.front()) && v.front() == v.back())
        return v.substr(1, v.size() - 2);
    return v;
}

// What one line of an INI file is.
struct LineKind {
    enum { Other, Section, Entry } kind = Other;
    std::string_view name;   // section name or key (trimmed)
    std::string_view value;  // value (trimmed, unquoted)
};

LineKind classify(std::string_view line) {
    LineKind k;
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';') return k;
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        std::size_t close = inner.find(']');
        if (close != std::string_view::npos) inner = inner.substr(0, close);
        k.kind = LineKind::Section;
        k.name = trim(inner);
        return k;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return k;
    k.kind = LineKind::Entry;
    k.name = trim(t.substr(0, eq));
    k.value = unquote(trim(t.substr(eq + 1)));
    return k;
}

// ---- decoding ------------------------------------------------------------------------

Encoding detect(std::string_view raw) {
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE)
        return Encoding::Utf16Le;
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") return Encoding::Utf8Bom;
    return Encoding::Utf8;
}

// Decodes in place where it can, so a file costs its size once.
std::string decode(std::string raw, Encoding enc) {
    switch (enc) {
        case Encoding::Utf8: return raw;
        case Encoding::Utf8Bom: raw.erase(0, 3); return raw;
        case Encoding::Utf16Le: return text::utf16leToUtf8(std::string_view(raw).substr(2));
    }
    return raw;
}

std::string encode(std::string text, Encoding enc) {
    switch (enc) {
        case Encoding::Utf8: return text;
        case Encoding::Utf8Bom: text.insert(0, "\xEF\xBB\xBF"); return text;
        case Encoding::Utf16Le: return std::string("\xFF\xFE", 2) + text::utf8ToUtf16le(text);
    }
    return text;
}

// ---- hashing without regard to ASCII case --------------------------------------------

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint32_t hashNoCase(std::string_view s, uint32_t seed = 2166136261u) {
    uint32_t h = seed;
    for (char c : s) h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 16777619u;
    // The tables use the low bits, which the loop alone mixes poorly.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

}  // namespace

// ---- snapshots -------------------------------------------------------------------------

struct Snapshot::Index {
    struct Span {
        uint32_t off = 0, len = 0;
    };
    struct Entry {
        Span key, value;
    };
    struct Section {
        Span name;
        uint32_t first = 0, count = 0;  // its entries, in file order
    };

    std::vector<Section> sections;  // first occurrence of each name, in file order
    std::vector<Entry> entries;     // first occurrence of each key of a section
    // Open addressing: 0 is an empty slot, else the index + 1.
    std::vector<uint32_t> sectionSlots;
    std::vector<uint32_t> entrySlots;

    static std::string_view at(std::string_view text, Span s) { return text.substr(s.off, s.len); }

    static uint32_t entryHash(uint32_t section, std::string_view key) {
        return hashNoCase(key, 2166136261u ^ (section * 0x9E3779B1u));
    }

    // Finds the slot of name (or the empty slot where it would go).
    template <class Same>
    static std::size_t probe(const std::vector<uint32_t>& slots, uint32_t hash, Same&& same) {
        std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0 || same(slots[i] - 1)) return i;
        }
    }

    std::optional<uint32_t> findSection(std::string_view text, std::string_view name) const {
        if (sectionSlots.empty()) return std::nullopt;
        std::size_t i = probe(sectionSlots, hashNoCase(name), [&](uint32_t s) {
            return text::equalsIgnoreCase(at(text, sections[s].name), name);
        });
        if (sectionSlots[i] == 0) return std::nullopt;
        return sectionSlots[i] - 1;
    }

    std::optional<uint32_t> findEntry(std::string_view text, uint32_t section,
                                      std::string_view key) const {
        if (entrySlots.empty()) return std::nullopt;
        const Section& sec = sections[section];
        std::size_t i = probe(entrySlots, entryHash(section, key), [&](uint32_t e) {
            return e >= sec.first && e < sec.first + sec.count &&
                   text::equalsIgnoreCase(at(text, entries[e].key), key);
        });
        if (entrySlots[i] == 0) return std::nullopt;
        return entrySlots[i] - 1;
    }

    // Keeps at least half of the slots free; eachItem(put) calls put(index, hash) for every
    // item in the table.
    template <class EachItem>
    static void grow(std::vector<uint32_t>& slots, std::size_t used, EachItem&& eachItem) {
        if ((used + 1) * 2 <= slots.size()) return;
        std::vector<uint32_t> bigger(std::max<std::size_t>(16, slots.size() * 2), 0);
        const std::size_t mask = bigger.size() - 1;
        eachItem([&](uint32_t item, uint32_t hash) {
            std::size_t i = hash & mask;
            while (bigger[i] != 0) i = (i + 1) & mask;
            bigger[i] = item + 1;
        });
        slots.swap(bigger);
    }
};

Snapshot::Snapshot() : index_(std::make_unique<Index>()) {}
Snapshot::~Snapshot() = default;

std::shared_ptr<const Snapshot> Snapshot::parse(std::string text) {
    auto snap = std::make_shared<Snapshot>();
    snap->exists_ = true;
    snap->text_ = std::move(text);
    if (snap->text_.size() > kMaxFileSize) snap->text_.resize(kMaxFileSize);
    const std::string_view t = snap->text_;
    Index& ix = *snap->index_;
    auto span = [&](std::string_view part) {
        return Index::Span{static_cast<uint32_t>(part.data() - t.data()),
                           static_cast<uint32_t>(part.size())};
    };
    auto eachSection = [&](auto&& put) {
        for (uint32_t s = 0; s < ix.sections.size(); ++s)
            put(s, hashNoCase(Index::at(t, ix.sections[s].name)));
    };
    auto eachEntry = [&](auto&& put) {
        for (uint32_t s = 0; s < ix.sections.size(); ++s) {
            const Index::Section& sec = ix.sections[s];
            for (uint32_t e = sec.first; e < sec.first + sec.count; ++e)
                put(e, Index::entryHash(s, Index::at(t, ix.entries[e].key)));
        }
    };

    // Keys of a repeated section name, and keys before the first section, are not read.
    bool collecting = false;
    LineScanner lines(t);
    Line l;
    while (lines.next(l)) {
        LineKind k = classify(t.substr(l.begin, l.end - l.begin));
        if (k.kind == LineKind::Section) {
            if (ix.findSection(t, k.name)) {
                collecting = false;
                continue;
            }
            Index::grow(ix.sectionSlots, ix.sections.size(), eachSection);
            const uint32_t s = static_cast<uint32_t>(ix.sections.size());
            ix.sections.push_back({span(k.name), static_cast<uint32_t>(ix.entries.size()), 0});
            std::size_t slot = Index::probe(ix.sectionSlots, hashNoCase(k.name),
                                                  [](uint32_t) { return false; });
            ix.sectionSlots[slot] = s + 1;
            collecting = true;
        } else if (k.kind == LineKind::Entry && collecting) {
            const uint32_t s = static_cast<uint32_t>(ix.sections.size() - 1);
            if (ix.findEntry(t, s, k.name)) continue;
            Index::grow(ix.entrySlots, ix.entries.size(), eachEntry);
            const uint32_t e = static_cast<uint32_t>(ix.entries.size());
            ix.entries.push_back({span(k.name), span(k.value)});
            ++ix.sections[s].count;
            std::size_t slot = Index::probe(ix.entrySlots, Index::entryHash(s, k.name),
                                                  [](uint32_t) { return false; });
            ix.entrySlots[slot] = e + 1;
        }
    }
    ix.sections.shrink_to_fit();
    ix.entries.shrink_to_fit();
    return snap;
}

std::optional<std::string_view> Snapshot::find(std::string_view section,
                                               std::string_view key) const {
    auto s = sectionId(section);
    return s ? find(*s, key) : std::nullopt;
}

std::optional<uint32_t> Snapshot::sectionId(std::string_view section) const {
    return index_->findSection(text_, section);
}

std::optional<std::string_view> Snapshot::find(uint32_t sectionId, std::string_view key) const {
    if (sectionId >= index_->sections.size()) return std::nullopt;
    // A section of a few keys is searched in order: cheaper than hashing the key.
    const Index::Section& sec = index_->sections[sectionId];
    if (sec.count <= kScanLimit) {
        for (uint32_t e = sec.first; e < sec.first + sec.count; ++e) {
            const Index::Entry& entry = index_->entries[e];
            if (entry.key.len == key.size() && text::equalsIgnoreCase(Index::at(text_, entry.key), key))
                return Index::at(text_, entry.value);
        }
        return std::nullopt;
    }
    auto e = index_->findEntry(text_, sectionId, key);
    if (!e) return std::nullopt;
    return Index::at(text_, index_->entries[*e].value);
}

bool Snapshot::hasSection(std::string_view section) const {
    return index_->findSection(text_, section).has_value();
}

std::vector<std::string> Snapshot::sectionNames() const {
    std::vector<std::string> out;
    out.reserve(index_->sections.size());
    for (const auto& s : index_->sections) out.emplace_back(Index::at(text_, s.name));
    return out;
}

std::vector<std::pair<std::string, std::string>> Snapshot::sectionEntries(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    auto s = index_->findSection(text_, section);
    if (!s) return out;
    const Index::Section& sec = index_->sections[*s];
    for (uint32_t e = sec.first; e < sec.first + sec.count; ++e)
        out.emplace_back(Index::at(text_, index_->entries[e].key),
                         Index::at(text_, index_->entries[e].value));
    return out;
}

namespace {

// ---- the cache of parsed files -------------------------------------------------------

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileId&) const = default;
};

FileId idOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

struct CacheEntry {
    FileId id;
    std::shared_ptr<const Snapshot> snapshot;
    // False while the file's times are too recent for its identity to prove its contents:
    // every look then reads the file again.
    bool trusted = false;
    // When the file was last read (by the read clock's monotonic time, taken before it).
    std::chrono::steady_clock::time_point readAt{};
};

std::atomic<Clock*> gReadClock{nullptr};

Clock& readClock() {
    Clock* clock = gReadClock.load();
    return clock ? *clock : systemClock();
}

timespec asTimespec(std::chrono::system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const long long sec = ns >= 0 ? ns / 1000000000LL : (ns - 999999999LL) / 1000000000LL;
    return {static_cast<time_t>(sec), static_cast<long>(ns - sec * 1000000000LL)};
}

// An object that is never destroyed, on purpose; the leak checker of a sanitizer build is
// told so, also for what it holds, which stays lost when a library with this code unloads.
template <class T>
T& keptForever(T* object) {
#ifdef __SANITIZE_ADDRESS__
    __lsan_ignore_object(object);
#endif
    return *object;
}

std::mutex gCacheMutex;
// Never destroyed: a library's worker thread may still read a file while the process's
// static objects are being destroyed (at exit or when the library is unloaded).
std::unordered_map<std::string, CacheEntry>& gCache =
    keptForever(new std::unordered_map<std::string, CacheEntry>);
constexpr std::size_t kCacheLimit = 64;

const std::shared_ptr<const Snapshot>& missingFile() {
    static const auto& missing =
        keptForever(new std::shared_ptr<const Snapshot>(std::make_shared<Snapshot>()));
    return missing;
}

void forget(const std::string& file) {
    std::lock_guard<std::mutex> g(gCacheMutex);
    gCache.erase(file);
}

Status failure(int error, std::string detail) { return Status{error, std::move(detail)}; }

// Reads the raw bytes of an open regular file of about the given size.
int readAll(int fd, std::size_t sizeHint, std::string& out) {
    out.clear();
    out.reserve(std::min(sizeHint, kMaxFileSize) + 1);
    std::size_t used = 0;
    for (;;) {
        if (out.size() == used) out.resize(std::max<std::size_t>(used + 65536, out.capacity()));
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return errno;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > kMaxFileSize) {
            out.clear();
            return EFBIG;
        }
    }
    out.resize(used);
    return 0;
}

// The regular file already open as fd, read whole; errors name the file.
Status readOpen(int fd, const std::string& file, struct stat& st, std::string& raw) {
    if (::fstat(fd, &st) != 0) return failure(errno, file);
    if (S_ISDIR(st.st_mode)) return failure(EISDIR, file);
    if (!S_ISREG(st.st_mode)) return failure(EINVAL, file + " is not a regular file");
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) return failure(EFBIG, file);
    if (int err = readAll(fd, static_cast<std::size_t>(st.st_size), raw)) return failure(err, file);
    return {};
}

// ---- writing ---------------------------------------------------------------------------

bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool refused(const Change& c) {
    std::string_view section = trim(c.section), key = trim(c.key);
    return hasLineBreakOrNul(c.section) || hasLineBreakOrNul(c.key) ||
           hasLineBreakOrNul(c.value) || c.section.find(']') != std::string_view::npos ||
           c.key.find('=') != std::string_view::npos || section.empty() || key.empty() ||
           key.front() == '[' || key.front() == ';';
}

std::string formatValue(std::string_view value) {
    bool quote = !value.empty() &&
                 (kBlanks.find(value.front()) != std::string_view::npos ||
                  kBlanks.find(value.back()) != std::string_view::npos ||
                  (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()));
    if (!quote) return std::string(value);
    return "\"" + std::string(value) + "\"";
}

// Applies the changes of one section to the text in one pass; returns false when nothing
// changed. Keys are those of the first section so named; a present key is replaced in
// place, missing keys follow the section's last non-blank line, a missing section is added
// at the end.
bool applySection(std::string& text, std::string_view section,
                  const std::vector<std::pair<std::string_view, std::string_view>>& keys) {
    std::string_view t = text;
    std::string eol = "\n";
    {
        LineScanner first(t);
        Line l;
        if (first.next(l) && l.next == l.end + 2) eol = "\r\n";
    }
    std::vector<std::string> entries;
    entries.reserve(keys.size());
    for (const auto& [key, value] : keys)
        entries.push_back(std::string(key) + "=" + formatValue(value));

    // Find the section.
    LineScanner lines(t);
    Line l{};
    bool found = false;
    while (lines.next(l)) {
        LineKind k = classify(t.substr(l.begin, l.end - l.begin));
        if (k.kind == LineKind::Section && text::equalsIgnoreCase(k.name, trim(section))) {
            found = true;
            break;
        }
    }
    if (!found) {
        std::string add;
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') add += eol;
        add += "[" + std::string(section) + "]" + eol;
        for (const std::string& e : entries) add += e + eol;
        text += add;
        return true;
    }

    struct Replace {
        std::size_t begin, end;
        std::size_t entry;
    };
    std::vector<Replace> replaces;
    std::vector<bool> present(keys.size(), false);
    Line lastContent = l;  // the header, or the last non-blank line of the section
    while (lines.next(l)) {
        std::string_view raw = t.substr(l.begin, l.end - l.begin);
        LineKind k = classify(raw);
        if (k.kind == LineKind::Section) break;
        if (k.kind == LineKind::Entry) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (present[i] || !text::equalsIgnoreCase(k.name, trim(keys[i].first))) continue;
                present[i] = true;
                if (raw != entries[i]) replaces.push_back({l.begin, l.end, i});
                break;
            }
        }
        if (!trim(raw).empty()) lastContent = l;
    }
    std::string added;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!present[i]) added += entries[i] + eol;
    if (replaces.empty() && added.empty()) return false;

    std::string out;
    out.reserve(text.size() + added.size() + 256);
    std::size_t pos = 0;
    for (const Replace& r : replaces) {
        out.append(t.substr(pos, r.begin - pos));
        out.append(entries[r.entry]);
        pos = r.end;
    }
    if (!added.empty()) {
        std::size_t at = lastContent.next;  // after the line break of the last content line
        out.append(t.substr(pos, at - pos));
        if (lastContent.next == lastContent.end) out.append(eol);  // the file's last line
        out.append(added);
        pos = at;
    }
    out.append(t.substr(pos));
    text.swap(out);
    return true;
}

// The file a path finally names, following symbolic links (the last one may dangle).
std::string resolveLinks(const std::string& file) {
    std::string path = file;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return path;
        target.resize(static_cast<std::size_t>(n));
        if (!target.empty() && target.front() != '/') {
            std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        }
        path = target;
    }
    return path;
}

// A blocking flock taken in a thread of its own, so that the caller can give up waiting.
// The kernel wakes blocked waiters when the lock is released, which keeps a writer from
// being passed over by others that write again and again. A waiter given up on releases
// the lock as soon as it gets it.
class LockWaiter {
public:
    // Takes over fd; false when no thread could be started (fd is then still the caller's).
    static std::shared_ptr<LockWaiter> start(int fd) {
        auto w = std::shared_ptr<LockWaiter>(new LockWaiter(fd));
        try {
            std::thread([w] { w->run(); }).detach();
        } catch (...) {
            return nullptr;
        }
        return w;
    }
    // The lock's descriptor once it is held, else -1.
    int acquired() const { return state_.load() == kAcquired ? fd_ : -1; }
    // The error of a failed wait, 0 while waiting or once acquired.
    int failed() const { return state_.load() == kFailed ? error_ : 0; }
    // Gives up; returns the descriptor when the lock was got meanwhile.
    int abandon() {
        int expected = kWaiting;
        if (state_.compare_exchange_strong(expected, kAbandoned)) return -1;
        return expected == kAcquired ? fd_ : -1;
    }

private:
    enum { kWaiting, kAcquired, kFailed, kAbandoned };
    explicit LockWaiter(int fd) : fd_(fd) {}
    void run() {
        int rc;
        while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) error_ = errno;
        int expected = kWaiting;
        if (!state_.compare_exchange_strong(expected, rc == 0 ? kAcquired : kFailed) ||
            rc != 0)
            ::close(fd_);  // given up on (or failed): nobody else will close it
    }

    const int fd_;
    int error_ = 0;  // written before the state says kFailed
    std::atomic<int> state_{kWaiting};
};

// Holds an exclusive flock on the companion lock file for its lifetime.
class WriterLock {
public:
    WriterLock(const std::string& file, const WriteOptions& options)
        : path_(file + ".lock") {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT, 0600);
            // The lock belongs to whoever owns the file, so a write by root leaves the
            // owner able to write again.
            struct stat st;
            if (fd >= 0 && ::stat(file.c_str(), &st) == 0) (void)::fchown(fd, st.st_uid, st.st_gid);
        }
        if (fd < 0) {
            status_ = failure(errno, path_);
            return;
        }
        int rc;
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc == 0) {
            fd_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK) {
            status_ = failure(errno, path_);
            ::close(fd);
            return;
        }
        auto waiter = LockWaiter::start(fd);
        if (!waiter) {
            status_ = failure(EAGAIN, path_);
            ::close(fd);
            return;
        }
        Clock& clock = options.clock ? *options.clock : systemClock();
        const auto deadline = clock.monotonicNow() + options.lockWait;
        for (;;) {
            if ((fd_ = waiter->acquired()) >= 0) return;
            if (int err = waiter->failed()) {
                status_ = failure(err, path_);
                return;
            }
            const auto now = clock.monotonicNow();
            if (now >= deadline) {
                if ((fd_ = waiter->abandon()) >= 0) return;
                status_ = failure(EWOULDBLOCK,
                                  path_ + " is held by another writer for more than " +
                                      std::to_string(options.lockWait.count()) + " ms");
                return;
            }
            clock.sleepFor(std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(1),
                                                              deadline - now));
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    const Status& status() const { return status_; }

private:
    std::string path_;
    int fd_ = -1;
    Status status_;
};

// The changes grouped by section, in order of first appearance; a later change of a key
// replaces an earlier one in its place.
std::vector<std::pair<std::string_view, std::vector<std::pair<std::string_view, std::string_view>>>>
groupBySection(std::span<const Change> changes) {
    std::vector<std::pair<std::string_view,
                          std::vector<std::pair<std::string_view, std::string_view>>>> groups;
    for (const Change& c : changes) {
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) {
            return text::equalsIgnoreCase(trim(x.first), trim(c.section));
        });
        if (g == groups.end()) {
            groups.push_back({c.section, {}});
            g = groups.end() - 1;
        }
        auto k = std::find_if(g->second.begin(), g->second.end(), [&](const auto& x) {
            return text::equalsIgnoreCase(trim(x.first), trim(c.key));
        });
        if (k == g->second.end()) g->second.push_back({c.key, c.value});
        else k->second = c.value;
    }
    return groups;
}

// ---- whether a file's times prove what was read ---------------------------------------

// The coarsest step of a file system's clock that these nanoseconds allow: the largest power
// of ten that divides them, and 2 s for none (some file systems keep only even seconds).
long long stepNs(long nsec) {
    if (nsec == 0) return 2000000000LL;
    long long step = 1;
    while (nsec % (step * 10) == 0) step *= 10;
    return step;
}

// later - earlier in nanoseconds, held within +-1000 s (beyond any step or wait here).
long long nanosFrom(const timespec& earlier, const timespec& later) {
    constexpr long long kFar = 1000LL * 1000000000LL;
    if (earlier.tv_sec < later.tv_sec - 1000) return kFar;
    if (earlier.tv_sec > later.tv_sec + 1000) return -kFar;
    return (static_cast<long long>(later.tv_sec) - earlier.tv_sec) * 1000000000LL +
           (later.tv_nsec - earlier.tv_nsec);
}

// How long the bytes of a write may still be landing after its stamp.
constexpr long long kLandingNs = 2000000000LL;
}  // namespace

bool timesProveContents(const timespec& mtime, const timespec& ctime, const timespec& readBegan) {
    const long long age = nanosFrom(ctime, readBegan);
    if (age < stepNs(ctime.tv_nsec)) return false;
    if (mtime.tv_sec == ctime.tv_sec && mtime.tv_nsec == ctime.tv_nsec) return age >= kLandingNs;
    return true;
}

std::shared_ptr<const Snapshot> load(const std::string& file, Status& status) {
    status = {};
    // One stat of the whole path at every look: whatever replaced, rewrote, covered or locked
    // away the file since shows here.
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return missingFile();
        status = failure(errno, file);
        return nullptr;
    }
    Clock& clock = readClock();
    const auto readAt = clock.monotonicNow();
    std::shared_ptr<const Snapshot> known;  // kept when the file's text turns out the same
    {
        std::lock_guard<std::mutex> g(gCacheMutex);
        auto it = gCache.find(file);
        if (it != gCache.end()) {
            // Even a version its times prove is read again now and then: a store through a
            // mapping whose page is still dirty changes no time at all.
            if (it->second.trusted && it->second.id == idOf(st) &&
                readAt - it->second.readAt < kRereadEvery)
                return it->second.snapshot;
            known = it->second.snapshot;
        }
    }
    // Taken before the file is opened, to tell whether its times prove what is read (see
    // timesProveContents). Left at 0, nothing is trusted.
    const timespec began = asTimespec(clock.fileStampNow());
    // No lock: writers replace the file by rename, so this is always one whole version.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return missingFile();  // removed since the stat
        status = failure(errno, file);
        return nullptr;
    }
    std::string raw;
    struct stat now;
    status = readOpen(fd, file, now, raw);
    ::close(fd);
    if (!status.ok()) return nullptr;
    const Encoding enc = detect(raw);
    std::string text = decode(std::move(raw), enc);
    CacheEntry entry{idOf(now), nullptr, false, readAt};
    entry.trusted = timesProveContents(now.st_mtim, now.st_ctim, began);
    entry.snapshot = known && known->text() == text ? known : Snapshot::parse(std::move(text));
    // The last load stores its version, also over a later one another load stored meanwhile:
    // the next look's stat tells the versions apart and reads the file again.
    std::lock_guard<std::mutex> g(gCacheMutex);
    auto it = gCache.find(file);
    if (it == gCache.end()) {
        if (gCache.size() >= kCacheLimit) gCache.erase(gCache.begin());
        gCache.emplace(file, entry);
    } else {
        it->second = entry;
    }
    return entry.snapshot;
}

Status write(const std::string& file, std::span<const Change> changes,
             const WriteOptions& options) {
    for (const Change& c : changes)
        if (refused(c)) return failure(EINVAL, {});
    if (changes.empty()) return {};

    const std::string target = resolveLinks(file);
    WriterLock lock(target, options);
    if (!lock.status().ok()) return lock.status();

    tempfiles::removeStaleTemporaries(target);

    // The file must be one the caller may both read and write; only a missing one is new.
    std::string raw;
    struct stat st{};
    bool exists = true;
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT) return failure(errno, target);
        exists = false;
    } else {
        Status read = readOpen(fd, target, st, raw);
        ::close(fd);
        if (!read.ok()) return read;
    }

    const Encoding enc = raw.empty() ? Encoding::Utf8 : detect(raw);
    std::string text = decode(std::move(raw), enc);
    bool changed = false;
    for (const auto& [section, keys] : groupBySection(changes))
        changed = applySection(text, section, keys) || changed;
    if (!changed && exists) return {};

    tempfiles::Keep keep;
    if (exists) keep = {static_cast<unsigned>(st.st_mode & 07777), true, st.st_uid, st.st_gid};
    int err = tempfiles::replaceFile(target, encode(std::move(text), enc), keep);
    forget(file);
    forget(target);
    if (err != 0) return failure(err, folders::parentFolder(target));
    return {};
}

// ---- one-key conveniences --------------------------------------------------------------

int32_t parseLeadingInt32(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    int64_t v = 0;
    bool any = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        any = true;
        if (v <= static_cast<int64_t>(INT32_MAX) + 1) v = v * 10 + (t[i] - '0');
    }
    if (!any) return 0;
    if (neg) return v > static_cast<int64_t>(INT32_MAX) + 1 ? INT32_MIN : static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

std::string statusText(const Status& status) {
    std::string text = std::to_string(status.error) + ":" + systemErrorText(status.error);
    if (!status.detail.empty()) text += ": " + status.detail;
    return text;
}

namespace {
// The file as it is, or, when it cannot be read, a missing one with the failure in *status.
std::shared_ptr<const Snapshot> loadOrMissing(const std::string& file, Status* status) {
    Status own;
    auto snap = load(file, status ? *status : own);
    return snap ? snap : missingFile();
}
}  // namespace

std::string readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, Status* status) {
    // The snapshot is held while its text is copied: the cache may drop it meanwhile.
    const auto snap = loadOrMissing(file, status);
    auto v = snap->find(section, key);
    return std::string(v ? *v : def);
}

std::size_t readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, char* buf, std::size_t bufSize, Status* status) {
    if (!buf || bufSize == 0) return 0;
    auto snap = loadOrMissing(file, status);
    std::string_view v = snap->find(section, key).value_or(def);
    std::size_t n = text::utf8CutLength(v, bufSize - 1);
    std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    return n;
}

int32_t readInt(const std::string& file, std::string_view section, std::string_view key, int32_t def,
                Status* status) {
    const auto snap = loadOrMissing(file, status);
    auto v = snap->find(section, key);
    return v ? parseLeadingInt32(*v) : def;
}

bool hasSection(const std::string& file, std::string_view section, Status* status) {
    return loadOrMissing(file, status)->hasSection(section);
}

bool hasKey(const std::string& file, std::string_view section, std::string_view key, Status* status) {
    return loadOrMissing(file, status)->find(section, key).has_value();
}

std::vector<std::string> sectionNames(const std::string& file, Status* status) {
    return loadOrMissing(file, status)->sectionNames();
}

std::vector<std::pair<std::string, std::string>> sectionEntries(const std::string& file,
                                                                std::string_view section,
                                                                Status* status) {
    return loadOrMissing(file, status)->sectionEntries(section);
}

bool isWritableValue(std::string_view value) { return !hasLineBreakOrNul(value); }

int writeString(const std::string& file, std::string_view section, std::string_view key,
                std::string_view value) {
    const Change change{section, key, value};
    return write(file, std::span<const Change>(&change, 1)).error;
}

void setReadClock(Clock* clock) { gReadClock = clock; }

void clearCache() {
    std::lock_guard<std::mutex> g(gCacheMutex);
    gCache.clear();
}

}  // namespace qel::profile
