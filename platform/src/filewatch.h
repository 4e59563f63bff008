#pragma once
// Watches the paths of the files the profile cache holds, so that a look at a cached file
// costs one read of the kernel's change queue instead of one stat of its whole path.
//
// A watched path is its file, its folder (for the file's name in it and the folder's mode)
// and every folder above (for being moved or removed). Anything that happens to one of them
// marks the file changed until it is watched again. Not seen: a file system mounted over a
// folder of the path, and a change of the mode of a folder above the file's own. A path is
// not watched (and its file is looked at by stat as before) where the kernel's watches cannot
// see every change: a path through a symbolic link, a file system other than the local ones
// named in the source (a network one sees no change made by another machine), or no watch to
// be had.
//
// Not thread-safe: the profile cache calls it under its own lock.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel::profile {

class FileWatch {
public:
    // Looks at a file this many times by stat before it watches it, and again after a watch
    // that could not be had: a watch costs a kernel queue per process and a few look-ups of
    // the path, worth it only for a file read often.
    static constexpr uint32_t kLooksBeforeWatch = 16;

    // Called before a file is looked at by stat (and read, when it changed). Returns the
    // watch to keep with what that look finds, or 0 while the file is not watched.
    uint64_t beforeLook(const std::string& file);
    // True when nothing has happened to the watched path since the watch was given.
    bool unchanged(uint64_t watch);
    // Stops watching for good: every look is by stat from here on.
    void close();

private:
    struct Interest {
        std::string name;  // the entry of a watched folder; empty for the watched object itself
        uint32_t file;
    };
    struct File {
        uint32_t looks = 0;
        bool watchable = true;
        bool changed = true;
    };

    bool ready();
    // Adds the interest of the file in the object at path and, when name is not empty, in
    // that entry of it.
    bool addWatch(const std::string& path, uint32_t mask, const std::string& name, uint32_t file);
    uint64_t watch(const std::string& file, uint32_t id);
    void drain();
    void reset();

    int fd_ = -1;
    bool failed_ = false;
    std::unordered_map<std::string, uint32_t> ids_;
    std::vector<File> files_;
    std::unordered_map<int, std::vector<Interest>> interests_;
};

}  // namespace qel::profile
