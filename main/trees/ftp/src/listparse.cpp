#include "ftp/listparse.h"

#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace qel::ftp {
namespace {

struct Token {
    std::string_view text;
    std::size_t end = 0;  // offset just after the token in the line
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\r' || c == '\n'; }

bool allBlank(std::string_view s) {
    for (char c : s)
        if (!isBlank(c)) return false;
    return true;
}

std::string_view textOf(LineEnd end) {
    switch (end) {
        case LineEnd::CrLf: return "\r\n";
        case LineEnd::LfCr: return "\n\r";
        case LineEnd::Lf: return "\n";
        case LineEnd::Cr: return "\r";
    }
    return "\n";
}

std::vector<Token> tokenize(std::string_view line, std::size_t maxTokens) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size() && out.size() < maxTokens) {
        while (i < line.size() && isBlank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) out.push_back({line.substr(start, i - start), i});
    }
    return out;
}

template <typename T>
bool toNumber(std::string_view s, T& value) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int monthNumber(std::string_view s) {
    static constexpr std::array<std::string_view, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3) return 0;
    char lower[3];
    for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
    for (std::size_t m = 0; m < names.size(); ++m)
        if (std::string_view(lower, 3) == names[m]) return static_cast<int>(m) + 1;
    return 0;
}

// "HH:MM" into hour and minute.
bool parseClock(std::string_view s, int32_t& hour, int32_t& minute) {
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() - colon - 1 != 2) return false;
    return toNumber(s.substr(0, colon), hour) && toNumber(s.substr(colon + 1), minute) && hour < 24 &&
           minute < 60;
}

bool validDate(int32_t year, int32_t month, int32_t day) {
    using namespace std::chrono;
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

// Minutes since 1970 of a valid date and time.
int64_t minutesOf(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
    using namespace std::chrono;
    sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                std::chrono::day{static_cast<unsigned>(day)}};
    return static_cast<int64_t>(d.time_since_epoch().count()) * 1440 + hour * 60 + minute;
}

// The latest year, at most now's year + 1, in which the date exists and lies not more than a
// day after now.
bool yearFor(const FtpTime& now, FtpTime& t) {
    if (!validDate(now.year, now.month, now.day)) return false;
    const int64_t limit = minutesOf(now.year, now.month, now.day, now.hour, now.minute) + 1440;
    for (int32_t y = now.year + 1; y >= now.year - 8; --y) {
        if (!validDate(y, t.month, t.day)) continue;
        if (minutesOf(y, t.month, t.day, t.hour, t.minute) <= limit) {
            t.year = y;
            return true;
        }
    }
    return false;
}

bool isPermissions(std::string_view s) {
    if (s.size() < 10) return false;
    if (std::string_view("-dlcbpsD").find(s[0]) == std::string_view::npos) return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (std::string_view("rwxsStTlL-").find(s[i]) == std::string_view::npos) return false;
    return true;
}

// drwxr-xr-x   2 owner group   4096 Jan 01 12:34 name
ListLine parseUnix(std::string_view line, const FtpTime& now, FindData& out) {
    std::vector<Token> t = tokenize(line, 9);
    if (t.size() < 5 || !isPermissions(t[0].text)) return ListLine::Unknown;
    // Owner and group may be missing or hold blanks: the date is found by its shape.
    for (std::size_t m = 2; m + 2 < t.size(); ++m) {
        int month = monthNumber(t[m].text);
        int64_t size = 0;
        int32_t day = 0;
        if (!month || !toNumber(t[m - 1].text, size) || !toNumber(t[m + 1].text, day) || day < 1 || day > 31)
            continue;
        FtpTime time;
        time.month = month;
        time.day = day;
        const std::string_view third = t[m + 2].text;
        if (third.find(':') != std::string_view::npos) {
            if (!parseClock(third, time.hour, time.minute) || !yearFor(now, time)) continue;
        } else if (third.size() != 4 || !toNumber(third, time.year) || !validDate(time.year, month, day)) {
            continue;
        }
        // One blank separates the time from the name; blanks after it belong to the name.
        std::size_t start = t[m + 2].end + 1;
        if (start >= line.size()) return ListLine::Unknown;
        std::string_view name = line.substr(start);
        if (t[0].text[0] == 'l') {
            std::size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) name = name.substr(0, arrow);
        }
        if (name.empty()) return ListLine::Unknown;
        out = FindData{};
        out.attributes = t[0].text[0] == 'd' ? kAttrDirectory : kAttrNormal;
        out.size = size;
        out.name = std::string(name);
        out.creationTime = out.lastAccessTime = out.lastWriteTime = time;
        return ListLine::Entry;
    }
    return ListLine::Unknown;
}

