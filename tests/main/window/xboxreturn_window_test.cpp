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

// Another program takes the keyboard while a box is up, and the box, once it takes input, is
// answered by a click on its OK (a click takes no keyboard on the test display).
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

}  // namespace
}  // namespace qel::window::ui
