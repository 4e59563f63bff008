// The foundation's Qt forms under the offscreen platform: the prompt service, the screen
// lock, the splash, the overwrite dialog and the about box; a review set of screenshots.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/screenlock.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/qtprompt.h"
#include "platform/profile.h"

#include "overwriteinputs.h"
#include "support.h"
#include "testsupport/testenv.h"
#include "qttestsupport/boxinput.h"
#include "qttestsupport/inputprobe.h"
#include "qttestsupport/textfit.h"
#include "uiapp.h"

#include <gtest/gtest.h>

#include <qel_version.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

namespace qel::foundation {
namespace {

using ui::QtLayoutItem;

using test::overwriteInputs;
using test::WithApp;

// How long a box is given to take input (it does a moment after it shows), on a loaded machine too.
constexpr int kBoxWaitMs = 10000;

// One pixel in twips: what rounding to whole pixels may move a value by.
double pixel(const QWidget* w) { return ui::twipsPerPixelX(w); }

Qt::CursorShape overrideShape() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::BitmapCursor;  // BitmapCursor: none set
}

// A key press and release as the window system delivers them.
void pressKey(QWidget* target, int key) {
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Saves the widget's picture for a person to look at and checks what was saved: the whole
// widget, painted (a grab of nothing is one colour), and read back as it was grabbed.
void saveShot(QWidget* w, const std::string& name) {
    SCOPED_TRACE(name);
    const std::string folder = QEL_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    const QString path = QString::fromStdString(folder + "/" + name + ".png");
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(shot.size(), w->size() * w->devicePixelRatioF());
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height() && colours.size() < 3; ++y)
        for (int x = 0; x < shot.width() && colours.size() < 3; ++x) colours.insert(shot.pixel(x, y));
    EXPECT_GE(colours.size(), 3u) << "nothing painted";
    ASSERT_TRUE(shot.save(path));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_ARGB32), shot);
}

// A window that takes every drag.
class DropWindow : public QWidget {
public:
    DropWindow() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
};

class FormsTest : private WithApp, public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        dataFolder = work() + "/data";
        test::installMessageFiles(dataFolder);
        Resource2_InitResource(ctx, 1033, dataFolder, "QelMain.exe");
        prompt.setProgramTitle(text(0));
    }
    void TearDown() override {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        QelEnvTest::TearDown();
    }
    std::string text(int32_t n) { return Resource2_GetResString(ctx, n); }
    QString qtext(int32_t n) { return ui::displayText(text(n)); }

    ScriptedResponder prompt;
    MainContext ctx{prompt};
    std::string dataFolder;
};

// ---- screen lock -----------------------------------------------------------------------------

