#include "tempjournal.h"

#include "platform/folders.h"
#include "platform/syserr.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qel::tempfiles::journal {
namespace {

// Layout: "<journal>/folders/<bucket>/<folder device>-<folder inode>/<maker>-<random>.rec", the
// bucket two hex digits of a hash of the folder's part, and "<journal>/sweep", which bucket is
// next to sweep. The first layout kept every record in the journal's own folder ("qeltemp 1"
// records); a clean-up moves those into place.
constexpr std::string_view kMagicFirst = "qeltemp 1";
constexpr std::string_view kMagic = "qeltemp 2";
constexpr std::string_view kRecordSuffix = ".rec";
constexpr const char* kSweepStamp = "sweep";
constexpr const char* kByFolder = "folders";
// Names made elsewhere (on a server): "<journal>/sites/<hash of the site>/<maker>-<random>.rec".
constexpr std::string_view kSiteMagic = "qelsite 1";
constexpr const char* kBySite = "sites";
constexpr int kBuckets = 256;

// A record cut short by a writer that died while writing it, where its name does not show that
// writer gone, is dropped once no writer can still be at it.
constexpr time_t kCutAge = 24 * 3600;
// A record whose maker cannot be judged (another host, another pid namespace), and any record
// of a folder not cleaned up for this long, is dropped; its file, if any, stays for good.
constexpr time_t kStaleAge = 30 * 24 * 3600;
// How often a clean-up also looks through one bucket of other folders for such records.
constexpr time_t kSweepEvery = 10 * 60;
// A file that only a record of its name vouches for was made right after that record, by the
// same writer, before anything else: it is taken for the writer's own only while untouched and
// born within this time of the record.
constexpr long long kBornWithinNs = 5'000'000'000LL;

std::atomic<bool> gToldUnusable{false};
std::mutex gLogMutex;
std::function<void(const std::string&)> gLog;

void tell(const std::string& line) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard<std::mutex> g(gLogMutex);
        log = gLog;
    }
    if (log) {
        log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

std::string readSmall(int dirFd, const char* path, std::size_t cap = 4096) {
    const int fd = ::openat(dirFd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    std::string out;
    char buf[1024];
    while (out.size() < cap) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Who makes a record: the host, the boot, the process (by pid namespace, pid and start time).
struct Maker {
    std::string host, boot, pidns;
    long long pid = 0;
    std::string start;
};

// The start time (field 22) and state (field 3) of a process; false when it cannot be read,
// with errno set.
bool processStat(long long pid, std::string& start, char& state) {
    const std::string path = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (n <= 0) {
        errno = n == 0 ? ESRCH : err;
        return false;
    }
    const std::string text(buf, static_cast<std::size_t>(n));
    // The command name may hold anything, also ")": the fields start after the last one.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        errno = EINVAL;
        return false;
    }
    std::vector<std::string> fields;
    std::size_t pos = close + 1;
    while (pos < text.size() && fields.size() < 20) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        const std::size_t end = text.find(' ', pos);
        fields.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? text.size() : end;
    }
    if (fields.size() < 20 || fields[0].empty()) {
        errno = EINVAL;
        return false;
    }
    state = fields[0][0];
    start = trimmed(fields[19]);
    return true;
}

Maker lookUpMe() {
    Maker m;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) m.host = host;
    m.boot = trimmed(readSmall(AT_FDCWD, "/proc/sys/kernel/random/boot_id"));
    char ns[128];
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns);
    if (n > 0) m.pidns.assign(ns, static_cast<std::size_t>(n));
    m.pid = ::getpid();
    char state = 0;
    if (!processStat(0, m.start, state)) m.start.clear();
    return m;
}

// This process as a maker, looked up once per process (a child after fork looks again).
Maker me() {
    static std::mutex mutex;
    static Maker known;
    const long long pid = ::getpid();
    std::lock_guard<std::mutex> g(mutex);
    if (known.pid != pid || known.start.empty()) known = lookUpMe();
    return known;
}

enum class Fate { Alive, Gone, Unknown };

