#pragma once
// The file-system calls of the PC file operations, one virtual call each, so a test can make
// any of them fail. Every call returns 0 or an errno value.
#include "comm/frmcommcore.h"

#include <string>

namespace qel::fileops {

class PcFs {
public:
    virtual ~PcFs() = default;

    // The entry at the exact path, not following a final link ("*" and "?" are plain
    // characters): folder 16, hidden 2 for a leading ".", read-only 1.
    virtual comm::PcEntry lstat(const std::string& path);
    // Renames over an existing file (which stays as it was when the rename fails).
    virtual int rename(const std::string& from, const std::string& to);
    // Renames only while nothing has the new name (EEXIST otherwise).
    virtual int renameNoReplace(const std::string& from, const std::string& to);
    virtual int unlink(const std::string& path);
    virtual int mkdir(const std::string& path);
    // Writes the contents of the file at from into the open descriptor fd (a new, empty
    // file) and flushes them to disk.
    virtual int copyContents(const std::string& from, int fd);
    // Whether both paths reach one file or folder (links followed); texts compared when
    // either cannot be reached.
    virtual bool sameFile(const std::string& a, const std::string& b);
};

// Copies the file from to the path to: into a new file created beside it, which is then
// renamed into place (over an existing file only with replace). A failed copy leaves the
// old file as it was and removes its new one.
int copyFileInto(PcFs& fs, const std::string& from, const std::string& to, bool replace);

// The last component of a path (a final "/" ignored).
std::string leafOf(const std::string& path);

}  // namespace qel::fileops
