// How soon a box returns on a real X display, built into a program whose display has a window
// manager and into one whose display has none (where nothing but the program itself gives the
// keyboard back): a box answered with Return through the server returns within half a second
// of its answer, the keyboard back on the window that had it before the box; a box answered by
// a click while another program has the keyboard returns as soon, and leaves it there.
#include "xkeyboard.h"
#include "xsession.h"

#include "foundation/ui/qtprompt.h"

#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace qel::window::ui {
namespace {

// Longest a box may take from its answer to its return.
constexpr qint64 kReturnMs = 500;

constexpr const char* kText = "The 1 programs have been deleted.";

struct Where {
    const char* name;
    // Runs `box` while the window it names has the keyboard.
    std::function<void(QWidget& window, const std::function<void(QWidget& owner)>& box)> run;
};

const Where kWhere[] = {
    {"OverTheWindow", [](QWidget& window, const auto& box) { box(window); }},
    {"InADialog",
     [](QWidget& window, const auto& box) {
         QDialog dialog(&window);
         dialog.setObjectName("dialog");
         dialog.resize(300, 120);
         QTimer::singleShot(0, &dialog, [&] {
             if (keyboardOn(dialog)) box(dialog);
             dialog.accept();
         });
         dialog.exec();
     }},
};

TEST(XBoxReturn, ABoxReturnsAtOnceWithTheKeyboardBackOnItsWindow) {
    if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
    foundation::ui::QtPromptService prompt;
    QWidget window;
    window.setObjectName("window");
    window.resize(400, 300);
    ASSERT_TRUE(showActive(window));
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    User user(input);
    for (const Where& where : kWhere) {
        SCOPED_TRACE(where.name);
        // The first box after the window took the keyboard is the one nothing gave it back to.
        for (int round = 0; round < 5; ++round) {
            window.activateWindow();
            ASSERT_TRUE(keyboardOn(window)) << "box " << round + 1;
            const std::size_t boxes = user.owners.size();
            where.run(window, [&](QWidget& owner) {
                prompt.show(kText, "", 64);
                ASSERT_EQ(user.owners.size(), boxes + 1) << "box " << round + 1;
                EXPECT_LT(user.answered.elapsed(), kReturnMs) << "box " << round + 1;
                EXPECT_TRUE(keyboardOn(owner)) << "box " << round + 1;
            });
        }
    }
    EXPECT_EQ(user.stuck, 0);
}

// Another program on the display: a small window of a connection of its own, where it asks to
// be (away from the test's windows), which takes the keyboard as a user's choice in a taskbar
// gives it, or without a window manager, as the program itself takes it.
class OtherProgram {
public:
    OtherProgram(const std::string& display, int x, int y) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!ok()) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 60, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          0, nullptr);
        // Its place and size as the user's (USPosition, USSize): a window manager keeps them.
        uint32_t hints[18] = {1 | 2, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 60, 40};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~OtherProgram() { xcb_disconnect(c_); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    bool ok() const { return xcb_connection_has_error(c_) == 0; }
    uint32_t id() const { return window_; }

    // Gives a window (its own or the test's) the keyboard.
    void activate(uint32_t window) {
        if (!xSession->windowManager) {
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
            xcb_flush(c_);
            return;
        }
        static const char name[] = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom ? atom->atom : 0;
        event.data.data32[0] = 2;  // from a pager or taskbar: the user's own choice
        std::free(atom);
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

// Another program takes the keyboard while a box is up, and the box is answered by a click on
// its OK (a click takes no keyboard on the test display).
TEST(XBoxReturn, ABoxAnsweredWhileAnotherProgramHasTheKeyboardReturnsAtOnceAndLeavesItThere) {
    if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
    foundation::ui::QtPromptService prompt;
    QWidget window;
    window.setObjectName("window");
    window.resize(400, 300);
    ASSERT_TRUE(showActive(window));
    test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    // In the screen's far corner, clear of the window and its boxes.
    OtherProgram other(xSession->display->name(), 1180, 940);
    ASSERT_TRUE(other.ok());
    auto hasIt = [&] {
        const Keyboard k = Keyboard::now();
        return k.inputFocus == other.id() && (!xSession->windowManager || k.managerActive == other.id());
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("box " + std::to_string(round + 1));
        other.activate(static_cast<uint32_t>(window.winId()));
        ASSERT_TRUE(keyboardOn(window));
        QElapsedTimer open, asked, answered;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answered.isValid()) return;
            if (!open.isValid()) open.start();
            if (open.elapsed() > kXWaitMs) {
                box->close();
            } else if (hasIt()) {
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                const QPoint at = ok->mapToGlobal(ok->rect().center());
                input.click(at.x(), at.y());
                answered.start();
            } else if (QApplication::activeWindow() == box &&
                       Keyboard::now().inputFocus == static_cast<uint32_t>(box->winId()) &&
                       (!asked.isValid() || asked.elapsed() > 100)) {
                // The box has the keyboard, its own request for it done: the other program
                // takes it (again, should the box's request have come after).
                other.activate(other.id());
                asked.start();
            }
        });
        user.start(5);
        prompt.show(kText, "", 64);
        ASSERT_TRUE(answered.isValid()) << "not answered: " << Keyboard::now().text();
        EXPECT_LT(answered.elapsed(), kReturnMs);
        EXPECT_TRUE(hasIt()) << Keyboard::now().text();
    }
}

}  // namespace
}  // namespace qel::window::ui
