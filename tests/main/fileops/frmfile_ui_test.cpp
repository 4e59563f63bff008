// The PC file dialog on screen (offscreen): its frame, buttons, first focus, sizes and
// placement, a paste answered through the overwrite dialog, and screenshots of its layouts
// and of the overwrite notice in both languages.
#include "fileops/ui/frmfile.h"

#include "filefixture.h"

#include "foundation/ui/forms.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <memory>

namespace qel::fileops::test {
namespace {

using foundation::DropTargetNode;

// Writes the widget as a PNG into the test output folder, making the folder first because saving
// does not create it. No test compares the pictures; they are there to be looked at, under names
// such as frmfile_delete_en.png.
void screenshot(QWidget* w, const std::string& name) {
    const QString dir = QStringLiteral(QEL_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + QString::fromStdString(name) + ".png");
}

// Gives each test a real owner window and opens dialogs over it one at a time. A test prepares
// session, pcSide and the files first, then calls open(), since the dialog is built from that
// state.
class FileUiTest : public qel::test::WithApp, public FileTest {
protected:
    // The owner gets a known place so that placement can be checked. mainWindow.rect holds its
    // frame, not just its client area, in twips: at 96 dpi a pixel is 15 twips, so a frame 900
    // pixels wide becomes 13500.
    void SetUp() override {
        FileTest::SetUp();
        owner = std::make_unique<QWidget>();
        owner->setGeometry(100, 80, 900, 600);
        owner->show();
        mainWindow.owner = owner.get();
        const double tx = foundation::ui::twipsPerPixelX(owner.get());
        const double ty = foundation::ui::twipsPerPixelY(owner.get());
        const QRect r = owner->frameGeometry();
        mainWindow.rect = {r.x() * tx, r.y() * ty, r.width() * tx, r.height() * ty};
    }
    // The reverse of the set-up: the dialog goes before the owner that mainWindow points to, and
    // both go before the base fixture's own teardown.
    void TearDown() override {
        dlg.reset();
        owner.reset();
        FileTest::TearDown();
    }
    // The operation code must be in the session before the dialog is constructed. The old dialog
    // is destroyed first, as make_unique alone would build the new one while the old still
    // existed. The returned reference is good until the next open() or TearDown.
    ui::FrmFile& open(int16_t op) {
        session.gPcOpCode = op;
        dlg.reset();
        dlg = std::make_unique<ui::FrmFile>(*ctx, session, mainWindow, pcSide, fs);
        return *dlg;
    }
    // Ends the loaded resources before starting them in the new language. 1033 is English and 1041
    // Japanese. The tests switch before they open the next dialog.
    void useLanguage(int32_t language) {
        foundation::Resource2_TermResource(*ctx);
        ctx->gLanguage = language;
        foundation::Resource2_InitResource(*ctx, language, dataFolder, "QelMain.exe");
    }

