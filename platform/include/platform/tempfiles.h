#pragma once
// Private temporary files and whole-file replacement.
#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qel::tempfiles {

// The per-user private temporary folder ($TMPDIR or /tmp, then "qelport-<uid>"), created
// with mode 0700 and checked to be owned by the user and closed to others.
// Returns an empty string (and sets errno) when it cannot be had.
std::string privateFolder();

// Creates a new file "<folder>/<prefix>XXXXXX" exclusively with mode 0600.
// Returns the open descriptor and sets path, or -1 with errno set.
int createUnique(const std::string& folder, std::string_view prefix, std::string& path);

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
