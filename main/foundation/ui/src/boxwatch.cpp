#include "foundation/ui/boxwatch.h"

#include "foundation/boxinputpolicy.h"
#include "foundation/ui/inputblock.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qel::foundation::ui {
namespace {

using Policy = BoxInputPolicy;
using Ms = Policy::Ms;
using Verdict = Policy::Verdict;

Ms steadyNow() {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch());
}

#if QT_CONFIG(xcb)
xcb_connection_t* xConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
#endif

// The keys the window system has down now, by its key codes.
Policy::KeysDown keysDown() {
#if QT_CONFIG(xcb)
    xcb_connection_t* c = xConnection();
    if (!c) return std::nullopt;
    xcb_query_keymap_reply_t* map = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!map) return std::nullopt;
    std::set<uint32_t> down;
    for (uint32_t code = 8; code < 256; ++code)
        if (map->keys[code / 8] & (1u << (code % 8))) down.insert(code);
    std::free(map);
    return down;
#else
    return std::nullopt;
#endif
}

bool answersBoxes(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape;
}

// A key's code: the window system's, else one made of Qt's key (never 0, never one of the window
// system's).
uint32_t codeOf(const QKeyEvent& key) {
    if (key.nativeScanCode() != 0) return key.nativeScanCode();
    return 0x80000000u | (static_cast<uint32_t>(key.key()) & 0x7fffffffu);
}

// Buttons that take no input drawn as disabled ones: their active and inactive colours the
// disabled ones. The palette a button had of its own comes back after.
constexpr char kOwnPalette[] = "qelOwnPalette";

void drawTaking(QWidget& box, bool takes) {
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
        if (takes) {
            const QVariant own = button->property(kOwnPalette);
            button->setPalette(own.isValid() ? own.value<QPalette>() : QPalette());
            button->setProperty(kOwnPalette, QVariant());
            continue;
        }
        if (button->testAttribute(Qt::WA_SetPalette)) button->setProperty(kOwnPalette, button->palette());
        QPalette greyed = button->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            const QBrush disabled = greyed.brush(QPalette::Disabled, r);
            greyed.setBrush(QPalette::Active, r, disabled);
            greyed.setBrush(QPalette::Inactive, r, disabled);
        }
        button->setPalette(greyed);
    }
}

// A key or click as one of its deliveries shows it: Qt hands one press to the window, the widget
// with the keyboard and its parents in turn, after a shortcut check of its own; each is judged once.
struct Delivery {
    const QEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    int key = 0;
    uint32_t code = 0;
    quint64 stamp = 0;
    bool repeat = false;
    int modifiers = 0;
    QPointF at;

    bool sameInput(const Delivery& next) const {
        if (key != next.key || code != next.code || stamp != next.stamp || repeat != next.repeat ||
            modifiers != next.modifiers || at != next.at)
            return false;
        return (event == next.event && type == next.type) ||
               (type == QEvent::ShortcutOverride && next.type == QEvent::KeyPress);
    }
};

// Every event of the application and of the window system, while the application lives: the one
// policy's feed.
class InputWatch : public QObject, public QAbstractNativeEventFilter {
public:
    static InputWatch* instance() {
        static QPointer<InputWatch> watch;
        if (!watch && qApp) watch = new InputWatch;
        return watch;
    }

    void push(QWidget* box, QWidget* beneath) {
        boxes_.push_back({box, beneath});
        after_ = {};
        begin(box);
    }

    // The box answered: the keyboard goes to the window beneath where the box has it, and keys the
    // window system still gives the box go there too.
    void answered(QWidget* box) {
        const auto it = std::find_if(boxes_.begin(), boxes_.end(), [box](const Box& b) { return b.box == box; });
        if (!box || it == boxes_.end()) return;
        after_ = {box, box->internalWinId(), it->beneath};
        handKeyboard(*box, it->beneath);
        end(box);
    }

