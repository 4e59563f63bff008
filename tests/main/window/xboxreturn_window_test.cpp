// How soon a box returns on a real X display, built into a program whose display has a window
// manager and into one whose display has none (where nothing but the program itself gives the
// keyboard back): a box answered with Return through the server returns within half a second
// of its answer, the keyboard back on the window that had it before the box; a box answered by
// a click while another program has the keyboard returns as soon, and leaves it there. What a box
// takes: a key let go in another program is let go for it, presses that begin after it showed put
// nothing off, input given before it takes input answers nothing however late it is read; and keys
// typed right after it land beneath it, its answer again does not.
#include "xkeyboard.h"
#include "xsession.h"

#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"

#include "qttestsupport/boxinput.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel::window::ui {
namespace {

// Longest a box may take from its answer to its return.
constexpr qint64 kReturnMs = 500;
// Longer than the typing has to pause before a key counts again once a box went.
constexpr unsigned long kPauseMs = 500;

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

// A window of the test's own that has the keyboard, the program's prompt service over it, and input
// through the server.
class XBoxReturn : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        window.setObjectName("window");
        window.resize(400, 300);
        ASSERT_TRUE(showActive(window));
        ASSERT_TRUE(input.ok());
    }

    // Looks at the box that is up every few milliseconds, as its user does; one left up for long is
    // closed.
    void watchBoxes(std::function<void(QMessageBox& box)> look) {
        QObject::connect(&user_, &QTimer::timeout, [this, look] {
            QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (!open_.isValid()) open_.start();
            if (open_.elapsed() > kXWaitMs) {
                box->close();
                return;
            }
            look(*box);
        });
        user_.start(5);
    }

    foundation::ui::QtPromptService prompt;
    QWidget window;
    test::XInput input{xSession->display ? xSession->display->name() : std::string()};

private:
    QTimer user_;
    QElapsedTimer open_;
};

