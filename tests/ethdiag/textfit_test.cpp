// Every text of Ethprobe's forms shows whole in English and Japanese: the window's five
// pages, the about box and the PMC read test window. The language is the installation's.
// Ctrl+A selects the whole text of each of their text boxes. Qt's own texts are in the language too.
#include "window.h"

#include "ethdiag/ui/frmabout.h"
#include "ethdiag/ui/ethprobe.h"
#include "ethdiag/ui/frmpmctest.h"

#include "platform/profile.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/boxlook.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTimer>

namespace qel::ethdiag::test {
namespace {

class TextFitTest : public ProbeWindowTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ProbeWindowTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        qel::test::makeDirs(dataFolder() + "/Setting");
        qel::test::writeFile(dataFolder() + "/Setting/QelConfig.txt",
                             "[Install]\nConfVersion=1.5\nAppVersion=1.3.0.0\nLanguage=" +
                                 std::to_string(GetParam()) + "\n");
        profile::clearCache();
    }
    void TearDown() override {
        foundation::ui::useQtTranslations(1033);
        ProbeWindowTest::TearDown();
    }

    std::string lang() const { return qel::test::languageTag(GetParam()); }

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
    load({});
    ASSERT_EQ(ctx->gLanguage, GetParam());
    EXPECT_EQ(qel::test::qtTextsFault(GetParam()), "");
    check(w.get(), "form1");
    for (int tab = 1; tab < w->tabMode->count(); ++tab) {
        if (!w->tabMode->isTabVisible(tab)) continue;
        w->tabMode->setCurrentIndex(tab);
        QApplication::processEvents();
        screenshot(w.get(), "textfit_form1_tab" + std::to_string(tab) + "_" + lang());
    }

    w->mnuHelpSub->trigger();
    ASSERT_NE(w->aboutBox(), nullptr);
    check(w->aboutBox(), "frmabout");
    w->aboutBox()->close();

    w->mnuPMC->trigger();
    ASSERT_NE(w->pmcTest(), nullptr);
    check(w->pmcTest(), "frmpmctest");
}

// The program as it starts: Ctrl+A selects the whole text of a box whose form refuses keys
// with Ctrl as typed characters.
class RunTest : public ProbeEnvTest, public qel::test::WithApp {};

TEST_F(RunTest, CtrlASelectsTheWholeTextOfAFilteredBox) {
    installMessages({1033});
    qel::test::makeDirs(dataFolder() + "/Setting");
    qel::test::writeFile(dataFolder() + "/Setting/QelConfig.txt",
                         "[Install]\nConfVersion=1.5\nAppVersion=1.3.0.0\nLanguage=1033\n");
    profile::clearCache();
    foundation::ScriptedResponder prompt;
    ProbeContext scriptCtx(prompt);
    ScriptedTests tests(scriptCtx);
    ui::EthprobeHooks hooks;
    hooks.tests = &tests;
    hooks.noxlibSearchPath = qel::test::binaryFolder();
    hooks.icmpOpener = [](int, int, int) {
        errno = EPERM;
        return -1;
    };
    QString fault = QStringLiteral("not loaded");
    hooks.loaded = [&fault](ui::Form1& w) {
        QTimer::singleShot(0, &w, [&fault, &w] {
            fault = qel::test::filteredBoxFault(&w);
            w.close();
        });
    };
    EXPECT_EQ(ui::Ethprobe_Run(prompt, {}, hooks), 0);
    EXPECT_EQ(fault.toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::ethdiag::test
