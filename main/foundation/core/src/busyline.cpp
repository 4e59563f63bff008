/*
 * Shows a busy text through a callback, takes it off while the prompt service asks the user
 * something, and puts the latest text back once the answer is in.
 */
#include "foundation/busyline.h"

#include <utility>

namespace qel::foundation {

BusyLine::BusyLine(PromptService& prompt, std::function<void(const std::string&)> show)
    : prompt_(prompt), show_(std::move(show)) {
    prompt_.addWatcher(this);
}

BusyLine::~BusyLine() { prompt_.removeWatcher(this); }

void BusyLine::set(const std::string& text) {
    text_ = text;
    // Kept for the answer while the user is asked.
    if (!asked_) show_(text_);
}

void BusyLine::userAsked() {
    asked_ = true;
    if (!text_.empty()) show_({});
}

void BusyLine::userAnswered() {
    asked_ = false;
    if (!text_.empty()) show_(text_);
}

}  // namespace qel::foundation
