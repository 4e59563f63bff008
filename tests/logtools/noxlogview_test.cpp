// The log view: numbered pages, the empty page, the keyboard selection, copy, find, jump,
// clear and monitoring, on ring logs the CNC library wrote.
#include "uifixture.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace noxlogtest;
using namespace qel::noxlog;

// Drives the log view through its command handlers, synthetic keys and scripted dialogs, then
// checks its state, the enabled commands, the recorded message boxes and the log file. Tests write
// the ring first and open the frame afterwards, because opening loads the first page; expected
// text comes from newest(i), with 0 as the latest record. Dialog callbacks run inside the handler
// that raises the dialog, so checks in a callback see the dialog open and checks after the handler
// see it closed. Message box requests add up over a test, so their counts are running totals.
std::string str(const QString& s) { return s.toStdString(); }

TEST_F(ViewTest, PagesAreNumberedFromTheNewestRecord) {
    writeRecords(250);
    openFrame();
    auto* v = view();
    EXPECT_EQ(v->m_nPerPage, 200);
    ASSERT_EQ(v->m_nRecordCount, 200);
    // A line is a seven-character prefix (blank, four digits, two blanks) followed by the record
    // text. The number is page start plus index plus one, so index 0 on the first page gives 0001.
    EXPECT_EQ(str(v->lineText(0)), " 0001  " + newest(0));
    EXPECT_EQ(str(v->lineText(199)), " 0200  " + newest(199));

    v->OnNextPage();
    EXPECT_EQ(v->m_nPageStart, 200);
    // 250 records less the 200 on the first page leave 50, numbered 200 + 0 + 1 = 201 up to 200 +
    // 49 + 1 = 250.
    ASSERT_EQ(v->m_nRecordCount, 50);
    EXPECT_EQ(str(v->lineText(0)), " 0201  " + newest(200));
    EXPECT_EQ(str(v->lineText(49)), " 0250  " + newest(249));
    EXPECT_TRUE(enabled(kCmdCopy));

    // Past the last record the pages are empty, up to the ring's 2000 positions.
    v->OnNextPage();
    EXPECT_EQ(v->m_nPageStart, 400);
    EXPECT_EQ(v->m_nRecordCount, 0);
    EXPECT_FALSE(enabled(kCmdCopy));
    // Seven steps of 200 lead from 400 to 1800, the last full page of 2000 positions; the other
    // thirteen must leave the page start alone.
    for (int i = 0; i < 20; ++i) v->OnNextPage();
    EXPECT_EQ(v->m_nPageStart, 1800);

    v->OnPrevPage();
    EXPECT_EQ(v->m_nPageStart, 1600);
    // Eight steps lead from 1600 to 0, and the remaining twelve must not take the start below
    // zero.
    for (int i = 0; i < 20; ++i) v->OnPrevPage();
    EXPECT_EQ(v->m_nPageStart, 0);
    EXPECT_EQ(v->m_nRecordCount, 200);
}