TEST_F(FormsTest, NestedScreenLockKeepsOneWaitCursorUntilTheLastUnlock) {
    QWidget window;
    window.show();
    ui::QtScreenOps ops(&window);
    ScreenLock lock(ops);
    lock.setHourglass();  // the start's hourglass is the same cursor
    lock.Lock_Screen(true);
    lock.Lock_Screen(true);
    EXPECT_FALSE(qel::test::takesInput(&window));
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    lock.Lock_Screen(false);
    EXPECT_FALSE(qel::test::takesInput(&window));
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    lock.Lock_Screen(false);
    EXPECT_TRUE(qel::test::takesInput(&window));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // An extra unlock does no harm.
    lock.Lock_Screen(false);
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_TRUE(qel::test::takesInput(&window));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The start's hourglass alone goes with restorePointer, not while locked.
    lock.setHourglass();
    lock.Lock_Screen(true);
    lock.restorePointer();
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    lock.Lock_Screen(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The lock keeps the user out of the window and its controls without greying them; a dialog
// over the window and a close still work.
TEST_F(FormsTest, ScreenLockRefusesTheWindowsInputButKeepsItsLook) {
    DropWindow window;
    window.resize(200, 100);
    auto* button = new QPushButton("Go", &window);
    button->setGeometry(10, 10, 80, 30);
    auto* menu = new QMenu(&window);  // a popup that belongs to the window
    int clicks = 0, shortcuts = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto* action = new QAction(&window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(action, &QAction::triggered, [&] { ++shortcuts; });
    window.addAction(action);
    window.show();
    QDialog dialog(&window);
    dialog.show();
    ui::QtScreenOps ops(&window);
    ScreenLock lock(ops);

    auto click = [&] {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
        pressKey(button, Qt::Key_Space);
        QShortcutEvent shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), 0);
        QApplication::sendEvent(action, &shortcut);
    };
    auto dropAccepted = [&] {
        QMimeData data;
        data.setText("x");
        QDragEnterEvent enter(QPoint(150, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(&window, &enter);
        return enter.isAccepted();
    };
    ASSERT_TRUE(dropAccepted());

    lock.Lock_Screen(true);
    click();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_FALSE(qel::test::takesInput(button));
    EXPECT_FALSE(qel::test::takesInput(menu));
    EXPECT_FALSE(dropAccepted());
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier);
    override.ignore();
    QApplication::sendEvent(button, &override);
    EXPECT_TRUE(override.isAccepted()) << "a shortcut of the window would fire";
    // Nothing greyed, nothing to paint again.
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(button->isEnabled());
    // Other windows, a dialog over this one too, keep their input; a close still arrives.
    EXPECT_TRUE(qel::test::takesInput(&dialog));
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());

    lock.Lock_Screen(false);
    click();
    EXPECT_EQ(clicks, 2);  // the click and the space
    EXPECT_EQ(shortcuts, 1);
    EXPECT_TRUE(qel::test::takesInput(button));
    EXPECT_TRUE(qel::test::takesInput(menu));
    window.close();
    EXPECT_FALSE(window.isVisible());
}

// Input given while the window is locked waits in the queues as long as nothing takes it (a
// call that blocks, a pump that leaves the user's input for later); it is dropped when the lock
// ends, never delivered afterwards. A dialog over the window keeps its input.
TEST_F(FormsTest, InputQueuedDuringTheLockIsDroppedWhenItEnds) {
    DropWindow window;
    window.resize(200, 100);
    auto* button = new QPushButton("Go", &window);
    button->setGeometry(10, 10, 80, 30);
    int clicks = 0, dialogClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    QDialog dialog(&window);
    auto* ok = new QPushButton("OK", &dialog);
    QObject::connect(ok, &QPushButton::clicked, [&] { ++dialogClicks; });
    dialog.show();
    QApplication::processEvents();
    ui::QtScreenOps ops(&window);
    ScreenLock lock(ops);

    // Posted, not sent: they stay in the queue until events are processed.
    auto queueClick = [](QWidget* target) {
        const QPointF at(5, 5);
        QCoreApplication::postEvent(
            target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QCoreApplication::postEvent(target,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
    };

    lock.Lock_Screen(true);
    lock.Lock_Screen(true);
    // A routine that waited in the queue too, locking and unlocking on its own: the block
    // holds until all that waited has met it.
    int routines = 0;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            lock.Lock_Screen(true);
            lock.Lock_Screen(false);
            ++routines;
        },
        Qt::QueuedConnection);
    queueClick(button);
    queueClick(ok);
    lock.Lock_Screen(false);  // still locked: nothing is taken here
    EXPECT_EQ(dialogClicks, 0);
    lock.Lock_Screen(false);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(routines, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(dialogClicks, 2);  // the click and the space
    EXPECT_TRUE(qel::test::takesInput(button));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Unlocked, the same input acts.
    queueClick(button);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(clicks, 2);
}

// The end of a lock first lets what was given during it meet the block, then shows the normal
// pointer: while the drain runs, the window still says it waits, also after a lock taken and
// ended by what the drain runs. A lock the drain takes and still holds keeps the window locked.
TEST_F(FormsTest, TheNormalPointerComesBackOnlyAfterTheLocksDrain) {
    QWidget window;
    window.resize(200, 100);
    auto* button = new QPushButton("Go", &window);
    button->setGeometry(10, 10, 80, 30);
    window.show();
    QApplication::processEvents();
    ui::QtScreenOps ops(&window);
    ScreenLock lock(ops);

    struct Seen {
        bool ran = false;
        Qt::CursorShape atStart = Qt::ArrowCursor, afterInnerLock = Qt::ArrowCursor;
        bool blockedAfterInnerLock = false;
    } seen;
    lock.Lock_Screen(true);
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            seen.atStart = overrideShape();
            lock.Lock_Screen(true);
            lock.Lock_Screen(false);
            seen.afterInnerLock = overrideShape();
            seen.blockedAfterInnerLock = !qel::test::takesInput(button);
            seen.ran = true;
        },
        Qt::QueuedConnection);
    lock.Lock_Screen(false);
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.atStart, Qt::WaitCursor) << "the window looked ready while it still dropped input";
    EXPECT_EQ(seen.afterInnerLock, Qt::WaitCursor);
    EXPECT_TRUE(seen.blockedAfterInnerLock);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(qel::test::takesInput(button));

    // A lock the drain takes and keeps: still locked, with the wait pointer, until it ends.
    lock.Lock_Screen(true);
    QMetaObject::invokeMethod(
        qApp, [&] { lock.Lock_Screen(true); }, Qt::QueuedConnection);
    lock.Lock_Screen(false);
    EXPECT_EQ(lock.depth(), 1);
    EXPECT_FALSE(qel::test::takesInput(button));
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    lock.Lock_Screen(false);
    EXPECT_TRUE(qel::test::takesInput(button));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---- splash ----------------------------------------------------------------------------------

