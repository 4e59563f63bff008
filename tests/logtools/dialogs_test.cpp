// The viewer's five dialogs under the offscreen platform: what each shows as it opens, what
// it refuses with which text, and the Find dialog driving a real view.
#include "noxlog/dialogvalues.h"
#include "noxlog/ui/dialogs.h"
#include "uifixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

namespace {

using namespace noxlogtest;
using namespace qel::noxlog;
using namespace qel::noxlog::ui;

std::string str(const QString& s) { return s.toStdString(); }

// WithApp comes first among the bases, so it is constructed before the environment fixture and
// destroyed after it.
class DialogTest : private WithApp, public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        prompt.setProgramTitle(texts.text(kTextTitle));
    }
    std::size_t boxes() const { return prompt.requests().size(); }
    // With no box shown this gives an empty text, since back() on an empty list is undefined.
    std::string lastBox() const { return prompt.requests().empty() ? "" : prompt.requests().back().text; }

    qel::foundation::ScriptedResponder prompt;
    LogTexts texts{1033};
};

TEST_F(DialogTest, OpenAtStartUpMustChooseALog) {
    COpenLogDlg dlg(prompt, texts);
    // -1 means that no log has been chosen yet: the dialog then preselects row 0 and disables
    // Cancel. The next test opens with 4 and may cancel.
    dlg.m_nIndex = -1;
    dlg.show();
    // Fatal on purpose: item(i) returns null past the end, and the loop below dereferences eleven
    // items.
    ASSERT_EQ(dlg.list()->count(), 11);
    const char* names[] = {"NOXLIBQ6.LOG", "NOXLIBETH.LOG", "NOXLIBRM.LOG", "QS420K.LOG",  "NOXLIBZ.LOG", "NOXLIBZB.LOG",
                           "NCHUBNET.LOG", "UNOTEFN.LOG",   "CNCITEM.LOG",  "HWWATCH.LOG", "SCRNUNIT.LOG"};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(str(dlg.list()->item(i)->text()), names[i]);
    EXPECT_EQ(dlg.list()->currentRow(), 0);
    EXPECT_TRUE(dlg.list()->item(0)->isSelected());
    EXPECT_FALSE(dlg.cancelButton()->isEnabled());
    EXPECT_TRUE(dlg.okButton()->isDefault());
    saveShot(&dlg, "noxlog-dialog-open");

    // Esc and the close box do nothing yet.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());

    // A double click only selects.
    const QRect third = dlg.list()->visualItemRect(dlg.list()->item(2));
    QTest::mouseDClick(dlg.list()->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.list()->item(2)->isSelected());

    // OK without a selection is refused.
    dlg.list()->clearSelection();
    // clearSelection leaves the current row where the double click put it, at 2, so this refusal
    // shows that OK goes by the selection and not by the current row.
    dlg.okButton()->click();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(boxes(), 1u);
    EXPECT_EQ(lastBox(), "Please select a log file.");
    EXPECT_EQ(prompt.requests().back().flags, 64);

    dlg.list()->item(1)->setSelected(true);
    dlg.okButton()->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nIndex, 1);
}

TEST_F(DialogTest, OpenLaterCanBeCancelled) {
    // Key 0 stands for a click on Cancel. Both ways out must reject and leave m_nIndex at the 4 it
    // was given.
    for (int key : {0, int(Qt::Key_Escape)}) {
        COpenLogDlg dlg(prompt, texts);
        dlg.m_nIndex = 4;
        dlg.show();
        EXPECT_EQ(dlg.list()->currentRow(), 4);
        EXPECT_TRUE(dlg.cancelButton()->isEnabled());
        if (key)
            QTest::keyClick(&dlg, Qt::Key(key));
        else
            dlg.cancelButton()->click();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.m_nIndex, 4);
    }
}

