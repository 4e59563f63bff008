// QelMain on each screen of the screen tests, started as the program starts, from places
// stored on a larger screen: the window, the splash and the dialogs it opens come up whole.
#include "comm/ui/frmresultview.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "platform/profile.h"
#include "window/transferstart.h"
#include "window/ui/frmqelmain.h"

#include "support.h"
#include "testsupport/testenv.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/screenwatch.h"
#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using qel::test::closeModal;

// Where a place in pixels of a screen with 15 twips to the pixel is stored.
std::string storedPlace(const char* table, int left, int top, int width, int height) {
    return std::string("[") + table + "]\nTop=" + std::to_string(top * 15) +
           "\nLeft=" + std::to_string(left * 15) + "\nWidth=" + std::to_string(width * 15) +
           "\nHeight=" + std::to_string(height * 15) + "\n";
}

struct Stored {
    const char* name;
    std::string places;
};
void PrintTo(const Stored& s, std::ostream* os) { *os << s.name; }

class ScreenWindowTest : private qel::test::WithApp,
                         public test::QelEnvTest,
                         public ::testing::WithParamInterface<std::tuple<int, Stored>> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const std::string data = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(data);
        fs::create_directories(data + "/Setting");
        const std::string app = work() + "/app";
        fs::create_directories(app + "/Log");
        qel::test::writeFile(data + "/Setting/QelConfig.txt",
                             "[Install]\nConfVersion=1.5\nAppFolder=" + app +
                                 "\nLanguage=" + std::to_string(std::get<0>(GetParam())) +
                                 "\nTempPath=/\n[CncTypes]\nCounts=1\n000=Other@OTHER@OTHER\n" +
                                 std::get<1>(GetParam()).places);
        profile::clearCache();
        pc = work() + "/pc/";
        fs::create_directories(pc);
        qel::test::writeFile(pc + "O0001.NC", "%\nO0001\nM30\n%\n");
    }

    // The dialogs a user opens from the window, each closed once it is up.
    void openDialogs(FrmQelMain& w) {
        // The options dialog, and from it the chooser of the viewer program.
        closeModal("frmPath");
        closeModal("frmOption", [](QWidget* options) {
            if (auto* own = options->findChild<QRadioButton*>("optOption(1)")) own->click();
            if (auto* browse = options->findChild<QPushButton*>("cmdOption(0)")) browse->click();
        });
        w.clickMenu("mnuToolSub", 1);

        closeModal("frmAbout");
        w.clickMenu("mnuHelpSub", 0);

        // The viewer at its own stored place.
        closeModal("frmView");
        w.View_FileInViewer(pc + "O0001.NC");

        // The PC file dialog, as Delete opens it on a file of the PC list.
        w.session().gSourceKind = foundation::kSourceMyComputer;
        w.session().gPcFolder = pc;
        QTreeWidgetItem* top = w.tvwSource->topLevelItem(0);
        auto* node = new QTreeWidgetItem(top, QStringList{"pc"});
        node->setData(0, foundation::ui::kNodeKeyRole, QString::fromStdString(pc));
        w.tvwSource->setCurrentItem(node);
        w.lvwFile->clearItems();
        w.lvwFile->setTag(QString::fromStdString(pc));
        FileListRow row;
        row.text = "O0001.NC";
        w.lvwFile->addItem(row);
        w.lvwFile->setFocusedRow(0);
        w.lvwFile->setSelected(0, true);
        closeModal("frmFile");
        w.clickMenu("mnuFileSub", 8);

        // The result view of a folder transfer, centred over the window.
        const std::string result = work() + "/001_FolderDownloadResult.ini";
        qel::test::writeFile(result,
                             "//CNC_MEM/USER/PATH1/DL/;0;0;\n//CNC_MEM/USER/PATH1/DL/O0001.NC;0;0;\n");
        foundation::SessionState& s = w.session();
        s.gResultKind = 1;
        s.gResultFile = result;
        s.gResultFolder = "//CNC_MEM/USER/PATH1/";
        comm::ui::FrmResultView view(w.context(), s, w.services(), &w);
        closeModal("frmResultView");
        view.exec();
    }

    std::string pc;
};

TEST_P(ScreenWindowTest, TheWindowAndItsDialogsComeUpWhole) {
    const QString tag = QString::fromStdString(qel::test::languageTag(std::get<0>(GetParam())) + "_" +
                                               std::get<1>(GetParam()).name + "_");
    qel::test::ScreenWatch watch(QStringLiteral(QEL_TEST_OUTPUT_DIR), tag);
    foundation::ScriptedResponder prompt;
    PendingTransferStart transfer;
    ShellHooks hooks;
    hooks.instanceScope = foundation::test::uniqueScope();
    hooks.processRoot = qel::test::processRoot();
    hooks.machineRoot = qel::test::machineRoot();
    hooks.ownName = "QelMain";
    QString windowFault = "not shown";
    hooks.shown = [&](QWidget* shown) {
        // The window placed itself after its show, at the place it loaded.
        windowFault = qel::test::offScreenFault(shown);
        // The whole screen with the window on it.
        shown->screen()->grabWindow(0).save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/screen_") +
                                            qel::test::screenTag() + "_" + tag +
                                            "frmQelMain_on_the_screen.png");
        QTimer::singleShot(0, shown, [this, shown] {
            openDialogs(*static_cast<FrmQelMain*>(shown));
            shown->close();
        });
    };
    EXPECT_EQ(QelMain_Run(prompt, transfer, hooks, ""), 0);
    EXPECT_EQ(windowFault.toStdString(), "");
    for (const char* form : {"frmStartup", "frmQelMain", "frmOption", "frmPath", "frmAbout", "frmView",
                             "frmFile", "frmResultView"})
        EXPECT_TRUE(watch.shown().contains(form))
            << form << " not shown: " << watch.shown().join(' ').toStdString();
    EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
    for (const auto& r : prompt.requests()) ADD_FAILURE() << "box: " << r.text;
}

INSTANTIATE_TEST_SUITE_P(
    Places, ScreenWindowTest,
    ::testing::Combine(
        ::testing::Values(1033, 1041),
        ::testing::Values(
            // Closed at 800x600 at (401,227) at a scale factor of 1.
            Stored{"closed_at_401_227", storedPlace("ComQelPosition", 401, 227, 800, 600) +
                                            storedPlace("ComViewerPosition", 500, 300, 600, 450)},
            // Closed large in the far corner of a 2560x1440 screen.
            Stored{"from_2560x1440", storedPlace("ComQelPosition", 700, 300, 1800, 1100) +
                                         storedPlace("ComViewerPosition", 1300, 500, 1200, 900)})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == 1041 ? "Japanese_" : "English_") +
               std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace qel::window::ui
