// The transfer dialog and the result view on screen (offscreen platform): layout in twips,
// size rules, the busy state, Esc and a window close, the new-name box, modal dialogs opened
// inside a running operation, plain text, and screenshots of each form.
#include "uifixture.h"

#include "foundation/ui/qtlayout.h"
#include "qttestsupport/modalanswerer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace qel::comm::test {
namespace {

using foundation::ui::QtLayoutItem;

// Runs the dialog with real widgets against the fake library. Pixel geometry is turned back into
// twips, so the same distances can be checked as in the layout tests without a window.
class FrmCommUiTest : public UiTestOf<FakeCommTest> {
protected:
    // Makes the names under pc and selects them in the PC list. A trailing separator marks a
    // folder, and no name may be empty because its last character is read.
    void files(const std::vector<std::string>& names) {
        for (const std::string& n : names)
            if (n.back() == '/')
                qel::test::makeDirs(pc + n);
            else
                qel::test::writeFile(pc + n, "%\nO1\nM30\n%\n");
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, names);
    }
    static double right(QWidget* w) {
        QtLayoutItem i(w);
        return i.left() + i.width();
    }
    // The tolerance for distances in twips: widgets sit on whole pixels, so a value can be off by
    // up to one. It reads dlg, so open has to come first.
    double pixelTwips() const { return foundation::ui::twipsPerPixelX(dlg.get()); }
};

TEST_F(FrmCommUiTest, FilesOnlyLayout) {
    files({"O0001.nc", "O0002.nc"});
    ui::FrmComm& d = open(1, pump);
    EXPECT_EQ(d.windowTitle(), "Download Program");
    EXPECT_EQ(d.lstSource->count(), 2);
    // The dialog is not shown yet, and isVisible would be false for every child. isVisibleTo tells
    // whether the child would appear together with the dialog.
    EXPECT_FALSE(d.fraOption->isVisibleTo(&d));
    EXPECT_FALSE(d.cmbPaths->isVisibleTo(&d));
    EXPECT_NEAR(QtLayoutItem(d.cmdOK).left(), QtLayoutItem(d.lstSource).left(), pixelTwips());
    EXPECT_NEAR(right(d.cmdCAN), right(d.lstSource), pixelTwips());
    EXPECT_NEAR(QtLayoutItem(&d).width(), right(d.lstSource) + 200, pixelTwips());
    EXPECT_NEAR(QtLayoutItem(d.cmdOK).top(), QtLayoutItem(d.lstSource).top() + QtLayoutItem(d.lstSource).height() + 200,
                pixelTwips());
    // QRect::bottom is top plus height minus one, so a bar that touches the lower edge ends at the
    // dialog height minus one.
    EXPECT_EQ(d.sbarComm->geometry().bottom(), d.height() - 1);
    // No close box and no maximise button.
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    d.show();
    saveScreenshot(&d, "frmComm_files");
}

// The frame height follows the number of visible boxes plus 1.4: two boxes for the download make
// 3.4, three for the upload make 4.4. The tolerance is two pixels because the box and the frame
// are both rounded.
TEST_F(FrmCommUiTest, FolderOptionsOfADownloadAndAnUpload) {
    session.gCncFamily = "KR64e";
    session.gFolderTransfer = true;
    files({"DIR/", "O0001.nc"});
    ui::FrmComm& d = open(1, pump);
    ASSERT_TRUE(d.fraOption->isVisibleTo(&d));
    EXPECT_FALSE(d.chkOption[0]->isVisibleTo(&d));
    EXPECT_TRUE(d.chkOption[1]->isVisibleTo(&d));
    EXPECT_TRUE(d.chkOption[2]->isVisibleTo(&d));
    EXPECT_EQ(d.chkOption[1]->text(), "Cancel the process when it failed.");
    const double box = QtLayoutItem(d.chkOption[1]).height();
    EXPECT_NEAR(QtLayoutItem(d.fraOption).height(), 3.4 * box, 2 * pixelTwips());
    // This is exact to the pixel, since the boxes must follow each other without a gap.
    EXPECT_EQ(d.chkOption[2]->y(), d.chkOption[1]->y() + d.chkOption[1]->height());
    d.show();
    saveScreenshot(&d, "frmComm_folder_download");

    session.gNcCurrentKey = "TOP/CNC_MEM/USER";
    FakeMainWindow::select(mainWindow.ncList, {"DIR/"});
    ui::FrmComm& u = open(2, pump);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(u.chkOption[static_cast<std::size_t>(i)]->isVisibleTo(&u)) << i;
    EXPECT_NEAR(QtLayoutItem(u.fraOption).height(), 4.4 * QtLayoutItem(u.chkOption[0]).height(), 2 * pixelTwips());
}

