#include "platform/userfolders.h"

#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/syserr.h"
#include "platform/tempfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::userfolders {
namespace {

void add(std::string& why, const std::string& reason) {
    if (reason.empty() || why.find(reason) != std::string::npos) return;
    if (!why.empty()) why += "; ";
    why += reason;
}

// The id a file of an id this namespace does not know shows as.
uid_t overflowUserId() {
    std::string text;
    if (tempfiles::readFile("/proc/sys/kernel/overflowuid", text) == 0) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(text.c_str(), &end, 10);
        if (end != text.c_str()) return static_cast<uid_t>(id);
    }
    return 65534;
}

// Why the entry is no private folder of this user; "" when it is one.
std::string unfit(const std::string& path, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return path + " is a link";
    if (!S_ISDIR(st.st_mode)) return path + " is no folder";
    if (st.st_uid != ::getuid()) return path + " belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " is open to others (mode " + mode + ")";
    }
    return {};
}

// "<base>/qelport-<uid>", made private where it is missing; empty, with the reason added to
// why, when it cannot be had.
std::string privateBelow(const std::string& base, uid_t uid, std::string& why) {
    std::string folder = tempfiles::privateFolderIn(base, uid);
    if (!folder.empty()) return folder;
    const int err = errno;
    const std::string path = folders::join(base, "qelport-" + std::to_string(uid));
    struct stat st;
    std::string reason = ::lstat(path.c_str(), &st) == 0 ? unfit(path, st) : std::string();
    add(why, reason.empty() ? path + ": " + systemErrorText(err) : reason);
    return {};
}

bool ownedHere(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

// Inside a user namespace: the name of the runtime folder that shows as this user's. The
// machine named it after his id there, whatever id he has here; the one named by the id one
// namespace up is looked at first, else the only one. An id this namespace cannot tell from
// others' tells nothing.
std::optional<uid_t> idOfOwnRuntimeFolder(const std::string& root, uid_t outer) {
    if (::getuid() == overflowUserId()) return std::nullopt;
    if (ownedHere(folders::join(root, std::to_string(outer)))) return outer;
    DIR* d = ::opendir(root.c_str());
    if (!d) return std::nullopt;
    std::vector<uid_t> ids;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name.size() > 10 || (name[0] == '0' && name.size() > 1)) continue;
        unsigned long long id = 0;
        bool digits = true;
        for (char c : name) {
            digits = digits && c >= '0' && c <= '9';
            id = id * 10 + static_cast<unsigned>(c - '0');
        }
        if (!digits || id > 4294967294ULL) continue;
        if (ownedHere(folders::join(root, name))) ids.push_back(static_cast<uid_t>(id));
    }
    ::closedir(d);
    return ids.size() == 1 ? std::optional<uid_t>(ids.front()) : std::nullopt;
}

// Whether the id one user namespace up can be this user's on the machine: "/", which the
// machine's root owns, shows as this user's exactly when that id is 0. Two namespaces deep
// the id one up is the middle namespace's, and "/" says so.
bool outerIdFits(uid_t outer) {
    struct stat st;
    if (::getuid() == overflowUserId() || ::stat("/", &st) != 0) return false;
    return (st.st_uid == ::getuid()) == (outer == 0);
}

std::string temporaryBase(const Roots& roots) {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : roots.temporary;
}

// The meeting folder in the runtime folder, then the one below the temporary root: the first
// that can be had, or with every each that can be had.
Meeting search(const Roots& roots, bool every) {
    Meeting found;
    std::optional<uid_t> uid;  // the user's id on the machine, where it can be told
    std::string runtime;       // his runtime folder, where one has his id's name
    if (!processes::inUserNamespace()) {
        uid = ::getuid();
        runtime = folders::join(roots.runtime, std::to_string(*uid));
    } else {
        const uid_t outer = processes::outerUserId();
        if ((uid = idOfOwnRuntimeFolder(roots.runtime, outer))) {
            runtime = folders::join(roots.runtime, std::to_string(*uid));
        } else if (outerIdFits(outer)) {
            uid = outer;
        } else {
            add(found.why, "this user's id outside his user namespaces cannot be told (" +
                               std::to_string(outer) + " one namespace up)");
        }
    }
    if (!runtime.empty()) {
        struct stat st;
        if (::lstat(runtime.c_str(), &st) == 0) {
            const std::string reason = unfit(runtime, st);
            add(found.why, reason);
            std::string folder;
            if (reason.empty() && !(folder = privateBelow(runtime, *uid, found.why)).empty()) {
                found.paths.push_back(folder);
                if (!every) return found;
            }
        } else if (errno != ENOENT) {
            add(found.why, runtime + ": " + systemErrorText(errno));
        }
    }
    if (uid) {
        std::string folder = privateBelow(roots.temporary, *uid, found.why);
        if (!folder.empty()) found.paths.push_back(folder);
    }
    return found;
}

}  // namespace

Roots rootsBelow(const std::string& root) {
    if (root.empty()) return {};
    return {folders::join(root, "run/user"), folders::join(root, "tmp")};
}

Found meetingFolder(const Roots& roots) {
    Meeting meeting = search(roots, false);
    return {meeting.paths.empty() ? std::string() : meeting.paths.front(), meeting.why};
}

Meeting meetingFolders(const Roots& roots) { return search(roots, true); }

Found temporaryFolder(const Roots& roots) {
    Found found;
    const std::string base = temporaryBase(roots);
    if (!(found.path = privateBelow(base, ::getuid(), found.why)).empty()) return found;
    const Found meeting = meetingFolder(roots);
    add(found.why, meeting.why);
    if (!meeting.path.empty()) {
        found.path = meeting.path;
        return found;
    }
    // Made under a new name, so nobody can have made it first.
    const std::string name = folders::join(base, "qelport-" + std::to_string(::getuid()) + "-XXXXXX");
    std::string made = name;
    if (::mkdtemp(made.data()))
        found.path = made;
    else
        add(found.why, name + ": " + systemErrorText(errno));
    return found;
}

}  // namespace qel::userfolders