TEST_F(ViewTest, AnEmptyLogHasNothingToActOn) {
    writeRecords(5);
    CNoxlogDoc clearer;
    // A separate document clears the file before the frame opens, so the view starts on a valid
    // log without records instead of emptying a page it had loaded.
    ASSERT_EQ(clearer.ClearLogFile(nox::ringfile::kFileName), 0);
    openFrame();
    auto* v = view();
    EXPECT_EQ(v->m_nRecordCount, 0);
    // An empty page still has a total size of 1 by 1, not 0 by 0.
    EXPECT_EQ(v->m_sizeTotal, QSize(1, 1));
    for (int command : {kCmdCopy, kCmdFind, kCmdJump, kCmdPrint}) EXPECT_FALSE(enabled(command)) << command;
    for (int command : {kCmdOpen, kCmdNextPage, kCmdPrevPage, kCmdClear, kCmdUpdate, kCmdPageSetting, kCmdMonitor})
        EXPECT_TRUE(enabled(command)) << command;
    // With no record to stand on, the arrows must leave caret and selection at zero, with or
    // without Shift, and raise no message box.
    key(Qt::Key_Down);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Up);
    EXPECT_EQ(v->m_nCaretIndex, 0);
    EXPECT_EQ(v->m_nCaretLine, 0);
    EXPECT_EQ(v->m_nSelLength, 0);
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(ViewTest, ShiftArrowsSelectTheRecordsTheCaretPasses) {
    writeRecords(250);
    openFrame();
    auto* v = view();
    v->GoToLine(5, 0);
    ASSERT_EQ(v->m_nCaretIndex, 5);
    // Shift+Down selects the record the caret leaves, not the one it reaches: from 5, three
    // presses select 5, 6 and 7 and put the caret on 8, which stays unselected.
    for (int i = 0; i < 3; ++i) key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(v->m_nCaretIndex, 8);
    for (int p = 0; p < 10; ++p) EXPECT_EQ(v->m_abSelected[p], p >= 5 && p <= 7 ? 1 : 0) << p;
    // Going back up takes the record the caret arrives on out of the selection, so 7 is dropped
    // while 5 and 6 remain, a length of 2.
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(v->m_nCaretIndex, 7);
    EXPECT_EQ(v->m_abSelected[7], 0);
    EXPECT_EQ(v->m_abSelected[6], 1);
    EXPECT_EQ(v->m_nSelLength, 2);

    // A plain arrow drops the selection; so does Esc.
    key(Qt::Key_Down);
    EXPECT_EQ(v->m_nCaretIndex, 8);
    EXPECT_EQ(v->m_abSelected[5] + v->m_abSelected[6], 0);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(v->m_abSelected[8], 1);
    key(Qt::Key_Escape);
    EXPECT_EQ(v->m_abSelected[8], 0);

    // Down at the bottom of the window scrolls one line; the caret stays on the last line.
    const int visible = v->GetVisibleLines();
    ASSERT_GT(visible, 3);
    v->GoToLine(0, 0);
    // The first visible - 1 presses bring the caret to the bottom line; the remaining three
    // scroll, which gives a top line of 3.
    for (int i = 0; i < visible + 2; ++i) key(Qt::Key_Down);
    EXPECT_EQ(v->m_nCaretIndex, visible + 2);
    EXPECT_EQ(v->m_nCaretLine, visible - 1);
    EXPECT_EQ(v->m_nTopLine, 3);
    // Up at the top line scrolls back.
    for (int i = 0; i < visible + 1; ++i) key(Qt::Key_Up);
    // Of the visible + 1 presses, visible - 1 bring the caret to the top line and two scroll, so
    // the top line goes from 3 to 1.
    EXPECT_EQ(v->m_nTopLine, 1);
    EXPECT_EQ(v->m_nCaretIndex, 1);
    EXPECT_EQ(v->m_nCaretLine, 0);
}

TEST_F(ViewTest, CopyPutsTheSelectedRecordsOnTheClipboard) {
    writeRecords(20);
    openFrame();
    auto* v = view();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The flags are set directly and leave a gap at 4, so the copy has to go by each record's flag
    // and not by a range from first to last.
    v->m_abSelected[3] = 1;
    v->m_abSelected[5] = 1;
    clipboard->setText("before");
    // Both keys copy, through the window's key table.
    for (auto mods : {std::pair{Qt::Key_C, Qt::ControlModifier}, std::pair{Qt::Key_Insert, Qt::ControlModifier}}) {
        // Resetting the text in each round keeps the first key's result from passing as the
        // second's.
        clipboard->setText("before");
        QTest::keyClick(frame.get(), mods.first, mods.second);
        // Copied records come without their number prefix, in page order, and each one ends in CR
        // LF, the last included.
        EXPECT_EQ(str(clipboard->text()), newest(3) + "\r\n" + newest(5) + "\r\n");
    }
    // The selection stays; copying nothing empties the clipboard.
    EXPECT_EQ(v->m_abSelected[3], 1);
    v->ClearSelection(true);
    v->CopySelection();
    EXPECT_TRUE(clipboard->text().isEmpty());
}