TEST_F(FormsTest, SplashLayoutInTwips) {
    ui::FrmStartup splash(ctx, ui::programIcon());
    QtLayoutItem form(&splash), img(splash.imgStartUp), lbl(splash.lblMessage);
    EXPECT_EQ(img.left(), 200);
    EXPECT_EQ(img.top(), 200);
    EXPECT_EQ(img.width(), 480);
    EXPECT_EQ(lbl.left(), 200 + 480 + 200);
    EXPECT_NEAR(lbl.top() + lbl.height() / 2, form.innerHeight() / 2, pixel(&splash));
    // The form holds both with 200-twip margins.
    EXPECT_NEAR(form.innerWidth(), lbl.left() + lbl.width() + 200, pixel(&splash));
    EXPECT_NEAR(form.innerHeight(), 200 + 480 + 200, pixel(&splash));
    const QRect screen = splash.screen()->geometry();
    EXPECT_NEAR(splash.x() - screen.left(), (screen.width() - splash.width()) / 2.0, 1.0);
    EXPECT_NEAR((splash.y() - screen.top()) * ui::twipsPerPixelY(&splash), 3885, pixel(&splash));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.windowType(), Qt::SplashScreen);
    EXPECT_EQ(splash.windowTitle(), "");
    EXPECT_EQ(splash.lblMessage->text(), "Starting Qelport ...");
    EXPECT_EQ(splash.lblMessage->font().family(), QApplication::font().family());
    EXPECT_EQ(splash.lblMessage->font().pointSize(), 12);
    EXPECT_TRUE(splash.lblMessage->font().bold());
    EXPECT_FALSE(splash.imgStartUp->pixmap().isNull());
}

// ---- prompt service --------------------------------------------------------------------------

TEST_F(FormsTest, PromptButtonsDefaultAndIconByFlags) {
    using B = QMessageBox::StandardButton;
    struct Case {
        int32_t flags;
        std::vector<B> buttons;
        B def;
        QMessageBox::Icon icon;
    } cases[] = {
        {0, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::NoIcon},
        {1, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Ok, QMessageBox::NoIcon},
        {4, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Yes, QMessageBox::NoIcon},
        {4 + 256, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, QMessageBox::NoIcon},
        {514, {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, QMessageBox::Ignore, QMessageBox::NoIcon},
        {16, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Critical},
        {48 + 1, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Ok, QMessageBox::Warning},
        {514 + 48, {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, QMessageBox::Ignore,
         QMessageBox::Warning},
    };
    ui::QtPromptService service;
    service.setProgramTitle("Qelport");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto box = service.buildBox("text", "", c.flags, nullptr);
        std::vector<B> got;
        for (QAbstractButton* b : box->buttons()) got.push_back(box->standardButton(b));
        std::sort(got.begin(), got.end());
        std::vector<B> want = c.buttons;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.def);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), "Qelport");
    }
}

TEST_F(FormsTest, PromptEveryButtonGivesItsResult) {
    struct Case {
        int32_t flags;
        QMessageBox::StandardButton button;
        int32_t result;
    } cases[] = {
        {0, QMessageBox::Ok, 1},      {1, QMessageBox::Ok, 1},     {1, QMessageBox::Cancel, 2},
        {514, QMessageBox::Abort, 3}, {514, QMessageBox::Retry, 4}, {514, QMessageBox::Ignore, 5},
        {4, QMessageBox::Yes, 6},     {4, QMessageBox::No, 7},     {3, QMessageBox::Cancel, 2},
        {5, QMessageBox::Retry, 4},
    };
    ui::QtPromptService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.button);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(c.button)->click();
        });
        EXPECT_EQ(service.show("question", "Title", c.flags), c.result);
    }
}

