// The records of the temporaries' folders: one small file per named temporary, kept apart by
// the folder the temporary is in, and the clean-up that reads them.
#include "tempjournal_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

// Layout: "<journal>/folders/<bucket>/<folder device>-<folder inode>/<maker>-<random>.rec", the
// bucket two hex digits of a hash of the folder's part, and "<journal>/sweep", which bucket is
// next to sweep. The first layout kept every record in the journal's own folder ("qeltemp 1"
// records); a clean-up moves those into place.
constexpr std::string_view kMagicFirst = "qeltemp 1";
constexpr std::string_view kMagic = "qeltemp 2";
constexpr const char* kSweepStamp = "sweep";
constexpr const char* kByFolder = "folders";
constexpr int kBuckets = 256;

// A folder's standing record for the temporaries of one prefix whose names tell their makers:
// "<hash of the prefix>.known" beside the folder's records, written whole as a record is.
constexpr std::string_view kStandingMagic = "qelknown 1";
constexpr std::string_view kStandingSuffix = ".known";
// A writer gives a standing record older than this the time now, so that a sweep takes only one
// of a folder no longer written.
constexpr time_t kStandingRefresh = 24 * 3600;

// How often a clean-up also looks through one bucket of other folders for such records.
constexpr time_t kSweepEvery = 10 * 60;
// A file that only a record of its name vouches for was made right after that record, by the
// same writer, before anything else: it is taken for the writer's own only while untouched and
// born within this time of the record.
constexpr long long kBornWithinNs = 5'000'000'000LL;

struct Record {
    Maker maker;
    Identity id;
    // Of a name alone, written before the file existed, with the time it was written.
    bool nameOnly = false;
    timespec made{};
    std::string leaf;
};

bool parse(const std::string& text, Record& r) {
    const bool first = text.starts_with(std::string(kMagicFirst) + "\n");
    Fields fields;
    if ((!first && !text.starts_with(std::string(kMagic) + "\n")) ||
        !readFields(text, kMagic.size() + 1, fields))
        return false;
    int seen = 0;
    for (const auto& [key, value] : fields) {
        const unsigned long long number = std::strtoull(value.c_str(), nullptr, 10);
        ++seen;
        if (takeMaker(r.maker, key, value)) continue;
        if (key == "fdev")
            r.id.folderDev = static_cast<dev_t>(number);
        else if (key == "fino")
            r.id.folderIno = static_cast<ino_t>(number);
        else if (key == "dev") {
            r.nameOnly = value == "-";
            r.id.dev = static_cast<dev_t>(number);
        } else if (key == "ino")
            r.id.ino = static_cast<ino_t>(number);
        else if (key == "birth") {
            r.id.hasBirth = value != "-";
            if (r.id.hasBirth && !parseTime(value, r.id.birthSec, r.id.birthNsec)) return false;
        } else if (key == "handle") {
            if (value != "-") r.id.handle = value;
        } else if (key == "made") {
            long long sec = 0;
            long nsec = 0;
            if (!parseTime(value, sec, nsec)) return false;
            r.made = {static_cast<time_t>(sec), nsec};
        } else if (key == "name") {
            if (!unhex(value, r.leaf)) return false;
        } else {
            --seen;
        }
    }
    return seen == (first ? 11 : 13) && !r.leaf.empty() && r.leaf.find('/') == std::string::npos &&
           r.leaf != "." && r.leaf != "..";
}

std::string folderKey(dev_t dev, ino_t ino) { return std::to_string(dev) + "-" + std::to_string(ino); }

std::string bucketOf(const std::string& key) {
    uint32_t h = fnv1a(key);
    h ^= h >> 16;
    char name[3];
    std::snprintf(name, sizeof name, "%02x", static_cast<unsigned>(h % kBuckets));
    return name;
}

int openBucket(int journalFd, const std::string& bucket, bool make) {
    const int all = openBelow(journalFd, kByFolder, make);
    if (all < 0) return -1;
    const int b = openBelow(all, bucket, make);
    ::close(all);
    return b;
}

// The records' folder of one temporaries' folder, made when asked; -1 when there is none.
// relative is set to its path within the journal.
int openRecords(int journalFd, dev_t dev, ino_t ino, bool make, std::string& relative) {
    const std::string key = folderKey(dev, ino), bucket = bucketOf(key);
    relative = std::string(kByFolder) + "/" + bucket + "/" + key;
    const int b = openBucket(journalFd, bucket, make);
    if (b < 0) return -1;
    if (make && ::mkdirat(b, key.c_str(), 0700) != 0 && errno != EEXIST) {
        ::close(b);
        return -1;
    }
    const int d = openFolderAt(b, key);
    ::close(b);
    return d;
}

