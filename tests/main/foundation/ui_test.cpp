// The Qt forms of the foundation's interfaces, under the offscreen platform.
#include "foundation/cnctypecol.h"
#include "foundation/loglib.h"
#include "foundation/promptservice.h"
#include "foundation/resource.h"
#include "foundation/ui/dialogparts.h"
#include "foundation/ui/qtcontrols.h"
#include "foundation/ui/qtinstanceguard.h"
#include "foundation/ui/qtwindowops.h"

#include "support.h"
#include "testsupport/testenv.h"
#include "uiapp.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <filesystem>
#include <functional>

namespace qel::foundation {
namespace {

using test::uiApp;

// Runs the Qt side of the foundation against real widgets: resource texts put into controls, the
// CNC type list in a combo box, window operations, activation notices passed through an
// InstanceGuard, and the dialog base with its helpers. The base fixture makes the shared
// application in its constructor, because a derived fixture's widget members are built before
// SetUp runs. The resource and combo box fixtures hand a ScriptedResponder to the code under test,
// so an empty request list shows that no box was raised. Tests that wait for Qt events pump the
// loop until a condition holds or five seconds pass.
class UiTest : public qel::test::QelEnvTest {
protected:
    // Before any widget member of a derived fixture is made.
    UiTest() { uiApp(); }
};

// Keeps the box's own order and its empty entries, so a comparison checks position and count as
// well as the texts.
std::vector<std::string> items(const QComboBox& combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo.count(); ++i) out.push_back(combo.itemText(i).toStdString());
    return out;
}

// ---- LoadRes ---------------------------------------------------------------------------

class LoadResTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        std::string data = work() + "/data";
        std::filesystem::create_directories(data + "/Language");
        // The file name is built from the executable name and language number that Initialize gets
        // below; change one and the other must follow.
        qel::test::writeFile(data + "/Language/QelConf.exe_1033.ini",
                             "[1033]\n7=&Seven\n8=Eight\n");
        ASSERT_TRUE(res.Initialize(1033, data, "QelConf.exe"));
    }
    // Declared before res, which takes its address: members are destroyed in reverse order, so the
    // responder outlives the resource object.
    ScriptedResponder prompt;
    Resource res{&prompt};
};

TEST_F(LoadResTest, EveryMappedClassTakesTheText) {
    QLabel label;
    QPushButton button;
    QRadioButton option;
    QCheckBox check;
    QGroupBox frame;
    QAction menu(nullptr);
    ui::LoadRes(res, &label, 7);
    ui::LoadRes(res, &button, 7);
    ui::LoadRes(res, &option, 7);
    ui::LoadRes(res, &check, 7);
    ui::LoadRes(res, &frame, 7);
    ui::LoadRes(res, &menu, 7);
    EXPECT_EQ(label.text(), "&Seven");
    EXPECT_EQ(button.text(), "&Seven");
    EXPECT_EQ(option.text(), "&Seven");
    EXPECT_EQ(check.text(), "&Seven");
    EXPECT_EQ(frame.title(), "&Seven");
    EXPECT_EQ(menu.text(), "&Seven");

    QTabWidget tabs;
    // The tab widget takes ownership of the pages. The index passed below counts from 0, so 1
    // renames "b" and leaves "a" alone.
    tabs.addTab(new QWidget, "a");
    tabs.addTab(new QWidget, "b");
    ui::LoadRes(res, &tabs, 8, 1);
    EXPECT_EQ(tabs.tabText(0), "a");
    EXPECT_EQ(tabs.tabText(1), "Eight");
    // A tab that does not exist: noted, nothing changed, no box.
    ui::LoadRes(res, &tabs, 7, 5);
    EXPECT_EQ(res.mErrorMessage, "LoadRes(7)");

    QComboBox combo;
    // A combo box gains an entry with each call, where the other controls have their one text
    // replaced.
    ui::LoadRes(res, &combo, 7);
    ui::LoadRes(res, &combo, 8);
    EXPECT_EQ(items(combo), (std::vector<std::string>{"&Seven", "Eight"}));
    EXPECT_TRUE(prompt.requests().empty());
}

// A control class without a mapping keeps its content and raises a box, unlike the missing tab
// above, which is only noted in mErrorMessage.
TEST_F(LoadResTest, OtherControlIsReportedUnderItsQtClass) {
    QLineEdit edit("keep me");
    ui::LoadRes(res, &edit, 7);
    EXPECT_EQ(edit.text(), "keep me");
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "LoadRes(7):Invalid control type [QLineEdit]");
    EXPECT_EQ(prompt.requests()[0].flags, kPromptOk);
    EXPECT_EQ(res.mErrorMessage, "LoadRes(7):Invalid control type [QLineEdit]");
}

