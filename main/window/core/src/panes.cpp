/*
 * Computes the position and size of the bars, trees, lists and splitters of a window.
 * Arrange_Controls is the entry: its first pass runs Arrange_Bands for the sizes that depend only
 * on metrics, and each pass then settles the window size, the widths, the heights and last the
 * positions. The rectangles in g outlive a pass, and the splitter positions stored there are input
 * for the next one. Steps read rectangles written by earlier steps, so their order matters.
 */
#include "window/panes.h"

namespace qel::window {

namespace {

// Centres two bars vertically in a band 1.2 times their height.
void placeLabelBand(TwipRect& band, TwipRect& first, TwipRect& second, double barHeight) {
    // A bar 300 high gives a band of 360 and a margin of 30 above and below.
    first.height = barHeight;
    second.height = barHeight;
    band.height = 1.2 * barHeight;
    const double margin = (band.height - barHeight) / 2;
    first.top = margin;
    second.top = margin;
}

// Copies edges and leaves the size alone; ref must already have its final position and height.
void placeBelow(TwipRect& control, const TwipRect& ref) {
    control.left = ref.left;
    control.top = ref.bottom();
}

void placeRightOf(TwipRect& control, const TwipRect& ref) {
    control.left = ref.right();
    control.top = ref.top;
}

// Clears the busy flag however the pass ends.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

// Works from metrics and constants alone, so metrics must be filled before the first arranging
// pass.
void PaneLayout::Arrange_Bands() {
    g.cmdSepBar.width = kSplitterThickness;
    g.cmdFileSepBar.height = g.cmdSepBar.width;

    const double t = metrics.toolbarHeight;
    const double c = metrics.comboHeight;
    double d = 0;
    g.cmbSource.height = c;
    g.tbarMain.height = t;
    // The taller of toolbar and combo box sets the band height and the other is centred in it.
    // With a toolbar of 400 and a combo box of 300, d is 50, which also becomes the left margin of
    // the combo box.
    if (t > c) {
        g.pctToolBarBase.height = t;
        d = (t - c) / 2;
        g.cmbSource.left = d;
        g.cmbSource.top = d;
        g.tbarMain.top = 0;
    } else {
        g.pctToolBarBase.height = c;
        d = (c - t) / 2;
        g.cmbSource.left = 0;
        g.cmbSource.top = 0;
        g.tbarMain.top = d;
    }
    g.pctToolBarBase.left = 0;
    g.pctToolBarBase.top = 0;

    g.cmbSource.width = metrics.comboTextWidth;
    // Needs the left edge and width of the combo box set just above.
    g.tbarMain.left = g.cmbSource.left + g.cmbSource.width;

    g.pctStatusBarBase.height = g.pctToolBarBase.height;
    g.pctStatusBarBase.left = 0;

    g.sbarMain.height = 1.5 * metrics.lineHeight;
    // d is still the margin from the tool band: with a band of 400 and d of 50, a bar of 450 is
    // cut to 300.
    if (g.sbarMain.height > g.pctStatusBarBase.height) g.sbarMain.height = g.pctStatusBarBase.height - 2 * d;

    g.pbarMain.width = kProgressWidth;
    g.pbarMain.height = g.sbarMain.height;
    // The vertical margin serves as the left margin too, and twice over as the gap between
    // progress bar and status bar.
    const double m = (g.pctStatusBarBase.height - g.sbarMain.height) / 2;
    g.pbarMain.left = m;
    g.pbarMain.top = m;
    g.sbarMain.top = g.pbarMain.top;
    g.sbarMain.left = g.pbarMain.left + g.pbarMain.width + 2 * m;

    // Both label bands take their height from sbarMain, so they come after it has its final
    // height.
    placeLabelBand(g.pctLabelBase, g.sbarSource, g.sbarFile, g.sbarMain.height);
    placeLabelBand(g.pctNcFileBase, g.sbarConnMcn, g.sbarNcFile, g.sbarMain.height);
}

ArrangeResult PaneLayout::Arrange_Controls(const ArrangeInput& in, const ResizeFn& resize) {
    ArrangeResult out;
    // A call made while a pass is running, such as one caused by resize, returns with ran false
    // and moves nothing.
    if (mArrangeBusy) return out;
    BusyScope busy(mArrangeBusy);
    out.ran = true;

    if (!mArrangeBandsDone) {
        Arrange_Bands();
        mArrangeBandsDone = true;
    }

    WindowFrame frame = in.frame;
    double w = frame.outerWidth;
    double h = frame.outerHeight;
    // The border is the difference between outer and client size; it turns client minimums into
    // outer ones and back again below.
    double bw = w - frame.clientWidth;
    double bh = h - frame.clientHeight;

    // The hidden bands and the slider count too, so the minimum never jumps.
    out.minOuterHeight = g.pctToolBarBase.height + g.pctStatusBarBase.height + g.pctLabelBase.height +
                         g.pctNcFileBase.height + g.cmdFileSepBar.height + kMinFreeHeight + bh;
    out.minOuterWidth = g.sldPage.width + g.cmdSepBar.width + kMinFreeWidth + bw;

    out.enableLowerViewButtons = in.ncConnected || in.ftpConnected;

    if (h < out.minOuterHeight) h = out.minOuterHeight;
    if (w < out.minOuterWidth) w = out.minOuterWidth;

    switch (frame.state) {
    case WindowShowState::Minimized:
        // The minimum size and the button state are already filled in, but no pane is touched and
        // panesPlaced keeps its default.
        return out;
    case WindowShowState::Normal:
        if (resize) {
            // The window may end up with another size than asked for, so size and border are read
            // again from the returned frame. Without a callback the pass goes on with the raised w
            // and h.
            frame = resize(w, h);
            w = frame.outerWidth;
            h = frame.outerHeight;
            bw = w - frame.clientWidth;
            bh = h - frame.clientHeight;
        }
        break;
    case WindowShowState::Maximized:
        break;
    }
    out.panesPlaced = true;
    const double clientW = w - bw;
    const double clientH = h - bh;

    // The vertical splitter keeps room for the PC list on its right.
    const double rightLimit = w - (g.cmdSepBar.width + bw + kProgressWidth);
    // Only pulls the splitter to the left; one that is already left of the limit stays where it
    // is.
    if (rightLimit < g.cmdSepBar.left) g.cmdSepBar.left = rightLimit;

    g.tvwSource.width = g.cmdSepBar.left - g.tvwSource.left;
    g.lvwFile.left = g.cmdSepBar.left + g.cmdSepBar.width;
    if (in.pcPageCount <= 1) {
        g.lvwFile.width = clientW - g.lvwFile.left;
        g.sliderVisible = false;
    } else {
        // The slider takes its width out of the file list, so the list must be sized before the
        // slider's left edge is derived.
        g.lvwFile.width = clientW - g.lvwFile.left - g.sldPage.width;
        g.sldPage.left = g.lvwFile.left + g.lvwFile.width;
        g.sliderVisible = true;
    }

    g.sbarSource.width = g.tvwSource.width;
    g.sbarFile.width = g.lvwFile.width;
    g.tvwFtp.width = g.tvwSource.width;
    g.cmdFileSepBar.width = w;
    g.sbarConnMcn.width = g.sbarSource.width;
    g.sbarNcFile.width = g.lvwFile.width;
    g.lvwNcFile.left = g.lvwFile.left;
    g.lvwNcFile.width = g.lvwFile.width;

    // Height left for both lists, the lower band and the splitter between them. The label band
    // always counts, the toolbar and status bar only when checked.
    double available = clientH - g.pctLabelBase.height;
    if (in.toolbarChecked) available -= g.pctToolBarBase.height;
    if (in.statusBarChecked) available -= g.pctStatusBarBase.height;
    const double fixedLower = g.pctNcFileBase.height + g.cmdFileSepBar.height;
    g.cmdSepBar.height = available;

    // Both tops still come from the previous placement, so their difference is the wanted upper
    // height even when the toolbar is being switched. This must stay ahead of the placeBelow
    // calls.
    const double upper = g.cmdFileSepBar.top - g.lvwFile.top;
    if (upper > kMinListHeight) {
        const double lower = available - upper - fixedLower;
        if (lower > kMinListHeight) {
            g.lvwFile.height = upper;
            g.lvwNcFile.height = lower;
        } else {
            // Too little room below: the lower list gets the minimum and the upper one the
            // remainder. In each branch both heights plus fixedLower add up to available.
            g.lvwNcFile.height = kMinListHeight;
            g.lvwFile.height = available - kMinListHeight - fixedLower;
        }
    } else {
        g.lvwFile.height = kMinListHeight;
        g.lvwNcFile.height = available - kMinListHeight - fixedLower;
    }
    g.tvwSource.height = g.lvwFile.height;
    g.tvwFtp.height = g.lvwNcFile.height;
    g.sldPage.height = g.lvwFile.height;

    g.pctToolBarBase.width = clientW;
    // With no room left the toolbar keeps its previous width instead of getting a negative one.
    if (g.pctToolBarBase.width - g.tbarMain.left > 0) g.tbarMain.width = g.pctToolBarBase.width - g.tbarMain.left;
    g.pctLabelBase.width = g.pctToolBarBase.width;
    g.pctNcFileBase.width = g.pctLabelBase.width;

    g.pctStatusBarBase.top = clientH - g.pctStatusBarBase.height;
    g.pctStatusBarBase.width = clientW;
    // The left margin of the progress bar is repeated as a margin at the right end.
    const double barWidth = g.pctStatusBarBase.width - g.sbarMain.left - g.pbarMain.left;
    if (barWidth > 0) g.sbarMain.width = barWidth;

    if (in.toolbarChecked) {
        g.toolBandVisible = true;
        g.pctLabelBase.top = g.pctToolBarBase.top + g.pctToolBarBase.height;
    } else {
        g.toolBandVisible = false;
        g.pctLabelBase.left = 0;
        g.pctLabelBase.top = 0;
    }

    // Each call reads the edges of a control placed before it, starting from the label band, so
    // the calls cannot be reordered freely.
    placeBelow(g.tvwSource, g.pctLabelBase);
    placeRightOf(g.cmdSepBar, g.tvwSource);
    placeRightOf(g.lvwFile, g.cmdSepBar);
    placeRightOf(g.sldPage, g.lvwFile);
    // Puts the splitter at the real lower edge of the upper tree, which corrects a position the
    // minimum heights overruled and gives the next pass its starting value.
    placeBelow(g.cmdFileSepBar, g.tvwSource);
    placeBelow(g.pctNcFileBase, g.cmdFileSepBar);
    placeBelow(g.tvwFtp, g.pctNcFileBase);
    placeRightOf(g.lvwFile, g.cmdSepBar);

    g.lvwNcFile.left = g.lvwFile.left;
    g.lvwNcFile.top = g.tvwFtp.top;

    // Window coordinates written inside the bands, as the design does.
    g.sbarSource.left = g.tvwSource.left;
    g.sbarFile.left = g.lvwFile.left;
    g.sbarConnMcn.left = g.tvwSource.left;
    g.sbarNcFile.left = g.lvwNcFile.left;

    g.statusBandVisible = in.statusBarChecked;
    g.tvwFtp.width = g.tvwSource.width;
    g.tvwFtp.left = g.tvwSource.left;
    return out;
}

}  // namespace qel::window
