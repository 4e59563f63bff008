// The options dialog offscreen: values in and out, the page-size box's keys, the checks of
// OK, the command boxes and their chooser, the hidden values, and the three tabs in both
// languages.
#include "fileops/ui/frmoption.h"
#include "fileops/ui/frmpath.h"

#include "dialogfixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <sys/stat.h>

namespace qel::fileops::test {
namespace {

// Drives the options dialog through its widgets against a session filled with known settings, then
// compares the widgets, the recorded message boxes and the session. The dialog reads the session
// in Form_Load and writes it back when OK passes its checks, so most tests follow the path open,
// change widgets, click, look at the session. Whether the dialog is still visible after the click
// tells if OK was accepted. The browse buttons go through a chooser that a test can replace by a
// function; with none given, the real path dialog opens.
class OptionTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // 500 lies inside the allowed range from 100 to 5000, so a test that leaves the page size
        // alone passes that check of OK.
        session.gMaxFileOnePage = 500;
        session.gViewerCommand = "NOTEPAD.EXE";
        session.gEditorCommand = "NOTEPAD.EXE";
        session.gNcDispSpeed = true;
        session.gFtpDispSpeed = true;
        session.gFtpTransferType = false;
        // The hidden five as the start sets them, but one changed so a swap would show.
        session.gMultiPathEnable = true;
        session.gSameFolderForPaths = false;
        session.gShowCommMachinesOnly = true;
        session.gConnectOnSelect = true;
        // A group without a selection is stored as 0, so a value of 2 would show if the hidden
        // group lost its selection between loading and OK.
        session.gLowerFileListDblClick = 2;
    }

    // Loads the values before showing, and shows the dialog because the tests take isVisible as
    // the sign of whether OK closed it. The caller owns the dialog. It works on the fixture's ctx
    // and session, so it must go before the fixture does.
    std::unique_ptr<ui::FrmOption> open(ui::FrmOption::Chooser chooser = {}) {
        auto dlg = std::make_unique<ui::FrmOption>(ctx, session, nullptr, [this] { ++marks; }, std::move(chooser));
        dlg->Form_Load();
        dlg->show();
        return dlg;
    }
    // Sets the page size from code, which does not pass through the box's key handling; the key
    // test sends real key events instead.
    static void setPage(ui::FrmOption& d, const QString& text) { d.txtOption.at(0)->setText(text); }

    // Counts the calls of the dialog's callback: 1 after an OK that stores, 0 after Cancel or a
    // refused OK.
    int marks = 0;
};

