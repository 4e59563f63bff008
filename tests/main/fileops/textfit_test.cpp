// Every text of the folder and file chooser, the text viewer and the options dialog shows
// whole in English and Japanese; Ctrl+A selects the whole text of each of their text boxes.
#include "fileops/ui/frmoption.h"
#include "fileops/ui/frmpath.h"
#include "fileops/ui/frmview.h"

#include "dialogfixture.h"

#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

namespace qel::fileops::test {
namespace {

// Builds the real forms one after another, once for each language, and hands each to a shared
// check that collects layout and key faults, takes a screenshot and hides the form. The fixture
// sets fonts and language before a form is built, so the texts are measured as they will be shown.
class TextFitTest : public DialogTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Text widths depend on the fonts, so without the fixed ones the test is skipped with the
        // reason given; the skip also leaves SetUp before the language is set.
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        useLanguage(GetParam());
        session.gMaxFileOnePage = 500;
    }

    std::string lang() const { return qel::test::languageTag(GetParam()); }

    foundation::ui::TextBoxKeys textBoxKeys;  // as the program has it

    void check(QWidget* form, const std::string& name) {
        const QStringList faults = qel::test::shownTextFitFaults(form);
        // Both fault lists use EXPECT, so a text that does not fit still lets the keys be checked
        // and the screenshot be taken.
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n" << faults.join('\n').toStdString();
        const QStringList keys = qel::test::selectAllFaults(form);
        EXPECT_TRUE(keys.isEmpty()) << name << ":\n" << keys.join('\n').toStdString();
        screenshot(form, "textfit_" + name + "_" + lang());
        form->hide();
    }
};

TEST_P(TextFitTest, EveryFormShowsItsTextsWhole) {
    const std::string tree = work() + "/tree";
    std::filesystem::create_directories(tree + "/opt/Tools");
    qel::test::writeFile(tree + "/opt/Tools/O1234", "%\n");
    // The chooser is built anew for each mode, because its texts may differ between choosing a
    // folder and choosing a file.
    for (int16_t mode : {kPathDlgFolder, kPathDlgFile}) {
        PathDlgValues values;
        values.gPathDlgMode = mode;
        ui::FrmPath chooser(ctx, values, nullptr, {}, tree + "/opt", {"/", tree});
        ASSERT_TRUE(chooser.Form_Load());
        check(&chooser, mode == kPathDlgFolder ? "frmpath_folder" : "frmpath_file");
    }

    qel::test::writeFile(work() + "/O0001.nc", "%\nO0001\nM30\n%\n");
    ui::FrmView viewer(ctx, nullptr);
    ASSERT_TRUE(viewer.Form_Load(work() + "/O0001.nc", [] {}));
    check(&viewer, "frmview");

    ui::FrmOption options(ctx, session, nullptr, [] {}, {});
    options.Form_Load();
    check(&options, "frmoption");
}

// The test body runs once for each value here, 1033 for English and 1041 for Japanese.
INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::fileops::test