// A box goes only with the user's answer or as the program ends it: hidden any other way (by the
// window system, or a window it belonged to) while the program goes on, it is shown again and waits
// for the answer; ended by its close or by the program's reject, it is not shown again. A box hidden
// at every show goes unanswered after a few shows.
TEST_F(FormsTest, PromptStaysUntilItIsAnsweredOrTheProgramEndsIt) {
    enum class Hand { Hidden, HiddenAgain, AlwaysHidden, Closed, Rejected };
    const struct {
        Hand hand;
        int32_t flags;
        int shows;  // how often the box shows
        int32_t result;
    } cases[] = {
        {Hand::Hidden, kPromptOk, 2, kResultOk},
        {Hand::HiddenAgain, kPromptYesNo, 3, kResultNo},
        {Hand::AlwaysHidden, kPromptOk, 21, kResultCancel},
        {Hand::Closed, kPromptOk, 1, kResultOk},
        {Hand::Closed, kPromptOkCancel, 1, kResultCancel},
        {Hand::Rejected, kPromptOk, 1, kResultCancel},
    };
    ui::QtPromptService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.hand) << " " << c.flags);
        // At each show of the box: what the case does to it first, then the user's answer.
        struct Watch : QObject {
            std::function<void(QMessageBox*, int)> onShow;
            int shows = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                auto* box = qobject_cast<QMessageBox*>(watched);
                if (box && event->type() == QEvent::Show && !event->spontaneous()) {
                    const int n = ++shows;
                    QTimer::singleShot(0, box, [this, box, n] { onShow(box, n); });
                }
                return false;
            }
        } watch;
        const int hidings = c.hand == Hand::AlwaysHidden  ? 1000
                            : c.hand == Hand::HiddenAgain ? 2
                            : c.hand == Hand::Hidden      ? 1
                                                          : 0;
        watch.onShow = [&](QMessageBox* box, int n) {
            if (n <= hidings) return box->hide();
            switch (c.hand) {
            case Hand::Closed: box->close(); break;
            case Hand::Rejected: box->reject(); break;
            default: box->button(c.flags == kPromptYesNo ? QMessageBox::No : QMessageBox::Ok)->click();
            }
        };
        qApp->installEventFilter(&watch);
        EXPECT_EQ(service.show("text", "Title", c.flags), c.result);
        qApp->removeEventFilter(&watch);
        EXPECT_EQ(watch.shows, c.shows);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The repeats of a key whose first press the box did not see (held since before the box came) answer
// nothing, Enter's and Escape's alike; the key let go and pressed afresh answers.
TEST_F(FormsTest, RepeatsOfAKeyPressedBeforeTheBoxAnswerNothing) {
    ui::QtPromptService service;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        bool stayed = false;
        struct Watch : QObject {
            std::function<void(QMessageBox*)> onShow;
            bool eventFilter(QObject* watched, QEvent* event) override {
                auto* box = qobject_cast<QMessageBox*>(watched);
                if (box && event->type() == QEvent::Show && !event->spontaneous())
                    QTimer::singleShot(0, box, [this, box] { onShow(box); });
                return false;
            }
        } watch;
        watch.onShow = [&](QMessageBox* box) {
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            for (int i = 0; i < 3; ++i) {
                QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(focus, &repeat);
            }
            stayed = box->isVisible();
            if (!qel::test::awaitBoxTakesInput(box, kBoxWaitMs)) {
                ADD_FAILURE() << "the box takes no input";
                box->reject();
                return;
            }
            // Let go, and pressed again.
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(focus, &release);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(focus, &press);
        };
        qApp->installEventFilter(&watch);
        EXPECT_EQ(service.show("text", "Title", kPromptOkCancel),
                  key == Qt::Key_Return ? kResultOk : kResultCancel);
        qApp->removeEventFilter(&watch);
        EXPECT_TRUE(stayed);
    }
}

// A box takes no key or click until it has shown for a moment: Return, and a click on its No, given
// as it shows do nothing; once it takes input the same answers it.
TEST_F(FormsTest, ABoxTakesNoKeyOrClickUntilItHasShownForAMoment) {
    ui::QtPromptService service;
    const struct {
        const char* name;
        std::function<void(QMessageBox*)> give;
        int32_t result;
    } cases[] = {
        {"Return", [](QMessageBox* box) { pressKey(box->focusWidget(), Qt::Key_Return); }, kResultYes},
        {"a click on No",
         [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton); },
         kResultNo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool stayed = false, tookInput = true;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            c.give(box);
            stayed = box->isVisible() && !box->clickedButton();
            tookInput = qel::test::boxTakesInput(box);
            if (!qel::test::awaitBoxTakesInput(box, kBoxWaitMs)) {
                ADD_FAILURE() << "the box takes no input";
                box->reject();
                return;
            }
            c.give(box);
        });
        EXPECT_EQ(service.show("question", "Title", kPromptYesNo), c.result);
        EXPECT_TRUE(stayed);
        EXPECT_FALSE(tookInput);
    }
}

// A box whose owner is deleted while it is up goes with it, unanswered (as Cancel).
TEST_F(FormsTest, ABoxWhoseOwnerIsDeletedGoesUnanswered) {
    ui::QtPromptService service;
    auto* owner = new QDialog;
    owner->setModal(true);
    owner->show();
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        if (auto* box = QApplication::activeModalWidget(); box && box != owner)
            parent = box->parentWidget();
        delete owner;
    });
    EXPECT_EQ(service.show("text", "Title", kPromptOkCancel), kResultCancel);
    EXPECT_EQ(parent, owner);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A box too tall for the screen, which shows its whole text in a part that scrolls, answers the
