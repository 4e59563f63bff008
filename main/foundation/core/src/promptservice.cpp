#include "foundation/promptservice.h"

namespace qel::foundation {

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

int32_t ScriptedResponder::show(const std::string& text, const std::string& title,
                                int32_t flags) {
    requests_.push_back({text, effectiveTitle(title), flags});
    if (script_.empty()) return defaultAnswer(flags);
    int32_t r = script_.front();
    script_.pop_front();
    return r;
}

}  // namespace qel::foundation
