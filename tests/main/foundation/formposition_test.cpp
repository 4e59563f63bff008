// Window positions across runs, through the configuration store, under the offscreen
// platform.
#include "foundation/confio.h"
#include "foundation/formposition.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/formposition.h"
#include "foundation/ui/qtlayout.h"
#include "platform/profile.h"

#include "testsupport/testenv.h"
#include "uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <filesystem>

namespace qel::foundation {
namespace {

using test::WithApp;

// Carries a window's place and size through the configuration store and back: saving writes the
// client area in twips as text, and loading turns the text into pixels and corrects a place or
// size the screen cannot hold. Most tests exercise one half and read or write the stored keys
// themselves; one runs five full rounds. The window's object name decides which section is used,
// so tests rename the shared window to switch tables. SetUp opens the store that TearDown closes,
// and a test that drops it has to put one back.
class PositionTest : private WithApp, public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        configFile = appData() + "/Varda/Qelport/Setting/QelConfig.txt";
        std::filesystem::create_directories(appData() + "/Varda/Qelport/Setting");
        // Cleared before the store is opened, so that no value cached for another test's file is
        // read.
        profile::clearCache();
        ctx.gConfIO = std::make_unique<clsConfIO>(prompt);
        ASSERT_EQ(ctx.gConfIO->mInitialize(), 0);
        window.setObjectName("frmQelMain");
        // Asked of the window, as the factor depends on its resolution: an inch has 1440 twips, so
        // 96 pixels an inch give 15.
        tx = ui::twipsPerPixelX(&window);
        ty = ui::twipsPerPixelY(&window);
        screen = window.screen()->geometry();
    }
    void TearDown() override {
        // Needs a store in ctx, whatever the test did with it.
        ctx.gConfIO->mTerminate();
        QelEnvTest::TearDown();
    }
    std::string stored(const char* section, const char* key) {
        return profile::readString(configFile, section, key, "<none>");
    }
    // Takes twips, top before left. The values go through the same positionText as the expected
    // ones, so both round alike.
    void store(const char* section, double top, double left, double width, double height) {
        for (auto [k, v] : {std::pair{"Top", top}, {"Left", left}, {"Width", width}, {"Height", height}})
            ASSERT_EQ(profile::writeString(configFile, section, k, clsConfIO::positionText(static_cast<float>(v))), 0);
    }

    ScriptedResponder prompt;
    MainContext ctx{prompt};
    // Qt needs a QApplication before a QWidget is built; base classes are built before this
    // member.
    QWidget window;
    std::string configFile;
    double tx = 15, ty = 15;
    QRect screen;
};

