#pragma once
// Large PC files that a download replaced, let go on a thread of their own. The last
// reference to a replaced file frees its blocks and cached pages, which for a file of tens
// of megabytes takes as long as a good part of its transfer; held across the rename and
// closed here, that work runs beside the caller rather than inside its call.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qel::trees {

class FileReleaser {
public:
    // close lets go of one reference; empty: ::close.
    explicit FileReleaser(std::function<void(int fd)> close = {});
    // Lets go of what is still held, then ends the thread.
    ~FileReleaser();
    FileReleaser(const FileReleaser&) = delete;
    FileReleaser& operator=(const FileReleaser&) = delete;

    // A reference (no access to the content) to the file at path when it is a regular file
    // large enough to be worth it; -1 otherwise. Taken before the name is replaced.
    static int hold(const std::string& path);
    // Takes a reference from hold and closes it off the calling thread.
    void release(int fd);

private:
    void run();

    std::function<void(int fd)> close_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int> pending_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace qel::trees