bool plainFile(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// A record of a temporary in the folder (dev, ino).
std::string writeRecord(dev_t folderDev, ino_t folderIno, const std::string& text) {
    const auto open = [&](int j, std::string& relative) {
        return openRecords(j, folderDev, folderIno, true, relative);
    };
    return writeRecordIn(open, text);
}

std::string recordText(const Identity& id, const std::string& leaf, bool nameOnly,
                       const timespec& made) {
    std::string text(kMagic);
    text += makerText(me()) + "\nfdev=" + std::to_string(id.folderDev) +
            "\nfino=" + std::to_string(id.folderIno) + "\nmade=" + timeText(made.tv_sec, made.tv_nsec);
    if (nameOnly) {
        text += "\ndev=-\nino=-\nbirth=-\nhandle=-";
    } else {
        text += "\ndev=" + std::to_string(id.dev) + "\nino=" + std::to_string(id.ino) +
                "\nbirth=" + (id.hasBirth ? timeText(id.birthSec, id.birthNsec) : "-") +
                "\nhandle=" + (id.handle.empty() ? "-" : id.handle);
    }
    text += "\nname=" + hex(leaf) + "\nend\n";
    return text;
}

std::string standingName(const std::string& prefix) { return hash64(prefix) + std::string(kStandingSuffix); }

std::string standingText(dev_t folderDev, ino_t folderIno, const std::string& prefix) {
    return std::string(kStandingMagic) + "\nfdev=" + std::to_string(folderDev) +
           "\nfino=" + std::to_string(folderIno) + "\nprefix=" + hex(prefix) + "\nend\n";
}

// The prefix a standing record of the folder (dev, ino) vouches for; false where it does not
// read whole or is another folder's.
bool parseStanding(const std::string& text, dev_t folderDev, ino_t folderIno, std::string& prefix) {
    Fields fields;
    if (!text.starts_with(std::string(kStandingMagic) + "\n") ||
        !readFields(text, kStandingMagic.size() + 1, fields) || fields.size() != 3 ||
        fields[0].first != "fdev" || fields[1].first != "fino" || fields[2].first != "prefix" ||
        fields[0].second != std::to_string(folderDev) || fields[1].second != std::to_string(folderIno))
        return false;
    return unhex(fields[2].second, prefix) && !prefix.empty();
}

// The path of the folder behind dirFd, for what is told.
std::string pathOf(int dirFd) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(dirFd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("a folder");
}

// What is under a standing record's name.
enum class Standing { Whole, Missing, Damaged };

// Judges what is under name in the records' folder d of the folder (dev, ino): a whole standing
// record of that folder under the name its prefix gives (prefix and st set), nothing, or damage:
// anything else (what does not read whole, another folder's, one under another name, what is no
// plain file). fd is set to the entry judged, held open (a link, or what cannot be read, as it
// lies); -1 where there is none.
Standing judgeStanding(int d, const std::string& name, dev_t folderDev, ino_t folderIno,
                       std::string& prefix, struct stat& st, int& fd) {
    fd = ::openat(d, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) fd = ::openat(d, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Standing::Missing : Standing::Damaged;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Standing::Damaged;
    return parseStanding(readOpen(fd), folderDev, folderIno, prefix) && name == standingName(prefix)
               ? Standing::Whole
               : Standing::Damaged;
}

// Sets the damaged entry behind fd, under name in the records' folder d (at where, for what is
// told), aside as it lies: renamed, never over another, to the first free "<name>.unread",
// "<name>.1.unread", ...; told once. It names no file, so a whole one may take its name: whether
// the name is free of it now (also where another process set it aside).
bool setStandingAside(int d, const std::string& where, const std::string& name, int fd) {
    Move moved = Move::Failed;
    std::string aside;
    for (int n = 0; fd >= 0 && n < 100 && (n == 0 || moved == Move::Taken); ++n) {
        aside = name + (n == 0 ? "" : "." + std::to_string(n)) + std::string(kAsideSuffix);
        moved = moveJudged(d, name, aside, fd);
    }
    const std::string told =
        "A standing record of the journal of temporary files cannot be read: " + where + "/" + name;
    if (moved == Move::Moved)
        tell(told + " is kept as " + aside + "; a settings write there writes it anew.");
    else if (moved == Move::Failed || moved == Move::Taken)
        tell(told + " stays where it is; settings writes there record their files.");
    return moved != Move::Failed && moved != Move::Taken;
}

// Makes sure the folder of id has a standing record for prefix: one there is kept (given the time
// now where it is old); a damaged one is set aside; else one is written under its writer's name,
// flushed, and only then given its own, so that one under its name is always whole. Losing its name
// in a crash loses nothing: the next write writes it again, and it vouches for the names made
// before too.
bool standFor(const Identity& folder, const std::string& prefix) {
    std::string journal, relative;
    const int j = openJournal(true, journal);
    if (j < 0) return false;
    const int d = openRecords(j, folder.folderDev, folder.folderIno, true, relative);
    ::close(j);
    if (d < 0) return false;
    const std::string name = standingName(prefix);
    bool stands = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string recorded;
        struct stat st {};
        int fd = -1;
        const Standing standing =
            judgeStanding(d, name, folder.folderDev, folder.folderIno, recorded, st, fd);
        // One of another prefix of the same hash vouches for none of this one's names.
        stands = standing == Standing::Whole && recorded == prefix;
        if (stands && olderThan(st, kStandingRefresh, nowSec())) ::futimens(fd, nullptr);
        const bool cleared =
            standing == Standing::Damaged && setStandingAside(d, journal + "/" + relative, name, fd);
        if (fd >= 0) ::close(fd);
        if (cleared) continue;
        if (standing != Standing::Missing) break;
        const std::string writing = newName(kWriterSuffix, attempt);
        const int out =
            ::openat(d, writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) break;
        int err = writeAll(out, standingText(folder.folderDev, folder.folderIno, prefix));
        if (err == 0 && ::fsync(out) != 0) err = errno;
        if (::close(out) != 0 && err == 0) err = errno;
        if (err == 0) err = renameHere(d, writing, name);
        if (err != 0) ::unlinkat(d, writing.c_str(), 0);
        // Another writer's made meanwhile is read as any.
        if (err != EEXIST) {
            stands = err == 0;
            break;
        }
    }
    ::close(d);
    return stands;
}

// The last part of a vouched name: a tag of the file of id under prefix and maker (the name's
// "<pid>-<start>-<place>-"), which a later file under the name, one moved from another folder or
// one renamed from another maker's name does not meet.
std::string tagOf(const Identity& id, std::string_view prefix, std::string_view maker) {
    std::string text(prefix);
    text += '\n';
    text += maker;
    text += "\n" + std::to_string(id.folderDev) + " " + std::to_string(id.folderIno) + " " +
            std::to_string(id.dev) + " " + std::to_string(id.ino) + " " +
            (id.hasBirth ? timeText(id.birthSec, id.birthNsec) : "-") + " " + id.handle;
    return hash64(text);
}

// later - earlier in nanoseconds, held within +-1000 s.
long long nanosFrom(long long earlierSec, long earlierNsec, long long laterSec, long laterNsec) {
    constexpr long long kFar = 1000LL * 1000000000LL;
    if (earlierSec < laterSec - 1000) return kFar;
    if (earlierSec > laterSec + 1000) return -kFar;
    return (laterSec - earlierSec) * 1000000000LL + (laterNsec - earlierNsec);
}

// The coarsest step of a file system's clock that these nanoseconds allow (2 s for none).
long long stepNs(long nsec) {
    if (nsec == 0) return 2000000000LL;
    long long step = 1;
    while (nsec % (step * 10) == 0) step *= 10;
    return step;
}

// Whether a time the file system stamped lies where the file made right after the record
// would have it: not before the record (by more than the file system's step), and soon after.
bool bornAfter(const timespec& made, long long sec, long nsec) {
    const long long after = nanosFrom(made.tv_sec, made.tv_nsec, sec, nsec);
    return after >= -stepNs(nsec) && after <= kBornWithinNs;
}

// Whether the file still is the one a record of a name alone vouches for: the writer died
// after making it and before recording what it is, so it is empty, untouched since it was
// made right after the record, the user's, and linked once.
bool untouchedSinceRecord(const Record& r, int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != 0 || st.st_uid != ::geteuid())
        return false;
    if (st.st_mtim.tv_sec != st.st_ctim.tv_sec || st.st_mtim.tv_nsec != st.st_ctim.tv_nsec) return false;
    if (!bornAfter(r.made, st.st_ctim.tv_sec, st.st_ctim.tv_nsec)) return false;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) != 0) return false;
    return (sx.stx_mask & STATX_BTIME) == 0 ||
           bornAfter(r.made, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
}