    std::unique_ptr<QWidget> owner;
    std::unique_ptr<ui::FrmFile> dlg;
};

TEST_F(FileUiTest, TheDialogHasNoCloseButtonAndIgnoresAnOutsideClose) {
    file(pc + "a.nc");
    listFolder(pc, {"a.nc"});
    ui::FrmFile& d = open(3);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    // In a QDialog, Enter presses a default or auto-default button, so both properties must be off
    // on both buttons for Enter not to start or leave this operation.
    EXPECT_FALSE(d.cmdOK->isDefault() || d.cmdOK->autoDefault());
    EXPECT_FALSE(d.cmdCAN->isDefault() || d.cmdCAN->autoDefault());
    // Plain text keeps Qt from reading a file or folder name that looks like markup as rich text.
    EXPECT_EQ(d.lblSource->textFormat(), Qt::PlainText);
    d.show();
    // close() returns false when the dialog refuses the close event, which is how a close from
    // outside would arrive.
    EXPECT_FALSE(d.close());
    EXPECT_TRUE(d.isVisible());
    // While an operation runs, Esc only asks it to stop.
    d.core().Lock_FileOpControls(true);
    // No operation runs here; the lock alone puts the dialog in that state. The same key is sent
    // again after unlocking, so the lock is the only difference between a stop request and a
    // closed dialog.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.core().mCancelRequested);
    d.core().Lock_FileOpControls(false);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    // Leaving with Esc must not have touched the listed file.
    EXPECT_TRUE(exists(pc + "a.nc"));
}

TEST_F(FileUiTest, FirstFocusSizesAndPlacementFollowTheOperation) {
    file(pc + "a.nc");
    listFolder(pc, {"a.nc"});
    pcSide.focused = 0;
    struct Row {
        int16_t op;
        const char* focus;
        bool fixed;
    } rows[] = {{3, "cmdCAN", false}, {4, "txtDestination", true}, {5, "txtDestination", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        ui::FrmFile& d = open(r.op);
        d.show();
        QApplication::setActiveWindow(&d);
        // The first focus is placed once events run, so the test waits for the flag before it asks
        // which widget has the focus.
        QTRY_VERIFY(d.core().mFocusPlaced);
        ASSERT_NE(d.focusWidget(), nullptr);
        EXPECT_EQ(d.focusWidget()->objectName().toStdString(), r.focus);
        // Checks both ways: operations 4 and 5 must have equal minimum and maximum sizes, and
        // operation 3 must not.
        EXPECT_EQ(d.minimumSize() == d.maximumSize(), r.fixed);
        EXPECT_EQ(d.minimumSize(), d.size());
        // 1000 twips right of and below the owner's corner.
        EXPECT_EQ(d.frameGeometry().topLeft(),
                  owner->frameGeometry().topLeft() +
                      QPoint(foundation::ui::pixelsX(owner.get(), 1000), foundation::ui::pixelsY(owner.get(), 1000)));
    }
    // A drop near the owner's right edge: the dialog's right edge meets it.
    session.gDialogOffsetX = 880 * foundation::ui::twipsPerPixelX(owner.get());
    // The offsets are in twips, measured from the owner's corner. At 880 pixels across only about
    // 20 remain to the owner's right edge, so the dialog has to move left, while the 30 pixels
    // down are kept.
    session.gDialogOffsetY = 30 * foundation::ui::twipsPerPixelY(owner.get());
    ui::FrmFile& d = open(3);
    // Shown, with its frame.
    d.show();
    QApplication::processEvents();
    // One pixel of tolerance covers rounding between twips and pixels.
    EXPECT_NEAR(d.frameGeometry().right(), owner->frameGeometry().right(), 1);
    EXPECT_NEAR(d.frameGeometry().top(), owner->frameGeometry().top() + 30, 1);
}

// The name dialogs take Enter as OK, as the CNC side's do; an Alt+letter whose button is
// greyed types nothing.
TEST_F(FileUiTest, EnterIsOkInTheNameDialogsAndAGreyedAccessKeyTypesNothing) {
    file(pc + "a.nc");
    listFolder(pc, {"a.nc"});
    pcSide.focused = 0;
    struct Row {
        int16_t op;
        const char* typed;
        std::string made;
    } rows[] = {{5, "NEW", pc + "NEW"}, {4, "b.nc", pc + "b.nc"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        ui::FrmFile& d = open(r.op);
        // Unlike operation 3, where OK must not be the default button.
        EXPECT_TRUE(d.cmdOK->isDefault());
        d.show();
        QApplication::setActiveWindow(&d);
        QTRY_VERIFY(d.core().mFocusPlaced);
        d.txtDestination->clear();
        EXPECT_FALSE(d.cmdOK->isEnabled());
        QTest::keyClick(d.txtDestination, Qt::Key_O, Qt::AltModifier);
        // A stray letter would stay in the box and spoil the name typed below, giving "oNEW" for
        // "NEW", so the test stops here.
        ASSERT_EQ(d.txtDestination->text(), "");
        QTest::keyClick(d.txtDestination, Qt::Key_Return);  // OK greyed: nothing
        ASSERT_TRUE(d.isVisible());
        QTest::keyClicks(d.txtDestination, r.typed);
        ASSERT_TRUE(d.cmdOK->isEnabled());
        QTest::keyClick(d.txtDestination, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(exists(r.made));
    }
}

TEST_F(FileUiTest, APasteAsksThroughTheOverwriteDialog) {
    file(work() + "/clip/a.nc", "new");
    file(dst + "a.nc", "old");
    pcSide.clipboard.items = {work() + "/clip/a.nc"};
    session.gClipboardFolder = work() + "/clip";
    session.gClipboardMode = 11;
    // The listing is given as empty although a.nc is on the disk in dst, and the overwrite
    // question is still expected.
    listFolder(dst, {});
    pcSide.treeSelected = DropTargetNode{dst, work() + "/", "dst"};
    ui::FrmFile& d = open(12);
    qel::test::ModalAnswerer answerer;
    answerer.answer("cmdFirst");  // Yes
    // exec() blocks until the dialog ends, so the answer and the click are both set up beforehand;
    // the zero timer fires once the dialog's own event loop runs.
    QTimer::singleShot(0, &d, [&d] { d.cmdOK->click(); });
    d.exec();
    // The prepared answer was used, and the next line shows that frmMsg was the one dialog
    // answered.
    EXPECT_EQ(answerer.pending(), 0);
    EXPECT_EQ(answerer.answeredNames(), QStringList{"frmMsg"});
    EXPECT_EQ(read(dst + "a.nc"), "new");
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"The 1 files have been copied."}));
    EXPECT_TRUE(d.sbarFile->currentMessage().isEmpty());
}

TEST_F(FileUiTest, ScreenshotsOfTheLayoutsInBothLanguages) {
    file(pc + "O0001.nc");
    file(pc + "sub/x.nc");
    file(work() + "/clip/O0002.nc");
    pcSide.clipboard.items = {work() + "/clip/O0002.nc"};
    session.gClipboardFolder = work() + "/clip";
    session.gClipboardMode = 10;
    pcSide.treeSelected = DropTargetNode{pc, work() + "/", "pc"};
    for (int32_t language : {1033, 1041}) {
        useLanguage(language);
        const std::string tag = language == 1033 ? "en" : "ja";
        const std::pair<int16_t, const char*> forms[] = {{3, "delete"}, {4, "rename"}, {5, "create"}, {12, "paste"}};
        for (const auto& [op, name] : forms) {
            listFolder(pc, {"O0001.nc", "sub/"});
            pcSide.focused = 0;
            ui::FrmFile& d = open(op);
            // Gives the rename picture a new name that differs from the listed O0001.nc.
            if (op == 4) d.txtDestination->setText("O0003.nc");
            d.show();
            QApplication::processEvents();
            EXPECT_FALSE(d.windowTitle().isEmpty());
            screenshot(&d, std::string("frmfile_") + name + "_" + tag);
            d.hide();
        }
        // The notice is filled in by hand and shown directly, so no file operation has to run into
        // an existing file.
        foundation::OverwriteInputs notice;
        notice.gMsgMode = 1;
        notice.gMsgOpKind = 3;
        notice.gMsgDestFile = pc + ".hidden";
        notice.gMsgDestSize = "12";
        notice.gMsgDestSizeUnit = 1;
        foundation::ui::FrmMsg msg(*ctx, notice, owner.get());
        msg.show();
        QApplication::processEvents();
        screenshot(&msg, "frmfile_overwrite_notice_" + tag);
    }
}

// Every text of each layout shows whole in English and Japanese, the settings group's too;
// Ctrl+A selects the whole text of each of its text boxes.
class FileTextFitTest : public FileUiTest, public ::testing::WithParamInterface<int> {
protected:
    // Text widths depend on the font, so fixed fonts come first. Without them the test is skipped
    // with the reason, and the language is not switched.
    void SetUp() override {
        FileUiTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        useLanguage(GetParam());
    }

