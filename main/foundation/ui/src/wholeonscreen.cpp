#include "foundation/ui/wholeonscreen.h"

#include "foundation/formposition.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace qel::foundation::ui {
namespace {

PixelRect pixels(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// A frame's margin Qt gives, in the window system's pixels.
int frameUp(int logical, double factor) {
    return std::max(0, static_cast<int>(std::ceil(logical * factor)));
}

#if QT_CONFIG(xcb)
xcb_connection_t* xConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name, std::size_t length) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(length), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window manager states a window's frame in this property, and on request for a window
// it has not framed.
xcb_atom_t frameExtentsAtom(xcb_connection_t* c) {
    static const char name[] = "_NET_FRAME_EXTENTS";
    static const xcb_atom_t atom = atomNamed(c, name, sizeof name - 1);
    return atom;
}

xcb_atom_t requestFrameExtentsAtom(xcb_connection_t* c) {
    static const char name[] = "_NET_REQUEST_FRAME_EXTENTS";
    static const xcb_atom_t atom = atomNamed(c, name, sizeof name - 1);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Whether an event came after the request of the given sequence: the server numbers each
// event with the last request of this client it had taken (16 bits of it).
bool cameAfter(uint16_t eventSequence, unsigned int request) {
    return static_cast<uint16_t>(eventSequence - static_cast<uint16_t>(request)) < 0x8000;
}

// Whether the program shows its windows on X, where a window manager may frame them.
bool onX() { return xConnection() != nullptr; }

// The connection and the window system's window of a window shown on X.
struct XWindow {
    xcb_connection_t* c;
    xcb_window_t id;
};
std::optional<XWindow> xWindow(const QWidget* window) {
    xcb_connection_t* c = xConnection();
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    if (!c || !id) return std::nullopt;
    return XWindow{c, id};
}

// What the window manager has put around the window, in the server's pixels, as the manager
// states it (left, right, top, bottom), once it has framed the window: it may state it before
// it takes the window into its frame. None before that.
std::optional<FrameMargins> managerFrame(const QWidget* window) {
    const auto x = xWindow(window);
    if (!x) return std::nullopt;
    const xcb_atom_t extents = frameExtentsAtom(x->c);
    if (extents == XCB_ATOM_NONE) return std::nullopt;
    const xcb_get_property_cookie_t stated =
        xcb_get_property(x->c, 0, x->id, extents, XCB_ATOM_CARDINAL, 0, 4);
    const xcb_query_tree_cookie_t tree = xcb_query_tree(x->c, x->id);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x->c, stated, nullptr);
    xcb_query_tree_reply_t* place = xcb_query_tree_reply(x->c, tree, nullptr);
    std::optional<FrameMargins> frame;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
        xcb_get_property_value_length(reply) == 16 && place && place->parent != place->root) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        frame = FrameMargins{static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                             static_cast<int>(v[3])};
    }
    std::free(reply);
    std::free(place);
    return frame;
}

// Whether the window shows: the window manager maps a window once it has framed and placed it.
bool viewable(const QWidget* window) {
    const auto x = xWindow(window);
    if (!x) return false;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(x->c, xcb_get_window_attributes(x->c, x->id), nullptr);
    const bool shows = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shows;
}

// Where the server has the window's client area, in its pixels.
std::optional<PixelRect> serverClient(const QWidget* window) {
    const auto x = xWindow(window);
    if (!x) return std::nullopt;
    const xcb_translate_coordinates_cookie_t at =
        xcb_translate_coordinates(x->c, x->id, rootOf(x->c), 0, 0);
    const xcb_get_geometry_cookie_t size = xcb_get_geometry(x->c, x->id);
    xcb_translate_coordinates_reply_t* a = xcb_translate_coordinates_reply(x->c, at, nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x->c, size, nullptr);
    std::optional<PixelRect> out;
    if (a && g) out = PixelRect{a->dst_x, a->dst_y, g->width, g->height};
    std::free(a);
    std::free(g);
    return out;
}