// keyboard as any box: the keyboard starts on its default button, Enter gives that button also
// from the part that scrolls (whose text Ctrl+A selects whole, plain), Escape its Cancel.
TEST_F(FormsTest, PromptTooTallForTheScreenKeepsItsKeyboard) {
    ui::QtPromptService service;
    std::string text = "<b>Not markup</b>";
    for (int i = 0; i < 200; ++i) text += "\r\nline " + std::to_string(i);
    const struct {
        int32_t flags;
        bool fromText;
        Qt::Key key;
        int32_t result;
    } cases[] = {
        {kPromptYesNo | kPromptDefault2, false, Qt::Key_Return, kResultNo},
        {kPromptYesNo | kPromptDefault2, true, Qt::Key_Return, kResultNo},
        {kPromptOk, true, Qt::Key_Enter, kResultOk},
        {kPromptOkCancel, true, Qt::Key_Escape, kResultCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.fromText << " " << c.key);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* whole = box->findChild<QPlainTextEdit*>();
            if (!whole) {
                ADD_FAILURE() << "the box shows no part that scrolls";
                box->reject();
                return;
            }
            EXPECT_EQ(box->focusWidget(), box->defaultButton());
            if (!qel::test::awaitBoxTakesInput(box, kBoxWaitMs)) {
                ADD_FAILURE() << "the box takes no input";
                box->reject();
                return;
            }
            QWidget* from = box->focusWidget();
            if (c.fromText) {
                whole->setFocus();
                QTest::keyClick(whole, Qt::Key_A, Qt::ControlModifier);
                EXPECT_EQ(whole->textCursor().selection().toPlainText(),
                          QString::fromStdString(text).replace("\r\n", "\n"));
                from = whole;
            }
            QTest::keyClick(from, c.key);
        });
        EXPECT_EQ(service.show(text, "Title", c.flags), c.result);
    }
}

TEST_F(FormsTest, PromptTextIsPlainAndCrLfBreaksTheLine) {
    ui::QtPromptService service;
    service.setProgramTitle("Qelport");
    auto markup = service.buildBox("<b>x</b>", "Server", 0, nullptr);
    EXPECT_EQ(markup->textFormat(), Qt::PlainText);
    EXPECT_EQ(markup->text(), "<b>x</b>");
    EXPECT_EQ(markup->windowTitle(), "Server");
    auto lines = service.buildBox("first\r\nsecond", "", 0, nullptr);
    EXPECT_EQ(lines->text(), "first\nsecond");
    EXPECT_EQ(lines->text().split('\n').size(), 2);
    EXPECT_EQ(lines->windowTitle(), "Qelport");
}

// ---- overwrite dialog ------------------------------------------------------------------------

class FrmMsgTest : public FormsTest {
protected:
    static std::string visibleButtons(ui::FrmMsg& d) {
        std::string s;
        for (QPushButton* b : {d.cmdFirst, d.cmdSecond, d.cmdThird, d.cmdCan})
            if (b->isVisibleTo(&d)) s += (s.empty() ? "" : ",") + b->objectName().toStdString();
        return s;
    }
};

TEST_F(FrmMsgTest, ModeAndKindChooseButtonsAndTexts) {
    struct Case {
        int32_t mode, kind;
        std::string buttons;
        int32_t lastLine;  // text number of lblFirst's second line
        bool srcLines;
        bool srcSizeAndDate;
    } cases[] = {
        {1, 5, "cmdThird,cmdCan", 430, false, false},
        {1, 0, "cmdThird,cmdCan", 429, false, false},
        {1, 7, "cmdThird,cmdCan", 429, false, false},
        {0, 2, "cmdFirst,cmdThird,cmdCan", 425, true, true},
        {0, 5, "cmdFirst,cmdThird,cmdCan", 425, true, true},
        {0, 6, "cmdFirst,cmdThird,cmdCan", 425, true, true},
        {0, 0, "cmdFirst,cmdSecond,cmdThird,cmdCan", 425, true, true},
        {0, 4, "cmdFirst,cmdSecond,cmdThird,cmdCan", 425, true, true},
        {0, 7, "cmdFirst,cmdSecond,cmdThird,cmdCan", 425, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << c.kind);
        ui::FrmMsg d(ctx, overwriteInputs(c.mode, c.kind), nullptr);
        EXPECT_EQ(visibleButtons(d), c.buttons);
        EXPECT_EQ(d.windowTitle(), "Confirm File Replace");
        EXPECT_EQ(d.lblFirst->text(), qtext(423) + "\n" + qtext(c.lastLine));
        EXPECT_EQ(d.cmdThird->text(), c.mode == 1 ? "OK" : "No(&N)");
        EXPECT_EQ(d.lblSecond->text(), "Existing file: ");
        EXPECT_EQ(d.lblThird->text(), c.mode == 1 ? "" : "New File: ");
        EXPECT_EQ(d.lblFileDest->text(), "O1234");
        EXPECT_EQ(d.lblSizeDest->text(), "Size(BYTE): 300");
        EXPECT_EQ(d.lblDateDest->text(), "Modified on: 2024/01/02 03:04:05");
        EXPECT_EQ(d.lblFileSrc->isVisibleTo(&d), c.srcLines);
        EXPECT_EQ(d.lblSizeSrc->isVisibleTo(&d), c.srcSizeAndDate);
        EXPECT_EQ(d.lblDateSrc->isVisibleTo(&d), c.srcSizeAndDate);
        // The button row sits 200 twips under the last shown line.
        QWidget* last = !c.srcLines ? d.lblDateDest : c.srcSizeAndDate ? d.lblDateSrc : d.lblFileSrc;
        QtLayoutItem lastItem(last), row(c.mode == 1 ? d.cmdThird : d.cmdFirst);
        EXPECT_NEAR(row.top(), lastItem.top() + lastItem.height() + 200, pixel(&d));
        EXPECT_EQ(d.PushButton(), 0);
    }
}

