/*
 * Finds the current user's running programs through a proc folder, and works out how user ids map
 * across user namespaces. list walks the numeric process folders, resolves each program file,
 * filters by root folder and real user id, and sorts by pid; findByName searches that result by
 * file name. No process data is kept between calls, so a returned pid may already have ended when
 * the caller uses it.
 */
#include "platform/processes.h"

#include "platform/tempfiles.h"
#include "platform/textutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <unistd.h>

namespace qel::processes {

// A path without a slash comes back whole; one ending in a slash gives an empty name.
std::string baseName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

// The folder as the kernel names program files (links resolved), with a final '/'; empty
// for no root.
std::string rootPrefix(std::string_view root) {
    if (root.empty()) return {};
    std::string path(root);
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // The final slash makes the prefix test in list stop at a folder boundary: "/opt/app/" does
    // not match "/opt/app2/run".
    if (path.back() != '/') path += '/';
    return path;
}

// The whole of a small kernel file; empty when it cannot be read.
std::string readSmall(const std::string& path) {
    std::string text;
    return tempfiles::readFile(path, text) == 0 ? text : std::string();
}

}  // namespace

// The first number on the "Uid:" line is the real user id, so "Uid: 1000 0 0 0" gives 1000. When
// the result is false, uid is left untouched.
bool realUidFromStatus(std::string_view status, uid_t& uid) {
    for (std::size_t start = 0; start < status.size();) {
        std::size_t end = status.find('\n', start);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(start, end - start);
        start = end + 1;
        if (line.substr(0, 4) != "Uid:") continue;
        std::size_t i = 4;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        uid_t value = 0;
        std::size_t digits = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
            value = value * 10 + static_cast<uid_t>(line[i] - '0');
        if (digits == 0) return false;
        uid = value;
        return true;
    }
    return false;
}

// Each map line gives a first id inside, a first id outside and a length. With "0 1000 1", own id
// 0 becomes 1000 + (0 - 0) = 1000. An unreadable map or an id in no range gives the own id back.
uid_t outerUserId() {
    const uid_t own = ::getuid();
    std::istringstream map(readSmall("/proc/self/uid_map"));
    unsigned long long inside = 0, outside = 0, count = 0;
    // The lower bound is tested before the subtraction, which is unsigned and would wrap for an id
    // below the range.
    while (map >> inside >> outside >> count)
        if (own >= inside && own - inside < count) return static_cast<uid_t>(outside + (own - inside));
    return own;
}

bool inUserNamespace() {
    std::istringstream map(readSmall("/proc/self/uid_map"));
    unsigned long long inside = 0, outside = 0, count = 0;
    int lines = 0;
    bool identity = false;
    while (map >> inside >> outside >> count) {
        ++lines;
        identity = inside == 0 && outside == 0 && count == 4294967295ULL;
    }
    // One line mapping the whole id range onto itself counts as no namespace, and so does a map
    // that cannot be read.
    return lines > 0 && !(lines == 1 && identity);
}

std::vector<ProcessEntry> list(std::string_view root, std::string_view procFolder) {
    std::vector<ProcessEntry> out;
    const std::string prefix = rootPrefix(root);
    const std::string proc(procFolder);
    const uid_t self = ::getuid();
    DIR* d = ::opendir(proc.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        // Process folders are plain numbers without a leading zero; this passes over ".", "..",
        // "self" and the like.
        if (*n < '1' || *n > '9') continue;
        bool digits = true;
        for (const char* p = n; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
        if (!digits) continue;
        std::string link = proc + "/" + n + "/exe";
        char buf[PATH_MAX];
        // readlink adds no terminator, so the string below is built from the returned length.
        ssize_t len = ::readlink(link.c_str(), buf, sizeof buf - 1);
        if (len <= 0) continue;  // gone, a kernel thread, or another user's
        std::string exe(buf, static_cast<std::size_t>(len));
        // A program replaced on disk after it started keeps running under its old name.
        static const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        if (!prefix.empty() && exe.compare(0, prefix.size(), prefix) != 0) continue;
        // Another user's process is never this user's program, even where root may read
        // its program file.
        uid_t uid = 0;
        // A process that ended since its link was read has no readable status: the text is empty,
        // no id is found, and it is left out.
        if (!realUidFromStatus(readSmall(proc + "/" + n + "/status"), uid) || uid != self) continue;
        out.push_back({static_cast<pid_t>(std::stol(n)), std::move(exe)});
    }
    ::closedir(d);
    // readdir promises no order; sorting makes findByName return the lowest matching pid.
    std::sort(out.begin(), out.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

pid_t findByName(std::string_view name, bool ignoreCase, bool excludeSelf, std::string_view root) {
    pid_t self = ::getpid();
    for (const ProcessEntry& p : list(root)) {
        if (excludeSelf && p.pid == self) continue;
        std::string base = baseName(p.exe);
        if (ignoreCase ? text::equalsIgnoreCase(base, name) : base == name) return p.pid;
    }
    // 0 can stand for "not found" because list takes only folder names starting with 1 to 9.
    return 0;
}

}  // namespace qel::processes