// ---- CNC type combo box ------------------------------------------------------------

class CncTypeComboTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The log is opened before the collection gets its address; a failure here stops the
        // set-up.
        ASSERT_EQ(log.OpenLog(work() + "/QelMain.txt"), 0);
        col.pInitialize(&log);
    }
    void TearDown() override {
        log.CloseLog();
        UiTest::TearDown();
    }
    ScriptedResponder prompt;
    LogLib log;
    // The order of these members matters: col refers to prompt and target points at combo, so each
    // comes after what it uses.
    CncTypeCol col{prompt};
    QComboBox combo;
    ui::QtComboTarget target{&combo};
};

TEST_F(CncTypeComboTest, GroupedOrderAndUnknownSelection) {
    // Registered in mixed order on purpose: KX8eBC comes fourth here and first in the box. KRlow
    // and KRx are registered too, but their names are not listed.
    col.pSetRegDispTable("OTHER", "Other", "OTHER");
    col.pSetRegDispTable("KR8eW", "Series 8e-W", "8eW");
    col.pSetRegDispTable("ZENTO", "Pavor Motion e", "QX");
    col.pSetRegDispTable("KX8eBC", "Series 8e-B/C", "8e");
    col.pSetRegDispTable("KRlow", "series low", "low");
    col.pSetRegDispTable("KRx", "X-Series", "x");
    col.pSetUnknownCncTypeString("Other");
    EXPECT_TRUE(col.pSetDispNameToComboBox(target));
    EXPECT_EQ(items(combo),
              (std::vector<std::string>{"Series 8e-B/C", "Series 8e-W", "Pavor Motion e", "Other"}));

    // The search takes a key, selects the entry and returns its display name. KR8eW gives index 1;
    // the unregistered KR99 falls back to the unknown text "Other" at index 3.
    EXPECT_EQ(col.pSearchDispName(target, "KR8eW"), "Series 8e-W");
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(col.pSearchDispName(target, "KR99"), "Other");
    EXPECT_EQ(combo.currentIndex(), 3);
    // Known key whose name is not in the box: the unknown entry as well.
    EXPECT_EQ(col.pSearchDispName(target, "KRlow"), "Other");
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(CncTypeComboTest, MissingGroupStillFillsTheOthers) {
    col.pSetRegDispTable("KR8eW", "Series 8e-W", "8eW");
    col.pSetRegDispTable("KR64e", "Series 64e", "64e");
    EXPECT_TRUE(col.pSetDispNameToComboBox(target));
    // No OTHER key is registered, yet the closing entry is still added, with an empty text. The
    // missing motion type leaves no gap between the series and that entry.
    EXPECT_EQ(items(combo), (std::vector<std::string>{"Series 64e", "Series 8e-W", ""}));
    EXPECT_TRUE(prompt.requests().empty());

    QComboBox other;
    ui::QtComboTarget otherTarget{&other};
    CncTypeCol onlyP{prompt};
    // This collection gets neither a log nor an unknown text, so the search below has nothing to
    // fall back on.
    onlyP.pSetRegDispTable("ZENTO", "Pavor Motion e", "QX");
    onlyP.pSetRegDispTable("OTHER", "Other", "OTHER");
    EXPECT_TRUE(onlyP.pSetDispNameToComboBox(otherTarget));
    EXPECT_EQ(items(other), (std::vector<std::string>{"Pavor Motion e", "Other"}));
    // Nothing selectable for an unknown key without an unknown text that matches.
    other.setCurrentIndex(-1);
    EXPECT_EQ(onlyP.pSearchDispName(otherTarget, "KR99"), "");
    // Qt selects the first entry when an empty box is filled, which is why the selection was
    // cleared beforehand; -1 now shows that the search selected nothing.
    EXPECT_EQ(other.currentIndex(), -1);
}

// ---- window helpers ------------------------------------------------------------------

TEST_F(UiTest, WindowOpsActOnTheWidget) {
    QWidget window;
    window.show();
    ui::QtWindowOps ops(&window);
    ops.minimize();
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    ops.restore();
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(ops.setTopMost(), 1);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a visible window when its flags change, so staying on top must include showing it
    // again.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(ops.bringToFront(), 1);
    // A null window is accepted and answered with 0 instead of 1.
    ui::QtWindowOps none(nullptr);
    EXPECT_EQ(none.bringToFront(), 0);
}

TEST_F(UiTest, InstanceListenerSignalsActivationsSentWhileStarting) {
    // The same process both holds the claim and sends the notices, so no second program is needed.
    InstanceGuard guard(test::uniqueScope(), qel::test::lockRoots());
    ASSERT_EQ(guard.claim("QelMain"), InstanceClaim::Taken);
    // Sent before the window listens: it waits in the queue.
    ASSERT_EQ(guard.notifyRunning("QelMain"), 0);
    ui::InstanceListener listener(guard);
    int activations = 0;
    QObject::connect(&listener, &ui::InstanceListener::activateRequested, [&] { ++activations; });
    // The slot is connected before the listener starts, so the notice already waiting cannot be
    // signalled unheard.
    ASSERT_EQ(listener.start(), 0);
    ASSERT_EQ(guard.notifyRunning("QelMain"), 0);
    QElapsedTimer timer;
    timer.start();
    while (activations < 2 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One notice from the queue and one sent after the start: fewer means one was lost, more means
    // one was signalled twice.
    EXPECT_EQ(activations, 2);
}

// ---- Dialog parts ----------------------------------------------------------------------

class ProbeDialog : public ui::CoreDialog {
public:
    ProbeDialog() : CoreDialog(nullptr) {}
    using CoreDialog::markLaidOut;
    // Each hook only counts its calls, so a test can tell "once" from "at least once".
    int shown = 0, resizes = 0, moves = 0;

protected:
    void firstShown() override { ++shown; }
    void resized() override { ++resizes; }
    void moved() override { ++moves; }
};

// Returns without a word when the five seconds run out; the caller's next expectation has to
// report the failure.
void spin(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(UiTest, ADialogOverACoreHearsOfItsFirstShowOnceAndOfResizesAndMovesOnlyOnceLaidOut) {
    ProbeDialog d;
    EXPECT_TRUE(d.isModal());
    d.resize(300, 200);
    d.move(20, 20);
    d.show();
    spin([&] { return d.shown > 0; });
    EXPECT_EQ(d.shown, 1);
    // The form is still being built: its own sizing reaches no routine.
    EXPECT_EQ(d.resizes, 0);
    EXPECT_EQ(d.moves, 0);
    d.markLaidOut();
    d.resize(320, 220);
    d.move(40, 50);
    spin([&] { return d.resizes > 0 && d.moves > 0; });
    // At least one, not exactly one: the number of resize and move events per change is left to Qt
    // and the platform.
    EXPECT_GE(d.resizes, 1);
    EXPECT_GE(d.moves, 1);
    d.hide();
    d.show();
    // An absence cannot be waited for with spin. The second round handles events posted during the
    // first, so a late repeat of firstShown would still be counted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.shown, 1);
}

TEST_F(UiTest, DialogPartsReadOnlyWhatAControlHas) {
    QWidget form;
    form.setWindowTitle("Form");
    auto* label = ui::plainLabel(&form, "lblName");
    auto* edit = new QLineEdit(&form);
    auto* check = new QCheckBox(&form);
    auto* option = new QRadioButton(&form);
    auto* button = new QPushButton(&form);
    auto* group = new QGroupBox(&form);

    EXPECT_EQ(label->objectName(), "lblName");
    // Plain text keeps the "<b>x</b>" caption used below literal instead of rendering it as bold.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    for (QWidget* w : std::initializer_list<QWidget*>{&form, label, button, group, edit}) {
        ui::setWidgetCaption(&form, w, "<b>x</b>");
        EXPECT_EQ(ui::widgetCaption(&form, w), w == edit ? "" : "<b>x</b>")
            << w->metaObject()->className();
    }
    // Text here means the content a user enters: the label, which does have a caption, answers
    // with an empty string.
    for (QWidget* w : std::initializer_list<QWidget*>{edit, label}) {
        ui::setWidgetText(w, "O1234");
        EXPECT_EQ(ui::widgetText(w), w == edit ? "O1234" : "") << w->metaObject()->className();
    }
    // A plain push button is not checkable and a line edit has no such state, so both still read
    // false after being set.
    for (QWidget* w : std::initializer_list<QWidget*>{check, option, button, edit}) {
        ui::setWidgetChecked(w, true);
        EXPECT_EQ(ui::widgetChecked(w), w == check || w == option) << w->metaObject()->className();
    }
    // Shown with the form, whether or not the form is on the screen yet.
    button->hide();
    // The form was never shown and reads as hidden itself, while its check box counts as visible
    // relative to it.
    EXPECT_FALSE(ui::widgetVisible(&form, &form));
    EXPECT_TRUE(ui::widgetVisible(&form, check));
    EXPECT_FALSE(ui::widgetVisible(&form, button));
}

}  // namespace
}  // namespace qel::foundation
