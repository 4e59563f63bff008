// Every text of the main window shows whole in English and Japanese: its bars and the labels
// over its trees and lists. The language is the installation's; Qt's own texts take it too.
#include "windowsession.h"

#include "window/transferstart.h"
#include "window/ui/frmqelmain.h"

#include "foundation/ui/qttranslations.h"
#include "platform/profile.h"
#include "qttestsupport/boxlook.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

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
    void TearDown() override {
        foundation::ui::useQtTranslations(1033);
        QelEnvTest::TearDown();
    }
};

TEST_P(TextFitTest, TheMainWindowShowsItsTextsWhole) {
    WindowSession run;
    ASSERT_EQ(run.load(), -1);
    ASSERT_EQ(run.ctx.gLanguage, GetParam());
    // Qt's own texts (the buttons of the End Communication question) in the language too.
    EXPECT_EQ(qel::test::qtTextsFault(GetParam()), "");
    FrmQelMain& w = run.window;
    w.resize(1024, 768);
    QApplication::processEvents();
    const QStringList faults = qel::test::textFitFaults(&w);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    QDir().mkpath(QEL_TEST_OUTPUT_DIR);
    w.grab().save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/textfit_window_") +
                  QString::fromStdString(qel::test::languageTag(GetParam())) + ".png");
}

// What a header panel shows of its whole text: all of it, its start before an ellipsis, or (a
// path) its end after one; nothing at all only where even the ellipsis does not fit.
::testing::AssertionResult showsPartOf(const QString& shown, const QString& whole, bool path) {
    const QChar ellipsis(0x2026);
    const bool ok = shown == whole || shown.isEmpty() ||
                    (path ? shown.startsWith(ellipsis) && whole.endsWith(shown.mid(1))
                          : shown.endsWith(ellipsis) && whole.startsWith(shown.chopped(1)));
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\"" << shown.toStdString() << "\" of \"" << whole.toStdString() << "\"";
}

// The headers over the lists of a window connected to a memory card, in the least window, at
// 800x600, at 1024x768 and at 1024x768 with a scale factor of 2 (512x384 of the window's own
// pixels): their fields never run into each other or past the window's edge; a field too long
// for its room is shortened with an ellipsis (a path keeping its end) and its tool tip shows it
// whole.
TEST_P(TextFitTest, TheHeadersShortenTheirFieldsRatherThanOverlap) {
    WindowSession run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    s.gConnKind = 1;
    s.gNcConnected = true;
    s.gCncFamily = "KR64e";
    s.gMcdAreaKind = foundation::kMcdAreaFile;
    s.gNcCurrentKey = "1/CNC_MEM/USER/PATH1/SECOND SHIFT/LEFT SPINDLE/";
    s.gPcFolder = work() + "/operators/second shift/programs of the left spindle/2024/";
    while (s.gPcFolder.size() < 209) s.gPcFolder += "more programs/";
    w.cmbSource->addItem("001. Simulated CNC of the demonstration");
    w.cmbSource->setCurrentIndex(w.cmbSource->count() - 1);
    w.show();
    const std::string lang = qel::test::languageTag(GetParam());
    for (const QSize size : {QSize(1, 1), QSize(512, 384), QSize(800, 600), QSize(1024, 768)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        w.resize(size);
        QApplication::processEvents();
        w.Set_NcStatusBar("KR64e", "Marlo1ETHER", true);
        w.Set_PcStatusBar(true);
        QApplication::processEvents();
        QStringList faults;
        for (const QString& f : qel::test::textFitFaults(&w))
            if (f.contains("/sbar")) faults << f;
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        for (PanelBar* bar : {w.sbarNcFile, w.sbarFile}) {
            const int path = bar == w.sbarNcFile ? 4 : 3;
            // The bar's tool tip is the whole path, in lines no wider than the screen.
            QTextDocument barTip;
            barTip.setDefaultFont(QToolTip::font());
            barTip.setHtml(bar->toolTip());
            EXPECT_EQ(barTip.toPlainText().remove('\n').remove(QChar(0x2028)).toStdString(),
                      bar->panelText(path).trimmed().toStdString());
            EXPECT_LE(barTip.idealWidth(), bar->screen()->availableGeometry().width());
            for (int n = 1; n <= bar->panelCount(); ++n) {
                const QLabel* l = bar->panel(n);
                if (!l->isVisibleTo(bar)) continue;
                SCOPED_TRACE(bar->objectName().toStdString() + " panel " + std::to_string(n));
                const QString whole = bar->panelText(n);
                EXPECT_TRUE(showsPartOf(l->text(), whole, n == path));
                if (l->text() == whole) continue;
                QTextDocument tip;
                tip.setHtml(l->toolTip());
                EXPECT_EQ(tip.toPlainText().remove('\n').remove(QChar(0x2028)).toStdString(),
                          whole.trimmed().toStdString());
            }
        }
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        w.grab().save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/textfit_window_headers_%1x%2_")
                          .arg(w.width())
                          .arg(w.height()) +
                      QString::fromStdString(lang) + ".png");
    }
}

// The program as it starts: Ctrl+A selects the whole text of a box whose form refuses keys
// with Ctrl as typed characters, as the options' number box does.
TEST_P(TextFitTest, CtrlASelectsTheWholeTextOfAFilteredBox) {
    foundation::ScriptedResponder prompt;
    PendingTransferStart transfer;
    ShellHooks hooks;
    hooks.instanceScope = foundation::test::uniqueScope();
    hooks.processRoot = qel::test::processRoot();
    hooks.machineRoot = qel::test::machineRoot();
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
