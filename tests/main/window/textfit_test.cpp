// Every text of the main window shows whole in English and Japanese: its bars and the labels
// over its trees and lists. The language is the installation's.
#include "windowsession.h"

#include "window/transferstart.h"
#include "window/ui/frmqelmain.h"

#include "platform/profile.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <filesystem>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;

class TextFitTest : private test::WithApp,
                    public test::QelEnvTest,
                    public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const std::string dataFolder = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(dataFolder);
        fs::create_directories(dataFolder + "/Setting");
        const std::string appFolder = work() + "/app";
        fs::create_directories(appFolder + "/Log");
        qel::test::writeFile(dataFolder + "/Setting/QelConfig.txt",
                             "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                                 "\nLanguage=" + std::to_string(GetParam()) +
                                 "\nTempPath=/\n[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n"
                                 "001=Series 64e@KR64e@64e\n");
        profile::clearCache();
    }
};

TEST_P(TextFitTest, TheMainWindowShowsItsTextsWhole) {
    WindowSession run;
    ASSERT_EQ(run.load(), -1);
    ASSERT_EQ(run.ctx.gLanguage, GetParam());
    FrmQelMain& w = run.window;
    w.resize(1024, 768);
    QApplication::processEvents();
    const QStringList faults = qel::test::textFitFaults(&w);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    QDir().mkpath(QEL_TEST_OUTPUT_DIR);
    w.grab().save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/textfit_window_") +
                  QString::fromStdString(qel::test::languageTag(GetParam())) + ".png");
}

// The program as it starts: Ctrl+A selects the whole text of a box whose form refuses keys
// with Ctrl as typed characters, as the options' number box does.
TEST_P(TextFitTest, CtrlASelectsTheWholeTextOfAFilteredBox) {
    foundation::ScriptedResponder prompt;
    PendingTransferStart transfer;
    ShellHooks hooks;
    hooks.instanceScope = foundation::test::uniqueScope();
    hooks.processRoot = qel::test::processRoot();
    hooks.ownName = "QelMain";
    QString fault = QStringLiteral("not shown");
    hooks.shown = [&fault](QWidget* shown) {
        QTimer::singleShot(0, shown, [&fault, shown] {
            fault = qel::test::filteredBoxFault(shown);
            shown->close();
        });
    };
    EXPECT_EQ(QelMain_Run(prompt, transfer, hooks, ""), 0);
    EXPECT_EQ(fault.toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::window::ui