TEST_F(FrmCommUiTest, ListDialogsKeepTheirMinimumAndGrowTheList) {
    files({"O0001.nc"});
    ui::FrmComm& d = open(1, pump);
    d.show();
    // The sizes are taken once the dialog is shown, so that the differences below come from the
    // resize alone.
    const QSize laidOut = d.size();
    const QRect list = d.lstSource->geometry();
    const int okTop = d.cmdOK->y();
    d.resize(laidOut.width() + 120, laidOut.height() + 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.lstSource->width(), list.width() + 120);
    EXPECT_EQ(d.lstSource->height(), list.height() + 60);
    EXPECT_EQ(d.cmdOK->y(), okTop + 60);
    EXPECT_EQ(d.cmdCAN->y(), okTop + 60);
    EXPECT_EQ(d.sbarComm->width(), d.width());
    d.resize(10, 10);
    QCoreApplication::processEvents();
    // The laid-out size is the lower limit, so a request for 10 by 10 must not get below it.
    EXPECT_GE(d.width(), laidOut.width());
    EXPECT_GE(d.height(), laidOut.height());
}

TEST_F(FrmCommUiTest, RenameAndCreateFolderHaveAFixedSize) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    ui::FrmComm& r = open(9, pump);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(r.minimumSize(), r.maximumSize());
    EXPECT_TRUE(r.txtSource->isReadOnly());
    EXPECT_EQ(r.txtSource->text(), "O0001");
    EXPECT_FALSE(r.lstSource->isVisibleTo(&r));
    EXPECT_FALSE(r.cmdOK->isEnabled());
    r.show();
    // The focus arrives with the activation of the window, which can come later than show, so the
    // check is repeated until it holds or times out.
    QTRY_COMPARE(r.focusWidget(), r.txtDestination);
    saveScreenshot(&r, "frmComm_rename");

    // The key rule on every change, a paste included; the old name cannot be edited.
    QGuiApplication::clipboard()->setText("O0002");
    r.txtDestination->paste();
    EXPECT_TRUE(r.cmdOK->isEnabled());
    // setText is a change without any key press. The machine set up here compares names without
    // case, so o0001 equals the old O0001 and OK is disabled again.
    r.txtDestination->setText("o0001");
    EXPECT_FALSE(r.cmdOK->isEnabled());
    QTest::keyClicks(r.txtSource, "X");
    EXPECT_EQ(r.txtSource->text(), "O0001");

    ui::FrmComm& c = open(10, pump);
    EXPECT_EQ(c.minimumSize(), c.maximumSize());
    EXPECT_EQ(c.windowTitle(), "Create Folder");
    c.show();
    saveScreenshot(&c, "frmComm_create_folder");
}

TEST_F(FrmCommUiTest, PlacedAtTheDropPointInsideTheMainWindow) {
    files({"O0001.nc"});
    QWidget owner;
    owner.setGeometry(100, 80, 900, 700);
    owner.show();
    mainWindow.owner = &owner;
    const double tx = foundation::ui::twipsPerPixelX(&owner), ty = foundation::ui::twipsPerPixelY(&owner);
    const QRect frame = owner.frameGeometry();
    mainWindow.rect = {frame.x() * tx, frame.y() * ty, frame.width() * tx, frame.height() * ty};
    // Near the lower right corner.
    session.gDialogOffsetX = (frame.width() - 10) * tx;
    session.gDialogOffsetY = (frame.height() - 10) * ty;
    ui::FrmComm& d = open(1, pump);
    // Shown, with its frame.
    d.show();
    QApplication::processEvents();
    EXPECT_NEAR(d.frameGeometry().right(), frame.right(), 1);
    EXPECT_NEAR(d.frameGeometry().bottom(), frame.bottom(), 1);
    EXPECT_NEAR(d.core().mLeft, d.frameGeometry().x() * tx, tx);
    dlg.reset();  // before its owner goes
}

