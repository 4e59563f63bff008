/*
 * Builds a fixed-size text record for a library call and stores it in a ring file shared by
 * threads and processes. The text from formatRecord, which can carry the output of dataExtra as
 * its extra part, goes to writeRecord, which takes the in-process mutex and then the file lock,
 * reads the next slot from block 0, writes the record there and only then moves the slot number
 * on. The level is kept apart in an atomic: no function here filters by it, so callers decide what
 * to log.
 */
#include "ringlog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/tempfiles.h"
#include "platform/textutil.h"

namespace nox::lib::ringlog {

namespace {

constexpr auto kLockPatience = std::chrono::milliseconds(20);

std::atomic<int> gLastLevel{1};
std::mutex gWriteMutex;  // one writer per process; flock orders the processes

// pwrite may store fewer bytes than asked, so the rest goes out at the advanced offset; a result
// of 0 counts as failure, or the loop could spin forever.
bool writeAll(int fd, const char* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return true;
}

// A cleared file is built under a temporary name and renamed into place without replacing, so
// a reader or another writer never sees a half-made file and an existing file is never replaced.
void createCleared(const std::string& path) {
    std::string blank(kFileSize, ' ');
    blank[0] = 1;  // next slot 1
    blank[1] = 0;
    const qel::tempfiles::Beside how{.prefix = ".NOXLIBETH.LOG.", .replace = false, .sync = false};
    // EEXIST: another writer was first.
    (void)qel::tempfiles::writeBeside(path, how, [&](int fd) {
        if (::fchmod(fd, 0644) != 0) return errno;
        return writeAll(fd, blank.data(), blank.size(), 0) ? 0 : EIO;
    });
}

// flock has no timeout, so the lock is polled about once a millisecond; it is tried at least once,
// even with zero patience.
bool lockWithin(int fd, std::chrono::milliseconds patience) {
    auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int readLevel() {
    uint32_t v = qel::settings::getDword(qel::settings::Scope::User, kLevelKey, kLevelName, 1u);
    // Compared while still unsigned: 0xFFFFFFFF gives 3, where a cast first would give -1.
    int level = v > 3 ? 3 : static_cast<int>(v);
    gLastLevel = level;
    return level;
}

int lastLevel() { return gLastLevel; }

std::string formatRecord(uint16_t handle, std::string_view call, std::string_view args, int16_t rc,
                         std::string_view extra) {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &tm);
    char head[96];
    std::snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d.%03d P=%ld T=%ld H=%u ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                  static_cast<long>(::getpid()), static_cast<long>(::gettid()), static_cast<unsigned>(handle));
    std::string text = head;
    text.append(call);
    text += '(';
    text.append(args);
    text += ") rc=" + std::to_string(rc);
    text.append(extra);
    for (char& ch : text)
        if (ch == '\r' || ch == '\n' || ch == '\t' || ch == '\0') ch = ' ';
    text.resize(qel::text::utf8CutLength(text, kRecordSize));
    // Pads up to the exact size writeRecord insists on: a 180-byte text gets 76 blanks.
    text.resize(kRecordSize, ' ');
    return text;
}

std::string dataExtra(const char* data, std::size_t size) {
    std::string out = " size=" + std::to_string(size) + " data=";
    for (std::size_t i = 0; i < size && i < 16 && data; ++i) {
        auto b = static_cast<unsigned char>(data[i]);
        // Blanks and backslashes are escaped too, so the text stays unambiguous: bytes 41 20 5C 00
        // become A\x20\x5C\x00. Null data still reports its size, with no bytes after it.
        if (b > 0x20 && b < 0x7F && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

void writeRecord(const std::string& record) {
    if (record.size() != kRecordSize) return;
    std::lock_guard lock(gWriteMutex);
    auto folder = qel::folders::cncLibLogFolder();
    if (!folder.ok()) return;
    struct stat dir;
    if (::stat(folder.path.c_str(), &dir) != 0) {
        // A new log folder is readable by every viewer, whatever the umask says.
        if (qel::folders::makeFolders(folder.path, 0755) != 0) return;
        ::chmod(folder.path.c_str(), 0755);
    }
    const std::string path = folder.path + "/" + kFileName;
    // With O_NOFOLLOW a symbolic link at this path fails with ELOOP, not ENOENT, so the record is
    // dropped and no file is created.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        createCleared(path);
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return;
    struct stat st;
    // A file of another size belongs to something else: it is never resized or written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != kFileSize ||
        !lockWithin(fd, kLockPatience)) {
        ::close(fd);
        return;
    }
    unsigned char word[2] = {0, 0};
    int slot = 1;
    // Low byte first: D0 07 reads as 2000. A short read or a number out of range falls back to
    // slot 1.
    if (::pread(fd, word, 2, 0) == 2) slot = word[0] | (word[1] << 8);
    if (slot < 1 || slot > kSlots) slot = 1;
    if (writeAll(fd, record.data(), kRecordSize, static_cast<off_t>(slot) * static_cast<off_t>(kRecordSize))) {
        // Advanced only after the record is written, so a failed write leaves the same slot for
        // the next writer. Slot 2000 wraps to 1, because block 0 holds this number.
        int next = slot == kSlots ? 1 : slot + 1;
        unsigned char out[2] = {static_cast<unsigned char>(next & 0xFF), static_cast<unsigned char>(next >> 8)};
        writeAll(fd, reinterpret_cast<const char*>(out), 2, 0);
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace nox::lib::ringlog
