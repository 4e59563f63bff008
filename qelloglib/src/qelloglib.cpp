/*
 * Keeps a process-wide table from handle numbers to open descriptors and appends log lines through
 * it. OpenLog enters a descriptor, WriteLog looks it up and CloseLog takes it out, with one mutex
 * over the table and the handle counter. WriteLog builds its line before taking the mutex and
 * holds it until the line is out, so a close in another thread cannot take the descriptor away
 * halfway.
 */
#include "qelloglib.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::mutex gMutex;
std::map<int32_t, int> gLogs;  // handle -> descriptor
int32_t gNextHandle = 1;

// Call with gMutex held. Numbers go round through 1..32767 before one is used again, so a closed
// handle is not handed out at once. 0 means that all are taken.
int32_t freeHandle() {
    for (int tries = 0; tries < 32767; ++tries) {
        int32_t h = gNextHandle;
        gNextHandle = gNextHandle >= 32767 ? 1 : gNextHandle + 1;
        if (!gLogs.count(h)) return h;
    }
    return 0;
}

std::string stamp() {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm tm;
    ::localtime_r(&tv.tv_sec, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return buf;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t OpenLog(const char* path,
                                                                  int32_t* handle) {
    if (!path || !handle || !*path) return EINVAL;
    // The mode applies only to a new file and is narrowed by the umask.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return errno;
    std::lock_guard<std::mutex> g(gMutex);
    int32_t h = freeHandle();
    if (h == 0) {
        ::close(fd);
        return EMFILE;
    }
    gLogs[h] = fd;
    *handle = h;
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t WriteLog(int16_t handle, int32_t mcnNo,
                                                                   int32_t logClass, int32_t code,
                                                                   const char* text) {
    // Taken before the lock, so lines of different threads can stand slightly out of time order.
    std::string line = stamp();
    char head[80];
    std::snprintf(head, sizeof head, " McnNo=%d Class=%d Code=%d ", mcnNo, logClass, code);
    line += head;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\r') line += "\\r";
        else if (*p == '\n') line += "\\n";
        else line += *p;
    }
    line += '\n';
    // One write per line under the lock: threads never interleave, and O_APPEND keeps
    // lines of other processes whole as well.
    std::lock_guard<std::mutex> g(gMutex);
    auto it = gLogs.find(handle);
    if (it == gLogs.end()) return EBADF;
    const char* data = line.data();
    std::size_t left = line.size();
    // A write may take only part of the line; the loop goes on from the first byte not yet
    // written.
    while (left > 0) {
        ssize_t n = ::write(it->second, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t CloseLog(int32_t handle) {
    std::lock_guard<std::mutex> g(gMutex);
    auto it = gLogs.find(handle);
    if (it == gLogs.end()) return EBADF;
    ::close(it->second);
    gLogs.erase(it);
    return 0;
}