// The whole run happens inside the click on OK, which returns only when the job has ended. The
// state in between can therefore only be seen from the callback that pump runs on its second turn.
TEST_F(FrmCommUiTest, BusyStateAndCancelFromTheWindow) {
    files({"O0001.nc", "O0002.nc"});
    lib.scriptJob({FakePoll::running()});
    ui::FrmComm& d = open(1, pump);
    d.show();
    // Each flag starts with the opposite of the expected value, so the test fails if the callback
    // is never run.
    bool waitCursor = false, okEnabled = true, listEnabled = true, cancelEnabled = false, stillOpen = false;
    pump.atPump(2, [&] {
        waitCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        okEnabled = d.cmdOK->isEnabled();
        listEnabled = d.lstSource->isEnabled();
        cancelEnabled = d.cmdCAN->isEnabled();
        // A second OK is not taken; a window close asks the job to stop.
        d.cmdOK->click();
        // While a job runs, close only asks for the stop and the dialog stays open. It goes away
        // once the job has ended, which is why isVisible is true here and false after the click.
        d.close();
        stillOpen = d.isVisible();
    });
    d.cmdOK->click();
    EXPECT_TRUE(waitCursor);
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(listEnabled);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(lib.callsOf("SetCancel").size(), 1u);
    // Two files are selected but just one download was started: the second click on OK had no
    // effect, and the cancel kept the next file from starting.
    EXPECT_EQ(lib.callsOf("DownloadAEx").size(), 1u);
    EXPECT_EQ(prompt.requests().back().text, text(395));
    EXPECT_FALSE(d.isVisible());
    // Override cursors form a stack in Qt, so a null pointer shows that each one set during the
    // run was removed again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(FrmCommUiTest, EscapeClosesAnIdleDialog) {
    files({"O0001.nc"});
    // Set to true beforehand so that the reset by Esc can be seen. The dialog result is Accepted
    // even then, so a caller has to read gCommDone to recognise a cancel.
    session.gCommDone = true;
    ui::FrmComm& d = open(1, pump);
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(session.gCommDone);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Folder and program names may look like markup, and a Qt label guesses its format by default. The
// label is therefore fixed to plain text, while a tool tip has no such setting and needs its text
// escaped.
TEST_F(FrmCommUiTest, OutsideTextStaysPlain) {
    session.gCncFamily = "KR64e";
    session.gNcCurrentKey = "TOP/<b>bold</b>";
    FakeMainWindow::select(mainWindow.ncList, {"<i>O1</i>"});
    ui::FrmComm& d = open(3, pump);
    EXPECT_EQ(d.lblSource->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.lblSource->text().toStdString(), text(242) + "//<b>bold</b>/");
    EXPECT_EQ(d.lblSource->toolTip().contains("&lt;b&gt;"), true);
    EXPECT_EQ(d.lstSource->item(0)->text(), "<i>O1</i>");
}

TEST_F(FrmCommUiTest, ModalDialogsInsideARunAreAnswered) {
    // An upload onto an existing PC file: the overwrite dialog, answered No.
    session.gCommDest[0] = pc;
    qel::test::writeFile(pc + "O0001", "old");
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002"});
    qel::test::ModalAnswerer answerer;
    // The answer has to be set up before the click, because the overwrite dialog blocks inside it.
    // cmdThird is No for O0001, which keeps its old content, and O0002 has no file in the way, so
    // one upload is called and counted.
    answerer.answer("cmdThird");
    ui::FrmComm& d = open(2, pump);
    d.cmdOK->click();
    EXPECT_EQ(answerer.answeredNames(), QStringList{"frmMsg"});
    EXPECT_EQ(lib.callsOf("UploadAEx").size(), 1u);
    EXPECT_EQ(qel::test::readFile(pc + "O0001"), "old");
    EXPECT_EQ(prompt.requests().back().text, "The 1 programs have been uploaded.");
}

// ---- Result view ----

class ResultViewUiTest : public UiTestOf<FakeCommTest> {
protected:
    // Writes the result file before the view is built, because the constructor reads it. Each line
    // holds a path, two numbers and a message, separated by semicolons, and folder is the part
    // that is cut from the front of the paths shown.
    std::unique_ptr<ui::FrmResultView> view(const std::string& contents, const std::string& folder) {
        session.gResultFile = work() + "/result.ini";
        qel::test::writeFile(session.gResultFile, contents);
        session.gResultFolder = folder;
        return std::make_unique<ui::FrmResultView>(*ctx, session, mainWindow, nullptr);
    }
};

// Index 0 of the count labels is for folders and index 1 for files. The folder line counts as OK,
// and the three file lines are spread one each over OK, NG and passed. The folder's own path is
// cut down to "/".
TEST_F(ResultViewUiTest, ListsCountsAndClosesOnlyWithOk) {
    session.gResultKind = 1;
    auto v = view("/F/<b>x</b>/;0;0;\r\n/F/<b>x</b>/A.NC;1;0;\r\n/F/<b>x</b>/B.NC;2;0;kept\r\n"
                  "/F/<b>x</b>/C.NC;0;5;The CNC refused <i>it</i>.\r\n",
                  "/F/<b>x</b>/");
    EXPECT_EQ(v->windowTitle(), "Result downloaded folders");
    EXPECT_FALSE(v->lvwSource->rootIsDecorated());
    ASSERT_EQ(v->lvwSource->columnCount(), 5);
    ASSERT_EQ(v->lvwSource->topLevelItemCount(), 4);
    EXPECT_EQ(v->lvwSource->topLevelItem(0)->text(0), "/");
    EXPECT_EQ(v->lvwSource->topLevelItem(3)->text(4), "The CNC refused <i>it</i>.");
    EXPECT_EQ(v->lblSecond->text(), "/F/<b>x</b>/");
    EXPECT_EQ(v->lblSecond->textFormat(), Qt::PlainText);
    EXPECT_EQ(v->lblResOK[0]->text(), "1");
    EXPECT_EQ(v->lblResOK[1]->text(), "1");
    EXPECT_EQ(v->lblResNG[1]->text(), "1");
    EXPECT_EQ(v->lblResPass[1]->text(), "1");
    EXPECT_FALSE(v->lblResOK[2]->isVisibleTo(v.get()));
    EXPECT_EQ(v->lblResOK[0]->palette().color(QPalette::Window), QColor(224, 224, 224));
    EXPECT_TRUE(v->lblResOK[0]->alignment() & Qt::AlignRight);
    // Building the view also sets this flag in the session, before any button is pressed.
    EXPECT_TRUE(session.gRefreshNcNode);
    // The button under the list's right edge, level with the counts' bottom.
    EXPECT_NEAR(QtLayoutItem(v->cmdOK).left() + QtLayoutItem(v->cmdOK).width(),
                QtLayoutItem(v->lvwSource).left() + QtLayoutItem(v->lvwSource).width(),
                foundation::ui::twipsPerPixelX(v.get()));
    v->show();
    saveScreenshot(v.get(), "frmResultView");

    // Esc and a window close are both ignored here. PushButton stays 0 until cmdOK is clicked, so
    // a caller can tell that the result was confirmed.
    QTest::keyClick(v.get(), Qt::Key_Escape);
    v->close();
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->PushButton(), 0);
    v->cmdOK->click();
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(v->PushButton(), 1);
}

