#include "noxlog/noxlogdoc.h"

#include "noxlog/logfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qel::noxlog {
namespace {

using nox::ringfile::kFileSize;
using nox::ringfile::kRecordSize;
using nox::ringfile::kSlots;

constexpr std::size_t kHeaderSize = kRecordSize;
constexpr int kMaxPage = 1000;

// Closes the descriptor (which also ends its lock) when the call returns.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Only a regular file of the ring's size is a ring log.
bool isRingFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == kFileSize;
}

std::size_t preadAll(int fd, char* p, std::size_t n, off_t at) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, at + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

int pwriteAll(int fd, const char* p, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return 0;
}

bool isTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

CNoxlogDoc::CNoxlogDoc(Sleep sleep)
    : m_strLogFolder(computeLogFolder()),
      sleep_(sleep ? std::move(sleep) : Sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })),
      m_records(static_cast<std::size_t>(kSlots) * kSlotBytes, '\0') {}

std::string CNoxlogDoc::recordText(const char* slot) {
    std::size_t n = ::strnlen(slot, kRecordSize);
    // Trimming byte-wise never cuts a UTF-8 character: these bytes are never part of one.
    while (n > 0 && isTrailingSpace(slot[n - 1])) --n;
    return std::string(slot, n);
}

bool CNoxlogDoc::lockFile(int fd) {
    for (int attempt = 1;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (attempt >= kLockAttempts) return false;
        sleep_(std::chrono::seconds(1));
    }
}

int CNoxlogDoc::ReadLogFile(bool* changed, const std::string& fileName) {
    const std::string path = m_strLogFolder + fileName;
    if (path != lastReadPath_) {
        // Another file: its first locked read is a full one, whatever its word.
        lastReadPath_ = path;
        m_nLastNextSlot = 0;
        recordsValid_ = false;
    }
    m_strLogPath = path;
    m_bLoaded = false;

    // Non-blocking, so a FIFO planted under the name cannot hold the viewer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return errno;
    if (!isRingFile(fd.get())) return kResultBadSize;

    if (!lockFile(fd.get())) {
        // A writer that holds on is not an error: the last records stay listed.
        if (changed) *changed = false;
        m_bLoaded = true;
        return 0;
    }

    char header[kHeaderSize];
    if (preadAll(fd.get(), header, kHeaderSize, 0) < kHeaderSize) return kResultShortHeader;
    const int word = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(header[0]) |
                                                                (static_cast<unsigned char>(header[1]) << 8)));
    if (word == m_nLastNextSlot) {
        if (changed) *changed = false;
        m_bLoaded = true;
        return 0;
    }

    m_nLastNextSlot = word;
    std::vector<char> slots(static_cast<std::size_t>(kSlots) * kRecordSize);
    const std::size_t got = preadAll(fd.get(), slots.data(), slots.size(), static_cast<off_t>(kHeaderSize));
    // Whatever a short read left out reads as empty slots.
    std::memset(slots.data() + got, ' ', slots.size() - got);
    for (int k = 0; k < kSlots; ++k) {
        char* dst = &m_records[static_cast<std::size_t>(k) * kSlotBytes];
        std::memcpy(dst, &slots[static_cast<std::size_t>(k) * kRecordSize], kRecordSize);
        dst[kRecordSize] = '\0';
    }
    recordsValid_ = true;
    ::flock(fd.get(), LOCK_UN);
    if (changed) *changed = true;
    m_bLoaded = true;
    return 0;
}

template <typename Visit>
void CNoxlogDoc::walk(Visit&& visit) const {
    // A word outside the ring names no slot: such a file holds no records.
    if (!m_bLoaded || !recordsValid_ || m_nLastNextSlot < 1 || m_nLastNextSlot > kSlots) return;
    int slot = m_nLastNextSlot == 1 ? kSlots : m_nLastNextSlot - 1;
    for (int position = 0; position < kSlots; ++position) {
        const char* text = record(slot);
        if (text[0] == ' ') return;
        if (!visit(position, text)) return;
        slot = slot == 1 ? kSlots : slot - 1;
    }
}

int CNoxlogDoc::GetRecordPage(int first, int last) {
    m_listPage.clear();
    int count = 0;
    walk([&](int position, const char* slot) {
        if (position > last) return false;
        if (position >= first) {
            m_listPage.push_back(recordText(slot));
            ++count;
        }
        return count < kMaxPage;
    });
    // The view's scrollable height counts this entry.
    m_listPage.emplace_back(" ");
    return count;
}

int CNoxlogDoc::GetAllRecords() {
    m_listAll.clear();
    if (!m_bLoaded || !recordsValid_) {
        m_listAll.emplace_back(" ");
        return 0;
    }
    walk([&](int, const char* slot) {
        m_listAll.push_back(recordText(slot));
        return true;
    });
    return static_cast<int>(m_listAll.size());
}

int CNoxlogDoc::ClearLogFile(const std::string& fileName) {
    m_strLogPath = m_strLogFolder + fileName;
    m_nLastNextSlot = 0;

    // The file belongs to whoever the writers run as and they write this very file, so it
    // is cleared in place; a link planted under the name is not followed.
    Fd fd(::open(m_strLogPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return errno;
    if (!isRingFile(fd.get())) return kResultBadSize;
    if (!lockFile(fd.get())) return kResultLocked;

    std::string blank(kFileSize, ' ');
    blank[0] = 1;  // next slot 1
    blank[1] = 0;
    if (int err = pwriteAll(fd.get(), blank.data(), blank.size(), 0)) return err;
    ::flock(fd.get(), LOCK_UN);
    return 0;
}

}  // namespace qel::noxlog