TEST_F(OptionTest, ValuesComeInAsStoredEvenOutOfRange) {
    // 50 is below the lower limit and the 7 on the next line matches no button. Loading must
    // neither correct the number nor pick a button in its place.
    session.gMaxFileOnePage = 50;
    session.gUpperFileListDblClick = 7;
    session.gSpecifyViewer = true;
    session.gViewerCommand = "less -N";
    session.gRefreshBeforeSort = true;
    session.gFtpTransferType = true;
    auto d = open();
    EXPECT_EQ(d->windowTitle(), "Option");
    EXPECT_EQ(d->sstOption->currentIndex(), 0);
    EXPECT_EQ(d->txtOption.at(0)->text(), "50");
    EXPECT_EQ(d->txtOption.at(0)->selectedText(), "50");
    // Buttons 6, 7 and 8 stand for the values 0, 1 and 2, so a stored 7 leaves all three
    // unchecked.
    for (int i : {6, 7, 8}) EXPECT_FALSE(d->optOption.at(i)->isChecked()) << i;
    // The lower list's group starts at button 9, so the 2 from SetUp checks 9 + 2 = 11.
    EXPECT_TRUE(d->optOption.at(11)->isChecked());
    EXPECT_TRUE(d->optOption.at(1)->isChecked());
    EXPECT_TRUE(d->txtOption.at(1)->isEnabled());
    EXPECT_EQ(d->txtOption.at(1)->text(), "less -N");
    EXPECT_FALSE(d->txtOption.at(2)->isEnabled());
    EXPECT_EQ(d->chkOption.at(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(d->optOption.at(13)->isChecked());
    EXPECT_EQ(d->lblOption.at(0)->text(), "Number of displayed files in a page (from 100 to 5000):");

    // OK is refused until the page size is in range; a group without a selection stores 0.
    d->cmdOK->click();
    ASSERT_EQ(boxTexts(), (std::vector<std::string>{
                              "The range of the Number of displayed files at a page is from 100 to 5000."}));
    EXPECT_EQ(prompt.requests().front().title, "Option");
    EXPECT_TRUE(d->isVisible());
    // A refused OK leaves the stored 50 as it was.
    EXPECT_EQ(session.gMaxFileOnePage, 50);
    // The lower limit itself is accepted.
    setPage(*d, "100");
    d->cmdOK->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(session.gMaxFileOnePage, 100);
    EXPECT_EQ(session.gUpperFileListDblClick, 0);
}

TEST_F(OptionTest, ThePageSizeBoxTakesFourDigitsAndTheEditKeysOnly) {
    auto d = open();
    QLineEdit* box = d->txtOption.at(0);
    box->setFocus();
    // One run of the box: the text it starts with, the keys sent while the cursor is at its end,
    // and the text expected afterwards.
    struct Case {
        QString start;
        std::function<void()> keys;
        QString result;
    };
    // The fifth digit of "12345" is dropped, and "1a -2.b" keeps just 1 and 2. The four-character
    // limit looks at the length and not at the selection, so a 7 typed over a fully selected
    // "5000" is refused. Backspace, Home and Delete work, while the shortcuts for paste and cut do
    // nothing.
    const Case cases[] = {
        {"", [&] { QTest::keyClicks(box, "12345"); }, "1234"},
        {"", [&] { QTest::keyClicks(box, "1a -2.b"); }, "12"},
        {"5000", [&] { box->selectAll(); QTest::keyClicks(box, "7"); }, "5000"},
        {"123", [&] { QTest::keyClick(box, Qt::Key_Backspace); }, "12"},
        {"123", [&] { QTest::keyClick(box, Qt::Key_Home); QTest::keyClick(box, Qt::Key_Delete); }, "23"},
        {"99", [&] { QApplication::clipboard()->setText("77"); QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); }, "99"},
        {"99", [&] { box->selectAll(); QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier); }, "99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString() + " -> " + c.result.toStdString());
        box->setText(c.start);
        // Puts the cursor behind the text without selecting it, so that Backspace on "123" takes
        // the 3.
        box->end(false);
        c.keys();
        EXPECT_EQ(box->text(), c.result);
    }
    // Enter presses no button.
    box->setText("300");
    QTest::keyClick(box, Qt::Key_Return);
    // Escape goes to the dialog itself, not to the box, and must not close it either.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    // Pasted through the box's own menu nothing is filtered; OK reads the leading digits.
    box->clear();
    QApplication::clipboard()->setText("12ab");
    box->paste();
    EXPECT_EQ(box->text(), "12ab");
    d->cmdOK->click();
    // The leading digits of "12ab" give 12, which is below 100, so the range message appears once
    // and the dialog stays open.
    EXPECT_EQ(boxTexts().size(), 1u);
    EXPECT_TRUE(d->isVisible());
}

// Starts with three faults at once and mends one before each further click. A click reports just
// the first fault it meets, in the order page size, viewer, editor, so three clicks give three
// different messages.
TEST_F(OptionTest, OkChecksInOrderAndStaysOpenUntilAllPass) {
    auto d = open();
    setPage(*d, "9999");
    d->optOption.at(1)->click();
    // Blanks alone count as no command while the viewer is in use.
    d->txtOption.at(1)->setText("   ");
    d->optOption.at(3)->click();
    d->txtOption.at(2)->clear();
    const std::string range = "The range of the Number of displayed files at a page is from 100 to 5000.";
    d->cmdOK->click();
    // The upper limit itself is accepted, so the next click gets as far as the viewer's command.
    setPage(*d, "5000");
    d->cmdOK->click();
    d->txtOption.at(1)->setText("view");
    d->cmdOK->click();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{range, "Viewer command is not specified.",
                                                    "Editor command is not specified."}));
    EXPECT_TRUE(d->isVisible());
    // The page size was already valid at the second click, yet nothing is stored while a later
    // check still fails.
    EXPECT_EQ(session.gMaxFileOnePage, 500);
    EXPECT_EQ(marks, 0);
    // Blanks pass when the command is not used, and are stored as typed.
    d->optOption.at(2)->click();
    d->txtOption.at(2)->setText("  ");
    EXPECT_FALSE(d->txtOption.at(2)->isEnabled());
    d->cmdOK->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(session.gSpecifyEditor);
    EXPECT_EQ(session.gEditorCommand, "  ");
    EXPECT_EQ(session.gViewerCommand, "view");
    EXPECT_EQ(session.gMaxFileOnePage, 5000);
}

