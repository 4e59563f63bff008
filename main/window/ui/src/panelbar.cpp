/*
 * Lays out a row of sunken labels as a bar whose panels share its visible width. The setters store
 * a panel's text, mode or width and then call arrange(), which works out the widths, places the
 * labels and shortens texts that do not fit. The full text stays in the panel record, so a later,
 * wider layout can show it again. Resizing or moving the bar runs the same layout, and a mouse
 * press is reported through panelClicked with the panel's number, counted from 1.
 */
#include "window/ui/panelbar.h"

#include "comm/ui/plaintext.h"
#include "foundation/ui/fittedtext.h"
#include "foundation/ui/qtlayout.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <numeric>

namespace qel::window::ui {

namespace {

// The room at the bar's ends and between its panels.
constexpr int kEndMargin = 1;
constexpr int kSpacing = 2;

// Widths within budget: each as wide as it wants, but none wider than the widest allowed,
// which is as large as the budget lets it be. The narrow keep their width; the wide give way.
std::vector<int> shareOut(const std::vector<int>& wants, int budget) {
    std::vector<int> widths(wants.size(), 0);
    budget = std::max(0, budget);
    std::vector<size_t> order(wants.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return wants[a] < wants[b]; });
    for (size_t i = 0; i < order.size(); ++i) {
        const int left = static_cast<int>(order.size() - i);
        const int cap = budget / left;
        const int w = std::min(wants[order[i]], cap);
        widths[order[i]] = w;
        budget -= w;
    }
    return widths;
}

}  // namespace

QString plainToolTip(const QString& text) { return comm::ui::plainToolTip(foundation::ui::str(text)); }

// The measuring label is a child of the bar but not in panels_, and stays hidden, so layout and
// clicks pass it by. The first panel starts as the spring.
PanelBar::PanelBar(QWidget* parent, int panels) : QFrame(parent), measure_(new QLabel(this)) {
    measure_->hide();
    for (int i = 0; i < panels; ++i) {
        Panel p;
        p.label = new QLabel(this);
        p.label->setTextFormat(Qt::PlainText);
        p.label->setFrameShape(QFrame::Panel);
        p.label->setFrameShadow(QFrame::Sunken);
        panels_.push_back(p);
    }
    if (!panels_.empty()) panels_[0].mode = AutoSize::Spring;
}

// Panel numbers start at 1. Any other number gives null, which the setters use as their range
// check.
QLabel* PanelBar::panel(int n) const {
    return n >= 1 && n <= panelCount() ? panels_[static_cast<size_t>(n - 1)].label : nullptr;
}

void PanelBar::setPanelText(int n, const QString& text) {
    if (!panel(n)) return;
    panels_[static_cast<size_t>(n - 1)].text = text;
    arrange();
}

QString PanelBar::panelText(int n) const {
    return panel(n) ? panels_[static_cast<size_t>(n - 1)].text : QString();
}

void PanelBar::setPanelToolTip(int n, const QString& text) {
    if (!panel(n)) return;
    panels_[static_cast<size_t>(n - 1)].toolTip = plainToolTip(text);
    arrange();
}

void PanelBar::setPanelVisible(int n, bool visible) {
    if (QLabel* l = panel(n)) {
        l->setVisible(visible);
        arrange();
    }
}

void PanelBar::setPanelAutoSize(int n, AutoSize mode) {
    if (!panel(n)) return;
    panels_[static_cast<size_t>(n - 1)].mode = mode;
    arrange();
}

void PanelBar::setPanelPath(int n, bool path) {
    if (!panel(n)) return;
    panels_[static_cast<size_t>(n - 1)].path = path;
    arrange();
}

// The width is kept in twips and counts only while the panel's mode is AutoSize::None.
void PanelBar::setPanelWidth(int n, double twips) {
    if (!panel(n)) return;
    panels_[static_cast<size_t>(n - 1)].widthTwips = twips;
    arrange();
}

double PanelBar::panelWidth(int n) const {
    QLabel* l = panel(n);
    return l ? l->width() * foundation::ui::twipsPerPixelX(l) : 0;
}

// Measures on the hidden label, dressed like the panel's own, so that trying out texts never
// changes what the panel shows. Frame, margin and indent are copied because they add to the width.
int PanelBar::needs(const QLabel* label, const QString& text) const {
    measure_->setFont(label->font());
    measure_->setTextFormat(label->textFormat());
    measure_->setFrameStyle(label->frameStyle());
    measure_->setLineWidth(label->lineWidth());
    measure_->setMargin(label->margin());
    measure_->setIndent(label->indent());
    measure_->setAlignment(label->alignment());
    measure_->setText(text);
    return measure_->sizeHint().width();
}