TEST_F(FrmMsgTest, ButtonsKeysAndCloseGiveTheirResults) {
    struct Case {
        const char* name;
        int32_t kind;
        std::function<void(ui::FrmMsg&)> act;
        int32_t result;
    } cases[] = {
        {"Yes", 0, [](ui::FrmMsg& d) { d.cmdFirst->click(); }, 6},
        {"Yes to All", 0, [](ui::FrmMsg& d) { d.cmdSecond->click(); }, 1},
        {"No", 0, [](ui::FrmMsg& d) { d.cmdThird->click(); }, 7},
        {"Cancel", 0, [](ui::FrmMsg& d) { d.cmdCan->click(); }, 2},
        {"Yes of a rename", 2, [](ui::FrmMsg& d) { d.cmdFirst->click(); }, 6},
        {"Esc", 0, [](ui::FrmMsg& d) { pressKey(&d, Qt::Key_Escape); }, 2},
        {"window closed", 0, [](ui::FrmMsg& d) { d.close(); }, 2},
        {"Enter", 0, [](ui::FrmMsg& d) { pressKey(QApplication::focusWidget(), Qt::Key_Return); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::FrmMsg d(ctx, overwriteInputs(0, c.kind), nullptr);
        d.show();
        d.activateWindow();
        for (int i = 0; i < 100 && QApplication::focusWidget() != d.cmdThird; ++i) QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), d.cmdThird);
        c.act(d);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.PushButton(), c.result);
    }
}

TEST_F(FrmMsgTest, ThroughTheOverwriteDialogInterface) {
    ui::FrmMsgDialog dialog(ctx, nullptr);
    QTimer::singleShot(0, [] {
        auto* d = dynamic_cast<ui::FrmMsg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->cmdSecond->click();
    });
    EXPECT_EQ(dialog.show(overwriteInputs(0, 3)), 1);
}

// Every question box, the prompt service's and the overwrite question, takes no key or click until
// it has shown for a moment, and looks so (its buttons drawn otherwise until then); the same key or
// click afterwards answers it.
TEST_F(FrmMsgTest, EveryQuestionBoxTakesNothingUntilItHasShownForAMomentAndLooksSo) {
    ui::QtPromptService service;
    ui::FrmMsgDialog overwrite(ctx, nullptr);
    auto box = [&] { return service.show("question", "Title", kPromptOkCancel); };
    auto question = [&] { return overwrite.show(overwriteInputs(0, 0)); };
    const struct {
        const char* name;
        std::function<int32_t()> open;
        std::function<void(QWidget*)> give;
        int32_t result;
    } cases[] = {
        {"a box, Return", box, [](QWidget* b) { pressKey(b->focusWidget(), Qt::Key_Return); }, kResultOk},
        {"a box, a click on OK", box,
         [](QWidget* b) {
             QTest::mouseClick(static_cast<QMessageBox*>(b)->button(QMessageBox::Ok), Qt::LeftButton);
         },
         kResultOk},
        {"the overwrite question, Alt+Y", question,
         [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Y, Qt::AltModifier); }, 6},
        {"the overwrite question, a click on Yes", question,
         [](QWidget* d) { QTest::mouseClick(static_cast<ui::FrmMsg*>(d)->cmdFirst, Qt::LeftButton); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool stayed = false;
        QImage before, after;
        QTimer::singleShot(0, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            ASSERT_NE(shown, nullptr);
            before = shown->grab().toImage();
            c.give(shown);
            stayed = shown->isVisible() && !qel::test::boxTakesInput(shown);
            if (!qel::test::awaitBoxTakesInput(shown, kBoxWaitMs)) {
                ADD_FAILURE() << "the box takes no input";
                shown->close();
                return;
            }
            after = shown->grab().toImage();
            c.give(shown);
        });
        EXPECT_EQ(c.open(), c.result);
        EXPECT_TRUE(stayed) << "answered as it showed";
        EXPECT_FALSE(before.isNull());
        EXPECT_NE(before, after) << "it looks the same before it takes input";
    }
}