TEST_F(DialogTest, JumpTakesNumbersOfThePageOnly) {
    // A position counts from 1 within the page: the typed number less m_nPageStart, so 201 gives 1
    // and 400 gives 200. " +250x" reads as 250, since a leading blank and plus are accepted and
    // reading stops at the x. 4294967497 is 2^32 + 201 and would pass as 201 if the reading
    // wrapped at 32 bits.
    struct Case {
        const char* typed;
        int position;  // 0: refused
    } cases[] = {{"201", 1}, {"400", 200}, {" +250x", 50}, {"200", 0}, {"401", 0},
                 {"-5", 0},  {"", 0},      {"abc", 0},     {"4294967497", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CJumpDlg dlg(prompt, texts);
        dlg.m_nPageStart = 200;
        dlg.m_nPerPage = 200;
        dlg.show();
        EXPECT_EQ(str(dlg.numberBox()->text()), "201");
        // m_nResult has two meanings: as the dialog opens it is the full line number on show, 201,
        // and after an accepted OK it is the position within the page.
        EXPECT_EQ(dlg.m_nResult, 201);
        if (std::string(c.typed) == "201") saveShot(&dlg, "noxlog-dialog-jump");
        dlg.numberBox()->setText(c.typed);
        // All cases share one prompt, so the boxes of earlier refusals are still counted; only the
        // growth from here on belongs to this case.
        const std::size_t before = boxes();
        dlg.okButton()->click();
        // The same text goes through the plain function too, so dialog and function must agree;
        // value_or turns its refusal into the 0 of the table.
        EXPECT_EQ(jumpPosition(c.typed, 200, 200).value_or(0), c.position);
        if (c.position) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.m_nResult, c.position);
            EXPECT_EQ(boxes(), before);
        } else {
            EXPECT_TRUE(dlg.isVisible());
            ASSERT_EQ(boxes(), before + 1);
            EXPECT_EQ(lastBox(), "Please enter line number within the range from 201 to 400.");
        }
    }
    EXPECT_EQ(readDecimal("  -17z"), -17);
    // A number too large for 32 bits stops at the largest value instead of wrapping.
    EXPECT_EQ(readDecimal("99999999999"), INT32_MAX);
}

TEST_F(DialogTest, PageSettingRefusesSizesOutside1To1000) {
    struct Case {
        // Both ends of the range are tried from both sides: 0 and 1, 1000 and 1001. The last case
        // reads as 300, the words after the number being ignored.
        const char* typed;
        bool taken;
    } cases[] = {{"0", false}, {"1001", false}, {"", false}, {"1", true}, {"1000", true}, {" 300 per page", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CPageSetDlg dlg(prompt, texts);
        dlg.m_nInterval = 2;
        dlg.m_nPerPage = 200;
        dlg.show();
        EXPECT_EQ(str(dlg.perPageBox()->text()), "200");
        EXPECT_EQ(dlg.timer()->value(), 2);
        dlg.perPageBox()->setText(c.typed);
        // The timer is changed in the refused cases as well, to show that OK stores both values or
        // neither: a bad page size leaves m_nInterval at 2 although the box says 7.
        dlg.timer()->setValue(7);
        const std::size_t before = boxes();
        dlg.okButton()->click();
        if (c.taken) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.m_nPerPage, readDecimal(c.typed));
            EXPECT_EQ(dlg.m_nInterval, 7);
        } else {
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(boxes(), before + 1);
            EXPECT_EQ(lastBox(), "Please enter number within the range from 1 to 1000.");
            EXPECT_EQ(dlg.m_nPerPage, 200);
            EXPECT_EQ(dlg.m_nInterval, 2);
        }
    }
}

TEST_F(DialogTest, TheTimerStepsWithinItsRangeAndIsNeverTyped) {
    CPageSetDlg dlg(prompt, texts);
    // One below the maximum, so of the three Up keys the first reaches 60 and the other two must
    // change nothing.
    dlg.m_nInterval = 59;
    dlg.m_nPerPage = 200;
    dlg.show();
    QSpinBox* spin = dlg.timer();
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 60);
    spin->setFocus();
    QTest::keyClicks(spin, "7");
    EXPECT_EQ(spin->value(), 59);
    for (int i = 0; i < 3; ++i) QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->value(), 60);
    spin->setValue(1);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(spin->value(), 1);
    saveShot(&dlg, "noxlog-dialog-page");
}