// The server's own screen, in its pixels: the area Qt gives at the scale may end half a pixel
// beyond it.
std::optional<PixelRect> serverScreen() {
    xcb_connection_t* c = xConnection();
    if (!c) return std::nullopt;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return PixelRect{0, 0, root->width_in_pixels, root->height_in_pixels};
}
#else
// Away from X there is no window manager's frame to wait for.
bool onX() { return false; }
std::optional<FrameMargins> managerFrame(const QWidget*) { return std::nullopt; }
bool viewable(const QWidget*) { return false; }
std::optional<PixelRect> serverClient(const QWidget*) { return std::nullopt; }
std::optional<PixelRect> serverScreen() { return std::nullopt; }
#endif

PixelRect intersected(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
    const int right = std::min(a.left + a.width, b.left + b.width);
    const int bottom = std::min(a.top + a.height, b.top + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

QWidget* widgetOf(const QWindow* shown) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == shown) return w;
    return nullptr;
}

// Moves of the rule a window gets once its frame is known: the manager may place it anew
// after the first.
constexpr int kFramedPasses = 3;

// Worked in the window system's pixels: at a scale factor Qt's own round each way.
Scaling scalingOf(const QWidget* window, const QScreen* screen) {
    const QWindow* handle = window->windowHandle();
    return {handle ? handle->devicePixelRatio() : screen->devicePixelRatio(), screen->geometry().left(),
            screen->geometry().top()};
}

// Whether Qt has the place the server has for the window, but for its rounding: a place the
// window manager gave the window, or one asked of the manager, reaches the other later.
bool placeAgreed(const QWidget* window) {
    const QScreen* screen = window->screen();
    const std::optional<PixelRect> server = serverClient(window);
    if (!screen || !server) return false;
    const Scaling scaling = scalingOf(window, screen);
    const PixelRect qt = scaledUp(pixels(window->geometry()), scaling);
    const int slack = static_cast<int>(std::ceil(scaling.factor));
    return std::abs(qt.left - server->left) <= slack && std::abs(qt.top - server->top) <= slack &&
           std::abs(qt.width - server->width) <= slack && std::abs(qt.height - server->height) <= slack;
}

}  // namespace

bool keepWholeOnScreen(QWidget* window) {
    if (!window || !window->isWindow()) return false;
    // A maximised or full-screen window is placed by the window manager.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return false;
    // Qt gives a window the screen its place lies on.
    const QScreen* screen = window->screen();
    if (!screen) return false;
    const Scaling scaling = scalingOf(window, screen);
    PixelRect area = scaledUp(pixels(screen->availableGeometry()), scaling);
    if (const auto server = serverScreen()) area = intersected(area, *server);
    const QRect inner = window->geometry();
    FrameMargins frame;
    if (const auto framed = managerFrame(window)) {
        frame = *framed;
    } else {
        const QRect outer = window->frameGeometry();
        frame = {frameUp(inner.left() - outer.left(), scaling.factor),
                 frameUp(inner.top() - outer.top(), scaling.factor),
                 frameUp(outer.right() - inner.right(), scaling.factor),
                 frameUp(outer.bottom() - inner.bottom(), scaling.factor)};
    }
    const QSize least = window->minimumSize();
    const PixelRect to =
        wholeOnScreenScaled(pixels(inner), frame, area, scaling, least.width(), least.height());
    if (to == pixels(inner)) return false;
    window->setGeometry(to.left, to.top, to.width, to.height);
    return true;
}

WholeOnScreen::WholeOnScreen() {
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WholeOnScreen::~WholeOnScreen() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
        app->removeEventFilter(this);
    }
#if QT_CONFIG(xcb)
    if (xcb_connection_t* c = xConnection(); c && asker_) {
        xcb_destroy_window(c, asker_);
        xcb_flush(c);
    }
#endif
}

