// The text viewer offscreen: what it shows, its boxes, its keys and its saved place.
#include "fileops/ui/frmview.h"

#include "dialogfixture.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextBlock>

namespace qel::fileops::test {
namespace {

// Opens small files in the text viewer and checks the text shown, the message boxes, the reaction
// to keys and the window place kept in the configuration file. Form_Load reads the file, sets the
// place and calls the unlock callback whether or not the file could be opened. The place is
// written when the window closes, so those tests close the viewer before reading the stored
// values.
class ViewTest : public DialogTest {
protected:
    // Writes the bytes as given, so the line ends and the encoding are those the test chose, and
    // returns the full path.
    std::string fixture(const std::string& name, const std::string& bytes) {
        const std::string path = work() + "/" + name;
        qel::test::writeFile(path, bytes);
        return path;
    }
    // Loads the file; counts the unlocks.
    bool load(ui::FrmView& view, const std::string& path) {
        return view.Form_Load(path, [this] { ++unlocks; });
    }
    std::string stored(const char* key) {
        return profile::readString(configFile(), "ComViewerPosition", key, "<none>");
    }
    int unlocks = 0;
};

TEST_F(ViewTest, TheFileIsShownPlainAndWholeUpToTheLimit) {
    struct Case {
        std::string bytes;
        int lines;
        bool warned;
    };
    // Text that ends in a line feed has an empty last line, so "a\nb\nc\n" shows 4. A carriage
    // return with a line feed is one break, and a carriage return alone is none.
    const Case cases[] = {
        {"", 1, false},
        {"a\nb\nc\n", 4, false},
        {"a\r\nb\r\nc", 3, false},
        {"a\rb\rc", 1, false},
        {std::string(40000, 'x'), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 8));
        // Removes the boxes of the case before, so each case is judged by its own.
        prompt.clear();
        ui::FrmView view(ctx, nullptr);
        ASSERT_TRUE(load(view, fixture("f.txt", c.bytes)));
        EXPECT_EQ(view.txtView->blockCount(), c.lines);
        if (c.warned) {
            // The 40000 characters are cut to 32 * 1024 + 1 = 32769.
            EXPECT_EQ(view.txtView->toPlainText().size(), 32769);
            ASSERT_EQ(boxTexts(), (std::vector<std::string>{"Viewer size over (MaxSize=32KB.)"}));
            EXPECT_EQ(prompt.requests().front().title, "Qelport");
            EXPECT_EQ(prompt.requests().front().flags, 48);
        } else {
            EXPECT_TRUE(prompt.requests().empty());
        }
    }
    // One unlock for each of the five files, the cut one included.
    EXPECT_EQ(unlocks, 5);
}

TEST_F(ViewTest, JapaneseTextAndAMarkedUpNameShowAsTheyStand) {
    const std::string text = "%\nO1234 (\xE5\x8A\xA0\xE5\xB7\xA5\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB0\xE3\x83\xA9\xE3\x83\xA0)\n"
                             "G90 G54 X0 Y0\nM30\n%\n";
    // The name looks like markup; the title must show its characters and not interpret them.
    const std::string path = fixture("<b>prog<i>.nc", text);
    useLanguage(1041);
    ui::FrmView view(ctx, nullptr);
    ASSERT_TRUE(load(view, path));
    EXPECT_EQ(view.windowTitle().toStdString(), "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x83\x93\xE3\x83\xA5\xE3\x83\xBC\xE3\x82\xA2  [" + path + "]");
    // Blocks count from 0, so this is the second line, the one with the Japanese comment.
    EXPECT_EQ(view.txtView->document()->findBlockByNumber(1).text().toStdString(),
              "O1234 (\xE5\x8A\xA0\xE5\xB7\xA5\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB0\xE3\x83\xA9\xE3\x83\xA0)");
    EXPECT_EQ(view.mnuExit->text().toStdString(), "\xE7\xB5\x82\xE4\xBA\x86(&X)");
    view.show();
    QApplication::processEvents();
    screenshot(&view, "frmview_ja");
    view.close();
}

TEST_F(ViewTest, AMissingFileShowsTheOpenErrorAndNoViewerButStillUnlocks) {
    const std::string path = work() + "/missing.nc";
    ui::FrmView view(ctx, nullptr);
    EXPECT_FALSE(load(view, path));
    // The caller's lock would stay held if a failed load did not give it back.
    EXPECT_EQ(unlocks, 1);
    ASSERT_EQ(boxTexts(), (std::vector<std::string>{"Fail to open File\r\rNo such file or directory\r\r" + path}));
    EXPECT_EQ(prompt.requests().front().title, "File Viewer");
    EXPECT_FALSE(view.isVisible());
    // The opener's road: nothing is shown and the lock is given back.
    int released = 0;
    ui::View_ShowFile(ctx, nullptr, path, [&] { ++released; });
    EXPECT_EQ(released, 1);
}

TEST_F(ViewTest, TypingChangesNothingButTheKeysStillMove) {
    ui::FrmView view(ctx, nullptr);
    ASSERT_TRUE(load(view, fixture("keys.nc", "O0001\nG00 X0\nM30\n")));
    view.show();
    const QString before = view.txtView->toPlainText();
    view.txtView->setFocus();
    // Printable keys, editing keys and the paste and cut shortcuts are all sent to the text
    // itself, which must stay the same.
    QTest::keyClicks(view.txtView, "abc 123;");
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Tab})
        QTest::keyClick(view.txtView, k);
    QTest::keyClick(view.txtView, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view.txtView, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(view.txtView->toPlainText(), before);
    EXPECT_TRUE(view.isVisible());
    view.txtView->moveCursor(QTextCursor::Start);
    // From the start, Down reaches the second line and Shift+End selects to its end, which proves
    // that the cursor moves and the selection grows.
    QTest::keyClick(view.txtView, Qt::Key_Down);
    QTest::keyClick(view.txtView, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.txtView->textCursor().selectedText(), "G00 X0");
    view.mnuExit->trigger();
    EXPECT_FALSE(view.isVisible());
}

