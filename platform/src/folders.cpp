/*
 * Works out where data and settings belong and where the running program lies, and creates folders
 * on request. The environment is asked first and the home folder second; the data folders build on
 * one another, so a failure to find the home folder reaches the caller in the FolderResult. Apart
 * from makeFolders, the functions only compute paths and do not check that they exist.
 */
#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::folders {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::string withTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// A lone slash stays, so "///" becomes "/" and not an empty path.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    std::string out = withoutTrailingSlashes(a);
    std::size_t start = 0;
    while (start < b.size() && b[start] == '/') ++start;
    // The root already ends in a slash: "/" and "x" give "/x", "/a/" and "/b" give "/a/b".
    if (out != "/") out += '/';
    out.append(b, start, std::string::npos);
    return out;
}

FolderResult homeFolder() {
    std::string home = env("HOME");
    if (!home.empty()) return {withoutTrailingSlashes(home), 0};
    struct passwd pw, *res = nullptr;
    char buf[4096];
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves res null.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir &&
        *res->pw_dir)
        return {withoutTrailingSlashes(res->pw_dir), 0};
    return {{}, -1};
}

FolderResult commonAppData() {
    std::string dir = env("QEL_COMMON_APPDATA");
    if (!dir.empty()) return {withoutTrailingSlashes(dir), 0};
    dir = env("XDG_DATA_HOME");
    // A relative value is ignored and the home folder used instead.
    if (!dir.empty() && dir.front() == '/') return {withoutTrailingSlashes(dir), 0};
    FolderResult home = homeFolder();
    if (!home.ok()) return home;
    return {join(home.path, ".local/share"), 0};
}

FolderResult suiteDataFolder() {
    FolderResult r = commonAppData();
    if (r.ok()) r.path = join(r.path, "Varda/Qelport");
    return r;
}

FolderResult cncLibLogFolder() {
    FolderResult r = commonAppData();
    if (r.ok()) r.path = join(r.path, "Varda/noxlib");
    return r;
}

FolderResult userConfigFolder() {
    std::string dir = env("XDG_CONFIG_HOME");
    if (!dir.empty() && dir.front() == '/') return {withoutTrailingSlashes(dir), 0};
    FolderResult home = homeFolder();
    if (!home.ok()) return home;
    return {join(home.path, ".config"), 0};
}

FolderResult executablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) return {{}, errno};
    // readlink adds no NUL, so the length comes from n.
    return {std::string(buf, static_cast<std::size_t>(n)), 0};
}

FolderResult applicationFolder() {
    FolderResult exe = executablePath();
    if (!exe.ok()) return exe;
    std::size_t slash = exe.path.rfind('/');
    exe.path = slash == 0 ? "/" : exe.path.substr(0, slash);
    return exe;
}

int makeFolders(const std::string& path, unsigned mode) {
    // Group and others never get write permission: 0777 becomes 0755, 0700 stays.
    mode &= 0755;
    if (path.empty()) return ENOENT;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting after pos skips the leading slash: "/a/b" gives "/a", then, with pos at npos,
        // the whole path.
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    // EEXIST is also what mkdir says when a file has the name, so the end result is checked here.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace qel::folders
