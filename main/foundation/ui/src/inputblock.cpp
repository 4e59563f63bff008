#include "foundation/ui/inputblock.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstring>

namespace qel::foundation::ui {

namespace {

#if QT_CONFIG(xcb)
// On X the input given during the block need not be in any queue of this process when it
// ends: it may still be in the server, in the socket, in the reader thread's queue, or among
// the input events a pump that left the user's input for later set aside, which the platform
// hands out only together with its next X event. A message the block sends to its own window
// through the server arrives after everything the server took before it, and brings out what
// was set aside: once it has been handled, every input given during the block has met it.
class ServerMark : public QAbstractNativeEventFilter {
public:
    // Sends the mark to the window; false where there is no X connection or no X window.
    // Nothing here waits for the server: a plain type and a tag of our own, no atom to ask for.
    bool send(const QWidget* window) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection || !window) return false;
        window_ = static_cast<xcb_window_t>(window->internalWinId());
        if (!window_) return false;
        static uint32_t serial = 0;
        serial_ = ++serial;
        xcb_client_message_event_t mark;
        std::memset(&mark, 0, sizeof mark);
        mark.response_type = XCB_CLIENT_MESSAGE;
        mark.format = 32;
        mark.window = window_;
        mark.type = XCB_ATOM_CARDINAL;
        mark.data.data32[0] = kTag;
        mark.data.data32[1] = serial_;
        // No event mask: the server hands it to the window's own client, this one.
        xcb_send_event(connection, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&mark));
        xcb_flush(connection);
        return true;
    }

    // Runs the events until the mark has come (every timer and queued call too), at most
    // `bound` ms: a server that does not answer leaves the block to the plain drain.
    void await(int bound) {
        if (arrived_) return;
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(bound, &loop, &QEventLoop::quit);
        loop.exec();
        loop_ = nullptr;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->window != window_ || client->type != XCB_ATOM_CARDINAL || client->format != 32 ||
            client->data.data32[0] != kTag || client->data.data32[1] != serial_)
            return false;
        arrived_ = true;
        if (loop_) loop_->quit();
        return true;
    }

private:
    static constexpr uint32_t kTag = 0x51454c4d;  // "QELM"

    xcb_window_t window_ = 0;
    uint32_t serial_ = 0;
    bool arrived_ = false;
    QEventLoop* loop_ = nullptr;
};
#endif

// How long the drain waits for the server's mark.
constexpr int kServerMarkBound = 5000;

}  // namespace

void InputBlock::setBlocked(bool on) {
    if (on == blocked_) return;
    if (!on && QCoreApplication::instance()) {
        // A block taken and ended by what the drain runs: the drain lifts it when it is done.
        if (draining_) return;
        // What was given during the block meets the block here rather than acting once the
        // window takes input again. The drain runs, inside whatever routine ends the block,
        // everything that waits in the queues and that comes until the server's mark (a round
        // trip): input (dropped), paints, timers, queued calls, objects deleted later, and a
        // close (which the window, still blocked, refuses).
        draining_ = true;
#if QT_CONFIG(xcb)
        {
            ServerMark mark;
            if (mark.send(window_)) {
                qGuiApp->installNativeEventFilter(&mark);
                mark.await(kServerMarkBound);
                qGuiApp->removeNativeEventFilter(&mark);
            }
        }
#endif
        // What the input set going (a posted event, the platform's next queue) until a round
        // finds nothing (a few at most).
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

bool belongsToWindow(const QWidget* window, const QObject* object) {
    if (!window || !object) return false;
    if (object->isWindowType()) return object == window->windowHandle();
    for (const QObject* o = object; o; o = o->parent()) {
        if (!o->isWidgetType()) continue;
        const auto* w = static_cast<const QWidget*>(o);
        if (w->window() == window) return true;
        // A menu pops up as a window of its own but belongs to the one that holds it.
        if (w->windowType() != Qt::Popup) return false;
    }
    return false;
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::ShortcutOverride:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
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
    case QEvent::Gesture: return true;
    default: return false;
    }
}

void refuseInput(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken as the control's own key, so no shortcut fires; the key itself is refused
        // in turn.
        event->accept();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        static_cast<QDropEvent*>(event)->setDropAction(Qt::IgnoreAction);
        event->ignore();
        break;
    default: break;
    }
}

bool InputBlock::eventFilter(QObject* watched, QEvent* event) {
    if (!isUserInput(event->type()) || !belongsToWindow(window_, watched))
        return QObject::eventFilter(watched, event);
    refuseInput(event);
    return true;
}

}  // namespace qel::foundation::ui
