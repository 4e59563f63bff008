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
#include "qttestsupport/textfit.h"
#include "uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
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

// A box whose text would make it taller or wider than the screen shows its first lines and the
// whole text, plain, in a read-only part that scrolls: with a window manager's frame round it, it
// lies within the screen, and so do its buttons. A box that fits is as it was.
TEST_F(ScreenTest, ABoxTooLargeForTheScreenFitsItWithItsButtons) {
    if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ui::WholeOnScreen onScreen;
    qel::test::ScreenWatch watch(shotFolder(), QStringLiteral("fit_"));
    QWidget owner;
    owner.setObjectName("owner");
    owner.setGeometry(area.right() - 300, area.bottom() - 200, 280, 180);
    show(&owner);
    // A journal's path as long as a user's may be, without a space to break it at.
    const std::string path =
        "/home/operator/.local/state/qelport/journal/ftp-127.0.0.1-2121-operator/"
        "records/.qelftp-0123456789ab.put.unread";
    std::string notes;
    for (int i = 0; i < 30; ++i)
        notes += std::string(notes.empty() ? "" : "\r\n\r\n") + "A record of an earlier download from " +
                 "operator@127.0.0.1:2121 cannot be used. It was set aside as " + path +
                 std::to_string(i) + "\r\nIt is of /NC/PROGRAMS/O" + std::to_string(1000 + i) +
                 ".NC.\r\nThe copy " + path +
                 ".copy is the older program.\r\nThe server may hold a cut of the program.";
    std::string reply;
    for (int i = 0; i < 64; ++i)
        reply += "552-The quota of this user is used up; line " + std::to_string(i) + ".\r\n";
    reply += "552 Ask the administrator for more room.";
    std::string line;
    while (line.size() < 6000) line += "every word of a reply that comes in one line ";
    std::string japanese;
    for (int i = 0; i < 40; ++i)
        japanese +=
            "\xe4\xbb\xa5\xe5\x89\x8d\xe3\x81\xae\xe8\xa8\x98\xe9\x8c\xb2\xe3\x81\xaf\xe4\xbd\xbf\xe3"
            "\x81\x88\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93: " +
            path + "\r\n";
    // A name as long as a file's may be, with no place to break it but anywhere: as wide as the
    // screen on the smaller ones.
    const std::string names = "Failed to Delete File.\r\n/NC/" + std::string(250, 'N') + ".NC";
    // How the box shows its text: whole as it was, in a part that scrolls, or on the smaller
    // screens in a part that shows it all.
    enum Shown { kAsItWas, kScrolls, kNarrowed };
    const struct {
        const char* name;
        std::string text;
        int32_t flags;
        Shown shown;
    } cases[] = {
        {"short", "Failed to Delete File.\r\n" + path, kPromptCritical, kAsItWas},
        {"notes", notes, kPromptOk | kPromptWarning, kScrolls},
        {"reply", "Failed to download.\r\n" + reply, kPromptCritical, kScrolls},
        {"question", "Overwrite?\r\n" + reply, kPromptYesNo | kPromptDefault2, kScrolls},
        {"one_line", line, kPromptOk, kScrolls},
        {"japanese", japanese, kPromptWarning, kScrolls},
        {"wide", names, kPromptCritical, kNarrowed},
    };
    ui::QtPromptService service;
    service.setProgramTitle("Qelport");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMessageBox> box = service.buildBox(c.text, "", c.flags, &owner);
        box->setObjectName(QString("box_") + c.name);
        show(box.get());
        EXPECT_EQ(qel::test::framedFault(box.get()).toStdString(), "");
        const QString text = ui::displayText(c.text);
        auto* whole = box->findChild<QPlainTextEdit*>();
        if (c.shown == kAsItWas || (c.shown == kNarrowed && !whole)) {
            EXPECT_EQ(whole, nullptr);
            EXPECT_EQ(box->text(), text);
            continue;
        }
        ASSERT_NE(whole, nullptr);
        EXPECT_TRUE(whole->isVisible());
        EXPECT_TRUE(whole->isReadOnly());
        EXPECT_EQ(whole->toPlainText(), text);
        if (c.shown == kScrolls)
            EXPECT_GT(whole->verticalScrollBar()->maximum(), 0) << "the user sees there is more";
        else
            EXPECT_EQ(whole->verticalScrollBar()->maximum(), 0) << "no higher than the text needs";
        // The first lines above it, as the box shows a text that fits.
        const QString head = box->text();
        EXPECT_FALSE(head.isEmpty());
        EXPECT_TRUE(text.startsWith(head.left(10))) << head.toStdString();
        EXPECT_LT(box->geometry().top() + whole->geometry().top(), box->geometry().bottom());
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.flags & kPromptDefault2 ? QMessageBox::No
                                                             : c.flags & kPromptYesNo  ? QMessageBox::Yes
                                                                                      : QMessageBox::Ok);
    }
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
