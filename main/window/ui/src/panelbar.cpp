#include "window/ui/panelbar.h"

#include "comm/ui/plaintext.h"
#include "foundation/ui/qtlayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace qel::window::ui {

QString plainToolTip(const QString& text) { return comm::ui::plainToolTip(foundation::ui::str(text)); }

PanelBar::PanelBar(QWidget* parent, int panels) : QFrame(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(2);
    for (int i = 0; i < panels; ++i) {
        Panel p;
        p.label = new QLabel(this);
        p.label->setTextFormat(Qt::PlainText);
        p.label->setFrameShape(QFrame::Panel);
        p.label->setFrameShadow(QFrame::Sunken);
        p.label->setMinimumWidth(1);
        layout->addWidget(p.label);
        panels_.push_back(p);
    }
    if (!panels_.empty()) setPanelAutoSize(1, AutoSize::Spring);
}

QLabel* PanelBar::panel(int n) const {
    return n >= 1 && n <= panelCount() ? panels_[static_cast<size_t>(n - 1)].label : nullptr;
}

void PanelBar::setPanelText(int n, const QString& text) {
    if (QLabel* l = panel(n)) {
        l->setText(text);
        applySize(panels_[static_cast<size_t>(n - 1)]);
    }
}

QString PanelBar::panelText(int n) const {
    QLabel* l = panel(n);
    return l ? l->text() : QString();
}

void PanelBar::setPanelToolTip(int n, const QString& text) {
    if (QLabel* l = panel(n)) l->setToolTip(plainToolTip(text));
}

void PanelBar::setPanelVisible(int n, bool visible) {
    if (QLabel* l = panel(n)) l->setVisible(visible);
}

void PanelBar::setPanelAutoSize(int n, AutoSize mode) {
    if (!panel(n)) return;
    Panel& p = panels_[static_cast<size_t>(n - 1)];
    p.mode = mode;
    applySize(p);
}

void PanelBar::setPanelWidth(int n, double twips) {
    if (!panel(n)) return;
    Panel& p = panels_[static_cast<size_t>(n - 1)];
    p.widthTwips = twips;
    applySize(p);
}

double PanelBar::panelWidth(int n) const {
    QLabel* l = panel(n);
    return l ? l->width() * foundation::ui::twipsPerPixelX(l) : 0;
}

void PanelBar::applySize(Panel& p) {
    auto* box = static_cast<QHBoxLayout*>(layout());
    const int idx = box->indexOf(p.label);
    switch (p.mode) {
    case AutoSize::Spring:
        p.label->setMinimumWidth(1);
        p.label->setMaximumWidth(QWIDGETSIZE_MAX);
        p.label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        box->setStretch(idx, 1);
        break;
    case AutoSize::Contents:
        p.label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        p.label->setFixedWidth(p.label->sizeHint().width());
        box->setStretch(idx, 0);
        break;
    case AutoSize::None: {
        const int px = foundation::ui::pixelsX(p.label, p.widthTwips);
        p.label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        p.label->setFixedWidth(px > 0 ? px : 1);
        box->setStretch(idx, 0);
        break;
    }
    }
}

void PanelBar::setSimpleText(const QString& text) {
    for (size_t i = 1; i < panels_.size(); ++i) panels_[i].label->hide();
    if (!panels_.empty()) {
        panels_[0].mode = AutoSize::Spring;
        applySize(panels_[0]);
        panels_[0].label->setFrameShape(QFrame::NoFrame);
        panels_[0].label->setText(text);
    }
}

// One paint of the bar with its panels at their new widths; a paint per panel would also
// paint whatever else of the window waits for a paint, once per panel.
void PanelBar::repaintNow() {
    if (layout()) layout()->activate();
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
