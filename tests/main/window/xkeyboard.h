#pragma once
// Who has the keyboard on the test display, read through the application's own connection
// (Qt's active window, the server's input focus and the window manager's active window), a mark
// that passes the server after the input given before it, and a user who answers each box and
// dialog through the server once it has the keyboard.
#include "xsession.h"

#include "qttestsupport/boxinput.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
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

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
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

// Waits for a client message that went through the server after everything given before it.
class ServerMark : public QAbstractNativeEventFilter {
public:
    ServerMark() {
        static const char name[] = "_QEL_TEST_MARK";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        type_ = reply ? reply->atom : 0;
        std::free(reply);
        qApp->installNativeEventFilter(this);
    }
    ~ServerMark() override { qApp->removeNativeEventFilter(this); }

    // True once the mark sent by input has been taken by the window's client.
    bool passThrough(test::XInput& input, unsigned long window) {
        send(input, window);
        return QTest::qWaitFor([this] { return arrived(); }, kXWaitMs);
    }
    // The same without waiting: arrived() tells.
    void send(test::XInput& input, unsigned long window) {
        expected_ = ++serial_;
        input.sendMark(window, "_QEL_TEST_MARK", expected_);
    }
    bool arrived() const { return arrived_ == expected_; }

    // Runs only what is no user input, as a pump of the lock does, until given() holds and then
    // until a mark sent through the application's own connection is back: the user's input the
    // server gave the application before it is then held back by the platform, which hands it
    // out with its next X event. True once the mark is back.
    bool holdBack(unsigned long window, const std::function<bool()>& given = {}) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kXWaitMs);
        auto pumpUntil = [&](const std::function<bool()>& done) {
            while (!done() && std::chrono::steady_clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done();
        };
        if (given && !pumpUntil(given)) return false;
        expected_ = ++serial_;
        xcb_client_message_event_t mark;
        std::memset(&mark, 0, sizeof mark);
        mark.response_type = XCB_CLIENT_MESSAGE;
        mark.format = 32;
        mark.window = static_cast<xcb_window_t>(window);
        mark.type = type_;
        mark.data.data32[0] = static_cast<uint32_t>(expected_);
        xcb_send_event(connection_, 0, mark.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&mark));
        xcb_flush(connection_);
        return pumpUntil([this] { return arrived_ == expected_; });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type != type_ || static_cast<long>(client->data.data32[0]) != expected_)
            return false;
        arrived_ = expected_;
        return true;
    }

private:
    static inline long serial_ = 0;
    xcb_connection_t* const connection_ =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_atom_t type_ = 0;
    long expected_ = 0;
    long arrived_ = 0;
};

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