    void pop(QWidget* box) {
        if (std::any_of(boxes_.begin(), boxes_.end(), [box](const Box& b) { return !b.box || b.box == box; }))
            end(box);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Expose: exposed(watched); return false;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // On X its own focus events tell (see nativeEventFilter).
            if (!onX_ && watched == current()) {
                if (event->type() == QEvent::WindowActivate)
                    policy_.gotKeyboard(keysDown(), steadyNow());
                else
                    policy_.lostKeyboard();
                refresh();
            }
            return false;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return judgeKey(watched, static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return judgeClick(watched, static_cast<QMouseEvent*>(event));
        default: return false;
        }
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#if QT_CONFIG(xcb)
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const bool sent = (event->response_type & 0x80) != 0;  // another client's, its time its word
        const Ms now = steadyNow();
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            // Typed for the window beneath once the box was answered, and given the box (gone, maybe).
            auto* key = static_cast<xcb_key_press_event_t*>(message);
            if (after_.window && key->event == after_.window && after_.beneath && after_.beneath->isVisible() &&
                after_.beneath->internalWinId())
                key->event = static_cast<xcb_window_t>(after_.beneath->internalWinId());
            input(key->time, sent, now);
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: input(static_cast<const xcb_button_press_event_t*>(message)->time, sent, now); break;
        case XCB_MOTION_NOTIFY:
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            if (!sent) policy_.timed(static_cast<const xcb_motion_notify_event_t*>(message)->time, now);
            break;
        case XCB_PROPERTY_NOTIFY:
            if (!sent) policy_.timed(static_cast<const xcb_property_notify_event_t*>(message)->time, now);
            break;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: focus(static_cast<const xcb_focus_in_event_t*>(message)); break;
        case XCB_GE_GENERIC: return inputExtension(static_cast<const xcb_ge_generic_event_t*>(message), sent, now);
        default: break;
        }
#else
        (void)type;
        (void)message;
#endif
        return false;
    }

