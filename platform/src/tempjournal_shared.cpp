// What the journal's three parts share: who makes a record, the journal's folder, the records'
// names and their writing.
#include "tempjournal_internal.h"

#include "platform/folders.h"
#include "platform/syserr.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qel::tempfiles::journal {
namespace {

std::atomic<bool> gToldUnusable{false};
std::mutex gLogMutex;
std::function<void(const std::string&)> gLog;

}  // namespace

void detail::tell(const std::string& line) {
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

namespace detail {

std::string readSmall(int dirFd, const char* path, std::size_t cap) {
    const int fd = ::openat(dirFd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    std::string out = readOpen(fd, cap);
    ::close(fd);
    return out;
}

std::string readOpen(int fd, std::size_t cap) {
    std::string out;
    char buf[1024];
    while (out.size() < cap) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

namespace {

// Names made elsewhere (on a server): "<journal>/sites/<hash of the site>/<maker>-<random>.rec".
constexpr const char* kBySite = "sites";

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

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

}  // namespace

// This process as a maker, looked up once per process (a child after fork looks again).
Maker me() {
    static std::mutex mutex;
    static Maker known;
    const long long pid = ::getpid();
    std::lock_guard<std::mutex> g(mutex);
    if (known.pid != pid || known.start.empty()) known = lookUpMe();
    return known;
}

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

std::string hash64(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

uint32_t fnv1a(std::string_view bytes, uint32_t h) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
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

int openFolderAt(int dirFd, const std::string& name) {
    return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A folder below dirFd, made when asked; -1 when there is none.
int openBelow(int dirFd, const std::string& name, bool make) {
    if (make && ::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    return openFolderAt(dirFd, name);
}

int openSites(int journalFd, bool make) { return openBelow(journalFd, kBySite, make); }

// The records' folder of a site elsewhere, made when asked: "<journal>/sites/<hash of the
// site>". Two sites of one hash share it; each record names its own.
int openSite(int journalFd, const std::string& site, bool make, std::string& relative) {
    char key[9];
    std::snprintf(key, sizeof key, "%08x", fnv1a(site));
    relative = std::string(kBySite) + "/" + key;
    const int all = openSites(journalFd, make);
    if (all < 0) return -1;
    const int d = openBelow(all, key, make);
    ::close(all);
    return d;
}

std::vector<std::string> siteFoldersIn(int fd) {
    return namesIn(fd, [](const dirent& e) {
        const std::string_view name = e.d_name;
        return name.size() == 8 &&
               name.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
               (e.d_type == DT_DIR || e.d_type == DT_UNKNOWN);
    });
}

time_t nowSec() { return std::time(nullptr); }

bool olderThan(const struct stat& st, time_t age, time_t now) { return st.st_mtime < now - age; }

// A new name of this process's for a file of the journal: its maker, random, suffix.
std::string newName(std::string_view suffix, int attempt) {
    unsigned char random[kRandomBytes];
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
        const auto t = static_cast<unsigned long long>(std::time(nullptr)) ^
                       (static_cast<unsigned long long>(::getpid()) << 20) ^
                       static_cast<unsigned>(attempt);
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(t >> (i * 8));
    }
    return makerPrefix(me()) + hex(std::string_view(reinterpret_cast<char*>(random), sizeof random)) +
           std::string(suffix);
}

// Writes a record under its writer's name, flushed, and renames it to its record's name: a record
// under that name is always whole, and a writer killed on the way leaves only its own leftover.
std::string writeRecordIn(const std::function<int(int journalFd, std::string& relative)>& openFolder,
                          const std::string& text, bool sync, std::string_view writing,
                          std::string_view named) {
    std::string journal;
    int failed = EEXIST;
    // A sweep may remove an emptied records' folder between its making and the record's: then
    // it is made again.
    for (int round = 0; round < 5; ++round) {
        const int j = openJournal(true, journal);
        if (j < 0) return {};
        std::string relative;
        const int d = openFolder(j, relative);
        const int opened = errno;
        ::close(j);
        if (d < 0) {
            errno = opened;
            return {};
        }
        bool again = false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::string writer = newName(writing, attempt);
            const std::string name =
                writer.substr(0, writer.size() - writing.size()) + std::string(named);
            const int fd =
                ::openat(d, writer.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                failed = errno;
                if (failed == EEXIST) continue;
                again = failed == ENOENT;
                break;
            }
            int err = writeAll(fd, text);
            if (err == 0 && ::fsync(fd) != 0) err = errno;
            if (::close(fd) != 0 && err == 0) err = errno;
            if (err == 0) err = renameHere(d, writer, name);
            if (err != 0) ::unlinkat(d, writer.c_str(), 0);
            if (err == EEXIST) {
                failed = err;
                continue;
            }
            if (err == 0 && sync && ::fsync(d) != 0) {
                err = errno;
                ::unlinkat(d, name.c_str(), 0);
            }
            if (err != 0) {
                failed = err;
                again = err == ENOENT;
                break;
            }
            ::close(d);
            return journal + "/" + relative + "/" + name;
        }
        ::close(d);
        if (!again) break;
    }
    errno = failed;
    return {};
}

std::vector<std::string> recordsIn(int fd) {
    return namesIn(fd, [](const dirent& e) { return std::string_view(e.d_name).ends_with(kRecordSuffix); });
}

std::vector<std::string> recordTextsIn(int siteFd) {
    std::vector<std::string> texts;
    const auto names =
        siteNamesIn(siteFd, {SiteFile::Record, SiteFile::RecordWriting, SiteFile::RecordAside}, true);
    for (const std::string& name : names)
        texts.push_back(readSmall(siteFd, name.c_str(), kSiteRecordCap));
    return texts;
}

int renameHere(int dirFd, const std::string& from, const std::string& to) {
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int first = errno;
    if (first != EINVAL && first != ENOSYS && first != ENOTSUP) return first;
    // A file system without the no-replace rename: a link refuses an existing name too.
    if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return errno == EPERM ? first : errno;
    if (::unlinkat(dirFd, from.c_str(), 0) == 0) return 0;
    const int err = errno;
    ::unlinkat(dirFd, to.c_str(), 0);
    return err;
}

int setAsideHere(int dirFd, const std::string& name, std::string& aside, std::string_view suffix,
                 std::string_view asideSuffix) {
    const std::string base = name.substr(0, name.size() - suffix.size());
    int err = EEXIST;
    for (int n = 0; n < 100 && err == EEXIST; ++n) {
        aside = base + (n == 0 ? "" : "." + std::to_string(n)) + std::string(asideSuffix);
        err = renameHere(dirFd, name, aside);
    }
    if (err != 0) aside.clear();
    return err;
}

Move moveJudged(int dirFd, const std::string& from, const std::string& to, int fd) {
    int rc = ::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // Without the no-replace rename: to is a name no other process takes, so a plain rename
        // while it is free takes only what is under from (a link, then a removal of from, would
        // remove whatever took from between the two).
        struct stat st {};
        if (::fstatat(dirFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            errno = EEXIST;
        else if (errno == ENOENT)
            rc = ::renameat(dirFd, from.c_str(), dirFd, to.c_str());
    }
    if (rc != 0) return errno == ENOENT ? Move::Gone : errno == EEXIST ? Move::Taken : Move::Failed;
    struct stat judged {};
    struct stat there {};
    if (::fstat(fd, &judged) == 0 && ::fstatat(dirFd, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == judged.st_dev && there.st_ino == judged.st_ino)
        return Move::Moved;
    return renameHere(dirFd, to, from) == 0 ? Move::PutBack : Move::KeptAside;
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

bool leftByGoneMaker(int dirFd, const std::string& name, const Maker& self, time_t now, time_t age) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    const Fate fate = fateByName(name, self);
    return fate == Fate::Gone || (fate == Fate::Unknown && olderThan(st, age, now));
}

namespace {

void removeLeftBy(int dirFd, const std::vector<std::string>& left, const Maker& self, time_t now,
                  time_t age) {
    for (const std::string& name : left)
        if (leftByGoneMaker(dirFd, name, self, now, age)) ::unlinkat(dirFd, name.c_str(), 0);
}

}  // namespace

void removeWriterLeftovers(int dirFd, std::string_view suffix, const Maker& self, time_t now,
                           time_t age) {
    removeLeftBy(dirFd,
                 namesIn(::dup(dirFd), [&](const dirent& e) { return makerName(e.d_name, suffix); }),
                 self, now, age);
}

void removeWriterLeftovers(int siteFd, SiteFile kind, const Maker& self, time_t now, time_t age) {
    removeLeftBy(siteFd, siteNamesIn(siteFd, {kind}), self, now, age);
}

Fields leadingFields(const std::string& text, std::size_t from) {
    Fields fields;
    for (std::size_t pos = from; pos < text.size();) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        const std::size_t eq = line.find('=');
        if (line == "end" || eq == std::string::npos) break;
        fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return fields;
}

}  // namespace detail
}  // namespace qel::tempfiles::journal
