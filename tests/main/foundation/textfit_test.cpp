// Every text of the foundation's forms shows whole in English and Japanese: the splash, the
// overwrite dialog (each kind of question and the notice) and the about box. Ctrl+A selects
// the whole text of each of their text boxes. The boxes as a user sees them: each shows the
// icon its routine names and no empty room for one where it names none, its title whole in a
// window manager's title bar, and, under Japanese, Qt's own button texts in Japanese; a
// screenshot of each box.
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/formposition.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtprompt.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/textboxkeys.h"
#include "platform/profile.h"

#include "overwriteinputs.h"
#include "support.h"
#include "testsupport/testenv.h"
#include "qttestsupport/boxlook.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"
#include "uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QWidget>

#include <filesystem>
#include <functional>

namespace qel::foundation {
namespace {

// Builds each box as the program's Qt service does, shows it, looks at it and saves it as a
// screenshot; answers with the default button.
class LookingPrompt : public PromptService {
public:
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        service_.setProgramTitle(programTitle());
        std::unique_ptr<QMessageBox> box = service_.buildBox(text, title, flags, nullptr);
        box->show();
        QApplication::processEvents();
        looks.push_back(qel::test::lookOf(*box));
        if (!shot.empty()) {
            QDir().mkpath(QEL_TEST_OUTPUT_DIR);
            box->grab().save(QString::fromStdString(std::string(QEL_TEST_OUTPUT_DIR) + "/" + shot + ".png"));
        }
        return defaultAnswer(flags);
    }

    std::vector<qel::test::BoxLook> looks;
    std::string shot;  // the next boxes' screenshot name

private:
    ui::QtPromptService service_;
};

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
        prompt.setProgramTitle(Resource2_GetResString(ctx, 0));
        ui::useQtTranslations(GetParam());
    }
    void TearDown() override {
        ui::useQtTranslations(1033);
        QelEnvTest::TearDown();
    }
    std::string text(int32_t n) { return Resource2_GetResString(ctx, n); }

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

    LookingPrompt prompt;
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

// The stored place of the main window not a number: the configuration object's own box.
void storedPlaceBox(MainContext& ctx, const std::string& appData) {
    const std::string file = appData + "/Varda/Qelport/Setting/QelConfig.txt";
    std::filesystem::create_directories(appData + "/Varda/Qelport/Setting");
    ASSERT_EQ(profile::writeString(file, "ComQelPosition", "Top", "abc"), 0);
    profile::clearCache();
    ctx.gConfIO = std::make_unique<clsConfIO>(ctx.prompt);
    ASSERT_EQ(ctx.gConfIO->mInitialize(), 0);
    QWidget window;
    window.setObjectName("frmQelMain");
    ui::ScrUty_LoadingFormPosition(ctx, &window);
    ctx.gConfIO->mTerminate();
}

TEST_P(TextFitTest, EachBoxShowsTheIconItsRoutineNamesAndItsWholeTitle) {
    const RtError pending(kErrInvalidArgument, "Invalid procedure call or argument");
    struct Case {
        const char* name;
        std::function<void()> show;
        QMessageBox::Icon icon;
    } cases[] = {
        // QelMain's error box.
        {"error", [&] { modNcProg_ShowErrorMessage(ctx, "frmQelMain", "Form_Load", "", &pending); },
         QMessageBox::Critical},
        // The configuration object's boxes name none.
        {"stored_place", [&] { storedPlaceBox(ctx, appData()); }, QMessageBox::NoIcon},
        // A transfer cancelled, titled with its dialog's caption: a short text under a long title.
        {"download_canceled", [&] { prompt.show(text(395), text(7), 64); }, QMessageBox::Information},
        {"upload_canceled", [&] { prompt.show(text(396), text(8), 64); }, QMessageBox::Information},
        // The memory card's failures, under the same captions.
        {"card_download", [&] { prompt.show(text(707), text(7), kPromptCritical); }, QMessageBox::Critical},
        {"card_upload", [&] { prompt.show(text(704), text(8), kPromptCritical); }, QMessageBox::Critical},
        // The End Communication question.
        {"end_communication",
         [&] { prompt.show(text(378), text(362), kPromptYesNo | kPromptDefault2 | 32); }, QMessageBox::Question},
        // A box without an icon under a title longer than its text.
        {"no_icon", [&] { prompt.show(text(395), text(7), kPromptOk); }, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.looks.clear();
        prompt.shot = std::string("box_") + c.name + "_" + qel::test::languageTag(GetParam());
        c.show();
        ASSERT_EQ(prompt.looks.size(), 1u);
        const qel::test::BoxLook& look = prompt.looks.front();
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.iconShown, c.icon != QMessageBox::NoIcon);
        if (c.icon == QMessageBox::NoIcon) {
            EXPECT_EQ(look.textIndent, 0);
        }
        EXPECT_GE(look.titleRoom, 0);
    }
}

// A title whose title bar would be wider than the screen: the box takes the screen's width less
// a frame. (Qt itself widens a box to the whole screen for a title wider still.)
TEST_P(TextFitTest, ALongTitleKeepsTheBoxWithinTheScreen) {
    ui::QtPromptService service;
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    auto box = service.buildBox("x", std::string(60, 'W'), kPromptOk, nullptr);
    box->show();
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(box->frameGeometry())) << box->frameGeometry().width();
    EXPECT_GT(box->width(), screen.width() * 9 / 10);
}

// Every set of standard buttons the prompt service makes, the End Communication question's
// among them, reads no English word under Japanese; English again afterwards.
TEST(QtTextsTest, StandardButtonsUnderJapaneseShowNoEnglishWord) {
    test::uiApp();
    const QString file = ui::qtTranslationsFile(1041);
    if (!QFile::exists(file))
        GTEST_SKIP() << "Qt's Japanese texts are not installed (the package qt6-translations-l10n): no "
                     << file.toStdString();
    ASSERT_EQ(ui::useQtTranslations(1041), "");
    ui::QtPromptService service;
    const int32_t buttonSets[] = {kPromptOk, kPromptOkCancel, kPromptAbortRetryIgnore, 3,
                                  kPromptYesNo | kPromptDefault2 | 32, 5 | kPromptWarning};
    for (int32_t flags : buttonSets) {
        SCOPED_TRACE(flags);
        auto box = service.buildBox("x", "", flags, nullptr);
        box->show();
        const QStringList buttons = qel::test::lookOf(*box).buttons;
        EXPECT_FALSE(buttons.isEmpty());
        EXPECT_EQ(qel::test::englishWords(buttons.join(' ')).join(' ').toStdString(), "") << buttons.join(", ").toStdString();
    }
    EXPECT_EQ(qel::test::qtTextsFault(1041), "");
    ASSERT_EQ(ui::useQtTranslations(1033), "");
    EXPECT_EQ(qel::test::qtTextsFault(1033), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::foundation