TEST_F(XBoxReturn, ABoxReturnsAtOnceWithTheKeyboardBackOnItsWindow) {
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

// Another program takes the keyboard while a box is up, and the box, once it takes input, is
// answered by a click on its OK (a click takes no keyboard on the test display).
TEST_F(XBoxReturn, ABoxAnsweredWhileAnotherProgramHasTheKeyboardReturnsAtOnceAndLeavesItThere) {
    // In the screen's far corner, clear of the window and its boxes.
    test::XOtherProgram other(xSession->display->name(), 1180, 940, xSession->windowManager);
    ASSERT_TRUE(other.ok());
    auto hasIt = [&] {
        const Keyboard k = Keyboard::now();
        return k.inputFocus == other.id() && (!xSession->windowManager || k.managerActive == other.id());
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("box " + std::to_string(round + 1));
        other.activate(window.winId());
        ASSERT_TRUE(keyboardOn(window));
        QElapsedTimer open, asked, answered;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answered.isValid()) return;
            if (!open.isValid()) open.start();
            if (open.elapsed() > kXWaitMs) {
                box->close();
            } else if (hasIt() && test::boxTakesInput(box)) {
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                const QPoint at = ok->mapToGlobal(ok->rect().center());
                input.click(at.x(), at.y());
                answered.start();
            } else if (QApplication::activeWindow() == box &&
                       Keyboard::now().inputFocus == static_cast<uint32_t>(box->winId()) &&
                       test::boxTakesInput(box) && (!asked.isValid() || asked.elapsed() > 100)) {
                // The box has the keyboard, its own request for it done, and takes input: the other
                // program takes it (again, should the box's request have come after).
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

// Whether the box has the keyboard: Qt's and the server's.
bool keyboardOnBox(const QMessageBox& box) {
    return QApplication::activeWindow() == &box &&
           Keyboard::now().inputFocus == static_cast<uint32_t>(box.winId());
}

long long steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What reaches a window, seen before the program judges it: the key presses the window system gives
// it, and when it last got the keyboard (the server's focus event, which the program's own watch
// takes right after this one).
struct WindowSees : QObject, QAbstractNativeEventFilter {
    QPointer<QWidget> window;
    int presses = 0;
    int keyboards = 0;         // times it got the keyboard
    long long keyboardAt = 0;  // steady clock milliseconds, the last time

    WindowSees() {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~WindowSees() override {
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }
    void watch(QWidget* w) {
        if (window == w) return;
        window = w;
        presses = 0;
        keyboards = 0;
        keyboardAt = 0;
    }
    // It takes input again after it last got the keyboard.
    bool takesInputAgain() const { return window && test::boxTakesInputSince(window, keyboardAt); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (window && watched == window->windowHandle() && event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !window) return false;
        const auto* event = static_cast<const xcb_focus_in_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_FOCUS_IN && event->event == window->winId() &&
            event->detail != XCB_NOTIFY_DETAIL_POINTER && event->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
            ++keyboards;
            keyboardAt = steadyMs();
        }
        return false;
    }
};

// A key down as a box comes, repeating into it, and let go while another program has the keyboard
// is let go for the box too: once the box has the keyboard back and takes input again, the first
// press of that key answers it.
TEST_F(XBoxReturn, AKeyLetGoWhileAnotherProgramHasTheKeyboardIsLetGoForTheBox) {
    test::XOtherProgram other(xSession->display->name(), 1180, 940, xSession->windowManager);
    ASSERT_TRUE(other.ok());
    test::XHeldKey held(input, "Return");
    enum class Step { Shown, Away, Back, Pressed } step = Step::Shown;
    WindowSees sees;
    int pressesBefore = 0;
    int asked = 0;
    watchBoxes([&](QMessageBox& box) {
        sees.watch(&box);
        switch (step) {
        case Step::Shown:
            // Its repeats reach the box, which has the keyboard: another program takes it.
            if (!keyboardOnBox(box) || sees.presses == 0) return;
            other.activate(other.id());
            step = Step::Away;
            return;
        case Step::Away:
            if (!other.hasKeyboard()) return;
            held.letGo();
            asked = sees.keyboards;
            other.activate(box.winId());
            step = Step::Back;
            return;
        case Step::Back:
            // The program has seen it get the keyboard back (the server says so sooner).
            if (!keyboardOnBox(box) || sees.keyboards == asked || !sees.takesInputAgain()) return;
            pressesBefore = sees.presses;
            input.key("Return");
            step = Step::Pressed;
            return;
        case Step::Pressed: return;
        }
    });
    EXPECT_EQ(prompt.show(kText, "", foundation::kPromptOkCancel), foundation::kResultOk)
        << "not answered at step " << static_cast<int>(step) << ", " << sees.presses << " presses: "
        << Keyboard::now().text();
    EXPECT_EQ(step, Step::Pressed);
    EXPECT_EQ(sees.presses, pressesBefore + 1) << "the first press did not answer the box";
}

// Presses that begin after a box showed put nothing off: Return pressed again and again from 300 ms
// after the box came answers it at its second press, and a Return 700 ms after, at its first. (The
// presses typed by the server at its own pace, whatever the program does meanwhile.)
TEST_F(XBoxReturn, PressesThatBeginAfterTheBoxShowedAnswerItOnceItTakesInput) {
    const struct {
        const char* name;
        unsigned long first, every;
        int presses;  // at most, to answer it
    } cases[] = {
        {"Return every 300 ms from 300 ms on", 300, 300, 2},
        {"Return at 700 ms", 700, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSees sees;
        bool typed = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || typed || !keyboardOnBox(*box)) return;
            sees.watch(box);
            // Given to the server at once, from its time now on.
            input.keyLater("Return", c.first);
            for (int i = 1; c.every && i < 6; ++i) input.keyLater("Return", c.every - 15);
            typed = true;
        });
        look.start(1);
        QTimer::singleShot(2 * kXWaitMs, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        EXPECT_EQ(prompt.show(kText, "", foundation::kPromptOkCancel), foundation::kResultOk);
        look.stop();
        const int presses = sees.presses;
        input.sync();
        ASSERT_TRUE(typed);
        EXPECT_LE(presses, c.presses) << "the box waited for the presses to pause";
        // The presses after it do nothing beneath; the next case starts with a pause.
        QTest::qWait(2 * kPauseMs);
    }
}

// Once a box has gone, keys typed right after it land in the window beneath (a name typed as fast as
// users type, also where the program reads them with the answer, the window system having given them
// the box); further presses of the key that answered it act nowhere until the typing pauses or
// another key is typed. (Typed by the server at its own pace, whatever the program does meanwhile.)
TEST_F(XBoxReturn, KeysTypedRightAfterABoxLandButItsAnswerAgainDoesNot) {
    struct Key {
        const char* name;
        unsigned long after;  // ms after the one before was let go
    };
    const struct {
        const char* name;
        std::vector<Key> keys;  // after the Return that answers the box
        const char* text;       // in the text box beneath
        int returns;            // Returns the text box took
        int busyMs = 0;         // the program reads nothing that long from the Return on
        int answerMs = 0;       // nor for that long as it takes the Return
    } cases[] = {
        {"a name 100 ms after, 8 keys a second", {{"c", 100}, {"e", 110}, {"l", 110}, {"l", 110}, {"5", 110}}, "cell5", 0},
        {"a name 100 ms after, read with the Return by a busy program",
         {{"c", 100}, {"e", 110}, {"l", 110}, {"l", 110}, {"5", 110}},
         "cell5",
         0,
         400},
        {"a name 100 ms after, read once the box has gone by a program slow to take its answer",
         {{"c", 100}, {"e", 110}, {"l", 110}, {"l", 110}, {"5", 110}},
         "cell5",
         0,
         0,
         400},
        {"a name 300 ms after", {{"c", 300}, {"e", 110}, {"l", 110}, {"l", 110}, {"5", 110}}, "cell5", 0},
        {"a word, a pause, a word",
         {{"c", 100}, {"e", 110}, {"l", 110}, {"l", 110}, {"5", 110}, {"l", 700}, {"a", 110}, {"t", 110}},
         "cell5lat", 0},
        {"Return twice more at once, then after a pause", {{"Return", 45}, {"Return", 45}, {"Return", 700}}, "", 1},
        {"Return at once, a letter, Return", {{"Return", 45}, {"x", 85}, {"Return", 85}}, "x", 1},
    };
    QLineEdit edit(&window);
    edit.show();
    int returns = 0;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] { ++returns; });
    ServerMark mark;
    // The program slow to take a box's Return: it reads nothing meanwhile.
    struct SlowAnswer : QObject {
        int ms = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (ms && event->type() == QEvent::KeyPress && watched->isWindowType() &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return &&
                qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                std::this_thread::sleep_for(std::chrono::milliseconds(std::exchange(ms, 0)));
            return false;
        }
    } slowAnswer;
    qApp->installEventFilter(&slowAnswer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slowAnswer.ms = c.answerMs;
        edit.clear();
        edit.setFocus();
        returns = 0;
        bool typed = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || typed || !keyboardOnBox(*box) || !test::boxTakesInput(box)) return;
            input.keyLater("Return", 0);
            for (const Key& k : c.keys) input.keyLater(k.name, k.after - 15);
            typed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.busyMs));
        });
        look.start(5);
        EXPECT_EQ(prompt.show(kText, "", foundation::kPromptOkCancel), foundation::kResultOk);
        look.stop();
        input.sync();
        ASSERT_TRUE(mark.passThrough(input, window.winId()));
        EXPECT_EQ(edit.text().toStdString(), c.text);
        EXPECT_EQ(returns, c.returns);
        QTest::qWait(2 * kPauseMs);
    }
    qApp->removeEventFilter(&slowAnswer);
}

