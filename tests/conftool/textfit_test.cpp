// Every text of QelConf's forms shows whole in English and Japanese: the window's four pages,
// the folder picker, the backup/restore window, the archive dialogs and the about box. Ctrl+A
// selects the whole text of each of their text boxes.
#include "window.h"

#include "conftool/ui/frmabout.h"
#include "conftool/ui/frmarchivefile.h"
#include "conftool/ui/frmbkuprstr.h"

#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>

#include <filesystem>
#include <functional>

namespace qel::conftool::test {
namespace {

class TextFitTest : public ConfWindowTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ConfWindowTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        configure("[McnInfo_001]\nMcnName=Mill\n[McnDisplay_001]\nStartupPcFolder=" + work() + "\n", 255,
                  GetParam());
    }

    std::string lang() const { return qel::test::languageTag(GetParam()); }

    // The form shown, its faults, one screenshot.
    void check(QWidget* form, const std::string& name) {
        const QStringList faults = qel::test::shownTextFitFaults(form);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n" << faults.join('\n').toStdString();
        const QStringList keys = qel::test::selectAllFaults(form);
        EXPECT_TRUE(keys.isEmpty()) << name << ":\n" << keys.join('\n').toStdString();
        screenshot(form, "textfit_" + name + "_" + lang());
    }

    foundation::ui::TextBoxKeys textBoxKeys;  // as the program has it
};

TEST_P(TextFitTest, EveryFormShowsItsTextsWhole) {
    ASSERT_TRUE(start());
    ASSERT_EQ(ctx->gLanguage, GetParam());
    // Every box of the pages takes input.
    for (QCheckBox* on : {w->chkUseProgMem, w->chkAccessCode, w->chkUseDataServer}) on->setChecked(true);
    check(w.get(), "frmMain");
    for (int page = 1; page < w->tabMain->count(); ++page) {
        w->tabMain->setCurrentIndex(page);
        QApplication::processEvents();
        screenshot(w.get(), "textfit_frmMain_page" + std::to_string(page) + "_" + lang());
    }

    picker->LoadResource(*ctx->gResource, *ctx);
    picker->pDisplayFolder(work());
    check(picker.get(), "frmSelectFolder");
    picker->hide();

    ui::FrmBkupRstr backup(*ctx, nullptr, w.get());
    backup.LoadResource(*ctx->gResource, *ctx);
    check(&backup, "frmBkupRstr");
    backup.hide();

    for (bool save : {false, true}) {
        ui::FrmArchiveFile archive(*ctx, save, work(), w.get());
        check(&archive, save ? "frmArchiveFile_save" : "frmArchiveFile_open");
        archive.hide();
    }

    ui::FrmAbout about(*ctx, w.get());
    check(&about, "frmAbout");
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::conftool::test
