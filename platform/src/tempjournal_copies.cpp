// The copies beside a site's records: made exclusively, found by their names in the site's folder
// wherever the journal lies now, checked before they are used, kept out of the clean-up's reach
// once the user is told of them (with the record they belong to where the client cannot use it),
// and removed once nothing names them.
#include "tempjournal_internal.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace qel::tempfiles {

// What the site folders of the journal held at a start's first set-aside: the copies (kept ones
// too) and the whole records, with what each whole record names.
struct RecordsAside::Seen {
    struct Copy {
        std::string key;   // its site folder's name among the sites'
        std::string name;  // as it is now (".kept" once this start kept it)
    };
    struct Whole {
        std::string key, stem, text;
    };
    std::vector<Copy> copies;
    std::unordered_map<std::string, std::vector<std::size_t>> byName;  // by their names as copies'
    // The copies of the site's own folder by their makers.
    std::unordered_map<std::string, std::vector<std::size_t>> byMaker;
    std::vector<Whole> wholes;
    // A copy's name: the whole records that name it.
    std::unordered_map<std::string, std::vector<std::size_t>> namedBy;
};

}  // namespace qel::tempfiles

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

bool copyName(std::string_view name) { return readSiteName(name).kind == SiteFile::Copy; }

std::string renamed(const std::string& name, std::string_view from, std::string_view to) {
    return name.substr(0, name.size() - from.size()) + std::string(to);
}

// A copy's name as it is while no one kept it (".copy").
std::string asCopy(const std::string& name) {
    return name.ends_with(kKeptSuffix) ? renamed(name, kKeptSuffix, kCopySuffix) : name;
}

// The maker part of a journal file's name, "<pid>-<start>-<place>-" (a record's, one set aside, a
// writer's, a copy's, a kept one's); "" where the name is no maker's.
std::string makerOf(std::string_view leaf) {
    MakerName name;
    return readMakerName(leaf, name) ? std::string(name.prefix) : std::string();
}

// A journal file's name up to its suffix, "<maker><random>": one record's under each of its names
// (its writer's, its own, set aside).
std::string_view stemOf(std::string_view leaf) { return leaf.substr(0, leaf.find('.')); }

// Calls named with the name (as a copy's, ".copy") of each copy's name of the form the journal makes
// that s holds, a kept one's too, wherever it lies (after any other bytes).
template <typename Named>
void copiesNamedInBytes(std::string_view s, const Named& named) {
    const auto all = [&](std::size_t from, std::size_t size, std::string_view of) {
        return s.substr(from, size).find_first_not_of(of) == std::string_view::npos;
    };
    constexpr std::string_view hexDigits = "0123456789abcdef";
    // No pid has more digits: a longer run names no copy of the suite's.
    constexpr std::size_t kMostPidDigits = 20;
    for (const std::string_view suffix : {kCopySuffix, kKeptSuffix}) {
        for (std::size_t at = s.find(suffix); at != std::string_view::npos;
             at = s.find(suffix, at + 1)) {
            // Back from the suffix: what it holds, the random part, the place, the start, the pid.
            std::string_view what;
            for (const std::string_view part : {kOlderPart, kSentPart})
                if (s.substr(0, at).ends_with(part)) what = part;
            const std::size_t random = at - what.size();
            constexpr std::size_t kRandom = 2 * kRandomBytes, kPlace = 8;
            if (random < kRandom + kPlace + 5 || !all(random - kRandom, kRandom, hexDigits) ||
                s[random - kRandom - 1] != '-')
                continue;
            const std::size_t place = random - kRandom - 1 - kPlace;
            if (!all(place, kPlace, hexDigits) || s[place - 1] != '-') continue;
            std::size_t start = place - 1;
            while (start > 0 && s[start - 1] >= '0' && s[start - 1] <= '9') --start;
            if (start == place - 1 || start < 2 || s[start - 1] != '-') continue;
            const std::size_t pidEnd = start - 1;
            const std::string rest = std::string(s.substr(pidEnd, random - pidEnd)) + std::string(what) +
                                     std::string(kCopySuffix);
            // Any run of digits that ends there may be the pid: the name may follow other digits.
            for (std::size_t pid = pidEnd;
                 pid > 0 && pidEnd - pid < kMostPidDigits && s[pid - 1] >= '0' && s[pid - 1] <= '9';) {
                --pid;
                named(std::string(s.substr(pid, pidEnd - pid)) + rest);
            }
        }
    }
}

