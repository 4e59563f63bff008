#pragma once
// The cue that the program waits on a CNC or a server: code without Qt marks each call that
// blocks the window thread, and the window program gives the cue its form (the wait
// pointer). Without a cue nothing is shown.
namespace qel::foundation {

class BusyCue {
public:
    virtual ~BusyCue() = default;
    // A call that blocks the window thread starts.
    virtual void blocking() = 0;
    // Inside one, a wait that keeps the window live (its dialog takes clicks) starts.
    virtual void live() = 0;
    // The innermost of the two ends.
    virtual void done() = 0;
};

// The cue over one blocking call or, with live, over a live wait inside one.
class BusyScope {
public:
    explicit BusyScope(BusyCue* cue, bool live = false) : cue_(cue) {
        if (!cue_) return;
        if (live)
            cue_->live();
        else
            cue_->blocking();
    }
    ~BusyScope() {
        if (cue_) cue_->done();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyCue* cue_;
};

}  // namespace qel::foundation
