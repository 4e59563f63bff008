// The wrapper's life, and the kept handles it gives back without waiting for the CNC: each
// goodbye on a thread of its own, waited for at the end.
#include "comm/commlib.h"

#include "platform/wipe.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qel::comm {

class QelCommLib::Goodbyes {
public:
    explicit Goodbyes(CncDirect& direct) : direct_(direct) {}
    ~Goodbyes() { waitAll(); }
    Goodbyes(const Goodbyes&) = delete;
    Goodbyes& operator=(const Goodbyes&) = delete;

    void send(uint16_t handle) {
        std::erase_if(running_, [](const std::unique_ptr<Running>& r) {
            if (!r->done) return false;
            r->thread.join();
            return true;
        });
        auto running = std::make_unique<Running>();
        Running* r = running.get();
        // The library gives the handle up at once and bounds the goodbye by its time-out;
        // its result is not looked at, as a close's is not.
        r->thread = std::thread([this, r, handle] {
            try {
                direct_.cnc_freelibhndl(handle);
            } catch (...) {
            }
            r->done = true;
        });
        running_.push_back(std::move(running));
    }
    int underway() const {
        return static_cast<int>(std::count_if(running_.begin(), running_.end(),
                                              [](const std::unique_ptr<Running>& r) { return !r->done; }));
    }
    void waitAll() {
        for (const std::unique_ptr<Running>& r : running_) r->thread.join();
        running_.clear();
    }

private:
    struct Running {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    CncDirect& direct_;
    std::vector<std::unique_ptr<Running>> running_;
};

QelCommLib::QelCommLib(foundation::MainContext& ctx, foundation::SessionState& session,
                       TransferLibrary& lib, EventPump& pump, CncDirect& direct, CodeDecoder& decoder)
    : ctx_(ctx), session_(session), lib_(lib), pump_(pump), direct_(direct), decoder_(decoder),
      windowThread_(std::this_thread::get_id()) {}

QelCommLib::~QelCommLib() {
    dropEndCheck();
    goodbyes_.reset();
    if (st_.gLanlinkParam) wipe(st_.gLanlinkParam->NodeName);
}

bool QelCommLib::giveBackHandle(int32_t mcnNo) {
    auto kept = st_.gColLibHandle.find(std::to_string(mcnNo));
    if (kept == st_.gColLibHandle.end()) return false;
    // A handle already given back, its connection gone, leaves nothing to send.
    if (kept->second != 0) {
        if (!goodbyes_) goodbyes_ = std::make_unique<Goodbyes>(direct_);
        goodbyes_->send(kept->second);
    }
    st_.gColLibHandle.erase(kept);
    return true;
}

int QelCommLib::goodbyesUnderway() const { return goodbyes_ ? goodbyes_->underway() : 0; }

void QelCommLib::waitForGoodbyes() {
    if (goodbyes_) goodbyes_->waitAll();
}

}  // namespace qel::comm