TEST_F(ViewTest, ThePlaceIsClippedOnOpenAndSavedOnlyFromTheNormalState) {
    // Stores a place whose left edge is far beyond any screen, while the other values are
    // ordinary.
    for (auto [key, value] : {std::pair{"Top", 10.0}, {"Left", 9.9e6}, {"Width", 6000.0}, {"Height", 4000.0}})
        ASSERT_EQ(profile::writeString(configFile(), "ComViewerPosition", key,
                                       foundation::clsConfIO::positionText(static_cast<float>(value))),
                  0);
    const std::string path = fixture("place.txt", "x\n");
    {
        ui::FrmView view(ctx, nullptr);
        ASSERT_TRUE(load(view, path));
        const QRect screen = view.screen()->geometry();
        // A left edge off the screen moves to 5 % of its width.
        EXPECT_NEAR(view.pos().x(), screen.width() * 0.05, 1.5);
        view.show();
        view.move(40, 30);
        // The window is closed while maximized, so neither the move before it nor the corrected
        // left edge may be stored.
        view.showMaximized();
        QApplication::processEvents();
        view.close();
    }
    // Still the value written at the start, so the first window saved nothing.
    EXPECT_EQ(stored("Left"), foundation::clsConfIO::positionText(9.9e6f));
    int clientLeft = 0;
    {
        ui::FrmView view(ctx, nullptr);
        ASSERT_TRUE(load(view, path));
        view.show();
        view.move(40, 30);
        QApplication::processEvents();
        // The place of the client area inside the frame is stored.
        clientLeft = view.geometry().x();
        view.close();
    }
    // The store keeps twips, 1440 to the inch. At 96 dots an inch a pixel is 15 twips, so a left
    // edge at 40 pixels would be stored as 600.
    EXPECT_EQ(stored("Left"), foundation::clsConfIO::positionText(static_cast<float>(
                                  clientLeft * 1440.0 / qApp->primaryScreen()->logicalDotsPerInchX())));
}

}  // namespace
}  // namespace qel::fileops::test