private:
    InputWatch() : QObject(qApp) {
        arm_.setSingleShot(true);
        connect(&arm_, &QTimer::timeout, this, [this] { refresh(); });
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
#if QT_CONFIG(xcb)
        onX_ = xConnection() != nullptr;
        if (onX_) watchEveryKeyPress();
#endif
    }

    ~InputWatch() override {
        if (!qApp) return;
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }

    QWidget* current() const { return boxes_.empty() ? nullptr : boxes_.back().box.data(); }

    void end(QWidget* box) {
        std::erase_if(boxes_, [box](const Box& b) { return !b.box || b.box == box; });
        policy_.gone(keysDown());
        if (box) {
            drawTaking(*box, true);
            box->setProperty(kBoxTakesInput, false);
        }
        judged_.reset();
        if (QWidget* outer = current()) begin(outer);
        refresh();
    }

    // An event's receiver is the box's window or a widget in it.
    static bool within(const QObject* watched, const QWidget* box) {
        if (!box || !watched) return false;
        if (watched->isWidgetType()) return static_cast<const QWidget*>(watched)->window() == box;
        return watched == box->windowHandle();
    }

    // Where a key for a box that was answered goes: the window beneath, where it is still shown.
    QWidget* beneath(const QObject* watched) const {
        if (!after_.beneath || !after_.beneath->isVisible() || !within(watched, after_.box)) return nullptr;
        return after_.beneath;
    }

    bool isBox(const QObject* watched) const { return within(watched, current()); }

    void begin(QWidget* box) {
        const Ms now = steadyNow();
        // It takes no input yet, and looks so.
        drawTaking(*box, false);
        box->setProperty(kBoxTakesInput, false);
        const Policy::KeysDown down = keysDown();
        policy_.comes(down);
        if (box->windowHandle() && box->windowHandle()->isExposed()) policy_.shown(now);
        if (QApplication::activeWindow() == box) policy_.gotKeyboard(down, now);
        judged_.reset();
        refresh();
    }

    void exposed(QObject* watched) {
        QWidget* box = current();
        if (!box || watched != box->windowHandle()) return;
        if (static_cast<QWindow*>(watched)->isExposed())
            policy_.shown(steadyNow());
        else
            policy_.hidden();
        refresh();
    }

    // Says whether the box takes input now, and looks so; looks again when that is due.
    void refresh() {
        QWidget* box = current();
        const Ms now = steadyNow();
        const std::optional<Ms> from = policy_.takesFrom();
        const bool takes = from && *from <= now;
        if (box && box->property(kBoxTakesInput).toBool() != takes) {
            drawTaking(*box, takes);
            if (takes) box->setProperty(kBoxTakesInputSince, static_cast<qint64>(now.count()));
            box->setProperty(kBoxTakesInput, takes);
        }
        if (box && from && !takes)
            arm_.start(std::chrono::ceil<Ms>(*from - now));
        else
            arm_.stop();
    }

    // The window system's time of a Qt event: only where it is the time of the window system's own
    // input (a time Qt or a test made up is none).
    std::optional<uint32_t> stampOf(quint64 stamp) const {
        const auto t = static_cast<uint32_t>(stamp);
        if (t == 0 || std::find(stamps_.begin(), stamps_.end(), t) == stamps_.end()) return std::nullopt;
        return t;
    }

    std::optional<bool> stillDown(uint32_t code) const {
        if (!onX_ || code > 255 || !policy_.holds(code)) return std::nullopt;
        const Policy::KeysDown down = keysDown();
        if (!down) return std::nullopt;
        return down->contains(code);
    }

    bool judgeKey(QObject* watched, QKeyEvent* key) {
        if (forwarding_ || (!watched->isWidgetType() && !watched->isWindowType())) return false;
        QWidget* to = beneath(watched);
        // Its shortcut check goes where the box was: the key itself goes on below.
        if (to && key->type() == QEvent::ShortcutOverride) {
            refuseInput(key);
            return true;
        }
        Delivery delivery{key, key->type(), key->key(), codeOf(*key), key->timestamp(), key->isAutoRepeat(),
                          static_cast<int>(key->modifiers()), {}};
        Verdict verdict = Verdict::Take;
        if (judged_ && judged_->first.sameInput(delivery)) {
            verdict = judged_->second;
        } else {
            const Ms now = steadyNow();
            const std::optional<uint32_t> stamp = stampOf(key->timestamp());
            // Qt calls a press a repeat also where it never saw the key let go (in another program's
            // window, say): where the window system timed the press, the policy tells by its times.
            const bool repeat = key->isAutoRepeat() && !(stamp && key->type() != QEvent::KeyRelease);
            const Policy::Key k{delivery.code, stamp, repeat, answersBoxes(key->key())};
            const bool toBox = !to && isBox(watched);
            verdict = key->type() == QEvent::KeyRelease ? policy_.release(k, toBox, stillDown(k.code), now)
                                                        : policy_.press(k, toBox, now);
            refresh();
        }
        judged_.emplace(delivery, verdict);
        if (verdict == Verdict::Take && !to) return false;
        if (verdict == Verdict::Take) forward(*key, *to);
        refuseInput(key);
        return true;
    }

    // A key the box's window got after its answer, typed for the window beneath: that window's now.
    void forward(const QKeyEvent& key, QWidget& to) {
        QWidget* target = to.focusWidget() ? to.focusWidget() : &to;
        QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                       key.nativeModifiers(), key.text(), key.isAutoRepeat(), key.count());
        copy.setTimestamp(key.timestamp());
        forwarding_ = true;
        QCoreApplication::sendEvent(target, &copy);
        forwarding_ = false;
    }

    bool judgeClick(QObject* watched, QMouseEvent* click) {
        if (!current() || !isBox(watched)) return false;
        Delivery delivery{click, click->type(), static_cast<int>(click->button()), 0, click->timestamp(), false,
                          static_cast<int>(click->modifiers()), click->globalPosition()};
        Verdict verdict = Verdict::Take;
        if (clicked_ && clicked_->first.sameInput(delivery))
            verdict = clicked_->second;
        else
            verdict = policy_.click(stampOf(click->timestamp()), true, steadyNow());
        clicked_.emplace(delivery, verdict);
        if (verdict == Verdict::Take) return false;
        refuseInput(click);
        return true;
    }

    // The window beneath has the keyboard at once where the box has it: keys typed after the answer
    // go there even before the box has gone.
    static void handKeyboard(const QWidget& box, const QPointer<QWidget>& beneath) {
#if QT_CONFIG(xcb)
        xcb_connection_t* c = xConnection();
        const QWidget* window = beneath ? beneath->window() : nullptr;
        if (!c || !window || !window->isVisible() || !window->internalWinId() || !box.internalWinId()) return;
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool boxHasIt = focus && focus->focus == box.internalWinId();
        std::free(focus);
        if (!boxHasIt) return;
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->internalWinId()),
                            XCB_CURRENT_TIME);
        xcb_flush(c);