// An empty file is a valid result without lines: the counts show 0 and no message appears. A
// missing file still opens the view with zeros, but raises one box.
TEST_F(ResultViewUiTest, AnEmptyOrUnreadableFileOpensAnEmptyView) {
    auto v = view("", "/F/");
    EXPECT_EQ(v->lvwSource->topLevelItemCount(), 0);
    EXPECT_EQ(v->lblResOK[0]->text(), "0");
    EXPECT_TRUE(prompt.requests().empty());

    session.gResultFile = work() + "/missing.ini";
    ui::FrmResultView missing(*ctx, session, mainWindow, nullptr);
    EXPECT_EQ(missing.lvwSource->topLevelItemCount(), 0);
    EXPECT_EQ(missing.lblResNG[1]->text(), "0");
    ASSERT_EQ(prompt.requests().size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(prompt.requests()[0].text.rfind("Failed to ReadDownUpResultFile = ", 0), 0u);
}

TEST_F(ResultViewUiTest, GrowsWithTheWindowAndKeepsItsMinimum) {
    auto v = view("/F/A.NC;0;0;\r\n", "/F/");
    v->show();
    const QSize laidOut = v->size();
    const int listWidth = v->lvwSource->width();
    v->resize(laidOut.width() + 100, laidOut.height() + 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(v->lvwSource->width(), listWidth + 100);
    // The button has to keep following the right edge of the list as it grows.
    EXPECT_NEAR(v->cmdOK->geometry().right(), v->lvwSource->geometry().right(), 1);
    v->resize(5, 5);
    QCoreApplication::processEvents();
    EXPECT_GE(v->width(), laidOut.width());
}

}  // namespace
}  // namespace qel::comm::test