TEST_F(OptionTest, OkStoresEveryValueKeepsTheHiddenOnesAndRefreshesTheMark) {
    auto d = open();
    // Copied before the click on OK, because the session is what OK writes to. These values have
    // no visible control, so they must come through unchanged.
    const bool hidden[] = {session.gMultiPathEnable, session.gSameFolderForPaths, session.gShowCommMachinesOnly,
                           session.gConnectOnSelect};
    d->chkOption.at(0)->click();
    d->chkOption.at(1)->click();
    setPage(*d, "1500");
    // Button 8 is the third of the group that starts at 6, so 2 is stored.
    d->optOption.at(8)->click();
    d->optOption.at(1)->click();
    d->txtOption.at(1)->setText("less");
    d->optOption.at(0)->click();  // not used any more, but its text is kept
    EXPECT_FALSE(d->txtOption.at(1)->isEnabled());
    EXPECT_EQ(d->txtOption.at(1)->text(), "less");
    // Turns off a setting that SetUp switched on. gFtpDispSpeed stays true below, which shows that
    // the two boxes are not mixed up.
    d->chkOption.at(22)->click();
    d->optOption.at(13)->click();
    d->cmdOK->click();
    EXPECT_TRUE(session.gRefreshBeforeSort);
    EXPECT_TRUE(session.gNoMsgPageMove);
    EXPECT_EQ(session.gMaxFileOnePage, 1500);
    EXPECT_EQ(session.gUpperFileListDblClick, 2);
    EXPECT_FALSE(session.gSpecifyViewer);
    EXPECT_EQ(session.gViewerCommand, "less");
    EXPECT_FALSE(session.gNcDispSpeed);
    EXPECT_TRUE(session.gFtpDispSpeed);
    EXPECT_TRUE(session.gFtpTransferType);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(session.gMultiPathEnable, hidden[0]);
    EXPECT_EQ(session.gSameFolderForPaths, hidden[1]);
    EXPECT_EQ(session.gShowCommMachinesOnly, hidden[2]);
    EXPECT_EQ(session.gConnectOnSelect, hidden[3]);
    EXPECT_EQ(session.gLowerFileListDblClick, 2);
}

// Takes a snapshot of the option values before the dialog opens, changes a text, a command, two
// kinds of button and a check box, and expects the snapshot to be equal after Cancel.
TEST_F(OptionTest, CancelChangesNothing) {
    const OptionValues before = OptionValuesOf(session);
    auto d = open();
    setPage(*d, "2000");
    d->optOption.at(3)->click();
    d->txtOption.at(2)->setText("vim");
    d->optOption.at(13)->click();
    d->chkOption.at(5)->click();
    d->cmdCAN->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(OptionValuesOf(session), before);
    EXPECT_EQ(marks, 0);
}

TEST_F(OptionTest, TheBrowseButtonsFillTheirOwnBoxQuotedAndACancelLeavesIt) {
    // Keeps a copy of the request for each click on a browse button, in click order.
    std::vector<PathDlgValues> asked;
    std::string answer;
    // Stands in for the path dialog. The request is copied before the answer is written into it,
    // so title, mode and filter can be checked later. An empty answer means that the user
    // cancelled.
    auto d = open([&](PathDlgValues& v, QWidget*) {
        asked.push_back(v);
        v.gPathDlgCancelled = answer.empty();
        v.gPathDlgResult = answer;
    });
    // The buttons work while their rows are in use.
    d->optOption.at(1)->click();
    d->optOption.at(3)->click();
    answer = "/opt/My Tools/Edit Pro";
    d->cmdOption.at(1)->click();
    // The chosen path is put in double quotes, so a program path with blanks stays one piece in
    // the command. Button 1 belongs to text box 2, as box 0 holds the page size.
    EXPECT_EQ(d->txtOption.at(2)->text(), "\"/opt/My Tools/Edit Pro\"");
    EXPECT_EQ(d->txtOption.at(1)->text(), "NOTEPAD.EXE");
    answer.clear();
    d->cmdOption.at(0)->click();
    EXPECT_EQ(d->txtOption.at(1)->text(), "NOTEPAD.EXE");
    // A path the store could not keep is refused too.
    answer = "/" + std::string(140, 'p');
    d->cmdOption.at(0)->click();
    EXPECT_EQ(d->txtOption.at(1)->text(), "NOTEPAD.EXE");
    // All three clicks reached the chooser, so the path that is too long was refused after it
    // answered. The first request came from the editor's button, the other two from the viewer's.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].gPathDlgTitle, "Select Editor");
    EXPECT_EQ(asked[1].gPathDlgTitle, "Select Viewer");
    EXPECT_EQ(asked[0].gPathDlgMode, kPathDlgFile);
    EXPECT_EQ(asked[0].gPathDlgFilter, "Application (*.exe)|*.exe|All Files (*.*)|*.*");
}

