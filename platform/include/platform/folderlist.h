#pragma once
// The file system's folders by their names' bytes, UTF-8 or not: a folder's entries and the
// folders volumes are mounted on.
#include <string>
#include <string_view>
#include <vector>

namespace qel::folders {

struct FolderEntry {
    std::string name;
    bool folder = false;  // a folder, or a link to one
    bool operator==(const FolderEntry&) const = default;
};

// The folders and regular files in folder (links count as what they point to; a broken link,
// "." and ".." are left out), sorted by name ignoring ASCII case, then by bytes. 0 or an errno
// value.
int listFolder(const std::string& folder, std::vector<FolderEntry>& entries);

struct MountEntry {
    std::string folder;
    std::string type;
    bool operator==(const MountEntry&) const = default;
};

// The mounts of a table in the form of /proc/self/mountinfo, in its order; the escapes of
// blanks, tabs, line ends and back slashes ("\040") undone. Malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The folders of the mounts a user keeps files on, from this process's mount table: "/" first,
// each folder once, leaving out the kernel's own file systems (those under /proc, /sys, /dev
// and /run but /run/media, and the kernel's types) and a mount that is not a folder or cannot
// be reached.
std::vector<std::string> mountedVolumes();

}  // namespace qel::folders
