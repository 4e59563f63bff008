/*
 * Turns presses, moves and releases on the window's two splitter bars into positions and sizes in
 * a PaneGeometry. A press records the start position, the limits and a grab offset; moves shift
 * the bar alone, and the release lays out the panes around it. The position is kept after the
 * drag, so the Apply routines can clamp it to the current window and run the same release code
 * without a mouse.
 */
#include "window/splitters.h"

#include <algorithm>

namespace qel::window {

namespace {

inline constexpr double kSepBarMargin = 2000;

double statusOrClientBottom(const PaneGeometry& g, const SplitterContext& c) {
    return c.statusBarChecked ? g.pctStatusBarBase.top : c.clientHeight;
}

}  // namespace

double Splitters::clamp(double value, double minimum, double maximum) {
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

void Splitters::runPump(int times) const {
    if (!pump) return;
    for (int i = 0; i < times; ++i) pump();
}

double SepBarForTreeNames(const PaneGeometry& g, double clientWidth, double namesWidth) {
    const double limit = clientWidth / 2;
    // The bar is never moved left: with a client width of 12000 and names reaching to 7000, a bar
    // at 3000 goes to 6000, while one at 6500 stays.
    const double wanted = std::min(g.tvwSource.left + namesWidth, limit);
    return std::max(g.cmdSepBar.left, wanted);
}

bool Splitters::cmdSepBar_MouseDown(PaneGeometry& g, const SplitterContext& c) {
    if (mSepBarDragging) return false;
    mSepBarX = g.cmdSepBar.left;
    mSepBarMinX = kSepBarMargin;
    mSepBarMaxX = c.clientWidth - kSepBarMargin;
    // Moves add x to the bar's own position, so half the width is taken off to centre the bar
    // there: left 3000, width 60 and x 100 give 3070.
    mSepBarGrab = -(g.cmdSepBar.width / 2);
    mSepBarDragging = true;
    return false;
}

bool Splitters::cmdSepBar_MouseMove(PaneGeometry& g, double x) {
    // The pump below may deliver another move before this one returns; that one is dropped here
    // instead of nesting.
    if (mSepBarMoving) return false;
    mSepBarMoving = true;
    bool moved = false;
    if (mSepBarDragging) {
        mSepBarX = clamp(mSepBarX + x + mSepBarGrab, mSepBarMinX, mSepBarMaxX);
        g.cmdSepBar.left = mSepBarX;
        moved = true;
        runPump(1);
    }
    mSepBarMoving = false;
    return moved;
}

bool Splitters::cmdSepBar_MouseUp(PaneGeometry& g, const SplitterContext& c) {
    if (!mSepBarDragging) return false;
    mSepBarDragging = false;
    g.tvwSource.width = mSepBarX - g.tvwSource.left;
    const double p = mSepBarX + g.cmdSepBar.width;
    double listWidth = c.clientWidth - p;
    // The page slider takes room beside the list only when there is more than one page.
    if (c.pcPageCount > 1) listWidth -= g.sldPage.width;
    g.lvwFile.left = p;
    g.lvwFile.width = listWidth;
    g.sbarSource.width = g.tvwSource.width;
    g.sbarFile.left = p;
    g.sbarFile.width = listWidth;
    g.tvwFtp.width = g.tvwSource.width;
    g.lvwNcFile.left = p;
    g.lvwNcFile.width = listWidth;
    g.sbarConnMcn.width = g.tvwSource.width;
    g.sbarNcFile.left = p;
    g.sbarNcFile.width = listWidth;
    return true;
}

void Splitters::Apply_SepBarPosition(PaneGeometry& g, const SplitterContext& c) {
    // The release handler does nothing outside a drag, so the flag is set for it; it clears the
    // flag again.
    mSepBarDragging = true;
    mSepBarMinX = kSepBarMargin;
    mSepBarMaxX = c.clientWidth - kSepBarMargin;
    mSepBarX = clamp(mSepBarX, mSepBarMinX, mSepBarMaxX);
    g.cmdSepBar.left = mSepBarX;
    cmdSepBar_MouseUp(g, c);
}

bool Splitters::cmdFileSepBar_MouseDown(PaneGeometry& g, const SplitterContext& c) {
    if (mFileSepBarDragging) return false;
    mFileSepBarY = g.cmdFileSepBar.top;
    mFileSepBarMinY = g.tvwSource.top + kMinListHeight;
    // Keeps room below the bar for pctNcFileBase and a lower list of minimum height.
    mFileSepBarMaxY =
        statusOrClientBottom(g, c) - kMinListHeight - g.cmdFileSepBar.height - g.pctNcFileBase.height;
    // This offset outlives the drag: the release handler, also when run by
    // Apply_FileSepBarPosition, uses half of it for the tree's height.
    mFileSepBarGrab = -(g.cmdFileSepBar.height / 2);
    mFileSepBarDragging = true;
    return false;
}

bool Splitters::cmdFileSepBar_MouseMove(PaneGeometry& g, double y) {
    if (mFileSepBarMoving) return false;
    mFileSepBarMoving = true;
    bool moved = false;
    if (mFileSepBarDragging) {
        mFileSepBarY = clamp(mFileSepBarY + y + mFileSepBarGrab, mFileSepBarMinY, mFileSepBarMaxY);
        g.cmdFileSepBar.top = mFileSepBarY;
        moved = true;
        runPump(2);
    }
    mFileSepBarMoving = false;
    return moved;
}

bool Splitters::cmdFileSepBar_MouseUp(PaneGeometry& g, const SplitterContext& c) {
    if (!mFileSepBarDragging) return false;
    mFileSepBarDragging = false;
    g.lvwFile.height = mFileSepBarY - g.lvwFile.top;
    // Each top builds on the one before, so the order matters: bar, base, lower list, then the FTP
    // tree copied from that list.
    g.cmdFileSepBar.top = g.lvwFile.top + g.lvwFile.height;
    g.pctNcFileBase.top = g.cmdFileSepBar.top + g.cmdFileSepBar.height;
    g.lvwNcFile.top = g.pctNcFileBase.top + g.pctNcFileBase.height;
    g.lvwNcFile.height = statusOrClientBottom(g, c) - g.lvwNcFile.top;
    // The grab is negative after the first press: the tree ends a little above the list.
    g.tvwSource.height = g.lvwFile.height + mFileSepBarGrab / 2;
    g.tvwFtp.top = g.lvwNcFile.top;
    g.tvwFtp.height = g.lvwNcFile.height;
    g.sldPage.height = g.lvwFile.height;
    return true;
}

void Splitters::Apply_FileSepBarPosition(PaneGeometry& g, const SplitterContext& c) {
    mFileSepBarDragging = true;
    mFileSepBarMinY = g.tvwSource.top + kMinListHeight;
    mFileSepBarMaxY = statusOrClientBottom(g, c) - kMinListHeight;
    mFileSepBarY = clamp(mFileSepBarY, mFileSepBarMinY, mFileSepBarMaxY);
    g.cmdFileSepBar.top = mFileSepBarY;
    cmdFileSepBar_MouseUp(g, c);
}

}  // namespace qel::window