TEST_F(PositionTest, SavedOnlyInTheNormalState) {
    window.setGeometry(150, 120, 640, 480);
    window.show();
    // The client area, not the frame the platform put around it.
    const QPoint at = window.geometry().topLeft();
    // If frame and client area had the same corner, the checks below could not tell which of them
    // was saved.
    ASSERT_NE(window.frameGeometry().topLeft(), at);
    ui::ScrUty_SavingFormPosition(ctx, &window);
    EXPECT_EQ(stored("ComQelPosition", "Left"), clsConfIO::positionText(static_cast<float>(at.x() * tx)));
    EXPECT_EQ(stored("ComQelPosition", "Top"), clsConfIO::positionText(static_cast<float>(at.y() * ty)));
    EXPECT_EQ(stored("ComQelPosition", "Width"), clsConfIO::positionText(static_cast<float>(640 * tx)));
    // With 15 twips to the pixel, 480 pixels are stored as 7200.
    EXPECT_EQ(stored("ComQelPosition", "Height"), clsConfIO::positionText(static_cast<float>(480 * ty)));
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(state);
        window.setWindowState(state);
        window.move(10, 10);
        ui::ScrUty_SavingFormPosition(ctx, &window);
        // Still the width of the first save: a window that is maximized, minimized or full screen
        // leaves the stored values alone.
        EXPECT_EQ(stored("ComQelPosition", "Width"), clsConfIO::positionText(static_cast<float>(640 * tx)));
        window.setWindowState(Qt::WindowNoState);
    }
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(PositionTest, LoadingKeepsTheWindowOnTheScreen) {
    const double W = screen.width() * tx, H = screen.height() * ty;
    // Stored values are top, left in twips, but QRect takes x, y in pixels: top 300 and left 450
    // at 15 twips give QRect(30, 20). One coordinate out of range moves both to 5 % of the screen,
    // so on 800 by 600 pixels the window lands at (40, 30). Each size is cut to the screen.
    struct Case {
        const char* name;
        double top, left, width, height;
        QRect expect;  // pixels; a size of 0 means "unchanged"
    } cases[] = {
        {"inside", 300, 450, 6000, 4500, QRect(30, 20, 400, 300)},
        {"left beyond 95 %", 300, 0.97 * W, 6000, 4500,
         QRect(static_cast<int>(std::lround(0.05 * W / tx)), static_cast<int>(std::lround(0.05 * H / ty)), 400, 300)},
        {"negative top", -15, 450, 6000, 4500,
         QRect(static_cast<int>(std::lround(0.05 * W / tx)), static_cast<int>(std::lround(0.05 * H / ty)), 400, 300)},
        {"width and height cut to the screen", 0, 0, 10 * W, 10 * H, QRect(0, 0, screen.width(), screen.height())},
        {"no size stored", 150, 150, 0, 0, QRect(10, 10, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A size that no row stores, so that keeping it can be told from loading one.
        window.setGeometry(1, 1, 321, 123);
        store("ComQelPosition", c.top, c.left, c.width, c.height);
        ui::ScrUty_LoadingFormPosition(ctx, &window);
        // Measured from the screen's corner, which need not be at (0, 0).
        EXPECT_EQ(window.pos() - screen.topLeft(), c.expect.topLeft());
        EXPECT_EQ(window.size(), c.expect.width() ? c.expect.size() : QSize(321, 123));
    }
}

// The main window shows itself before it loads its position, so its frame may not be known
// yet: what was stored (a place whole on the screen) is what comes back, round after round.
TEST_F(PositionTest, FiveClosesAndStartsKeepOnePlace) {
    store("ComQelPosition", 200 * ty, 100 * tx, 640 * tx, 480 * ty);
    std::vector<QRect> places;
    for (int round = 0; round < 5; ++round) {
        // A new widget each round, as after a real start; only the stored text passes from one
        // round to the next.
        QWidget form;
        form.setObjectName("frmQelMain");
        form.show();
        ui::ScrUty_LoadingFormPosition(ctx, &form);
        // Lets pending window events arrive before the geometry is read and saved.
        QApplication::processEvents();
        places.push_back(form.geometry());
        ui::ScrUty_SavingFormPosition(ctx, &form);
        form.close();
    }
    // An error of a frame's width in loading or saving would add up over the rounds and show here.
    for (const QRect& at : places)
        EXPECT_EQ(at, QRect(screen.topLeft() + QPoint(100, 200), QSize(640, 480)));
    EXPECT_EQ(stored("ComQelPosition", "Top"), clsConfIO::positionText(static_cast<float>(200 * ty)));
    EXPECT_EQ(stored("ComQelPosition", "Left"), clsConfIO::positionText(static_cast<float>(100 * tx)));
    EXPECT_TRUE(prompt.requests().empty());
}

// A value that is no number, those the number reader takes for one included: the object
// model says so once, and the window goes to the corner keeping its size.
TEST_F(PositionTest, FailedReadGoesToTheCornerKeepingTheSize) {
    struct Case {
        const char* form;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"frmQelMain", "ComQelPosition", "Top", "abc"},
        {"frmQelMain", "ComQelPosition", "Width", "nan"},
        {"frmQelMain", "ComQelPosition", "Left", "inf"},
        {"frmView", "ComViewerPosition", "Height", "NaN"},
        {"frmView", "ComViewerPosition", "Top", "-nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Four good values first, so that the one overwritten next is the only bad one.
        store(c.section, 300, 450, 6000, 4500);
        ASSERT_EQ(profile::writeString(configFile, c.section, c.key, c.value), 0);
        window.setObjectName(c.form);
        window.setGeometry(200, 200, 321, 123);
        prompt.clear();
        ui::ScrUty_LoadingFormPosition(ctx, &window);
        EXPECT_EQ(window.pos(), QPoint(0, 0));
        // The good values are not used either: 6000 by 4500 twips would have made 400 by 300
        // pixels at 15 twips to the pixel.
        EXPECT_EQ(window.size(), QSize(321, 123));
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests().back().text,
                  std::string("clsConfIO:") +
                      (c.section == std::string("ComQelPosition") ? "mGetComQelPosition"
                                                                  : "mGetComViewerPosition") +
                      "\r\nType mismatch");
    }
}

TEST_F(PositionTest, ViewerHasItsOwnTableAndOtherFormsNone) {
    window.setObjectName("frmView");
    window.setGeometry(60, 40, 300, 200);
    window.show();
    ui::ScrUty_SavingFormPosition(ctx, &window);
    EXPECT_EQ(stored("ComViewerPosition", "Width"), clsConfIO::positionText(static_cast<float>(300 * tx)));
    // Saving the viewer must not write the main window's section.
    EXPECT_EQ(stored("ComQelPosition", "Width"), "<none>");
    store("ComViewerPosition", 150, 300, 1500, 750);
    ui::ScrUty_LoadingFormPosition(ctx, &window);
    // 1500 and 750 twips at 15 to the pixel.
    EXPECT_EQ(window.geometry().size(), QSize(100, 50));

    window.setObjectName("frmOther");
    profile::clearCache();
    const std::string before = qel::test::readFile(configFile);
    ui::ScrUty_SavingFormPosition(ctx, &window);
    // A form without a table writes nothing, so the file stays the same byte for byte.
    EXPECT_EQ(qel::test::readFile(configFile), before);
    // Form names are matched with their case.
    EXPECT_EQ(formPositionTable("frmqelmain"), FormPositionTable::None);
}

TEST_F(PositionTest, MissingObjectModelIsReported) {
    ctx.gConfIO->mTerminate();
    // Leaves a null pointer, which saving has to report in a box instead of using it.
    ctx.gConfIO.reset();
    window.show();
    ui::ScrUty_SavingFormPosition(ctx, &window);
    ASSERT_EQ(prompt.requests().size(), 1u);
    // 35 is the length of the expected start, line end included; the message after it is left
    // open.
    EXPECT_EQ(prompt.requests()[0].text.substr(0, 35), "ScrUty: ScrUty_SavingFormPosition\r\n");
    // TearDown calls mTerminate through this pointer, so a store has to be back in place by then.
    ctx.gConfIO = std::make_unique<clsConfIO>(prompt);
    ctx.gConfIO->mInitialize();
}

}  // namespace
}  // namespace qel::foundation
