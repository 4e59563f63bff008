// Path, file and INI helpers.
#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "platform/folders.h"
#include "platform/profile.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::foundation {
namespace {

// One try for each four-digit number from 0000 to 9999.
constexpr int kUniqueNameBound = 10000;
// "The name is not valid ...".
constexpr int32_t kTextNameNotValid = 750;

// The first failure of a folder deletion.
struct DeleteFailure {
    std::string path;
    int err = 0;
};

// Device and inode together identify an entry, so different spellings of a path and links to it
// compare equal. A path that cannot be read counts as different.
bool sameEntry(const struct stat& a, const std::string& path) {
    struct stat b;
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Deletes everything inside the open folder dirFd (closed here); links and files are
// unlinked, folders emptied and removed.
bool emptyFolder(int dirFd, const std::string& folderPath, DeleteFailure& failure) {
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        // errno is saved before close, which may overwrite it. fdopendir takes over the descriptor
        // only on success, so on this path it is closed by hand.
        failure = {folderPath, errno};
        ::close(dirFd);
        return false;
    }
    // All names are read before the first deletion, so that removing entries cannot disturb the
    // directory reading.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    bool ok = true;
    if (errno != 0) {
        failure = {folderPath, errno};
        ok = false;
    }
    // This descriptor belongs to d and goes with closedir. Working relative to it keeps the
    // deletion in the opened folder even if its path is renamed meanwhile.
    const int fd = ::dirfd(d);
    for (std::size_t i = 0; ok && i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string full = folderPath + "/" + name;
        struct stat st;
        // Without AT_SYMLINK_NOFOLLOW a link to a folder would look like a folder, and the
        // contents of its target would be deleted.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            failure = {full, errno};
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            // If the entry has become a link since the check above, O_NOFOLLOW makes the open fail
            // instead of leading into the target.
            int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                failure = {full, errno};
                ok = false;
            } else if (!emptyFolder(sub, full, failure)) {
                // The nested call has already recorded the entry that failed, so failure is left
                // as it is.
                ok = false;
            } else if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
                failure = {full, errno};
                ok = false;
            }
        } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
            failure = {full, errno};
            ok = false;
        }
    }
    ::closedir(d);
    return ok;
}

// Turns the errno value into a runtime error to show its number and its text in the language in
// use.
void reportDeleteFailure(MainContext& ctx, const DeleteFailure& failure) {
    RtError e = rtErrorFromErrno(failure.err);
    ctx.prompt.show("Failed to Delete File.\r\n" + failure.path + "\r\n" + std::to_string(e.number) + ":\r\n" +
                        ErrText(e, languageInUse(ctx)),
                    "CRITICAL", kPromptCritical);
}

}  // namespace

bool modNcProg_GetPcMemMode(const SessionState& state) { return state.gMcdPcMemMode; }
void modNcProg_SetPcMemMode(SessionState& state, bool mode) { state.gMcdPcMemMode = mode; }

// Places the form 1000 twips right of and below its owner, then pulls it back onto the screen.
// With a screen 20000 wide and a form 8000 wide, an owner at 11500 gives 12500, which is cut to
// 12000.
TwipsPoint modNcProg_PlaceFormNearOwnerTwips(double ownerLeft, double ownerTop, double formWidth,
                                             double formHeight, double screenWidth, double screenHeight) {
    TwipsPoint p{ownerLeft + 1000, ownerTop + 1000};
    if (p.x > screenWidth - formWidth)
        p.x = screenWidth - formWidth;
    else if (p.x < 0)
        p.x = 0;
    if (p.y > screenHeight - formHeight)
        p.y = screenHeight - formHeight;
    else if (p.y < 0)
        p.y = 0;
    return p;
}

// With "/" as the separator, "/a/b" gives "/a". When only one separator is left it is kept, so
// "/a" gives "/" and "C:/a" gives "C:/". A path without a separator comes back unchanged.
std::string modNcProg_GetParentPath(const std::string& path, const std::string& separator) {
    if (separator.empty()) return path;
    std::size_t last = path.rfind(separator);
    if (last == std::string::npos) return path;
    std::size_t first = path.find(separator);
    if (first == last) return path.substr(0, last + separator.size());
    return path.substr(0, last);
}

// Accepts a single name that cannot lead to another folder: no separators of either kind, no dot
// names, no control characters.
bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name) {
        // Where char is signed, bytes of UTF-8 letters are negative and would fail the test
        // against 0x20 without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool plainNameTyped(MainContext& ctx, const std::string& name, const std::string& title) {
    if (isPlainName(name)) return true;
    ctx.prompt.show(Resource2_GetResString(ctx, kTextNameNotValid), title, kPromptWarning);
    return false;
}

