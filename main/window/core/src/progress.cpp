/*
 * Moves a progress bar once per step of calls instead of on each one. Progress_Start sets range
 * and step, Progress_Set counts calls, and Progress_End hides the bar.
 */
#include "window/progress.h"

#include <algorithm>
#include <utility>

namespace qel::window {

void Progress::Progress_Start(int32_t start, int32_t end) {
    if (end < start) std::swap(start, end);
    const int64_t step = (static_cast<int64_t>(end) - start) / 20;
    gProgressStep = step < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(step, INT32_MAX));
    if (end == 0) end = 1;
    // An empty range is widened: 7 to 7 becomes 6 to 7.
    if (start == end) start = end - 1;
    // Set in the order that never leaves the minimum above the maximum.
    if (bar.max > start) {
        bar.min = start;
        bar.max = end;
    } else {
        bar.max = end;
        bar.min = start;
    }
    bar.value = bar.min;
    bar.visible = true;
    gProgressCount = 1;
}

bool Progress::Progress_Set(int32_t value) {
    ++gProgressCount;
    // Counting starts at 1, so a step of 5 updates on every fifth call.
    if (gProgressCount <= gProgressStep) return false;
    bar.value = std::clamp(value, bar.min, bar.max);
    gProgressCount = 1;
    return true;
}

void Progress::Progress_End() {
    bar.value = bar.max;
    bar.visible = false;
    gProgressStep = 0;
    gProgressCount = 0;
}

}  // namespace qel::window
