#include "ethdiag/secrets.h"

#include "ethdiag/probecontext.h"

#include "platform/wipe.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::ethdiag {

namespace {

constexpr std::size_t kMaxSecrets = 4096;

// The configuration program hands its secrets over on the read end of a pipe that the
// program inherits. Anything else named is no such pipe: a socket, a file, a terminal, a
// number not open, and every descriptor the program opened itself (all close-on-exec; its
// signal pipe is one).
bool handedOverPipe(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    const int fdFlags = ::fcntl(fd, F_GETFD);
    const int mode = ::fcntl(fd, F_GETFL);
    return fdFlags >= 0 && !(fdFlags & FD_CLOEXEC) && mode >= 0 && (mode & O_ACCMODE) != O_WRONLY;
}

}  // namespace

void Form1_ReadSecrets(ProbeContext& ctx, std::chrono::milliseconds wait) {
    const int fd = ctx.mSecretsFd;
    ctx.mSecretsFd = -1;
    if (fd < 0) return;
    if (!handedOverPipe(fd)) {
        // Left as it is: reading or closing it could take the window system's connection
        // or the program's own signal pipe. Without the secrets it was to carry, the command
        // line carries none either.
        wipe(ctx.mAccessCodeArg);
        wipe(ctx.mFtpPasswdArg);
        std::fprintf(stderr,
                     "Ethprobe: /SECRETS_FD %d is not a pipe handed over for reading; it was left alone "
                     "and the run goes on without secrets\n",
                     fd);
        std::fflush(stderr);
        return;
    }
    // A descriptor that is not at its end yet (a terminal, a writer that never closes) is
    // read only for a while.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string data;
    char buf[512];
    while (data.size() < kMaxSecrets) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, kMaxSecrets - data.size()));
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    }
    wipe(buf, sizeof buf);
    ::close(fd);

    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq);
            if (key == "ACCESS_CODE")
                ctx.mAccessCodeArg = line.substr(eq + 1);
            else if (key == "FTP_PASSWD")
                ctx.mFtpPasswdArg = line.substr(eq + 1);
        }
        wipe(line);
    }
    wipe(data);
}

}  // namespace qel::ethdiag
