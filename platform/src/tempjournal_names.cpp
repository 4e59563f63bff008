// The names of the journal's files. A file a maker makes is named after it, "<pid>-<start>-<place>-"
// (the place a hash of host, boot and pid namespace) and a random part, so that one cut short (its
// maker killed between making it and writing it) can be judged by its name; what follows tells what
// it is. In a site's folder one table tells each kind of file by its name: its own form read one
// strict way, so that no name is taken for another kind's, and what may be a record, whatever became
// of its name, by the longest suffix of any kind it ends in.
#include "tempjournal_internal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unistd.h>

namespace qel::tempfiles::journal::detail {
namespace {

constexpr std::string_view kDigits = "0123456789", kHexDigits = "0123456789abcdef";

// The kinds of a site folder's files: each by what follows its maker's name (or, for a note, the
// hash of its site): what it holds, where its name says, then its suffix.
struct SiteRow {
    SiteFile kind;
    std::string_view suffix;
    bool byMaker = true;
    CopyOf holds = CopyOf::Unsaid;
    std::string_view what = {};
    // A set-aside name: the first free of "<stem><suffix>", "<stem>.1<suffix>", ...
    bool numbered = false;
    // Taken under any name that ends in its suffix and in no longer one of another kind: what may be
    // a record is, whatever became of its name.
    bool anyName = false;
};
constexpr SiteRow kSiteRows[] = {
    {SiteFile::Record, kRecordSuffix, true, CopyOf::Unsaid, {}, false, true},
    {SiteFile::RecordWriting, kWriterSuffix, true, CopyOf::Unsaid, {}, false, true},
    {SiteFile::RecordAside, kAsideSuffix, true, CopyOf::Unsaid, {}, true, true},
    // A copy of an earlier form does not say what it holds.
    {SiteFile::Copy, kCopySuffix},
    {SiteFile::Copy, kCopySuffix, true, CopyOf::Older, kOlderPart},
    {SiteFile::Copy, kCopySuffix, true, CopyOf::Sent, kSentPart},
    {SiteFile::KeptCopy, kKeptSuffix},
    {SiteFile::KeptCopy, kKeptSuffix, true, CopyOf::Older, kOlderPart},
    {SiteFile::KeptCopy, kKeptSuffix, true, CopyOf::Sent, kSentPart},
    {SiteFile::Note, ".note", false},
    {SiteFile::NoteWriting, ".note-new"},
    {SiteFile::Untold, ".untold"},
    {SiteFile::UntoldWriting, ".untold-new"},
    {SiteFile::UntoldAside, ".untold-unread", true, CopyOf::Unsaid, {}, true},
};

bool matches(const SiteRow& row, std::string_view rest) {
    return rest.size() == row.what.size() + row.suffix.size() && rest.starts_with(row.what) &&
           rest.ends_with(row.suffix);
}

bool allOf(std::string_view text, std::string_view of) {
    return !text.empty() && text.find_first_not_of(of) == std::string_view::npos;
}

}  // namespace

std::string placeOf(const Maker& m) {
    uint32_t h = 2166136261u;
    for (const std::string* part : {&m.host, &m.boot, &m.pidns})
        h = (fnv1a(*part, h) ^ 0xffu) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

std::string makerPrefix(const Maker& m) {
    return std::to_string(m.pid) + "-" + m.start + "-" + placeOf(m) + "-";
}

bool readMakerName(std::string_view leaf, MakerName& name) {
    name = {};
    std::string_view parts[4];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = std::min(leaf.find(i < 3 ? '-' : '.', at), leaf.size());
        if (i < 3 && end == leaf.size()) return false;
        parts[i] = leaf.substr(at, end - at);
        at = i < 3 ? end + 1 : end;
    }
    if (!allOf(parts[0], kDigits) || !allOf(parts[1], kDigits) || parts[2].size() != 8 ||
        !allOf(parts[2], kHexDigits) || parts[3].size() != 2 * kRandomBytes ||
        !allOf(parts[3], kHexDigits))
        return false;
    // A pid no process has (more digits than any) names no maker that can be judged.
    if (std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), name.pid).ec != std::errc())
        name.pid = 0;
    name.start = parts[1];
    name.place = parts[2];
    name.prefix = leaf.substr(0, parts[3].data() - leaf.data());
    name.stem = leaf.substr(0, at);
    name.rest = leaf.substr(at);
    return true;
}

