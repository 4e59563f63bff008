// Every text of the log viewer's dialogs shows whole in English and Japanese; Ctrl+A selects
// the whole text of each of their text boxes.
#include "noxlog/ui/dialogs.h"
#include "noxlog/ui/mainframe.h"
#include "noxlog/ui/noxlogapp.h"
#include "ringfixture.h"
#include "uifixture.h"

#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

using namespace noxlogtest;
using namespace qel::noxlog;
using namespace qel::noxlog::ui;

class TextFitTest : private WithApp,
                    public qel::test::QelEnvTest,
                    public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        texts = std::make_unique<LogTexts>(GetParam());
    }

    void check(QWidget* form, const std::string& name) {
        const QStringList faults = qel::test::shownTextFitFaults(form);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n" << faults.join('\n').toStdString();
        const QStringList keys = qel::test::selectAllFaults(form);
        EXPECT_TRUE(keys.isEmpty()) << name << ":\n" << keys.join('\n').toStdString();
        saveShot(form, "textfit_" + name + "_" + qel::test::languageTag(GetParam()));
        form->hide();
    }

    qel::foundation::ScriptedResponder prompt;
    std::unique_ptr<LogTexts> texts;
    qel::foundation::ui::TextBoxKeys textBoxKeys;  // as the program has it
};

TEST_P(TextFitTest, EveryDialogShowsItsTextsWhole) {
    COpenLogDlg open(prompt, *texts);
    check(&open, "open");
    QWidget view;
    CFindDlg find(prompt, *texts, &view, [] {});
    check(&find, "find");
    CJumpDlg jump(prompt, *texts);
    jump.m_nPageStart = 1;
    jump.m_nPerPage = 100;
    check(&jump, "jump");
    CPrintRangeDlg range(prompt, *texts);
    check(&range, "printrange");
    CPageSetDlg page(prompt, *texts);
    page.m_nInterval = 5;
    page.m_nPerPage = 100;
    check(&page, "pageset");
}

// The program as it starts: Ctrl+A selects the whole text of a box whose form refuses keys
// with Ctrl as typed characters.
class RunTest : private WithApp, public RingLogTest {};

TEST_F(RunTest, CtrlASelectsTheWholeTextOfAFilteredBox) {
    writeRecords(5);
    qel::foundation::ScriptedResponder prompt;
    ui::CNoxlogApp app(prompt);
    // The log the library wrote, chosen in the Open dialog of the start.
    qel::test::onModal("openLogDialog", [](QWidget* dialog) {
        if (auto* list = dialog->findChild<QListWidget*>()) list->setCurrentRow(1);
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->isDefault()) return b->click();
    });
    QString fault = QStringLiteral("not shown");
    QTimer up;
    QObject::connect(&up, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<ui::CMainFrame*>(w);
            if (!frame || !frame->isVisible() || QApplication::activeModalWidget()) continue;
            up.stop();
            fault = qel::test::filteredBoxFault(frame);
            frame->close();
        }
    });
    up.start(20);
    EXPECT_EQ(app.Run({"noxlog"}), 0);
    EXPECT_EQ(fault.toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
