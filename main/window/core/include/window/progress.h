#pragma once
// The progress bar of the status band and its throttle: a run of n calls moves the bar
// about 20 times, never more than 39.
#include <cstdint>

namespace qel::window {

struct ProgressBarValues {
    int32_t min = 0;
    int32_t max = 100;
    int32_t value = 0;
    bool visible = false;
};

class Progress {
public:
    ProgressBarValues bar;
    int32_t gProgressStep = 0;
    int32_t gProgressCount = 0;

    // An end below the start is swapped; an end of 0 becomes 1, a start equal to the end
    // becomes end - 1.
    void Progress_Start(int32_t start, int32_t end);
    // True when the bar moved. The value is kept inside the range.
    bool Progress_Set(int32_t value);
    void Progress_End();
};

}  // namespace qel::window
