#pragma once
// The options dialog's layout in twips: every control sized to its measured caption, placed
// at frame corners or beside another, frames grown around their contents, the five frames
// given one width, the tab control around the first page, OK and Cancel under its right
// edge, the form around them.
#include "foundation/ctrluty.h"

#include <string>

namespace qel::fileops {

// The dialog's controls by their form names ("chkOption(22)", "fraOptionSub(3)",
// "sstOption", "cmdOK", "form"). Positions of a frame are on its tab's page as the tab control
// sees it; of any other control, in its container.
class OptionLayoutView {
public:
    virtual ~OptionLayoutView() = default;
    virtual foundation::LayoutItem& item(const std::string& name) = 0;
    virtual void setVisible(const std::string& name, bool visible) = 0;
    // Brings the control in front of the others of its container.
    virtual void raise(const std::string& name) = 0;
};

// Design places the layout keeps (twips).
inline constexpr double kTabLeft = 120;
inline constexpr double kTabTop = 120;
inline constexpr double kTabMinHeight = 4215;
inline constexpr double kFrameLeft = 120;
inline constexpr double kFrameTop = 480;
inline constexpr double kSecondFrameTop = 2220;

void ArrangeOptionControls(OptionLayoutView& v);

}  // namespace qel::fileops
