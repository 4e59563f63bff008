/*
 * Lists the subfolders and regular files of a folder, and the mounted folders that can hold a
 * user's files. For the mounts, the kernel's table is read as text, split into mount points and
 * types, and then filtered by type, by place and by whether the folder can be reached now. Each
 * call starts from an empty result and keeps no state.
 */
#include "platform/folderlist.h"

#include "platform/tempfiles.h"
#include "platform/textutil.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace qel::folders {
namespace {

// Names that differ only in ASCII case are ordered by their bytes, so the sort has one fixed
// result for "a" and "A".
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const std::string la = text::asciiLower(a), lb = text::asciiLower(b);
    return la != lb ? la < lb : a < b;
}

// "\040" back to its byte; anything else stays as it is.
std::string unescaped(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            // For "\040" this is 0 << 6 | 4 << 3 | 0 = 32, the space.
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The match must end at a slash or at the end of the path: "/run" covers "/run/user" but not
// "/runner".
bool under(const std::string& folder, std::string_view top) {
    return folder.compare(0, top.size(), top) == 0 &&
           (folder.size() == top.size() || folder[top.size()] == '/');
}

// The kernel's own file systems: its interfaces, not places for a user's files.
bool kernelMount(const MountEntry& m) {
    static constexpr std::array<std::string_view, 20> kTypes = {
        "autofs", "binfmt_misc", "bpf",        "cgroup",     "cgroup2",   "configfs", "debugfs",
        "devpts", "devtmpfs",    "efivarfs",   "fusectl",    "hugetlbfs", "mqueue",   "nsfs",
        "proc",   "pstore",      "rpc_pipefs", "securityfs", "sysfs",     "tracefs"};
    if (std::find(kTypes.begin(), kTypes.end(), m.type) != kTypes.end()) return true;
    if (under(m.folder, "/run")) return !under(m.folder, "/run/media");
    return under(m.folder, "/proc") || under(m.folder, "/sys") || under(m.folder, "/dev");
}

}  // namespace

int listFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return errno;
    const int fd = ::dirfd(dir);
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call; a failed fstatat would otherwise pass for a read error.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            struct stat st {};
            // Links are followed: one to a folder is listed as a folder, while a dangling one is
            // left out, as are sockets and devices.
            if (::fstatat(fd, name.c_str(), &st, 0) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                entries.push_back({name, S_ISDIR(st.st_mode)});
        }
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        entries.clear();
        return err;
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return lessIgnoringCase(a.name, b.name);
    });
    return 0;
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string_view> f = fieldsOf(text.substr(start, end - start));
        start = end + 1;
        // id, parent, device, root, mount point, options, optional fields, "-", type, ...
        const auto dash = std::find(f.begin() + std::min<std::size_t>(f.size(), 6), f.end(), "-");
        // The search for "-" starts at the seventh field, so a mount point or option of that name
        // is not taken for the separator.
        if (f.size() < 6 || dash == f.end() || dash + 1 == f.end() || f[4].empty() || f[4][0] != '/')
            continue;
        // Unescaped only after the split: a mount point's "\040" decoded earlier would have cut
        // the field in two.
        mounts.push_back({unescaped(f[4]), unescaped(*(dash + 1))});
    }
    return mounts;
}

std::vector<std::string> mountedVolumes() {
    std::vector<std::string> out{"/"};
    std::string table;
    if (tempfiles::readFile("/proc/self/mountinfo", table) != 0) return out;
    for (const MountEntry& m : parseMountInfo(table)) {
        // "/" is in the list from the start, so its own entry is skipped here, as is a second
        // mount on the same folder.
        if (kernelMount(m) || std::find(out.begin(), out.end(), m.folder) != out.end()) continue;
        struct stat st {};
        if (::stat(m.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        out.push_back(m.folder);
    }
    return out;
}

}  // namespace qel::folders
