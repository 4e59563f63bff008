/*
 * Tells whether a widget is open to input by sending it one wheel and one key event and counting
 * those that reach an event filter on it.
 */
#include "qttestsupport/inputprobe.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace qel::test {
namespace {

// Counts what arrives at the widget itself, after every filter of the application.
class Arrivals : public QObject {
public:
    int keys = 0;
    int wheels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) ++keys;
        if (event->type() == QEvent::Wheel) ++wheels;
        return false;
    }
};

}  // namespace

bool takesInput(QWidget* widget) {
    Arrivals arrivals;
    widget->installEventFilter(&arrivals);
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Releasing Shift types nothing, and the wheel event above has zero deltas, so neither asks
    // for an edit or a scroll.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(widget, &wheel);
    QApplication::sendEvent(widget, &release);
    widget->removeEventFilter(&arrivals);
    // A disabled widget's filters still see events, so its state is asked separately.
    return widget->isEnabled() && arrivals.keys == 1 && arrivals.wheels == 1;
}

}  // namespace qel::test