TEST_F(FrmMsgTest, UnitLabels) {
    struct Case {
        int32_t unit;
        const char* label;
    } cases[] = {{0, "Size(PAGE): 300"}, {1, "Size(BYTE): 300"}, {2, "Size(KB): 300"},
                 {3, "Size(MB): 300"},   {-1, "Size(CHAR.): 300"}, {9, "Size(CHAR.): 300"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        OverwriteInputs in = overwriteInputs(0, 0);
        in.gMsgSrcSizeUnit = c.unit;
        in.gMsgSrcSize = "300";
        in.gMsgDestSizeUnit = c.unit;
        ui::FrmMsg d(ctx, in, nullptr);
        EXPECT_EQ(d.lblSizeSrc->text().toStdString(), c.label);
        EXPECT_EQ(d.lblSizeDest->text().toStdString(), c.label);
    }
}

// A path wider than the screen: the dialog stays on the screen, the path keeps its end behind
// an ellipsis, and its tool tip is the whole path.
TEST_F(FrmMsgTest, APathWiderThanTheScreenKeepsItsEnd) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::string path = "/home/operator";
    while (QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(path)) <
           2 * screen.width())
        path += "/programs of the second shift";
    path += "/O1234.NC";
    OverwriteInputs in = overwriteInputs(0, 0);
    in.gMsgDestFile = path;
    in.gMsgSrcFile = path;
    ui::FrmMsg d(ctx, in, nullptr);
    d.show();
    QApplication::processEvents();
    EXPECT_LE(d.frameGeometry().width(), screen.width());
    for (QLabel* l : {d.lblFileDest, d.lblFileSrc}) {
        SCOPED_TRACE(l->objectName().toStdString());
        EXPECT_TRUE(l->text().startsWith(QChar(0x2026))) << l->text().toStdString();
        EXPECT_TRUE(l->text().endsWith("/O1234.NC")) << l->text().toStdString();
        EXPECT_LE(l->geometry().right(), d.width() - 1);
        QTextDocument tip;
        tip.setHtml(l->toolTip());
        EXPECT_EQ(tip.toPlainText().remove('\n').remove(QChar(0x2028)).toStdString(), path);
    }
    const QStringList faults = qel::test::textFitFaults(&d);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(FrmMsgTest, LongNameWidensTheDialogAndIsIndented) {
    OverwriteInputs in = overwriteInputs(0, 0);
    in.gMsgDestFile = "//CNC_MEM/USER/PATH1/" + std::string(120, 'N') + ".NC";
    ui::FrmMsg d(ctx, in, nullptr);
    QtLayoutItem form(&d), name(d.lblFileDest), second(d.lblSecond);
    // Before the indent the client area was the label's right edge + 600 twips; then the
    // label moved 500 twips right.
    EXPECT_NEAR(name.left(), second.left() + 500, pixel(&d));
    EXPECT_NEAR(form.width(), name.left() - 500 + name.width() + 600, pixel(&d));
    for (QWidget* other : std::initializer_list<QWidget*>{d.lblFirst, d.lblDateDest, d.lblFileSrc, d.cmdCan}) {
        QtLayoutItem o(other);
        EXPECT_LT(o.left() + o.width(), name.left() + name.width()) << other->objectName().toStdString();
    }
    // The height ends 1.5 button heights under the button row.
    QtLayoutItem can(d.cmdCan);
    EXPECT_NEAR(form.height(), can.top() + 2.5 * can.height(), pixel(&d));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
}

