#pragma once
// Private temporary files, files written beside their target and renamed into place, and
// whole-file replacement.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qel::tempfiles {

// The per-user private temporary folder ($TMPDIR or /tmp, then "qelport-<uid>"), created
// with mode 0700 and checked to be owned by the user and closed to others.
// Returns an empty string (and sets errno) when it cannot be had.
std::string privateFolder();
// The same below base, named after the given user id (the folder is still checked against
// this process's own id), whatever $TMPDIR says.
std::string privateFolderIn(std::string base, uid_t nameUid);

// Creates a new file "<folder>/<prefix>XXXXXX" exclusively with mode 0600.
// Returns the open descriptor and sets path, or -1 with errno set.
int createUnique(const std::string& folder, std::string_view prefix, std::string& path);

// What renameInto does where the file system has no rename that refuses an existing target
// and no hard link can stand in for it either (a folder, or a file system without links).
enum class NoLink {
    Refuse,      // fails with the rename's own error
    CheckFirst,  // renames when nothing has the name just before (not one step)
};

// Renames from to to. An existing entry at to is replaced only with replace; otherwise the
// rename fails with EEXIST and both stay as they were. Where the file system lacks the
// no-replace rename, a hard link under the new name, then the old name's removal, stands in
// for it. Returns 0 or an errno value.
int renameInto(const std::string& from, const std::string& to, bool replace,
               NoLink noLink = NoLink::Refuse);

// Writes all of data to fd; returns 0 or an errno value.
int writeAll(int fd, std::string_view data);
// Writes what is left to read from in to out; returns 0 or an errno value.
int copyAll(int in, int out);

// How writeBeside makes its file and puts it in place.
struct Beside {
    // The temporary: "<target's folder>/<prefix>XXXXXX", mode 0600.
    std::string_view prefix = {};
    bool replace = true;  // over an existing target; otherwise that fails with EEXIST
    bool sync = true;     // flushed to disk before it takes the target's name
    NoLink noLink = NoLink::Refuse;
    // Puts the temporary in place instead of renameInto (for a caller's own file-system calls).
    std::function<int(const std::string& temp, const std::string& target)> place = {};
};

// Writes a file beside target and renames it into place, so target is never seen cut short:
// creates the temporary exclusively, lets write fill the open descriptor (it returns 0 or an
// errno value), flushes it when asked, closes it and renames it onto target. Any failure
// removes the temporary and leaves target as it was. Returns 0 or the first errno value.
int writeBeside(const std::string& target, const Beside& how, const std::function<int(int fd)>& write);

// The name of a temporary that a clean-up must tell from everything else in its folder:
// prefix, a number of random characters from letters, suffix.
struct TempName {
    std::string_view prefix = {};
    std::size_t random = 6;
    std::string_view letters = {};
    std::string_view suffix = {};
};
bool isTempName(std::string_view leaf, const TempName& name);

// Creates a new file "<folder>/<name>" exclusively (mode 0666 under the umask, never through
// a link) and locks it (flock) for as long as the descriptor or a duplicate of it is open,
// so a later clean-up can tell it from one whose writer died. Returns the descriptor and sets
// path, or -1 with errno set.
int createHeld(const std::string& folder, const TempName& name, std::string& path);

// Removes from folder the regular files named after name that nobody holds, each only while
// its name still leads to the file looked at; removed is told each one's name. Returns how
// many went.
int removeUnheld(const std::string& folder, const TempName& name,
                 const std::function<void(const std::string& leaf)>& removed = {});

// Writes the contents to a temporary file beside path (named "." + the file's name + "."
// and six characters), flushes it to disk and renames it over path. The file gets the given
// mode. Returns 0 or an errno value.
int replaceFile(const std::string& path, std::string_view contents, unsigned mode = 0600);

// What a replacement keeps of the file it replaces.
struct Keep {
    unsigned mode = 0600;
    bool owner = false;  // also its owner and group, as far as the caller may give them
    uid_t uid = 0;
    gid_t gid = 0;
};
int replaceFile(const std::string& path, std::string_view contents, const Keep& keep);

// Removes the temporary files that replaceFile left beside path when its writer died, as far
// as they were last changed before the given time. Returns how many were removed.
int removeStaleTemporaries(const std::string& path, std::chrono::system_clock::time_point before);

// Reads a whole file; returns 0 or an errno value.
int readFile(const std::string& path, std::string& contents);

}  // namespace qel::tempfiles