// A path ending in the separator gives an empty name; one without a separator is returned whole.
std::string modNcProg_GetLeafName(const std::string& path, const std::string& separator) {
    if (separator.empty()) return path;
    std::size_t last = path.rfind(separator);
    return last == std::string::npos ? path : path.substr(last + separator.size());
}

// Returned without the dot and taken after the last one: "a.tar.gz" gives "gz", and "name." gives
// an empty string.
std::string modNcProg_GetExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Cuts before the second slash: "/A/B/C" gives "/A". With a single slash the whole path is
// returned, with none an empty string.
std::string modNcProg_GetCncDriveName(const std::string& path) {
    std::size_t first = path.find('/');
    if (first == std::string::npos) return {};
    std::size_t second = path.find('/', first + 1);
    return second == std::string::npos ? path : path.substr(0, second);
}

// Creates the file as well as naming it: base "/tmp/x" and extension "nc" give an empty
// "/tmp/x0000.nc", or the next free number. The caller's extension gains its dot, and an empty
// result means failure.
std::string modNcProg_MakeUniqueFileName(const std::string& base, std::string& extension) {
    if (extension.find('.') == std::string::npos) extension = "." + extension;
    for (int n = 0; n < kUniqueNameBound; ++n) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", n);
        std::string candidate = base + digits + extension;
        // O_CREAT with O_EXCL tests and creates in one step, so two callers cannot get the same
        // name.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another number; a missing folder or a lack of rights would
        // fail for each of them.
        if (errno != EEXIST) return {};
    }
    return {};
}

// lstat looks at the entry itself, so a link whose target is gone still exists.
bool modNcProg_IsFileExist(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Deletes a folder with its contents, or just the entry if a link or file is given. It stops at
// the first failure and reports it to the user; what was deleted by then stays deleted.
bool modNcProg_DeleteFolderAll(MainContext& ctx, const std::string& folder) {
    std::string path = folder;
    // With a trailing slash lstat would follow a link to its target. The path "/" becomes empty
    // here and is refused below.
    if (!path.empty() && path.back() == '/') path.pop_back();

    struct stat st;
    bool refused = path.empty() || path == "/";
    if (!refused && ::stat(path.c_str(), &st) == 0) {
        folders::FolderResult home = folders::homeFolder();
        // Compared by identity, so another spelling of the root or home folder, or a link to it,
        // is refused too.
        refused = sameEntry(st, "/") || (home.ok() && sameEntry(st, home.path));
    }
    if (refused) {
        reportDeleteFailure(ctx, {folder, EPERM});
        return false;
    }

    if (::lstat(path.c_str(), &st) != 0) {
        reportDeleteFailure(ctx, {path, errno});
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link (or a file) given as the folder: remove that entry only.
        if (::unlink(path.c_str()) != 0) {
            reportDeleteFailure(ctx, {path, errno});
            return false;
        }
        return true;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        reportDeleteFailure(ctx, {path, errno});
        return false;
    }
    DeleteFailure failure;
    // emptyFolder closes fd on success and on failure, so it must not be closed again here.
    if (!emptyFolder(fd, path, failure)) {
        reportDeleteFailure(ctx, failure);
        return false;
    }
    if (::rmdir(path.c_str()) != 0) {
        reportDeleteFailure(ctx, {path, errno});
        return false;
    }
    return true;
}

// A key with an empty value reads as the default, just like a missing key or a file that raises an
// error.
std::string modNcProg_ReadIniString(const std::string& file, const std::string& section,
                                    const std::string& def, const std::string& key) {
    try {
        std::string value = profile::readString(file, section, key, def);
        return value.empty() ? def : value;
    } catch (const std::exception&) {
        return def;
    }
}

// Returns 1 when written and 0 for any refusal or failure; exceptions from the profile code do not
// get out.
int32_t modNcProg_WriteIniString(const std::string& section, const std::string& key,
                                 const std::string& value, const std::string& file) {
    // A "]" would end the section header early and a "=" would split the key, so the entry could
    // not be found again.
    if (section.find(']') != std::string::npos || key.find('=') != std::string::npos) return 0;
    if (!profile::isWritableValue(section) || !profile::isWritableValue(key) || !profile::isWritableValue(value))
        return 0;
    std::size_t slash = file.rfind('/');
    // A file directly under the root, such as "/a.ini", has its slash at 0 and needs no folder
    // made.
    if (slash != std::string::npos && slash > 0) {
        std::string folder = file.substr(0, slash);
        struct stat st;
        // Creates one level only; if the folder's own parent is missing, mkdir fails and nothing
        // is written.
        if (::stat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0755) != 0) return 0;
    }
    try {
        return profile::writeString(file, section, key, value) == 0 ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace qel::foundation
