// The pane layout pass as a pure function of the window's size, the splitters, the View
// checks and the page count.
#include "window/panes.h"

#include <gtest/gtest.h>

#include <optional>

namespace qel::window {
namespace {

constexpr double kMenu = 300;  // the menu bar counts to the border

// The layout keeps its geometry from one pass to the next, so a test can run once to settle it,
// move a splitter by hand and run again. Cases that must not influence each other build a new
// Fixture each.
struct Fixture {
    PaneLayout layout;
    // The size last asked for through the callback; empty until the callback is first called, so
    // it is checked before it is dereferenced.
    std::optional<std::pair<double, double>> resizedTo;
    int resizes = 0;

    Fixture() { layout.metrics = BandMetrics{420, 315, 2400, 195}; }

    // The client area has the full outer width and the outer height less the menu: 9600 x 7200
    // gives 9600 x 6900. With no side border, right edges can be compared directly with the outer
    // width.
    static WindowFrame frame(double w, double h, WindowShowState state = WindowShowState::Normal) {
        return {w, h, w, h - kMenu, state};
    }

    // The callback plays a window that takes the requested size exactly and answers with the
    // resulting frame, in the Normal state because no state is handed on.
    ArrangeResult run(double w, double h, WindowShowState state = WindowShowState::Normal, bool toolbar = true,
                      bool status = true, int32_t pages = 1, bool connected = false) {
        ArrangeInput in;
        in.frame = frame(w, h, state);
        in.toolbarChecked = toolbar;
        in.statusBarChecked = status;
        in.pcPageCount = pages;
        in.ncConnected = connected;
        return layout.Arrange_Controls(in, [this](double nw, double nh) {
            ++resizes;
            resizedTo = std::make_pair(nw, nh);
            return frame(nw, nh);
        });
    }
};

// Bands: toolbar 420, status 420, label bands 1.2 x 292.5.
constexpr double kMinW = 600 + 60 + 4000;
// Adds up to 4902: 351 is a label band (1.2 x 292.5), 60 the horizontal splitter and 3000 two
// lists of 1500. The width above is 4660, of which 600 is the slider and 60 the vertical splitter.
constexpr double kMinH = 420 + 420 + 351 + 351 + 60 + 3000 + kMenu;

// 3000 x 2000 is below the minimum both ways. The same 4660 x 4902 is expected in each case, so
// the room for the bands and the slider stays reserved while they are hidden.
TEST(PaneLayout, ShrinkingBelowTheMinimumSetsTheMinimumWhateverIsHidden) {
    struct Case {
        bool toolbar, status;
        int32_t pages;
    } cases[] = {{true, true, 1}, {false, true, 1}, {true, false, 1}, {false, false, 3}};
    for (const Case& c : cases) {
        Fixture f;
        const ArrangeResult r = f.run(3000, 2000, WindowShowState::Normal, c.toolbar, c.status, c.pages);
        ASSERT_TRUE(f.resizedTo);
        EXPECT_DOUBLE_EQ(f.resizedTo->first, kMinW);
        EXPECT_DOUBLE_EQ(f.resizedTo->second, kMinH);
        EXPECT_DOUBLE_EQ(r.minOuterWidth, kMinW);
        EXPECT_DOUBLE_EQ(r.minOuterHeight, kMinH);
    }
}

TEST(PaneLayout, MinimisedMovesNothingButStillEnablesTheLowerViewButtons) {
    Fixture f;
    f.run(9600, 7200);
    // A copy, because the next pass works on the same geometry object.
    const PaneGeometry before = f.layout.g;
    // 1000 x 1000 is far below the minimum, so the unchanged resize count shows that a minimised
    // window is not pushed up to it either.
    const ArrangeResult r = f.run(1000, 1000, WindowShowState::Minimized, true, true, 1, true);
    EXPECT_TRUE(r.ran);
    EXPECT_FALSE(r.panesPlaced);
    EXPECT_TRUE(r.enableLowerViewButtons);
    EXPECT_EQ(f.resizes, 1);  // only the first, normal pass
    EXPECT_EQ(f.layout.g.lvwFile, before.lvwFile);
    EXPECT_EQ(f.layout.g.cmdSepBar, before.cmdSepBar);
}

// The window stays at 3000 x 3000 while the panes are laid out for 4660 x 4902: the status band's
// top is expected at 4902 - 300 - 420 = 4182, beyond the real client area.
TEST(PaneLayout, MaximisedIsNeverResizedAndLaysOutFromAtLeastTheMinimum) {
    Fixture f;
    const ArrangeResult r = f.run(3000, 3000, WindowShowState::Maximized);
    EXPECT_TRUE(r.panesPlaced);
    EXPECT_EQ(f.resizes, 0);
    // The panes fill the minimum's client area.
    EXPECT_DOUBLE_EQ(f.layout.g.pctStatusBarBase.top, kMinH - kMenu - 420);
    EXPECT_DOUBLE_EQ(f.layout.g.lvwFile.right(), kMinW);
}

TEST(PaneLayout, NarrowingPullsTheSplitterBackWideningNeverMovesIt) {
    Fixture f;
    f.run(9600, 7200);
    EXPECT_DOUBLE_EQ(f.layout.g.cmdSepBar.left, 2280);
    f.run(12000, 7200);
    EXPECT_DOUBLE_EQ(f.layout.g.cmdSepBar.left, 2280);
    // The settled 2280 would still fit at a width of 6000, so the splitter is put far right to
    // make the limit act: 6000 - 2000 for the list - 60 for the splitter = 3940.
    f.layout.g.cmdSepBar.left = 5000;
    f.run(6000, 7200);
    EXPECT_DOUBLE_EQ(f.layout.g.cmdSepBar.left, 6000 - 2060);
    EXPECT_DOUBLE_EQ(f.layout.g.lvwFile.left, 6000 - 2000);
    EXPECT_DOUBLE_EQ(f.layout.g.lvwFile.width, 2000);
}

// No pages and one page behave alike. From two pages on, the slider's 600 comes off both lists,
// though it stands beside the upper one only.
TEST(PaneLayout, TheSliderShowsFromTwoPagesAtTheListsRightEdge) {
    Fixture f;
    for (int32_t pages : {0, 1}) {
        f.run(9600, 7200, WindowShowState::Normal, true, true, pages);
        EXPECT_FALSE(f.layout.g.sliderVisible);
        EXPECT_DOUBLE_EQ(f.layout.g.lvwFile.right(), 9600);
        EXPECT_DOUBLE_EQ(f.layout.g.lvwNcFile.right(), 9600);
    }
    f.run(9600, 7200, WindowShowState::Normal, true, true, 2);
    const PaneGeometry& g = f.layout.g;
    EXPECT_TRUE(g.sliderVisible);
    EXPECT_DOUBLE_EQ(g.lvwFile.right(), 9600 - 600);
    EXPECT_DOUBLE_EQ(g.sldPage.left, g.lvwFile.right());
    EXPECT_DOUBLE_EQ(g.sldPage.top, g.lvwFile.top);
    EXPECT_DOUBLE_EQ(g.sldPage.height, g.lvwFile.height);
    EXPECT_DOUBLE_EQ(g.lvwNcFile.width, g.lvwFile.width);
}

// The fixed 411 is the lower label band (351) plus the horizontal splitter (60), so the two list
// heights always sum to 5298. An upper height of 1400 becomes 1500 and leaves 3798 below; 5000 is
// cut to 3798 and leaves 1500.
TEST(PaneLayout, ListHeightsKeepFifteenHundredEachAndExactlyFifteenHundredIsTooSmall) {
    // Client height 6900: available = 6900 - 351 - 420 - 420 = 5709; fixed lower 411.
    struct Case {
        double upper;  // horizontal splitter top - PC list top before the pass
        double pc, nc;
    } cases[] = {
        {2000, 2000, 5709 - 2000 - 411},
        {1500, 1500, 5709 - 1500 - 411},
        {1400, 1500, 5709 - 1500 - 411},
        {5709 - 411 - 1500, 5709 - 1500 - 411, 1500},  // the lower list would get exactly 1500
        {5000, 5709 - 1500 - 411, 1500},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.run(9600, 7200);
        // The upper height is measured from the list's top, which is known only after the first
        // pass; the second pass then applies the limits to the moved splitter.
        f.layout.g.cmdFileSepBar.top = f.layout.g.lvwFile.top + c.upper;
        f.run(9600, 7200);
        EXPECT_DOUBLE_EQ(f.layout.g.lvwFile.height, c.pc) << c.upper;
        EXPECT_DOUBLE_EQ(f.layout.g.lvwNcFile.height, c.nc) << c.upper;
        EXPECT_DOUBLE_EQ(f.layout.g.tvwSource.height, c.pc);
        EXPECT_DOUBLE_EQ(f.layout.g.tvwFtp.height, c.nc);
        EXPECT_DOUBLE_EQ(f.layout.g.cmdSepBar.height, 5709);
    }
}

// The offset is half the height difference, (500 - 300) / 2 = 100, and serves as the combo's left
// margin too. With equal heights it is 0 and the band is 300 high.
TEST(PaneLayout, TheComboIsCentredInATallerToolbarAndTheToolbarInATallerCombo) {
    Fixture tall;
    tall.layout.metrics.toolbarHeight = 500;
    tall.layout.metrics.comboHeight = 300;
    tall.run(9600, 7200);
    EXPECT_DOUBLE_EQ(tall.layout.g.pctToolBarBase.height, 500);
    EXPECT_DOUBLE_EQ(tall.layout.g.cmbSource.left, 100);
    EXPECT_DOUBLE_EQ(tall.layout.g.cmbSource.top, 100);
    EXPECT_DOUBLE_EQ(tall.layout.g.tbarMain.top, 0);
    EXPECT_DOUBLE_EQ(tall.layout.g.tbarMain.left, 100 + 2400);

    Fixture flat;
    flat.layout.metrics.toolbarHeight = 300;
    flat.layout.metrics.comboHeight = 300;
    flat.run(9600, 7200);
    EXPECT_DOUBLE_EQ(flat.layout.g.pctToolBarBase.height, 300);
    EXPECT_DOUBLE_EQ(flat.layout.g.cmbSource.left, 0);
    EXPECT_DOUBLE_EQ(flat.layout.g.cmbSource.top, 0);
    EXPECT_DOUBLE_EQ(flat.layout.g.tbarMain.top, 0);
}

// The order of the three passes matters: hiding the toolbar sets the band's left from 120 to 0,
// and showing it again restores only the top, 420.
TEST(PaneLayout, HidingTheToolbarMovesTheLabelBandToTheCornerAndItStaysLeft) {
    Fixture f;
    f.run(9600, 7200);
    EXPECT_DOUBLE_EQ(f.layout.g.pctLabelBase.left, 120);
    EXPECT_DOUBLE_EQ(f.layout.g.pctLabelBase.top, 420);
    EXPECT_TRUE(f.layout.g.toolBandVisible);
    f.run(9600, 7200, WindowShowState::Normal, false);
    EXPECT_FALSE(f.layout.g.toolBandVisible);
    EXPECT_DOUBLE_EQ(f.layout.g.pctLabelBase.left, 0);
    EXPECT_DOUBLE_EQ(f.layout.g.pctLabelBase.top, 0);
    EXPECT_DOUBLE_EQ(f.layout.g.tvwSource.top, 351);
    f.run(9600, 7200);
    EXPECT_DOUBLE_EQ(f.layout.g.pctLabelBase.left, 0);
    EXPECT_DOUBLE_EQ(f.layout.g.pctLabelBase.top, 420);
}

TEST(PaneLayout, TheStatusBandFollowsItsCheckAndSitsAtTheBottom) {
    Fixture f;
    f.run(9600, 7200, WindowShowState::Normal, true, false);
    EXPECT_FALSE(f.layout.g.statusBandVisible);
    f.run(9600, 7200);
    EXPECT_TRUE(f.layout.g.statusBandVisible);
    EXPECT_DOUBLE_EQ(f.layout.g.pctStatusBarBase.bottom(), 7200 - kMenu);
    // The progress bar's left margin sets the spacing: twice that margin between the two bars and
    // once at the right edge.
    EXPECT_DOUBLE_EQ(f.layout.g.sbarMain.left, f.layout.g.pbarMain.right() + 2 * f.layout.g.pbarMain.left);
    EXPECT_DOUBLE_EQ(f.layout.g.sbarMain.right(), 9600 - f.layout.g.pbarMain.left);
}

// The layout is used without the Fixture so that the resize callback can call back into the pass
// still running. The inner call must report that it did not run, and busy() must be false again
// once the outer pass returns.
TEST(PaneLayout, ACallDuringAPassDoesNothing) {
    PaneLayout layout;
    ArrangeResult nested;
    ArrangeInput in;
    in.frame = Fixture::frame(9600, 7200);
    const ArrangeResult outer = layout.Arrange_Controls(in, [&](double w, double h) {
        nested = layout.Arrange_Controls(in, {});
        return Fixture::frame(w, h);
    });
    EXPECT_TRUE(outer.ran);
    EXPECT_FALSE(nested.ran);
    EXPECT_FALSE(layout.busy());
}

}  // namespace
}  // namespace qel::window
