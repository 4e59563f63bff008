// Replaced PC files let go on the releaser's thread.
#include "trees/filereleaser.h"

#include <exception>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::trees {
namespace {

// Below this a file is freed in no time: handing it over would cost more.
constexpr off_t kWorthHolding = 1 << 20;
// More than this waiting (a disk far slower than the transfers): the caller closes.
constexpr std::size_t kMostPending = 16;

}  // namespace

FileReleaser::FileReleaser(std::function<void(int fd)> close) : close_(std::move(close)) {
    if (!close_) close_ = [](int fd) { ::close(fd); };
}

FileReleaser::~FileReleaser() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    for (int fd : pending_) close_(fd);
}

int FileReleaser::hold(const std::string& path) {
    // O_PATH: no right to read is needed, and a FIFO or device is not opened.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_size < kWorthHolding) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void FileReleaser::release(int fd) {
    if (fd < 0) return;
    bool handed = false;
    {
        std::lock_guard lock(mutex_);
        if (!ending_ && pending_.size() < kMostPending) {
            try {
                if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
                pending_.push_back(fd);
                handed = true;
            } catch (const std::exception&) {
                // No thread to be had: the caller lets go itself.
            }
        }
    }
    if (handed)
        wake_.notify_one();
    else
        close_(fd);
}

void FileReleaser::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !pending_.empty(); });
        if (pending_.empty()) return;
        const int fd = pending_.front();
        pending_.pop_front();
        lock.unlock();
        close_(fd);
        lock.lock();
    }
}

}  // namespace qel::trees
