#include "filewatch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qel::profile {
namespace {

// The file: its contents, its mode, its name.
constexpr uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// Its folder: the file's entry (added, removed, renamed over, written through the folder)
// and the folder itself.
constexpr uint32_t kFolderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF |
                                 IN_ONLYDIR;
// A folder above: moved or removed (a folder put in its place comes after that). Only events
// of the folder itself: one that could concern its entries makes the kernel mark every entry
// it holds, which for a folder such as /tmp costs more than all the looks it would spare. So a
// change of the mode of a folder above (which may make the file unreadable) is not seen: the
// file, unchanged, is read from the cache until something else happens to its path.
constexpr uint32_t kAboveMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose every change, by any process on this machine, reaches the watches.
bool isLocalFileSystem(const std::string& folder) {
    struct statfs fs;
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}

// A forked child shares the parent's queue: it must read none of it (the parent would miss
// the changes it took) and starts a queue of its own.
std::atomic<bool> gForked{false};

}  // namespace

bool FileWatch::ready() {
    if (gForked.exchange(false)) reset();
    if (fd_ >= 0) return true;
    if (failed_) return false;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { gForked = true; });
        return true;
    }();
    (void)registered;
    return true;
}

void FileWatch::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    interests_.clear();
    for (File& f : files_) f.changed = true;
}

void FileWatch::close() {
    reset();
    failed_ = true;
}

uint64_t FileWatch::beforeLook(const std::string& file) {
    auto [it, added] = ids_.try_emplace(file, static_cast<uint32_t>(files_.size()));
    if (added) files_.emplace_back();
    File& f = files_[it->second];
    if (!f.watchable || f.looks < kLooksBeforeWatch) {
        ++f.looks;
        return 0;
    }
    return watch(file, it->second);
}

bool FileWatch::unchanged(uint64_t watch) {
    if (watch == 0 || watch > files_.size() || !ready()) return false;
    drain();
    return !files_[watch - 1].changed;
}

bool FileWatch::addWatch(const std::string& path, uint32_t mask, const std::string& name,
                         uint32_t file) {
    const int wd = ::inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) return false;
    std::vector<Interest>& list = interests_[wd];
    // The object itself, and the entry of a folder when one is named.
    for (const std::string& n : {std::string(), name}) {
        bool known = false;
        for (const Interest& i : list) known = known || (i.file == file && i.name == n);
        if (!known) list.push_back({n, file});
    }
    return true;
}

uint64_t FileWatch::watch(const std::string& file, uint32_t id) {
    auto unwatchable = [&] {
        files_[id].watchable = false;
        return 0;
    };
    // Not this time: tried again once the file has been looked at by stat as often as at
    // first, so that a path that cannot be watched now costs no more than the stat.
    auto notNow = [&] {
        files_[id].looks = 0;
        return 0;
    };
    if (!ready()) return unwatchable();
    const std::size_t slash = file.rfind('/');
    if (file.empty() || file.front() != '/' || slash == std::string::npos || slash + 1 == file.size())
        return unwatchable();
    const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
    const std::string name = file.substr(slash + 1);
    // First, so that a missing file (often read as absent) costs one look and nothing more.
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return notNow();  // the look that follows says why
    // The path must be the one the kernel reports on: no link, no "." or ".." on the way.
    char* real = ::realpath(folder.c_str(), nullptr);
    const bool plain = real && folder == real;
    std::free(real);
    if (!plain || !S_ISREG(st.st_mode) || !isLocalFileSystem(folder)) return unwatchable();

    bool ok = addWatch(file, kFileMask, {}, id) && addWatch(folder, kFolderMask, name, id);
    std::string below = folder;
    while (ok && below != "/") {
        const std::size_t cut = below.rfind('/');
        const std::string above = cut == 0 ? "/" : below.substr(0, cut);
        ok = addWatch(above, kAboveMask, {}, id);
        below = above;
    }
    // Without every watch the file is looked at by stat: this time when a part of the path
    // cannot be read now, for good when the kernel has no more watches to give.
    if (!ok) return errno == ENOSPC || errno == ENOMEM ? unwatchable() : notNow();
    // What happened before this point is what the caller's look finds.
    drain();
    files_[id].changed = false;
    return id + 1;
}

void FileWatch::drain() {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            // The queue cannot be read: nothing watched can be trusted any more.
            close();
            return;
        }
        for (const char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(p);
            p += sizeof(struct inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                for (File& f : files_) f.changed = true;
                continue;
            }
            auto it = interests_.find(ev->wd);
            if (it == interests_.end()) continue;
            const std::string name = ev->len ? std::string(ev->name) : std::string();
            for (const Interest& i : it->second)
                if ((ev->mask & IN_IGNORED) || i.name == name) files_[i.file].changed = true;
            // The watch is gone (its object removed): a later watch adds it again.
            if (ev->mask & IN_IGNORED) interests_.erase(it);
        }
    }
}

}  // namespace qel::profile
