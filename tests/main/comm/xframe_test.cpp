// The dialogs' frames on a real X display with a window manager (an X server and openbox,
// started by the test): each dialog's window tells the manager, in the Motif hints the
// program writes on it, that it moves, resizes only with a sizable border, and closes only
// with a control box, never minimises or maximises, and shows decorations alike; the manager
// takes moving and resizing from it. A close from the manager, which openbox still offers,
// acts as the dialog's Cancel. A dialog dropped near the main window's lower right meets its
// edges with its frame. Pictures of the CNC data dialog in its frame and of the dropped dialogs
// land in the build's test-output folder.
#include "uifixture.h"

#include "comm/ui/frmcommdata.h"
#include "comm/ui/frmresultview.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/wholeonscreen.h"
#include "qttestsupport/xapp.h"
#include "qttestsupport/xframehints.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::comm::test {
namespace {

using qel::test::kXWaitMs;

// The display, its window manager and the application on it, for the whole program.
qel::test::XAppEnvironment* const xSession = static_cast<qel::test::XAppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new qel::test::XAppEnvironment("comm_xframe_tests", true)));

class XFrameTest : public UiTestOf<FakeCommTest> {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        UiTestOf<FakeCommTest>::SetUp();
        x = std::make_unique<qel::test::XInput>(xSession->display->name());
        ASSERT_TRUE(x->ok());
        // The dialogs open over a main window, as in the program.
        owner.setGeometry(40, 30, 900, 700);
        mainWindow.owner = &owner;
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, kXWaitMs));
    }
    void TearDown() override {
        data.reset();
        mainWindow.owner = nullptr;
        UiTestOf<FakeCommTest>::TearDown();
    }

    void files(const std::vector<std::string>& names) {
        for (const std::string& n : names) qel::test::writeFile(pc + n, "#500=0.\n");
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, names);
    }
    // The CNC data dialog of an update of the selected files, over the KR64e data catalogue.
    ui::FrmCommData& openData() {
        session.gCncFamily = "KR64e";
        ctx->gConfMcn->McnInfo.ControlPath = 2;
        ctx->gCncDataCol =
            std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
        ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");
        session.gCommOpCode = 1;
        data = std::make_unique<ui::FrmCommData>(*ctx, session, *comm, pump, mainWindow);
        return *data;
    }

    bool shownAndFramed(QWidget& w) { return qel::test::shownAndFramed(*x, w); }

    // The frame round a shown window as the server has it; null while it does not show.
    QRect frameOf(const QWidget& w) {
        qel::test::ScreenRect client, frame;
        return x->placeOf(w.winId(), client, frame) ? QRect(frame.x, frame.y, frame.width, frame.height)
                                                    : QRect();
    }
    // The same once it has settled: a round in which Qt takes what the server has for it, the
    // server what Qt asks and the window manager what the server gives it changes nothing, and Qt
    // has the frame the server has. Null when it does not settle within the bound.
    QRect settledFrame(const QWidget& w) {
        xcb_connection_t* qt =
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const auto roundTrip = [qt] {
            std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        };
        QRect last;
        const bool settled = QTest::qWaitFor(
            [&] {
                roundTrip();
                QApplication::processEvents();
                roundTrip();
                if (!x->managerCaughtUp(kXWaitMs)) return false;
                roundTrip();
                QApplication::processEvents();
                const QRect now = frameOf(w);
                const bool same = !now.isNull() && now == last && now == w.frameGeometry();
                last = now;
                return same;
            },
            kXWaitMs);
        return settled ? last : QRect();
    }

    QWidget owner;
    std::unique_ptr<ui::FrmCommData> data;
    std::unique_ptr<qel::test::XInput> x;
};

TEST_F(XFrameTest, EachDialogTellsTheManagerWhatItsFrameHas) {
    std::unique_ptr<QWidget> other;
    const std::vector<qel::test::FrameCase> cases = {
        {"CNC data dialog",
         [&]() -> QWidget* {
             files({"MACRO.TXT"});
             return &openData();
         },
         {false, false}},
        {"transfer dialog with its list",
         [&]() -> QWidget* {
             files({"O0001.nc", "O0002.nc"});
             return &open(1, pump);
         },
         {true, false}},
        {"transfer dialog of a rename",
         [&]() -> QWidget* {
             FakeMainWindow::select(mainWindow.ncList, {"O0001"});
             return &open(9, pump);
         },
         {false, false}},
        {"result view",
         [&]() -> QWidget* {
             session.gResultKind = 1;
             session.gResultFile = work() + "/result.ini";
             qel::test::writeFile(session.gResultFile, "/F/;0;0;\r\n/F/A.NC;1;0;\r\n");
             session.gResultFolder = "/F/";
             other = std::make_unique<ui::FrmResultView>(*ctx, session, mainWindow, &owner);
             return other.get();
         },
         {true, false}},
        {"overwrite question",
         [&]() -> QWidget* {
             foundation::OverwriteInputs in;
             in.gMsgDestFile = pc + "O0001.nc";
             in.gMsgSrcFile = "O0001";
             other = std::make_unique<foundation::ui::FrmMsg>(*ctx, in, &owner);
             return other.get();
         },
         {false, false}},
        {"version box",
         [&]() -> QWidget* {
             other = std::make_unique<foundation::ui::FrmAbout>(*ctx, &owner);
             return other.get();
         },
         {false, true}},
    };
    // The CNC data dialog in its frame, to be looked at.
    qel::test::expectEachFramedAsWanted(*x, cases, [&](const qel::test::FrameCase& c, QWidget& w) {
        if (std::string(c.form) != "CNC data dialog") return;
        qel::test::ScreenRect client, frame;
        ASSERT_TRUE(x->placeOf(w.winId(), client, frame));
        QDir().mkpath(QStringLiteral(QEL_TEST_OUTPUT_DIR));
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x, frame.y, frame.width, frame.height)
            .save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/x_frmCommData_frame.png"));
    });
}

