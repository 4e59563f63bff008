#include "foundation/ui/qtwindowops.h"

#include <QCoreApplication>
#include <QWidget>

namespace qel::foundation::ui {

void QtWindowOps::minimize() {
    if (window_) window_->showMinimized();
}

void QtWindowOps::restore() {
    if (window_) window_->showNormal();
}

int32_t QtWindowOps::setTopMost() {
    if (!window_) return 0;
    // Changing a window flag hides the window; show it again where it was.
    const bool visible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible) window_->show();
    return 1;
}

int32_t QtWindowOps::bringToFront() {
    if (!window_) return 0;
    window_->raise();
    window_->activateWindow();
    return 1;
}

void QtWindowOps::processEvents() { QCoreApplication::processEvents(); }

}  // namespace qel::foundation::ui
