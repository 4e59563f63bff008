#pragma once
// Keeps the user's input away from one window without changing how it looks: keys, shortcuts,
// mouse buttons and moves, the wheel, touch, context menus and drops aimed at the window or
// at its controls are dropped while the block is on, as a disabled window's would be; input
// that waited in the queues during the block (behind a call that blocks, or a pump that leaves
// the user's input for later), on X also what the server or the platform still held, meets the
// block when it ends, never acting afterwards. Its dialogs and every other window keep their
// input, a close still reaches the window (which tells the user's from its own), and paints and
// timers run as ever.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace qel::foundation::ui {

// The user's input: keys, shortcuts, mouse buttons and moves, the wheel, touch, tablets,
// context menus, the input method, gestures, and drags and drops.
bool isUserInput(QEvent::Type type);
// Refuses one such event as a disabled window would: no shortcut of its key fires, a drag
// over it shows no drop.
void refuseInput(QEvent* event);
// The object belongs to the window: a control of it, its own platform window, or an object
// held by one of them (an action, a shortcut, a timer), through a menu of the window too; a
// dialog over the window is a window of its own.
bool belongsToWindow(const QWidget* window, const QObject* object);

class InputBlock : public QObject {
public:
    explicit InputBlock(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }
    void setBlocked(bool on);
    bool blocked() const { return blocked_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    bool blocked_ = false;
    bool draining_ = false;
};

}  // namespace qel::foundation::ui
