#include "foundation/ui/wholeonscreen.h"

#include "foundation/formposition.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qel::foundation::ui {
namespace {

PixelRect pixels(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

void keepWholeOnScreen(QWidget* window) {
    if (!window || !window->isWindow()) return;
    // Qt gives a window the screen its place lies on.
    const QScreen* screen = window->screen();
    if (!screen) return;
    const PixelRect area = pixels(screen->availableGeometry());
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const FrameMargins frame{inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    // A window larger than the area at its least size keeps that size (Qt sees to it), its
    // top-left corner where the rule put it: on the area.
    const PixelRect to = wholeOnScreen(pixels(inner), frame, area);
    if (to != pixels(inner)) window->setGeometry(to.left, to.top, to.width, to.height);
}

WholeOnScreen::WholeOnScreen() { QCoreApplication::instance()->installEventFilter(this); }

WholeOnScreen::~WholeOnScreen() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// The window's own Show comes too early: a message box, for one, takes its size in its show
// handler. Its platform window's Show comes after that, before the window is mapped.
bool WholeOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWindowType()) {
        const QWindow* shown = static_cast<QWindow*>(watched);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == shown) {
                keepWholeOnScreen(w);
                break;
            }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qel::foundation::ui