// Calls named with the name (as a copy's) of each copy a record's text names: as it reads, or in
// hex, as a record holds its data (at either place of a digit pair: a false one only keeps a copy).
template <typename Named>
void copiesNamedIn(std::string_view text, const Named& named) {
    copiesNamedInBytes(text, named);
    // The shortest copy's name in hex.
    constexpr std::size_t kShortest =
        2 * (1 + 1 + 1 + 1 + 8 + 1 + 2 * kRandomBytes + kCopySuffix.size());
    constexpr std::string_view hexDigits = "0123456789abcdef";
    for (std::size_t from = text.find_first_of(hexDigits); from != std::string_view::npos;) {
        std::size_t end = text.find_first_not_of(hexDigits, from);
        if (end == std::string_view::npos) end = text.size();
        for (std::size_t shift = 0; shift < 2 && end - from >= kShortest + shift; ++shift) {
            std::string bytes;
            const std::string_view run =
                text.substr(from + shift, (end - from - shift) & ~std::size_t{1});
            if (unhex(run, bytes)) copiesNamedInBytes(bytes, named);
        }
        from = text.find_first_of(hexDigits, end);
    }
}

// Opens each site folder below the sites' folder in turn for visit (its name, its descriptor).
void eachSiteFolder(int sitesFd, const std::function<void(const std::string& key, int fd)>& visit) {
    for (const std::string& key : siteFoldersIn(::dup(sitesFd))) {
        const int d = openFolderAt(sitesFd, key);
        if (d < 0) continue;
        visit(key, d);
        ::close(d);
    }
}

// A site's folder of the journal as it is now: its descriptor (-1 where there is none), the
// journal's (-1 where the journal cannot be used), its path and its name among the sites'.
struct SiteFolder {
    int journal = -1;
    int fd = -1;
    std::string path, key;

    SiteFolder(const std::string& site, bool make) {
        std::string at, relative;
        journal = openJournal(make, at);
        if (journal < 0) return;
        fd = openSite(journal, site, make, relative);
        path = at + "/" + relative;
        key = relative.substr(relative.rfind('/') + 1);
    }
    ~SiteFolder() {
        if (fd >= 0) ::close(fd);
        if (journal >= 0) ::close(journal);
    }
    SiteFolder(const SiteFolder&) = delete;
    SiteFolder& operator=(const SiteFolder&) = delete;
};