// A transfer or CNC data dialog dropped near the main window's lower right corner meets the
// main window's right and bottom edges with its frame, as the server has both frames once they
// have settled: placed before the manager framed it, the dialog is placed by the frame it gets.
// Over a main window smaller than itself in the screen's corner it still comes up whole.
TEST_F(XFrameTest, DroppedNearTheLowerRightItsFrameMeetsTheMainWindowsEdges) {
    foundation::ui::WholeOnScreen onScreen;  // as the program has it
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* form;
        std::function<QWidget&()> open;
        QRect main;  // the main window's client area
        bool meets;  // else it is only whole on the screen
    };
    const std::vector<Case> cases = {
        {"Download Program dialog",
         [&]() -> QWidget& {
             files({"O0001.nc", "O0002.nc"});
             return open(1, pump);
         },
         QRect(40, 30, 900, 700), true},
        {"CNC data dialog",
         [&]() -> QWidget& {
             files({"MACRO.TXT"});
             return openData();
         },
         QRect(40, 30, 900, 700), true},
        {"CNC data dialog over a small main window",
         [&]() -> QWidget& {
             files({"MACRO.TXT"});
             return openData();
         },
         QRect(1, 1, 300, 240), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        owner.setGeometry(c.main);
        const QRect main = settledFrame(owner);
        ASSERT_FALSE(main.isNull()) << "the main window never settled";
        // As the main window gives its frame to the dialogs.
        const double tx = foundation::ui::twipsPerPixelX(&owner),
                     ty = foundation::ui::twipsPerPixelY(&owner);
        mainWindow.rect = {main.x() * tx, main.y() * ty, main.width() * tx, main.height() * ty};
        session.gDialogOffsetX = (main.width() - 10) * tx;
        session.gDialogOffsetY = (main.height() - 10) * ty;
        QWidget& w = c.open();
        ASSERT_TRUE(shownAndFramed(w));
        const QRect frame = settledFrame(w);
        ASSERT_FALSE(frame.isNull()) << "the dialog never settled";
        EXPECT_GT(frame.height(), w.height()) << "no frame";
        if (c.meets) {
            EXPECT_EQ(frame.right(), main.right());
            EXPECT_EQ(frame.bottom(), main.bottom());
        }
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        QDir().mkpath(QStringLiteral(QEL_TEST_OUTPUT_DIR));
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, std::max(main.right(), frame.right()) + 1,
                         std::max(main.bottom(), frame.bottom()) + 1)
            .save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/x_dropped_lower_right_") +
                  QString::number(&c - cases.data()) + ".png");
        w.hide();
    }
}

// A dialog is placed before the manager frames it, by the main window's frame margins; where its
// own frame has the same margins, it is not placed again once framed: it stays where it was
// mapped, also where it was moved after its placement (as the screen's rule moves a dialog).
TEST_F(XFrameTest, FramedAsTheMainWindowItStaysWhereItWasMapped) {
    // A sizable transfer dialog over the sizable main window: both with a sizable border.
    const QRect main = settledFrame(owner);
    ASSERT_FALSE(main.isNull()) << "the main window never settled";
    const double tx = foundation::ui::twipsPerPixelX(&owner),
                 ty = foundation::ui::twipsPerPixelY(&owner);
    mainWindow.rect = {main.x() * tx, main.y() * ty, main.width() * tx, main.height() * ty};
    session.gDialogOffsetX = 100 * tx;
    session.gDialogOffsetY = 80 * ty;
    files({"O0001.nc", "O0002.nc"});
    QWidget& w = open(1, pump);
    const QPoint placed = main.topLeft() + QPoint(100, 80);
    ASSERT_EQ(w.pos(), placed);
    const QPoint moved = placed + QPoint(37, 23);
    w.move(moved);
    ASSERT_TRUE(shownAndFramed(w));
    const QRect frame = settledFrame(w);
    ASSERT_FALSE(frame.isNull()) << "the dialog never settled";
    ASSERT_EQ(frame.size() - w.size(), main.size() - owner.size()) << "framed unlike the main window";
    EXPECT_EQ(frame.topLeft(), moved);
}

TEST_F(XFrameTest, TheManagersCloseActsAsCancel) {
    files({"MACRO.TXT"});
    // The dialog's Cancel button, then the manager's close of the same dialog.
    ui::FrmCommData& byButton = openData();
    ASSERT_TRUE(shownAndFramed(byButton));
    byButton.cmdCAN->click();
    ASSERT_FALSE(byButton.isVisible());
    const int cancelled = byButton.result();

    ui::FrmCommData& d = openData();
    ASSERT_TRUE(shownAndFramed(d));
    x->closeByWindowManager(d.winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, kXWaitMs));
    EXPECT_EQ(d.result(), cancelled);
    EXPECT_TRUE(lib.calls.empty());
}

}  // namespace
}  // namespace qel::comm::test