TEST_F(OptionTest, TheRealChooserPutsTheChosenProgramInTheBox) {
    const std::string folder = work() + "/my tools";
    std::filesystem::create_directories(folder);
    qel::test::writeFile(folder + "/Edit", "#!/bin/sh\n");
    // The execute permission is what lists "Edit" under the application type; readme.txt lacks it
    // and must not show.
    ASSERT_EQ(::chmod((folder + "/Edit").c_str(), 0755), 0);
    qel::test::writeFile(folder + "/readme.txt", "r");
    auto d = open();
    std::vector<std::string> listed;
    // The click on the browse button does not return until the chooser closes, so the steps inside
    // the chooser are queued beforehand and run in its event loop. The captured locals outlive
    // that loop.
    QTimer::singleShot(50, [&] {
        auto* chooser = dynamic_cast<ui::FrmPath*>(QApplication::activeModalWidget());
        if (!chooser) return;
        chooser->dirBox_Change(folder);
        for (int i = 0; i < chooser->fileBox->count(); ++i) listed.push_back(chooser->fileBox->item(i)->text().toStdString());
        // OK in the chooser stays disabled until a file is chosen.
        if (chooser->fileBox->count() > 0) chooser->fileBox->setCurrentRow(0);
        chooser->cmdOK->click();
    });
    d->optOption.at(1)->click();
    d->cmdOption.at(0)->click();
    EXPECT_EQ(listed, std::vector<std::string>{"Edit"});
    EXPECT_EQ(d->txtOption.at(1)->text().toStdString(), "\"" + folder + "/Edit\"");
}

TEST_F(OptionTest, ACommandNeverGrowsPastWhatTheStoreKeepsAndThenStores) {
    auto d = open();
    QLineEdit* box = d->txtOption.at(2);
    d->optOption.at(3)->click();
    box->setText(QString(120, QLatin1Char('e')));
    box->setFocus();
    box->end(false);
    // The 120 letters leave room for 8 of these 10 digits, so the text stops at 128.
    QTest::keyClicks(box, "0123456789");
    EXPECT_EQ(box->text().size(), 128);
    box->setText(QString(126, QLatin1Char('e')));
    box->end(false);
    // The limit counts UTF-8 bytes, not characters. 126 bytes and one character of three would
    // make 129, so the paste is refused whole, although it would give just 127 characters.
    QApplication::clipboard()->setText(QString::fromUtf8("\xE6\x97\xA5"));  // three bytes
    box->paste();
    EXPECT_EQ(box->text().toUtf8().size(), 126);
    d->cmdOK->click();
    ASSERT_FALSE(d->isVisible());
    // What the window's close writes is taken by the store.
    foundation::clsConfIO_ComOption rec;
    // Reads the stored record first, so that writing it back changes the editor's two fields and
    // leaves the others as they were.
    ASSERT_EQ(ctx.gConfIO->mGetComOption(rec), 0);
    rec.EditorCommand = session.gEditorCommand;
    rec.SpecifyEditor = session.gSpecifyEditor ? 1 : 0;
    EXPECT_EQ(ctx.gConfIO->mSetComOption(rec), 0);
    foundation::clsConfIO_ComOption back;
    ASSERT_EQ(ctx.gConfIO->mGetComOption(back), 0);
    EXPECT_EQ(back.EditorCommand, std::string(126, 'e'));
}

TEST_F(OptionTest, TheThreeTabsInBothLanguages) {
    for (int32_t language : {1033, 1041}) {
        // The language is set before the dialog is built, so its captions and the layout that
        // follows from them are made for that language.
        useLanguage(language);
        auto d = open();
        const std::string lang = language == 1033 ? "en" : "ja";
        for (int tab = 0; tab < 3; ++tab) {
            d->sstOption->setCurrentIndex(tab);
            // Lets the tab change be laid out and painted before the picture is taken.
            QApplication::processEvents();
            screenshot(d.get(), "frmoption_" + lang + "_tab" + std::to_string(tab));
        }
        // OK and Cancel under the tab control, right-aligned with it, inside the dialog.
        const QRect tab = d->sstOption->geometry();
        EXPECT_GT(d->cmdCAN->geometry().top(), tab.bottom());
        // One pixel of difference is allowed between the two right edges.
        EXPECT_LE(std::abs(d->cmdCAN->geometry().right() - tab.right()), 1);
        EXPECT_LT(d->cmdCAN->geometry().right(), d->width());
        EXPECT_LT(d->cmdCAN->geometry().bottom(), d->height());
        EXPECT_FALSE(d->chkOption.at(2)->isVisibleTo(d.get()));
        EXPECT_FALSE(d->fraOption.at(4)->isVisibleTo(d.get()));
    }
}

}  // namespace
}  // namespace qel::fileops::test
