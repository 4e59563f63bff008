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

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

// A copy beside a site's records: "<pid>-<start>-<place>-<random>.<what>.copy" (as a record's
// name), what it holds ("older", "sent") in its name, or "<...>.copy" of an earlier form; one the
// user was told of ends in ".kept" instead, and no clean-up touches it.
constexpr std::string_view kCopySuffix = ".copy";
constexpr std::string_view kKeptSuffix = ".kept";
constexpr std::string_view kOlder = ".older", kSent = ".sent";

// Whether name is a copy's (with suffix: ".copy" or ".kept") of any form, and what it holds.
bool ofForm(std::string_view name, std::string_view suffix, CopyOf* what = nullptr) {
    for (const auto& [part, of] : {std::pair{kOlder, CopyOf::Older}, std::pair{kSent, CopyOf::Sent},
                                   std::pair{std::string_view(), CopyOf::Unsaid}}) {
        if (makerName(name, std::string(part) + std::string(suffix))) {
            if (what) *what = of;
            return true;
        }
    }
    return false;
}

bool copyName(std::string_view name) { return ofForm(name, kCopySuffix); }
bool keptName(std::string_view name) { return ofForm(name, kKeptSuffix); }

std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string renamed(const std::string& name, std::string_view from, std::string_view to) {
    return name.substr(0, name.size() - from.size()) + std::string(to);
}

// Whether a record's text names the leaf. The texts hold their data in hex: a match at an odd
// place is a false one, which only keeps a copy.
bool namedIn(const std::vector<std::string>& texts, const std::string& leaf) {
    const std::string needle = hex(leaf);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(needle) != std::string::npos; });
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
    const std::string leaf = leafOf(path);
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
    const auto copies = namesIn(::dup(siteFd), [](const dirent& e) { return copyName(e.d_name); });
    // Every site's records, read only once a copy would go without them.
    bool read = false;
    std::vector<std::string> texts;
    for (const std::string& copy : copies) {
        if (!leftByGoneMaker(siteFd, copy, self, now, kStaleAge)) continue;
        if (!read) {
            read = true;
            // One of this folder that does not read whole may have named any copy here (another
            // process may have set it aside a moment ago, or be writing it): none goes.
            if (!recordsWholeIn(siteFd)) return;
            eachSiteFolder(sitesFd, [&](const std::string&, int d) {
                for (std::string& text : recordTextsIn(d)) texts.push_back(std::move(text));
            });
        }
        if (!namedIn(texts, copy)) ::unlinkat(siteFd, copy.c_str(), 0);
    }
}

}  // namespace detail

namespace {

// Renames out of every clean-up's reach the copies a record's text names (see setRecordAside), in
// the site's own folder only, and lists where they lie now.
void keepCopiesOf(int sites, const SiteFolder& here, const std::string& text, bool whole,
                  std::vector<std::string>& keptCopies) {
    // The whole records (set aside too) but this one: a copy one of them names is that record's.
    std::vector<std::string> wholeTexts;
    eachSiteFolder(sites, [&](const std::string&, int d) {
        for (std::string& other : recordTextsIn(d))
            if (other != text && readSiteText(other).whole) wholeTexts.push_back(std::move(other));
    });
    // By its name as recorded (the data in hex) or as it reads.
    const auto names = [&](const std::string& copy) {
        return text.find(hex(copy)) != std::string::npos || text.find(copy) != std::string::npos;
    };
    const std::string journalSites = here.path.substr(0, here.path.rfind('/'));
    eachSiteFolder(sites, [&](const std::string& key, int d) {
        const bool own = key == here.key;
        const auto found = namesIn(::dup(d), [](const dirent& e) { return copyName(e.d_name) || keptName(e.d_name); });
        bool changed = false;
        for (const std::string& name : found) {
            const bool copy = name.ends_with(kCopySuffix);
            const std::string asCopy = copy ? name : renamed(name, kKeptSuffix, kCopySuffix);
            const std::string kept = copy ? renamed(name, kCopySuffix, kKeptSuffix) : name;
            // Another record's, to settle by (or told with it): left to it as it is.
            if (namedIn(wholeTexts, asCopy)) continue;
            // One that does not read whole may have named any copy of its folder.
            if (!names(asCopy) && !names(kept) && !(own && !whole)) continue;
            // One of another folder, or one that cannot be renamed, stays under its name, which the
            // record set aside names: no clean-up removes it either.
            const bool now = own && copy && renameHere(d, name, kept) == 0;
            changed = changed || now;
            keptCopies.push_back(journalSites + "/" + key + "/" + (copy && !now ? name : kept));
        }
        if (changed) ::fsync(d);
    });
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
        const std::string_view of = what == CopyOf::Older ? kOlder : what == CopyOf::Sent ? kSent : "";
        const std::string name = newName(std::string(of) + std::string(kCopySuffix), attempt);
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
    const std::string leaf = leafOf(path);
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
    const std::string leaf = leafOf(path);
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
    const std::string leaf = leafOf(path);
    if (!copyName(leaf)) return EINVAL;
    const SiteFolder here(site, false);
    if (here.fd < 0) return ENOENT;
    struct stat st {};
    if (::fstatat(here.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return EPERM;
    return ::unlinkat(here.fd, leaf.c_str(), 0) == 0 ? 0 : errno;
}

std::string setAsideAt(const std::string& site, const std::string& recordPath,
                       std::vector<std::string>& keptCopies) {
    keptCopies.clear();
    const std::string leaf = leafOf(recordPath);
    if (!makerName(leaf, kRecordSuffix)) {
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
        const std::string base = leaf.substr(0, leaf.size() - kRecordSuffix.size());
        const auto aside = namesIn(::dup(here.fd), [&](const dirent& e) {
            const std::string_view name = e.d_name;
            return name.starts_with(base) && name.ends_with(kAsideSuffix);
        });
        errno = err == ENOENT && aside.empty() ? EINVAL : err;
        return {};
    }
    const std::string text = siteRecordText(here.fd, leaf);
    const SiteText t = readSiteText(text);
    if (t.whole ? t.site != site : t.siteRead && t.site != site) {
        errno = EINVAL;
        return {};
    }
    const int sites = openSites(here.journal, false);
    // The copies first, the record after: a reader of the records meanwhile still finds the record
    // (damaged, it keeps every copy of the folder), never the record gone and its copies unkept.
    if (sites >= 0) {
        keepCopiesOf(sites, here, text, t.whole, keptCopies);
        ::close(sites);
    }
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

CopyOf copyOf(const std::string& path) {
    const std::string leaf = journal::leafOf(path);
    CopyOf what = CopyOf::Unsaid;
    if (!journal::ofForm(leaf, journal::kCopySuffix, &what)) journal::ofForm(leaf, journal::kKeptSuffix, &what);
    return what;
}

bool sameMaker(const std::string& a, const std::string& b) {
    // "<pid>-<start>-<place>-": the name's first three parts.
    const auto maker = [](const std::string& path) {
        const std::string leaf = journal::leafOf(path);
        std::size_t end = 0;
        for (int part = 0; part < 3 && end != std::string::npos; ++part) {
            const std::size_t dash = leaf.find('-', end);
            end = dash == std::string::npos ? dash : dash + 1;
        }
        return end == std::string::npos ? std::string() : leaf.substr(0, end);
    };
    const std::string of = maker(a);
    return !of.empty() && of == maker(b);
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
    return journal::setAsideAt(site, recordPath, keptCopies);
}

}  // namespace qel::tempfiles
