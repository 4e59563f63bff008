// Ethprobe on each screen of the screen tests, started as the program starts: the window, and
// the about box and the PMC read test window over it in the screen's corner, come up whole.
#include "support.h"

#include "ethdiag/ui/ethprobe.h"
#include "ethdiag/ui/frmabout.h"
#include "ethdiag/ui/frmpmctest.h"

#include "foundation/promptservice.h"
#include "platform/profile.h"
#include "qttestsupport/screenwatch.h"
#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cerrno>

namespace qel::ethdiag::test {
namespace {

class ScreenTest : public ProbeEnvTest,
                   public qel::test::WithApp,
                   public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ProbeEnvTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        installMessages({1033, 1041});
        qel::test::makeDirs(dataFolder() + "/Setting");
        qel::test::writeFile(dataFolder() + "/Setting/QelConfig.txt",
                             "[Install]\nConfVersion=1.5\nAppVersion=1.3.0.0\nLanguage=" +
                                 std::to_string(GetParam()) + "\n");
        profile::clearCache();
    }
};

TEST_P(ScreenTest, TheWindowAndItsDialogsComeUpWhole) {
    qel::test::ScreenWatch watch(QStringLiteral(QEL_TEST_OUTPUT_DIR),
                                 QString::fromStdString(qel::test::languageTag(GetParam()) + "_"));
    foundation::ScriptedResponder prompt;
    ProbeContext scriptCtx(prompt);
    ScriptedTests tests(scriptCtx);
    ui::EthprobeHooks hooks;
    hooks.tests = &tests;
    hooks.noxlibSearchPath = qel::test::binaryFolder();
    // No echo socket: the window does not need one.
    hooks.icmpOpener = [](int, int, int) {
        errno = EPERM;
        return -1;
    };
    hooks.loaded = [](ui::Form1& w) {
        QTimer::singleShot(0, &w, [&w] {
            // Moved by the user into the screen's bottom-right corner, where the dialogs that
            // open over it meet the screen's edges.
            const QRect area = w.screen()->availableGeometry();
            const QSize frame = w.frameGeometry().size();
            w.move(area.right() + 1 - frame.width(), area.bottom() + 1 - frame.height());
            QApplication::processEvents();
            w.mnuHelpSub_Click();
            w.mnuPMC_Click();
            QApplication::processEvents();
            if (w.aboutBox()) w.aboutBox()->close();
            if (w.pmcTest()) w.pmcTest()->close();
            w.close();
        });
    };
    EXPECT_EQ(ui::Ethprobe_Run(prompt, {}, hooks), 0);
    for (const char* form : {"Form1", "frmAbout", "frmPmcTest"})
        EXPECT_TRUE(watch.shown().contains(form))
            << form << " not shown: " << watch.shown().join(' ').toStdString();
    EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::ethdiag::test
