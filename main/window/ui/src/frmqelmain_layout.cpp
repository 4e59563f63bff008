// The window's panes in twips applied to its widgets: the layout pass, the splitters and the
// toolbar and status bands.
#include "window/ui/frmqelmain.h"
#include "window/ui/splitterbar.h"

#include "foundation/ui/qtlayout.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace qel::window::ui {

namespace {

// Converts both edges and subtracts, rather than converting the width. Two panes that meet at twip
// 200 then round that edge the same way and leave no gap or overlap. Twips that would give a
// negative size yield zero.
void place(QWidget* w, const TwipRect& r) {
    using foundation::ui::pixelsX;
    using foundation::ui::pixelsY;
    const int left = pixelsX(w, r.left);
    const int top = pixelsY(w, r.top);
    w->setGeometry(left, top, std::max(0, pixelsX(w, r.right()) - left), std::max(0, pixelsY(w, r.bottom()) - top));
}

// The width a folder tree needs to show each row it has open whole without scrolling sideways.
int namesWidth(QTreeWidget* tree) {
    int widest = 0;
    // Item rectangles are relative to the viewport and move left as the tree scrolls. Adding the
    // scroll value undoes that: a row at -30 with the bar at 50 really starts at 20.
    const int scrolled = tree->horizontalScrollBar()->value();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QRect r = tree->visualItemRect(*it);
        if (r.isEmpty()) continue;  // inside a closed branch
        widest = std::max(
            widest, r.left() + scrolled + tree->sizeHintForIndex(tree->indexFromItem(*it)).width());
    }
    const QScrollBar* upDown = tree->verticalScrollBar();
    return widest + 2 * tree->frameWidth() + (upDown->isVisible() ? upDown->width() : 0);
}

}  // namespace

WindowFrame FrmQelMain::frameTwips() const {
    const double tx = foundation::ui::twipsPerPixelX(this);
    const double ty = foundation::ui::twipsPerPixelY(this);
    WindowFrame f;
    const QRect outer = frameGeometry();
    const QWidget* client = centralWidget();
    f.outerWidth = outer.width() * tx;
    f.outerHeight = outer.height() * ty;
    // The menu bar belongs to the border: the client is the area the panes live in.
    f.clientWidth = client->width() * tx;
    f.clientHeight = client->height() * ty;
    // Minimized is tested first because a window can carry the minimized and maximized flags
    // together, and then it counts as minimized.
    if (windowState() & Qt::WindowMinimized)
        f.state = WindowShowState::Minimized;
    else if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        f.state = WindowShowState::Maximized;
    return f;
}

SplitterContext FrmQelMain::splitterContext() const {
    const WindowFrame f = frameTwips();
    SplitterContext c;
    c.clientWidth = f.clientWidth;
    c.clientHeight = f.clientHeight;
    const QAction* status = menuItem("mnuViewSub", 1);
    // A missing menu item counts as an unchecked one, so the status bar is then treated as hidden.
    c.statusBarChecked = status && status->isChecked();
    c.pcPageCount = session_.gPcPageCount;
    return c;
}

void FrmQelMain::Arrange_Controls() {
    // The resize done further down can raise resizeEvent, which calls this method again. The busy
    // test turns such a nested call away, and before built_ is set nothing is laid out.
    if (!built_ || layout_.busy()) return;
    const double tx = foundation::ui::twipsPerPixelX(this);
    const double ty = foundation::ui::twipsPerPixelY(this);
    // The font and the size hints are measured only while the bands are not done; later passes
    // reuse the stored metrics. The combo's text width is that of 18 letters W.
    if (!layout_.bandsDone()) {
        const QFontMetrics fm(font());
        layout_.metrics.toolbarHeight = tbarMain->sizeHint().height() * ty;
        layout_.metrics.comboHeight = cmbSource->sizeHint().height() * ty;
        layout_.metrics.comboTextWidth = fm.horizontalAdvance(QString(18, QLatin1Char('W'))) * tx;
        layout_.metrics.lineHeight = fm.height() * ty;
    }
    ArrangeInput in;
    in.frame = frameTwips();
    const QAction* toolbar = menuItem("mnuViewSub", 0);
    const QAction* status = menuItem("mnuViewSub", 1);
    in.toolbarChecked = toolbar && toolbar->isChecked();
    in.statusBarChecked = status && status->isChecked();
    in.pcPageCount = session_.gPcPageCount;
    in.ncConnected = session_.gNcConnected;
    in.ftpConnected = ftpConnected();

    // The layout asks for outer sizes in twips, while resize() takes pixels without the window
    // border. At 15 twips per pixel, 9600 becomes 640, and a border 16 wide leaves 624. The frame
    // is measured again for the return value, as the window may not get exactly the size it asked
    // for.
    const ArrangeResult r = layout_.Arrange_Controls(in, [this, tx, ty](double w, double h) {
        const QSize border = frameGeometry().size() - size();
        resize(std::max(1, static_cast<int>(w / tx + 0.5) - border.width()),
               std::max(1, static_cast<int>(h / ty + 0.5) - border.height()));
        return frameTwips();
    });
    if (!r.ran) return;
    if (r.enableLowerViewButtons)
        for (const char* key : kLowerViewButtons)
            if (QAction* a = toolButton(key)) a->setEnabled(true);
    const QSize border = frameGeometry().size() - size();
    // The minimum size is applied even when the pass placed no panes, so it must stay ahead of the
    // panesPlaced test.
    setMinimumSize(std::max(1, static_cast<int>(r.minOuterWidth / tx + 0.5) - border.width()),
                   std::max(1, static_cast<int>(r.minOuterHeight / ty + 0.5) - border.height()));
    if (r.panesPlaced) placeControls();
}

