/*
 * Reads one folder with readdir, filters its entries by name pattern and attribute bits, sorts the
 * survivors in memory and writes them as comma-separated text. The exported call only wraps
 * listDirectory, which checks its arguments, collects Entry values, sorts them through compareKey
 * and lets appendRecord format each one. The whole text is built before replaceFile is called, so
 * a failure up to then leaves an existing list file alone. No state is kept between calls.
 */
#include "docshelf.h"

#include "platform/tempfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int32_t kAttrHidden = 2;
constexpr int32_t kAttrFolder = 16;

constexpr int32_t kMaskExtension = 1;
constexpr int32_t kMaskNumber = 2;
constexpr int32_t kMaskSize = 4;
constexpr int32_t kMaskDate = 8;
constexpr int32_t kMaskAttributes = 16;
constexpr int32_t kMaskText = 256;

constexpr int32_t kSortDescending = 4;

struct Entry {
    std::string name;
    std::string ext;
    // The folded copies are made once per entry, so the sort need not fold names again at each
    // comparison.
    std::string folded;     // name in ASCII lower case
    std::string foldedExt;
    bool folder = false;
    bool dots = false;      // "." or ".."
    bool readOnly = false;
    bool hidden = false;
    int64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
};

// Works on ASCII only and ignores the locale; the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string fold(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = lower(c);
    return out;
}

