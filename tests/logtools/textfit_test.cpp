// Every text of the log viewer's dialogs shows whole in English and Japanese.
#include "noxlog/ui/dialogs.h"
#include "uifixture.h"

#include "qttestsupport/textfit.h"

#include <QLabel>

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
        saveShot(form, "textfit_" + name + "_" + qel::test::languageTag(GetParam()));
        form->hide();
    }

    qel::foundation::ScriptedResponder prompt;
    std::unique_ptr<LogTexts> texts;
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

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