// Whether the maker of a record is gone. Only this host's makers can be judged, and only in
// this pid namespace (or an earlier boot). A pid now held by a process that started at
// another time is another process's: the maker is gone.
Fate fateOf(const Maker& r, const Maker& now) {
    if (r.host != now.host) return Fate::Unknown;
    if (!r.boot.empty() && !now.boot.empty() && r.boot != now.boot) return Fate::Gone;
    if (r.boot != now.boot || r.pidns != now.pidns || r.pidns.empty() || r.start.empty())
        return Fate::Unknown;
    std::string start;
    char state = 0;
    if (!processStat(r.pid, start, state))
        return errno == ENOENT || errno == ESRCH ? Fate::Gone : Fate::Unknown;
    if (start != r.start || state == 'Z' || state == 'X') return Fate::Gone;
    return Fate::Alive;
}

std::string hex(std::string_view bytes);

uint32_t fnv1a(std::string_view bytes, uint32_t h = 2166136261u) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// A record's file is named after its maker, "<pid>-<start>-<place>-<random>.rec", the place a
// hash of host, boot and pid namespace, so that one cut short (its maker killed between making
// it and writing it) can be judged by its name.
std::string placeOf(const Maker& m) {
    uint32_t h = 2166136261u;
    for (const std::string* part : {&m.host, &m.boot, &m.pidns})
        h = (fnv1a(*part, h) ^ 0xffu) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

std::string recordPrefix(const Maker& m) {
    return std::to_string(m.pid) + "-" + m.start + "-" + placeOf(m) + "-";
}

// The fate of the maker a file so named (after recordPrefix) names: only one of this place can
// be judged.
Fate fateByName(const std::string& name, const Maker& self) {
    const std::size_t a = name.find('-');
    const std::size_t b = a == std::string::npos ? a : name.find('-', a + 1);
    const std::size_t c = b == std::string::npos ? b : name.find('-', b + 1);
    if (c == std::string::npos || name.substr(b + 1, c - b - 1) != placeOf(self)) return Fate::Unknown;
    Maker maker = self;
    maker.pid = std::strtoll(name.substr(0, a).c_str(), nullptr, 10);
    maker.start = name.substr(a + 1, b - a - 1);
    return maker.pid > 0 && !maker.start.empty() ? fateOf(maker, self) : Fate::Unknown;
}

// Whether the record file so named was made by a process of this place that is gone.
bool madeByGone(const std::string& name, const Maker& self) {
    return fateByName(name, self) == Fate::Gone;
}

// A copy beside a site's records: "<pid>-<start>-<place>-<random>.copy" (as a record's name); one
// the user was told of ends in ".kept" instead, and no clean-up touches it.
constexpr std::string_view kCopySuffix = ".copy";
constexpr std::string_view kKeptSuffix = ".kept";
constexpr std::size_t kRandomBytes = 8;

bool copyName(std::string_view name) {
    if (!name.ends_with(kCopySuffix)) return false;
    name.remove_suffix(kCopySuffix.size());
    const auto all = [](std::string_view part, std::string_view of) {
        return !part.empty() && part.find_first_not_of(of) == std::string_view::npos;
    };
    constexpr std::string_view digits = "0123456789", hexDigits = "0123456789abcdef";
    std::string_view parts[4];
    for (std::string_view& part : parts) {
        const std::size_t dash = name.find('-');
        part = name.substr(0, dash);
        name = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
    }
    return name.empty() && all(parts[0], digits) && all(parts[1], digits) && parts[2].size() == 8 &&
           all(parts[2], hexDigits) && parts[3].size() == 2 * kRandomBytes && all(parts[3], hexDigits);
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool unhex(std::string_view text, std::string& out) {
    if (text.size() % 2) return false;
    out.clear();
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

bool parseTime(const std::string& value, long long& sec, long& nsec) {
    const std::size_t dot = value.find('.');
    if (dot == std::string::npos) return false;
    sec = std::strtoll(value.c_str(), nullptr, 10);
    nsec = std::strtol(value.c_str() + dot + 1, nullptr, 10);
    return true;
}

std::string timeText(long long sec, long nsec) {
    return std::to_string(sec) + "." + std::to_string(nsec);
}

struct Record {
    Maker maker;
    Identity id;
    // Of a name alone, written before the file existed, with the time it was written.
    bool nameOnly = false;
    timespec made{};
    std::string leaf;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// The "key=value" lines of a record's text after its first line (which ends at from), up to
// "end"; false when the text is no whole record.
bool readFields(const std::string& text, std::size_t from, Fields& fields) {
    if (!text.ends_with("\nend\n")) return false;
    for (std::size_t pos = from; pos < text.size();) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return false;
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line == "end") break;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return false;
        fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return true;
}

// Takes a field of a record's maker; false when key names none.
bool takeMaker(Maker& m, const std::string& key, const std::string& value) {
    if (key == "host")
        unhex(value, m.host);
    else if (key == "boot")
        m.boot = value;
    else if (key == "pidns")
        m.pidns = value;
    else if (key == "pid")
        m.pid = static_cast<long long>(std::strtoull(value.c_str(), nullptr, 10));
    else if (key == "start")
        m.start = value;
    else
        return false;
    return true;
}

std::string makerText(const Maker& m) {
    return "\nhost=" + hex(m.host) + "\nboot=" + m.boot + "\npidns=" + m.pidns +
           "\npid=" + std::to_string(m.pid) + "\nstart=" + m.start;
}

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

// The journal's folder, made when asked (0700), opened only while it is the user's own,
// closed to others and no link; -1 otherwise (told once when it is there but cannot be used).
int openJournal(bool make, std::string& path) {
    path = folder();
    if (path.empty()) return -1;
    auto open = [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); };
    int fd = open();
    if (fd < 0 && errno == ENOENT) {
        if (!make) return -1;
        if (const int err = folders::makeFolders(path, 0700); err != 0) {
            errno = err;
        } else {
            fd = open();
        }
    }
    std::string why;
    int err = errno;
    if (fd < 0) {
        // A link is refused as "not a directory" where a directory is asked for: it is told
        // as what it is.
        struct stat st {};
        const bool link = err == ELOOP || (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        if (link) err = ELOOP;
        why = link ? "it is a link" : systemErrorText(err);
    } else {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 077) == 0)
            return fd;
        ::close(fd);
        err = EACCES;
        why = "it is not the user's own folder closed to others";
    }
    if (!gToldUnusable.exchange(true))
        tell("The journal of temporary files " + path + " cannot be used (" + why +
             "): temporary files are neither recorded nor cleaned up.");
    errno = err;
    return -1;
}

std::string folderKey(dev_t dev, ino_t ino) { return std::to_string(dev) + "-" + std::to_string(ino); }

std::string bucketOf(const std::string& key) {
    uint32_t h = fnv1a(key);
    h ^= h >> 16;
    char name[3];
    std::snprintf(name, sizeof name, "%02x", static_cast<unsigned>(h % kBuckets));
    return name;
}

int openFolderAt(int dirFd, const std::string& name) {
    return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A folder below dirFd, made when asked; -1 when there is none.
int openBelow(int dirFd, const std::string& name, bool make) {
    if (make && ::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    return openFolderAt(dirFd, name);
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

// The records' folder of a site elsewhere, made when asked: "<journal>/sites/<hash of the
// site>". Two sites of one hash share it; each record names its own.
int openSite(int journalFd, const std::string& site, bool make, std::string& relative) {
    char key[9];
    std::snprintf(key, sizeof key, "%08x", fnv1a(site));
    relative = std::string(kBySite) + "/" + key;
    const int all = openBelow(journalFd, kBySite, make);
    if (all < 0) return -1;
    const int d = openBelow(all, key, make);
    ::close(all);
    return d;
}

time_t nowSec() { return std::time(nullptr); }

bool olderThan(const struct stat& st, time_t age, time_t now) { return st.st_mtime < now - age; }

// A new name of this process's for a file of the journal: recordPrefix, random, suffix.
std::string newName(std::string_view suffix, int attempt) {
    unsigned char random[kRandomBytes];
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
        const auto t = static_cast<unsigned long long>(std::time(nullptr)) ^
                       (static_cast<unsigned long long>(::getpid()) << 20) ^
                       static_cast<unsigned>(attempt);
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(t >> (i * 8));
    }
    return recordPrefix(me()) + hex(std::string_view(reinterpret_cast<char*>(random), sizeof random)) +
           std::string(suffix);
}

// Writes a record in one write into the records' folder that openFolder opens (made when
// missing) below the journal: a reader sees it whole or without its end line, which it skips.
std::string writeRecordIn(const std::function<int(int journalFd, std::string& relative)>& openFolder,
                          const std::string& text) {
    std::string journal;
    // A sweep may remove an emptied records' folder between its making and the record's: then
    // it is made again.
    for (int round = 0; round < 5; ++round) {
        const int j = openJournal(true, journal);
        if (j < 0) return {};
        std::string relative;
        const int d = openFolder(j, relative);
        ::close(j);
        if (d < 0) return {};
        bool again = false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::string name = newName(kRecordSuffix, attempt);
            const int fd =
                ::openat(d, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                again = errno == ENOENT;
                break;
            }
            ssize_t n;
            do n = ::write(fd, text.data(), text.size());
            while (n < 0 && errno == EINTR);
            ::close(fd);
            if (n != static_cast<ssize_t>(text.size())) {
                ::unlinkat(d, name.c_str(), 0);
                break;
            }
            ::close(d);
            return journal + "/" + relative + "/" + name;
        }
        ::close(d);
        if (!again) return {};
    }
    return {};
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

// What to do with the file a record of a gone maker names in the folder behind dirFd.
Verdict judgeFile(const Record& r, int dirFd) {
    // Looked at without opening it for reading: no link followed, nothing set off.
    const int fd = ::openat(dirFd, r.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Verdict::Drop : Verdict::Keep;
    Verdict verdict = Verdict::Keep;
    struct stat st {};
    Identity id;
    if (::fstat(fd, &st) != 0) {
        verdict = Verdict::Keep;
    } else if (r.nameOnly) {
        verdict = untouchedSinceRecord(r, fd, st) ? Verdict::Remove : Verdict::Drop;
    } else if (!tellsFilesApart(r.id)) {
        // A later file may have the same inode: whatever is there is left.
        verdict = Verdict::Drop;
    } else if (identify(dirFd, fd, id) != 0) {
        verdict = Verdict::Keep;
    } else if (!S_ISREG(st.st_mode) || !sameFile(r.id, id)) {
        verdict = Verdict::Drop;  // the name holds another file now; ours is gone
    } else if (st.st_nlink != 1) {
        verdict = Verdict::Drop;  // linked elsewhere since: not only ours any more, it stays
    } else {
        verdict = Verdict::Remove;
    }
    if (verdict == Verdict::Remove) {
        // Still the same file under the name just before it goes.
        struct stat named {};
        if (::fstatat(dirFd, r.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            verdict = errno == ENOENT ? Verdict::Drop : Verdict::Keep;
        else if (named.st_dev != st.st_dev || named.st_ino != st.st_ino)
            verdict = Verdict::Drop;
    }
    ::close(fd);
    return verdict;
}

// The names of a folder opened as fd (which it takes over) that keep answers yes.
template <typename Keep>
std::vector<std::string> namesIn(int fd, Keep keep) {
    std::vector<std::string> names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    // From the start, whatever another listing of the same open folder has read.
    ::rewinddir(listing);
    while (struct dirent* e = ::readdir(listing))
        if (keep(*e)) names.emplace_back(e->d_name);
    ::closedir(listing);
    return names;
}

std::vector<std::string> recordsIn(int fd) {
    return namesIn(fd, [](const dirent& e) { return std::string_view(e.d_name).ends_with(kRecordSuffix); });
}

std::vector<std::string> foldersIn(int fd) {
    return namesIn(fd, [](const dirent& e) {
        const std::string_view name = e.d_name;
        return name != "." && name != ".." && (e.d_type == DT_DIR || e.d_type == DT_UNKNOWN);
    });
}

// Drops a record cut short once its maker is gone, or, where that cannot be told, once it is
// old enough that no writer is still at it.
void dropIfCut(int recordsFd, const std::string& name, time_t now, time_t age, const Maker& self) {
    struct stat st {};
    if (::fstatat(recordsFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (madeByGone(name, self) || olderThan(st, age, now)))
        ::unlinkat(recordsFd, name.c_str(), 0);
}

// Moves the records of the first layout, all in the journal's own folder, to their folders'.
void moveFirstLayout(int journalFd, time_t now, const Maker& self) {
    const int listFd = ::dup(journalFd);
    if (listFd < 0) return;
    for (const std::string& name : recordsIn(listFd)) {
        Record r;
        if (!parse(readSmall(journalFd, name.c_str()), r)) {
            dropIfCut(journalFd, name, now, kCutAge, self);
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
void sweep(int journalFd, time_t now) {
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
        for (const std::string& rec : recordsIn(::dup(d))) {
            struct stat rs {};
            if (::fstatat(d, rec.c_str(), &rs, AT_SYMLINK_NOFOLLOW) != 0 ||
                !olderThan(rs, kStaleAge, now))
                continue;
            Record r;
            if (parse(readSmall(d, rec.c_str()), r) && fateOf(r.maker, self) == Fate::Alive) continue;
            ::unlinkat(d, rec.c_str(), 0);
        }
        ::close(d);
        ::unlinkat(b, key.c_str(), AT_REMOVEDIR);  // only when emptied
    }
    ::close(b);
}

// Removes the copies of a site's folder (see tempfiles::createSiteCopy) that no record there
// names (the data of none holds "/<its name>") and that nothing will name: its maker, told by its
// name, is gone, or, where that cannot be judged (another host, boot or pid namespace), it is
// older than the stale age. Only the user's own files of the copies' form go.
void removeUnnamedCopies(int siteFd, const std::vector<std::string>& named, const Maker& self,
                         time_t now) {
    const auto copies = namesIn(::dup(siteFd), [](const dirent& e) { return copyName(e.d_name); });
    for (const std::string& copy : copies) {
        const std::string needle = "/" + copy;
        if (std::any_of(named.begin(), named.end(),
                        [&](const std::string& data) { return data.find(needle) != std::string::npos; }))
            continue;
        struct stat st {};
        if (::fstatat(siteFd, copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const Fate fate = fateByName(copy, self);
        if (fate == Fate::Gone || (fate == Fate::Unknown && olderThan(st, kStaleAge, now)))
            ::unlinkat(siteFd, copy.c_str(), 0);
    }
}

}  // namespace

std::string folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && *state == '/') {
        base = state;
    } else {
        const folders::FolderResult home = folders::homeFolder();
        if (!home.ok()) return {};
        base = folders::join(home.path, ".local/state");
    }
    return folders::join(folders::withoutTrailingSlashes(base), "Varda/Qelport/temporaries");
}

void setLog(std::function<void(const std::string& line)> log) {
    std::lock_guard<std::mutex> g(gLogMutex);
    gLog = std::move(log);
    gToldUnusable = false;
}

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

int removeRecorded(int dirFd, const std::function<void(const std::string& leaf)>& removed) {
    std::string journal;
    const int j = openJournal(false, journal);
    if (j < 0) return 0;
    const time_t now = nowSec();
    const Maker self = me();
    moveFirstLayout(j, now, self);
    sweep(j, now);
    Identity here;
    std::string relative;
    const int d = identifyFolder(dirFd, here) == 0
                      ? openRecords(j, here.folderDev, here.folderIno, false, relative)
                      : -1;
    ::close(j);
    if (d < 0) return 0;
    int count = 0;
    for (const std::string& name : recordsIn(::dup(d))) {
        Record r;
        if (!parse(readSmall(d, name.c_str()), r)) {
            dropIfCut(d, name, now, kCutAge, self);
            continue;
        }
        if (r.id.folderDev != here.folderDev || r.id.folderIno != here.folderIno) continue;
        Verdict verdict = Verdict::Keep;
        const Fate fate = fateOf(r.maker, self);
        if (fate == Fate::Gone) {
            verdict = judgeFile(r, dirFd);
        } else if (fate == Fate::Unknown) {
            struct stat st {};
            if (::fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                olderThan(st, kStaleAge, now))
                verdict = Verdict::Drop;
        }
        if (verdict == Verdict::Remove) {
            if (::unlinkat(dirFd, r.leaf.c_str(), 0) == 0) {
                ++count;
                if (removed) removed(r.leaf);
            } else if (errno != ENOENT) {
                continue;  // still there: the record stays
            }
        }
        if (verdict != Verdict::Keep) ::unlinkat(d, name.c_str(), 0);
    }
    ::close(d);
    return count;
}

std::string recordAt(const std::string& site, const std::string& data) {
    const std::string text = std::string(kSiteMagic) + makerText(me()) + "\nsite=" + hex(site) +
                             "\ndata=" + hex(data) + "\nend\n";
    const auto open = [&](int j, std::string& relative) { return openSite(j, site, true, relative); };
    return writeRecordIn(open, text);
}

int createCopyAt(const std::string& site, std::string& path) {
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
        const std::string name = newName(kCopySuffix, attempt);
        fd = ::openat(d, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        err = errno;
        if (fd >= 0) path += "/" + name;
        if (fd < 0 && err != EEXIST) break;
    }
    ::close(d);
    errno = err;
    return fd;
}

bool isCopyAt(const std::string& site, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !copyName(path.substr(slash + 1))) return false;
    std::string journal, relative;
    const int j = openJournal(false, journal);
    if (j < 0) return false;
    const int d = openSite(j, site, false, relative);
    ::close(j);
    if (d < 0) return false;
    // The folder the path names is the site's, however it is spelt.
    const int given = ::open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat own {};
    struct stat there {};
    struct stat copy {};
    bool is = given >= 0 && ::fstat(given, &there) == 0 && ::fstat(d, &own) == 0 &&
              there.st_dev == own.st_dev && there.st_ino == own.st_ino;
    if (given >= 0) ::close(given);
    // Gone since, or the user's own file, once linked.
    if (is && ::fstatat(d, path.c_str() + slash + 1, &copy, AT_SYMLINK_NOFOLLOW) == 0)
        is = S_ISREG(copy.st_mode) && copy.st_uid == ::geteuid() && copy.st_nlink == 1;
    else if (is)
        is = errno == ENOENT;
    ::close(d);
    return is;
}

std::string keepCopy(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !copyName(path.substr(slash + 1))) {
        errno = EINVAL;
        return {};
    }
    const std::string kept = path.substr(0, path.size() - kCopySuffix.size()) + std::string(kKeptSuffix);
    if (const int err = renameInto(path, kept, false); err != 0) {
        errno = err;
        return {};
    }
    return kept;
}

std::vector<SiteRecord> recordsAt(const std::string& site) {
    std::vector<SiteRecord> out;
    std::string journal;
    const int j = openJournal(false, journal);
    if (j < 0) return out;
    std::string relative;
    const int d = openSite(j, site, false, relative);
    ::close(j);
    if (d < 0) return out;
    const Maker self = me();
    const time_t now = nowSec();
    std::vector<std::string> named;  // the data of every record here, any site's, any maker's
    for (const std::string& name : recordsIn(::dup(d))) {
        const std::string text = readSmall(d, name.c_str());
        Maker maker;
        std::string recordedSite, data;
        Fields fields;
        bool read = text.starts_with(std::string(kSiteMagic) + "\n") &&
                    readFields(text, kSiteMagic.size() + 1, fields) && fields.size() == 7;
        for (const auto& [key, value] : fields) {
            const bool taken = takeMaker(maker, key, value) ||
                               (key == "site" && unhex(value, recordedSite)) ||
                               (key == "data" && unhex(value, data));
            read = read && taken;
        }
        if (!read) {
            dropIfCut(d, name, now, kCutAge, self);
            continue;
        }
        named.push_back(data);
        // A maker still at work may be using its names.
        const bool mine = maker.host == self.host && maker.boot == self.boot &&
                          maker.pidns == self.pidns && maker.pid == self.pid &&
                          maker.start == self.start;
        if (recordedSite != site || (!mine && fateOf(maker, self) != Fate::Gone)) continue;
        out.push_back({journal + "/" + relative + "/" + name, data});
    }
    removeUnnamedCopies(d, named, self, now);
    ::close(d);
    std::sort(out.begin(), out.end(),
              [](const SiteRecord& a, const SiteRecord& b) { return a.path < b.path; });
    return out;
}

}  // namespace qel::tempfiles::journal

namespace qel::tempfiles {

std::string recordElsewhere(const std::string& site, const std::string& data) {
    return journal::recordAt(site, data);
}

void dropElsewhere(const std::string& recordPath) { journal::drop(recordPath); }

std::vector<SiteRecord> recordedElsewhere(const std::string& site) { return journal::recordsAt(site); }

int createSiteCopy(const std::string& site, std::string& path) {
    return journal::createCopyAt(site, path);
}

bool isSiteCopy(const std::string& site, const std::string& path) {
    return journal::isCopyAt(site, path);
}

std::string keepSiteCopy(const std::string& path) { return journal::keepCopy(path); }

}  // namespace qel::tempfiles
