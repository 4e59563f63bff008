// INI files: parsing, a per-process cache of parsed files, and locked single-key writes.
#include "platform/profile.h"

#include "platform/tempfiles.h"
#include "platform/textutil.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace qel::profile {
namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

struct Line {
    std::size_t begin;  // first byte of the line
    std::size_t end;    // one past the last byte before the line break
    std::size_t next;   // first byte of the following line
};

std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && isQuote(v.front()) && v.front() == v.back())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string lower(std::string_view s) { return text::asciiLower(s); }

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

Encoding detect(const std::string& raw) {
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE)
        return Encoding::Utf16Le;
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return Encoding::Utf8Bom;
    return Encoding::Utf8;
}

std::string decode(const std::string& raw, Encoding enc) {
    switch (enc) {
        case Encoding::Utf8: return raw;
        case Encoding::Utf8Bom: return raw.substr(3);
        case Encoding::Utf16Le: return text::utf16leToUtf8(std::string_view(raw).substr(2));
    }
    return raw;
}

std::string encode(const std::string& text, Encoding enc) {
    switch (enc) {
        case Encoding::Utf8: return text;
        case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + text;
        case Encoding::Utf16Le: return std::string("\xFF\xFE", 2) + text::utf8ToUtf16le(text);
    }
    return text;
}

// ---- parsed files and their cache ----------------------------------------------------

struct ParsedSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::unordered_map<std::string, std::size_t> index;  // lower-case key -> entry
};

struct Parsed {
    std::vector<ParsedSection> sections;
    std::unordered_map<std::string, std::size_t> index;  // lower-case name -> section

    const ParsedSection* find(std::string_view section) const {
        auto it = index.find(lower(section));
        return it == index.end() ? nullptr : &sections[it->second];
    }
    const std::string* find(std::string_view section, std::string_view key) const {
        const ParsedSection* s = find(section);
        if (!s) return nullptr;
        auto it = s->index.find(lower(key));
        return it == s->index.end() ? nullptr : &s->entries[it->second].second;
    }
};

std::shared_ptr<const Parsed> parse(const std::string& text) {
    auto p = std::make_shared<Parsed>();
    ParsedSection* current = nullptr;
    // Keys of a repeated section name are looked up in the first one only.
    bool currentIsFirst = false;
    for (const Line& l : splitLines(text)) {
        LineKind k = classify(std::string_view(text).substr(l.begin, l.end - l.begin));
        if (k.kind == LineKind::Section) {
            std::string key = lower(k.name);
            auto it = p->index.find(key);
            if (it == p->index.end()) {
                p->index.emplace(key, p->sections.size());
                p->sections.push_back({std::string(k.name), {}, {}});
                current = &p->sections.back();
                currentIsFirst = true;
            } else {
                current = &p->sections[it->second];
                currentIsFirst = false;
            }
        } else if (k.kind == LineKind::Entry && current && currentIsFirst) {
            std::string key = lower(k.name);
            if (current->index.emplace(key, current->entries.size()).second)
                current->entries.emplace_back(std::string(k.name), std::string(k.value));
        }
    }
    return p;
}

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
    std::shared_ptr<const Parsed> parsed;
};

std::mutex gCacheMutex;
// Never destroyed: a library's worker thread may still read a file while the process's
// static objects are being destroyed (at exit or when the library is unloaded).
std::unordered_map<std::string, CacheEntry>& gCache =
    *new std::unordered_map<std::string, CacheEntry>;
constexpr std::size_t kCacheLimit = 64;

std::string lockPath(const std::string& file) { return file + ".lock"; }

