#include "window/ui/splitterbar.h"

#include "foundation/ui/qtlayout.h"

#include <QMouseEvent>
#include <QPainter>

namespace qel::window::ui {

SplitterBar::SplitterBar(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
    // Vertical: the bar between left and right panes.
    setCursor(orientation == Qt::Vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void SplitterBar::report(const std::function<void(double, double)>& handler, QMouseEvent* event) {
    if (!handler) return;
    const QPointF p = event->position();
    handler(p.x() * foundation::ui::twipsPerPixelX(this), p.y() * foundation::ui::twipsPerPixelY(this));
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
    report(mouseDown, event);
    event->accept();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only while a button is down (a press on the bar grabbed the mouse).
    if (event->buttons() != Qt::NoButton) report(mouseMove, event);
    event->accept();
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* event) {
    report(mouseUp, event);
    event->accept();
}

void SplitterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
}

}  // namespace qel::window::ui
