// Windows come up whole on the screen, on each screen of the screen tests: kinds of window
// with their own and Qt's placement, the foundation's forms over an owner in the screen's
// corner, and a place stored on a larger screen restored on a shown window.
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/formposition.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/qtprompt.h"
#include "foundation/ui/wholeonscreen.h"
#include "platform/profile.h"

#include "overwriteinputs.h"
#include "support.h"
#include "testsupport/testenv.h"
#include "qttestsupport/screenwatch.h"
#include "uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <filesystem>

namespace qel::foundation {
namespace {

using test::overwriteInputs;
using test::WithApp;

QString shotFolder() { return QStringLiteral(QEL_TEST_OUTPUT_DIR); }

class ScreenTest : private WithApp, public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        dataFolder = work() + "/data";
        test::installMessageFiles(dataFolder);
        Resource2_InitResource(ctx, 1033, dataFolder, "QelMain.exe");
        prompt.setProgramTitle(Resource2_GetResString(ctx, 0));
        area = QGuiApplication::primaryScreen()->availableGeometry();
    }

    // The window shown and its events run.
    static void show(QWidget* w) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }

    ScriptedResponder prompt;
    MainContext ctx{prompt};
    std::string dataFolder;
    QRect area;
};

TEST_F(ScreenTest, EveryKindOfWindowComesUpWhole) {
    ui::WholeOnScreen onScreen;
    qel::test::ScreenWatch watch(shotFolder());

    // A place and a size from a larger screen.
    QWidget plain;
    plain.setObjectName("plain");
    plain.setGeometry(area.right() - 100, area.bottom() - 50, area.width() * 3 / 2,
                      area.height() * 3 / 2);
    show(&plain);
    EXPECT_LT(plain.width(), area.width());
    EXPECT_LT(plain.height(), area.height());

    // The foundation's dialogs near an owner in the screen's bottom-right corner, as large as
    // the screen; the splash; a box whose size is known only in its own show.
    QWidget owner;
    owner.setObjectName("owner");
    owner.setGeometry(area.right() - 40, area.bottom() - 30, area.width(), area.height());
    show(&owner);
    ui::FrmAbout about(ctx, &owner);
    show(&about);
    ui::FrmMsg ask(ctx, overwriteInputs(0, 0), &owner);
    show(&ask);
    ui::FrmStartup splash(ctx, ui::programIcon());
    show(&splash);
    ui::QtPromptService service;
    std::string reason;
    for (int i = 0; i < 40; ++i) reason += "Permission denied. ";
    std::unique_ptr<QMessageBox> box = service.buildBox(
        "Failed to Delete File.\r\n/home/op/NC/" + std::string(60, 'N') + ".NC\r\n13:\r\n" + reason, "",
        kPromptCritical, &owner);
    box->setObjectName("box");
    show(box.get());

    EXPECT_EQ(watch.shown().join(' '), "plain owner frmAbout frmMsg frmStartup box");
    EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
}

// Larger than the screen even at its least size: its frame's top-left corner, and with it the
// title bar, stays on the screen.
TEST_F(ScreenTest, AWindowThatCannotShrinkKeepsItsTitleBarOnTheScreen) {
    ui::WholeOnScreen onScreen;
    QWidget big;
    big.setMinimumSize(area.width() + 50, area.height() + 40);
    big.setGeometry(area.left() + 200, area.top() + 100, area.width() + 50, area.height() + 40);
    show(&big);
    EXPECT_EQ(big.size(), QSize(area.width() + 50, area.height() + 40));
    EXPECT_TRUE(area.contains(big.frameGeometry().topLeft()));
    EXPECT_LE(big.frameGeometry().left() - area.left(), 1);
    EXPECT_LE(big.frameGeometry().top() - area.top(), 1);
}

// Only a window's show places it: where the user moves it afterwards it stays.
TEST_F(ScreenTest, AUsersMoveAfterTheShowStands) {
    ui::WholeOnScreen onScreen;
    QWidget w;
    w.setGeometry(area.left() + 20, area.top() + 40, 200, 100);
    show(&w);
    const QPoint away = area.bottomRight() - QPoint(50, 30);
    w.move(away);
    QApplication::processEvents();
    EXPECT_EQ(w.pos(), away);
}

// The main window loads its place once shown: the place stored on a larger screen comes
// back whole without a show to pass.
TEST_F(ScreenTest, AStoredPlaceRestoredOnAShownWindowIsWhole) {
    std::filesystem::create_directories(appData() + "/Varda/Qelport/Setting");
    profile::clearCache();
    ctx.gConfIO = std::make_unique<clsConfIO>(prompt);
    ASSERT_EQ(ctx.gConfIO->mInitialize(), 0);
    QWidget window;
    window.setObjectName("frmQelMain");
    window.setGeometry(area.left() + 10, area.top() + 10, 300, 200);
    show(&window);
    // 800x600 at (401,227) of a screen where a pixel is 15 twips.
    clsConfIO_ComQelPosition rec;
    rec.Left = 401 * 15;
    rec.Top = 227 * 15;
    rec.Width = 800 * 15;
    rec.Height = 600 * 15;
    ASSERT_EQ(ctx.gConfIO->mSetComQelPosition(rec), 0);
    ui::ScrUty_LoadingFormPosition(ctx, &window);
    EXPECT_EQ(qel::test::offScreenFault(&window).toStdString(), "");
    EXPECT_TRUE(prompt.requests().empty());
    ctx.gConfIO->mTerminate();
}

}  // namespace
}  // namespace qel::foundation
