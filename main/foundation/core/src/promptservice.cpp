/*
 * Asks the user through a replaceable ask method and tells registered watchers when a question
 * opens and closes. Each question is wrapped in an Asking object that counts nesting, so watchers
 * hear only the outermost start and end. A scripted responder stands in for the user and records
 * each request.
 */
#include "foundation/promptservice.h"

#include <algorithm>
#include <exception>

namespace qel::foundation {

int32_t PromptService::show(const std::string& text, const std::string& title, int32_t flags) {
    const Asking asking(*this);
    return ask(text, title, flags);
}

void PromptService::addWatcher(Watcher* watcher) {
    // Null is ignored, and a watcher registered twice is still told once.
    if (watcher && std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end())
        watchers_.push_back(watcher);
}

void PromptService::removeWatcher(Watcher* watcher) { std::erase(watchers_, watcher); }

void PromptService::tell(void (Watcher::*what)()) {
    // A watcher that goes meanwhile is told no more.
    const std::vector<Watcher*> now = watchers_;
    for (Watcher* w : now) {
        if (std::find(watchers_.begin(), watchers_.end(), w) == watchers_.end()) continue;
        try {
            (w->*what)();
        } catch (const std::exception&) {
            // A line that could not be changed keeps no box from its user.
        }
    }
}

PromptService::Asking::Asking(PromptService& prompt) : prompt_(prompt) {
    if (prompt_.asking_++ == 0) prompt_.tell(&Watcher::userAsked);
}

// Runs when ask throws as well, so the count returns to its former value.
PromptService::Asking::~Asking() {
    if (--prompt_.asking_ == 0) prompt_.tell(&Watcher::userAnswered);
}

// The low three bits select the button set and the default flags the button; the third wins over
// the second. Yes/No with the second as default gives No.
int32_t defaultAnswer(int32_t flags) {
    int32_t buttons = flags & 7;
    int32_t which = (flags & kPromptDefault3) ? 2 : (flags & kPromptDefault2) ? 1 : 0;
    switch (buttons) {
    case kPromptOkCancel: return which == 0 ? kResultOk : kResultCancel;
    case kPromptAbortRetryIgnore: {
        const int32_t r[] = {kResultAbort, kResultRetry, kResultIgnore};
        return r[which];
    }
    case 3: {  // Yes/No/Cancel
        const int32_t r[] = {kResultYes, kResultNo, kResultCancel};
        return r[which];
    }
    case kPromptYesNo: return which == 0 ? kResultYes : kResultNo;
    case 5: return which == 0 ? kResultRetry : kResultCancel;  // Retry/Cancel
    default: return kResultOk;
    }
}

int32_t ScriptedResponder::ask(const std::string& text, const std::string& title, int32_t flags) {
    requests_.push_back({text, effectiveTitle(title), flags});
    // Once the script is used up, the default button answers.
    if (script_.empty()) return defaultAnswer(flags);
    int32_t r = script_.front();
    script_.pop_front();
    return r;
}

}  // namespace qel::foundation
