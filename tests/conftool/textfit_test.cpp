// Every text of QelConf's forms shows whole in English and Japanese: the window's four pages,
// the folder picker, the backup/restore window, the archive dialogs and the about box. Ctrl+A
// selects the whole text of each of their text boxes. Qt's own texts are in the language too. Its
// boxes have no room for an icon they do not show, and whole titles.
#include "window.h"

#include "conftool/ui/frmabout.h"
#include "conftool/ui/frmarchivefile.h"
#include "conftool/ui/frmbkuprstr.h"

#include "foundation/ui/qtprompt.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/boxlook.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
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
    void TearDown() override {
        foundation::ui::useQtTranslations(1033);
        ConfWindowTest::TearDown();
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
    EXPECT_EQ(qel::test::qtTextsFault(GetParam()), "");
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

// QelConf's boxes, as the program shows what its routines ask: a stored place that is no
// number, a save with nothing changed, the save question. None names an icon: none has one, nor
// room for one; each title shows whole.
TEST_P(TextFitTest, EachBoxHasNoIconNorRoomForOneAndItsWholeTitle) {
    configure("[McnInfo_001]\nMcnName=Mill\n[ComQelConfPosition]\nTop=abc\n", 255, GetParam());
    ASSERT_TRUE(start());
    w->cmdSave_Click();
    w->txtMcnName->setText("Mill 2");
    prompt.answer(foundation::kResultNo);
    w->cmdSave_Click();
    ASSERT_EQ(prompt.requests().size(), 3u);
    foundation::ui::QtPromptService qt;
    const char* names[] = {"stored_place", "nothing_changed", "save_question"};
    for (std::size_t i = 0; i < 3; ++i) {
        const foundation::ScriptedResponder::Request& r = prompt.requests()[i];
        SCOPED_TRACE(r.text);
        auto box = qt.buildBox(r.text, r.title, r.flags, w.get());
        box->show();
        QApplication::processEvents();
        const qel::test::BoxLook look = qel::test::lookOf(*box);
        EXPECT_EQ(look.icon, QMessageBox::NoIcon);
        EXPECT_FALSE(look.iconShown);
        EXPECT_EQ(look.textIndent, 0);
        EXPECT_GE(look.titleRoom, 0);
        screenshot(box.get(), std::string("box_") + names[i] + "_" + lang());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::conftool::test
