// QelConf on each screen of the screen tests, started as the program starts, from a place
// stored on a larger screen: the window and the dialogs it opens come up whole.
#include "support.h"

#include "conftool/ui/qelconf.h"

#include "foundation/promptservice.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/screenwatch.h"
#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <string>
#include <tuple>

namespace qel::conftool::test {
namespace {

using qel::test::closeModal;

// Runs the whole program with a stored window position and walks through its dialogs. SetUp writes
// position and language into the configuration, and the shown hook queues a script that opens one
// dialog after another. Each dialog blocks its caller, so closeModal is set up before the call
// that opens it. ScreenWatch notes the forms and their faults, which are checked once the program
// has returned.
struct Place {
    const char* name;
    int left, top;  // pixels of a screen with 15 twips to the pixel
};
// Found by the test library through the namespace of Place; failures then show the name, not raw
// bytes.
void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

class ScreenTest : public ConfEnvTest,
                   public qel::test::WithApp,
                   public ::testing::WithParamInterface<std::tuple<int, Place>> {
protected:
    void SetUp() override {
        ConfEnvTest::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const Place& p = std::get<1>(GetParam());
        // The file stores twips: 1900 pixels become 28500.
        configure("[McnInfo_001]\nMcnName=Mill\n[McnDisplay_001]\nStartupPcFolder=" + work() +
                      "\n[ComQelConfPosition]\nTop=" + std::to_string(p.top * 15) +
                      "\nLeft=" + std::to_string(p.left * 15) + "\nWidth=0\nHeight=0\n",
                  255, std::get<0>(GetParam()));
    }
};

TEST_P(ScreenTest, TheWindowAndItsDialogsComeUpWhole) {
    const std::string tag =
        qel::test::languageTag(std::get<0>(GetParam())) + "_" + std::get<1>(GetParam()).name + "_";
    // Created before the program starts, so that the first window is seen too.
    qel::test::ScreenWatch watch(QStringLiteral(QEL_TEST_OUTPUT_DIR), QString::fromStdString(tag));
    foundation::ScriptedResponder prompt;
    ui::QelConfHooks hooks;
    // A separate scope and separate roots keep programs already running on the machine out of the
    // start rules.
    hooks.instanceScope = qel::test::instanceScope();
    hooks.processRoot = qel::test::processRoot();
    hooks.machineRoot = qel::test::machineRoot();
    hooks.ownName = "QelConf";
    hooks.window.shown = [](ui::FrmMain& w) {
        // Delayed until the event loop runs, so that the hook can return first.
        QTimer::singleShot(0, &w, [&w] {
            closeModal("frmSelectFolder");
            w.cmdViewDefaultFolder_Click();
            // The backup window, and from it the archive dialog.
            closeModal("frmBkupRstr", [](QWidget* backup) {
                closeModal("frmArchiveFile");
                if (auto* b = backup->findChild<QPushButton*>("cmdBackup")) b->click();
            });
            w.mnuBkupRstr_Click();
            closeModal("frmAbout");
            w.mnuVersion_Click();
            // Ends the program's event loop; without it the run below would not return.
            w.close();
        });
    };
    EXPECT_EQ(ui::QelConf_Run(prompt, "", hooks), 0);
    for (const char* form : {"frmMain", "frmSelectFolder", "frmBkupRstr", "frmArchiveFile", "frmAbout"})
        EXPECT_TRUE(watch.shown().contains(form))
            << form << " not shown: " << watch.shown().join(' ').toStdString();
    EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
    for (const auto& r : prompt.requests()) ADD_FAILURE() << "box: " << r.text;
}

INSTANTIATE_TEST_SUITE_P(
    Places, ScreenTest,
    ::testing::Combine(::testing::Values(1033, 1041),
                       ::testing::Values(Place{"far_corner_of_2560x1440", 1900, 1000},
                                         Place{"at_600_400", 600, 400})),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, and must differ, as in
        // "Japanese_at_600_400".
        return std::string(std::get<0>(info.param) == 1041 ? "Japanese_" : "English_") +
               std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace qel::conftool::test