// Whether a file system can tell a later file under the record's name from the recorded one.
bool tellsFilesApart(const Identity& id) { return id.hasBirth || !id.handle.empty(); }

bool sameFile(const Identity& recorded, const Identity& now) {
    return now.dev == recorded.dev && now.ino == recorded.ino && now.hasBirth == recorded.hasBirth &&
           now.birthSec == recorded.birthSec && now.birthNsec == recorded.birthNsec &&
           (recorded.handle.empty() || now.handle == recorded.handle);
}

enum class Verdict { Keep, Drop, Remove };

// A file judged: what to do with it and, where it is to go, the file as judged, held open (so that
// no other file takes its inode meanwhile), and what it is.
struct Judged {
    Verdict verdict = Verdict::Keep;
    int fd = -1;
    struct stat st {};
    Identity id;
};

// What to do with the file a record of a gone maker names in the folder behind dirFd.
Judged judgeFile(const Record& r, int dirFd) {
    Judged j;
    // Looked at without opening it for reading: no link followed, nothing set off.
    j.fd = ::openat(dirFd, r.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (j.fd < 0) {
        j.verdict =
            errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Verdict::Drop : Verdict::Keep;
        return j;
    }
    if (::fstat(j.fd, &j.st) != 0) {
        j.verdict = Verdict::Keep;
    } else if (r.nameOnly) {
        j.verdict = !untouchedSinceRecord(r, j.fd, j.st) ? Verdict::Drop
                    : identify(dirFd, j.fd, j.id) != 0   ? Verdict::Keep
                                                         : Verdict::Remove;
    } else if (!tellsFilesApart(r.id)) {
        // A later file may have the same inode: whatever is there is left.
        j.verdict = Verdict::Drop;
    } else if (identify(dirFd, j.fd, j.id) != 0) {
        j.verdict = Verdict::Keep;
    } else if (!S_ISREG(j.st.st_mode) || !sameFile(r.id, j.id)) {
        j.verdict = Verdict::Drop;  // the name holds another file now; ours is gone
    } else if (j.st.st_nlink != 1) {
        j.verdict = Verdict::Drop;  // linked elsewhere since: not only ours any more, it stays
    } else {
        j.verdict = Verdict::Remove;
    }
    if (j.verdict != Verdict::Remove) {
        ::close(j.fd);
        j.fd = -1;
    }
    return j;
}

// Tells that a file met under a leftover's name as the leftover went stays under another name.
void tellKeptAside(int dirFd, const std::string& name, const std::string& aside) {
    const std::string folder = pathOf(dirFd);
    tell("The journal of temporary files met another file than the leftover it removes under " + folder +
         "/" + name +
         " and cannot put it back, since that name was taken again meanwhile: it is kept as " + folder +
         "/" + aside + ".");
}

enum class Removal { Removed, Gone, Stays };

// Removes the leftover judged under name in the folder behind dirFd (j's file), only while it is
// still as judged. It is moved first to aside, a name of this process's own that a later clean-up
// judges as this one judged name (so that one killed on the way leaves nothing for good), and looked
// at there: what else is met there is put back, never over what took the name since, or, where it
// cannot be, stays under aside, told.
Removal removeJudged(int dirFd, const std::string& name, const std::string& aside, const Judged& j) {
    switch (moveJudged(dirFd, name, aside, j.fd)) {
    case Move::Moved: break;
    case Move::Gone: return Removal::Gone;
    case Move::KeptAside: tellKeptAside(dirFd, name, aside); return Removal::Stays;
    default: return Removal::Stays;
    }
    struct stat now {};
    // Neither linked elsewhere nor written since.
    if (::fstat(j.fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink == j.st.st_nlink &&
        now.st_uid == j.st.st_uid && now.st_size == j.st.st_size &&
        now.st_mtim.tv_sec == j.st.st_mtim.tv_sec && now.st_mtim.tv_nsec == j.st.st_mtim.tv_nsec &&
        ::unlinkat(dirFd, aside.c_str(), 0) == 0)
        return Removal::Removed;
    if (renameHere(dirFd, aside, name) != 0) tellKeptAside(dirFd, name, aside);
    return Removal::Stays;
}

// Removes a recorded leftover judged (see removeJudged): its name aside is recorded first.
Removal removeRecordedFile(int dirFd, const std::string& leaf, const Judged& j) {
    const std::string aside = ".qelcheck-" + newName("", 0);
    timespec made{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &made);
    const std::string record =
        writeRecord(j.id.folderDev, j.id.folderIno, recordText(j.id, aside, false, made));
    if (record.empty()) return Removal::Stays;
    const Removal removal = removeJudged(dirFd, leaf, aside, j);
    // Nothing it named stays there: removed, never moved, or another file now unnamed by any record.
    drop(record);
    return removal;
}

// The file under leaf, a vouched name of prefix in the folder behind dirFd, judged: removed where
// its maker left it for good: the maker, told by the name, is gone (or, where that cannot be
// judged, the file is a day old); and it is the user's own plain file, linked once, whose identity
// the name's tag tells.
Judged judgeVouched(int dirFd, const std::string& leaf, const std::string& prefix, const Maker& self,
                    time_t now) {
    const std::string core = leaf.substr(prefix.size());
    const Fate fate = fateByName(core, self);
    Judged j;
    j.fd = ::openat(dirFd, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (j.fd < 0) return j;
    const std::size_t tagAt = core.rfind('-') + 1;
    if (::fstat(j.fd, &j.st) == 0 && S_ISREG(j.st.st_mode) && j.st.st_nlink == 1 &&
        j.st.st_uid == ::geteuid() &&
        (fate == Fate::Gone || (fate == Fate::Unknown && olderThan(j.st, kCutAge, now))) &&
        identify(dirFd, j.fd, j.id) == 0 && tellsFilesApart(j.id) &&
        core.substr(tagAt) == tagOf(j.id, prefix, core.substr(0, tagAt))) {
        j.verdict = Verdict::Remove;
    } else {
        ::close(j.fd);
        j.fd = -1;
    }
    return j;
}

// Removes the files of the folder behind dirFd (of identity here) under names that a whole standing
// record in its records' folder d (at where) vouches for and that their makers left for good; a
// damaged one there is set aside. How many went.
int removeVouched(int d, const std::string& where, int dirFd, const Identity& here, const Maker& self,
                  time_t now, const std::function<void(const std::string& leaf)>& removed) {
    std::vector<std::string> prefixes;
    const auto standing = namesIn(
        ::dup(d), [](const dirent& e) { return std::string_view(e.d_name).ends_with(kStandingSuffix); });
    for (const std::string& name : standing) {
        std::string prefix;
        struct stat st {};
        int fd = -1;
        const Standing judged = judgeStanding(d, name, here.folderDev, here.folderIno, prefix, st, fd);
        if (judged == Standing::Whole)
            prefixes.push_back(std::move(prefix));
        else if (judged == Standing::Damaged)
            setStandingAside(d, where, name, fd);
        if (fd >= 0) ::close(fd);
    }
    if (prefixes.empty() || self.start.empty()) return 0;
    std::vector<std::pair<std::string, std::string>> vouched;  // leaf, prefix
    for (const std::string& leaf : namesIn(::dup(dirFd), [](const dirent&) { return true; }))
        for (const std::string& prefix : prefixes)
            if (leaf.size() > prefix.size() && leaf.starts_with(prefix) &&
                makerName(std::string_view(leaf).substr(prefix.size()), "")) {
                vouched.emplace_back(leaf, prefix);
                break;
            }
    const std::string maker = makerPrefix(self);
    int count = 0;
    for (const auto& [leaf, prefix] : vouched) {
        const Judged j = judgeVouched(dirFd, leaf, prefix, self, now);
        if (j.verdict != Verdict::Remove) continue;
        // Its name aside is one of this process's that the same record vouches for, of the same file.
        const std::string aside = prefix + maker + tagOf(j.id, prefix, maker);
        const Removal removal =
            aside.size() <= NAME_MAX ? removeJudged(dirFd, leaf, aside, j) : Removal::Stays;
        ::close(j.fd);
        if (removal != Removal::Removed) continue;
        ++count;
        if (removed) removed(leaf);
    }
    return count;
}

// A record under its name that does not read: damaged after its writer wrote it whole. It is set
// aside, never dropped unread (the temporary it names, if any, stays), and told once.
void setDamagedAside(int dirFd, const std::string& folder, const std::string& name) {
    std::string aside;
    const int err = setAsideHere(dirFd, name, aside);
    tell("A record of the journal of temporary files cannot be read: " + folder + "/" + name +
         (err == 0 ? " is kept as " + aside : " stays where it is") +
         "; the temporary file it names, if any, is left as it is.");
}

std::vector<std::string> foldersIn(int fd) {
    return namesIn(fd, [](const dirent& e) {
        const std::string_view name = e.d_name;
        return name != "." && name != ".." && (e.d_type == DT_DIR || e.d_type == DT_UNKNOWN);
    });
}

// Moves the records of the first layout, all in the journal's own folder, to their folders'.
void moveFirstLayout(int journalFd, const std::string& journal) {
    const int listFd = ::dup(journalFd);
    if (listFd < 0) return;
    for (const std::string& name : recordsIn(listFd)) {
        if (!plainFile(journalFd, name)) continue;
        Record r;
        if (!parse(readSmall(journalFd, name.c_str()), r)) {
            setDamagedAside(journalFd, journal, name);
            continue;
        }
        std::string relative;
        const int d = openRecords(journalFd, r.id.folderDev, r.id.folderIno, true, relative);
        if (d < 0) continue;
        ::renameat(journalFd, name.c_str(), d, name.c_str());
        ::close(d);
    }
}

// Drops, in the records' folders of one bucket not changed for the stale age, every record
// older than that whose maker is not known to live (its file, if any, stays), and removes the
// folders so emptied. One bucket a time, at most every kSweepEvery, round the buckets in turn.
void sweep(int journalFd, const std::string& journal, time_t now) {
    struct stat stamp {};
    if (::fstatat(journalFd, kSweepStamp, &stamp, AT_SYMLINK_NOFOLLOW) == 0 &&
        !olderThan(stamp, kSweepEvery, now))
        return;
    const int s = ::openat(journalFd, kSweepStamp, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (s < 0) return;
    char text[8] = {};
    const ssize_t n = ::pread(s, text, sizeof text - 1, 0);
    const unsigned bucket =
        n > 0 ? static_cast<unsigned>(std::strtoul(text, nullptr, 16)) % kBuckets : 0;
    char next[8];
    const int len = std::snprintf(next, sizeof next, "%02x\n", (bucket + 1) % kBuckets);
    // Moved on first, so that others skip the sweep meanwhile.
    (void)!::pwrite(s, next, static_cast<std::size_t>(len), 0);
    ::close(s);

    char name[3];
    std::snprintf(name, sizeof name, "%02x", bucket);
    const int b = openBucket(journalFd, name, false);
    if (b < 0) return;
    const Maker self = me();
    for (const std::string& key : foldersIn(::dup(b))) {
        struct stat st {};
        if (::fstatat(b, key.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            !olderThan(st, kStaleAge, now))
            continue;
        const int d = openFolderAt(b, key);
        if (d < 0) continue;
        removeWriterLeftovers(d, kWriterSuffix, self, now, kStaleAge);
        for (const std::string& rec : recordsIn(::dup(d))) {
            struct stat rs {};
            if (::fstatat(d, rec.c_str(), &rs, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(rs.st_mode) ||
                !olderThan(rs, kStaleAge, now))
                continue;
            Record r;
            if (!parse(readSmall(d, rec.c_str()), r)) {
                setDamagedAside(d, journal + "/" + kByFolder + "/" + name + "/" + key, rec);
                continue;
            }
            if (fateOf(r.maker, self) == Fate::Alive) continue;
            ::unlinkat(d, rec.c_str(), 0);
        }
        // A standing record no writer of the folder has met for as long: it names no file.
        const auto standing = namesIn(::dup(d), [](const dirent& e) {
            return std::string_view(e.d_name).ends_with(kStandingSuffix);
        });
        for (const std::string& name : standing) {
            struct stat ss {};
            if (::fstatat(d, name.c_str(), &ss, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(ss.st_mode) &&
                olderThan(ss, kStaleAge, now))
                ::unlinkat(d, name.c_str(), 0);
        }
        ::close(d);
        ::unlinkat(b, key.c_str(), AT_REMOVEDIR);  // only when emptied
    }
    ::close(b);
}

}  // namespace

int identifyFolder(int dirFd, Identity& id) {
    struct stat dir {};
    if (::fstat(dirFd, &dir) != 0) return errno;
    id.folderDev = dir.st_dev;
    id.folderIno = dir.st_ino;
    return 0;
}

int identify(int dirFd, int fd, Identity& id) {
    if (const int err = identifyFolder(dirFd, id)) return err;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0)
        return errno;
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = static_cast<ino_t>(sx.stx_ino);
    id.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    id.birthSec = id.hasBirth ? sx.stx_btime.tv_sec : 0;
    id.birthNsec = id.hasBirth ? static_cast<long>(sx.stx_btime.tv_nsec) : 0;
    id.handle.clear();
    struct {
        struct file_handle head;
        unsigned char bytes[MAX_HANDLE_SZ];
    } fh{};
    fh.head.handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(fd, "", &fh.head, &mountId, AT_EMPTY_PATH) == 0 &&
        fh.head.handle_bytes <= MAX_HANDLE_SZ)
        id.handle =
            std::to_string(fh.head.handle_type) + ":" +
            hex(std::string_view(reinterpret_cast<const char*>(fh.head.f_handle), fh.head.handle_bytes));
    return 0;
}

std::string recordName(const Identity& folder, const std::string& leaf) {
    // Taken before the record is written, so before the file can exist: the kernel stamps the
    // file from this clock, never behind it.
    timespec made{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &made);
    return writeRecord(folder.folderDev, folder.folderIno, recordText(folder, leaf, true, made));
}

std::string record(const Identity& id, const std::string& leaf) {
    timespec made{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &made);
    return writeRecord(id.folderDev, id.folderIno, recordText(id, leaf, false, made));
}

void drop(const std::string& recordPath) {
    if (!recordPath.empty()) ::unlink(recordPath.c_str());
}

std::string vouchedName(const Identity& id, const std::string& prefix) {
    const Maker maker = me();
    if (prefix.empty() || maker.start.empty() || !tellsFilesApart(id)) return {};
    const std::string makerPart = makerPrefix(maker);
    std::string leaf = prefix + makerPart + tagOf(id, prefix, makerPart);
    if (leaf.size() > NAME_MAX || !standFor(id, prefix)) return {};
    return leaf;
}

int removeRecorded(int dirFd, const std::function<void(const std::string& leaf)>& removed) {
    std::string journal;
    const int j = openJournal(false, journal);
    if (j < 0) return 0;
    const time_t now = nowSec();
    const Maker self = me();
    moveFirstLayout(j, journal);
    sweep(j, journal, now);
    Identity here;
    std::string relative;
    const int d = identifyFolder(dirFd, here) == 0
                      ? openRecords(j, here.folderDev, here.folderIno, false, relative)
                      : -1;
    ::close(j);
    if (d < 0) return 0;
    removeWriterLeftovers(d, kWriterSuffix, self, now, kCutAge);
    int count = 0;
    for (const std::string& name : recordsIn(::dup(d))) {
        if (!plainFile(d, name)) continue;
        Record r;
        if (!parse(readSmall(d, name.c_str()), r)) {
            setDamagedAside(d, journal + "/" + relative, name);
            continue;
        }
        if (r.id.folderDev != here.folderDev || r.id.folderIno != here.folderIno) continue;
        Judged judged;
        const Fate fate = fateOf(r.maker, self);
        if (fate == Fate::Gone) {
            judged = judgeFile(r, dirFd);
        } else if (fate == Fate::Unknown) {
            struct stat st {};
            if (::fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                olderThan(st, kStaleAge, now))
                judged.verdict = Verdict::Drop;
        }
        if (judged.verdict == Verdict::Remove) {
            const Removal removal = removeRecordedFile(dirFd, r.leaf, judged);
            ::close(judged.fd);
            if (removal == Removal::Stays) continue;  // still there, or not known gone: the record stays
            if (removal == Removal::Removed) {
                ++count;
                if (removed) removed(r.leaf);
            }
        }
        if (judged.verdict != Verdict::Keep) ::unlinkat(d, name.c_str(), 0);
    }
    count += removeVouched(d, journal + "/" + relative, dirFd, here, self, now, removed);
    ::close(d);
    return count;
}

}  // namespace qel::tempfiles::journal