TEST_F(ViewTest, FindStopsAtEachMatchThenReportsTheEnd) {
    writeRecords(20);
    const std::vector<std::string> texts = {"alpha key one key two", "no match here", "key three"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string rec = texts[i];
        rec.resize(256, ' ');
        // Overwrites the three newest records in the file. Records take 256 bytes each and the
        // first starts at offset 256, so the newest of 20 lies at 20 * 256 = 5120 and the one
        // before it at 4864. This has to happen before the frame opens and reads the file.
        patch((20 - i) * 256, rec);
    }
    openFrame();
    auto* v = view();
    struct Stop {
        int record, column;
    };
    std::vector<Stop> stops;
    int endBoxes = 0;
    dialogs.onFind = [&](ScriptedLogDialogs::ScriptedFind& dlg) {
        EXPECT_EQ(v->g_pFindDlg, &dlg);
        const auto next = [&](const std::string& word) {
            // A search that runs out shows a message box, so a grown request count tells the end
            // from a match. The end is stored as -1, -1.
            const std::size_t boxes = prompt.requests().size();
            dlg.findNext(word);
            if (prompt.requests().size() > boxes) {
                ++endBoxes;
                EXPECT_EQ(prompt.requests().back().text, "Log Viewer has finished to search log records.");
                EXPECT_EQ(prompt.requests().back().flags, 64);
                stops.push_back({-1, -1});
            } else {
                stops.push_back({v->m_nCaretIndex, v->m_nMatchColumn});
                // The find position is the column just past the match, where the next search goes
                // on: a match at 6 with "key" leaves 9, and the next hit is at 14.
                EXPECT_EQ(v->m_nFindPos, v->m_nMatchColumn + static_cast<int>(word.size()));
            }
        };
        // Three matches, then the end box, then a fifth search that begins again at the first
        // match.
        for (int i = 0; i < 5; ++i) next("key");
        EXPECT_EQ(dlg.keyWordSelections, 1);  // after the end box
        next("three");                         // a changed key starts at the top again
        EXPECT_TRUE(dlg.m_bNewSearch);
        // Going on from "three" in record 2 would find no further "key"; the expected stop at
        // record 0, column 6, comes from the restart.
        next("key");
        EXPECT_TRUE(dlg.m_bNewSearch);
    };
    v->OnEditFind();
    const std::vector<std::pair<int, int>> expected = {{0, 6}, {0, 14}, {2, 0}, {-1, -1}, {0, 6}, {2, 4}, {0, 6}};
    ASSERT_EQ(stops.size(), expected.size());
    for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(stops[i].record, expected[i].first) << i;
        EXPECT_EQ(stops[i].column, expected[i].second) << i;
    }
    EXPECT_EQ(endBoxes, 1);
    // Closing the dialog ends the search.
    EXPECT_EQ(v->g_pFindDlg, nullptr);
    EXPECT_TRUE(v->m_strFindKey.isEmpty());
}

TEST_F(ViewTest, JumpLandsOnTheRecordAskedFor) {
    writeRecords(250);
    openFrame();
    auto* v = view();
    v->OnNextPage();
    ASSERT_EQ(v->m_nPageStart, 200);
    int asked = 0;
    // The dialog hands back the position on the page, counted from 1.
    dialogs.onJump = [&](int pageStart, int perPage, int& result) {
        EXPECT_EQ(pageStart, 200);
        EXPECT_EQ(perPage, 200);
        // For record 230 on the page starting at 200 the result is 30. Asking for 400 gives 200,
        // beyond the 50 records there, and the caret lands on the last one, 250.
        result = asked - pageStart;
        return true;
    };
    for (auto [record, landed] : {std::pair{250, 250}, std::pair{201, 201}, std::pair{230, 230}, std::pair{400, 250}}) {
        asked = record;
        v->OnJump();
        EXPECT_EQ(str(v->lineText(v->m_nCaretIndex)).substr(0, 7), QString::asprintf(" %04d  ", landed).toStdString())
            << record;
    }
    EXPECT_EQ(dialogs.jumpCount, 4);
    // Cancel leaves the caret.
    dialogs.onJump = [](int, int, int&) { return false; };
    v->OnJump();
    // The last jump ended on record 250, which is index 49 on this page.
    EXPECT_EQ(v->m_nCaretIndex, 49);
}

