// What a start had to tell the user of a site and the user has not read yet: one file per text
// beside the site's records, written whole, held by one process at a time, dropped once the user
// has answered its box.
#include "tempjournal_internal.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <span>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

// The first form held no maker: its holder is told by its name alone, which cannot tell another
// boot's. The second holds its holder, whom a start that takes it rewrites, and when its text was
// first kept, for the order it is told in.
constexpr std::string_view kFirstMagic = "qeluntold 1";
constexpr std::string_view kMagic = "qeluntold 2";

std::string noteText(const Maker& holder, const timespec& kept, const std::string& site,
                     const std::string& text) {
    return std::string(kMagic) + makerText(holder) + "\nkept=" + timeText(kept.tv_sec, kept.tv_nsec) +
           "\nsite=" + hex(site) + "\ntext=" + hex(text) + "\nend\n";
}

// What is under an untold name.
struct Note {
    bool whole = false;      // the user's own plain file, of either form, within the bound
    bool otherSite = false;  // whole, but another site's that shares the folder
    bool makerRead = false;  // its holder, each field whole (of a damaged one too)
    Maker holder;
    timespec kept{};  // of the first form (and of damage), when it was last written
    std::string text;
};

// The note under name in the folder behind siteFd, opened as fd (-1 where it could not be).
Note readNote(int siteFd, const std::string& name, int fd, const std::string& site) {
    Note n;
    struct stat st {};
    if ((fd < 0 ? ::fstatat(siteFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) : ::fstat(fd, &st)) != 0)
        return n;
    n.kept = st.st_mtim;
    if (fd < 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return n;
    const std::size_t bound = 2 * (kMostUntoldBytes + site.size()) + 1024;
    const std::string file = readOpen(fd, bound + 1);
    const bool first = file.starts_with(std::string(kFirstMagic) + "\n");
    if (!first && !file.starts_with(std::string(kMagic) + "\n")) return n;
    const std::size_t from = kMagic.size() + 1;
    // Damage: its holder, where each of its fields reads whole, says whose it is.
    int makerFields = 0;
    for (const auto& [key, value] : leadingFields(file, from))
        makerFields += !first && takeMaker(n.holder, key, value);
    n.makerRead = makerFields == 5;
    // In this order: the second form's, of which the first form holds the two last.
    constexpr std::string_view kKeys[] = {"host",  "boot", "pidns", "pid",
                                          "start", "kept", "site",  "text"};
    const std::span<const std::string_view> keys = first ? std::span(kKeys).last(2) : std::span(kKeys);
    Fields fields;
    if (file.size() > bound || !readFields(file, from, fields) || fields.size() != keys.size()) return n;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (fields[i].first != keys[i]) return n;
    std::string recordedSite, text;
    long long sec = 0;
    long nsec = 0;
    const std::size_t at = keys.size() - 2;
    if ((!first && !parseTime(fields[at - 1].second, sec, nsec)) ||
        !unhex(fields[at].second, recordedSite) || !unhex(fields[at + 1].second, text))
        return n;
    if (!first) n.kept = {static_cast<time_t>(sec), nsec};
    n.whole = true;
    n.otherSite = recordedSite != site;
    n.text = std::move(text);
    return n;
}

// Whether the holder of the note under name (of a maker's) is gone: by its name where the name is of
// this process's place (its host, boot and pid namespace); else by the holder it holds, where that is
// the one its name tells; else it cannot be judged.
Fate holderFate(const MakerName& name, const Note& note, const Maker& self) {
    if (name.place == placeOf(self)) return fateByName(name.stem, self);
    if (note.makerRead && makerPrefix(note.holder) == name.prefix) return fateOf(note.holder, self);
    return Fate::Unknown;
}

// Takes the note under name (read through fd) for this process: renamed to a new name of this
// process's own, only the file read, so that of two starts at once only one takes it; then rewritten
// there with this process as its holder (written aside and flushed first), so that a start of another
// boot or pid namespace judges this one. Its new name, or "" where another start took it first or
// it cannot be taken (errno set).
std::string take(int siteFd, const std::string& name, int fd, const Note& note,
                 const std::string& site) {
    const std::string writing = newName(siteSuffix(SiteFile::UntoldWriting), 0);
    const int out =
        ::openat(siteFd, writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool rewritten = out >= 0;
    if (rewritten) {
        rewritten = writeAll(out, noteText(me(), note.kept, site, note.text)) == 0 && ::fsync(out) == 0;
        rewritten = ::close(out) == 0 && rewritten;
        if (!rewritten) ::unlinkat(siteFd, writing.c_str(), 0);
    }
    std::string taken;
    Move moved = Move::Taken;
    for (int attempt = 0; attempt < 20 && moved == Move::Taken; ++attempt) {
        taken = newName(siteSuffix(SiteFile::Untold), attempt);
        moved = moveJudged(siteFd, name, taken, fd);
    }
    if (moved != Move::Moved) {
        // Another file under its name meanwhile: what was read is another start's now.
        const int err = moved == Move::Failed ? errno : moved == Move::Taken ? EEXIST : ENOENT;
        if (rewritten) ::unlinkat(siteFd, writing.c_str(), 0);
        errno = err;
        return {};
    }
    // Where it cannot be rewritten, it is still this process's by its name.
    if (rewritten && ::renameat(siteFd, writing.c_str(), siteFd, taken.c_str()) != 0)
        ::unlinkat(siteFd, writing.c_str(), 0);
    return taken;
}

}  // namespace

std::string keepUntoldAt(const std::string& site, const std::string& text) {
    if (site.empty() || text.size() > kMostUntoldBytes) {
        errno = site.empty() ? EINVAL : EFBIG;
        return {};
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto open = [&](int j, std::string& relative) { return openSite(j, site, true, relative); };
    return writeRecordIn(open, noteText(me(), now, site, text), true,
                         siteSuffix(SiteFile::UntoldWriting), siteSuffix(SiteFile::Untold));
}

std::vector<Untold> untoldAt(const std::string& site) {
    std::vector<Untold> out;
    std::string journal, relative;
    const int j = openJournal(false, journal);
    if (j < 0) return out;
    const int d = openSite(j, site, false, relative);
    ::close(j);
    if (d < 0) return out;
    const Maker self = me();
    const std::string mine = makerPrefix(self);
    removeWriterLeftovers(d, SiteFile::UntoldWriting, self, nowSec(), kCutAge);
    const std::string folder = journal + "/" + relative + "/";
    std::vector<std::pair<timespec, Untold>> found;
    bool changed = false;
    for (const std::string& name : siteNamesIn(d, {SiteFile::Untold})) {
        const int fd =
            ::openat(d, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;  // taken meanwhile
        const Note note = readNote(d, name, fd, site);
        const SiteName read = readSiteName(name);
        // Another process's still at work is its own to tell; this process's own is told again.
        const bool own = read.maker.prefix == mine;
        if ((note.whole && note.otherSite) ||
            (!own && holderFate(read.maker, note, self) != Fate::Gone)) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        Untold u;
        std::string taken = name;
        if (!note.whole) {
            // Damage (it was written whole): kept where no reader takes it again, and told; of two
            // starts at once, by the one that sets it aside.
            u.damaged = true;
            const int err = setAsideHere(d, name, taken, siteSuffix(SiteFile::Untold),
                                         siteSuffix(SiteFile::UntoldAside));
            if (err != 0) taken = name;
            changed = changed || err == 0;
            if (err == ENOENT) taken.clear();
        } else if (!own) {
            taken = take(d, name, fd, note, site);
            changed = changed || !taken.empty();
            // One that cannot be taken (a folder that cannot be written) is told where it lies.
            if (taken.empty() && errno != ENOENT) taken = name;
        }
        if (fd >= 0) ::close(fd);
        if (taken.empty()) continue;
        u.path = folder + taken;
        u.text = note.whole ? note.text : std::string();
        found.emplace_back(note.kept, std::move(u));
    }
    // What it took is this process's, also after a crash.
    if (changed) ::fsync(d);
    ::close(d);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec < b.first.tv_sec;
        if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec < b.first.tv_nsec;
        return a.second.path < b.second.path;
    });
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

void dropUntoldAt(const std::string& path) {
    if (readSiteName(baseName(path)).kind != SiteFile::Untold)
        return;
    ::unlink(path.c_str());
}

}  // namespace qel::tempfiles::journal

namespace qel::tempfiles {

std::string keepUntold(const std::string& site, const std::string& text) {
    return journal::keepUntoldAt(site, text);
}

std::vector<Untold> untoldOf(const std::string& site) { return journal::untoldAt(site); }

void dropUntold(const std::string& path) { journal::dropUntoldAt(path); }

}  // namespace qel::tempfiles
