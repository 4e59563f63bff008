// Every text of the log viewer's dialogs shows whole in English and Japanese; Ctrl+A selects
// the whole text of each of their text boxes; Qt's own texts are in the viewer's language.
#include "noxlog/ui/dialogs.h"
#include "noxlog/ui/mainframe.h"
#include "noxlog/ui/noxlogapp.h"
#include "ringfixture.h"
#include "uifixture.h"

#include "foundation/ui/qttranslations.h"
#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/boxlook.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <utility>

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

// The program as it starts, with the log the library wrote chosen in the Open dialog of the
// start: once the frame is up, atFrame looks at it, and the frame closes.
class RunTest : private WithApp, public RingLogTest {
protected:
    void run(const std::function<void(ui::CMainFrame*)>& atFrame) {
        writeRecords(5);
        qel::foundation::ScriptedResponder prompt;
        ui::CNoxlogApp app(prompt);
        qel::test::onModal("openLogDialog", [](QWidget* dialog) {
            if (auto* list = dialog->findChild<QListWidget*>()) list->setCurrentRow(1);
            for (auto* b : dialog->findChildren<QPushButton*>())
                if (b->isDefault()) return b->click();
        });
        QTimer up;
        QObject::connect(&up, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* frame = qobject_cast<ui::CMainFrame*>(w);
                if (!frame || !frame->isVisible() || QApplication::activeModalWidget()) continue;
                up.stop();
                atFrame(frame);
                frame->close();
            }
        });
        up.start(20);
        EXPECT_EQ(app.Run({"noxlog"}), 0);
    }
};

// Ctrl+A selects the whole text of a box whose form refuses keys with Ctrl as typed characters.
TEST_F(RunTest, CtrlASelectsTheWholeTextOfAFilteredBox) {
    QString fault = QStringLiteral("not shown");
    run([&](ui::CMainFrame* frame) { fault = qel::test::filteredBoxFault(frame); });
    EXPECT_EQ(fault.toStdString(), "");
}

// Qt's own texts are in the language of the viewer's, which the locale chooses.
TEST_F(RunTest, QtsOwnTextsAreInTheLanguageOfTheLocale) {
    const QByteArray before = qgetenv("LC_ALL");
    for (const auto& [locale, language] : {std::pair{"ja_JP.UTF-8", 1041}, std::pair{"C.UTF-8", 1033}}) {
        SCOPED_TRACE(locale);
        qputenv("LC_ALL", locale);
        std::string fault = "not shown";
        run([&, language = language](ui::CMainFrame*) { fault = qel::test::qtTextsFault(language); });
        EXPECT_EQ(fault, "");
    }
    if (before.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", before);
    qel::foundation::ui::useQtTranslations(1033);
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