TEST_F(DialogTest, PrintRangeOpensOnAllEveryTime) {
    {
        CPrintRangeDlg dlg(prompt, texts);
        dlg.show();
        EXPECT_TRUE(dlg.allButton()->isChecked());
        dlg.pageButton()->click();
        dlg.okButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.m_bAll);
    }
    CPrintRangeDlg again(prompt, texts);
    // Set against the default before the dialog is shown: showing it must put both the button and
    // m_bAll back to all, whatever the caller left there.
    again.m_bAll = false;
    again.show();
    EXPECT_TRUE(again.allButton()->isChecked());
    EXPECT_TRUE(again.m_bAll);
    saveShot(&again, "noxlog-dialog-print");
}

// The Find dialog over a real view: it runs modally, so the test drives it from the loop.
class FindDialogTest : public ViewTest {};

TEST_F(FindDialogTest, FindNextDrivesTheViewUntilTheEnd) {
    writeRecords(20);
    const std::string rec = "alpha key one key two";
    // Padded with blanks to the full 256 bytes of a record. "key" starts at columns 6 and 14 of
    // this text, which are the match columns expected below.
    patch(20 * 256, rec + std::string(256 - rec.size(), ' '));
    openFrame();
    QtLogDialogs qtDialogs(prompt, texts);
    qtDialogs.setView(view());
    auto* v = view();
    std::vector<std::pair<int, int>> stops;
    bool driven = false;
    const auto drive = [&](CFindDlg& dlg) {
        // The view must already know the dialog while it runs; the pointer is set just before
        // runModal.
        EXPECT_EQ(v->g_pFindDlg, static_cast<FindDialog*>(&dlg));
        EXPECT_FALSE(dlg.findNextButton()->isEnabled());
        EXPECT_TRUE(dlg.findNextButton()->isDefault());
        // One letter first, because the button has to become enabled with the first character and
        // not only with the whole key.
        QTest::keyClicks(dlg.keyBox(), "k");
        EXPECT_TRUE(dlg.findNextButton()->isEnabled());
        QTest::keyClicks(dlg.keyBox(), "ey");
        saveShot(&dlg, "noxlog-dialog-find");
        const auto press = [&] {
            QTest::keyClick(dlg.keyBox(), Qt::Key_Return);
            QCoreApplication::processEvents();  // the view's search is queued
            // Once a box is waiting in prompt the stop is recorded with -1 in place of the caret
            // index, meaning that the search ended without a match.
            stops.emplace_back(prompt.requests().empty() ? v->m_nCaretIndex : -1, v->m_nMatchColumn);
        };
        press();
        EXPECT_TRUE(dlg.m_bNewSearch);  // from nothing to "key"
        press();
        EXPECT_FALSE(dlg.m_bNewSearch);  // the same key continues
        press();                         // no more on the page
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].text, "Log Viewer has finished to search log records.");
        EXPECT_EQ(str(dlg.keyBox()->selectedText()), "key");
        // A changed key starts a new search.
        QTest::keyClick(dlg.keyBox(), Qt::Key_End);
        // The finished search left "key" selected, so typing would replace it; the End key before
        // this drops the selection and the box then holds "key two".
        QTest::keyClicks(dlg.keyBox(), " two");
        // Without this the old box would make press record -1 again, even for a match.
        prompt.clear();
        press();
        EXPECT_TRUE(dlg.m_bNewSearch);
        // "key two" fits only the second "key", so the new search passes over column 6 and stops
        // at 14.
        EXPECT_EQ(stops.back(), std::make_pair(0, 14));
        driven = true;
    };
    // Queued before runModal blocks, so it runs inside the dialog's own event loop, when the
    // dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dlg = qobject_cast<CFindDlg*>(modal)) drive(*dlg);
        // Whatever happened, the modal loop ends.
        if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    // What the view's Find command does, with the Qt dialog.
    std::unique_ptr<FindDialog> dlg = qtDialogs.createFind([v] { v->OnFindNext(); });
    v->g_pFindDlg = dlg.get();
    dlg->runModal();
    // The view must not keep a pointer to a dialog that is destroyed when this test returns.
    v->g_pFindDlg = nullptr;
    // A failed ASSERT inside drive leaves only that lambda. The flag is set on its last line, so
    // this stops the test before stops is indexed.
    ASSERT_TRUE(driven);
    ASSERT_GE(stops.size(), 3u);
    EXPECT_EQ(stops[0], std::make_pair(0, 6));
    EXPECT_EQ(stops[1], std::make_pair(0, 14));
    EXPECT_EQ(stops[2].first, -1);
}

}  // namespace