void FrmQelMain::placeControls() {
    const PaneGeometry& g = layout_.g;
    place(pctToolBarBase, g.pctToolBarBase);
    place(cmbSource, g.cmbSource);
    place(tbarMain, g.tbarMain);
    place(pctLabelBase, g.pctLabelBase);
    place(sbarSource, g.sbarSource);
    place(sbarFile, g.sbarFile);
    place(tvwSource, g.tvwSource);
    place(cmdSepBar, g.cmdSepBar);
    place(lvwFile, g.lvwFile);
    place(sldPage, g.sldPage);
    place(cmdFileSepBar, g.cmdFileSepBar);
    place(pctNcFileBase, g.pctNcFileBase);
    place(sbarConnMcn, g.sbarConnMcn);
    place(sbarNcFile, g.sbarNcFile);
    place(tvwFtp, g.tvwFtp);
    place(lvwNcFile, g.lvwNcFile);
    place(pctStatusBarBase, g.pctStatusBarBase);
    place(pbarMain, g.pbarMain);
    place(sbarMain, g.sbarMain);
    place(Label2, g.Label2);
    // This frame takes a fixed place in twips, not one from the pane geometry, so the layout pass
    // does not move it.
    place(frDmyComm, {3720, 0, 4815, 615});
    pctToolBarBase->setVisible(g.toolBandVisible);
    pctStatusBarBase->setVisible(g.statusBandVisible);
    sldPage->setVisible(g.sliderVisible);
}

// Recomputes the geometry from the position held in splitters_ and then moves the widgets. A new
// mSepBarX has no effect on the screen until this runs.
void FrmQelMain::Apply_SepBarPosition() {
    splitters_.Apply_SepBarPosition(layout_.g, splitterContext());
    placeControls();
}

// Moves the tree splitter to fit the wider of the visible trees. It only ever moves the bar to the
// right: a position at or left of the present one is dropped, so a width the user has dragged
// wider is kept.
void FrmQelMain::fitTreesToNames() {
    if (!built_ || layout_.busy()) return;
    int widest = 0;
    for (QTreeWidget* tree : {tvwSource, tvwFtp})
        if (tree->isVisible()) widest = std::max(widest, namesWidth(tree));
    const double x = SepBarForTreeNames(layout_.g, splitterContext().clientWidth,
                                        widest * foundation::ui::twipsPerPixelX(this));
    if (x <= layout_.g.cmdSepBar.left) return;
    splitters_.mSepBarX = x;
    Apply_SepBarPosition();
}

void FrmQelMain::Apply_FileSepBarPosition() {
    splitters_.Apply_FileSepBarPosition(layout_.g, splitterContext());
    placeControls();
    // Raised after placing, so that the bar lies above the sibling widgets it may overlap.
    cmdFileSepBar->raise();
}

void FrmQelMain::Set_ToolbarVisible(bool flag) {
    // The check mark is itself the stored state. Arrange_Controls reads it back, so it has to be
    // set before the pass.
    if (QAction* a = menuItem("mnuViewSub", 0)) a->setChecked(flag);
    Arrange_Controls();
}

void FrmQelMain::Set_StatusBarVisible(bool flag) {
    if (QAction* a = menuItem("mnuViewSub", 1)) a->setChecked(flag);
    Arrange_Controls();
}

void FrmQelMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Arrange_Controls();
}

void FrmQelMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The window state is an input of the layout through frameTwips, so a change of it runs a pass
    // of its own besides the one from resizeEvent.
    if (event->type() == QEvent::WindowStateChange) Arrange_Controls();
}

}  // namespace qel::window::ui