TEST_F(ViewTest, PageSettingTakesTheIntervalAndANewPageSize) {
    writeRecords(250);
    openFrame();
    auto* v = view();
    v->OnNextPage();
    dialogs.onPageSetting = [](int& interval, int& perPage) {
        EXPECT_EQ(interval, 2);
        EXPECT_EQ(perPage, 200);
        interval = 5;
        perPage = 100;
        return true;
    };
    v->OnPageSetting();
    EXPECT_EQ(v->m_nInterval, 5);
    EXPECT_EQ(v->m_nPerPage, 100);
    // A new page size goes back to the first page. From there two steps of 100 reach 200, where 50
    // of the 250 records are left.
    EXPECT_EQ(v->m_nPageStart, 0);
    EXPECT_EQ(v->m_nRecordCount, 100);
    v->OnNextPage();
    v->OnNextPage();
    EXPECT_EQ(v->m_nRecordCount, 50);
    // The same size keeps the page.
    dialogs.onPageSetting = [](int& interval, int&) {
        interval = 1;
        return true;
    };
    v->OnPageSetting();
    EXPECT_EQ(v->m_nPageStart, 200);
    EXPECT_EQ(v->m_nInterval, 1);
}

TEST_F(ViewTest, ClearAsksFirst) {
    writeRecords(30);
    openFrame();
    auto* v = view();
    const std::string before = bytes();
    // The answer is set before the command because OnClear raises its question and acts on the
    // reply before it returns.
    prompt.answer(qel::foundation::kResultCancel);
    v->OnClear();
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Are you sure that you want to clear all log ?");
    EXPECT_EQ(prompt.requests()[0].flags, 1 | 48 | 256);  // OK/Cancel, warning, Cancel preselected
    EXPECT_EQ(prompt.requests()[0].title, "Varda Noxwin Library Log Viewer");
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(v->m_nRecordCount, 30);

    prompt.answer(qel::foundation::kResultOk);
    v->OnClear();
    EXPECT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(v->m_nRecordCount, 0);
    EXPECT_EQ(word(), 1);
    EXPECT_FALSE(v->caretShown());
}

TEST_F(ViewTest, ClearAndReadFailuresShowTheirTexts) {
    writeRecords(30);
    openFrame();
    auto* v = view();
    // A file of another size: the clear is refused with its text, the re-read too.
    const std::string good = bytes();
    qel::test::writeFile(logFile(), good + "x");
    prompt.answer(qel::foundation::kResultOk);
    v->OnClear();
    // The three boxes are the question, the refused clear and the failed re-read: the view reads
    // the file again even when the clear did not succeed.
    ASSERT_EQ(prompt.requests().size(), 3u);
    EXPECT_EQ(prompt.requests()[1].text, "Error: Invalid file size.");
    EXPECT_EQ(prompt.requests()[1].flags, 48);
    EXPECT_EQ(prompt.requests()[2].text, "Error: Invalid file size.");
    // A failed read leaves the page empty instead of keeping the old records, and the commands
    // that need a record go grey with it.
    EXPECT_EQ(v->m_nRecordCount, 0);
    EXPECT_FALSE(enabled(kCmdCopy));
    // A missing file on Update.
    ::unlink(logFile().c_str());
    v->OnUpdateLog();
    EXPECT_EQ(prompt.requests().back().text, "Error: File or path is not found.");
}

