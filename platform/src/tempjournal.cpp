#include "tempjournal.h"

#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace qel::tempfiles::journal {
namespace {

constexpr std::string_view kMagic = "qeltemp 1";
constexpr std::string_view kRecordSuffix = ".rec";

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

Maker me() {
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

enum class Fate { Alive, Gone, Unknown };

// Whether the maker of a record is gone. Only this host's makers can be judged, and only in
// this pid namespace (or an earlier boot).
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

struct Record {
    Maker maker;
    Identity id;
    std::string leaf;
};

bool parse(const std::string& text, Record& r) {
    if (!text.starts_with(std::string(kMagic) + "\n") || !text.ends_with("\nend\n")) return false;
    std::size_t pos = kMagic.size() + 1;
    int seen = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return false;
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line == "end") break;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const unsigned long long number = std::strtoull(value.c_str(), nullptr, 10);
        ++seen;
        if (key == "host")
            unhex(value, r.maker.host);
        else if (key == "boot")
            r.maker.boot = value;
        else if (key == "pidns")
            r.maker.pidns = value;
        else if (key == "pid")
            r.maker.pid = static_cast<long long>(number);
        else if (key == "start")
            r.maker.start = value;
        else if (key == "fdev")
            r.id.folderDev = static_cast<dev_t>(number);
        else if (key == "fino")
            r.id.folderIno = static_cast<ino_t>(number);
        else if (key == "dev")
            r.id.dev = static_cast<dev_t>(number);
        else if (key == "ino")
            r.id.ino = static_cast<ino_t>(number);
        else if (key == "birth") {
            r.id.hasBirth = value != "-";
            if (r.id.hasBirth) {
                const std::size_t dot = value.find('.');
                if (dot == std::string::npos) return false;
                r.id.birthSec = std::strtoll(value.c_str(), nullptr, 10);
                r.id.birthNsec = std::strtol(value.c_str() + dot + 1, nullptr, 10);
            }
        } else if (key == "name") {
            if (!unhex(value, r.leaf)) return false;
        } else {
            --seen;
        }
    }
    return seen == 11 && !r.leaf.empty() && r.leaf.find('/') == std::string::npos && r.leaf != "." &&
           r.leaf != "..";
}

// The journal's folder, made when asked (0700) and taken only while it is the user's own,
// closed to others and no link.
std::string privateJournal(bool make) {
    const std::string path = folder();
    if (path.empty()) return {};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (!make || errno != ENOENT || folders::makeFolders(path, 0700) != 0 ||
            ::lstat(path.c_str(), &st) != 0)
            return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return {};
    return path;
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

int identify(int dirFd, int fd, Identity& id) {
    struct stat dir {};
    if (::fstat(dirFd, &dir) != 0) return errno;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0)
        return errno;
    id.folderDev = dir.st_dev;
    id.folderIno = dir.st_ino;
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = static_cast<ino_t>(sx.stx_ino);
    id.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    id.birthSec = id.hasBirth ? sx.stx_btime.tv_sec : 0;
    id.birthNsec = id.hasBirth ? static_cast<long>(sx.stx_btime.tv_nsec) : 0;
    return 0;
}

std::string record(const Identity& id, const std::string& leaf) {
    const std::string dir = privateJournal(true);
    if (dir.empty()) return {};
    const Maker m = me();
    std::string text(kMagic);
    text += "\nhost=" + hex(m.host) + "\nboot=" + m.boot + "\npidns=" + m.pidns +
            "\npid=" + std::to_string(m.pid) + "\nstart=" + m.start +
            "\nfdev=" + std::to_string(id.folderDev) + "\nfino=" + std::to_string(id.folderIno) +
            "\ndev=" + std::to_string(id.dev) + "\nino=" + std::to_string(id.ino) + "\nbirth=" +
            (id.hasBirth ? std::to_string(id.birthSec) + "." + std::to_string(id.birthNsec) : "-") +
            "\nname=" + hex(leaf) + "\nend\n";
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != sizeof random) {
            const auto t = static_cast<unsigned long long>(std::time(nullptr)) ^
                           (static_cast<unsigned long long>(::getpid()) << 20) ^
                           static_cast<unsigned>(attempt);
            for (std::size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>(t >> (i * 8));
        }
        const std::string path =
            dir + "/" + hex(std::string_view(reinterpret_cast<char*>(random), sizeof random)) + ".rec";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        // One write: a reader sees a record whole or without its end line, which it skips.
        ssize_t n;
        do n = ::write(fd, text.data(), text.size());
        while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n != static_cast<ssize_t>(text.size())) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }
    return {};
}

void drop(const std::string& recordPath) {
    if (!recordPath.empty()) ::unlink(recordPath.c_str());
}

int removeRecorded(int dirFd, const std::function<void(const std::string& leaf)>& removed) {
    const std::string journal = privateJournal(false);
    if (journal.empty()) return 0;
    struct stat here {};
    if (::fstat(dirFd, &here) != 0) return 0;
    DIR* records = ::opendir(journal.c_str());
    if (!records) return 0;
    const int recordsFd = ::dirfd(records);
    const Maker now = me();
    int count = 0;
    while (struct dirent* e = ::readdir(records)) {
        const std::string entry = e->d_name;
        if (!entry.ends_with(kRecordSuffix)) continue;
        Record r;
        if (!parse(readSmall(recordsFd, entry.c_str()), r)) {
            // Cut short by a writer that died while writing it: the journal's own file, dropped
            // once no writer can still be at it.
            struct stat st {};
            if (::fstatat(recordsFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && st.st_mtime < std::time(nullptr) - 24 * 3600)
                ::unlinkat(recordsFd, entry.c_str(), 0);
            continue;
        }
        if (r.id.folderDev != here.st_dev || r.id.folderIno != here.st_ino) continue;
        if (fateOf(r.maker, now) != Fate::Gone) continue;

        bool dropRecord = false;
        // Looked at without opening it for reading: no link followed, nothing set off.
        const int fd = ::openat(dirFd, r.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            dropRecord = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
        } else {
            struct stat st {};
            Identity id;
            if (::fstat(fd, &st) == 0 && identify(dirFd, fd, id) == 0) {
                const bool same = S_ISREG(st.st_mode) && id.dev == r.id.dev && id.ino == r.id.ino &&
                                  id.hasBirth == r.id.hasBirth && id.birthSec == r.id.birthSec &&
                                  id.birthNsec == r.id.birthNsec;
                if (!same) {
                    dropRecord = true;  // the name holds another file now; ours is gone
                } else if (st.st_nlink != 1) {
                    dropRecord = true;  // linked elsewhere since: not only ours any more, it stays
                } else {
                    // Still the same file under the name just before it goes.
                    struct stat named {};
                    if (::fstatat(dirFd, r.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
                        dropRecord = errno == ENOENT;
                    } else if (named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
                        dropRecord = true;
                    } else if (::unlinkat(dirFd, r.leaf.c_str(), 0) == 0) {
                        ++count;
                        if (removed) removed(r.leaf);
                        dropRecord = true;
                    } else {
                        dropRecord = errno == ENOENT;
                    }
                }
            }
            ::close(fd);
        }
        if (dropRecord) ::unlinkat(recordsFd, entry.c_str(), 0);
    }
    ::closedir(records);
    return count;
}

}  // namespace qel::tempfiles::journal