// The window's own Show comes too early: a message box, for one, takes its size in its show
// handler. Its platform window's Show comes after that, before the window is mapped.
bool WholeOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) return QObject::eventFilter(watched, event);
    auto* shown = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::Show) {
        if (QWidget* w = widgetOf(shown)) {
            keepWholeOnScreen(w);
            // On X a window manager may frame it yet.
            if (onX() && !managerFrame(w)) {
                Awaiting a;
                a.window = shown;
                a.id = shown->winId();
                a.passes = kFramedPasses;
                awaitingFrame_.insert(shown, a);
            }
        }
    } else if (event->type() == QEvent::Hide) {
        awaitingFrame_.remove(shown);
    }
    return QObject::eventFilter(watched, event);
}

// The window manager's frame is known only once the manager has framed the mapped window, and
// a place it gives the window, or one asked of it, reaches Qt later: each time the server
// tells of the window (mapped, framed, placed, its frame stated) the rule runs again once Qt
// has taken the news, until the window stands whole with its frame after the manager has
// carried out everything asked of it before.
bool WholeOnScreen::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
#if QT_CONFIG(xcb)
    if (awaitingFrame_.isEmpty() || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t about = XCB_WINDOW_NONE;
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY: about = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window; break;
    case XCB_REPARENT_NOTIFY:
        about = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
        break;
    case XCB_CONFIGURE_NOTIFY:
        about = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
        break;
    case XCB_PROPERTY_NOTIFY:
        about = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
        break;
    default: return false;
    }
    const bool answer = asker_ && about == asker_;
    for (auto it = awaitingFrame_.begin(); it != awaitingFrame_.end(); ++it) {
        if (answer) {
            if (!it->asked || !cameAfter(event->sequence, it->askedAt)) continue;
            it->caughtUp = true;
        } else if (static_cast<xcb_window_t>(it->id) != about) {
            continue;
        }
        if (it->queued) continue;
        it->queued = true;
        QMetaObject::invokeMethod(
            this, [this, shown = it.key()] { lookAgain(shown); }, Qt::QueuedConnection);
    }
#else
    (void)type;
    (void)message;
#endif
    return false;
}

void WholeOnScreen::lookAgain(const QWindow* shown) {
    auto it = awaitingFrame_.find(shown);
    if (it == awaitingFrame_.end()) return;
    QWidget* w = it->window ? widgetOf(it->window) : nullptr;
    if (!w) {
        awaitingFrame_.erase(it);
        return;
    }
    it->queued = false;
    // Until the manager has framed, placed and mapped it and Qt has the place the server has,
    // the server's next word about the window brings it back here.
    if (!managerFrame(w) || !viewable(w) || !placeAgreed(w)) return;
    Awaiting a = *it;
    // Erased first: the rule's own move comes back to the filters.
    awaitingFrame_.erase(it);
    if (keepWholeOnScreen(w)) {
        a.asked = a.caughtUp = false;
        if (--a.passes > 0) awaitingFrame_.insert(shown, a);
        return;
    }
    // Whole: done once the manager has carried out what was asked of it before; a request
    // still on its way (the program's own place, say) would move the window again.
    if (a.caughtUp) return;
    if (!a.asked) {
        a.asked = true;
        a.askedAt = askManager();
    }
    awaitingFrame_.insert(shown, a);
}

// The window manager takes its requests in order: once it has answered this one (it states
// the frame it would give a window of ours that it does not manage), it has carried out
// every earlier one. Gives the request's sequence.
unsigned int WholeOnScreen::askManager() {
#if QT_CONFIG(xcb)
    xcb_connection_t* c = xConnection();
    if (!c) return 0;
    const xcb_window_t root = rootOf(c);
    if (!asker_) {
        asker_ = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, asker_, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = asker_;
    ask.type = requestFrameExtentsAtom(c);
    const xcb_void_cookie_t sent = xcb_send_event(
        c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    return sent.sequence;
#else
    return 0;
#endif
}

}  // namespace qel::foundation::ui
