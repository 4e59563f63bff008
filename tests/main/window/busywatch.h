#pragma once
// Watches the program's busy cue: passes every call on to the window's own cue (so the real
// pointer changes) and tells any thread whether the innermost cue is the wait pointer.
#include "foundation/busycue.h"

#include <QCursor>
#include <QGuiApplication>

#include <atomic>
#include <vector>

namespace qel::window::ui {

class BusyWatch : public foundation::BusyCue {
public:
    explicit BusyWatch(foundation::BusyCue* inner) : inner_(inner) {}

    void blocking() override { enter(true); }
    void blockingOnServer(foundation::ServerWait what) override { enter(true, &what); }
    void live() override { enter(false); }
    void done() override {
        if (inner_) inner_->done();
        if (!stack_.empty()) stack_.pop_back();
        publish();
    }

    // True while the innermost cue is a blocking call's (readable from any thread).
    bool waiting() const { return waiting_.load(); }
    int depth() const { return static_cast<int>(stack_.size()); }
    int blockingCalls() const { return blockingCalls_; }
    foundation::BusyCue* inner() const { return inner_; }
    // The application's pointer each blocking call started with.
    const std::vector<Qt::CursorShape>& shapes() const { return shapes_; }

private:
    void enter(bool blocking, const foundation::ServerWait* onServer = nullptr) {
        if (inner_) {
            if (onServer)
                inner_->blockingOnServer(*onServer);
            else
                blocking ? inner_->blocking() : inner_->live();
        }
        stack_.push_back(blocking);
        if (blocking) {
            ++blockingCalls_;
            const QCursor* c = QGuiApplication::overrideCursor();
            shapes_.push_back(c ? c->shape() : Qt::ArrowCursor);
        }
        publish();
    }
    void publish() { waiting_.store(!stack_.empty() && stack_.back()); }

    foundation::BusyCue* inner_;
    std::vector<bool> stack_;
    std::atomic<bool> waiting_{false};
    int blockingCalls_ = 0;
    std::vector<Qt::CursorShape> shapes_;
};

}  // namespace qel::window::ui