TEST_F(ViewTest, MonitoringShowsTheFirstPageAndFollowsTheWriter) {
    writeRecords(250);
    openFrame();
    auto* v = view();
    v->OnNextPage();
    ASSERT_EQ(v->m_nPageStart, 200);
    EXPECT_FALSE(frame->monitorPane()->isEnabled());

    // Switching on from the second page goes back to the first, where new records arrive.
    v->OnMonitor();
    EXPECT_TRUE(v->m_bMonitor);
    EXPECT_EQ(v->m_nPageStart, 0);
    EXPECT_EQ(v->m_nRecordCount, 200);
    EXPECT_TRUE(frame->monitorPane()->isEnabled());
    EXPECT_TRUE(frame->action(kCmdMonitor)->isChecked());
    for (int command : {kCmdOpen, kCmdCopy, kCmdFind, kCmdJump, kCmdPrint, kCmdClear, kCmdUpdate, kCmdNextPage,
                        kCmdPrevPage})
        EXPECT_FALSE(enabled(command)) << command;
    EXPECT_TRUE(enabled(kCmdPageSetting));
    EXPECT_TRUE(enabled(kCmdMonitor));
    EXPECT_FALSE(v->caretShown());
    saveShot(frame.get(), "noxlog-monitoring");

    // The first tick after switching on reads; new records appear at the top.
    const std::string top = str(v->recordText(0));
    writeRecords(3);
    v->OnTimer();
    EXPECT_EQ(str(v->recordText(0)), newest(0));
    // Three new records push the former top record from index 0 to index 3.
    EXPECT_EQ(str(v->recordText(3)), top);

    // While an arrow key is held the read waits; it comes on the tick after the release.
    writeRecords(2);
    // A press without a release keeps the key down for the ticks that follow.
    QTest::keyPress(v, Qt::Key_Down);
    // Twice the interval gives a read time to fall due, so the unchanged page shows that the held
    // key is what delays it.
    for (int i = 0; i < 2 * v->m_nInterval; ++i) v->OnTimer();
    EXPECT_EQ(str(v->recordText(3)), top);
    QTest::keyRelease(v, Qt::Key_Down);
    v->OnTimer();
    EXPECT_EQ(str(v->recordText(0)), newest(0));
    // The two records written during the hold now move the former top from 3 to 5.
    EXPECT_EQ(str(v->recordText(5)), top);

    // Off again: the commands come back, the pane greys.
    v->OnMonitor();
    EXPECT_FALSE(frame->monitorPane()->isEnabled());
    EXPECT_FALSE(frame->action(kCmdMonitor)->isChecked());
    EXPECT_TRUE(enabled(kCmdCopy));
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(ViewTest, AFailingMonitoredReadShowsOneBoxUntilAGoodRead) {
    writeRecords(20);
    openFrame();
    auto* v = view();
    v->OnMonitor();
    const std::string good = bytes();
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) v->OnTimer();
    };
    qel::test::writeFile(logFile(), good.substr(0, 100));
    // Ten ticks span several failing reads, yet only the first of them may show a box.
    ticks(10);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Error: Invalid file size.");
    qel::test::writeFile(logFile(), good);
    // The good read brings the records back without a box and ends the silence, so the missing
    // file below is reported again.
    ticks(4);
    EXPECT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(v->m_nRecordCount, 20);
    ::unlink(logFile().c_str());
    ticks(10);
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[1].text, "Error: File or path is not found.");
}

TEST_F(ViewTest, ScreenshotOfAPageWithASelectionAndAMatch) {
    writeRecords(120);
    openFrame();
    auto* v = view();
    dialogs.onFind = [&](ScriptedLogDialogs::ScriptedFind& dlg) {
        // The picture and pixel checks are made inside the callback because closing the dialog
        // clears the find key, and the highlight needs it.
        dlg.findNext("cnc_setpath");
        dlg.findNext("cnc_setpath");
        EXPECT_EQ(v->m_nCaretIndex, 2);
        EXPECT_FALSE(v->m_strFindKey.isEmpty());
        // The key word sits on the button colour where the match is.
        const QImage shown = v->viewport()->grab().toImage();
        const QFontMetrics fm(v->viewFont(), v->viewport());
        // The match column counts from the start of the record, so the seven prefix characters are
        // added before measuring where the match begins in pixels.
        const int x = fm.horizontalAdvance(v->lineText(2).left(7 + v->m_nMatchColumn));
        // The caret line counts from the top of the window, not of the page, which makes it fit
        // the grabbed viewport.
        const int y = v->m_nCaretLine * v->m_sizeChar.height();
        // One pixel right of the match start must show the highlight, and two pixels left of it
        // the plain background, which pins the left edge.
        EXPECT_EQ(shown.pixelColor(x + 1, y).rgb(), v->palette().color(QPalette::Button).rgb());
        EXPECT_EQ(shown.pixelColor(x - 2, y).rgb(), v->palette().color(QPalette::Base).rgb());
        // Find starts by dropping the selection; these records were selected before.
        for (int p = 5; p <= 7; ++p) v->m_abSelected[p] = 1;
        // Writing the flags directly does not repaint the view, so an update is requested before
        // the shot.
        v->viewport()->update();
        saveShot(frame.get(), "noxlog-page-selection-find");
    };
    v->OnEditFind();
}

}  // namespace
