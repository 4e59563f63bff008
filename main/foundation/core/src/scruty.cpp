/*
 * Small helpers for files and text: local dates, sizes joined from two halves, paths matched
 * without regard to case, and tokens cut off a string. They share no state; ScrUty_GetActualPath
 * resolves a path one component at a time through findEntry.
 */
#include "foundation/scruty.h"

#include "platform/textutil.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace qel::foundation {
namespace {

// The entry of folder named like name: itself when it exists, else the first (in byte
// order) that equals it ignoring case; empty when none.
std::string findEntry(const std::string& folder, const std::string& name) {
    // An empty folder is the start of a relative path, so the search runs in the current
    // directory.
    const std::string dir = folder.empty() ? "." : folder;
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as present even if its target is
    // gone.
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (text::equalsIgnoreCase(entry, name)) matches.push_back(entry);
    }
    ::closedir(d);
    if (matches.empty()) return {};
    // readdir gives no fixed order; taking the smallest name makes the choice repeatable.
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

ScrDate ScrUty_FileTimeToDate(int64_t fileTimeUtc) {
    std::time_t t = static_cast<std::time_t>(fileTimeUtc);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int64_t ScrUty_CalcFileSize(uint32_t high, uint32_t low) {
    // The widening must come before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

std::string ScrUty_GetActualPath(const std::string& path) {
    std::string p(text::trim(path));
    // The closing slash guarantees that each find in the loop succeeds, the last component
    // included.
    if (p.empty() || p.back() != '/') p += '/';
    std::string result = p[0] == '/' ? "/" : "";
    std::size_t pos = 0;
    while (pos < p.size()) {
        std::size_t slash = p.find('/', pos);
        std::string component = p.substr(pos, slash - pos);
        pos = slash + 1;
        if (component.empty()) continue;
        std::string found = findEntry(result, component);
        if (found.empty()) break;  // this component and the rest are dropped
        result += found + "/";
    }
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

int16_t ScrUty_BoolToInt(int16_t value) { return value != 0 ? 1 : 0; }

// Cuts the first token off text. With "," the text "a,,b" gives "a", an empty token, then "b";
// with a single space, leading separators are skipped instead. An empty separator returns an empty
// token and leaves text alone.
std::string ScrUty_GetNextToken(std::string& text, const std::string& separator) {
    for (;;) {
        std::size_t at = separator.empty() ? 0 : text.find(separator);
        if (at == std::string::npos) {
            std::string token = std::move(text);
            text.clear();
            return token;
        }
        if (at > 0) {
            std::string token = text.substr(0, at);
            text.erase(0, at + separator.size());
            return token;
        }
        text.erase(0, separator.size());
        if (separator != " ") return {};
    }
}

}  // namespace qel::foundation
