/*
 * Refuses drags over the watched widgets: the event filter answers enter, move and drop with an
 * ignored action and keeps them from the widget.
 */
#include "window/ui/passivedrops.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

namespace qel::window::ui {

void PassiveDrops::watch(QWidget* widget) {
    // Without this Qt would not send the widget drag events.
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool PassiveDrops::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (pointer_) pointer_(kPointerNoDrop);
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace qel::window::ui