// A name typed right after a box's Return lands whole also where the window manager is slow to give
// the keyboard back: the window beneath has it as soon as the box is answered.
TEST_F(XBoxReturn, KeysTypedRightAfterABoxLandWhileTheWindowManagerIsSlow) {
    if (!xSession->windowManager) GTEST_SKIP() << "no window manager on this display";
    QLineEdit edit(&window);
    edit.show();
    edit.setFocus();
    struct Resume {
        test::XDisplay& display;
        bool paused = false;
        ~Resume() {
            if (paused) display.resumeWindowManager();
        }
    } resume{*xSession->display};
    bool typed = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || typed || !keyboardOnBox(*box) || !test::boxTakesInput(box)) return;
        ASSERT_TRUE(input.managerCaughtUp(kXWaitMs));
        xSession->display->pauseWindowManager();
        resume.paused = true;
        input.keyLater("Return", 0);
        for (const char* key : {"c", "e", "l", "l", "5"}) input.keyLater(key, 95);
        typed = true;
    });
    look.start(5);
    EXPECT_EQ(prompt.show(kText, "", foundation::kPromptOkCancel), foundation::kResultOk);
    look.stop();
    input.sync();
    ServerMark mark;
    EXPECT_TRUE(mark.passThrough(input, window.winId()));
    EXPECT_EQ(edit.text().toStdString(), "cell5");
    xSession->display->resumeWindowManager();
    resume.paused = false;
    EXPECT_TRUE(input.managerCaughtUp(kXWaitMs));
}

// Input counts as given when the window system says it was: a Return given long before the box came
// (as one that waited in the queues behind a busy program), read once the box takes input, answers
// nothing; a Return pressed then answers it.
TEST_F(XBoxReturn, InputGivenBeforeTheBoxTakesInputAnswersNothingWhenReadLater) {
    enum class Step { Shown, Given, Pressed } step = Step::Shown;
    ServerMark mark;
    watchBoxes([&](QMessageBox& box) {
        if (!keyboardOnBox(box) || !test::boxTakesInput(&box)) return;
        if (step == Step::Shown) {
            // At the window system's first moments, and a mark the program reads after them.
            input.sendKey(box.winId(), "Return", true, 1);
            input.sendKey(box.winId(), "Return", false, 2);
            mark.send(input, box.winId());
            step = Step::Given;
        } else if (step == Step::Given && mark.arrived()) {
            input.key("Return");
            step = Step::Pressed;
        }
    });
    EXPECT_EQ(prompt.show(kText, "", foundation::kPromptOkCancel), foundation::kResultOk)
        << "not answered: " << Keyboard::now().text();
    EXPECT_EQ(step, Step::Pressed) << "the Return given before answered the box";
}

}  // namespace
}  // namespace qel::window::ui
