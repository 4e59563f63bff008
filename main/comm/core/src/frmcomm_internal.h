#pragma once
// What the transfer dialog's sources share: the texts, flags and answers they name, the
// folder and date forms, and the placement modes of the layout.
#include "foundation/ctrluty.h"
#include "platform/folders.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace qel::comm::detail {

using foundation::centreOnRow;
using foundation::CTRLUTY_BeginLayout;
using foundation::CTRLUTY_EndLayout;
using foundation::CTRLUTY_FitContainer;
using foundation::CTRLUTY_PlaceControl;
using foundation::CTRLUTY_SizeToText;
using foundation::CTRLUTY_UniformSize;
using foundation::LayoutItem;
using foundation::sizeLineBox;

constexpr int32_t kTextConfirm = 362;
constexpr int32_t kTextInformation = 366;
constexpr int32_t kPromptExclamation = 48;
constexpr int32_t kPromptInformation = 64;

constexpr int32_t kAnswerYesToAll = 1;
constexpr int32_t kAnswerCancel = 2;
constexpr int32_t kAnswerYes = 6;
constexpr int32_t kAnswerNo = 7;

constexpr int32_t kAttrReadOnly = 1;
constexpr int32_t kAttrHidden = 2;
constexpr int32_t kAttrSystem = 4;
constexpr int32_t kAttrFolder = 16;
constexpr int32_t kAttrNormal = 128;

// A job's end state.
constexpr int32_t kStateFailed = 2;

// Modes of CTRLUTY_PlaceControl.
constexpr int16_t kCorner = 0;
constexpr int16_t kRightOf = 11;
constexpr int16_t kBelow = 13;
constexpr int16_t kRightAligned = 22;
constexpr int16_t kBottomAligned = 24;

// A layout on the form, ended on every way out so a failure never leaves its font changed.
class LayoutScope {
public:
    explicit LayoutScope(LayoutItem& form) { CTRLUTY_BeginLayout(form, nullptr); }
    ~LayoutScope() { CTRLUTY_EndLayout(); }
    LayoutScope(const LayoutScope&) = delete;
    LayoutScope& operator=(const LayoutScope&) = delete;
};

// A form made smaller than its laid-out size goes back to that size at its last position.
inline void keepMinimumSize(LayoutItem& form, double left, double top, double minWidth, double minHeight) {
    if (form.width() < minWidth) {
        form.setLeft(left);
        form.setWidth(minWidth);
    }
    if (form.height() < minHeight) {
        form.setTop(top);
        form.setHeight(minHeight);
    }
}

// A folder job writes its result file only once it has connected: the file is emptied (or
// removed) before the job starts, so that a job that never gets that far shows nothing of an
// earlier run. Never through a link. Throws RtError when neither can be done.
void emptyResultFile(const std::string& path);

inline std::string zeroPad(int value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// "yyyy/MM/dd HH:mm", and ":ss" when seconds are given (0 or more).
inline std::string cncDateText(int year, int month, int day, int hour, int minute, int second = -1) {
    std::string t = zeroPad(year, 4) + "/" + zeroPad(month, 2) + "/" + zeroPad(day, 2) + " " + zeroPad(hour, 2) +
                    ":" + zeroPad(minute, 2);
    if (second >= 0) t += ":" + zeroPad(second, 2);
    return t;
}

}  // namespace qel::comm::detail
