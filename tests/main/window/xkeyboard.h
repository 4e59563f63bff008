#pragma once
// Who has the keyboard on the test display, read through the application's own connection
// (Qt's active window, the server's input focus and the window manager's active window), and
// a user who answers each box and dialog through the server once it has the keyboard.
#include "xsession.h"

#include "qttestsupport/boxinput.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qel::window::ui {

struct Keyboard {
    QWidget* qtActive = nullptr;
    uint32_t inputFocus = 0;
    uint32_t managerActive = 0;  // 0 also where no window manager names one

    static Keyboard now() {
        xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        Keyboard k;
        k.qtActive = QApplication::activeWindow();
        if (xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            k.inputFocus = f->focus;
            std::free(f);
        }
        static const char name[] = "_NET_ACTIVE_WINDOW";
        xcb_atom_t active = 0;
        if (xcb_intern_atom_reply_t* a =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr)) {
            active = a->atom;
            std::free(a);
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (xcb_get_property_reply_t* p =
                xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
            if (xcb_get_property_value_length(p) == 4)
                k.managerActive = *static_cast<uint32_t*>(xcb_get_property_value(p));
            std::free(p);
        }
        return k;
    }
    // Qt's, the server's and, on a display with a window manager, the manager's.
    bool on(const QWidget& window) const {
        const auto id = static_cast<uint32_t>(window.winId());
        return qtActive == &window && inputFocus == id && (!xSession->windowManager || managerActive == id);
    }
    std::string text() const {
        std::ostringstream out;
        out << "Qt's active window " << (qtActive ? qtActive->objectName().toStdString() : "none")
            << ", input focus 0x" << std::hex << inputFocus << ", the window manager's active window 0x"
            << managerActive;
        return out.str();
    }
};

// Waits until the keyboard is on the window.
inline ::testing::AssertionResult keyboardOn(const QWidget& window) {
    if (QTest::qWaitFor([&] { return Keyboard::now().on(window); }, kXWaitMs)) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "the keyboard is not on 0x" << std::hex << window.winId() << ": " << Keyboard::now().text();
    return ::testing::AssertionFailure() << out.str();
}

// The user: answers each dialog and box once it has the keyboard (a box once it takes input), a
// box with Return, the transfer dialog with a click on its OK after filling what it asks for. A
// dialog left open for long is closed, and counted.
class User : public QObject {
public:
    explicit User(test::XInput& input) : input_(input) {
        connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start(5);
    }
    std::function<void(QWidget*)> fill;
    // Runs at each box before it is answered; false: the box is left to go by itself.
    std::function<bool(QWidget*)> onBox;
    int answers = 0;
    std::vector<std::string> owners;  // of the boxes answered
    std::vector<std::string> texts;   // of the boxes answered
    int stuck = 0;
    QElapsedTimer answered;  // since the last answer was given

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (modal != last_) {
            last_ = modal;
            open_.start();
        }
        if (open_.elapsed() > kXWaitMs) {
            ++stuck;
            modal->close();
            return;
        }
        // Each once: a dialog that has the keyboard again after its box is not answered again.
        if (modal->property("answered").toBool() || QApplication::activeWindow() != modal) return;
        if (Keyboard::now().inputFocus != static_cast<uint32_t>(modal->winId())) return;
        // A box takes input a moment after it shows and gets the keyboard.
        if (qobject_cast<QMessageBox*>(modal) && !test::boxTakesInput(modal)) return;
        modal->setProperty("answered", true);
        ++answers;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            owners.push_back(modal->parentWidget() ? modal->parentWidget()->objectName().toStdString()
                                                   : "none");
            texts.push_back(box->text().toStdString());
            if (onBox && !onBox(modal)) return;
        }
        if (auto* ok = modal->findChild<QPushButton*>("cmdOK")) {
            if (fill) fill(modal);
            const QPoint at = ok->mapToGlobal(ok->rect().center());
            input_.click(at.x(), at.y());
        } else {
            input_.key("Return");
        }
        answered.start();
    }

    test::XInput& input_;
    QTimer poll_;
    QPointer<QWidget> last_;
    QElapsedTimer open_;
};

}  // namespace qel::window::ui