// 01-15-24  09:30AM       <DIR>          name
// 01-15-2024  21:30             1234 name
ListLine parseDos(std::string_view line, FindData& out) {
    std::vector<Token> t = tokenize(line, 4);
    if (t.size() < 3) return ListLine::Unknown;
    std::string_view date = t[0].text;
    const char sep = date.size() > 2 ? date[2] : 0;
    if ((sep != '-' && sep != '/') || date.find(sep, 3) != 5) return ListLine::Unknown;
    FtpTime time;
    if (!toNumber(date.substr(0, 2), time.month) || !toNumber(date.substr(3, 2), time.day) ||
        !toNumber(date.substr(6), time.year))
        return ListLine::Unknown;
    if (date.size() == 8)
        time.year += time.year < 70 ? 2000 : 1900;
    else if (date.size() != 10)
        return ListLine::Unknown;
    if (time.month < 1 || time.month > 12 || !validDate(time.year, time.month, time.day)) return ListLine::Unknown;

    // "09:30AM", "09:30 AM" or "21:30".
    std::string_view clock = t[1].text;
    std::string_view half;
    std::size_t kindIndex = 2;
    auto isHalf = [](std::string_view s) { return s == "AM" || s == "PM" || s == "am" || s == "pm"; };
    if (clock.size() > 2 && isHalf(clock.substr(clock.size() - 2))) {
        half = clock.substr(clock.size() - 2);
        clock.remove_suffix(2);
    } else if (t.size() == 4 && isHalf(t[2].text)) {
        half = t[2].text;
        kindIndex = 3;
    }
    if (!parseClock(clock, time.hour, time.minute) || kindIndex >= t.size()) return ListLine::Unknown;
    if (!half.empty()) {
        if (time.hour < 1 || time.hour > 12) return ListLine::Unknown;
        time.hour = time.hour % 12 + (half[0] == 'P' || half[0] == 'p' ? 12 : 0);
    }

    const Token& kind = t[kindIndex];
    out = FindData{};
    if (kind.text == "<DIR>") {
        out.attributes = kAttrDirectory;
    } else if (toNumber(kind.text, out.size)) {
        out.attributes = kAttrNormal;
    } else {
        return ListLine::Unknown;
    }
    // The name starts after the blanks that pad the size column.
    std::size_t start = kind.end;
    while (start < line.size() && isBlank(line[start])) ++start;
    if (start >= line.size()) return ListLine::Unknown;
    out.name = std::string(line.substr(start));
    out.creationTime = out.lastAccessTime = out.lastWriteTime = time;
    return ListLine::Entry;
}

// How many line ends of each form stand before an entry line (or at the listing's end), and
// how many there are at all.
struct Votes {
    std::array<std::size_t, 4> beforeEntry{}, any{};
};

Votes votesOf(std::string_view listing, const FtpTime& now) {
    Votes v;
    FindData e;
    for (std::size_t i = 0; i < listing.size();) {
        const char c = listing[i];
        if (!isBreak(c)) {
            ++i;
            continue;
        }
        const char next = i + 1 < listing.size() ? listing[i + 1] : 0;
        LineEnd end = c == '\n' ? LineEnd::Lf : LineEnd::Cr;
        if (isBreak(next) && next != c) end = c == '\r' ? LineEnd::CrLf : LineEnd::LfCr;
        i += end == LineEnd::CrLf || end == LineEnd::LfCr ? 2 : 1;
        const std::size_t k = static_cast<std::size_t>(end);
        ++v.any[k];
        std::size_t to = i;
        while (to < listing.size() && !isBreak(listing[to])) ++to;
        if (i == listing.size() || parseListLine(listing.substr(i, to - i), now, e) == ListLine::Entry)
            ++v.beforeEntry[k];
    }
    return v;
}

LineEnd endOf(const Votes& v) {
    constexpr std::array<LineEnd, 4> order = {LineEnd::CrLf, LineEnd::Lf, LineEnd::LfCr, LineEnd::Cr};
    bool told = false;
    for (std::size_t n : v.beforeEntry) told = told || n > 0;
    const std::array<std::size_t, 4>& counts = told ? v.beforeEntry : v.any;
    LineEnd best = LineEnd::Lf;
    std::size_t most = 0;
    for (LineEnd end : order) {
        const std::size_t n = counts[static_cast<std::size_t>(end)];
        if (n > most) {
            most = n;
            best = end;
        }
    }
    return best;
}

}  // namespace

LineEnd lineEndOf(std::string_view listing, const FtpTime& now) { return endOf(votesOf(listing, now)); }

ListingLines::ListingLines(std::string_view listing, LineEnd end) : listing_(listing), end_(textOf(end)) {}

bool ListingLines::next(std::string_view& line) {
    if (pos_ >= listing_.size()) return false;
    std::size_t at = listing_.find(end_, pos_);
    ended_ = at != std::string_view::npos;
    if (!ended_) at = listing_.size();
    line = listing_.substr(pos_, at - pos_);
    pos_ = ended_ ? at + end_.size() : at;
    return true;
}