int PanelBar::wants(const Panel& p) const {
    if (p.mode == AutoSize::None) {
        // A fixed width that comes to nothing still gets one pixel.
        const int px = foundation::ui::pixelsX(p.label, p.widthTwips);
        return px > 0 ? px : 1;
    }
    return needs(p.label, p.text);
}

void PanelBar::arrange() {
    std::vector<Panel*> shown;
    for (Panel& p : panels_)
        if (!p.label->isHidden()) shown.push_back(&p);
    if (shown.empty()) return;
    // Fixed widths first; the others share what is left, the widest giving way, and the springs
    // take what is left over then. The room ends where the bar is cut off by a pane it lies in
    // (a label band may reach past the window's edge).
    int visibleRight = width();
    for (const QWidget* a = parentWidget(); a; a = a->parentWidget()) {
        // The ancestor's width less the bar's left edge in it is the part of the bar it shows: a
        // bar 500 wide at x 40 in a pane 400 wide ends at 360.
        visibleRight = std::min(visibleRight, a->width() - mapTo(a, QPoint(0, 0)).x());
        if (a->isWindow()) break;
    }
    const int room = visibleRight - 2 * kEndMargin - kSpacing * static_cast<int>(shown.size() - 1);
    std::vector<int> fixedWants, otherWants;
    for (Panel* p : shown) (p->mode == AutoSize::None ? fixedWants : otherWants).push_back(wants(*p));
    // Fixed panels are cut too when they alone exceed the room.
    const std::vector<int> fixed = shareOut(fixedWants, room);
    const int fixedSum = std::accumulate(fixed.begin(), fixed.end(), 0);
    const std::vector<int> others = shareOut(otherWants, room - fixedSum);
    int spare = room - fixedSum - std::accumulate(others.begin(), others.end(), 0);
    int springs = 0;
    for (Panel* p : shown) springs += p->mode == AutoSize::Spring;
    size_t f = 0, o = 0;
    int x = kEndMargin;
    for (Panel* p : shown) {
        int w = p->mode == AutoSize::None ? fixed[f++] : others[o++];
        if (p->mode == AutoSize::Spring && spare > 0) {
            // Dividing by the springs still to come leaves no pixel over: 10 spare pixels among
            // three springs go out as 3, 3 and 4.
            const int extra = spare / springs--;
            w += extra;
            spare -= extra;
        }
        QLabel* l = p->label;
        l->setGeometry(x, 0, w, height());
        x += w + kSpacing;
        const QString text =
            foundation::ui::fittedText(p->text, p->path ? Qt::ElideLeft : Qt::ElideRight, w,
                                       l->fontMetrics(), [&](const QString& t) { return needs(l, t); });
        l->setText(text);
        const bool shortened = text != p->text;
        QString tip = p->toolTip;
        // A tool tip set by the caller wins; otherwise a shortened panel offers its full text.
        if (tip.isEmpty() && shortened)
            tip = p->path ? foundation::ui::pathToolTip(p->text.trimmed(), l)
                          : plainToolTip(p->text.trimmed());
        l->setToolTip(tip);
    }
}

QSize PanelBar::sizeHint() const {
    int width = 2 * kEndMargin, height = 0, count = 0;
    for (const Panel& p : panels_) {
        if (p.label->isHidden()) continue;
        width += wants(p) + (count++ ? kSpacing : 0);
        height = std::max(height, p.label->sizeHint().height());
    }
    return {width, height};
}

// The small minimum width lets a layout squeeze the bar below its texts, which arrange() then
// shortens.
QSize PanelBar::minimumSizeHint() const { return {2 * kEndMargin, sizeHint().height()}; }

// The other panels stay hidden until setPanelVisible() shows them again.
void PanelBar::setSimpleText(const QString& text) {
    for (size_t i = 1; i < panels_.size(); ++i) panels_[i].label->hide();
    if (!panels_.empty()) {
        panels_[0].mode = AutoSize::Spring;
        panels_[0].label->setFrameShape(QFrame::NoFrame);
        panels_[0].text = text;
    }
    arrange();
}

void PanelBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    arrange();
}

// The visible part depends on where the bar lies, so a move alone can change the widths.
void PanelBar::moveEvent(QMoveEvent* event) {
    QFrame::moveEvent(event);
    arrange();
}

// One paint of the bar with its panels at their new widths; a paint per panel would also
// paint whatever else of the window waits for a paint, once per panel.
void PanelBar::repaintNow() {
    arrange();
    repaint();
}

void PanelBar::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    if (!panelClicked) return;
    for (int i = 0; i < panelCount(); ++i) {
        QLabel* l = panels_[static_cast<size_t>(i)].label;
        if (l->isVisible() && l->geometry().contains(event->position().toPoint())) {
            panelClicked(i + 1);
            return;
        }
    }
}

}  // namespace qel::window::ui