#else
        (void)box;
        (void)beneath;
#endif
    }

#if QT_CONFIG(xcb)
    // A key or button of the window system's: its time is the input's own.
    void input(uint32_t time, bool sent, Ms now) {
        stamps_[nextStamp_++ % stamps_.size()] = time;
        if (sent) return;
        lastInput_ = time;
        policy_.timed(time, now);
    }

    void focus(const xcb_focus_in_event_t* focus) {
        QWidget* box = current();
        if (!box || focus->event != box->internalWinId() || focus->detail == XCB_NOTIFY_DETAIL_POINTER ||
            focus->detail == XCB_NOTIFY_DETAIL_INFERIOR)
            return;
        if ((focus->response_type & 0x7f) == XCB_FOCUS_IN)
            policy_.gotKeyboard(keysDown(), steadyNow(), lastInput_);
        else
            policy_.lostKeyboard();
        refresh();
    }

    // The input extension's events: a device's input is timed like the core's; a key pressed
    // anywhere (watchEveryKeyPress) is typing.
    bool inputExtension(const xcb_ge_generic_event_t* event, bool sent, Ms now) {
        if (!xiOpcode_ || event->extension != xiOpcode_) return false;
        const auto* device = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        switch (event->event_type) {
        case XCB_INPUT_KEY_PRESS:
        case XCB_INPUT_KEY_RELEASE:
        case XCB_INPUT_BUTTON_PRESS:
        case XCB_INPUT_BUTTON_RELEASE: input(device->time, sent, now); break;
        case XCB_INPUT_MOTION:
        case XCB_INPUT_ENTER:
        case XCB_INPUT_LEAVE:
            if (!sent) policy_.timed(device->time, now);
            break;
        case XCB_INPUT_RAW_KEY_PRESS:
            if (!sent) {
                policy_.timed(device->time, now);
                policy_.typed(device->time, now);
                refresh();
            }
            break;
        default: break;
        }
        return false;
    }

    // Asks the window system for every key press, whichever window it is for, on the root window
    // (the input extension's raw events, from its version 2.1): only their times are used.
    void watchEveryKeyPress() {
        xcb_connection_t* c = xConnection();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
        if (!extension || !extension->present) return;
        xiOpcode_ = extension->major_opcode;
        xcb_input_xi_query_version_reply_t* version =
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
        const bool raw = version && (version->major_version > 2 ||
                                     (version->major_version == 2 && version->minor_version >= 1));
        std::free(version);
        if (!raw) return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
        std::free(xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.head)));
    }
#endif

    struct Box {
        QPointer<QWidget> box, beneath;
    };
    // The box last answered, its window system's window and the window beneath it.
    struct After {
        QPointer<QWidget> box;
        WId window = 0;
        QPointer<QWidget> beneath;
    };

    Policy policy_;
    std::vector<Box> boxes_;  // the latest within the others
    After after_;
    bool forwarding_ = false;
    QTimer arm_;
    bool onX_ = false;
    uint8_t xiOpcode_ = 0;
    std::optional<std::pair<Delivery, Verdict>> judged_, clicked_;
    std::array<uint32_t, 64> stamps_{};  // the window system's latest input times
    std::size_t nextStamp_ = 0;
    std::optional<uint32_t> lastInput_;  // the time of its own input last read
};

}  // namespace

BoxWatch::BoxWatch(QWidget* box, QWidget* beneath) : box_(box) {
    if (InputWatch* watch = InputWatch::instance()) watch->push(box, beneath);
}

BoxWatch::~BoxWatch() {
    if (InputWatch* watch = InputWatch::instance()) watch->pop(box_);
}

void BoxWatch::watchTyping() { InputWatch::instance(); }

void BoxWatch::answered(QWidget* box) {
    if (InputWatch* watch = InputWatch::instance()) watch->answered(box);
}

}  // namespace qel::foundation::ui
