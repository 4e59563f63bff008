#include "fileops/textviewer.h"

#include "platform/syserr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fileops {
namespace {

// Reads up to count bytes; -1 with errno after a failure, fewer at the end of the file.
ssize_t readFully(int fd, char* buf, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, buf + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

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

}  // namespace

std::string ConvToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string DropCutCharacter(const std::string& text) {
    // Look back over at most three continuation bytes for the lead byte of the last character.
    std::size_t i = text.size();
    int cont = 0;
    while (i > 0 && cont < 4) {
        const auto b = static_cast<unsigned char>(text[i - 1]);
        if ((b & 0xC0) != 0x80) break;
        --i;
        ++cont;
    }
    if (i == 0) return text;
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    int need = 0;
    if ((lead & 0x80) == 0) need = 0;
    else if ((lead & 0xE0) == 0xC0) need = 1;
    else if ((lead & 0xF0) == 0xE0) need = 2;
    else if ((lead & 0xF8) == 0xF0) need = 3;
    else return text;  // not a lead byte: leave it for the decoder
    if (cont < need) return text.substr(0, i - 1);
    return text;
}

ViewerText Load_TextFile(const std::string& path) {
    ViewerText r;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        r.error = kErrViewerOpen;
        r.errorText = systemErrorText(errno);
        return r;
    }
    // A pipe or device could block or never end: only what a file holds is shown.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        r.error = kErrViewerOpen;
        r.errorText = systemErrorText(EINVAL);
        return r;
    }
    const int64_t length = st.st_size;
    const int64_t limit = length < kViewerSizeLimit ? length : kViewerSizeLimit;
    if (length == 0 && S_ISREG(st.st_mode)) return r;

    std::string bytes;
    char block[kViewerBlock + 1];
    for (;;) {
        const std::size_t want = limit - r.bytesRead >= 2 * kViewerBlock ? kViewerBlock : kViewerBlock + 1;
        const ssize_t n = readFully(fd.get(), block, want);
        if (n < 0) {
            r.error = kErrViewerRead;
            r.errorText = systemErrorText(errno);
            r.text.clear();
            return r;
        }
        bytes.append(block, static_cast<std::size_t>(n));
        r.bytesRead += n;
        if (static_cast<std::size_t>(n) < want) break;  // the end of the file
        // The end is met when nothing follows the last byte read.
        char probe;
        const ssize_t more = ::pread(fd.get(), &probe, 1, r.bytesRead);
        if (more == 0) break;
        if (r.bytesRead > limit) {
            r.oversize = true;
            break;
        }
    }
    r.text = ConvToCrLf(r.oversize ? DropCutCharacter(bytes) : bytes);
    return r;
}

}  // namespace qel::fileops
