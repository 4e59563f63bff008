/*
 * Passes transfer progress to the current sink, or drops it if none is set.
 */
#include "comm/progresssink.h"

namespace qel::comm {

void ProgressSinks::report(int64_t done, int64_t total) const {
    if (current_) current_->progress(done, total);
}

}  // namespace qel::comm