// Holds an flock on the companion lock file for its lifetime.
class FileLock {
public:
    FileLock(const std::string& file, int operation, bool create) {
        int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
        fd_ = ::open(lockPath(file).c_str(), flags, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, operation) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Reads the raw bytes of an open file.
int readAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The parsed file as it is now, or null when it does not exist or cannot be read.
std::shared_ptr<const Parsed> load(const std::string& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    {
        std::lock_guard<std::mutex> g(gCacheMutex);
        auto it = gCache.find(file);
        if (it != gCache.end() && it->second.id == idOf(st)) return it->second.parsed;
    }
    // Writers replace the file by rename, so a reader always sees a whole file; the shared
    // lock only keeps it from re-reading while a writer is half-way.
    FileLock lock(file, LOCK_SH, false);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string raw;
    int err = readAll(fd, raw);
    struct stat now;
    bool statOk = ::fstat(fd, &now) == 0;
    ::close(fd);
    if (err != 0) return nullptr;
    auto parsed = parse(decode(raw, detect(raw)));
    if (statOk) {
        std::lock_guard<std::mutex> g(gCacheMutex);
        if (gCache.size() >= kCacheLimit && gCache.find(file) == gCache.end())
            gCache.erase(gCache.begin());
        gCache[file] = {idOf(now), parsed};
    }
    return parsed;
}

void forget(const std::string& file) {
    std::lock_guard<std::mutex> g(gCacheMutex);
    gCache.erase(file);
}

bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string formatValue(std::string_view value) {
    bool quote = !value.empty() &&
                 (isBlank(value.front()) || isBlank(value.back()) ||
                  (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()));
    if (!quote) return std::string(value);
    return "\"" + std::string(value) + "\"";
}

// Changes one key in the decoded text; returns false when nothing changed.
bool applyWrite(std::string& text, std::string_view section, std::string_view key,
                std::string_view value) {
    std::vector<Line> lines = splitLines(text);
    std::string eol = "\n";
    if (!lines.empty() && lines[0].next > lines[0].end + 1) eol = "\r\n";
    std::string entry = std::string(key) + "=" + formatValue(value);

    std::string wantSection = lower(section), wantKey = lower(key);
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        LineKind k = classify(std::string_view(text).substr(lines[i].begin,
                                                           lines[i].end - lines[i].begin));
        if (k.kind == LineKind::Section && lower(k.name) == wantSection) break;
    }
    if (i == lines.size()) {
        std::string add;
        if (!text.empty() && text.back() != '\n') add += eol;
        add += "[" + std::string(section) + "]" + eol + entry + eol;
        text += add;
        return true;
    }
    std::size_t lastContent = i;  // header, or the last non-blank line of the section
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        std::string_view raw = std::string_view(text).substr(lines[j].begin,
                                                             lines[j].end - lines[j].begin);
        LineKind k = classify(raw);
        if (k.kind == LineKind::Section) break;
        if (k.kind == LineKind::Entry && lower(k.name) == wantKey) {
            if (raw == entry) return false;
            text.replace(lines[j].begin, lines[j].end - lines[j].begin, entry);
            return true;
        }
        if (!trim(raw).empty()) lastContent = j;
    }
    const Line& after = lines[lastContent];
    if (after.next == after.end) {  // last line of the file, no line break yet
        text.insert(after.end, eol + entry + eol);
    } else {
        text.insert(after.next, entry + eol);
    }
    return true;
}

}  // namespace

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

std::string readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def) {
    auto p = load(file);
    if (p) {
        if (const std::string* v = p->find(section, key)) return *v;
    }
    return std::string(def);
}

std::size_t readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, char* buf, std::size_t bufSize) {
    if (!buf || bufSize == 0) return 0;
    std::string v = readString(file, section, key, def);
    std::size_t n = text::utf8CutLength(v, bufSize - 1);
    std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    return n;
}

int32_t readInt(const std::string& file, std::string_view section, std::string_view key,
                int32_t def) {
    auto p = load(file);
    if (p) {
        if (const std::string* v = p->find(section, key)) return parseLeadingInt32(*v);
    }
    return def;
}

bool hasSection(const std::string& file, std::string_view section) {
    auto p = load(file);
    return p && p->find(section) != nullptr;
}

bool hasKey(const std::string& file, std::string_view section, std::string_view key) {
    auto p = load(file);
    return p && p->find(section, key) != nullptr;
}

std::vector<std::string> sectionNames(const std::string& file) {
    std::vector<std::string> out;
    if (auto p = load(file))
        for (const auto& s : p->sections) out.push_back(s.name);
    return out;
}

std::vector<std::pair<std::string, std::string>> sectionEntries(const std::string& file,
                                                                std::string_view section) {
    auto p = load(file);
    if (!p) return {};
    const ParsedSection* s = p->find(section);
    return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}

bool isWritableValue(std::string_view value) { return !hasLineBreakOrNul(value); }

int writeString(const std::string& file, std::string_view section, std::string_view key,
                std::string_view value) {
    if (hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        trim(section).empty() || trim(key).empty())
        return EINVAL;

    FileLock lock(file, LOCK_EX, true);
    if (!lock.held()) return lock.error();

    std::string raw;
    unsigned mode = 0600;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0) mode = st.st_mode & 07777;
        int err = readAll(fd, raw);
        ::close(fd);
        if (err != 0) return err;
    } else if (errno != ENOENT) {
        return errno;
    }
    Encoding enc = raw.empty() ? Encoding::Utf8 : detect(raw);
    std::string text = decode(raw, enc);
    if (!applyWrite(text, section, key, value) && fd >= 0) return 0;
    int err = tempfiles::replaceFile(file, encode(text, enc), mode);
    forget(file);
    return err;
}

void clearCache() {
    std::lock_guard<std::mutex> g(gCacheMutex);
    gCache.clear();
}

}  // namespace qel::profile
