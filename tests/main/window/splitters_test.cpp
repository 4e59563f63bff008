// Splitter drags and the stored places applied without the mouse.
#include "window/splitters.h"

#include <gtest/gtest.h>

namespace qel::window {
namespace {

struct Fixture {
    PaneLayout layout;
    Splitters s;
    SplitterContext c{9600, 6900, true, 1};
    int pumps = 0;

    Fixture() {
        layout.metrics = BandMetrics{420, 315, 2400, 195};
        ArrangeInput in;
        in.frame = {9600, 7200, 9600, 6900, WindowShowState::Normal};
        layout.Arrange_Controls(in, [](double w, double h) { return WindowFrame{w, h, w, h - 300}; });
        s.pump = [this] { ++pumps; };
    }
    PaneGeometry& g() { return layout.g; }
};

TEST(Splitters, TheVerticalBarStopsAtTwoThousandFromEitherSide) {
    struct Case {
        double x;  // pointer, relative to the bar
        double left;
    } cases[] = {{-5000, 2000}, {100000, 9600 - 2000}, {530, 2280 + 530 - 30}};
    for (const Case& k : cases) {
        Fixture f;
        f.s.cmdSepBar_MouseDown(f.g(), f.c);
        EXPECT_TRUE(f.s.cmdSepBar_MouseMove(f.g(), k.x));
        EXPECT_DOUBLE_EQ(f.g().cmdSepBar.left, k.left) << k.x;
        EXPECT_EQ(f.pumps, 1);
        // Only the bar moved; the release resizes both sides.
        EXPECT_DOUBLE_EQ(f.g().lvwFile.left, 2340);
        EXPECT_TRUE(f.s.cmdSepBar_MouseUp(f.g(), f.c));
        EXPECT_DOUBLE_EQ(f.g().lvwFile.left, k.left + 60);
        EXPECT_DOUBLE_EQ(f.g().lvwFile.right(), 9600);
        EXPECT_DOUBLE_EQ(f.g().lvwNcFile.left, k.left + 60);
        EXPECT_DOUBLE_EQ(f.g().tvwSource.right(), k.left);
        EXPECT_DOUBLE_EQ(f.g().tvwFtp.width, f.g().tvwSource.width);
        EXPECT_DOUBLE_EQ(f.g().sbarFile.left, k.left + 60);
    }
}

TEST(Splitters, WithTwoPagesTheReleaseLeavesRoomForTheSlider) {
    Fixture f;
    f.c.pcPageCount = 2;
    f.s.cmdSepBar_MouseDown(f.g(), f.c);
    f.s.cmdSepBar_MouseMove(f.g(), 1000);
    f.s.cmdSepBar_MouseUp(f.g(), f.c);
    EXPECT_DOUBLE_EQ(f.g().lvwFile.right(), 9600 - 600);
    EXPECT_DOUBLE_EQ(f.g().lvwNcFile.right(), 9600 - 600);
}

TEST(Splitters, AReleaseWithoutAPressAndAMoveWithoutADragChangeNothing) {
    Fixture f;
    const PaneGeometry before = f.g();
    EXPECT_FALSE(f.s.cmdSepBar_MouseMove(f.g(), 500));
    EXPECT_FALSE(f.s.cmdSepBar_MouseUp(f.g(), f.c));
    EXPECT_FALSE(f.s.cmdFileSepBar_MouseMove(f.g(), 500));
    EXPECT_FALSE(f.s.cmdFileSepBar_MouseUp(f.g(), f.c));
    EXPECT_EQ(f.g().cmdSepBar, before.cmdSepBar);
    EXPECT_EQ(f.g().cmdFileSepBar, before.cmdFileSepBar);
    EXPECT_EQ(f.g().lvwFile, before.lvwFile);
}

TEST(Splitters, TheHorizontalBarKeepsFifteenHundredForEachList) {
    Fixture f;
    const double statusTop = f.g().pctStatusBarBase.top;
    const double top = f.g().tvwSource.top;
    struct Case {
        double y;
        double barTop;
    } cases[] = {{-10000, top + 1500}, {10000, statusTop - 1500 - 60 - f.g().pctNcFileBase.height}};
    for (const Case& k : cases) {
        Fixture g;
        g.s.cmdFileSepBar_MouseDown(g.g(), g.c);
        g.s.cmdFileSepBar_MouseMove(g.g(), k.y);
        EXPECT_DOUBLE_EQ(g.g().cmdFileSepBar.top, k.barTop);
        EXPECT_EQ(g.pumps, 2);
        g.s.cmdFileSepBar_MouseUp(g.g(), g.c);
        EXPECT_GE(g.g().lvwNcFile.height, 1500);
        EXPECT_GE(g.g().lvwFile.height, 1500);
        EXPECT_DOUBLE_EQ(g.g().lvwNcFile.bottom(), statusTop);
        // After a press the tree ends 15 above the list.
        EXPECT_DOUBLE_EQ(g.g().tvwSource.height, g.g().lvwFile.height - 15);
        EXPECT_DOUBLE_EQ(g.g().tvwFtp.top, g.g().lvwNcFile.top);
    }
    // The status band hidden: the window's bottom is the limit.
    Fixture h;
    h.c.statusBarChecked = false;
    h.s.cmdFileSepBar_MouseDown(h.g(), h.c);
    h.s.cmdFileSepBar_MouseMove(h.g(), 100000);
    EXPECT_DOUBLE_EQ(h.g().cmdFileSepBar.top, 6900 - 1500 - 60 - h.g().pctNcFileBase.height);
}

TEST(Splitters, AppliedPlacesAreClampedAndAllowTheBarFifteenHundredAboveTheStatusBand) {
    Fixture f;
    f.s.mSepBarX = 100;
    f.s.Apply_SepBarPosition(f.g(), f.c);
    EXPECT_DOUBLE_EQ(f.g().cmdSepBar.left, 2000);
    EXPECT_FALSE(f.s.mSepBarDragging);
    f.s.mSepBarX = 50000;
    f.s.Apply_SepBarPosition(f.g(), f.c);
    EXPECT_DOUBLE_EQ(f.g().cmdSepBar.left, 9600 - 2000);
    EXPECT_DOUBLE_EQ(f.g().lvwFile.left, 9600 - 2000 + 60);

    const double statusTop = f.g().pctStatusBarBase.top;
    f.s.mFileSepBarY = 100000;
    f.s.Apply_FileSepBarPosition(f.g(), f.c);
    EXPECT_DOUBLE_EQ(f.g().cmdFileSepBar.top, statusTop - 1500);
    EXPECT_FALSE(f.s.mFileSepBarDragging);
    // Before any press the tree is exactly as tall as the list.
    EXPECT_DOUBLE_EQ(f.g().tvwSource.height, f.g().lvwFile.height);
    EXPECT_LT(f.g().lvwNcFile.height, 1500);

    // A stored place in range comes back exactly.
    f.s.mFileSepBarY = 3000;
    f.s.Apply_FileSepBarPosition(f.g(), f.c);
    EXPECT_DOUBLE_EQ(f.g().cmdFileSepBar.top, 3000);
}

TEST(Splitters, ASecondPressDuringADragAndAMoveDuringAMoveAreIgnored) {
    Fixture f;
    f.s.cmdSepBar_MouseDown(f.g(), f.c);
    f.s.cmdSepBar_MouseMove(f.g(), 1000);
    f.s.cmdSepBar_MouseDown(f.g(), f.c);  // would take the bar's place as the start again
    f.s.cmdSepBar_MouseMove(f.g(), 0);
    EXPECT_DOUBLE_EQ(f.g().cmdSepBar.left, 2280 + 1000 - 30 - 30);
    f.s.mSepBarMoving = true;
    EXPECT_FALSE(f.s.cmdSepBar_MouseMove(f.g(), 2000));
}

// The trees' column widens to the names they show, as far as half the client width, and never
// narrows: a user's wider place stays.
TEST(Splitters, TheTreeColumnWidensToItsNamesUpToHalfTheWindow) {
    struct Case {
        double barLeft;     // the bar's place before
        double namesWidth;  // the widest shown row, from the tree's left edge
        double left;        // the bar's place wanted
    } cases[] = {
        {2280, 1500, 2280},        // the names fit
        {2280, 2160, 2280},        // exactly
        {2280, 3000, 120 + 3000},  // wider
        {2280, 9000, 4800},        // at most half of 9600
        {6000, 3000, 6000},        // a wider place of the user's stays
        {6000, 9000, 6000},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.g().cmdSepBar.left = k.barLeft;
        EXPECT_DOUBLE_EQ(SepBarForTreeNames(f.g(), f.c.clientWidth, k.namesWidth), k.left)
            << k.barLeft << " " << k.namesWidth;
    }
}

}  // namespace
}  // namespace qel::window
