// How soon a box returns on a real X display, built into a program whose display has a window
// manager and into one whose display has none (where nothing but the program itself gives the
// keyboard back): a box answered with Return through the server returns within half a second
// of its answer, the keyboard back on the window that had it before the box; a box answered by
// a click while another program has the keyboard returns as soon, and leaves it there. What a box
// takes: a key let go in another program is let go for it, input given before it takes input
// answers nothing however late it is read, and the keys that follow it do nothing beneath it.
#include "xkeyboard.h"
#include "xsession.h"

#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"

#include "qttestsupport/boxinput.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDynamicPropertyChangeEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>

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

// Counts the times a box came to take no input.
struct Refusals : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() ==
                foundation::ui::kBoxTakesInput &&
            !test::boxTakesInput(static_cast<QWidget*>(watched)))
            ++count;
        return false;
    }
};

// A key down as a box comes and let go while another program has the keyboard is let go for the
// box too: given the keyboard back, the box takes no input for a moment, and then the first press of
// that key answers it.
TEST_F(XBoxReturn, AKeyLetGoWhileAnotherProgramHasTheKeyboardIsLetGoForTheBox) {
    test::XOtherProgram other(xSession->display->name(), 1180, 940, xSession->windowManager);
    ASSERT_TRUE(other.ok());
    input.keyDown("Return");
    struct LetGo {
        test::XInput& input;
        bool down = true;
        ~LetGo() {
            if (down) input.keyUp("Return");
        }
    } letGo{input};
    enum class Step { Shown, Away, Back, Pressed } step = Step::Shown;
    Refusals refusals;
    watchBoxes([&](QMessageBox& box) {
        switch (step) {
        case Step::Shown:
            if (!keyboardOnBox(box) || !test::boxTakesInput(&box)) return;
            other.activate(other.id());
            step = Step::Away;
            return;
        case Step::Away:
            if (!other.hasKeyboard()) return;
            input.keyUp("Return");
            letGo.down = false;
            box.installEventFilter(&refusals);
            other.activate(box.winId());
            step = Step::Back;
            return;
        case Step::Back:
            // Once it took no input for a moment after it had the keyboard back.
            if (!keyboardOnBox(box) || refusals.count == 0 || !test::boxTakesInput(&box)) return;
            input.key("Return");
            step = Step::Pressed;
            return;
        case Step::Pressed: return;
        }
    });
    EXPECT_EQ(prompt.show(kText, "", foundation::kPromptOkCancel), foundation::kResultOk)
        << "not answered: " << Keyboard::now().text();
    EXPECT_EQ(step, Step::Pressed) << "the box took input as soon as it had the keyboard back";
}

// Once a box has gone, the keys that follow it do nothing in the window beneath until the typing
// pauses: Return answers the box, and of the letters typed on right after it, and after a pause, only
// the last reaches the text box that has the keyboard again; the others did reach the window.
TEST_F(XBoxReturn, TheKeysThatFollowABoxDoNothingBeneathItUntilTheTypingPauses) {
    QLineEdit edit(&window);
    edit.show();
    edit.setFocus();
    // The presses the window system gives the window.
    struct Presses : QObject {
        const QWindow* window = nullptr;
        std::string keys;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == window && event->type() == QEvent::KeyPress)
                keys += static_cast<QKeyEvent*>(event)->text().toStdString();
            return false;
        }
    } presses;
    presses.window = window.windowHandle();
    qApp->installEventFilter(&presses);
    bool typed = false;
    watchBoxes([&](QMessageBox& box) {
        if (typed || !keyboardOnBox(box) || !test::boxTakesInput(&box)) return;
        // Typed on as a user types: by the server, whatever the program does meanwhile.
        input.keyLater("Return", 0);
        input.keyLater("a", 150);
        input.keyLater("b", 150);
        input.keyLater("c", 2 * kPauseMs);
        typed = true;
    });
    EXPECT_EQ(prompt.show(kText, "", foundation::kPromptOkCancel), foundation::kResultOk);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !edit.text().isEmpty(); }, kXWaitMs)) << presses.keys;
    qApp->removeEventFilter(&presses);
    EXPECT_EQ(edit.text().toStdString(), "c");
    EXPECT_EQ(presses.keys, "abc") << "the letters typed right after the box did not reach the window";
}

// Input counts as given when the window system says it was: a Return given long before the box came
// (as one that waited in the queues behind a busy program), read once the box takes input, answers
// nothing; the box takes no input for a moment after it, and then a Return answers it.
TEST_F(XBoxReturn, InputGivenBeforeTheBoxTakesInputAnswersNothingWhenReadLater) {
    enum class Step { Shown, Given, Pressed } step = Step::Shown;
    Refusals refusals;
    watchBoxes([&](QMessageBox& box) {
        if (!keyboardOnBox(box) || !test::boxTakesInput(&box)) return;
        if (step == Step::Shown) {
            box.installEventFilter(&refusals);
            // At the window system's first moments.
            input.sendKey(box.winId(), "Return", true, 1);
            input.sendKey(box.winId(), "Return", false, 2);
            step = Step::Given;
        } else if (step == Step::Given && refusals.count > 0) {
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