    foundation::ui::TextBoxKeys textBoxKeys;  // as the program has it
};

// A folder far longer than the dialog's column.
std::string longFolder() {
    // The start has 8 characters and each round adds 29, so seven rounds reach 211; the ending
    // makes it 225.
    std::string folder = "/home/op";
    while (folder.size() < 200) folder += "/programs of the second shift";
    return folder + "/left spindle/";
}

TEST_P(FileTextFitTest, EveryLayoutShowsItsTextsWhole) {
    // The captions end in the folder: one of a fixed length, whatever the temporary folder's
    // path, and one longer than the list, which the caption shortens behind an ellipsis.
    const std::string lang = qel::test::languageTag(GetParam());
    // Two folders, two source kinds and four operations make 16 dialogs for each language.
    for (const std::string& folder : {std::string("/home/op/NC/"), longFolder()}) {
        session.gPcFolder = folder;
        pcSide.clipboard.items = {folder + "clip/O0002.nc"};
        session.gClipboardFolder = folder + "clip";
        session.gClipboardMode = 10;
        pcSide.treeSelected = DropTargetNode{folder, "/home/op/", "NC"};
        const std::string length = folder.size() > 100 ? "_long" : "";
        for (int16_t sourceKind : {1, 2}) {
            session.gSourceKind = sourceKind;
            for (int16_t op : {3, 4, 5, 12}) {
                listFolder(folder, {"O0001.nc"});
                pcSide.focused = 0;
                ui::FrmFile& d = open(op);
                // The faults come back as a list and are only expected to be empty, so one bad
                // layout does not hide those after it.
                const QStringList faults = qel::test::shownTextFitFaults(&d);
                EXPECT_TRUE(faults.isEmpty())
                    << "operation " << op << ", source kind " << sourceKind << ", " << folder << ":\n"
                    << faults.join('\n').toStdString();
                const QStringList keys = qel::test::selectAllFaults(&d);
                EXPECT_TRUE(keys.isEmpty()) << "operation " << op << ":\n" << keys.join('\n').toStdString();
                screenshot(&d, "textfit_frmfile_" + std::to_string(op) + "_kind" +
                                   std::to_string(sourceKind) + length + "_" + lang);
                d.hide();
            }
        }
    }
}

// The folder after the caption that names the items keeps its end behind an ellipsis within
// the dialog, its tool tip whole; a wider dialog shows more of it, and a wide enough one all.
TEST_P(FileTextFitTest, TheFolderInTheCaptionKeepsItsEnd) {
    const std::string folder = longFolder();
    session.gPcFolder = folder;
    pcSide.treeSelected = DropTargetNode{folder, "/home/op/", "NC"};
    // Pairs each operation with the label whose caption ends in the folder: the source for 3 and
    // 4, the destination for 5.
    struct Case {
        int16_t op;
        const char* label;
    } cases[] = {{3, "lblSource"}, {4, "lblSource"}, {5, "lblDestination"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        listFolder(folder, {"O0001.nc"});
        pcSide.focused = 0;
        ui::FrmFile& d = open(c.op);
        d.show();
        QApplication::processEvents();
        auto* label = d.findChild<QLabel*>(c.label);
        ASSERT_NE(label, nullptr);
        const QString shown = label->text();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("/left spindle/"))) << shown.toStdString();
        EXPECT_LE(label->geometry().right(), d.width() - 1);
        // The label must be at least as wide as its text asks for, or the end of the folder would
        // be cut off despite the ellipsis.
        EXPECT_LE(label->sizeHint().width(), label->width());
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        // The tip is parsed as HTML and its line breaks are taken out, both newlines and U+2028
        // line separators, so the path must match however it was wrapped.
        EXPECT_EQ(tip.toPlainText().remove('\n').remove(QChar(0x2028)).toStdString(), folder);
        // The checks below widen the dialog, which a fixed size does not allow.
        if (!d.core().mResizable) continue;
        d.resize(d.width() + 200, d.height());
        QApplication::processEvents();
        EXPECT_GT(label->text().size(), shown.size());
        EXPECT_LE(label->geometry().right(), d.width() - 1);
        // Twice the width of the folder's text leaves room for the words before it and the
        // margins, so nothing needs shortening.
        d.resize(label->fontMetrics().horizontalAdvance(QString::fromStdString(folder)) * 2, d.height());
        QApplication::processEvents();
        EXPECT_FALSE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
        EXPECT_TRUE(label->text().endsWith(QString::fromStdString(folder)));
    }
}

// Runs both parameterised tests once for each language, with the language in the test's name.
INSTANTIATE_TEST_SUITE_P(Languages, FileTextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::fileops::test
