#pragma once
// The two splitter bars of the main window: a drag moves only the bar, within limits fixed
// when the button went down; the release resizes the panes on both sides. The stored places
// are applied the same way without the mouse. Positions in twips; x and y of the mouse are
// relative to the bar.
#include "window/panes.h"

#include <functional>

namespace qel::window {

// What the splitters read of the window besides the panes.
struct SplitterContext {
    double clientWidth = 0;
    double clientHeight = 0;
    bool statusBarChecked = true;
    int32_t pcPageCount = 0;
};

// Where the vertical splitter goes so that the trees show every name whole: a column of
// namesWidth (the widest shown row, from the tree's left edge) moves it to the right, at most
// to half the client width; never to the left, so a user's wider place stays.
double SepBarForTreeNames(const PaneGeometry& g, double clientWidth, double namesWidth);

class Splitters {
public:
    // Lets pending window messages run (once per call); empty: nothing runs.
    std::function<void()> pump;

    // ---- cmdSepBar ----
    bool mSepBarDragging = false;
    double mSepBarX = 0;
    double mSepBarMinX = 0;
    double mSepBarMaxX = 0;
    double mSepBarGrab = 0;
    bool mSepBarMoving = false;

    // ---- cmdFileSepBar ----
    bool mFileSepBarDragging = false;
    double mFileSepBarY = 0;
    double mFileSepBarMinY = 0;
    double mFileSepBarMaxY = 0;
    double mFileSepBarGrab = 0;  // 0 until the first press on the bar
    bool mFileSepBarMoving = false;

    // Any mouse button drags. Each returns true when it changed the panes.
    bool cmdSepBar_MouseDown(PaneGeometry& g, const SplitterContext& c);
    bool cmdSepBar_MouseMove(PaneGeometry& g, double x);
    bool cmdSepBar_MouseUp(PaneGeometry& g, const SplitterContext& c);
    void Apply_SepBarPosition(PaneGeometry& g, const SplitterContext& c);

    bool cmdFileSepBar_MouseDown(PaneGeometry& g, const SplitterContext& c);
    bool cmdFileSepBar_MouseMove(PaneGeometry& g, double y);
    bool cmdFileSepBar_MouseUp(PaneGeometry& g, const SplitterContext& c);
    void Apply_FileSepBarPosition(PaneGeometry& g, const SplitterContext& c);

    // The minimum and maximum are kept by the minimum test first, as a press does.
    static double clamp(double value, double minimum, double maximum);

private:
    void runPump(int times) const;
};

}  // namespace qel::window
