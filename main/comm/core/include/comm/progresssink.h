#pragma once
// Where a running transfer reports its progress: the dialog that started it registers
// itself for the time of the transfer; with none registered, reports are dropped.
#include <cstdint>

namespace qel::comm {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void progress(int64_t done, int64_t total) = 0;
};

// The sinks registered by one program, the latest first.
class ProgressSinks {
public:
    // Reports to the latest registration; nothing when none is registered.
    void report(int64_t done, int64_t total) const;
    ProgressSink* current() const { return current_; }

    // Registers a sink for the lifetime of the object and restores the previous one after.
    class Scope {
    public:
        Scope(ProgressSinks& sinks, ProgressSink& sink) : sinks_(sinks), previous_(sinks.current_) {
            sinks_.current_ = &sink;
        }
        ~Scope() { sinks_.current_ = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ProgressSinks& sinks_;
        ProgressSink* previous_;
    };

private:
    ProgressSink* current_ = nullptr;
};

}  // namespace qel::comm
