#pragma once
// The cue that the program waits on a CNC or a server: code without Qt marks each call that
// blocks the window thread, and the window program gives the cue its form (the wait
// pointer). Without a cue nothing is shown.
namespace qel::foundation {

// What a call to the data server waits for, as a status line may say it (a download puts a
// program on the server, an upload takes one from it).
enum class ServerWait {
    Connecting,
    Listing,
    Downloading,
    Uploading,
    Deleting,
    Renaming,
    CreatingFolder,
    Disconnecting,
};

class BusyCue {
public:
    virtual ~BusyCue() = default;
    // A call that blocks the window thread starts.
    virtual void blocking() = 0;
    // The same, a call to the data server waiting for what; a cue that says nothing of it
    // takes it as any call that blocks.
    virtual void blockingOnServer(ServerWait) { blocking(); }
    // Inside one, a wait that keeps the window live (its dialog takes clicks) starts.
    virtual void live() = 0;
    // The innermost of the two ends.
    virtual void done() = 0;
};

// The cue over one blocking call or, with live, over a live wait inside one; or over a call
// to the data server that blocks.
class BusyScope {
public:
    explicit BusyScope(BusyCue* cue, bool live = false) : cue_(cue) {
        if (!cue_) return;
        if (live)
            cue_->live();
        else
            cue_->blocking();
    }
    BusyScope(BusyCue* cue, ServerWait what) : cue_(cue) {
        if (cue_) cue_->blockingOnServer(what);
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
