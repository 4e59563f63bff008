#pragma once
// A box takes only the input the user can have meant for it, and the keys that follow it do nothing
// beneath it (foundation/boxinputpolicy.h): the application's events fed to that one policy, and its
// verdicts carried out. On X the window system's times count, and every key press it tells of (for
// another program's window too) is typing. While a box takes no input its buttons are drawn disabled.
#include <QPointer>

class QWidget;

namespace qel::foundation::ui {

// The property that a box holds true while it takes the user's input, and the steady clock's
// milliseconds since when it does (kept when it stops).
inline constexpr char kBoxTakesInput[] = "qelTakesInput";
inline constexpr char kBoxTakesInputSince[] = "qelTakesInputSince";

// Watches the box from its making to its end (a box its owner deletes ends with it), then the keys
// after it. A box within a box: the outer one takes input a moment after the inner one went.
// beneath: the window that is to have the keyboard after the box; keys typed right after the box's
// answer, which the window system still gave the box, go there.
class BoxWatch {
public:
    explicit BoxWatch(QWidget* box, QWidget* beneath = nullptr);
    ~BoxWatch();
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    // Starts watching the application's input, for the typing before the first box.
    static void watchTyping();
    // The box is answered, as it starts to close: the keyboard goes to the window beneath at once
    // where the box has it.
    static void answered(QWidget* box);

private:
    QPointer<QWidget> box_;
};

}  // namespace qel::foundation::ui
