/*
 * Passes a caption and text to one process-wide handler, or to standard error when none is set; a
 * mutex guards the handler and its context as a pair.
 */
#include "Notify.h"

#include "QelComm.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex gNotifyMutex;
QelComm_NotifyFn gNotifyFn = nullptr;
void* gNotifyContext = nullptr;
}  // namespace

extern "C" QELCOMM_API void QelComm_SetNotifyHandler(QelComm_NotifyFn fn, void* context) {
    std::lock_guard<std::mutex> lock(gNotifyMutex);
    gNotifyFn = fn;
    gNotifyContext = fn ? context : nullptr;
}

namespace qelcomm {

void Notify(const std::string& caption, const std::string& text) {
    QelComm_NotifyFn fn;
    void* context;
    {
        // Both are copied under one lock, so a handler never gets another's context.
        std::lock_guard<std::mutex> lock(gNotifyMutex);
        fn = gNotifyFn;
        context = gNotifyContext;
    }
    // The handler runs without the lock, so it may replace itself.
    if (fn) {
        fn(context, caption.c_str(), text.c_str());
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace qelcomm