// "*" any run, "?" any one character; ASCII case ignored.
bool wildMatch(const char* n, const char* p) {
    // Only the latest "*" is remembered: on a mismatch it takes in one more character and matching
    // resumes behind it. With "abab" and "*ab", the first "ab" uses up the pattern too early, so
    // the star grows until it covers "ab" and the second "ab" matches.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && lower(*p) == lower(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

// For "read*.*" and the name "readme", the first try fails for want of a dot; the second drops
// ".*" and matches "read*".
bool nameMatches(const std::string& name, const std::string& pattern) {
    if (wildMatch(name.c_str(), pattern.c_str())) return true;
    // As on the original system, "x.*" also matches a name without any dot.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return wildMatch(name.c_str(), pattern.substr(0, pattern.size() - 2).c_str());
    return false;
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", ".profile" gives "profile", and "a."
// gives an empty text.
std::string extensionOf(const std::string& name, bool dots) {
    if (dots) return {};
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A name a"b comes out as "a""b", so a reader can tell inner quotes from the closing one.
std::string quoted(const std::string& s) {
    bool quote = s.find(',') != std::string::npos || s.find('"') != std::string::npos ||
                 (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    if (!quote) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Gives -1, 0 or 1 by comparing, not subtracting, so large sizes and times cannot overflow. 0
// leaves the order to the caller's name comparison, which is how key 0 sorts.
int compareKey(const Entry& a, const Entry& b, int32_t key) {
    auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (key) {
    case 1: return cmp(a.foldedExt, b.foldedExt);
    case 2: return 0;  // the record number, 0 for every entry: name order
    case 4: return cmp(a.size, b.size);
    case 8: {
        int c = cmp(a.mtimeSec, b.mtimeSec);
        return c != 0 ? c : cmp(a.mtimeNsec, b.mtimeNsec);
    }
    default: return 0;
    }
}

// Mask 5 (1 and 4) for a file notes.txt of 120 bytes gives notes.txt,txt,120 and the line end.
void appendRecord(std::string& out, const Entry& e, int32_t mask) {
    out += quoted(e.name);
    if (mask & kMaskExtension) out += "," + quoted(e.ext);
    if (mask & kMaskNumber) out += ",0";
    if (mask & kMaskSize) out += "," + std::to_string(e.size);
    if (mask & kMaskDate) {
        std::time_t t = static_cast<std::time_t>(e.mtimeSec);
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char buf[96];
        std::snprintf(buf, sizeof buf, ",%04d/%02d/%02d,%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        out += buf;
    }
    if (mask & kMaskAttributes) {
        // The comma is written even when no letter follows, so records keep the same number of
        // fields.
        out += ',';
        if (e.folder) out += 'D';
        if (e.readOnly) out += 'R';
        if (e.hidden) out += 'H';
    }
    if (mask & kMaskText) out += ',';
    out += "\r\n";
}

int32_t listDirectory(const char* pattern, int32_t attributes, int32_t fieldMask, int32_t sortKey,
                      int32_t sortOptions, const char* listFile) {
    // Arguments are checked before the folder is opened; an unknown sort key is reported ahead of
    // a missing list file or pattern.
    if (sortKey != 0 && sortKey != 1 && sortKey != 2 && sortKey != 4 && sortKey != 8) return DOCSHELF_E_SORT;
    if (!listFile || !*listFile) return DOCSHELF_E_ACCESS;
    if (!pattern) return DOCSHELF_E_OPEN;

    std::string full = pattern;
    std::string folder, namePattern;
    std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        namePattern = full;
    } else {
        folder = slash == 0 ? "/" : full.substr(0, slash);
        namePattern = full.substr(slash + 1);
    }
    if (namePattern.empty()) namePattern = "*";

    DIR* d = ::opendir(folder.c_str());
    if (!d) return DOCSHELF_E_OPEN;
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<Entry> entries;
    while (dirent* de = ::readdir(d)) {
        Entry e;
        e.name = de->d_name;
        if (e.name.find('\r') != std::string::npos || e.name.find('\n') != std::string::npos) continue;
        if (!nameMatches(e.name, namePattern)) continue;
        e.dots = e.name == "." || e.name == "..";
        // "." and ".." do not count as hidden, so they need only the folder bit.
        e.hidden = !e.dots && e.name[0] == '.';
        if (e.hidden && !(attributes & kAttrHidden)) continue;
        struct stat st;
        const std::string path = prefix + e.name;
        // stat follows links, so a link to a folder is listed as a folder. A dangling link falls
        // back to lstat and is then dropped as not a regular file.
        if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) continue;
        e.folder = S_ISDIR(st.st_mode);
        if (e.folder) {
            if (!(attributes & kAttrFolder)) continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue;  // devices, pipes, sockets: never listed
        }
        // Looks at the owner's write bit alone, not at whether the calling user may write.
        e.readOnly = (st.st_mode & S_IWUSR) == 0;
        e.size = e.folder ? 0 : static_cast<int64_t>(st.st_size);
        e.mtimeSec = st.st_mtim.tv_sec;
        e.mtimeNsec = st.st_mtim.tv_nsec;
        e.ext = extensionOf(e.name, e.dots);
        e.folded = fold(e.name);
        e.foldedExt = fold(e.ext);
        entries.push_back(std::move(e));
    }
    ::closedir(d);

    const bool descending = (sortOptions & kSortDescending) != 0;
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        // These first checks ignore the descending option: "." stays ahead of ".." by its shorter
        // name, and folders stay ahead of files.
        if (a.dots != b.dots) return a.dots;
        if (a.dots) return a.name.size() < b.name.size();
        if (a.folder != b.folder) return a.folder;
        int c = compareKey(a, b, sortKey);
        if (c == 0) c = a.folded < b.folded ? -1 : (b.folded < a.folded ? 1 : 0);
        // Names that differ only in case are settled by their bytes, README before Readme when
        // ascending, because std::sort does not keep equal entries in order.
        if (c == 0) c = a.name < b.name ? -1 : (b.name < a.name ? 1 : 0);
        return descending ? c > 0 : c < 0;
    });

    std::string out;
    out.reserve(entries.size() * 64);
    for (const Entry& e : entries) appendRecord(out, e, fieldMask);
    if (qel::tempfiles::replaceFile(listFile, out, 0600) != 0) return DOCSHELF_E_ACCESS;
    return entries.size() > 0x7fffffff ? DOCSHELF_E_MEMORY : static_cast<int32_t>(entries.size());
}

}  // namespace

extern "C" int32_t Docshelf_GetDirectoryList(const char* pattern, int32_t attributes, int32_t fieldMask,
                                             int32_t sortKey, int32_t sortOptions, const char* listFile) {
    // Exceptions are turned into result codes here, as none may cross into a C caller.
    try {
        return listDirectory(pattern, attributes, fieldMask, sortKey, sortOptions, listFile);
    } catch (const std::bad_alloc&) {
        return DOCSHELF_E_MEMORY;
    } catch (...) {
        return DOCSHELF_E_ACCESS;
    }
}

// Expects a negative result; a record count, 0 included, also ends in the default value.
extern "C" int32_t Docshelf_GetSystemError(int32_t result) {
    switch (result) {
    case DOCSHELF_E_IDS: return 0x10070001;
    case DOCSHELF_E_MEMORY: return 0x10070002;
    case DOCSHELF_E_OPEN: return 0x10070003;
    case DOCSHELF_E_ACCESS: return 0x10070004;
    case DOCSHELF_E_SORT: return 0x10070005;
    default: return 0x1007FFFF;
    }
}