TEST_F(FrmMsgTest, CentredOnTheOwnerWithTheArrowWhileOpen) {
    QWidget owner;
    owner.setGeometry(100, 80, 700, 500);
    owner.show();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // the caller's pointer
    {
        ui::FrmMsg d(ctx, overwriteInputs(1, 0), &owner);
        EXPECT_EQ(overrideShape(), Qt::ArrowCursor);
        const QRect o = owner.frameGeometry();
        EXPECT_NEAR(d.x() + d.width() / 2.0, o.left() + o.width() / 2.0, 1.0);
        EXPECT_NEAR(d.y() + d.height() / 2.0, o.top() + o.height() / 2.0, 1.0);
        d.show();
        d.cmdCan->click();
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(FrmMsgTest, NamesFromOutsideStayPlainText) {
    OverwriteInputs in = overwriteInputs(0, 0);
    in.gMsgSrcFile = "<b>bold</b>";
    ui::FrmMsg d(ctx, in, nullptr);
    EXPECT_EQ(d.lblFileSrc->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.lblFileSrc->text(), "<b>bold</b>");
}

// ---- about box -------------------------------------------------------------------------------

class AboutTest : public FormsTest {
protected:
    void setProductName(const std::string& name) {
        profile::writeString(dataFolder + "/Language/QelMain.exe_1033.ini", "1033", "0", name);
        Resource2_TermResource(ctx);
        Resource2_InitResource(ctx, 1033, dataFolder, "QelMain.exe");
    }
};

TEST_F(AboutTest, TextsAndLayout) {
    QWidget owner;
    owner.setWindowIcon(ui::programIcon());
    owner.setGeometry(50, 50, 400, 300);
    ui::FrmAbout about(ctx, &owner);
    char version[32];
    std::snprintf(version, sizeof version, "%d.%02d.%02d", QEL_VERSION_MAJOR, QEL_VERSION_MINOR, QEL_VERSION_PATCH);
    EXPECT_EQ(about.lblAppName->text().toStdString(), std::string("Qelport  Version ") + version);
    EXPECT_EQ(about.lblCopyright->text(), QEL_LEGAL_COPYRIGHT);
    EXPECT_EQ(about.windowTitle(), "Version");
    EXPECT_EQ(about.cmdOK->text(), "OK");
    EXPECT_FALSE(about.imgIcon->pixmap().isNull());
    QtLayoutItem icon(about.imgIcon), name(about.lblAppName), copy(about.lblCopyright), ok(about.cmdOK), form(&about);
    EXPECT_EQ(icon.left(), 200);
    EXPECT_EQ(icon.top(), 200);
    EXPECT_EQ(name.left(), 880);
    EXPECT_EQ(copy.top(), name.top() + name.height() + 100);
    EXPECT_EQ(ok.top(), copy.top() + copy.height() + 200);
    EXPECT_NEAR(ok.left() + ok.width() / 2, form.innerWidth() / 2, pixel(&about));
    about.cmdOK->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST_F(AboutTest, LongNameWidensBothLabelsWithOkCentred) {
    QWidget owner;
    ui::FrmAbout shortBox(ctx, &owner);
    const double shortWidth = QtLayoutItem(shortBox.lblAppName).width();
    setProductName("Qelport Production Transfer Suite for Machine Shops");
    ui::FrmAbout about(ctx, &owner);
    QtLayoutItem name(about.lblAppName), copy(about.lblCopyright), ok(about.cmdOK), form(&about);
    EXPECT_GT(name.width(), shortWidth);
    EXPECT_EQ(name.width(), copy.width());
    EXPECT_EQ(name.height(), copy.height());
    EXPECT_NEAR(form.innerWidth(), copy.left() + copy.width() + 200, pixel(&about));
    EXPECT_NEAR(ok.left() + ok.width() / 2, form.innerWidth() / 2, pixel(&about));
}

TEST_F(AboutTest, OwnerNearTheBottomRightKeepsTheBoxOnScreen) {
    QWidget owner;
    const QRect area = owner.screen()->availableGeometry();
    owner.setGeometry(area.right() - 60, area.bottom() - 40, 50, 30);
    owner.show();
    ui::FrmAbout about(ctx, &owner);
    EXPECT_TRUE(area.contains(about.frameGeometry())) << about.frameGeometry().x() << "," << about.frameGeometry().y();
}

// ---- screenshots for review ------------------------------------------------------------------

TEST_F(FrmMsgTest, ScreenshotsForReview) {
    QWidget owner;
    owner.setWindowIcon(ui::programIcon());
    owner.setGeometry(100, 100, 900, 700);
    ui::FrmStartup splash(ctx, ui::programIcon());
    splash.show();
    saveShot(&splash, "frmStartup");
    ui::FrmMsg ask(ctx, overwriteInputs(0, 0), &owner);
    ask.show();
    saveShot(&ask, "frmMsg_ask");
    ui::FrmMsg notice(ctx, overwriteInputs(1, 5), &owner);
    notice.show();
    saveShot(&notice, "frmMsg_notice");
    ui::FrmAbout about(ctx, &owner);
    about.show();
    saveShot(&about, "frmAbout");
    ui::QtPromptService service;
    service.setProgramTitle("Qelport");
    auto box = service.buildBox(text(659), "", 48 + 1, nullptr);
    box->show();
    saveShot(box.get(), "prompt_warning");
    EXPECT_EQ(box->windowTitle(), "Qelport");
    EXPECT_EQ(box->text(), QString::fromStdString(text(659)).replace("\r\n", "\n"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->buttons().size(), 2);
}

}  // namespace
}  // namespace qel::foundation
