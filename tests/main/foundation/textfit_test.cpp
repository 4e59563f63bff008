// Every text of the foundation's forms shows whole in English and Japanese: the splash, the
// overwrite dialog (each kind of question and the notice) and the about box. Ctrl+A selects
// the whole text of each of their text boxes.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/textboxkeys.h"

#include "overwriteinputs.h"
#include "support.h"
#include "testsupport/testenv.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"
#include "uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

namespace qel::foundation {
namespace {

class TextFitTest : private test::WithApp,
                    public qel::test::QelEnvTest,
                    public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const std::string data = work() + "/data";
        test::installMessageFiles(data);
        ctx.gLanguage = GetParam();
        Resource2_InitResource(ctx, GetParam(), data, "QelMain.exe");
    }

    std::string lang() const { return qel::test::languageTag(GetParam()); }

    void check(QWidget* form, const std::string& name) {
        const QStringList faults = qel::test::shownTextFitFaults(form);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n" << faults.join('\n').toStdString();
        const QStringList keys = qel::test::selectAllFaults(form);
        EXPECT_TRUE(keys.isEmpty()) << name << ":\n" << keys.join('\n').toStdString();
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        form->grab().save(QString::fromStdString(std::string(QEL_TEST_OUTPUT_DIR) + "/textfit_" + name +
                                                 "_" + lang() + ".png"));
        form->hide();
    }

    ScriptedResponder prompt;
    MainContext ctx{prompt};
    ui::TextBoxKeys textBoxKeys;  // as the program has it
};

TEST_P(TextFitTest, EveryFormShowsItsTextsWhole) {
    QWidget owner;
    owner.setGeometry(100, 100, 900, 700);
    ui::FrmStartup splash(ctx, ui::programIcon());
    check(&splash, "frmStartup");

    for (int32_t mode : {0, 1}) {
        for (int32_t kind = 0; kind <= 7; ++kind) {
            ui::FrmMsg msg(ctx, test::overwriteInputs(mode, kind), &owner);
            check(&msg, "frmMsg_" + std::string(mode == 0 ? "ask" : "notice") + std::to_string(kind));
        }
    }

    ui::FrmAbout about(ctx, &owner);
    check(&about, "frmAbout");
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::foundation
