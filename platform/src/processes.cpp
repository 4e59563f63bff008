#include "platform/processes.h"

#include "platform/textutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace qel::processes {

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
    if (path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::vector<ProcessEntry> list(std::string_view root) {
    std::vector<ProcessEntry> out;
    const std::string prefix = rootPrefix(root);
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (*n < '1' || *n > '9') continue;
        bool digits = true;
        for (const char* p = n; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
        if (!digits) continue;
        std::string link = std::string("/proc/") + n + "/exe";
        char buf[PATH_MAX];
        ssize_t len = ::readlink(link.c_str(), buf, sizeof buf - 1);
        if (len <= 0) continue;  // gone, a kernel thread, or another user's
        std::string exe(buf, static_cast<std::size_t>(len));
        // A program replaced on disk after it started keeps running under its old name.
        static const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        if (!prefix.empty() && exe.compare(0, prefix.size(), prefix) != 0) continue;
        out.push_back({static_cast<pid_t>(std::stol(n)), std::move(exe)});
    }
    ::closedir(d);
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
    return 0;
}

}  // namespace qel::processes