bool makerName(std::string_view name, std::string_view suffix) {
    MakerName read;
    return readMakerName(name, read) && read.rest == suffix;
}

Fate fateByName(std::string_view name, const Maker& self) {
    MakerName read;
    if (!readMakerName(name, read) || read.place != placeOf(self) || read.pid <= 0) return Fate::Unknown;
    Maker maker = self;
    maker.pid = read.pid;
    maker.start = std::string(read.start);
    return fateOf(maker, self);
}

SiteName readSiteName(std::string_view leaf) {
    SiteName name;
    const bool byMaker = readMakerName(leaf, name.maker);
    constexpr std::size_t kHash = 16;
    const bool byHash = !byMaker && leaf.size() > kHash && allOf(leaf.substr(0, kHash), kHexDigits) &&
                        leaf[kHash] == '.';
    const std::string_view rest = byMaker ? name.maker.rest : byHash ? leaf.substr(kHash) : "";
    // A set-aside name's number, ".<n>", before its suffix.
    std::string_view unnumbered;
    if (const std::size_t dot = rest.find('.', 1);
        dot != std::string_view::npos && allOf(rest.substr(1, dot - 1), kDigits))
        unnumbered = rest.substr(dot);
    const SiteRow* kind = nullptr;
    for (const SiteRow& row : kSiteRows)
        if ((byMaker || byHash) && row.byMaker == byMaker &&
            (matches(row, rest) || (row.numbered && matches(row, unnumbered))))
            kind = &row;
    name.own = kind != nullptr;
    // Else by the longest suffix of any kind the name ends in, where that kind is taken whatever
    // its name.
    if (!kind) {
        const SiteRow* longest = nullptr;
        const auto size = [](const SiteRow& row) { return row.what.size() + row.suffix.size(); };
        for (const SiteRow& row : kSiteRows)
            if (leaf.size() >= size(row) && matches(row, leaf.substr(leaf.size() - size(row))) &&
                (!longest || size(row) > size(*longest)))
                longest = &row;
        if (longest && longest->anyName) kind = longest;
    }
    if (!kind) return {};
    name.kind = kind->kind;
    name.holds = kind->holds;
    if (!byMaker) name.maker = {};
    return name;
}

std::string siteSuffix(SiteFile kind, CopyOf holds) {
    for (const SiteRow& row : kSiteRows)
        if (row.kind == kind && row.holds == holds)
            return std::string(row.what) + std::string(row.suffix);
    return {};
}

std::vector<std::string> siteNamesIn(int siteFd, std::initializer_list<SiteFile> kinds, bool anyName) {
    const int fd = ::dup(siteFd);
    if (fd < 0) return {};
    return namesIn(fd, [&](const dirent& e) {
        const SiteName name = readSiteName(e.d_name);
        return (name.own || anyName) && std::find(kinds.begin(), kinds.end(), name.kind) != kinds.end();
    });
}

}  // namespace qel::tempfiles::journal::detail

namespace qel::tempfiles {

SiteFileName siteFileName(std::string_view leaf) {
    const journal::detail::SiteName read = journal::detail::readSiteName(leaf);
    return {read.kind, read.own, std::string(read.maker.prefix), read.holds};
}

CopyOf copyOf(const std::string& path) {
    return siteFileName(journal::detail::baseName(path)).holds;
}

bool sameMaker(const std::string& a, const std::string& b) {
    const std::string leafA = journal::detail::baseName(a), leafB = journal::detail::baseName(b);
    journal::detail::MakerName of, other;
    return journal::detail::readMakerName(leafA, of) && journal::detail::readMakerName(leafB, other) &&
           of.prefix == other.prefix;
}

}  // namespace qel::tempfiles
