#pragma once
// The panes of the main window in twips, and the pass that gives each its place and size
// from the window's size, the two splitters, the View checks and the PC list's page count.
// Children of a band (toolbar, label and status bands) are placed relative to their band.
// No widget here: the window applies the rectangles to its controls.
#include <cstdint>
#include <functional>

namespace qel::window {

struct TwipRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    bool operator==(const TwipRect&) const = default;
};

// Every placed pane. The starting values are the window's design: the PC label band at
// left 120, the splitters at 2280 (left) and 2640 (top), the page slider 600 wide.
struct PaneGeometry {
    TwipRect pctToolBarBase{0, 0, 9600, 420};
    TwipRect cmbSource{0, 0, 2400, 315};
    TwipRect tbarMain{2400, 0, 4000, 420};
    TwipRect pctLabelBase{120, 420, 9600, 300};
    TwipRect sbarSource{0, 0, 2160, 255};
    TwipRect sbarFile{2340, 0, 7200, 255};
    TwipRect tvwSource{120, 720, 2160, 1920};
    TwipRect cmdSepBar{2280, 720, 60, 3900};
    TwipRect lvwFile{2340, 720, 7200, 1920};
    TwipRect sldPage{9000, 720, 600, 1920};
    TwipRect cmdFileSepBar{0, 2640, 9600, 60};
    TwipRect pctNcFileBase{0, 2700, 9600, 300};
    TwipRect sbarConnMcn{0, 0, 2160, 255};
    TwipRect sbarNcFile{2340, 0, 7200, 255};
    TwipRect tvwFtp{120, 3000, 2160, 1500};
    TwipRect lvwNcFile{2340, 3000, 7200, 1500};
    TwipRect pctStatusBarBase{0, 5000, 9600, 420};
    TwipRect pbarMain{60, 60, 2000, 300};
    TwipRect sbarMain{2180, 60, 7000, 300};
    TwipRect Label2{0, 0, 4335, 255};
    bool toolBandVisible = true;
    bool statusBandVisible = true;
    bool sliderVisible = false;
};

// Sizes the band set-up measures once: the toolbar's and the combo's heights, the text
// width of 18 capital W and the height of one line of the window's font.
struct BandMetrics {
    double toolbarHeight = 420;
    double comboHeight = 315;
    double comboTextWidth = 2400;
    double lineHeight = 195;
};

enum class WindowShowState { Normal, Minimized, Maximized };

// The window as the pass reads it: outer size (frame, caption and menu included) and the
// client area the panes live in.
struct WindowFrame {
    double outerWidth = 0;
    double outerHeight = 0;
    double clientWidth = 0;
    double clientHeight = 0;
    WindowShowState state = WindowShowState::Normal;
};

struct ArrangeInput {
    WindowFrame frame;
    bool toolbarChecked = true;
    bool statusBarChecked = true;
    int32_t pcPageCount = 0;
    bool ncConnected = false;
    bool ftpConnected = false;
};

struct ArrangeResult {
    bool ran = false;                  // false: a pass was already running
    bool panesPlaced = false;          // false for a minimised window
    double minOuterWidth = 0;
    double minOuterHeight = 0;
    bool enableLowerViewButtons = false;  // a connection is open: the four "_LOW" buttons
};

// Layout constants.
inline constexpr double kSplitterThickness = 60;
inline constexpr double kProgressWidth = 2000;
inline constexpr double kMinListHeight = 1500;
inline constexpr double kMinFreeHeight = 3000;
inline constexpr double kMinFreeWidth = 4000;

class PaneLayout {
public:
    // Sets the window's outer size (normal state) and gives the frame as it then is.
    using ResizeFn = std::function<WindowFrame(double outerWidth, double outerHeight)>;

    PaneGeometry g;
    BandMetrics metrics;

    // One pass. resize is called for a normal window (also when the size did not change).
    ArrangeResult Arrange_Controls(const ArrangeInput& in, const ResizeFn& resize = {});

    bool busy() const { return mArrangeBusy; }
    bool bandsDone() const { return mArrangeBandsDone; }

private:
    void Arrange_Bands();

    bool mArrangeBusy = false;
    bool mArrangeBandsDone = false;
};

}  // namespace qel::window
