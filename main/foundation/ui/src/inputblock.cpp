#include "foundation/ui/inputblock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDropEvent>
#include <QWindow>

namespace qel::foundation::ui {

void InputBlock::setBlocked(bool on) {
    if (on == blocked_) return;
    if (!on && QCoreApplication::instance()) {
        // A block taken and ended by what the drain runs: the drain lifts it when it is done.
        if (draining_) return;
        // What waits in the queues now was given during the block: it meets the block here
        // rather than acting once the window takes input again. A round may only move the
        // platform's input into the next queue, so until a round finds nothing (a few at most).
        draining_ = true;
        if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance()) {
            for (int round = 0; round < 10; ++round)
                if (!events->processEvents(QEventLoop::AllEvents)) break;
        }
        draining_ = false;
    }
    blocked_ = on;
    // Watched only while on: an unlocked window pays nothing per event.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (on)
            app->installEventFilter(this);
        else
            app->removeEventFilter(this);
    }
}

// A control of the window, the window's own platform window, or an action or shortcut that
// belongs to one of them (through a menu of the window too); a dialog over the window is
// a window of its own.
bool InputBlock::aimsAtWindow(QObject* receiver) const {
    if (!window_) return false;
    if (receiver->isWindowType()) return receiver == window_->windowHandle();
    for (QObject* o = receiver; o; o = o->parent()) {
        if (!o->isWidgetType()) continue;
        auto* w = static_cast<QWidget*>(o);
        if (w->window() == window_) return true;
        // A menu pops up as a window of its own but belongs to the one that holds it.
        if (w->windowType() != Qt::Popup) return false;
    }
    return false;
}

bool InputBlock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken as the control's own key, so no shortcut of the window fires; the key
        // itself then meets the block.
        if (!aimsAtWindow(watched)) break;
        event->accept();
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (!aimsAtWindow(watched)) break;
        static_cast<QDropEvent*>(event)->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        if (aimsAtWindow(watched)) return true;
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qel::foundation::ui
