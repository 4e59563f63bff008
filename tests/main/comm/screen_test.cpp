// The communication dialogs on each screen of the screen tests, over a main window that is
// whole on the screen: at a drop point, at the owner's corner and centred over it, each comes
// up whole, as the program's windows do (the program's guard stands here too).
#include "comm/ui/frmcommdata.h"

#include "uifixture.h"

#include "foundation/ui/qtlayout.h"
#include "foundation/ui/wholeonscreen.h"
#include "qttestsupport/screenwatch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

namespace qel::comm::test {
namespace {

class ScreenTest : public UiTestOf<FakeCommTest> {
protected:
    void SetUp() override {
        UiTestOf<FakeCommTest>::SetUp();
        ctx->gCncDataCol =
            std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
        ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");
    }

    // The main window at rect, as the dialogs see it.
    void placeOwner(const QRect& rect) {
        owner.setObjectName("owner");
        owner.setGeometry(rect);
        owner.show();
        QApplication::processEvents();
        const QRect frame = owner.frameGeometry();
        const double tx = foundation::ui::twipsPerPixelX(&owner),
                     ty = foundation::ui::twipsPerPixelY(&owner);
        mainWindow.owner = &owner;
        mainWindow.rect = {frame.x() * tx, frame.y() * ty, frame.width() * tx, frame.height() * ty};
    }

    QWidget owner;
};

// A main window at its least size in the screen's top-left corner is narrower than the
// dialogs that anchor to it or centre over it; one as large as the screen in its bottom-right
// corner has them at its far edge.
TEST_F(ScreenTest, TheDialogsComeUpWholeOverTheMainWindow) {
    foundation::ui::WholeOnScreen onScreen;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QRect owner;
    } owners[] = {
        {"small_top_left", QRect(area.left() + 1, area.top() + 1, 300, 240)},
        {"large_bottom_right",
         QRect(area.right() - area.width() * 3 / 4, area.bottom() - area.height() * 3 / 4,
               area.width() * 3 / 4, area.height() * 3 / 4)},
    };
    for (const auto& o : owners) {
        SCOPED_TRACE(o.name);
        qel::test::ScreenWatch watch(QStringLiteral(QEL_TEST_OUTPUT_DIR), QString(o.name) + "_");
        placeOwner(o.owner);
        // Dropped near the main window's top-left corner.
        session.gDialogOffsetX = 300;
        session.gDialogOffsetY = 300;
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, {"O0001.nc"});
        open(1, pump).show();
        QApplication::processEvents();
        dlg->hide();

        session.gCncFamily = "KR64e";
        FakeMainWindow::select(mainWindow.pcList, {"MACRO.TXT"});
        session.gCommOpCode = 1;
        {
            ui::FrmCommData data(*ctx, session, *comm, pump, mainWindow);
            data.show();
            QApplication::processEvents();
        }

        session.gResultKind = 1;
        session.gResultFile = work() + "/result.ini";
        qel::test::writeFile(session.gResultFile, "/F/;0;0;\r\n/F/A.NC;1;0;\r\n");
        session.gResultFolder = "/F/";
        {
            ui::FrmResultView result(*ctx, session, mainWindow, &owner);
            result.show();
            QApplication::processEvents();
        }
        EXPECT_EQ(watch.shown().join(' '), "owner frmComm frmCommData frmResultView");
        EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
        owner.hide();
    }
}

}  // namespace
}  // namespace qel::comm::test