ListingReader::ListingReader(std::string_view listing, const FtpTime& now)
    : now_(now), end_(LineEnd::Lf), lines_(listing, end_) {
    const Votes votes = votesOf(listing, now);
    end_ = endOf(votes);
    lines_ = ListingLines(listing, end_);
    lfToo_ = end_ == LineEnd::CrLf && votes.beforeEntry[static_cast<std::size_t>(LineEnd::Lf)] > 0;
}

void ListingReader::close() {
    if (open_) {
        if (open_->named)
            found_.push_back({ListLine::Entry, std::move(open_->entry), {}, std::move(open_->other)});
        else
            found_.push_back({ListLine::Unknown, {}, open_->header, {}});
    }
    open_.reset();
    glue_.clear();
}

// One part of a line; before: the line end or the CR or LF in front of it.
void ListingReader::take(std::string_view part, std::string_view before) {
    if (allBlank(part)) {
        // Given to the name only once more of it follows, or its line ends.
        if (open_) {
            glue_ += before;
            glue_ += part;
        }
        return;
    }
    FindData e;
    const ListLine kind = parseListLine(part, now_, e);
    if (kind == ListLine::Entry) {
        close();
        open_ = Open{std::move(e), {}, true, {}};
    } else if (kind == ListLine::Ignored) {
        close();
    } else if (parseListLine(std::string(part) + "?", now_, e) == ListLine::Entry && e.name == "?") {
        // An entry line that ends where its name would start: the name begins with a break.
        close();
        e.name.clear();
        open_ = Open{std::move(e), part, false, {}};
    } else if (open_) {
        open_->entry.name += glue_;
        open_->entry.name += before;
        open_->entry.name += part;
        open_->named = true;
        open_->other.reset();  // the name goes on past the break
        glue_.clear();
    } else {
        found_.push_back({ListLine::Unknown, {}, part, {}});
    }
}

bool ListingReader::readLine() {
    std::string_view line;
    if (!lines_.next(line)) {
        close();
        return false;
    }
    // Where an LF alone ends lines too, the LF that ends the listing ends its last line: a
    // name would need a line end after it.
    if (lfToo_ && !lines_.ended())
        while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    bool blank = true;
    for (char c : line) blank = blank && (isBlank(c) || isBreak(c));
    if (blank) {
        close();
        return true;
    }
    // Where the line end is one byte, a name may hold it: the entry before stays open. A line
    // the server ended in CR LF among LF ones is a line of its own, though: no name runs on
    // into it, and the entry before is read as its own line end gives it.
    const bool oneByte = end_ == LineEnd::Lf || end_ == LineEnd::Cr;
    const bool ownLine = end_ == LineEnd::Lf && lines_.ended() && line.back() == '\r';
    if (!oneByte || ownLine) close();
    std::string_view before = textOf(end_);
    for (std::size_t start = 0;;) {
        std::size_t at = start;
        while (at < line.size() && !isBreak(line[at])) ++at;
        take(line.substr(start, at - start), before);
        if (at == line.size()) break;
        before = line.substr(at, 1);
        start = at + 1;
    }
    // Breaks and blanks at the end of a line are the name's.
    if (open_ && !glue_.empty()) {
        open_->entry.name += glue_;
        open_->named = true;
        glue_.clear();
    }
    otherAtLineEnd(line);
    if (!oneByte || !lines_.ended()) close();
    return true;
}

void ListingReader::otherAtLineEnd(std::string_view line) {
    if (!open_ || !open_->named || line.empty()) return;
    std::string& name = open_->entry.name;
    if (end_ == LineEnd::Lf) {
        // "X\r\n": X, had the server ended this line in CR LF.
        if (lines_.ended() && line.back() == '\r' && name.size() > 1 && name.back() == '\r')
            open_->other = name.substr(0, name.size() - 1);
    } else if (lfToo_) {
        if (line.back() == '\n' && name.size() > 1 && name.back() == '\n') {
            // "X\n" before the line's CR LF: X, the LF ending it.
            open_->other = name.substr(0, name.size() - 1);
        } else if (lines_.ended()) {
            // "X\r\n": X\r, had the server ended this line in LF.
            open_->other = name + '\r';
        }
    }
}

bool ListingReader::next(ListLine& kind, FindData& entry, std::string_view& line) {
    while (found_.empty())
        if (!readLine() && found_.empty()) return false;
    Found& f = found_.front();
    kind = f.kind;
    other_ = std::move(f.other);
    if (kind == ListLine::Entry)
        entry = std::move(f.entry);
    else
        line = f.line;
    found_.pop_front();
    return true;
}

ListLine parseListLine(std::string_view line, const FtpTime& now, FindData& out) {
    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    if (first == line.size()) return ListLine::Ignored;
    std::vector<Token> head = tokenize(line, 2);
    int64_t ignoredCount = 0;
    if (head.size() == 2 && head[0].text == "total" && toNumber(head[1].text, ignoredCount)) return ListLine::Ignored;
    if (parseUnix(line, now, out) == ListLine::Entry) return ListLine::Entry;
    return parseDos(line, out);
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
    // Iterative match with backtracking to the last "*".
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace qel::ftp
