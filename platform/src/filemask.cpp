#include "platform/tempfiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace qel::tempfiles {

mode_t fileMask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 022;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // "Umask:\t0022", given by kernels since 4.7.
    const std::size_t at = text.find("\nUmask:");
    if (at == std::string::npos) return 022;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(text.c_str() + at + 7, &end, 8);
    if (end == text.c_str() + at + 7) return 022;
    return static_cast<mode_t>(mask & 0777);
}

}  // namespace qel::tempfiles
