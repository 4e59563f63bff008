/*
 * Supplies what a file chooser needs apart from its window: filter lists, wildcard matching,
 * sorted folder contents and path handling. ListFolderEntries records for each file whether it may
 * be run, and MatchesPattern takes that flag to decide on program patterns. Path functions other
 * than the listing work on the text alone and never ask the file system.
 */
#include "fileops/pathchooser.h"

#include "foundation/scruty.h"
#include "platform/syserr.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fileops {
namespace {

// The cast matters: std::tolower is undefined for negative values, which bytes above 127 are where
// char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Names that differ only in case are ordered by their bytes, so "Abc" and "abc" have a fixed order
// in the sorted list.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const auto r = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                [](char x, char y) { return lower(x) < lower(y); });
    if (r) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                     [](char x, char y) { return lower(x) < lower(y); }))
        return false;
    return a < b;
}

// "*" and "?" against the whole name, ignoring case (iterative, no backtracking blow-up).
bool wildcardMatch(const std::string& pattern, const std::string& name) {
    // star is the position of the last asterisk met, mark the place in the name up to which it has
    // swallowed characters. For "*ab" against "aab" the first "a" matches, "b" then fails on the
    // second "a", the asterisk takes one character, and "ab" matches the rest.
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // On a mismatch only the latest asterisk is widened by one character; earlier ones
            // need no second try.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool matchesOne(const std::string& pattern, const std::string& name, bool executable) {
    if (pattern.empty()) return false;
    // "*.*" also takes names without a dot, which the plain wildcard match would refuse.
    if (pattern == "*.*" || pattern == "*") return true;
    // Programs carry no name extension here: the pattern of programs takes what may run.
    if (lower(pattern[0]) == '*' && pattern.size() == 5) {
        std::string ext = pattern.substr(1);
        std::transform(ext.begin(), ext.end(), ext.begin(), lower);
        // For "*.exe" in any case the name no longer counts: "ls" passes if it may be run,
        // "setup.exe" does not if it may not.
        if (ext == ".exe") return executable;
    }
    return wildcardMatch(pattern, name);
}

}  // namespace

// Reads pairs of description and pattern: "Text|*.txt|All|*.*" gives two entries. A pair with an
// empty half is dropped, and the fallback is used only when the filter itself is empty. The loop
// relies on each token being taken off rest.
std::vector<FilterEntry> ParseFilterList(const std::string& filter, const std::string& fallback) {
    std::string rest = filter.empty() ? fallback : filter;
    std::vector<FilterEntry> out;
    while (!rest.empty()) {
        FilterEntry e;
        e.description = foundation::ScrUty_GetNextToken(rest, "|");
        e.pattern = foundation::ScrUty_GetNextToken(rest, "|");
        if (!e.description.empty() && !e.pattern.empty()) out.push_back(std::move(e));
    }
    return out;
}

// Tries the alternatives between semicolons in turn, so "*.txt; *.nc" takes either.
bool MatchesPattern(const std::string& pattern, const std::string& name, bool executable) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = pattern.find(';', start);
        std::string one = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
        one.erase(0, one.find_first_not_of(' '));
        // For a blank alternative the search gives npos, and npos + 1 wraps to 0, so the erase
        // stays valid; matchesOne then refuses the empty pattern.
        one.erase(one.find_last_not_of(' ') + 1);
        if (matchesOne(one, name, executable)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// On failure out is left empty and error holds the system's text.
bool ListFolderEntries(const std::string& folder, FolderEntries& out, std::string& error) {
    out = {};
    error.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error = systemErrorText(errno);
        return false;
    }
    // Lets the calls below use bare names relative to the open folder. The descriptor belongs to
    // dir and is closed with it.
    const int fd = ::dirfd(dir);
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // A link counts as what it points to; a broken one is left out.
        if (::fstatat(fd, name.c_str(), &st, 0) != 0) continue;
        // Pipes, sockets and devices fall through both branches and are not listed.
        if (S_ISDIR(st.st_mode)) {
            out.folders.push_back(name);
        } else if (S_ISREG(st.st_mode)) {
            // Asks for the effective user's right to run the file, which the mode bits alone would
            // not tell.
            const bool exec = ::faccessat(fd, name.c_str(), X_OK, AT_EACCESS) == 0;
            out.files.push_back({name, exec});
        }
        errno = 0;
    }
    const int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) {
        error = systemErrorText(readErr);
        out = {};
        return false;
    }
    std::sort(out.folders.begin(), out.folders.end(), lessIgnoringCase);
    std::sort(out.files.begin(), out.files.end(),
              [](const FolderFile& a, const FolderFile& b) { return lessIgnoringCase(a.name, b.name); });
    return true;
}

// Resolves by text only, so links are not followed. "/a//b/../c/" gives "/a/c", ".." at the root
// stays there, and an empty or relative text is taken from "/".
std::string NormalFolder(const std::string& folder) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// Root first, the folder itself last: "/a/b" gives "/", "/a", "/a/b". For "/" the loop is not
// entered.
std::vector<std::string> FolderAncestors(const std::string& folder) {
    const std::string f = NormalFolder(folder);
    std::vector<std::string> out{"/"};
    for (std::size_t at = f.find('/', 1); f.size() > 1; at = f.find('/', at + 1)) {
        out.push_back(f.substr(0, at));
        if (at == std::string::npos) break;
    }
    return out;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The longest root holding the path wins, with "/" as fallback. Roots are normalised here but path
// is not, so it should come in normal form.
std::string RootOfPath(const std::string& path, const std::vector<std::string>& roots) {
    std::string best = "/";
    for (const std::string& r : roots) {
        const std::string root = NormalFolder(r);
        // The added slash keeps "/media/usb" from claiming "/media/usb2/x".
        const bool holds = root == "/" || path == root || path.rfind(root + "/", 0) == 0;
        if (holds && root.size() > best.size()) best = root;
    }
    return best;
}

// Drops leading folders until the text fits: "/home/work/parts/a.nc" becomes
// "/.../work/parts/a.nc", then "/.../parts/a.nc", then "/.../a.nc". The last name is never cut, so
// the result may still be too wide.
std::string ShortenPathLabel(const std::string& path, double labelWidth,
                             const std::function<double(const std::string&)>& textWidth) {
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) return path;
    const std::string head = path.substr(0, slash + 1);
    std::string rest = path.substr(slash + 1);
    if (head.empty() || rest.empty() || textWidth(path) <= labelWidth) return path;
    std::string shown = path;
    for (;;) {
        const std::size_t cut = rest.find('/');
        if (cut != std::string::npos) rest.erase(0, cut + 1);
        shown = head + ".../" + rest;
        if (textWidth(shown) <= labelWidth || cut == std::string::npos) return shown;
    }
}

}  // namespace qel::fileops