// What a path whose copy's leaf this site's folder does not hold names: a copy of another site's
// folder of the journal, or a file where the path itself leads (looked at, never opened), is
// Foreign; nothing is Missing. A path that is no absolute one leads nowhere outside.
SiteCopy notHere(const SiteFolder& here, const std::string& path) {
    const std::string leaf = baseName(path);
    bool elsewhere = false;
    if (const int sites = here.journal >= 0 ? openSites(here.journal, false) : -1; sites >= 0) {
        eachSiteFolder(sites, [&](const std::string& key, int d) {
            struct stat st {};
            elsewhere = elsewhere ||
                        (key != here.key && ::fstatat(d, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
        });
        ::close(sites);
    }
    if (elsewhere) return SiteCopy::Foreign;
    if (!path.starts_with('/')) return SiteCopy::Missing;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return SiteCopy::Foreign;
    return errno == ENOENT || errno == ENOTDIR ? SiteCopy::Missing : SiteCopy::Foreign;
}

}  // namespace

namespace detail {

// Removes the copies of a site's folder (see tempfiles::createSiteCopy) that no record of the
// journal names (the data of none, set aside or cut short too, holds its name) and that nothing
// will name: its maker, told by its name, is gone, or, where that cannot be judged (another host,
// boot or pid namespace), it is older than the stale age. Only the user's own files of the copies'
// form go.
void removeUnnamedCopies(int sitesFd, int siteFd, const Maker& self, time_t now) {
    std::vector<std::string> left;
    for (const std::string& copy : siteNamesIn(siteFd, {SiteFile::Copy}))
        if (leftByGoneMaker(siteFd, copy, self, now, kStaleAge)) left.push_back(copy);
    // The records, read only once a copy would go without them.
    if (left.empty()) return;
    // One of this folder that does not read whole (another process may have set it aside a moment
    // ago, or be writing it) may have named any copy its maker made, and only those: none of them
    // goes, nor any where its name tells no maker.
    std::unordered_set<std::string> held;
    for (const auto& [name, text] : recordFilesIn(siteFd)) {
        const SiteText t = readSiteText(text);
        if (t.whole) continue;
        const std::string maker = makerOf(name);
        if (maker.empty()) return;
        held.insert(maker);
        if (t.makerRead) held.insert(makerPrefix(t.maker));
    }
    std::unordered_set<std::string> named;
    eachSiteFolder(sitesFd, [&](const std::string&, int d) {
        for (const std::string& text : recordTextsIn(d))
            copiesNamedIn(text, [&](std::string&& copy) { named.insert(std::move(copy)); });
    });
    for (const std::string& copy : left)
        if (!held.contains(makerOf(copy)) && !named.contains(copy)) ::unlinkat(siteFd, copy.c_str(), 0);
}

}  // namespace detail

namespace {

// Reads the site folders below sitesFd into seen (ownKey: the site's own folder).
void see(RecordsAside::Seen& seen, int sitesFd, const std::string& ownKey) {
    eachSiteFolder(sitesFd, [&](const std::string& key, int d) {
        for (const std::string& name : siteNamesIn(d, {SiteFile::Copy, SiteFile::KeptCopy})) {
            seen.byName[asCopy(name)].push_back(seen.copies.size());
            if (key == ownKey) seen.byMaker[makerOf(name)].push_back(seen.copies.size());
            seen.copies.push_back({key, name});
        }
        for (auto& [name, text] : recordFilesIn(d)) {
            if (!readSiteText(text).whole) continue;
            copiesNamedIn(text, [&](std::string&& copy) {
                auto& by = seen.namedBy[std::move(copy)];
                if (by.empty() || by.back() != seen.wholes.size()) by.push_back(seen.wholes.size());
            });
            seen.wholes.push_back({key, std::string(stemOf(name)), std::move(text)});
        }
    });
}

// Renames out of every clean-up's reach the copies a record's text names (see setRecordAside), in
// the site's own folder only, and lists where they lie now.
void keepCopiesOf(const SiteFolder& here, const std::string& leaf, const std::string& text,
                  const SiteText& t, RecordsAside::Seen& seen, std::vector<std::string>& keptCopies) {
    // By its name as recorded (the data in hex) or as it reads.
    std::vector<std::size_t> reach;
    copiesNamedIn(text, [&](std::string&& copy) {
        if (const auto found = seen.byName.find(copy); found != seen.byName.end())
            reach.insert(reach.end(), found->second.begin(), found->second.end());
    });
    // One that does not read whole may have named any copy of its folder that its maker made.
    if (!t.whole) {
        for (const std::string& maker :
             {makerOf(leaf), t.makerRead ? makerPrefix(t.maker) : std::string()}) {
            if (const auto found = seen.byMaker.find(maker);
                !maker.empty() && found != seen.byMaker.end())
                reach.insert(reach.end(), found->second.begin(), found->second.end());
        }
    }
    std::sort(reach.begin(), reach.end());
    reach.erase(std::unique(reach.begin(), reach.end()), reach.end());
    const std::string_view stem = stemOf(leaf);
    // Another record's, to settle by (or told with it): a whole one (set aside too) but this one.
    const auto anothers = [&](const std::string& copy) {
        const auto by = seen.namedBy.find(copy);
        return by != seen.namedBy.end() &&
               std::any_of(by->second.begin(), by->second.end(), [&](std::size_t w) {
                   const RecordsAside::Seen::Whole& whole = seen.wholes[w];
                   return !(whole.key == here.key && whole.stem == stem) && whole.text != text;
               });
    };
    const std::string journalSites = here.path.substr(0, here.path.rfind('/'));
    bool changed = false;
    for (const std::size_t i : reach) {
        RecordsAside::Seen::Copy& copy = seen.copies[i];
        if (anothers(asCopy(copy.name))) continue;
        // One of another folder, or one that cannot be renamed, stays under its name, which the
        // record set aside names: no clean-up removes it either.
        if (copy.key == here.key && copy.name.ends_with(kCopySuffix)) {
            const std::string kept = renamed(copy.name, kCopySuffix, kKeptSuffix);
            const int err = renameHere(here.fd, copy.name, kept);
            struct stat st {};
            // Kept by another process meanwhile.
            if (err == 0 ||
                (err == ENOENT && ::fstatat(here.fd, kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0))
                copy.name = kept;
            changed = changed || err == 0;
        }
        keptCopies.push_back(journalSites + "/" + copy.key + "/" + copy.name);
    }
    if (changed) ::fsync(here.fd);
    std::sort(keptCopies.begin(), keptCopies.end());
}

}  // namespace

int createCopyAt(const std::string& site, CopyOf what, std::string& path) {
    path.clear();
    if (site.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::string journal, relative;
    const int j = openJournal(true, journal);
    if (j < 0) {
        path = journal;
        return -1;
    }
    const int d = openSite(j, site, true, relative);
    int err = errno;
    ::close(j);
    path = journal + "/" + relative;
    if (d < 0) {
        errno = err;
        return -1;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        const std::string name = newName(siteSuffix(SiteFile::Copy, what), attempt);
        fd = ::openat(d, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        err = errno;
        if (fd >= 0) path += "/" + name;
        if (fd < 0 && err != EEXIST) break;
    }
    ::close(d);
    errno = err;
    return fd;
}

int openCopyAt(const std::string& site, const std::string& path, SiteCopy& state) {
    state = SiteCopy::Foreign;
    const std::string leaf = baseName(path);
    if (!copyName(leaf)) return -1;
    // Found by its name in the site's folder as it is now, wherever the journal lay when the
    // path was recorded.
    const SiteFolder here(site, false);
    if (here.journal < 0) return -1;
    constexpr int kLook = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = here.fd < 0 ? -1 : ::openat(here.fd, leaf.c_str(), kLook);
    const int err = here.fd < 0 ? ENOENT : errno;
    if (fd < 0 && err == ENOENT) {
        state = notHere(here, path);
        errno = err;
        return -1;
    }
    // Never through a link, never waiting on a FIFO, and only the user's own file, linked once.
    const auto plain = [](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    };
    struct stat st {};
    if (fd >= 0) {
        if (::fstat(fd, &st) == 0 && plain(st)) {
            state = SiteCopy::Plain;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        } else {
            state = SiteCopy::NotPlain;
            ::close(fd);
            fd = -1;
        }
    } else if (::fstatat(here.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && plain(st)) {
        state = SiteCopy::Unreadable;
    } else {
        state = SiteCopy::NotPlain;
    }
    errno = err;
    return fd;
}

std::string keepCopyAt(const std::string& site, const std::string& path) {
    const std::string leaf = baseName(path);
    if (!copyName(leaf)) {
        errno = EINVAL;
        return {};
    }
    const SiteFolder here(site, false);
    if (here.journal < 0) return {};
    const std::string kept = renamed(leaf, kCopySuffix, kKeptSuffix);
    const int err = here.fd < 0 ? ENOENT : renameHere(here.fd, leaf, kept);
    if (err == 0) return here.path + "/" + kept;
    // Nothing of that name here: a copy of another folder is none of this site's to keep.
    errno = err == ENOENT && notHere(here, path) == SiteCopy::Foreign ? EINVAL : err;
    return {};
}

int removeCopyAt(const std::string& site, const std::string& path) {
    const std::string leaf = baseName(path);
    if (!copyName(leaf)) return EINVAL;
    const SiteFolder here(site, false);
    if (here.fd < 0) return ENOENT;
    struct stat st {};
    if (::fstatat(here.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return EPERM;
    return ::unlinkat(here.fd, leaf.c_str(), 0) == 0 ? 0 : errno;
}

std::string setAsideAt(const std::string& site, const std::string& recordPath,
                       std::vector<std::string>& keptCopies, std::unique_ptr<RecordsAside::Seen>& seen) {
    keptCopies.clear();
    const std::string leaf = baseName(recordPath);
    const SiteName read = readSiteName(leaf);
    if (read.kind != SiteFile::Record || !read.own) {
        errno = EINVAL;
        return {};
    }
    const SiteFolder here(site, false);
    if (here.journal < 0) return {};
    if (here.fd < 0) {
        errno = ENOENT;
        return {};
    }
    // Only a record of this site's, whole or damaged (what survives of it says whose it is), or
    // whatever else lies under its name (never followed or opened); its text says which copies
    // are its.
    struct stat st {};
    if (::fstatat(here.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Set aside by another process meanwhile, or no record of this site's folder at all.
        const int err = errno;
        const std::string stem(read.maker.stem);
        const bool first = ::fstatat(here.fd, (stem + std::string(kAsideSuffix)).c_str(), &st,
                                     AT_SYMLINK_NOFOLLOW) == 0;
        const auto asides =
            first ? std::vector<std::string>() : siteNamesIn(here.fd, {SiteFile::RecordAside}, true);
        const bool aside =
            first || std::any_of(asides.begin(), asides.end(),
                                 [&](const std::string& name) { return stemOf(name) == stem; });
        errno = err == ENOENT && !aside ? EINVAL : err;
        return {};
    }
    const std::string text = siteRecordText(here.fd, leaf);
    const SiteText t = readSiteText(text);
    if (t.whole ? t.site != site : t.siteRead && t.site != site) {
        errno = EINVAL;
        return {};
    }
    if (!seen) {
        const int sites = openSites(here.journal, false);
        // No copy kept, no record set aside: it stays a record.
        if (sites < 0) {
            errno = errno == ENOENT ? EIO : errno;
            return {};
        }
        seen = std::make_unique<RecordsAside::Seen>();
        see(*seen, sites, here.key);
        ::close(sites);
    }
    // The copies first, the record after: a reader of the records meanwhile still finds the record
    // (damaged, it keeps every copy of its maker's), never the record gone and its copies unkept.
    keepCopiesOf(here, leaf, text, t, *seen, keptCopies);
    std::string aside;
    if (const int err = setAsideHere(here.fd, leaf, aside); err != 0) {
        keptCopies.clear();
        errno = err;
        return {};
    }
    ::fsync(here.fd);
    return here.path + "/" + aside;
}

}  // namespace qel::tempfiles::journal

namespace qel::tempfiles {

int createSiteCopy(const std::string& site, CopyOf what, std::string& path) {
    return journal::createCopyAt(site, what, path);
}

int openSiteCopy(const std::string& site, const std::string& path, SiteCopy& state) {
    return journal::openCopyAt(site, path, state);
}

SiteCopy siteCopyState(const std::string& site, const std::string& path) {
    SiteCopy state = SiteCopy::Foreign;
    const int fd = journal::openCopyAt(site, path, state);
    if (fd >= 0) ::close(fd);
    return state;
}

std::string keepSiteCopy(const std::string& site, const std::string& path) {
    return journal::keepCopyAt(site, path);
}

int removeSiteCopy(const std::string& site, const std::string& path) { return journal::removeCopyAt(site, path); }

std::string journalFolder() { return journal::folder(); }

std::string setRecordAside(const std::string& site, const std::string& recordPath,
                           std::vector<std::string>& keptCopies) {
    return RecordsAside(site).setAside(recordPath, keptCopies);
}

RecordsAside::RecordsAside(std::string site) : site_(std::move(site)) {}

RecordsAside::~RecordsAside() = default;

std::string RecordsAside::setAside(const std::string& recordPath, std::vector<std::string>& keptCopies) {
    return journal::setAsideAt(site_, recordPath, keptCopies, seen_);
}

}  // namespace qel::tempfiles
